#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace base {

inline constexpr mode_t kDirMode = 0755;
inline constexpr mode_t kFileMode = 0644;
inline constexpr mode_t kPrivateDirMode = 0700;
inline constexpr mode_t kSecretFileMode = 0600;

// Set on errors about a path that does not exist (errno ENOENT), and on those about one that
// already does (EEXIST).
inline constexpr ErrorKind kNotExist{"file does not exist"};
inline constexpr ErrorKind kExist{"file already exists"};

// "op path: reason" from errno, with kNotExist / kExist set where they apply.
Error PathError(std::string_view op, std::string_view path, int err);

Result<std::string> ReadFile(const std::string& path);
// Kind of the error of ReadRegularFile for a path that is not a regular file (a device, a FIFO, a
// folder, a link to one of those) or one larger than the limit.
inline constexpr ErrorKind kNotRegularFile{"not a regular file"};
inline constexpr ErrorKind kFileTooLarge{"file too large"};
// Reads a regular file (a link is followed only to one) of at most max_bytes, without blocking on
// a FIFO or reading a device without end.
Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes);

// A regular file opened and checked as ReadRegularFile does, then read piece by piece, so that a
// large one never has to be held whole.
class RegularFileReader {
 public:
  static Result<RegularFileReader> Open(const std::string& path, size_t max_bytes);
  RegularFileReader(RegularFileReader&& o) noexcept;
  RegularFileReader& operator=(RegularFileReader&& o) noexcept;
  ~RegularFileReader();

  // Up to n bytes; 0 at the end. Passing max_bytes in all (the file grew) is an error.
  Result<size_t> Read(char* buf, size_t n);
  // The size when it was opened.
  size_t Size() const { return size_; }

 private:
  RegularFileReader() = default;
  Error tooLarge() const;

  int fd_ = -1;
  std::string path_;
  size_t max_bytes_ = 0;
  size_t size_ = 0;
  size_t read_ = 0;
};
// Replaces the file through a temporary file in the same folder and a rename, so that readers and
// a crash see either the old or the new content, never a part. The file ends with the mode.
Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = kFileMode);
// Creates a new file with exactly this mode from its first moment (keys, credentials) and writes
// it; an existing file is never touched (kExist), and a failed write leaves no file.
Status WriteFileExclusive(const std::string& path, std::string_view data, mode_t mode);
// Creates the folder and its missing parents with the mode (existing folders are left alone).
Status MkdirAll(const std::string& path, mode_t mode = kDirMode);

struct FileInfo {
  bool is_dir = false;
  bool is_regular = false;
  bool is_link = false;  // only from Lstat
  mode_t mode = 0;
  off_t size = 0;
};
// Set on errors about a path that a symbolic link leads out of the folder it must stay in.
inline constexpr ErrorKind kOutsideFolder{"outside the folder"};
// The absolute path with every link resolved; the path must exist.
Result<std::string> RealPath(const std::string& path);
// Whether the existing path, every link resolved, is the folder or lies below it.
bool ResolvesInside(const std::string& folder, const std::string& path);
// Fails (kOutsideFolder) when the path lies outside the folder, or when a symbolic link on the
// way from the folder down to it (the path itself included) resolves outside the folder or to
// nothing; the error names the link. Parts that do not exist yet are no error: whatever is made
// there is made inside. Shared folders come from other people, and a link in one must not turn
// a load or a save into a read or write of the user's other files.
Status CheckInside(const std::string& folder, const std::string& path);
// The text of a symbolic link.
Result<std::string> ReadLink(const std::string& path);
// Reads the file without following a link at its own name (a link gives an error naming it).
Result<std::string> ReadFileNoFollow(const std::string& path);

// Stat that follows symlinks; a missing path gives an error of kind kNotExist.
Result<FileInfo> Stat(const std::string& path);
// What tells one version of a file from another without reading it: another file at the path,
// or the file changed, gives another stamp.
struct FileStamp {
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of what the path names, links followed; none when it cannot be reached.
std::optional<FileStamp> StampOf(const std::string& path);
// What tells one file or folder from another, whatever it holds: it stays through edits and
// through renames within its file system, and whatever is made at the path later differs, also
// when the system hands it the freed inode number, by its birth time. born_ns is 0 where the file
// system keeps no birth time; then a later file may take the same identity.
struct FileIdentity {
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t born_ns = 0;  // 0: the file system keeps no birth time
  // A folder's inode generation, where the file system tells it: a folder made later under a
  // reused inode number has another.
  std::optional<uint32_t> generation;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of what the path names, links followed.
Result<FileIdentity> IdentityOf(const std::string& path);
bool Exists(const std::string& path);
// Stat of the path itself, a link included.
Result<FileInfo> Lstat(const std::string& path);

struct DirEntry {
  std::string name;
  bool is_dir = false;
};
// The folder's entries sorted by name (bytes), without "." and "..".
Result<std::vector<DirEntry>> ReadDir(const std::string& path);
Status Rename(const std::string& from, const std::string& to);
// Removes a file or an empty folder.
Status Remove(const std::string& path);
// Removes the path and everything below it; a missing path is no error.
Status RemoveAll(const std::string& path);

std::string JoinPath(std::string_view a, std::string_view b);
std::string BaseName(std::string_view path);
std::string DirName(std::string_view path);
// The shortest lexically equal path: no repeated or trailing separators, no "." elements, ".."
// resolved against the elements before it; "." for an empty path.
std::string CleanPath(std::string_view path);

// A folder made for one test or one job, removed with everything in it when destroyed.
class TempDir {
 public:
  static Result<TempDir> Make(std::string_view prefix = "tavlen");
  TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TempDir& operator=(TempDir&&) = delete;
  TempDir(const TempDir&) = delete;
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  explicit TempDir(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace base
