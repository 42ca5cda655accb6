/*
 * Exercises the test case editor through a fixture that supplies files, a catalog and recorded
 * errors, toasts and titles, with `editor` as the object under test. The first group covers
 * opening, problem checking, dumping, the YAML tab, saving and refused runs, and where layout
 * matters it draws frames through a headless driver. The run group mostly starts real runs with
 * `Send` and then watches `editor->run` or the shared event queue until the run ends. Tests that
 * close the editor take their own pointer to the queue first, since the queue is then the only way
 * left to see how the run finished.
 */
#include "ui/container/testcase/editor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "base/background.hpp"
#include "base/file.hpp"
#include "base/thread.hpp"
#include "ui/container/testcase/editor_fixture.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::testcase {
namespace {

using namespace std::chrono_literals;
using testing::EditorFixture;
using testing::StatusIs;
using testing::Step;

class TestCaseEditor : public EditorFixture {
 protected:
  // Builds a case in memory only; storing it is up to the caller. The YAML tests search for its
  // exact texts, such as "name: Smoke" and "id: login", so changing a name or ID here breaks their
  // replacements.
  domain::TestCase LoginCase() {
    domain::TestCase tc = domain::NewTestCase("Smoke");
    tc.Spec.Steps = {Step("login", "Auth/Login")};
    tc.Spec.Steps[0].Assert = {StatusIs(200)};
    return tc;
  }
  // Replaces the whole text, as typing would, and applies nothing: the text reaches the form only
  // on a tab switch, `Save` or `Send`. Each caller opens the YAML tab first, so that `yamlEd` is
  // there.
  void SetYAML(const std::string& text) { editor->yamlEd->SetText(text); }
};

TEST_F(TestCaseEditor, OpenKeepsTheIDAndEditsNothingStored) {
  OpenCase(LoginCase());
  EXPECT_EQ(editor->ID(), stored.MetaData.ID);
  EXPECT_EQ(editor->Kind(), "testcase");
  EXPECT_FALSE(editor->Dirty());
  editor->rename("Other");
  // This writes straight into the step's form row, so the editor is told of the change through
  // `markDirty` below.
  editor->steps("steps")[0]->name = "edited";
  editor->markDirty();
  EXPECT_TRUE(editor->Dirty());
  EXPECT_EQ(stored.MetaData.Name, "Smoke");
  // The edit must not leak into the catalog's copy or the file. The stored step has an empty name,
  // so "edited" showing up in either would mean the editor shares its objects instead of copying
  // them.
  auto listed = catalog->TestCaseByID(stored.MetaData.ID);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->MetaData.Name, "Smoke");
  EXPECT_EQ(listed->Spec.Steps[0].Name, "");
  auto file = files->LoadTestCases();
  ASSERT_EQ(file.items.size(), 1u);
  EXPECT_EQ(file.items[0].MetaData.Name, "Smoke");
}

// Counts the catalog lookups that checking makes.
class countingCatalog : public ui::container::Catalog {
 public:
  // Wraps a catalog by reference, so the wrapped one has to outlive it. Calls are forwarded
  // unchanged; only the two request lookups, by ID and the full list, add to the count, because
  // resolving a step's request is what checking costs.
  explicit countingCatalog(ui::container::Catalog& c) : inner(c) {}
  std::vector<ui::container::CollectionPtr> AllCollections() const override {
    return inner.AllCollections();
  }
  std::vector<ui::container::EnvironmentPtr> AllEnvironments() const override {
    return inner.AllEnvironments();
  }
  std::vector<ui::container::RequestPtr> AllRequests() const override {
    ++lookups;
    return inner.AllRequests();
  }
  ui::container::CollectionPtr CollectionByID(std::string_view id) const override {
    return inner.CollectionByID(id);
  }
  ui::container::EnvironmentPtr EnvironmentByID(std::string_view id) const override {
    return inner.EnvironmentByID(id);
  }
  base::Status Load() override { return inner.Load(); }
  void ReplaceEnvironment(const domain::Environment& env) override {
    inner.ReplaceEnvironment(env);
  }
  ui::container::RequestPtr RequestByID(std::string_view id) const override {
    ++lookups;
    return inner.RequestByID(id);
  }
  std::vector<ui::container::RequestPtr> StandaloneRequests() const override {
    return inner.StandaloneRequests();
  }
  ui::container::Catalog& inner;
  // Mutable because the counted methods are const, and atomic so that counting stays correct if
  // lookups come from more than one thread.
  mutable std::atomic<int> lookups{0};
};

TEST_F(TestCaseEditor, ChecksOncePerChange) {
  countingCatalog counting(*catalog);
  domain::TestCase tc = LoginCase();
  // The first step resolves and this one does not, which gives exactly one problem, at index 1.
  tc.Spec.Steps.push_back(Step("missing", "Nope/Nothing"));
  ASSERT_TRUE(files->CreateTestCase(tc));
  ui::container::Deps d;
  // The editor gets the wrapper in place of the fixture's catalog, so its request lookups pass
  // through the counter.
  d.Catalog = &counting;
  editor = Open(tc, d);
  editor->stackedSplit = [] { return false; };
  zelk::uitest::Driver drv([this](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, 1200, 800);
  drv.Frame();
  // The cost of one full check is measured, not assumed, so the test survives a change in how many
  // lookups a check needs.
  int afterFirst = counting.lookups;
  EXPECT_GT(afterFirst, 0);
  ASSERT_EQ(editor->problems.size(), 1u) << editor->problems[0].Error();
  EXPECT_EQ(editor->problems[0].Where, "steps[1].request");
  // Ten frames over 200 ms of driver time with no edit must add no lookups: drawing alone does not
  // check again.
  for (int i = 0; i < 10; ++i) {
    drv.Advance(20ms);
    drv.Frame();
  }
  EXPECT_EQ(counting.lookups, afterFirst);
  editor->markDirty();
  // Three frames follow one change, yet the total is exactly twice the first count: one check for
  // the change, then none. Checking on each of these frames would give four times the count.
  for (int i = 0; i < 3; ++i) drv.Frame();
  EXPECT_EQ(counting.lookups, 2 * afterFirst);
}

// Problems depend on the catalog as well as on the case, so a reload has to trigger a new check
// even though nothing in the editor changed. The editor must stay clean throughout, because a
// reload is not an edit.
TEST_F(TestCaseEditor, ACatalogReloadChecksAgain) {
  domain::TestCase tc = LoginCase();
  tc.Spec.Steps.push_back(Step("later", "Users/Create user"));
  OpenCase(tc);
  zelk::uitest::Driver drv([this](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, 1200, 800);
  drv.Frame();
  ASSERT_EQ(editor->problems.size(), 1u);
  EXPECT_EQ(editor->problems[0].Where, "steps[1].request");

  // The request the step names is made elsewhere; the catalog reloads.
  AddRequest("Create user", "/echo/user", &users);
  // The new request is only on disk until the catalog loads it, and the check runs in the next
  // frame; both steps have to come before the expectation.
  ASSERT_TRUE(catalog->Load());
  drv.Frame();
  EXPECT_TRUE(editor->problems.empty()) << editor->problems[0].Error();
  EXPECT_FALSE(editor->Dirty());

  // And the other way: the one it named is gone.
  auto login = catalog->AllRequests();
  auto it = std::find_if(login.begin(), login.end(),
                         [](const auto& r) { return r->GetName() == "Login"; });
  ASSERT_NE(it, login.end());
  // The iterator points at a shared pointer, hence the double dereference. Deleting "Login" breaks
  // the first step, so the problem now sits at `steps[0]` while `steps[1]` stays resolved.
  ASSERT_TRUE(files->DeleteRequest(**it, &auth));
  ASSERT_TRUE(catalog->Load());
  drv.Frame();
  ASSERT_EQ(editor->problems.size(), 1u);
  EXPECT_EQ(editor->problems[0].Where, "steps[0].request");
  EXPECT_FALSE(editor->Dirty());
}

TEST_F(TestCaseEditor, VariablesAndSectionsDump) {
  OpenCase(LoginCase());
  // Builds a table row from its three cells, in the order key, value, OS variable.
  auto row = [](std::string key, std::string value, std::string os) {
    auto cells = std::make_shared<zelk::ui::TableCells>();
    (*cells)["key"] = std::move(key);
    (*cells)["value"] = std::move(value);
    (*cells)["osenv"] = std::move(os);
    return zelk::ui::TableRow{.ID = "r", .Cells = cells};
  };
  // Four rows go in and three variables come out. Keys and OS names are trimmed (" user " becomes
  // "user", " TOKEN " becomes "TOKEN"), values keep their spaces, and a row whose cells are all
  // blank is dropped. A value without a key is kept, so that what the user typed is not lost.
  editor->vars->SetRows({row(" user ", " padded ", ""), row("", "orphan", ""), row("  ", "", "  "),
                         row("tok", "", " TOKEN ")});
  auto [c, problems] = editor->dump();
  ASSERT_EQ(c.Spec.Variables.size(), 3u);
  EXPECT_EQ(c.Spec.Variables[0], (domain::TestVariable{"user", " padded ", std::nullopt}));
  EXPECT_EQ(c.Spec.Variables[1], (domain::TestVariable{"", "orphan", std::nullopt}));
  EXPECT_EQ(c.Spec.Variables[2],
            (domain::TestVariable{"tok", "", domain::TestVariableSource{"TOKEN"}}));
  auto yaml = c.MarshalYaml();
  ASSERT_TRUE(yaml);
  // Empty setup and teardown sections are left out of the YAML altogether.
  EXPECT_EQ(yaml->find("setup:"), std::string::npos);
  EXPECT_EQ(yaml->find("teardown:"), std::string::npos);

  // Unlike setup and teardown, `steps` is written even when there is nothing in it, as an explicit
  // empty list.
  editor->sections.clear();
  yaml = editor->dump().first.MarshalYaml();
  EXPECT_NE(yaml->find("steps: []"), std::string::npos) << *yaml;
}

TEST_F(TestCaseEditor, YAMLTab) {
  OpenCase(LoginCase());
  // Compared by pointer: the same row object after a visit to the YAML tab proves that the form
  // was not rebuilt, which equal contents would not show.
  auto before = editor->steps("steps")[0];
  editor->setTab(kTabYAML);
  ASSERT_TRUE(editor->yamlEd);
  EXPECT_EQ(editor->tab, kTabYAML);
  editor->setTab(kTabSteps);
  EXPECT_EQ(editor->steps("steps")[0], before) << "an unedited text rebuilds nothing";
  EXPECT_FALSE(editor->Dirty());

  editor->setTab(kTabYAML);
  // The base is the text the tab was filled with. Each variant below starts from it, so a rejected
  // text does not carry over into the next one.
  std::string base = editor->yamlBase;
  SetYAML(base + "bogus: 1\n");
  EXPECT_TRUE(editor->Dirty()) << "typing shows at once";
  // A text that does not parse keeps the editor on the YAML tab, so the bad text stays in view
  // with its error and the form is untouched.
  editor->setTab(kTabSteps);
  EXPECT_EQ(editor->tab, kTabYAML);
  EXPECT_NE(editor->yamlErr.find("unknown field \"bogus\""), std::string::npos) << editor->yamlErr;

  std::string request = base;
  request.replace(request.find("kind: TestCase"), 14, "kind: Request");
  SetYAML(request);
  editor->setTab(kTabSteps);
  EXPECT_EQ(editor->yamlErr, "kind must be TestCase");
  // `Save` applies the text first and fails with the same error behind a prefix, so nothing
  // invalid gets written.
  auto saved = editor->Save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Message(), "the YAML has an error: kind must be TestCase");

  // Name and ID in the text are ignored and the editor keeps its own; only the step ID change gets
  // through. Otherwise editing the YAML could turn this case into another stored one.
  std::string renamed = base;
  renamed.replace(renamed.find("name: Smoke"), 11, "name: Hijack");
  renamed.replace(renamed.find(stored.MetaData.ID), stored.MetaData.ID.size(), "other-id");
  renamed.replace(renamed.find("id: login"), 9, "id: signin");
  SetYAML(renamed);
  editor->setTab(kTabSteps);
  EXPECT_EQ(editor->tab, kTabSteps);
  EXPECT_EQ(editor->tc.MetaData.Name, "Smoke");
  EXPECT_EQ(editor->ID(), stored.MetaData.ID);
  EXPECT_EQ(editor->steps("steps")[0]->id, "signin");
  // The field itself is checked here, not `Dirty()`: once applied, the edit has to be remembered
  // without the YAML text.
  EXPECT_TRUE(editor->dirty);

  // Saving on the YAML tab applies the text and makes it the new base.
  editor->setTab(kTabYAML);
  // Coming back to the tab rendered the form anew, so the base now holds "id: signin" from the
  // text applied above.
  std::string edited = editor->yamlBase;
  edited.replace(edited.find("id: signin"), 10, "id: enter");
  SetYAML(edited);
  ASSERT_TRUE(editor->Save());
  EXPECT_FALSE(editor->Dirty());
  EXPECT_EQ(editor->yamlBase, edited);
  EXPECT_EQ(files->LoadTestCases().items[0].Spec.Steps[0].ID, "enter");
}

TEST_F(TestCaseEditor, SaveAndRename) {
  // Takes the name "Login" in the file beforehand, so that the save below runs into a duplicate.
  domain::TestCase other = domain::NewTestCase("Login");
  ASSERT_TRUE(files->CreateTestCase(other));
  domain::TestCase tc = LoginCase();
  OpenCase(tc);
  // "5x" is no valid duration. The save still succeeds and stores the timeout as 0 s.
  editor->steps("steps")[0]->timeout = "5x";
  editor->rename(" Login ");
  EXPECT_EQ(titles.back(), "Login");
  EXPECT_EQ(dirtyReports.back(), true);
  ASSERT_TRUE(editor->Save());
  // The rename first reports the trimmed "Login". That name is taken, so the save stores
  // "Login_1", and the editor must adopt the stored name and report it as its title.
  EXPECT_EQ(editor->Title(), "Login_1");
  EXPECT_EQ(titles.back(), "Login_1");
  EXPECT_EQ(toasts, (std::vector<std::string>{"Test case saved"}));
  EXPECT_FALSE(editor->Dirty());
  for (const auto& c : files->LoadTestCases().items) {
    if (c.MetaData.ID != stored.MetaData.ID) continue;
    EXPECT_EQ(c.MetaData.Name, "Login_1");
    EXPECT_EQ(c.Spec.Steps[0].Timeout, 0s);
  }

  size_t titleCount = titles.size();
  // Blank names and names equal to the current one after trimming are no change: the editor stays
  // clean and no title is reported.
  for (std::string name : {"   ", " Login_1 ", "Login_1"}) {
    editor->rename(name);
    EXPECT_FALSE(editor->Dirty()) << name;
  }
  EXPECT_EQ(titles.size(), titleCount);

  // A repository error comes back unchanged and leaves the editor dirty.
  editor->rename("a/b");
  auto st = editor->Save();
  ASSERT_FALSE(st);
  EXPECT_TRUE(editor->Dirty());
  EXPECT_EQ(editor->Title(), "a/b");
  EXPECT_EQ(toasts.size(), 1u);
  // Sends the same bad name straight to the repository and compares the two messages, so the test
  // does not depend on the wording.
  domain::TestCase copy = editor->tc;
  copy.MetaData.Name = "a/b";
  auto direct = files->UpdateTestCase(copy);
  ASSERT_FALSE(direct);
  EXPECT_EQ(st.error().Message(), direct.error().Message());
}

TEST_F(TestCaseEditor, ProblemsRefuseRuns) {
  withRunner = true;
  domain::TestCase tc = LoginCase();
  tc.Spec.Steps.push_back(Step("two", "Nope/Nothing"));
  tc.Spec.Steps.push_back(Step("three", "Nope/Else"));
  OpenCase(tc);
  // Two of the three steps name unknown requests. The run is refused before it starts, with one
  // error that gives the count.
  editor->Send();
  EXPECT_FALSE(editor->running);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "the test case has 2 problem(s); fix them before running");

  // On the YAML tab the applied text decides: one that fixes both runs.
  editor->setTab(kTabYAML);
  std::string text = editor->yamlBase;
  std::string fixed = text;
  fixed.replace(fixed.find("Nope/Nothing"), 12, "Auth/Login");
  fixed.replace(fixed.find("Nope/Else"), 9, "Auth/Login");
  // Breaking the one good step as well brings the count from 2 to 3. That shows `Send` judges the
  // text on the tab and not the form as it was opened.
  std::string worse = text;
  worse.replace(worse.find("Auth/Login"), 10, "Nope/Third");
  SetYAML(worse);
  editor->Send();
  EXPECT_FALSE(editor->running);
  EXPECT_EQ(errors.back(), "the test case has 3 problem(s); fix them before running");
  SetYAML(fixed);
  editor->Send();
  EXPECT_TRUE(editor->running);
  EXPECT_TRUE(RunToEnd());
  EXPECT_EQ(editor->run->Status, "passed");
}

TEST_F(TestCaseEditor, WithoutARunnerNothingRuns) {
  withRunner = false;
  OpenCase(LoginCase());
  // With no runner `Send` does nothing and reports no error either.
  editor->Send();
  EXPECT_FALSE(editor->running);
  EXPECT_TRUE(errors.empty());
}

// Adds nothing to the fixture; the separate suite name lets the tests about runs be filtered on
// their own.
class TestCaseRun : public TestCaseEditor {};

TEST_F(TestCaseRun, StepsGoFromRunningToTheirStatusInPlace) {
  if (port == 1) GTEST_SKIP() << "needs the http_server fixture";
  domain::TestCase tc = domain::NewTestCase("Flow");
  tc.Spec.Setup = {Step("prep", "Ping")};
  // With setup first and teardown last, the result rows are prep 0, a 1, b 2, c 3, clean 4. Steps
  // b and c both fail on the status they expect, and `ContinueOnFailure` on b is what lets c run
  // at all.
  tc.Spec.Steps = {Step("a", "Auth/Login"), Step("b", "Pause"), Step("c", "Health")};
  tc.Spec.Steps[0].Assert = {StatusIs(200)};
  tc.Spec.Steps[1].Assert = {StatusIs(201)};
  tc.Spec.Steps[1].ContinueOnFailure = true;
  tc.Spec.Steps[2].Assert = {StatusIs(404)};
  tc.Spec.Teardown = {Step("clean", "Ping")};
  OpenCase(tc);
  std::vector<std::string> seen;
  // Records the status of each step as events are taken in. A step's entry is updated in place, so
  // "b:running" can no longer be seen once the run is over.
  onDrain = [&] {
    for (const auto& s : editor->run->Steps) seen.push_back(s.StepID + ":" + s.Status);
  };
  editor->Send();
  ASSERT_TRUE(editor->running);
  EXPECT_EQ(editor->run->Status, "running");
  EXPECT_TRUE(editor->run->Steps.empty());
  ASSERT_TRUE(RunToEnd());
  ASSERT_EQ(editor->run->Steps.size(), 5u);
  EXPECT_EQ(editor->run->Steps[2].StepID, "b");
  EXPECT_EQ(editor->run->Steps[2].Status, "failed");
  EXPECT_EQ(editor->run->Steps[3].Status, "failed");
  EXPECT_EQ(editor->run->Steps[4].StepID, "clean");
  // The first failure is selected, the later one does not move it.
  EXPECT_EQ(editor->selected, 2);
  // Results are keyed by section and step ID, so equal step IDs in two sections would not collide.
  EXPECT_EQ(editor->results.at("steps/b")->Status, "failed");
  EXPECT_NE(std::find(seen.begin(), seen.end(), "b:running"), seen.end());
  EXPECT_TRUE(errors.empty());

  // A row the user picked stays picked.
  editor->selected = 0;
  editor->Send();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(editor->selected, 2) << "a new run starts without a selection";
  EXPECT_EQ(editor->runSeq, 2);
  editor->Send();
  editor->selected = 4;
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(editor->selected, 4);
}

TEST_F(TestCaseRun, StopKeepsStopUntilTheRunEnds) {
  if (port == 1) GTEST_SKIP() << "needs the http_server fixture";
  domain::TestCase tc = domain::NewTestCase("Slow");
  tc.Spec.Steps = {Step("wait", "Auth/Slow"), Step("after", "Ping")};
  tc.Spec.Teardown = {Step("clean", "Ping")};
  OpenCase(tc);
  zelk::uitest::Driver drv([this](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, 1200, 800);
  editor->Send();
  auto until = std::chrono::steady_clock::now() + 60s;
  // Draws frames until the first step appears in the run, since the run's progress reaches the
  // editor while frames are drawn. The 60 s limit only stops a hang.
  while (std::chrono::steady_clock::now() < until) {
    drv.Frame();
    if (!editor->run->Steps.empty()) break;
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(editor->run->Steps.empty());
  EXPECT_TRUE(drv.FindText("Stop"));
  // While a run is going, a frame must ask for another within 50 ms, or progress would wait for
  // the next user input.
  ASSERT_TRUE(drv.Wake());
  EXPECT_LE(*drv.Wake(), 50ms);
  // Stopping is only a request. The editor counts as running and keeps showing "Stop" until the
  // run has ended, because teardown still has to finish.
  editor->stop();
  drv.Frame();
  EXPECT_TRUE(editor->running);
  EXPECT_TRUE(drv.FindText("Stop"));
  ASSERT_TRUE(RunToEnd());
  drv.Frame();
  EXPECT_TRUE(drv.FindText("Run"));
  // The run as a whole is cancelled, yet its teardown step ran to the end and passed.
  EXPECT_EQ(editor->run->Status, "cancelled");
  EXPECT_EQ(editor->results.at("teardown/clean")->Status, "passed");
}

TEST_F(TestCaseRun, CloseDuringARunCancelsIt) {
  if (port == 1) GTEST_SKIP() << "needs the http_server fixture";
  domain::TestCase tc = domain::NewTestCase("Slow");
  tc.Spec.Steps = {Step("wait", "Auth/Slow")};
  OpenCase(tc);
  editor->Send();
  // The shared pointer keeps the queue alive after `editor.reset()`, so the test can still read
  // the events of the run.
  std::shared_ptr<runQueue> q = editor->queue;
  // The close comes while the slow step is under way.
  auto started = [&] {
    // The run's thread adds events while the test looks at them, so the scan holds the queue's
    // lock; it is released between polls so that the thread can go on.
    std::lock_guard lock(q->mu);
    return std::any_of(q->events.begin(), q->events.end(),
                       [](const runEvent& e) { return e.kind == testrun::EventKind::StepStarted; });
  };
  for (const auto end = std::chrono::steady_clock::now() + 60s;
       !started() && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(started()) << "the step never started";
  editor->Close();
  editor.reset();
  auto until = std::chrono::steady_clock::now() + 60s;
  while (!q->finished && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(q->finished);
  // The slow step was cancelled, not answered (its answer comes after 8 s): the run did not wait
  // for it, however long the machine took to end it.
  std::lock_guard lock(q->mu);
  // Searching from the back finds the last finish event, which carries the final state of the run.
  const auto last = std::find_if(q->events.rbegin(), q->events.rend(), [](const runEvent& e) {
    return e.kind == testrun::EventKind::RunFinished;
  });
  ASSERT_NE(last, q->events.rend());
  ASSERT_TRUE(last->run);
  ASSERT_EQ(last->run->Steps.size(), 1u);
  EXPECT_EQ(last->run->Steps[0].Status, "cancelled") << "the slow step was waited for";
  EXPECT_TRUE(errors.empty());
}

// Quit after the editor closed: the teardown that a close lets run is stopped too, and the join
// leaves nothing of the run running.
TEST_F(TestCaseRun, QuitCancelsTheTeardownAndJoinsTheRun) {
  if (port == 1) GTEST_SKIP() << "needs the http_server fixture";
  domain::TestCase tc = domain::NewTestCase("Slow");
  tc.Spec.Steps = {Step("wait", "Auth/Slow")};
  tc.Spec.Teardown = {Step("clean", "Auth/Slow"), Step("after", "Ping")};
  OpenCase(tc);
  // The editor is closed right after the start, so how far the run has got by then is left open.
  editor->Send();
  std::shared_ptr<runQueue> q = editor->queue;
  editor->Close();
  editor.reset();
  // Cancel has to come before the join: a close by itself lets teardown go on, and the join would
  // then wait for its slow step.
  base::CancelBackground();
  base::JoinBackground();
  EXPECT_TRUE(q->finished) << "the run's thread outlived the join";
  EXPECT_EQ(base::BackgroundThreads(), 0u);
  std::lock_guard lock(q->mu);
  const auto last = std::find_if(q->events.rbegin(), q->events.rend(), [](const runEvent& e) {
    return e.kind == testrun::EventKind::RunFinished;
  });
  ASSERT_NE(last, q->events.rend());
  ASSERT_TRUE(last->run);
  // Teardown steps need not have been recorded at all, but one that was must not have passed, as
  // that would mean the quit waited for it.
  for (const auto& step : last->run->Steps) {
    if (step.Section == "teardown") EXPECT_NE(step.Status, "passed") << step.StepID;
  }
}

TEST_F(TestCaseRun, AFinalMessageIsShownAsItIs) {
  OpenCase(LoginCase());
  // The state of a finished run is set up by hand. No thread is started, so the queue can be
  // filled without its lock.
  editor->running = true;
  testrun::Run final;
  final.Status = "error";
  final.Message = "could not save the environment: disk full";
  editor->queue->events.push_back(runEvent{.kind = testrun::EventKind::RunFinished, .run = final});
  editor->run = testrun::Run{};
  // Taking in the finish event has to end the run, replace the empty run with the final one, and
  // show its message once with no prefix added.
  editor->drain();
  EXPECT_FALSE(editor->running);
  EXPECT_EQ(errors, (std::vector<std::string>{"could not save the environment: disk full"}));
  EXPECT_EQ(editor->run->Status, "error");
}

}  // namespace
}  // namespace tavlen::testcase
