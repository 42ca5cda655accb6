// The editors and the window's footer driven as a user drives them, with the pointer and the keys,
// in the real window's frame through the real text engine and renderer under Xvfb, at 1200x800
// and 900x600: screenshots/editing-*-<size>.png in the build folder.

#include <gtest/gtest.h>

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
#include "zelk/ui/text_input/text_input.hpp"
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
  EXPECT_TRUE(f.shows("This step will not run"));
  f.shoot("actions-after");
  f.clickField("set-target-" + r.ID() + "-post");
  f.d->Type("session");
  f.clickField("set-path-" + r.ID() + "-post");
  f.d->Type("$.sid");
  f.settle();
  EXPECT_FALSE(f.shows("will not run"));
  EXPECT_TRUE(domain::DoablePostRequest(ed->req.Spec.HTTP->Request->PostRequest));

  f.click("Send");
  for (int i = 0; i < 200 && (!ed->haveResult || ed->pending); ++i) {
    std::this_thread::sleep_for(10ms);
    f.d->Advance(16ms);
    f.d->Repaint();
  }
  ASSERT_TRUE(ed->haveResult) << ed->errText;
  f.click("Cookies");
  // Space ticks "Raw" (at 900x600 an element 32 high laid across the response's tabs row still
  // takes the pointer over the box).
  auto raw = f.d->template State<zelk::ui::toggleState>("http-resp-" + r.ID() + "-raw");
  ASSERT_TRUE(raw);
  f.d->Focus().Focus(raw);
  f.d->Type(" ");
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
