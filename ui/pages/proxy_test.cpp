#include "ui/pages/proxy.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include "ui/pages/proxysetup.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/panes/splitter.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::pages {
namespace {

namespace zui = zelk::ui;
using namespace std::chrono_literals;
using zelk::uitest::Driver;

const zelk::theme::Theme& th() { return *zelk::theme::Current(); }

// Every drawn text joined with blanks, so that a wrapped paragraph reads as one line.
std::string drawn(const Driver& d) {
  std::string out;
  for (const auto& t : d.Texts()) out += t.text + " ";
  return out;
}

TEST(ProxyPageBlocks, EmptyMessageCentresMutedTextUnderItsTitle) {
  Driver d([&](zui::Ctx&) {
    return emptyMessage(th(), zelk::icons::Radar, "Waiting for traffic", "Point an app here.");
  });
  d.Frame();
  const auto* title = d.FindText("Waiting for traffic");
  const auto* text = d.FindText("Point an app here.");
  ASSERT_NE(title, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->colour, th().ForegroundMuted);
  EXPECT_GT(text->top, title->top);
  // Centred in the 800-point frame: the title's middle sits on the frame's middle.
  EXPECT_NEAR(title->x + 10.0f * 19 / 2, 400.0f, 1.0f);
  EXPECT_GT(title->top, 200.0f);
}

TEST(ProxyPageBlocks, PaneCardHoldsItsViewsInsideADottedBorder) {
  Driver d([&](zui::Ctx&) {
    return zui::Column(paneCard(th(), {zui::Text("first"), zui::Text("second")}))->Grow(1);
  });
  d.Frame();
  const auto* a = d.FindText("first");
  const auto* b = d.FindText("second");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_LT(a->top, b->top);
  // Margin and padding put the first text inside the card's corner.
  EXPECT_GE(a->x, th().Spacing.XS + th().Spacing.S);
}

// A finished flow of the given shape; the store gives it its id.
mitm::Flow flow(std::string method, std::string scheme, std::string host, int status,
                std::string kind, std::string app = "") {
  mitm::Flow f;
  f.Method = std::move(method);
  f.Scheme = std::move(scheme);
  f.Host = std::move(host);
  f.Port = f.Scheme == "https" || f.Scheme == "wss" ? "443" : "80";
  f.Path = "/p";
  f.URL = f.Scheme + "://" + f.Host + f.Path;
  f.Status = status;
  f.Kind = std::move(kind);
  f.App = std::move(app);
  f.State = mitm::StateDone;
  f.Start = base::Time(std::chrono::seconds(1700000000));
  f.End = f.Start + 35ms;
  return f;
}

mitm::Flow tunnel(std::string host) {
  mitm::Flow f = flow("CONNECT", "https", std::move(host), 0, std::string(mitm::KindTunnel));
  f.Tunnel = true;
  f.Path = "";
  return f;
}

mitm::Flow openFlow(std::string host) {
  mitm::Flow f = flow("GET", "http", std::move(host), 0, "");
  f.State = mitm::StateOpen;
  f.End = {};
  return f;
}

mitm::Flow failed(std::string host) {
  mitm::Flow f = flow("GET", "http", std::move(host), 0, "");
  f.State = mitm::StateError;
  f.Error = "connection refused";
  return f;
}

TEST(ProxyList, CellsOfEachKindOfFlow) {
  auto withDuration = [](base::Duration d) {
    mitm::Flow f = flow("GET", "http", "a", 200, "json");
    f.End = f.Start + d;
    return f;
  };
  struct Case {
    base::Duration d;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {std::chrono::microseconds(999900), "999 ms"},
           {1004ms, "1.00 s"},
           {12345ms, "12.35 s"},
           {59999ms, "60.00 s"},
           {35ms, "35 ms"},
       }) {
    EXPECT_EQ(timeCell(withDuration(c.d)), c.text);
  }

  mitm::Flow t = tunnel("example.com");
  EXPECT_EQ(pathCell(t), "(not decrypted)");
  EXPECT_EQ(statusCell(t), "Tunnel");
  EXPECT_EQ(t.Kind, "tunnel");
  EXPECT_EQ(flowIcon(t).Name, "arrow-right-left");
  EXPECT_EQ(sizeCell(t), "");
  EXPECT_EQ(statusCell(openFlow("a")), "\u2026");
  EXPECT_EQ(sizeCell(openFlow("a")), "");
  EXPECT_EQ(statusCell(failed("a")), "Failed");

  mitm::Flow streamed = flow("GET", "http", "a", 200, "media");
  streamed.RespStreamed = true;
  streamed.RespSize = 5000000;
  EXPECT_EQ(sizeCell(streamed), "5.0 MB");
  streamed.RespSize = 0;
  EXPECT_EQ(sizeCell(streamed), "streamed");
  mitm::Flow small = flow("GET", "http", "a", 200, "json");
  small.RespSize = 1500;
  EXPECT_EQ(sizeCell(small), "1.5 kB");
}

TEST(ProxyList, StatusColoursAndRowIcons) {
  struct ColourCase {
    std::string text;
    std::optional<zelk::render::Color> colour;
  };
  for (const ColourCase& c : std::vector<ColourCase>{
           {"404", th().Warning},
           {"502", th().Error},
           {"Failed", th().Error},
           {"304", th().Accent},
           {"200", th().Success},
           {"101", std::nullopt},
           {"Tunnel", std::nullopt},
           {"\u2026", std::nullopt},
           {"", std::nullopt},
       }) {
    auto spans = cellColor("1", "status", c.text);
    if (!c.colour) {
      EXPECT_TRUE(spans.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(spans.size(), 1u) << c.text;
    EXPECT_EQ(spans[0].Start, 0);
    EXPECT_EQ(spans[0].End, static_cast<int64_t>(c.text.size()));
    EXPECT_EQ(spans[0].Color, *c.colour) << c.text;
  }
  EXPECT_TRUE(cellColor("1", "host", "404").empty());

  // The first matching line wins: an open or failed tunnel shows its state, a wss flow its kind.
  mitm::Flow openTunnel = tunnel("a");
  openTunnel.State = mitm::StateOpen;
  mitm::Flow failedTunnel = tunnel("a");
  failedTunnel.State = mitm::StateError;
  struct IconCase {
    mitm::Flow f;
    std::string icon;
  };
  for (const IconCase& c : std::vector<IconCase>{
           {failedTunnel, "circle-alert"},
           {openTunnel, "loader"},
           {tunnel("a"), "arrow-right-left"},
           {flow("GET", "wss", "a", 101, "ws"), "waypoints"},
           {flow("GET", "https", "a", 200, "json"), "lock"},
           {flow("GET", "http", "a", 200, "json"), "lock-open"},
       }) {
    EXPECT_EQ(flowIcon(c.f).Name, c.icon) << c.f.Scheme << " " << c.f.Kind;
  }
}

// A page over the real service and a configuration store in temporary folders.
class ProxyPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<base::TempDir>(std::move(*base::TempDir::Make("proxy-page")));
    prefs_ = newPrefs();
    mitm::ServiceOptions o;
    o.LANAddrs = [] { return std::vector<std::string>{"192.168.1.20", "10.0.0.5"}; };
    o.ExtraRootsPEM = extraRoots_;
    svc_ = mitm::Service::NewService(base::JoinPath(dir_->path(), "ca"), o);
    page_ = NewProxyPage(
        svc_.get(), nullptr, [this](const base::Error& e) { errors_.push_back(e.Message()); },
        [this](const std::string& t) { toasts_.push_back(t); }, nullptr, nullptr, nullptr,
        prefs_.get());
  }
  void TearDown() override {
    if (svc_->Running()) (void)svc_->Stop();
    page_->Close();
    // The guide's check reads the environment, which other suites change.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end;) {
      {
        std::lock_guard lock(page_->setup->s->mu);
        if (!page_->setup->s->checking) break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  std::unique_ptr<prefs::Manager> newPrefs() {
    return std::make_unique<prefs::Manager>(
        prefs::Folders{base::JoinPath(dir_->path(), "config"),
                       base::JoinPath(dir_->path(), "legacy")});
  }
  uint64_t add(mitm::Flow f) { return svc_->Store().Add(std::move(f)); }
  void setProxyConfig(const std::function<void(domain::ProxyConfig&)>& change) {
    auto cfg = prefs_->GetGlobalConfig();
    change(cfg.Spec.Proxy);
    ASSERT_TRUE(prefs_->UpdateGlobalConfig(cfg));
  }
  // A rebuild now, past the throttle.
  void rebuild(zui::Ctx& ctx) {
    page_->dirty = true;
    page_->lastRebuild = {};
    page_->refresh(ctx);
  }
  std::vector<std::string> shownIDs() const {
    std::vector<std::string> out;
    for (const auto& r : page_->table->Rows) out.push_back(r.ID);
    return out;
  }
  std::vector<std::string> labels(const zui::TreeNodePtr& n) const {
    std::vector<std::string> out;
    for (const auto& c : n->Children) out.push_back(c->Label);
    return out;
  }
  zui::TreeNodePtr child(const zui::TreeNodePtr& n, const std::string& label) const {
    for (const auto& c : n->Children) {
      if (c->Label == label) return c;
    }
    return nullptr;
  }
  std::vector<std::string> menuLabels(const zui::TreeNodePtr& n) {
    std::vector<std::string> out;
    for (const auto& m : page_->treeMenu(n)) out.push_back(m.Separator ? "-" : m.Label);
    return out;
  }
  void choose(const zui::TreeNodePtr& n, const std::string& label) {
    for (const auto& m : page_->treeMenu(n)) {
      if (m.Label == label) {
        m.OnSelect();
        return;
      }
    }
    ADD_FAILURE() << "no menu item " << label;
  }
  int startOnFreePort(bool lan = false) {
    const int port = ports_.emplace_back().Number();
    setProxyConfig([&](domain::ProxyConfig& p) {
      p.Port = port;
      p.AllowLAN = lan;
    });
    page_->Start();
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_.back());
    return port;
  }
  base::ProcessResult curl(int port, std::vector<std::string> args) {
    std::vector<std::string> all = {"-sS", "--http1.1", "--max-time", "30", "-o", "/dev/null",
                                    "-x", "http://127.0.0.1:" + std::to_string(port)};
    all.insert(all.end(), args.begin(), args.end());
    base::Command cmd("curl", all);
    cmd.env = {"http_proxy=", "https_proxy=", "HTTP_PROXY=", "HTTPS_PROXY=", "NO_PROXY=",
               "no_proxy="};
    auto r = base::RunCommand(base::Context::Background(), cmd);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : base::ProcessResult{};
  }
  std::vector<mitm::FlowRef> finished(size_t n) {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end;) {
      auto snap = svc_->Store().Snapshot();
      size_t done = 0;
      for (const auto& f : snap) done += f->State != mitm::StateOpen;
      if (snap.size() >= n && done == snap.size()) return snap;
      std::this_thread::sleep_for(20ms);
    }
    return svc_->Store().Snapshot();
  }

  std::vector<std::string> extraRoots_;
  std::vector<testsupport::HeldPort> ports_;  // every port the proxy was given
  std::unique_ptr<base::TempDir> dir_;
  std::unique_ptr<prefs::Manager> prefs_;
  std::unique_ptr<mitm::Service> svc_;
  ProxyPtr page_;
  std::vector<std::string> errors_;
  std::vector<std::string> toasts_;
};

TEST_F(ProxyPageTest, MatchesCombinesScopeChipGroupsAndQuery) {
  struct Case {
    std::string name;
    proxyScope scope;
    chipMap chips;
    std::string query;
    mitm::Flow f;
    bool want;
  };
  mitm::Flow ws = flow("GET", "ws", "a", 101, "ws");
  mitm::Flow wss = flow("GET", "wss", "a", 101, "ws");
  mitm::Flow redirect = flow("GET", "http", "a", 302, "html");
  mitm::Flow byApp = flow("POST", "http", "a", 200, "json", "Curl");
  const std::vector<Case> cases = {
      {"http and json hide html", {}, {{"http", true}, {"json", true}}, "",
       flow("GET", "http", "a", 200, "html"), false},
      {"http and json show json", {}, {{"http", true}, {"json", true}}, "",
       flow("GET", "http", "a", 200, "json"), true},
      {"http or https hide ws", {}, {{"http", true}, {"https", true}}, "", ws, false},
      {"http or https show wss", {}, {{"http", true}, {"https", true}}, "", wss, true},
      {"http or https show a tunnel", {}, {{"http", true}, {"https", true}}, "", tunnel("a"),
       true},
      {"a chip turned off again is off", {}, {{"json", false}}, "", openFlow("a"), true},
      {"an open flow fails a type chip", {}, {{"other", true}}, "", openFlow("a"), false},
      {"an open tunnel is Other", {}, {{"other", true}}, "",
       [] {
         mitm::Flow t = tunnel("a");
         t.State = mitm::StateOpen;
         return t;
       }(),
       true},
      {"404 is an error", {}, {{"err", true}}, "", flow("GET", "http", "a", 404, "json"), true},
      {"a failure is an error", {}, {{"err", true}}, "", failed("a"), true},
      {"302 is no error", {}, {{"err", true}}, "", redirect, false},
      {"query with blanks", {}, {}, "  GET ", flow("GET", "http", "a", 200, "json"), true},
      {"query GET misses POST", {}, {}, " GET ", flow("POST", "http", "a", 200, "json"), false},
      {"query in the app", {}, {}, "curl", byApp, true},
      {"query a status", {}, {}, "404", flow("GET", "http", "a", 404, "json"), true},
      {"query 0 for no status", {}, {}, "0", openFlow("b"), true},
      {"query 0 misses 418", {}, {}, "0", flow("GET", "http", "b", 418, "json"), false},
      {"host scope any port", {scopeKind::Host, "api.x"}, {}, "",
       [] {
         mitm::Flow f = flow("GET", "http", "api.x", 200, "json");
         f.Port = "8080";
         return f;
       }(),
       true},
      {"host scope not subdomains", {scopeKind::Host, "api.x"}, {}, "",
       flow("GET", "http", "v1.api.x", 200, "json"), false},
      {"app scope", {scopeKind::App, "Curl"}, {}, "", byApp, true},
      {"app scope other app", {scopeKind::App, "curl"}, {}, "", byApp, false},
      {"pinned scope without pins", {scopeKind::Pinned, ""}, {}, "", byApp, false},
  };
  for (const Case& c : cases) {
    page_->scope = c.scope;
    page_->chips = c.chips;
    page_->query = c.query;
    EXPECT_EQ(page_->matches(c.f), c.want) << c.name;
  }
  page_->togglePin(scopeKind::App, "Curl");
  page_->scope = {scopeKind::Pinned, ""};
  page_->chips = {};
  page_->query = "";
  EXPECT_TRUE(page_->matches(byApp));
  EXPECT_FALSE(page_->matches(flow("GET", "http", "a", 200, "json", "other")));
}

TEST_F(ProxyPageTest, RefreshThrottlesRebuildsAndKeepsUnchangedRows) {
  Driver d([&](zui::Ctx& c) { return page_->Layout(c); }, 1400, 900);
  d.Frame();  // the first rebuild, of an empty store
  d.Advance(20ms);
  add(flow("GET", "http", "a", 200, "json"));
  d.Advance(10ms);
  add(flow("GET", "http", "b", 200, "json"));
  d.Advance(20ms);
  add(flow("GET", "http", "c", 200, "json"));
  d.Repaint();
  EXPECT_TRUE(page_->table->Rows.empty());
  ASSERT_TRUE(d.Wake().has_value());
  EXPECT_EQ(*d.Wake(), std::chrono::nanoseconds(100ms));
  d.Advance(99ms);
  d.Repaint();
  EXPECT_TRUE(page_->table->Rows.empty());
  EXPECT_EQ(*d.Wake(), std::chrono::nanoseconds(1ms));
  d.Advance(1ms);
  d.Repaint();
  EXPECT_EQ(shownIDs(), (std::vector<std::string>{"3", "2", "1"}));
  EXPECT_EQ(page_->table->Rows[0].cell("status"), "200");
  EXPECT_EQ(page_->table->Rows[0].cell("host"), "c");

  // Nothing changed: no rebuild, the rows are the same objects.
  const auto cells = page_->table->Rows[0].Cells;
  const auto rebuilt = page_->lastRebuild;
  d.Advance(500ms);
  d.Repaint();
  EXPECT_EQ(page_->lastRebuild, rebuilt);
  EXPECT_EQ(page_->table->Rows[0].Cells, cells);

  // An open flow keeps the loop waking within a second, also on frames that rebuild nothing.
  add(openFlow("d"));
  d.Advance(200ms);
  d.Repaint();
  ASSERT_EQ(page_->shown.size(), 4u);
  ASSERT_TRUE(d.Wake().has_value());
  EXPECT_LE(*d.Wake(), std::chrono::nanoseconds(1s));
  d.Advance(200ms);
  d.Repaint();
  ASSERT_TRUE(d.Wake().has_value());
  EXPECT_LE(*d.Wake(), std::chrono::nanoseconds(1s));

  // The flow finishes: its row shows the new record, the others keep their cells.
  const auto kept = page_->table->Rows[1].Cells;
  svc_->Store().Update(4, [](mitm::Flow& f) {
    f.State = mitm::StateDone;
    f.Status = 201;
    f.Kind = "json";
    f.End = f.Start + 35ms;
  });
  d.Advance(200ms);
  d.Repaint();
  EXPECT_EQ(page_->table->Rows[0].cell("status"), "201");
  EXPECT_EQ(page_->table->Rows[0].cell("time"), "35 ms");
  EXPECT_EQ(page_->table->Rows[1].Cells, kept);
}

TEST_F(ProxyPageTest, SelectionByRowClickClearAndEviction) {
  Driver d([&](zui::Ctx& c) { return page_->Layout(c); }, 1400, 900);
  for (int i = 0; i < 3; ++i) add(flow("GET", "http", "h" + std::to_string(i), 200, "json"));
  d.Frame();
  for (const std::string bad : {"", "x", "-1", "2x", " 2", "18446744073709551616"}) {
    page_->rowClicked(bad);
    EXPECT_EQ(page_->selID, 0u) << bad;
  }
  page_->rowClicked("2");
  EXPECT_EQ(page_->selID, 2u);
  ASSERT_NE(page_->selected(), nullptr);
  EXPECT_EQ(page_->selected()->Host, "h1");
  rebuild(d.Ctx());
  EXPECT_TRUE(page_->table->Rows[1].Selected);

  page_->Clear();
  EXPECT_EQ(page_->selID, 0u);
  EXPECT_EQ(page_->selected(), nullptr);

  // An evicted flow keeps its id selected, but nothing is shown for it.
  svc_->Store().SetLimits(2, 0);
  const uint64_t first = add(flow("GET", "http", "e", 200, "json"));
  page_->rowClicked(std::to_string(first));
  add(flow("GET", "http", "f", 200, "json"));
  add(flow("GET", "http", "g", 200, "json"));
  EXPECT_EQ(page_->selID, first);
  EXPECT_EQ(page_->selected(), nullptr);
}

TEST_F(ProxyPageTest, TreeGroupsPinsAndExpansion) {
  Driver d([&](zui::Ctx& c) { return page_->Layout(c); }, 1400, 900);
  d.Frame();
  auto root = page_->tree->Root();
  EXPECT_EQ(labels(root), (std::vector<std::string>{"All traffic", "Apps", "Domains"}));
  EXPECT_TRUE(child(root, "Apps")->Expanded());
  EXPECT_TRUE(child(root, "Domains")->Expanded());

  add(flow("GET", "http", "b.example", 200, "json", "alpha"));
  add(flow("GET", "http", "a.example", 200, "json", "Zeta"));
  add(flow("GET", "http", "a.example", 200, "json", "Device 192.168.1.20"));
  add(flow("GET", "http", "c.example", 200, "json", "Devices"));
  rebuild(d.Ctx());
  root = page_->tree->Root();
  auto apps = child(root, "Apps");
  EXPECT_EQ(labels(apps),
            (std::vector<std::string>{"Device 192.168.1.20", "Devices", "Zeta", "alpha"}));
  EXPECT_EQ(labels(child(root, "Domains")),
            (std::vector<std::string>{"a.example", "b.example", "c.example"}));
  EXPECT_EQ(page_->iconFor(*child(apps, "Device 192.168.1.20"), false).icon.Name, "smartphone");
  EXPECT_EQ(page_->iconFor(*child(apps, "Devices"), false).icon.Name, "app-window");
  EXPECT_EQ(page_->iconFor(*child(root, "All traffic"), false).icon.Name, "activity");
  EXPECT_EQ(page_->iconFor(*child(root, "All traffic"), false).color, th().Accent);
  EXPECT_EQ(page_->iconFor(*child(root, "Domains"), false).icon.Name, "globe");

  // The user collapses Apps; a later rebuild keeps it so.
  page_->tree->SetExpanded(apps, false);

  // The first pin adds a collapsed Pinned group.
  choose(child(child(root, "Domains"), "b.example"), "Pin");
  rebuild(d.Ctx());
  root = page_->tree->Root();
  auto pinned = child(root, "Pinned");
  ASSERT_NE(pinned, nullptr);
  EXPECT_FALSE(pinned->Expanded());
  EXPECT_FALSE(child(root, "Apps")->Expanded());
  EXPECT_TRUE(child(root, "Domains")->Expanded());
  EXPECT_EQ(page_->iconFor(*pinned, false).icon.Name, "pin");
  EXPECT_EQ(menuLabels(pinned), (std::vector<std::string>{"Show all pinned"}));

  // The user opens it; the next pins keep it open. Apps come before hosts, each in pin order.
  page_->tree->SetExpanded(pinned, true);
  choose(child(child(root, "Apps"), "alpha"), "Pin");
  choose(child(child(root, "Domains"), "a.example"), "Pin");
  choose(child(child(root, "Apps"), "Zeta"), "Pin");
  EXPECT_EQ(menuLabels(child(child(root, "Apps"), "Zeta")),
            (std::vector<std::string>{"Unpin", "-", "Remove its requests"}));
  rebuild(d.Ctx());
  root = page_->tree->Root();
  pinned = child(root, "Pinned");
  EXPECT_TRUE(pinned->Expanded());
  EXPECT_EQ(labels(pinned),
            (std::vector<std::string>{"alpha", "Zeta", "b.example", "a.example"}));
  EXPECT_EQ(labels(root),
            (std::vector<std::string>{"All traffic", "Pinned", "Apps", "Domains"}));

  // Pins are in app-state.yaml, and a new store reads them back.
  auto again = newPrefs();
  ASSERT_TRUE(again->Load());
  ASSERT_TRUE(again->GetAppState().Spec.Proxy.has_value());
  EXPECT_EQ(again->GetAppState().Spec.Proxy->PinnedHosts,
            (std::vector<std::string>{"b.example", "a.example"}));
  EXPECT_EQ(again->GetAppState().Spec.Proxy->PinnedApps,
            (std::vector<std::string>{"alpha", "Zeta"}));

  // A pinned host whose flows are gone stays under Pinned only.
  choose(child(child(root, "Domains"), "b.example"), "Remove its requests");
  rebuild(d.Ctx());
  root = page_->tree->Root();
  EXPECT_NE(child(child(root, "Pinned"), "b.example"), nullptr);
  EXPECT_EQ(child(child(root, "Domains"), "b.example"), nullptr);

  // The pinned scope shows the flows of pinned apps or hosts.
  choose(child(root, "Pinned"), "Show all pinned");
  EXPECT_EQ(page_->scope.kind, scopeKind::Pinned);
  rebuild(d.Ctx());
  EXPECT_EQ(shownIDs(), (std::vector<std::string>{"3", "2"}));

  // Unpinning every pin removes the group; the pinned scope then lists nothing.
  for (const std::string app : {"alpha", "Zeta"}) page_->togglePin(scopeKind::App, app);
  for (const std::string host : {"b.example", "a.example"}) page_->togglePin(scopeKind::Host, host);
  rebuild(d.Ctx());
  root = page_->tree->Root();
  EXPECT_EQ(child(root, "Pinned"), nullptr);
  EXPECT_TRUE(shownIDs().empty());

  // Group nodes change nothing when activated; All traffic shows everything again.
  page_->activate(child(root, "Domains"));
  EXPECT_EQ(page_->scope.kind, scopeKind::Pinned);
  page_->activate(child(child(root, "Domains"), "c.example"));
  rebuild(d.Ctx());
  EXPECT_EQ(shownIDs(), (std::vector<std::string>{"4"}));
  page_->activate(child(root, "All traffic"));
  rebuild(d.Ctx());
  EXPECT_EQ(shownIDs().size(), 3u);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ProxyPageTest, RemovingAHostsRequestsClearsItsSelection) {
  Driver d([&](zui::Ctx& c) { return page_->Layout(c); }, 1400, 900);
  add(flow("GET", "http", "gone.example", 200, "json"));
  add(flow("GET", "http", "kept.example", 200, "json"));
  const uint64_t sel = add(flow("GET", "http", "gone.example", 200, "json"));
  d.Frame();
  page_->rowClicked(std::to_string(sel));
  choose(child(child(page_->tree->Root(), "Domains"), "gone.example"), "Remove its requests");
  EXPECT_EQ(page_->selID, 0u);
  rebuild(d.Ctx());
  EXPECT_EQ(shownIDs(), (std::vector<std::string>{"2"}));
  add(flow("GET", "http", "gone.example", 200, "json"));
  rebuild(d.Ctx());
  EXPECT_EQ(shownIDs(), (std::vector<std::string>{"4", "2"}));

  // Removing another host's requests keeps the selection.
  page_->rowClicked("4");
  page_->removeWhere([](const mitm::Flow& f) { return f.Host == "kept.example"; });
  EXPECT_EQ(page_->selID, 4u);
}

TEST_F(ProxyPageTest, IgnoreListChangesFromTheTreeMenu) {
  Driver d([&](zui::Ctx& c) { return page_->Layout(c); }, 1400, 900);
  add(flow("GET", "https", "api.example.com", 200, "json"));
  d.Frame();
  auto host = child(child(page_->tree->Root(), "Domains"), "api.example.com");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(menuLabels(host), (std::vector<std::string>{"Pin", "Don't decrypt this domain", "-",
                                                        "Remove its requests"}));

  struct Case {
    std::string name;
    std::vector<std::string> before;
    bool on;
    std::vector<std::string> after;
    std::string toast;
  };
  const std::string host_ = "api.example.com";
  const std::vector<Case> cases = {
      {"other letter case leaves one entry", {"API.Example.com", "x.org"}, true,
       {"x.org", host_}, host_ + " now passes through without decrypting"},
      {"off removes the entry", {"x.org", "api.example.com"}, false, {"x.org"},
       host_ + " will be decrypted again"},
      {"a wildcard alone still covers it", {"*.example.com"}, false, {"*.example.com"},
       host_ + " is still not decrypted: the entry \"*.example.com\" covers it"},
      {"a parent entry still covers it after the removal", {"api.example.com", "example.com"},
       false, {"example.com"},
       host_ + " is still not decrypted: the entry \"example.com\" covers it"},
  };
  for (const Case& c : cases) {
    setProxyConfig([&](domain::ProxyConfig& p) { p.IgnoreHosts = c.before; });
    toasts_.clear();
    // Every list here covers the host, so the menu offers to decrypt it again.
    EXPECT_EQ(menuLabels(host)[1], "Decrypt this domain again") << c.name;
    if (c.on) {
      page_->setIgnored(host_, true);
    } else {
      choose(host, "Decrypt this domain again");
    }
    auto saved = newPrefs();
    ASSERT_TRUE(saved->Load());
    EXPECT_EQ(saved->GetGlobalConfig().Spec.Proxy.IgnoreHosts, c.after) << c.name;
    EXPECT_EQ(toasts_, (std::vector<std::string>{c.toast})) << c.name;
  }
  EXPECT_TRUE(errors_.empty());

  // A save that fails reports the error and shows no toast.
  base::RemoveAll(base::JoinPath(dir_->path(), "config"));
  ASSERT_TRUE(base::WriteFileAtomic(base::JoinPath(dir_->path(), "config"), "not a folder"));
  toasts_.clear();
  page_->setIgnored(host_, true);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("failed to save global config"), std::string::npos) << errors_[0];
  EXPECT_TRUE(toasts_.empty());

  // Pinning with a failing save reports the error too.
  page_->togglePin(scopeKind::Host, host_);
  EXPECT_EQ(errors_.size(), 2u);
}

TEST_F(ProxyPageTest, StartReportsAPortInUse) {
  // Copies of this test run at once (and other lanes' builds) take turns at the default port:
  // one that closed its hold on it before another's start would leave the other's port free.
  struct turn {
    int fd = ::open("/tmp/tavlen-test-port-9090.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    turn() {
      if (fd >= 0) ::flock(fd, LOCK_EX);
    }
    ~turn() {
      if (fd >= 0) ::close(fd);
    }
  } mine;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(9090);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // When another program holds the port already, it is just as much in use.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) ::listen(fd, 1);
  setProxyConfig([](domain::ProxyConfig& p) { p.Port = 70000; });
  Driver d([&](zui::Ctx& c) { return page_->Layout(c); }, 1400, 900);
  page_->Start();
  ::close(fd);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "port 9090 is already in use; pick another port in proxy settings");
  d.Repaint();
  EXPECT_FALSE(svc_->Running());
  EXPECT_NE(d.FindText("Start"), nullptr);
  EXPECT_NE(d.FindText("The proxy is off"), nullptr);
  EXPECT_NE(drawn(d).find("Start it, then point an app, browser or phone at 127.0.0.1:9090 to "
                          "see its traffic here."),
            std::string::npos);
}

TEST_F(ProxyPageTest, StartTakesTheBodyLimitAndLanSettings) {
  auto upstream = testsupport::Upstream::Start();
  const int port = startOnFreePort();
  ASSERT_TRUE(svc_->Running());
  EXPECT_EQ(svc_->Addr(), "127.0.0.1:" + std::to_string(port));
  const std::string base = "http://127.0.0.1:" + std::to_string(upstream->Port());
  curl(port, {base + "/large?bytes=10485761"});
  curl(port, {base + "/large?bytes=10485760"});
  auto flows = finished(2);
  ASSERT_EQ(flows.size(), 2u);
  EXPECT_TRUE(flows[0]->RespStreamed);
  EXPECT_EQ(flows[0]->RespSize, 10485761);
  EXPECT_FALSE(flows[1]->RespStreamed);
  EXPECT_EQ(flows[1]->RespBody.size(), 10485760u);
  Driver d([&](zui::Ctx& c) { return page_->Layout(c); }, 1400, 900);
  d.Frame();
  EXPECT_EQ(page_->table->Rows[1].cell("size"), "10 MB");
  page_->Stop();
  EXPECT_FALSE(svc_->Running());

  // With LAN access the service listens everywhere; the page still names the loopback address.
  const int lanPort = startOnFreePort(true);
  EXPECT_EQ(svc_->Addr(), "0.0.0.0:" + std::to_string(lanPort));
  EXPECT_EQ(page_->listenAddr(), "127.0.0.1:" + std::to_string(lanPort));
  d.Repaint();
  const auto* caption = d.FindText("192.168.1.20:" + std::to_string(lanPort));
  EXPECT_NE(caption, nullptr);
  auto tip = d.State<zui::tooltipState>("proxy-addr#tip");
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->text, "Also reachable at 10.0.0.5:" + std::to_string(lanPort) +
                           ", 127.0.0.1:" + std::to_string(lanPort));
}

TEST_F(ProxyPageTest, DontDecryptMakesTheNextHttpsRequestATunnel) {
  auto dir = base::JoinPath(dir_->path(), "upstream-ca");
  auto upstreamCA = mitm::CreateCA(dir);
  ASSERT_TRUE(upstreamCA);
  auto leaf = *(*upstreamCA)->GetCert("localhost");
  auto tls = testsupport::Upstream::Start(testsupport::Upstream::TLS{leaf->ChainDER, leaf->KeyDER});
  const int port = startOnFreePort();
  Driver d([&](zui::Ctx& c) { return page_->Layout(c); }, 1400, 900);
  page_->setIgnored("localhost", true);
  EXPECT_EQ(toasts_, (std::vector<std::string>{"localhost now passes through without decrypting"}));
  const std::string url = "https://localhost:" + std::to_string(tls->Port()) + "/echo";
  curl(port, {"--cacert", base::JoinPath(dir, "ca-cert.pem"), url});
  auto flows = finished(1);
  ASSERT_EQ(flows.size(), 1u);
  rebuild(d.Ctx());
  ASSERT_EQ(page_->table->Rows.size(), 1u);
  EXPECT_EQ(page_->table->Rows[0].cell("status"), "Tunnel");
  EXPECT_EQ(page_->table->Rows[0].cell("path"), "(not decrypted)");
}

// Whether a flat rectangle of the colour lies under the drawn text.
bool filledUnder(Driver& d, const std::string& text, zelk::render::Color c) {
  const auto* t = d.FindText(text);
  if (!t) return false;
  for (const auto& q : d.Shapes()) {
    if (q.colour == c && q.bounds.X <= t->x && t->x <= q.bounds.X + q.bounds.W &&
        q.bounds.Y <= t->top + 2 && t->top + 2 <= q.bounds.Y + q.bounds.H) {
      return true;
    }
  }
  return false;
}

TEST_F(ProxyPageTest, FilterBarChipsAndEmptyStates) {
  Driver d([&](zui::Ctx& c) { return page_->Layout(c); }, 1600, 900);
  d.Frame();
  const auto sel = th().Selected;
  EXPECT_TRUE(filledUnder(d, "All", sel));
  EXPECT_FALSE(filledUnder(d, "JSON", sel));
  const auto* json = d.FindText("JSON");
  ASSERT_NE(json, nullptr);
  d.Click(json->x + 5, json->top + 5);
  d.Move(1590, 890);  // hovering paints a chip's hover fill instead
  EXPECT_TRUE(page_->chips["json"]);
  EXPECT_TRUE(filledUnder(d, "JSON", sel));
  EXPECT_FALSE(filledUnder(d, "All", sel));
  const auto* errs = d.FindText("Errors");
  d.Click(errs->x + 5, errs->top + 5);
  const auto* all = d.FindText("All");
  d.Click(all->x + 3, all->top + 5);
  d.Move(1590, 890);
  EXPECT_FALSE(page_->chips["json"]);
  EXPECT_FALSE(page_->chips["err"]);
  EXPECT_TRUE(filledUnder(d, "All", sel));

  // Stopped with stored flows: the list shows them.
  add(flow("GET", "http", "a", 200, "json"));
  d.Advance(200ms);
  d.Repaint();
  EXPECT_EQ(page_->table->Rows.size(), 1u);
  EXPECT_EQ(d.FindText("The proxy is off"), nullptr);

  // Running: waiting for traffic with the first address, then no matches under a filter.
  const int port = startOnFreePort();
  page_->Clear();
  d.Advance(200ms);
  d.Repaint();
  EXPECT_NE(d.FindText("Waiting for traffic"), nullptr);
  EXPECT_NE(drawn(d).find("Point an app at 127.0.0.1:" + std::to_string(port) +
                          ". To trust Tavlen's certificate on a phone or another computer, open "
                          "http://tavlen-proxy.invalid through the proxy."),
            std::string::npos);
  EXPECT_EQ(d.FindText("Start proxy"), nullptr);
  EXPECT_NE(d.FindText("Setup guide"), nullptr);
  add(flow("GET", "http", "a", 200, "json"));
  page_->query = "nothing like it";
  page_->dirty = true;
  d.Advance(200ms);
  d.Repaint();
  EXPECT_NE(d.FindText("No matches"), nullptr);
  EXPECT_NE(d.FindText("No request matches the selection and filters."), nullptr);

  // Pause and Resume swap.
  const auto* pause = d.FindText("Pause");
  ASSERT_NE(pause, nullptr);
  d.Click(pause->x + 5, pause->top + 5);
  d.Repaint();
  EXPECT_TRUE(svc_->Paused());
  EXPECT_NE(d.FindText("Resume"), nullptr);
  EXPECT_EQ(d.FindText("Pause"), nullptr);
  const auto* stop = d.FindText("Stop");
  ASSERT_NE(stop, nullptr);
  d.Click(stop->x + 5, stop->top + 5);
  EXPECT_FALSE(svc_->Running());
}

TEST_F(ProxyPageTest, SideColumnFollowsSideOpen) {
  page_->SideOpen = false;
  Driver d([&](zui::Ctx& c) { return page_->Layout(c); }, 1400, 900);
  d.Frame();
  EXPECT_EQ(d.State<zui::splitState>("proxy-side-split"), nullptr);
  EXPECT_EQ(d.FindText("All traffic"), nullptr);
  EXPECT_NE(d.State<zui::splitState>("proxy-main-split"), nullptr);
  page_->SideOpen = true;
  d.Repaint();
  EXPECT_NE(d.State<zui::splitState>("proxy-side-split"), nullptr);
  EXPECT_NE(d.FindText("All traffic"), nullptr);

  // The detail split follows the setting every frame.
  auto cfg = prefs_->GetGlobalConfig();
  for (bool stacked : {false, true, false}) {
    cfg.Spec.General.UseHorizontalSplit = stacked;
    ASSERT_TRUE(prefs_->UpdateGlobalConfig(cfg));
    d.Repaint();
    EXPECT_EQ(d.State<zui::splitState>("proxy-detail-split")->axis,
              stacked ? zui::AxisVertical : zui::AxisHorizontal);
  }
  EXPECT_NE(d.FindText("Select a request to see it here."), nullptr);
  EXPECT_NE(d.FindText("The response shows here."), nullptr);
}

// The toolkit's buttons take no keys (Tab reaches them, Enter and Space do nothing), so only
// the search is reachable from the keyboard alone.
TEST_F(ProxyPageTest, TabReachesTheSearchAndTypingFilters) {
  Driver d([&](zui::Ctx& c) { return page_->Layout(c); }, 1600, 900);
  add(flow("GET", "http", "a", 200, "json"));
  add(flow("POST", "http", "b", 200, "html"));
  d.Frame();
  for (int i = 0; i < 40 && page_->query.empty(); ++i) {
    d.Key(zelk::input::Key::Tab);
    d.Type("p");
    if (!page_->treeQuery.empty()) d.Key(zelk::input::Key::Backspace);
  }
  ASSERT_EQ(page_->query, "p");
  d.Type("ost");
  d.Advance(200ms);
  d.Repaint();
  EXPECT_EQ(page_->query, "post");
  EXPECT_EQ(shownIDs(), (std::vector<std::string>{"2"}));
}

}  // namespace
}  // namespace tavlen::pages
