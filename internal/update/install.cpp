/*
 * Decides whether the running copy may replace its own install folder, and does so. The
 * executable's path is resolved once, at construction, and the folder is derived from it on each
 * call, so the object keeps working after the copy it started from has been moved away. Install
 * unpacks into a work folder beside the install folder, checks the result, gives it a staged name
 * and lets swap exchange the two by renaming. Detect and Install share the version and content
 * checks; the AppImage, /usr and writability checks are Detect's alone.
 */
#include "internal/update/install.hpp"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "internal/update/extract.hpp"
#include "internal/update/version.hpp"

namespace tavlen::update {
namespace {

constexpr std::string_view kCannotUpdate = "this copy of Tavlen can't update itself";

// Fails when a part of the path does not exist. errno still holds the reason, which Install puts
// in its message.
std::optional<std::string> RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

bool UnderTemporaryMount(const std::string& path) {
  // An AppImage runs from a read-only mount such as /tmp/.mount_TavlenXXXX.
  const char* tmp = ::getenv("TMPDIR");
  for (std::string dir : {std::string(tmp && *tmp ? tmp : "/tmp"), std::string("/tmp")}) {
    // TMPDIR=/var/tmp/ gives the prefix /var/tmp/.mount_ with a single slash before the dot.
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (path.rfind(dir + "/.mount_", 0) == 0) return true;
  }
  return false;
}

// A regular file that someone may run, not a link to one.
bool IsProgram(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// lstat looks at the entry itself, so a symbolic link to a regular file gives false.
bool IsRegular(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What the install rules and release archives put in an install folder. An update replaces the
// whole folder, so one that holds anything else (a shared prefix such as ~/.local) is never
// replaced: those files would go with it.
constexpr std::string_view kInstallFiles[] = {
    "VERSION",
    "bin/tavlen",
    "share/applications/tavlen.desktop",
    "share/icons/hicolor/256x256/apps/tavlen.png",
    "share/icons/hicolor/scalable/apps/tavlen.svg",
};

bool IsInstallPath(std::string_view rel, bool dir) {
  for (std::string_view f : kInstallFiles) {
    // A folder matches only up to a slash: "share/icons" is on the way to a known file,
    // "share/ico" is not. The size test keeps the index in range.
    if (dir ? f.size() > rel.size() && f.starts_with(rel) && f[rel.size()] == '/' : f == rel) {
      return true;
    }
  }
  return false;
}

// Whether everything below root/rel is a file of kInstallFiles or a folder on the way to one.
bool HoldsOnlyInstallFiles(const std::string& root, const std::string& rel = "") {
  auto entries = base::ReadDir(rel.empty() ? root : base::JoinPath(root, rel));
  // A folder that cannot be listed counts as holding something else, so doubt blocks the update.
  if (!entries) return false;
  for (const base::DirEntry& e : *entries) {
    const std::string path = rel.empty() ? e.name : rel + "/" + e.name;
    struct stat st {};
    if (::lstat(base::JoinPath(root, path).c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
      // The name is tested before the descent, so an unknown folder is refused without being
      // walked, and the depth is bounded by the known paths.
      if (!IsInstallPath(path, true) || !HoldsOnlyInstallFiles(root, path)) return false;
    } else if (!S_ISREG(st.st_mode) || !IsInstallPath(path, false)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string bundleVersion(const std::string& bundle) {
  auto text = base::ReadFile(base::JoinPath(bundle, "VERSION"));
  if (!text) return "";
  std::string_view v = base::TrimSpace(*text);
  if (!v.empty() && v[0] == 'v') v.remove_prefix(1);
  // Other text gets the prefix too: "dev" gives "vdev", which IsRelease has to turn down.
  return "v" + std::string(v);
}

bool dirWritable(const std::string& dir) {
  std::string probe = base::JoinPath(dir, ".tavlen-write-test-XXXXXX");
  // mkstemp writes the real name over the X's in probe, which is the name removed afterwards.
  int fd = ::mkstemp(probe.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

LinuxPlatform::LinuxPlatform() : LinuxPlatform(Options{}) {}

LinuxPlatform::LinuxPlatform(Options options) : options_(std::move(options)) {
  if (!options_.writable) options_.writable = dirWritable;
  if (!options_.rename) options_.rename = base::Rename;
  if (!options_.remove_all) options_.remove_all = base::RemoveAll;
  // A given path that cannot be resolved leaves this empty; there is no fall-back to
  // /proc/self/exe. bundlePath reports it later.
  executable_ = options_.executable ? RealPath(*options_.executable) : RealPath("/proc/self/exe");
}

base::Result<std::string> LinuxPlatform::bundlePath() const {
  if (!executable_) return base::Fail("cannot find executable path");
  // /opt/tavlen/bin/tavlen gives bin = /opt/tavlen/bin and bundle = /opt/tavlen, which must also
  // hold a regular VERSION file.
  std::string bin = base::DirName(*executable_);
  std::string bundle = base::DirName(bin);
  if (base::BaseName(bin) != "bin" || bundle == bin ||
      !IsRegular(base::JoinPath(bundle, "VERSION"))) {
    return base::Fail(std::string(kCannotUpdate));
  }
  return bundle;
}

Method LinuxPlatform::Detect() {
  auto bundle = bundlePath();
  if (!bundle) return Method::Manual;
  const char* appimage = ::getenv("APPIMAGE");
  if ((appimage && *appimage) || UnderTemporaryMount(*bundle)) return Method::Manual;
  if (bundle->rfind("/usr/", 0) == 0) return Method::Manual;  // the package manager's
  // A development copy never replaces itself.
  if (!IsRelease(bundleVersion(*bundle))) return Method::Manual;
  if (!HoldsOnlyInstallFiles(*bundle)) return Method::Manual;
  // The parent is probed, not the install folder, because the work folder and the renames need new
  // entries there. It comes last since the default probe touches the disk.
  return options_.writable(base::DirName(*bundle)) ? Method::InPlace : Method::Manual;
}

base::Status LinuxPlatform::swap(const std::string& current, const std::string& staged,
                                 const std::string& old) {
  (void)options_.remove_all(old);
  // The removal above clears the way, as a rename cannot replace a folder with something in it. If
  // this one fails, nothing has moved yet.
  TAVLEN_TRY(options_.rename(current, old));
  auto moved = options_.rename(staged, current);
  if (moved) return base::Ok();
  // At this point nothing stands at current. A successful restore still returns the first error,
  // since the update did not happen.
  auto restored = options_.rename(old, current);
  if (restored) return base::Fail(moved.error());
  return base::Fail(
      base::Errorf("%w (and restoring %s failed: %v)", moved.error(), current, restored.error()));
}

// Nothing in the install folder changes before swap, so each failure up to there leaves the
// running copy as it was.
base::Status LinuxPlatform::Install(const base::Context& ctx, const std::string& archive,
                                    const std::string& version) {
  auto bundle = bundlePath();
  if (!bundle) return base::Fail(bundle.error());
  // Install can be called without Detect, and the tree may have changed since, so these conditions
  // are tested again.
  if (!IsRelease(bundleVersion(*bundle))) return base::Fail(std::string(kCannotUpdate));
  if (!HoldsOnlyInstallFiles(*bundle)) {
    return base::Fail(
        base::Sprintf("%s: %s holds files that are not Tavlen's", kCannotUpdate, *bundle));
  }
  const std::string parent = base::DirName(*bundle);
  const std::string name = base::BaseName(*bundle);

  // Beside the install folder, so that every later move is a rename on one file system.
  auto real_parent = RealPath(parent);
  // ExtractArchive needs a destination without symbolic links in its path, because its writer
  // refuses to go through them.
  if (!real_parent) return base::Fail(base::PathError("resolve", parent, errno));
  std::string work = base::JoinPath(*real_parent, ".tavlen-update-XXXXXX");
  if (!::mkdtemp(work.data())) return base::Fail(base::PathError("mkdtemp", work, errno));
  // Removes the work folder on each return from here on, including a half-unpacked one after an
  // error.
  struct Remover {
    std::string path;
    ~Remover() { (void)base::RemoveAll(path); }
  } remove_work{work};

  if (auto extracted = ExtractArchive(ctx, archive, work); !extracted) {
    return base::Fail(base::Errorf("opening the update: %w", extracted.error()));
  }
  auto entries = base::ReadDir(work);
  // The top-level folder may have any name, but there must be just one and nothing beside it.
  if (!entries || entries->size() != 1 || !(*entries)[0].is_dir) {
    return base::Fail("the update has no app in it");
  }
  const std::string app = base::JoinPath(work, (*entries)[0].name);
  if (!IsProgram(app + "/bin/tavlen") || !IsRegular(app + "/VERSION")) {
    return base::Fail("the update has no app in it");
  }
  // The signature proved where the archive came from; this catches a wrong or stale one.
  std::string want = version;
  // Lets the caller pass "0.15.0" or "v0.15.0"; bundleVersion gives the form with "v".
  if (!want.empty() && want[0] != 'v') want = "v" + want;
  if (std::string got = bundleVersion(app); got != want) {
    return base::Fail(base::Sprintf("the update is version %q, not %q", got, want));
  }

  // For /opt/tavlen these are /opt/.tavlen.update and /opt/.tavlen.old. The names are fixed, so
  // remains of an interrupted run are found and cleared by the next one.
  const std::string staged = base::JoinPath(parent, "." + name + ".update");
  const std::string old = base::JoinPath(parent, "." + name + ".old");
  (void)options_.remove_all(staged);
  if (auto moved = options_.rename(app, staged); !moved) {
    (void)options_.remove_all(staged);
    return base::Fail(base::Sprintf("copying the update: %s", moved.error().Message()));
  }
  // Only the staged copy is removed on failure. If restoring failed as well, old holds the only
  // copy of the previous install and has to stay.
  if (auto swapped = swap(*bundle, staged, old); !swapped) {
    (void)options_.remove_all(staged);
    return base::Fail(swapped.error());
  }
  (void)options_.remove_all(old);
  // An old copy that could not be removed does not fail the update; the next swap tries again.
  return base::Ok();
}

// Reads the disk on every call, so after Install it gives the new version while the old program is
// still running.
std::string LinuxPlatform::InstalledVersion() {
  auto bundle = bundlePath();
  return bundle ? bundleVersion(*bundle) : "";
}

base::Status LinuxPlatform::Restart() {
  auto bundle = bundlePath();
  if (!bundle) return base::Fail(bundle.error());
  // The path is the one from construction, so after an update this starts the new program.
  return base::StartDetached(base::Command(base::JoinPath(*bundle, "bin/tavlen")));
}

}  // namespace tavlen::update
