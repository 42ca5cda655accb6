#include "ui/pages/proxysetup.hpp"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "base/background.hpp"
#include "base/context.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "base/thread.hpp"
#include "internal/mitm/ca.hpp"
#include "internal/mitm/certsite.hpp"
#include "internal/mitm/service.hpp"
#include "internal/mitm/trust.hpp"
#include "internal/prefs/manager.hpp"
#include "ui/container/title_row.hpp"
#include "ui/pages/proxy.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/input/clipboard.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/core/token.hpp"
#include "zelk/ui/widgets/activity.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace tavlen::pages {

namespace zui = zelk::ui;
namespace icons = zelk::icons;
using zelk::layout::Align;

namespace {

const zelk::theme::Theme& th() { return *zelk::theme::Current(); }

zui::NodePtr muted(const std::string& text) { return ui::container::MutedParagraph(text); }

using sharedPtr = std::shared_ptr<proxySetup::shared>;

// The check: trust in the authority and the system proxy, stored under the lock, then a wake.
// Touches only what it is given, so it may outlive the page.
void runCheck(const sharedPtr& s, const std::shared_ptr<mitm::CA>& ca,
              const std::function<void()>& wake) {
  mitm::TrustedStores stores;
  if (ca) {
    std::string dir;
    {
      std::lock_guard lock(s->mu);
      dir = s->systemCertDir.empty() ? std::string(mitm::kSystemCertDir) : s->systemCertDir;
    }
    stores = mitm::TrustedBy(*ca, dir);
  }
  auto sys = mitm::ReadSystemProxy();
  {
    std::lock_guard lock(s->mu);
    s->checking = false;
    s->checked = true;
    s->trusted = stores.Database || stores.System;
    s->trustedDB = stores.Database;
    s->trustedSystem = stores.System;
    s->sys = sys ? *sys : mitm::SystemProxy{};
    s->sysErr = sys ? std::nullopt : std::optional<base::Error>(sys.error());
  }
  if (wake) wake();
}

// Starts a check unless one runs. On the background registry, so that quit waits for it: the
// gsettings it runs would otherwise outlive the program.
void startCheck(const sharedPtr& s, std::shared_ptr<mitm::CA> ca, std::function<void()> wake) {
  {
    std::lock_guard lock(s->mu);
    if (s->checking) return;
    s->checking = true;
  }
  base::StartBackground("proxy-check",
                        [s, ca = std::move(ca), wake = std::move(wake)] { runCheck(s, ca, wake); });
}

base::Error trustError(const base::Error& err) {
  return base::Wrap(err, "couldn't change the certificate's trust");
}

}  // namespace

proxySetup::proxySetup(Proxy* page) : p(page) {}

proxySetup::~proxySetup() { Close(); }

void proxySetup::Close() {
  if (regen_.joinable()) regen_.join();
}

void proxySetup::recheck() {
  auto ca = p->deps.Service->CA();
  startCheck(s, ca ? *ca : nullptr, p->deps.Wake);
}

proxySetup::snapshot proxySetup::state() const {
  std::lock_guard lock(s->mu);
  return snapshot{s->checked, s->trusted,   s->busy,          s->sys,
                  s->sysErr,  s->trustedDB, s->trustedSystem};
}

std::string proxySetup::statusText(const snapshot& st) const {
  if (!ready()) return "Finish the steps below to capture HTTPS";
  if (st.trustedDB && st.trustedSystem) return "Ready to capture HTTPS";
  if (st.trustedDB) return "Ready for browsers, not command-line tools";
  return "Ready for command-line tools, not browsers";
}

bool proxySetup::ready() const {
  if (!p->deps.Service->CA()) return false;
  return state().trusted && p->deps.Service->Running();
}

int proxySetup::listenPort() const {
  return p->prefs ? static_cast<int>(p->prefs->GetGlobalConfig().Spec.Proxy.ListenPort()) : 9090;
}

void proxySetup::reportTrustErr() {
  std::optional<base::Error> err;
  {
    std::lock_guard lock(s->mu);
    err.swap(s->trustErr);
  }
  if (err && p->deps.Error) p->deps.Error(*err);
}

zui::ViewPtr proxySetup::button(zui::Ctx& ctx) {
  reportTrustErr();
  const bool ok = ready();
  std::weak_ptr<proxySetup> weak = weak_from_this();
  zui::Ctx* c = &ctx;
  return zui::Button("proxy-setup", "Setup")
      ->Ghost()
      ->HoverFill()
      ->IconStart(ok ? icons::ShieldCheck : icons::ShieldAlert)
      ->Tooltip(ok ? statusText(state()) : "Some setup steps are left")
      ->OnClick([weak, c] {
        if (auto g = weak.lock()) g->show(*c);
      });
}

void proxySetup::show(zui::Ctx& ctx) {
  recheck();
  zui::DialogHost* host = ctx.Dialogs();
  if (!host) return;
  std::weak_ptr<proxySetup> weak = weak_from_this();
  zui::DialogOpts o;
  o.Title = "Proxy setup";
  o.Width = 680;
  o.Height = 600;
  o.Body = [weak](zui::Ctx& c) -> zui::ViewPtr {
    if (auto g = weak.lock()) return g->body(c);
    return zui::Column();
  };
  o.Actions = {zui::DialogAction{.Label = "Done", .Primary = true, .Danger = false,
                                 .Disabled = false, .OnClick = nullptr}};
  host->Show(std::move(o));
}

zui::ViewPtr proxySetup::body(zui::Ctx& ctx) {
  reportTrustErr();
  const snapshot st = state();
  auto caRes = p->deps.Service->CA();
  std::shared_ptr<mitm::CA> ca = caRes ? *caRes : nullptr;
  std::optional<base::Error> caErr = caRes ? std::nullopt : std::optional(caRes.error());
  const auto& t = th();
  const auto& sp = t.Spacing;
  std::weak_ptr<proxySetup> weak = weak_from_this();

  zui::ViewPtr status;
  if (st.checked) {
    const bool all = ready() && st.trustedDB && st.trustedSystem;
    status = zui::Badge(statusText(st))->Tone(all ? zui::ToneSuccess : zui::ToneWarning);
  } else {
    status = zui::Row(zui::Spinner("proxy-setup-spin", 16), zui::Text("Checking\u2026"))
                 ->Gap(sp.S)
                 ->Align(Align::Center);
  }
  auto line = zui::Row(status, zui::Spacer(),
                       zui::Button("proxy-setup-recheck", "Check again")
                           ->Ghost()
                           ->HoverFill()
                           ->IconStart(icons::RefreshCw)
                           ->OnClick([weak] {
                             if (auto g = weak.lock()) g->recheck();
                           }))
                  ->Align(Align::Center);
  const int port = listenPort();
  auto col = zui::Column(line, certStep(ctx, ca, caErr), trustStep(ctx, ca, st), runStep(ctx),
                         clientStep(ctx, ca, port, st), devicesStep(ctx, port))
                 ->Gap(sp.M)
                 ->Padding(sp.XS);
  return zui::Scroll("proxy-setup-scroll", col)->Grow(1);
}

zui::ViewPtr proxySetup::certStep(zui::Ctx& ctx, const std::shared_ptr<mitm::CA>& ca,
                                  const std::optional<base::Error>&) {
  const auto& t = th();
  const auto& sp = t.Spacing;
  std::weak_ptr<proxySetup> weak = weak_from_this();
  mitm::Service* svc = p->deps.Service;
  if (!ca) {
    auto create = zui::Button("proxy-ca-create", "Create certificate")
                      ->Primary()
                      ->IconStart(icons::ShieldCheck)
                      ->OnClick([weak, svc] {
                        auto g = weak.lock();
                        if (!g) return;
                        auto r = svc->EnsureCA();
                        if (!r && g->p->deps.Error) g->p->deps.Error(r.error());
                        g->recheck();
                      });
    return stepCard(t, stepStatus::ToDo, "1. Create Tavlen's certificate",
                    "Tavlen signs a certificate for each site it decrypts. It needs its own "
                    "certificate authority for that, made on this computer and never shared.",
                    {zui::Row(create)});
  }
  const std::string path = ca->CertPath();
  auto info = zui::Column(kv(t, "Name", ca->Name()), kv(t, "SHA-256", ca->Fingerprint()),
                          kv(t, "Expires", mitm::ExpiryText(ca->NotAfter())),
                          kv(t, "File", homeRelative(path)))
                  ->Gap(sp.XXS);
  zui::Ctx* c = &ctx;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  auto actions =
      zui::Row(zui::Button("proxy-ca-reveal", "Show file")
                   ->IconStart(icons::FolderOpen)
                   ->OnClick([weak, folder] {
                     auto g = weak.lock();
                     if (!g) return;
                     auto st = base::OpenURL(folder);
                     if (!st && g->p->deps.Error) g->p->deps.Error(st.error());
                   }),
               zui::Button("proxy-ca-copy", "Copy path")
                   ->IconStart(icons::Copy)
                   ->OnClick([weak, c, path] {
                     if (auto g = weak.lock()) g->copy(*c, path);
                   }),
               zui::Spacer(),
               zui::Button("proxy-ca-regen", "Replace\u2026")
                   ->Ghost()
                   ->HoverFill()
                   ->IconStart(icons::RefreshCw)
                   ->Disabled(state().busy)
                   ->OnClick([weak, c] {
                     if (auto g = weak.lock()) g->confirmRegenerate(*c);
                   }))
          ->Gap(sp.S);
  return stepCard(t, stepStatus::Done, "1. Tavlen's certificate", "", {info, actions});
}

void proxySetup::confirmRegenerate(zui::Ctx& ctx) {
  zui::DialogHost* host = ctx.Dialogs();
  if (!host) return;
  std::weak_ptr<proxySetup> weak = weak_from_this();
  host->ShowAction(
      "Replace the certificate?",
      "Tavlen makes a new certificate authority. Every computer and phone that trusts the "
      "current one must trust the new one before HTTPS capture works there again.",
      [weak] {
        auto g = weak.lock();
        if (!g) return;
        {
          std::lock_guard lock(g->s->mu);
          if (g->s->busy) return;
          g->s->busy = true;
        }
        if (g->regen_.joinable()) g->regen_.join();
        // Removing the old trust may wait for certutil and the new key takes a while: both run
        // off the UI thread, with the trust buttons disabled meanwhile.
        auto old = g->p->deps.Service->CA();
        g->regen_ = std::thread([s = g->s, svc = g->p->deps.Service, wake = g->p->deps.Wake,
                                 old = old ? *old : nullptr] {
          // Quit cancels the registry's context before it waits for this thread.
          if (old) (void)mitm::RemoveTrust(base::BackgroundContext(), *old);
          auto fresh = svc->RegenerateCA();
          {
            std::lock_guard lock(s->mu);
            s->busy = false;
            if (!fresh) s->trustErr = fresh.error();
          }
          startCheck(s, fresh ? *fresh : nullptr, wake);
          if (wake) wake();
        });
      },
      nullptr);
}

zui::ViewPtr proxySetup::trustStep(zui::Ctx& ctx, const std::shared_ptr<mitm::CA>& ca,
                                   const snapshot& st) {
  const auto& t = th();
  const auto& sp = t.Spacing;
  const std::string title = "2. Trust it on this computer";
  std::weak_ptr<proxySetup> weak = weak_from_this();
  if (!ca) return stepCard(t, stepStatus::ToDo, title, "Create the certificate first.", {});
  // One line per store, saying whether it trusts the certificate and who reads it.
  auto store = [&](bool trusted, const std::string& text) {
    return zui::Row(zui::Icon(trusted ? icons::CircleCheck : icons::TriangleAlert, 14,
                              trusted ? t.Success : t.Warning),
                    zui::Paragraph(text)->Grow(1))
        ->Gap(sp.S)
        ->Align(Align::Start);
  };
  std::vector<zui::ViewPtr> children;
  children.push_back(
      zui::Column(store(st.trustedDB,
                        st.trustedDB ? "Your certificate database (~/.pki/nssdb) trusts it: "
                                       "Chrome, Chromium and other programs that read it "
                                       "accept the sites Tavlen decrypts."
                                     : "Your certificate database (~/.pki/nssdb) doesn't trust "
                                       "it: Chrome, Chromium and other programs that read it "
                                       "refuse the sites Tavlen decrypts."),
                  store(st.trustedSystem,
                        st.trustedSystem
                            ? "The system store (" + std::string(mitm::kSystemCertDir) +
                                  ") has it: curl, Python, Node and most command-line tools "
                                  "accept the sites Tavlen decrypts."
                            : "The system store (" + std::string(mitm::kSystemCertDir) +
                                  ") doesn't have it: curl, Python, Node and most command-line "
                                  "tools refuse the sites Tavlen decrypts."))
          ->Gap(sp.XS));
  const auto steps = mitm::TrustSteps(*ca);
  if (st.trustedDB) {
    children.push_back(zui::Row(zui::Button("proxy-trust-remove", "Remove trust")
                                    ->Ghost()
                                    ->HoverFill()
                                    ->Disabled(st.busy)
                                    ->OnClick([weak, ca] {
                                      if (auto g = weak.lock()) g->changeTrust(ca, false);
                                    })));
  } else {
    children.push_back(zui::Row(zui::Button("proxy-trust-add", st.busy ? "Trusting\u2026"
                                                                       : "Trust certificate")
                                    ->Primary()
                                    ->IconStart(icons::ShieldCheck)
                                    ->Disabled(st.busy)
                                    ->OnClick([weak, ca] {
                                      if (auto g = weak.lock()) g->changeTrust(ca, true);
                                    })));
    children.push_back(
        muted("Trust adds it to your certificate database (~/.pki/nssdb). Or do it by hand:"));
    if (!steps.empty()) {
      children.push_back(
          manualStep(ctx, "proxy-trust-step-0", steps[0].Text, steps[0].Command));
    }
  }
  if (!st.trustedSystem) {
    if (steps.size() > 1) {
      children.push_back(
          manualStep(ctx, "proxy-trust-step-1", steps[1].Text, steps[1].Command));
    }
    children.push_back(manualStep(ctx, "proxy-trust-client",
                                  "Or only for the tools started from one shell:",
                                  mitm::ClientCertEnv(*ca)));
  }
  const bool both = st.trustedDB && st.trustedSystem;
  return stepCard(t, both ? stepStatus::Done : stepStatus::ToDo, title,
                  both ? "Both stores of this computer trust Tavlen's certificate."
                       : "Apps here accept the sites Tavlen decrypts only when the store they "
                         "read trusts Tavlen's certificate.",
                  std::move(children));
}

void proxySetup::changeTrust(const std::shared_ptr<mitm::CA>& ca, bool install) {
  if (!ca) return;
  {
    std::lock_guard lock(s->mu);
    s->busy = true;
  }
  // A job of the process-wide registry, as the check is: quit ends the certutil it runs and
  // waits for it, so nothing writes into the page's state after the window is gone.
  base::StartBackground("proxy-trust", [s = s, ca, install, wake = p->deps.Wake] {
    const base::Context ctx = base::BackgroundContext();
    auto st = install ? mitm::InstallTrust(ctx, *ca) : mitm::RemoveTrust(ctx, *ca);
    {
      std::lock_guard lock(s->mu);
      s->busy = false;
      if (!st && !ctx.Done()) s->trustErr = trustError(st.error());
    }
    if (ctx.Done()) return;
    startCheck(s, ca, wake);
    if (wake) wake();
  });
}

zui::ViewPtr proxySetup::runStep(zui::Ctx&) {
  const auto& t = th();
  mitm::Service* svc = p->deps.Service;
  const std::string title = "3. Start the proxy";
  if (svc->Running()) {
    std::string addrs;
    for (const auto& a : svc->ClientAddrs()) addrs += (addrs.empty() ? "" : ", ") + a;
    return stepCard(t, stepStatus::Done, title, "Listening on " + addrs + ".", {});
  }
  auto last = svc->LastError();
  Proxy* page = p;
  return stepCard(t, stepStatus::ToDo, title,
                  last ? "The proxy stopped: " + last->Message() : "The proxy is off.",
                  {zui::Row(zui::Button("proxy-setup-start", "Start proxy")
                                ->Primary()
                                ->IconStart(icons::Play)
                                ->OnClick([page] { page->Start(); }))});
}

zui::ViewPtr proxySetup::clientStep(zui::Ctx& ctx, const std::shared_ptr<mitm::CA>& ca, int port,
                                    const snapshot& st) {
  const auto& t = th();
  const std::string title = "4. Send traffic through Tavlen";
  const std::string local = "127.0.0.1:" + std::to_string(port);
  if (!st.sysErr && st.sys.PointsTo(port)) {
    return stepCard(t, stepStatus::Done, title,
                    "This computer's proxy setting points to Tavlen, so browsers and most apps "
                    "send their traffic through it.",
                    {});
  }
  std::vector<zui::ViewPtr> children;
  children.push_back(
      muted("For browsers and apps: in Settings \u203a Network \u203a Network Proxy, choose Manual "
            "and set both the HTTP and HTTPS proxy to " +
            local + ". Turn them off again when you're done."));
  children.push_back(zui::Row(zui::Button("proxy-open-network", "Open Network settings")
                                  ->IconStart(icons::ExternalLink)
                                  ->OnClick([] {
                                    // Only where the desktop's settings program exists; the
                                    // outcome is not reported.
                                    if (!base::LookPath("gnome-control-center")) return;
                                    (void)base::StartDetached(
                                        base::Command("gnome-control-center", {"network"}));
                                  })));
  if (ca) {
    children.push_back(
        muted("For terminal tools, run this in the shell first. It also makes curl, Node and "
              "Python trust the certificate:"));
    children.push_back(manualStep(ctx, "proxy-env", "", mitm::ClientEnv(local, *ca)));
  }
  return stepCard(t, stepStatus::Optional, title,
                  "Tavlen never changes your network settings itself.", std::move(children));
}

zui::ViewPtr proxySetup::devicesStep(zui::Ctx& ctx, int port) {
  const auto& t = th();
  const std::string title = "5. Phones and other devices (optional)";
  const bool lan = p->prefs && p->prefs->GetGlobalConfig().Spec.Proxy.AllowLAN;
  if (!lan) {
    zui::Ctx* c = &ctx;
    Proxy* page = p;
    return stepCard(t, stepStatus::Optional, title,
                    "To capture a phone's traffic, allow devices on your local network in "
                    "Settings \u203a Proxy, then restart the proxy.",
                    {zui::Row(zui::Button("proxy-open-settings", "Open settings")
                                  ->IconStart(icons::Settings)
                                  ->OnClick([c, page] {
                                    if (auto* host = c->Dialogs()) host->Close();
                                    if (page->deps.OpenSettings) page->deps.OpenSettings();
                                  }))});
  }
  const auto addrs = p->deps.Service->NetworkAddrs();
  if (addrs.empty()) {
    return stepCard(t, stepStatus::ToDo, title,
                    "This computer isn't on a network other devices can reach.", {});
  }
  std::vector<zui::ViewPtr> children;
  children.push_back(
      muted("On the device, set the Wi-Fi network's HTTP proxy to manual with this server and "
            "port:"));
  for (const auto& a : addrs) {
    children.push_back(kv(t, "Server", a));
    children.push_back(kv(t, "Port", std::to_string(port)));
  }
  children.push_back(muted("Then open http://" + std::string(mitm::CertSiteHost) +
                           " in the device's browser. It walks through installing and trusting "
                           "the certificate."));
  return stepCard(t, stepStatus::Optional, title, "", std::move(children));
}

zui::ViewPtr proxySetup::manualStep(zui::Ctx& ctx, const std::string& id, const std::string& text,
                                    const std::string& command) {
  const auto& t = th();
  const auto& sp = t.Spacing;
  std::vector<zui::ViewPtr> parts;
  if (!text.empty()) parts.push_back(zui::Paragraph(text));
  if (!command.empty()) {
    std::weak_ptr<proxySetup> weak = weak_from_this();
    zui::Ctx* c = &ctx;
    parts.push_back(zui::Row(zui::Paragraph(command)->Grow(1),
                             zui::IconButton(id + "-copy", icons::Copy)
                                 ->Tooltip("Copy")
                                 ->OnClick([weak, c, command] {
                                   if (auto g = weak.lock()) g->copy(*c, command);
                                 }))
                        ->Gap(sp.S)
                        ->Align(Align::Start)
                        ->Padding(sp.S)
                        ->Radius(t.Radius.Small)
                        ->Background(zui::TokenChromeMuted));
  }
  return zui::Column(std::move(parts))->Gap(sp.XS);
}

void proxySetup::copy(zui::Ctx& ctx, const std::string& text) {
  auto* clip = ctx.Clipboard();
  if (!clip) return;
  clip->Set(text);
  if (p->deps.Toast) p->deps.Toast("Copied");
}

zui::ViewPtr stepCard(const zelk::theme::Theme& th, stepStatus status, const std::string& title,
                      const std::string& text, std::vector<zui::ViewPtr> children) {
  const auto& sp = th.Spacing;
  icons::Icon icon = icons::CircleCheck;
  zelk::render::Color colour = th.Success;
  if (status == stepStatus::ToDo) {
    icon = icons::TriangleAlert;
    colour = th.Warning;
  } else if (status == stepStatus::Optional) {
    icon = icons::Info;
    colour = th.ForegroundMuted;
  }
  std::vector<zui::ViewPtr> col;
  col.push_back(zui::Strong(title));
  if (!text.empty()) col.push_back(muted(text));
  for (auto& c : children) {
    if (c) col.push_back(std::move(c));
  }
  return zui::Row(zui::Icon(icon, 18, colour), zui::Column(std::move(col))->Gap(sp.S)->Grow(1))
      ->Gap(sp.M)
      ->Align(Align::Start)
      ->Padding(sp.M)
      ->Radius(th.Radius.Medium)
      ->Border(zui::TokenBorder, th.Stroke.Thin);
}

zui::ViewPtr kv(const zelk::theme::Theme& th, const std::string& label, const std::string& value) {
  return zui::Row(zui::Caption(label)->Width(70), zui::Paragraph(value)->Grow(1))
      ->Gap(th.Spacing.S)
      ->Align(Align::Start);
}

std::string homeRelative(const std::string& path) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return path;
  namespace fs = std::filesystem;
  const fs::path rel = fs::path(path).lexically_normal().lexically_relative(
      fs::path(home).lexically_normal());
  if (rel.empty()) return path;
  const std::string r = rel.string();
  if (r.rfind("..", 0) == 0) return path;
  if (r == ".") return "~";
  return "~/" + r;
}

}  // namespace tavlen::pages
