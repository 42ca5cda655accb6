/*
 * Exercises the step lists of the test-case editor: adding, copying, moving and removing steps,
 * picking a request, and the look and Run button of the cards. A test builds a domain::TestCase,
 * hands it to OpenCase, then either calls the editor directly or clicks on text found through a
 * zelk::uitest::Driver that draws editor->Layout. Direct calls change the model without drawing
 * it, so drawn text is looked up after a Repaint or a fresh Drive. Step ids, Dirty() and the
 * results map, keyed by section and id, are the shared state the checks come back to.
 */
#include <gtest/gtest.h>

#include "ui/container/testcase/editor.hpp"
#include "ui/container/testcase/editor_fixture.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/menu.hpp"
#include "zelk/ui/widgets/editable_label.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::testcase {
namespace {

using namespace std::chrono_literals;
using testing::EditorFixture;
using testing::StatusIs;
using testing::Step;

class StepsTab : public EditorFixture {
 protected:
  // The layout callback captures the fixture and reads editor anew on each frame, so the driver
  // must not draw once the fixture's editor is gone. Running until idle lets the first layouts
  // settle, so a test can look up text straight away.
  std::unique_ptr<zelk::uitest::Driver> Drive(float width = 1400) {
    auto d = std::make_unique<zelk::uitest::Driver>(
        [this](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, width, 900);
    d->RunUntilIdle();
    return d;
  }
  // Keeps list order, so comparing against a literal vector checks the position of the steps as
  // well as their ids.
  std::vector<std::string> IDs(const std::string& section) {
    std::vector<std::string> out;
    for (const auto& m : editor->steps(section)) out.push_back(m->id);
    return out;
  }
  // The lowest drawn text of that content: a card's control rather than the title row's.
  const zelk::uitest::DrawnText* Lowest(zelk::uitest::Driver& d, const std::string& text) {
    // Null when the text is not drawn. The result points into the driver's own text list, so
    // callers read its position before they draw another frame.
    const zelk::uitest::DrawnText* found = nullptr;
    for (const auto& t : d.Texts()) {
      if (t.text == text && (!found || t.top > found->top)) found = &t;
    }
    return found;
  }
};

TEST_F(StepsTab, NewCaseAddsUniqueIDsAcrossSections) {
  OpenCase(domain::NewTestCase("New"));
  auto d = Drive();
  EXPECT_EQ(editor->section, "steps");
  EXPECT_TRUE(d->FindText("No steps yet"));
  EXPECT_TRUE(d->FindText("Setup"));
  // addStep appends to the section named by editor->section, which is still "steps" here.
  for (int i = 0; i < 3; ++i) editor->addStep();
  EXPECT_EQ(IDs("steps"), (std::vector<std::string>{"step", "step-2", "step-3"}));
  EXPECT_TRUE(editor->steps("steps")[0]->open);
  editor->section = "setup";
  editor->addStep();
  editor->addStep();
  // Ids are unique over the whole case, not per section: step, step-2 and step-3 are taken by the
  // main steps, so setup starts at step-4.
  EXPECT_EQ(IDs("setup"), (std::vector<std::string>{"step-4", "step-5"}));
  // The steps were added by direct calls; the counts in the section labels show up once a new
  // frame is drawn.
  d->Repaint();
  EXPECT_TRUE(d->FindText("Setup (2)"));
  EXPECT_TRUE(d->FindText("Steps (3)"));
  EXPECT_TRUE(d->FindText("Teardown"));
  EXPECT_TRUE(editor->Dirty());
  editor->section = "teardown";
  d->Repaint();
  EXPECT_TRUE(d->FindText("No teardown steps"));
}

TEST_F(StepsTab, DuplicateMoveAndRemove) {
  domain::TestCase tc = domain::NewTestCase("Shop");
  tc.Spec.Steps = {Step("checkout", "Auth/Login"), Step("checkout-2", "Auth/Login"),
                   Step("pay", "Ping")};
  tc.Spec.Steps[0].Name = "Check out";
  tc.Spec.Steps[0].Assert = {StatusIs(200)};
  OpenCase(tc);
  // Moving the first step up or the last of three down has nowhere to go. Both must be no-ops that
  // leave the case clean.
  editor->moveStep(0, -1);
  editor->moveStep(2, +1);
  EXPECT_FALSE(editor->Dirty());
  // Text that is no duration, typed into the source step. The copy is expected to come out with an
  // empty timeout, while its name and assertions carry over.
  editor->steps("steps")[0]->timeout = "soon";
  editor->duplicateStep(0);
  // The copy goes right after its source, not to the end. checkout-2 is already in use, so the
  // copy of checkout becomes checkout-3.
  EXPECT_EQ(IDs("steps"), (std::vector<std::string>{"checkout", "checkout-3", "checkout-2", "pay"}));
  // This refers to a slot of the list, not to the step itself, so it is read before the next move
  // changes what the slot holds.
  const auto& copy = editor->steps("steps")[1];
  EXPECT_TRUE(copy->open);
  EXPECT_EQ(copy->name, "Check out");
  EXPECT_EQ(copy->timeout, "");
  EXPECT_EQ(copy->asserts.size(), 1u);
  // Widget state is looked up by key, as in "tc-req-" plus the key, so two cards with one key
  // would share their select and name editor.
  EXPECT_NE(copy->key, editor->steps("steps")[0]->key);
  EXPECT_TRUE(editor->Dirty());

  editor->moveStep(3, -1);
  EXPECT_EQ(IDs("steps"), (std::vector<std::string>{"checkout", "checkout-3", "pay", "checkout-2"}));
  // A weak pointer watches the body editor without keeping it alive. It expires only if removing
  // the step drops the last owner.
  std::weak_ptr<zelk::ui::Editor> body = editor->steps("steps")[0]->body;
  // Later steps shift down after each removal, so taking index 0 four times empties the list of
  // four.
  for (int i = 0; i < 4; ++i) editor->removeStep(0);
  EXPECT_TRUE(editor->steps("steps").empty());
  EXPECT_TRUE(body.expired());
  auto d = Drive();
  EXPECT_TRUE(d->FindText("No steps yet"));
}

TEST_F(StepsTab, RequestOptionsAndSelection) {
  domain::TestCase tc = domain::NewTestCase("Pick");
  // One step for each case: a reference that resolves, one that does not, no reference, and, set
  // below, an unknown id.
  tc.Spec.Steps = {Step("a", "Users/Get user"), Step("b", "Users/Gone"), Step("c", ""),
                   Step("d", "")};
  tc.Spec.Steps[3].Request.ID = "no-such-id";
  OpenCase(tc);
  auto choices = editor->requestOptions();
  std::vector<std::string> labels;
  for (const auto& o : choices.options) labels.push_back(o.Label);
  // The placeholder comes first, then requests inside a group as "group / name", then the
  // standalone ones by bare name.
  EXPECT_EQ(labels, (std::vector<std::string>{"Choose a request\u2026", "Auth / Login",
                                              "Auth / Slow", "Users / Get user", "Health",
                                              "Pause", "Ping"}));
  struct Case {
    size_t step;
    std::string label;
  } cases[] = {{0, "Users / Get user"},
               {1, "Missing: Users/Gone"},
               {2, "Choose a request\u2026"},
               {3, "Missing: no-such-id"}};
  for (const auto& c : cases) {
    // selectedRequest returns its own option list with the index, because a missing reference
    // needs a "Missing: ..." entry that the shared choices do not have.
    auto [options, index] = editor->selectedRequest(*editor->steps("steps")[c.step], choices);
    // An assert, since the next line indexes with the value. The cast turns a negative index into
    // a huge one, so this one comparison covers both ends.
    ASSERT_LT(static_cast<size_t>(index), options.size());
    EXPECT_EQ(options[static_cast<size_t>(index)].Label, c.label);
  }

  // Without a catalog only the first choice, and every reference is missing.
  ui::container::Deps bare;
  auto lone = Open(tc, bare);
  auto none = lone->requestOptions();
  ASSERT_EQ(none.options.size(), 1u);
  auto [options, index] = lone->selectedRequest(*lone->steps("steps")[0], none);
  EXPECT_EQ(options[static_cast<size_t>(index)].Label, "Missing: Users/Get user");
  lone->Close();
}

TEST_F(StepsTab, RequestChoiceRenamesGenericIDs) {
  domain::TestCase tc = domain::NewTestCase("Pick");
  // The ids set up the cases: "step-2" and "step" have the form addStep generates, "smoke" does
  // not, and "get-user" occupies the name the first rename would want.
  tc.Spec.Steps = {Step("get-user", ""), Step("step-2", ""), Step("smoke", ""), Step("step", "")};
  tc.Spec.Setup = {Step("step", "")};
  OpenCase(tc);
  auto choices = editor->requestOptions();
  // An unknown label yields an empty value, which chooseRequest ignores, so a wrong label here
  // shows up as a failed check on the request or id.
  auto idOf = [&](const std::string& label) {
    for (const auto& o : choices.options) {
      if (o.Label == label) return o.Value;
    }
    return std::string();
  };
  auto& list = editor->steps("steps");
  editor->chooseRequest(*list[1], choices, idOf("Users / Get user"));
  // "Get user" becomes get-user, but the first step has that id, so the suffix -2 is added.
  EXPECT_EQ(list[1]->id, "get-user-2");
  EXPECT_EQ(list[1]->request.Ref, "Users/Get user");
  EXPECT_TRUE(editor->Dirty());
  // Another request later leaves the id alone.
  editor->chooseRequest(*list[1], choices, idOf("Ping"));
  EXPECT_EQ(list[1]->id, "get-user-2");
  EXPECT_EQ(list[1]->request.Ref, "Ping");
  editor->chooseRequest(*list[2], choices, idOf("Auth / Login"));
  // An id that does not look generated is kept when a request is chosen.
  EXPECT_EQ(list[2]->id, "smoke");
  // "step" is also the setup step's id: the rename avoids it.
  editor->chooseRequest(*list[3], choices, idOf("Health"));
  EXPECT_EQ(list[3]->id, "health");

  // Saving resets Dirty(), so the check at the end speaks for the two calls below alone.
  ASSERT_TRUE(editor->Save());
  auto before = list[0]->request;
  // Neither the placeholder's empty value nor a value outside the choices may replace the request
  // or mark the case as changed.
  editor->chooseRequest(*list[0], choices, "");
  editor->chooseRequest(*list[0], choices, "missing");
  EXPECT_EQ(list[0]->request, before);
  EXPECT_FALSE(editor->Dirty());
}

TEST_F(StepsTab, ChoicesAreKeptUntilTheCatalogChanges) {
  domain::TestCase tc = domain::NewTestCase("Many");
  for (int i = 0; i < 12; ++i) tc.Spec.Steps.push_back(Step("s" + std::to_string(i), "Ping"));
  std::optional<domain::Request> ping;
  for (const auto& r : catalog->StandaloneRequests()) {
    if (r->GetName() == "Ping") ping = *r;
  }
  ASSERT_TRUE(ping);
  // This step names the request by id without a name reference, so it has to follow the rename
  // below.
  tc.Spec.Steps[1].Request = {.ID = ping->ID()};
  tc.Spec.Steps[2] = Step("s2", "Users/Get user");
  OpenCase(tc);
  auto d = Drive();
  // Read after Drive has settled, so the builds needed for the first frames are not counted.
  int64_t before = editor->choicesBuilt;
  EXPECT_TRUE(d->FindText("Users / Get user"));
  for (int i = 0; i < 5; ++i) {
    d->Advance(50ms);
    d->Repaint();
  }
  EXPECT_EQ(editor->choicesBuilt, before) << "no catalog change, no build";

  // A rename and a new request reach the cards on the next frame, and the new one can be picked.
  ping->SetName("Pong");
  ASSERT_TRUE(files->UpdateRequest(*ping, nullptr));
  AddRequest("Added", "/echo/added", &users);
  // The rename and the new request are both in place before the next Repaint, so one frame picks
  // them up together and the cards share a single build.
  ASSERT_TRUE(catalog->Load());
  d->Repaint();
  EXPECT_EQ(editor->choicesBuilt, before + 1) << "one build for 12 cards";
  EXPECT_TRUE(d->FindText("Pong")) << "the step naming the request by id";
  // These are steps 0 and 3 to 11, ten in all, which still refer to "Ping".
  EXPECT_TRUE(d->FindText("Missing: Ping")) << "the steps naming it by its old name";
  auto& third = *editor->steps("steps")[2];
  auto select = d->State<zelk::ui::selectState>("tc-req-" + third.key);
  ASSERT_TRUE(select && select->el);
  d->Click(select->el->Frame.X + 10, select->el->Frame.Y + 10);
  d->RunUntilIdle();
  ASSERT_TRUE(select->menu && select->menu->Open);
  // No card has this request selected, so the text can only come from the open menu.
  const auto* added = d->FindText("Users / Added");
  ASSERT_TRUE(added);
  d->Click(added->x + 4, added->top + 4);
  d->RunUntilIdle();
  EXPECT_EQ(third.request.Ref, "Users/Added");
  // "s2" is not a generated id, so picking a request leaves it as it is.
  EXPECT_EQ(third.id, "s2");
  EXPECT_EQ(editor->choicesBuilt, before + 1);
}

// Adds nothing to the fixture; it gives the card tests a suite name of their own, so they can be
// filtered separately.
class StepCard : public StepsTab {};

TEST_F(StepCard, CompactFollowsTheFirstCardsWidth) {
  domain::TestCase tc = domain::NewTestCase("Width");
  tc.Spec.Steps = {Step("a", "Ping")};
  tc.Spec.Steps[0].Disabled = true;
  OpenCase(tc);
  // Built by hand rather than with Drive, which would run past the first frame that the next
  // checks look at.
  zelk::uitest::Driver d([this](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, 1400, 900);
  d.Frame();
  EXPECT_FALSE(editor->compact()) << "the first frame lays cards out wide";
  EXPECT_GT(editor->cardW, 0);
  // The first frame has just measured the card, so the editor asks for another one without delay
  // to lay out again with that width.
  ASSERT_TRUE(d.Wake());
  EXPECT_EQ(*d.Wake(), 0ns);
  d.RunUntilIdle();
  EXPECT_TRUE(d.FindText("Disabled"));
  // The split gives the editor pane 55 %: a window that leaves the card 600 wide.
  auto widthFor = [&](float card) {
    float window = 0;
    // Widens the window pixel by pixel and stops at the first width that gives a card at least
    // this wide. One pixel less therefore gives a narrower card, which the compact check relies
    // on.
    for (float w = 600; w < 2400; w += 1) {
      d.Resize(w, 900);
      d.RunUntilIdle();
      if (editor->cardW >= card) return w;
      window = w;
    }
    return window;
  };
  float narrow = widthFor(600);
  d.Resize(narrow - 1, 900);
  d.RunUntilIdle();
  EXPECT_LT(editor->cardW, 620);
  EXPECT_TRUE(editor->compact());
  EXPECT_FALSE(d.FindText("Disabled"));
  // The title row has a Run text of its own near the top, so only one drawn below 60 counts as a
  // card's.
  EXPECT_FALSE(Lowest(d, "Run") && Lowest(d, "Run")->top > 60) << "the Run button is an icon";
  // Called for its side effect: it leaves the window at the width where the card first reaches
  // 620.
  widthFor(620);
  // A window pixel adds only about half a pixel to the card, so the sweep can step over 620. When
  // it lands there exactly, the card must count as wide.
  if (editor->cardW == 620) EXPECT_FALSE(editor->compact());
  d.Resize(1400, 900);
  d.RunUntilIdle();
  EXPECT_FALSE(editor->compact());
}

TEST_F(StepCard, StatusLooksAndIcons) {
  const zelk::theme::Theme& th = *zelk::theme::Current();
  struct Case {
    std::string status;
    std::string icon;
    zelk::render::Color colour;
  } cases[] = {{"passed", "circle-check", th.Success},  {"failed", "circle-x", th.Error},
               {"error", "circle-x", th.Error},          {"running", "loader-circle", th.Accent},
               {"cancelled", "circle-stop", th.Warning}, {"skipped", "circle-dashed", th.ForegroundSubtle},
               {"", "circle-dashed", th.ForegroundSubtle}};
  for (const auto& c : cases) {
    auto [icon, colour] = statusLook(th, c.status);
    EXPECT_EQ(icon.Name, c.icon) << c.status;
    EXPECT_EQ(colour, c.colour) << c.status;
  }
  domain::TestCase tc = domain::NewTestCase("Icons");
  tc.Spec.Steps = {Step("a", "Ping"), Step("b", "Ping")};
  tc.Spec.Steps[0].Disabled = true;
  OpenCase(tc);
  auto passed = std::make_shared<testrun::StepResult>();
  passed->Status = "passed";
  // Results are keyed by section and step id. This step is disabled and has a passed result as
  // well; the icon checked below shows that disabled wins.
  editor->results["steps/a"] = passed;
  auto running = std::make_shared<testrun::StepResult>();
  running->Status = "running";
  editor->results["steps/b"] = running;
  auto icon = std::dynamic_pointer_cast<zelk::ui::Node>(
      editor->statusIcon(th, *editor->steps("steps")[0]));
  EXPECT_EQ(icon->icon.Name, "circle-slash");
  auto spin = std::dynamic_pointer_cast<zelk::ui::Node>(
      editor->statusIcon(th, *editor->steps("steps")[1]));
  // A running step is drawn as a spinner node instead of the icon statusLook names for it.
  EXPECT_EQ(spin->kind, zelk::ui::KindSpinner);
}

TEST_F(StepCard, ViewStateAndUnchangedNamesLeaveTheCaseClean) {
  domain::TestCase tc = domain::NewTestCase("Clean");
  tc.Spec.Steps = {Step("a", "Ping")};
  tc.Spec.Steps[0].Name = "Ping it";
  OpenCase(tc);
  auto d = Drive();
  auto& m = *editor->steps("steps")[0];
  EXPECT_FALSE(m.open);
  const auto* label = d->FindText("Ping it");
  ASSERT_TRUE(label);
  // The toggle sits left of the name.
  d->Click(label->x - 40, label->top + 6);
  d->RunUntilIdle();
  EXPECT_TRUE(m.open);
  // Whether a card is open is view state and not part of the case, so toggling it must not ask for
  // a save.
  EXPECT_FALSE(editor->Dirty());
  auto state = d->State<zelk::ui::editableLabelState>("tc-name-" + m.key);
  ASSERT_TRUE(state);
  // The second text differs only in outer spaces, which are trimmed before the comparison with the
  // current name.
  for (std::string text : {"Ping it", "  Ping it  "}) {
    state->startEdit(text);
    state->saveEdit();
    EXPECT_FALSE(editor->Dirty()) << text;
  }
  // A real change through the same path proves that the clean results above do not come from a
  // save that does nothing.
  state->startEdit("Renamed");
  state->saveEdit();
  EXPECT_EQ(m.name, "Renamed");
  EXPECT_TRUE(editor->Dirty());
}

TEST_F(StepCard, RunOneStepWithSetupAndTeardown) {
  if (port == 1) GTEST_SKIP() << "needs the http_server fixture";
  domain::TestCase tc = domain::NewTestCase("One");
  tc.Spec.Setup = {Step("prep", "Ping")};
  tc.Spec.Steps = {Step("other", "Health")};
  tc.Spec.Teardown = {Step("clean", "Ping")};
  OpenCase(tc);
  // Lands at index 1 after "other" with a generated id, which choosing the request then turns into
  // get-user.
  editor->addStep();
  auto choices = editor->requestOptions();
  std::string getUser;
  for (const auto& o : choices.options) {
    if (o.Label == "Users / Get user") getUser = o.Value;
  }
  auto& added = *editor->steps("steps")[1];
  editor->chooseRequest(added, choices, getUser);
  added.asserts.push_back(loadAssertion(StatusIs(200)));
  EXPECT_EQ(added.id, "get-user");
  auto d = Drive();
  // The new step's card is the last one, so the lowest Run belongs to it and not to "other".
  const auto* run = Lowest(*d, "Run");
  ASSERT_TRUE(run);
  d->Click(run->x + 4, run->top + 4);
  d->Frame();
  ASSERT_TRUE(editor->running);
  // The deadline turns a run that never ends into a failed assertion instead of a hang. Frames go
  // on being drawn while the test waits.
  auto until = std::chrono::steady_clock::now() + 10s;
  bool sawSpinner = false;
  while (editor->running && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(2ms);
    d->Frame();
    auto it = editor->results.find("steps/get-user");
    if (it != editor->results.end() && it->second->Status == "running") sawSpinner = true;
  }
  ASSERT_FALSE(editor->running);
  EXPECT_EQ(editor->results.at("steps/get-user")->Status, "passed");
  // Running one step marks the other main step as skipped, while setup and teardown still run
  // around the chosen one.
  EXPECT_EQ(editor->results.at("steps/other")->Status, "skipped");
  EXPECT_EQ(editor->results.at("setup/prep")->Status, "passed");
  EXPECT_EQ(editor->results.at("teardown/clean")->Status, "passed");
  (void)sawSpinner;

  ASSERT_TRUE(editor->Save());
  // Reads the case back from the files, so the checks cover what was saved and not what the editor
  // holds.
  for (const auto& c : files->LoadTestCases().items) {
    if (c.MetaData.ID != stored.MetaData.ID) continue;
    ASSERT_EQ(c.Spec.Steps.size(), 2u);
    EXPECT_EQ(c.Spec.Steps[1].ID, "get-user");
    EXPECT_EQ(c.Spec.Steps[1].Request.Ref, "Users/Get user");
  }
}

TEST_F(StepCard, RunControlsAreDisabledWhereNothingCanRun) {
  domain::TestCase tc = domain::NewTestCase("Guard");
  tc.Spec.Setup = {Step("prep", "Ping")};
  tc.Spec.Steps = {Step("off", "Ping")};
  tc.Spec.Steps[0].Disabled = true;
  OpenCase(tc);
  auto d = Drive();
  // A failed ASSERT inside the lambda leaves the lambda, not the test. One frame after the click
  // is enough to see a run start, as the test above shows.
  auto clickRun = [&] {
    const auto* run = Lowest(*d, "Run");
    ASSERT_TRUE(run);
    d->Click(run->x + 4, run->top + 4);
    d->Frame();
  };
  clickRun();
  EXPECT_FALSE(editor->running) << "a disabled step";
  // The setup step is enabled, so here it is the section that keeps Run from starting anything.
  editor->section = "setup";
  d->Repaint();
  clickRun();
  EXPECT_FALSE(editor->running) << "setup";
  editor->steps("steps")[0]->disabled = false;
  editor->section = "steps";
  withRunner = false;
  ui::container::Deps bare = editor->deps;
  // The other dependencies stay as the fixture made them; only the test runner is taken away.
  bare.Tests = nullptr;
  auto lone = Open(tc, bare);
  zelk::uitest::Driver d2([&](zelk::ui::Ctx& ctx) { return lone->Layout(ctx); }, 1400, 900);
  d2.RunUntilIdle();
  const auto* run = Lowest(d2, "Run");
  ASSERT_TRUE(run);
  d2.Click(run->x + 4, run->top + 4);
  d2.Frame();
  EXPECT_FALSE(lone->running) << "no runner";
  lone->Close();
}

}  // namespace
}  // namespace tavlen::testcase
