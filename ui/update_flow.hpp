#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/domain/global_config.hpp"
#include "internal/logger/logger.hpp"
#include "internal/update/install.hpp"
#include "internal/update/release.hpp"
#include "zelk/ui/core/hosts.hpp"

namespace tavlen::ui {

// Set by "Restart now"; program entry reads it once the window has closed and starts the new copy.
extern std::atomic<bool> restartRequested;

// Where the one update run stands. There is no way back: a run offers one install at most.
enum updatePhase : int {
  phaseIdle = 0,
  phaseAvailable = 1,
  phaseDownloading = 2,
  phaseInstalling = 3,
  phaseInstalled = 4,
  phaseFailed = 5,
};

// A copy of the updater's fields, taken under its lock.
struct updateState {
  updatePhase phase = phaseIdle;
  update::Method method = update::Method::Manual;
  update::Release release;
  std::string asset;  // the release's archive for this build; "" when it has none
  int64_t done = 0;
  int64_t total = 0;  // 0 when the server announced no length
  std::optional<base::Error> err;

  // The archive's address when the release has it, else the release page.
  std::string downloadURL() const;
};

// done × 100 / total, or 0 when total is below 1.
int pctOf(int64_t done, int64_t total);

// What the notice buttons do; the notice itself is plain data built from a state.
struct noticeHandlers {
  std::function<void(const std::string& url)> open;
  std::function<void()> install;
  std::function<void()> cancel;
  std::function<void()> restart;
  std::function<void()> showConsole;
};

// The notice "app-update" for a state, or none (idle, or a cancelled attempt).
std::optional<zelk::ui::ToastOpts> noticeFor(const updateState& s, const std::string& running,
                                             const noticeHandlers& handlers);

// Everything the flow takes from the application.
struct UpdateDeps {
  update::Client client;  // the product's: no getter, no feed address, the agent name
  std::string publicKey;
  std::string runningVersion;
  std::shared_ptr<update::Platform> platform;
  std::function<base::Status(const std::string& url)> openURL;
  std::function<zelk::ui::ToastHost*()> toasts;  // none until the window has one
  std::function<domain::GlobalConfig()> config;
  logger::Logger* log = nullptr;  // null: the process-wide log
  std::function<void(const std::string& text, zelk::ui::ToastVariant variant)> history;
  std::function<void()> showConsole;
  std::function<bool()> hasDirty;  // null: no document tabs
  std::function<void(const std::string& title, const std::string& message,
                     std::function<void()> yes)>
      confirmClose;
  std::function<void()> closeWindow;  // null: no window host
};

// The application's side of self-update: one check per run, one notice that follows the phases,
// the download and install on a worker thread, and the restart. The window's thread calls every
// method; the check and the worker only touch the updater under its lock and wake the window.
class UpdateFlow {
 public:
  explicit UpdateFlow(UpdateDeps deps);
  // Close.
  ~UpdateFlow();
  UpdateFlow(const UpdateFlow&) = delete;
  UpdateFlow& operator=(const UpdateFlow&) = delete;

  // First frame: the start-up hook, then the check unless updates are off or this is no release.
  void startUpdateCheck(std::function<void()> wake);
  // Every frame: pending log lines to the log, and the notice of the current phase.
  void reportUpdate();
  void installUpdate();
  void cancelUpdate();
  void restartForUpdate();
  // Opens an http or https address; anything else is refused and logged.
  void openUpdateURL(const std::string& url);
  // Ends the check and a download and waits for an install: closing never leaves the install
  // folder half replaced.
  void Close();

  updateState state() const;

 private:
  void check(base::Context ctx, std::function<void()> wake);
  void work(base::Context ctx, updateState s);
  base::Status downloadAndInstall(const base::Context& ctx, const updateState& s);
  void logLocked(std::string line);  // mu_ held
  logger::Logger& log();

  UpdateDeps deps_;
  std::function<void()> wake_;

  mutable std::mutex mu_;  // guards the fields down to cancel_
  updatePhase phase_ = phaseIdle;
  update::Method method_ = update::Method::Manual;
  update::Release release_;
  std::string asset_;
  int64_t done_ = 0, total_ = 0;
  std::optional<base::Error> err_;
  std::vector<std::string> logs_;
  std::function<void()> cancel_;

  // Window's thread only.
  updatePhase shown_ = phaseIdle;
  int shownPct_ = 0;

  base::Context life_ = base::Context::Background().WithCancel();  // ends at Close
  std::jthread cleanup_, checker_, worker_;
};

}  // namespace tavlen::ui
