#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelk/layout/style.hpp"
#include "zelk/render/color.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/text_input/edit_menu.hpp"
#include "zelk/ui/text_input/text_input.hpp"

namespace zelk::shape {
class TextEngine;
}

namespace zelk::ui {

// Text wrapped to the width the layout gives it. TextAlign places each line (start, centre or
// end); Selectable(id) lets the user select and copy it.
NodePtr Paragraph(std::string text);

struct paragraphData {
  layout::Align align = layout::Align::Start;
  bool selectable = false;
};

// The lines of the text as exact byte ranges (a line keeps the blanks that end it; newlines
// belong to no line): split at newlines, each hard line packed greedily
// (a piece fits when it is no wider than width without its trailing blanks), a word too wide for
// a line of its own cut at its longest fitting prefix. Without an engine, one span a hard line.
std::vector<textSpan> wrapSpans(shape::TextEngine* engine, std::string_view text, int64_t weight,
                                float size, float width);
// Appends the spans of the hard line [start, end).
void wrapSpanLine(shape::TextEngine* engine, std::string_view text, int64_t start, int64_t end,
                  int64_t weight, float size, float width, std::vector<textSpan>& out);

// The selection of a selectable paragraph: mouse selection, Copy and Select All.
class paragraphSelection : public Focusable, public textEditing {
 public:
  layout::ElementPtr host;
  std::string text;
  bool focused = false;
  int64_t anchor = 0;
  int64_t caret = 0;
  bool drag = false;
  int64_t clicks = 0;
  TimePoint lastClick{};
  float lastX = 0;
  float lastY = 0;
  // Replaces the hit test when set.
  std::function<int64_t(shape::TextEngine*, float x, float y)> hit;
  std::vector<textSpan> spans;
  std::function<float(int64_t line)> lineX;
  float top = 0;
  float lineH = 0;
  float size = 0;
  int64_t weight = 400;
  Ctx* ctx = nullptr;

  // Focusable.
  void Blur() override;
  bool CapturesTab() override { return false; }
  void Focus() override { focused = true; }
  layout::ElementPtr FocusEl() override { return host; }
  bool FocusOnClick() override { return true; }
  bool Focused() override { return focused; }
  void HandleKeys(const std::vector<input::KeyEvent>& keys) override;
  void HandleText(const std::vector<char32_t>&) override {}

  // Editing operations: a paragraph can only copy and select.
  bool CanRedo() override { return false; }
  bool CanUndo() override { return false; }
  bool Copy() override;
  void Cut() override {}
  bool HasSelection() override { return anchor != caret; }
  void Paste() override {}
  void Redo() override {}
  void SelectAll() override;
  void Undo() override {}

  // [start, end) of the selection.
  std::pair<int64_t, int64_t> selRange() const;
  // The byte offset nearest the point, by the spans and geometry of the last paint.
  int64_t offsetAt(shape::TextEngine* engine, float x, float y) const;
  // The hard line around the offset, without its newline.
  std::pair<int64_t, int64_t> lineRange(int64_t off) const;
  void onMouse(layout::Element& el, input::Mouse& m, shape::TextEngine* engine);
  // The highlight under the text, only while focused; lines from bottom on are skipped.
  void paintSelection(render::DrawList& dl, shape::TextEngine* engine, render::Color colour,
                      float bottom) const;
  // Takes a new text and clears the selection.
  void setText(std::string t);

  // The read-only context menu.
  bool openMenu(float x, float y);
  void closeMenu();
  void layoutMenu(Ctx& ctx);

  std::string captureID;
  editMenu menu;
};

// What a paragraph keeps under its id: its last wrap and the measures of its lines, so that an
// unchanged paragraph measures nothing.
struct paragraphState {
  float width = -1;
  std::string text;
  float size = 0;
  int64_t weight = 0;
  bool selectable = false;
  std::vector<std::string> lines;
  std::vector<textSpan> spans;
  std::vector<float> lineW;
  // The "Ag" line height at lineSize and lineWeight; lineSize < 0 until measured.
  float lineH = 0;
  float lineSize = -1;
  int64_t lineWeight = 0;
  std::shared_ptr<paragraphSelection> sel;

  // The lines at the width, wrapped again only when an input changed.
  const std::vector<std::string>& wrap(shape::TextEngine* engine, const std::string& t,
                                       int64_t weight, float size, float width, bool selectable);
  float lineHeight(shape::TextEngine* engine, float size, int64_t weight);
};

layout::ElementPtr layoutParagraph(Node& n, Ctx& ctx);

}  // namespace zelk::ui
