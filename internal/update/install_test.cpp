/*
 * Tests the Linux updater on real folders, links and archives, injecting only the writability
 * answer and failing renames. The fixture lays out a small release install in a temporary folder,
 * and its tests build platforms from Options(), which points at that copy instead of the test
 * program. The refusal tests follow one pattern: take a snapshot of the tree, expect an error,
 * then require an equal snapshot and nothing new beside the install folder. Table cases run one
 * after another on the same tree, so each has to leave it, or put it back, as the next one
 * expects.
 */
#include "internal/update/install.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "base/file.hpp"
#include "base/strings.hpp"
#include "tests/support/tar_archive.hpp"

namespace tavlen::update {
namespace {

using Entry = testsupport::TarEntry;

// A failed assertion here marks the test as failed but returns only from this helper, so the
// caller goes on.
void WriteArchive(const std::string& path, const std::vector<Entry>& entries) {
  ASSERT_TRUE(testsupport::WriteTarGz(path, entries));
}

// Builds a shell script to serve as the program: running it writes word to the marker file, which
// shows which copy ran. The marker path must not contain a single quote.
std::string Script(const std::string& marker, const std::string& word) {
  return "#!/bin/sh\necho " + word + " > '" + marker + "'\n";
}

// Every path below root with its kind, mode and content: equal snapshots mean an untouched tree.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  // Walks with a stack of relative paths instead of recursion. The empty path is the root, so the
  // root's own mode is part of the snapshot too.
  std::vector<std::string> stack = {""};
  while (!stack.empty()) {
    std::string rel = stack.back();
    stack.pop_back();
    std::string abs = rel.empty() ? root : root + "/" + rel;
    struct stat st {};
    // lstat keeps a link a link: its mode is recorded, but neither its target nor what the target
    // holds.
    if (::lstat(abs.c_str(), &st) != 0) continue;
    // st_mode carries the file type as well as the permissions, so a file replaced by a link shows
    // up. A 0644 file holding "x" becomes "33188:x". Times are not recorded.
    std::string desc = std::to_string(st.st_mode);
    if (S_ISDIR(st.st_mode)) {
      auto entries = base::ReadDir(abs);
      for (const auto& e : entries.value()) {
        stack.push_back(rel.empty() ? e.name : rel + "/" + e.name);
      }
    } else if (S_ISREG(st.st_mode)) {
      desc += ":" + base::ReadFile(abs).value();
    }
    out[rel] = desc;
  }
  return out;
}

// An installed copy: <tmp>/opt/tavlen/{bin/tavlen, VERSION}.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.emplace(base::TempDir::Make("install-test").value());
    opt_ = tmp_->path() + "/opt";
    bundle_ = opt_ + "/tavlen";
    marker_ = tmp_->path() + "/marker";
    ASSERT_TRUE(base::MkdirAll(bundle_ + "/bin"));
    ASSERT_TRUE(base::WriteFileAtomic(bundle_ + "/bin/tavlen", Script(marker_, "old"), 0755));
    ASSERT_TRUE(base::WriteFileAtomic(bundle_ + "/VERSION", "v0.14.1\n"));
    // Lies outside opt_, so Leftovers does not count it.
    archive_ = tmp_->path() + "/release.tar.gz";
  }

  // Sets the executable only, so the probe, the renames and the removals are the real ones.
  // Without it the platform would look at the test program.
  LinuxPlatform::Options Options() {
    LinuxPlatform::Options o;
    o.executable = bundle_ + "/bin/tavlen";
    return o;
  }

  // Only the VERSION text follows the parameter. The folder keeps its name, which Install does not
  // compare with the version. The readme is not one of the known install files: that list is
  // applied to the installed folder, not to the archive. A test below relies on the program being
  // at index 2.
  std::vector<Entry> GoodRelease(std::string version = "v0.15.0") {
    return {{"tavlen-v0.15.0/", "", AE_IFDIR, 0755},
            {"tavlen-v0.15.0/bin/", "", AE_IFDIR, 0755},
            {"tavlen-v0.15.0/bin/tavlen", Script(marker_, "new"), AE_IFREG, 0755},
            {"tavlen-v0.15.0/VERSION", version + "\n"},
            {"tavlen-v0.15.0/share/readme.txt", "hello"}};
  }

  // The work folder, the staged copy and the old copy are all made in opt_, so any name but
  // "tavlen" is something Install failed to remove.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    auto entries = base::ReadDir(opt_);
    for (const auto& e : entries.value()) {
      if (e.name != "tavlen") names.push_back(e.name);
    }
    return names;
  }

  std::optional<base::TempDir> tmp_;
  std::string opt_, bundle_, marker_, archive_;
};

TEST(BundleVersionTest, NormalisesTheLeadingV) {
  auto tmp = base::TempDir::Make().value();
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {{"v1.2.3", "v1.2.3"}, {"1.2.3", "v1.2.3"}, {"", "v"}, {"  v2.0.0\n", "v2.0.0"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(base::WriteFileAtomic(tmp.path() + "/VERSION", c.text));
    EXPECT_EQ(bundleVersion(tmp.path()), c.want) << c.text;
  }
  EXPECT_EQ(bundleVersion(tmp.path() + "/missing"), "");
}

// Starts from a tree that passes and then breaks one condition after another, so each Manual has a
// known cause.
TEST_F(InstallTest, DetectDecidesFromTheTree) {
  EXPECT_EQ(LinuxPlatform(Options()).Detect(), Method::InPlace);

  auto no_probe = Options();
  // The folder really is writable; the injected answer alone turns the result to Manual.
  no_probe.writable = [](const std::string&) { return false; };
  EXPECT_EQ(LinuxPlatform(no_probe).Detect(), Method::Manual);

  ::setenv("APPIMAGE", "/tmp/Tavlen.AppImage", 1);
  // Detect reads the environment on each call. The variable has to be unset again, or the checks
  // below would give Manual for the wrong reason.
  EXPECT_EQ(LinuxPlatform(Options()).Detect(), Method::Manual);
  ::unsetenv("APPIMAGE");

  // Becomes "vdev", which is not a release version.
  ASSERT_TRUE(base::WriteFileAtomic(bundle_ + "/VERSION", "dev\n"));
  EXPECT_EQ(LinuxPlatform(Options()).Detect(), Method::Manual);
  // Without VERSION there is no install folder at all, so bundlePath fails too.
  ASSERT_TRUE(base::Remove(bundle_ + "/VERSION"));
  EXPECT_EQ(LinuxPlatform(Options()).Detect(), Method::Manual);
  auto platform = LinuxPlatform(Options());
  ASSERT_FALSE(platform.bundlePath());
  EXPECT_EQ(platform.bundlePath().error().Message(), "this copy of Tavlen can't update itself");

  auto nowhere = Options();
  // A path that does not exist cannot be resolved, so the message differs from the one for a
  // program outside an install folder.
  nowhere.executable = tmp_->path() + "/no/such/bin/tavlen";
  EXPECT_EQ(LinuxPlatform(nowhere).bundlePath().error().Message(), "cannot find executable path");
}

TEST_F(InstallTest, DetectLeavesCopiesUnderUsrToThePackageManager) {
  std::string root = "/usr/local/lib/tavlen-detect-XXXXXX";
  // The constructor resolves the path, so the copy has to exist under /usr. Where the user may not
  // create it, the test is skipped.
  if (!::mkdtemp(root.data())) GTEST_SKIP() << "cannot make a folder under /usr/local/lib";
  ASSERT_TRUE(base::MkdirAll(root + "/bin"));
  ASSERT_TRUE(base::WriteFileAtomic(root + "/bin/tavlen", "#!/bin/sh\n", 0755));
  ASSERT_TRUE(base::WriteFileAtomic(root + "/VERSION", "v0.14.1\n"));
  auto o = Options();
  o.executable = root + "/bin/tavlen";
  // The tree is a complete release install and its parent has just accepted a new folder, so the
  // /usr/ prefix is what is left to decide the result.
  EXPECT_EQ(LinuxPlatform(o).Detect(), Method::Manual);
  // Not below the fixture's temporary folder, so it is removed by hand.
  ASSERT_TRUE(base::RemoveAll(root));
}

// An update replaces the whole folder: one that holds more than the program's own files (a copy
// installed into a shared prefix such as ~/.local) is never replaced, or those files would go.
TEST_F(InstallTest, FolderWithOtherFilesIsNeverReplaced) {
  for (const char* file :
       {"share/applications/tavlen.desktop", "share/icons/hicolor/256x256/apps/tavlen.png",
        "share/icons/hicolor/scalable/apps/tavlen.svg"}) {
    ASSERT_TRUE(base::MkdirAll(base::DirName(bundle_ + "/" + file)));
    ASSERT_TRUE(base::WriteFileAtomic(bundle_ + "/" + file, "x"));
  }
  // With the three files above, each known path is now present: the full list must still count as
  // the program's own.
  ASSERT_EQ(LinuxPlatform(Options()).Detect(), Method::InPlace);

  // How each case plants its entry: as a file, an empty folder or a symbolic link.
  enum Kind { kFile, kDir, kLink };
  struct Case {
    const char* what;
    std::string path;  // below the install folder
    Kind kind;
  } cases[] = {
      {"another program beside it", "bin/other", kFile},
      {"a data folder", "share/tavlen", kDir},
      {"another desktop entry", "share/applications/other.desktop", kFile},
      {"a library folder", "lib", kDir},
      {"a file at the top", "notes.txt", kFile},
      {"a link in place of a known file", "share/icons/hicolor/256x256/apps/tavlen.png", kLink},
  };
  WriteArchive(archive_, GoodRelease());
  for (const Case& c : cases) {
    const std::string path = bundle_ + "/" + c.path;
    const bool link = c.kind == kLink;
    std::string saved;
    if (link) {
      // The path is a known one, so only the kind of entry can cause the refusal. The content is
      // kept to put the file back afterwards.
      saved = base::ReadFile(path).value();
      ASSERT_TRUE(base::Remove(path));
      ASSERT_EQ(::symlink("/etc/hostname", path.c_str()), 0);
    } else if (c.kind == kDir) {
      // An empty folder is enough: neither "share/tavlen" nor "lib" leads to a known file.
      ASSERT_TRUE(base::MkdirAll(path));
    } else {
      ASSERT_TRUE(base::WriteFileAtomic(path, "keep me"));
    }
    EXPECT_EQ(LinuxPlatform(Options()).Detect(), Method::Manual) << c.what;
    // Taken after the extra entry was planted, so the comparison also shows that Install kept that
    // entry.
    const auto before = Snapshot(bundle_);
    auto r = LinuxPlatform(Options()).Install(base::Context::Background(), archive_, "v0.15.0");
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().Message(), "this copy of Tavlen can't update itself: " + bundle_ +
                                       " holds files that are not Tavlen's")
        << c.what;
    EXPECT_EQ(Snapshot(bundle_), before) << c.what;
    // The refusal comes before the work folder is made, so nothing may appear beside the install
    // folder.
    EXPECT_TRUE(Leftovers().empty()) << c.what;
    ASSERT_TRUE(base::RemoveAll(path));
    if (link) ASSERT_TRUE(base::WriteFileAtomic(path, saved));
    // Shows that the planted entry alone caused the refusal, and that the next case starts from a
    // tree that passes.
    EXPECT_EQ(LinuxPlatform(Options()).Detect(), Method::InPlace) << c.what;
  }
}

TEST_F(InstallTest, InstallReplacesTheCopyAndRestartRunsTheNewOne) {
  WriteArchive(archive_, GoodRelease());
  // One object serves the install, the version query and the restart, as in a running program
  // whose folder is replaced under it.
  LinuxPlatform platform(Options());
  auto installed = platform.Install(base::Context::Background(), archive_, "v0.15.0");
  ASSERT_TRUE(installed) << installed.error().Message();
  EXPECT_EQ(base::ReadFile(bundle_ + "/VERSION").value(), "v0.15.0\n");
  EXPECT_EQ(base::ReadFile(bundle_ + "/share/readme.txt").value(), "hello");
  // The path read at start-up still serves: /proc/self/exe would now name a removed copy.
  EXPECT_EQ(platform.InstalledVersion(), "v0.15.0");
  EXPECT_TRUE(Leftovers().empty());

  ASSERT_TRUE(platform.Restart());
  std::string got;
  // Restart does not wait for the program, so the marker is polled every 50 ms for up to a minute.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       got.empty() && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto text = base::ReadFile(marker_);
    // The shell creates the marker before echo writes to it. An empty read leaves got empty and
    // the loop goes on.
    if (text) got = std::string(base::TrimSpace(*text));
  }
  EXPECT_EQ(got, "new");
}

TEST_F(InstallTest, InstallRefusalsLeaveTheTreeAsItWas) {
  // The target of the absolute-path and link cases; it must still be empty after each case.
  const std::string outside = tmp_->path() + "/outside";
  ASSERT_TRUE(base::MkdirAll(outside));
  auto good = GoodRelease();
  auto without = [&](std::string_view name) {
    std::vector<Entry> v;
    for (const Entry& e : good) {
      if (e.name != name) v.push_back(e);
    }
    return v;
  };
  // The extra entries come last, so the good ones are already unpacked when a bad one is met. That
  // way the removal of a partly filled work folder is tested too.
  auto with = [&](std::vector<Entry> extra) {
    std::vector<Entry> v = good;
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
  };
  auto non_executable = good;
  // Index 2 is bin/tavlen; with mode 0644 it has no execute bit and IsProgram refuses it.
  non_executable[2].perm = 0644;
  struct Case {
    const char* what;
    std::vector<Entry> entries;  // none: not an archive at all
    std::string error;           // a prefix when it ends in "…"
  } cases[] = {
      {"two folders", with({{"other/", "", AE_IFDIR, 0755}}), "the update has no app in it"},
      {"no program", without("tavlen-v0.15.0/bin/tavlen"), "the update has no app in it"},
      {"program not executable", non_executable, "the update has no app in it"},
      {"no VERSION", without("tavlen-v0.15.0/VERSION"), "the update has no app in it"},
      {"stale version", GoodRelease("v0.13.0"),
       R"(the update is version "v0.13.0", not "v0.15.0")"},
      {"dot-dot entry", with({{"../evil", "x"}}), "opening the update: …"},
      {"nested dot-dot entry", with({{"tavlen-v0.15.0/../../evil", "x"}}), "opening the update: …"},
      {"absolute entry", with({{outside + "/evil", "x"}}), "opening the update: …"},
      {"write through a link",
       with(
           {{"tavlen-v0.15.0/out", "", AE_IFLNK, 0777, outside}, {"tavlen-v0.15.0/out/evil", "x"}}),
       "opening the update: …"},
      {"device node", with({{"tavlen-v0.15.0/null", "", AE_IFCHR, 0666}}), "opening the update: …"},
      {"fifo", with({{"tavlen-v0.15.0/pipe", "", AE_IFIFO, 0666}}), "opening the update: …"},
      {"not an archive", {}, "opening the update: …"},
  };
  // One snapshot serves the whole table, since each case must leave the tree equal to it.
  const auto before = Snapshot(bundle_);
  for (const Case& c : cases) {
    if (c.entries.empty()) {
      ASSERT_TRUE(base::WriteFileAtomic(archive_, "this is not an archive"));
    } else {
      WriteArchive(archive_, c.entries);
    }
    LinuxPlatform platform(Options());
    auto r = platform.Install(base::Context::Background(), archive_, "v0.15.0");
    ASSERT_FALSE(r) << c.what;
    std::string want = c.error;
    if (want.ends_with("…")) {
      // The ellipsis is three bytes long in UTF-8. Without it the text is compared as a prefix,
      // because the rest of the message comes from the extractor or libarchive.
      want.resize(want.size() - 3);
      EXPECT_EQ(r.error().Message().rfind(want, 0), 0u) << c.what << ": " << r.error().Message();
    } else {
      EXPECT_EQ(r.error().Message(), want) << c.what;
    }
    EXPECT_EQ(Snapshot(bundle_), before) << c.what;
    // Unpacked from the work folder, "../evil" would land in opt_, where Leftovers lists it; the
    // last check of the loop looks one level higher.
    EXPECT_TRUE(Leftovers().empty()) << c.what;
    EXPECT_TRUE(base::ReadDir(outside).value().empty()) << c.what;
    EXPECT_FALSE(base::Exists(tmp_->path() + "/evil")) << c.what;
  }
}

TEST_F(InstallTest, InstallOfADevelopmentCopyIsRefused) {
  // The archive is a good one; the version of the installed copy alone causes the refusal.
  ASSERT_TRUE(base::WriteFileAtomic(bundle_ + "/VERSION", "dev\n"));
  WriteArchive(archive_, GoodRelease());
  auto r = LinuxPlatform(Options()).Install(base::Context::Background(), archive_, "v0.15.0");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "this copy of Tavlen can't update itself");
}

TEST_F(InstallTest, InstallStopsWhenTheContextEnds) {
  WriteArchive(archive_, GoodRelease());
  auto ctx = base::Context::Background().WithCancel();
  // Cancelled before the call, but Install does not look at the context itself: it makes the work
  // folder, and the extractor stops ahead of the first entry. No leftovers therefore means that
  // the work folder was removed again.
  ctx.Cancel();
  const auto before = Snapshot(bundle_);
  auto r = LinuxPlatform(Options()).Install(ctx, archive_, "v0.15.0");
  ASSERT_FALSE(r);
  // The error was wrapped as "opening the update: ..." on its way up, and its cause must still be
  // recognisable.
  EXPECT_TRUE(r.error().Is(base::kCanceled)) << r.error().Message();
  EXPECT_EQ(Snapshot(bundle_), before);
  EXPECT_TRUE(Leftovers().empty());
}

TEST(SwapTest, FailedRenamesPutTheCurrentCopyBack) {
  auto tmp = base::TempDir::Make().value();
  const std::string cur = tmp.path() + "/cur", staged = tmp.path() + "/staged",
                    old = tmp.path() + "/old";
  struct Case {
    const char* what;
    // swap renames in a fixed order: 1 sets current aside as old, 2 moves staged to current, and
    // 3, made only when 2 failed, moves old back.
    int fail_call;       // which rename fails (1-based); 0 none
    bool restore_fails;  // the third rename fails too
    std::string error;
    // Empty when nothing is left at cur, as after a failed restore.
    std::string cur_holds;  // what "cur/id" holds afterwards
  } cases[] = {
      {"no failure", 0, false, "", "staged"},
      {"first rename", 1, false, "rename one failed", "current"},
      {"second rename", 2, false, "rename two failed", "current"},
      {"second and restore", 2, true,
       "rename two failed (and restoring " + cur + " failed: rename three failed)", ""},
  };
  for (const Case& c : cases) {
    // Each outcome leaves the folders in other places, so all three are built anew for each case.
    ASSERT_TRUE(base::RemoveAll(cur));
    ASSERT_TRUE(base::RemoveAll(staged));
    ASSERT_TRUE(base::RemoveAll(old));
    ASSERT_TRUE(base::MkdirAll(cur));
    ASSERT_TRUE(base::MkdirAll(staged));
    ASSERT_TRUE(base::MkdirAll(old));  // a leftover old copy is removed first
    ASSERT_TRUE(base::WriteFileAtomic(cur + "/id", "current"));
    ASSERT_TRUE(base::WriteFileAtomic(staged + "/id", "staged"));
    int calls = 0;
    LinuxPlatform::Options o;
    // Any existing path will do, since swap works only on the folders it is given.
    o.executable = "/proc/self/exe";
    o.rename = [&](const std::string& from, const std::string& to) -> base::Status {
      ++calls;
      static const char* names[] = {"", "one", "two", "three"};
      // The injected failure does not touch the disk, so the folders stay where a refused rename
      // would leave them. The other calls really rename.
      if (calls == c.fail_call || (c.restore_fails && calls == 3)) {
        return base::Fail(std::string("rename ") + names[calls] + " failed");
      }
      return base::Rename(from, to);
    };
    LinuxPlatform platform(o);
    auto r = platform.swap(cur, staged, old);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.what;
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().Message(), c.error) << c.what;
    }
    if (!c.cur_holds.empty()) {
      EXPECT_EQ(base::ReadFile(cur + "/id").value(), c.cur_holds) << c.what;
    } else {
      // With both renames refused the current copy must survive under old, because swap does not
      // delete it on failure.
      EXPECT_EQ(base::ReadFile(old + "/id").value(), "current") << c.what;  // still set aside
    }
  }
}

TEST(RestartTest, NeedsAnInstallFolder) {
  LinuxPlatform::Options o;
  // This is the test program, which does not sit in an install folder, so Restart must fail before
  // it starts anything.
  o.executable = "/proc/self/exe";
  auto r = LinuxPlatform(o).Restart();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "this copy of Tavlen can't update itself");
}

}  // namespace
}  // namespace tavlen::update
