/*
 * Checks the response view's helpers one by one, then the editor menu, the highlight notice and
 * the error panel through a test driver. The plain helpers run over tables of cases. Saving goes
 * through a recording file dialog whose confirm callback the tests call themselves, as if a file
 * had been picked. The layout tests run frames until they settle and then read back the texts and
 * icons drawn, so they judge what is visible and not only how the views are built.
 */
#include "ui/container/response_view.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "base/file.hpp"
#include "zelk/render/atlas.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui::container {
namespace {

namespace zui = zelk::ui;

TEST(ResponseView, FormatBytesInDecimalUnits) {
  struct tc {
    int64_t n;
    std::string decimal;
  };
  // The cases sit on the edges: below zero, either side of 10 and of 1000, halves that go to the
  // even digit in both directions, and the largest value the type holds. Binary sizes show the
  // decimal units at work: 2097152 is 2 MiB and reads "2.1 MB".
  const std::vector<tc> cases = {
      {-5, "0 B"},           {0, "0 B"},          {9, "9 B"},
      {10, "10 B"},          {999, "999 B"},      {1000, "1.0 kB"},
      {1024, "1.0 kB"},      {1500, "1.5 kB"},    {9950, "10 kB"},
      {12500, "12 kB"},      {13500, "14 kB"},    {999999, "1000 kB"},
      {1000000, "1.0 MB"},   {2097152, "2.1 MB"}, {3 * 1024 * 1024, "3.1 MB"},
      {INT64_MAX, "9.2 EB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatBytes(c.n), c.decimal) << c.n;
  }
}

TEST(ResponseView, DisplayBodyFallsBackAndSharesTheBody) {
  auto resp = std::make_shared<egress::Response>();
  resp->Body = "{\"a\":1}";
  resp->JSON = "json text";
  auto raw = DisplayBody(resp, true);
  // Compares addresses, not contents, since an equal copy would pass a comparison of the text.
  EXPECT_EQ(raw.get(), &resp->Body) << "the body is shared, not copied";
  EXPECT_EQ(DisplayBody(resp, false).get(), &resp->Body) << "no pretty form: the raw body";
  resp->Pretty = "{\n  \"a\": 1\n}";
  EXPECT_EQ(*DisplayBody(resp, false), resp->Pretty);
  EXPECT_EQ(*DisplayBody(resp, true), resp->Body);
  // With the body and the pretty text gone, both modes have to fall through to the JSON text.
  resp->Body.clear();
  resp->Pretty.clear();
  EXPECT_EQ(*DisplayBody(resp, true), "json text");
  EXPECT_EQ(*DisplayBody(resp, false), "json text");
  EXPECT_EQ(*DisplayBody(nullptr, false), "");

  // The editor over a response holds the same buffer as long as it lives.
  resp->Body = std::string(4096, 'x');
  auto ed = ReplaceResponseEditor(nullptr, resp, true);
  ASSERT_TRUE(ed);
  // The same buffer again, now seen through the editor, which shows that neither DisplayBody nor
  // the editor made a copy on the way.
  EXPECT_EQ(ed->Bytes().data(), resp->Body.data());
  EXPECT_TRUE(ed->ReadOnly());
  EXPECT_TRUE(ed->SoftWrap);
  EXPECT_EQ(ed->WrapIndent, zui::WrapIndentDeeper);
  ed->Close();
}

TEST(ResponseView, HighlighterAndFilenameByBodyKind) {
  // The temporary highlighters die at the end of these lines, but type_info objects live as long
  // as the program, so the references and the pointers to them in the table stay good.
  const auto& json = typeid(*zelk::highlight::NewJSON());
  const auto& xml = typeid(*zelk::highlight::NewXML());
  const auto& none = typeid(zelk::highlight::Noop);
  struct tc {
    std::string kind;
    const std::type_info* hl;
    std::string file;
  };
  const std::vector<tc> cases = {
      {"json", &json, "response.json"}, {"xml", &xml, "response.xml"},
      {"html", &xml, "response.html"},  {"text", &none, "response.txt"},
      {"", &none, "response.txt"},
  };
  for (const auto& c : cases) {
    auto hl = BodyHighlighter(c.kind);
    ASSERT_TRUE(hl);
    EXPECT_EQ(typeid(*hl), *c.hl) << c.kind;
    hl->Close();
    EXPECT_EQ(DefaultResponseFilename(c.kind), c.file);
  }
}

TEST(ResponseView, SaveFiltersFollowTheExtension) {
  struct tc {
    std::string name;
    std::vector<std::string> labels;
    std::string ext;
  };
  // "a.b/file" has its only dot in the folder part, which must not be taken for an extension.
  const std::vector<tc> cases = {
      {"cookies.txt", {"TXT files", "All files"}, ".txt"},
      {"response.json", {"JSON files", "All files"}, ".json"},
      {"a.b/file", {"All files"}, ""},
      {"noext", {"All files"}, ""},
  };
  for (const auto& c : cases) {
    auto filters = saveFilters(c.name);
    std::vector<std::string> labels;
    for (const auto& f : filters) labels.push_back(f.Label);
    EXPECT_EQ(labels, c.labels) << c.name;
    // Names without an extension have "All files" as their first filter, so the extension is
    // checked only where the case names one.
    if (!c.ext.empty()) {
      EXPECT_EQ(filters[0].Exts, std::vector<std::string>{c.ext});
    }
    EXPECT_TRUE(filters.back().Exts.empty()) << "All files matches everything";
  }
}

// Wires the dependencies to recorders: the dialog keeps the options it was shown with, and errors
// and toasts land in separate lists, so a test can tell which of the two a save led to. The
// temporary folder is optional because making it can fail, and SetUp then stops the test.
class ResponseViewSave : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = base::TempDir::Make("respsave");
    ASSERT_TRUE(t);
    tmp.emplace(std::move(*t));
    deps.Files = [this] { return &files; };
    deps.Report.Error = [this](const base::Error& e) { errors.push_back(e.Message()); };
    deps.Report.Toast = [this](const std::string& m) { toasts.push_back(m); };
  }
  std::optional<base::TempDir> tmp;
  zelk::uitest::RecordingFileDialog files;
  Deps deps;
  std::vector<std::string> errors, toasts;
};

TEST_F(ResponseViewSave, WritesTheBytesOrShowsTheError) {
  SaveEditorBytes("", "hello", deps);
  ASSERT_EQ(files.shows.size(), 1u);
  // A reference into the recorder's list. It stays good to the end because nothing later in the
  // test shows another dialog.
  const auto& o = files.shows[0];
  EXPECT_EQ(o.Title, "Save response");
  EXPECT_EQ(o.Mode, zui::FileDialogSave);
  EXPECT_FALSE(o.Multiple);
  EXPECT_EQ(o.Dir, "");
  EXPECT_TRUE(o.ShowSaveFilter);
  EXPECT_FALSE(o.AllowCreateFolder);
  EXPECT_FALSE(o.ShowHidden);
  ASSERT_EQ(o.Filters.size(), 2u);
  EXPECT_EQ(o.Filters[0].Label, "TXT files") << "no name saves as response.txt";

  const std::string path = base::JoinPath(tmp->path(), "out.txt");
  // The file there beforehand is longer than "hello" and has mode 0600, so a leftover tail or a
  // kept old mode would both be noticed by the checks below.
  ASSERT_TRUE(base::WriteFileAtomic(path, "old content, longer", 0600));
  o.OnConfirm({path});
  auto read = base::ReadFile(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "hello");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(toasts, std::vector<std::string>{"Saved"});

  o.OnConfirm({});  // nothing chosen: nothing happens
  EXPECT_EQ(toasts.size(), 1u);

  const std::string folder = base::JoinPath(tmp->path(), "dir");
  ASSERT_TRUE(base::MkdirAll(folder));
  // A folder cannot be replaced by a file's bytes, so this write fails: one error is recorded and
  // the toast count stays at 1.
  o.OnConfirm({folder});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(toasts.size(), 1u);

  // Only the fixture's dependencies change here; the earlier confirm callback holds its own copy
  // of them.
  deps.Files = nullptr;
  SaveEditorBytes("x.json", "y", deps);
  EXPECT_EQ(files.shows.size(), 1u) << "no dialog: nothing happens";
}

// The editor's context menu with the response additions, run as the user would pick them.
struct menuHost {
  std::vector<std::string> toasts;
  zelk::uitest::RecordingFileDialog files;
  Deps deps;
  zui::EditorPtr ed;
  // Declared last and so destroyed first, while the editor and the dependencies its layout refers
  // to still exist.
  std::unique_ptr<zelk::uitest::Driver> d;

  explicit menuHost(std::string text) {
    deps.Report.Toast = [this](const std::string& m) { toasts.push_back(m); };
    deps.Files = [this] { return &files; };
    ed = NewResponseEditor(text, zelk::highlight::NewNoop());
    d = std::make_unique<zelk::uitest::Driver>(
        [this](zui::Ctx& ctx) { return ResponseEditorMenu(ed, ctx, "body.json", deps); });
    // The menu hook is installed while the view is laid out, so one frame has to run before
    // items() can ask for the response entries.
    d->Frame();
  }
  // Feeds the hook a disabled Copy entry, so a test can see that the hook enables it.
  std::vector<zui::MenuItem> items() {
    zui::MenuItem copy;
    copy.Label = "Copy";
    copy.Disabled = true;
    return ed->ContextMenu({copy});
  }
  // Builds a new menu for every pick and runs the entry with that label. Separators and entries
  // without an action are passed over.
  void pick(const std::string& label) {
    for (auto& item : items()) {
      if (item.Label == label && item.OnSelect) item.OnSelect();
    }
  }
};

TEST(ResponseView, MenuCopiesSelectionOrEverythingAndSaves) {
  menuHost h("line one\nline two");
  auto items = h.items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_FALSE(items[0].Disabled) << "Copy is enabled on a read-only editor";
  EXPECT_TRUE(items[1].Separator);
  EXPECT_EQ(items[2].Label, "Save…");

  h.pick("Copy");
  EXPECT_EQ(h.d->Clipboard().text, "line one\nline two") << "no selection copies everything";
  h.ed->SetSelection(0, 4);
  h.pick("Copy");
  EXPECT_EQ(h.d->Clipboard().text, "line");
  EXPECT_EQ(h.toasts, (std::vector<std::string>{"Copied", "Copied"}));

  // The selection is emptied so that Copy has to take the path that copies everything, and both
  // places a clipboard could come from are cleared, which leaves that path nowhere to write.
  h.ed->SetSelection(0, 0);
  h.d->RemoveClipboard();
  zui::SetFrameResources(nullptr, nullptr, nullptr);
  h.pick("Copy");
  EXPECT_EQ(h.toasts.size(), 2u) << "no clipboard: no toast";

  // Saving does not depend on the clipboard, so it still opens the dialog, and "body.json" puts
  // the JSON filter first.
  h.pick("Save…");
  ASSERT_EQ(h.files.shows.size(), 1u);
  EXPECT_EQ(h.files.shows[0].Filters[0].Label, "JSON files");
}

TEST(ResponseView, LargeBodyShowsTheNoticeUntilHighlightAnyway) {
  // Grows by 8 bytes from 1 and leaves the loop at 3145721, so the resize adds 6 spaces and the
  // bracket makes exactly 3 MiB. That is above the 2.1 MB limit the notice names.
  std::string body = "[";
  while (body.size() < 3 * 1024 * 1024 - 8) body += "1234567,";
  body.resize(3 * 1024 * 1024 - 1, ' ');
  body += "]";
  Deps deps;
  auto ed = NewResponseEditor(body, BodyHighlighter("json"));
  zelk::uitest::Driver d(
      [&](zui::Ctx& ctx) { return ResponseEditorMenu(ed, ctx, "response.json", deps); });
  d.RunUntilIdle(50);
  d.Repaint();
  const std::string notice =
      "Syntax highlighting is off: the text shown is over the 2.1 MB limit (Settings › Editor).";
  ASSERT_TRUE(ed->HighlightOversize());
  bool shown = false;
  // Looks for a short part of the sentence among the drawn texts; the full wording is compared
  // below on the paragraph itself.
  for (const auto& t : d.Texts()) shown |= t.text.find("2.1 MB limit") != std::string::npos;
  EXPECT_TRUE(shown);
  // Builds the notice a second time, outside the driver, to reach its parts. The row holds the
  // icon, the paragraph and the button in that order, so index 1 is the paragraph.
  auto view = HighlightOffNotice(ed);
  auto row = std::dynamic_pointer_cast<zui::Node>(view);
  ASSERT_TRUE(row);
  ASSERT_EQ(row->children.size(), 3u);
  EXPECT_EQ(std::dynamic_pointer_cast<zui::Node>(row->children[1])->text, notice);

  const auto* button = d.FindText("Highlight anyway");
  ASSERT_NE(button, nullptr);
  // Clicks 5 points inside the corner of the drawn label, so the press goes through the same hit
  // test as a user's.
  d.Click(button->x + 5, button->top + 5);
  d.RunUntilIdle(50);
  // The notice is chosen during layout, so a new frame is needed before its absence can be seen.
  d.Repaint();
  EXPECT_FALSE(ed->HighlightOversize());
  EXPECT_EQ(d.FindText("Highlight anyway"), nullptr);
  ed->Close();
}

// The reason a request failed shows in the response pane as it is, at every height the window
// leaves the pane (the minimum window leaves about 120 points, desktop scale 2 on a 1600x1000
// screen about 110): the picture shrinks, or is left out, before a word of the reason is cut,
// and is never drawn over it. A reason longer than the pane starts at its top and scrolls inside
// it, under no picture.
TEST(ResponseView, ErrorViewShowsTheReasonBeforeThePicture) {
  const std::string refused = "dial tcp 127.0.0.1:1: connect: connection refused";
  // Thirty numbered sentences make a text longer than any pane tried here, and the closing word
  // occurs nowhere else, so finding it means the end is in view.
  std::string endless;
  for (int i = 0; i < 30; ++i)
    endless += "the upstream closed the connection " + std::to_string(i) + " ";
  endless += "last";
  const float width = 400;
  for (const float scale : {1.0f, 2.0f}) {
    // The sheet is built on the atlas, so the atlas comes first and is destroyed last.
    std::unique_ptr<zelk::render::FontAtlas> atlas = zelk::render::NewAtlasScale(scale);
    zelk::render::SpriteSheet sheet(atlas.get());
    for (const float height : {60.0f, 90.0f, 110.0f, 120.0f, 160.0f, 200.0f, 260.0f, 400.0f}) {
      // Pointers, so that comparing addresses tells the two reasons apart. The cast gives both
      // entries the same type, since one string is const and the other is not.
      for (const std::string* why : {&refused, static_cast<const std::string*>(&endless)}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(height)) + " high at scale " +
                     std::to_string(static_cast<int>(scale)) +
                     (why == &refused ? ", short reason" : ", long reason"));
        Deps deps;
        zelk::uitest::Driver d(
            [&](zui::Ctx& ctx) {
              return zui::Column(ErrorView("err", *zelk::theme::Current(), ctx, *why, deps))
                  ->Grow(1);
            },
            width, height);
        d.Ctx().SetIcons(&sheet);
        d.RunUntilIdle(50);
        d.Repaint();
        // Wrapped lines are drawn as separate texts; joining them with spaces gives back the
        // sentence, so it can be compared whatever the width did to it.
        const auto joined = [&] {
          std::string all;
          for (const auto& t : d.Texts()) all += (all.empty() ? "" : " ") + t.text;
          return all;
        };
        if (why == &refused) {
          EXPECT_EQ(joined(), refused) << "the reason is not in view whole";
          for (const auto& t : d.Texts()) {
            // The visible band is the text's clip cut down to the pane. A short reason must lie in
            // it with its full line height, because even a partly hidden line counts as cut.
            const float top = std::max(0.0f, t.clip.Y);
            const float bottom = std::min(height, t.clip.Y + t.clip.H);
            EXPECT_TRUE(t.top >= top && t.top + zelk::uitest::FakeText::kLineHeight <= bottom)
                << "\"" << t.text << "\" is cut";
          }
        } else {
          // What is drawn must be a beginning of the reason and not empty, so both a pane scrolled
          // away from its top and one filled by the picture alone fail.
          const std::string first = joined();
          EXPECT_TRUE(!first.empty() && endless.starts_with(first))
              << "the long reason does not start at the pane's top: \"" << first << "\"";
          // Looser than for the short reason: a long text may have a line cut at the pane's edge,
          // but no line may lie wholly outside.
          for (const auto& t : d.Texts()) {
            EXPECT_TRUE(t.top + zelk::uitest::FakeText::kLineHeight > 0 && t.top < height)
                << "\"" << t.text << "\" is drawn outside the pane";
          }
        }
        const auto over =
            zelk::uitest::IconsOverTexts(d.DrawList(), d.Texts(), {0, 0, width, height});
        for (const std::string& o : over) ADD_FAILURE() << "picture over the reason: " << o;
        // The rest of a long reason is a scroll away, inside the pane.
        if (why != &refused) {
          // The wheel acts where the pointer is, so the pointer first goes to the middle of the
          // pane, over the words.
          d.Move(width / 2, height / 2);
          const auto whole = [&] {
            const auto* end = d.FindText("last");
            return end != nullptr && end->top + zelk::uitest::FakeText::kLineHeight <= height;
          };
          // The count bounds the loop, so a text that does not scroll ends in the failure below
          // and not in an endless run.
          for (int i = 0; i < 100 && !whole(); ++i) d.Wheel(-1);
          EXPECT_TRUE(whole()) << "the end of the long reason cannot be reached";
        }
        // With room for both, the picture keeps its whole size above the reason.
        if (height == 400 && why == &refused && !d.Texts().empty()) {
          // At 400 points the short reason leaves room for the full picture column, the 160 point
          // image and the padding above it, so the first line cannot start higher than their sum.
          EXPECT_GE(d.Texts().front().top, zelk::theme::Current()->Spacing.L + 160);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavlen::ui::container
