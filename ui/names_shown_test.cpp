// Names from the workspace's files as every label outside the Git page draws them: a request,
// collection, environment, test case and workspace named with a bidi override (U+202E) or a
// zero-width joiner (U+200D) show them escaped in the trees, the tab strip, the window title,
// the top bar's pickers, the spaces page, the palette, notices and error dialogs; the fields
// that edit a name show the escaped text and keep the name when it is left as shown.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "base/printable.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/test_case.hpp"
#include "internal/trust/trust.hpp"
#include "ui/app.hpp"
#include "ui/container/title_row.hpp"
#include "ui/settings/panel.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/input/key.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui {
namespace {

using zelk::uitest::Driver;

const std::string kReport = "report\u202efdp.exe";  // drawn raw it reads "reportexe.pdf"
const std::string kReportShown = "report\\u202efdp.exe";
const std::string kLogin = "log\u200din";  // drawn raw it reads "login"
const std::string kLoginShown = "log\\u200din";
const std::string kSpace = "Team API\u202ekcab-pu";
const std::string kSpaceShown = "Team API\\u202ekcab-pu";

class NamesShownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.programEditors = true;
    App& app = t.Build();
    ASSERT_FALSE(app.initErr);
    domain::Collection col = domain::NewCollection(kLogin);
    ASSERT_TRUE(app.repo->CreateCollection(col));
    domain::Request req = domain::NewHTTPRequest(kReport);
    ASSERT_TRUE(app.repo->CreateRequest(req, &col));
    requestID = req.MetaData.ID;
    domain::Environment env = domain::NewEnvironment(kReport);
    ASSERT_TRUE(app.repo->CreateEnvironment(env));
    envID = env.MetaData.ID;
    domain::TestCase tc = domain::NewTestCase(kLogin);
    ASSERT_TRUE(app.repo->CreateTestCase(tc));
    ASSERT_TRUE(app.catalog->Load());
    // The open workspace, renamed by a teammate.
    // The open workspace, renamed by a teammate: its record changes, its folder stays.
    const std::string record = *app.repo->WorkspaceDir() + "/_workspace.yaml";
    ASSERT_TRUE(base::WriteFileAtomic(record, "apiVersion: v1\nkind: Workspace\nmetadata:\n  id: " +
                                                  app.catalog->ActiveWorkspaceID +
                                                  "\n  name: \"Team API\\u202Ekcab-pu\"\n"));
    ASSERT_TRUE(app.catalog->LoadWorkspaces());
    ASSERT_TRUE(app.catalog->SetActiveEnv(envID));
    app.rebuildTrees();
    d = std::make_unique<Driver>(app, 1200, 800);
    d->Frame();
  }

  std::string drawn() {
    d->Repaint();
    std::string all;
    for (const auto& x : d->Texts()) all += "[" + x.text + "]";
    return all;
  }
  // Nothing drawn holds either character raw, and the window's title neither.
  void nothingRaw(const std::string& step) {
    const std::string all = drawn() + d->Host().title;
    for (const std::string raw : {"\u202e", "\u200d"}) {
      EXPECT_EQ(all.find(raw), std::string::npos) << step << ": " << base::Printable(all);
    }
  }
  bool shows(const std::string& s) { return drawn().find(s) != std::string::npos; }

  testkit::TestApp t;
  std::unique_ptr<Driver> d;
  std::string requestID;
  std::string envID;
};

TEST_F(NamesShownTest, EveryLabelShowsNamesEscaped) {
  App& app = t.app();
  // The Requests tree: the collection, and the request once it is opened out.
  std::vector<std::string> rows;
  for (const auto& n : app.requests->tree->Rows()) rows.push_back(n->Label);
  EXPECT_EQ(rows, std::vector<std::string>{kLoginShown});
  app.requests->tree->SetExpanded(app.requests->tree->Rows()[0], true);
  d->Frame();
  EXPECT_TRUE(shows("[" + kReportShown + "]")) << drawn();
  // The top bar's pickers.
  EXPECT_TRUE(shows(kSpaceShown)) << drawn();
  nothingRaw("requests page");

  // The palette lists every item by its escaped name; the request opens in a tab named so, and
  // the window's title follows.
  std::vector<std::string> titles;
  for (const auto& c : app.commandTable(d->Ctx())) {
    if (c->id.starts_with("open.")) titles.push_back(c->title + " | " + c->detail);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{
                        kReportShown + " | Environment", kLoginShown + " | Test case",
                        kLoginShown + " | Collection", kReportShown + " | " + kLoginShown}));
  for (const auto& c : app.commandTable(d->Ctx())) {
    if (c->id == "open.req." + requestID) c->run();
  }
  d->Frame();
  ASSERT_EQ(app.ws->count(), 1);
  EXPECT_EQ(d->Host().title, kReportShown + " \u2014 Tavlen");
  EXPECT_TRUE(shows("[" + kReportShown + "]")) << drawn();
  for (const auto& c : app.commandTable(d->Ctx())) {
    if (c->id.starts_with("tab.open.")) EXPECT_EQ(c->title, kReportShown);
  }
  nothingRaw("a request open");

  // The environments and test cases trees.
  app.navIndex = navEnvironments;
  d->Frame();
  EXPECT_EQ(app.envs->tree->Rows().at(0)->Label, kReportShown);
  nothingRaw("environments page");
  app.navIndex = navTests;
  d->Frame();
  EXPECT_EQ(app.tests->tree->Rows().at(0)->Label, kLoginShown);
  nothingRaw("test cases page");

  // The spaces page.
  app.navIndex = navWorkspaces;
  d->Frame();
  EXPECT_TRUE(shows("[" + kSpaceShown + "]")) << drawn();
  nothingRaw("spaces page");

  // A notice and an error that name them.
  app.toast("Opened " + kReport);
  d->Frame();
  EXPECT_EQ(app.notifs.items.back().text, "Opened " + kReportShown);
  app.showError(base::Error("couldn't read " + kLogin + "\nsecond line"));
  d->Frame();
  EXPECT_TRUE(shows("couldn't read " + kLoginShown)) << drawn();
  EXPECT_TRUE(shows("[second line]")) << "the line break is kept: " << drawn();
  nothingRaw("a notice and an error");
  d->Key(zelk::input::Key::Escape);

  // Settings › Scripting: the open workspace, not trusted, and then trusted.
  ASSERT_TRUE(app.settingsPanel->trust.Current);
  base::Result<trust::Workspace> current = app.settingsPanel->trust.Current();
  ASSERT_TRUE(current) << current.error().Message();
  ASSERT_EQ(current->Name, kSpace);
  ASSERT_TRUE(app.trust->Set(*current, false));
  app.openSettings(d->Ctx());
  app.settingsPanel->category = settings::catScripting;
  d->Frame();
  // The trust rows are at the form's end.
  const auto* port = d->FindText("Port");
  ASSERT_NE(port, nullptr) << drawn();
  d->Move(port->x, port->top);
  for (int i = 0; i < 10; ++i) d->Wheel(-3);
  d->Frame();
  // The sentence wraps: the name's end is on one of its lines.
  EXPECT_TRUE(shows("\\u202ekcab-pu\u201d")) << drawn();
  nothingRaw("settings, not trusted");
  ASSERT_TRUE(app.trust->Set(*current, true));
  d->Frame();
  EXPECT_TRUE(shows("[" + kSpaceShown + "]")) << drawn();
  nothingRaw("settings, trusted");
}

// A field that edits a name starts from the escaped text: left as shown, the name stays.
TEST(NamesShown, ATypedNameLeftAsShownChangesNothing) {
  struct Case {
    std::string current, typed;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {kReport, kReportShown, std::nullopt}, {kReport, " " + kReportShown + " ", std::nullopt},
      {kReport, kReport, std::nullopt},      {kReport, "  ", std::nullopt},
      {kReport, "report.pdf", "report.pdf"}, {kReport, kReportShown + "2", kReportShown + "2"},
      {"Plain", "Plain", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(container::TypedName(c.current, c.typed), c.want) << base::Printable(c.typed);
  }
  EXPECT_EQ(container::ShownName(kLogin), kLoginShown);
}

}  // namespace
}  // namespace tavlen::ui
