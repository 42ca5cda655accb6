// Every page and every editor at 1200x800, 900x600, the window's minimum size and 800x500 (the
// minimum at desktop scale 2 capped by a 1600x1000 screen), in the real
// window's frame through the real text engine and renderer under Xvfb: no label, button, tab,
// cell, tree row or field's placeholder is cut by the edge of what holds it (a long one ends in
// an ellipsis), text fields keep room to show their value, no icon of the Proxy page is drawn over
// a text, off or with traffic, the Proxy page's detail panes show the flow picked with
// the pointer, and the Git page's header keeps its buttons whole over a repository with and without
// a remote. Screenshots:
// screenshots/fit-<page>-<w>x<h>[-scale2-1600x1000].png in the build folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "base/thread.hpp"
#include "internal/gitx/fixture_test.hpp"
#include "internal/mitm/service.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/app.hpp"
#include "ui/catalog.hpp"
#include "ui/doc_tabs.hpp"
#include "ui/git_window_test.hpp"
#include "ui/pages/git.hpp"
#include "ui/pages/proxy.hpp"
#include "ui/pages/side_pages.hpp"
#include "ui/testkit/testkit.hpp"
#include "ui/testkit/window_gui.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/tree/tree.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"
#include "zelk/uitest/recording_text.hpp"

namespace tavlen::ui {
namespace {

using namespace std::chrono_literals;

// Narrower than this, a field shows a few characters of a URL or a name and reads as cut.
constexpr float kUsefulFieldWidth = 140;

// Calls f with each element and the part of the window its clipping ancestors leave it (overlays
// are held by the window alone).
template <class F>
void eachClip(const zelk::layout::Element& e, zelk::render::Rect window, zelk::render::Rect clip,
              const F& f) {
  if (e.Overlay) clip = window;
  f(e, clip);
  if (e.Clip) {
    const zelk::render::Rect& r = e.Frame;
    const float x0 = std::max(clip.X, r.X), y0 = std::max(clip.Y, r.Y);
    const float x1 = std::min(clip.X + clip.W, r.X + r.W),
                y1 = std::min(clip.Y + clip.H, r.Y + r.H);
    clip = {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
  }
  for (const zelk::layout::ElementPtr& c : e.Children) {
    if (c) eachClip(*c, window, clip, f);
  }
}

// W x H points drawn at Scale pixels a point.
template <int W, int H, int Scale = 1>
class FitFlowGui : public testkit::WindowGui {
 public:
  static constexpr int kWidth = W;
  static constexpr int kHeight = H;
  FitFlowGui() : WindowGui(W, H, Scale) {}
  void SetUp() override {
    WindowGui::SetUp();
    if (HasFatalFailure()) return;  // no display: nothing to draw with
    t.programEditors = true;
    ASSERT_FALSE(t.Build().initErr);
    drive(t.app());
    settle();
  }
  void TearDown() override {
    stop();
    WindowGui::TearDown();
  }
  bool shows(const std::string& part) {
    for (const auto& t : texts()) {
      if (t.text.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // What the window shows now: the screenshot, and no control cut by its container; with
  // `icons`, no icon drawn over a text either.
  void check(const std::string& name, bool icons = false) {
    settle();
    const std::string size = std::to_string(W) + "x" + std::to_string(H);
    Shoot(*d, "fit-" + name + "-" + shotSize());
    std::vector<zelk::render::Rect> fields;
    std::vector<std::string> narrow;
    std::string all;
    d->Ctx().EachWidget<zelk::ui::TextInput>([&](const zelk::ui::TextInput& f) {
      if (!f.host) return;
      const zelk::render::Rect& r = f.host->Frame;
      fields.push_back(r);
      // Only fields in the window, as it lays them out this frame.
      if (r.W <= 0 || r.X < 0 || r.Y < 0 || r.X + r.W > W || r.Y + r.H > H) return;
      if (r.W < kUsefulFieldWidth) {
        narrow.push_back("\"" + f.value() + "\" " + std::to_string(static_cast<int>(r.W)) +
                         " wide at " + std::to_string(static_cast<int>(r.X)) + "," +
                         std::to_string(static_cast<int>(r.Y)));
      }
    });
    // A button past the window's right edge is out of reach: nothing here scrolls sideways.
    d->Ctx().EachWidget<zelk::ui::buttonState>([&](const zelk::ui::buttonState& b) {
      if (!b.el) return;
      const zelk::render::Rect& r = b.el->Frame;
      if (r.W > 0 && r.Y >= 0 && r.Y + r.H <= H && r.X + r.W > W + 0.5f) {
        narrow.push_back("a button at " + std::to_string(static_cast<int>(r.X)) + "," +
                         std::to_string(static_cast<int>(r.Y)) + " runs past the window");
      }
    });
    // What this frame drew: a repaint would lay the window out anew under the walk below.
    std::vector<zelk::uitest::DrawnText> drawn = texts();
    // A field's placeholder shows whole, or as much of it as fits followed by "…", never cut.
    std::vector<std::string> placeholders;
    d->Ctx().EachWidget<zelk::ui::TextInput>([&](const zelk::ui::TextInput& f) {
      if (!f.host || !f.value().empty() || f.focused || f.cfg.Placeholder.empty()) return;
      const zelk::render::Rect& r = f.host->Frame;
      if (r.W <= 0 || r.X < 0 || r.Y < 0 || r.X + r.W > W || r.Y + r.H > H) return;
      const std::string& want = f.cfg.Placeholder;
      for (const zelk::uitest::DrawnText& t : drawn) {
        if (t.mono || t.x < f.textLeft() - 0.5f || t.x > f.textRight() || t.top < r.Y ||
            t.top >= r.Y + r.H) {
          continue;
        }
        const bool whole = t.text == want;
        const bool shortened =
            t.text.ends_with("\u2026") && want.starts_with(t.text.substr(0, t.text.size() - 3));
        if ((!whole && !shortened) || t.x + t.width > f.textRight() + 1) {
          placeholders.push_back("\"" + t.text + "\" for \"" + want + "\" at " +
                                 std::to_string(static_cast<int>(t.x)) + ".." +
                                 std::to_string(static_cast<int>(t.x + t.width)) + ", room to " +
                                 std::to_string(static_cast<int>(f.textRight())));
        }
      }
    });
    all.clear();
    for (const std::string& p : placeholders) all += "\n  " + p;
    EXPECT_TRUE(placeholders.empty()) << name << " " << size << ": placeholders cut:" << all;
    if (icons) {
      const std::vector<std::string> over =
          zelk::uitest::IconsOverTexts(d->DrawList(), drawn, {0, 0, W, H});
      all.clear();
      for (const std::string& o : over) all += "\n  " + o;
      EXPECT_TRUE(over.empty()) << name << " " << size << ": icons over texts:" << all;
    }
    std::set<const zelk::layout::Element*> buttons;
    d->Ctx().EachWidget<zelk::ui::buttonState>([&](const zelk::ui::buttonState& b) {
      if (b.el) buttons.insert(b.el.get());
    });
    // A button cut sideways by what holds it (a page's header, a pane) reads as a shorter word
    // or is out of sight; one scrolled out of view above or below is not.
    eachClip(*d->Root(), {0, 0, W, H}, {0, 0, W, H},
             [&](const zelk::layout::Element& e, zelk::render::Rect c) {
               const zelk::render::Rect& r = e.Frame;
               if (!buttons.contains(&e) || r.W <= 0 || r.Y < c.Y - 0.5f ||
                   r.Y + r.H > c.Y + c.H + 0.5f) {
                 return;
               }
               if (r.X < c.X - 0.5f || r.X + r.W > c.X + c.W + 0.5f) {
                 std::string label;
                 for (const auto& t : drawn) {
                   if (r.Contains(t.x + 1, t.top + 1)) label += "\"" + t.text + "\" ";
                 }
                 narrow.push_back("the button " + label + "at " +
                                  std::to_string(static_cast<int>(r.X)) + ".." +
                                  std::to_string(static_cast<int>(r.X + r.W)) + " is cut at " +
                                  std::to_string(static_cast<int>(c.X)) + ".." +
                                  std::to_string(static_cast<int>(c.X + c.W)));
               }
             });
    // A text drawn under no clip of its own is held by the window.
    for (zelk::uitest::DrawnText& t : drawn) {
      if (t.clip.W < 0) t.clip = {0, 0, W, H};
    }
    const std::vector<std::string> cut = zelk::uitest::CutTexts(drawn, fields);
    all.clear();
    for (const std::string& c : cut) all += "\n  " + c;
    EXPECT_TRUE(cut.empty()) << name << " " << size << ": texts cut by their container:" << all;
    all.clear();
    for (const std::string& c : narrow) all += "\n  " + c;
    EXPECT_TRUE(narrow.empty()) << name << " " << size
                                << ": fields too narrow, controls out of reach:" << all;
  }
  App& app() { return t.app(); }

  testkit::TestApp t;
};

using FitLargeGui = FitFlowGui<1200, 800>;
using FitSmallGui = FitFlowGui<900, 600>;
using FitMinimumGui = FitFlowGui<900, 560>;
// Desktop scale 2 (Xft.dpi 192) on a 1600x1000 pixel screen: the work area caps the window at
// 800x500 points, under the minimum.
using FitScaledScreenGui = FitFlowGui<800, 500, 2>;

mitm::Flow proxyFlow(std::string method, std::string host, std::string path, int status,
                     std::string app) {
  mitm::Flow f;
  f.Method = std::move(method);
  f.Scheme = "https";
  f.Host = std::move(host);
  f.Port = "443";
  f.Path = std::move(path);
  f.URL = f.Scheme + "://" + f.Host + f.Path;
  f.Proto = "HTTP/1.1";
  f.State = mitm::StateDone;
  f.Status = status;
  f.Kind = "json";
  f.App = std::move(app);
  auto req = std::make_shared<base::Header>();
  req->Add("Accept", "application/json");
  f.ReqHeader = req;
  auto resp = std::make_shared<base::Header>();
  resp->Add("Content-Type", "application/json");
  f.RespHeader = resp;
  const std::string body = R"({"order":{"id":7,"items":[1,2,3]}})";
  f.RespSize = static_cast<int64_t>(body.size());
  f.RespBody = mitm::SharedBytes(body);
  f.Start = base::Time(std::chrono::seconds(1700000000));
  f.End = f.Start + 120ms;
  return f;
}

// Each editor opened from its page, then each page through the navigation rail with the pointer.
template <class F>
void EveryPageAndEditor(F& f) {
  App& app = f.app();
  auto shop = f.t.SeedShop();
  ASSERT_TRUE(shop) << shop.error().Message();
  domain::Request http = domain::NewHTTPRequest("Create order with a long name");
  http.Spec.HTTP->Method = "POST";
  http.Spec.HTTP->URL = "{{base}}/echo/orders/2026/with/a/long/path?expand=items";
  std::vector<domain::Request> requests = {http, domain::NewGraphQLRequest("Orders query"),
                                           domain::NewGRPCRequest("Greeter"),
                                           domain::NewWebSocketRequest("Live feed")};
  for (domain::Request& r : requests) ASSERT_TRUE(app.repo->CreateRequest(r, nullptr));
  domain::Collection inventory = domain::NewCollection("Inventory Service");
  ASSERT_TRUE(app.repo->CreateCollection(inventory));
  domain::Environment env = domain::NewEnvironment("New Environment");
  ASSERT_TRUE(app.repo->CreateEnvironment(env));
  ASSERT_TRUE(app.catalog->Load());
  app.rebuildTrees();
  f.settle();

  const char* names[] = {"http", "graphql", "grpc", "websocket"};
  for (size_t i = 0; i < requests.size(); ++i) {
    app.ws->OpenRequest(app.catalog->RequestByID(requests[i].ID()));
    f.check(std::string("editor-") + names[i]);
  }
  app.ws->CloseAll();

  f.click("Envs");
  app.ws->OpenEnv(app.catalog->AllEnvironments().at(0));
  f.check("editor-environment");
  app.ws->CloseAll();

  f.click("Tests");
  app.tests->Create();
  f.check("editor-testcase");
  app.ws->CloseAll();

  // The Proxy page while the proxy is off: its icon above the title, never over it.
  f.click("Proxy");
  ASSERT_TRUE(f.find("The proxy is off")) << "the page does not say the proxy is off";
  f.check("proxy-off", true);
  // The Proxy page with traffic, a flow picked in its table.
  const uint64_t id = app.mitm->Store().Add(
      proxyFlow("POST", "api.example.com", "/v1/orders?dry=1", 201, "Device 192.168.1.20"));
  app.mitm->Store().Add(
      proxyFlow("DELETE", "localhost.example.internal", "/v1/orders/7/items/3", 204, "curl"));
  f.settle();
  f.check("proxy", true);
  // Its status cell, the one 201 in the table.
  const auto* row = f.find("201");
  ASSERT_NE(row, nullptr) << "the flow is not in the table";
  f.d->Click(row->x + 4, row->top + 4);
  f.settle();
  ASSERT_TRUE(app.proxyPage->selected()) << "the click picked no flow";
  EXPECT_EQ(app.proxyPage->selected()->ID, id);
  f.check("proxy-detail", true);
  // Both panes show the flow, not only their tabs: the request's title and a header line in its
  // editor, the response's status line and its header in the other (lines wrap in narrow panes).
  EXPECT_TRUE(f.shows("https://api.example.com")) << "the request pane shows no flow";
  EXPECT_TRUE(f.shows("201 Created")) << "the response pane shows no flow";
  EXPECT_TRUE(f.shows("Accept:")) << "the request's editor shows nothing";
  EXPECT_TRUE(f.shows("Content-Type:")) << "the response's editor shows nothing";

  for (const char* page : {"Requests", "Spaces"}) {
    f.click(page);
    f.check(std::string("page-") + page);
  }
  // The side tree's long names show whole or end in an ellipsis at its edge; at the least side
  // panel they do not fit.
  f.click("Requests");
  const zelk::render::Rect side = app.requests->tree->host->Frame;
  for (const std::string name : {"Create order with a long name", "Inventory Service"}) {
    std::string shown;
    for (const auto& t : f.texts()) {
      const bool inTree =
          t.x >= side.X && t.x < side.X + side.W && t.top >= side.Y && t.top < side.Y + side.H;
      const std::string_view kept = std::string_view(t.text).substr(
          0, t.text.ends_with("\u2026") ? t.text.size() - 3 : t.text.size());
      if (inTree && kept.size() >= 4 && name.starts_with(kept)) shown = t.text;
    }
    ASSERT_FALSE(shown.empty()) << name << " is not in the tree";
    if (shown != name) EXPECT_TRUE(shown.ends_with("\u2026")) << shown;
    if (F::kWidth <= 800) EXPECT_NE(shown, name) << "the least side panel fits it whole";
  }

  // The Git page as a new user's first repository leaves it: one commit, no remote. The header
  // holds the branch, "Not tracking a remote branch", Connect remote and Refresh.
  const std::string dir = *app.repo->WorkspaceDir();
  gittest::git(dir, {"init", "--quiet", "-b", "main"});
  gittest::git(dir, {"add", "-A"});
  gittest::git(dir, {"commit", "--quiet", "-m", "Start the shop"});
  f.click("Git");
  gittest::settle(app, *f.d);
  ASSERT_TRUE(app.git->snap && !app.git->snap->err) << "the Git page read no repository";
  EXPECT_TRUE(f.find("Connect remote")) << "no Connect remote";
  f.check("page-Git-first");

  // Then a remote it is a commit ahead of, and a change: Pull, Push 1 and the "…" menu in the
  // header, the change's diff with Open and Discard.
  const std::string remote = f.t.root() + "/remote.git";
  ASSERT_TRUE(base::MkdirAll(remote));
  gittest::git(remote, {"init", "--quiet", "--bare", "-b", "main"});
  gittest::git(dir, {"remote", "add", "origin", remote});
  gittest::git(dir, {"push", "--quiet", "-u", "origin", "main"});
  gitx::testing::Write(dir, "notes.txt", "what the shop sends\n");
  gittest::git(dir, {"add", "-A"});
  gittest::git(dir, {"commit", "--quiet", "-m", "Notes"});
  gitx::testing::Write(dir, "notes.txt", "what the shop sends, and why\n");
  f.click("Refresh");
  gittest::settle(app, *f.d);
  ASSERT_TRUE(app.git->snap && !app.git->snap->err) << "the Git page read no repository";
  EXPECT_TRUE(f.find("Push 1")) << "the page does not show the commit to push";
  f.click("notes.txt");
  gittest::settle(app, *f.d);
  EXPECT_TRUE(f.find("Discard")) << "the change shows no Discard";
  f.check("page-Git");
  f.click("History");
  gittest::settle(app, *f.d);
  f.check("page-Git-history");
}

TEST_F(FitLargeGui, EveryPageAndEditor) { EveryPageAndEditor(*this); }
TEST_F(FitSmallGui, EveryPageAndEditor) { EveryPageAndEditor(*this); }
TEST_F(FitMinimumGui, EveryPageAndEditor) { EveryPageAndEditor(*this); }
TEST_F(FitScaledScreenGui, EveryPageAndEditor) { EveryPageAndEditor(*this); }

}  // namespace
}  // namespace tavlen::ui
