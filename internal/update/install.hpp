#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/context.hpp"
#include "base/result.hpp"

namespace tavlen::update {

// How the running copy can be updated.
enum class Method : int {
  Manual = 0,    // only a manual download
  InPlace = 1,   // the program replaces its own install folder
  Homebrew = 2,  // a package manager's copy: never detected on Linux, which has no such path
};

// What the update flow needs of the system to install a release and start it again.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual Method Detect() = 0;
  // Installs the verified archive of the given release version over the running copy.
  virtual base::Status Install(const base::Context& ctx, const std::string& archive,
                               const std::string& version) = 0;
  // "v" + the version of the copy now on disk, or "" when it cannot be read.
  virtual std::string InstalledVersion() = 0;
  // Starts the copy on disk without waiting for it.
  virtual base::Status Restart() = 0;
  // A start-up hook run once on a background thread.
  virtual void Cleanup() = 0;
};

// The Linux install folder: <root>/bin/tavlen (the program) and <root>/VERSION ("v0.14.1").
// Release archives (.tar.gz) hold exactly one top-level folder of that shape.
class LinuxPlatform final : public Platform {
 public:
  struct Options {
    // The running executable; unset: /proc/self/exe with links resolved, read now.
    std::optional<std::string> executable;
    // Whether a folder can take new entries; unset: a probe file is made and removed.
    std::function<bool(const std::string& dir)> writable;
    // File operations of the swap, replaceable to inject failures.
    std::function<base::Status(const std::string& from, const std::string& to)> rename;
    std::function<base::Status(const std::string& path)> remove_all;
  };

  LinuxPlatform();
  explicit LinuxPlatform(Options options);

  Method Detect() override;
  base::Status Install(const base::Context& ctx, const std::string& archive,
                       const std::string& version) override;
  std::string InstalledVersion() override;
  base::Status Restart() override;
  void Cleanup() override {}

  // The install folder above the executable, or why there is none.
  base::Result<std::string> bundlePath() const;
  // current → old, staged → current; on failure the current copy is put back where possible.
  base::Status swap(const std::string& current, const std::string& staged, const std::string& old);

 private:
  Options options_;
  // Kept from start-up: after a swap /proc/self/exe names the removed old copy.
  std::optional<std::string> executable_;
};

// "v" + the VERSION file's text trimmed, one leading "v" dropped: "1.2.3" and "v1.2.3" both give
// "v1.2.3", an empty file "v"; "" when it cannot be read.
std::string bundleVersion(const std::string& bundle);

// Whether a file can be created in the folder (a probe file, removed at once).
bool dirWritable(const std::string& dir);

}  // namespace tavlen::update
