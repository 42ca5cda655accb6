// Saving a document whose file changed on disk while its tab was open (another editor, a git pull
// in a terminal): the save asks before it writes over the change, and each answer does what it
// says. The program's own editors over a real workspace folder.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "base/file.hpp"
#include "ui/app.hpp"
#include "ui/catalog.hpp"
#include "ui/container/env/editor.hpp"
#include "ui/container/http/http.hpp"
#include "ui/container/title_row.hpp"
#include "ui/doc_tabs.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/ui/overlay/dialog.hpp"
#include "zelk/uitest/dialogs.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui {
namespace {

constexpr const char* kOutside = "# changed outside\n";

class SaveCheckFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    t.programEditors = true;
    App& app = t.Build();
    ASSERT_FALSE(app.initErr);
    auto seeded = t.SeedShop();
    ASSERT_TRUE(seeded) << seeded.error().Message();
    shop = *seeded;
    ASSERT_TRUE(app.catalog->Load());
    d = std::make_unique<zelk::uitest::Driver>(app, 1600, 1000);
    d->Frame();
  }
  void TearDown() override {
    if (d) {
      t.app().Close();
      d.reset();
    }
  }
  App& app() { return t.app(); }
  std::string path(const std::string& rel) { return *app().repo->WorkspaceDir() + "/" + rel; }
  std::string read(const std::string& rel) {
    auto text = base::ReadFile(path(rel));
    return text ? *text : "<missing>";
  }
  void write(const std::string& rel, const std::string& text) {
    ASSERT_TRUE(base::WriteFileAtomic(path(rel), text));
  }
  void changeOutside(const std::string& rel) { write(rel, read(rel) + kOutside); }
  bool changed(const std::string& rel) { return read(rel).find(kOutside) != std::string::npos; }
  void save() {
    d->Key(zelk::input::Key::S, zelk::input::kModCtrl);
    d->Repaint();
  }
  std::string dialogTitle() { return zelk::uitest::DialogTitle(*d); }
  std::string dialogText() {
    auto* h = dynamic_cast<zelk::ui::dialogHost*>(d->Ctx().Dialogs());
    if (h == nullptr || !h->Open()) return "";
    std::string out;
    for (const auto& a : h->opts.Actions) out += "[" + a.Label + "]";
    return out;
  }
  bool click(const std::string& label) { return zelk::uitest::ClickDialogAction(*d, label); }
  // Every text the last paint drew, wrapped lines joined again.
  std::string shown() {
    d->Repaint();
    std::string out;
    for (const auto& t : d->Texts()) out += t.text + " ";
    return out;
  }

  testkit::TestApp t;
  testkit::TestApp::Shop shop;
  std::unique_ptr<zelk::uitest::Driver> d;
};

struct docCase {
  const char* name;
  const char* file;
  std::function<void(App&, const testkit::TestApp::Shop&)> open;
};

const docCase kDocs[] = {
    {"standalone request", "requests/Ping.yaml",
     [](App& a, const testkit::TestApp::Shop& s) {
       a.ws->OpenRequest(a.catalog->RequestByID(s.loose.ID()));
     }},
    {"request of a collection", "collections/Shop/List.yaml",
     [](App& a, const testkit::TestApp::Shop&) {
       for (const auto& r : a.catalog->AllRequests()) {
         if (r->MetaData.Name == "List") a.ws->OpenRequest(r);
       }
     }},
    {"collection", "collections/Shop/_collection.yaml",
     [](App& a, const testkit::TestApp::Shop& s) {
       a.ws->OpenCollection(a.catalog->CollectionByID(s.col.ID()));
     }},
    {"environment", "envs/Dev.yaml",
     [](App& a, const testkit::TestApp::Shop& s) {
       a.ws->OpenEnv(a.catalog->EnvironmentByID(s.env.ID()));
     }},
};

// Each answer for each kind of tab: Cancel writes nothing, Overwrite writes the tab's copy and
// counts as seen, Reload from disk puts the file's copy in the tab.
TEST_F(SaveCheckFlow, AChangedFileIsAskedAboutAndEachAnswerKeepsItsWord) {
  for (const docCase& c : kDocs) {
    SCOPED_TRACE(c.name);
    c.open(app(), shop);
    d->Repaint();
    ASSERT_NE(app().ws->Active(), nullptr);
    const std::string id = app().ws->Active()->ID();

    save();
    EXPECT_EQ(dialogTitle(), "") << "an unchanged file saves at once";
    // The same bytes written again: a new time, not a change.
    write(c.file, read(c.file));
    save();
    EXPECT_EQ(dialogTitle(), "");

    changeOutside(c.file);
    save();
    ASSERT_EQ(dialogTitle(), "Changed on disk");
    EXPECT_EQ(dialogText(), "[Cancel][Reload from disk][Overwrite]");
    EXPECT_TRUE(changed(c.file)) << "nothing written before the answer";
    ASSERT_TRUE(click("Cancel"));
    EXPECT_TRUE(changed(c.file));
    ASSERT_EQ(app().ws->Active()->ID(), id);

    save();
    ASSERT_EQ(dialogTitle(), "Changed on disk") << "asked again after Cancel";
    ASSERT_TRUE(click("Overwrite"));
    EXPECT_FALSE(changed(c.file)) << "the tab's copy was written";
    EXPECT_EQ(dialogTitle(), "");
    save();
    EXPECT_EQ(dialogTitle(), "") << "what the tab wrote is what it read";

    changeOutside(c.file);
    container::Container* before = app().ws->Active();
    save();
    ASSERT_EQ(dialogTitle(), "Changed on disk");
    ASSERT_TRUE(click("Reload from disk"));
    EXPECT_TRUE(changed(c.file)) << "the outside change stays";
    ASSERT_NE(app().ws->Active(), nullptr);
    EXPECT_EQ(app().ws->Active()->ID(), id) << "the same tab, read again";
    EXPECT_NE(app().ws->Active(), before);
    EXPECT_FALSE(app().ws->Active()->Dirty());
    save();
    EXPECT_EQ(dialogTitle(), "") << "the reloaded tab has seen the file";
    app().ws->CloseAll();
  }
}

// The tab's edits are what Overwrite writes, and what Reload drops.
TEST_F(SaveCheckFlow, OverwriteWritesTheTabsEditsAndReloadTakesTheFilesOwn) {
  const std::string file = "requests/Ping.yaml";
  app().ws->OpenRequest(app().catalog->RequestByID(shop.loose.ID()));
  d->Repaint();
  auto* ed = dynamic_cast<container::httpc::Container*>(app().ws->Active());
  ASSERT_NE(ed, nullptr);
  ed->urlChanged(nullptr, "https://tab.example/edited");
  ASSERT_TRUE(ed->Dirty());
  std::string outside = read(file);
  outside += "# git pull\n";
  write(file, outside);
  save();
  ASSERT_EQ(dialogTitle(), "Changed on disk");
  ASSERT_TRUE(click("Overwrite"));
  EXPECT_NE(read(file).find("https://tab.example/edited"), std::string::npos);
  EXPECT_FALSE(ed->Dirty());

  // The other editor's copy comes in; the tab's unsaved edit goes.
  auto request = app().catalog->RequestByID(shop.loose.ID());
  ASSERT_TRUE(request);
  std::string fromGit = read(file);
  const size_t at = fromGit.find("https://tab.example/edited");
  ASSERT_NE(at, std::string::npos);
  fromGit.replace(at, std::string("https://tab.example/edited").size(), "https://git.example/v2");
  write(file, fromGit);
  ed->urlChanged(nullptr, "https://tab.example/again");
  save();
  ASSERT_EQ(dialogTitle(), "Changed on disk");
  ASSERT_TRUE(click("Reload from disk"));
  EXPECT_EQ(read(file), fromGit);
  auto* fresh = dynamic_cast<container::httpc::Container*>(app().ws->Active());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->req.Spec.HTTP->URL, "https://git.example/v2");
  EXPECT_FALSE(fresh->Dirty());
  EXPECT_EQ(app().ws->count(), 1);
}

// A file deleted under its tab: Overwrite writes it again, Reload from disk closes the tab.
TEST_F(SaveCheckFlow, ADeletedFileIsAskedAboutToo) {
  const std::string file = "requests/Ping.yaml";
  app().ws->OpenRequest(app().catalog->RequestByID(shop.loose.ID()));
  d->Repaint();
  ASSERT_TRUE(base::Remove(path(file)));
  save();
  ASSERT_EQ(dialogTitle(), "Changed on disk");
  ASSERT_TRUE(click("Overwrite"));
  EXPECT_NE(read(file).find("name: Ping"), std::string::npos) << "written again";

  ASSERT_TRUE(base::Remove(path(file)));
  save();
  ASSERT_EQ(dialogTitle(), "Changed on disk");
  ASSERT_TRUE(click("Reload from disk"));
  EXPECT_EQ(read(file), "<missing>");
  EXPECT_EQ(app().ws->count(), 0) << "its document is gone";
}

// A tab closed while the question is open: its late answer writes and reopens nothing.
TEST_F(SaveCheckFlow, AnAnswerForAClosedTabDoesNothing) {
  const std::string file = "requests/Ping.yaml";
  for (const char* answer : {"Overwrite", "Reload from disk"}) {
    SCOPED_TRACE(answer);
    app().ws->OpenRequest(app().catalog->RequestByID(shop.loose.ID()));
    d->Repaint();
    changeOutside(file);
    save();
    ASSERT_EQ(dialogTitle(), "Changed on disk");
    app().ws->CloseByID(shop.loose.ID());
    const std::string before = read(file);
    ASSERT_TRUE(click(answer));
    EXPECT_EQ(read(file), before);
    EXPECT_EQ(app().ws->count(), 0);
    write(file, before.substr(0, before.size() - std::string(kOutside).size()));
  }
}

// A rename through the editor's title writes the file too, so it asks first and renames nothing.
TEST_F(SaveCheckFlow, RenamingAChangedEnvironmentAsksFirst) {
  const std::string file = "envs/Dev.yaml";
  app().ws->OpenEnv(app().catalog->EnvironmentByID(shop.env.ID()));
  d->Repaint();
  changeOutside(file);
  auto* ed = dynamic_cast<tavlen::env::Container*>(app().ws->Active());
  ASSERT_NE(ed, nullptr);
  container::RenameEnvironment(ed->env, "Prod", ed->deps);
  ASSERT_EQ(dialogTitle(), "Changed on disk");
  ASSERT_TRUE(click("Cancel"));
  EXPECT_TRUE(changed(file));
  EXPECT_EQ(ed->env.MetaData.Name, "Dev");
  EXPECT_FALSE(base::Exists(path("envs/Prod.yaml")));
}

// The Git page's reload reopens the tabs on what the files hold now: saving then asks nothing.
TEST_F(SaveCheckFlow, AReloadFromDiskIsWhatTheTabsHaveSeen) {
  const std::string file = "requests/Ping.yaml";
  app().ws->OpenRequest(app().catalog->RequestByID(shop.loose.ID()));
  d->Repaint();
  changeOutside(file);
  app().reloadFromDisk();
  d->Repaint();
  ASSERT_EQ(app().ws->count(), 1);
  save();
  EXPECT_EQ(dialogTitle(), "");
}

// The collection's folder renamed outside while one of its requests is open and edited:
// Overwrite writes the tab's copy into the folder where the collection is now, never into a new
// folder under the old name.
TEST_F(SaveCheckFlow, ARequestWhoseCollectionFolderWasRenamedIsWrittenWhereItIsNow) {
  for (const auto& r : app().catalog->AllRequests()) {
    if (r->MetaData.Name == "List") app().ws->OpenRequest(r);
  }
  d->Repaint();
  auto* ed = dynamic_cast<container::httpc::Container*>(app().ws->Active());
  ASSERT_NE(ed, nullptr);
  ed->urlChanged(nullptr, "https://tab.example/edited");
  ASSERT_TRUE(base::Rename(path("collections/Shop"), path("collections/Shop v2")));

  save();
  ASSERT_EQ(dialogTitle(), "Changed on disk");
  ASSERT_TRUE(click("Overwrite"));
  EXPECT_EQ(dialogTitle(), "");
  EXPECT_NE(read("collections/Shop v2/List.yaml").find("https://tab.example/edited"),
            std::string::npos);
  EXPECT_FALSE(base::Exists(path("collections/Shop"))) << "no second folder for the collection";
  EXPECT_FALSE(ed->Dirty());
  save();
  EXPECT_EQ(dialogTitle(), "") << "what it wrote is what it has seen";
}

// The collection's folder removed outside: Overwrite says in plain words why it cannot write,
// writes nothing, and the next save asks again.
TEST_F(SaveCheckFlow, ARequestWhoseCollectionFolderIsGoneSaysWhyAndAsksAgain) {
  for (const auto& r : app().catalog->AllRequests()) {
    if (r->MetaData.Name == "List") app().ws->OpenRequest(r);
  }
  d->Repaint();
  auto* ed = dynamic_cast<container::httpc::Container*>(app().ws->Active());
  ASSERT_NE(ed, nullptr);
  ed->urlChanged(nullptr, "https://tab.example/edited");
  ASSERT_TRUE(base::RemoveAll(path("collections/Shop")));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    save();
    ASSERT_EQ(dialogTitle(), "Changed on disk") << "a failed save is never counted as seen";
    ASSERT_TRUE(click("Overwrite"));
    ASSERT_EQ(dialogTitle(), "Error");
    const std::string text = shown();
    EXPECT_NE(text.find("renamed or removed outside the program"), std::string::npos) << text;
    EXPECT_EQ(text.find("No such file"), std::string::npos) << text;
    EXPECT_EQ(text.find(".tmp"), std::string::npos) << text;
    ASSERT_TRUE(click("OK"));
    EXPECT_FALSE(base::Exists(path("collections/Shop")));
    EXPECT_EQ(read("requests/List.yaml"), "<missing>") << "not made a standalone request";
    EXPECT_TRUE(ed->Dirty()) << "the edit stays in the tab";
  }
}

// A standalone document whose folder was removed outside is written back into a new folder.
TEST_F(SaveCheckFlow, OverwriteMakesAStandaloneDocumentsFolderAgain) {
  app().ws->OpenRequest(app().catalog->RequestByID(shop.loose.ID()));
  d->Repaint();
  ASSERT_TRUE(base::RemoveAll(path("requests")));
  save();
  ASSERT_EQ(dialogTitle(), "Changed on disk");
  ASSERT_TRUE(click("Overwrite"));
  EXPECT_EQ(dialogTitle(), "");
  EXPECT_NE(read("requests/Ping.yaml").find("name: Ping"), std::string::npos);
}

// The collection's own tab, its folder renamed outside: Reload from disk finds it in the new
// folder, and the saves after it (and Overwrite) write there, never a folder under the old name.
TEST_F(SaveCheckFlow, ACollectionReopenedFromARenamedFolderIsSavedThere) {
  const std::string moved = "collections/Shop v2/_collection.yaml";
  for (const char* answer : {"Reload from disk", "Overwrite"}) {
    SCOPED_TRACE(answer);
    app().ws->OpenCollection(app().catalog->CollectionByID(shop.col.ID()));
    d->Repaint();
    ASSERT_TRUE(base::Rename(path("collections/Shop"), path("collections/Shop v2")));
    save();
    ASSERT_EQ(dialogTitle(), "Changed on disk");
    ASSERT_TRUE(click(answer));
    EXPECT_EQ(dialogTitle(), "");
    ASSERT_EQ(app().ws->count(), 1);
    changeOutside(moved);
    save();
    if (dialogTitle() == "Changed on disk") ASSERT_TRUE(click("Overwrite"));
    EXPECT_FALSE(changed(moved)) << "written into the folder it was found in";
    EXPECT_FALSE(base::Exists(path("collections/Shop")));
    ASSERT_TRUE(app().catalog->Load());
    EXPECT_EQ(app().catalog->AllCollections().size(), 1u);
    app().ws->CloseAll();
    ASSERT_TRUE(base::Rename(path("collections/Shop v2"), path("collections/Shop")));
    ASSERT_TRUE(app().catalog->Load());
  }
}

// Two folders holding one collection id (a copy made outside): the load says so, both are
// listed, and saving each writes only its own folder.
TEST_F(SaveCheckFlow, TwoFoldersOfOneCollectionIDAreToldAndNeverMadeAThird) {
  ASSERT_TRUE(base::MkdirAll(path("collections/Shop copy"), base::kDirMode));
  write("collections/Shop copy/_collection.yaml", read("collections/Shop/_collection.yaml"));
  ASSERT_TRUE(app().catalog->Load());
  d->Repaint();
  EXPECT_NE(d->FindText("Collection in two folders"), nullptr) << shown();

  const auto cols = app().catalog->AllCollections();
  ASSERT_EQ(cols.size(), 2u);
  for (const auto& c : cols) {
    app().ws->OpenCollection(c);
    d->Repaint();
    save();
    if (dialogTitle() == "Changed on disk") ASSERT_TRUE(click("Overwrite"));
    EXPECT_EQ(dialogTitle(), "") << shown();
  }
  int folders = 0;
  for (const auto& e : *base::ReadDir(path("collections"))) folders += e.is_dir ? 1 : 0;
  EXPECT_EQ(folders, 2);
  ASSERT_TRUE(app().catalog->Load());
  EXPECT_EQ(app().catalog->AllCollections().size(), 2u);
}

}  // namespace
}  // namespace tavlen::ui
