/*
 * Wraps Linux file calls so that failures mostly come back as Error values built by PathError,
 * which name the operation and path and carry a kind callers can test. Reads and writes loop over
 * short transfers and interrupted calls, and each function closes the descriptors it opens, except
 * that RegularFileReader keeps its own until destroyed. The path helpers at the end work on text
 * alone, while CheckInside combines them with lookups on disk to keep a path within a folder.
 */
#include "base/file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "base/encoding.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"

namespace base {

// Callers pass errno as an argument at the point of failure, before any clean-up call can
// overwrite it. Only ENOENT and EEXIST get a kind; other reasons show in the text alone.
Error PathError(std::string_view op, std::string_view path, int err) {
  std::string message(op);
  message += ' ';
  message += path;
  message += ": ";
  message += std::strerror(err);
  if (err == ENOENT) return Error(std::move(message), kNotExist);
  if (err == EEXIST) return Error(std::move(message), kExist);
  return Error(std::move(message));
}

Result<RegularFileReader> RegularFileReader::Open(const std::string& path, size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Fail(PathError("open", path, errno));
  RegularFileReader r;
  // From here the reader owns the descriptor, so each early return below closes it through the
  // destructor.
  r.fd_ = fd;
  r.path_ = path;
  r.max_bytes_ = max_bytes;
  // The checks use the open descriptor rather than the path, so they describe the very file that
  // will be read even if the path is replaced meanwhile.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(PathError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) {
    return Fail(Error(Sprintf("read %s: not a regular file", path), kNotRegularFile));
  }
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return Fail(r.tooLarge());
  r.size_ = static_cast<size_t>(st.st_size);
  return r;
}

// Leaves the source with descriptor -1, the mark for owning nothing, so that only one of the two
// objects closes the file.
RegularFileReader::RegularFileReader(RegularFileReader&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      path_(std::move(o.path_)),
      max_bytes_(o.max_bytes_),
      size_(o.size_),
      read_(o.read_) {}

RegularFileReader& RegularFileReader::operator=(RegularFileReader&& o) noexcept {
  // Without this test, self-assignment would close the descriptor it is about to keep.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
    max_bytes_ = o.max_bytes_;
    size_ = o.size_;
    read_ = o.read_;
  }
  return *this;
}

RegularFileReader::~RegularFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

Error RegularFileReader::tooLarge() const {
  return Error(Sprintf("read %s: larger than %d bytes", path_, max_bytes_), kFileTooLarge);
}

Result<size_t> RegularFileReader::Read(char* buf, size_t n) {
  while (true) {
    ssize_t got = ::read(fd_, buf, n);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Fail(PathError("read", path_, errno));
    }
    // The file may grow while it is read.
    if (read_ + static_cast<size_t>(got) > max_bytes_) return Fail(tooLarge());
    read_ += static_cast<size_t>(got);
    return static_cast<size_t>(got);
  }
}

Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes) {
  auto file = RegularFileReader::Open(path, max_bytes);
  if (!file) return Fail(file.error());
  std::string out;
  // The size is only a hint for the allocation; the loop runs until a read returns 0, so a file
  // that grew or shrank after opening is still read to its actual end.
  out.reserve(file->Size());
  char buf[65536];
  while (true) {
    auto n = file->Read(buf, sizeof buf);
    if (!n) return Fail(n.error());
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

namespace {

// Reads the open file to its end and closes it.
Result<std::string> readOpened(int fd, const std::string& path) {
  std::string out;
  struct stat st {};
  // Opening a folder read-only succeeds on Linux, so it is caught here and reported as EISDIR.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Fail(PathError("read", path, EISDIR));
  }
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may change errno.
      int err = errno;
      ::close(fd);
      return Fail(PathError("read", path, err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(PathError("open", path, errno));
  return readOpened(fd, path);
}

Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  std::string dir = DirName(path);
  // The temporary file sits beside the target because rename cannot cross file systems. For
  // "/d/a.txt" the template is "/d/.a.txt.tmp-XXXXXX", and mkostemp overwrites the X characters in
  // place.
  std::string tmpl = JoinPath(dir, "." + BaseName(path) + ".tmp-XXXXXX");
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return Fail(PathError("create", tmpl, errno));
  auto fail = [&](std::string_view op, int err) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return Fail(PathError(op, path, err));
  };
  // mkostemp creates the file with mode 0600, so the requested mode has to be set explicitly;
  // fchmod is not subject to the umask.
  if (::fchmod(fd, mode) != 0) return fail("chmod", errno);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write", errno);
    }
    done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on a file
  // whose content was never stored.
  if (::fsync(fd) != 0) return fail("sync", errno);
  // The fail helper is not used from here on because it would close the descriptor a second time,
  // and by then the number might belong to another file.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return Fail(PathError("close", path, err));
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return Fail(PathError("rename", path, err));
  }
  return Ok();
}

Status WriteFileExclusive(const std::string& path, std::string_view data, mode_t mode) {
  // O_EXCL makes the existence check and the creation one step, and it also refuses a symbolic
  // link at the path. Because this call made the file, the helper below may unlink it without
  // harming an earlier one.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return Fail(PathError("create", path, errno));
  auto fail = [&](std::string_view op, int err) {
    ::close(fd);
    ::unlink(path.c_str());
    return Fail(PathError(op, path, err));
  };
  // The umask may have narrowed the mode; this never widens past what was asked.
  if (::fchmod(fd, mode) != 0) return fail("chmod", errno);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write", errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("sync", errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(path.c_str());
    return Fail(PathError("close", path, err));
  }
  return Ok();
}

Status MkdirAll(const std::string& path, mode_t mode) {
  if (path.empty()) return Ok();
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return Fail(PathError("mkdir", path, ENOTDIR));
  }
  // Parents are made first, by recursion: "a/b/c" handles "a/b", which handles "a", whose parent
  // "." ends the descent.
  std::string parent = DirName(path);
  if (parent != path && !parent.empty() && parent != "/" && parent != ".") {
    auto st_parent = MkdirAll(parent, mode);
    if (!st_parent) return st_parent;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    int err = errno;
    // Another process may have made the folder since the stat above; that counts as success, but a
    // file at the path does not.
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok();
    return Fail(PathError("mkdir", path, err));
  }
  // The umask may have cleared bits the caller asked for.
  ::chmod(path.c_str(), mode);
  return Ok();
}

Result<std::string> RealPath(const std::string& path) {
  // A null buffer makes realpath allocate the result, which is why it is copied and then freed.
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return Fail(PathError("resolve", path, errno));
  std::string out(real);
  std::free(real);
  return out;
}

namespace {

// Both paths must already be in clean form. The separator test keeps "/a/bc" from counting as
// below "/a/b". The root "/" is handled apart because it already ends in the separator.
bool below(std::string_view root, std::string_view path) {
  if (path == root) return true;
  if (root == "/") return !path.empty() && path.front() == '/';
  return path.size() > root.size() && path.substr(0, root.size()) == root &&
         path[root.size()] == '/';
}

}  // namespace

bool ResolvesInside(const std::string& folder, const std::string& path) {
  auto root = RealPath(folder);
  auto real = RealPath(path);
  return root && real && below(*root, *real);
}

Result<std::string> ReadLink(const std::string& path) {
  std::string buf(256, '\0');
  while (true) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return Fail(PathError("readlink", path, errno));
    // readlink cuts long text without an error, so a completely filled buffer may be incomplete. A
    // target of 300 bytes fills the first 256, and the retry with 512 gets it whole.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

Status CheckInside(const std::string& folder, const std::string& path) {
  // The first test is purely lexical: with folder "/d", the path "/d/../x" cleans to "/x" and is
  // refused before the disk is consulted.
  const std::string base = CleanPath(folder);
  const std::string target = CleanPath(path);
  if (!below(base, target)) {
    return Fail(Error(Sprintf("%s is outside %s", path, folder), kOutsideFolder));
  }
  auto root = RealPath(base);
  if (!root) {
    // A folder that does not exist yet contains no links to follow, so the lexical test is enough.
    if (root.error().Is(kNotExist)) return Ok();
    return Fail(root.error());
  }
  std::string cur = base;
  std::string_view rest = std::string_view(target).substr(base.size());
  // Walks down one element at a time, since a link in the middle matters as much as one at the
  // end. For "/d/a/b" under "/d" it examines "/d/a", then "/d/a/b". The folder itself may be
  // reached through a link, because targets are compared with its resolved form.
  for (const std::string& part : Split(rest, "/")) {
    if (part.empty()) continue;
    cur = JoinPath(cur, part);
    struct stat st {};
    if (::lstat(cur.c_str(), &st) != 0) {
      // Nothing can exist below a missing element, so the walk can stop here.
      if (errno == ENOENT) return Ok();
      return Fail(PathError("stat", cur, errno));
    }
    if (!S_ISLNK(st.st_mode)) continue;
    // The link text serves only the error messages; the decision rests on the resolved path.
    std::string text = ReadLink(cur).value_or("");
    auto real = RealPath(cur);
    if (!real) {
      return Fail(
          Error(Sprintf("%s is a link to %s, which does not exist", cur, text), kOutsideFolder));
    }
    if (!below(*root, *real)) {
      return Fail(
          Error(Sprintf("%s is a link to %s, outside %s", cur, text, folder), kOutsideFolder));
    }
  }
  return Ok();
}

Result<std::string> ReadFileNoFollow(const std::string& path) {
  // O_NOFOLLOW concerns the last element only: links among the folders leading to it are still
  // followed.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ELOOP) return Fail(Error(Sprintf("read %s: it is a symbolic link", path)));
    return Fail(PathError("open", path, errno));
  }
  return readOpened(fd, path);
}

Result<FileInfo> Lstat(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Fail(PathError("stat", path, errno));
  FileInfo info;
  info.is_dir = S_ISDIR(st.st_mode);
  info.is_regular = S_ISREG(st.st_mode);
  info.is_link = S_ISLNK(st.st_mode);
  // Keeps the permission, set-id and sticky bits and drops the file type, which the flags above
  // already tell.
  info.mode = st.st_mode & 07777;
  info.size = st.st_size;
  return info;
}

Result<FileInfo> Stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(PathError("stat", path, errno));
  FileInfo info;
  info.is_dir = S_ISDIR(st.st_mode);
  info.is_regular = S_ISREG(st.st_mode);
  info.mode = st.st_mode & 07777;
  info.size = st.st_size;
  return info;
}

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  auto nanos = [](const struct timespec& t) {
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
  };
  return FileStamp{st.st_dev, st.st_ino, st.st_size, nanos(st.st_mtim), nanos(st.st_ctim)};
}

Result<FileIdentity> IdentityOf(const std::string& path) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_INO | STATX_BTIME,
              &st) != 0) {
    return Fail(PathError("stat", path, errno));
  }
  FileIdentity id;
  // Joins the two halves from statx into the form st_dev uses, which the comparison with the
  // opened folder below relies on.
  id.dev = makedev(st.stx_dev_major, st.stx_dev_minor);
  id.ino = st.stx_ino;
  // The mask reports which fields the file system really supplied; without the birth-time bit,
  // born_ns keeps its 0.
  if ((st.stx_mask & STATX_BTIME) != 0) {
    id.born_ns = int64_t{st.stx_btime.tv_sec} * 1'000'000'000 + st.stx_btime.tv_nsec;
  }
  // Only folders are opened: opening a device or a pipe may act on it.
  if (S_ISDIR(st.stx_mode)) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat opened {};
    // The folder opened is the one stated, not one put at the path in between.
    if (fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_ino == id.ino &&
        opened.st_dev == id.dev) {
      // File systems write an int or a long here; the low 32 bits are the generation.
      long generation = 0;
      // A file system without this request makes the call fail, and generation then stays empty,
      // which compares as different from a generation of 0.
      if (::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) {
        id.generation = static_cast<uint32_t>(generation);
      }
    }
    if (fd >= 0) ::close(fd);
  }
  return id;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Result<std::vector<DirEntry>> ReadDir(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return Fail(PathError("open", path, errno));
  std::vector<DirEntry> out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = e->d_type == DT_DIR;
    // The type in the entry may be unknown, and for a link it describes the link itself. stat
    // settles both, so a link to a folder counts as a folder and a dangling link does not.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st {};
      if (::stat(JoinPath(path, name).c_str(), &st) == 0) is_dir = S_ISDIR(st.st_mode);
    }
    out.push_back({std::move(name), is_dir});
  }
  ::closedir(d);
  // readdir promises no order, so sorting makes the result repeatable.
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

Status Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return Fail(PathError("rename " + from, to, errno));
  return Ok();
}

Status Remove(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return Ok();
  int err = errno;
  // unlink refuses a folder with EISDIR on Linux, or EPERM by POSIX. The rmdir error then replaces
  // the first, so a full folder is reported as not empty.
  if (err == EISDIR || err == EPERM) {
    if (::rmdir(path.c_str()) == 0) return Ok();
    err = errno;
  }
  return Fail(PathError("remove", path, err));
}

Status RemoveAll(const std::string& path) {
  std::error_code ec;
  // An entry that another program removes between the listing and its own removal stops the
  // walk with "no such file" though the rest is still there: the walk starts again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    ec.clear();
    std::filesystem::remove_all(path, ec);
    if (ec != std::errc::no_such_file_or_directory) break;
    std::error_code gone;
    // symlink_status looks at the path itself, so a dangling link still counts as present and is
    // tried again. If "no such file" persists through ten attempts, it is returned as an error.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, gone))) return Ok();
  }
  if (ec) return Fail(Error("remove " + path + ": " + ec.message()));
  return Ok();
}

// An absolute second part does not replace the first: "/a" and "/b" give "/a/b". If either part is
// empty, the other is returned unchanged.
std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  if (out.back() != '/') out += '/';
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  out += b;
  return out;
}

// Trailing slashes are ignored, so "/a/b/" gives "b"; "/" gives itself and an empty path gives an
// empty name.
std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t i = path.rfind('/');
  if (i == std::string_view::npos) return std::string(path);
  if (path.size() == 1) return "/";
  return std::string(path.substr(i + 1));
}

// "/a/b/" gives "/a", "/a" gives "/" and a bare name gives ".". A doubled separator is not
// collapsed: "a//b" gives "a/".
std::string DirName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t i = path.rfind('/');
  if (i == std::string_view::npos) return ".";
  if (i == 0) return "/";
  return std::string(path.substr(0, i));
}

std::string CleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  const std::vector<std::string> parts = Split(path, "/");
  std::vector<std::string_view> out;
  size_t leading_up = 0;  // ".." elements that climb above a relative start
  for (std::string_view part : parts) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Only real names may be cancelled, never an earlier ".." that was kept. "../a/../../b"
      // keeps the first "..", drops "a", keeps another ".." and ends as "../../b". In a rooted
      // path an extra ".." is dropped, since "/" is its own parent.
      if (!out.empty() && out.size() > leading_up) {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(part);
        ++leading_up;
      }
      continue;
    }
    out.push_back(part);
  }
  std::string result = rooted ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result += out[i];
  }
  return result.empty() ? "." : result;
}

Result<TempDir> TempDir::Make(std::string_view prefix) {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR is treated like an unset one.
  std::string base = tmp && *tmp ? tmp : "/tmp";
  std::string tmpl = JoinPath(base, std::string(prefix) + "-XXXXXX");
  // mkdtemp creates the folder with mode 0700 and writes the chosen name into tmpl, which then
  // becomes the object's path.
  if (!::mkdtemp(tmpl.data())) return Fail(PathError("mkdtemp", tmpl, errno));
  return TempDir(std::move(tmpl));
}

TempDir::~TempDir() {
  // An empty path marks an object that was moved from, whose folder now belongs to another.
  // Removal errors are dropped because a destructor has no way to return them.
  if (!path_.empty()) (void)RemoveAll(path_);
}

}  // namespace base
