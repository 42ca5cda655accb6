#include "internal/cookies/store.hpp"

#include <chrono>
#include <optional>

#include "base/file.hpp"
#include "base/format.hpp"
#include "internal/cookies/cookie_json.hpp"
#include "internal/logger/logger.hpp"

namespace tavlen::cookies {
namespace {

class plainCodec : public Codec {
 public:
  base::Result<std::string> Decode(std::string_view data) const override {
    return std::string(data);
  }
  base::Result<std::string> Encode(std::string_view data) const override {
    return std::string(data);
  }
};

constexpr std::string_view kNoEnvironment = "_none";

// Thousands of cookies take a few MiB; a larger file is refused unread.
constexpr size_t kMaxJarBytes = 16 << 20;

// A file changed within this time before it was read may change again without its change time
// moving on (the kernel stamps times at a coarse tick), so its failure is not remembered.
constexpr std::chrono::milliseconds kSettled{50};

}  // namespace

std::shared_ptr<const Codec> PlainCodec() {
  static const auto codec = std::make_shared<const plainCodec>();
  return codec;
}

base::Status CheckEnvironmentID(std::string_view id) {
  bool control = false;
  for (unsigned char c : id) {
    if (c < 0x20 || c == 0x7f) control = true;
  }
  if (id == "." || id == ".." || id.find('/') != std::string_view::npos || control) {
    return base::Fail(base::Error(
        base::Sprintf("invalid environment id %q: it must be a single file name, without \"/\" "
                      "or control characters, and not \".\" or \"..\"",
                      id),
        kBadEnvironmentID));
  }
  return base::Ok();
}

std::string Dir(std::string_view workspace) {
  return base::JoinPath(base::JoinPath(workspace, ".state"), "cookies");
}

base::Result<std::string> File(std::string_view workspace, std::string_view environment_id) {
  TAVLEN_TRY(CheckEnvironmentID(environment_id));
  std::string name(environment_id.empty() ? kNoEnvironment : environment_id);
  std::string path = base::JoinPath(Dir(workspace), name + ".json");
  // A shared workspace may hold a .state link to another workspace's state or anywhere else.
  TAVLEN_TRY(base::CheckInside(std::string(workspace), path));
  return path;
}

base::Status EnsureStateDir(std::string_view workspace) {
  const std::string state = base::JoinPath(workspace, ".state");
  const std::string ignore = base::JoinPath(state, ".gitignore");
  TAVLEN_TRY(base::CheckInside(std::string(workspace), ignore));
  TAVLEN_TRY(base::MkdirAll(state, base::kPrivateDirMode));
  auto info = base::Stat(ignore);
  if (info) return base::Ok();  // whatever it holds, it is the user's now
  if (!info.error().Is(base::kNotExist)) return base::Fail(info.error());
  return base::WriteFileAtomic(ignore, "*\n", base::kFileMode);
}

Store::Store(WorkspaceDir workspace_dir, std::shared_ptr<const Codec> codec, bool memory)
    : workspace_dir_(std::move(workspace_dir)),
      codec_(codec ? std::move(codec) : PlainCodec()),
      memory_(memory) {}

std::unique_ptr<Store> NewStore(Store::WorkspaceDir workspace_dir,
                                std::shared_ptr<const Codec> codec) {
  return std::unique_ptr<Store>(new Store(std::move(workspace_dir), std::move(codec), false));
}

std::unique_ptr<Store> NewMemoryStore() {
  return std::unique_ptr<Store>(new Store(nullptr, nullptr, true));
}

base::Result<std::string> Store::file(std::string_view environment_id) const {
  if (memory_) return std::string(environment_id);
  auto dir = workspace_dir_();
  if (!dir) return base::Fail(dir.error());
  return File(*dir, environment_id);
}

base::Result<std::shared_ptr<Jar>> Store::read(const std::string& path, size_t* dropped,
                                               bool* bad_content) const {
  std::shared_ptr<Jar> jar = NewJar();
  *dropped = 0;
  *bad_content = false;
  if (memory_) return jar;
  // A workspace arrives from others: its jar may be a FIFO, a folder or a huge sparse file,
  // which must neither block nor be read.
  auto data = base::ReadRegularFile(path, kMaxJarBytes);
  if (!data) {
    if (data.error().Is(base::kNotExist)) return jar;
    return base::Fail(data.error());
  }
  // From here on a failure lies in what the file holds, and it holds the same until it changes.
  *bad_content = true;
  auto plain = codec_->Decode(*data);
  if (!plain) return base::Fail(base::Errorf("decode cookie jar %s: %w", path, plain.error()));
  data->clear();
  data->shrink_to_fit();
  // Expired cookies load like any other; the jar drops them when it is next asked for cookies.
  auto decoded =
      DecodeCookies(*plain, [&](domain::Cookie c) { *dropped += jar->loadOne(std::move(c)); });
  if (!decoded) {
    return base::Fail(base::Errorf(
        "parse cookie jar %s: %w; repair the file, or delete it to start this environment "
        "with no cookies",
        path, decoded.error()));
  }
  *dropped += jar->loadDone();
  if (*dropped > 0) jar->markDirty();
  *bad_content = false;
  return jar;
}

base::Result<std::shared_ptr<Jar>> Store::load(std::string_view environment_id, bool* loaded) {
  auto path = file(environment_id);
  if (!path) return base::Fail(path.error());

  for (;;) {
    uint64_t generation = 0;
    std::optional<Failure> failed;
    {
      std::lock_guard lock(mu_);
      if (auto it = jars_.find(*path); it != jars_.end()) return it->second;
      generation = generation_;
      if (auto it = failed_.find(*path); it != failed_.end()) failed = it->second;
    }
    // Identified before the read: a change during the read gives another identity, and the next
    // call reads again.
    const std::optional<base::FileStamp> id = memory_ ? std::nullopt : base::StampOf(*path);
    if (failed && id && failed->file == *id) return base::Fail(failed->error);
    const base::Time started = base::Now();

    // Read and parsed with no lock held, so that a slow file delays only its own environment.
    // Two first uses may both read; the first to finish keeps its jar, and both get it.
    size_t dropped = 0;
    bool bad_content = false;
    auto jar = read(*path, &dropped, &bad_content);
    if (!jar) {
      // A file that cannot be opened costs nothing to try again, and the cause may pass (too
      // many open files); one whose content fails is remembered.
      const bool settled = id && id->ctime_ns <= (started - kSettled).time_since_epoch().count();
      std::lock_guard lock(mu_);
      if (bad_content && settled && generation == generation_) {
        failed_.insert_or_assign(*path, Failure{*id, jar.error()});
      }
      return base::Fail(jar.error());
    }

    {
      std::lock_guard lock(mu_);
      if (auto it = jars_.find(*path); it != jars_.end()) return it->second;
      // A jar deleted meanwhile may have been read before its file went: read again.
      if (generation != generation_) continue;
      failed_.erase(*path);
      jars_.emplace(*path, *jar);
    }
    *loaded = true;
    if (dropped > 0) {
      logger::Warn(base::Sprintf(
          "cookie jar %s holds more cookies than a jar keeps (%d a site, %d in all): the %d used "
          "least recently were left out, and the next save writes the jar without them",
          *path, kMaxCookiesPerSite, kMaxCookies, dropped));
    }
    return *jar;
  }
}

base::Result<std::shared_ptr<Jar>> Store::For(std::string_view environment_id) {
  bool loaded = false;
  auto jar = load(environment_id, &loaded);
  if (loaded) forgetFailures(environment_id);
  return jar;
}

base::Status Store::Save(std::string_view environment_id) {
  if (memory_) return base::Ok();
  auto jar = For(environment_id);
  if (!jar) return base::Fail(jar.error());
  std::lock_guard saving((*jar)->save_mu_);
  auto cookies = (*jar)->snapshot();
  if (!cookies) return base::Ok();
  auto written = write(environment_id, *cookies);
  if (!written) {
    (*jar)->markDirty();
    return written;
  }
  forgetFailures(environment_id);
  return base::Ok();
}

base::Status Store::write(std::string_view environment_id,
                          const std::vector<domain::Cookie>& cookies) {
  auto dir = workspace_dir_();
  if (!dir) return base::Fail(dir.error());
  auto path = File(*dir, environment_id);
  if (!path) return base::Fail(path.error());
  TAVLEN_TRY(EnsureStateDir(*dir));
  TAVLEN_TRY(base::MkdirAll(Dir(*dir), base::kPrivateDirMode));
  auto data = codec_->Encode(EncodeCookies(cookies));
  if (!data) return base::Fail(data.error());
  return base::WriteFileAtomic(*path, *data, base::kSecretFileMode);
}

base::Status Store::Delete(std::string_view environment_id) {
  auto path = file(environment_id);
  if (!path) return base::Fail(path.error());
  auto forget = [&] {
    std::lock_guard lock(mu_);
    jars_.erase(*path);
    failed_.erase(*path);
    ++generation_;
  };
  forget();
  if (memory_) return base::Ok();
  auto removed = base::Remove(*path);
  // A load that read the file before it went and kept its jar since.
  forget();
  if (!removed && !removed.error().Is(base::kNotExist)) return removed;
  return base::Ok();
}

void Store::LogFailure(std::string_view environment_id, std::string_view context,
                       const base::Error& err) {
  {
    std::lock_guard lock(failures_mu_);
    if (!logged_failures_.emplace(std::string(environment_id), err.Message()).second) return;
  }
  logger::Error(base::Sprintf("%s: %v", context, err));
}

void Store::forgetFailures(std::string_view environment_id) {
  std::lock_guard lock(failures_mu_);
  if (logged_failures_.empty()) return;
  auto first =
      logged_failures_.lower_bound(std::pair<std::string, std::string>(environment_id, ""));
  auto last = first;
  while (last != logged_failures_.end() && last->first == environment_id) ++last;
  logged_failures_.erase(first, last);
}

}  // namespace tavlen::cookies
