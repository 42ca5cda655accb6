/*
 * Exercises the file and path helpers, the cancellation contexts and the channel, using the real
 * file system and real threads. Tests that touch the disk build their state inside a TempDir of
 * their own. Steps within a test depend on one another: a folder removed, a link planted or a
 * context canceled earlier decides what a later check expects. Several checks compare the full
 * error text, so a change of wording in the helpers shows up here.
 */
#include "base/file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "base/channel.hpp"
#include "base/context.hpp"

namespace base {
namespace {

TEST(FileTest, AtomicWriteReplacesWholeAndSetsMode) {
  auto dir = TempDir::Make();
  ASSERT_TRUE(dir);
  std::string path = JoinPath(dir->path(), "secret.json");
  ASSERT_TRUE(WriteFileAtomic(path, "first", kSecretFileMode));
  ASSERT_TRUE(WriteFileAtomic(path, "second", kSecretFileMode));
  EXPECT_EQ(*ReadFile(path), "second");
  EXPECT_EQ(Stat(path)->mode, 0600u);
  // No temporary file is left beside it.
  auto entries = ReadDir(dir->path());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "secret.json");
}

TEST(FileTest, FailedWriteLeavesOldContent) {
  auto dir = TempDir::Make();
  std::string path = JoinPath(dir->path(), "x");
  ASSERT_TRUE(MkdirAll(path));  // a folder where the file should go
  auto st = WriteFileAtomic(path, "data");
  ASSERT_FALSE(st);
  EXPECT_TRUE(Stat(path)->is_dir);
  // One entry means that only the folder x is left, so the failed write leaves no temporary file
  // behind either.
  EXPECT_EQ(ReadDir(dir->path())->size(), 1u);
}

TEST(FileTest, MkdirAllStatAndErrors) {
  auto dir = TempDir::Make();
  std::string deep = JoinPath(dir->path(), "a/b/c");
  ASSERT_TRUE(MkdirAll(deep, kPrivateDirMode));
  EXPECT_EQ(Stat(deep)->mode, 0700u);
  EXPECT_TRUE(MkdirAll(deep));
  auto missing = ReadFile(JoinPath(dir->path(), "nope"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(kNotExist));
  EXPECT_EQ(missing.error().Message(),
            "open " + JoinPath(dir->path(), "nope") + ": No such file or directory");
  ASSERT_TRUE(WriteFileAtomic(JoinPath(dir->path(), "b"), ""));
  ASSERT_TRUE(WriteFileAtomic(JoinPath(dir->path(), "B"), ""));
  auto names = ReadDir(dir->path());
  // Entries come sorted by byte value, so B (0x42) precedes a (0x61). The count of 3 needs a file
  // system that keeps b and B apart.
  ASSERT_EQ(names->size(), 3u);
  EXPECT_EQ((*names)[0].name, "B");
  EXPECT_EQ((*names)[1].name, "a");
  EXPECT_TRUE((*names)[1].is_dir);
  ASSERT_TRUE(RemoveAll(JoinPath(dir->path(), "a")));
  EXPECT_TRUE(RemoveAll(JoinPath(dir->path(), "a")));
  EXPECT_FALSE(Exists(deep));
}

TEST(FileTest, PathPieces) {
  EXPECT_EQ(JoinPath("a/", "/b"), "a/b");
  EXPECT_EQ(BaseName("/x/y.yaml"), "y.yaml");
  EXPECT_EQ(BaseName("/x/y/"), "y");
  EXPECT_EQ(DirName("/x/y.yaml"), "/x");
  EXPECT_EQ(DirName("y.yaml"), ".");
  EXPECT_EQ(DirName("/y"), "/");
}

// CleanPath works on the text alone, so none of these paths has to exist. In ../a/../.. the a
// cancels with the .. after it, and the other two .. remain because nothing before them can
// cancel. Directly after the root a .. is dropped, which turns /../x into /x.
TEST(FileTest, CleanPathIsLexical) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {"a/", "a"},
      {"a//b/./c/", "a/b/c"},
      {"a/..", "."},
      {"../a/../..", "../.."},
      {"/../x", "/x"},
      {"/", "/"},
      {"./", "."},
      {"a/b/../../c", "c"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanPath(in), want) << in;
}

TEST(FileTest, CheckInsideNamesTheLinkThatLeavesTheFolder) {
  auto dir = TempDir::Make();
  ASSERT_TRUE(dir);
  const std::string ws = JoinPath(dir->path(), "ws");
  const std::string other = JoinPath(dir->path(), "other");
  ASSERT_TRUE(MkdirAll(JoinPath(ws, "requests")));
  ASSERT_TRUE(MkdirAll(other));
  ASSERT_TRUE(WriteFileAtomic(JoinPath(other, "secret"), "s"));
  ASSERT_TRUE(WriteFileAtomic(JoinPath(ws, "requests/a.yaml"), "a"));
  // ASSERT_EQ inside the lambda returns from the lambda only, so a link that cannot be made is
  // recorded as a failure while the test carries on.
  auto link = [&](const std::string& target, const std::string& name) {
    ASSERT_EQ(::symlink(target.c_str(), JoinPath(ws, name).c_str()), 0) << name;
  };
  link(other, "out");                             // a folder outside
  // A relative target is resolved from the folder that holds the link: from ws/requests, two steps
  // up lead to the temporary folder and then down to other/secret.
  link("../../other/secret", "requests/b.yaml");  // a file outside, relatively
  link("requests", "inner");                      // a folder inside
  link("requests/a.yaml", "c.yaml");              // a file inside
  link("missing", "dangling");
  link(ws, "requests/self");  // back to the folder itself

  struct Case {
    std::string path;
    std::string error;  // empty: inside
  };
  // Paths that do not exist yet count as inside, even with missing parent folders, so a check can
  // come before the file is created. Behind a link that leaves ws, the error names the link and
  // not the requested path: out/secret and out/new.yaml both report ws/out. The link is named by
  // the route taken, inner/b.yaml, and its target is quoted as stored.
  const Case cases[] = {
      {"requests/a.yaml", ""},
      {"requests/new.yaml", ""},
      {"new/deeper/x.yaml", ""},
      {"inner/a.yaml", ""},
      {"c.yaml", ""},
      {"requests/self/requests/a.yaml", ""},
      {"out", JoinPath(ws, "out") + " is a link to " + other + ", outside " + ws},
      {"out/secret", JoinPath(ws, "out") + " is a link to " + other + ", outside " + ws},
      {"out/new.yaml", JoinPath(ws, "out") + " is a link to " + other + ", outside " + ws},
      {"inner/b.yaml",
       JoinPath(ws, "inner/b.yaml") + " is a link to ../../other/secret, outside " + ws},
      {"dangling", JoinPath(ws, "dangling") + " is a link to missing, which does not exist"},
      {"../other/secret", JoinPath(ws, "../other/secret") + " is outside " + ws},
  };
  for (const Case& c : cases) {
    auto st = CheckInside(ws, JoinPath(ws, c.path));
    if (c.error.empty()) {
      EXPECT_TRUE(st) << c.path << ": " << st.error().Message();
      continue;
    }
    ASSERT_FALSE(st) << c.path;
    EXPECT_TRUE(st.error().Is(kOutsideFolder)) << c.path;
    EXPECT_EQ(st.error().Message(), c.error);
  }
  EXPECT_TRUE(ResolvesInside(ws, JoinPath(ws, "c.yaml")));
  EXPECT_FALSE(ResolvesInside(ws, JoinPath(ws, "requests/b.yaml")));
  // Unlike CheckInside, which accepts requests/new.yaml, ResolvesInside is false for a path that
  // does not exist.
  EXPECT_FALSE(ResolvesInside(ws, JoinPath(ws, "missing")));
  EXPECT_EQ(*ReadLink(JoinPath(ws, "dangling")), "missing");
  // c.yaml leads to a file inside ws, yet the read is refused because the last part of the path is
  // itself a link.
  auto noFollow = ReadFileNoFollow(JoinPath(ws, "c.yaml"));
  ASSERT_FALSE(noFollow);
  EXPECT_EQ(noFollow.error().Message(),
            "read " + JoinPath(ws, "c.yaml") + ": it is a symbolic link");
  EXPECT_EQ(*ReadFileNoFollow(JoinPath(ws, "requests/a.yaml")), "a");
  EXPECT_TRUE(Lstat(JoinPath(ws, "c.yaml"))->is_link);
}

TEST(ContextTest, CancelReachesChildrenNotParents) {
  Context root = Context::Background();
  Context parent = root.WithCancel();
  Context child = parent.WithCancel();
  EXPECT_FALSE(child.Done());
  child.Cancel();
  EXPECT_TRUE(child.Done());
  EXPECT_FALSE(parent.Done());
  Context child2 = parent.WithCancel();
  parent.Cancel();
  EXPECT_TRUE(child2.Done());
  EXPECT_TRUE(child2.Err()->Is(kCanceled));
  EXPECT_EQ(child2.Err()->Message(), "context canceled");
  // A child of a finished parent starts finished.
  EXPECT_TRUE(parent.WithCancel().Done());
  EXPECT_FALSE(root.Done());
  EXPECT_FALSE(root.Err());
}

TEST(ContextTest, DeadlineAndWaiting) {
  using namespace std::chrono_literals;
  Context ctx = Context::Background().WithTimeout(20ms);
  EXPECT_TRUE(ctx.WaitFor(5s));
  EXPECT_TRUE(ctx.Err()->Is(kDeadlineExceeded));
  Context c = Context::Background().WithCancel();
  // The thread cancels its own copy of c and the original sees it, so copies share one state.
  std::jthread t([c] { c.Cancel(); });
  EXPECT_TRUE(c.WaitFor(5s));
  bool called = false;
  c.OnDone([&] { called = true; });
  EXPECT_TRUE(called);
  std::jthread worker([](std::stop_token) {});
  std::stop_source src;
  Context from_stop = Context::FromStopToken(src.get_token());
  EXPECT_FALSE(from_stop.Done());
  src.request_stop();
  EXPECT_TRUE(from_stop.Done());
}

TEST(ChannelTest, OneSlotQueuedAndClosed) {
  Channel<int> one;
  // A default channel holds one value: a second TrySend fails while the slot is full, and Replace
  // swaps the waiting 1 for 3.
  EXPECT_TRUE(one.TrySend(1));
  EXPECT_FALSE(one.TrySend(2));
  one.Replace(3);
  EXPECT_EQ(*one.TryReceive(), 3);
  EXPECT_FALSE(one.TryReceive());

  Channel<int> queue(4);
  // Four slots serve 100 values, so Send waits whenever the reader falls behind. The producer is
  // declared after the queue, so the jthread joins before the queue is destroyed.
  std::jthread producer([&] {
    for (int i = 0; i < 100; ++i) queue.Send(i);
    queue.Close();
  });
  int sum = 0, n = 0;
  // Receive hands out the values still queued after Close and only then returns empty, so the loop
  // sees 0 to 99, whose sum is 99 * 100 / 2 = 4950.
  while (auto v = queue.Receive()) {
    sum += *v;
    ++n;
  }
  EXPECT_EQ(n, 100);
  EXPECT_EQ(sum, 4950);
  EXPECT_FALSE(queue.Send(1));

  Channel<int> blocked;
  std::stop_source stop;
  std::jthread stopper([&] { stop.request_stop(); });
  EXPECT_FALSE(blocked.Receive(stop.get_token()));
}

}  // namespace
}  // namespace base

namespace base {
namespace {

TEST(FileTest, ExclusiveWriteKeepsItsModeAndNeverReplaces) {
  auto dir = TempDir::Make().value();
  const std::string key = dir.path() + "/key.pem";
  // Under this umask a file created with 0640 gets 0640 & ~0077 = 0600, so the check below passes
  // only if the mode is also set apart from creation. The umask belongs to the whole process and
  // is restored before the first ASSERT, whose early return would otherwise leave it changed.
  mode_t old_mask = ::umask(0077);
  auto written = WriteFileExclusive(key, "secret", 0640);  // the umask would narrow it
  ::umask(old_mask);
  ASSERT_TRUE(written) << written.error().Message();
  EXPECT_EQ(Stat(key).value().mode & 0777, 0640u);
  auto again = WriteFileExclusive(key, "other", 0600);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(kExist));
  EXPECT_EQ(ReadFile(key).value(), "secret");
  auto missing_dir = WriteFileExclusive(dir.path() + "/no/such/file", "x", 0644);
  EXPECT_FALSE(missing_dir);
}

// A program still at work in the folder (a language server removing its own temporary folders)
// takes entries away while the folder is removed: the folder is gone, or the failure is reported.
TEST(FileTest, RemoveAllBesideAProgramThatEmptiesTheFolder) {
  auto dir = TempDir::Make();
  ASSERT_TRUE(dir);
  for (int round = 0; round < 50; ++round) {
    const std::string root = JoinPath(dir->path(), "r" + std::to_string(round));
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(MkdirAll(JoinPath(root, "d" + std::to_string(i)), 0700));
    }
    std::thread other([&] {
      for (int i = 199; i >= 0; --i) rmdir(JoinPath(root, "d" + std::to_string(i)).c_str());
    });
    const Status st = RemoveAll(root);
    other.join();
    // Either outcome of the race is accepted as long as the report matches the disk: success with
    // the folder gone, or an error with it still there.
    EXPECT_EQ(st.has_value(), !Exists(root))
        << "round " << round << ": "
        << (st ? std::string("reported removed") : st.error().Message());
  }
}

// A folder keeps its identity through edits and renames; one made later at its path, which the
// file system here hands the freed inode number at once, is told apart.
TEST(FileTest, IdentityStaysThroughEditsAndMovesAndDiffersForALaterFolder) {
  auto dir = TempDir::Make();
  ASSERT_TRUE(dir);
  const std::string folder = JoinPath(dir->path(), "space");
  ASSERT_TRUE(MkdirAll(folder));
  auto first = IdentityOf(folder);
  ASSERT_TRUE(first) << first.error().Message();

  ASSERT_TRUE(WriteFileAtomic(JoinPath(folder, "a.yaml"), "a"));
  ASSERT_TRUE(MkdirAll(JoinPath(folder, "requests")));
  ASSERT_TRUE(Remove(JoinPath(folder, "a.yaml")));
  EXPECT_EQ(IdentityOf(folder).value(), *first) << "edited";
  const std::string moved = JoinPath(dir->path(), "renamed");
  ASSERT_TRUE(Rename(folder, moved));
  EXPECT_EQ(IdentityOf(moved).value(), *first) << "renamed";

  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(RemoveAll(moved));
    ASSERT_TRUE(MkdirAll(moved));
    auto later = IdentityOf(moved);
    ASSERT_TRUE(later);
    // Without a birth time, a reused inode number cannot tell the two folders apart, so the test
    // is skipped instead of failed.
    if (later->born_ns == 0 && later->ino == first->ino) {
      GTEST_SKIP() << "this file system keeps no birth time and gave the inode again";
    }
    EXPECT_NE(*later, *first) << "round " << round << ", inode " << later->ino;
  }
  EXPECT_TRUE(IdentityOf(folder).error().Is(kNotExist));
}

}  // namespace
}  // namespace base
