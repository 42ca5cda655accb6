#include "zelk/uitest/fakes.hpp"

#include "base/utf8.hpp"

namespace zelk::uitest {
namespace {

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

float FakeText::DrawStringTopAtWeight(render::DrawList&, std::string_view text, float x, float top,
                                      render::Color c, int64_t weight, float size) {
  drawn.push_back({std::string(text), x, top, size, weight, c, false});
  return width(text);
}

float FakeText::DrawStringTopMonoAt(render::DrawList&, std::string_view text, float x, float top,
                                    render::Color c, float size) {
  drawn.push_back({std::string(text), x, top, size, 400, c, true});
  return width(text);
}

shape::Line FakeText::LineAtWeight(std::string_view text, int64_t weight, float size) {
  std::vector<shape::Glyph> glyphs;
  std::vector<char32_t> runes;
  size_t i = 0;
  float x = 0;
  while (i < text.size()) {
    size_t w = 0;
    runes.push_back(base::utf8::Decode(text.substr(i), &w));
    if (w == 0) w = 1;
    shape::Glyph g;
    g.X = x;
    g.W = kAdvance;
    g.H = kLineHeight;
    g.Advance = kAdvance;
    g.ClusterByte = static_cast<int64_t>(i);
    g.ClusterLen = static_cast<int64_t>(w);
    glyphs.push_back(g);
    x += kAdvance;
    i += w;
  }
  shape::Line line;
  line.Glyphs = shape::SharedList<shape::Glyph>(std::move(glyphs));
  line.Runes = shape::SharedList<char32_t>(std::move(runes));
  line.Width = x;
  line.LogicalSize = size;
  line.Weight = weight;
  return line;
}

}  // namespace zelk::uitest
