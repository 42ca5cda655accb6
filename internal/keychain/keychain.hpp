#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/result.hpp"

// Small text items kept for the user, keyed by (service, account): the secret key, git
// credentials. Backends: the freedesktop Secret Service, a private key file, memory (tests).
namespace tavlen::keychain {

// Get and Delete of an item that does not exist.
inline constexpr base::ErrorKind kNotFound{"the keychain has no such item"};

class Keychain {
 public:
  virtual ~Keychain() = default;
  // The item's text; kNotFound when there is none.
  virtual base::Result<std::string> Get(std::string_view service, std::string_view account) = 0;
  // Stores the text, replacing an earlier one.
  virtual base::Status Set(std::string_view service, std::string_view account,
                           std::string_view value) = 0;
  // kNotFound when there was nothing to remove.
  virtual base::Status Delete(std::string_view service, std::string_view account) = 0;
  // "Secret Service", "Key file": which store holds the items, for the user.
  virtual std::string Name() const = 0;
  // Whether the store answers.
  virtual bool Available() = 0;
};

// Items in memory only.
std::unique_ptr<Keychain> NewMemory();

// <folder>/<service>.json, an object of account to text; the folder 0700, files 0600, replaced
// atomically. Weaker than a keyring: anyone who can read the user's files can read the items.
std::unique_ptr<Keychain> NewKeyFile(std::string folder);

// The Secret Service on the session bus through libsecret; none when no session bus or no
// Secret Service answers within the time-out. No call waits for a prompt: a locked collection,
// or none to store into, is an error.
std::unique_ptr<Keychain> NewSecretService(std::chrono::milliseconds timeout);

// The store the program uses: the Secret Service where one answers, else the key file in
// <config_dir>/keychain. Get falls back to the key file (an item saved while no bus answered
// stays readable); Delete removes from both.
std::unique_ptr<Keychain> Default(const std::string& config_dir);

// primary first, then fallback for Get; both for Delete; Set, Name and Available are primary's.
std::unique_ptr<Keychain> NewLayered(std::unique_ptr<Keychain> primary,
                                     std::unique_ptr<Keychain> fallback);

}  // namespace tavlen::keychain
