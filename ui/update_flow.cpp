/*
 * Runs one self-update from check to restart and shows it as a single notice. Background threads
 * do the start-up cleanup, the check, and the download with its install; the last two write phase,
 * progress and errors under mu_ and then wake the window. The window's thread turns that state
 * into a notice in reportUpdate, and the notice's buttons call back into the flow.
 * startUpdateCheck has to come first, because it stores the wake callback the worker uses.
 */
#include "ui/update_flow.hpp"

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "base/thread.hpp"
#include "base/url.hpp"
#include "internal/update/version.hpp"

namespace tavlen::ui {

std::atomic<bool> restartRequested{false};

namespace {

constexpr std::string_view kNoticeID = "app-update";

bool IsCancel(const std::optional<base::Error>& err) { return err && err->Is(base::kCanceled); }

}  // namespace

std::string updateState::downloadURL() const {
  if (!asset.empty()) {
    if (auto a = release.FindAsset(asset)) return a->URL;
  }
  return release.URL;
}

int pctOf(int64_t done, int64_t total) {
  // Also keeps a zero or negative total out of the division. The quotient rounds down: 199 of 200
  // is 99, so 100 appears only once done reaches total.
  if (total < 1) return 0;
  return static_cast<int>(done * 100 / total);
}

std::optional<zelk::ui::ToastOpts> noticeFor(const updateState& s, const std::string& running,
                                             const noticeHandlers& h) {
  using zelk::ui::ToastAction;
  using zelk::ui::ToastVariant;
  zelk::ui::ToastOpts o;
  o.ID = std::string(kNoticeID);
  const std::string& version = s.release.Version;
  const std::string url = s.downloadURL();
  const std::string page = s.release.URL;
  auto open = [h](std::string target) { return [h, target] { h.open(target); }; };
  switch (s.phase) {
    case phaseIdle:
      return std::nullopt;
    case phaseAvailable:
      o.Title = "Tavlen " + version + " is available";
      o.Message = "You have " + running + ".";
      if (s.method == update::Method::InPlace) {
        // The last value of an action is KeepOpen: starting the install or reading the notes
        // leaves the notice up, while Download below does not.
        o.Actions = {ToastAction{"Install latest", true, h.install, true},
                     ToastAction{"See what's new", false, open(page), true}};
      } else {
        if (s.method == update::Method::Homebrew) {
          o.Message += " Updating through a package manager isn't available here.";
        }
        o.Message += " Download it, then unpack it in place of this copy.";
        o.Actions = {ToastAction{"Download", true, open(url), false},
                     ToastAction{"See what's new", false, open(page), true}};
      }
      return o;
    case phaseDownloading:
      o.Title = "Downloading Tavlen " + version + "…";
      // 1572864 of 3145728 bytes reads "50% of 3.0 MB". Without a length there is nothing to
      // divide by, so the text stays at "Starting…".
      o.Message = s.total > 0 ? base::Sprintf("%d%% of %.1f MB", pctOf(s.done, s.total),
                                              static_cast<double>(s.total) / 1048576.0)
                              : "Starting…";
      o.Actions = {ToastAction{"Cancel", false, h.cancel, false}};
      o.OnDismiss = h.cancel;
      return o;
    case phaseInstalling:
      o.Title = "Installing Tavlen " + version + "…";
      o.Message = "This takes a few seconds.";
      return o;
    case phaseInstalled:
      o.Title = "Tavlen " + version + " is installed";
      o.Message = "Restart Tavlen to start using it.";
      o.Variant = ToastVariant::Success;
      o.Actions = {ToastAction{"Restart now", true, h.restart, false},
                   ToastAction{"Later", false, nullptr, false}};
      return o;
    case phaseFailed:
      if (!s.err || IsCancel(s.err)) return std::nullopt;
      o.Title = "Couldn't update Tavlen";
      o.Message = s.err->Message() + "\nYou can download " + version + " and install it yourself.";
      o.Variant = ToastVariant::Error;
      o.Actions = {ToastAction{"Download", true, open(url), false},
                   ToastAction{"Show console", false, h.showConsole, true}};
      return o;
  }
  return std::nullopt;
}

UpdateFlow::UpdateFlow(UpdateDeps deps) : deps_(std::move(deps)) {}

UpdateFlow::~UpdateFlow() { Close(); }

void UpdateFlow::Close() {
  // Both cancels come before the joins, otherwise a join could wait for a whole download. The
  // joinable tests let the destructor call this again after an explicit Close.
  life_.Cancel();
  cancelUpdate();
  // Joined in this order: the worker may still be finishing a swap it began.
  if (checker_.joinable()) checker_.join();
  if (worker_.joinable()) worker_.join();
  if (cleanup_.joinable()) cleanup_.join();
}

logger::Logger& UpdateFlow::log() { return deps_.log ? *deps_.log : logger::Default(); }

void UpdateFlow::logLocked(std::string line) { logs_.push_back(std::move(line)); }

updateState UpdateFlow::state() const {
  std::lock_guard lock(mu_);
  return updateState{phase_, method_, release_, asset_, done_, total_, err_};
}

void UpdateFlow::startUpdateCheck(std::function<void()> wake) {
  // Set before any thread starts, as the worker reads it without the lock. The empty lambda
  // replaces a missing callback, since calling an empty std::function throws.
  wake_ = wake ? std::move(wake) : [] {};
  // Started ahead of the early returns, so cleanup runs even when checks are off. It holds the
  // platform itself and not this.
  cleanup_ = base::StartThread("update-cleanup", [platform = deps_.platform](std::stop_token) {
    if (platform) platform->Cleanup();
  });
  if (deps_.config && !deps_.config().Spec.General.CheckForUpdates) return;
  if (!update::IsRelease(deps_.runningVersion)) return;
  checker_ = base::StartThread("update-check",
                               [this, ctx = life_, w = wake_](std::stop_token) { check(ctx, w); });
}

void UpdateFlow::check(base::Context ctx, std::function<void()> wake) {
  auto release = deps_.client.Latest(ctx);
  if (!release) {
    {
      // Logging is left to the window's thread: the line waits in logs_ until reportUpdate. The
      // phase stays idle, so no notice appears.
      std::lock_guard lock(mu_);
      logLocked("Update check failed: " + release.error().Message());
    }
    wake();
    return;
  }
  if (!update::Newer(deps_.runningVersion, release->Version)) return;
  update::Method method = deps_.platform ? deps_.platform->Detect() : update::Method::Manual;
  std::string asset = update::AssetName(release->Version);
  bool has_asset = release->FindAsset(asset).has_value();
  bool has_sig = release->FindAsset(asset + ".sig").has_value();
  // Replacing the copy needs the archive and its signature. With only the archive listed the
  // method drops to Manual, yet asset_ keeps the name, so Download still leads straight to the
  // archive.
  if (method == update::Method::InPlace && !(has_asset && has_sig)) method = update::Method::Manual;
  {
    std::lock_guard lock(mu_);
    phase_ = phaseAvailable;
    method_ = method;
    release_ = *release;
    asset_ = has_asset ? asset : "";
  }
  wake();
}

void UpdateFlow::reportUpdate() {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mu_);
    lines.swap(logs_);
  }
  for (const std::string& line : lines) log().AddLog(logger::NewLog(logger::kLevelInfo, line));

  updateState s = state();
  int pct = pctOf(s.done, s.total);
  // Called every frame, so an unchanged phase and whole percent end here; this also keeps the
  // history and error entries below to one per run.
  if (s.phase == shown_ && pct == shownPct_) return;
  zelk::ui::ToastHost* host = deps_.toasts ? deps_.toasts() : nullptr;
  // Leaving before shown_ is updated means the notice is tried again each frame until a host
  // exists.
  if (!host) return;
  shown_ = s.phase;
  shownPct_ = pct;

  noticeHandlers h{
      [this](const std::string& url) { openUpdateURL(url); },
      [this] { installUpdate(); },
      [this] { cancelUpdate(); },
      [this] { restartForUpdate(); },
      [this] {
        if (deps_.showConsole) deps_.showConsole();
      },
  };
  if (s.phase == phaseFailed && IsCancel(s.err)) {
    host->Dismiss(kNoticeID);
    return;
  }
  auto notice = noticeFor(s, deps_.runningVersion, h);
  if (!notice) return;
  if (s.phase == phaseInstalled && deps_.history) {
    deps_.history("Tavlen " + s.release.Version + " is installed", zelk::ui::ToastVariant::Success);
  }
  if (s.phase == phaseFailed) {
    // err is set here: noticeFor gives no notice for a failure without one.
    log().AddLog(
        logger::NewLog(logger::kLevelError, "Updating Tavlen failed: " + s.err->Message()));
    if (deps_.history) {
      deps_.history("Updating Tavlen failed; see the Console", zelk::ui::ToastVariant::Error);
    }
  }
  host->Notify(std::move(*notice));
}

void UpdateFlow::installUpdate() {
  base::Context ctx = life_.WithCancel();
  updateState s;
  {
    // Testing and changing the phase under one lock lets one click through; a second finds
    // phaseDownloading and leaves, so worker_ is never replaced while it runs.
    std::lock_guard lock(mu_);
    // Only a copy that replaces itself has anything to install; the others get a download.
    if (phase_ != phaseAvailable || method_ != update::Method::InPlace) {
      ctx.Cancel();
      return;
    }
    phase_ = phaseDownloading;
    cancel_ = [ctx] { ctx.Cancel(); };
    done_ = total_ = 0;
    s = updateState{phase_, method_, release_, asset_, 0, 0, std::nullopt};
  }
  worker_ = base::StartThread("update-worker", [this, ctx, s](std::stop_token) { work(ctx, s); });
}

void UpdateFlow::work(base::Context ctx, updateState s) {
  base::Status result = downloadAndInstall(ctx, s);
  {
    // Phase and error change together, so state() never returns a failure without its error.
    std::lock_guard lock(mu_);
    cancel_ = nullptr;
    if (result) {
      phase_ = phaseInstalled;
    } else {
      phase_ = phaseFailed;
      err_ = result.error();
    }
  }
  wake_();
  ctx.Cancel();
}

base::Status UpdateFlow::downloadAndInstall(const base::Context& ctx, const updateState& s) {
  auto progress = [this](int64_t done, int64_t total) {
    // Wakes only when the whole percent moves: going from 1000 to 1900 of 200000 bytes stays at 0,
    // while 2000 gives 1 and a wake.
    int before, after;
    {
      std::lock_guard lock(mu_);
      before = pctOf(done_, total_);
      done_ = done;
      total_ = total;
      after = pctOf(done_, total_);
    }
    if (before != after) wake_();
  };
  auto file = deps_.client.Download(ctx, s.release, s.asset, deps_.publicKey, progress);
  if (!file) return base::Fail(file.error());
  // Deletes the downloaded file on every way out below, whether Install has returned or never ran.
  struct Remover {
    std::string path;
    ~Remover() { (void)base::Remove(path); }
  } remove_file{*file};
  // Last look before the install phase: a cancel that arrived as the download ended still stops
  // the run here.
  if (auto err = ctx.Err()) return base::Fail(*err);
  {
    std::lock_guard lock(mu_);
    phase_ = phaseInstalling;
  }
  wake_();
  if (!deps_.platform) return base::Fail("this copy of Tavlen can't update itself");
  return deps_.platform->Install(ctx, *file, s.release.Version);
}

void UpdateFlow::cancelUpdate() {
  std::function<void()> cancel;
  {
    std::lock_guard lock(mu_);
    // Copied out and called without the lock, so whatever the cancel triggers may take mu_. It is
    // null before a download and after the work ends, which makes a late click do nothing.
    cancel = cancel_;
  }
  if (cancel) cancel();
}

void UpdateFlow::restartForUpdate() {
  auto restart = [this] {
    restartRequested.store(true);
    if (deps_.closeWindow) deps_.closeWindow();
    if (wake_) wake_();
  };
  if (deps_.hasDirty && deps_.hasDirty() && deps_.confirmClose) {
    deps_.confirmClose("Restart Tavlen?", "Restarting will close unsaved tabs. Continue?", restart);
    return;
  }
  restart();
}

void UpdateFlow::openUpdateURL(const std::string& url) {
  auto refuse = [&](const base::Error& e) {
    log().AddLog(logger::NewLog(logger::kLevelError, base::Sprintf("opening %s: %v", url, e)));
  };
  // The address comes from the feed: only web addresses, never one an opener could read as an
  // option.
  auto parsed = base::ParseUrl(url);
  // The order matters: emptiness is tested before url[0], and the parse result before its fields.
  if (url.empty() || url[0] == '-' || !parsed ||
      (parsed->scheme != "http" && parsed->scheme != "https") || parsed->host.empty()) {
    return refuse(base::Error("only http and https addresses are opened"));
  }
  if (!deps_.openURL) return refuse(base::Error("no opener"));
  if (auto opened = deps_.openURL(url); !opened) refuse(opened.error());
}

}  // namespace tavlen::ui
