/*
 * Supplies the dialog with folder listings, sidebar places, path handling and the text of its
 * size, type and time columns. The functions keep no state between calls; they read the file
 * system, the environment, the user database and the clock. A listing goes from readFileEntries,
 * which adds details and sorts, to filterFileEntries, which narrows it without changing the order.
 * Joined paths, crumbs and recent paths go through base::CleanPath, so that equal paths can be
 * recognised by comparing text.
 */
#include "zelk/ui/file_dialog/file_list.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "base/unicode.hpp"
#include "zelk/icons/builtin.hpp"

namespace zelk::ui {

// The slash stays in the cut, so "/a" gives "/" and not an empty string; a bare name gives ".".
// The root is its own parent, which is how pathCrumbs and crumbLabel know they have reached the
// top.
std::string parentPath(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return base::CleanPath(path.substr(0, slash + 1));
}

// A name that starts with a slash does not replace dir: "/home/u" and "/x" give "/home/u/x", which
// userDirFromConfig relies on. Two empty parts give an empty string.
std::string joinFilePath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return name.empty() ? std::string() : base::CleanPath(name);
  if (name.empty()) return base::CleanPath(dir);
  std::string joined(dir);
  joined += '/';
  joined += name;
  return base::CleanPath(joined);
}

// "/a/b/" gives "b", an empty path gives ".", and a path made only of slashes gives "/", because
// the loop below stops at one character.
std::string lastPathElement(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path = path.substr(slash + 1);
  return std::string(path);
}

std::string absFilePath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return base::CleanPath(path);
  std::string cwd(4096, '\0');
  // With no readable working directory the path stays relative and is only cleaned.
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return base::CleanPath(path);
  // getcwd ends its text with a zero byte; without this cut the rest of the buffer would be joined
  // into the path.
  cwd.resize(std::char_traits<char>::length(cwd.c_str()));
  return joinFilePath(cwd, path);
}

// HOME wins over the user database, and an empty HOME counts as unset. The result is empty when
// neither names a folder, so callers must check for that.
std::string userHomeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  std::array<char, 4096> buf{};
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    // pw_dir points into buf, so it has to be copied into the returned string before this function
    // ends.
    return found->pw_dir;
  }
  return "";
}

std::string defaultFileDialogDir() {
  std::string home = userHomeDir();
  if (!home.empty()) return home;
  std::string cwd(4096, '\0');
  if (::getcwd(cwd.data(), cwd.size()) != nullptr) {
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    if (!cwd.empty()) return cwd;
  }
  return ".";
}

namespace {

// stat follows links, so a link to a folder counts as one; a path that cannot be examined does
// not.
bool isDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder user-dirs.dirs names under the key (XDG_<key>_DIR), or "" when it names none.
// Values are "$HOME/..." or absolute paths; anything else is not a folder we can use.
std::string userDirFromConfig(const std::string& config, std::string_view key,
                              const std::string& home) {
  std::string want = "XDG_" + std::string(key) + "_DIR";
  std::string_view rest = config;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = base::TrimSpace(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.empty() || line.front() == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || base::TrimSpace(line.substr(0, eq)) != want) continue;
    std::string_view value = base::TrimSpace(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    std::string path;
    // The text after the five characters of "$HOME" keeps its slash: "$HOME/Docs" leaves "/Docs",
    // which joins to the home folder.
    if (value.substr(0, 5) == "$HOME") {
      path = joinFilePath(home, value.substr(5));
    } else if (!value.empty() && value.front() == '/') {
      path = base::CleanPath(value);
    } else {
      // An unusable value does not end the search; a later line with the same key may still supply
      // the folder.
      continue;
    }
    // A standard folder set to home itself means the folder is turned off.
    if (sameFilePath(path, home)) return "";
    return path;
  }
  return "";
}

}  // namespace

std::vector<filePlace> listFilePlaces(const std::vector<std::string>& recent) {
  std::vector<filePlace> places;
  // Recent comes first, and only when there is something in it. Its path is empty because it
  // stands for a list and not a folder.
  if (!recent.empty()) places.push_back({"recent", "Recent", icons::Clock, ""});
  std::string home = userHomeDir();
  if (home.empty()) return places;
  places.push_back({"home", "Home", icons::House, home});

  std::string configHome;
  // A relative value is ignored and .config under the home folder is used instead.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x == '/') {
    configHome = x;
  } else {
    configHome = joinFilePath(home, ".config");
  }
  std::string config;
  // If the file cannot be read, config stays empty and the standard folders fall back to their
  // labels under home.
  if (auto text = base::ReadRegularFile(joinFilePath(configHome, "user-dirs.dirs"), 64 * 1024)) {
    config = std::move(*text);
  }

  struct Standard {
    const char* id;
    const char* label;
    const icons::Icon* icon;
    const char* key;  // nullptr: no user-dirs key
  };
  const Standard standard[] = {
      {"desktop", "Desktop", &icons::Folder, "DESKTOP"},
      {"documents", "Documents", &icons::Folder, "DOCUMENTS"},
      {"downloads", "Downloads", &icons::Download, "DOWNLOAD"},
      {"pictures", "Pictures", &icons::Folder, "PICTURES"},
      {"music", "Music", &icons::Folder, "MUSIC"},
      {"videos", "Videos", &icons::Folder, "VIDEOS"},
      {"movies", "Movies", &icons::Folder, nullptr},
  };
  for (const Standard& s : standard) {
    std::string path;
    // With XDG_DOWNLOAD_DIR="$HOME/dl" the path is dl under home; without that line it is
    // Downloads, taken from the label. A path that is not an existing folder is left out, so
    // Videos and Movies can both be tried.
    if (s.key != nullptr) path = userDirFromConfig(config, s.key, home);
    if (path.empty()) path = joinFilePath(home, s.label);
    if (isDir(path)) places.push_back({s.id, s.label, *s.icon, path});
  }
  return places;
}

namespace {

base::Time fileTime(const struct stat& st) {
  using namespace std::chrono;
  return base::Time(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec));
}

// Size and time of the path, following a link; a broken link gives the link's own.
void fillInfo(fileEntry& e) {
  struct stat st {};
  // lstat runs only after stat fails. When both fail, for instance because the file vanished after
  // it was listed, the entry stays in the listing with its size and time untouched.
  if (::stat(e.Path.c_str(), &st) != 0 && ::lstat(e.Path.c_str(), &st) != 0) return;
  e.Size = static_cast<int64_t>(st.st_size);
  e.ModTime = fileTime(st);
}

// Sorts indices instead of entries, so each name is case-folded once and keys[i] keeps matching
// entries[i] throughout. Each index occurs once in order, so moving the entries out at the end is
// sound. Names that differ only in case keep the order they arrived in.
void sortEntries(std::vector<fileEntry>& entries) {
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    keys.push_back(base::unicode::FoldString(entries[i].Name));
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (entries[a].IsDir != entries[b].IsDir) return entries[a].IsDir;
    return keys[a] < keys[b];
  });
  std::vector<fileEntry> sorted;
  sorted.reserve(entries.size());
  for (size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

// The lower-cased extension with its dot, "" when there is none.
std::string extensionOf(std::string_view name) {
  // The last dot counts: "a.tar.gz" gives ".gz", ".profile" gives the whole name and "name." gives
  // just ".". A dot in a folder's name, as in "a.b/c", does not count.
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  size_t slash = name.rfind('/');
  if (slash != std::string_view::npos && slash > dot) return "";
  return base::unicode::ToLowerString(name.substr(dot));
}

}  // namespace

base::Result<std::vector<fileEntry>> readFileEntries(const std::string& dir, bool showHidden) {
  auto listed = base::ReadDir(dir);
  if (!listed) return base::Fail(listed.error());
  std::vector<fileEntry> entries;
  entries.reserve(listed->size());
  for (base::DirEntry& d : *listed) {
    if (!showHidden && !d.name.empty() && d.name.front() == '.') continue;
    fileEntry e;
    // The path must be built before the next line moves the name out of d.
    e.Path = joinFilePath(dir, d.name);
    e.Name = std::move(d.name);
    e.IsDir = d.is_dir;
    fillInfo(e);
    entries.push_back(std::move(e));
  }
  sortEntries(entries);
  return entries;
}

// Case, outer spaces and a missing dot in exts do not matter: "json", ".JSON" and " json " each
// match a.json. Blank items are skipped, and a name without an extension matches nothing.
bool matchFileExt(std::string_view name, const std::vector<std::string>& exts) {
  std::string ext = extensionOf(name);
  if (ext.empty()) return false;
  for (const std::string& raw : exts) {
    std::string want = base::unicode::ToLowerString(base::TrimSpace(raw));
    if (want.empty()) continue;
    if (want.front() != '.') want.insert(want.begin(), '.');
    if (want == ext) return true;
  }
  return false;
}

std::vector<fileEntry> filterFileEntries(const std::vector<fileEntry>& entries,
                                         const FileFilter& filter) {
  if (filter.Exts.empty()) return entries;
  std::vector<fileEntry> out;
  for (const fileEntry& e : entries) {
    // Folders pass whatever their name, or the user could not walk through them while a filter is
    // on.
    if (e.IsDir || matchFileExt(e.Name, filter.Exts)) out.push_back(e);
  }
  return out;
}

// The flag is false only when neither the path nor a link at it can be examined. A broken link
// therefore counts as found, with the link's own size and time.
std::pair<fileEntry, bool> statFileEntry(const std::string& path) {
  fileEntry e;
  e.Path = path;
  e.Name = lastPathElement(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    e.IsDir = S_ISDIR(st.st_mode);
  } else if (::lstat(path.c_str(), &st) != 0) {
    return {e, false};
  }
  e.Size = static_cast<int64_t>(st.st_size);
  e.ModTime = fileTime(st);
  return {e, true};
}

// Units step by 1024: 1023 gives "1023 B" and 1536 gives "1.5 KB". GB is the largest unit, so 2048
// GB is shown as "2048.0 GB".
std::string formatFileSize(int64_t size, bool isDir) {
  if (isDir) return "\u2014";
  constexpr int64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
  if (size < kKB) return base::Sprintf("%d B", size);
  if (size < kMB) return base::Sprintf("%.1f KB", static_cast<double>(size) / kKB);
  if (size < kGB) return base::Sprintf("%.1f MB", static_cast<double>(size) / kMB);
  return base::Sprintf("%.1f GB", static_cast<double>(size) / kGB);
}

std::string formatFileType(std::string_view name, bool isDir) {
  if (isDir) return "Folder";
  std::string ext = extensionOf(name);
  // A name ending in a dot has the extension ".", which would leave an empty label, so it is shown
  // as a plain file too.
  if (ext.size() <= 1) return "File";
  return base::unicode::ToUpperString(std::string_view(ext).substr(1));
}

std::string formatFileMod(base::Time t) {
  // A default time stands for an unknown one and leaves the cell blank.
  if (t == base::Time{}) return "";
  using namespace std::chrono;
  // floor rounds down before 1970 as well, where a plain cast would round towards zero and land a
  // second late.
  std::time_t secs = static_cast<std::time_t>(floor<seconds>(t).time_since_epoch().count());
  std::time_t nowSecs = static_cast<std::time_t>(
      floor<seconds>(base::Now()).time_since_epoch().count());
  std::tm local{}, today{};
  if (::localtime_r(&secs, &local) == nullptr || ::localtime_r(&nowSecs, &today) == nullptr) {
    return "";
  }
  // The day of the year repeats every year, so the year has to match too. Today's files show a
  // time such as "09:05", others a date such as "5 Mar 2021".
  if (local.tm_year == today.tm_year && local.tm_yday == today.tm_yday) {
    return base::Sprintf("%02d:%02d", local.tm_hour, local.tm_min);
  }
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return base::Sprintf("%d %s %04d", local.tm_mday, kMonths[local.tm_mon],
                       local.tm_year + 1900);
}

// Climbs from the path until a parent equals itself, then reverses: "/a/b" collects "/a/b", "/a",
// "/" and returns them root first. A relative path ends at ".", which is also its own parent.
std::vector<std::string> pathCrumbs(std::string_view path) {
  std::vector<std::string> crumbs{base::CleanPath(path)};
  for (;;) {
    std::string parent = parentPath(crumbs.back());
    if (parent == crumbs.back()) break;
    crumbs.push_back(std::move(parent));
  }
  std::reverse(crumbs.begin(), crumbs.end());
  return crumbs;
}

std::string crumbLabel(std::string_view path) {
  // The root has no last element to show, so its label is the path itself.
  if (parentPath(path) == path) return std::string(path);
  std::string last = lastPathElement(path);
  if (last.empty() || last == ".") return std::string(path);
  return last;
}

// Chosen paths go in first, so picking an old one again moves it to the front and its earlier copy
// is dropped: old {"/a", "/b"} with chosen {"/b"} gives {"/b", "/a"}. Once kMaxRecentFiles is
// reached, the oldest paths fall off the end.
std::vector<std::string> rememberRecent(const std::vector<std::string>& old,
                                        const std::vector<std::string>& chosen) {
  std::vector<std::string> out;
  auto add = [&](const std::string& raw) {
    if (out.size() >= kMaxRecentFiles || raw.empty()) return;
    // Cleaned before the duplicate check, so two spellings of one path do not take two places.
    std::string p = base::CleanPath(raw);
    if (p == "." || std::find(out.begin(), out.end(), p) != out.end()) return;
    out.push_back(std::move(p));
  };
  for (const std::string& p : chosen) add(p);
  for (const std::string& p : old) add(p);
  return out;
}

bool sameFilePath(std::string_view a, std::string_view b) {
  return base::CleanPath(a) == base::CleanPath(b);
}

}  // namespace zelk::ui
