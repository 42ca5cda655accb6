/*
 * Exercises the results side of the test case editor: what a run looks like on screen, how
 * durations, assertions and bodies become text, and which steps a re-run takes. Most tests build a
 * run by hand, assign it to the editor's fields and look for the drawn text, so they need no
 * server. The last one goes through the real runner and compares its outcome with the hand-made
 * case. The order is to open a case, create the driver, change the editor's state and then paint
 * before looking anything up.
 */
#include <gtest/gtest.h>

#include "ui/container/testcase/editor.hpp"
#include "ui/container/testcase/editor_fixture.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/panes/scroll_view.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::testcase {
namespace {

using namespace std::chrono_literals;
using testing::EditorFixture;
using testing::StatusIs;
using testing::Step;

// Builds a finished-looking step with one attempt. The id is copied, not moved, because the name
// is made from it on the next line.
testrun::StepResult Result(std::string section, std::string id, std::string status,
                           base::Duration took = 120ms) {
  testrun::StepResult r;
  r.Section = std::move(section);
  r.StepID = id;
  r.Name = "Step " + id;
  r.Status = std::move(status);
  r.Attempts = 1;
  r.Duration = took;
  return r;
}

// The driver is declared here, so it is destroyed before the members of the base fixture, which
// its layout callback reaches through this.
class Results : public EditorFixture {
 protected:
  // Call it after OpenCase: the callback reads editor on each layout, and RunUntilIdle already
  // lays out the view.
  void Drive() {
    d = std::make_unique<zelk::uitest::Driver>(
        [this](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, 1600, 1000);
    d->RunUntilIdle();
  }
  // Tests write editor fields directly, so a repaint follows the idle wait to put the new values
  // on screen before FindText looks for them.
  void Paint() {
    d->RunUntilIdle();
    d->Repaint();
  }
  bool Shows(const std::string& text) { return d->FindText(text) != nullptr; }
  std::unique_ptr<zelk::uitest::Driver> d;
};

TEST_F(Results, BeforeAnyRun) {
  OpenCase(domain::NewTestCase("Empty"));
  Drive();
  Paint();
  EXPECT_TRUE(Shows("No results yet"));
  EXPECT_TRUE(Shows("Run the test case to see how each step does."));
  // Default dependencies carry no runner, and the panel then says so instead of inviting the user
  // to run.
  ui::container::Deps bare;
  auto lone = Open(domain::NewTestCase("Lone"), bare);
  zelk::uitest::Driver d2([&](zelk::ui::Ctx& ctx) { return lone->Layout(ctx); }, 1600, 1000);
  d2.Repaint();
  EXPECT_TRUE(d2.FindText("Running test cases is not available."));
  lone->Close();
}

// Parts with nothing to say are left out: zero counts, an empty environment name and a zero
// duration. Running and cancelled steps have no count either, so the cancelled case comes down to
// "2.5s".
TEST_F(Results, SummaryTexts) {
  OpenCase(domain::NewTestCase("Sum"));
  Drive();
  struct Case {
    std::string status;
    std::vector<std::string> steps;
    base::Duration took;
    std::string env;
    bool running;
    std::string badge, text;
  } cases[] = {
      {"failed", {"passed", "passed", "error", "skipped"}, 12345ms, "Dev", false, "Failed",
       "2 passed \u00b7 1 error \u00b7 1 skipped \u00b7 12.35s \u00b7 env Dev"},
      {"running", {"passed", "running"}, 0s, "Dev", true, "Running", "1 passed \u00b7 env Dev"},
      {"cancelled", {"cancelled"}, 2500ms, "", false, "Stopped", "2.5s"},
      {"passed", {"passed", "passed", "skipped"}, 1234ms, "", false, "Passed",
       "2 passed \u00b7 1 skipped \u00b7 1.23s"},
  };
  for (const auto& c : cases) {
    testrun::Run run;
    run.Status = c.status;
    run.Duration = c.took;
    run.EnvName = c.env;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      run.Steps.push_back(Result("steps", std::to_string(i), c.steps[i]));
    }
    // The run's status and the running flag are separate fields, so each case sets both to a
    // matching pair.
    editor->run = run;
    editor->running = c.running;
    Paint();
    EXPECT_TRUE(Shows(c.badge)) << c.badge;
    EXPECT_TRUE(Shows(c.text)) << c.text;
  }
  editor->running = false;
}

// Below 1ms the text is "<1ms", even for 900us. Under a second it rounds to whole milliseconds, so
// 999600us becomes "1s"; above that it rounds to hundredths, half up, so 1005ms gives "1.01s".
// Rounding happens once: taking 1234500us to 1235ms first would end in 1.24s, not 1.23s.
TEST_F(Results, FormatDuration) {
  struct Case {
    base::Duration d;
    std::string want;
  } cases[] = {{400us, "<1ms"},         {900us, "<1ms"},           {12ms, "12ms"},
               {999600us, "1s"},        {2004ms, "2s"},            {1234500us, "1.23s"},
               {75250ms, "1m15.25s"},   {61500ms, "1m1.5s"},       {3661s, "1h1m1s"},
               {1005ms, "1.01s"}};
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.d), c.want) << c.want;
}

TEST_F(Results, RowsAndDetail) {
  OpenCase(domain::NewTestCase("Rows"));
  Drive();
  testrun::Run run;
  run.Status = "failed";
  auto retried = Result("steps", "a", "failed");
  // Three attempts show as "×3"; the other rows have one attempt and must show no multiplier.
  retried.Attempts = 3;
  retried.Response = testrun::ResponseSummary{.Status = 201, .Size = 15000, .Time = 87ms,
                                              .Headers = {{"b-h", "2"}, {"A-H", "1"}},
                                              .Body = "{\"b\":1}"};
  retried.Request = testrun::RequestSummary{.Method = "POST", .URL = "http://x/y"};
  // The 7ms and 9ms durations occur nowhere else in the run, so finding either text would prove
  // that a skipped or running row printed its time.
  run.Steps = {Result("setup", "s", "passed"), retried, Result("steps", "b", "skipped", 7ms),
               Result("steps", "c", "running", 9ms)};
  editor->run = run;
  Paint();
  EXPECT_TRUE(Shows("\u00d73"));
  EXPECT_FALSE(Shows("\u00d71"));
  EXPECT_TRUE(Shows("setup"));
  EXPECT_TRUE(Shows("201"));
  EXPECT_FALSE(Shows("7ms")) << "a skipped step shows no duration";
  EXPECT_FALSE(Shows("9ms")) << "nor does a running one";
  EXPECT_TRUE(Shows("Select a step to see what it sent, got and checked."));

  // The selection is an index into the run's steps, so 1 is the retried step with the request and
  // response.
  editor->selected = 1;
  Paint();
  EXPECT_TRUE(Shows("201 \u00b7 15 kB \u00b7 87ms"));
  EXPECT_TRUE(Shows("POST http://x/y"));
  editor->detailTab = 2;
  Paint();
  const auto* a = d->FindText("A-H");
  const auto* b = d->FindText("b-h");
  ASSERT_TRUE(a && b);
  EXPECT_LT(a->top, b->top) << "names in byte order";

  // The cut notice only for a truncated body.
  editor->run->Steps[1].Response->Body = std::string(65536, 'x');
  // Sizes are shown in units of 1000, so 65536 reads as 66 kB, while the cut notice speaks of 64
  // kB for the same number of bytes.
  editor->run->Steps[1].Response->Size = 65536;
  Paint();
  EXPECT_TRUE(Shows("201 \u00b7 66 kB \u00b7 87ms"));
  editor->run->Steps[1].Response->Truncated = true;
  Paint();
  EXPECT_TRUE(Shows("201 \u00b7 66 kB \u00b7 87ms \u00b7 body cut at 64 kB"));
  // Steps and selection are reset together with no frame between them, so no layout sees an index
  // without its step.
  editor->run->Steps.clear();
  editor->selected = -1;
}

TEST_F(Results, BodyViewerRebuildsOncePerBody) {
  OpenCase(domain::NewTestCase("Body"));
  Drive();
  testrun::Run run;
  run.Status = "passed";
  // The two bodies differ in their id, so moving from one step to the other needs a new build.
  for (const char* id : {"a", "b"}) {
    auto r = Result("steps", id, "passed");
    r.Response = testrun::ResponseSummary{.Status = 200, .Body = std::string("{\"id\":\"") + id + "\"}"};
    run.Steps.push_back(r);
  }
  editor->run = run;
  editor->selected = 0;
  editor->detailTab = 1;
  Paint();
  EXPECT_EQ(editor->bodyBuilds, 1);
  for (int i = 0; i < 10; ++i) {
    d->Advance(20ms);
    d->Frame();
  }
  EXPECT_EQ(editor->bodyBuilds, 1) << "idle frames rebuild nothing";
  editor->selected = 1;
  Paint();
  EXPECT_EQ(editor->bodyBuilds, 2);
  // Assigning the same index again must not count as a new body.
  editor->selected = 1;
  Paint();
  EXPECT_EQ(editor->bodyBuilds, 2);
  // On another tab a new selection leaves the viewer alone.
  editor->detailTab = 0;
  editor->selected = 0;
  Paint();
  EXPECT_EQ(editor->bodyBuilds, 2);
}

// A long run builds the rows near the view; the rest are spacers that keep every row's place,
// so scrolling, clicking and Tab behave as if all were there.
TEST_F(Results, LongRunBuildsRowsNearTheView) {
  OpenCase(domain::NewTestCase("Long"));
  Drive();
  constexpr size_t kRows = 1000;
  testrun::Run run;
  run.Status = "passed";
  for (size_t i = 0; i < kRows; ++i) run.Steps.push_back(Result("steps", std::to_string(i), "passed"));
  editor->run = run;
  Paint();
  const auto* first = d->FindText("Step 0");
  const auto* second = d->FindText("Step 1");
  ASSERT_TRUE(first && second);
  // The row pitch is measured from two neighbouring rows, which keeps the test free of fixed pixel
  // heights.
  const float top0 = first->top;
  const float pitch = second->top - top0;
  ASSERT_GT(pitch, 0);
  EXPECT_LT(editor->resultsBuilt.size(), 100u) << "a screenful and a margin, not the whole run";
  EXPECT_FALSE(Shows("Step 500"));
  EXPECT_TRUE(Shows("Step 999")) << "the last row stays for Shift+Tab";

  auto sv = d->State<zelk::ui::ScrollView>("tc-res-list-" + editor->ID());
  ASSERT_TRUE(sv);
  for (size_t row : {500u, 999u}) {
    sv->scrollY = static_cast<float>(row) * pitch;
    Paint();
    const auto* at = d->FindText("Step " + std::to_string(row));
    ASSERT_TRUE(at) << row;
    // The offset is read back after painting because layout may clamp it. Row 500 lands at the top
    // of the list, while row 999 sits lower, since the list cannot scroll that far.
    EXPECT_NEAR(at->top, top0 + static_cast<float>(row) * pitch - sv->scrollY, 0.5) << row;
  }
  EXPECT_LT(sv->scrollY, 999 * pitch) << "the spacers end the list where the last row does";

  sv->scrollY = 500 * pitch;
  Paint();
  const auto* mid = d->FindText("Step 502");
  ASSERT_TRUE(mid);
  d->Click(mid->x + 2, mid->top + 4);
  EXPECT_EQ(editor->selected, 502);

  // Tab walks the rows one by one past the end of the view.
  sv->scrollY = 0;
  Paint();
  const auto* top = d->FindText("Step 0");
  ASSERT_TRUE(top);
  d->Click(top->x + 2, top->top + 4);
  EXPECT_EQ(editor->selected, 0);
  size_t beyond = 0;
  // The last row is built wherever the view is, so it is left out of the maximum. If the furthest
  // other row is 40, Tab must reach row 45, which was not built at the start.
  for (size_t i : editor->resultsBuilt) {
    if (i + 1 < kRows) beyond = std::max(beyond, i + 5);
  }
  for (size_t i = 1; i <= beyond; ++i) {
    d->Key(zelk::input::Key::Tab);
    auto row = d->State<zelk::ui::buttonState>(editor->resultRowID(i));
    ASSERT_TRUE(row && d->Focused() == row) << "Tab to row " << i;
  }
  d->Key(zelk::input::Key::Tab, zelk::input::kModShift);
  EXPECT_EQ(d->Focused(), d->State<zelk::ui::buttonState>(editor->resultRowID(beyond - 1)));
  editor->run.reset();
  editor->selected = -1;
}

// Empty parts of an assertion leave no gap in the text, whole numbers lose their ".0", and an
// operator without a label, such as "odd", is printed as it stands.
TEST_F(Results, DescribeAndPrettyBody) {
  auto a = [](std::string target, std::string key, std::string path, std::string op,
              nlohmann::json expected) {
    testrun::AssertionResult r;
    r.Target = std::move(target);
    r.Key = std::move(key);
    r.Path = std::move(path);
    r.Op = std::move(op);
    r.Expected = std::move(expected);
    return r;
  };
  struct Case {
    testrun::AssertionResult r;
    std::string want;
  } cases[] = {
      {a("header", "Content-Type", "", "contains", "json"), "header Content-Type contains json"},
      {a("body", "", "$.id", "gte", 1.0), "body $.id \u2265 1"},
      {a("status", "", "", "eq", 200.0), "status equals 200"},
      {a("header", "X-Request-Id", "", "exists", nullptr), "header X-Request-Id exists"},
      {a("status", "", "", "in", nlohmann::json::array({200.0, 201.0})), "status one of [200, 201]"},
      {a("time", "", "", "odd", 5.5), "time odd 5.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.r), c.want);
  testrun::AssertionResult script;
  script.Source = "script";
  script.Path = "returns the user";
  EXPECT_EQ(describe(script), "script: returns the user");

  // The number is 2^53 + 1, which a double cannot hold, so this shows that digits survive. Key
  // order, "2.0" and "<" must survive too.
  EXPECT_EQ(prettyBody(R"({"b":1,"a":2.0,"id":9007199254740993,"h":"<i>"})"),
            "{\n  \"b\": 1,\n  \"a\": 2.0,\n  \"id\": 9007199254740993,\n  \"h\": \"<i>\"\n}");
  EXPECT_EQ(prettyBody("not json {"), "not json {");
  // JSON that ends too early, as a cut body may, comes back unchanged.
  EXPECT_EQ(prettyBody(std::string("{\"a\":") + "1"), "{\"a\":1");
}

TEST_F(Results, RerunFailedTakesOnlyFailedMainSteps) {
  if (port == 1) GTEST_SKIP() << "needs the http_server fixture";
  domain::TestCase tc = domain::NewTestCase("Again");
  tc.Spec.Setup = {Step("prep", "Ping")};
  tc.Spec.Steps = {Step("ok", "Ping"), Step("bad", "Health"), Step("worse", "Health")};
  tc.Spec.Steps[1].Assert = {StatusIs(500)};
  tc.Spec.Steps[2].Assert = {StatusIs(500)};
  // Lets "worse" run after "bad" fails, so both end up in the list of failed steps.
  tc.Spec.Steps[1].ContinueOnFailure = true;
  OpenCase(tc);
  Drive();
  testrun::Run fake;
  fake.Status = "failed";
  // Failures in setup and teardown do not count for a re-run, whereas an "error" in the main steps
  // does.
  fake.Steps = {Result("setup", "prep", "failed"), Result("teardown", "t", "error")};
  editor->run = fake;
  EXPECT_TRUE(editor->failedStepIDs().empty());
  fake.Steps.push_back(Result("steps", "ok", "error"));
  editor->run = fake;
  EXPECT_EQ(editor->failedStepIDs(), (std::vector<std::string>{"ok"}));

  editor->Send();
  d->Frame();
  d->Repaint();
  EXPECT_TRUE(Shows("Running\u2026"));
  EXPECT_TRUE(Shows("Running"));
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(editor->failedStepIDs(), (std::vector<std::string>{"bad", "worse"}));
  // The run's list starts with the setup step: prep is 0, ok is 1 and bad is 2.
  EXPECT_EQ(editor->selected, 2) << "the first failure opens by itself";
  Paint();
  EXPECT_TRUE(Shows("status equals 500"));
  const auto* rerun = d->FindText("Re-run failed");
  ASSERT_TRUE(rerun);
  // The counter rises as soon as a run starts, so it proves the click worked even if the run is
  // already over.
  const int64_t runs = editor->runSeq;
  d->Click(rerun->x + 2, rerun->top + 4);
  d->Frame();
  // Started; two quick steps may have ended within the same frame.
  ASSERT_EQ(editor->runSeq, runs + 1);
  ASSERT_TRUE(RunToEnd());
  // A partial run keeps the earlier results and overwrites them as events arrive, so "ok" changes
  // from passed to skipped.
  EXPECT_EQ(editor->results.at("steps/ok")->Status, "skipped");
  EXPECT_EQ(editor->results.at("steps/bad")->Status, "failed");
}

}  // namespace
}  // namespace tavlen::testcase
