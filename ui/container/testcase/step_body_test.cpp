/*
 * Lays out the editor around a single open step and checks what is drawn, what the step model
 * holds and what dump or Save makes of it. Tests either click on drawn widgets or set fields
 * straight on the model, and then paint before they look at the screen. OpenOne has to run first,
 * because it opens the case and builds the driver that the painting and text helpers use. Fields
 * set directly on the model bypass the editor's change handling, so a test that needs the case
 * marked as edited says so itself.
 */
#include <gtest/gtest.h>

#include "base/encoding.hpp"

#include "ui/container/kv_table.hpp"
#include "ui/container/testcase/editor.hpp"
#include "ui/container/testcase/editor_fixture.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::testcase {
namespace {

using namespace std::chrono_literals;
using testing::EditorFixture;
using testing::Step;

// The driver's layout callback captures this and reads editor at each layout, so the fixture must
// outlive any painting.
class StepBody : public EditorFixture {
 protected:
  // A case of one open step, laid out in a wide pane.
  stepModel& OpenOne(domain::TestStep s = Step("login", "Auth/Login")) {
    domain::TestCase tc = domain::NewTestCase("Body");
    tc.Spec.Steps = {std::move(s)};
    OpenCase(tc);
    // The reference leads to the editor's own step, not a copy, so what a test changes here is
    // what the next layout draws. It holds only while the editor keeps that step.
    auto& m = *editor->steps("steps")[0];
    // A closed card lays out no body, so the step is opened before the first layout.
    m.open = true;
    d = std::make_unique<zelk::uitest::Driver>(
        [this](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, 2000, 1400);
    d->RunUntilIdle();
    return m;
  }
  // Lets pending work finish, then forces a fresh layout. A plain field set on the model asks for
  // no frame, so without the repaint the checks would see the old texts.
  void Paint() {
    d->RunUntilIdle();
    d->Repaint();
  }
  bool Shows(const std::string& text) { return d->FindText(text) != nullptr; }
  // Wrapped paragraphs draw line by line: the drawn lines joined by blanks.
  std::string AllText() {
    std::string out;
    for (const auto& t : d->Texts()) out += t.text + " ";
    return out;
  }
  // Builds a row by hand instead of through loadAssertion. No stored value is recorded with it, so
  // dump parses the text: "200" becomes the integer 200.
  std::shared_ptr<assertModel> Assertion(std::string target, std::string op, std::string value,
                                         std::string sel = "") {
    auto a = std::make_shared<assertModel>();
    // Widget ids contain the row's key, as in "tc-a-del-" plus the key, so two rows must not share
    // one.
    a->key = base::NewUUID();
    a->target = std::move(target);
    a->op = std::move(op);
    a->value = std::move(value);
    a->sel = std::move(sel);
    return a;
  }
  std::unique_ptr<zelk::uitest::Driver> d;
};

class AssertEditor : public StepBody {};

TEST_F(AssertEditor, AddGivesStatusEqualsAndAnEmptyValue) {
  auto& m = OpenOne();
  Paint();
  EXPECT_TRUE(Shows("No assertions. The step passes if the call completes without error."));
  EXPECT_TRUE(Shows("Assertions"));
  // The body puts assertions first. The size check on m.asserts below proves that this Add is
  // theirs.
  const auto* add = d->FindText("Add");
  ASSERT_TRUE(add);
  // A text's position is its top left corner; the small offset moves the click inside the label.
  d->Click(add->x + 2, add->top + 4);
  Paint();
  ASSERT_EQ(m.asserts.size(), 1u);
  EXPECT_EQ(m.asserts[0]->target, "status");
  EXPECT_EQ(m.asserts[0]->op, "eq");
  EXPECT_EQ(m.asserts[0]->value, "");
  EXPECT_TRUE(editor->Dirty());
  EXPECT_TRUE(Shows("Status"));
  EXPECT_TRUE(Shows("equals"));
  EXPECT_TRUE(Shows("Expected value"));
  // A status takes no selector, so neither selector placeholder may be drawn.
  EXPECT_FALSE(Shows("Name"));
  EXPECT_FALSE(Shows("$.data.id"));
}

TEST_F(AssertEditor, InputsFollowTargetAndOperator) {
  auto& m = OpenOne();
  auto a = Assertion("header", "eq", "", "Content-Type");
  m.asserts = {a};
  Paint();
  EXPECT_TRUE(Shows("Content-Type"));
  // Only the target changes. The row keeps its selector text, which is why Content-Type is back
  // once the target is header again.
  a->target = "status";
  Paint();
  EXPECT_FALSE(Shows("Content-Type"));
  a->target = "header";
  Paint();
  EXPECT_TRUE(Shows("Content-Type"));
  // A target from the file outside the list shows the first option and stays.
  a->target = "latency";
  Paint();
  EXPECT_TRUE(Shows("Status"));
  EXPECT_FALSE(Shows("Content-Type"));
  std::vector<testrun::Problem> problems;
  // dump copies the target from the row and not from the option on screen, so saving does not turn
  // "latency" into "status".
  EXPECT_EQ(m.dump("", problems).Assert[0].Target, "latency");

  // The operator picks the placeholder of the empty value field. An unknown operator such as
  // "bogus" gets the same one as "eq".
  struct Case {
    std::string op;
    std::string placeholder;
  } cases[] = {{"in", "[200, 201]"}, {"lte", "Number"}, {"matches", "Regular expression"},
               {"bogus", "Expected value"}};
  a->target = "status";
  for (const auto& c : cases) {
    a->op = c.op;
    Paint();
    EXPECT_TRUE(Shows(c.placeholder)) << c.op;
  }
  a->op = "lte";
  Paint();
  EXPECT_TRUE(Shows("\u2264"));
}

TEST_F(AssertEditor, ExistsDisablesAndTypeFallsBackToString) {
  domain::TestStep s = Step("login", "Auth/Login");
  domain::TestAssertion typed;
  typed.Target = "body";
  typed.Path = "$.id";
  typed.Op = "eq";
  typed.Value = base::yaml::Node::Int(200);
  s.Assert = {typed};
  auto& m = OpenOne(s);
  auto& a = *m.asserts[0];
  // Changing the operator leaves the row's text alone, although dump writes no value for "exists".
  a.op = "exists";
  Paint();
  EXPECT_TRUE(Shows("200")) << "the text stays, not editable";
  // "200" names no type, so the next layout itself writes "string" into the row.
  a.op = "type";
  Paint();
  EXPECT_EQ(a.value, "string");
  EXPECT_TRUE(Shows("string"));
  EXPECT_FALSE(editor->Dirty()) << "the fallback is no edit";
}

// Rows are told apart by key. If field state went by position, removing the first row could leave
// "one" drawn beside the second row's data.
TEST_F(AssertEditor, DeletingTheFirstKeepsEachTextWithItsRow) {
  auto& m = OpenOne();
  m.asserts = {Assertion("status", "eq", "one"), Assertion("status", "eq", "two"),
               Assertion("status", "eq", "three")};
  Paint();
  // Copied before the click, since the deletion moves this row to index 0.
  std::string secondKey = m.asserts[1]->key;
  // The element comes from the last layout, so the rows must have been painted before their button
  // can be looked up.
  auto del = d->State<zelk::ui::iconButtonState>("tc-a-del-" + m.asserts[0]->key);
  ASSERT_TRUE(del && del->el);
  auto f = del->el->Frame;
  d->Click(f.X + f.W / 2, f.Y + f.H / 2);
  Paint();
  ASSERT_EQ(m.asserts.size(), 2u);
  EXPECT_EQ(m.asserts[0]->key, secondKey);
  EXPECT_EQ(m.asserts[0]->value, "two");
  EXPECT_TRUE(Shows("two"));
  EXPECT_TRUE(Shows("three"));
  EXPECT_FALSE(Shows("one"));
}

class CaptureEditor : public StepBody {};

TEST_F(CaptureEditor, SelectorsFollowTheSourceAndTheNameIsInfo) {
  auto& m = OpenOne();
  Paint();
  EXPECT_TRUE(Shows("Nothing is captured from this step."));
  auto c = std::make_shared<captureModel>();
  c->key = base::NewUUID();
  c->v = "token";
  c->from = "status";
  m.captures = {c};
  Paint();
  EXPECT_FALSE(Shows("Name"));
  EXPECT_FALSE(Shows("$.data.id"));
  c->from = "text";
  Paint();
  EXPECT_FALSE(Shows("Name"));
  // Of the sources tried here, only the trailer needs a selector, and it is a name.
  c->from = "trailer";
  Paint();
  EXPECT_TRUE(Shows("Name"));
  const auto* name = d->FindText("token");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->colour, zelk::theme::Current()->Info);
}

// The step captures "token", the case defines it and later the environment does too. The case
// variable beats the capture, and the environment beats both. Names are trimmed, so " token "
// answers to "token", and a name of blanks gives no entry.
TEST_F(CaptureEditor, VariableSourceOrder) {
  domain::Environment env = domain::NewEnvironment("Dev");
  env.SetKey("token", "from-env");
  auto& m = OpenOne();
  m.name = "Login";
  auto cap = std::make_shared<captureModel>();
  cap->v = " token ";
  cap->from = "body";
  auto blank = std::make_shared<captureModel>();
  blank->v = "   ";
  auto other = std::make_shared<captureModel>();
  other->v = "sid";
  m.captures = {cap, blank, other};
  auto cells = std::make_shared<zelk::ui::TableCells>();
  (*cells)["key"] = " token ";
  (*cells)["value"] = "from-case";
  editor->vars->SetRows({zelk::ui::TableRow{.ID = "v", .Cells = cells}});
  auto src = editor->varSource();
  EXPECT_EQ(src.Lookup("token"), "from-case");
  EXPECT_EQ(src.kindOf("token"), "test variable");
  EXPECT_EQ(src.kindOf("sid"), "captured by Login");
  EXPECT_EQ(src.kindOf(""), "");
  for (const auto& e : src.Entries()) EXPECT_FALSE(e.Name.empty());
  auto spans = src.Highlight("{{token}}");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].Color, zelk::theme::Current()->Info);

  // A new source is taken once the environment is active, and the same name now gives "from-env".
  activeEnv = std::make_shared<domain::Environment>(env);
  auto withEnv = editor->varSource();
  EXPECT_EQ(withEnv.Lookup("token"), "from-env");
  // Offset 3 is the "o" of token, inside the braces.
  auto hover = withEnv.HoverAt("{{token}}", 3);
  ASSERT_TRUE(hover);
  EXPECT_NE(hover->Body.find("from-env"), std::string::npos) << hover->Body;
}

class Execution : public StepBody {};

TEST_F(Execution, Summaries) {
  auto& m = OpenOne();
  // The step's own timeout text wins even when unreadable, as "5x" shows against a default of 45s;
  // an empty one falls back to the case's. The interval appears only with retries above zero, so
  // "1s" is left out beside "No retries".
  struct Case {
    std::string timeout;
    int64_t retries;
    std::string delay;
    bool cont;
    base::Duration caseDefault;
    std::string want;
  } cases[] = {
      {"2m", 1, " 500ms ", false, 0s, "2m timeout \u00b7 1 retry every 500ms"},
      {"", 3, "", false, 0s, "No timeout \u00b7 3 retries"},
      {"", 0, "1s", true, 0s, "No timeout \u00b7 No retries \u00b7 Continues on failure"},
      {"", 0, "", false, 45s, "45s timeout \u00b7 No retries"},
      {"5x", 0, "", false, 45s, "5x timeout \u00b7 No retries"},
  };
  for (const auto& c : cases) {
    m.timeout = c.timeout;
    m.retries = c.retries;
    m.retryDelay = c.delay;
    m.continueOnFailure = c.cont;
    // Each row sets all five inputs, so nothing carries over from the row before.
    editor->tc.Spec.Options.Timeout = c.caseDefault;
    EXPECT_EQ(editor->execSummary(m), c.want);
  }
}

TEST_F(Execution, RetryIntervalShowsWhileRetriesAboveZero) {
  auto& m = OpenOne();
  m.execOpen = true;
  Paint();
  EXPECT_TRUE(Shows("Step ID"));
  EXPECT_FALSE(Shows("Retry interval"));
  m.retries = 2;
  m.retryDelay = "750ms";
  Paint();
  EXPECT_TRUE(Shows("Retry interval"));
  // Zero retries hide the field but keep its text, so 750ms returns with the next retry.
  m.retries = 0;
  Paint();
  EXPECT_FALSE(Shows("Retry interval"));
  EXPECT_EQ(m.retryDelay, "750ms");
  m.retries = 1;
  Paint();
  EXPECT_TRUE(Shows("750ms"));
  // Opening and closing the fold is no edit.
  const auto* head = d->FindText("Execution");
  ASSERT_TRUE(head);
  d->Click(head->x + 2, head->top + 4);
  Paint();
  EXPECT_FALSE(m.execOpen);
  EXPECT_FALSE(editor->Dirty());
}

class Overrides : public StepBody {};

TEST_F(Overrides, CountsAndCaption) {
  auto& m = OpenOne(Step("s", ""));
  EXPECT_EQ(m.showOverrides, false);
  Paint();
  EXPECT_TRUE(Shows("None"));
  m.showOverrides = true;
  Paint();
  EXPECT_NE(AllText().find("Uses the request as saved in the chosen request. Override its "
                           "variables, headers, query or body here."),
            std::string::npos)
      << AllText();
  // The new row has no key, yet it counts as an override at once.
  ui::container::AddKVRow(*m.query, [this] { editor->markDirty(); });
  Paint();
  EXPECT_TRUE(Shows("1 override"));
  // Blanks alone make a body: dump stores it untrimmed and asks only whether it is empty. That is
  // why With is set below although the query row is dropped.
  m.body->SetText("  ");
  Paint();
  EXPECT_TRUE(Shows("2 overrides"));
  std::vector<testrun::Problem> problems;
  auto stored = m.dump("", problems);
  ASSERT_TRUE(stored.With);
  EXPECT_TRUE(stored.With->Query.empty()) << "a row without a key is not stored";

}

TEST_F(Overrides, EndToEndStepSavesAndPasses) {
  if (port == 1) GTEST_SKIP() << "needs the http_server fixture";
  auto& m = OpenOne(Step("echo", "Auth/Login"));
  m.asserts = {Assertion("status", "eq", "200"),
               Assertion("header", "contains", "json", "Content-Type")};
  auto cap = std::make_shared<captureModel>();
  cap->key = base::NewUUID();
  cap->v = "method";
  cap->from = "body";
  cap->sel = "$.method";
  m.captures = {cap};
  // The rows were put on the model directly, so no edit has marked the case as changed before
  // Save.
  editor->markDirty();
  ASSERT_TRUE(editor->Save());
  domain::TestCase saved;
  // Reads the case back from the files to check its stored form. If no ID matches, saved has no
  // steps and the size check stops the test.
  for (const auto& c : files->LoadTestCases().items) {
    if (c.MetaData.ID == stored.MetaData.ID) saved = c;
  }
  ASSERT_EQ(saved.Spec.Steps.size(), 1u);
  const auto& s = saved.Spec.Steps[0];
  ASSERT_EQ(s.Assert.size(), 2u);
  EXPECT_EQ(s.Assert[0].Value, base::yaml::Node::Int(200));
  EXPECT_EQ(s.Assert[1].Key, "Content-Type");
  ASSERT_EQ(s.Capture.size(), 1u);
  EXPECT_EQ(s.Capture[0].Path, "$.method");
  editor->Send();
  ASSERT_TRUE(RunToEnd());
  ASSERT_EQ(editor->run->Steps.size(), 1u);
  EXPECT_EQ(editor->run->Steps[0].Status, "passed") << editor->run->Steps[0].Message;
  ASSERT_EQ(editor->run->Steps[0].Captures.size(), 1u);
  EXPECT_EQ(editor->run->Steps[0].Captures[0].Value, "GET");
}

}  // namespace
}  // namespace tavlen::testcase
