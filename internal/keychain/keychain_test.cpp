/*
 * Runs the keychain stores against one shared set of expectations, then checks what is particular
 * to each. ExerciseItems takes any Keychain through missing, stored, replaced and deleted items,
 * and the tests for memory, key file and Secret Service call it before their own checks. The
 * remaining tests cover how the layered store falls back and which store Default picks when no
 * session bus is configured. Files go into temporary folders, and the Secret Service test skips
 * itself outside its private bus.
 */
#include "internal/keychain/keychain.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "base/file.hpp"

namespace tavlen::keychain {
namespace {

mode_t Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type bits, so a folder compares equal to plain 0700.
  return st.st_mode & 0777;
}

// What every backend must do with items.
void ExerciseItems(Keychain& k) {
  auto missing = k.Get("tavlen-test", "nobody");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(kNotFound)) << missing.error().Message();
  ASSERT_TRUE(k.Set("tavlen-test", "a", "one"));
  ASSERT_TRUE(k.Set("tavlen-test", "b", "two"));
  // The second Set of "a" must replace "one", not add a second item beside it; "b" must stay as it
  // was.
  ASSERT_TRUE(k.Set("tavlen-test", "a", "uno"));
  EXPECT_EQ(k.Get("tavlen-test", "a").value_or(""), "uno");
  EXPECT_EQ(k.Get("tavlen-test", "b").value_or(""), "two");
  ASSERT_TRUE(k.Delete("tavlen-test", "a"));
  EXPECT_TRUE(k.Get("tavlen-test", "a").error().Is(kNotFound));
  auto again = k.Delete("tavlen-test", "a");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(kNotFound));
  // With "b" gone too, the store ends as it began, so the opening check for a missing item holds
  // on a later run against the same store.
  ASSERT_TRUE(k.Delete("tavlen-test", "b"));
  EXPECT_TRUE(k.Available());
}

TEST(KeychainTest, MemoryItems) {
  auto k = NewMemory();
  ExerciseItems(*k);
}

TEST(KeychainTest, KeyFileItemsAndModes) {
  base::TempDir dir = std::move(*base::TempDir::Make());
  // Neither "config" nor "keychain" exists yet, so both have to be created on the way to the first
  // stored item.
  const std::string folder = dir.path() + "/config/keychain";
  auto k = NewKeyFile(folder);
  EXPECT_EQ(k->Name(), "Key file");
  ExerciseItems(*k);
  ASSERT_TRUE(k->Set("tavlen", "master-key", "secret"));
  EXPECT_EQ(Mode(folder), 0700u);
  EXPECT_EQ(Mode(folder + "/tavlen.json"), 0600u);
  // A fresh instance reads what the first wrote.
  EXPECT_EQ(NewKeyFile(folder)->Get("tavlen", "master-key").value_or(""), "secret");
  // The service becomes a file name, so "../x" would lead out of the folder to <folder>/../x.json;
  // such names must be refused.
  for (std::string bad : {"../x", "", ".hidden", "a/b"}) {
    auto r = k->Set(bad, "a", "v");
    EXPECT_FALSE(r) << bad;
  }
}

TEST(KeychainTest, LayeredGetFallsBackAndDeleteRemovesBoth) {
  auto primary = NewMemory();
  auto fallback = NewMemory();
  // The layered store takes ownership below; these raw pointers stay valid while k lives and let
  // the test look into each layer.
  Keychain* p = primary.get();
  Keychain* f = fallback.get();
  auto k = NewLayered(std::move(primary), std::move(fallback));
  ASSERT_TRUE(f->Set("tavlen", "master-key", "saved-without-bus"));
  EXPECT_EQ(k->Get("tavlen", "master-key").value_or(""), "saved-without-bus");
  ASSERT_TRUE(k->Set("tavlen", "master-key", "new"));
  EXPECT_EQ(p->Get("tavlen", "master-key").value_or(""), "new");
  EXPECT_TRUE(f->Get("tavlen", "master-key").error().Is(kNotFound)) << "the old copy goes";
  // Only the fallback holds this item: Delete must succeed although the primary has nothing, and
  // report kNotFound once neither has it.
  ASSERT_TRUE(f->Set("tavlen", "other", "x"));
  ASSERT_TRUE(k->Delete("tavlen", "other"));
  EXPECT_TRUE(k->Get("tavlen", "other").error().Is(kNotFound));
  EXPECT_TRUE(k->Delete("tavlen", "other").error().Is(kNotFound));
}

TEST(KeychainTest, WithoutASessionBusTheKeyFileIsChosenAtOnce) {
  base::TempDir dir = std::move(*base::TempDir::Make());
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied because changing the environment may invalidate what getenv returned; afterwards the
  // pointers only tell whether the variable was set.
  std::string keep = saved ? saved : "";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string keep_runtime = runtime ? runtime : "";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // An empty folder has no "bus" socket, so the second way of finding a session bus fails as well.
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  const auto start = std::chrono::steady_clock::now();
  auto k = Default(dir.path());
  // Trying the bus would wait out its 3 s limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_EQ(k->Name(), "Key file");
  if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
  if (runtime) {
    setenv("XDG_RUNTIME_DIR", keep_runtime.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
}  // namespace tavlen::keychain

namespace tavlen::keychain {
namespace {

// Runs only inside the private bus that private_keyring.sh sets up: a developer's own keyring
// is never touched.
TEST(SecretServiceTest, ItemsInAPrivateKeyring) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* ours = std::getenv("TAVLEN_TEST_BUS");
  if (!bus || !ours || std::string(bus) != ours) {
    GTEST_SKIP() << "not inside the private session bus of private_keyring.sh";
  }
  auto k = NewSecretService(std::chrono::seconds(5));
  if (!k) GTEST_SKIP() << "no Secret Service answers on the private bus";
  EXPECT_EQ(k->Name(), "Secret Service");
  ExerciseItems(*k);

  // The program's store: the Secret Service first, the key file behind it.
  base::TempDir dir = std::move(*base::TempDir::Make());
  // Written straight to the file under the folder Default uses, so the Get below can only find it
  // through the fallback.
  ASSERT_TRUE(NewKeyFile(dir.path() + "/keychain")->Set("tavlen", "old", "from-file"));
  auto layered = Default(dir.path());
  EXPECT_EQ(layered->Name(), "Secret Service");
  EXPECT_EQ(layered->Get("tavlen", "old").value_or(""), "from-file");
  ASSERT_TRUE(layered->Delete("tavlen", "old"));
  EXPECT_TRUE(layered->Get("tavlen", "old").error().Is(kNotFound));
}

}  // namespace
}  // namespace tavlen::keychain
