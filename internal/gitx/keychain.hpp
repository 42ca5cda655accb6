#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "base/result.hpp"

namespace tavlen::gitx {

// Get's error for an item that does not exist, told apart from a failing store.
inline constexpr base::ErrorKind ErrKeychainNotFound{"the keychain has no such item"};

// Generic secrets identified by service and account, as the operating system keeps them.
// Credentials reach git only through this interface, so tests can give an in-memory store.
class Keychain {
 public:
  virtual ~Keychain() = default;
  virtual base::Result<std::string> Get(const std::string& service, const std::string& account) = 0;
  // Creates or replaces the item.
  virtual base::Status Set(const std::string& service, const std::string& account,
                           const std::string& value) = 0;
  virtual base::Status Delete(const std::string& service, const std::string& account) = 0;
};

// Items kept in memory, for tests.
class MemoryKeychain : public Keychain {
 public:
  base::Result<std::string> Get(const std::string& service, const std::string& account) override {
    std::lock_guard lock(mu_);
    auto it = items_.find({service, account});
    if (it == items_.end()) return base::Fail(base::Error(ErrKeychainNotFound));
    return it->second;
  }
  base::Status Set(const std::string& service, const std::string& account,
                   const std::string& value) override {
    std::lock_guard lock(mu_);
    items_[{service, account}] = value;
    return base::Ok();
  }
  base::Status Delete(const std::string& service, const std::string& account) override {
    std::lock_guard lock(mu_);
    if (items_.erase({service, account}) == 0) return base::Fail(base::Error(ErrKeychainNotFound));
    return base::Ok();
  }

 private:
  std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> items_;  // guarded by mu_
};

}  // namespace tavlen::gitx
