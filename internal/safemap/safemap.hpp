#pragma once

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavlen::safemap {

// A string-keyed map that several threads read and write. Reads share the lock, writes hold it
// alone; no operation calls out while holding it, so values are copied in and out.
template <class V>
class Map {
 public:
  void Set(std::string_view key, V value) {
    std::unique_lock lock(mux_);
    m_.insert_or_assign(std::string(key), std::move(value));
  }

  // The value under the key, or nothing.
  std::optional<V> Get(std::string_view key) const {
    std::shared_lock lock(mux_);
    auto it = m_.find(std::string(key));
    if (it == m_.end()) return std::nullopt;
    return it->second;
  }

  bool Has(std::string_view key) const {
    std::shared_lock lock(mux_);
    return m_.contains(std::string(key));
  }

  // Removing an absent key is no error.
  void Delete(std::string_view key) {
    std::unique_lock lock(mux_);
    m_.erase(std::string(key));
  }

  size_t Len() const {
    std::shared_lock lock(mux_);
    return m_.size();
  }

  // Keys and Values are in no particular order, and two calls need not agree position by
  // position.
  std::vector<std::string> Keys() const {
    std::shared_lock lock(mux_);
    std::vector<std::string> out;
    out.reserve(m_.size());
    for (const auto& [k, v] : m_) out.push_back(k);
    return out;
  }

  std::vector<V> Values() const {
    std::shared_lock lock(mux_);
    std::vector<V> out;
    out.reserve(m_.size());
    for (const auto& [k, v] : m_) out.push_back(v);
    return out;
  }

  void Clear() {
    std::unique_lock lock(mux_);
    m_.clear();
  }

 private:
  mutable std::shared_mutex mux_;
  std::unordered_map<std::string, V> m_;  // guarded by mux_
};

}  // namespace tavlen::safemap
