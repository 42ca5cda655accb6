/*
 * Runs renames against a real file repository in a temporary folder, and works the Info pane's
 * name field through a test driver. The fixture wires Deps to that repository, a recording catalog
 * and callbacks that note titles, errors and saves, so a rename can be judged by what was written,
 * what was reported and what the catalog received. The pane tests use a request alone, without a
 * repository.
 */
#include "ui/container/title_row.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "internal/domain/request_name.hpp"
#include "internal/repository/filesystem.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui::container {
namespace {

// The catalog's side of a rename: which records it was handed.
struct recordingCatalog : Catalog {
  // Addresses kept for comparison only: the records handed over need not outlive the call, so they
  // must not be read through these pointers.
  std::vector<const domain::Environment*> replacedAt;
  std::vector<domain::Environment> replaced;
  std::vector<CollectionPtr> AllCollections() const override { return {}; }
  std::vector<EnvironmentPtr> AllEnvironments() const override { return {}; }
  std::vector<RequestPtr> AllRequests() const override { return {}; }
  CollectionPtr CollectionByID(std::string_view) const override { return nullptr; }
  EnvironmentPtr EnvironmentByID(std::string_view) const override { return nullptr; }
  base::Status Load() override { return base::Ok(); }
  void ReplaceEnvironment(const domain::Environment& env) override {
    replacedAt.push_back(&env);
    replaced.push_back(env);
  }
  RequestPtr RequestByID(std::string_view) const override { return nullptr; }
  std::vector<RequestPtr> StandaloneRequests() const override { return {}; }
};

// deps holds plain pointers to repo and catalog, and its callbacks capture the fixture. Members
// are destroyed in reverse order, so the repository goes before tmp, whose folder it works in.
class TitleRowRename : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = base::TempDir::Make("titlerow");
    // A fatal failure in SetUp keeps the test body from running, so the tests can use repo without
    // checking it.
    ASSERT_TRUE(t);
    tmp.emplace(std::move(*t));
    auto fs = repository::NewFilesystemV2(base::JoinPath(tmp->path(), "data"), "Work");
    ASSERT_TRUE(fs) << fs.error().Message();
    repo = std::move(*fs);
    deps.Repo = repo.get();
    deps.Catalog = &catalog;
    deps.Report.Title = [this](const std::string& t) { titles.push_back(t); };
    deps.Report.Saved = [this] { saved++; };
    deps.Report.Error = [this](const base::Error& e) { errors.push_back(e.Message()); };
  }
  std::string workPath(const std::string& rel) const {
    // Mirrors the folder and the name given to NewFilesystemV2 in SetUp; the two must change
    // together.
    return base::JoinPath(base::JoinPath(base::JoinPath(tmp->path(), "data"), "Work"), rel);
  }
  std::optional<base::TempDir> tmp;
  std::unique_ptr<repository::FilesystemV2> repo;
  recordingCatalog catalog;
  Deps deps;
  std::vector<std::string> titles;
  std::vector<std::string> errors;
  int saved = 0;
};

TEST_F(TitleRowRename, TrimsAndWritesOrChangesNothing) {
  struct tc {
    std::string typed;
    std::string want;  // the name afterwards
    bool writes;
  };
  const std::vector<tc> cases = {
      {"  Prod  ", "Prod", true},
      {"   ", "Prod", false},   // blanks only
      {"Prod", "Prod", false},  // the current name
      {"\tStage\n", "Stage", true},
  };
  domain::Environment env = domain::NewEnvironment("Dev");
  ASSERT_TRUE(repo->CreateEnvironment(env));
  int wantSaved = 0;
  // The cases build on each other: they start from Dev, Prod, Prod and Prod in turn, and the last
  // ends at Stage, after two writes in all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    RenameEnvironment(env, c.typed, deps);
    EXPECT_EQ(env.MetaData.Name, c.want);
    if (c.writes) wantSaved++;
    EXPECT_EQ(saved, wantSaved);
    EXPECT_EQ(static_cast<int>(catalog.replaced.size()), wantSaved);
    EXPECT_EQ(static_cast<int>(titles.size()), wantSaved);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Prod", "Stage"}));
  // The catalog got its own copy each time, never the editor's record.
  for (const auto* at : catalog.replacedAt) EXPECT_NE(at, &env);
  EXPECT_EQ(catalog.replaced.back().MetaData.Name, "Stage");
  // Reading the folder back shows that the name reached the disk and that the rename updated the
  // one record instead of adding another.
  auto loaded = repo->LoadEnvironments();
  ASSERT_EQ(loaded.items.size(), 1u);
  EXPECT_EQ(loaded.items[0].MetaData.Name, "Stage");
  EXPECT_TRUE(errors.empty());

  domain::Collection col = domain::NewCollection("Shop");
  ASSERT_TRUE(repo->CreateCollection(col));
  RenameCollection(col, " Store ", deps);
  // The name is already Store after the call above, so this one adds no save: two from the
  // environment cases plus one.
  RenameCollection(col, "Store", deps);
  EXPECT_EQ(col.MetaData.Name, "Store");
  EXPECT_EQ(saved, wantSaved + 1);
  auto cols = repo->LoadCollections();
  ASSERT_EQ(cols.items.size(), 1u);
  EXPECT_EQ(cols.items[0].MetaData.Name, "Store");
}

TEST_F(TitleRowRename, FailedWriteShowsErrorAndKeepsNewTitle) {
  domain::Environment env = domain::NewEnvironment("Dev");
  ASSERT_TRUE(repo->CreateEnvironment(env));
  // A file where the environments folder (envs) was: every write there fails.
  ASSERT_TRUE(base::RemoveAll(workPath("envs")));
  ASSERT_TRUE(base::WriteFileAtomic(workPath("envs"), "x"));
  RenameEnvironment(env, "Prod", deps);
  ASSERT_EQ(errors.size(), 1u);
  // The title is reported after the unchanged check and before the write, so its presence places
  // the error in the write.
  EXPECT_EQ(titles, std::vector<std::string>{"Prod"});
  EXPECT_EQ(env.MetaData.Name, "Prod");
  EXPECT_EQ(saved, 0);
  EXPECT_TRUE(catalog.replaced.empty());
}

TEST(TitleRow, InfoNameClearedFallsBackToAutoName) {
  domain::Request req;
  req.MetaData.Name = "Orders";
  int changes = 0;
  auto ed = NewDescriptionEditor("notes");
  ASSERT_TRUE(ed);
  EXPECT_FALSE(ed->Minimap());
  // The pane is rebuilt by this function while req and ed live outside it, so edits carry over
  // between frames.
  zelk::uitest::Driver d([&](zelk::ui::Ctx&) {
    return InfoPane(*zelk::theme::Current(), "r1", &req, ed, [&] { changes++; });
  });
  d.Frame();
  ASSERT_TRUE(d.State<zelk::ui::TextInput>("info-name-r1"));
  EXPECT_EQ(domain::RequestInfoNameValue(&req), "Orders");
  // Select everything in the field and delete it.
  const auto* shown = d.FindText("Orders");
  ASSERT_NE(shown, nullptr);
  // The small offsets put the click inside the text, so that the field receives the keys that
  // follow.
  d.Click(shown->x + 5, shown->top + 4);
  d.Key(zelk::input::Key::A, zelk::input::kModCtrl);
  d.Key(zelk::input::Key::Backspace);
  // Clearing the field does not leave the request nameless: New Request is stored, and
  // RequestInfoNameValue reads that back as empty.
  EXPECT_EQ(req.MetaData.Name, "New Request");
  EXPECT_EQ(domain::RequestInfoNameValue(&req), "");
  EXPECT_GE(changes, 1);
  d.Type("Cart");
  EXPECT_EQ(req.MetaData.Name, "Cart");
}

TEST(TitleRow, InfoPlaceholderFollowsTheAutomaticName) {
  domain::Request req = domain::NewHTTPRequest("New Request");
  req.Spec.HTTP->URL = "https://api.example.com/orders";
  auto ed = NewDescriptionEditor("");
  zelk::uitest::Driver d(
      [&](zelk::ui::Ctx&) { return InfoPane(*zelk::theme::Current(), "r1", &req, ed, nullptr); });
  d.Frame();
  auto field = d.State<zelk::ui::TextInput>("info-name-r1");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->cfg.Placeholder, domain::RequestAutoName(&req));
  // Copied, because the repaint rewrites the placeholder inside the same text input.
  const std::string first = field->cfg.Placeholder;
  req.Spec.HTTP->URL = "https://api.example.com/users";
  d.Repaint();
  EXPECT_NE(field->cfg.Placeholder, first);
  EXPECT_EQ(field->cfg.Placeholder, domain::RequestAutoName(&req));
}

}  // namespace
}  // namespace tavlen::ui::container
