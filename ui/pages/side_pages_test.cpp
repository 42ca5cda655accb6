/*
 * Drives the environments, test cases and workspaces pages of a whole app built by the test kit,
 * mostly by calling the pages' own methods. Each step is then checked where it should show: the
 * page's tree or visible list, the catalog, the open tabs, or the files on disk. SetUp swaps the
 * pages' error handlers for one that collects messages, so a test can demand both that an error
 * came and that none did. Where the drawn result matters, a driver lays out one page alone and
 * needs a repaint after a change before its texts are read.
 */
#include "ui/pages/side_pages.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "base/format.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/test_case.hpp"
#include "internal/importer/importer.hpp"
#include "internal/repository/yaml_file.hpp"
#include "ui/app.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/ui/panes/scroll_view.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::pages {
namespace {

namespace fs = std::filesystem;
namespace zui = zelk::ui;
using ui::testkit::TestApp;

// A separator becomes "-" instead of being dropped, so positions here match positions in the menu
// and a test can pick an item by the index it has just compared.
std::vector<std::string> labels(const std::vector<zui::MenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.Separator ? "-" : i.Label);
  return out;
}

class SidePagesTest : public ::testing::Test {
 protected:
  // A failed start ends SetUp at the assertion, before the page pointers are used.
  void SetUp() override {
    app = &t.Build();
    ASSERT_FALSE(app->initErr);
    // One collector serves all three pages, so messages lie in the order they were reported,
    // whichever page they came from.
    auto record = [this](const base::Error& e) { errors.push_back(e.Message()); };
    app->envs->err = record;
    app->tests->d.Error = record;
    app->spaces->deps.Error = record;
  }
  // Looks only at the root's direct children, which is enough for a flat list. The first of
  // several equal labels wins, and null means no such row.
  zui::TreeNodePtr row(const zui::Tree& tree, const std::string& label) {
    for (const auto& n : tree.Root()->Children) {
      if (n->Label == label) return n;
    }
    return nullptr;
  }
  // Takes what the tree reports as its rows, so a filter that matches nothing gives an empty list.
  std::vector<std::string> rows(const zui::Tree& tree) {
    std::vector<std::string> out;
    for (const auto& n : tree.Rows()) out.push_back(n->Label);
    return out;
  }
  // The stream is a temporary that closes at the end of its statement, so the content is on disk
  // before the path is returned. A second call with the same name overwrites the file.
  std::string write(const std::string& name, const std::string& content) {
    fs::create_directories(t.root() + "/in");
    std::string path = t.root() + "/in/" + name;
    std::ofstream(path) << content;
    return path;
  }
  std::vector<std::string> openIDs() { return app->ws->OpenIDs().first; }

  TestApp t;
  // Borrowed from t, which must outlive it.
  ui::App* app = nullptr;
  std::vector<std::string> errors;
};

TEST_F(SidePagesTest, EnvironmentsCreateDuplicateDeleteAndMenus) {
  Environments& page = *app->envs;
  EXPECT_EQ(labels(page.menu(nullptr)), (std::vector<std::string>{"New", "Import"}));
  // A filter the new name does not match: the row stays hidden, the tab opens.
  page.query = "prod";
  page.create();
  // The second create meets a name already taken and gets a suffix: "New Environment", then "New
  // Environment_1".
  page.create();
  EXPECT_TRUE(rows(*page.tree).empty());
  // The query is a plain string: clearing it changes no row until Rebuild applies it to the tree.
  page.query.clear();
  page.Rebuild();
  EXPECT_EQ(rows(*page.tree), (std::vector<std::string>{"New Environment", "New Environment_1"}));
  ASSERT_EQ(app->ws->count(), 2);
  auto envs = app->catalog->AllEnvironments();
  ASSERT_EQ(envs.size(), 2u);
  // Names differ by their suffix, but duplicate and delete work by id, so the ids must differ as
  // well.
  EXPECT_NE(envs[0]->MetaData.ID, envs[1]->MetaData.ID);

  auto first = row(*page.tree, "New Environment");
  EXPECT_EQ(labels(page.menu(first)),
            (std::vector<std::string>{"New", "Import", "Duplicate", "Delete"}));
  // Index 2 is "Duplicate" in the list compared just above, so a change in menu order has to be
  // followed here. The copy opens a tab of its own, which takes the count from 2 to 3.
  page.menu(first)[2].OnSelect();
  EXPECT_NE(row(*page.tree, "New Environment (copy)"), nullptr);
  EXPECT_EQ(app->ws->count(), 3);

  // Delete asks nothing, closes the tab and removes the file.
  std::string id = std::any_cast<NodeRef>(first->Data).ID;
  page.deleteID(id);
  EXPECT_FALSE(app->catalog->EnvironmentByID(id));
  EXPECT_EQ(app->ws->count(), 2);
  EXPECT_TRUE(errors.empty());

  // A file that is not JSON creates nothing.
  size_t before = app->catalog->AllEnvironments().size();
  // The importer is called directly because the page's own import starts from a file dialog.
  base::Status st = importer::ImportPostmanEnvironmentFromFile(write("bad.json", "{nope"), *app->repo);
  ASSERT_FALSE(st);
  // rfind with position 0 is a prefix test; what follows the prefix is the parser's own detail and
  // is left free.
  EXPECT_EQ(st.error().Message().rfind("error parsing JSON: ", 0), 0u) << st.error().Message();
  // The importer was given the repository, not the catalog, so the catalog is loaded again before
  // counting. Otherwise an environment written by the failed import could go unnoticed.
  ASSERT_TRUE(app->catalog->Load());
  EXPECT_EQ(app->catalog->AllEnvironments().size(), before);
}

TEST_F(SidePagesTest, EnvironmentDeleteFailureKeepsTheTab) {
  Environments& page = *app->envs;
  page.create();
  auto env = app->catalog->AllEnvironments().at(0);
  auto dir = app->repo->WorkspaceDir();
  ASSERT_TRUE(dir);
  // The environment's file replaced by a folder with something in it: the delete fails.
  std::string file;
  // The whole workspace folder is searched, so the test does not depend on which subfolder holds
  // environments.
  for (const auto& e : fs::recursive_directory_iterator(*dir)) {
    if (e.path().filename() == "New Environment.yaml") file = e.path();
  }
  ASSERT_FALSE(file.empty());
  fs::remove(file);
  // The inner folder matters: a plain remove also takes an empty folder, and the delete would then
  // succeed.
  fs::create_directories(file + "/inside");
  page.deleteID(env->MetaData.ID);
  // Exactly one error and still one tab: the tab may close only once the delete has succeeded.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(app->ws->count(), 1);
}

TEST_F(SidePagesTest, TestCasesMenusImportsAndEmptyState) {
  TestCases& page = *app->tests;
  // Only the side panel is laid out, 300 by 500, so the texts found are its own and not those of
  // the document beside it.
  zelk::uitest::Driver d([&](zui::Ctx& ctx) { return page.side(ctx); }, 300, 500);
  d.Repaint();
  EXPECT_NE(d.FindText("No test cases"), nullptr);

  page.Create();
  d.Repaint();
  EXPECT_EQ(d.FindText("No test cases"), nullptr);
  EXPECT_EQ(rows(*page.tree), (std::vector<std::string>{"New Test Case"}));
  auto node = row(*page.tree, "New Test Case");
  EXPECT_EQ(labels(page.menu(node)), (std::vector<std::string>{"Run", "-", "New", "Import", "Export",
                                                                 "Duplicate", "Delete"}));
  EXPECT_EQ(labels(page.menu(nullptr)), (std::vector<std::string>{"New", "Import"}));
  // Kept so that it can be put back below. The menu is built anew at each call, so clearing both
  // handlers takes out "Run", its separator and "Export", leaving four of the seven items.
  auto run = page.d.Run;
  page.d.Run = nullptr;
  page.d.Export = nullptr;
  EXPECT_EQ(labels(page.menu(node)),
            (std::vector<std::string>{"New", "Import", "Duplicate", "Delete"}));

  // "Run" on a closed test case opens its tab first, then runs the active tab.
  page.d.Run = run;
  // With no tab left, a count of 1 afterwards can only come from "Run" opening the test case. The
  // log must then hold that one id, sent once.
  app->ws->CloseAll();
  page.menu(node)[0].OnSelect();
  ASSERT_EQ(app->ws->count(), 1);
  EXPECT_EQ(t.editors.log->sent, (std::vector<std::string>{std::any_cast<NodeRef>(node->Data).ID}));

  // Imports.
  page.importPath(write("req.yaml", "apiVersion: v1\nkind: Request\nmetadata:\n  name: r\n"));
  page.importPath(write("junk.yaml", "{ [ not yaml"));
  ASSERT_EQ(errors.size(), 2u);
  // Readable YAML of another kind gets the bare message; YAML that does not parse gets the same
  // message followed by a colon and the reason.
  EXPECT_EQ(errors[0], t.root() + "/in/req.yaml is not a test case file");
  EXPECT_EQ(errors[1].rfind(t.root() + "/in/junk.yaml is not a test case file: ", 0), 0u) << errors[1];
  // The file has an id but no name, and is imported twice. Both copies must get a fallback name,
  // and the file's id must not end up on both: one created and two imported test cases have to
  // give three different ids.
  std::string nameless = write("nameless.yaml", "apiVersion: v1\nkind: TestCase\nmetadata:\n  id: fixed-id\n");
  page.importPath(nameless);
  page.importPath(nameless);
  int imported = 0;
  std::set<std::string> ids;
  for (const auto& tc : app->catalog->AllTestCases()) {
    if (tc->MetaData.Name.rfind("Imported Test Case", 0) == 0) ++imported;
    ids.insert(tc->MetaData.ID);
  }
  EXPECT_EQ(imported, 2);
  EXPECT_EQ(ids.size(), app->catalog->AllTestCases().size());

  // Duplicate and delete.
  page.duplicate(std::any_cast<NodeRef>(node->Data).ID);
  EXPECT_NE(row(*page.tree, "New Test Case (copy)"), nullptr);
  // Counted after the duplicate, so the check below is about the removed test case's tab alone.
  size_t tabs = app->ws->count();
  page.remove(std::any_cast<NodeRef>(node->Data).ID);
  EXPECT_EQ(app->ws->count(), static_cast<int>(tabs) - 1);
  EXPECT_EQ(row(*page.tree, "New Test Case"), nullptr);
  // Still the two import errors: duplicating and deleting reported nothing.
  EXPECT_EQ(errors.size(), 2u);
}

TEST_F(SidePagesTest, WorkspaceSearchAndOrderFoldCaseBeyondASCII) {
  Workspaces& page = *app->spaces;
  for (const char* name : {"Équipe", "été", "Zoo", "alpha"}) page.create(name);
  // The streamed part is evaluated only when the assertion fails, so errors[0] is read only when
  // there is one.
  ASSERT_TRUE(errors.empty()) << errors[0];
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& w : page.visible()) {
      // The default space is left out so that the expected lists hold just the names created
      // above.
      if (!page.isDefault(*w)) out.push_back(w->MetaData.Name);
    }
    return out;
  };
  page.query = "équipe";
  EXPECT_EQ(names(), (std::vector<std::string>{"Équipe"}));
  // The query is trimmed and folded to "ét", which begins "été" but does not occur in "équipe".
  page.query = " ÉT";
  EXPECT_EQ(names(), (std::vector<std::string>{"été"}));
  page.query = "ALPHA";
  EXPECT_EQ(names(), (std::vector<std::string>{"alpha"}));
  page.query.clear();
  // Folded names compare as bytes: "Zoo" after "alpha", the accented ones last.
  EXPECT_EQ(names(), (std::vector<std::string>{"alpha", "Zoo", "Équipe", "été"}));
}

TEST_F(SidePagesTest, WorkspacesListRulesAndOperations) {
  Workspaces& page = *app->spaces;
  // The default space with its own file, as a data folder from an earlier version has it.
  domain::Workspace def;
  def.ApiVersion = "v1";
  def.Kind = "Workspace";
  def.MetaData.ID = "default";
  def.MetaData.Name = "Default Workspace";
  ASSERT_TRUE(repository::SaveToYaml(t.dataDir() + "/Default Workspace/_workspace.yaml", def));
  page.create("beta");
  page.create("Alpha");
  // A blank name is ignored without an error: the lists below show no space for it.
  page.create("   ");
  ASSERT_TRUE(errors.empty()) << errors[0];
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& w : page.visible()) out.push_back(w->MetaData.Name);
    return out;
  };
  // Case is folded for the order: by raw bytes the capital "D" would come before "beta".
  EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "beta", "Default Workspace", "New Space"}));
  // Creating does not switch.
  auto active = app->catalog->WorkspaceByID(app->catalog->ActiveWorkspaceID);
  ASSERT_TRUE(active);
  EXPECT_EQ(active->MetaData.Name, "Default Workspace");
  page.query = "  BET ";
  EXPECT_EQ(names(), (std::vector<std::string>{"beta"}));

  zelk::uitest::Driver d([&](zui::Ctx& ctx) { return page.Layout(ctx); }, 1000, 700);
  page.query = "xyz";
  d.Repaint();
  EXPECT_NE(d.FindText("No matches"), nullptr);
  page.query.clear();
  d.Repaint();
  EXPECT_NE(d.FindText("Active"), nullptr);
  EXPECT_NE(d.FindText("Default"), nullptr);
  EXPECT_NE(d.FindText(app->workspaceSummary()), nullptr);
  // Three "Switch" buttons: every card but the active one.
  int switches = 0;
  for (const auto& txt : d.Texts()) switches += txt.text == "Switch" ? 1 : 0;
  // Four spaces are listed, so four cards less the active one.
  EXPECT_EQ(switches, 3);

  // Returns a copy, which stays valid after the page changes the catalog. An unknown name gives an
  // empty workspace, and the check after the delete relies on its empty name.
  auto find = [&](const std::string& name) {
    for (const auto& w : app->catalog->Workspaces()) {
      if (w->MetaData.Name == name) return *w;
    }
    return domain::Workspace{};
  };
  // Renames: blanks and the same name write nothing; another space's rename is not told.
  int told = 0;
  page.deps.Renamed = [&](const domain::Workspace&) { ++told; };
  page.rename(find("beta"), "   ");
  page.rename(find("beta"), "beta");
  page.rename(find("beta"), "Gamma");
  // "beta" became "Gamma" on disk, but it is not the active space, so the callback stayed silent.
  // Renaming the active one below brings the count to 1.
  EXPECT_EQ(told, 0);
  EXPECT_EQ(find("Gamma").MetaData.Name, "Gamma");
  page.rename(find("Default Workspace"), "Home");
  EXPECT_EQ(told, 1);

  // Delete refuses the active and the default space; another one goes with its folder.
  page.remove(find("Home"));
  EXPECT_EQ(find("Home").MetaData.Name, "Home");
  std::string alphaDir = t.dataDir() + "/Alpha";
  // Checked first, so that the folder's absence afterwards is the delete's doing.
  EXPECT_TRUE(fs::is_directory(alphaDir));
  page.remove(find("Alpha"));
  EXPECT_FALSE(fs::exists(alphaDir));
  EXPECT_TRUE(find("Alpha").MetaData.Name.empty());

  // Hostile names change nothing outside the data folder.
  auto outside = [&] {
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(t.root())) all.push_back(e.path());
    std::sort(all.begin(), all.end());
    return all;
  };
  std::vector<std::string> was = outside();
  errors.clear();
  page.create("../escaped");
  page.create("a/b");
  page.rename(find("Gamma"), "../../moved");
  EXPECT_EQ(outside(), was);
  // One error for each call, in call order, so index 2 belongs to the rename.
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].rfind("failed to create space: ", 0), 0u) << errors[0];
  EXPECT_EQ(errors[2].rfind("failed to rename space: ", 0), 0u) << errors[2];
  EXPECT_EQ(find("Gamma").MetaData.Name, "Gamma");
}

}  // namespace
}  // namespace tavlen::pages

namespace tavlen::pages {
namespace {

// The space's folder is a symbolic link into a folder outside the data folder. A delete that
// followed the link would take the two files there with it.
TEST_F(SidePagesTest, DeletingALinkedSpaceLeavesItsTargetAlone) {
  std::string outside = t.root() + "/outside";
  fs::create_directories(outside);
  std::ofstream(outside + "/_workspace.yaml")
      << "apiVersion: v1\nkind: Workspace\nmetadata:\n  id: linked-id\n  name: Linked\n";
  std::ofstream(outside + "/keep.txt") << "precious";
  fs::create_directory_symlink(outside, t.dataDir() + "/Linked");
  // The link was made behind the app's back, so the catalog has to load before it can know the
  // space.
  ASSERT_TRUE(app->catalog->Load());
  auto linked = app->catalog->WorkspaceByID("linked-id");
  if (!linked) GTEST_SKIP() << "the repository does not list linked folders";
  app->spaces->remove(*linked);
  EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
  EXPECT_TRUE(fs::exists(outside + "/_workspace.yaml"));
}

}  // namespace
}  // namespace tavlen::pages

namespace tavlen::pages {
namespace {

// With many spaces only the cards near the scrolled-to part are built: the scroll range stays
// that of the whole list, a wheel never shows an empty viewport, and a drag of the bar to the
// end shows the last cards, whose buttons work.
TEST_F(SidePagesTest, WorkspacesBuildTheCardsNearTheView) {
  Workspaces& page = *app->spaces;
  // Zero padding makes text order equal number order, so "space 000" is known to be the first of
  // these cards and "space 119" the last.
  for (int i = 0; i < 120; ++i) page.create(base::Sprintf("space %03d", i));
  ASSERT_TRUE(errors.empty()) << errors[0];
  // The 120 and the first start's space.
  ASSERT_EQ(page.visible().size(), 121u);
  zelk::uitest::Driver d([&](zui::Ctx& ctx) { return page.Layout(ctx); }, 1000, 700);
  // The card heights used for the spacers are read from the cards of the previous frame, so the
  // second repaint is the first with measured heights.
  d.Repaint();
  d.Repaint();
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& txt : d.Texts()) {
      if (txt.text.rfind("space ", 0) == 0) out.push_back(txt.text);
    }
    return out;
  };
  EXPECT_EQ(names().front(), "space 000");
  // At more than 60 points a card, fewer than 12 whole cards fit in the 700 point window. The
  // bound leaves room for cards built just outside the view.
  EXPECT_LT(names().size(), 40u);
  auto sv = d.State<zui::ScrollView>("ws-scroll");
  ASSERT_TRUE(sv && sv->host);
  const zelk::render::Rect view = sv->host->Frame;
  // The spacers stand for the cards not built: the content is as tall as all 120 cards.
  const float cardH = sv->contentH / 120;
  EXPECT_GT(cardH, 60);
  EXPECT_LT(cardH, 120);

  // Wheel down step by step: every frame draws a card name inside the viewport.
  d.Move(view.X + view.W / 2, view.Y + view.H / 2);
  // Starting below zero lets the first round run at offset 0. The loop ends when a wheel step no
  // longer moves the view, or after 60 steps.
  float last = -1;
  for (int i = 0; i < 60 && sv->scrollY > last; ++i) {
    last = sv->scrollY;
    d.Wheel(-5);
    bool inside = false;
    for (const auto& txt : d.Texts()) {
      // The top of the name must lie in the viewport, so a card built just above or below it does
      // not count.
      inside |= txt.text.rfind("space ", 0) == 0 && txt.top >= view.Y && txt.top < view.Y + view.H;
    }
    ASSERT_TRUE(inside) << "an empty viewport at offset " << sv->scrollY;
  }
  EXPECT_GT(sv->scrollY, 1000);

  // The bar's thumb dragged to the end and held there: the frame shows the last cards.
  sv->scrollY = 0;
  // The offset was set directly, so one frame builds the top cards again and the next works from
  // their heights.
  d.Repaint();
  d.Repaint();
  ASSERT_EQ(names().front(), "space 000");
  d.Move(view.X + view.W - 4, view.Y + 8);
  d.Press();
  // The pointer goes 40 points past the lower edge, so the drag reaches the end of the range
  // whatever the thumb's height.
  d.Move(view.X + view.W - 4, view.Y + view.H + 40);
  EXPECT_GT(sv->scrollY, 1000);
  // Read before the release: the frame drawn during the drag must already hold the right cards.
  std::vector<std::string> shown = names();
  d.Release();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "space 119");
  const std::string id = page.visible().back()->MetaData.ID;
  auto use = d.State<zui::buttonState>("ws-use-" + id);
  ASSERT_TRUE(use && use->el);
  // The whole button has to lie in the viewport, or the click at its centre could miss it.
  EXPECT_GE(use->el->Frame.Y, view.Y);
  EXPECT_LE(use->el->Frame.Y + use->el->Frame.H, view.Y + view.H);
  d.Click(use->el->Frame.X + use->el->Frame.W / 2, use->el->Frame.Y + use->el->Frame.H / 2);
  EXPECT_EQ(app->catalog->ActiveWorkspaceID, id);
}

}  // namespace
}  // namespace tavlen::pages
