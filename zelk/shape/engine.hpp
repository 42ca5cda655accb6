#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "zelk/render/atlas.hpp"
#include "zelk/render/color.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/render/renderer.hpp"
#include "zelk/shape/cache.hpp"
#include "zelk/shape/font_config.hpp"
#include "zelk/shape/font_system.hpp"
#include "zelk/shape/line.hpp"
#include "zelk/shape/shaper.hpp"
#include "zelk/shape/text_engine.hpp"

namespace zelk::shape {

// The one object through which the toolkit measures and draws text: the font system, the glyph
// atlas, the shaper and the line cache, made together and living together. Positions are logical
// points, y down; the drawing operations with Top in their names take the top of the line box,
// the others the baseline. Glyphs are baked once per face, glyph, whole-pixel size and quarter of
// a pixel, so text at any x stays sharp. Main thread only: measuring and drawing change the line
// cache, the atlas and the faces' pixel sizes.
class Engine : public TextEngine {
 public:
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The font system's errors come back unchanged and nothing changes; on success the line cache
  // is emptied. The atlas is kept: new faces have new numbers, so old entries are just not asked
  // for again.
  base::Status SetFont(const FontConfig& config);
  // A new device scale (framebuffer pixels per logical point). False when unchanged; otherwise
  // the atlas drops its glyphs and asks for a full upload, and the line cache is emptied.
  bool SetScale(float scale);

  uint64_t FontGen() const override { return fonts_->FontGen(); }
  int64_t TabWidth() const override { return fonts_->TabCols(); }
  zelk::shape::Metrics Metrics() const { return fonts_->Metrics(); }
  zelk::shape::Metrics MetricsMono() const override { return fonts_->MonoMetrics(); }

  // Shaped lines, all from the line cache. Sizes are logical points, 0 the default size.
  zelk::shape::Line Line(std::string_view text) { return cache_->Get(text); }
  zelk::shape::Line LineMono(std::string_view text) { return cache_->GetMono(text); }
  zelk::shape::Line LineMonoTabs(std::string_view text, int64_t tabCols) override {
    return cache_->GetMonoTabs(text, tabCols);
  }
  zelk::shape::Line LineAt(std::string_view text, float size) { return cache_->GetAt(text, size); }
  zelk::shape::Line LineAtWeight(std::string_view text, int64_t weight, float size) override {
    return cache_->GetAtWeight(text, weight, size);
  }
  std::shared_ptr<const std::vector<ClusterAdvance>> ClusterAdvances(std::string_view text,
                                                                     int64_t weight,
                                                                     float size) override {
    return cache_->Clusters(text, weight, size);
  }
  void NominalClusters(std::string_view text, int64_t weight, float size,
                       std::vector<ClusterAdvance>* out) override {
    shaper_->NominalClusters(text, weight, size, out);
  }

  // The cached line's width and a line height; every weight takes the UI regular face's height.
  TextSize Measure(std::string_view text);
  TextSize MeasureMono(std::string_view text) override;
  TextSize MeasureMonoAt(std::string_view text, float size) override;
  TextSize MeasureAt(std::string_view text, float size) { return MeasureAtWeight(text, 400, size); }
  TextSize MeasureAtWeight(std::string_view text, int64_t weight, float size) override;

  // Each appends the line's glyphs in one colour and gives its width. The weight picks the face;
  // the vertical placement always uses the regular face's metrics at the size (monospaced metrics
  // for the monospaced operations).
  float DrawString(render::DrawList& dl, std::string_view text, float x, float baseline,
                   render::Color c);
  float DrawStringMono(render::DrawList& dl, std::string_view text, float x, float baseline,
                       render::Color c);
  float DrawStringTop(render::DrawList& dl, std::string_view text, float x, float top,
                      render::Color c);
  float DrawStringTopMono(render::DrawList& dl, std::string_view text, float x, float top,
                          render::Color c);
  float DrawStringAt(render::DrawList& dl, std::string_view text, float x, float baseline,
                     render::Color c, float size) {
    return DrawStringAtWeight(dl, text, x, baseline, c, 400, size);
  }
  float DrawStringAtWeight(render::DrawList& dl, std::string_view text, float x, float baseline,
                           render::Color c, int64_t weight, float size);
  float DrawStringTopAt(render::DrawList& dl, std::string_view text, float x, float top,
                        render::Color c, float size) {
    return DrawStringTopAtWeight(dl, text, x, top, c, 400, size);
  }
  float DrawStringTopAtWeight(render::DrawList& dl, std::string_view text, float x, float top,
                              render::Color c, int64_t weight, float size) override;
  float DrawStringTopMonoAt(render::DrawList& dl, std::string_view text, float x, float top,
                            render::Color c, float size) override;

  // Draws a shaped line with a colour per glyph; tab fillers get no quad and no tint call. An
  // empty tint function draws nothing.
  void DrawLineGlyphs(render::DrawList& dl, const TintFunc& tint, float x, float top,
                      const zelk::shape::Line& line) override;

  // Sends the atlas changes to the renderer (none: nothing happens). After growth or a scale
  // change both pages go whole and the dirty list is dropped; a failed full upload leaves the
  // rebuild request for the next flush. Otherwise each dirty rectangle goes in order; on the first
  // failure that error comes back and the whole list stays for the next flush.
  // A failure is also logged, once until a flush succeeds again.
  base::Status FlushAtlas(render::Renderer* renderer);
  // Resets dl and paints a frame into it through paint with the atlas bound; paints once more
  // when a page of the atlas started over meanwhile, as the quads drawn before point at what it
  // dropped.
  void PaintFrame(render::DrawList& dl, const std::function<void()>& paint);

  FontSystem& Fonts() { return *fonts_; }
  // Its scale changes only through the engine's SetScale.
  render::FontAtlas& Atlas() { return *atlas_; }
  zelk::shape::Shaper& Shaper() { return *shaper_; }
  LineCache& Cache() { return *cache_; }

 private:
  friend base::Result<std::unique_ptr<Engine>> NewEngine(bool systemFonts, float scale);
  Engine() = default;

  template <class Tint>
  void drawLineGlyphsTint(render::DrawList& dl, const Tint& tint, float x, float top,
                          const zelk::shape::Line& line);
  // Whole device pixels per em of the line's glyphs.
  uint16_t glyphPpem(const zelk::shape::Line& line) const;

  std::unique_ptr<FontSystem> fonts_;
  std::unique_ptr<render::FontAtlas> atlas_;
  std::unique_ptr<zelk::shape::Shaper> shaper_;
  std::unique_ptr<LineCache> cache_;

  // Recently drawn atlas entries, in a table of two-entry sets in front of the atlas, whose own
  // map costs two hashed lookups for most glyphs. An entry stays right while the atlas keeps its
  // scale and page heights (growth moves every UV; a scale change drops every glyph), so the
  // table is emptied when either changes. Each holds what drawing needs of an atlas entry, with
  // its key, in one cache line.
  struct alignas(64) recentGlyph {
    uint32_t faceID = UINT32_MAX;  // none
    uint32_t gid = 0;
    uint16_t ppem = 0;
    uint8_t quarter = 0;
    bool color = false;   // on the colour page
    bool origin = false;  // placed from the pen's whole pixel with offX and offY
    render::Rect uv;
    float w = 0;
    float h = 0;
    float pad = 0;
    float offX = 0;
    float offY = 0;
  };
  static constexpr int kRecentSetBits = 12;  // sets of two entries
  const recentGlyph& glyphEntry(uint32_t faceID, FontFace& face, uint32_t gid, uint16_t ppem,
                                uint8_t quarter);
  // A miss: the atlas's entry, baked first when new.
  void fillRecent(recentGlyph& r, uint32_t faceID, FontFace& face, uint32_t gid, uint16_t ppem,
                  uint8_t quarter);
  void checkRecent();
  base::Status flushAtlas(render::Renderer* renderer);
  std::vector<recentGlyph> recent_ = std::vector<recentGlyph>(size_t{2} << kRecentSetBits);
  float recentScale_ = 0;
  int32_t recentMonoH_ = 0;
  int32_t recentColorH_ = 0;
  uint64_t recentGen_ = 0;  // of the atlas's pages
  bool flushFailLogged_ = false;
};

// The font system with both flags (its error when an embedded face does not parse), an atlas at
// the scale, a shaper and a line cache with the default budget.
base::Result<std::unique_ptr<Engine>> NewEngine(bool systemFonts, float scale);

// Where a glyph's bitmap goes at device scale s: the whole pixel left of x × s and the quarter of
// a pixel past it (rounded, halves away from zero; a fourth quarter is the next whole pixel).
struct glyphPhase {
  double whole = 0;
  uint8_t quarter = 0;
};
glyphPhase quarterPhase(float x, float s);

// v rounded to the device pixel grid of scale s, in logical points.
float snapToPixel(float v, float s);

}  // namespace zelk::shape
