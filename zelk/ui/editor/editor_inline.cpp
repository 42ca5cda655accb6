// Inline suggestions (ghost text at the caret, kept alive while typed through) and the hit
// testing and hover of gutter line marks.

#include <algorithm>
#include <chrono>
#include <string>

#include "base/strings.hpp"
#include "zelk/input/key.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/editor/editor.hpp"

namespace zelk::ui {

namespace {

// Keeps one inline suggestion stamped with the caret and revision it was made for; painting, Tab
// and Escape first ask inlineLive, which drops it once either has changed. Typing its own
// characters is the exception, as the untyped remainder is stored again under the new stamp. The
// gutter half finds a marked line through markRows and reports it to OnLineMark on a click or
// after the pointer has rested.
constexpr auto kMarkRest = std::chrono::milliseconds(350);
constexpr float kFoldColumnW = 16;
constexpr float kMarkW = 3;
constexpr float kMarkSlop = 4;

}  // namespace

// --- Inline suggestions.

void Editor::SetInlineSuggestion(std::string_view text) {
  if (text.empty() || readOnly) {
    inlineSug = {};
    return;
  }
  inlineSug = {std::string(text), caret, revision};
}

std::string Editor::InlineSuggestion() { return inlineLive() ? inlineSug.text : std::string(); }

bool Editor::inlineLive() {
  if (inlineSug.text.empty()) return false;
  // The record is wiped, not merely reported dead, so a caret that later returns to the old offset
  // does not revive it.
  if (caret != inlineSug.at || revision != inlineSug.rev || HasSelection() || readOnly) {
    inlineSug = {};
    return false;
  }
  return true;
}

void Editor::acceptInline() {
  // The text is taken out and the record cleared before the edit changes the document; the
  // callback comes last, when the text is already inserted.
  const std::string text = std::move(inlineSug.text);
  inlineSug = {};
  closeCompletion();
  applyEdit(caret, 0, text, editorMerge::None);
  ensureCaretVisible();
  if (OnInlineAccept) OnInlineAccept(text);
}

bool Editor::inlineKey(input::Key key, input::Mod mods) {
  if (mods.Bits != 0) return false;
  if (!inlineLive()) return false;
  if (key == input::Key::Tab) {
    acceptInline();
    return true;
  }
  if (key == input::Key::Escape) {
    inlineSug = {};
    return true;
  }
  return false;
}

// Typing changes caret and revision, so the old record no longer matches. With s "intln", a 2 and
// t "i", the caret must be at 3 and "ntln" is stored.
void Editor::inlineAfterType(const std::string& s, int64_t a, const std::string& t) {
  if (s.empty() || t.empty() || s.rfind(t, 0) != 0) return;
  if (caret != a + static_cast<int64_t>(t.size())) return;
  if (t.size() == s.size()) return;
  inlineSug = {s.substr(t.size()), caret, revision};
}

std::vector<std::string> Editor::inlinePaintLines() {
  if (!focused || !inlineLive()) return {};
  return base::Split(inlineSug.text, "\n");
}

void Editor::paintInline(render::DrawList& dl, shape::TextEngine* te,
                         const std::vector<std::string>& lines, std::string_view rest,
                         const std::function<render::Color(int64_t)>& colorOf, float caretX,
                         float y, float textX0, float textY, const render::Rect& clip) {
  const theme::Theme* th = theme::Current();
  if (th == nullptr || te == nullptr || lines.empty()) return;
  const float textTop = textY - y;
  float endX = te->DrawStringTopMonoAt(dl, lines[0], caretX, textY, th->ForegroundSubtle, 0);
  endX += caretX;
  float lastY = y;
  for (size_t i = 1; i < lines.size(); i++) {
    const float ry = y + static_cast<float>(i) * lineH;
    // Ghost lines after the first lie over the rows below the caret, so those rows are blanked
    // before drawing.
    dl.AddRect(clip.X, ry, clip.W, lineH, th->Background);
    endX = textX0 + te->DrawStringTopMonoAt(dl, lines[i], textX0, ry + textTop,
                                            th->ForegroundSubtle, 0);
    lastY = ry;
  }
  if (rest.empty()) return;
  // The rest of the caret's row follows the ghost text, in its own colours, rune by rune.
  float x = endX;
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = i + 1;
    while (j < rest.size() && (static_cast<unsigned char>(rest[j]) & 0xC0) == 0x80) j++;
    const render::Color c = colorOf(static_cast<int64_t>(i));
    size_t k = j;
    // Runs of one colour are drawn together.
    while (k < rest.size()) {
      size_t n = k + 1;
      while (n < rest.size() && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80) n++;
      if (colorOf(static_cast<int64_t>(k)) != c) break;
      k = n;
    }
    // i and k both sit on rune starts, so a multi-byte character is not split between two draws.
    x += te->DrawStringTopMonoAt(dl, rest.substr(i, k - i), x, lastY + textTop, c, 0);
    i = k;
  }
}

// --- Gutter marks.

std::tuple<bool, float, float, float, float> Editor::LineRect(int64_t line) const {
  for (const markRow& r : markRows) {
    if (r.line == line) {
      const render::Rect cv = contentViewport();
      return {true, cv.X, r.y, cv.W, lineH};
    }
  }
  return {false, 0, 0, 0, 0};
}

// With the frame at 0, a gutter of 60 and folding on, the column starts at 60 - 16 - 3 - 1 = 40.
float Editor::markX() const {
  const float vx = viewport ? viewport->Frame.X : 0;
  return vx + gutterW - (fold.off ? 0 : kFoldColumnW) - kMarkW - 1;
}

int64_t Editor::lineMarkAt(float x, float y) const {
  if (gutterW <= 0 || lineMarks.empty() || !viewport) return -1;
  const render::Rect& f = viewport->Frame;
  if (!(x >= f.X && x <= f.X + f.W && y >= f.Y && y <= f.Y + f.H)) return -1;
  const float mx = markX();
  // The slop makes the thin mark easier to hit: for a column at 40, x from 36 to 47 counts.
  if (x < mx - kMarkSlop || x > mx + kMarkW + kMarkSlop) return -1;
  for (const markRow& r : markRows) {
    if (y >= r.y && y < r.y + lineH) return lineMarks.count(r.line) != 0 ? r.line : -1;
  }
  return -1;
}

bool Editor::lineMarkMouse(input::Mouse& m) {
  if (!OnLineMark || !m.Pressed || m.Consumed) return false;
  const int64_t l = lineMarkAt(m.X, m.Y);
  if (l < 0) return false;
  m.Consumed = true;
  // The click counts as the report for this rest, so holding still afterwards does not call
  // OnLineMark again.
  marks.fired = true;
  OnLineMark(l);
  return true;
}

void Editor::trackMarkHover(input::Mouse* mouse) {
  if (!OnLineMark || mouse == nullptr) return;
  const int64_t l = lineMarkAt(mouse->X, mouse->Y);
  // Staying on one line lets the time run on; reaching another line, or leaving the marks (-1),
  // restarts it.
  if (l == marks.line) {
    if (l >= 0 && !marks.fired && now() - marks.since >= kMarkRest) {
      marks.fired = true;
      OnLineMark(l);
    }
    return;
  }
  marks.line = l;
  marks.since = now();
  marks.fired = false;
}

// Gives the wait still left: 100 ms into a rest it is 250 ms, and an overdue rest gives 0, not a
// negative time.
std::pair<base::Duration, bool> Editor::markWake() const {
  if (!OnLineMark || marks.line < 0 || marks.fired) return {base::Duration(0), false};
  const auto left = std::chrono::duration_cast<base::Duration>(kMarkRest) -
                    std::chrono::duration_cast<base::Duration>(now() - marks.since);
  return {std::max(base::Duration(0), left), true};
}

}  // namespace zelk::ui
