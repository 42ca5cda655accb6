// The Proxy page in the window: the real capture service started from the page, curl as the
// client and the project's HTTP test server behind it.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/context.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "internal/mitm/service.hpp"
#include "internal/prefs/manager.hpp"
#include "tests/support/echo.hpp"
#include "tests/support/held_port.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/app.hpp"
#include "ui/pages/proxy.hpp"
#include "ui/pages/proxysetup.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/input/key.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/file_dialog/file_dialog.hpp"
#include "zelk/ui/overlay/commands.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui {
namespace {

namespace zui = zelk::ui;
using namespace std::chrono_literals;
using zelk::uitest::Driver;

class ProxyFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    http_ = testsupport::ServerPort("http_server", "http");
    https_ = testsupport::ServerPort("http_server", "https");
    if (!http_ || !https_) GTEST_SKIP() << "run through ctest: needs the http_server fixture";
    auto cert = base::ReadFile(testsupport::ServersDir() + "/cert.pem");
    ASSERT_TRUE(cert);
    t_.proxyRoots = {*cert};
    App& app = t_.Build();
    ASSERT_FALSE(app.initErr);
    ASSERT_NE(app.proxyPage, nullptr);
    port_ = heldPort_.Number();
    auto cfg = t_.prefs().GetGlobalConfig();
    cfg.Spec.Proxy.Port = port_;
    ASSERT_TRUE(t_.prefs().UpdateGlobalConfig(cfg));
    d_ = std::make_unique<Driver>(app, 1600, 1000);
    d_->Frame();
  }
  void TearDown() override {
    if (d_) {
      t_.app().Close();
      d_.reset();
    }
  }
  App& app() { return t_.app(); }
  pages::Proxy& page() { return *app().proxyPage; }
  void click(const std::string& text) {
    const auto* t = d_->FindText(text);
    ASSERT_NE(t, nullptr) << text;
    d_->Click(t->x + 4, t->top + 4);
  }
  base::ProcessResult curl(std::vector<std::string> args) {
    std::vector<std::string> all = {
        "-sS", "--http1.1", "--max-time", "90",
        "-o",  "/dev/null", "-x",         "http://127.0.0.1:" + std::to_string(port_)};
    all.insert(all.end(), args.begin(), args.end());
    base::Command cmd("curl", all);
    cmd.env = {
        "http_proxy=", "https_proxy=", "HTTP_PROXY=", "HTTPS_PROXY=", "NO_PROXY=", "no_proxy="};
    auto r = base::RunCommand(base::Context::Background(), cmd);
    EXPECT_TRUE(r);
    return r ? *r : base::ProcessResult{};
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(*http_) + path;
  }
  // Frames until n flows are finished and named and the list has taken the store's last change.
  // The proxy and its look-ups run beside the test, so the guard is generous.
  [[nodiscard]] bool settle(size_t n) {
    const auto end = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < end) {
      const uint64_t version = app().mitm->Store().Version();
      auto snap = app().mitm->Store().Snapshot();
      bool ready = snap.size() >= n;
      for (const auto& f : snap) {
        ready = ready && f->State != mitm::StateOpen &&
                (f->Tunnel || !f->App.empty() || f->State == mitm::StateError);
      }
      d_->Advance(200ms);
      d_->Repaint();
      if (ready && page().seenVersion == version && !page().dirty) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  zui::TreeNodePtr treeNode(const std::string& group, const std::string& label) {
    for (const auto& g : page().tree->Root()->Children) {
      if (g->Label != group) continue;
      for (const auto& c : g->Children) {
        if (c->Label == label) return c;
      }
    }
    return nullptr;
  }
  void choose(const zui::TreeNodePtr& n, const std::string& label) {
    for (const auto& m : page().treeMenu(n)) {
      if (m.Label == label) return m.OnSelect();
    }
    ADD_FAILURE() << "no item " << label;
  }
  void palette(const std::string& title) {
    d_->Key(zelk::input::Key::K, zelk::input::kModCtrl);
    d_->Type(title);
    d_->Key(zelk::input::Key::Enter);
    d_->RunUntilIdle(50);
  }
  zui::CommandPtr command(const std::string& id) {
    for (auto& c : app().commandTable(d_->Ctx())) {
      if (c->id == id) return c;
    }
    return nullptr;
  }

  testsupport::HeldPort heldPort_;
  testkit::TestApp t_;
  std::optional<int> http_, https_;
  int port_ = 0;
  std::unique_ptr<Driver> d_;
};

TEST_F(ProxyFlow, CapturesCurlTrafficAndFilters) {
  app().navIndex = navProxy;
  d_->Repaint();
  click("Start");
  ASSERT_TRUE(app().mitm->Running());
  const std::string caCert = base::JoinPath(t_.configDir(), "proxy/ca-cert.pem");
  curl({"-H", "Content-Type: application/json", "--data-raw", "{\"a\":1}", url("/echo")});
  curl({url("/status/404")});
  curl({url("/typed?ct=text/html&body=%3Cp%3Ehi%3C/p%3E")});
  curl({url("/typed?ct=image/png&b64=iVBORw0KGgo=")});
  auto tls = curl({"--cacert", caCert, "https://localhost:" + std::to_string(*https_) + "/echo"});
  EXPECT_EQ(tls.code, 0) << tls.err;
  testsupport::HeldPort closed;  // nothing listens there
  curl({"http://127.0.0.1:" + std::to_string(closed.Number()) + "/closed"});
  ASSERT_TRUE(settle(6)) << "the captured flows never reached the list";

  const auto& rows = page().table->Rows;
  ASSERT_EQ(rows.size(), 6u);
  std::vector<std::string> statuses, types;
  for (const auto& r : rows) {
    statuses.push_back(r.cell("status"));
    types.push_back(r.cell("type"));
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"Failed", "200", "200", "200", "404", "200"}));
  EXPECT_EQ(types[2], "image");
  EXPECT_EQ(types[3], "html");
  EXPECT_EQ(types[5], "json");
  EXPECT_EQ(rows[1].cell("host"), "localhost");
  EXPECT_EQ(rows[5].cell("app"), "curl");
  EXPECT_EQ(rows[5].cell("method"), "POST");
  EXPECT_NE(treeNode("Apps", "curl"), nullptr);
  EXPECT_NE(treeNode("Domains", "127.0.0.1"), nullptr);
  EXPECT_NE(treeNode("Domains", "localhost"), nullptr);

  // The Errors chip: the 404 and the failure.
  click("Errors");
  d_->Advance(200ms);
  d_->Repaint();
  EXPECT_EQ(page().table->Rows.size(), 2u);
  click("All");

  // A host scope.
  page().activate(treeNode("Domains", "localhost"));
  d_->Advance(200ms);
  d_->Repaint();
  ASSERT_EQ(page().table->Rows.size(), 1u);
  EXPECT_EQ(page().table->Rows[0].cell("path"), "/echo");

  // A pin shows in the tree and in the application state.
  choose(treeNode("Domains", "localhost"), "Pin");
  d_->Advance(200ms);
  d_->Repaint();
  EXPECT_NE(treeNode("Pinned", "localhost"), nullptr);
  EXPECT_EQ(t_.prefs().GetAppState().Spec.Proxy->PinnedHosts,
            (std::vector<std::string>{"localhost"}));

  // Don't decrypt: the next HTTPS request to the host passes through as a tunnel.
  choose(treeNode("Domains", "localhost"), "Don't decrypt this domain");
  EXPECT_EQ(t_.prefs().GetGlobalConfig().Spec.Proxy.IgnoreHosts.back(), "localhost");
  curl({"-k", "https://localhost:" + std::to_string(*https_) + "/echo"});
  ASSERT_TRUE(settle(7)) << "the captured flows never reached the list";
  ASSERT_EQ(page().table->Rows.size(), 2u);
  EXPECT_EQ(page().table->Rows[0].cell("status"), "Tunnel");

  // The command stops the proxy.
  auto stop = command("proxy.stop");
  ASSERT_NE(stop, nullptr);
  ASSERT_TRUE(stop->enabled);
  stop->run();
  EXPECT_FALSE(app().mitm->Running());
}

// Keyboard only: the palette starts the proxy, Tab reaches the search and typing filters. The
// flow table has no keyboard selection, so selecting a row needs the pointer.
TEST_F(ProxyFlow, KeyboardStartsAndFilters) {
  d_->Key(zelk::input::Key::K, zelk::input::kModCtrl);
  d_->Type("Proxy: Start");
  d_->Key(zelk::input::Key::Enter);
  d_->RunUntilIdle();
  EXPECT_EQ(app().navIndex, navProxy);
  ASSERT_TRUE(app().mitm->Running());
  EXPECT_EQ(curl({url("/echo")}).code, 0);
  EXPECT_EQ(curl({url("/status/404")}).code, 0);
  ASSERT_TRUE(settle(2)) << "the captured flows never reached the list";
  ASSERT_EQ(page().table->Rows.size(), 2u);
  for (int i = 0; i < 80 && page().query.empty(); ++i) {
    d_->Key(zelk::input::Key::Tab);
    d_->Type("4");
    if (!page().treeQuery.empty()) d_->Key(zelk::input::Key::Backspace);
  }
  ASSERT_EQ(page().query, "4");
  // "/404" and not "404": the test server's port, in every flow's URL, may hold "404".
  d_->Key(zelk::input::Key::Backspace);
  d_->Type("/404");
  d_->Advance(200ms);
  d_->Repaint();
  ASSERT_EQ(page().table->Rows.size(), 1u);
  EXPECT_EQ(page().table->Rows[0].cell("status"), "404");
}

// A captured JSON POST read in the detail panes, exported, opened as a request and sent again.
class ProxyDetailFlow : public ProxyFlow {};

TEST_F(ProxyDetailFlow, ReadExportOpenAndResend) {
  app().navIndex = navProxy;
  d_->Repaint();
  click("Start");
  ASSERT_TRUE(app().mitm->Running());
  curl({"-H", "Content-Type: application/json", "-H", "X-Trace: t1", "--data-raw",
        "{\"order\":{\"id\":7}}", url("/echo?x=1")});
  ASSERT_TRUE(settle(1)) << "the captured flows never reached the list";
  click("/echo?x=1");
  ASSERT_NE(page().selected(), nullptr);
  d_->Repaint();
  auto text = [&] { return std::string(page().reqEd->Bytes()); };
  EXPECT_NE(text().find("X-Trace: t1\n"), std::string::npos) << text();
  click("Query");
  d_->Repaint();
  EXPECT_EQ(page().reqTab, 1);
  EXPECT_EQ(text(), "x = 1\n");
  click("Body");  // the request's strip comes first
  d_->Repaint();
  EXPECT_EQ(page().reqTab, 2);
  EXPECT_NE(text().find("\"order\": {"), std::string::npos) << text();
  click("Raw");
  d_->Repaint();
  EXPECT_EQ(page().reqTab, 3);
  EXPECT_EQ(text().rfind("POST /echo?x=1 HTTP/1.1\n", 0), 0u) << text();

  // Keyboard: Tab reaches the request's tab strip, Left and Right go through its tabs.
  click("Headers");
  ASSERT_EQ(page().reqTab, 0);
  for (int i = 0; i < 60 && page().reqTab == 0; ++i) {
    d_->Key(zelk::input::Key::Tab);
    d_->Key(zelk::input::Key::Right);
  }
  ASSERT_EQ(page().reqTab, 1);
  d_->Key(zelk::input::Key::Right);
  d_->Key(zelk::input::Key::Right);
  EXPECT_EQ(page().reqTab, 3);
  d_->Key(zelk::input::Key::Left);
  EXPECT_EQ(page().reqTab, 2);

  // Export the list.
  click("Export HAR");
  auto* fd = dynamic_cast<zui::fileDialog*>(d_->Ctx().Files());
  ASSERT_TRUE(fd && fd->Open());
  fd->setDir(t_.root());
  fd->setSaveName("traffic");
  fd->confirm();
  auto har = base::ReadFile(t_.root() + "/traffic.har");
  ASSERT_TRUE(har);
  EXPECT_NE(har->find("/echo?x=1"), std::string::npos);

  // Copy as cURL from the palette.
  palette("Proxy: Copy selected request as cURL");
  EXPECT_EQ(d_->Clipboard().Get().rfind("curl ", 0), 0u) << d_->Clipboard().Get();

  // Open it from the palette: the window goes to the Requests page with the new request's tab.
  palette("Proxy: Open selected request in Tavlen");
  d_->Repaint();
  EXPECT_EQ(app().navIndex, navRequests);
  std::vector<RequestPtr> made;
  for (const auto& r : app().catalog->AllRequests()) {
    if (r->Spec.GetHTTP() && r->Spec.GetHTTP()->URL.find("/echo") != std::string::npos) {
      made.push_back(r);
    }
  }
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(app().ws->ActiveTitle(), made[0]->MetaData.Name);

  // Sent again, it reaches the echo server with the captured method, header and body.
  auto sent = app().sender->Send(made[0].get(), nullptr);
  ASSERT_TRUE(sent.ok()) << sent.Err->Message();
  auto echo = testsupport::ParseEcho(sent.Response->Body);
  EXPECT_EQ(echo.method, "POST");
  EXPECT_EQ(echo.body, "{\"order\":{\"id\":7}}");
  EXPECT_EQ(echo.Values("X-Trace"), (std::vector<std::string>{"t1"}));
}

}  // namespace
}  // namespace tavlen::ui
