#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/time.hpp"
#include "internal/keychain/keychain.hpp"
#include "internal/repository/secret_cipher.hpp"

// The user's secret key: kept in the keychain ("os" mode) or derived from a passphrase, recorded
// in secret-key.yaml by its id and a verifier, and used to seal environment secrets.
namespace tavlen::secret {

inline constexpr std::string_view kModeOS = "os";
inline constexpr std::string_view kModePassphrase = "passphrase";
inline constexpr std::string_view kSealedPrefix = "enc:v1:";
inline constexpr int kIterations = 600000;
// Sealed with the key into the verifier; finding it again proves a key right. The same in every
// installation, so that one installation can check a key against another's metadata.
inline constexpr std::string_view kVerifierLabel = "Tavlen secret key: valid.";
static_assert(kVerifierLabel.size() == 25);

inline constexpr base::ErrorKind kNoKey{"no secret key configured"};
inline constexpr base::ErrorKind kLocked{"secret key is locked"};
inline constexpr base::ErrorKind kMismatch{"secret key does not match the one used for this data"};

// Where the key is kept in "os" mode.
class Store {
 public:
  virtual ~Store() = default;
  virtual bool Available() = 0;
  // kNoKey when there is no stored key.
  virtual base::Status Delete() = 0;
  virtual base::Result<std::string> Get() = 0;
  virtual std::string Name() = 0;
  virtual base::Status Set(std::string_view key_text) = 0;
};

// The keychain item (service "tavlen", account "master-key"); its name is the keychain's.
std::unique_ptr<Store> NewOSStore(std::shared_ptr<keychain::Keychain> keychain);

struct MetaSpec {
  std::string KeyID;
  std::string Mode;
  base::Time CreatedAt{};
  std::string Verifier;
  std::string Salt;
  int64_t Iterations = 0;
};

struct Meta {
  std::string ApiVersion;
  std::string Kind;
  MetaSpec Spec;
};

// Guards the key and the metadata with a read-write lock; safe from any thread. Key bytes are
// cleared when dropped, and neither keys nor passphrases reach an error text or the log.
class Manager final : public repository::SecretCipher {
 public:
  // Reads the metadata (a missing or unreadable file: not configured); in "os" mode unlocks
  // from the store when it can. store may be null.
  static std::unique_ptr<Manager> New(std::unique_ptr<Store> store, std::string path);
  ~Manager() override;

  bool Configured() const;
  bool Unlocked() override;
  std::string Mode() const;
  std::string KeyID() const;
  base::Time CreatedAt() const;
  bool StoreAvailable() const;
  std::string StoreName() const;

  // A new random key adopted in mode; its standard base64 text for the user to keep.
  base::Result<std::string> Generate(std::string_view mode);
  // Adopts a pasted key; while a verifier is recorded only that same key.
  base::Status Import(std::string_view key_text, std::string_view mode);
  base::Status SetPassphrase(std::string_view passphrase);
  base::Status UnlockWithPassphrase(std::string_view passphrase);
  base::Result<std::string> Reveal() const;
  // Drops the key from memory and, in "os" mode, from the store; the metadata stays.
  base::Status Forget();

  base::Result<std::string> Encrypt(std::string_view additional_data,
                                    std::string_view plain) override;
  base::Result<std::string> Decrypt(std::string_view additional_data,
                                    std::string_view sealed) override;

 private:
  Manager(std::unique_ptr<Store> store, std::string path);
  base::Status unlockFromStore();
  base::Status adoptLocked(std::string key, std::string_view mode, std::string_view salt);
  base::Status verifyLocked(std::string_view key) const;
  void dropKeyLocked();

  mutable std::shared_mutex mu_;
  std::string key_;  // guarded by mu_; 32 bytes when unlocked
  Meta meta_;        // guarded by mu_
  std::unique_ptr<Store> store_;
  std::string path_;
};

bool IsEncrypted(std::string_view text);
// The environment's id, a zero byte, the value's key.
std::string AAD(std::string_view environment_id, std::string_view key);

// Reads the metadata file; "could not read %s: %w" when it does not decode.
base::Result<Meta> ReadMeta(const std::string& path);

}  // namespace tavlen::secret
