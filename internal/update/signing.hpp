#pragma once

#include <string>

#include "base/result.hpp"

namespace tavlen::update {

struct KeyPair {
  std::string PrivateKeyPEM;  // PKCS#8
  std::string PublicKey;      // 44-character base64 line, no newline
};

// A fresh Ed25519 key pair for signing releases.
base::Result<KeyPair> GenerateKeyPair();

// The public key line of a PKCS#8 private key.
base::Result<std::string> PublicKeyOf(const std::string& private_key_pem);

// The signature file text for a release asset: base64 of the Ed25519 signature over the signed
// message of asset_name and the file's SHA-256 (read in chunks), followed by a newline.
base::Result<std::string> SignFile(const std::string& private_key_pem, const std::string& path,
                                   const std::string& asset_name);

}  // namespace tavlen::update
