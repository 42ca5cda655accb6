// The proxy setup guide in the window, on a fresh home folder: certificate, trust in the user's
// certificate database (certutil), the proxy, and the desktop's proxy setting (gsettings).

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/context.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "internal/mitm/ca.hpp"
#include "internal/mitm/service.hpp"
#include "internal/prefs/manager.hpp"
#include "tests/support/held_port.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/app.hpp"
#include "ui/pages/proxy.hpp"
#include "ui/pages/proxysetup.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/input/key.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui {
namespace {

namespace zui = zelk::ui;
using namespace std::chrono_literals;
using testsupport::ScopedEnv;
using zelk::uitest::Driver;

base::ProcessResult run(const std::string& program, std::vector<std::string> args) {
  base::Command cmd(program, std::move(args));
  cmd.env = {"http_proxy=", "https_proxy=", "HTTP_PROXY=", "HTTPS_PROXY=", "NO_PROXY=",
             "no_proxy="};
  auto r = base::RunCommand(base::Context::Background(), cmd);
  EXPECT_TRUE(r);
  return r ? *r : base::ProcessResult{};
}

class ProxySetupFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!base::LookPath("certutil") || !base::LookPath("gsettings")) {
      GTEST_SKIP() << "certutil or gsettings missing: run scripts/setup";
    }
    https_ = testsupport::ServerPort("http_server", "https");
    if (!https_) GTEST_SKIP() << "run through ctest: needs the http_server fixture";
    home_ = std::make_unique<base::TempDir>(std::move(*base::TempDir::Make("setup-flow-home")));
    // Before the application starts any thread.
    env_.push_back(std::make_unique<ScopedEnv>("HOME", home_->path()));
    env_.push_back(std::make_unique<ScopedEnv>("GSETTINGS_BACKEND", "keyfile"));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", home_->path() + "/.config"));
    env_.push_back(std::make_unique<ScopedEnv>("https_proxy", std::nullopt));
    env_.push_back(std::make_unique<ScopedEnv>("HTTPS_PROXY", std::nullopt));
    auto cert = base::ReadFile(testsupport::ServersDir() + "/cert.pem");
    ASSERT_TRUE(cert);
    t_ = std::make_unique<testkit::TestApp>();
    t_->proxyRoots = {*cert};
    App& app = t_->Build();
    ASSERT_FALSE(app.initErr);
    port_ = heldPort_.Number();
    auto cfg = t_->prefs().GetGlobalConfig();
    cfg.Spec.Proxy.Port = port_;
    ASSERT_TRUE(t_->prefs().UpdateGlobalConfig(cfg));
    d_ = std::make_unique<Driver>(app, 1400, 1000);
    d_->Frame();
  }
  void TearDown() override {
    if (t_) {
      t_->app().Close();
      waitIdle();
      d_.reset();
      t_.reset();
    }
  }
  pages::proxySetup& guide() { return *t_->app().proxyPage->setup; }
  void waitIdle() {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end;) {
      {
        std::lock_guard lock(guide().s->mu);
        if (!guide().s->checking && !guide().s->busy) break;
      }
      std::this_thread::sleep_for(10ms);
    }
    d_->Repaint();
  }
  // The last drawn text wins: the dialog paints over the page, which may show the same label.
  void click(const std::string& text) {
    const zelk::uitest::DrawnText* hit = nullptr;
    for (const auto& t : d_->Texts()) {
      if (t.text == text) hit = &t;
    }
    ASSERT_NE(hit, nullptr) << text;
    d_->Click(hit->x + 4, hit->top + 4);
  }
  bool drawn(const std::string& s) { return d_->FindText(s) != nullptr; }
  // Where the last drawn copy of the text is (the dialog's, over the page's).
  float lastTop(const std::string& text) {
    float top = -1;
    for (const auto& t : d_->Texts()) {
      if (t.text == text) top = t.top;
    }
    return top;
  }
  // The wheel over the middle of the window (the dialog): below zero scrolls down.
  void scroll(float dy) {
    d_->Move(700, 500);
    d_->Wheel(dy);
    d_->RunUntilIdle(20);
    d_->Repaint();
  }

  std::unique_ptr<base::TempDir> home_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  testsupport::HeldPort heldPort_;
  std::unique_ptr<testkit::TestApp> t_;
  std::unique_ptr<Driver> d_;
  std::optional<int> https_;
  int port_ = 0;
};

TEST_F(ProxySetupFlow, EveryStepDoneFromTheGuide) {
  App& app = t_->app();
  app.navIndex = navProxy;
  waitIdle();
  click("Setup");
  ASSERT_TRUE(d_->Ctx().Dialogs()->Open());
  click("Create certificate");
  waitIdle();
  ASSERT_TRUE(app.mitm->CA());
  // The system store is one of this test's own, empty until the user runs its command.
  const std::string store = base::JoinPath(home_->path(), "system-certs");
  ASSERT_TRUE(base::MkdirAll(store));
  {
    std::lock_guard lock(guide().s->mu);
    guide().s->systemCertDir = store;
  }
  click("Trust certificate");
  waitIdle();
  ASSERT_TRUE(drawn("Remove trust")) << "not trusted";
  // The trust card still shows the system store's commands: step 3 is further down, below the
  // dialog's fold until the wheel brings it up.
  for (int i = 0; i < 20 && lastTop("Start proxy") > 700; ++i) scroll(-2);
  click("Start proxy");
  waitIdle();
  ASSERT_TRUE(app.mitm->Running());
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"host", "127.0.0.1"}, {"port", std::to_string(port_)}}) {
    ASSERT_EQ(run("gsettings", {"set", "org.gnome.system.proxy.https", key, value}).code, 0);
  }
  ASSERT_EQ(run("gsettings", {"set", "org.gnome.system.proxy", "mode", "manual"}).code, 0);
  for (int i = 0; i < 30; ++i) scroll(2);  // back to the status line
  click("Check again");
  waitIdle();
  // Browsers trust it; command-line tools read the system store, which doesn't have it yet.
  EXPECT_TRUE(drawn("Ready for browsers, not command-line tools"));
  EXPECT_TRUE(guide().ready());
  ASSERT_TRUE(base::WriteFileAtomic(base::JoinPath(store, "ca-certificates.crt"),
                                    (*app.mitm->CA())->CertPEM()));
  click("Check again");
  waitIdle();
  EXPECT_TRUE(drawn("Ready to capture HTTPS"));
  EXPECT_TRUE(guide().ready());
  // Steps 1 to 4 done, 5 optional: no step asks for anything.
  EXPECT_FALSE(drawn("Trust certificate"));
  EXPECT_FALSE(drawn("Create certificate"));
  EXPECT_FALSE(drawn("Start proxy"));
  EXPECT_FALSE(drawn("Open Network settings"));
  auto tip = d_->State<zui::tooltipState>("proxy-setup#tip");
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->text, "Ready to capture HTTPS");  // the header's "shield-check"

  // curl trusting only the root as the certificate database holds it.
  auto ca = *app.mitm->CA();
  auto exported = run("certutil", {"-L", "-a", "-d", "sql:" + home_->path() + "/.pki/nssdb",
                                   "-n", ca->Name()});
  ASSERT_EQ(exported.code, 0) << exported.err;
  const std::string pem = base::JoinPath(home_->path(), "exported.pem");
  ASSERT_TRUE(base::WriteFileAtomic(pem, exported.out));
  auto fetched = run("curl", {"-sS", "--max-time", "20", "--cacert", pem, "-x",
                              "http://127.0.0.1:" + std::to_string(port_),
                              "https://localhost:" + std::to_string(*https_) + "/echo"});
  EXPECT_EQ(fetched.code, 0) << fetched.err;
  EXPECT_NE(fetched.out.find("\"method\": \"GET\""), std::string::npos) << fetched.out;
  (void)run("gsettings", {"set", "org.gnome.system.proxy", "mode", "none"});
}

// Keyboard only: the palette opens the guide and Escape closes it. The toolkit's buttons take
// no keys, so the guide's buttons need the pointer.
TEST_F(ProxySetupFlow, PaletteOpensTheGuide) {
  d_->Key(zelk::input::Key::K, zelk::input::kModCtrl);
  d_->Type("Proxy: Setup guide");
  d_->Key(zelk::input::Key::Enter);
  d_->RunUntilIdle(50);
  EXPECT_EQ(t_->app().navIndex, navProxy);
  ASSERT_TRUE(d_->Ctx().Dialogs()->Open());
  EXPECT_TRUE(drawn("Proxy setup"));
  d_->Key(zelk::input::Key::Escape);
  EXPECT_FALSE(d_->Ctx().Dialogs()->Open());
}

// Opened from the page's button, with a button of the guide pressed since: Escape still closes it.
TEST_F(ProxySetupFlow, EscapeClosesTheGuideOpenedFromThePage) {
  t_->app().navIndex = navProxy;
  d_->RunUntilIdle(20);
  d_->Repaint();
  click("Setup");
  d_->RunUntilIdle(50);
  ASSERT_TRUE(d_->Ctx().Dialogs()->Open());
  waitIdle();
  d_->Key(zelk::input::Key::Escape);
  d_->RunUntilIdle(20);
  EXPECT_FALSE(d_->Ctx().Dialogs()->Open());
}

}  // namespace
}  // namespace tavlen::ui
