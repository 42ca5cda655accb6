// Two code editors painted through the real text engine and renderer: folded blocks with their
// pills and chevrons, and the minimap beside the text, saved as screenshots/fold.png in the
// build folder.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/editor.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace zelk::ui {
namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 460;

struct Side : View {
  std::vector<EditorPtr> editors;
  layout::ElementPtr Layout(Ctx& ctx) override {
    layout::Style s;
    s.Dir = layout::FlexDirection::Row;
    s.Grow = 1;
    s.ColGap = 8;
    auto row = layout::New(s);
    for (auto& e : editors) row->Add(e->Layout(ctx));
    return row;
  }
};

class FoldGui : public uitest::GalleryGui {
 protected:
  FoldGui() : GalleryGui(kWidth, kHeight) {}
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
  auto side = std::make_shared<Side>();
  auto folded = NewEditorFor("main.go", goFile());
  folded->SetMinimap(true);
  auto py = NewEditorFor("tool.py",
                         "def main():\n    args = parse()\n    run(args)\n\n\nclass Tool:\n"
                         "    def run(self):\n        pass\n");
  side->editors = {folded, py};

  uitest::Driver d([&](Ctx&) -> ViewPtr { return side; }, kWidth, kHeight, engine.get());
  d.Frame();
  for (int i = 0; i < 200 && (folded->tokens.empty() || py->tokens.empty()); i++) {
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
  for (auto& e : side->editors) e->Close();
}

}  // namespace
}  // namespace zelk::ui
