// The single-line view of a text input: per-frame layout and blink, geometry between x positions
// and byte offsets, horizontal scroll, the mouse, and painting.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "base/utf8.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/core/interact.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/text_input/words.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace zelk::ui {
namespace {

constexpr std::string_view kBullet = "\xe2\x80\xa2";  // "•"
constexpr std::string_view kReplacement = "\xef\xbf\xbd";
constexpr auto kBlink = std::chrono::milliseconds(500);
constexpr auto kMultiClick = std::chrono::milliseconds(400);
// Values longer than this are measured and drawn in pieces.
constexpr size_t kChunkAbove = 4096;
// Upper limit for one piece, in bytes of the displayed text; the cut may move back from it to a
// blank or a rune start.
constexpr int64_t kChunkMax = 1024;

// Geometry can be asked for while ctx is null; the current theme then stands in.
const theme::Theme* themeOf(const Ctx* ctx) {
  return ctx != nullptr ? ctx->Theme() : theme::Current();
}

// Can still return null, so a caller must check or have a fallback. Code that runs after chunked()
// returned true may skip the check, because chunked() requires an engine.
shape::TextEngine* engineOf(const Ctx* ctx) {
  shape::TextEngine* e = ctx != nullptr ? ctx->Text() : nullptr;
  return e != nullptr ? e : frameText();
}

// Byte offset of the n-th rune of s (the length when s has fewer).
int64_t runeOffset(std::string_view s, int64_t n) {
  int64_t i = 0;
  const auto len = static_cast<int64_t>(s.size());
  while (n > 0 && i < len) {
    i = nextRuneOff(s, i);
    --n;
  }
  return i;
}

// Counts the runes that start before off, so an offset inside a rune counts that rune whole: in
// "aéb" both 2 and 3 give 2.
int64_t runesBefore(std::string_view s, int64_t off) {
  off = std::clamp<int64_t>(off, 0, static_cast<int64_t>(s.size()));
  int64_t n = 0;
  for (int64_t i = 0; i < off; i = nextRuneOff(s, i)) ++n;
  return n;
}

}  // namespace

// --- Geometry.

float TextInput::padX() const { return themeOf(ctx)->Spacing.MNudge; }
float TextInput::iconSize() const { return themeOf(ctx)->Metrics.IconSizeSM; }
float TextInput::iconGap() const { return themeOf(ctx)->Spacing.SNudge; }

// Edge of the text area before scrolling. Code that places text has to subtract scrollX itself.
float TextInput::textLeft() const {
  float x = host->Frame.X + padX();
  if (!cfg.IconStart.Empty()) x += iconGap() + iconSize();
  return x;
}

float TextInput::textRight() const {
  float x = host->Frame.X + host->Frame.W - padX();
  if (!cfg.IconEnd.Empty()) x -= iconGap() + iconSize();
  // An embedding owner can reserve more room on the right side.
  return x - embed.padR;
}

float TextInput::lineHeight() {
  const theme::Theme* th = themeOf(ctx);
  shape::TextEngine* e = engineOf(ctx);
  if (e == nullptr) return th->Typography.Body.Size;
  // Measures a fixed sample with an ascender and a descender, so the height does not change with
  // the value.
  return e->MeasureAtWeight("Ag", 400, th->Typography.Body.Size).Height;
}

// Returns Value itself or the cached display_. Callers compare the address with &Value: if it
// matches, byte offsets are the same in both and need no mapping. The reference must not be kept
// across a change of Value, since the next call may rebuild the cache or switch between the two
// strings.
const std::string& TextInput::displayText() {
  if (displayValid_ && displayPassword_ == cfg.Password && displayFor_ == Value) {
    return displayIsValue_ ? Value : display_;
  }
  displayValid_ = true;
  displayPassword_ = cfg.Password;
  displayFor_ = Value;
  display_.clear();
  if (cfg.Password) {
    const size_t n = base::utf8::RuneCount(Value);
    display_.reserve(n * kBullet.size());
    // One bullet per rune keeps rune counts equal: "sécret" has 7 bytes and 6 runes, and shows as
    // 6 bullets in 18 bytes.
    for (size_t i = 0; i < n; ++i) display_.append(kBullet);
    displayIsValue_ = false;
    return display_;
  }
  const bool breaks = !cfg.Multiline && Value.find_first_of("\r\n") != std::string::npos;
  // The usual case: nothing has to be replaced, so no second string is built.
  if (!breaks && base::utf8::Valid(Value)) {
    displayIsValue_ = true;
    return Value;
  }
  // Same rune count as the value: a line break of a single-line value shows as a space and an
  // invalid byte as U+FFFD, so offsets map through rune counts.
  displayIsValue_ = false;
  display_.reserve(Value.size() + 16);
  std::string_view s = Value;
  while (!s.empty()) {
    size_t w = 0;
    const char32_t r = base::utf8::Decode(s, &w);
    // A U+FFFD really present in the value is three bytes wide, so the width of 1 is what marks an
    // invalid byte.
    if (r == base::utf8::kRuneError && w == 1) {
      display_.append(kReplacement);
    } else if (!cfg.Multiline && (r == '\n' || r == '\r')) {
      // Replaced one for one, so "\r\n" becomes two spaces and the rune count holds.
      display_ += ' ';
    } else {
      display_.append(s.substr(0, w));
    }
    s.remove_prefix(w);
  }
  return display_;
}

// The displayed text in front of value offset off. For a masked "sécret" offset 3 lies after two
// runes, which gives two bullets, 6 bytes.
std::string TextInput::displayPrefixFor(int64_t off) {
  const std::string& d = displayText();
  off = std::clamp<int64_t>(off, 0, static_cast<int64_t>(Value.size()));
  if (&d == &Value) return Value.substr(0, static_cast<size_t>(off));
  return d.substr(0, static_cast<size_t>(runeOffset(d, runesBefore(Value, off))));
}

int64_t TextInput::runeIndexToValueOffset(int64_t runes) const { return runeOffset(Value, runes); }

// --- Pieces of long values.

bool TextInput::chunked() {
  return !cfg.Multiline && displayText().size() > kChunkAbove && engineOf(ctx) != nullptr;
}

// Cuts the displayed text into pieces so that a long value need not be shaped as a whole. Widths
// start as estimates and become exact in measureChunk. Unchanged text returns at once; after an
// edit, pieces whose bytes reappear keep their measured width.
void TextInput::ensureChunks() {
  const std::string& d = displayText();
  if (d == chunksFor_ && !chunks_.empty()) return;
  shape::TextEngine* e = engineOf(ctx);
  const float size = themeOf(ctx)->Typography.Body.Size;
  // Average advance per byte of an ASCII sample, measured once. It serves for pieces nobody has
  // looked at yet.
  if (estAdvance_ <= 0) {
    constexpr std::string_view sample = "the quick brown fox jumps over 0123456789 LAZY DOGS";
    estAdvance_ = e->MeasureAtWeight(sample, 400, size).Width / static_cast<float>(sample.size());
  }
  // Widths of the old pieces, by their bytes.
  std::unordered_map<std::string_view, float> known;
  for (const textChunk& c : chunks_) {
    // Estimates are not carried over, or they would pass for measured widths.
    if (!c.measured) continue;
    // The keys are views into chunksFor_, so that string must stay untouched until the lookups in
    // the loop below are done.
    known.emplace(std::string_view(chunksFor_)
                      .substr(static_cast<size_t>(c.lo), static_cast<size_t>(c.hi - c.lo)),
                  c.w);
  }
  std::vector<textChunk> next;
  const auto n = static_cast<int64_t>(d.size());
  for (int64_t p = 0; p < n;) {
    int64_t end = std::min(n, p + kChunkMax);
    if (end < n) {
      // Moves back off UTF-8 continuation bytes so that no rune is split. Stopping at p + 1 leaves
      // the piece at least one byte, so the loop advances.
      while (end > p + 1 &&
             (static_cast<unsigned char>(d[static_cast<size_t>(end)]) & 0xC0) == 0x80) {
        --end;
      }
      // Cuts after a blank if one lies in the second half of the piece. From p = 0, a last blank
      // at byte 1000 gives an end of 1001; one at byte 400 is too early, and the cut stays at
      // 1024.
      const size_t sp = d.rfind(' ', static_cast<size_t>(end - 1));
      if (sp != std::string::npos && static_cast<int64_t>(sp) >= p + kChunkMax / 2) {
        end = static_cast<int64_t>(sp) + 1;
      }
    }
    textChunk c{p, end, 0, 0, false};
    const std::string_view bytes =
        std::string_view(d).substr(static_cast<size_t>(p), static_cast<size_t>(end - p));
    c.runes = static_cast<int64_t>(base::utf8::RuneCount(bytes));
    if (auto it = known.find(bytes); it != known.end()) {
      c.w = it->second;
      c.measured = true;
    } else {
      c.w = static_cast<float>(c.runes) * estAdvance_;
    }
    next.push_back(c);
    p = end;
  }
  chunks_ = std::move(next);
  // Safe to replace only now that known is no longer read.
  chunksFor_ = d;
  // Left edges as running sums, with one entry more than there are pieces; the last entry is the
  // total width.
  chunkX_.assign(chunks_.size() + 1, 0);
  for (size_t i = 0; i < chunks_.size(); ++i) chunkX_[i + 1] = chunkX_[i] + chunks_[i].w;
}

// Replaces an estimate by the shaped width. This shifts all later pieces, so a piece found by x
// before the call may be the wrong one after it. The left edge of piece i itself does not move.
void TextInput::measureChunk(size_t i) {
  if (i >= chunks_.size() || chunks_[i].measured) return;
  textChunk& c = chunks_[i];
  const float size = themeOf(ctx)->Typography.Body.Size;
  c.w = engineOf(ctx)
            ->MeasureAtWeight(
                std::string_view(chunksFor_)
                    .substr(static_cast<size_t>(c.lo), static_cast<size_t>(c.hi - c.lo)),
                400, size)
            .Width;
  c.measured = true;
  for (size_t k = i; k < chunks_.size(); ++k) chunkX_[k + 1] = chunkX_[k] + chunks_[k].w;
}

// Finds the first piece whose end lies beyond off. An offset on a cut belongs to the piece that
// starts there, and the end of the text to the last piece.
size_t TextInput::chunkAt(int64_t off) const {
  if (chunks_.empty()) return 0;
  auto it = std::upper_bound(chunks_.begin(), chunks_.end(), off,
                             [](int64_t o, const textChunk& c) { return o < c.hi; });
  if (it == chunks_.end()) return chunks_.size() - 1;
  return static_cast<size_t>(it - chunks_.begin());
}

// Searches the right edges, hence the + 1. An x before the text gives the first piece and an x
// past it the last.
size_t TextInput::chunkAtX(float x) const {
  if (chunks_.empty()) return 0;
  auto it = std::upper_bound(chunkX_.begin() + 1, chunkX_.end(), x);
  if (it == chunkX_.end()) return chunks_.size() - 1;
  return static_cast<size_t>(it - (chunkX_.begin() + 1));
}

// Maps through the rune count: in a value of "a", the byte 0xff and "b", offset 2 becomes 4,
// because the bad byte is drawn as three bytes.
int64_t TextInput::displayOffsetFor(int64_t off) {
  const std::string& d = displayText();
  off = std::clamp<int64_t>(off, 0, static_cast<int64_t>(Value.size()));
  if (&d == &Value) return off;
  return runeOffset(d, runesBefore(Value, off));
}

// The inverse of displayOffsetFor: 6 bytes of bullets are two runes, which in "sécret" end at byte
// 3.
int64_t TextInput::valueOffsetFor(int64_t off) {
  const std::string& d = displayText();
  off = std::clamp<int64_t>(off, 0, static_cast<int64_t>(d.size()));
  // A value shown as itself is valid UTF-8: clusters start on its runes.
  if (&d == &Value) return off;
  return runeIndexToValueOffset(runesBefore(d, off));
}

// The pieces that meet the text box, shaped first; the spans cut to each piece.
void TextInput::drawChunks(render::DrawList& dl, std::string_view text,
                           const std::vector<TextSpan>& spans, float x, float top,
                           render::Color colour, float size) {
  shape::TextEngine* e = engineOf(ctx);
  const float view = textRight() - textLeft();
  // Real widths can move further pieces into view, so the range is looked up again after
  // measuring. The loop ends once a pass finds everything measured, and after three passes at the
  // latest.
  for (int pass = 0; pass < 3; ++pass) {
    const size_t a = chunkAtX(scrollX);
    const size_t b = chunkAtX(scrollX + view);
    bool changed = false;
    for (size_t i = a; i <= b && i < chunks_.size(); ++i) {
      // Has to be read before measureChunk sets it.
      changed |= !chunks_[i].measured;
      measureChunk(i);
    }
    if (!changed) break;
  }
  // Looked up once more, since the last pass may have shifted the edges.
  const size_t a = chunkAtX(scrollX);
  const size_t b = chunkAtX(scrollX + view);
  for (size_t i = a; i <= b && i < chunks_.size(); ++i) {
    const textChunk& c = chunks_[i];
    const std::string_view piece =
        text.substr(static_cast<size_t>(c.lo), static_cast<size_t>(c.hi - c.lo));
    std::vector<TextSpan> local;
    for (const TextSpan& s : spans) {
      if (s.End <= c.lo || s.Start >= c.hi) continue;
      // Spans become relative to the piece: for a piece from 1001 to 2025 a span from 990 to 1010
      // turns into 0 to 9.
      local.push_back({std::max(s.Start, c.lo) - c.lo, std::min(s.End, c.hi) - c.lo, s.Color});
    }
    if (local.empty()) {
      e->DrawStringTopAtWeight(dl, piece, x + chunkX_[i], top, colour, 400, size);
    } else {
      drawSpannedText(dl, e, piece, local, x + chunkX_[i], top, colour, size);
    }
  }
}

// Distance from the start of the text, without scroll or padding. In a long value the pieces
// before this one may still have estimated widths, but drawing and hit testing use the same edges,
// so caret and text agree.
float TextInput::offsetXForValue(int64_t off) {
  shape::TextEngine* e = engineOf(ctx);
  const float size = themeOf(ctx)->Typography.Body.Size;
  if (chunked()) {
    ensureChunks();
    const int64_t d = displayOffsetFor(off);
    const size_t i = chunkAt(d);
    measureChunk(i);
    const textChunk& c = chunks_[i];
    const int64_t in = std::clamp<int64_t>(d - c.lo, 0, c.hi - c.lo);
    // Shapes at most the part of one piece before the offset instead of the whole prefix.
    return chunkX_[i] +
           e->MeasureAtWeight(std::string_view(chunksFor_)
                                  .substr(static_cast<size_t>(c.lo), static_cast<size_t>(in)),
                              400, size)
               .Width;
  }
  const std::string prefix = displayPrefixFor(off);
  // Without an engine half the font size per rune stands in for the advance.
  if (e == nullptr) return static_cast<float>(base::utf8::RuneCount(prefix)) * size * 0.5f;
  return e->MeasureAtWeight(prefix, 400, size).Width;
}

float TextInput::textWidth() {
  if (chunked()) {
    ensureChunks();
    // May include estimates, so the total can change as pieces get measured.
    return chunkX_.back();
  }
  return offsetXForValue(static_cast<int64_t>(Value.size()));
}

float TextInput::caretX() { return textLeft() - scrollX + offsetXForValue(caret); }

// Turns a window x into a value offset at the nearest glyph edge. Anything left of the text gives
// 0 and anything right of it the end of the last cluster.
int64_t TextInput::offsetAtX(float x) {
  shape::TextEngine* e = engineOf(ctx);
  const std::string& d = displayText();
  float d0 = x - (textLeft() - scrollX);
  if (d0 <= 0 || e == nullptr) return 0;
  std::string_view shaped = d;
  int64_t base = 0;
  if (chunked()) {
    ensureChunks();
    size_t i = chunkAtX(d0);
    measureChunk(i);
    // Measuring may have moved the right edge past x. With an estimate of 6000 and a real width of
    // 5000, x = 5500 now falls in the next piece, which then needs measuring too.
    i = chunkAtX(d0);
    measureChunk(i);
    const textChunk& c = chunks_[i];
    shaped = std::string_view(chunksFor_)
                 .substr(static_cast<size_t>(c.lo), static_cast<size_t>(c.hi - c.lo));
    base = c.lo;
    d0 -= chunkX_[i];
    if (d0 <= 0) return valueOffsetFor(base);
  }
  const shape::Line line = e->LineAtWeight(shaped, 400, themeOf(ctx)->Typography.Body.Size);
  if (line.Glyphs.empty()) return valueOffsetFor(base);
  int64_t off = -1;
  for (const shape::Glyph& g : line.Glyphs) {
    // The middle of a glyph decides. With glyphs 10 wide, 14 is past the middle of the first at 5
    // but before that of the second at 15, so the caret goes between them.
    if (g.X + g.Advance / 2 > d0) {
      off = g.ClusterByte;
      break;
    }
  }
  if (off < 0) {
    const shape::Glyph& last = line.Glyphs.back();
    // Past the middle of the last glyph: the offset after its whole cluster.
    off = last.ClusterByte + last.ClusterLen;
  }
  return valueOffsetFor(base + off);
}

int64_t TextInput::offsetAt(float x, float y) {
  if (cfg.Multiline) return offsetAtRows(x, y);
  return offsetAtX(x);
}

void TextInput::ensureCaretVisible() {
  const float view = textRight() - textLeft();
  if (view <= 0) {
    scrollX = 0;
    return;
  }
  // The caret needs room of its own behind the last glyph, so its width counts as content.
  const float cw = themeOf(ctx)->Stroke.Thick;
  const float maxScroll = std::max(0.0f, textWidth() + cw - view);
  // Pulls the scroll back after the text got shorter, which would otherwise leave empty space on
  // the right.
  scrollX = std::clamp(scrollX, 0.0f, maxScroll);
  const float cx = offsetXForValue(caret);
  if (cx - scrollX < 0) {
    scrollX = cx;
  } else if (cx - scrollX > view - cw) {
    // With a view of 180, a caret 2 wide and its x at 300, the scroll becomes 122, so the caret
    // fills the last two points.
    scrollX = cx - view + cw;
  }
  scrollX = std::clamp(scrollX, 0.0f, maxScroll);
}

float TextInput::minWidth() const {
  const theme::Theme* th = themeOf(ctx);
  float w = 2 * padX();
  if (!cfg.IconStart.Empty()) w += iconGap() + iconSize();
  if (!cfg.IconEnd.Empty()) w += iconGap() + iconSize();
  shape::TextEngine* e = engineOf(ctx);
  const float size = th->Typography.Body.Size;
  // Room for eight wide letters, or eight times the font size without an engine.
  w += e != nullptr ? e->MeasureAtWeight("MMMMMMMM", 400, size).Width : 8 * size;
  return w;
}

float TextInput::usefulWidth() const {
  const theme::Theme* th = themeOf(ctx);
  shape::TextEngine* e = engineOf(ctx);
  const float size = th->Typography.Body.Size;
  // Half as much again as its least: a URL's host and the start of its path.
  const float four = e != nullptr ? e->MeasureAtWeight("MMMM", 400, size).Width : 4 * size;
  return minWidth() + four;
}

void TextInput::setHeight(float h) {
  // Config and host style are set together so that both hold the same height.
  cfg.Height = h;
  host->Style.Height = h;
  host->Style.MinHeight = h;
}

// --- Frame.

void TextInput::Update(const input::Mouse*) {
  if (!focused) return;
  const TimePoint t = now();
  // Taking off one nanosecond makes the test "at least 500 ms", so a frame that comes exactly on
  // time still flips the caret.
  if (t - blinkStart > kBlink - std::chrono::nanoseconds(1)) {
    caretShown = !caretShown;
    blinkStart = t;
  }
}

layout::ElementPtr TextInput::Layout(Ctx& c) {
  // Set before anything else, because the theme, engine and clock lookups below go through it.
  ctx = &c;
  // Joins the focus scope during each layout. shared_from_this() requires the input to be owned by
  // a shared_ptr.
  if (FocusScope* f = c.Focus()) f->Add(shared_from_this());
  Update(c.Mouse());
  layoutEditMenu(c);
  layoutHoverCard(c);
  if (focused) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(c.Now() - blinkStart);
    // Time left until the next flip: 1230 ms after blinkStart the remainder is 230, so a frame is
    // asked for in 270 ms. This follows Update, which may have moved blinkStart.
    const auto phase =
        std::chrono::nanoseconds(kBlink) -
        std::chrono::nanoseconds(since.count() % std::chrono::nanoseconds(kBlink).count());
    c.Animate(base::Duration(phase.count()));
  }
  return host;
}

// --- Mouse.

void TextInput::onMouse(layout::Element& el, input::Mouse& m) {
  if (disabled) return;
  trackHover(el, m);
  if (cfg.Multiline) wheelRows(el, m);
  const bool inside = el.Frame.Contains(m.X, m.Y);
  if (m.RightPressed && inside) {
    const int64_t off = offsetAt(m.X, m.Y);
    const auto [lo, hi] = selRange();
    // A right press on the selection keeps it for the menu to act on, both ends included.
    // Elsewhere it moves the caret and drops the selection.
    if (!hasSelection() || off < lo || off > hi) {
      caret = off;
      selAnchor = -1;
    }
    markPaint();
    if (openContextMenu(m.X, m.Y)) m.Consumed = true;
    return;
  }
  if (m.Pressed && inside) {
    const int64_t off = offsetAt(m.X, m.Y);
    const TimePoint t = now();
    // Compares with the press before, in time and in x alone. A fourth quick press starts again at
    // 1.
    if (clickCount > 0 && t - lastClickTime < kMultiClick && std::abs(m.X - lastClickX) <= 4) {
      clickCount = clickCount >= 3 ? 1 : clickCount + 1;
    } else {
      clickCount = 1;
    }
    lastClickTime = t;
    lastClickX = m.X;
    // Ends the typing run, so text typed after a click becomes an undo step of its own.
    lastMerge = mergeNone;
    goalX = -1;
    dragging = false;
    // Every press holds the pointer, a double or triple click's too: the release of a drag that
    // follows it belongs to the field, not to whatever lies under the pointer then.
    if (ctx != nullptr) {
      char id[48];
      // The object's address keeps the ids of different inputs apart.
      std::snprintf(id, sizeof id, "textinput@%p", static_cast<void*>(this));
      ctx->CapturePointer(id);
    }
    if (clickCount == 2) {
      // Word bounds would give away the blanks of a masked value, so a double click takes
      // everything.
      if (cfg.Password) {
        selAnchor = 0;
        caret = static_cast<int64_t>(Value.size());
      } else {
        const auto [s, e] = wordRangeIn(Value, off);
        selAnchor = s;
        caret = e;
      }
    } else if (clickCount == 3) {
      selAnchor = 0;
      caret = static_cast<int64_t>(Value.size());
    } else {
      // The anchor starts on the caret, and a drag then moves the caret away from it. Double and
      // triple clicks leave dragging false, so moving with the button held does not change their
      // selection.
      caret = off;
      selAnchor = off;
      dragging = true;
    }
    showCaret();
    closeSuggest();
    m.Consumed = true;
    markPaint();
    return;
  }
  // Does not ask for the pointer to be inside, so a drag can go on beyond the field.
  if (dragging && m.Down) {
    const int64_t off = offsetAt(m.X, m.Y);
    if (off != caret) {
      caret = off;
      showCaret();
      markPaint();
    }
  }
  if (!m.Down) {
    dragging = false;
    // A click without a drag leaves anchor and caret equal; this turns that into no selection.
    if (selAnchor == caret) selAnchor = -1;
  }
}

// Widens off to the run of runes of one class around it. Class 1 is preferred: if the rune at off
// is of another class but the one before is of class 1, the run on the left is taken. With letters
// in class 1, offset 3 in "foo bar" gives {0, 3}, not the blank.
std::pair<int64_t, int64_t> wordRangeIn(std::string_view text, int64_t off) {
  const auto n = static_cast<int64_t>(text.size());
  if (n == 0) return {0, 0};
  off = std::clamp<int64_t>(off, 0, n);
  auto classAt = [&](int64_t i) {
    size_t w = 0;
    return classOf(base::utf8::Decode(text.substr(static_cast<size_t>(i)), &w));
  };
  auto classBefore = [&](int64_t i) {
    size_t w = 0;
    return classOf(base::utf8::DecodeLast(text.substr(0, static_cast<size_t>(i)), &w));
  };
  int cls = off < n ? classAt(off) : 0;
  if (cls != 1 && off > 0 && classBefore(off) == 1) {
    cls = 1;
    // Steps onto the last rune of that run, so that both loops below start inside it.
    off = prevRuneOff(text, off);
  }
  if (off == n) off = prevRuneOff(text, off);
  int64_t start = off;
  while (start > 0 && classBefore(start) == cls) start = prevRuneOff(text, start);
  int64_t end = off;
  while (end < n && classAt(end) == cls) end = nextRuneOff(text, end);
  return {start, end};
}

// --- Painting.

void TextInput::paint(render::DrawList& dl) {
  const theme::Theme* th = themeOf(ctx);
  const render::Rect f = host->Frame;
  const interactState st = interactStateFor(false, false, focused, disabled);
  const resolvedSpec r = resolveState(visualSpec, th, st);
  const render::Color fill = r.hasBg ? r.bg : th->Chrome;
  const float radius = uniformRadius(r, cfg.Radius);
  // The box comes in three forms: embedded with its owner's colours, joined to its neighbours, or
  // standing alone.
  if (embed.on) {
    dl.AddRoundedRectBorder(f.X, f.Y, f.W, f.H, cfg.Radius, cfg.BorderWidth, embed.bg,
                            focused ? th->FocusRing : embed.line);
  } else if (joined.in) {
    paintJoinedBox(dl, f, fill, radius);
  } else {
    render::Color border = r.hasBorder ? r.border : th->Border;
    float bw = uniformBorderWidth(r, cfg.BorderWidth);
    // A border colour set by the visual spec wins over the focus ring, unless it is the ring
    // colour already.
    if (focused && !disabled && (!r.hasBorder || r.border == th->FocusRing)) {
      border = th->FocusRing;
      bw = std::max(bw, th->Stroke.Thick);
    }
    paintChromeBox(dl, f.X, f.Y, f.W, f.H, fill, border, bw, radius, r);
  }
  if (render::SpriteSheet* sheet = frameIcons()) {
    const float is = iconSize();
    // A multi-line input keeps its icons in a band of one control height at the top instead of
    // centring them in the box.
    const float bandH = cfg.Multiline ? th->Metrics.ControlHeight : f.H;
    const float iy = f.Y + (bandH - is) / 2;
    if (!cfg.IconStart.Empty()) {
      sheet->Draw(dl, cfg.IconStart, f.X + padX(), iy, is, is, th->ForegroundMuted);
    }
    if (!cfg.IconEnd.Empty()) {
      sheet->Draw(dl, cfg.IconEnd, f.X + f.W - padX() - is, iy, is, is, th->ForegroundMuted);
    }
  }
  render::Color colour = disabled ? th->ForegroundDisabled : (r.hasFg ? r.fg : th->Foreground);
  if (cfg.Multiline) {
    paintLines(dl, colour);
    return;
  }
  // Has to run before any x is computed, because selection, text and caret all depend on scrollX.
  ensureCaretVisible();
  const float lh = lineHeight();
  const float top = f.Y + (f.H - lh) / 2;
  if (embed.on && embed.hasFg) colour = embed.fg;
  std::string_view text = displayText();
  const bool placeholder = text.empty() && !focused;
  if (placeholder) {
    text = cfg.Placeholder;
    // A disabled field keeps the disabled colour for its placeholder too.
    if (!disabled) colour = th->ForegroundMuted;
  }
  const bool sel = hasSelection();
  if (text.empty() && !sel) {
    paintCaret(dl, top, lh);
    return;
  }
  const float left = textLeft();
  const float right = textRight();
  // Scrolled text must not run over padding and icons. The max covers a field narrower than its
  // padding.
  dl.PushClip(render::Rect{left, f.Y, std::max(0.0f, right - left), f.H});
  // Drawn before the text so that the glyphs lie on top; both ends are clamped because a selection
  // may reach out of view.
  if (focused && sel) {
    const auto [lo, hi] = selRange();
    const float x0 = std::clamp(left - scrollX + offsetXForValue(lo), left, right);
    const float x1 = std::clamp(left - scrollX + offsetXForValue(hi), left, right);
    if (x1 > x0) dl.AddRect(x0, top, x1 - x0, lh, th->Selection);
  }
  if (shape::TextEngine* e = engineOf(ctx); e != nullptr && !text.empty()) {
    const float size = th->Typography.Body.Size;
    // A placeholder never scrolls: one wider than the field ends in "…" instead of being cut.
    std::string fitted;
    if (placeholder) {
      fitted = truncateToWidth(e, text, 400, EllipsisEnd, size, right - left);
      // text is a view, so fitted is declared outside this block to live until the text is drawn.
      text = fitted;
    }
    const std::vector<TextSpan> spans =
        placeholder ? std::vector<TextSpan>{} : highlightSpans(text);
    if (!placeholder && chunked()) {
      ensureChunks();
      drawChunks(dl, text, spans, left - scrollX, top, colour, size);
    } else if (!spans.empty()) {
      drawSpannedText(dl, e, text, spans, left - scrollX, top, colour, size);
    } else {
      e->DrawStringTopAtWeight(dl, text, left - scrollX, top, colour, 400, size);
    }
  }
  dl.PopClip();
  // Drawn after the clip is gone, because a caret clamped to the right edge would be clipped away.
  paintCaret(dl, top, lh);
}

void TextInput::paintCaret(render::DrawList& dl, float top, float lh) {
  if (!focused || !caretShown || disabled) return;
  const theme::Theme* th = themeOf(ctx);
  // Keeps the caret at the edge of the text area if its x falls outside.
  const float x = std::clamp(caretX(), textLeft(), textRight());
  dl.AddRect(x, top, th->Stroke.Thick, lh, th->Accent);
}

}  // namespace zelk::ui
