// The test case editor painted through the real text engine and renderer under Xvfb:
// screenshots/testcase-*.png in the build folder.

#include <gtest/gtest.h>

#include "ui/container/testcase/editor.hpp"
#include "ui/container/testcase/editor_fixture.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/toggles.hpp"
#include "zelk/uitest/dialogs.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::testcase {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 1200;
constexpr int kHeight = 800;

// Joins the renderer's fixture with the workspace. Setup starts with the renderer and teardown
// runs the other way round, so the editor is released while the graphics objects still exist.
class TestCaseEditorGui : public zelk::uitest::GalleryGui, public testing::EditorEnv {
 protected:
  TestCaseEditorGui() : GalleryGui(kWidth, kHeight) {}
  void SetUp() override {
    GalleryGui::SetUp();
    Init();
  }
  void TearDown() override {
    Finish();
    GalleryGui::TearDown();
  }
};

// The only step calls a request that asks the server for a delay of 8000 ms, so the run is still
// going when the picture is taken.
TEST_F(TestCaseEditorGui, TitleRowWhileRunning) {
  // Port 1 is the fallback that Init takes when the server is not found.
  if (port == 1) GTEST_SKIP() << "needs the http_server fixture";
  domain::Environment dev = domain::NewEnvironment("Dev");
  activeEnv = std::make_shared<domain::Environment>(dev);
  domain::TestCase tc = domain::NewTestCase("Checkout");
  tc.Spec.Steps = {testing::Step("wait", "Auth/Slow")};
  OpenCase(tc);
  // Renaming after the case was stored leaves an unsaved change, so the title row is painted in
  // that state as well.
  editor->rename("Checkout flow");
  // The driver calls Layout for its frames, so changes made to the editor between frames show up
  // in the next one. The engine passed in is the real text engine.
  zelk::uitest::Driver d([this](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, kWidth,
                         kHeight, engine.get());
  d.Ctx().SetIcons(sheet.get());
  editor->Send();
  d.Repaint();
  d.RunUntilIdle(5);
  EXPECT_TRUE(editor->running);
  Shoot(d, "testcase-title-running");
  // Asks the run to end before TearDown, where WaitFinished waits for the run's thread.
  editor->stop();
}

domain::TestStep WithAsserts(std::string id, std::string ref) {
  domain::TestStep s = testing::Step(std::move(id), std::move(ref));
  s.Assert = {testing::StatusIs(200)};
  return s;
}

// Adds nothing to the fixture. GoogleTest takes the suite name from the class, so these tests can
// be filtered on their own.
class StepCardGui : public TestCaseEditorGui {};

// Nothing is run here. Results are planted in the editor, so that one picture shows a passed, a
// disabled, a running and a failed step, and the test does not depend on the server.
TEST_F(StepCardGui, FourCardsWideAndCompact) {
  domain::TestCase tc = domain::NewTestCase("Cards");
  tc.Spec.Steps = {WithAsserts("login", "Auth/Login"), WithAsserts("profile", "Users/Get user"),
                   WithAsserts("orders", "Ping"), WithAsserts("cleanup", "Health")};
  tc.Spec.Steps[0].Name = "Sign in";
  tc.Spec.Steps[1].Disabled = true;
  OpenCase(tc);
  // Opens the first card through its model instead of a click; the test leaves the other three as
  // they are.
  editor->steps("steps")[0]->open = true;
  auto result = [](std::string status) {
    auto r = std::make_shared<testrun::StepResult>();
    r->Status = std::move(status);
    return r;
  };
  // Results are keyed by section and step id with a slash between them, so the step "login" under
  // "steps" is "steps/login". The disabled step "profile" gets no entry.
  editor->results["steps/login"] = result("passed");
  editor->results["steps/orders"] = result("running");
  editor->results["steps/cleanup"] = result("failed");
  zelk::uitest::Driver d([this](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, kWidth,
                         kHeight, engine.get());
  d.Ctx().SetIcons(sheet.get());
  d.RunUntilIdle(5);
  d.Repaint();
  EXPECT_FALSE(editor->compact());
  Shoot(d, "testcase-cards-wide");
  // The same editor is compact at 900 and not at 1200, so the switch happens somewhere between
  // these widths. Resizing the one driver also checks that an open editor follows the change.
  d.Resize(900, kHeight);
  d.RunUntilIdle(5);
  d.Repaint();
  EXPECT_TRUE(editor->compact());
  Shoot(d, "testcase-cards-compact");
}

class StepBodyGui : public TestCaseEditorGui {};

TEST_F(StepBodyGui, OpenCardWithEverySection) {
  domain::TestStep s = testing::Step("login", "Auth/Login");
  s.Name = "Sign in";
  auto assertion = [](std::string target, std::string key, std::string path, std::string op,
                      std::optional<base::yaml::Node> v) {
    domain::TestAssertion a;
    a.Target = std::move(target);
    a.Key = std::move(key);
    a.Path = std::move(path);
    a.Op = std::move(op);
    a.Value = std::move(v);
    return a;
  };
  // The four checks fill different fields: the status needs neither key nor path, the header has a
  // key, the body checks have a path, and "exists" comes without a value.
  s.Assert = {assertion("status", "", "", "eq", base::yaml::Node::Int(200)),
              assertion("header", "Content-Type", "", "contains", base::yaml::Node::Text("json")),
              assertion("body", "", "$.id", "type", base::yaml::Node::Text("number")),
              assertion("body", "", "$.token", "exists", std::nullopt)};
  // One capture finds its value by path and the other by key, so both forms of the row are
  // painted.
  s.Capture = {{.Var = "token", .From = "body", .Path = "$.token"},
               {.Var = "session", .From = "cookie", .Key = "sid"}};
  s.Timeout = std::chrono::seconds(5);
  s.Retry = domain::TestRetry{2, std::chrono::seconds(1)};
  s.With = domain::TestStepOverrides{.Headers = {{"X-Trace", "{{trace}}"}},
                                     .Body = "{\"user\": \"{{user}}\"}"};
  domain::TestCase tc = domain::NewTestCase("Body");
  tc.Spec.Steps = {s};
  OpenCase(tc);
  // The reference is to the editor's own card model, so setting the flags opens the card and its
  // execution part before the first frame.
  auto& m = *editor->steps("steps")[0];
  m.open = true;
  m.execOpen = true;
  zelk::uitest::Driver d([this](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, 1900, 1400,
                         engine.get());
  d.Ctx().SetIcons(sheet.get());
  d.RunUntilIdle(5);
  d.Repaint();
  Shoot(d, "testcase-step-body-wide");
  // Still wider than the 900 of the card test, yet compact as well.
  d.Resize(1050, 1400);
  d.RunUntilIdle(5);
  d.Repaint();
  EXPECT_TRUE(editor->compact());
  Shoot(d, "testcase-step-body-compact");
}

class ResultsGui : public TestCaseEditorGui {};

// The run is put together by hand and assigned to the editor, which keeps the times and texts the
// same from one picture to the next and needs no server.
TEST_F(ResultsGui, FailedStepOnChecksAndAJSONBody) {
  // The case itself has no steps; what the results show comes from the run alone.
  OpenCase(domain::NewTestCase("Checkout"));
  testrun::Run run;
  run.Status = "failed";
  run.EnvName = "Dev";
  run.Duration = std::chrono::milliseconds(1834);
  // Fills in a request and response shared by the steps, so that the calls below state only what
  // differs: section, id, name, status and code.
  auto step = [](std::string section, std::string id, std::string name, std::string status,
                 int64_t code) {
    testrun::StepResult r;
    r.Section = std::move(section);
    r.StepID = std::move(id);
    r.Name = std::move(name);
    r.Status = std::move(status);
    r.Attempts = 1;
    r.Duration = std::chrono::milliseconds(143);
    r.Request = testrun::RequestSummary{.Method = "POST", .URL = "https://api.example.test/orders"};
    // The id in the body is 2^53 + 1, which a double would round to 9007199254740992. The total
    // ends in a zero and the note holds angle brackets. A body view that reformats numbers or
    // reads text as markup would show them changed.
    r.Response = testrun::ResponseSummary{
        .Status = code,
        .Size = 412,
        .Time = std::chrono::milliseconds(131),
        .Headers = {{"Content-Type", "application/json"}, {"X-Request-Id", "7f3a"}},
        .Body = R"({"id":9007199254740993,"total":12.50,"items":[{"sku":"A-1","qty":2}],"note":"<gift>"})"};
    return r;
  };
  auto login = step("setup", "login", "Sign in", "passed", 200);
  auto order = step("steps", "order", "Create order", "passed", 201);
  auto pay = step("steps", "pay", "Pay order", "failed", 402);
  pay.Attempts = 3;
  testrun::AssertionResult ok;
  ok.Target = "header";
  ok.Key = "Content-Type";
  ok.Op = "contains";
  ok.Expected = "json";
  ok.Passed = true;
  testrun::AssertionResult bad;
  bad.Target = "status";
  bad.Op = "eq";
  // The expected value is a number here and a string in the check above, so both kinds are
  // painted.
  bad.Expected = 200.0;
  bad.Message = "expected 200, got 402";
  pay.Assertions = {ok, bad};
  // A capture that found nothing carries an error in place of a value.
  pay.Captures = {{.Var = "receipt", .Error = "no value at $.receipt"}};
  // The run keeps the steps of all three sections in one flat list, in the order they ran.
  run.Steps = {login, order, pay, step("teardown", "logout", "Sign out", "passed", 204)};
  editor->run = run;
  // Counts through the flat list: 0 is login, 1 is order, 2 is pay and 3 is logout, so this picks
  // the failed step.
  editor->selected = 2;
  zelk::uitest::Driver d([this](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, kWidth,
                         kHeight, engine.get());
  d.Ctx().SetIcons(sheet.get());
  d.RunUntilIdle(5);
  d.Repaint();
  Shoot(d, "testcase-results-checks");
  // Moves to the passed order step, whose details are then shown on the tab with the response
  // body.
  editor->selected = 1;
  editor->detailTab = 1;
  d.RunUntilIdle(5);
  d.Repaint();
  Shoot(d, "testcase-results-body");
}

// The editor pane as the window shows it: the problems over the Steps tab, the Settings tab, and
// the export dialog over the editor with the secrets warning.
class EditorPaneGui : public TestCaseEditorGui {
 protected:
  void SetUp() override {
    TestCaseEditorGui::SetUp();
    // A failed assertion in the base SetUp returns from there and not from here, and the code
    // below uses files and catalog.
    if (HasFatalFailure()) return;
    // The collection the export picks the requests from, and an environment with two secrets.
    domain::Environment plain = domain::NewEnvironment("Staging");
    plain.Spec.Values = {{.Key = "base", .Value = "https://staging.example.test", .Enable = true}};
    ASSERT_TRUE(files->CreateEnvironment(plain));
    // Copied after the environment was stored, so both share one id and the copy can later take
    // the stored one's place in the catalog. The secrets are added to the copy only.
    env = plain;
    env.Spec.Values.push_back(
        {.Key = "token", .Value = "t0ps3cret", .Enable = true, .Secret = true});
    env.Spec.Values.push_back({.Key = "pass", .Value = "hunter2", .Enable = true, .Secret = true});
    // A second environment gives the export dialog a real choice, so finding the active one there
    // means something.
    domain::Environment local = domain::NewEnvironment("Local");
    ASSERT_TRUE(files->CreateEnvironment(local));
    ASSERT_TRUE(catalog->Load());
  }

  // Six problems the checks find: one in the variables, five in the steps.
  static domain::TestCase SixProblems() {
    domain::TestCase tc = domain::NewTestCase("Checkout");
    // The second "user" repeats a name, which is the one problem among the variables.
    tc.Spec.Variables = {{.Key = "user", .Value = "ada"}, {.Key = "user", .Value = "bob"}};
    domain::TestStep login = testing::Step("login", "Auth/Login");
    login.Name = "Sign in";
    // The capture has no Var, so the check reports a missing variable name.
    login.Capture = {{.From = "body", .Path = "$.token"}};
    // Init stores no collection "Orders", so this reference leads to no request.
    domain::TestStep order = testing::Step("order", "Orders/Create");
    order.Name = "Create order";
    // A header check without a key: "exists" needs no value, but the check has to know which
    // header is meant.
    domain::TestAssertion header;
    header.Target = "header";
    header.Op = "exists";
    order.Assert = {header};
    domain::TestStep pay = testing::Step("pay", "Ping");
    pay.Name = "Pay order";
    // The group in "(paid" is not closed, so it does not compile as a regular expression.
    domain::TestAssertion bad;
    bad.Target = "body";
    bad.Path = "$.state";
    bad.Op = "matches";
    bad.Value = base::yaml::Node::Text("(paid");
    // "lt" compares numbers, and the text "fast" is not one. The reference to Ping and the status
    // check beside it are correct and add nothing to the count.
    domain::TestAssertion fast;
    fast.Target = "status";
    fast.Op = "lt";
    fast.Value = base::yaml::Node::Text("fast");
    pay.Assert = {testing::StatusIs(200), bad, fast};
    tc.Spec.Setup = {login};
    tc.Spec.Steps = {order, pay};
    return tc;
  }

  // The real engine records nothing: the same laid-out tree painted through the harness's
  // recording engine tells which texts the window shows.
  static std::vector<std::string> Texts(zelk::uitest::Driver& d) {
    zelk::render::DrawList dl;
    // Cleared first, or the texts of an earlier call would be found again. The export test relies
    // on this when it looks for the warning before and after the click.
    d.Text().drawn.clear();
    // Paints the tree as it was last laid out and builds no new frame, so the driver has to have
    // settled before the call.
    zelk::layout::Paint(*d.Root(), dl, &d.Text());
    std::vector<std::string> out;
    for (const auto& t : d.Text().drawn) out.push_back(t.text);
    return out;
  }
  // Looks inside one drawn text at a time, so a phrase that was drawn in two pieces is not found.
  static bool Has(const std::vector<std::string>& texts, const std::string& part) {
    for (const auto& t : texts) {
      if (t.find(part) != std::string::npos) return true;
    }
    return false;
  }

  domain::Environment env;
};

TEST_F(EditorPaneGui, SixProblemsOverTheStepsTab) {
  OpenCase(SixProblems());
  zelk::uitest::Driver d([this](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, kWidth,
                         kHeight, engine.get());
  d.Ctx().SetIcons(sheet.get());
  d.RunUntilIdle(5);
  d.Repaint();
  // Has to be an ASSERT, since the loops below index the problems from 0 to 5.
  ASSERT_EQ(editor->problems.size(), 6u);
  auto texts = Texts(d);
  // The first four as lines, named by the step where there is one, then the count of the rest.
  for (size_t i = 0; i < 4; ++i) {
    const auto& p = editor->problems[i];
    EXPECT_TRUE(Has(texts, editor->describeProblem(p.Where, p.Message))) << p.Where;
  }
  for (size_t i = 4; i < 6; ++i) {
    const auto& p = editor->problems[i];
    EXPECT_FALSE(Has(texts, editor->describeProblem(p.Where, p.Message))) << p.Where;
  }
  // Six problems are more than the five that would be listed in full, so four lines are painted
  // and 6 - 4 = 2 are counted.
  EXPECT_TRUE(Has(texts, "\u2026 and 2 more"));
  EXPECT_TRUE(Has(texts, "Setup step 'Sign in', capture 1: the variable name is missing"));
  EXPECT_TRUE(Has(texts, "Create order")) << "the Steps tab over the problems";
  Shoot(d, "testcase-pane-problems");
}

TEST_F(EditorPaneGui, SettingsTab) {
  domain::TestCase tc = domain::NewTestCase("Checkout");
  tc.Spec.Steps = {testing::Step("ping", "Ping")};
  tc.Spec.Description = "Places an order and pays it with the test card.";
  // 150 seconds are expected back as "2m30s" further down, which shows that the field formats the
  // stored duration.
  tc.Spec.Options.Timeout = std::chrono::seconds(150);
  tc.Spec.Options.ContinueOnFailure = true;
  tc.Spec.Tags = {"smoke", "checkout"};
  OpenCase(tc);
  // Chosen before the driver exists, so the first frame already shows the Settings.
  editor->setTab(kTabSettings);
  zelk::uitest::Driver d([this](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, kWidth,
                         kHeight, engine.get());
  d.Ctx().SetIcons(sheet.get());
  d.RunUntilIdle(5);
  d.Repaint();
  auto texts = Texts(d);
  for (const char* part : {"Description", "Step timeout", "Continue after a failed step",
                           "Save environment changes", "Tags", "smoke", "checkout"}) {
    EXPECT_TRUE(Has(texts, part)) << part;
  }
  // The fields show the stored values, the timeout in its short form.
  auto field = [&](const std::string& prefix) {
    auto in = d.State<zelk::ui::TextInput>(prefix + editor->ID());
    return in ? in->Value : std::string("<no field>");
  };
  EXPECT_EQ(field("tc-desc-"), "Places an order and pays it with the test card.");
  EXPECT_EQ(field("tc-timeout-"), "2m30s");
  EXPECT_TRUE(editor->problems.empty());
  // Laying out the fields with their stored values must not count as an edit.
  EXPECT_FALSE(editor->Dirty());
  Shoot(d, "testcase-pane-settings");
}

TEST_F(EditorPaneGui, ExportDialogWithTheSecretsWarning) {
  domain::TestCase tc = domain::NewTestCase("smoke");
  tc.Spec.Steps = {testing::Step("login", "Auth/Login"), testing::Step("ping", "Ping")};
  OpenCase(tc);
  // The catalog holds secrets unsealed in memory.
  catalog->ReplaceEnvironment(env);
  activeEnv = catalog->EnvironmentByID(env.MetaData.ID);
  zelk::uitest::Driver d([this](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, kWidth,
                         kHeight, engine.get());
  d.Ctx().SetIcons(sheet.get());
  // The dialog host belongs to the driver, so the editor can be given it only once the driver
  // exists.
  editor->deps.Dialogs = [&d]() -> zelk::ui::DialogHost* { return d.Ctx().Dialogs(); };
  d.RunUntilIdle(5);
  editor->Export();
  d.RunUntilIdle(5);
  ASSERT_EQ(zelk::uitest::DialogTitle(d), "Export test case");
  const std::string warning = "Secret values will be written to the file in plain text.";
  EXPECT_TRUE(Has(Texts(d), "Staging")) << "the active environment is chosen";
  // The switch starts off, so the warning must be absent until the click below.
  EXPECT_FALSE(Has(Texts(d), warning));
  auto sw = d.State<zelk::ui::switchState>("tc-export-secrets");
  // The state alone is not enough: the click needs the element's frame, and so the element has to
  // be there.
  ASSERT_TRUE(sw && sw->el);
  auto f = sw->el->Frame;
  // Aims at the middle of the switch: a frame at X 100 with a width of 40 is clicked at 120.
  d.Click(f.X + f.W / 2, f.Y + f.H / 2);
  d.RunUntilIdle(5);
  d.Repaint();
  EXPECT_TRUE(Has(Texts(d), warning));
  Shoot(d, "testcase-export-warning");
  EXPECT_FALSE(editor->Dirty()) << "showing the export marks nothing";
}

}  // namespace
}  // namespace tavlen::testcase
