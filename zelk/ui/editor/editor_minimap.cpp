// The minimap: the whole document at three points per line beside the text, each run of
// non-blank characters a thin bar in its colour, with a band over the lines in view. Pressing or
// dragging on it scrolls the editor.

#include <algorithm>
#include <cmath>

#include "zelk/input/mouse.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/editor/editor.hpp"

namespace zelk::ui {

namespace {

constexpr float kStripW = 100;
// The check in minimapWidth is strict, so a viewport of exactly 480 still gets the strip and one
// of 479 does not.
constexpr float kMinViewportW = 480;
constexpr float kLineH = 3;
constexpr float kBarH = 2;
constexpr float kBarLeft = 6;
constexpr float kBarAlpha = 0.75f;
constexpr float kBandAlpha = 0.08f;
// Bytes read per column: enough for any UTF-8 character, and a bound on very long lines.
constexpr int64_t kBytesPerCol = 4;

// Scales the alpha instead of setting it, so a theme colour that is already translucent stays
// fainter than an opaque one.
render::Color faded(render::Color c, float a) {
  c.A *= a;
  return c;
}

}  // namespace

// noGutter wins over an explicit setting. minimapSet tells a chosen "off" from no choice at all,
// which falls back to DefaultMinimap.
bool Editor::Minimap() const {
  if (noGutter) return false;
  return minimapSet ? minimapOn : DefaultMinimap;
}

// Zero is the one sign for "no strip": painting and mouse handling both test it before they ask
// for the geometry.
float Editor::minimapWidth() const {
  if (!Minimap() || !viewport || viewport->Frame.W < kMinViewportW) return 0;
  return kStripW;
}

Editor::minimapBox Editor::minimapGeom() const {
  const scrollNeeds n = scrollMetrics();
  minimapBox b;
  b.x = (viewport ? viewport->Frame.X : 0) + n.viewW;
  b.y = viewport ? viewport->Frame.Y : 0;
  b.w = minimapWidth();
  b.h = n.viewH;
  // The strip scrolls in proportion to the editor.
  const float span = kLineH * static_cast<float>(pt.LineCount()) - b.h;
  const float range = ContentHeight - b.h;
  // With 1000 lines and a strip 600 high, span is 3000 - 600 = 2400, so halfway through the scroll
  // range the offset is 1200. A document that fits leaves the offset alone, and a zero range never
  // reaches the division.
  if (span > 0 && range > 0) {
    b.offset = std::clamp(ScrollPx / range, 0.0f, 1.0f) * span;
  }
  return b;
}

void Editor::paintMinimap(render::DrawList& dl, const theme::Theme& th) {
  if (minimapWidth() == 0 || lineH <= 0) return;
  const minimapBox g = minimapGeom();
  dl.PushClip({g.x, g.y, g.w, g.h});
  dl.AddRect(g.x, g.y, g.w, g.h, th.Background);
  dl.AddRect(g.x, g.y, 1, g.h, th.Border);

  // The band over the lines in view.
  const int64_t rows = std::max<int64_t>(VisualRowCount(), 1);
  const float vh = scrollMetrics().viewH;
  const int64_t topRow = std::clamp<int64_t>(static_cast<int64_t>(std::floor(ScrollPx / lineH)),
                                             0, rows - 1);
  // The last point in view is at vh - 1: with rows 20 high, a view of 600 and no scroll, 599 / 20
  // gives row 29, while 600 / 20 would take in a row just below the view.
  const int64_t botRow = std::clamp<int64_t>(
      static_cast<int64_t>(std::floor((ScrollPx + vh - 1) / lineH)), 0, rows - 1);
  // The strip has one row per document line, so visual rows are turned into lines before the band
  // is placed.
  const int64_t top = lineOf(rowStartByte(topRow));
  const int64_t bot = lineOf(rowStartByte(botRow));
  dl.AddRect(g.x + 1, static_cast<float>(top) * kLineH + g.y - g.offset, g.w - 1,
             std::max(static_cast<float>(bot - top + 1) * kLineH, kLineH),
             faded(th.Foreground, kBandAlpha));

  // The lines.
  const int64_t tab = TabWidth();
  const int64_t maxCols = static_cast<int64_t>(g.w - kBarLeft);
  const int64_t n = pt.LineCount();
  int64_t hint = -1;
  for (int64_t ln = static_cast<int64_t>(g.offset / kLineH); ln < n; ln++) {
    const float rowY = static_cast<float>(ln) * kLineH + g.y - g.offset;
    if (rowY >= g.y + g.h) break;
    const int64_t ls = pt.LineStart(ln);
    const std::string_view bytes =
        pt.LineSlice(ln, 0, std::min(pt.LineLen(ln), maxCols * kBytesPerCol));
    // Only the first line drawn searches, for the first token ending after its start; this needs
    // tokens ordered by End. Later lookups go on from the hint that colorAtHint hands back.
    if (hint < 0) {
      const auto it = std::upper_bound(
          tokens.begin(), tokens.end(), ls,
          [](int64_t off, const highlight::Token& t) { return off < t.End; });
      hint = static_cast<int64_t>(it - tokens.begin());
    }
    bool open = false;
    int64_t runCol = 0;
    highlight::ColorClass runCls = highlight::ClassNone;
    int64_t col = 0;
    // Takes the bar's width from col as it stands at the call, so it must run before col moves
    // past a blank.
    auto endRun = [&] {
      if (!open) return;
      dl.AddRect(g.x + kBarLeft + static_cast<float>(runCol), rowY,
                 static_cast<float>(col - runCol), kBarH,
                 faded(th.SyntaxColor(runCls), kBarAlpha));
      open = false;
    };
    const int64_t len = static_cast<int64_t>(bytes.size());
    for (int64_t i = 0; i < len && col < maxCols;) {
      const char c = bytes[i];
      if (c == ' ') {
        endRun();
        col++;
        i++;
        continue;
      }
      if (c == '\t') {
        endRun();
        // Goes to the next tab stop: with a tab of 4, column 0 goes to 4 and column 5 to 8.
        col = (col / tab + 1) * tab;
        i++;
        continue;
      }
      const auto [cls, next] = colorAtHint(ls + i, hint);
      hint = next;
      if (open && cls != runCls) endRun();
      if (!open) {
        open = true;
        runCol = col;
        runCls = cls;
      }
      // Steps over the lead byte, then its continuation bytes, so a two-byte character takes one
      // column. The length test covers a character cut by the byte limit.
      i++;
      while (i < len && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80) i++;
      col++;
    }
    endRun();
  }
  dl.PopClip();
}

bool Editor::minimapMouse(input::Mouse& m) {
  if (minimapDrag && !m.Down) {
    // The release ends the drag and goes no further.
    minimapDrag = false;
    return true;
  }
  if (minimapWidth() == 0) {
    minimapDrag = false;
    return false;
  }
  const minimapBox g = minimapGeom();
  if (m.Pressed && !m.Consumed && m.X >= g.x && m.X <= g.x + g.w && m.Y >= g.y &&
      m.Y <= g.y + g.h) {
    minimapDrag = true;
    m.Consumed = true;
  }
  // From here on only the drag flag counts, so a pointer that leaves the strip keeps scrolling.
  if (!minimapDrag) return false;
  const float vh = scrollMetrics().viewH;
  const int64_t lines = pt.LineCount();
  if (g.h >= kLineH * static_cast<float>(lines)) {
    // The whole document fits: centre the line under the pointer.
    const int64_t line =
        std::clamp<int64_t>(static_cast<int64_t>((m.Y - g.y) / kLineH), 0, lines - 1);
    ScrollPx = static_cast<float>(rowOfByte(pt.LineStart(line))) * lineH - vh * 0.5f +
               lineH * 0.5f;
  } else if (g.h > 0) {
    ScrollPx = std::clamp((m.Y - g.y) / g.h, 0.0f, 1.0f) * (ContentHeight - vh);
  }
  clampScroll();
  return true;
}

}  // namespace zelk::ui
