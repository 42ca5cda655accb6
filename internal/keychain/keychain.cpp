/*
 * Stores secrets by service and account in memory, in JSON files, or in a primary store backed by
 * an older one. The factories at the end hand these out as Keychain pointers, and Default chooses
 * between the file store alone and a layered pair. A missing entry is reported as kNotFound
 * throughout, and the layered store depends on telling that error from real failures. File
 * operations run as a locked read, a change to the map and a write of the whole map.
 */
#include "internal/keychain/keychain.hpp"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/file.hpp"
#include "base/format.hpp"

namespace tavlen::keychain {
namespace {

base::Error NotFound() { return base::Error(std::string(kNotFound.text), kNotFound); }

// Keeps entries for the lifetime of the object only. Get returns a copy made under the lock, so
// the caller's string stays valid if another thread then changes or deletes the entry.
class Memory final : public Keychain {
 public:
  base::Result<std::string> Get(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mu_);
    auto it = items_.find({std::string(service), std::string(account)});
    if (it == items_.end()) return base::Fail(NotFound());
    return it->second;
  }
  base::Status Set(std::string_view service, std::string_view account,
                   std::string_view value) override {
    std::lock_guard lock(mu_);
    items_[{std::string(service), std::string(account)}] = std::string(value);
    return base::Ok();
  }
  base::Status Delete(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mu_);
    if (items_.erase({std::string(service), std::string(account)}) == 0) {
      return base::Fail(NotFound());
    }
    return base::Ok();
  }
  std::string Name() const override { return "Memory"; }
  bool Available() override { return true; }

 private:
  std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> items_;  // guarded by mu_
};

// A service name becomes a file name: nothing that could leave the folder or hide the file.
base::Status CheckService(std::string_view service) {
  // The empty test comes first because front() needs at least one character. Dots are allowed
  // later in the name: "api.v2" passes, while ".env" fails here and "a/b" fails in the loop below.
  if (service.empty() || service == "." || service == ".." || service.front() == '.') {
    return base::Fail(base::Sprintf("invalid keychain service name %q", service));
  }
  for (char c : service) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return base::Fail(base::Sprintf("invalid keychain service name %q", service));
  }
  return base::Ok();
}

// Keeps one JSON object per service, with account names as its keys and secrets as string values.
// The public methods take mu_ and hold it until they return; read and write expect it held and
// must not lock it again, since std::mutex is not recursive.
class KeyFile final : public Keychain {
 public:
  explicit KeyFile(std::string folder) : folder_(std::move(folder)) {}

  base::Result<std::string> Get(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mu_);
    auto items = read(service);
    if (!items) return base::Fail(items.error());
    auto it = items->find(std::string(account));
    if (it == items->end()) return base::Fail(NotFound());
    return it->second;
  }
  base::Status Set(std::string_view service, std::string_view account,
                   std::string_view value) override {
    std::lock_guard lock(mu_);
    auto items = read(service);
    // A file that cannot be read or parsed ends the call here, so its contents are not replaced by
    // a map holding just the new entry.
    if (!items) return base::Fail(items.error());
    (*items)[std::string(account)] = std::string(value);
    return write(service, *items);
  }
  base::Status Delete(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mu_);
    auto items = read(service);
    if (!items) return base::Fail(items.error());
    // Returning before write leaves the file untouched when there was nothing to remove.
    if (items->erase(std::string(account)) == 0) return base::Fail(NotFound());
    return write(service, *items);
  }
  std::string Name() const override { return "Key file"; }
  bool Available() override { return true; }

 private:
  using Items = std::map<std::string, std::string>;

  // Does no checking of its own. Each operation calls read first, whose CheckService rejects a bad
  // name before any path is built from it.
  std::string path(std::string_view service) const {
    return base::JoinPath(folder_, std::string(service) + ".json");
  }

  base::Result<Items> read(std::string_view service) {
    TAVLEN_TRY(CheckService(service));
    auto text = base::ReadFile(path(service));
    if (!text) {
      // No file yet means no entries: Get and Delete then report kNotFound, and the first Set goes
      // on to create the file. Other read errors are passed up.
      if (text.error().Is(base::kNotExist)) return Items{};
      return base::Fail(text.error());
    }
    // With exceptions turned off, broken JSON yields a discarded value. That is not an object
    // either, so the next test covers both cases.
    auto j = nlohmann::json::parse(*text, nullptr, false);
    if (!j.is_object()) {
      return base::Fail(base::Sprintf("key file %s: not a JSON object", path(service)));
    }
    Items out;
    for (const auto& [k, v] : j.items()) {
      if (v.is_string()) out[k] = v.get<std::string>();
    }
    return out;
  }

  base::Status write(std::string_view service, const Items& items) {
    TAVLEN_TRY(base::MkdirAll(folder_, 0700));
    // Sets the mode explicitly because the folder may already exist with wider permissions. A
    // failure stops the write before any secret reaches the disk.
    if (chmod(folder_.c_str(), 0700) != 0) {
      return base::Fail(base::PathError("chmod", folder_, errno));
    }
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [k, v] : items) j[k] = v;
    return base::WriteFileAtomic(
        path(service), j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace), 0600);
  }

  std::string folder_;
  std::mutex mu_;  // one read-modify-write at a time
};

// Reads prefer the primary and fall back to the older store; new values go to the primary alone.
// Owns both stores, and neither pointer may be null because the methods use them unchecked.
class Layered final : public Keychain {
 public:
  Layered(std::unique_ptr<Keychain> primary, std::unique_ptr<Keychain> fallback)
      : primary_(std::move(primary)), fallback_(std::move(fallback)) {}

  base::Result<std::string> Get(std::string_view service, std::string_view account) override {
    auto got = primary_->Get(service, account);
    // Only a missing entry leads to the fallback. Any other primary error is returned as it is, so
    // a failing primary does not quietly yield an older value.
    if (got || !got.error().Is(kNotFound)) return got;
    return fallback_->Get(service, account);
  }
  base::Status Set(std::string_view service, std::string_view account,
                   std::string_view value) override {
    // The primary is written first: if that fails, the call returns with the fallback's copy still
    // in place.
    TAVLEN_TRY(primary_->Set(service, account, value));
    // The older copy in the key file would otherwise outlive a change.
    auto removed = fallback_->Delete(service, account);
    // Having no older copy is the normal case and counts as success. With another error the call
    // fails although the primary already holds the new value.
    if (!removed && !removed.error().Is(kNotFound)) return removed;
    return base::Ok();
  }
  base::Status Delete(std::string_view service, std::string_view account) override {
    // Both deletions run before either result is examined, so an error in the primary does not
    // keep the fallback's copy from being removed.
    auto a = primary_->Delete(service, account);
    auto b = fallback_->Delete(service, account);
    if (!a && !a.error().Is(kNotFound)) return a;
    if (!b && !b.error().Is(kNotFound)) return b;
    // Errors other than kNotFound have returned above, so this means neither store had the entry.
    // If just one had it, the deletion succeeds.
    if (!a && !b) return base::Fail(NotFound());
    return base::Ok();
  }
  std::string Name() const override { return primary_->Name(); }
  bool Available() override { return primary_->Available(); }

 private:
  std::unique_ptr<Keychain> primary_;
  std::unique_ptr<Keychain> fallback_;
};

}  // namespace

std::unique_ptr<Keychain> NewMemory() { return std::make_unique<Memory>(); }

std::unique_ptr<Keychain> NewKeyFile(std::string folder) {
  return std::make_unique<KeyFile>(std::move(folder));
}

std::unique_ptr<Keychain> NewLayered(std::unique_ptr<Keychain> primary,
                                     std::unique_ptr<Keychain> fallback) {
  return std::make_unique<Layered>(std::move(primary), std::move(fallback));
}

std::unique_ptr<Keychain> Default(const std::string& config_dir) {
  auto file = NewKeyFile(base::JoinPath(config_dir, "keychain"));
  auto service = NewSecretService(std::chrono::seconds(3));
  // Without a secret service the key file is used directly. Otherwise it becomes the fallback, so
  // entries saved there earlier can still be read.
  if (!service) return file;
  return NewLayered(std::move(service), std::move(file));
}

}  // namespace tavlen::keychain
