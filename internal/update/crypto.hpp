#pragma once

#include <memory>
#include <string>
#include <string_view>

// OpenSSL stays behind these few calls (a private header of this package).
namespace tavlen::update {

// A streaming SHA-256.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(std::string_view data);
  // The lower-case hex digest; the hash cannot be updated afterwards.
  std::string FinalHex();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Plain Ed25519 (no pre-hash, no context string) over message with a 32-byte raw public key.
bool VerifyEd25519(std::string_view public_key, std::string_view message,
                   std::string_view signature);

}  // namespace tavlen::update
