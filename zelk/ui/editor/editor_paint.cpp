// Painting the code editor: background, current line, the visible rows with indent guides,
// selections, bracket match and coloured text, the carets, and the line-number gutter with its
// line marks. Only reads the editor, apart from the painted-row lists and the content width.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "base/utf8.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/token.hpp"
#include "zelk/ui/editor/editor.hpp"

namespace zelk::ui {

namespace {

// Byte length above which an unwrapped line is shaped only through its visible window; a line of
// exactly 8192 bytes is still shaped whole.
constexpr int64_t kHugeLine = 8192;
// Strip at the right edge of the gutter kept for the fold chevrons; paintGutter drops it when
// fold.off is set.
constexpr float kFoldColumnW = 16;
constexpr auto kBlinkPeriod = std::chrono::seconds(1);
constexpr auto kBlinkShown = std::chrono::milliseconds(500);

render::Color withAlpha(render::Color c, float f) {
  c.A *= f;
  return c;
}

}  // namespace

// Maps a visual row to its top on screen. With lineH 20, ScrollPx 50 and no fold shift, row 3 sits
// 10 below the viewport top. Text, carets and gutter all take their y from here, which keeps them
// aligned while foldDY moves rows.
float Editor::rowY(int64_t visual) const {
  const float cy = viewport ? viewport->Frame.Y : 0;
  return cy + static_cast<float>(visual) * lineH - ScrollPx + foldDY(visual);
}

// Refills paintRows with the rows that can show in height ch, top to bottom. The row loops in
// paint and paintGutter stop at the first row below the view, so this order matters. A lineH of
// zero or less leaves the list empty and avoids the division.
void Editor::buildPaintRows(float ch) {
  paintRows.clear();
  if (lineH <= 0) return;
  int64_t first = std::max<int64_t>(0, static_cast<int64_t>(ScrollPx / lineH));
  const int64_t n = static_cast<int64_t>(ch / lineH);
  if (SoftWrap && rowPrefix.size() >= 2) {
    freshWrap();
    const int64_t total = rowPrefix.back();
    // A scroll position past the end is pulled back to the last row, so rowOfVisual is not asked
    // for a row beyond the total.
    first = std::min(first, total - 1);
    // The two extra rows cover both roundings. With lineH 20, ScrollPx 35 and ch 50, first is 1
    // and n is 2, yet rows 1 to 4 are partly visible.
    const int64_t last = std::min(total, first + n + 2);
    int64_t line = rowOfVisual(first);
    // Position inside the wrapped line: if 10 visual rows come before it and first is 12, painting
    // starts at its third row.
    int64_t idx = first - rowPrefix[line];
    const int64_t lines = static_cast<int64_t>(lineRows.size());
    for (int64_t v = first; v < last; v++) {
      while (line < lines && idx >= static_cast<int64_t>(lineRows[line].size())) {
        line++;
        idx = 0;
      }
      if (line >= lines) break;
      const wrapRow& r = lineRows[line][idx];
      // The fourth value is the end of the whole line, not of this row; the row that starts at
      // byte 0 is flagged as the line's first and gets the number and guides.
      paintRows.push_back({line, r.start, r.end, pt.LineLen(line), v, r.start == 0,
                           static_cast<float>(r.indent) * cellW});
      idx++;
    }
    return;
  }
  // Here first is not clamped, so a scroll past the end simply yields no rows. Rows are mapped to
  // lines through the folds, so r and line can differ.
  const int64_t last = std::min(foldRowCount(), first + n + 2);
  for (int64_t r = first; r < last; r++) {
    const int64_t line = foldLineOfRow(r);
    const int64_t len = pt.LineLen(line);
    paintRow row{line, 0, len, len, r, true, 0};
    // Only a slice of a huge line is kept. Its xoff is the width of the skipped prefix, so the
    // slice lands where it would in the whole line. The row still counts as first and keeps its
    // number.
    if (len > kHugeLine) {
      const std::string_view bytes = lineView(line);
      const auto [from, to] = visibleWindow(bytes);
      row.rowStart = from;
      row.rowEnd = to;
      row.xoff = monoPrefixWidth(bytes, from);
    }
    paintRows.push_back(row);
  }
}

// Draws back to front: background, current line, row fills, glyphs, carets, then gutter, minimap
// and find bar over them. The engine from frameText() is preferred to the argument, and nothing is
// drawn without an engine, a theme or a viewport.
void Editor::paint(render::DrawList& dl, shape::TextEngine* engine) {
  shape::TextEngine* te = frameText() != nullptr ? frameText() : engine;
  const theme::Theme* th = theme::Current();
  if (te == nullptr || th == nullptr || !viewport) return;

  // Frame values.
  const render::Rect fr = viewport->Frame;
  const render::Rect cv = contentViewport();
  const float cx = cv.X, cy = cv.Y, cw = cv.W, ch = cv.H;
  const float textX = fr.X + gutterW;
  const float textW = cw - gutterW;
  const float charW = te->LineMonoTabs("n", 0).Width;
  const shape::Metrics mm = te->MetricsMono();
  const float glyphH = mm.Ascent + mm.Descent;
  // Centres the glyph box in the row: lineH 20 with glyphH 16 leaves 2 above.
  const float textTop = (lineH - glyphH) * 0.5f;
  dl.AddRect(fr.X, fr.Y, fr.W, fr.H, th->Background);

  buildPaintRows(ch);
  fold.pills.clear();

  const auto [lo, hi] = Selection();
  const float textX0 = gutterW + fr.X + textPad - ScrollX;
  const float bottom = cy + ch;

  if (focused) {
    const float y = rowY(rowOfByte(caret));
    // A row that is cut by the top edge still gets its band; the clip trims it to the content
    // area.
    if (y >= cy - lineH && y < bottom) {
      dl.PushClip({cx, cy, cw, ch});
      dl.AddRect(cx, y, cw, lineH, th->CurrentLine);
      dl.PopClip();
    }
  }

  const bracketMatch bm = bracketMatchOffset();
  const std::string_view doc = pt.Bytes();

  dl.PushClip({cx, cy, cw, ch});
  // The inner clip keeps horizontally scrolled text and carets out of the gutter. Both clips stay
  // on until the carets are drawn.
  dl.PushClip({textX, cy, textW, ch});

  // One token hint for the whole frame, from the first painted byte on.
  int64_t hint = 0;
  if (!paintRows.empty() && !tokens.empty()) {
    const int64_t from = pt.LineStart(paintRows.front().line) + paintRows.front().rowStart;
    // Finds the first token whose End lies past from, which needs tokens sorted by End. For tokens
    // 0-4, 5-6 and 12-15 and from 6, the hint is 2, because End is exclusive.
    hint = std::upper_bound(tokens.begin(), tokens.end(), from,
                            [](int64_t off, const highlight::Token& t) { return off < t.End; }) -
           tokens.begin();
  }

  // The inline suggestion redraws the caret row from the caret on.
  const std::vector<std::string> inl = inlinePaintLines();
  const int64_t inlRow = inl.empty() ? -1 : rowOfByte(caret);

  const int64_t T = TabWidth();
  for (const paintRow& row : paintRows) {
    const float y = rowY(row.visual);
    if (y >= bottom) break;
    if (foldCovers(row)) dl.AddRect(textX, y, textW, lineH, th->Background);
    const int64_t ls = pt.LineStart(row.line);
    const int64_t lineEndAbs = ls + row.lineEnd;
    const int64_t rowLo = ls + row.rowStart;
    const int64_t rowHi = ls + row.rowEnd;
    // Only the row's bytes are shaped, so offsets into shaped count from rowLo, while selections,
    // brackets and tokens use document offsets.
    const shape::Line shaped = te->LineMonoTabs(doc.substr(rowLo, rowHi - rowLo), tabSet);
    const float x0 = row.xoff + textX0;

    // The width only grows here. A window that starts past byte 0 is left out, since its shaped
    // width is not measured from the line start.
    if (!SoftWrap && row.rowStart == 0 && textPad + gutterW + shaped.Width > ContentWidth) {
      ContentWidth = textPad + gutterW + shaped.Width;
    }

    if (row.first) {
      const int64_t depth = indentDepth(lineView(row.line));
      // Guides stop short of the text's own column: with T 4, depth 8 gives one at column 4, and
      // depth 9 gives 4 and 8.
      for (int64_t c = T; c < depth; c += T) {
        dl.AddRect(textX0 + static_cast<float>(c) * charW, y, 1, lineH, th->IndentGuide);
      }
    }

    // Takes document offsets a and b; windowRects also gets the row bounds, because callers clamp
    // to the whole line, which may span several wrapped rows.
    auto fillRange = [&](int64_t a, int64_t b, render::Color col) {
      for (const render::Rect& r : windowRects(shaped, y, lineH, a, b, rowLo, rowHi)) {
        dl.AddRect(r.X + x0, r.Y, r.W, r.H, col);
      }
    };
    if (searchOpen()) paintFindMatches(dl, shaped, rowLo, rowHi, x0, y);
    if (lo != hi && lo <= lineEndAbs && hi >= ls) {
      fillRange(std::max(lo, ls), std::min(hi, lineEndAbs), th->Selection);
    }
    for (const cursor& c : extra) {
      if (c.lo() < c.hi() && c.lo() <= lineEndAbs && c.hi() >= ls) {
        fillRange(std::max(c.lo(), ls), std::min(c.hi(), lineEndAbs), th->Selection);
      }
    }
    if (bm.found) {
      for (int64_t at : {bm.offset, bm.match}) {
        if (at >= rowLo && at < rowHi) {
          // An undecodable byte still gets a box, because the width is raised to at least one
          // byte.
          size_t w = 0;
          base::utf8::Decode(doc.substr(static_cast<size_t>(at)), &w);
          fillRange(at, at + static_cast<int64_t>(std::max<size_t>(w, 1)), th->BracketMatch);
        }
      }
    }

    const render::Color plain = th->SyntaxColor(highlight::ClassNone);
    // Offset in this row from which glyphs get a default colour, leaving that stretch to
    // paintInline below. On other rows INT64_MAX is never reached.
    const int64_t ghostFrom = row.visual == inlRow ? caret - rowLo : INT64_MAX;
    te->DrawLineGlyphs(dl,
                       [&](int64_t i) {
                         if (i >= ghostFrom) return render::Color{};
                         if (tokens.empty()) return plain;
                         const auto [cls, next] = colorAtHint(rowLo + i, hint);
                         // Each lookup resumes from the last token found, across glyphs and rows,
                         // so the token list is not searched again from its start.
                         hint = next;
                         return th->SyntaxColor(cls);
                       },
                       x0, y + textTop, shaped);
    paintDiagnosticsLine(dl, ls, lineEndAbs, rowLo, rowHi, x0, y, shaped);
    paintFoldPlaceholder(dl, row, textX0, y, textTop);
  }
  if (inlRow >= 0) {
    const int64_t cl = lineOf(caret);
    int64_t le = pt.LineStart(cl) + pt.LineLen(cl);
    if (SoftWrap) le = wrapRowAbs(inlRow).end;
    // At most 8192 bytes after the caret are redrawn. Taking the larger of le and caret keeps the
    // length from going negative.
    const int64_t restEnd = std::min(std::max(le, caret), caret + 8192);
    const std::string_view rest = doc.substr(caret, restEnd - caret);
    const float y = rowY(inlRow);
    const auto colorOf = [&](int64_t i) {
      return th->SyntaxColor(colorAtHint(caret + i, 0).first);
    };
    paintInline(dl, te, inl, rest, colorOf, xInRow(caret) + textX0, y, textX0, y + textTop,
                {textX, cy, textW, ch});
  }

  // Carets, in the visible half of the blink.
  const auto since = frameNow() - blinkStart;
  // Counted from blinkStart: shown at 400 ms, hidden at 600 ms, shown again at 1100 ms.
  if (focused && since % kBlinkPeriod < kBlinkShown) {
    std::vector<int64_t> carets{caret};
    for (const cursor& c : extra) carets.push_back(c.caret);
    for (int64_t c : carets) {
      float x = xInRow(c) + textX0;
      const int64_t row = rowOfByte(c);
      const float y = rowY(row);
      if (y + lineH < cy || y > bottom) continue;
      const bool onTab = c < static_cast<int64_t>(doc.size()) && doc[c] == '\t';
      const int64_t next = nextRune(c);
      // False at a line break, at the document end and where the next rune wraps to another row.
      // nextX then equals x, and a block caret falls back to one cell.
      const bool nextSameLine =
          c < static_cast<int64_t>(doc.size()) && doc[c] != '\n' && doc[c] != '\r' &&
          lineOf(next) == lineOf(c) && rowOfByte(next) == row;
      const float nextX = nextSameLine ? xInRow(next) + textX0 : x;
      if (CaretStyle == CaretBlock || CaretStyle == CaretUnderline) {
        // Moves the caret to the tab's last cell: in "a\tb" with cells of 10 and tabs of 4, the
        // tab spans 10 to 40 and the caret goes to 30.
        if (onTab && nextSameLine) x = std::max(x, nextX - cellW);
      }
      if (CaretStyle == CaretBlock) {
        float w = cellW;
        // A glyph wider than a cell gets a block of its full width.
        if (!onTab && nextSameLine) w = std::max(cellW, nextX - x);
        // The block is drawn after the text, so it is translucent to let the glyph show through.
        dl.AddRect(x, y + textTop, w, glyphH, withAlpha(th->Accent, 0.55f));
      } else if (CaretStyle == CaretUnderline) {
        dl.AddRect(x, y + textTop + glyphH - 2, cellW, 2, th->Accent);
      } else {
        dl.AddRect(x, y + textTop, 2, glyphH, th->Accent);
      }
    }
  }

  dl.PopClip();
  dl.PopClip();

  // The gutter, the minimap and the find bar.
  markRows.clear();
  if (gutterW > 0) paintGutter(dl, te, *th, fr, ch, textX, textTop, bottom);
  paintMinimap(dl, *th);
  paintFindBar(dl, engine);
}

// Walks the paintRows built for this frame and records in markRows where each line's first row
// landed. Columns are laid out from the right edge: chevrons, then the numbers.
void Editor::paintGutter(render::DrawList& dl, shape::TextEngine* te, const theme::Theme& t,
                         const render::Rect& fr, float ch, float textX, float textTop,
                         float bottom) {
  const theme::Theme* th = &t;
  const float chev = fold.off ? 0 : kFoldColumnW;
  float numRight = fr.X + gutterW - chev - 8;
  if (gutter) {
    if (gutter->Fill != TokenTransparent) {
      dl.AddRect(fr.X, fr.Y, gutterW, ch, Resolve(gutter->Fill, th));
    }
    if (gutter->Separator) dl.AddRect(textX - 1, fr.Y, 1, ch, th->Border);
    // A padding of zero or less means the theme's small spacing.
    const float pad = gutter->Padding > 0 ? gutter->Padding : th->Spacing.S;
    numRight = fr.X + gutterW - chev - pad;
  } else {
    dl.AddRect(fr.X, fr.Y, gutterW, ch, th->ChromeMuted);
    dl.AddRect(textX - 1, fr.Y, 1, ch, th->Border);
  }
  dl.PushClip({fr.X, fr.Y, gutterW, ch});
  const float mx = fr.X + gutterW - chev - 4;
  for (const paintRow& row : paintRows) {
    const float y = rowY(row.visual);
    if (y >= bottom) break;
    if (row.first) markRows.push_back({row.line, y});
    if (foldCovers(row)) dl.AddRect(fr.X, y, gutterW, lineH, th->ChromeMuted);
    paintFoldChevron(dl, row, y);
    if (auto it = lineMarks.find(row.line); it != lineMarks.end()) {
      // Kinds 1 and 2 are bars repeated on each wrapped row of the line; kind 3 is a short tick
      // across the top edge of its first row, from y - 1 to y + 2. Other kinds draw nothing.
      switch (it->second) {
        case 1:
          dl.AddRect(mx, y, 3, lineH, th->Success);
          break;
        case 2:
          dl.AddRect(mx, y, 3, lineH, th->Accent);
          break;
        case 3:
          if (row.first) dl.AddRect(mx - 3, y - 1, 6, 3, th->Error);
          break;
        default:
          break;
      }
    }
    if (row.first) {
      const std::string num = std::to_string(row.line + 1);
      const float w = te->MeasureMono(num).Width;
      // Right-aligned: a number 20 wide with numRight at 36 starts at 16.
      te->DrawStringTopMonoAt(dl, num, numRight - w, y + textTop, th->ForegroundSubtle, 0);
    }
  }
  dl.PopClip();
}

}  // namespace zelk::ui
