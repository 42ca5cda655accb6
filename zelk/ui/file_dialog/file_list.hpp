#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "base/time.hpp"
#include "zelk/icons/icon.hpp"
#include "zelk/ui/core/hosts.hpp"

namespace zelk::ui {

// The plain functions under the file dialog: places, folder listing, extension filter, column
// texts, breadcrumb and the recent list. They keep no state; paths are host paths with "/".

// One row of the listing. ModTime is the zero value (base::Time{}) when it could not be read.
struct fileEntry {
  std::string Path;
  std::string Name;
  bool IsDir = false;
  int64_t Size = 0;
  base::Time ModTime{};
};

// One place of the sidebar; Path is empty for the recent list.
struct filePlace {
  std::string ID;
  std::string Label;
  icons::Icon Icon;
  std::string Path;
};

inline constexpr size_t kMaxRecentFiles = 10;

// Lexical path operations with the usual semantics: "/b/" cleans to "/b", "." and ".." resolve
// without touching the disk. parentPath of "a" is ".", of "/" is "/".
std::string parentPath(std::string_view path);
std::string joinFilePath(std::string_view dir, std::string_view name);
std::string lastPathElement(std::string_view path);
std::string absFilePath(std::string_view path);

// The user's home folder: $HOME, else the password database; empty when neither knows it.
std::string userHomeDir();
// Home, else the working folder, else ".".
std::string defaultFileDialogDir();
// The sidebar's places in their fixed order, each only when it applies.
std::vector<filePlace> listFilePlaces(const std::vector<std::string>& recent);

// The folder's entries, folders first, then by lower-cased name. A link counts as what it points
// to (a broken one as a file). A folder that cannot be listed is an error naming the reason.
base::Result<std::vector<fileEntry>> readFileEntries(const std::string& dir, bool showHidden);
std::vector<fileEntry> filterFileEntries(const std::vector<fileEntry>& entries,
                                         const FileFilter& filter);
bool matchFileExt(std::string_view name, const std::vector<std::string>& exts);
// The entry for the path and whether it exists.
std::pair<fileEntry, bool> statFileEntry(const std::string& path);

std::string formatFileSize(int64_t size, bool isDir);
std::string formatFileType(std::string_view name, bool isDir);
std::string formatFileMod(base::Time t);

std::vector<std::string> pathCrumbs(std::string_view path);
std::string crumbLabel(std::string_view path);
std::vector<std::string> rememberRecent(const std::vector<std::string>& old,
                                        const std::vector<std::string>& chosen);
bool sameFilePath(std::string_view a, std::string_view b);

}  // namespace zelk::ui
