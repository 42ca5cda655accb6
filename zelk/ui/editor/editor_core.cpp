// The code editor's record: construction, options, the package defaults, the gutter width, the
// per-frame Update and Layout, the wake-up time, and the hook-up to the highlighter.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "zelk/input/mouse.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/editor/editor.hpp"

namespace zelk::ui {

// Builds code editors from text and a highlighter, then keeps their derived sizes, scroll offsets
// and colours current frame by frame. The factories go through one build step that applies
// defaults, then options, then fills the buffer before measuring what depends on it. Layout runs
// Update first, so the wake-up times and overlays it handles afterwards see settled state. Many
// changes just raise flags such as contentSizeDirty and revealCaret, which Update acts on in a
// fixed order. Highlighting results are polled for: sending text or a range opens a time window in
// which extra frames are requested until tokens arrive.
bool DefaultSoftWrap = false;
bool DefaultWrapWords = true;
int64_t DefaultUndoSteps = 1000;
int64_t DefaultUndoBytes = 33554432;
bool DefaultLineNumbers = true;
bool DefaultAutoCloseBrackets = true;
bool DefaultAutoCloseQuotes = false;
bool DefaultIndentSpaces = false;
AutoIndent DefaultAutoIndent = AutoIndentDefault;
bool DefaultScrollPastEnd = false;
bool DefaultMinimap = false;

namespace {

constexpr float kFoldColumnW = 16;
constexpr float kGutterDefaultW = 52;
constexpr int64_t kHighlightFirstLines = 400;
// Bounds the polling after a submission: if no tokens have come by then, AnimationWait stops
// asking for frames on the parser's account.
constexpr auto kParseWindow = std::chrono::milliseconds(1500);
constexpr base::Duration kBlinkHalf = std::chrono::milliseconds(500);
constexpr base::Duration kMinWake = std::chrono::milliseconds(16);
constexpr base::Duration kParseWake = std::chrono::milliseconds(100);

// Counts decimal digits by repeated division, so 100 gives 3. Zero gives 1, as the count starts
// there.
int64_t digitsOf(int64_t n) {
  int64_t d = 1;
  while (n >= 10) {
    n /= 10;
    d++;
  }
  return d;
}

// UTF-8 continuation bytes have 10 as their top two bits. In é, stored as C3 A9, A9 matches and
// the leading C3 does not.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

EditorOption WithSoftWrap(bool on) {
  return [on](Editor& e) {
    e.SoftWrap = on;
    // Records an explicit choice, which stops followDefaults from overwriting it with
    // DefaultSoftWrap on the next frame.
    e.wrapSet = true;
  };
}
EditorOption WithReadOnly() {
  return [](Editor& e) { e.readOnly = true; };
}
// Takes effect only when the content was passed as a non-null shared pointer; with a plain view,
// build ignores the flag.
EditorOption WithSharedContent() {
  return [](Editor& e) { e.shareContent = true; };
}
EditorOption WithoutGutter() {
  return [](Editor& e) { e.noGutter = true; };
}

TimePoint Editor::now() { return frameNow(); }

Editor::Editor(std::string path, std::unique_ptr<highlight::Highlighter> h)
    : Path(std::move(path)), hl(std::move(h)) {
  // A null highlighter becomes a no-op one, so the other methods can call through hl without
  // checking it.
  if (!hl) hl = highlight::NewNoop();
}

Editor::~Editor() {
  // Close may already have closed the highlighter; the flag prevents a second call.
  if (hl && !closed) hl->Close();
}

namespace {

EditorPtr makeEditor(std::string path, std::string_view content,
                     std::shared_ptr<const std::string> shared,
                     std::unique_ptr<highlight::Highlighter> hl, std::vector<EditorOption> opts) {
  EditorPtr e(new Editor(std::move(path), std::move(hl)));
  e->build(content, std::move(shared), std::move(opts));
  return e;
}

}  // namespace

EditorPtr NewEditor(std::string_view content, std::unique_ptr<highlight::Highlighter> hl,
                    std::vector<EditorOption> opts) {
  return makeEditor("", content, nullptr, std::move(hl), std::move(opts));
}
EditorPtr NewEditor(std::shared_ptr<const std::string> content,
                    std::unique_ptr<highlight::Highlighter> hl, std::vector<EditorOption> opts) {
  // The view is taken before the pointer is moved on, and stays valid because the moved pointer
  // still owns the string. A null pointer gives an empty document.
  const std::string_view v = content ? std::string_view(*content) : std::string_view();
  return makeEditor("", v, std::move(content), std::move(hl), std::move(opts));
}
EditorPtr NewEditorFor(std::string path, std::string_view content,
                       std::vector<EditorOption> opts) {
  // The path has to be read here, since the next statement moves it away.
  auto hl = highlight::ForPath(path);
  return makeEditor(std::move(path), content, nullptr, std::move(hl), std::move(opts));
}
EditorPtr NewEditorFor(std::string path, std::shared_ptr<const std::string> content,
                       std::vector<EditorOption> opts) {
  auto hl = highlight::ForPath(path);
  const std::string_view v = content ? std::string_view(*content) : std::string_view();
  return makeEditor(std::move(path), v, std::move(content), std::move(hl), std::move(opts));
}

// Without an engine the old metrics stay. The engine's tab width is used only while tabSet is 0,
// so a width chosen through SetTabWidth survives a font change.
void Editor::takeMetrics(shape::TextEngine* te) {
  if (te == nullptr) return;
  fontGen = te->FontGen();
  lineH = te->MetricsMono().LineHeight;
  cellW = te->LineMonoTabs("n", 0).Width;
  if (tabSet == 0) tabW = te->TabWidth();
}

void Editor::build(std::string_view content, std::shared_ptr<const std::string> shared,
                   std::vector<EditorOption> opts) {
  takeMetrics(frameText());
  blinkStart = now();
  textPad = 8;
  WrapWords = DefaultWrapWords;
  SoftWrap = DefaultSoftWrap;
  undoMaxSteps = DefaultUndoSteps;
  undoMaxBytes = DefaultUndoBytes;
  wrapFull = true;
  contentSizeDirty = true;
  // Options run after the defaults are copied in, so they override them, and before the buffer and
  // gutter are made, which read shareContent and noGutter.
  for (auto& o : opts) {
    if (o) o(*this);
  }
  // The buffer first: the gutter counts its lines.
  if (shareContent && shared) {
    pt = text::PieceTable::NewShared(std::move(shared));
  } else {
    pt = text::PieceTable::New(content);
  }
  gutterW = wantGutterW();

  viewport = layout::New(layout::Style{});
  viewport->Style.Grow = 1;
  viewport->Style.Shrink = 1;
  viewport->Style.MinWidth = 0;
  viewport->Style.MinHeight = 0;
  viewport->Clip = true;
  // The callbacks hold a bare this, so they are valid only while the editor lives.
  viewport->Paint = [this](render::DrawList& dl, shape::TextEngine* te) { paint(dl, te); };
  viewport->OnMouse = [this](layout::Element& el, input::Mouse& m) { onMouse(el, m); };
  // The bars receive the addresses of the editor's own offset and size fields, so those fields
  // must stay in place as long as the bars exist.
  vbar = std::make_unique<Scrollbar>(AxisVertical, &ScrollPx, &ContentHeight, 14);
  hbar = std::make_unique<Scrollbar>(AxisHorizontal, &ScrollX, &ContentWidth, 14);
  host = layout::New(layout::Style{});
  host->Style.Grow = 1;
  host->Style.Shrink = 1;
  host->Style.MinWidth = 0;
  host->Style.MinHeight = 0;
  host->Add({viewport, vbar->Box(), hbar->Box()});

  if (auto* rh = dynamic_cast<highlight::RangeHighlighter*>(hl.get())) {
    const int64_t n = std::min<int64_t>(kHighlightFirstLines, pt.LineCount() - 1);
    hlLo = 0;
    hlHi = pt.LineStart(n) + pt.LineLen(n);
    hlRangeSet = true;
    rh->SetRange(hlLo, hlHi);
  }
  hl->Update(pt.Bytes());
  markParsePending();
}

// With 100 lines, a minimum of 2 digits, padding 4 and cells 10 wide, the result is 3 * 10 + 2 * 4
// + 16 = 54. Without a spec it is 52 + 16 = 68. The width depends on the line count, so an edit
// that adds a digit widens the gutter.
float Editor::wantGutterW() const {
  if (noGutter || !DefaultLineNumbers) return 0;
  float w = kGutterDefaultW;
  if (gutter) {
    const int64_t minDigits = gutter->MinDigits > 0 ? gutter->MinDigits : 2;
    const int64_t digits = std::max(minDigits, digitsOf(pt.LineCount()));
    float pad = gutter->Padding;
    if (pad <= 0) pad = theme::Current() != nullptr ? theme::Current()->Spacing.S : 0;
    w = static_cast<float>(digits) * cellW + 2 * pad;
  }
  return w + kFoldColumnW;
}

void Editor::markParsePending() {
  // Plain text has no result to wait for, so it opens no window and causes no parse wake-ups.
  if (dynamic_cast<highlight::Noop*>(hl.get()) != nullptr) return;
  parseUntil = now() + kParseWindow;
}

void Editor::MarkSaved() {
  // Undo can return to this point: after saving "a" and typing "b", one Undo makes the editor
  // unmodified again.
  savedID = topID();
  modified = false;
  // The next typed character starts a new record, so undo can come back to this state.
  lastMerge = editorMerge::None;
}

// Without a setting of its own the editor reads the default on each call, so a changed default
// applies at once.
bool Editor::IndentSpaces() const { return indentSet ? indentSpaces : DefaultIndentSpaces; }

void Editor::SetGutter(const GutterSpec& spec) {
  gutter = spec;
  const float w = wantGutterW();
  if (w != gutterW) {
    gutterW = w;
    contentSizeDirty = true;
  }
}

void Editor::SetTabWidth(int64_t n) {
  // Zero and negative widths both mean the engine's own tab width.
  n = std::max<int64_t>(n, 0);
  if (n == tabSet) return;
  tabSet = n;
  if (n > 0) {
    tabW = n;
  } else if (shape::TextEngine* te = frameText()) {
    tabW = te->TabWidth();
  }
  // Tabs take part in where rows break, so a new width can change the wrapping of lines that were
  // not edited.
  wrapFull = true;
  contentSizeDirty = true;
}

void Editor::SetScrollbars(int64_t mode) {
  vbar->SetMode(mode);
  hbar->SetMode(mode);
}

bool Editor::Contains(float x, float y) const {
  if (!host) return false;
  const render::Rect& f = host->Frame;
  // A frame with no size contains nothing; the inclusive comparison below would otherwise accept
  // its corner point.
  if (f.W <= 0 && f.H <= 0) return false;
  return x >= f.X && x <= f.X + f.W && y >= f.Y && y <= f.Y + f.H;
}

bool Editor::HighlightOversize() {
  if (auto* s = dynamic_cast<highlight::SizeLimited*>(hl.get())) return s->Oversize();
  return false;
}

void Editor::HighlightAnyway() {
  auto* s = dynamic_cast<highlight::SizeLimited*>(hl.get());
  if (s == nullptr) return;
  s->SetMaxBytes(std::numeric_limits<int64_t>::max());
  // Raising the limit alone does not resubmit anything, so the text is sent again.
  hl->Update(pt.Bytes());
  markParsePending();
}

void Editor::Focus() {
  focused = true;
  blinkStart = now();
}

void Editor::Blur() {
  focused = false;
  dragging = false;
  menu.close();
  findBlur();
}

// Compares the package defaults with the editor's state each frame, so assigning to one of those
// variables reaches live editors without any notification.
void Editor::followDefaults() {
  const float w = wantGutterW();
  if (w != gutterW) {
    gutterW = w;
    contentSizeDirty = true;
  }
  float past = 0;
  // The extra room is one line less than the view, enough to scroll the last line to the top: 160
  // high with 16 high lines gives 144.
  if (DefaultScrollPastEnd && !noGutter && viewport) past = std::max(0.f, viewport->Frame.H - lineH);
  if (past != pastEndH) contentSizeDirty = true;
  if (!wrapSet) setSoftWrap(DefaultSoftWrap);
}

void Editor::Update(input::Mouse* mouse) {
  if (shape::TextEngine* te = frameText()) {
    // A cell width of zero or less means nothing usable was measured yet, for instance when no
    // engine was there at construction.
    if (te->FontGen() != fontGen || cellW <= 0) {
      takeMetrics(te);
      wrapFull = true;
      contentSizeDirty = true;
    }
  }
  followDefaults();
  if (SoftWrap) {
    // Wrapping follows the viewport width, so a resize must trigger a recompute even if neither
    // text nor font changed.
    const float w = scrollMetrics().viewW;
    if (w != lastWrapW) {
      lastWrapW = w;
      contentSizeDirty = true;
    }
  }
  if (auto got = hl->Poll()) {
    tokens = std::move(*got);
    // The result closes the parse window, which ends the frequent wake-ups before their time
    // limit.
    parseUntil = TimePoint{};
    tokensFresh = true;
  }
  lspPoll(mouse);
  // Sizes are settled before the scroll steps below, which would otherwise work from the previous
  // content.
  if (contentSizeDirty) recomputeContentSize();
  restoreScrollAnchor();
  if (revealCaret) {
    revealCaret = false;
    ensureCaretVisible();
  }
  if (mouse != nullptr) {
    const scrollNeeds n = scrollMetrics();
    // The bars are placed before they see the mouse, so a press is tested against the current
    // layout.
    syncScrollbarLayout(n.needV, n.needH);
    const render::Rect cv = contentViewport();
    vbar->Update(mouse, cv);
    hbar->Update(mouse, cv);
  }
  // Clamping follows the reveal and the bars, both of which can move the offsets. The highlight
  // range comes last because it is derived from the final position.
  clampScroll();
  updateSearch();
  syncHighlightRange();
}

layout::ElementPtr Editor::Layout(Ctx& ctx) {
  // shared_from_this requires that a shared pointer owns the editor, so editors must be created
  // through the factories.
  if (FocusScope* f = ctx.Focus()) f->Add(shared_from_this());
  Update(ctx.Mouse());
  // New colours show without waiting for input (no wake-up is asked for once parsing ended).
  if (tokensFresh) {
    tokensFresh = false;
    ctx.MarkNeedsPaint();
  }
  // A reveal still queued after Update needs another frame; revealWoke keeps the request from
  // being repeated on each Layout.
  if (revealCaret && !revealWoke) {
    revealWoke = true;
    ctx.Invalidate();
  }
  const render::Rect& vf = viewport->Frame;
  vbar->tick(&ctx, vf.X, vf.Y, vf.W, vf.H);
  hbar->tick(&ctx, vf.X, vf.Y, vf.W, vf.H);
  findLayout(ctx);
  const auto [d, wanted] = AnimationWait();
  if (wanted) ctx.Animate(d);
  if (const auto [md, mw] = markWake(); mw) ctx.Animate(md);
  if (!lspOverlay) {
    lspOverlay = layout::New(layout::Box().Absolute(0, 0).Size(0, 0));
    lspOverlay->Overlay = true;
    // The editor owns the overlay, so a strong pointer in its callbacks would form a cycle and the
    // editor would never be destroyed.
    std::weak_ptr<Editor> self = weak_from_this();
    lspOverlay->Paint = [self](render::DrawList& dl, shape::TextEngine* te) {
      if (auto e = self.lock()) e->PaintLSPOverlay(dl, te);
    };
    lspOverlay->OnMouse = [self](layout::Element& el, input::Mouse& m) {
      if (auto e = self.lock()) e->LSPOverlayMouse(el, m);
    };
  }
  ctx.Overlay(lspOverlay);
  menu.layout(ctx);
  return host;
}

// Returns the time to the next needed frame and whether one is needed at all; when the second
// value is false, the duration is not used.
std::pair<base::Duration, bool> Editor::AnimationWait() const {
  if (foldAnimating()) return {kMinWake, true};
  const TimePoint t = now();
  const bool parsing = t < parseUntil;
  const auto [fd, findWants] = findWake();
  const auto [hoverIn, hoverWanted] = lspHoverWake();
  // A debounced search or a tooltip due in a moment still waits a frame: the floor comes last.
  auto floor = [this](base::Duration d) { return dragging ? d : std::max(d, kMinWake); };
  // Without focus there is no caret blink to serve, so an idle editor wakes just for a pending
  // search or hover.
  if (!focused && !parsing) {
    if (findWants && hoverWanted) return {floor(std::min(fd, hoverIn)), true};
    if (hoverWanted) return {floor(hoverIn), true};
    return {findWants ? floor(fd) : fd, findWants};
  }
  const auto since = std::chrono::duration_cast<base::Duration>(t - blinkStart);
  // Time left in the current half-second blink phase: 1200 ms after blinkStart, 200 ms of the
  // phase are gone and 300 remain. At 495 ms, 5 remain, which the floor raises to 16 unless a drag
  // is on.
  base::Duration d = kBlinkHalf - ((since % std::chrono::seconds(1)) % kBlinkHalf);
  if (dragging) d = std::min(d, kMinWake);
  if (parsing) d = std::min(d, kParseWake);
  if (findWants) d = std::min(d, fd);
  if (hoverWanted) d = std::min(d, hoverIn);
  return {floor(d), true};
}

// Covers the view with two screens of margin on either side. A 160 high view with 16 high rows
// counts as 12 rows, so scrolled to row 1000 it spans rows 976 to 1035, which are then mapped to
// text lines.
std::pair<int64_t, int64_t> Editor::visibleLineRange() {
  const float viewH = scrollMetrics().viewH;
  int64_t screen = 1;
  if (viewH > 0 && lineH > 0) screen = static_cast<int64_t>(viewH / lineH) + 2;
  int64_t first = 0;
  if (lineH > 0) first = std::max<int64_t>(0, static_cast<int64_t>(ScrollPx / lineH));
  // The wrap table is used only when it is filled and current; otherwise rows are counted by folds
  // alone.
  const bool wrapped = SoftWrap && rowPrefix.size() >= 2 && !wrapStale();
  const int64_t rows = wrapped ? rowPrefix.back() : foldRowCount();
  const int64_t lastRow = std::max<int64_t>(0, rows - 1);
  const int64_t r0 = std::min(std::max<int64_t>(0, first - 2 * screen), lastRow);
  const int64_t r1 = std::min(first + 3 * screen - 1, lastRow);
  int64_t l0 = 0;
  int64_t l1 = 0;
  if (wrapped) {
    l0 = rowOfVisual(r0);
    l1 = rowOfVisual(r1);
  } else {
    l0 = foldLineOfRow(r0);
    l1 = foldLineOfRow(r1);
  }
  const int64_t lastLine = pt.LineCount() - 1;
  l0 = std::clamp<int64_t>(l0, 0, lastLine);
  l1 = std::clamp<int64_t>(l1, l0, lastLine);
  return {l0, l1};
}

void Editor::syncHighlightRange() {
  auto* rh = dynamic_cast<highlight::RangeHighlighter*>(hl.get());
  if (rh == nullptr) return;
  const auto [l0, l1] = visibleLineRange();
  const int64_t lo = pt.LineStart(l0);
  const int64_t hi = pt.LineStart(l1) + pt.LineLen(l1);
  if (hlRangeSet && hlLo <= lo && hi <= hlHi) return;
  hlLo = lo;
  hlHi = hi;
  hlRangeSet = true;
  rh->SetRange(lo, hi);
  markParsePending();
}

void Editor::SetText(std::string_view text) {
  // Equal text returns early, so neither the revision nor the undo history changes.
  if (readOnly || pt.Equal(text)) return;
  extra.clear();
  const int64_t keep = caret;
  applyEdit(0, pt.Len(), text, editorMerge::None);
  lastMerge = editorMerge::None;
  // The old offset is cut to the new length and moved to a character start: offset 2 in "aéz"
  // falls inside é and becomes 1.
  caret = clampOffset(std::min<int64_t>(keep, pt.Len()));
  selAnchor = -1;
  ensureCaretVisible();
}

// Replaces just the stretch between the common prefix and suffix, so the caret, selection and
// scroll position outside it survive a reload, and undo records a small change.
void Editor::ApplyText(std::string_view text) {
  if (readOnly || pt.Equal(text)) return;
  extra.clear();
  const std::string_view old = pt.Bytes();
  const int64_t oldLen = static_cast<int64_t>(old.size());
  const int64_t newLen = static_cast<int64_t>(text.size());
  int64_t p = 0;
  const int64_t most = std::min(oldLen, newLen);
  while (p < most && old[p] == text[p]) p++;
  // The suffix may use only what the prefix left over, or the two would overlap: from "aa" to
  // "aaa" the prefix takes 2, the suffix 0, and one "a" is inserted at 2.
  int64_t s = 0;
  while (s < most - p && old[oldLen - 1 - s] == text[newLen - 1 - s]) s++;
  while (p > 0 && p < oldLen && isContinuation(old[p])) p--;
  while (s > 0 && isContinuation(old[oldLen - s])) s--;
  // Both cuts have been moved off continuation bytes. Changing é to è, C3 A9 to C3 A8, shares the
  // first byte, yet the whole character is replaced.
  const int64_t oldEnd = oldLen - s;
  const int64_t newEnd = newLen - s;
  const int64_t delta = newLen - oldLen;
  // Offsets up to the change stay, those inside it go to the end of the new text, and later ones
  // shift by the length difference. With "BETAS" replaced by "b", a caret two bytes into the word
  // lands just after the "b".
  auto mapOff = [&](int64_t o) {
    if (o <= p) return o;
    if (o < oldEnd) return newEnd;
    return o + delta;
  };
  const int64_t c = mapOff(caret);
  const int64_t a = selAnchor >= 0 ? mapOff(selAnchor) : -1;
  const float keepScroll = ScrollPx;
  applyEdit(p, oldEnd - p, text.substr(p, newEnd - p), editorMerge::None);
  lastMerge = editorMerge::None;
  caret = clampOffset(c);
  selAnchor = a >= 0 ? clampOffset(a) : -1;
  ScrollPx = keepScroll;
  // The edit queued a reveal of the caret; the scroll position stays as it was instead.
  revealCaret = false;
  revealCenter = false;
}

void Editor::Repath(std::string path) {
  if (path == Path) return;
  Path = std::move(path);
  // Closed explicitly before the assignment below destroys it.
  hl->Close();
  hl = highlight::ForPath(Path);
  if (!hl) hl = highlight::NewNoop();
  // The old tokens came from the previous highlighter and would colour the text until new ones
  // arrived.
  tokens.clear();
  hlRangeSet = false;
  if (auto* rh = dynamic_cast<highlight::RangeHighlighter*>(hl.get())) {
    auto [l0, l1] = visibleLineRange();
    // Extends the range to at least 400 lines past its first line, capped at the last line of the
    // text.
    l1 = std::min(std::max(l1, l0 + kHighlightFirstLines), pt.LineCount() - 1);
    hlLo = pt.LineStart(l0);
    hlHi = pt.LineStart(l1) + pt.LineLen(l1);
    hlRangeSet = true;
    rh->SetRange(hlLo, hlHi);
  }
  hl->Update(pt.Bytes());
  markParsePending();
  if (lsp) {
    lspCloseDoc();
    SetDiagnostics({});
  }
  lspOpened = false;
}

void Editor::Close() {
  // The flag lets the highlighter be closed once, however often Close runs, and makes the
  // destructor skip it.
  if (!closed) hl->Close();
  closeHoverCode();
  lspCloseDoc();
  closed = true;
  lspOpened = true;
}

}  // namespace zelk::ui
