#include "internal/cookies/store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <numeric>
#include <random>
#include <set>
#include <thread>

#include "base/file.hpp"
#include "base/time.hpp"
#include "internal/cookies/cookie_json.hpp"
#include "internal/cookies/recorder.hpp"
#include "internal/logger/logger.hpp"

namespace tavlen::cookies {
namespace {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = base::TempDir::Make("cookies-test");
    ASSERT_TRUE(dir);
    tmp_.emplace(std::move(*dir));
    workspace = base::JoinPath(tmp_->path(), "ws");
    ASSERT_TRUE(base::MkdirAll(workspace));
    store = NewStore([this] { return base::Result<std::string>(workspace); });
  }

  std::string StatePath(std::string_view rel) const {
    return base::JoinPath(base::JoinPath(workspace, ".state"), rel);
  }
  std::string Read(const std::string& path) const {
    auto data = base::ReadFile(path);
    EXPECT_TRUE(data) << path;
    return data ? *data : "";
  }
  void Write(const std::string& path, std::string_view data) const {
    ASSERT_TRUE(base::MkdirAll(base::DirName(path)));
    ASSERT_TRUE(base::WriteFileAtomic(path, data));
  }
  mode_t Mode(const std::string& path) const {
    auto info = base::Stat(path);
    EXPECT_TRUE(info) << path;
    return info ? info->mode : 0;
  }
  // Every path under the temporary folder, relative to it.
  std::vector<std::string> Tree() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp_->path())) {
      out.push_back(std::filesystem::relative(e.path(), tmp_->path()).string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::shared_ptr<Jar> JarFor(std::string_view id) {
    auto jar = store->For(id);
    EXPECT_TRUE(jar) << jar.error().Message();
    return jar ? *jar : NewJar();
  }
  domain::Cookie Manual(std::string id, std::string name, std::string domain) {
    domain::Cookie c;
    c.ID = std::move(id);
    c.Name = std::move(name);
    c.Value = "v";
    c.Domain = std::move(domain);
    c.Path = "/";
    c.Enabled = true;
    c.Source = "manual";
    c.Created = base::CivilTime(2024, 5, 1, 12, 0, 0);
    c.LastAccessed = base::CivilTime(2024, 5, 1, 12, 0, 0);
    return c;
  }

  std::optional<base::TempDir> tmp_;
  std::string workspace;
  std::unique_ptr<Store> store;
};

TEST_F(StoreTest, SaveWritesTheJarFileExactly) {
  auto jar = JarFor("env-1");
  domain::Cookie a = Manual("bbbbbbbb-0000-4000-8000-000000000000", "a", "example.com");
  a.HostOnly = true;
  a.Expires = base::CivilTime(2030, 1, 2, 3, 4, 5, 500'000'000);
  a.Secure = true;
  a.SameSite = "Lax";
  a.Value = "x<&>\"y";
  domain::Cookie b = Manual("aaaaaaaa-0000-4000-8000-000000000000", "b", "z.example.com");
  b.Enabled = false;
  b.Source = "response";
  b.HttpOnly = true;
  ASSERT_TRUE(jar->Upsert(a));
  ASSERT_TRUE(jar->Upsert(b));
  ASSERT_TRUE(store->Save("env-1"));

  const std::string want = R"([
  {
    "id": "aaaaaaaa-0000-4000-8000-000000000000",
    "name": "b",
    "value": "v",
    "domain": "z.example.com",
    "hostOnly": false,
    "path": "/",
    "secure": false,
    "httpOnly": true,
    "enabled": false,
    "source": "response",
    "created": "2024-05-01T12:00:00Z",
    "lastAccessed": "2024-05-01T12:00:00Z"
  },
  {
    "id": "bbbbbbbb-0000-4000-8000-000000000000",
    "name": "a",
    "value": "x<&>\"y",
    "domain": "example.com",
    "hostOnly": true,
    "path": "/",
    "expires": "2030-01-02T03:04:05.5Z",
    "secure": true,
    "httpOnly": false,
    "sameSite": "Lax",
    "enabled": true,
    "source": "manual",
    "created": "2024-05-01T12:00:00Z",
    "lastAccessed": "2024-05-01T12:00:00Z"
  }
])";
  auto path = File(workspace, "env-1");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, StatePath("cookies/env-1.json"));
  EXPECT_EQ(Read(*path), want);
  EXPECT_EQ(Mode(*path), 0600u);
  EXPECT_EQ(Mode(StatePath("")), 0700u);
  EXPECT_EQ(Mode(StatePath("cookies")), 0700u);
  EXPECT_EQ(Read(StatePath(".gitignore")), "*\n");
  EXPECT_EQ(Mode(StatePath(".gitignore")), 0644u);
  // No temporary file is left behind.
  EXPECT_EQ(Tree(),
            (std::vector<std::string>{"ws", "ws/.state", "ws/.state/.gitignore",
                                      "ws/.state/cookies", "ws/.state/cookies/env-1.json"}));

  // A second store reads back the same cookies, clean.
  auto again = NewStore([this] { return base::Result<std::string>(workspace); });
  auto loaded = again->For("env-1");
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)->All(), jar->All());
  EXPECT_EQ((*loaded)->Version(), 0u);
}

TEST_F(StoreTest, NoEnvironmentUsesNoneAndAnEmptyJarIsAnEmptyList) {
  auto jar = JarFor("");
  ASSERT_TRUE(jar->Upsert(Manual("", "a", "example.com")));
  ASSERT_TRUE(store->Save(""));
  EXPECT_TRUE(base::Exists(StatePath("cookies/_none.json")));
  jar->ClearAll();
  ASSERT_TRUE(store->Save(""));
  EXPECT_EQ(Read(StatePath("cookies/_none.json")), "[]");
}

TEST_F(StoreTest, MissingFileGivesACleanEmptyJar) {
  auto jar = JarFor("env");
  EXPECT_TRUE(jar->All().empty());
  ASSERT_TRUE(store->Save("env"));
  EXPECT_FALSE(base::Exists(StatePath("")));  // nothing changed, nothing written
  EXPECT_EQ(JarFor("env"), jar);              // cached
}

TEST_F(StoreTest, LoadSkipsNullAndNamelessRecordsAndKeepsTheLaterDuplicate) {
  const std::string file = StatePath("cookies/env.json");
  Write(file, R"([
    null,
    {"id": "1", "name": "", "domain": "example.com", "path": "/"},
    {"id": "2", "name": "a", "value": "first", "domain": "example.com", "path": "/"},
    {"id": "3", "name": "a", "value": "second", "domain": "example.com", "path": "/",
     "enabled": true, "unknownKey": [1, 2], "expires": "2000-01-01T00:00:00Z"},
    {"id": "4", "name": "b", "domain": "example.com", "path": "/", "expires": null,
     "created": "0001-01-01T00:00:00Z", "enabled": true}
  ])");
  auto jar = JarFor("env");
  auto all = jar->All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].ID, "3");
  EXPECT_EQ(all[0].Value, "second");
  EXPECT_EQ(all[0].Expires, base::CivilTime(2000, 1, 1, 0, 0, 0));  // expired cookies load too
  EXPECT_EQ(all[1].ID, "4");
  EXPECT_FALSE(all[1].Expires);
  EXPECT_FALSE(all[1].Created);
  EXPECT_EQ(jar->Version(), 0u);
  const std::string before = Read(file);
  ASSERT_TRUE(store->Save("env"));
  EXPECT_EQ(Read(file), before);
}

TEST_F(StoreTest, FailedWriteLeavesTheJarDirtyForTheNextSave) {
  auto jar = JarFor("env");
  ASSERT_TRUE(jar->Upsert(Manual("", "a", "example.com")));
  // A plain file where the cookies folder should be: the write must fail even for root.
  Write(StatePath("cookies"), "in the way");
  auto failed = store->Save("env");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().Message().find(StatePath("cookies")), std::string::npos)
      << failed.error().Message();

  ASSERT_TRUE(base::Remove(StatePath("cookies")));
  ASSERT_TRUE(store->Save("env"));
  auto again = NewStore([this] { return base::Result<std::string>(workspace); });
  auto loaded = again->For("env");
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)->All(), jar->All());
}

// A damaged cookies folder fails every send of the environment alike: each distinct failure of
// a jar is logged once, and again only after the jar was loaded or written in between.
TEST_F(StoreTest, AJarsFailureIsLoggedOnceUntilItWorksAgain) {
  logger::Clear();
  auto errors = [] {
    std::vector<std::string> out;
    for (const logger::Log& l : logger::GetLogs()) {
      if (l.Level == logger::kLevelError) out.push_back(l.Message);
    }
    return out;
  };
  Write(StatePath("cookies"), "in the way");
  for (int send = 0; send < 5; ++send) {
    std::shared_ptr<CookieJar> client_jar;
    EXPECT_EQ(Attach(store.get(), "env", {}, &client_jar), nullptr);
    auto saved = store->Save("env");
    ASSERT_FALSE(saved);
    store->LogFailure("env", "failed to save cookies", saved.error());
  }
  // Loading and saving failed alike: one entry. Another jar has an entry of its own.
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0].rfind("cookie jar unusable, sending without cookies: ", 0), 0u)
      << errors()[0];
  EXPECT_NE(errors()[0].find(StatePath("cookies")), std::string::npos) << errors()[0];
  std::shared_ptr<CookieJar> client_jar;
  EXPECT_EQ(Attach(store.get(), "other", {}, &client_jar), nullptr);
  EXPECT_EQ(errors().size(), 2u);
  EXPECT_EQ(Read(StatePath("cookies")), "in the way");

  // Repaired, loaded and written; then a write fails again, and that is news.
  ASSERT_TRUE(base::Remove(StatePath("cookies")));
  ASSERT_NE(Attach(store.get(), "env", {}, &client_jar), nullptr);
  auto jar = JarFor("env");
  ASSERT_TRUE(jar->Upsert(Manual("", "a", "example.com")));
  ASSERT_TRUE(store->Save("env"));
  ASSERT_TRUE(base::RemoveAll(StatePath("cookies")));
  Write(StatePath("cookies"), "in the way");
  ASSERT_TRUE(jar->Upsert(Manual("", "b", "example.com")));
  for (int send = 0; send < 3; ++send) {
    auto saved = store->Save("env");
    ASSERT_FALSE(saved);
    store->LogFailure("env", "failed to save cookies", saved.error());
  }
  ASSERT_EQ(errors().size(), 3u);
  EXPECT_EQ(errors()[2].rfind("failed to save cookies: ", 0), 0u) << errors()[2];
}

// A jar file that arrives with a workspace and is no regular file, or is too large: each send
// goes out at once without cookies (a FIFO once blocked every send of its environment, a 1 GiB
// file was read whole), logged once, and the file is left as it is.
TEST_F(StoreTest, AJarThatIsNoPlainFileOrTooLargeIsRefusedUnread) {
  const std::string dir = StatePath("cookies");
  ASSERT_TRUE(base::MkdirAll(dir));
  auto sparse = [](off_t size) {
    return [size](const std::string& path) {
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, size), 0);
      ::close(fd);
    };
  };
  struct Case {
    std::string what;
    std::function<void(const std::string&)> make;
    const base::ErrorKind* kind;
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       &base::kNotRegularFile},
      {"a folder", [](const std::string& p) { ASSERT_TRUE(base::MkdirAll(p)); },
       &base::kNotRegularFile},
      {"a link to a FIFO beside it",
       [&dir](const std::string& p) {
         const std::string fifo = base::JoinPath(dir, "fifo");
         ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         ASSERT_EQ(::symlink("fifo", p.c_str()), 0);
       },
       &base::kNotRegularFile},
      {"a 1 GiB sparse file", sparse(off_t{1} << 30), &base::kFileTooLarge},
      {"a file just past 16 MiB", sparse((off_t{16} << 20) + 1), &base::kFileTooLarge},
  };
  auto errors = [] {
    std::vector<std::string> out;
    for (const logger::Log& l : logger::GetLogs()) {
      if (l.Level == logger::kLevelError) out.push_back(l.Message);
    }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = "env-" + std::to_string(&c - cases);
    auto path = File(workspace, id);
    ASSERT_TRUE(path);
    c.make(*path);
    auto before = base::Lstat(*path);
    ASSERT_TRUE(before);
    logger::Clear();
    for (int send = 0; send < 3; ++send) {
      std::shared_ptr<CookieJar> client_jar;
      EXPECT_EQ(Attach(store.get(), id, {}, &client_jar), nullptr);
      EXPECT_EQ(client_jar, nullptr);
    }
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].rfind("cookie jar unusable, sending without cookies: ", 0), 0u)
        << errors()[0];
    EXPECT_NE(errors()[0].find(*path), std::string::npos) << errors()[0];
    auto jar = store->For(id);
    ASSERT_FALSE(jar);
    EXPECT_TRUE(jar.error().Is(*c.kind)) << jar.error().Message();
    EXPECT_FALSE(store->Save(id));
    auto after = base::Lstat(*path);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->mode, before->mode);
    EXPECT_EQ(after->size, before->size);
    EXPECT_EQ(after->is_link, before->is_link);
  }
  // Other environments are untouched.
  auto good = JarFor("good");
  ASSERT_TRUE(good->Upsert(Manual("", "a", "example.com")));
  EXPECT_TRUE(store->Save("good"));
}

// Holds the decode of a file that starts with "held:" until released: a jar slow to read.
class HeldCodec : public Codec {
 public:
  base::Result<std::string> Decode(std::string_view data) const override {
    if (!data.starts_with("held:")) return std::string(data);
    if (!entered_once.exchange(true)) entered.set_value();
    release.wait();
    return std::string(data.substr(5));
  }
  base::Result<std::string> Encode(std::string_view data) const override {
    return std::string(data);
  }

  mutable std::atomic<bool> entered_once{false};
  mutable std::promise<void> entered;
  std::shared_future<void> release;
};

// While one environment's jar is read, the store's lock is free: other environments load, and
// a delete of the jar being read goes through, the load then reading the file again (gone).
TEST_F(StoreTest, AJarBeingReadHoldsUpNoOtherEnvironment) {
  auto codec = std::make_shared<HeldCodec>();
  std::promise<void> release;
  codec->release = release.get_future().share();
  auto held = NewStore([this] { return base::Result<std::string>(workspace); }, codec);
  Write(StatePath("cookies/slow.json"),
        R"(held:[{"id": "1", "name": "a", "domain": "example.com", "path": "/"}])");
  Write(StatePath("cookies/fast.json"),
        R"([{"id": "2", "name": "b", "domain": "example.com", "path": "/"}])");

  std::future<base::Result<std::shared_ptr<Jar>>> slow =
      std::async(std::launch::async, [&] { return held->For("slow"); });
  codec->entered.get_future().wait();
  auto others = std::async(std::launch::async, [&] {
    auto fast = held->For("fast");
    auto deleted = held->Delete("slow");
    return fast && deleted && (*fast)->All().size() == 1;
  });
  // Only a guard: with the lock held through the read these would wait for the release.
  const bool free = others.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
  release.set_value();
  ASSERT_TRUE(free) << "another environment waited for the jar being read";
  EXPECT_TRUE(others.get());
  auto jar = slow.get();
  ASSERT_TRUE(jar) << jar.error().Message();
  EXPECT_TRUE((*jar)->All().empty()) << "a jar read from a deleted file was kept";
  EXPECT_EQ(*held->For("slow"), *jar);
  EXPECT_FALSE(base::Exists(StatePath("cookies/slow.json")));
}

TEST_F(StoreTest, AnExistingGitignoreIsNeverRewritten) {
  Write(StatePath(".gitignore"), "mine");
  auto jar = JarFor("env");
  ASSERT_TRUE(jar->Upsert(Manual("", "a", "example.com")));
  ASSERT_TRUE(store->Save("env"));
  EXPECT_EQ(Read(StatePath(".gitignore")), "mine");
  ASSERT_TRUE(EnsureStateDir(workspace));
  EXPECT_EQ(Read(StatePath(".gitignore")), "mine");
}

TEST_F(StoreTest, CorruptFileNamesTheFileAndHowToResetIt) {
  const std::string bad = StatePath("cookies/bad.json");
  struct Case {
    const char* content;
    const char* detail;
  };
  const Case cases[] = {
      {"[{\"name\": \"a\",", "parse error"},
      {"{\"name\": \"a\"}", "want a list of cookies, got object"},
      {"[{\"name\": 5}]", "record 0, \"name\": want a string, got number"},
      {"[null, {\"name\": \"a\", \"secure\": \"yes\"}]", "record 1, \"secure\": want a bool"},
      {"[{\"name\": \"a\", \"expires\": \"tomorrow\"}]", "record 0, \"expires\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    Write(bad, c.content);
    for (int attempt = 0; attempt < 2; ++attempt) {  // nothing is cached: it fails every time
      auto jar = store->For("bad");
      ASSERT_FALSE(jar);
      const std::string& msg = jar.error().Message();
      EXPECT_EQ(msg.rfind("parse cookie jar " + bad + ": ", 0), 0u) << msg;
      EXPECT_NE(msg.find(c.detail), std::string::npos) << msg;
      EXPECT_NE(msg.find("delete it to start this environment with no cookies"), std::string::npos)
          << msg;
    }
    EXPECT_FALSE(store->Save("bad"));
    EXPECT_EQ(Read(bad), c.content);  // the user's file is kept as it was
  }

  // Other environments are untouched.
  auto good = JarFor("good");
  ASSERT_TRUE(good->Upsert(Manual("", "a", "example.com")));
  EXPECT_TRUE(store->Save("good"));
}

TEST_F(StoreTest, EnvironmentIdsThatAreNotOneFileNameAreRefused) {
  // A file outside the cookies folder that "../../x" would otherwise name.
  Write(base::JoinPath(workspace, "x.json"), "keep");
  const std::vector<std::string> before = Tree();
  const std::string ids[] = {
      "../../x", "../../../x", "..",        ".",       "a/b",
      "/etc/x",  "x\n",        "tab\there", "del\x7f", std::string("n\0ul", 4)};
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    auto path = File(workspace, id);
    ASSERT_FALSE(path);
    EXPECT_TRUE(path.error().Is(kBadEnvironmentID));
    EXPECT_EQ(path.error().Message().rfind("invalid environment id ", 0), 0u)
        << path.error().Message();

    auto jar = store->For(id);
    ASSERT_FALSE(jar);
    EXPECT_TRUE(jar.error().Is(kBadEnvironmentID));
    EXPECT_FALSE(store->Save(id));
    auto deleted = store->Delete(id);
    ASSERT_FALSE(deleted);
    EXPECT_TRUE(deleted.error().Is(kBadEnvironmentID));
    std::shared_ptr<CookieJar> client_jar;
    EXPECT_EQ(Attach(store.get(), id, {}, &client_jar), nullptr);
    EXPECT_EQ(client_jar, nullptr);
  }
  EXPECT_EQ(Tree(), before);
  EXPECT_EQ(Read(base::JoinPath(workspace, "x.json")), "keep");

  // Odd but plain names stay inside the cookies folder.
  for (const std::string id : {"...", "a b", "ünï", "..x", "_none"}) {
    auto jar = JarFor(id);
    ASSERT_TRUE(jar->Upsert(Manual("", "a", "example.com")));
    ASSERT_TRUE(store->Save(id)) << id;
    EXPECT_TRUE(base::Exists(StatePath("cookies/" + id + ".json"))) << id;
  }
}

TEST_F(StoreTest, DeleteForgetsTheJarAndRemovesItsFile) {
  auto jar = JarFor("env");
  ASSERT_TRUE(jar->Upsert(Manual("", "a", "example.com")));
  ASSERT_TRUE(store->Save("env"));
  ASSERT_TRUE(store->Delete("env"));
  EXPECT_FALSE(base::Exists(StatePath("cookies/env.json")));
  EXPECT_TRUE(store->Delete("env"));  // already gone: no error
  auto fresh = JarFor("env");
  EXPECT_NE(fresh, jar);
  EXPECT_TRUE(fresh->All().empty());
}

TEST_F(StoreTest, WorkspaceErrorsAreReturnedUnchanged) {
  auto broken = NewStore([] { return base::Result<std::string>(base::Fail("no workspace")); });
  for (auto st :
       {broken->For("env").error(), broken->Save("env").error(), broken->Delete("env").error()}) {
    EXPECT_EQ(st.Message(), "no workspace");
  }
}

// Marks its bytes so that the test can see the codec applied both ways.
class PrefixCodec : public Codec {
 public:
  base::Result<std::string> Decode(std::string_view data) const override {
    if (!data.starts_with("X:")) return base::Fail("missing prefix");
    return std::string(data.substr(2));
  }
  base::Result<std::string> Encode(std::string_view data) const override {
    return "X:" + std::string(data);
  }
};

TEST_F(StoreTest, TheCodecIsAppliedToTheFileBytes) {
  auto coded = NewStore([this] { return base::Result<std::string>(workspace); },
                        std::make_shared<PrefixCodec>());
  auto jar = coded->For("env");
  ASSERT_TRUE(jar);
  ASSERT_TRUE((*jar)->Upsert(Manual("", "a", "example.com")));
  ASSERT_TRUE(coded->Save("env"));
  EXPECT_EQ(Read(StatePath("cookies/env.json")).substr(0, 3), "X:[");

  Write(StatePath("cookies/plain.json"), "[]");
  auto failed = coded->For("plain");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(),
            "decode cookie jar " + StatePath("cookies/plain.json") + ": missing prefix");
}

// Counts the jar files it decodes: one decode is one read of a file.
class CountingCodec : public Codec {
 public:
  base::Result<std::string> Decode(std::string_view data) const override {
    ++decodes;
    return std::string(data);
  }
  base::Result<std::string> Encode(std::string_view data) const override {
    return std::string(data);
  }
  mutable std::atomic<int> decodes{0};
};

// Waits until the file's change time lies far enough back that the store trusts it: a file
// changed just before it was read may change again within the same tick of the file times.
void WaitSettled(const std::string& path) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const base::Time changed{std::chrono::seconds(st.st_ctim.tv_sec) +
                           std::chrono::nanoseconds(st.st_ctim.tv_nsec)};
  while (base::Now() < changed + std::chrono::milliseconds(100)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A jar that failed to load is remembered with its file's identity: every later send and save
// of the environment fails alike without reading the file again (a 16 MiB file once cost each
// send a second), until the file changes in any way.
TEST_F(StoreTest, AFailedJarIsReadAgainOnlyOnceItsFileChanges) {
  auto codec = std::make_shared<CountingCodec>();
  auto counted = NewStore([this] { return base::Result<std::string>(workspace); }, codec);
  const std::string file = StatePath("cookies/env.json");
  auto sends_fail = [&](std::string_view detail) {
    std::string first;
    for (int send = 0; send < 3; ++send) {
      std::shared_ptr<CookieJar> client_jar;
      EXPECT_EQ(Attach(counted.get(), "env", {}, &client_jar), nullptr);
      EXPECT_FALSE(counted->Save("env"));
      auto jar = counted->For("env");
      ASSERT_FALSE(jar);
      EXPECT_NE(jar.error().Message().find(detail), std::string::npos) << jar.error().Message();
      if (send == 0) first = jar.error().Message();
      EXPECT_EQ(jar.error().Message(), first);
    }
  };

  Write(file, "[[[[]]]]");
  WaitSettled(file);
  sends_fail("record 0: want an object, got array");
  EXPECT_EQ(codec->decodes, 1);

  struct Change {
    const char* what;
    std::function<void()> make;
    const char* detail;
  };
  const Change changes[] = {
      {"rewritten in place at the same size",
       [&] {
         int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "[1     ]", 8, 0), 8);
         ::close(fd);
       },
       "record 0: want an object, got number"},
      {"replaced by another file", [&] { Write(file, "{}"); }, "want a list of cookies"},
      {"given another mode", [&] { ASSERT_EQ(::chmod(file.c_str(), 0644), 0); },
       "want a list of cookies"},
  };
  int reads = 1;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    c.make();
    WaitSettled(file);
    sends_fail(c.detail);
    EXPECT_EQ(codec->decodes, ++reads);
  }

  // Deleting the jar forgets the failure with it; a repaired file loads at once.
  ASSERT_TRUE(counted->Delete("env"));
  Write(file, "[5]");
  WaitSettled(file);
  sends_fail("record 0: want an object");
  EXPECT_EQ(codec->decodes, ++reads);
  Write(file, R"([{"id": "1", "name": "a", "domain": "example.com", "path": "/"}])");
  auto jar = counted->For("env");
  ASSERT_TRUE(jar) << jar.error().Message();
  EXPECT_EQ((*jar)->All().size(), 1u);
}

// Resident memory of this process in bytes.
size_t Resident() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// A hostile jar file costs little more memory than its size, whether it fails or loads: nested
// lists millions of levels deep (a 16 MiB file once took 640 MiB before it failed), millions of
// empty lists, deep values under a record's keys. Each is loaded in a child process, whose peak
// memory is its own.
TEST_F(StoreTest, AHostileJarCostsLittleMemory) {
  const size_t levels = 4'000'000;
  const std::string nested = std::string(levels, '[') + std::string(levels, ']');
  std::string empties = "[";
  for (size_t i = 0; i < 2'500'000; ++i) empties += "[],";
  empties += "[]]";
  struct Case {
    const char* what;
    std::string content;
    const char* detail;  // empty: it loads one cookie
  };
  const Case cases[] = {
      {"nested lists", nested, "record 0: want an object, got array"},
      {"empty lists", empties, "record 0: want an object, got array"},
      {"a deep value under an unknown key",
       "[{\"name\": \"a\", \"domain\": \"example.com\", \"x\": " + nested + "}]", ""},
      {"a deep value under a known key", "[{\"name\": " + nested + "}]",
       "record 0, \"name\": want a string, got array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = "env-" + std::to_string(&c - cases);
    Write(*File(workspace, id), c.content);
    const size_t before = Resident();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto jar = store->For(id);
      bool as_expected = *c.detail
                             ? !jar && jar.error().Message().find(c.detail) != std::string::npos
                             : jar && (*jar)->All().size() == 1;
      ::_exit(as_expected ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the load did not end as expected";
    const size_t peak = static_cast<size_t>(usage.ru_maxrss) * 1024;
    const size_t growth = peak > before ? peak - before : 0;
    EXPECT_LT(growth, 4 * c.content.size()) << "file " << c.content.size() << " bytes";
  }
}

// A jar file over the bounds loads the cookies used most recently (by last access, else by
// creation): a site's least recently used beyond kMaxCookiesPerSite, then the jar's beyond
// kMaxCookies. It is trimmed as it is read, never held whole, with the same result. The load
// logs once what it left out, and the next save writes the jar without them.
TEST_F(StoreTest, AJarFileOverTheBoundsLoadsTheMostRecentlyUsed) {
  const base::Time start = base::CivilTime(2024, 5, 1, 12, 0, 0);
  constexpr size_t kSmall = 10'000;  // on 5,000 sites, two each
  std::vector<size_t> order(kSmall);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::vector<domain::Cookie> records;
  std::set<std::string> want;
  for (size_t i = 0; i < kSmall; ++i) {
    domain::Cookie c = Manual(std::to_string(i), "c" + std::to_string(i),
                              "s" + std::to_string(i / 2) + ".example");
    c.Created = start + std::chrono::seconds(order[i]);
    // Half were never sent: their creation counts.
    if (i % 2)
      c.LastAccessed = c.Created;
    else
      c.LastAccessed.reset();
    if (order[i] >= kSmall - (kMaxCookies - kMaxCookiesPerSite)) want.insert(c.Name);
    records.push_back(c);
  }
  // The site used most recently of all, over its own bound.
  for (size_t i = 0; i < kMaxCookiesPerSite + 20; ++i) {
    domain::Cookie c = Manual("b" + std::to_string(i), "b" + std::to_string(i), "big.example");
    c.Created = start;
    c.LastAccessed = start + std::chrono::seconds(kSmall + i);
    if (i >= 20) want.insert(c.Name);
    records.push_back(c);
  }
  const std::string file = StatePath("cookies/env.json");
  Write(file, EncodeCookies(records));

  logger::Clear();
  auto jar = JarFor("env");
  std::set<std::string> got;
  for (const auto& c : jar->All()) got.insert(c.Name);
  EXPECT_EQ(got, want);
  std::vector<std::string> warnings;
  for (const logger::Log& l : logger::GetLogs()) {
    if (l.Level == logger::kLevelWarn) warnings.push_back(l.Message);
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(file), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find(std::to_string(records.size() - kMaxCookies)), std::string::npos)
      << warnings[0];

  ASSERT_TRUE(store->Save("env"));
  auto again = NewStore([this] { return base::Result<std::string>(workspace); });
  auto reloaded = again->For("env");
  ASSERT_TRUE(reloaded);
  EXPECT_EQ((*reloaded)->All(), jar->All());
}

TEST(MemoryStoreTest, KeepsJarsWithoutFiles) {
  auto store = NewMemoryStore();
  auto a = store->For("a");
  auto b = store->For("b");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(*store->For("a"), *a);
  domain::Cookie c;
  c.Name = "n";
  c.Domain = "example.com";
  ASSERT_TRUE((*a)->Upsert(c));
  EXPECT_TRUE(store->Save("a"));
  EXPECT_TRUE(store->Save(""));
  ASSERT_TRUE(store->Delete("a"));
  auto again = store->For("a");
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *a);
  EXPECT_TRUE((*again)->All().empty());
}

}  // namespace
}  // namespace tavlen::cookies
