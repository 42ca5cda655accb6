/*
 * Measures text by fixed arithmetic and turns each draw call into a DrawnText appended to `drawn`,
 * leaving the draw list without geometry. Shaped lines and cluster lists all come from fakeLine,
 * so their byte offsets and advances agree. Two checks then read such records after a paint:
 * CutTexts needs only the records, while IconsOverTexts also walks the draw list and tells icons
 * from glyphs by the vertex ranges in them. Nothing here empties `drawn`, so records of successive
 * paints pile up until the caller clears it.
 */
#include "zelk/uitest/fakes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/utf8.hpp"

namespace zelk::uitest {
namespace {

// Counts runes, not bytes: "añb" is four bytes but three runes, so 30 points. A tab counts as one
// rune too; tab stops apply only in fakeLine.
float width(std::string_view text) {
  return FakeText::kAdvance * static_cast<float>(base::utf8::RuneCount(text));
}

}  // namespace

shape::TextSize FakeText::MeasureAtWeight(std::string_view text, int64_t, float) {
  return {width(text), kLineHeight};
}

shape::TextSize FakeText::MeasureMonoAt(std::string_view text, float) {
  return {width(text), kLineHeight};
}

float FakeText::DrawStringTopAtWeight(render::DrawList& dl, std::string_view text, float x,
                                      float top, render::Color c, int64_t weight, float size) {
  // The clip is read now because the list's current clip changes as the paint goes on. The empty
  // glyph list marks the text as drawn whole, which CutTexts relies on.
  drawn.push_back(
      {std::string(text), x, top, size, weight, c, false, {}, width(text), dl.curClip()});
  return width(text);
}

float FakeText::DrawStringTopMonoAt(render::DrawList& dl, std::string_view text, float x, float top,
                                    render::Color c, float size) {
  drawn.push_back({std::string(text), x, top, size, 400, c, true, {}, width(text), dl.curClip()});
  return width(text);
}

namespace {

// A positive `tabCols` turns on tab stops and also marks the line as monospaced; with 0 a tab is
// an ordinary 10-point glyph.
shape::Line fakeLine(std::string_view text, int64_t weight, float size, int64_t tabCols) {
  std::vector<shape::Glyph> glyphs;
  std::vector<char32_t> runes;
  size_t i = 0;
  float x = 0;
  while (i < text.size()) {
    size_t w = 0;
    runes.push_back(base::utf8::Decode(text.substr(i), &w));
    // A decode that reports no bytes still steps over one, or the loop would never end.
    if (w == 0) w = 1;
    shape::Glyph g;
    g.X = x;
    g.W = FakeText::kAdvance;
    g.H = FakeText::kLineHeight;
    g.Advance = FakeText::kAdvance;
    if (tabCols > 0 && text[i] == '\t') {
      const float stop = FakeText::kAdvance * static_cast<float>(tabCols);
      // With 4 columns the stops are 40 apart: a tab at x = 20 goes to 40, and one already at 40
      // goes on to 80. The small addend keeps a quotient rounded just below a whole number from
      // landing on the stop where the tab already is.
      const float next = (std::floor(x / stop + 0.001f) + 1) * stop;
      g.Advance = next - x;
      g.W = g.Advance;
      g.Blank = true;
    }
    // Offsets count bytes while X counts advances: after a two-byte rune at the start, the next
    // glyph has ClusterByte 1 + 1 = 2 and X 10.
    g.ClusterByte = static_cast<int64_t>(i);
    g.ClusterLen = static_cast<int64_t>(w);
    glyphs.push_back(g);
    x += g.Advance;
    i += w;
  }
  shape::Line line;
  line.Glyphs = shape::SharedList<shape::Glyph>(std::move(glyphs));
  line.Runes = shape::SharedList<char32_t>(std::move(runes));
  line.Width = x;
  line.LogicalSize = size;
  line.Weight = weight;
  line.Mono = tabCols > 0;
  return line;
}

}  // namespace

shape::Line FakeText::LineAtWeight(std::string_view text, int64_t weight, float size) {
  return fakeLine(text, weight, size, 0);
}

std::shared_ptr<const std::vector<shape::ClusterAdvance>> FakeText::ClusterAdvances(
    std::string_view text, int64_t weight, float size) {
  auto out = std::make_shared<std::vector<shape::ClusterAdvance>>();
  // The loop's reference to the member keeps the whole temporary line alive until the loop ends.
  for (const shape::Glyph& g : fakeLine(text, weight, size, 0).Glyphs) {
    out->push_back({static_cast<size_t>(g.ClusterByte), g.Advance, true});
  }
  return out;
}

// Replaces what `out` held instead of appending to it; `out` must not be null.
void FakeText::NominalClusters(std::string_view text, int64_t weight, float size,
                               std::vector<shape::ClusterAdvance>* out) {
  *out = *ClusterAdvances(text, weight, size);
}

shape::TextSize FakeText::MeasureMono(std::string_view text) { return {width(text), kLineHeight}; }

shape::Metrics FakeText::MetricsMono() const { return {12, 4, kLineHeight}; }

// A count of zero or less falls back to the engine's own tab width. No size is passed in, so the
// line's LogicalSize is 0.
shape::Line FakeText::LineMonoTabs(std::string_view text, int64_t tabCols) {
  return fakeLine(text, 400, 0, tabCols > 0 ? tabCols : this->tabCols);
}

void FakeText::DrawLineGlyphs(render::DrawList&, const shape::TintFunc& tint, float x, float top,
                              const shape::Line& line) {
  // Without a tint the line leaves no record at all.
  if (!tint) return;
  DrawnText d;
  d.x = x;
  d.top = top;
  d.weight = line.Weight;
  d.mono = line.Mono;
  // The text keeps its tabs while the glyph list below skips them, so match the two by cluster
  // offset, not by index.
  for (char32_t r : line.Runes) base::utf8::Append(d.text, r);
  for (const shape::Glyph& g : line.Glyphs) {
    if (g.Blank) continue;
    d.glyphs.push_back({g.ClusterByte, x + g.X, tint(g.ClusterByte)});
  }
  // The record's single colour is that of the first visible glyph. Size, width and clip keep their
  // defaults, and the zero width makes IconsOverTexts pass over the record.
  if (!d.glyphs.empty()) d.colour = d.glyphs.front().colour;
  drawn.push_back(std::move(d));
}

layout::ElementPtr RecordingFileDialog::Layout(ui::Ctx&) { return layout::New(layout::Box()); }

namespace {

// The textured quads of the paint that no drawn text put there, each cut to its clip.
std::vector<render::Rect> iconRects(const render::DrawList& dl,
                                    const std::vector<DrawnText>& drawn) {
  std::vector<render::Rect> out;
  auto ofText = [&](size_t v) {
    return std::any_of(drawn.begin(), drawn.end(),
                       [v](const DrawnText& t) { return v >= t.vertexStart && v < t.vertexEnd; });
  };
  for (const render::DrawCmd& cmd : dl.Commands) {
    // Takes six indices, two triangles, as one quad; a remainder shorter than six is left out.
    for (int64_t i = cmd.IndexStart; i + 5 < cmd.IndexStart + cmd.IndexCount; i += 6) {
      const uint32_t first = dl.Indices[static_cast<size_t>(i)];
      const render::Vertex& v0 = dl.Vertices[first];
      // A negative first texture coordinate marks an untextured shape. The first vertex alone
      // decides for the whole quad.
      if (v0.UV[0] < 0 || ofText(first)) continue;
      float x0 = v0.Pos[0], y0 = v0.Pos[1], x1 = x0, y1 = y0;
      for (int k = 1; k < 6; ++k) {
        const render::Vertex& v = dl.Vertices[dl.Indices[static_cast<size_t>(i + k)]];
        x0 = std::min(x0, v.Pos[0]);
        y0 = std::min(y0, v.Pos[1]);
        x1 = std::max(x1, v.Pos[0]);
        y1 = std::max(y1, v.Pos[1]);
      }
      if (cmd.Clip.W >= 0) {
        x0 = std::max(x0, cmd.Clip.X);
        y0 = std::max(y0, cmd.Clip.Y);
        x1 = std::min(x1, cmd.Clip.X + cmd.Clip.W);
        y1 = std::min(y1, cmd.Clip.Y + cmd.Clip.H);
      }
      // A quad wholly outside its clip ends up with its edges crossed or touching, and is dropped
      // here.
      if (x1 > x0 && y1 > y0) out.push_back({x0, y0, x1 - x0, y1 - y0});
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> IconsOverTexts(const render::DrawList& dl,
                                        const std::vector<DrawnText>& drawn, render::Rect window) {
  std::vector<std::string> over;
  for (const render::Rect& i : iconRects(dl, drawn)) {
    for (const DrawnText& t : drawn) {
      if (t.text.empty() || t.width <= 0) continue;
      const render::Rect c = t.clip.W < 0 ? window : t.clip;
      // The icon is already cut to its own clip, so this adds the text's. The text's height is its
      // font size, not its line height.
      const float x0 = std::max({i.X, t.x, c.X});
      const float x1 = std::min({i.X + i.W, t.x + t.width, c.X + c.W});
      const float y0 = std::max({i.Y, t.top, c.Y});
      const float y1 = std::min({i.Y + i.H, t.top + t.size, c.Y + c.H});
      // A point of overlap is antialiasing at the edges, not an icon over a word.
      if (x1 - x0 <= 1 || y1 - y0 <= 1) continue;
      char where[96];
      std::snprintf(where, sizeof where, "an icon at %.0f,%.0f %.0fx%.0f over ", i.X, i.Y, i.W,
                    i.H);
      // The text is joined outside the fixed buffer, so a long one is reported in full.
      over.push_back(where + ("\"" + t.text + "\""));
    }
  }
  return over;
}

std::vector<std::string> CutTexts(const std::vector<DrawnText>& drawn,
                                  const std::vector<render::Rect>& scrolling) {
  // Sub-pixel overhangs are the font's side bearings, not a cut.
  constexpr float kSlack = 1;
  std::vector<std::string> cut;
  for (const DrawnText& t : drawn) {
    const render::Rect& c = t.clip;
    if (t.mono || !t.glyphs.empty() || c.W < 0 || t.text.empty()) continue;
    // The whole clip must lie inside the scrolling rectangle, give or take the slack; a partial
    // overlap does not excuse a cut.
    auto within = [&](const render::Rect& r) {
      return c.X >= r.X - kSlack && c.Y >= r.Y - kSlack && c.X + c.W <= r.X + r.W + kSlack &&
             c.Y + c.H <= r.Y + r.H + kSlack;
    };
    if (std::any_of(scrolling.begin(), scrolling.end(), within)) continue;
    if (t.x >= c.X + c.W || t.x + t.width <= c.X) continue;
    if (t.top >= c.Y + c.H || t.top + t.size <= c.Y) continue;
    // Starting before the clip's left edge, it was scrolled there (a strip of tabs, a field).
    if (t.x < c.X - kSlack) continue;
    // Under a clip of 0..100, a text from 60 to 100 fits, and one from 60 to 110 is reported
    // because it passes 101.
    if (t.x + t.width <= c.X + c.W + kSlack || t.text.ends_with("\u2026")) continue;
    char where[128];
    std::snprintf(where, sizeof where, " at %.0f..%.0f, clip %.0f..%.0f, top %.0f", t.x,
                  t.x + t.width, c.X, c.X + c.W, t.top);
    cut.push_back("\"" + t.text + "\"" + where);
  }
  return cut;
}

}  // namespace zelk::uitest
