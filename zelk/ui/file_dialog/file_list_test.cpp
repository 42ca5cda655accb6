/*
 * Checks the file dialog's path, listing, filter and text functions against real temporary folders
 * and fixed strings. The disk tests build a tree in a base::TempDir, read it back through the
 * function under test and compare whole lists, with names flattening a listing so that one
 * comparison covers order and kind. The places test also changes environment variables, which the
 * whole process shares, so it holds EnvGuard objects that put them back when it ends.
 */
#include "zelk/ui/file_dialog/file_list.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/file.hpp"

namespace zelk::ui {
namespace {

// Sets an environment variable for one test and puts the old value back.
class EnvGuard {
 public:
  EnvGuard(const char* name, const std::string& value) : name_(name) {
    // Copied into a string before setenv runs, because setenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvGuard() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

base::TempDir tempDir() {
  auto dir = base::TempDir::Make("filelist");
  EXPECT_TRUE(dir) << dir.error().Message();
  return std::move(*dir);
}

void writeFile(const std::string& path, size_t bytes) {
  ASSERT_TRUE(base::WriteFileAtomic(path, std::string(bytes, 'x')));
}

std::vector<std::string> names(const std::vector<fileEntry>& entries) {
  std::vector<std::string> out;
  for (const fileEntry& e : entries) out.push_back(e.Name + (e.IsDir ? "/" : ""));
  return out;
}

TEST(FileList, ReadsFoldersFirstByLowerNameWithHiddenOnRequest) {
  base::TempDir dir = tempDir();
  const std::string& d = dir.path();
  writeFile(d + "/b.txt", 5);
  writeFile(d + "/a.md", 1500);
  ASSERT_TRUE(base::MkdirAll(d + "/A"));
  ASSERT_TRUE(base::MkdirAll(d + "/.git"));

  auto shown = readFileEntries(d, false);
  ASSERT_TRUE(shown) << shown.error().Message();
  // Lower-cased, A sorts as a; it leads because it is a folder, and .git is held back as hidden.
  EXPECT_EQ(names(*shown), (std::vector<std::string>{"A/", "a.md", "b.txt"}));
  EXPECT_EQ(shown->at(1).Path, d + "/a.md");
  EXPECT_EQ(shown->at(1).Size, 1500);
  EXPECT_NE(shown->at(1).ModTime, base::Time{});

  auto all = readFileEntries(d + "/", true);
  ASSERT_TRUE(all);
  EXPECT_EQ(names(*all), (std::vector<std::string>{".git/", "A/", "a.md", "b.txt"}));
  EXPECT_EQ(all->at(0).Path, d + "/.git");
}

TEST(FileList, LinksCountAsWhatTheyPointToAndBrokenOnesAsFiles) {
  base::TempDir dir = tempDir();
  const std::string& d = dir.path();
  ASSERT_TRUE(base::MkdirAll(d + "/real"));
  ASSERT_EQ(::symlink((d + "/real").c_str(), (d + "/linked").c_str()), 0);
  ASSERT_EQ(::symlink((d + "/gone").c_str(), (d + "/broken").c_str()), 0);
  writeFile(d + "/odd name\twith tab", 1);

  auto entries = readFileEntries(d, false);
  ASSERT_TRUE(entries);
  EXPECT_EQ(names(*entries),
            (std::vector<std::string>{"linked/", "real/", "broken", "odd name\twith tab"}));

  auto [linked, linkedExists] = statFileEntry(d + "/linked");
  EXPECT_TRUE(linkedExists);
  EXPECT_TRUE(linked.IsDir);
  EXPECT_EQ(linked.Name, "linked");
  auto [broken, brokenExists] = statFileEntry(d + "/broken");
  // A dangling link still exists as an entry, so existence is judged by the link and not by its
  // target.
  EXPECT_TRUE(brokenExists);
  EXPECT_FALSE(broken.IsDir);
  auto [missing, missingExists] = statFileEntry(d + "/none");
  EXPECT_FALSE(missingExists);
  EXPECT_EQ(missing.Name, "none");
}

TEST(FileList, UnlistableFolderIsAnErrorWithTheReason) {
  base::TempDir dir = tempDir();
  writeFile(dir.path() + "/plain", 1);
  // Root reads every folder, so the unlistable one is a path through a regular file.
  for (const std::string& path : {dir.path() + "/plain/inside", dir.path() + "/missing"}) {
    // One path fails because its parent is a regular file, the other because nothing is there;
    // both messages must contain the path.
    auto entries = readFileEntries(path, true);
    ASSERT_FALSE(entries) << path;
    EXPECT_NE(entries.error().Message().find(path), std::string::npos)
        << entries.error().Message();
  }
  EXPECT_NE(readFileEntries(dir.path() + "/plain/inside", true).error().Message().find(
                "Not a directory"),
            std::string::npos);
}

TEST(FileList, ExtensionFilter) {
  const std::vector<std::string> exts{"JSON", " .yaml "};
  struct Case {
    const char* name;
    bool match;
  } cases[] = {{"x.json", true},   {"y.YAML", true}, {"Makefile", false}, {"z.yml", false},
               {"a.json.bak", false}, {"dir.json/file", false}, {".json", true}, {"json", false}};
  // Only the text after the last dot of the last path element counts: .json matches with nothing
  // before its dot, json has no dot, and a.json.bak ends in bak.
  for (const Case& c : cases) EXPECT_EQ(matchFileExt(c.name, exts), c.match) << c.name;
  EXPECT_FALSE(matchFileExt("x.json", {"", "  "}));

  std::vector<fileEntry> entries{{"/d/A", "A", true}, {"/d/x.json", "x.json", false},
                                 {"/d/Makefile", "Makefile", false}};
  EXPECT_EQ(names(filterFileEntries(entries, {"JSON", exts})),
            (std::vector<std::string>{"A/", "x.json"}));
  EXPECT_EQ(filterFileEntries(entries, {"All", {}}).size(), 3u);
}

TEST(FileList, ColumnTexts) {
  struct SizeCase {
    int64_t size;
    bool dir;
    const char* text;
  } sizes[] = {{0, false, "0 B"},          {1023, false, "1023 B"},
               {1024, false, "1.0 KB"},    {1572864, false, "1.5 MB"},
               {3LL << 30, false, "3.0 GB"}, {4096, true, "\u2014"}};
  // Units step by 1024: 1023 stays in bytes, and 1572864 / 1048576 gives 1.5 MB. A folder shows a
  // dash whatever its size.
  for (const SizeCase& c : sizes) EXPECT_EQ(formatFileSize(c.size, c.dir), c.text) << c.size;

  EXPECT_EQ(formatFileType("report.json", false), "JSON");
  EXPECT_EQ(formatFileType("a.tar.gz", false), "GZ");
  EXPECT_EQ(formatFileType(".bashrc", false), "BASHRC");
  EXPECT_EQ(formatFileType("Makefile", false), "File");
  EXPECT_EQ(formatFileType("trailing.", false), "File");
  EXPECT_EQ(formatFileType("a.md", true), "Folder");
  // The name is UTF-8: the two-byte é of the extension becomes É, which upper-casing ASCII bytes
  // alone would leave as it was.
  EXPECT_EQ(formatFileType("\xC3\xA9t\xC3\xA9.\xC3\xA9x", false), "\xC3\x89X");

  EXPECT_EQ(formatFileMod(base::Time{}), "");
  EXPECT_EQ(formatFileMod(base::CivilTime(2025, 3, 7, 12, 0, 0)), "7 Mar 2025");
  std::string today = formatFileMod(base::Now());
  ASSERT_EQ(today.size(), 5u) << today;
  EXPECT_EQ(today[2], ':');
}

TEST(FileList, CrumbsLabelsAndPaths) {
  EXPECT_EQ(pathCrumbs("/Users/ann/src/"),
            (std::vector<std::string>{"/", "/Users", "/Users/ann", "/Users/ann/src"}));
  EXPECT_EQ(pathCrumbs("/"), (std::vector<std::string>{"/"}));
  EXPECT_EQ(pathCrumbs("a/../b/c"), (std::vector<std::string>{".", "b", "b/c"}));
  EXPECT_EQ(crumbLabel("/"), "/");
  EXPECT_EQ(crumbLabel("."), ".");
  EXPECT_EQ(crumbLabel("/Users/ann"), "ann");

  // The result for /b/ is /b and not /, because the trailing slash counts as an empty last
  // element.
  EXPECT_EQ(parentPath("/b/"), "/b");
  EXPECT_EQ(parentPath("/b/c"), "/b");
  EXPECT_EQ(parentPath("a"), ".");
  EXPECT_EQ(joinFilePath("/a/b", "../c"), "/a/c");
  EXPECT_EQ(joinFilePath("", "x"), "x");
  EXPECT_EQ(lastPathElement("/a/b/"), "b");
  EXPECT_TRUE(sameFilePath("/a/./b/", "/a/b"));
  EXPECT_FALSE(sameFilePath("/a/b", "/a/c"));
}

TEST(FileList, RecentListNewestFirstWithoutDuplicatesAtMostTen) {
  // /b/ cleans to /b, so it moves to the front once instead of appearing twice; the chosen paths
  // keep their own order ahead of the old ones.
  EXPECT_EQ(rememberRecent({"/a", "/b"}, {"/b/", "/c"}),
            (std::vector<std::string>{"/b", "/c", "/a"}));
  // The empty path and the dot folder are dropped, from the old list as well as the chosen one.
  EXPECT_EQ(rememberRecent({"."}, {"", "./"}), std::vector<std::string>{});
  std::vector<std::string> many;
  // Twelve chosen paths overflow the limit of ten: /f0 to /f9 stay, while /f10, /f11 and /old fall
  // off.
  for (int i = 0; i < 12; ++i) many.push_back("/f" + std::to_string(i));
  std::vector<std::string> kept = rememberRecent({"/old"}, many);
  ASSERT_EQ(kept.size(), kMaxRecentFiles);
  EXPECT_EQ(kept.front(), "/f0");
  EXPECT_EQ(kept.back(), "/f9");
}

TEST(FileList, PlacesFollowHomeAndUserDirs) {
  base::TempDir home = tempDir();
  base::TempDir config = tempDir();
  const std::string& h = home.path();
  // Set before any place is looked up, and declared after the folders so that the environment is
  // restored before the folder objects are destroyed.
  EnvGuard homeEnv("HOME", h);
  EnvGuard configEnv("XDG_CONFIG_HOME", config.path());
  // Docs and Documents both exist, so getting Docs shows that the configured folder wins over the
  // usual name. Music is set to the home folder itself, which does not count, so the usual Music
  // folder is used.
  ASSERT_TRUE(base::WriteFileAtomic(config.path() + "/user-dirs.dirs",
                                    "# written by the desktop\n"
                                    "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
                                    "XDG_MUSIC_DIR=\"$HOME/\"\n"
                                    "XDG_PICTURES_DIR=\"" + h + "/Pics\"\n"));
  for (const char* sub : {"Desktop", "Docs", "Documents", "Pics", "Music", "Movies"}) {
    ASSERT_TRUE(base::MkdirAll(h + "/" + sub));
  }
  writeFile(h + "/Videos", 1);  // a file, not a folder

  std::vector<filePlace> places = listFilePlaces({"/x"});
  std::vector<std::string> got;
  for (const filePlace& p : places) got.push_back(p.ID + "=" + p.Path);
  // Recent comes first because the list passed in is not empty. Downloads does not exist yet and
  // is left out; Videos is a plain file, so Movies is used.
  EXPECT_EQ(got, (std::vector<std::string>{"recent=", "home=" + h, "desktop=" + h + "/Desktop",
                                           "documents=" + h + "/Docs", "pictures=" + h + "/Pics",
                                           "music=" + h + "/Music", "movies=" + h + "/Movies"}));
  EXPECT_EQ(places[0].Label, "Recent");
  EXPECT_EQ(std::string(places[0].Icon.Name), "clock");
  EXPECT_EQ(places[1].Label, "Home");
  EXPECT_EQ(defaultFileDialogDir(), h);

  // The sidebar follows folders that appear.
  ASSERT_TRUE(base::MkdirAll(h + "/Downloads"));
  places = listFilePlaces({});
  ASSERT_GE(places.size(), 4u);
  // With no recent files Home moves up to index 0, and Downloads lands after desktop and documents
  // at index 3.
  EXPECT_EQ(places[0].ID, "home");
  EXPECT_EQ(places[3].ID, "downloads");
}

}  // namespace
}  // namespace zelk::ui
