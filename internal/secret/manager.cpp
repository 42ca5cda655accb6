/*
 * Manages one master key and uses it to seal and open single values with AES-256-GCM. The key
 * comes from the OS keychain, an import, a random source or a passphrase; a metadata file beside
 * it records the key's ID and mode and a verifier, a known label sealed under the key, which tells
 * whether a key offered later is the same one. New keys pass through adoptLocked, while unlocking
 * only checks a candidate and places it in key_. All of this state is guarded by mu_, and key_ is
 * either empty or full length.
 */
#include "internal/secret/manager.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <mutex>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "base/yaml.hpp"

namespace tavlen::secret {
namespace {

constexpr size_t kKeySize = 32;
// This is the nonce length GCM assumes by default. Seal and Open never set another one, so
// changing the constant alone would break them.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kSaltSize = 16;
// Service and account together address the keychain entry; with other names a key that is already
// stored would not be found.
constexpr char kService[] = "tavlen";
constexpr char kAccount[] = "master-key";

// These errors carry a kind as well as a text, so callers can tell the cases apart with Is() and
// need not compare messages.
base::Error NoKey() { return base::Error(std::string(kNoKey.text), kNoKey); }
base::Error LockedErr() { return base::Error(std::string(kLocked.text), kLocked); }
base::Error Mismatch() { return base::Error(std::string(kMismatch.text), kMismatch); }
base::Error NoStore() { return base::Error("no OS secret manager available on this system"); }
base::Error InvalidKey() {
  return base::Error("invalid secret key: expected 32 bytes, base64 encoded");
}

// Key bytes are wiped before their memory goes back.
void Wipe(std::string& s) {
  // OPENSSL_cleanse is used because a compiler may drop an ordinary memset on memory that is about
  // to be released.
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

// Wipes its text on every way out of a scope, including the early returns hidden in TAVLEN_TRY.
// Once the value has been moved out, only what is left behind gets wiped.
struct Wiped {
  std::string value;
  ~Wiped() { Wipe(value); }
};

base::Result<std::string> RandomBytes(size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    return base::Fail("the random source failed");
  }
  return out;
}

// Accepts surrounding white space, such as a newline from pasting. Valid base64 of the wrong
// length is refused too: 16 decoded bytes give the same error as broken text, after being wiped.
base::Result<std::string> DecodeKey(std::string_view text) {
  auto raw = base::Base64Decode(base::TrimSpace(text));
  if (!raw || raw->size() != kKeySize) {
    if (raw) Wipe(*raw);
    return base::Fail(InvalidKey());
  }
  return raw;
}

// Derives a short ID from the first 6 bytes of the key's SHA-256, written as 12 hex digits; a byte
// 0xA7 gives "a7". The same key therefore has the same ID wherever it is configured.
std::string KeyIDOf(std::string_view key) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 6; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// Frees the context on every return path. Creation can yield null, so users check ctx first;
// freeing null does nothing.
struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// nonce + ciphertext + tag.
base::Result<std::string> Seal(std::string_view key, std::string_view nonce, std::string_view aad,
                               std::string_view plain) {
  CipherCtx c;
  if (!c.ctx) return base::Fail("cipher: out of memory");
  int len = 0;
  std::string out(nonce);
  // Growing the string keeps the nonce at its front. A 5-byte text needs 12 + 5 + 16 = 33 bytes,
  // with the ciphertext starting at 12 and the tag at 17.
  out.resize(kNonceSize + plain.size() + kTagSize);
  auto* u = reinterpret_cast<unsigned char*>(out.data());
  // The order of calls matters: additional data goes in first, with a null output, then the text,
  // and the tag can be read only after the final call. len is overwritten by each update, so at
  // the final call it holds the ciphertext length.
  if (EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()),
                         reinterpret_cast<const unsigned char*>(nonce.data())) != 1 ||
      (!aad.empty() &&
       EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                         static_cast<int>(aad.size())) != 1) ||
      EVP_EncryptUpdate(c.ctx, u + kNonceSize, &len,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, u + kNonceSize + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, u + kNonceSize + plain.size()) !=
          1) {
    return base::Fail("cipher: sealing failed");
  }
  return out;
}

// Opens nonce + ciphertext + tag; false when the key, the additional data or the bytes differ.
bool Open(std::string_view key, std::string_view sealed, std::string_view aad, std::string* out) {
  // Keeps the subtraction below from wrapping around. Exactly 28 bytes is allowed and stands for
  // an empty text.
  if (sealed.size() < kNonceSize + kTagSize) return false;
  CipherCtx c;
  if (!c.ctx) return false;
  const size_t n = sealed.size() - kNonceSize - kTagSize;
  std::string plain(n, '\0');
  int len = 0;
  auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  // Copied because the control call takes a pointer to non-const memory.
  std::string tag(sealed.substr(kNonceSize + n));
  // The expected tag has to be set before the final call, since that is the call that compares it.
  // Until then the decrypted bytes are unverified, so *out is written only after every step has
  // succeeded.
  bool ok =
      EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()), in) == 1 &&
      (aad.empty() ||
       EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                         static_cast<int>(aad.size())) == 1) &&
      EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                        in + kNonceSize, static_cast<int>(n)) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
  if (!ok) {
    Wipe(plain);
    return false;
  }
  *out = std::move(plain);
  return true;
}

// Depends on nothing but its arguments and constants: the same passphrase and salt give the same
// key again, which is why the salt is stored and the key is not.
base::Result<std::string> DeriveKey(std::string_view passphrase, std::string_view salt) {
  std::string key(kKeySize, '\0');
  if (PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), kIterations, EVP_sha256(),
                        static_cast<int>(kKeySize),
                        reinterpret_cast<unsigned char*>(key.data())) != 1) {
    return base::Fail(base::Errorf("could not derive a key: %w", base::Error("PBKDF2 failed")));
  }
  return key;
}

// Seals the fixed label without additional data; verifyLocked must open it the same way, or every
// key would look wrong.
base::Result<std::string> SealCanary(std::string_view key) {
  auto nonce = RandomBytes(kNonceSize);
  if (!nonce) return base::Fail(nonce.error());
  auto sealed = Seal(key, *nonce, "", kVerifierLabel);
  if (!sealed) return base::Fail(sealed.error());
  return base::Base64Encode(*sealed);
}

base::Status WriteMeta(const std::string& path, const Meta& meta) {
  using base::yaml::Node;
  Node spec = Node::Mapping();
  spec.Set("keyID", Node::Text(meta.Spec.KeyID));
  spec.Set("mode", Node::Text(meta.Spec.Mode));
  spec.Set("createdAt", Node::Text(base::FormatRFC3339(meta.Spec.CreatedAt, true)));
  spec.Set("verifier", Node::Text(meta.Spec.Verifier));
  // Salt and iterations are written only for passphrase keys; the other modes reset them, and the
  // file then has no such entries.
  if (!meta.Spec.Salt.empty()) spec.Set("salt", Node::Text(meta.Spec.Salt));
  if (meta.Spec.Iterations != 0) spec.Set("iterations", Node::Int(meta.Spec.Iterations));
  Node root = Node::Mapping();
  root.Set("apiVersion", Node::Text(meta.ApiVersion));
  root.Set("kind", Node::Text(meta.Kind));
  root.Set("spec", std::move(spec));
  const std::string dir = base::DirName(path);
  // A bare file name has no directory to create.
  if (!dir.empty() && dir != ".") TAVLEN_TRY(base::MkdirAll(dir, base::kDirMode));
  // The atomic write leaves either the old or the new metadata in place, so an interrupted save
  // cannot produce half a verifier.
  return base::WriteFileAtomic(path, base::yaml::Emit(root), 0600);
}

// Adapts a keychain to the Store interface and turns its "not found" into the NoKey error, so the
// manager handles only its own error kinds.
class OSStore final : public Store {
 public:
  explicit OSStore(std::shared_ptr<keychain::Keychain> k) : k_(std::move(k)) {}
  // Probes by reading the entry. A keychain that answers "not found" works and counts as
  // available; any other error does not. A key fetched by the probe is wiped at once.
  bool Available() override {
    auto got = k_->Get(kService, kAccount);
    if (got) Wipe(*got);
    return got || got.error().Is(keychain::kNotFound);
  }
  base::Status Delete() override {
    auto st = k_->Delete(kService, kAccount);
    if (!st && st.error().Is(keychain::kNotFound)) return base::Fail(NoKey());
    return st;
  }
  base::Result<std::string> Get() override {
    auto got = k_->Get(kService, kAccount);
    if (!got && got.error().Is(keychain::kNotFound)) return base::Fail(NoKey());
    return got;
  }
  std::string Name() override { return k_->Name(); }
  base::Status Set(std::string_view key_text) override {
    return k_->Set(kService, kAccount, key_text);
  }

 private:
  std::shared_ptr<keychain::Keychain> k_;
};

}  // namespace

std::unique_ptr<Store> NewOSStore(std::shared_ptr<keychain::Keychain> keychain) {
  return std::make_unique<OSStore>(std::move(keychain));
}

bool IsEncrypted(std::string_view text) {
  // substr shortens the range for texts below the prefix length, so short or empty values simply
  // compare unequal.
  return text.substr(0, kSealedPrefix.size()) == kSealedPrefix;
}

// The zero byte keeps the two parts apart: "ab" with "c" and "a" with "bc" would otherwise give
// the same bytes, and a value sealed for one pair would open for the other.
std::string AAD(std::string_view environment_id, std::string_view key) {
  std::string out(environment_id);
  out += '\0';
  out += key;
  return out;
}

base::Result<Meta> ReadMeta(const std::string& path) {
  auto text = base::ReadFile(path);
  if (!text) return base::Fail(text.error());
  auto root = base::yaml::Parse(*text);
  if (!root) return base::Fail(base::Errorf("could not read %s: %w", path, root.error()));
  base::yaml::DecodeErrors errors;
  base::yaml::Reader r(*root, errors);
  Meta m;
  r["apiVersion"] >> m.ApiVersion;
  r["kind"] >> m.Kind;
  base::yaml::Reader spec = r["spec"];
  spec["keyID"] >> m.Spec.KeyID;
  spec["mode"] >> m.Spec.Mode;
  std::string created;
  spec["createdAt"] >> created;
  spec["verifier"] >> m.Spec.Verifier;
  spec["salt"] >> m.Spec.Salt;
  spec["iterations"] >> m.Spec.Iterations;
  // The reader collects decoding errors instead of stopping, so one check after the last field
  // covers them all.
  if (errors.first) return base::Fail(base::Errorf("could not read %s: %w", path, *errors.first));
  // A missing creation time is accepted and stays at its default, while one that is present but
  // malformed fails the read.
  if (!created.empty()) {
    auto t = base::ParseRFC3339(created);
    if (!t) return base::Fail(base::Errorf("could not read %s: %w", path, t.error()));
    m.Spec.CreatedAt = *t;
  }
  return m;
}

Manager::Manager(std::unique_ptr<Store> store, std::string path)
    : store_(std::move(store)), path_(std::move(path)) {}

Manager::~Manager() { Wipe(key_); }

// Without a metadata file meta_ keeps its defaults and the manager starts unconfigured.
std::unique_ptr<Manager> Manager::New(std::unique_ptr<Store> store, std::string path) {
  std::unique_ptr<Manager> m(new Manager(std::move(store), std::move(path)));
  if (auto meta = ReadMeta(m->path_)) m->meta_ = std::move(*meta);
  // The result is dropped on purpose: if the keychain fails or holds another key, the manager
  // still exists, configured but locked. A passphrase key stays locked until UnlockWithPassphrase.
  if (m->meta_.Spec.Mode == kModeOS) (void)m->unlockFromStore();
  return m;
}

// Tells whether a key has been set up, not whether it is at hand; it stays true while the manager
// is locked.
bool Manager::Configured() const {
  std::shared_lock lock(mu_);
  return !meta_.Spec.KeyID.empty();
}
bool Manager::Unlocked() {
  std::shared_lock lock(mu_);
  return key_.size() == kKeySize;
}
std::string Manager::Mode() const {
  std::shared_lock lock(mu_);
  return meta_.Spec.Mode;
}
std::string Manager::KeyID() const {
  std::shared_lock lock(mu_);
  return meta_.Spec.KeyID;
}
base::Time Manager::CreatedAt() const {
  std::shared_lock lock(mu_);
  return meta_.Spec.CreatedAt;
}
bool Manager::StoreAvailable() const { return store_ && store_->Available(); }
std::string Manager::StoreName() const { return store_ ? store_->Name() : ""; }

// As with the other methods ending in Locked, the name refers to mu_: the caller already holds it,
// here exclusively.
void Manager::dropKeyLocked() { Wipe(key_); }

// Needs mu_ held by the caller. Metadata that cannot be decoded is reported as corrupt, separately
// from a key that does not fit, because callers react differently to a mismatch.
base::Status Manager::verifyLocked(std::string_view key) const {
  auto raw = base::Base64Decode(meta_.Spec.Verifier);
  if (!raw) return base::Fail(base::Errorf("corrupt key metadata: %w", raw.error()));
  if (raw->size() < kNonceSize) return base::Fail("corrupt key metadata: verifier too short");
  std::string label;
  if (!Open(key, *raw, "", &label) || label != kVerifierLabel) return base::Fail(Mismatch());
  return base::Ok();
}

// Makes a key the current one; the caller holds mu_ exclusively. The store is written first, then
// the metadata file, and meta_ and key_ change only after both succeeded, so a failure leaves the
// manager's state in memory as it was.
base::Status Manager::adoptLocked(std::string key, std::string_view mode, std::string_view salt) {
  Wiped held{std::move(key)};
  auto verifier = SealCanary(held.value);
  if (!verifier) return base::Fail(verifier.error());
  // Starting from a copy carries the creation time over when the same key is imported again; only
  // a first key gets the current time.
  Meta next = meta_;
  next.ApiVersion = "v1";
  next.Kind = "SecretKey";
  next.Spec.KeyID = KeyIDOf(held.value);
  next.Spec.Mode = std::string(mode);
  next.Spec.Verifier = *verifier;
  if (next.Spec.CreatedAt == base::Time{}) next.Spec.CreatedAt = base::Now();
  // Any mode other than passphrase puts the key into the store, so it fails here when there is
  // none, before anything is written.
  if (mode != kModePassphrase) {
    next.Spec.Salt.clear();
    next.Spec.Iterations = 0;
    if (!store_) return base::Fail(NoStore());
    Wiped text{base::Base64Encode(held.value)};
    TAVLEN_TRY(store_->Set(text.value));
  } else if (!salt.empty()) {
    next.Spec.Salt = base::Base64Encode(salt);
    next.Spec.Iterations = kIterations;
  }
  TAVLEN_TRY(WriteMeta(path_, next));
  meta_ = std::move(next);
  // The old key is wiped explicitly, since the move assignment may release its buffer with the
  // bytes still in it.
  Wipe(key_);
  key_ = std::move(held.value);
  return base::Ok();
}

base::Result<std::string> Manager::Generate(std::string_view mode) {
  std::unique_lock lock(mu_);
  // A locked manager also refuses: a new key would leave the values sealed under the old one
  // unreadable.
  if (!meta_.Spec.KeyID.empty()) return base::Fail("a secret key is already configured");
  auto key = RandomBytes(kKeySize);
  if (!key) return base::Fail(base::Errorf("could not generate a key: %w", key.error()));
  // The text is made before adoptLocked takes the raw bytes away. It is returned for the caller to
  // show or keep, and wiped here only if adopting fails.
  std::string text = base::Base64Encode(*key);
  if (auto st = adoptLocked(std::move(*key), mode, ""); !st) {
    Wipe(text);
    return base::Fail(st.error());
  }
  return text;
}

// Decodes before taking the lock, as that needs no shared state.
base::Status Manager::Import(std::string_view key_text, std::string_view mode) {
  auto key = DecodeKey(key_text);
  if (!key) return base::Fail(key.error());
  Wiped held{std::move(*key)};
  std::unique_lock lock(mu_);
  // Once a verifier exists, only the key that made it is accepted. Import can thus bring a
  // forgotten key back but cannot replace it with another.
  if (!meta_.Spec.Verifier.empty()) TAVLEN_TRY(verifyLocked(held.value));
  return adoptLocked(std::move(held.value), mode, "");
}

base::Status Manager::SetPassphrase(std::string_view passphrase) {
  if (passphrase.empty()) return base::Fail("wrong passphrase");
  std::unique_lock lock(mu_);
  if (!meta_.Spec.KeyID.empty()) return base::Fail("a secret key is already configured");
  // The salt is drawn anew for each setup, so the same passphrase chosen twice leads to different
  // keys.
  auto salt = RandomBytes(kSaltSize);
  if (!salt) return base::Fail(base::Errorf("could not generate a salt: %w", salt.error()));
  auto key = DeriveKey(passphrase, *salt);
  if (!key) return base::Fail(key.error());
  return adoptLocked(std::move(*key), kModePassphrase, *salt);
}

base::Status Manager::UnlockWithPassphrase(std::string_view passphrase) {
  std::unique_lock lock(mu_);
  // Without passphrase mode and a stored salt there is nothing to derive the key from, whatever
  // was typed.
  if (meta_.Spec.Mode != kModePassphrase || meta_.Spec.Salt.empty()) {
    return base::Fail(NoKey());
  }
  auto salt = base::Base64Decode(meta_.Spec.Salt);
  if (!salt) return base::Fail(base::Errorf("corrupt key metadata: %w", salt.error()));
  auto key = DeriveKey(passphrase, *salt);
  if (!key) return base::Fail(key.error());
  Wiped held{std::move(*key)};
  // Derivation yields a well-formed key for any passphrase, so only the verifier can expose a
  // wrong one. That mismatch gets its own message, and corrupt metadata is passed on unchanged.
  if (auto st = verifyLocked(held.value); !st) {
    if (st.error().Is(kMismatch)) return base::Fail("wrong passphrase");
    return st;
  }
  Wipe(key_);
  key_ = std::move(held.value);
  return base::Ok();
}

// Must be called without mu_ held, because it takes the lock itself and a shared_mutex cannot be
// locked twice by one thread.
base::Status Manager::unlockFromStore() {
  if (!store_) return base::Fail(NoStore());
  // The keychain may be slow; it is asked before the lock is taken.
  auto text = store_->Get();
  if (!text) return base::Fail(text.error());
  Wiped stored{std::move(*text)};
  auto key = DecodeKey(stored.value);
  if (!key) return base::Fail(key.error());
  Wiped held{std::move(*key)};
  std::unique_lock lock(mu_);
  // Checked under the lock because the verifier belongs to meta_. A keychain entry holding a
  // different key is refused and key_ stays as it was.
  if (!meta_.Spec.Verifier.empty()) TAVLEN_TRY(verifyLocked(held.value));
  Wipe(key_);
  key_ = std::move(held.value);
  return base::Ok();
}

// Returns the key in the base64 form that Import reads. Without a key the error separates one that
// is configured but locked from none at all.
base::Result<std::string> Manager::Reveal() const {
  std::shared_lock lock(mu_);
  if (key_.size() == kKeySize) return base::Base64Encode(key_);
  if (!meta_.Spec.KeyID.empty()) return base::Fail(LockedErr());
  return base::Fail(NoKey());
}

// Drops the key from memory and, in OS mode, from the keychain. The metadata stays, so the manager
// still counts as configured and a later import must bring the same key.
base::Status Manager::Forget() {
  std::unique_lock lock(mu_);
  dropKeyLocked();
  if (meta_.Spec.Mode == kModeOS && store_) {
    auto st = store_->Delete();
    // An entry that is already gone is the wanted outcome and no failure.
    if (!st && !st.error().Is(kNoKey)) return st;
  }
  return base::Ok();
}

base::Result<std::string> Manager::Encrypt(std::string_view additional_data,
                                           std::string_view plain) {
  // A shared lock is enough, since key_ is only read; several values can be sealed at once while
  // no key change can slip in between the check and the use.
  std::shared_lock lock(mu_);
  if (key_.size() != kKeySize) {
    return base::Fail(meta_.Spec.KeyID.empty() ? NoKey() : LockedErr());
  }
  // Every call needs its own nonce: using one twice under the same key breaks GCM. As a result,
  // equal texts seal to different results.
  auto nonce = RandomBytes(kNonceSize);
  if (!nonce) return base::Fail(base::Errorf("could not generate a nonce: %w", nonce.error()));
  auto sealed = Seal(key_, *nonce, additional_data, plain);
  if (!sealed) return base::Fail(sealed.error());
  // The prefix marks the text as sealed for IsEncrypted, and base64 lets it be stored as ordinary
  // text.
  return std::string(kSealedPrefix) + base::Base64Encode(*sealed);
}

base::Result<std::string> Manager::Decrypt(std::string_view additional_data,
                                           std::string_view sealed) {
  // Plain text is refused instead of being returned as it is, so callers test with IsEncrypted
  // first when a value may be either.
  if (!IsEncrypted(sealed)) return base::Fail("value is not encrypted");
  std::shared_lock lock(mu_);
  if (key_.size() != kKeySize) {
    return base::Fail(meta_.Spec.KeyID.empty() ? NoKey() : LockedErr());
  }
  auto raw = base::Base64Decode(sealed.substr(kSealedPrefix.size()));
  if (!raw) return base::Fail(base::Errorf("corrupt encrypted value: %w", raw.error()));
  if (raw->size() < kNonceSize) return base::Fail("corrupt encrypted value: too short");
  std::string plain;
  // The additional data must equal what Encrypt was given. Another key, another environment or
  // value name, and altered bytes all end in the same mismatch, because the tag check cannot tell
  // them apart.
  if (!Open(key_, *raw, additional_data, &plain)) return base::Fail(Mismatch());
  return plain;
}

}  // namespace tavlen::secret
