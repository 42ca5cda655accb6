// The assists of a text input: highlight spans, the suggestion popup, the hover card and the edit
// menu.
#include <algorithm>
#include <chrono>

#include "zelk/input/mouse.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/input_group.hpp"
#include "zelk/ui/core/menu.hpp"
#include "zelk/ui/core/tooltip.hpp"
#include "zelk/ui/text_input/text_input.hpp"

namespace zelk::ui {
namespace {

// How long the pointer must rest on one text offset before its card appears.
constexpr auto kHoverDelay = std::chrono::milliseconds(400);

}  // namespace

// Returns the spans sorted and free of overlap, as drawing needs them. Spans that are empty,
// reversed or reach outside 0 to n are dropped whole, not shortened. With n = 10, {4,8}, {0,5},
// {5,7}, {9,12} becomes {0,5}, {5,7}: {9,12} ends past n, and {4,8} starts before {0,5} ends.
std::vector<TextSpan> clampSpans(std::vector<TextSpan> spans, int64_t n) {
  std::vector<TextSpan> ok;
  for (const TextSpan& s : spans) {
    if (s.Start < 0 || s.End > n || s.Start >= s.End) continue;
    ok.push_back(s);
  }
  // The stable sort keeps the caller's order for equal starts, so the first span given wins.
  std::stable_sort(ok.begin(), ok.end(),
                   [](const TextSpan& a, const TextSpan& b) { return a.Start < b.Start; });
  std::vector<TextSpan> out;
  for (const TextSpan& s : ok) {
    if (!out.empty() && s.Start < out.back().End) continue;
    out.push_back(s);
  }
  return out;
}

// Draws the text as a run of pieces, span colours alternating with the base colour in the gaps.
// For "abcdef" and a span {2,4} the pieces are "ab", "cd" and "ef". Offsets are bytes, so a span
// should start and end on character boundaries.
void drawSpannedText(render::DrawList& dl, shape::TextEngine* engine, std::string_view text,
                     const std::vector<TextSpan>& spans, float x, float y, render::Color colour,
                     float size) {
  if (engine == nullptr) return;
  const auto n = static_cast<int64_t>(text.size());
  auto piece = [&](int64_t from, int64_t to, render::Color c) {
    if (to <= from) return;
    const std::string_view s =
        text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    engine->DrawStringTopAtWeight(dl, s, x, y, c, 400, size);
    // Moves x on for the next piece. Measuring must use the same weight and size as the drawing,
    // or the pieces drift apart.
    x += engine->MeasureAtWeight(s, 400, size).Width;
  };
  int64_t at = 0;
  for (const TextSpan& s : spans) {
    // The clamps keep at <= start <= end <= n, so even overlapping spans draw no byte twice and
    // never read past the text.
    const int64_t start = std::clamp<int64_t>(s.Start, at, n);
    const int64_t end = std::clamp<int64_t>(s.End, start, n);
    piece(at, start, colour);
    piece(start, end, s.Color);
    at = end;
  }
  piece(at, n, colour);
}

std::vector<TextSpan> TextInput::highlightSpans(std::string_view drawn) const {
  // Span offsets refer to Value, so they are of no use when the drawn string differs from it.
  if (!Highlight || cfg.Password || drawn != Value) return {};
  return clampSpans(Highlight(Value), static_cast<int64_t>(Value.size()));
}

// --- Suggestions.

bool TextInput::SuggestOpen() const { return sugg.menu && sugg.menu->Open; }

void TextInput::closeSuggest() {
  if (sugg.menu) sugg.menu->Close();
}

// Asks for suggestions at the caret and opens, refills or closes the popup. An input that is
// unfocused, disabled or a password closes it without calling Suggest; an empty list or a range
// outside Value closes it too.
void TextInput::refreshSuggest() {
  if (!Suggest || !focused || disabled || cfg.Password) {
    closeSuggest();
    return;
  }
  auto [items, start, end] = Suggest(Value, caret);
  if (items.empty() || start < 0 || start > end || end > static_cast<int64_t>(Value.size())) {
    closeSuggest();
    return;
  }
  // Kept for applySuggestion, which replaces this range when a row is chosen.
  sugg.start = start;
  sugg.end = end;
  std::vector<MenuItem> rows;
  rows.reserve(items.size());
  // The rows are held by the input's own menu, so a strong pointer here would be a cycle that
  // keeps the input alive.
  std::weak_ptr<TextInput> weak = weak_from_this();
  for (Suggestion& s : items) {
    MenuItem row;
    row.Label = s.Label;
    row.Shortcut = s.Detail;
    row.OnSelect = [weak, text = s.Insert.empty() ? s.Label : s.Insert] {
      if (auto self = weak.lock()) self->applySuggestion(text);
    };
    rows.push_back(std::move(row));
  }
  const render::Rect f = host->Frame;
  const float width = std::max(f.W, 240.0f);
  if (!sugg.menu) {
    sugg.menu = NewMenu(std::move(rows), width);
  } else {
    sugg.menu->width = width;
    sugg.menu->SetItems(std::move(rows));
  }
  // The text area places the popup under the row of the text being completed; a single-line
  // field under its box.
  float x = 0;
  float top = f.Y;
  float bottom = f.Y + f.H;
  if (cfg.Multiline) {
    const auto [cx, rowTop] = caretPos(start);
    x = cx;
    top = rowTop;
    bottom = rowTop + lineHeight();
  } else {
    x = textLeft() - scrollX + offsetXForValue(start);
  }
  // With scrolled text the start of the range can lie outside the box; the popup then stays at the
  // nearer edge.
  x = std::clamp(x, f.X, f.X + f.W);
  // Has to follow the filling of the menu, because suggestY adds up the heights of its rows.
  const float y = suggestY(top, bottom);
  sugg.menu->OpenAt(x, y);
  // A refresh starts again at the first row, so Enter right after typing picks the first
  // suggestion.
  sugg.menu->hover = 0;
  sugg.menu->scrollY = 0;
  markPaint();
}

// Returns the popup's top for an anchor from top to bottom. With a gap of 4, a window 600 high and
// rows 90 high in total, an anchor from 500 to 532 leaves 64 below and 496 above, so the popup
// goes above at 500 - 4 - 90 = 406.
float TextInput::suggestY(float top, float bottom) const {
  const theme::Theme* th = ctx != nullptr ? ctx->Theme() : theme::Current();
  const float g = th->Spacing.XS;
  const float vh = ctx != nullptr ? ctx->Viewport().second : frameViewport().second;
  // Without a known window height or a menu there is nothing to compare, so it goes below.
  if (vh <= 0 || !sugg.menu) return bottom + g;
  float h = 0;
  const float item =
      th->Metrics.MenuItemHeight > 0 ? th->Metrics.MenuItemHeight : th->Metrics.ControlHeight;
  for (const MenuItem& row : sugg.menu->items) h += row.Separator ? th->Spacing.S + 1 : item;
  const float below = vh - bottom - g;
  const float above = top - g;
  // Below wins if the rows fit there or if there is at least as much room as above, even when they
  // fit in neither.
  if (h <= below || below >= above) return bottom + g;
  return std::max(0.0f, top - g - std::min(h, top - g));
}

// Returns true when the popup used the key, so that the input does not act on it as well. Chords
// with the primary modifier are left to the input.
bool TextInput::handleSuggestKey(input::Key key, input::Mod mods) {
  if (!SuggestOpen() || mods.Primary()) return false;
  switch (key) {
    case input::Key::Left:
    case input::Key::Right:
    case input::Key::Home:
    case input::Key::End:
      closeSuggest();
      // The popup closes but the key is not used up, so the caret still moves.
      return false;
    case input::Key::Up:
      sugg.menu->MoveHover(-1);
      markPaint();
      return true;
    case input::Key::Down:
      sugg.menu->MoveHover(1);
      markPaint();
      return true;
    case input::Key::Enter:
    case input::Key::Tab:
      return sugg.menu->ActivateHover();
    case input::Key::Escape:
      closeSuggest();
      markPaint();
      return true;
    default:
      return false;
  }
}

void TextInput::applySuggestion(const std::string& text) {
  closeSuggest();
  const auto n = static_cast<int64_t>(Value.size());
  // The range dates from the last refresh and Value may have changed since, so it is checked
  // again. A stale range inserts nothing, and the popup is already closed.
  if (sugg.start < 0 || sugg.start > sugg.end || sugg.end > n) return;
  // The whole replacement is one undo step. With Value "x" and the range 0 to 1, choosing "beta()"
  // gives "beta()" with the caret at 6, and one Undo brings back "x".
  edit(mergeNone, text, [&] {
    selAnchor = -1;
    std::string v = Value.substr(0, static_cast<size_t>(sugg.start));
    const std::string ins = oneLine(text);
    v += ins;
    v.append(Value, static_cast<size_t>(sugg.end), std::string::npos);
    // Counts the text after oneLine, which is what was really inserted.
    const int64_t at = sugg.start + static_cast<int64_t>(ins.size());
    setValue(std::move(v));
    caret = std::clamp<int64_t>(at, 0, static_cast<int64_t>(Value.size()));
    showCaret();
  });
}

void TextInput::RegisterSuggest(Ctx& c) {
  if (SuggestOpen()) sugg.menu->overlay(c);
}

// --- Hover information.

void TextInput::trackHover(const layout::Element& el, const input::Mouse& m) {
  if (!HoverInfo || cfg.Password) return;
  const bool over = !m.Down && !m.RightDown && el.Frame.Contains(m.X, m.Y) && m.X >= textLeft();
  // -1 stands for no text under the pointer: outside the box, beside the text, or with a button
  // held.
  const int64_t off = over && m.X <= textRight() ? offsetAtX(m.X) : -1;
  // Movement within one character must not restart the wait.
  if (off == hover.off && hover.hasSince) return;
  hover.off = off;
  hover.since = now();
  hover.hasSince = true;
  hover.shown = false;
  // Built again at once, so that the card's wait asks for its wake-up (and a shown card goes).
  markPaint();
}

// Runs while a frame is built. HoverInfo is asked even during the wait, so a wake-up is only
// requested where there is a card with a title or body to show.
void TextInput::layoutHoverCard(Ctx& c) {
  if (HoverInfo && hover.off >= 0 && !cfg.Password) {
    std::optional<HoverCard> card = HoverInfo(Value, hover.off);
    if (card && (!card->Title.empty() || !card->Body.empty())) {
      if (!hover.shown) {
        const auto waited = c.Now() - hover.since;
        if (waited < kHoverDelay) {
          // Asks for a frame when the rest of the wait is over; 150 ms into the rest that is 250
          // ms from now. Without it a still pointer would cause no new frame and no card.
          c.Animate(base::Duration(
              std::chrono::duration_cast<std::chrono::nanoseconds>(kHoverDelay - waited).count()));
          return;
        }
        hover.shown = true;
      }
      const render::Rect a = hoverAnchor(*card);
      c.Overlay(buildHoverCardOverlay(c, card->Title, card->Body, card->Start, card->End, a.X, a.Y,
                                      a.W, a.H));
      return;
    }
  }
  hover.shown = false;
}

// The box the card points at: the described range across, the full field in height. An empty or
// invalid range falls back to the whole text width. With text starting at 20 and characters 10
// wide, the range 1 to 3 gives x 30 and width 20.
render::Rect TextInput::hoverAnchor(const HoverCard& card) {
  const float left = textLeft();
  const float right = textRight();
  float x0 = left;
  float x1 = right;
  if (card.Start < card.End && card.End <= static_cast<int64_t>(Value.size()) && card.Start >= 0) {
    x0 = std::clamp(left - scrollX + offsetXForValue(card.Start), left, right);
    x1 = std::clamp(left - scrollX + offsetXForValue(card.End), left, right);
  }
  const render::Rect f = host->Frame;
  // At least 1 wide, since a range scrolled out of view clamps to a single edge.
  return render::Rect{x0, f.Y, std::max(1.0f, x1 - x0), f.H};
}

// --- Edit menu.

bool TextInput::openContextMenu(float x, float y) {
  if (disabled) return false;
  std::vector<MenuItem> items = editMenuItems(this, true, !noCopy());
  // The hook receives the standard rows and its result replaces them. If it returns none, open
  // gives false and leaves the menu as it was.
  if (ContextMenu) items = ContextMenu(std::move(items));
  const bool opened = menu.open(std::move(items), x, y);
  markPaint();
  return opened;
}

void TextInput::layoutEditMenu(Ctx& c) { menu.layout(c); }
void TextInput::closeEditMenu() { menu.close(); }

// --- Painting shared with the other forms.

void TextInput::paintJoinedBox(render::DrawList& dl, const render::Rect& f, render::Color fill,
                               float radius) {
  paintJoinedFill(dl, joined, f.X, f.Y, f.W, f.H, fill, radius);
}

}  // namespace zelk::ui
