/*
 * Reads a folder's .gitignore, finds which fixed entries no line holds, and rewrites the whole
 * file with those appended, so a second call finds nothing to add.
 */
#include "internal/repository/gitignore.hpp"

#include <set>
#include <string_view>

#include "base/file.hpp"
#include "base/strings.hpp"

namespace tavlen::repository {
namespace {

constexpr std::string_view kIgnoreEntries[] = {".state/", ".DS_Store", "Thumbs.db"};

}  // namespace

base::Status EnsureGitignore(const std::string& folder) {
  std::string path = base::JoinPath(folder, ".gitignore");
  // The file is read and written back: a link out of the folder would copy what it names into
  // the repository.
  TAVLEN_TRY(base::CheckInside(folder, path));
  std::string text;
  mode_t mode = base::kFileMode;
  if (auto read = base::ReadFile(path)) {
    text = std::move(*read);
    // The rewrite keeps the existing file's mode; kFileMode stays for a new file or when Stat
    // fails.
    if (auto info = base::Stat(path)) mode = info->mode;
  } else if (!read.error().Is(base::kNotExist)) {
    return base::Fail(read.error());
  }

  // The transparent comparator lets contains() take a string_view directly.
  std::set<std::string, std::less<>> lines;
  for (const std::string& line : base::Split(text, "\n")) {
    lines.insert(std::string(base::TrimSpace(line)));
  }
  std::string missing;
  for (std::string_view entry : kIgnoreEntries) {
    if (lines.contains(entry)) continue;
    if (!missing.empty()) missing += '\n';
    missing += entry;
  }
  if (missing.empty()) return base::Ok();

  // Without this, an unterminated last line "build" would become "build.state/".
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += missing;
  text += '\n';
  return base::WriteFileAtomic(path, text, mode);
}

}  // namespace tavlen::repository
