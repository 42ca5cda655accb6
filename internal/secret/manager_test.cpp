#include "internal/secret/manager.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/encoding.hpp"
#include "base/file.hpp"

namespace tavlen::secret {
namespace {

constexpr char kZeroKey[] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n";

class ManagerTest : public ::testing::Test {
 protected:
  std::unique_ptr<Manager> Make(bool with_store = true) {
    return Manager::New(with_store ? NewOSStore(keychain) : nullptr, path);
  }
  base::TempDir dir = std::move(*base::TempDir::Make());
  std::string path = dir.path() + "/config/secret-key.yaml";
  std::shared_ptr<keychain::Keychain> keychain = keychain::NewMemory();
};

TEST_F(ManagerTest, ImportOfAKnownKey) {
  auto m = Make();
  EXPECT_FALSE(m->Configured());
  ASSERT_TRUE(m->Import(kZeroKey, kModeOS));
  EXPECT_EQ(m->KeyID(), "66687aadf862");
  EXPECT_TRUE(m->Configured());
  EXPECT_TRUE(m->Unlocked());
  EXPECT_EQ(m->Mode(), "os");
  EXPECT_EQ(m->StoreName(), "Memory");
  EXPECT_EQ(keychain->Get("tavlen", "master-key").value_or(""),
            "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto text = base::ReadFile(path);
  EXPECT_EQ(text->find("AAAAAAAA"), std::string::npos) << "the key never stands in the file";
}

TEST_F(ManagerTest, InvalidKeyTexts) {
  auto m = Make();
  for (std::string bad :
       {base::Base64Encode(std::string(31, 'x')), base::Base64Encode(std::string(33, 'x')),
        std::string("-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_8="), std::string()}) {
    base::Status st = m->Import(bad, kModeOS);
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().Message(), "invalid secret key: expected 32 bytes, base64 encoded");
  }
  EXPECT_FALSE(m->Configured());
}

TEST_F(ManagerTest, ReimportKeepsCreationAnotherKeyChangesNothing) {
  auto m = Make();
  ASSERT_TRUE(m->Import(kZeroKey, kModeOS));
  const base::Time created = m->CreatedAt();
  const std::string before = base::ReadFile(path).value();
  ASSERT_TRUE(m->Import(kZeroKey, kModeOS));
  EXPECT_EQ(m->CreatedAt(), created);

  const std::string other = base::Base64Encode(std::string(32, '\x01'));
  const std::string meta_before = base::ReadFile(path).value();
  base::Status st = m->Import(other, kModeOS);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "secret key does not match the one used for this data");
  EXPECT_EQ(base::ReadFile(path).value(), meta_before);
  EXPECT_EQ(m->Reveal().value_or(""), "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  EXPECT_EQ(keychain->Get("tavlen", "master-key").value_or(""),
            "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  EXPECT_FALSE(m->Generate(kModeOS)) << "a configured key is not replaced";
}

TEST_F(ManagerTest, SealingAndOpening) {
  auto m = Make();
  auto plain = m->Decrypt("x", "hello");
  EXPECT_EQ(plain.error().Message(), "value is not encrypted");
  EXPECT_EQ(m->Decrypt("x", "enc:v1:AAAA").error().Message(), "no secret key configured");
  EXPECT_EQ(m->Encrypt("x", "a").error().Message(), "no secret key configured");

  auto key = m->Generate(kModeOS);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 44u);
  const std::string aad = AAD("env-1", "token");
  EXPECT_EQ(aad, std::string("env-1\0token", 11));
  auto a = m->Encrypt(aad, "s3cret");
  auto b = m->Encrypt(aad, "s3cret");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(IsEncrypted(*a));
  EXPECT_EQ(m->Decrypt(aad, *a).value_or(""), "s3cret");
  EXPECT_EQ(m->Decrypt(aad, *b).value_or(""), "s3cret");
  auto empty = m->Encrypt(aad, "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(m->Decrypt(aad, *empty).value_or("x"), "");

  struct Case {
    std::string aad;
    std::string sealed;
    std::string want;
  } cases[] = {
      {AAD("env-2", "token"), *a, "secret key does not match the one used for this data"},
      {AAD("env-1", "other"), *a, "secret key does not match the one used for this data"},
      {aad, "enc:v1:" + base::Base64Encode(std::string(11, 'x')),
       "corrupt encrypted value: too short"},
      {aad, "enc:v1:" + base::Base64Encode(std::string(20, 'x')),
       "secret key does not match the one used for this data"},
      {aad, "enc:v1:%%%", "corrupt encrypted value: "},
  };
  for (const Case& c : cases) {
    auto r = m->Decrypt(c.aad, c.sealed);
    ASSERT_FALSE(r) << c.sealed;
    EXPECT_TRUE(r.error().Message().starts_with(c.want)) << r.error().Message();
  }
}

TEST_F(ManagerTest, ForgetAndUnlockFromTheStore) {
  {
    auto m = Make();
    ASSERT_TRUE(m->Import(kZeroKey, kModeOS));
  }
  auto m = Make();
  EXPECT_TRUE(m->Unlocked()) << "New in os mode unlocks from the store";
  auto sealed = m->Encrypt("a", "v");
  ASSERT_TRUE(m->Forget());
  EXPECT_TRUE(m->Configured());
  EXPECT_FALSE(m->Unlocked());
  EXPECT_EQ(m->Reveal().error().Message(), "secret key is locked");
  EXPECT_EQ(m->Decrypt("a", *sealed).error().Message(), "secret key is locked");
  EXPECT_TRUE(keychain->Get("tavlen", "master-key").error().Is(keychain::kNotFound));
  EXPECT_TRUE(m->Forget()) << "a second forget is fine";
  EXPECT_FALSE(Make()->Unlocked());
  EXPECT_EQ(m->UnlockWithPassphrase("x").error().Message(), "no secret key configured");
}

TEST_F(ManagerTest, WithoutAStore) {
  auto m = Make(false);
  EXPECT_FALSE(m->StoreAvailable());
  EXPECT_EQ(m->StoreName(), "");
  EXPECT_EQ(m->Import(kZeroKey, kModeOS).error().Message(),
            "no OS secret manager available on this system");
  EXPECT_FALSE(m->Configured());
}

// PBKDF2 at 600,000 rounds takes a noticeable moment: one test holds them all.
TEST_F(ManagerTest, PassphraseMode) {
  auto m = Make(false);
  EXPECT_EQ(m->SetPassphrase("").error().Message(), "wrong passphrase");
  ASSERT_TRUE(m->SetPassphrase("correct horse"));
  EXPECT_EQ(m->Mode(), "passphrase");
  auto sealed = m->Encrypt("a", "v");
  ASSERT_TRUE(sealed);
  auto text = base::ReadFile(path).value();
  EXPECT_NE(text.find("iterations: 600000"), std::string::npos) << text;
  EXPECT_NE(text.find("salt: "), std::string::npos);

  auto again = Make(false);
  EXPECT_FALSE(again->Unlocked());
  EXPECT_EQ(again->UnlockWithPassphrase("wrong horse").error().Message(), "wrong passphrase");
  EXPECT_FALSE(again->Unlocked());
  ASSERT_TRUE(again->UnlockWithPassphrase("correct horse"));
  EXPECT_EQ(again->Decrypt("a", *sealed).value_or(""), "v");
}

}  // namespace
}  // namespace tavlen::secret
