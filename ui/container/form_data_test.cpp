/*
 * Drives the form pane and the pickers through a UI test driver, with a dialog that records each
 * Show call instead of asking anyone. Tests change the form or click a widget, read the recorded
 * options, then call OnConfirm themselves, which lets them alter the form between opening and
 * confirming. The last tests leave the recording behind in part: one checks picks against a real
 * list on disk, another runs the program's own dialog over a temporary folder. Widgets are found
 * by their text or by IDs built from the form and field IDs.
 */
#include "ui/container/form_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/file_dialog/file_dialog.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/toggles.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui::container {
namespace {

namespace zui = zelk::ui;

// Makes an enabled field with a fixed ID, so tests can name its widgets, such as "form-key-f2", in
// advance.
domain::FormField field(std::string id, std::string type, std::string key, std::string value,
                        std::vector<std::string> files = {}) {
  domain::FormField f;
  f.ID = std::move(id);
  f.Type = std::move(type);
  f.Key = std::move(key);
  f.Value = std::move(value);
  f.Files = std::move(files);
  f.Enable = true;
  return f;
}

// The pane over a form, with a recording file dialog.
struct paneHost {
  domain::FormData form;
  // The pane receives this as a weak pointer. It lives as long as the host, so callbacks in these
  // tests find the guard unexpired.
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  zelk::uitest::RecordingFileDialog files;
  Deps deps;
  int changes = 0;
  int wakes = 0;
  // Declared last, so it is destroyed first: its build function reaches the form, the guard and
  // deps through the host's address. For the same reason a host must not be copied or moved.
  std::unique_ptr<zelk::uitest::Driver> d;
  paneHost() {
    zui::widgetStartup();
    deps.Files = [this] { return &files; };
    deps.Wake = [this] { wakes++; };
    d = std::make_unique<zelk::uitest::Driver>(
        [this](zui::Ctx&) {
          return FormDataPane(
              *zelk::theme::Current(), "r1", &form, alive, [this] { changes++; }, deps);
        },
        900, 500);
    // The first frame builds the pane, so widgets have positions before a test looks for them.
    d->Frame();
  }
  // The small offsets put the click just inside the text's top left corner. A failed ASSERT leaves
  // only this helper, so the test goes on and fails at its next check.
  void click(const std::string& text) {
    const auto* t = d->FindText(text);
    ASSERT_NE(t, nullptr) << text;
    d->Click(t->x + 2, t->top + 4);
  }
};

TEST(FormData, AddedFieldsAndFileLabels) {
  paneHost h;
  auto add = h.d->State<zui::iconButtonState>("form-add-r1");
  ASSERT_TRUE(add && add->el);
  // The button holds an icon and no text to search for, so the click goes to the middle of its
  // frame.
  h.d->Click(add->el->Frame.X + add->el->Frame.W / 2, add->el->Frame.Y + add->el->Frame.H / 2);
  ASSERT_EQ(h.form.Fields.size(), 1u);
  const auto& f = h.form.Fields[0];
  EXPECT_EQ(f.Type, "text");
  EXPECT_TRUE(f.Enable);
  EXPECT_EQ(f.Key, "");
  EXPECT_EQ(f.Value, "");
  EXPECT_TRUE(f.Files.empty());
  // The text form of a UUID has 36 characters: 32 hex digits and 4 hyphens.
  EXPECT_EQ(f.ID.size(), 36u);
  EXPECT_EQ(h.changes, 1);

  struct tc {
    std::vector<std::string> files;
    std::string label;
  };
  const std::vector<tc> cases = {
      {{}, "Choose file…"},
      {{"/tmp/a/one.png"}, "one.png"},
      {{"/tmp/a/one.png", "/tmp/b/two.png"}, "one.png (+1)"},
      {{"/x/one.png", "/x/two.png", "/x/three.png"}, "one.png (+2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(formFileLabel(c.files), c.label);
}

TEST(FormData, FilePicksAppendAndTypeSwitchKeepsBoth) {
  paneHost h;
  h.form.Fields = {field("f1", "file", "avatar", "old text", {"/p/one.png", "/p/two.png"})};
  // The form was replaced behind the pane's back, so the rows must be rebuilt before their labels
  // can be clicked.
  h.d->Repaint();
  h.click("one.png (+1)");
  ASSERT_EQ(h.files.shows.size(), 1u);
  const auto& o = h.files.shows[0];
  EXPECT_EQ(o.Title, "Choose file");
  EXPECT_EQ(o.Mode, zui::FileDialogOpen);
  EXPECT_FALSE(o.Multiple);
  EXPECT_TRUE(o.Filters.empty());
  EXPECT_EQ(o.Dir, "");
  EXPECT_FALSE(o.ShowSaveFilter || o.AllowCreateFolder || o.ShowHidden);
  EXPECT_FALSE(o.OnCancel);
  // Stands for the user pressing confirm. The pick is added after the two existing files, giving
  // three in order.
  o.OnConfirm({"/p/three.png"});
  EXPECT_EQ(h.form.Fields[0].Files,
            (std::vector<std::string>{"/p/one.png", "/p/two.png", "/p/three.png"}));
  // One wake for the one confirmation that carried a path.
  EXPECT_EQ(h.wakes, 1);
  h.d->Repaint();
  EXPECT_NE(h.d->FindText("one.png (+2)"), nullptr);
  // openDialog drops the empty list before the pane's callback is reached.
  o.OnConfirm({});
  EXPECT_EQ(h.form.Fields[0].Files.size(), 3u) << "nothing chosen: nothing changes";

  // Sets the type directly to check the data rather than the selector: the text input shows the
  // old value while the three files stay in the field.
  h.form.Fields[0].Type = "text";
  h.d->Repaint();
  auto val = h.d->State<zui::TextInput>("form-val-f1");
  ASSERT_TRUE(val);
  EXPECT_EQ(val->value(), "old text");
  EXPECT_EQ(h.form.Fields[0].Files.size(), 3u);
}

// A dialog confirms frames after it opened: the pick finds its field by ID, so a deleted field
// takes nothing and appended fields (which may move the list) do not get its files.
TEST(FormData, LatePickWritesIntoItsOwnFieldOnly) {
  struct tc {
    std::string name;
    std::function<void(domain::FormData&)> meanwhile;
    std::vector<std::string> wantFiles;  // of the field that opened the dialog, when still there
  };
  const std::vector<tc> cases = {
      {"field deleted", [](domain::FormData& f) { f.Fields.erase(f.Fields.begin()); }, {}},
      {"two fields appended",
       [](domain::FormData& f) {
         f.Fields.push_back(field("f2", "file", "b", ""));
         f.Fields.push_back(field("f3", "text", "c", ""));
         // Appending and then asking for a tight fit makes it likely that the vector moves its
         // elements, which would expose a callback that kept a pointer to the field.
         f.Fields.shrink_to_fit();
       },
       {"/p/new.png"}},
      {"a field inserted before it",
       [](domain::FormData& f) { f.Fields.insert(f.Fields.begin(), field("f0", "file", "z", "")); },
       {"/p/new.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    paneHost h;
    h.form.Fields = {field("f1", "file", "a", "")};
    h.d->Repaint();
    h.click("Choose file…");
    ASSERT_EQ(h.files.shows.size(), 1u);
    // The change falls between opening and confirming. The repaint also rebuilds the rows, so the
    // recorded callback belongs to a row from an earlier build.
    c.meanwhile(h.form);
    h.d->Repaint();
    h.files.shows[0].OnConfirm({"/p/new.png"});
    // After the deletion the list is empty, so that case consists of the confirmation finding no
    // field to write to. In the others, f1 alone may receive the file, wherever it now stands.
    for (const auto& f : h.form.Fields) {
      if (f.ID == "f1") {
        EXPECT_EQ(f.Files, c.wantFiles);
      } else {
        EXPECT_TRUE(f.Files.empty()) << f.ID;
      }
    }
  }
}

TEST(FormData, DeleteToggleAndEdits) {
  paneHost h;
  h.form.Fields = {field("f1", "text", "a", "1"), field("f2", "text", "b", "2")};
  h.d->Repaint();
  auto key = h.d->State<zui::TextInput>("form-key-f2");
  ASSERT_TRUE(key);
  // The click lands well to the right of the single letter, which puts the caret behind it, so
  // typing x turns "b" into "bx".
  h.d->Click(key->host->Frame.X + 60, key->host->Frame.Y + 5);
  h.d->Type("x");
  EXPECT_EQ(h.form.Fields[1].Key, "bx");
  auto en = h.d->State<zui::checkboxState>("form-en-f1");
  ASSERT_TRUE(en && en->el);
  h.d->Click(en->el->Frame.X + 5, en->el->Frame.Y + en->el->Frame.H / 2);
  EXPECT_FALSE(h.form.Fields[0].Enable);
  // Typing and toggling have already raised the counter, so the deletion is measured from here.
  const int before = h.changes;
  // The delete button ends the first row.
  auto del = h.d->State<zui::iconButtonState>("form-del-f1");
  ASSERT_TRUE(del && del->el);
  h.d->Click(del->el->Frame.X + del->el->Frame.W / 2, del->el->Frame.Y + del->el->Frame.H / 2);
  ASSERT_EQ(h.form.Fields.size(), 1u);
  EXPECT_EQ(h.form.Fields[0].ID, "f2");
  EXPECT_EQ(h.changes, before + 1);
  h.d->Repaint();
  // The input's state is tied to the field ID and not to the row number: f2 moves from the second
  // row to the first and keeps its text.
  EXPECT_EQ(h.d->State<zui::TextInput>("form-key-f2")->value(), "bx")
      << "the remaining field keeps its own input";
}

TEST(FilePickers, DialogOptionsAndWhatComesBack) {
  zelk::uitest::RecordingFileDialog files;
  Deps deps;
  deps.Files = [&] { return &files; };
  std::vector<std::vector<std::string>> lists;
  std::vector<std::string> singles;
  // The four calls fill files.shows in this order, and the checks below refer to them by index 0
  // to 3.
  PickProtoFiles([&](const std::vector<std::string>& p) { lists.push_back(p); }, deps);
  PickFolder(
      "Add import path", [&](const std::string& p) { singles.push_back(p); }, deps);
  pickSingleFile(
      "Choose binary file", {}, [&](const std::string& p) { singles.push_back(p); }, deps);
  pickSingleFile(
      "Pick", {".pem", ".crt"}, [&](const std::string& p) { singles.push_back(p); }, deps);
  ASSERT_EQ(files.shows.size(), 4u);
  const auto& proto = files.shows[0];
  EXPECT_EQ(proto.Title, "Add proto files");
  EXPECT_TRUE(proto.Multiple);
  ASSERT_EQ(proto.Filters.size(), 1u);
  EXPECT_EQ(proto.Filters[0].Label, "Proto");
  EXPECT_EQ(proto.Filters[0].Exts, std::vector<std::string>{".proto"});
  const auto& folder = files.shows[1];
  EXPECT_EQ(folder.Title, "Add import path");
  EXPECT_EQ(folder.Mode, zui::FileDialogFolder);
  EXPECT_FALSE(folder.Multiple);
  // An empty extension list must add no filter, while the next call, with two extensions, gets
  // exactly one labelled "Files".
  EXPECT_TRUE(files.shows[2].Filters.empty());
  ASSERT_EQ(files.shows[3].Filters.size(), 1u);
  EXPECT_EQ(files.shows[3].Filters[0].Label, "Files");
  for (const auto& o : files.shows) {
    EXPECT_EQ(o.Dir, "");
    EXPECT_FALSE(o.ShowSaveFilter || o.AllowCreateFolder || o.ShowHidden);
  }
  // The multiple picker passes on the whole list, and the empty confirmation after it adds no
  // second entry.
  proto.OnConfirm({"/a.proto", "/b.proto"});
  proto.OnConfirm({});
  EXPECT_EQ(lists, (std::vector<std::vector<std::string>>{{"/a.proto", "/b.proto"}}));
  // The folder picker hands over the first path only, so "/y" is dropped, and the empty
  // confirmation adds nothing.
  folder.OnConfirm({"/x", "/y"});
  folder.OnConfirm({});
  EXPECT_EQ(singles, std::vector<std::string>{"/x"});

  // Covers both ways of having no dialog: no Files function, and one that returns null. Neither
  // may run its callback, so singles keeps its one entry.
  Deps none;
  PickFolder(
      "t", [&](const std::string&) { singles.push_back("?"); }, none);
  none.Files = [] { return static_cast<zui::FileDialog*>(nullptr); };
  pickFiles([&](const std::vector<std::string>&) { singles.push_back("?"); }, none);
  EXPECT_EQ(singles.size(), 1u);
}

TEST(FilePickers, BinaryPickerShowsNameAndPath) {
  zui::widgetStartup();
  zelk::uitest::RecordingFileDialog files;
  Deps deps;
  deps.Files = [&] { return &files; };
  // Serves as both the displayed path and the target of the pick. The build function reads it
  // again on each build, so a repaint after confirming shows the new name.
  std::string path = "/data/in/data.bin";
  zelk::uitest::Driver d([&](zui::Ctx&) {
    return BinaryFilePicker(
        *zelk::theme::Current(), "r1", path, [&](const std::string& p) { path = p; }, deps);
  });
  d.Frame();
  const auto* button = d.FindText("data.bin");
  ASSERT_NE(button, nullptr);
  EXPECT_NE(d.FindText("/data/in/data.bin"), nullptr);
  d.Click(button->x + 2, button->top + 4);
  ASSERT_EQ(files.shows.size(), 1u);
  EXPECT_EQ(files.shows[0].Title, "Choose binary file");
  files.shows[0].OnConfirm({"/other/blob.raw"});
  d.Repaint();
  EXPECT_EQ(path, "/other/blob.raw");
  EXPECT_NE(d.FindText("blob.raw"), nullptr);
}

// What the user picks for a body is what sends may read from outside the workspace; nothing
// else a request names is.
TEST(FilePickers, PickedBodyFilesBecomeReadable) {
  auto t = base::TempDir::Make("picked");
  ASSERT_TRUE(t);
  const std::string list = t->path() + "/config/picked-files.yaml";
  // Fails in place of naming a workspace, so what can be read depends on the recorded picks.
  auto none = [] { return base::Result<std::string>(base::Fail("no workspace")); };
  std::vector<std::string> paths;
  for (const char* name : {"blob.raw", "a.png", "b.png", "other.bin"}) {
    paths.push_back(t->path() + "/" + name);
    // The files have to exist for the refusal below to mean something: "other.bin" is on disk like
    // the rest but is never picked.
    ASSERT_TRUE(base::WriteFileAtomic(paths.back(), name));
  }

  zui::widgetStartup();
  zelk::uitest::RecordingFileDialog files;
  Deps deps;
  deps.Files = [&] { return &files; };
  deps.BodyFiles = std::make_shared<egress::BodyFiles>(list, none);
  std::vector<std::string> errors;
  deps.Report.Error = [&](const base::Error& e) { errors.push_back(e.Message()); };
  std::string path;
  zelk::uitest::Driver d([&](zui::Ctx&) {
    return BinaryFilePicker(
        *zelk::theme::Current(), "r1", path, [&](const std::string& p) { path = p; }, deps);
  });
  d.Frame();
  const auto* button = d.FindText("Choose file…");
  ASSERT_NE(button, nullptr);
  d.Click(button->x + 2, button->top + 4);
  ASSERT_EQ(files.shows.size(), 1u);
  files.shows[0].OnConfirm({paths[0]});
  EXPECT_EQ(path, paths[0]);

  paneHost h;
  // Shares the first picker's store, so picks from the form pane and from the binary picker end up
  // in one list.
  h.deps.BodyFiles = deps.BodyFiles;
  h.form.Fields = {field("f1", "file", "pic", "")};
  h.d->Repaint();
  h.click("Choose file…");
  ASSERT_EQ(h.files.shows.size(), 1u);
  // The recorded callback accepts two paths although the dialog was opened for one, which checks
  // that each path in a confirmation is recorded.
  h.files.shows[0].OnConfirm({paths[1], paths[2]});

  // Kept in the user's file: a new start allows the same files, and only those.
  egress::BodyFiles later(list, none);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(later.Resolve(paths[i])) << paths[i];
  // The last path was created but not chosen, so the refusal comes from the missing choice and not
  // from a missing file.
  auto refused = later.Resolve(paths[3]);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(egress::kFileNotChosen));

  // A pick that cannot be recorded says so.
  files.shows[0].OnConfirm({t->path() + "/gone.bin"});
  // A count of exactly one also shows that the earlier successful pick through this picker
  // reported no error.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("gone.bin"), std::string::npos) << errors[0];
}

// The program's own file dialog over a temporary folder.
TEST(FormData, RealFileDialogAddsTheChosenFile) {
  zui::widgetStartup();
  auto t = base::TempDir::Make("formdata");
  ASSERT_TRUE(t);
  ASSERT_TRUE(base::WriteFileAtomic(t->path() + "/photo.png", "png"));
  domain::FormData form;
  form.Fields = {field("f1", "file", "pic", "")};
  auto alive = std::make_shared<int>(0);
  Deps deps;
  std::unique_ptr<zelk::uitest::Driver> d;
  d = std::make_unique<zelk::uitest::Driver>(
      [&](zui::Ctx&) { return FormDataPane(*zelk::theme::Current(), "r1", &form, alive, nullptr, deps); },
      900, 600);
  auto fd = std::dynamic_pointer_cast<zui::fileDialog>(d->Ctx().FilesPtr());
  ASSERT_TRUE(fd);
  // The dialog belongs to the driver's context, so it can be supplied only after the driver
  // exists. It must be in place before the clicked row is built, because the row's callback takes
  // its own copy of deps.
  deps.Files = [&] { return fd.get(); };
  d->Frame();
  const auto* pick = d->FindText("Choose file…");
  ASSERT_NE(pick, nullptr);
  d->Click(pick->x + 2, pick->top + 4);
  ASSERT_TRUE(fd->Open());
  // The pane opens the dialog with an empty folder, so the test points it at the temporary one and
  // reloads the rows before selecting.
  fd->setDir(t->path());
  fd->reload();
  // Assigns every row, which also clears any selection other than the photo.
  for (auto& r : fd->table->Rows) r.Selected = r.cell("name") == "photo.png";
  fd->confirm();
  EXPECT_FALSE(fd->Open());
  EXPECT_EQ(form.Fields[0].Files, std::vector<std::string>{t->path() + "/photo.png"});
}

}  // namespace
}  // namespace tavlen::ui::container
