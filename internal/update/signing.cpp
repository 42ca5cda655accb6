#include "internal/update/signing.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <fstream>
#include <memory>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "internal/update/crypto.hpp"
#include "internal/update/download.hpp"

namespace tavlen::update {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

KeyPtr ReadPrivateKey(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return nullptr;
  KeyPtr key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
  return key;
}

base::Result<std::string> RawPublicKey(EVP_PKEY* key) {
  unsigned char raw[32];
  size_t n = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key, raw, &n) != 1 || n != 32) {
    return base::Fail("cannot read the Ed25519 public key");
  }
  return base::Base64Encode(std::string_view(reinterpret_cast<const char*>(raw), n));
}

}  // namespace

base::Result<KeyPair> GenerateKeyPair() {
  KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) return base::Fail("cannot make an Ed25519 key");
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return base::Fail("cannot make an Ed25519 key");
  // PEM_write_bio_PrivateKey writes PKCS#8.
  bool written =
      PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  KeyPair pair;
  if (written && len > 0) pair.PrivateKeyPEM.assign(data, static_cast<size_t>(len));
  BIO_free(bio);
  if (pair.PrivateKeyPEM.empty()) return base::Fail("cannot write the Ed25519 key");
  auto pub = RawPublicKey(key.get());
  if (!pub) return base::Fail(pub.error());
  pair.PublicKey = *pub;
  return pair;
}

base::Result<std::string> PublicKeyOf(const std::string& private_key_pem) {
  KeyPtr key = ReadPrivateKey(private_key_pem);
  if (!key) return base::Fail("not an Ed25519 private key in PEM form");
  return RawPublicKey(key.get());
}

base::Result<std::string> SignFile(const std::string& private_key_pem, const std::string& path,
                                   const std::string& asset_name) {
  KeyPtr key = ReadPrivateKey(private_key_pem);
  if (!key) return base::Fail("not an Ed25519 private key in PEM form");
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Fail(base::PathError("open", path, errno));
  Sha256 hash;
  std::string buf(1 << 16, '\0');
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    hash.Update(std::string_view(buf.data(), static_cast<size_t>(in.gcount())));
  }
  if (in.bad()) return base::Fail(base::PathError("read", path, EIO));
  std::string message = SignedMessage(asset_name, hash.FinalHex());

  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char signature[64];
  size_t n = sizeof signature;
  bool ok =
      ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key.get()) == 1 &&
      EVP_DigestSign(ctx, signature, &n, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok || n != 64) return base::Fail("cannot sign " + path);
  return base::Base64Encode(std::string_view(reinterpret_cast<const char*>(signature), n)) + "\n";
}

}  // namespace tavlen::update
