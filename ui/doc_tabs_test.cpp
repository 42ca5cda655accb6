/*
 * Checks the document tabs' rules on opening, closing, stepping, menus and reports without a
 * window or real editors. Each test builds a fixture, opens requests by id, sets the fake editors'
 * state by hand, then calls the Workspace and compares its tabs, the stored questions and the
 * fakes' log. A question is answered when a test calls its stored yes, so tabs can be closed or
 * opened between asking and answering.
 */
#include "ui/doc_tabs.hpp"

#include <gtest/gtest.h>

#include "internal/domain/environment.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/test_case.hpp"
#include "ui/testkit/fake_editor.hpp"

namespace tavlen::ui {
namespace {

using testkit::FakeEditor;
using testkit::FakeEditors;

// Id and name are the same text, so tab titles can be compared with the ids a test opened. Just
// the type text varies: a "grpc" request still carries the spec made for HTTP.
container::RequestPtr request(const std::string& id, const std::string& type = "http") {
  auto r = std::make_shared<domain::Request>(domain::NewHTTPRequest(id));
  r->MetaData.ID = id;
  r->MetaData.Name = id;
  r->MetaData.Type = type;
  return r;
}

// The document tabs alone, with fake editors and a confirm that keeps the question for the test.
struct tabsFixture {
  // Leaving yes uncalled stands for the answer "No".
  struct question {
    std::string title, message;
    std::function<void()> yes;
  };
  FakeEditors editors;
  std::vector<question> asked;
  std::vector<std::string> errors;
  // Declared after editors, asked and errors: its initializer calls editors.Factories(), and its
  // callbacks write to the two lists through this. Members are destroyed in reverse order, so the
  // lists outlive the callbacks.
  Workspace ws{[this] {
                 container::Deps d;
                 d.Report.Error = [this](const base::Error& e) { errors.push_back(e.Message()); };
                 return d;
               },
               [this](const std::string& t, const std::string& m, std::function<void()> yes) {
                 asked.push_back({t, m, std::move(yes)});
               },
               editors.Factories()};

  void open(std::initializer_list<const char*> ids) {
    for (const char* id : ids) ws.OpenRequest(request(id));
  }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (auto& t : ws.tabs) out.push_back(t.Title);
    return out;
  }
  FakeEditor& ed(const std::string& id) { return *editors.Find(id); }
};

TEST(DocTabsTest, ReopeningKeepsTheFirstEditorAndClosesTheDuplicate) {
  tabsFixture f;
  f.open({"A", "B"});
  f.ed("A").dirty = true;
  f.ed("A").title = "A (edited)";
  // The factory runs before the duplicate is noticed, hence three editors opened for two tabs and
  // one closed again. The dirty flag and the edited title, set on the first A, show which of the
  // two was kept.
  f.ws.OpenRequest(request("A"));
  EXPECT_EQ(f.ws.count(), 2);
  EXPECT_EQ(f.ws.active, 0);
  EXPECT_EQ(f.editors.log->opened, 3);
  EXPECT_EQ(f.editors.log->closed, std::vector<std::string>{"A"});
  EXPECT_TRUE(f.ws.Active()->Dirty());
  EXPECT_EQ(f.ws.ActiveTitle(), "A (edited)");
}

TEST(DocTabsTest, ClosingActivatesTheNeighbour) {
  struct Case {
    int active, close;
    std::vector<std::string> left;
    int wantActive;
  };
  const Case cases[] = {
      {1, 1, {"A", "C"}, 1},  // B active, closed: C moves into its place
      {2, 2, {"A", "B"}, 1},  // the last, closed: the new last
      {2, 0, {"B", "C"}, 1},  // C stays active at its new index
      {0, 5, {"A", "B", "C"}, 0},
      {0, -1, {"A", "B", "C"}, 0},
  };
  for (const Case& c : cases) {
    tabsFixture f;
    f.open({"A", "B", "C"});
    f.ws.Activate(c.active);
    // With three tabs, indexes 5 and -1 are out of range and must change nothing.
    f.ws.drop(c.close);
    EXPECT_EQ(f.titles(), c.left) << c.close;
    EXPECT_EQ(f.ws.active, c.wantActive) << c.close;
  }
}

TEST(DocTabsTest, StepWrapsBothWays) {
  tabsFixture f;
  f.ws.Step(1);  // no tab: nothing
  EXPECT_EQ(f.ws.active, 0);
  f.open({"A", "B", "C"});
  f.ws.Activate(0);
  f.ws.Step(-1);
  EXPECT_EQ(f.ws.active, 2);
  f.ws.Step(1);
  EXPECT_EQ(f.ws.active, 0);
  // From index 0 of three tabs, -7 has to land on 2. In C++ -7 % 3 is -1, so a bare remainder
  // would give a negative index.
  f.ws.Step(-7);
  EXPECT_EQ(f.ws.active, 2);
  f.ws.Activate(9);
  EXPECT_EQ(f.ws.active, 2);
}

TEST(DocTabsTest, ALateAnswerClosesTheTabItWasAskedFor) {
  tabsFixture f;
  f.open({"A", "B", "C"});
  f.ed("B").dirty = true;
  f.ed("B").title = "Users \"v2\"";
  f.ws.requestClose(1);
  ASSERT_EQ(f.asked.size(), 1u);
  EXPECT_EQ(f.asked[0].title, "Unsaved changes");
  // The message quotes the title and escapes the quotes inside it, so Users "v2" appears with a
  // backslash before each inner quote.
  EXPECT_EQ(f.asked[0].message, "\"Users \\\"v2\\\"\" has unsaved changes. Close anyway?");
  EXPECT_EQ(f.ws.count(), 3);
  // Before the answer A goes, so B is at index 0 and C at 1.
  f.ws.drop(0);
  // The question was asked about index 1, which C holds by now. C staying open shows that the
  // answer looks for B itself and not for its old index.
  f.asked[0].yes();
  EXPECT_EQ(f.titles(), std::vector<std::string>{"C"});
  // An answer for a tab closed meanwhile closes nothing.
  f.ed("C").dirty = true;
  f.ws.requestClose(0);
  f.ws.CloseByID("C");
  // D takes index 0, the one C had when the question was asked.
  f.open({"D"});
  f.asked.back().yes();
  EXPECT_EQ(f.titles(), std::vector<std::string>{"D"});
}

TEST(DocTabsTest, CloseWhereAsksOnceForEveryDirtyTab) {
  tabsFixture f;
  f.open({"A", "B", "C"});
  f.ed("A").dirty = true;
  f.ed("C").dirty = true;
  std::vector<zelk::ui::MenuItem> menu = f.ws.tabMenu(1);
  // The tests pick entries by position: 0 Close, 1 Close Others, 2 Close to the Right, 3 Close to
  // the Left, 4 a separator, 5 Close Saved, 6 Close All.
  ASSERT_EQ(menu.size(), 7u);
  EXPECT_EQ(menu[6].Label, "Close All");
  menu[6].OnSelect();
  ASSERT_EQ(f.asked.size(), 1u);
  // Clean B is not counted, yet yes closes it along with A and C.
  EXPECT_EQ(f.asked[0].message, "2 tabs have unsaved changes. Close anyway?");
  EXPECT_EQ(f.ws.count(), 3);  // "No": nothing closes
  f.asked[0].yes();
  EXPECT_EQ(f.ws.count(), 0);
  EXPECT_EQ(f.ws.active, 0);

  // "Close Saved" closes the clean tabs without a question, and is off when none is clean.
  f.open({"A", "B", "C"});
  f.ed("B").dirty = true;
  menu = f.ws.tabMenu(0);
  EXPECT_EQ(menu[5].Label, "Close Saved");
  EXPECT_FALSE(menu[5].Disabled);
  EXPECT_TRUE(menu[4].Separator);
  menu[5].OnSelect();
  // Still the one question from Close All above.
  EXPECT_EQ(f.asked.size(), 1u);
  EXPECT_EQ(f.titles(), std::vector<std::string>{"B"});
  menu = f.ws.tabMenu(0);
  EXPECT_TRUE(menu[5].Disabled);
  EXPECT_TRUE(menu[1].Disabled);  // "Close Others" with one tab
  EXPECT_TRUE(menu[2].Disabled);
  EXPECT_TRUE(menu[3].Disabled);
  // One tab is left, so index 1 is out of range and gives an empty menu.
  EXPECT_TRUE(f.ws.tabMenu(1).empty());
}

// The menu opened on a tab acts on that tab even when tabs came and went before a choice.
TEST(DocTabsTest, TabMenuActsOnTheTabItOpenedOn) {
  struct tc {
    size_t item;
    std::vector<std::string> left;
  };
  const std::vector<tc> cases = {
      {0, {"D", "E"}},       // Close
      {1, {"C"}},            // Close Others
      {2, {"C"}},            // Close to the Right
      {3, {"C", "D", "E"}},  // Close to the Left
  };
  for (const auto& c : cases) {
    tabsFixture f;
    f.open({"A", "C", "D"});
    std::vector<zelk::ui::MenuItem> menu = f.ws.tabMenu(1);  // on C
    f.ws.CloseByID("A");
    f.open({"E"});
    ASSERT_EQ(f.titles(), (std::vector<std::string>{"C", "D", "E"}));  // D now at C's index
    // C has moved from index 1 to 0. Close to the Right therefore takes D and also E, opened after
    // the menu was, while Close to the Left finds nothing because A is gone.
    menu[c.item].OnSelect();
    EXPECT_EQ(f.titles(), c.left) << menu[c.item].Label;
  }
  // Its tab closed meanwhile: the menu's actions close nothing.
  tabsFixture f;
  f.open({"A", "B", "C"});
  std::vector<zelk::ui::MenuItem> menu = f.ws.tabMenu(1);
  f.ws.CloseByID("B");
  // Close Others matters most here: with B gone, both A and C would count as others.
  for (size_t i = 0; i < 4; ++i) menu[i].OnSelect();
  EXPECT_EQ(f.titles(), (std::vector<std::string>{"A", "C"}));
}

TEST(DocTabsTest, WithoutConfirmDirtyTabsCloseAtOnce) {
  tabsFixture f;
  // Calling an empty std::function throws, so the Workspace has to test confirm before using it.
  f.ws.confirm = nullptr;
  f.open({"A", "B"});
  f.ed("A").dirty = true;
  f.ws.requestClose(0);
  EXPECT_EQ(f.titles(), std::vector<std::string>{"B"});
}

TEST(DocTabsTest, EditorsPickedByKindAndMissingOnesReported) {
  tabsFixture f;
  f.ws.OpenRequest(request("g", "grpc"));
  f.ws.OpenRequest(request("q", "graphql"));
  f.ws.OpenRequest(request("w", "websocket"));
  // An empty type and an unknown one both fall back to the HTTP editor.
  f.ws.OpenRequest(request("h", ""));
  f.ws.OpenRequest(request("x", "soap"));
  std::vector<std::string> kinds;
  for (auto& d : f.ws.docs) kinds.push_back(d->Kind());
  EXPECT_EQ(kinds, (std::vector<std::string>{"request-grpc", "request-graphql",
                                             "request-websocket", "request-http",
                                             "request-http"}));
  // An empty factory must end in a reported error and no new tab, so the count stays at 5.
  f.ws.factories.Environment = nullptr;
  f.ws.OpenEnv(std::make_shared<domain::Environment>(domain::NewEnvironment("Dev")));
  EXPECT_EQ(f.errors, std::vector<std::string>{"no editor for environment documents"});
  EXPECT_EQ(f.ws.count(), 5);
  f.ws.open(openSpec{});
  EXPECT_EQ(f.errors.back(), "open spec has no document");
}

TEST(DocTabsTest, ReportsReachTheirOwnTab) {
  tabsFixture f;
  f.open({"A", "B"});
  // The reports go through the deps given to A's editor, so they must change A's tab and leave B's
  // alone.
  f.ed("A").deps.ReportTitle("Renamed");
  f.ed("A").deps.ReportDirty(true);
  EXPECT_EQ(f.ws.tabs[0].Title, "Renamed");
  EXPECT_TRUE(f.ws.tabs[0].Modified);
  EXPECT_FALSE(f.ws.tabs[1].Modified);
  f.ed("A").deps.ReportDirty(false);
  EXPECT_FALSE(f.ws.tabs[0].Modified);

  f.ws.Activate(1);
  f.ws.SaveActive();
  f.ws.SendActive();
  EXPECT_EQ(f.editors.log->saved, std::vector<std::string>{"B"});
  EXPECT_EQ(f.editors.log->sent, std::vector<std::string>{"B"});
  // The failed save comes back as an error, and its message reaches the Report.Error callback
  // unchanged.
  f.ed("B").saveErr = base::Error("disk full");
  f.ws.SaveActive();
  EXPECT_EQ(f.errors, std::vector<std::string>{"disk full"});
  // The ids come in tab order, followed by the id of the active tab.
  auto [ids, active] = f.ws.OpenIDs();
  EXPECT_EQ(ids, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(active, "B");
}

}  // namespace
}  // namespace tavlen::ui
