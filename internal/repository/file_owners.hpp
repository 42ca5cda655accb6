#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tavlen::repository {

// Which document each file that was read or written holds, by path, and each id's file. Two files
// may carry one id (a file copied by hand, a merge); the one loaded second gets a fresh id in
// memory, and from then on only this record tells that its file is its own. Each id also keeps the
// digest of the bytes last read from or written to its file.
class FileOwners {
 public:
  std::optional<std::string> Owner(const std::string& path) const {
    std::lock_guard lock(mu_);
    auto it = owner_.find(path);
    if (it == owner_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> File(const std::string& id) const {
    std::lock_guard lock(mu_);
    auto it = file_.find(id);
    if (it == file_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> Digest(const std::string& id) const {
    std::lock_guard lock(mu_);
    auto it = digest_.find(id);
    if (it == digest_.end()) return std::nullopt;
    return it->second;
  }
  // The id's document is now stored at path (and no longer where it was); digest: what the file
  // holds now, none when its bytes did not change (a rename).
  void Set(const std::string& id, const std::string& path,
           std::optional<std::string> digest = std::nullopt) {
    std::lock_guard lock(mu_);
    if (digest) digest_[id] = std::move(*digest);
    if (auto it = file_.find(id); it != file_.end() && it->second != path) {
      if (auto old = owner_.find(it->second); old != owner_.end() && old->second == id) {
        owner_.erase(old);
      }
    }
    if (auto it = owner_.find(path); it != owner_.end() && it->second != id) {
      if (auto other = file_.find(it->second); other != file_.end() && other->second == path) {
        file_.erase(other);
        digest_.erase(it->second);
      }
    }
    file_[id] = path;
    owner_[path] = id;
  }
  void Forget(const std::string& path) {
    std::lock_guard lock(mu_);
    auto it = owner_.find(path);
    if (it == owner_.end()) return;
    if (auto f = file_.find(it->second); f != file_.end() && f->second == path) {
      file_.erase(f);
      digest_.erase(it->second);
    }
    owner_.erase(it);
  }
  void Clear() {
    std::lock_guard lock(mu_);
    owner_.clear();
    file_.clear();
    digest_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::string> owner_;  // path -> id
  std::unordered_map<std::string, std::string> file_;   // id -> path
  std::unordered_map<std::string, std::string> digest_;  // id -> ContentDigest text
};

}  // namespace tavlen::repository
