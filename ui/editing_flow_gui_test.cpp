// The editors and the window's footer driven as a user drives them, with the pointer and the keys,
// in the real window's frame through the real text engine and renderer under Xvfb, at 1200x800
// and 900x600: screenshots/editing-*-<size>.png in the build folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>

#include "base/thread.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/app.hpp"
#include "ui/catalog.hpp"
#include "ui/container/env/editor.hpp"
#include "ui/container/http/http.hpp"
#include "ui/container/testcase/editor.hpp"
#include "ui/doc_tabs.hpp"
#include "ui/pages/proxy.hpp"
#include "ui/pages/side_pages.hpp"
#include "ui/settings/panel.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/input/key.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/panes/scroll_view.hpp"
#include "zelk/ui/panes/splitter.hpp"
#include "zelk/ui/overlay/toast.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/ui/widgets/toggles.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"
#include "zelk/uitest/recording_text.hpp"

namespace tavlen::ui {
namespace {

using namespace std::chrono_literals;
using zelk::uitest::Driver;

template <int W, int H>
class EditingFlowGui : public zelk::uitest::GalleryGui {
 public:
  static constexpr int kWidth = W;
  static constexpr int kHeight = H;
  EditingFlowGui() : GalleryGui(W, H) {}
  void SetUp() override {
    GalleryGui::SetUp();
    t.programEditors = true;
    ASSERT_FALSE(t.Build().initErr);
    text_ = std::make_unique<zelk::uitest::RecordingText>(engine.get());
    d = std::make_unique<Driver>(t.app(), static_cast<float>(W), static_cast<float>(H),
                                 text_.get());
    d->Ctx().SetIcons(sheet.get());
    settle();
  }
  void TearDown() override {
    if (d) t.app().Close();
    d.reset();
    base::JoinBackground();
    GalleryGui::TearDown();
  }
  App& app() { return t.app(); }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      d->Advance(100ms);
      d->Repaint();
      d->RunUntilIdle(20);
    }
    d->Repaint();
  }
  // settled: after the frames that pending wakes ask for (a toast's are past its end).
  void shoot(const std::string& name, bool settled = true) {
    if (settled) settle();
    d->Repaint();
    Shoot(*d, "editing-" + name + "-" + std::to_string(W) + "x" + std::to_string(H));
  }
  // The texts of a fresh frame.
  const std::vector<zelk::uitest::DrawnText>& texts() {
    text_->drawn.clear();
    d->Repaint();
    return text_->drawn;
  }
  // The first drawn text equal to s, or the lowest: a menu opens below what it drops from.
  const zelk::uitest::DrawnText* text(const std::string& s, bool lowest = false) {
    const zelk::uitest::DrawnText* found = nullptr;
    for (const auto& t : texts()) {
      if (t.text == s && (found == nullptr || (lowest && t.top > found->top))) found = &t;
    }
    return found;
  }
  // Also across lines: a toast wraps its sentence.
  bool shows(const std::string& part) {
    std::string joined;
    for (const auto& t : texts()) {
      if (t.text.find(part) != std::string::npos) return true;
      joined += t.text + " ";
    }
    return joined.find(part) != std::string::npos;
  }
  void click(const std::string& s, bool lowest = false) {
    const auto* at = text(s, lowest);
    ASSERT_NE(at, nullptr) << s;
    d->Click(at->x + 4, at->top + 4);
    d->Repaint();
  }
  void clickField(const std::string& id) {
    auto f = d->State<zelk::ui::TextInput>(id);
    ASSERT_TRUE(f) << id;
    d->Click(f->host->Frame.X + f->host->Frame.W - 8, f->host->Frame.Y + f->host->Frame.H / 2);
  }
  // The pointer over a scroll view's content at its left edge, or over its bar (a table or an
  // editor inside takes the wheel over itself), then `times` wheel steps (dy < 0 scrolls down).
  void wheel(const std::string& scrollID, float dy, int times = 1, bool overBar = false) {
    auto sv = d->State<zelk::ui::ScrollView>(scrollID);
    ASSERT_TRUE(sv) << scrollID;
    const zelk::render::Rect vp = sv->viewport();
    const zelk::render::Rect& host = sv->host->Frame;
    d->Move(overBar ? host.X + host.W - 2 : vp.X + 6, vp.Y + vp.H / 2);
    for (int i = 0; i < times; ++i) d->Wheel(dy);
    d->Repaint();
  }
  std::string serverURL(const std::string& path) {
    auto port = testsupport::ServerPort("http_server", "http");
    EXPECT_TRUE(port) << "the http_server fixture is not running";
    return testsupport::ServerURL("http", port.value_or(1), path);
  }

  testkit::TestApp t;
  std::unique_ptr<zelk::uitest::RecordingText> text_;
  std::unique_ptr<Driver> d;
};

using EditingLargeGui = EditingFlowGui<1200, 800>;
using EditingSmallGui = EditingFlowGui<900, 600>;

// The HTTP editor: a set-environment step chosen in the Actions tab starts at status 200 and says
// what it still lacks; the Cookies tab's raw view is the Set-Cookie header as received.
template <class F>
void RequestEditor(F& f) {
  App& app = f.app();
  domain::Request r = domain::NewHTTPRequest("Login");
  r.Spec.HTTP->URL =
      f.serverURL("/set-cookie?sid=abc%3B%20Priority%3DHigh%3B%20Partitioned&theme=dark");
  ASSERT_TRUE(app.repo->CreateRequest(r, nullptr));
  ASSERT_TRUE(app.catalog->Load());
  app.ws->OpenRequest(app.catalog->RequestByID(r.ID()));
  f.settle();
  f.click("Actions");
  f.click("After");
  f.click("None");
  f.click("Set environment", true);
  auto* ed = dynamic_cast<container::httpc::Container*>(app.ws->Active());
  ASSERT_NE(ed, nullptr);
  const domain::PostRequestSet& set = ed->req.Spec.HTTP->Request->PostRequest.PostRequestSet;
  EXPECT_EQ(set.StatusCode, 200);
  // At 900x600 the step's last rows are below the fold of the request pane.
  const std::string tab = "req-scroll-" + r.ID() + "-4";
  f.wheel(tab, -1, 20);
  EXPECT_TRUE(f.shows("This step will not run"));
  f.shoot("actions-after");
  f.wheel(tab, 1, 20);
  f.clickField("set-target-" + r.ID() + "-post");
  f.d->Type("session");
  f.wheel(tab, -1, 20);
  f.clickField("set-path-" + r.ID() + "-post");
  f.d->Type("$.sid");
  f.settle();
  EXPECT_FALSE(f.shows("will not run"));
  EXPECT_TRUE(domain::DoablePostRequest(ed->req.Spec.HTTP->Request->PostRequest));

  f.click("Send");
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       (!ed->haveResult || ed->pending) && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(10ms);
    f.d->Advance(16ms);
    f.d->Repaint();
  }
  ASSERT_TRUE(ed->haveResult) << ed->errText;
  f.click("Cookies");
  f.click("Raw");
  f.settle();
  EXPECT_TRUE(f.shows("Set-Cookie: sid=abc; Priority=High; Partitioned; Path=/"));
  f.shoot("cookies-raw");

  // A new gRPC request: "(load methods)" says what it lacks to load from.
  domain::Request g = domain::NewGRPCRequest("Greeter");
  ASSERT_TRUE(app.repo->CreateRequest(g, nullptr));
  ASSERT_TRUE(app.catalog->Load());
  app.ws->OpenRequest(app.catalog->RequestByID(g.ID()));
  f.settle();
  f.click("(load methods)");
  f.click("(load methods)", true);
  f.d->Repaint();
  EXPECT_TRUE(f.shows("No .proto files: add one under Server, or switch to reflection"));
  f.shoot("grpc-load-methods", false);
}

TEST_F(EditingLargeGui, RequestEditor) { RequestEditor(*this); }
TEST_F(EditingSmallGui, RequestEditor) { RequestEditor(*this); }

bool inside(const zelk::render::Rect& a, const zelk::render::Rect& b) {
  return a.X >= b.X - 0.5f && a.Y >= b.Y - 0.5f && a.X + a.W <= b.X + b.W + 0.5f &&
         a.Y + a.H <= b.Y + b.H + 0.5f;
}

zelk::render::Rect meet(const zelk::render::Rect& a, const zelk::render::Rect& b) {
  const float x = std::max(a.X, b.X), y = std::max(a.Y, b.Y);
  return {x, y, std::max(0.0f, std::min(a.X + a.W, b.X + b.W) - x),
          std::max(0.0f, std::min(a.Y + a.H, b.Y + b.H) - y)};
}

std::string rect(const zelk::render::Rect& r) {
  return std::to_string(r.X) + "," + std::to_string(r.Y) + " " + std::to_string(r.W) + "x" +
         std::to_string(r.H);
}

// Each element under el that shows through the clips of its ancestors shows inside pane.
void expectShownInside(const zelk::layout::Element& el, const zelk::render::Rect& clip,
                       const zelk::render::Rect& pane, const std::string& what) {
  const zelk::render::Rect shown = meet(el.Frame, clip);
  if (shown.W > 0.5f && shown.H > 0.5f) {
    EXPECT_TRUE(inside(shown, pane)) << what << ": " << rect(shown) << " past " << rect(pane);
  }
  const zelk::render::Rect next = el.Clip ? meet(clip, el.Frame) : clip;
  for (const auto& c : el.Children) {
    if (c && !c->Overlay) expectShownInside(*c, next, pane, what);
  }
}

// The four request editors with the response below the request, every tab of each chosen with the
// pointer: the tab's rows show only inside the request pane (none over the response's status
// line), the response's only inside its own, and the wheel brings the tab's last row into view. On
// the HTTP editor's Actions tab the set-environment step's last rows, below the fold at 900x600,
// are scrolled to and used with the pointer; the response's Raw box takes the pointer after a send.
// Screenshots: editing-pane-<editor>-actions-<size>.png,
// editing-pane-http-{fold,scrolled}-<size>.png.
template <class F>
void RequestPaneScrolls(F& f) {
  App& app = f.app();
  struct editor {
    domain::Request req;
    std::string prefix;
    std::vector<std::string> tabs;
  };
  std::vector<editor> editors = {
      {domain::NewGRPCRequest("Greeter"),
       "grpc-",
       {"Body", "Metadata", "Auth", "Server", "Settings", "Actions", "Info"}},
      {domain::NewGraphQLRequest("Shop"),
       "gql-",
       {"Query", "Variables", "Headers", "Auth", "Actions", "Info"}},
      {domain::NewWebSocketRequest("Feed"),
       "ws-",
       {"Message", "Saved", "Headers", "Auth", "Settings", "Actions", "Info"}},
      {domain::NewHTTPRequest("Login"),
       "http-",
       {"Params", "Body", "Auth", "Headers", "Actions", "Info"}},
  };
  editors.back().req.Spec.HTTP->URL = f.serverURL("/set-cookie?sid=abc&theme=dark");
  const zelk::render::Rect window{0, 0, static_cast<float>(F::kWidth),
                                  static_cast<float>(F::kHeight)};
  for (auto& e : editors) {
    ASSERT_TRUE(app.repo->CreateRequest(e.req, nullptr));
    ASSERT_TRUE(app.catalog->Load());
    app.ws->OpenRequest(app.catalog->RequestByID(e.req.ID()));
    f.settle();
    const std::string id = e.req.ID();
    auto split = f.d->template State<zelk::ui::splitState>(e.prefix + "split-" + id);
    ASSERT_TRUE(split && split->panes.size() == 2) << e.prefix;
    ASSERT_EQ(split->axis, zelk::ui::AxisVertical) << e.prefix;
    const auto& pane = split->panes[0];
    for (size_t i = 0; i < e.tabs.size(); ++i) {
      const std::string what = e.prefix + e.tabs[i];
      f.click(e.tabs[i]);
      const std::string scrollID = "req-scroll-" + id + "-" + std::to_string(i);
      auto sv = f.d->template State<zelk::ui::ScrollView>(scrollID);
      ASSERT_TRUE(sv && sv->Content) << what;
      ASSERT_LE(pane->Frame.Y + pane->Frame.H, split->panes[1]->Frame.Y + 0.5f) << what;
      expectShownInside(*pane, window, pane->Frame, what + " at the top");
      expectShownInside(*split->panes[1], window, split->panes[1]->Frame, what + " response");
      f.wheel(scrollID, -1, 30, true);
      const zelk::render::Rect vp = sv->viewport();
      const zelk::render::Rect& c = sv->Content->Frame;
      EXPECT_LE(c.Y + c.H, vp.Y + vp.H + 0.5f) << what << ": the last row out of reach";
      expectShownInside(*pane, window, pane->Frame, what + " at the bottom");
      if (e.tabs[i] == "Actions" && e.prefix != "http-") {
        f.shoot("pane-" + e.prefix + "actions");
      }
      f.wheel(scrollID, 1, 30, true);
    }
  }

  // The HTTP editor's set-environment step.
  const std::string id = editors.back().req.ID();
  auto* ed = dynamic_cast<container::httpc::Container*>(app.ws->Active());
  ASSERT_NE(ed, nullptr);
  f.click("Actions");
  f.click("After");
  f.click("None");
  f.click("Set environment", true);
  const std::string scrollID = "req-scroll-" + id + "-4";
  auto sv = f.d->template State<zelk::ui::ScrollView>(scrollID);
  auto path = f.d->template State<zelk::ui::TextInput>("set-path-" + id + "-post");
  auto from = f.d->template State<zelk::ui::selectState>("set-from-" + id + "-post");
  ASSERT_TRUE(sv && path && from && from->el);
  auto split = f.d->template State<zelk::ui::splitState>("http-split-" + id);
  const auto& pane = split->panes[0];
  if (F::kHeight <= 600) {
    EXPECT_FALSE(inside(path->host->Frame, sv->viewport())) << "the path field fits at the top";
  }
  expectShownInside(*pane, window, pane->Frame, "actions at the top");
  f.shoot("pane-http-fold");
  for (int i = 0; i < 30 && !inside(path->host->Frame, sv->viewport()); ++i) {
    f.wheel(scrollID, -1);
  }
  ASSERT_TRUE(inside(path->host->Frame, sv->viewport())) << rect(path->host->Frame);
  ASSERT_TRUE(inside(from->el->Frame, sv->viewport())) << rect(from->el->Frame);
  expectShownInside(*pane, window, pane->Frame, "actions scrolled");
  f.shoot("pane-http-scrolled");
  const domain::PostRequestSet& set = ed->req.Spec.HTTP->Request->PostRequest.PostRequestSet;
  f.d->Click(from->el->Frame.X + from->el->Frame.W / 2, from->el->Frame.Y + from->el->Frame.H / 2);
  f.d->Repaint();
  f.click("Cookie", true);
  EXPECT_EQ(set.From, domain::kPostRequestSetFromResponseCookie);
  f.clickField("set-path-" + id + "-post");
  f.d->Type("sid");
  f.settle();
  EXPECT_EQ(set.FromKey, "sid");

  f.click("Send");
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       (!ed->haveResult || ed->pending) && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(10ms);
    f.d->Advance(16ms);
    f.d->Repaint();
  }
  ASSERT_TRUE(ed->haveResult) << ed->errText;
  f.settle();
  f.click("Raw");
  EXPECT_TRUE(ed->respRaw);
}

TEST_F(EditingLargeGui, RequestPaneScrolls) { RequestPaneScrolls(*this); }
TEST_F(EditingSmallGui, RequestPaneScrolls) { RequestPaneScrolls(*this); }

// The environment table: Add puts the caret in the new key, Tab walks key, value, next row; the
// workspaces page finds a space whatever the case of its accented letters.
template <class F>
void TablesAndSearch(F& f) {
  App& app = f.app();
  domain::Environment env = domain::NewEnvironment("Staging");
  ASSERT_TRUE(app.repo->CreateEnvironment(env));
  ASSERT_TRUE(app.catalog->Load());
  app.navIndex = navEnvironments;
  app.ws->OpenEnv(app.catalog->EnvironmentByID(env.ID()));
  f.settle();
  auto* ed = dynamic_cast<env::Container*>(app.ws->Active());
  ASSERT_NE(ed, nullptr);
  f.click("Add");
  f.d->Type("host");
  f.d->Key(zelk::input::Key::Tab);
  f.d->Type("api.example.test");
  f.click("Add");
  f.d->Type("token");
  f.d->Key(zelk::input::Key::Tab);
  f.d->Type("s3cret");
  f.d->Key(zelk::input::Key::Tab, zelk::input::kModShift);
  f.d->Key(zelk::input::Key::Tab, zelk::input::kModShift);
  f.d->Type("old-");
  f.settle();
  ASSERT_EQ(ed->table->Rows.size(), 2u);
  EXPECT_EQ(ed->table->Rows[0].cell("key"), "host");
  EXPECT_EQ(ed->table->Rows[0].cell("value"), "api.example.test");
  EXPECT_EQ(ed->table->Rows[1].cell("key"), "token");
  EXPECT_EQ(ed->table->Rows[1].cell("value"), "s3cret");
  EXPECT_TRUE(ed->table->editing()) << "Shift+Tab went back to the first row's value";
  f.shoot("env-table");
  f.d->Key(zelk::input::Key::Escape);

  app.navIndex = navWorkspaces;
  app.spaces->create("Équipe");
  app.spaces->create("Ops");
  f.settle();
  f.clickField("ws-search");
  f.d->Type("équipe");
  f.settle();
  EXPECT_TRUE(f.shows("Équipe"));
  EXPECT_FALSE(f.shows("Ops"));
  f.shoot("spaces-search");
}

TEST_F(EditingLargeGui, TablesAndSearch) { TablesAndSearch(*this); }
TEST_F(EditingSmallGui, TablesAndSearch) { TablesAndSearch(*this); }

// A test case step whose assertion is edited: the problems appear below the form, which does not
// move, and name the step and the assertion as the form does.
template <class F>
void TestCaseProblems(F& f) {
  App& app = f.app();
  ASSERT_TRUE(f.t.SeedShop());
  domain::TestCase tc = domain::NewTestCase("Checkout");
  domain::TestStep step;
  step.ID = "echo";
  step.Name = "Echo";
  step.Request.Ref = "Ping";
  domain::TestAssertion status;
  status.Target = "status";
  status.Op = "eq";
  status.Value = base::yaml::Node::Int(200);
  step.Assert = {status};
  tc.Spec.Steps = {step};
  ASSERT_TRUE(app.repo->CreateTestCase(tc));
  ASSERT_TRUE(app.catalog->Load());
  app.navIndex = navTests;
  app.ws->OpenTestCase(app.catalog->TestCaseByID(tc.ID()));
  f.settle();
  auto* ed = dynamic_cast<testcase::Container*>(app.ws->Active());
  ASSERT_NE(ed, nullptr);
  ASSERT_TRUE(ed->problems.empty()) << ed->problems[0].Error();
  ed->steps("steps")[0]->open = true;
  f.settle();
  const auto& model = ed->steps("steps")[0]->asserts[0];
  auto field = f.d->template State<zelk::ui::TextInput>("tc-a-val-" + model->key);
  ASSERT_TRUE(field);
  const float before = field->host->Frame.Y;
  f.clickField("tc-a-val-" + model->key);
  for (int i = 0; i < 3; ++i) f.d->Key(zelk::input::Key::Backspace);
  f.settle();
  ASSERT_EQ(ed->problems.size(), 1u);
  EXPECT_EQ(ed->describeProblem(ed->problems[0].Where, ed->problems[0].Message),
            "Step 'Echo', assertion 1: 'equals' needs an expected value (to check for null, "
            "choose 'type is' and null)");
  EXPECT_TRUE(f.shows("Step 'Echo', assertion 1"));
  EXPECT_EQ(field->host->Frame.Y, before) << "the form moved under the pointer";
  f.shoot("testcase-problems");
  f.d->Type("201");
  f.settle();
  EXPECT_FALSE(f.shows("Step 'Echo'"));
  EXPECT_EQ(field->host->Frame.Y, before);
}

TEST_F(EditingLargeGui, TestCaseProblems) { TestCaseProblems(*this); }
TEST_F(EditingSmallGui, TestCaseProblems) { TestCaseProblems(*this); }

// The footer's Notifications button opens the history of the toasts; the proxy set-up guide's
// "Open settings" opens Settings on the Proxy category.
template <class F>
void FooterAndProxyGuide(F& f) {
  App& app = f.app();
  app.toast("Request saved");
  app.toast("Environment saved");
  f.settle();
  // The toasts keep above the footer: its buttons are not under a card.
  std::optional<float> bell;
  if (const auto* t = f.text("Notifications")) bell = t->top;
  ASSERT_TRUE(bell);
  const auto* host = dynamic_cast<zelk::ui::toastHost*>(f.d->Ctx().ToastsPtr().get());
  ASSERT_TRUE(host && host->painted.size() == 2);
  const float footerTop = static_cast<float>(F::kHeight) - 24;
  for (const auto& card : host->painted) {
    EXPECT_LE(card.Y + card.H, footerTop) << "a card ends at " << card.Y + card.H;
  }
  EXPECT_GT(*bell, footerTop);
  f.d->Advance(5s);
  f.settle();
  f.click("Notifications");
  EXPECT_TRUE(app.notifsOpen);
  EXPECT_TRUE(f.shows("Environment saved"));
  f.shoot("notifications");
  f.click("Notifications");
  EXPECT_FALSE(app.notifsOpen);

  app.navIndex = navProxy;
  f.settle();
  f.click("Setup guide");
  ASSERT_TRUE(f.d->Ctx().Dialogs()->Open());
  const auto* title = f.text("Proxy setup");
  ASSERT_NE(title, nullptr);
  f.d->Move(title->x + 100, title->top + 200);
  for (int i = 0; i < 40; ++i) f.d->Wheel(-200);
  f.click("Open settings");
  ASSERT_TRUE(f.d->Ctx().Dialogs()->Open()) << "the settings dialog";
  EXPECT_EQ(app.settingsPanel->category, settings::catProxy);
  f.shoot("proxy-settings");
}

TEST_F(EditingLargeGui, FooterAndProxyGuide) { FooterAndProxyGuide(*this); }
TEST_F(EditingSmallGui, FooterAndProxyGuide) { FooterAndProxyGuide(*this); }

}  // namespace
}  // namespace tavlen::ui
