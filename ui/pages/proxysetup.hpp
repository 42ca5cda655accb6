#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "internal/mitm/sysproxy.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/view.hpp"

namespace tavlen::mitm {
class CA;
}

namespace tavlen::pages {

class Proxy;

// A step card's status.
enum class stepStatus : int { Done = 0, ToDo = 1, Optional = 2 };

// The "Proxy setup" guide of the Proxy page: a status line and five step cards. Checks and
// trust changes run on background threads; they share only the state below (which outlives the
// page) and report through its lock and the page's Wake. Everything else runs on the UI thread.
class proxySetup : public std::enable_shared_from_this<proxySetup> {
 public:
  // What the background tasks write, under mu.
  struct shared {
    std::mutex mu;
    bool checking = false;
    bool checked = false;
    bool trusted = false;  // by either store below
    bool trustedDB = false;
    bool trustedSystem = false;
    mitm::SystemProxy sys;
    std::optional<base::Error> sysErr;
    bool busy = false;
    std::optional<base::Error> trustErr;
    // The system store that the checks read; another folder in tests.
    std::string systemCertDir;
  };
  struct snapshot {
    bool checked = false;
    bool trusted = false;
    bool busy = false;
    mitm::SystemProxy sys;
    std::optional<base::Error> sysErr;
    bool trustedDB = false;
    bool trustedSystem = false;
  };

  explicit proxySetup(Proxy* page);
  ~proxySetup();

  void recheck();
  snapshot state() const;
  bool ready() const;
  // The status line's words for the snapshot: what is ready and which stores trust the
  // certificate.
  std::string statusText(const snapshot& st) const;
  zelk::ui::ViewPtr button(zelk::ui::Ctx& ctx);
  void show(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr body(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr certStep(zelk::ui::Ctx& ctx, const std::shared_ptr<mitm::CA>& ca,
                             const std::optional<base::Error>& caErr);
  zelk::ui::ViewPtr trustStep(zelk::ui::Ctx& ctx, const std::shared_ptr<mitm::CA>& ca,
                              const snapshot& st);
  zelk::ui::ViewPtr runStep(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr clientStep(zelk::ui::Ctx& ctx, const std::shared_ptr<mitm::CA>& ca,
                               int port, const snapshot& st);
  zelk::ui::ViewPtr devicesStep(zelk::ui::Ctx& ctx, int port);
  void confirmRegenerate(zelk::ui::Ctx& ctx);
  void changeTrust(const std::shared_ptr<mitm::CA>& ca, bool install);
  zelk::ui::ViewPtr manualStep(zelk::ui::Ctx& ctx, const std::string& id, const std::string& text,
                               const std::string& command);
  void copy(zelk::ui::Ctx& ctx, const std::string& text);
  // Waits for a replacement of the certificate authority that is still running.
  void Close();

  std::shared_ptr<shared> s = std::make_shared<shared>();

 private:
  // Passes a trust failure that waits in the shared state to Error, once.
  void reportTrustErr();
  int listenPort() const;

  Proxy* p;
  std::thread regen_;
};

// The framed card of one step; absent children are skipped.
zelk::ui::ViewPtr stepCard(const zelk::theme::Theme& th, stepStatus status,
                           const std::string& title, const std::string& text,
                           std::vector<zelk::ui::ViewPtr> children);
// A caption label 70 points wide beside its value.
zelk::ui::ViewPtr kv(const zelk::theme::Theme& th, const std::string& label,
                     const std::string& value);
// The path with the home folder written "~"; unchanged outside it or without a home folder.
std::string homeRelative(const std::string& path);

}  // namespace tavlen::pages
