/*
 * Wraps OpenSSL's EVP interface in a streaming SHA-256 hash and a one-shot Ed25519 signature
 * check. Each hash object owns one digest context, set up in the constructor, fed by updates and
 * ended by reading the digest.
 */
#include "internal/update/crypto.hpp"

#include <openssl/evp.h>

#include "base/encoding.hpp"

namespace tavlen::update {

struct Sha256::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr);
}
// Defined here, where Impl is a complete type, because unique_ptr needs that to delete it.
Sha256::~Sha256() = default;

void Sha256::Update(std::string_view data) {
  EVP_DigestUpdate(impl_->ctx, data.data(), data.size());
}

std::string Sha256::FinalHex() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(impl_->ctx, out, &n);
  return base::HexEncode(std::string_view(reinterpret_cast<const char*>(out), n));
}

bool VerifyEd25519(std::string_view public_key, std::string_view message,
                   std::string_view signature) {
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()),
      public_key.size());
  if (!key) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 hashes the message itself, so no digest is named here; a failed context allocation
  // yields false, and freeing a null context below does nothing.
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(
                ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace tavlen::update
