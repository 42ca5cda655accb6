// The editor's language-server presentation through the real text engine and renderer: a
// squiggle with the completion popup in one editor, ghost text, gutter marks and a hover tooltip
// with coloured code in another; saved as screenshots/editor-lsp.png in the build folder.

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

// Draws two editors side by side over the same Python text, puts language-server results into them
// by hand and photographs the outcome. A single view holds both editors and is returned for each
// frame, so state set on an editor between frames shows up in the next one. The test goes from a
// first frame, through diagnostics, completion, ghost text and hover, to waits for highlighting,
// and only then takes the screenshot and samples one pixel of it.
struct Pair : View {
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

class EditorLSPGui : public uitest::GalleryGui {
 protected:
  // The same size is passed to the driver in the test, so layout and surface agree.
  EditorLSPGui() : GalleryGui(1200, 420) {}
};

const char* kPy =
    "import os\n"
    "\n"
    "def load(path):\n"
    "    with open(path) as f:\n"
    "        return f.read()\n"
    "\n"
    "print(undefined_name)\n"
    "base = os.pa\n";

TEST_F(EditorLSPGui, SquigglePopupHoverGhostMarks) {
  ASSERT_TRUE(theme::Use("zelk-dark"));
  auto pair = std::make_shared<Pair>();
  auto left = NewEditorFor("left.py", kPy);
  auto right = NewEditorFor("right.py", kPy);
  left->SetLineMarks({{2, 1}, {6, 3}});
  right->SetLineMarks({{3, 2}});
  pair->editors = {left, right};
  uitest::Driver d([&](Ctx&) -> ViewPtr { return pair; }, 1200, 420, engine.get());
  d.Frame();

  // Left: an error under undefined_name, a warning under "load", and the popup after "os.".
  lsp::Diagnostic err;
  err.range = {{6, 6}, {6, 20}};
  err.severity = 1;
  err.message = "undefined name 'undefined_name'";
  lsp::Diagnostic warn;
  warn.range = {{2, 4}, {2, 8}};
  warn.severity = 2;
  left->SetDiagnostics({err, warn});
  left->Focus();
  // One less than the size puts the caret before the final newline, right after "os.pa".
  const int64_t end = static_cast<int64_t>(std::string_view(kPy).size()) - 1;
  left->SetSelection(end, end);
  // The anchor is where the typed word starts, two bytes back at "pa"; the popup filters by the
  // text from there to the caret, so "pipe" drops out.
  left->lspUI.compAnchor = end - 2;
  std::vector<lsp::CompletionItem> items;
  for (const char* l : {"pardir", "path", "pathsep", "pipe"}) {
    lsp::CompletionItem it;
    it.label = l;
    it.detail = std::string(l) == "path" ? "module" : "str";
    items.push_back(it);
  }
  left->setCompletions(items);
  left->lspUI.compSel = 1;

  // Right: ghost text after "f.re" and a hover over "print".
  right->Focus();
  const int64_t at = right->pt.LineStart(4) + 16;
  right->SetSelection(at, at);
  right->SetInlineSuggestion("ad().strip()\n        # ghost line two");
  right->HoverInfo = [](const std::string&, int64_t) -> std::optional<HoverCard> {
    return HoverCard{"print(*values)", "Writes the values to the standard output.", 0, 0};
  };
  // The frame rectangle comes from layout, so a frame must have run before this is read.
  const render::Rect rf = right->viewport->Frame;
  const float hx = rf.X + right->gutterW + right->textPad + right->cellW * 2;
  const float hy = rf.Y + right->lineH * 6.5f;
  d.Move(hx, hy);
  // The hover fires after a 500 ms rest, measured on the driver's clock, which is advanced here
  // without really waiting.
  d.Advance(std::chrono::milliseconds(500));
  d.Frame();
  ASSERT_TRUE(right->lspUI.hovRequested);
  right->setHoverText(
      "```python\ndef print(*values, sep=' ', end='\\n'): ...\n```\nPrints the values to a "
      "stream.");
  // Highlighting finishes in real time, so this loop sleeps between frames instead of advancing
  // the driver's clock. The 60 s limit ends the wait without failing by itself. This `end` is a
  // time and hides the text offset of the same name.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !(right->lspUI.hoverCode && right->lspUI.hoverCode->done) &&
       std::chrono::steady_clock::now() < end;) {
    d.Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       (left->tokens.empty() || right->tokens.empty()) && std::chrono::steady_clock::now() < end;) {
    d.Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  d.Ctx().MarkNeedsPaint();
  d.Frame();
  EXPECT_TRUE(left->lspUI.compOpen);
  EXPECT_EQ(right->InlineSuggestion(), "ad().strip()\n        # ghost line two");

  Shoot(d, "editor-lsp");

  // The popup's selected row shows the theme's selection fill.
  const theme::Theme& th = *theme::Current();
  const render::Rect pr = left->completionRect();
  // Rows are 22 high: skipping one and going down another 11 lands mid-way in the second row,
  // which is index 1, the selected one.
  const render::RGBA p =
      surface->At(static_cast<int>(pr.X + 120), static_cast<int>(pr.Y + 22 + 11));
  // The expected green is the selection colour blended over the popup's background by its alpha:
  // alpha 0 would give pure overlay, alpha 1 pure selection.
  EXPECT_NEAR(p.g, th.Selected.G * 255 * th.Selected.A + th.Overlay.G * 255 * (1 - th.Selected.A),
              12);
  for (auto& e : pair->editors) e->Close();
}

}  // namespace
}  // namespace zelk::ui
