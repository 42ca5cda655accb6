/*
 * Passes every call on to a wrapped engine, so measures, lines and drawing are that engine's own,
 * and keeps a record of each text drawn. A draw call works in a fixed order: append the record,
 * note the list's vertex count, let the wrapped engine draw, then store the vertex range in the
 * record just added. IconsOverTexts uses those ranges to leave glyph quads out. The ranges index
 * the list of one paint, so clear `drawn` before painting into another list.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/uitest/fakes.hpp"

namespace zelk::uitest {

// A text engine that draws through another (the real one of a screenshot test) and records each
// text it draws, so that a test finds what to click by its words. Test code only.
class RecordingText : public shape::TextEngine {
 public:
  // The engine is borrowed: it must not be null and must outlive this object.
  explicit RecordingText(shape::TextEngine* real) : real_(real) {}
  std::vector<DrawnText> drawn;

  shape::TextSize MeasureAtWeight(std::string_view text, int64_t weight, float size) override {
    return real_->MeasureAtWeight(text, weight, size);
  }
  shape::TextSize MeasureMonoAt(std::string_view text, float size) override {
    return real_->MeasureMonoAt(text, size);
  }
  float DrawStringTopAtWeight(render::DrawList& dl, std::string_view text, float x, float top,
                              render::Color c, int64_t weight, float size) override {
    // The record is made before drawing, so its width comes from a separate measurement and not
    // from the advance returned below.
    record(text, x, top, real_->MeasureAtWeight(text, weight, size), dl.curClip(), false, size, c);
    // If the list grows from 120 to 136 vertices, the text owns [120, 136); a text that adds none
    // gets an empty range.
    const size_t from = dl.Vertices.size();
    const float advance = real_->DrawStringTopAtWeight(dl, text, x, top, c, weight, size);
    span(from, dl.Vertices.size());
    return advance;
  }
  float DrawStringTopMonoAt(render::DrawList& dl, std::string_view text, float x, float top,
                            render::Color c, float size) override {
    record(text, x, top, real_->MeasureMonoAt(text, size), dl.curClip(), true, size, c);
    const size_t from = dl.Vertices.size();
    const float advance = real_->DrawStringTopMonoAt(dl, text, x, top, c, size);
    span(from, dl.Vertices.size());
    return advance;
  }
  shape::Line LineAtWeight(std::string_view text, int64_t weight, float size) override {
    return real_->LineAtWeight(text, weight, size);
  }
  std::shared_ptr<const std::vector<shape::ClusterAdvance>> ClusterAdvances(std::string_view text,
                                                                            int64_t weight,
                                                                            float size) override {
    return real_->ClusterAdvances(text, weight, size);
  }
  void NominalClusters(std::string_view text, int64_t weight, float size,
                       std::vector<shape::ClusterAdvance>* out) override {
    real_->NominalClusters(text, weight, size, out);
  }
  shape::TextSize MeasureMono(std::string_view text) override { return real_->MeasureMono(text); }
  shape::Metrics MetricsMono() const override { return real_->MetricsMono(); }
  shape::Line LineMonoTabs(std::string_view text, int64_t tabCols) override {
    return real_->LineMonoTabs(text, tabCols);
  }
  void DrawLineGlyphs(render::DrawList& dl, const shape::TintFunc& tint, float x, float top,
                      const shape::Line& line) override {
    std::string text;
    for (char32_t r : line.Runes) base::utf8::Append(text, r);
    // No measurement or size is at hand for a shaped line, so both stay zero and IconsOverTexts
    // does not test it as covered text. Its vertex range still matters, or its glyphs would count
    // as icons. The mono flag keeps it out of CutTexts.
    record(text, x, top, {}, dl.curClip(), true, 0, {});
    const size_t from = dl.Vertices.size();
    real_->DrawLineGlyphs(dl, tint, x, top, line);
    span(from, dl.Vertices.size());
  }
  int64_t TabWidth() const override { return real_->TabWidth(); }
  uint64_t FontGen() const override { return real_->FontGen(); }

 private:
  // Writes to the last record, so it must follow its own `record` call with no other record added
  // between; on an empty `drawn` the access would be undefined.
  void span(size_t from, size_t to) {
    drawn.back().vertexStart = from;
    drawn.back().vertexEnd = to;
  }
  // Weight and glyphs keep their defaults, so a test cannot read them from these records.
  void record(std::string_view text, float x, float top, shape::TextSize measured,
              render::Rect clip, bool mono, float size, render::Color colour) {
    DrawnText t;
    t.text = std::string(text);
    t.x = x;
    t.top = top;
    t.width = measured.Width;
    t.size = size;
    t.clip = clip;
    t.mono = mono;
    t.colour = colour;
    drawn.push_back(std::move(t));
  }
  shape::TextEngine* real_;
};

}  // namespace zelk::uitest
