/*
 * Drives the real dialog over a temporary folder, partly by calling its operations directly and
 * partly through driver frames, text lookups and key presses. Each test creates its files, builds
 * options whose callbacks record into got and cancels, and calls Show before checking rows, fields
 * or recorded paths. A successful confirm closes the dialog, so the tests call Show again, often
 * with the same options, before the next round. Checks on visible text need a Frame after the
 * change they look for.
 */
#include "zelk/ui/file_dialog/file_dialog.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/file.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using uitest::Driver;

// A temporary folder with fixture files, and a driver whose frame context owns the real dialog.
class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    widgetStartup();
    auto t = base::TempDir::Make("filedialog");
    ASSERT_TRUE(t);
    tmp_.emplace(std::move(*t));
    d = tmp_->path();
    driver = std::make_unique<Driver>([](Ctx&) { return Spacer(); });
    // The tests reach into members that only fileDialog has; the cast gives null if the context
    // holds another implementation, and the assertion stops the test there.
    fd = std::dynamic_pointer_cast<fileDialog>(driver->Ctx().FilesPtr());
    ASSERT_TRUE(fd) << "the context makes the real file dialog";
  }
  void file(const std::string& name, size_t bytes = 1) {
    ASSERT_TRUE(base::WriteFileAtomic(d + "/" + name, std::string(bytes, 'x')));
  }
  void folder(const std::string& name) { ASSERT_TRUE(base::MkdirAll(d + "/" + name)); }
  // Table rows are reached through visible, which holds indices into Rows, so the names come out
  // in the order shown and not in the order stored.
  std::vector<std::string> listed() const {
    std::vector<std::string> out;
    for (size_t i : fd->table->visible) out.push_back(fd->table->Rows[i].cell("name"));
    return out;
  }
  // Replaces the whole selection: a row not named is deselected, the order of names does not
  // matter, and a name with no row is ignored. It writes the rows directly, so Show or reload must
  // have filled the table first.
  void select(const std::vector<std::string>& names) {
    for (TableRow& r : fd->table->Rows) {
      r.Selected = std::find(names.begin(), names.end(), r.cell("name")) != names.end();
    }
  }
  // Each confirm appends one list of paths to got, so got.back() is the latest answer and a size
  // that stays the same means nothing was returned.
  FileDialogOpts opts(FileDialogMode mode) {
    FileDialogOpts o;
    o.Mode = mode;
    o.Dir = d;
    o.OnConfirm = [this](const std::vector<std::string>& p) { got.push_back(p); };
    o.OnCancel = [this] { cancels++; };
    return o;
  }

  std::optional<base::TempDir> tmp_;
  std::string d;
  std::unique_ptr<Driver> driver;
  std::shared_ptr<fileDialog> fd;
  std::vector<std::vector<std::string>> got;
  int cancels = 0;
};

TEST_F(FileDialogTest, SaveAddsTheFilterExtensionAndAsksBeforeReplacing) {
  file("old.json");
  FileDialogOpts o = opts(FileDialogSave);
  o.Filters = {{"JSON", {"json"}}};
  fd->Show(o);
  driver->Frame();
  EXPECT_NE(driver->FindText("Save File"), nullptr);
  // The dialog was started on a folder and no name has been set yet, so there is nothing to save
  // to.
  EXPECT_FALSE(fd->canConfirm());
  fd->setSaveName("report");
  fd->confirm();
  fd->Show(o);
  // The outer spaces are dropped and the typed extension is kept: the result is report.txt, not
  // report.txt.json, while the bare "report" above became report.json.
  fd->setSaveName(" report.txt ");
  fd->confirm();
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{d + "/report.json"}, {d + "/report.txt"}}));
  EXPECT_FALSE(fd->Open());

  // Started on an existing file: its folder is listed and its name is the field's.
  o.Dir = d + "/old.json";
  fd->Show(o);
  EXPECT_EQ(fd->dir, d);
  EXPECT_EQ(fd->saveName, "old.json");
  // "old" only collides once the filter has made it old.json, so the check for an existing file
  // must use the final path and not the typed name.
  fd->setSaveName("old");
  fd->confirm();
  driver->Frame();
  EXPECT_TRUE(fd->Open()) << "an existing file is not returned unasked";
  EXPECT_NE(driver->FindText("\u201cold.json\u201d already exists. Replace it?"), nullptr);
  EXPECT_NE(driver->FindText("Replace"), nullptr);
  fd->setSaveName("old.json");  // editing clears the question
  EXPECT_TRUE(fd->replaceTarget.empty());
  fd->activateRow(d + "/old.json");  // a double click asks the same
  EXPECT_TRUE(fd->Open());
  // The double click above already raised the question, so this is the second confirm and returns
  // the path.
  fd->confirm();
  EXPECT_EQ(got.back(), std::vector<std::string>{d + "/old.json"});

  fd->Show(o);
  driver->Frame();
  auto nameField = driver->State<TextInput>("fd-save-name");
  ASSERT_TRUE(nameField);
  // Escape is sent while the name field has the focus, and must still cancel the dialog, exactly
  // once.
  driver->Focus().Focus(nameField);
  driver->Frame();
  ASSERT_EQ(driver->Focused(), nameField);
  driver->Key(input::Key::Escape);
  driver->Frame();
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(fd->Open());
}

TEST_F(FileDialogTest, OpenFiltersEntersFoldersAndReturnsSelectedFilesInOrder) {
  folder("sub");
  for (const char* f : {"a.json", "b.json", "c.json", "notes.txt"}) file(f);
  FileDialogOpts o = opts(FileDialogOpen);
  o.Filters = {{"JSON", {"json"}}};
  fd->Show(o);
  driver->Frame();
  EXPECT_NE(driver->FindText("Open File"), nullptr);
  // The filter drops notes.txt but keeps the folder, which also sorts ahead of the files.
  EXPECT_EQ(listed(), (std::vector<std::string>{"sub", "a.json", "b.json", "c.json"}));
  EXPECT_FALSE(fd->canConfirm());
  select({"sub"});
  EXPECT_TRUE(fd->canConfirm()) << "a folder alone enables Open";
  // Confirming a lone folder in open mode enters it; the dialog stays open and no path is
  // reported.
  fd->confirm();
  EXPECT_TRUE(fd->Open());
  EXPECT_EQ(fd->dir, d + "/sub");
  EXPECT_TRUE(got.empty());

  fd->setDir(d);
  fd->reload();
  // Named out of order and with a folder among them: the answers below follow the listing's order
  // and leave the folder out.
  select({"c.json", "sub", "a.json", "b.json"});
  fd->confirm();
  EXPECT_EQ(got.back(), std::vector<std::string>{d + "/a.json"}) << "without Multiple, the first";

  o.Multiple = true;
  fd->Show(o);
  driver->Frame();
  EXPECT_NE(driver->FindText("Open Files"), nullptr);
  select({"c.json", "sub", "a.json", "b.json"});
  fd->confirm();
  EXPECT_EQ(got.back(), (std::vector<std::string>{d + "/a.json", d + "/b.json", d + "/c.json"}));

  // Enter in the focused table activates only the first selected row.
  fd->Show(o);
  driver->Frame();
  ASSERT_EQ(driver->Focused(), fd->table);
  select({"b.json", "c.json"});
  driver->Key(input::Key::Enter);
  driver->Frame();
  EXPECT_EQ(got.back(), std::vector<std::string>{d + "/b.json"});

  // A file the search hides is not returned.
  fd->Show(o);
  // Both are selected before the query hides a.json, so this also shows that the selection of
  // b.json survives a search.
  select({"a.json", "b.json"});
  fd->setQuery("b.");
  fd->confirm();
  EXPECT_EQ(got.back(), std::vector<std::string>{d + "/b.json"});
}

TEST_F(FileDialogTest, FolderModeTitlesAndLinkedFolders) {
  folder("real");
  ASSERT_EQ(::symlink((d + "/real").c_str(), (d + "/linked").c_str()), 0);
  file("real/inside.txt");
  FileDialogOpts o = opts(FileDialogFolder);
  fd->Show(o);
  EXPECT_EQ(fd->title(), "Select Folder");
  fd->confirm();
  EXPECT_EQ(got.back(), std::vector<std::string>{d}) << "nothing selected: the folder shown";
  o.Multiple = true;
  fd->Show(o);
  EXPECT_EQ(fd->title(), "Select Folders");
  // The symbolic link must count as a folder here, just like its target.
  select({"linked", "real"});
  fd->confirm();
  EXPECT_EQ(got.back(), (std::vector<std::string>{d + "/linked", d + "/real"}));
  fd->Show(o);
  fd->activateRow(d + "/linked");
  // The dialog keeps the path through the link and does not swap in the target's, d/real.
  EXPECT_EQ(fd->dir, d + "/linked");
  EXPECT_EQ(listed(), std::vector<std::string>{"inside.txt"});
  o.Title = "Pick";
  fd->Show(o);
  EXPECT_EQ(fd->title(), "Pick");
}

TEST_F(FileDialogTest, RecentPlaceListsChosenPathsNewestFirst) {
  for (const char* f : {"one.txt", "two.txt"}) file(f);
  FileDialogOpts o = opts(FileDialogOpen);
  for (const char* f : {"one.txt", "two.txt"}) {
    fd->Show(o);
    // Activating a file in open mode confirms it, which is how it enters the recent list; the list
    // outlives each Show.
    fd->activateRow(d + "/" + f);
  }
  fd->Show(o);
  driver->Frame();
  ASSERT_FALSE(fd->places.empty());
  EXPECT_EQ(fd->places[0].ID, "recent");
  fd->choosePlace(0);
  // By name, one.txt would come first, so this order can only come from the recent list itself.
  EXPECT_EQ(listed(), (std::vector<std::string>{"two.txt", "one.txt"}));
  EXPECT_EQ(fd->selectedPlace(), 0);
}

TEST_F(FileDialogTest, NewFolderAndTheErrorsItShows) {
  file("plain");
  FileDialogOpts o = opts(FileDialogOpen);
  o.AllowCreateFolder = true;
  fd->Show(o);
  driver->Frame();
  EXPECT_NE(driver->FindText("New Folder"), nullptr);
  fd->creatingFolder = true;
  fd->newFolderName = "made";
  fd->createFolder();
  EXPECT_FALSE(fd->creatingFolder);
  EXPECT_EQ(fd->dir, d + "/made");
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(base::Stat(d + "/made")->is_dir);

  fd->setDir(d + "/plain");  // a path through a regular file cannot be listed, even by root
  fd->reload();
  driver->Frame();
  // Only the start is compared, since the rest is the system's reason.
  EXPECT_EQ(fd->listError.rfind("Cannot read this folder: ", 0), 0u) << fd->listError;
  EXPECT_NE(driver->FindText(fd->listError), nullptr);

  // The dialog still points at the regular file "plain", so making plain/x inside it must fail.
  fd->creatingFolder = true;
  fd->newFolderName = "x";
  fd->createFolder();
  driver->Frame();
  EXPECT_TRUE(fd->creatingFolder) << "the editor stays";
  EXPECT_EQ(fd->folderError, "Cannot create folder: Not a directory");
  EXPECT_NE(driver->FindText(fd->folderError), nullptr);
}

// The three sizes show as "900 B", "10.0 KB" and "2.0 MB". Sorted as text they would run mid, big,
// small, so the expected order proves that the byte counts are compared.
TEST_F(FileDialogTest, SizesSortByValue) {
  file("big", 2 * 1024 * 1024);
  file("small", 900);
  file("mid", 10 * 1024);
  fd->Show(opts(FileDialogOpen));
  fd->table->SortBy("size");
  EXPECT_EQ(listed(), (std::vector<std::string>{"small", "mid", "big"}));
}

}  // namespace
}  // namespace zelk::ui
