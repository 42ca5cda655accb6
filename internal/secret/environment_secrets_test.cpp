// Environment secrets through the real workspace repository with the real key manager.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/file.hpp"
#include "base/strings.hpp"
#include "internal/repository/filesystem.hpp"
#include "internal/secret/manager.hpp"

namespace tavlen::secret {
namespace {

// The key is fixed so that a test can forget it and import the same one again; the manager
// compares a re-imported key with the verifier it stored for the first.
constexpr char kKey[] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

// The ID is left unset, so the repository has to assign one when the environment is created; tests
// that need a known ID set it themselves.
domain::KeyValue Value(std::string key, std::string value, bool secret) {
  domain::KeyValue kv;
  kv.Key = std::move(key);
  kv.Value = std::move(value);
  kv.Enable = true;
  kv.Secret = secret;
  return kv;
}

// Keeps only the permission bits, so results compare directly with values such as 0600. The zeroed
// struct makes a failed stat yield 0 besides the reported failure.
mode_t Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// Gives each test its own temporary directory, an in-memory keychain and an unlocked manager, so
// no test touches the user's real keychain or sees another's files.
class EnvironmentSecretsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = repository::NewFilesystemV2(dir.path() + "/data", "ws");
    ASSERT_TRUE(made) << made.error().Message();
    repo = std::move(*made);
    manager = Manager::New(NewOSStore(keychain), dir.path() + "/config/secret-key.yaml");
    // The new directory holds no key metadata, so the manager has no key until this import.
    ASSERT_TRUE(manager->Import(kKey, kModeOS));
    repo->SetSecrets(manager);
    ws = repo->WorkspaceDir().value();
  }

  // The environment file is named after the environment's name, the secrets file after its ID.
  std::string EnvFile(const domain::Environment& env) {
    return ws + "/envs/" + env.GetName() + ".yaml";
  }
  std::string SecretsFile(const domain::Environment& env) {
    return ws + "/.state/secrets/" + env.ID() + ".yaml";
  }
  // Reads everything from disk again, so the result shows what was saved and not what the test
  // still holds. A missing environment is reported as a failure and returned as an empty record,
  // because a function with a return value cannot use the fatal ASSERT macros.
  domain::Environment Load(const std::string& id) {
    auto loaded = repo->LoadEnvironments();
    EXPECT_FALSE(loaded.error) << loaded.error->Message();
    for (const domain::Environment& e : loaded.items) {
      if (e.ID() == id) return e;
    }
    ADD_FAILURE() << "environment " << id << " not loaded";
    return {};
  }

  // Declared first and so destroyed last: the directory outlives the repository and manager that
  // use paths inside it.
  base::TempDir dir = std::move(*base::TempDir::Make());
  std::shared_ptr<keychain::Keychain> keychain = keychain::NewMemory();
  std::shared_ptr<Manager> manager;
  std::unique_ptr<repository::FilesystemV2> repo;
  std::string ws;
};

TEST_F(EnvironmentSecretsTest, SecretsLiveSealedInThePrivateFileOnly) {
  domain::Environment env = domain::NewEnvironment("Dev");
  env.Spec.Values = {Value("host", "api.test", false), Value("token", "t0p-s3cret", true)};
  ASSERT_TRUE(repo->CreateEnvironment(env));
  EXPECT_FALSE(env.Spec.Values[1].ID.empty()) << "the caller's record shows the new id";
  EXPECT_EQ(env.Spec.Values[1].Value, "t0p-s3cret") << "the caller keeps the plain value";

  const std::string file = base::ReadFile(EnvFile(env)).value();
  // The environment file may say that a value is secret but must not contain its text.
  EXPECT_EQ(file.find("t0p-s3cret"), std::string::npos) << file;
  EXPECT_NE(file.find("secret: true"), std::string::npos) << file;
  const std::string secrets = base::ReadFile(SecretsFile(env)).value();
  // Entries in the secrets file are found by the value's ID, not by its key name.
  EXPECT_NE(secrets.find(env.Spec.Values[1].ID + ": enc:v1:"), std::string::npos) << secrets;
  EXPECT_EQ(Mode(SecretsFile(env)), 0600u);
  EXPECT_EQ(Mode(ws + "/.state/secrets"), 0700u);

  domain::Environment loaded = Load(env.ID());
  ASSERT_EQ(loaded.Spec.Values.size(), 2u);
  EXPECT_EQ(loaded.Spec.Values[1].Value, "t0p-s3cret");
  EXPECT_TRUE(loaded.Spec.Values[1].Secret);
  EXPECT_FALSE(loaded.Spec.Values[1].Locked || loaded.Spec.Values[1].Unset);

  // No secret left: the file goes.
  loaded.Spec.Values.pop_back();
  // The removed value was the only secret, so saving has to delete the file instead of leaving an
  // empty or stale one.
  ASSERT_TRUE(repo->UpdateEnvironment(loaded));
  EXPECT_FALSE(base::Exists(SecretsFile(env)));
}

TEST_F(EnvironmentSecretsTest, LockedValuesSaveBackUnchangedAndUnsetKeepsOldText) {
  domain::Environment env = domain::NewEnvironment("Dev");
  env.Spec.Values = {Value("token", "abc", true), Value("other", "xyz", true)};
  ASSERT_TRUE(repo->CreateEnvironment(env));
  const std::string before = base::ReadFile(SecretsFile(env)).value();

  // Forgetting drops the key but keeps its metadata, so loading still works and hands out the
  // sealed text marked as locked.
  ASSERT_TRUE(manager->Forget());
  domain::Environment locked = Load(env.ID());
  for (const domain::KeyValue& kv : locked.Spec.Values) {
    EXPECT_TRUE(kv.Locked) << kv.Key;
    EXPECT_TRUE(kv.Value.starts_with("enc:v1:"));
  }
  ASSERT_TRUE(repo->UpdateEnvironment(locked));
  // Equal bytes prove that the sealed text was passed through. Sealing again would draw a new
  // nonce and change the text even for the same value.
  EXPECT_EQ(base::ReadFile(SecretsFile(env)).value(), before);

  // An unset value (no text in memory) keeps what the file holds for its id.
  locked.Spec.Values[0].Locked = false;
  locked.Spec.Values[0].Unset = true;
  locked.Spec.Values[0].Value.clear();
  ASSERT_TRUE(repo->UpdateEnvironment(locked));
  EXPECT_EQ(base::ReadFile(SecretsFile(env)).value(), before);

  // The same key passes the check against the kept metadata, and both values open again, including
  // the one that was saved as unset.
  ASSERT_TRUE(manager->Import(kKey, kModeOS));
  domain::Environment open = Load(env.ID());
  EXPECT_EQ(open.Spec.Values[0].Value, "abc");
  EXPECT_EQ(open.Spec.Values[1].Value, "xyz");
}

TEST_F(EnvironmentSecretsTest, PlainAndUnmarkedSealedValuesInTheFileAreTakenIn) {
  domain::Environment env = domain::NewEnvironment("Dev");
  env.Spec.Values = {Value("plain", "in-the-clear", false), Value("sealed", "", false)};
  env.Spec.Values[0].ID = "11111111-1111-4111-8111-111111111111";
  env.Spec.Values[1].ID = "22222222-2222-4222-8222-222222222222";
  // The additional data names this environment and the key "sealed", matching the value it is
  // stored in; otherwise it could not be opened on load.
  auto sealed = manager->Encrypt(AAD(env.ID(), "sealed"), "was-sealed");
  ASSERT_TRUE(sealed);
  env.Spec.Values[1].Value = *sealed;
  ASSERT_TRUE(repo->CreateEnvironment(env));
  // Edited by hand afterwards: the plain value marked secret, the sealed one back in the file.
  std::string text = base::ReadFile(EnvFile(env)).value();
  const std::string plain_line = "value: in-the-clear\n";
  ASSERT_NE(text.find(plain_line), std::string::npos) << text;
  // The search starts at the plain value's line, so it finds that row's enable line. 13 is the
  // length of "enable: true\n", which puts the new marker on the line right after it, indented
  // like its siblings.
  size_t enable = text.find("enable: true\n", text.find(plain_line));
  text.insert(enable + 13, "      secret: true\n");
  // Creating the environment moved the sealed text out and left an empty value here; the 9
  // characters replaced are value: "" with its quotes.
  text.replace(text.rfind("value: \"\""), 9, "value: " + *sealed);
  // The sealed value is no longer marked secret.
  text.erase(text.rfind("      secret: true\n"));
  ASSERT_TRUE(base::WriteFileAtomic(EnvFile(env), text));

  domain::Environment loaded = Load(env.ID());
  ASSERT_EQ(loaded.Spec.Values.size(), 2u);
  EXPECT_EQ(loaded.Spec.Values[0].Value, "in-the-clear");
  EXPECT_FALSE(loaded.Spec.Values[0].Locked || loaded.Spec.Values[0].Unset);
  // Its prefix alone is enough for the value to be recognized, opened and marked secret again.
  EXPECT_EQ(loaded.Spec.Values[1].Value, "was-sealed");
  EXPECT_TRUE(loaded.Spec.Values[1].Secret);

  // Saving must clear both the plain and the sealed text out of the hand-edited file, and the
  // values must survive that move.
  ASSERT_TRUE(repo->UpdateEnvironment(loaded));
  const std::string after = base::ReadFile(EnvFile(env)).value();
  EXPECT_EQ(after.find("in-the-clear"), std::string::npos) << after;
  EXPECT_EQ(after.find("enc:v1:"), std::string::npos) << after;
  domain::Environment again = Load(env.ID());
  EXPECT_EQ(again.Spec.Values[0].Value, "in-the-clear");
  EXPECT_EQ(again.Spec.Values[1].Value, "was-sealed");
}

TEST_F(EnvironmentSecretsTest, NoCipherRefusesAPlainSecretAndWritesNothing) {
  domain::Environment env = domain::NewEnvironment("Dev");
  env.Spec.Values = {Value("host", "h", false)};
  ASSERT_TRUE(repo->CreateEnvironment(env));
  const std::string before = base::ReadFile(EnvFile(env)).value();
  // Without a cipher a new plain secret cannot be sealed. The save must fail before either file is
  // touched, which the unchanged text and the absent secrets file show.
  repo->SetSecrets(nullptr);
  env.Spec.Values.push_back(Value("token", "plain", true));
  base::Status st = repo->UpdateEnvironment(env);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "cannot save secret \"token\": no secret key configured");
  EXPECT_EQ(base::ReadFile(EnvFile(env)).value(), before);
  EXPECT_FALSE(base::Exists(SecretsFile(env)));
}

TEST_F(EnvironmentSecretsTest, SealedTextDoesNotOpenUnderAnotherEnvironmentOrKey) {
  domain::Environment a = domain::NewEnvironment("A");
  a.Spec.Values = {Value("token", "abc", true)};
  ASSERT_TRUE(repo->CreateEnvironment(a));
  const std::string sealed = base::ReadFile(SecretsFile(a)).value();
  // Takes everything from the prefix to the end of the file, which works because this is the only
  // secret; the trailing newline is trimmed below.
  const std::string text = sealed.substr(sealed.find("enc:v1:"));

  domain::Environment b = domain::NewEnvironment("B");
  // The key name is the same in both environments, so the environment ID is the only part of the
  // additional data that differs.
  b.Spec.Values = {Value("token", std::string(base::TrimSpace(text)), false)};
  ASSERT_TRUE(repo->CreateEnvironment(b));
  domain::Environment loaded = Load(b.ID());
  ASSERT_EQ(loaded.Spec.Values.size(), 1u);
  // Text that does not open is kept and reported as locked; it makes neither the creation nor the
  // load fail.
  EXPECT_TRUE(loaded.Spec.Values[0].Locked);
  EXPECT_TRUE(loaded.Spec.Values[0].Secret) << "sealed text becomes secret";
  const std::string file = base::ReadFile(EnvFile(b)).value();
  EXPECT_EQ(file.find("enc:v1:"), std::string::npos) << "moved into the secrets file";
}

}  // namespace
}  // namespace tavlen::secret
