// The code editor's language-server front end: the document in the shared manager, positions in
// the server's encoding, diagnostics as squiggles, the completion popup (server or application
// items) and the hover tooltip, painted by the editor's overlay element.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "base/strings.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "zelk/input/key.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/editor/editor.hpp"

namespace zelk::ui {

namespace {

// How long the mouse must rest before trackHover looks anything up. lspHoverWake computes the
// remaining wait from the same value.
constexpr auto kHoverDelay = std::chrono::milliseconds(500);
// The wake interval while the highlighter for a tooltip's code has not delivered its tokens yet.
constexpr base::Duration kHoverCodePoll = std::chrono::milliseconds(16);
constexpr float kPopupW = 340;
constexpr float kPopupRowH = 22;
constexpr int64_t kPopupRows = 8;
constexpr float kPopupInset = 8;
constexpr float kPopupRadius = 6;
constexpr float kSelRadius = 4;
constexpr float kTipDX = 12;
constexpr float kTipDY = 18;
constexpr float kTipPad = 8;
// The limit on lines hoverDoc keeps. Fence lines do not count towards it.
constexpr size_t kHoverLines = 8;

// Shared by identStart and lspAfterType, so the characters that refresh an open popup are the same
// ones that make up its prefix.
bool isIdentRune(char32_t r) { return r == '_' || base::unicode::IsLetter(r) || base::unicode::IsDigit(r); }

// Units of one character in the encoding: code points for "utf-32", UTF-16 units otherwise.
int64_t unitsOf(char32_t r, bool utf32) { return !utf32 && r >= 0x10000 ? 2 : 1; }

// Changes ASCII letters only. Other bytes stay as they are, so UTF-8 text remains intact and keeps
// its length.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trimRightBlank(std::string_view s) { return base::TrimRight(s, " \t"); }


// Clamps a rectangle's origin into the window when the window's size is known.
void keepInWindow(float& x, float& y, float w, float h) {
  const auto [ww, wh] = frameViewport();
  if (ww > 0 && wh > 0) {
    // The outer max wins when the panel is larger than the window: at width 340 in a window of
    // 300, x would be at most -40 and becomes 0, which keeps the left edge visible.
    x = std::max(std::min(x, ww - w), 0.f);
    y = std::max(std::min(y, wh - h), 0.f);
  }
}

void drawPanel(render::DrawList& dl, const theme::Theme& th, float x, float y, float w, float h) {
  drawElevationShadow(dl, x, y, w, h, kPopupRadius, th.Elevation.ShadowLg);
  dl.AddRoundedRectBorder(x, y, w, h, kPopupRadius, 1, th.Overlay, th.Border);
}

}  // namespace

// The first call creates the manager, and later calls return the same one, so editors share it.
const std::shared_ptr<lsp::Manager>& DefaultLSP() {
  // Leaked on purpose: editors may still close their documents while the process exits.
  static auto* m = new std::shared_ptr<lsp::Manager>(lsp::NewManager());
  return *m;
}

// --- Document life.

void Editor::AttachLSP() { lspOpen(); }

// The flag is set whatever Open returns, and lspCloseDoc does not clear it, so a repeated call
// does not open the document again.
void Editor::lspOpen() {
  if (lspOpened) return;
  lspOpened = true;
  // The callback holds only a weak reference. It does not keep the editor alive, and it yields
  // empty text once the editor is gone.
  std::weak_ptr<Editor> self = weak_from_this();
  lsp = DefaultLSP()->Open(Path, [self]() -> std::string {
    if (auto e = self.lock()) return std::string(e->pt.Bytes());
    return {};
  });
}

// Resetting the pointer matters as much as closing: the other methods test lsp for null to tell
// whether a server is there.
void Editor::lspCloseDoc() {
  if (!lsp) return;
  lsp->Close();
  lsp.reset();
  lspUI.diags.clear();
}

void Editor::lspDidChange() {
  if (lsp) lsp->DidChange(pt.Bytes());
}

// Without a server, columns are plain bytes, in line with lspPos and offsetFromLSP.
std::string Editor::LSPEncoding() { return lsp ? lsp->Encoding() : "utf-8"; }

lsp::Position Editor::LSPPosition(int64_t offset) {
  return lsp::PositionAt(pt.Bytes(), offset, LSPEncoding());
}

int64_t Editor::OffsetOfLSP(lsp::Position pos) { return offsetFromLSP(pos); }

// Starts from a byte column, which is already the answer for "utf-8" or without a server.
// Otherwise the characters before it are counted in the server's units: in "é😀x" the x is at byte
// 6, which is 1 + 2 = 3 in UTF-16 and 2 in UTF-32.
lsp::Position Editor::lspPos(int64_t offset) {
  offset = clampOffset(offset);
  const highlight::Pt p = pointOf(offset);
  lsp::Position out{p.Row, p.Col};
  if (!lsp) return out;
  const std::string enc = lsp->Encoding();
  if (enc == "utf-8") return out;
  const bool utf32 = enc == "utf-32";
  const std::string_view line = lineView(p.Row);
  const size_t n = std::min<size_t>(static_cast<size_t>(p.Col), line.size());
  int64_t units = 0;
  for (size_t i = 0; i < n;) {
    size_t w = 0;
    const char32_t r = base::utf8::Decode(line.substr(i), &w);
    units += unitsOf(r, utf32);
    i += std::max<size_t>(w, 1);
  }
  out.character = units;
  return out;
}

// The reverse of lspPos, tolerant of positions that do not fit the current text: the line is
// clamped into the document, a negative column becomes 0, and a column past the end gives the end
// of the line.
int64_t Editor::offsetFromLSP(lsp::Position pos) {
  const int64_t line = std::clamp<int64_t>(pos.line, 0, pt.LineCount() - 1);
  const int64_t ls = pt.LineStart(line);
  const std::string_view text = lineView(line);
  const int64_t len = static_cast<int64_t>(text.size());
  const int64_t want = std::max<int64_t>(pos.character, 0);
  const std::string enc = lsp ? lsp->Encoding() : "utf-8";
  if (enc == "utf-8") return ls + std::min(want, len);
  const bool utf32 = enc == "utf-32";
  int64_t units = 0;
  for (size_t i = 0; i < text.size();) {
    // Checked before each decode, so the result is always a character start. Column 1 in UTF-16
    // points into the middle of "😀" and yields the offset behind it, 4 bytes on.
    if (units >= want) return ls + static_cast<int64_t>(i);
    size_t w = 0;
    const char32_t r = base::utf8::Decode(text.substr(i), &w);
    units += unitsOf(r, utf32);
    i += std::max<size_t>(w, 1);
  }
  return ls + len;
}

// --- Per frame.

void Editor::lspUpdate(input::Mouse* mouse) {
  // Hover tracking runs without a server too, since application diagnostics and hover cards do not
  // need one.
  if (!lsp) {
    trackHover(mouse);
    return;
  }
  auto [events, any] = lsp->Poll();
  if (any) {
    for (const lsp::Event& ev : events) {
      switch (ev.Kind) {
        case lsp::EventKind::EventDiagnostics:
          // The event only signals a change. The whole list is fetched again and the spans are
          // rebuilt from it.
          lspUI.diags = lsp->Diagnostics();
          recomputeDiagSpans();
          break;
        case lsp::EventKind::EventCompletion:
          // Only the reply to the latest request counts. Answers to requests that newer typing has
          // replaced are dropped.
          if (ev.ReqID == lspUI.compReqID) setCompletions(ev.Completions);
          break;
        case lsp::EventKind::EventHover:
          if (ev.ReqID == lspUI.hoverReqID && ev.Hover) setHoverText(ev.Hover->Text());
          break;
      }
    }
  }
  pollHoverCode();
  trackHover(mouse);
}

// --- Diagnostics.

std::vector<lsp::Diagnostic> Editor::Diagnostics() const {
  std::vector<lsp::Diagnostic> out = lspUI.diags;
  out.insert(out.end(), lspUI.appDiags.begin(), lspUI.appDiags.end());
  return out;
}

void Editor::SetDiagnostics(std::vector<lsp::Diagnostic> diags) {
  // Application diagnostics are kept apart from the server's, so replacing one list leaves the
  // other alone.
  lspUI.appDiags = std::move(diags);
  recomputeDiagSpans();
}

// Turns line and column ranges into byte offsets in the text as it is now. Painting and hovering
// read these spans, so they must be rebuilt whenever either list changes.
void Editor::recomputeDiagSpans() {
  lspUI.diagSpans.clear();
  auto add = [&](const lsp::Diagnostic& d) {
    const int64_t a = offsetFromLSP(d.range.start);
    const int64_t b = offsetFromLSP(d.range.end);
    // Puts a reversed range in order, as the later tests rely on lo not being above hi.
    diagSpan s{std::min(a, b), std::max(a, b), d.severity, d.message};
    // An empty range is extended to the next character, because diagnosticsAt tests lo <= offset <
    // hi and could not hit an empty span.
    if (s.lo == s.hi) s.hi = nextRune(s.lo);
    lspUI.diagSpans.push_back(std::move(s));
  };
  for (const lsp::Diagnostic& d : lspUI.diags) add(d);
  // Application ranges go through the same conversion, so their columns are read in the server's
  // encoding, or as bytes when there is no server.
  for (const lsp::Diagnostic& d : lspUI.appDiags) add(d);
}

std::vector<diagSpan> Editor::diagnosticsAt(int64_t offset) const {
  std::vector<diagSpan> out;
  for (const diagSpan& s : lspUI.diagSpans) {
    if (s.lo <= offset && offset < s.hi) out.push_back(s);
  }
  return out;
}

void Editor::paintDiagnosticsLine(render::DrawList& dl, int64_t ls, int64_t le, int64_t rowLo,
                                  int64_t rowHi, float x0, float y, const shape::Line& shaped) {
  if (lspUI.diagSpans.empty()) return;
  const theme::Theme* th = theme::Current();
  shape::TextEngine* te = frameText();
  if (th == nullptr || te == nullptr) return;
  const shape::Metrics mm = te->MetricsMono();
  const float glyphH = mm.Ascent + mm.Descent;
  // One pixel above the bottom of the glyph box, which is centred in the row: with lineH 20 and
  // glyph height 16 that is y + 2 + 16 - 1 = y + 17.
  const float sy = y + (lineH - glyphH) * 0.5f + glyphH - 1;
  for (const diagSpan& s : lspUI.diagSpans) {
    // Skips spans that do not overlap this line. Those that cross its ends are cut to it below, so
    // a span over several lines is painted piece by piece.
    if (!(s.lo < le && s.hi > ls)) continue;
    const render::Color c = s.sev < 2 ? th->Error : th->Warning;
    for (const render::Rect& r : windowRects(shaped, y, lineH, std::max(s.lo, ls),
                                             std::min(s.hi, le), rowLo, rowHi)) {
      paintSquiggle(dl, x0 + r.X, sy, r.W, c);
    }
  }
}

void Editor::paintSquiggle(render::DrawList& dl, float x, float y, float w, render::Color c) {
  // One dot of 2 by 2 for every full 3 pixels, with every second dot 2 lower. A width of 10 gives
  // 3 dots, and a width below 3 gives none.
  const int64_t n = static_cast<int64_t>(w / 3);
  for (int64_t i = 0; i < n; i++) {
    dl.AddRect(x + 3 * static_cast<float>(i), i % 2 == 1 ? y + 2 : y, 2, 2, c);
  }
}

// --- Completion.

int64_t Editor::identStart(int64_t offset) const {
  // Walks back over whole characters to the start of the word: in "foo.bar" offset 7 gives 4.
  // Right behind the dot, offset 4 gives 4 itself, an empty prefix.
  const std::string_view b = pt.Bytes();
  int64_t i = std::clamp<int64_t>(offset, 0, static_cast<int64_t>(b.size()));
  while (i > 0) {
    size_t w = 0;
    const char32_t r = base::utf8::DecodeLast(b.substr(0, static_cast<size_t>(i)), &w);
    if (!isIdentRune(r)) break;
    i -= static_cast<int64_t>(std::max<size_t>(w, 1));
  }
  return i;
}

std::string Editor::completionPrefix() const {
  const int64_t a = std::max<int64_t>(lspUI.compAnchor, 0);
  const int64_t c = std::min(caret, pt.Len());
  // The caret may have moved in front of the anchor since the request, and then there is no
  // prefix.
  if (c < a) return {};
  return std::string(pt.Bytes().substr(static_cast<size_t>(a), static_cast<size_t>(c - a)));
}

void Editor::lspAfterType(const std::vector<char32_t>& typed) {
  // The application's suggestions come first. If they open the popup, the server is not asked.
  if (suggestAfterEdit()) return;
  if (!lsp || !focused) return;
  if (typed.size() == 1) {
    const char32_t r = typed[0];
    // A dot opens the popup, while an identifier character only refreshes one that is already
    // open. Anything else closes it, including several characters typed at once.
    if (r == '.') {
      requestCompletion();
      return;
    }
    if (isIdentRune(r)) {
      if (lspUI.compOpen) requestCompletion();
      return;
    }
  }
  closeCompletion();
}

// Only sends the request and remembers its number and the start of the word. The items arrive in a
// later lspUpdate, which passes them to setCompletions.
void Editor::requestCompletion() {
  if (!lsp || readOnly) return;
  lspUI.compAnchor = identStart(caret);
  lspUI.compReqID = lsp->Completion(lspPos(caret));
  markParsePending();
}

void Editor::setCompletions(const std::vector<lsp::CompletionItem>& items) {
  // The prefix is read when the reply arrives, not when it was requested, so characters typed in
  // between already narrow the list.
  const std::string prefix = lower(completionPrefix());
  std::vector<Suggestion> kept;
  for (const lsp::CompletionItem& it : items) {
    const std::string& key = it.filterText.empty() ? it.label : it.filterText;
    // rfind with position 0 can match only at the start, so this is a prefix test. Both sides are
    // lowercased, which makes it ignore ASCII case.
    if (!prefix.empty() && lower(key).rfind(prefix, 0) != 0) continue;
    kept.push_back({it.label, it.detail, it.Insert()});
  }
  if (kept.empty()) {
    closeCompletion();
    return;
  }
  // Marks the items as the server's, so accepting one replaces the text up to the caret instead of
  // up to compEnd.
  lspUI.compApp = false;
  lspUI.compItems = std::move(kept);
  lspUI.compSel = 0;
  lspUI.compFirst = 0;
  lspUI.compOpen = true;
}

// Returns true only if the application's list was taken over, which tells lspAfterType to leave
// the server out.
bool Editor::suggestAfterEdit() {
  if (!Suggest || !focused || readOnly) return false;
  auto [items, start, end] = Suggest(std::string(pt.Bytes()), caret);
  if (!items.empty()) {
    // A range that is reversed or outside the text is refused before any popup state changes.
    if (start < 0 || start > end || end > pt.Len()) return false;
    lspUI.compItems = std::move(items);
    lspUI.compAnchor = start;
    lspUI.compEnd = end;
    lspUI.compApp = true;
    lspUI.compOpen = true;
    lspUI.compSel = 0;
    lspUI.compFirst = 0;
    markParsePending();
    return true;
  }
  // Closes only a popup that the application opened; one with server items stays for lspAfterType
  // to deal with.
  if (lspUI.compOpen && lspUI.compApp) closeCompletion();
  return false;
}

void Editor::closeCompletion() {
  lspUI.compOpen = false;
  lspUI.compItems.clear();
  lspUI.compSel = 0;
  lspUI.compFirst = 0;
  lspUI.compApp = false;
  lspUI.compEnd = 0;
  // A reply still on its way must not open the popup again after an explicit close.
  lspUI.compReqID = 0;
}

// Moves the visible window just far enough: with compFirst 0, selecting item 8 sets compFirst to 8
// - 8 + 1 = 1.
void Editor::ensureCompletionVisible() {
  if (lspUI.compSel < lspUI.compFirst) lspUI.compFirst = lspUI.compSel;
  if (lspUI.compSel >= lspUI.compFirst + kPopupRows) lspUI.compFirst = lspUI.compSel - kPopupRows + 1;
}

// Returns true when the popup has used the key. On false the key is left to the caller.
bool Editor::handleCompletionKey(input::Key key, input::Mod) {
  using input::Key;
  const int64_t n = static_cast<int64_t>(lspUI.compItems.size());
  if (n == 0) {
    closeCompletion();
    return false;
  }
  switch (key) {
    case Key::Up:
      // Adding n keeps the remainder from going negative: with 5 items, going up from 0 gives 4.
      lspUI.compSel = (lspUI.compSel - 1 + n) % n;
      ensureCompletionVisible();
      return true;
    case Key::Down:
      lspUI.compSel = (lspUI.compSel + 1) % n;
      ensureCompletionVisible();
      return true;
    case Key::Left:
    case Key::Right:
    case Key::Home:
    case Key::End:
      // These keys move the caret away from the completed word, so the popup closes, yet false
      // lets the key still do its normal work.
      closeCompletion();
      return false;
    case Key::Backspace: {
      // Read before the deletion, so the choice below depends on who filled the popup when the key
      // was pressed. The text is changed first, so that the new lookup sees the shortened word.
      const bool app = lspUI.compApp;
      backspace();
      if (app) {
        suggestAfterEdit();
      } else if (lspUI.compAnchor < caret) {
        // With server items the popup is kept only while part of the word remains in front of the
        // caret.
        requestCompletion();
      } else {
        closeCompletion();
      }
      return true;
    }
    case Key::Enter:
    case Key::Tab:
      acceptCompletion();
      return true;
    case Key::Escape:
      closeCompletion();
      return true;
    default:
      return false;
  }
}

void Editor::acceptCompletion() {
  const int64_t n = static_cast<int64_t>(lspUI.compItems.size());
  if (lspUI.compSel < 0 || lspUI.compSel >= n) {
    closeCompletion();
    return;
  }
  // The item is copied and the range worked out before closeCompletion, which empties the list and
  // resets compEnd.
  const Suggestion item = lspUI.compItems[static_cast<size_t>(lspUI.compSel)];
  // The application names the end of its range, while server items replace everything from the
  // anchor to the current caret.
  const int64_t end = clampOffset(lspUI.compApp ? lspUI.compEnd : caret);
  const int64_t start = std::min(clampOffset(lspUI.compAnchor), end);
  closeCompletion();
  extra.clear();
  lastMerge = editorMerge::None;
  // An item without insert text inserts its label.
  applyEdit(start, end - start, item.Insert.empty() ? item.Label : item.Insert, editorMerge::None);
  lastMerge = editorMerge::None;
  ensureCaretVisible();
}

// Used for both painting and mouse hits, so the two agree on where the rows are. It hangs below
// the row of the anchor rather than the caret, so the popup does not wander as the word grows.
// With 8 or more items the height is 8 * 22 = 176.
render::Rect Editor::completionRect() {
  const render::Rect cv = contentViewport();
  const int64_t anchor = clampOffset(lspUI.compAnchor);
  const int64_t row = rowOfByte(anchor);
  float x = cv.X + gutterW + textPad - ScrollX + xInRow(anchor);
  float y = static_cast<float>(row + 1) * lineH + cv.Y - ScrollPx;
  const float h =
      kPopupRowH * static_cast<float>(std::min<int64_t>(
                       static_cast<int64_t>(lspUI.compItems.size()), kPopupRows));
  keepInWindow(x, y, kPopupW, h);
  return {x, y, kPopupW, h};
}

void Editor::paintCompletion(render::DrawList& dl, shape::TextEngine* te,
                             const theme::Theme& th) {
  const render::Rect r = completionRect();
  drawPanel(dl, th, r.X, r.Y, r.W, r.H);
  // The clip lies 1 pixel inside the panel, so long labels do not paint over the border.
  dl.PushClip({r.X + 1, r.Y + 1, r.W - 2, r.H - 2});
  const float lh = te->MetricsMono().LineHeight;
  const int64_t n = static_cast<int64_t>(lspUI.compItems.size());
  for (int64_t i = lspUI.compFirst; i < std::min(n, lspUI.compFirst + kPopupRows); i++) {
    const Suggestion& it = lspUI.compItems[static_cast<size_t>(i)];
    const float ry = r.Y + kPopupRowH * static_cast<float>(i - lspUI.compFirst);
    if (i == lspUI.compSel) dl.AddRoundedRect(r.X, ry, r.W, kPopupRowH, kSelRadius, th.Selected);
    const float top = ry + (kPopupRowH - lh) * 0.5f;
    te->DrawStringTopMonoAt(dl, it.Label, r.X + kPopupInset, top, th.Foreground, 0);
    if (!it.Detail.empty()) {
      const float dw = te->MeasureMono(it.Detail).Width;
      // The detail is shown only if it takes up at most half the width, 170 of 340. A longer one
      // is left out rather than cut.
      if (dw <= r.W * 0.5f) {
        te->DrawStringTopMonoAt(dl, it.Detail, r.X + r.W - dw - kPopupInset, top,
                                th.ForegroundMuted, 0);
      }
    }
  }
  dl.PopClip();
}

void Editor::LSPOverlayMouse(layout::Element&, input::Mouse& m) {
  if (!lspUI.compOpen) return;
  const render::Rect r = completionRect();
  if (m.X >= r.X && m.X <= r.X + r.W && m.Y >= r.Y && m.Y <= r.Y + r.H) {
    // Consumed anywhere over the popup, even without a click, so the event is marked as used
    // before any row is looked up.
    m.Consumed = true;
    // 50 pixels below the top is row 2 (50 / 22), to which the first visible item is added.
    const int64_t i = static_cast<int64_t>((m.Y - r.Y) / kPopupRowH) + lspUI.compFirst;
    if (i >= 0 && i < static_cast<int64_t>(lspUI.compItems.size())) {
      lspUI.compSel = i;
      // Moving over a row only selects it; releasing the button accepts it.
      if (m.Released) acceptCompletion();
    }
    return;
  }
  // A press outside closes the popup but is not consumed here.
  if (m.Pressed) closeCompletion();
}

void Editor::PaintLSPOverlay(render::DrawList& dl, shape::TextEngine* engine) {
  shape::TextEngine* te = frameText() != nullptr ? frameText() : engine;
  const theme::Theme* th = theme::Current();
  if (te == nullptr || th == nullptr) return;
  if (lspUI.compOpen) {
    paintCompletion(dl, te, *th);
    // An open popup takes precedence, so the tooltip is not drawn along with it.
    return;
  }
  if (!lspUI.hoverDiags.empty() || lspUI.hoverCardOK ||
      !base::TrimSpace(lspUI.hoverText).empty()) {
    paintTooltip(dl, te, *th);
  }
}

// --- Hover.

bool Editor::hoverableAt(float x, float y) const {
  const render::Rect cv = contentViewport();
  if (!(x >= cv.X && x <= cv.X + cv.W && y >= cv.Y && y <= cv.Y + cv.H)) return false;
  const float vx = viewport ? viewport->Frame.X : 0;
  // The gutter is left out, as there is no text to look up there.
  return x >= vx + gutterW;
}

std::optional<HoverCard> Editor::hoverCardAt(int64_t offset) {
  if (!HoverInfo) return std::nullopt;
  std::optional<HoverCard> c = HoverInfo(std::string(pt.Bytes()), offset);
  // A card with neither title nor body counts as no card, so no empty tooltip appears.
  if (c && (!c->Title.empty() || !c->Body.empty())) return c;
  return std::nullopt;
}

void Editor::clearHover() {
  closeHoverCode();
  lspUI.hoverText.clear();
  lspUI.hoverDiags.clear();
  lspUI.hoverCardOK = false;
  // Without a recorded time, the next trackHover starts the delay afresh, even if the mouse is at
  // the same place.
  lspUI.hovMoved.reset();
  lspUI.hovRequested = false;
}

// Runs every update as a small state machine: leaving the text or opening the popup clears
// everything, a movement restarts the delay, and after the delay one lookup is made, which
// hovRequested keeps from repeating until the mouse moves again.
void Editor::trackHover(input::Mouse* mouse) {
  if (mouse == nullptr || lspUI.compOpen || !hoverableAt(mouse->X, mouse->Y)) {
    clearHover();
    return;
  }
  lspState& s = lspUI;
  if (mouse->X != s.hovMouseX || mouse->Y != s.hovMouseY || !s.hovMoved) {
    s.hovMouseX = mouse->X;
    s.hovMouseY = mouse->Y;
    s.hovMoved = now();
    s.hovRequested = false;
    s.hoverText.clear();
    s.hoverDiags.clear();
    s.hoverCardOK = false;
    closeHoverCode();
    return;
  }
  if (s.hovRequested || now() - *s.hovMoved < kHoverDelay) return;
  // Saved and restored around offsetAtPoint, so that merely hovering does not disturb the goal
  // kept for the caret.
  const float keepGoal = goalX;
  const bool keepSet = goalSet;
  const int64_t off = offsetAtPoint(mouse->X, mouse->Y);
  goalX = keepGoal;
  goalSet = keepSet;
  // Diagnostics and the application's card are available at once and show in the tooltip straight
  // away. The server's text is only requested here and joins them later through setHoverText.
  s.hoverDiags = diagnosticsAt(off);
  if (std::optional<HoverCard> c = hoverCardAt(off)) {
    s.hoverCard = *c;
    s.hoverCardOK = true;
  } else {
    s.hoverCardOK = false;
  }
  if (lsp) s.hoverReqID = lsp->Hover(lspPos(off));
  s.hovRequested = true;
  // The tooltip is placed from this resting point.
  s.hoverX = mouse->X;
  s.hoverY = mouse->Y;
}

// Tells how long until the hover needs another update, and whether it needs one at all. Unfinished
// code highlighting asks for 16 ms; a resting mouse asks for the rest of the delay, so 300 ms
// after 200 have passed, and never less than 0.
std::pair<base::Duration, bool> Editor::lspHoverWake() const {
  if (lspUI.hoverCode && !lspUI.hoverCode->done) return {kHoverCodePoll, true};
  if (!lspUI.hovMoved || lspUI.hovRequested) return {base::Duration(0), false};
  const auto since = std::chrono::duration_cast<base::Duration>(now() - *lspUI.hovMoved);
  return {std::max(base::Duration(0), std::chrono::duration_cast<base::Duration>(kHoverDelay) - since),
          true};
}

void Editor::setHoverText(std::string text) {
  // Closes the highlighter of the previous text first, since its tokens would not fit the new
  // code.
  closeHoverCode();
  lspUI.hoverText = std::move(text);
  hoverDocResult d = hoverDoc(lspUI.hoverText);
  if (d.code.empty()) return;
  std::unique_ptr<highlight::Highlighter> h;
  if (!d.lang.empty()) {
    if (std::optional<highlight::Factory> f = highlight::ByName(d.lang)) h = (*f)();
  }
  // If the fence names no known language, the document's own path decides. With no highlighter at
  // all the code is shown plain.
  if (!h) h = highlight::ForPath(Path);
  if (!h) return;
  // Starts on the joined code of all fenced blocks. pollHoverCode picks up the tokens, whose
  // offsets count from the start of that joined text.
  h->Update(d.code);
  lspUI.hoverCode = std::make_unique<ui::hoverCode>();
  lspUI.hoverCode->hl = std::move(h);
}

void Editor::pollHoverCode() {
  hoverCode* c = lspUI.hoverCode.get();
  if (c == nullptr || c->done) return;
  if (std::optional<highlight::Tokens> t = c->hl->Poll()) {
    c->toks = std::move(*t);
    c->done = true;
    // The tokens are final, so the highlighter is released at once. closeHoverCode therefore
    // checks hl for null before closing it.
    c->hl->Close();
    c->hl.reset();
  }
}

void Editor::closeHoverCode() {
  if (lspUI.hoverCode && lspUI.hoverCode->hl) lspUI.hoverCode->hl->Close();
  lspUI.hoverCode.reset();
}

// Splits the text into display lines, drops the fence lines and gathers the fenced code in one
// string. For a "cpp" fence around "int a;" and "int b;" the code is "int a;\nint b;\n" and the
// lines have offsets 0 and 7.
hoverDocResult hoverDoc(std::string_view text) {
  hoverDocResult out;
  bool open = false;
  bool langTaken = false;
  for (const std::string& line : base::Split(text, "\n")) {
    const std::string_view t = trimRightBlank(line);
    const std::string_view s = base::TrimSpace(t);
    if (s.substr(0, 3) == "```") {
      // Only the first opening fence sets the language, even if it names none, because all blocks
      // are highlighted together.
      if (!open && !langTaken) {
        out.lang = std::string(base::TrimSpace(s.substr(3)));
        langTaken = true;
      }
      open = !open;
      continue;
    }
    // Skips blank lines at the top and lines beyond the limit. The loop goes on instead of
    // stopping, so a fence further down can still supply the language.
    if ((s.empty() && out.lines.empty()) || out.lines.size() >= kHoverLines) continue;
    out.lines.push_back({std::string(t), {}, open, static_cast<int64_t>(out.code.size())});
    if (open) {
      out.code.append(t);
      out.code.push_back('\n');
    }
  }
  while (!out.lines.empty() && base::TrimSpace(out.lines.back().text).empty()) out.lines.pop_back();
  return out;
}

// Orders the parts as card, diagnostics, then server text, with blank lines between them.
std::vector<tipLine> Editor::tooltipLines(const theme::Theme& th) const {
  std::vector<tipLine> out;
  const bool textShown = !base::TrimSpace(lspUI.hoverText).empty();
  if (lspUI.hoverCardOK) {
    if (!lspUI.hoverCard.Title.empty()) out.push_back({lspUI.hoverCard.Title, th.Info, false, 0});
    for (const std::string& l : base::Split(lspUI.hoverCard.Body, "\n")) {
      out.push_back({std::string(l), th.Foreground, false, 0});
    }
    if (!lspUI.hoverDiags.empty() || textShown) out.push_back({"", th.Foreground, false, 0});
  }
  for (const diagSpan& d : lspUI.hoverDiags) {
    const render::Color c = d.sev < 2 ? th.Error : th.Warning;
    for (const std::string& l : base::Split(d.msg, "\n")) {
      out.push_back({std::string(trimRightBlank(l)), c, false, 0});
    }
  }
  // Parses the same text as setHoverText did, so the line offsets fit the tokens made there.
  hoverDocResult doc = hoverDoc(lspUI.hoverText);
  if (!doc.lines.empty() && !out.empty()) out.push_back({"", th.Foreground, false, 0});
  for (tipLine& l : doc.lines) {
    l.col = th.Foreground;
    out.push_back(std::move(l));
  }
  return out;
}

namespace {

float drawCodeLine(render::DrawList& dl, shape::TextEngine* te, const theme::Theme& th,
                   std::string_view line, int64_t off, const highlight::Tokens& toks, float x,
                   float y) {
  const int64_t end = off + static_cast<int64_t>(line.size());
  // Finds the first token that ends behind the start of the line, which requires tokens in
  // ascending order. A token begun on an earlier line is included.
  auto it = std::upper_bound(toks.begin(), toks.end(), off,
                             [](int64_t o, const highlight::Token& t) { return o < t.End; });
  int64_t pos = off;
  // Draws the bytes from a to b and moves x on by the drawn width. Empty or reversed ranges are
  // skipped, so the loop below need not check for them.
  auto piece = [&](int64_t a, int64_t b, render::Color c) {
    if (b <= a) return;
    x += te->DrawStringTopMonoAt(
        dl, line.substr(static_cast<size_t>(a - off), static_cast<size_t>(b - a)), x, y, c, 0);
  };
  for (; it != toks.end() && it->Start < end; ++it) {
    const int64_t s = std::max(it->Start, off);
    // Text between tokens is drawn in the foreground colour. For the line at 7 with a token 7 to
    // 10, nothing comes first, 7 to 10 gets its colour and 10 to 13 is drawn after the loop. As
    // pos only grows, overlapping tokens do not draw text twice.
    piece(pos, s, th.Foreground);
    pos = std::max(pos, s);
    const int64_t e = std::min(it->End, end);
    piece(pos, e, th.SyntaxColor(it->Class));
    pos = std::max(pos, e);
  }
  piece(pos, end, th.Foreground);
  return x;
}

}  // namespace

void Editor::paintTooltip(render::DrawList& dl, shape::TextEngine* te, const theme::Theme& th) {
  const std::vector<tipLine> lines = tooltipLines(th);
  if (lines.empty()) return;
  const float lh = te->MetricsMono().LineHeight;
  float w = 0;
  for (const tipLine& l : lines) w = std::max(w, te->MeasureMono(l.text).Width);
  w += 2 * kTipPad;
  // Padding on both sides plus one row per line: 3 lines of height 20 give 16 + 60 = 76.
  const float h = 2 * kTipPad + static_cast<float>(lines.size()) * lh;
  float x = lspUI.hoverX + kTipDX;
  float y = lspUI.hoverY + kTipDY;
  keepInWindow(x, y, w, h);
  drawPanel(dl, th, x, y, w, h);
  dl.PushClip({x, y, w, h});
  const hoverCode* code = lspUI.hoverCode.get();
  // Until the tokens are there, code lines are drawn in their plain colour, so the tooltip need
  // not wait for the highlighter.
  const bool toksReady = code != nullptr && code->done && !code->toks.empty();
  for (size_t i = 0; i < lines.size(); i++) {
    const tipLine& l = lines[i];
    const float ly = y + kTipPad + static_cast<float>(i) * lh;
    if (l.code && toksReady) {
      drawCodeLine(dl, te, th, l.text, l.off, code->toks, x + kTipPad, ly);
    } else {
      te->DrawStringTopMonoAt(dl, l.text, x + kTipPad, ly, l.col, 0);
    }
  }
  dl.PopClip();
}

}  // namespace zelk::ui
