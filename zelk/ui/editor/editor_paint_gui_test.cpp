// Code editors painted through the real text engine and renderer: Go text with a selection, a
// soft-wrapped long line, a CR LF line, line marks and the three caret styles, saved as
// screenshots/editor.png in the build folder; folded blocks and the minimap as fold.png.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace zelk::ui {
namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 420;

class EditorPaintGui : public uitest::GalleryGui {
 protected:
  EditorPaintGui() : GalleryGui(kWidth, kHeight) {}
};

const char* kGo =
    "package main\n"
    "\n"
    "import \"fmt\"\n"
    "\n"
    "// Sum adds the numbers and reports how many there were.\n"
    "func Sum(values []int) (int, int) {\n"
    "\ttotal := 0\n"
    "\tfor _, v := range values {\n"
    "\t\ttotal += v\n"
    "\t}\n"
    "\treturn total, len(values)\n"
    "}\n"
    "\n"
    "func main() {\n"
    "\tfmt.Println(Sum([]int{1, 2, 3}))\n"
    "}\n";

TEST_F(EditorPaintGui, GoTextSelectionWrapCarets) {
  ASSERT_TRUE(theme::Use("zelk-dark"));
  auto side = std::make_shared<uitest::SideBySide<Editor>>();
  // 1: Go text, coloured, with a selection and the bar caret.
  auto go = NewEditorFor("main.go", kGo);
  go->SetSelection(0, 12);
  go->SetLineMarks({{5, 1}, {6, 2}, {10, 3}});
  // 2: a long line wrapped with the deeper indent, a CR LF line, the block caret on a tab.
  std::string wrapped = "\tconst message = \"" + std::string(120, 'w') + " and the end\"\r\n";
  wrapped += "crlf line\r\n\tafter a tab\r\n";
  auto wrap = NewEditor(wrapped, highlight::NewNoop(), {WithSoftWrap(true)});
  wrap->SetWrapIndent(WrapIndentDeeper);
  wrap->CaretStyle = CaretBlock;
  // 3: the underline caret in the middle of a word, with a gutter style of its own.
  auto under = NewEditorFor("notes.txt", "first line\nsecond line\nthird line\n");
  under->CaretStyle = CaretUnderline;
  under->SetGutter({3, 6, TokenChrome, true});
  side->items = {go, wrap, under};

  uitest::Driver d([&](Ctx&) -> ViewPtr { return side; }, kWidth, kHeight, engine.get());
  d.Frame();
  const int64_t tab = wrap->pt.LineStart(2);
  wrap->SetSelection(tab, tab);
  under->SetSelection(15, 15);
  // All three show their carets: focused without moving focus among them.
  for (auto& e : side->items) e->Focus();
  go->SetSelection(0, 12);
  // Wait for the highlighter's colours.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       go->tokens.empty() && std::chrono::steady_clock::now() < end;) {
    d.Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(go->tokens.empty());
  d.Ctx().MarkNeedsPaint();
  d.Frame();
  EXPECT_GT(wrap->VisualRowCount(), 4);
  // The wrapped editor fits across: its horizontal bar draws nothing.
  EXPECT_FALSE(wrap->scrollMetrics().needH);
  EXPECT_FALSE(wrap->hbar->scrollable());

  Shoot(d, "editor");

  // The selected space between "package" and "main" shows the selection colour.
  const theme::Theme& th = *theme::Current();
  const float x = go->viewport->Frame.X + go->gutterW + go->textPad + go->cellW * 7.5f;
  const float y = go->viewport->Frame.Y + go->lineH / 2;
  const render::RGBA p = surface->At(static_cast<int>(x), static_cast<int>(y));
  EXPECT_NEAR(p.r, th.Selection.R * 255 * th.Selection.A + th.Background.R * 255 * (1 - th.Selection.A), 3);
  // The gutter of the first editor is ChromeMuted.
  const render::RGBA g = surface->At(static_cast<int>(go->viewport->Frame.X + 4),
                                     static_cast<int>(go->viewport->Frame.Y + 200));
  EXPECT_NEAR(g.g, th.ChromeMuted.G * 255, 3);
  for (auto& e : side->items) e->Close();
}

constexpr int kFoldHeight = 460;

// Folded blocks with their pills and chevrons, and the minimap beside the text: fold.png.
class FoldGui : public uitest::GalleryGui {
 protected:
  FoldGui() : GalleryGui(kWidth, kFoldHeight) {}
};

std::string goFile() {
  std::string t = "package main\n\nimport (\n\t\"fmt\"\n\t\"strings\"\n)\n\n";
  for (int i = 0; i < 12; i++) {
    const std::string n = std::to_string(i);
    t += "// f" + n + " joins the words of its input.\n";
    t += "func f" + n + "(words []string) string {\n";
    t += "\tif len(words) == 0 {\n\t\treturn \"\"\n\t}\n";
    t += "\treturn strings.Join(words, \" \") + fmt.Sprint(" + n + ")\n";
    t += "}\n\n";
  }
  return t;
}

TEST_F(FoldGui, PillsChevronsMinimap) {
  ASSERT_TRUE(theme::Use("zelk-dark"));
  auto side = std::make_shared<uitest::SideBySide<Editor>>();
  auto folded = NewEditorFor("main.go", goFile());
  folded->SetMinimap(true);
  auto py = NewEditorFor("tool.py",
                         "def main():\n    args = parse()\n    run(args)\n\n\nclass Tool:\n"
                         "    def run(self):\n        pass\n");
  side->items = {folded, py};

  uitest::Driver d([&](Ctx&) -> ViewPtr { return side; }, kWidth, kFoldHeight, engine.get());
  d.Frame();
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       (folded->tokens.empty() || py->tokens.empty()) && std::chrono::steady_clock::now() < end;) {
    d.Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(folded->tokens.empty());
  // The import list (tail ")"), the first function (tail "}") and an if inside the second.
  EXPECT_TRUE(folded->Fold(2));
  EXPECT_TRUE(folded->Fold(8));
  EXPECT_TRUE(folded->Fold(16));
  EXPECT_TRUE(py->Fold(0));
  folded->SetSelection(0, 0);
  // The pointer over the first editor: its chevrons show on every foldable line.
  d.Move(folded->viewport->Frame.X + 200, folded->viewport->Frame.Y + 300);
  d.Advance(std::chrono::seconds(1));
  d.Ctx().MarkNeedsPaint();
  d.Frame();
  EXPECT_EQ(folded->fold.pills.size(), 3u);
  EXPECT_EQ(py->fold.pills.size(), 1u);
  EXPECT_EQ(folded->minimapWidth(), 100);

  Shoot(d, "fold");
  for (auto& e : side->items) e->Close();
}

}  // namespace
}  // namespace zelk::ui
