#include "ui/pages/proxysetup.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "base/context.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "internal/mitm/ca.hpp"
#include "internal/mitm/service.hpp"
#include "internal/mitm/trust.hpp"
#include "internal/prefs/manager.hpp"
#include "tests/support/held_port.hpp"
#include "tests/support/scoped_env.hpp"
#include "ui/pages/proxy.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/widgets/activity.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::pages {
namespace {

namespace zui = zelk::ui;
using namespace std::chrono_literals;
using testsupport::ScopedEnv;
using zelk::uitest::Driver;

// One temporary home, desktop settings and PATH for the suite: the guide's checks run on
// threads, so the environment is set once before any of them starts.
class ProxySetupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new base::TempDir(std::move(*base::TempDir::Make("proxy-setup")));
    const std::string r = root_->path();
    for (const char* d : {"home", "xdg", "bin", "certs"}) {
      ASSERT_TRUE(base::MkdirAll(base::JoinPath(r, d), 0700));
    }
    ASSERT_TRUE(base::WriteFileAtomic(base::JoinPath(r, "certs/empty.pem"), ""));
    env_ = new std::vector<std::unique_ptr<ScopedEnv>>();
    env_->push_back(std::make_unique<ScopedEnv>("HOME", base::JoinPath(r, "home")));
    env_->push_back(std::make_unique<ScopedEnv>("GSETTINGS_BACKEND", "keyfile"));
    env_->push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", base::JoinPath(r, "xdg")));
    env_->push_back(
        std::make_unique<ScopedEnv>("SSL_CERT_FILE", base::JoinPath(r, "certs/empty.pem")));
    env_->push_back(std::make_unique<ScopedEnv>("SSL_CERT_DIR", base::JoinPath(r, "certs")));
    env_->push_back(std::make_unique<ScopedEnv>("https_proxy", std::nullopt));
    env_->push_back(std::make_unique<ScopedEnv>("HTTPS_PROXY", std::nullopt));
    // gsettings that logs each call.
    auto real = base::LookPath("gsettings");
    haveGsettings_ = static_cast<bool>(real);
    if (real) {
      script("gsettings", "echo \"$*\" >> " + log("gsettings") + "\nexec " + *real + " \"$@\"\n");
    }
    script("xdg-open", "echo \"$*\" >> " + log("xdg-open") + "\n");
    oldPath_ = new std::string(base::GetPath());
    base::SetPath(base::JoinPath(r, "bin") + ":" + *oldPath_);
  }
  static void TearDownTestSuite() {
    base::SetPath(*oldPath_);
    // Checks still running read the environment: let them end first.
    std::this_thread::sleep_for(1500ms);
    delete env_;
    delete oldPath_;
    delete root_;
  }
  static void script(const std::string& name, const std::string& body) {
    const std::string path = base::JoinPath(root_->path(), "bin/" + name);
    ASSERT_TRUE(base::WriteFileAtomic(path, "#!/bin/sh\n" + body, 0755));
  }
  static std::string log(const std::string& name) {
    return base::JoinPath(root_->path(), name + ".log");
  }
  static std::string home() { return base::JoinPath(root_->path(), "home"); }

  void SetUp() override {
    (void)base::RemoveAll(base::JoinPath(home(), ".pki"));
    for (const char* l : {"gsettings", "xdg-open", "gnome-control-center"}) {
      (void)base::RemoveAll(log(l));
    }
    dir_ = std::make_unique<base::TempDir>(std::move(*base::TempDir::Make("proxy-setup-case")));
    prefs_ = std::make_unique<prefs::Manager>(prefs::Folders{
        base::JoinPath(dir_->path(), "config"), base::JoinPath(dir_->path(), "legacy")});
    makePage({"192.168.1.20", "10.0.0.5"});
  }
  void TearDown() override {
    if (svc_->Running()) (void)svc_->Stop();
    page_->Close();
    (void)releaseSystemStore();  // a test that stopped early leaves no check waiting on it
    waitIdle();
  }
  void makePage(std::vector<std::string> lan) {
    if (page_) waitIdle();
    mitm::ServiceOptions o;
    o.LANAddrs = [lan] { return lan; };
    svc_ = mitm::Service::NewService(base::JoinPath(dir_->path(), "ca"), o);
    page_ = NewProxyPage(
        svc_.get(), nullptr, [this](const base::Error& e) { errors_.push_back(e.Message()); },
        [this](const std::string& t) { toasts_.push_back(t); }, [this] { ++settingsOpened_; },
        nullptr, nullptr, prefs_.get());
    guide_ = page_->setup;
  }
  // Until no check or trust change runs.
  void waitIdle() {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end;) {
      {
        std::lock_guard lock(page_->setup->s->mu);
        if (!page_->setup->s->checking && !page_->setup->s->busy) return;
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the guide stayed busy";
  }
  // A system store of this test's own, holding the root when one is given.
  void systemStore(const mitm::CA* ca) {
    const std::string store = base::JoinPath(dir_->path(), "system-certs");
    (void)base::RemoveAll(store);
    ASSERT_TRUE(base::MkdirAll(store));
    if (ca) {
      ASSERT_TRUE(base::WriteFileAtomic(base::JoinPath(store, "ca-certificates.crt"),
                                        ca->CertPEM()));
    }
    std::lock_guard lock(guide_->s->mu);
    guide_->s->systemCertDir = store;
  }
  void systemStore(const mitm::CA& ca) { systemStore(&ca); }
  // A system store whose bundle is a named pipe: a check reading it waits until
  // releaseSystemStore, however long the test takes meanwhile.
  void heldSystemStore() {
    const std::string store = base::JoinPath(dir_->path(), "held-certs");
    ASSERT_TRUE(base::MkdirAll(store));
    ASSERT_EQ(::mkfifo(base::JoinPath(store, "ca-certificates.crt").c_str(), 0600), 0);
    std::lock_guard lock(guide_->s->mu);
    guide_->s->systemCertDir = store;
  }
  // Hands a check waiting on the held store an empty bundle; false when no check comes to read
  // it.
  bool releaseSystemStore() {
    const std::string pipe = base::JoinPath(dir_->path(), "held-certs/ca-certificates.crt");
    if (!base::Exists(pipe)) return false;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end;) {
      // Opening for writing fails at once (ENXIO) while no reader waits.
      if (int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) {
        ::close(fd);
        return true;
      }
      {
        std::lock_guard lock(guide_->s->mu);
        if (!guide_->s->checking) return false;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  void recheckAndWait() {
    waitIdle();
    guide_->recheck();
    waitIdle();
  }
  void setConfig(const std::function<void(domain::ProxyConfig&)>& change) {
    auto cfg = prefs_->GetGlobalConfig();
    change(cfg.Spec.Proxy);
    ASSERT_TRUE(prefs_->UpdateGlobalConfig(cfg));
  }
  void gsettings(const std::string& schema, const std::string& key, const std::string& value) {
    auto r = base::RunCommand(base::Context::Background(),
                              base::Command("gsettings", {"set", schema, key, value}));
    ASSERT_TRUE(r && r->code == 0);
  }
  std::unique_ptr<Driver> bodyDriver() {
    return std::make_unique<Driver>(
        [this](zui::Ctx& c) { return zui::Column(guide_->body(c))->Grow(1); }, 900, 2400);
  }
  static std::string drawn(const Driver& d) {
    std::string out;
    for (const auto& t : d.Texts()) out += t.text + "\n";
    return out;
  }
  static bool has(const Driver& d, const std::string& s) {
    // Paragraphs wrap: compare with line breaks read as blanks.
    std::string all = drawn(d);
    for (char& c : all) {
      if (c == '\n') c = ' ';
    }
    return all.find(s) != std::string::npos;
  }
  void click(Driver& d, const std::string& text) {
    const auto* t = d.FindText(text);
    ASSERT_NE(t, nullptr) << text;
    d.Click(t->x + 4, t->top + 4);
  }
  static size_t lines(const std::string& path) {
    auto r = base::ReadFile(path);
    if (!r) return 0;
    size_t n = 0;
    for (char c : *r) n += c == '\n';
    return n;
  }

  static base::TempDir* root_;
  static std::vector<std::unique_ptr<ScopedEnv>>* env_;
  static std::string* oldPath_;
  static bool haveGsettings_;
  testsupport::HeldPort heldPort_;
  std::unique_ptr<base::TempDir> dir_;
  std::unique_ptr<prefs::Manager> prefs_;
  std::unique_ptr<mitm::Service> svc_;
  ProxyPtr page_;
  std::shared_ptr<proxySetup> guide_;
  std::vector<std::string> errors_;
  std::vector<std::string> toasts_;
  int settingsOpened_ = 0;
};
base::TempDir* ProxySetupTest::root_ = nullptr;
std::vector<std::unique_ptr<ScopedEnv>>* ProxySetupTest::env_ = nullptr;
std::string* ProxySetupTest::oldPath_ = nullptr;
bool ProxySetupTest::haveGsettings_ = false;

// The check runs programs and reads the certificate: a page that was never shown starts none.
TEST_F(ProxySetupTest, TheFirstCheckWaitsForThePagesFirstDisplay) {
  if (!haveGsettings_) GTEST_SKIP() << "gsettings missing: run scripts/setup";
  ASSERT_TRUE(svc_->EnsureCA());
  makePage({});
  (void)base::RemoveAll(log("gsettings"));
  std::this_thread::sleep_for(200ms);
  {
    std::lock_guard lock(guide_->s->mu);
    EXPECT_FALSE(guide_->s->checking || guide_->s->checked);
  }
  EXPECT_EQ(lines(log("gsettings")), 0u);
  Driver page([this](zui::Ctx& c) { return page_->Layout(c); }, 1400, 900);
  page.Frame();
  page.Frame();
  waitIdle();
  {
    std::lock_guard lock(guide_->s->mu);
    EXPECT_TRUE(guide_->s->checked);
  }
  const size_t once = lines(log("gsettings"));
  EXPECT_GT(once, 0u);
  // Later frames start no other check.
  page.Frame();
  waitIdle();
  EXPECT_EQ(lines(log("gsettings")), once);
}

TEST_F(ProxySetupTest, BeforeTheFirstCheckEnds) {
  if (!haveGsettings_) GTEST_SKIP() << "gsettings missing: run scripts/setup";
  auto ca = svc_->EnsureCA();
  ASSERT_TRUE(ca);
  if (base::LookPath("certutil")) {
    ASSERT_TRUE(mitm::InstallTrust(base::Context::Background(), **ca));
  }
  waitIdle();
  (void)base::RemoveAll(log("gsettings"));
  makePage({});
  heldSystemStore();
  Driver page([this](zui::Ctx& c) { return page_->Layout(c); }, 1400, 900);
  page.Frame();
  auto tip = page.State<zui::tooltipState>("proxy-setup#tip");
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->text, "Some setup steps are left");  // shown with the icon "shield-alert"
  auto d = bodyDriver();
  d->Frame();
  EXPECT_TRUE(has(*d, "Checking\u2026"));
  EXPECT_NE(d->State<zui::spinnerState>("proxy-setup-spin"), nullptr);
  EXPECT_NE(d->FindText("Trust certificate"), nullptr);
  EXPECT_FALSE(guide_->ready());
  // "Check again" while the check runs starts none.
  click(*d, "Check again");
  click(*d, "Check again");
  ASSERT_TRUE(releaseSystemStore()) << "no check read the system store";
  waitIdle();
  const size_t one = lines(log("gsettings"));
  systemStore(nullptr);
  recheckAndWait();
  const size_t perCheck = lines(log("gsettings")) - one;
  EXPECT_EQ(one, perCheck) << "one check ran while the first was running";
  d->Repaint();
  EXPECT_FALSE(has(*d, "Checking\u2026"));
  EXPECT_NE(d->FindText("Finish the steps below to capture HTTPS"), nullptr);
  if (base::LookPath("certutil")) EXPECT_NE(d->FindText("Remove trust"), nullptr);
}

TEST_F(ProxySetupTest, PortsOutsideTheRangeMean9090) {
  ASSERT_TRUE(svc_->EnsureCA());
  recheckAndWait();
  for (int64_t port : {0, -1, 70000}) {
    setConfig([&](domain::ProxyConfig& p) {
      p.Port = port;
      p.AllowLAN = true;
    });
    auto d = bodyDriver();
    d->Frame();
    EXPECT_TRUE(has(*d, "set both the HTTP and HTTPS proxy to 127.0.0.1:9090.")) << port;
    EXPECT_TRUE(has(*d, "export HTTP_PROXY=http://127.0.0.1:9090 HTTPS_PROXY=http://127.0.0.1:9090")) << drawn(*d);
    size_t ports = 0;
    for (const auto& t : d->Texts()) ports += t.text == "9090";
    EXPECT_EQ(ports, 2u) << port;  // one Port row per LAN address
    EXPECT_EQ(std::count_if(d->Texts().begin(), d->Texts().end(),
                            [](const auto& t) { return t.text == "Server"; }),
              2);
  }
}

// A running proxy always has a certificate (starting makes one, and it cannot be deleted while
// the proxy runs), so this is the stopped proxy.
TEST_F(ProxySetupTest, WithoutACertificateNothingIsReady) {
  recheckAndWait();
  EXPECT_FALSE(guide_->ready());
  auto d = bodyDriver();
  d->Frame();
  EXPECT_NE(d->FindText("1. Create Tavlen's certificate"), nullptr);
  EXPECT_NE(d->FindText("Create the certificate first."), nullptr);
  EXPECT_FALSE(has(*d, "For terminal tools"));
  EXPECT_NE(d->FindText("The proxy is off."), nullptr);

  click(*d, "Create certificate");
  EXPECT_TRUE(svc_->CA());
  waitIdle();
  d->Repaint();
  EXPECT_NE(d->FindText("1. Tavlen's certificate"), nullptr);
  EXPECT_TRUE(has(*d, "For terminal tools"));

  setConfig([this](domain::ProxyConfig& p) { p.Port = heldPort_.Number(); });
  click(*d, "Start proxy");
  waitIdle();
  d->Repaint();
  EXPECT_TRUE(svc_->Running());
  EXPECT_TRUE(has(*d, "Listening on 127.0.0.1:"));
}

TEST_F(ProxySetupTest, TrustedAndRunningIsReadyWhateverTheSystemProxy) {
  if (!base::LookPath("certutil") || !haveGsettings_) GTEST_SKIP() << "run scripts/setup";
  auto ca = svc_->EnsureCA();
  ASSERT_TRUE(ca);
  ASSERT_TRUE(mitm::InstallTrust(base::Context::Background(), **ca));
  const int port = heldPort_.Number();
  setConfig([&](domain::ProxyConfig& p) { p.Port = port; });
  gsettings("org.gnome.system.proxy.https", "host", "10.1.1.1");
  gsettings("org.gnome.system.proxy.https", "port", "3128");
  gsettings("org.gnome.system.proxy", "mode", "manual");
  systemStore(**ca);
  page_->Start();
  waitIdle();
  EXPECT_TRUE(guide_->ready());
  auto d = bodyDriver();
  d->Frame();
  EXPECT_NE(d->FindText("Ready to capture HTTPS"), nullptr);
  Driver header([this](zui::Ctx& c) { return page_->Layout(c); }, 1400, 900);
  header.Frame();
  EXPECT_EQ(header.State<zui::tooltipState>("proxy-setup#tip")->text, "Ready to capture HTTPS");
  EXPECT_NE(d->FindText("Tavlen never changes your network settings itself."), nullptr);

  // The page's first layout started a check of its own; "Check again" while it runs starts
  // none, and that check may have read the setting before the change below.
  waitIdle();
  gsettings("org.gnome.system.proxy.https", "host", "127.0.0.1");
  gsettings("org.gnome.system.proxy.https", "port", std::to_string(port));
  click(*d, "Check again");
  waitIdle();
  d->Repaint();
  EXPECT_TRUE(has(*d, "This computer's proxy setting points to Tavlen"));
  gsettings("org.gnome.system.proxy", "mode", "none");
}

// The status line and the trust card say which store trusts the certificate, and show the
// commands for the stores that don't: the system store's (root) and one shell's.
TEST_F(ProxySetupTest, TrustStatusNamesEachStore) {
  if (!base::LookPath("certutil")) GTEST_SKIP() << "certutil missing: run scripts/setup";
  auto ca = svc_->EnsureCA();
  ASSERT_TRUE(ca);
  setConfig([this](domain::ProxyConfig& p) { p.Port = heldPort_.Number(); });
  page_->Start();
  waitIdle();
  const std::string db = "Your certificate database (~/.pki/nssdb)";
  const std::string sys = "The system store (/etc/ssl/certs)";
  struct Case {
    bool database, system;
    std::string status;
    std::vector<std::string> shown, hidden;
  } cases[] = {
      {false, false, "Finish the steps below to capture HTTPS",
       {db + " doesn't trust it", sys + " doesn't have it", "Trust certificate",
        "certutil -d sql:$HOME/.pki/nssdb", "update-ca-certificates", "needs root",
        "Or only for the tools started from one shell:", "NODE_EXTRA_CA_CERTS=",
        "REQUESTS_CA_BUNDLE="},
       {"Remove trust"}},
      {true, false, "Ready for browsers, not command-line tools",
       {db + " trusts it", sys + " doesn't have it", "Remove trust", "update-ca-certificates",
        "Or only for the tools started from one shell:"},
       {"Trust certificate", "certutil -d"}},
      {false, true, "Ready for command-line tools, not browsers",
       {db + " doesn't trust it", sys + " has it", "Trust certificate", "certutil -d"},
       {"update-ca-certificates", "Or only for the tools started from one shell:"}},
      {true, true, "Ready to capture HTTPS",
       {"Both stores of this computer trust Tavlen's certificate.", db + " trusts it",
        sys + " has it", "Remove trust"},
       {"Trust certificate", "certutil -d", "update-ca-certificates",
        "Or only for the tools started from one shell:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    (void)base::RemoveAll(base::JoinPath(home(), ".pki"));
    if (c.database) ASSERT_TRUE(mitm::InstallTrust(base::Context::Background(), **ca));
    systemStore(c.system ? ca->get() : nullptr);
    recheckAndWait();
    auto d = bodyDriver();
    d->Frame();
    EXPECT_NE(d->FindText(c.status), nullptr) << drawn(*d);
    for (const auto& s : c.shown) EXPECT_TRUE(has(*d, s)) << s;
    for (const auto& s : c.hidden) EXPECT_FALSE(has(*d, s)) << s;
    Driver header([this](zui::Ctx& ctx) { return page_->Layout(ctx); }, 1400, 900);
    header.Frame();
    EXPECT_EQ(header.State<zui::tooltipState>("proxy-setup#tip")->text,
              c.database || c.system ? c.status : "Some setup steps are left");
  }
}

TEST_F(ProxySetupTest, HomeRelativePathsAndCopyPath) {
  struct Case {
    std::string path, want;
  };
  const std::string h = home();
  for (const Case& c : std::vector<Case>{
           {h + "/.config/tavlen/proxy/ca-cert.pem", "~/.config/tavlen/proxy/ca-cert.pem"},
           {h, "~"},
           {h + "-other/ca-cert.pem", h + "-other/ca-cert.pem"},
           {"/etc/ca-cert.pem", "/etc/ca-cert.pem"},
       }) {
    EXPECT_EQ(homeRelative(c.path), c.want) << c.path;
  }
  {
    ScopedEnv none("HOME", "");
    EXPECT_EQ(homeRelative(h + "/x"), h + "/x");
  }

  ASSERT_TRUE(svc_->EnsureCA());
  auto d = bodyDriver();
  d->Frame();
  const std::string path = (*svc_->CA())->CertPath();
  click(*d, "Copy path");
  EXPECT_EQ(d->Clipboard().Get(), path);
  EXPECT_EQ(toasts_, (std::vector<std::string>{"Copied"}));
  d->RemoveClipboard();
  click(*d, "Copy path");
  EXPECT_EQ(toasts_.size(), 1u);

  // "Show file" hands the certificate's folder to the desktop's opener.
  click(*d, "Show file");
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       lines(log("xdg-open")) == 0 && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(*base::ReadFile(log("xdg-open")), base::JoinPath(dir_->path(), "ca") + "\n");
}

TEST_F(ProxySetupTest, NetworkSettingsOnlyWhereTheProgramExists) {
  auto d = bodyDriver();
  d->Frame();
  click(*d, "Open Network settings");  // no such program: nothing happens
  EXPECT_TRUE(errors_.empty());
  script("gnome-control-center", "echo \"$*\" >> " + log("gnome-control-center") + "\n");
  click(*d, "Open Network settings");
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       lines(log("gnome-control-center")) == 0 && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(10ms);
  }
  (void)base::RemoveAll(base::JoinPath(root_->path(), "bin/gnome-control-center"));
  EXPECT_EQ(*base::ReadFile(log("gnome-control-center")), "network\n");
}

TEST_F(ProxySetupTest, DevicesStepFollowsTheLanSetting) {
  auto d = bodyDriver();
  d->Frame();
  EXPECT_TRUE(has(*d, "allow devices on your local network"));
  setConfig([](domain::ProxyConfig& p) {
    p.AllowLAN = true;
    p.Port = 8111;
  });
  d->Repaint();
  EXPECT_NE(d->FindText("192.168.1.20"), nullptr);
  EXPECT_NE(d->FindText("10.0.0.5"), nullptr);
  EXPECT_TRUE(has(*d, "Then open http://tavlen-proxy.invalid in the device's browser."));
  makePage({});
  auto none = bodyDriver();
  none->Frame();
  EXPECT_TRUE(has(*none, "This computer isn't on a network other devices can reach."));
}

TEST_F(ProxySetupTest, OpenSettingsClosesTheGuideFirst) {
  Driver d([this](zui::Ctx& c) { return page_->Layout(c); }, 1400, 1000);
  d.Frame();
  click(d, "Setup");
  ASSERT_TRUE(d.Ctx().Dialogs()->Open());
  EXPECT_NE(d.FindText("Proxy setup"), nullptr);
  // The last card lies below the dialog's fold: scroll to it.
  const auto* title = d.FindText("Proxy setup");
  d.Move(title->x + 100, title->top + 300);
  for (int i = 0; i < 40; ++i) d.Wheel(-200);
  click(d, "Open settings");
  EXPECT_FALSE(d.Ctx().Dialogs()->Open());
  EXPECT_EQ(settingsOpened_, 1);
}

TEST_F(ProxySetupTest, AFailedTrustChangeIsReportedOnce) {
  if (!base::LookPath("certutil")) GTEST_SKIP() << "certutil missing: run scripts/setup";
  ASSERT_TRUE(svc_->EnsureCA());
  ASSERT_TRUE(base::WriteFileAtomic(base::JoinPath(home(), ".pki"), "not a folder"));
  recheckAndWait();
  Driver d([this](zui::Ctx& c) { return page_->Layout(c); }, 1400, 2400);
  d.Frame();
  click(d, "Setup");
  click(d, "Trust certificate");
  waitIdle();
  // The header's button and the guide's body are both laid out in this frame.
  d.Repaint();
  d.Repaint();
  ASSERT_EQ(errors_.size(), 1u);
  // The certificate database's folder cannot be made.
  EXPECT_EQ(errors_[0].rfind("couldn't change the certificate's trust: mkdir ", 0), 0u)
      << errors_[0];
}

TEST_F(ProxySetupTest, ReplacingTheCertificateRunsInTheBackground) {
  if (!base::LookPath("certutil")) GTEST_SKIP() << "certutil missing: run scripts/setup";
  auto old = svc_->EnsureCA();
  ASSERT_TRUE(old);
  ASSERT_TRUE(mitm::InstallTrust(base::Context::Background(), **old));
  const std::string oldPrint = (*old)->Fingerprint();
  recheckAndWait();
  Driver d([this](zui::Ctx& c) { return page_->Layout(c); }, 1400, 2400);
  d.Frame();
  click(d, "Setup");
  click(d, "Replace\u2026");
  EXPECT_NE(d.FindText("Replace the certificate?"), nullptr);
  click(d, "Yes");
  // The click returned while the work runs: frames keep coming until it ends.
  int frames = 0;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < end;) {
    d.Repaint();
    ++frames;
    auto now = svc_->CA();
    bool busy;
    {
      std::lock_guard lock(guide_->s->mu);
      busy = guide_->s->busy || guide_->s->checking;
    }
    if (now && (*now)->Fingerprint() != oldPrint && !busy) break;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GT(frames, 1);
  auto fresh = svc_->CA();
  ASSERT_TRUE(fresh);
  EXPECT_NE((*fresh)->Fingerprint(), oldPrint);
  EXPECT_FALSE(mitm::TrustedInDatabase((*old)->CertDER(), (*old)->Name()));
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace tavlen::pages
