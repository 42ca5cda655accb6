#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/file.hpp"
#include "base/result.hpp"
#include "internal/cookies/jar.hpp"
#include "internal/domain/cookie.hpp"

namespace tavlen::cookies {

// Applied to a jar file's bytes after reading and before writing.
class Codec {
 public:
  virtual ~Codec() = default;
  virtual base::Result<std::string> Decode(std::string_view data) const = 0;
  virtual base::Result<std::string> Encode(std::string_view data) const = 0;
};

// Bytes unchanged both ways: jar files are plain JSON.
std::shared_ptr<const Codec> PlainCodec();

// Set on the error for an environment id that cannot name a jar file.
inline constexpr base::ErrorKind kBadEnvironmentID{"invalid environment id"};

// Environment ids arrive in shared files, and a jar file is named after its id: an id must be one
// plain file name (no "/", no control character, not "." or ".."), so that no save or delete
// reaches outside the cookies folder. The empty id is the jar of sends without an environment.
base::Status CheckEnvironmentID(std::string_view id);

// <workspace>/.state/cookies
std::string Dir(std::string_view workspace);
// <workspace>/.state/cookies/<id>.json, "_none" standing for the empty id; refuses an id that
// CheckEnvironmentID refuses.
base::Result<std::string> File(std::string_view workspace, std::string_view environment_id);
// Creates <workspace>/.state (0700; an existing folder keeps its mode) and, when missing, its
// ".gitignore" holding "*" so that version control ignores the private state.
base::Status EnsureStateDir(std::string_view workspace);

// One cookie jar per environment, loaded from the workspace folder on first use and written back
// when it changed; or, for test-case runs, kept in memory only. mu_ guards only jars_,
// generation_ and failed_, and is never held while a file is read; failures_mu_ guards only
// logged_failures_.
class Store {
 public:
  using WorkspaceDir = std::function<base::Result<std::string>()>;

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The environment's jar, loaded on first use. A jar file that cannot be read or parsed fails
  // every call until it is repaired or removed; nothing is cached meanwhile, but a file whose
  // content failed is remembered with its identity (device, inode, size, change times), and it
  // is not read again until that changes. Only a regular file of at most 16 MiB is read
  // (kNotRegularFile, kFileTooLarge otherwise), never blocking, and no lock is held while it is
  // read. A file over the jar's bounds (kMaxCookiesPerSite, kMaxCookies) loads without its least
  // recently used cookies, logged once per load; the jar is then dirty, so the next Save writes
  // it without them.
  base::Result<std::shared_ptr<Jar>> For(std::string_view environment_id);
  // Writes the jar when it changed. A failed write leaves the jar dirty for the next Save.
  base::Status Save(std::string_view environment_id);
  // Forgets the jar and removes its file; a missing file is no error.
  base::Status Delete(std::string_view environment_id);
  // Logs a failure of the environment's jar at level error as "<context>: <err>", once for each
  // distinct error: a damaged cookies folder fails every send of the environment alike, and the
  // log would fill with copies. A later load or write of that jar that succeeds lets it log again.
  void LogFailure(std::string_view environment_id, std::string_view context,
                  const base::Error& err);

 private:
  friend std::unique_ptr<Store> NewStore(WorkspaceDir, std::shared_ptr<const Codec>);
  friend std::unique_ptr<Store> NewMemoryStore();
  Store(WorkspaceDir workspace_dir, std::shared_ptr<const Codec> codec, bool memory);

  // The jar's key in jars_: its file path, or the id itself in a memory store.
  base::Result<std::string> file(std::string_view environment_id) const;
  // For's work; loaded tells whether this call read the jar rather than found it cached.
  base::Result<std::shared_ptr<Jar>> load(std::string_view environment_id, bool* loaded);
  // A jar holding the cookies of the file (none for a missing file or a memory store); dropped
  // tells how many the bounds left out, bad_content whether a failure lies in what the file
  // holds rather than in reaching it.
  base::Result<std::shared_ptr<Jar>> read(const std::string& path, size_t* dropped,
                                          bool* bad_content) const;
  base::Status write(std::string_view environment_id, const std::vector<domain::Cookie>& cookies);

  WorkspaceDir workspace_dir_;
  std::shared_ptr<const Codec> codec_;
  // Lets the jar's failures log again once it loaded or was written.
  void forgetFailures(std::string_view environment_id);

  bool memory_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Jar>, std::less<>> jars_;
  // Counts Delete's forgetting, so that a load never keeps a jar read from a deleted file.
  uint64_t generation_ = 0;
  struct Failure {
    base::FileStamp file;
    base::Error error;
  };
  // The last failed load of each jar file, by path.
  std::map<std::string, Failure, std::less<>> failed_;
  // Never held together with mu_.
  std::mutex failures_mu_;
  std::set<std::pair<std::string, std::string>, std::less<>> logged_failures_;  // (id, message)
};

// A store over the files of the workspace folder that workspace_dir names; a null codec is the
// plain one.
std::unique_ptr<Store> NewStore(Store::WorkspaceDir workspace_dir,
                                std::shared_ptr<const Codec> codec = nullptr);
// A store that never touches a file; its Save always succeeds.
std::unique_ptr<Store> NewMemoryStore();

}  // namespace tavlen::cookies
