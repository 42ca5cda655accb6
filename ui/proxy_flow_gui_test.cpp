// The Proxy page in the real window's frame, painted through the real text engine and renderer
// under Xvfb: screenshots/proxy_page.png, proxy_page_off.png, proxy_setup.png,
// proxy_detail*.png, proxy_failed_row_*.png and proxy_trust_*.png in the build folder.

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
#include "tests/support/upstream/upstream.hpp"
#include "ui/app.hpp"
#include "ui/pages/proxy.hpp"
#include "ui/pages/proxysetup.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/input/key.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::ui {
namespace {

using namespace std::chrono_literals;

// The fixture and the driver both take this size and must agree, or the page would be laid out for
// another area than the one painted.
constexpr int kWidth = 1440;
constexpr int kHeight = 900;

class ProxyFlowGui : public zelk::uitest::GalleryGui {
 protected:
  // The base class supplies the text engine, the icon sheet and Shoot, which the tests below use.
  ProxyFlowGui() : GalleryGui(kWidth, kHeight) {}
};

// Each call makes its own header object, so changing one flow's headers leaves the others alone.
// Add keeps repeated names as separate values.
mitm::SharedHeader headers(std::vector<std::pair<std::string, std::string>> fields) {
  auto h = std::make_shared<base::Header>();
  for (auto& [k, v] : fields) h->Add(k, v);
  return h;
}

// Builds a finished exchange; callers then overwrite fields for the other states. The parameters
// are moved into the flow, so later lines must read f.Scheme, f.Host and f.Path and not the
// emptied parameters.
mitm::Flow flow(int i, std::string method, std::string scheme, std::string host, std::string path,
                int status, std::string kind, std::string app, std::string ct, std::string body) {
  mitm::Flow f;
  f.Method = std::move(method);
  f.Scheme = std::move(scheme);
  f.Host = std::move(host);
  f.Port = f.Scheme == "https" ? "443" : "80";
  f.Path = std::move(path);
  f.URL = f.Scheme + "://" + f.Host + f.Path;
  f.Proto = "HTTP/1.1";
  f.State = mitm::StateDone;
  f.Status = status;
  f.Kind = std::move(kind);
  f.App = std::move(app);
  f.ReqHeader = headers({{"Accept", "*/*"}, {"User-Agent", "curl/7.88.1"}});
  f.RespHeader = headers({{"Content-Type", ct}, {"Server", "demo"}});
  // The size has to be taken before the next line moves the body away.
  f.RespSize = static_cast<int64_t>(body.size());
  f.RespBody = mitm::SharedBytes(std::move(body));
  // A fixed base time keeps the times in the screenshots equal from run to run, and i sets the
  // flows one second apart.
  f.Start = base::Time(std::chrono::seconds(1700000000) + std::chrono::seconds(i));
  // The product is taken before the remainder, so durations vary from 12 to 911 ms: i = 1 gives 49
  // ms, and i = 40 gives 1480 % 900 + 12 = 592 ms.
  f.End = f.Start + std::chrono::milliseconds(12 + 37 * i % 900);
  return f;
}

// Fills the store with twenty flows of mixed kinds, hosts, apps and states, without any network
// traffic. The order matters: tests pick flows by their position in a snapshot, such as 5 for the
// PNG.
void seed(mitm::Store& store) {
  const std::string json = R"({"id":42,"name":"Widget","tags":["a","b"],"price":{"amount":12.5,"currency":"EUR"}})";
  int i = 0;
  auto add = [&](mitm::Flow f) { store.Add(std::move(f)); };
  add(flow(i++, "GET", "https", "api.example.com", "/v1/items?page=1", 200, "json", "curl",
           "application/json", json));
  add(flow(i++, "GET", "https", "api.example.com", "/v1/items/42", 200, "json", "Firefox",
           "application/json", json));
  add(flow(i++, "POST", "https", "api.example.com", "/v1/orders", 201, "json", "Firefox",
           "application/json", R"({"order":7})"));
  add(flow(i++, "GET", "https", "cdn.example.com", "/app.js", 200, "js", "Firefox",
           "text/javascript", "console.log(1)"));
  add(flow(i++, "GET", "https", "cdn.example.com", "/style.css", 200, "css", "Firefox",
           "text/css", "body{}"));
  // The length is given, so the string is exactly the eight bytes of the PNG signature.
  add(flow(i++, "GET", "https", "cdn.example.com", "/logo.png", 200, "image", "Firefox",
           "image/png", std::string("\x89PNG\r\n\x1a\n", 8)));
  add(flow(i++, "GET", "http", "intranet.local", "/", 200, "html", "curl", "text/html",
           "<html><body>hi</body></html>"));
  add(flow(i++, "GET", "https", "api.example.com", "/v1/missing", 404, "json", "curl",
           "application/json", R"({"error":"not found"})"));
  add(flow(i++, "GET", "https", "api.example.com", "/v1/crash", 502, "html", "Firefox",
           "text/html", "<h1>Bad gateway</h1>"));
  // Without the explicit length the string would end at the first zero byte, after four bytes
  // instead of six.
  add(flow(i++, "GET", "https", "fonts.example.com", "/inter.woff2", 200, "font", "Firefox",
           "font/woff2", std::string("wOF2\0\0", 6)));
  add(flow(i++, "POST", "https", "auth.example.com", "/token", 200, "form", "Device 192.168.1.20",
           "application/x-www-form-urlencoded", "a=1"));
  add(flow(i++, "GET", "https", "api.example.com", "/v1/users/me", 304, "json",
           "Device 192.168.1.20", "application/json", ""));
  add(flow(i++, "GET", "https", "feed.example.com", "/rss", 200, "xml", "Thunderbird",
           "application/rss+xml", "<rss/>"));
  add(flow(i++, "GET", "wss", "ws.example.com", "/live", 101, "ws", "Firefox", "", ""));
  mitm::Flow tunnel = flow(i++, "CONNECT", "https", "bank.example.com", "", 0, "tunnel",
                           "Firefox", "", "");
  tunnel.Tunnel = true;
  tunnel.URL = "bank.example.com:443";
  add(tunnel);
  // No response arrived, so the status stays 0 and the error text takes its place.
  mitm::Flow failed = flow(i++, "GET", "http", "down.example.com", "/health", 0, "", "curl", "", "");
  failed.State = mitm::StateError;
  failed.Error = "dial tcp 10.0.0.9:80: connect: connection refused";
  add(failed);
  add(flow(i++, "GET", "https", "api.example.com", "/v1/items?page=2", 200, "json", "curl",
           "application/json", json));
  add(flow(i++, "GET", "https", "cdn.example.com", "/hero.jpg", 200, "image", "Firefox",
           "image/jpeg", "jpg"));
  add(flow(i++, "GET", "https", "api.example.com", "/v1/stats", 200, "json", "Thunderbird",
           "application/json", R"({"n":3})"));
  // Still running, so it has no end time. It starts now because the fixed base time would put the
  // start of a running exchange far in the past.
  mitm::Flow open = flow(i++, "GET", "https", "api.example.com", "/v1/slow", 0, "", "curl", "", "");
  open.State = mitm::StateOpen;
  // The system clock may tick in another unit than base::Time, hence the cast.
  open.Start = std::chrono::time_point_cast<base::Duration>(std::chrono::system_clock::now());
  open.End = {};
  add(open);
}

// Moves the driver on by 600 ms in three steps, as work done in one round can give the next
// something to draw. The last repaint shows what the final round left.
void settle(zelk::uitest::Driver& d) {
  for (int i = 0; i < 3; ++i) {
    d.Advance(200ms);
    d.Repaint();
    d.RunUntilIdle(20);
  }
  d.Repaint();
}

TEST_F(ProxyFlowGui, PageWithTrafficAndStopped) {
  testkit::TestApp t;
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  ASSERT_NE(app.proxyPage, nullptr);
  zelk::uitest::Driver d(app, kWidth, kHeight, engine.get());
  d.Ctx().SetIcons(sheet.get());
  app.navIndex = navProxy;
  settle(d);
  // Shot before the store is filled and with the proxy never started, so it shows the stopped,
  // empty page.
  Shoot(d, "proxy_page_off");

  seed(app.mitm->Store());
  pages::Proxy& page = *app.proxyPage;
  settle(d);
  page.togglePin(pages::scopeKind::Host, "api.example.com");
  page.chips["json"] = true;
  // The chip is set in the map and not by a click, so the page has to be told that its rows are
  // out of date.
  page.dirty = true;
  const auto snap = app.mitm->Store().Snapshot();
  // Rows are addressed by the store's id written as decimal text, not by their position.
  page.rowClicked(std::to_string(snap[0]->ID));
  page.respTab = 1;
  settle(d);
  // Seven seeded flows are JSON on api.example.com, so at least five rows must be left with the
  // pin and the chip set.
  EXPECT_GE(page.table->Rows.size(), 5u);
  Shoot(d, "proxy_page");
  app.Close();
}

// Adds nothing to the fixture; the class of its own gives these tests a suite name by which they
// can be run alone.
class ProxyDetailFlowGui : public ProxyFlowGui {};

// The detail panes: a JSON POST with its indented body and the response's status line, then a
// PNG's binary notice.
TEST_F(ProxyDetailFlowGui, JsonAndBinaryBodies) {
  testkit::TestApp t;
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  zelk::uitest::Driver d(app, kWidth, kHeight, engine.get());
  d.Ctx().SetIcons(sheet.get());
  app.navIndex = navProxy;
  seed(app.mitm->Store());
  pages::Proxy& page = *app.proxyPage;
  // Taken before the POST is added, so the positions are those of the seed and snap[5] is the PNG.
  const auto snap = app.mitm->Store().Snapshot();
  settle(d);
  // No chip may stay set, or the rows selected below could be filtered out.
  page.chips.clear();
  page.dirty = true;
  mitm::Flow post = flow(40, "POST", "https", "api.example.com", "/v1/orders?dry=1", 201, "json",
                         "curl", "application/json", R"({"order":{"id":7,"items":[1,2,3],"paid":true}})");
  // The headers flow sets have no Content-Type for the request, so they are replaced to declare
  // the body as JSON.
  post.ReqHeader = headers({{"Content-Type", "application/json"}, {"Accept", "*/*"}});
  post.ReqBody = mitm::SharedBytes(R"({"items":[1,2,3],"note":"rush"})");
  // The store gives out the id, so the row can be selected only by what Add returns.
  const uint64_t postID = app.mitm->Store().Add(post);
  page.rowClicked(std::to_string(postID));
  page.reqTab = 2;
  page.respTab = 1;
  settle(d);
  Shoot(d, "proxy_detail");
  page.rowClicked(std::to_string(snap[5]->ID));
  settle(d);
  Shoot(d, "proxy_detail_png");
  app.Close();
}

// Again only a suite name, for the setup guide's test.
class ProxySetupFlowGui : public ProxyFlowGui {};

// Steps 1 and 3 done, step 2 to do with its command boxes, steps 4 and 5 optional.
TEST_F(ProxySetupFlowGui, Guide) {
  testkit::TestApp t;
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  zelk::uitest::Driver d(app, kWidth, kHeight, engine.get());
  d.Ctx().SetIcons(sheet.get());
  app.navIndex = navProxy;
  ASSERT_TRUE(app.mitm->EnsureCA());
  testsupport::HeldPort port;
  auto cfg = t.prefs().GetGlobalConfig();
  cfg.Spec.Proxy.Port = port.Number();
  // The port must be in the preferences before Start is called, so that the proxy is started with
  // this one.
  ASSERT_TRUE(t.prefs().UpdateGlobalConfig(cfg));
  app.proxyPage->Start();
  settle(d);
  app.proxyPage->ShowSetup(d.Ctx());
  // The guide's checks run on another thread in real time, which the driver's clock does not move.
  // The loop waits up to a minute for one check to be complete and none to be running. When time
  // runs out it simply ends, and the guide is shot as it stands.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < end;) {
    {
      // The lock is held only for the test of the two flags and released before the sleep, so the
      // checking thread can take it to store its result.
      std::lock_guard lock(app.proxyPage->setup->s->mu);
      if (app.proxyPage->setup->s->checked && !app.proxyPage->setup->s->checking) break;
    }
    std::this_thread::sleep_for(20ms);
  }
  settle(d);
  Shoot(d, "proxy_setup");
  app.Close();
}

// The guide's trust card at the two window sizes, opened as a user does: the palette by its
// chord, the command by its name, then the wheel over the dialog. The certificate is trusted by
// neither store: both store lines, the database's button and command, the system store's
// command and one shell's line show.
template <int W, int H>
class ProxyTrustGui : public zelk::uitest::GalleryGui {
 protected:
  // The test framework creates fixtures without arguments, so the window size has to be part of
  // the type.
  ProxyTrustGui() : GalleryGui(W, H) {}
  // Takes two shots of the guide, one as it opens and one scrolled down. A failed assertion leaves
  // this function only, so a test should do nothing after calling it.
  void Run(const std::string& name) {
    testkit::TestApp t;
    App& app = t.Build();
    ASSERT_FALSE(app.initErr);
    zelk::uitest::Driver d(app, W, H, engine.get());
    d.Ctx().SetIcons(sheet.get());
    ASSERT_TRUE(app.mitm->EnsureCA());
    const std::string store = base::JoinPath(t.root(), "system-certs");
    ASSERT_TRUE(base::MkdirAll(store));
    {
      std::lock_guard lock(app.proxyPage->setup->s->mu);
      // An empty folder stands in for the system's certificate store, so the card looks the same
      // whatever the machine trusts. It is set before the guide opens, as its checks start from
      // there.
      app.proxyPage->setup->s->systemCertDir = store;
    }
    settle(d);
    d.Key(zelk::input::Key::K, zelk::input::kModCtrl);
    d.RunUntilIdle(20);
    // The command's full name is typed so that Enter runs this command and not another partial
    // match.
    d.Type("Proxy: Setup guide");
    d.RunUntilIdle(20);
    d.Key(zelk::input::Key::Enter);
    d.RunUntilIdle(50);
    // Without an open dialog the shots would show only the page behind it.
    ASSERT_TRUE(d.Ctx().Dialogs()->Open());
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end;) {
      {
        std::lock_guard lock(app.proxyPage->setup->s->mu);
        if (app.proxyPage->setup->s->checked && !app.proxyPage->setup->s->checking) break;
      }
      std::this_thread::sleep_for(20ms);
    }
    settle(d);
    Shoot(d, name + "_top");
    // Down to the rest of the trust card.
    d.Move(W / 2.0f, H / 2.0f);
    // The pointer rests at the window's centre, over the dialog, so the wheel turns reach the
    // dialog and not the page. Each turn is worked off before the next.
    for (int i = 0; i < 3; ++i) {
      d.Wheel(-3);
      d.RunUntilIdle(20);
    }
    settle(d);
    Shoot(d, name + "_commands");
    app.Close();
  }

  // A real exchange that fails: curl offering h2 through the running proxy to a server whose
  // certificate the proxy does not trust. curl gets 502 with the reason and the list a failed
  // row, selected to show its error.
  void FailedRow(const std::string& name) {
    testkit::TestApp t;
    App& app = t.Build();
    ASSERT_FALSE(app.initErr);
    zelk::uitest::Driver d(app, W, H, engine.get());
    d.Ctx().SetIcons(sheet.get());
    app.navIndex = navProxy;
    testsupport::HeldPort held;
    const int port = held.Number();
    auto cfg = t.prefs().GetGlobalConfig();
    cfg.Spec.Proxy.Port = port;
    ASSERT_TRUE(t.prefs().UpdateGlobalConfig(cfg));
    app.proxyPage->Start();
    // Checked before curl runs, as a proxy that did not start would look like a failed connection
    // instead of the failure wanted here.
    ASSERT_TRUE(app.mitm->Running());
    // A second authority in a folder of its own, which the proxy has no reason to trust.
    auto upstreamCA = mitm::CreateCA(base::JoinPath(t.root(), "upstream"));
    ASSERT_TRUE(upstreamCA);
    // The certificate is issued for "localhost", the name curl asks for, so the unknown issuer is
    // the only thing wrong with it.
    auto leaf = *(*upstreamCA)->GetCert("localhost");
    auto server = testsupport::Upstream::Start(testsupport::Upstream::TLS{leaf->ChainDER, leaf->KeyDER});
    // Trusting the proxy's own authority lets curl accept the certificate the proxy presents, so
    // the failure happens between proxy and server. The -w option adds a space and the status code
    // after the body.
    base::Command curl("curl", {"-sS", "--http2", "--max-time", "20", "-w", " %{http_code}",
                                "--cacert", (*app.mitm->CA())->CertPath(), "-x",
                                "http://127.0.0.1:" + std::to_string(port),
                                "https://localhost:" + std::to_string(server->Port()) + "/echo"});
    // Blanks the proxy settings curl would take from the environment. An inherited NO_PROXY that
    // names localhost would make curl go round the proxy despite -x.
    curl.env = {"http_proxy=", "https_proxy=", "HTTP_PROXY=", "HTTPS_PROXY=", "NO_PROXY="};
    auto r = base::RunCommand(base::Context::Background(), curl);
    ASSERT_TRUE(r);
    // Without -f curl counts any complete HTTP answer as success, so a 502 still exits with 0.
    EXPECT_EQ(r->code, 0) << r->err;
    EXPECT_NE(r->out.find("is not trusted"), std::string::npos) << r->out;
    // The code always takes the last four characters, the space and three digits, whatever the
    // length of the reason before them.
    EXPECT_EQ(r->out.substr(r->out.size() - 4), " 502");
    std::optional<uint64_t> failed;
    // curl may have its answer before the store shows the flow as failed, so the snapshot is read
    // again every 20 ms for up to a minute.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !failed && std::chrono::steady_clock::now() < end;) {
      for (const auto& f : app.mitm->Store().Snapshot()) {
        if (f->State == mitm::StateError) failed = f->ID;
      }
      if (!failed) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(failed) << "no failed row";
    settle(d);
    app.proxyPage->rowClicked(std::to_string(*failed));
    settle(d);
    Shoot(d, name);
    (void)app.mitm->Stop();
    app.Close();
  }
};

using ProxyTrustLargeGui = ProxyTrustGui<1200, 800>;
using ProxyTrustSmallGui = ProxyTrustGui<900, 600>;
// The window size is part of the name, so the two sizes write separate pictures.
TEST_F(ProxyTrustLargeGui, TrustCard) { Run("proxy_trust_1200x800"); }
TEST_F(ProxyTrustSmallGui, TrustCard) { Run("proxy_trust_900x600"); }
TEST_F(ProxyTrustLargeGui, FailedExchangeRow) { FailedRow("proxy_failed_row_1200x800"); }
TEST_F(ProxyTrustSmallGui, FailedExchangeRow) { FailedRow("proxy_failed_row_900x600"); }

}  // namespace
}  // namespace tavlen::ui
