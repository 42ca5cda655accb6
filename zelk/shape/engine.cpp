#include "zelk/shape/engine.hpp"

#include <algorithm>
#include <cmath>

namespace zelk::shape {

namespace {

// Below this every double derived from a float position converts to a 64-bit integer exactly.
constexpr double kExact = 4503599627370496.0;  // 2^52

// floor and round without library calls or data-dependent branches: the baseline x86-64 has no
// rounding instruction, phases and halves vary glyph by glyph, and this runs for every glyph.
inline double FloorFast(double v) {
  if (!(std::abs(v) < kExact)) return std::floor(v);  // huge, infinite or not a number
  const auto t = static_cast<double>(static_cast<int64_t>(v));
  return t - static_cast<double>(t > v);
}

// Halves away from zero. Exact for values made from a float (at most 24 significant bits), where
// |v| + 0.5 needs no rounding.
inline double RoundFast(double v) {
  if (!(std::abs(v) < 268435456.0)) return std::round(v);  // 2^28
  return std::copysign(static_cast<double>(static_cast<int64_t>(std::abs(v) + 0.5)), v);
}

inline glyphPhase Phase(float x, float s) {
  // The product stays in single precision, as every other position of the line is.
  const auto p = static_cast<double>(x * s);
  glyphPhase out;
  out.whole = FloorFast(p);
  const double frac = p - out.whole;  // in [0, 1), or not a number
  if (!(frac >= 0)) return out;       // a position that was never set: phase 0
  const auto q = static_cast<int>(frac * 4 + 0.5);
  out.whole += static_cast<double>(q >> 2);  // a fourth quarter is the next whole pixel
  out.quarter = static_cast<uint8_t>(q & 3);
  return out;
}

inline float Snap(float v, float s) { return static_cast<float>(RoundFast(v * s)) / s; }

}  // namespace

glyphPhase quarterPhase(float x, float s) { return Phase(x, s); }
float snapToPixel(float v, float s) { return Snap(v, s); }

base::Result<std::unique_ptr<Engine>> NewEngine(bool systemFonts, float scale) {
  auto fonts = NewFontSystem(systemFonts, scale);
  if (!fonts) return base::Fail(fonts.error());
  std::unique_ptr<Engine> e(new Engine());
  e->fonts_ = std::move(*fonts);
  e->atlas_ = render::NewAtlasScale(scale);
  e->shaper_ = NewShaper(*e->fonts_);
  e->cache_ = NewLineCache(*e->shaper_);
  return e;
}

base::Status Engine::SetFont(const FontConfig& config) {
  if (auto st = fonts_->SetFont(config); !st) return st;
  cache_->Invalidate();
  return base::Ok();
}

bool Engine::SetScale(float scale) {
  if (!fonts_->SetScale(scale)) return false;
  atlas_->SetScale(scale >= 1 ? scale : 1);
  recentScale_ = 0;  // even a return to an earlier scale finds the atlas emptied
  cache_->Invalidate();
  return true;
}

TextSize Engine::Measure(std::string_view text) {
  return {Line(text).Width, fonts_->Metrics().LineHeight};
}

TextSize Engine::MeasureMono(std::string_view text) {
  return {LineMono(text).Width, fonts_->MonoMetrics().LineHeight};
}

TextSize Engine::MeasureMonoAt(std::string_view text, float size) {
  return {cache_->GetMonoAt(text, size).Width, fonts_->MonoMetricsAt(size).LineHeight};
}

TextSize Engine::MeasureAtWeight(std::string_view text, int64_t weight, float size) {
  return {LineAtWeight(text, weight, size).Width, fonts_->MetricsAt(size).LineHeight};
}

namespace {

// One colour for the whole line, without the cost of a function object per glyph.
struct SolidTint {
  render::Color c;
  render::Color operator()(int64_t) const { return c; }
};

}  // namespace

float Engine::DrawString(render::DrawList& dl, std::string_view text, float x, float baseline,
                         render::Color c) {
  const zelk::shape::Line& line = cache_->lineAtWeight(text, 400, 0);
  drawLineGlyphsTint(dl, SolidTint{c}, x, baseline - fonts_->Metrics().Ascent, line);
  return line.Width;
}

float Engine::DrawStringMono(render::DrawList& dl, std::string_view text, float x, float baseline,
                             render::Color c) {
  const zelk::shape::Line& line = cache_->lineMonoAt(text, 0);
  drawLineGlyphsTint(dl, SolidTint{c}, x, baseline - fonts_->MonoMetrics().Ascent, line);
  return line.Width;
}

float Engine::DrawStringTop(render::DrawList& dl, std::string_view text, float x, float top,
                            render::Color c) {
  const zelk::shape::Line& line = cache_->lineAtWeight(text, 400, 0);
  drawLineGlyphsTint(dl, SolidTint{c}, x, top, line);
  return line.Width;
}

float Engine::DrawStringTopMono(render::DrawList& dl, std::string_view text, float x, float top,
                                render::Color c) {
  const zelk::shape::Line& line = cache_->lineMonoAt(text, 0);
  drawLineGlyphsTint(dl, SolidTint{c}, x, top, line);
  return line.Width;
}

float Engine::DrawStringAtWeight(render::DrawList& dl, std::string_view text, float x,
                                 float baseline, render::Color c, int64_t weight, float size) {
  const float top = baseline - fonts_->MetricsAt(size).Ascent;
  const zelk::shape::Line& line = cache_->lineAtWeight(text, weight, size);
  drawLineGlyphsTint(dl, SolidTint{c}, x, top, line);
  return line.Width;
}

float Engine::DrawStringTopAtWeight(render::DrawList& dl, std::string_view text, float x, float top,
                                    render::Color c, int64_t weight, float size) {
  const zelk::shape::Line& line = cache_->lineAtWeight(text, weight, size);
  drawLineGlyphsTint(dl, SolidTint{c}, x, top, line);
  return line.Width;
}

float Engine::DrawStringTopMonoAt(render::DrawList& dl, std::string_view text, float x, float top,
                                  render::Color c, float size) {
  const zelk::shape::Line& line = cache_->lineMonoAt(text, size);
  drawLineGlyphsTint(dl, SolidTint{c}, x, top, line);
  return line.Width;
}

void Engine::DrawLineGlyphs(render::DrawList& dl, const TintFunc& tint, float x, float top,
                            const zelk::shape::Line& line) {
  if (!tint) return;  // no colour to draw with
  drawLineGlyphsTint(dl, tint, x, top, line);
}

uint16_t Engine::glyphPpem(const zelk::shape::Line& line) const {
  int32_t px = 0;
  if (line.LogicalSize > 0) {
    px = fonts_->ppem(line.LogicalSize);
  } else {
    px = ((line.Mono ? fonts_->MonoPixelSize() : fonts_->PixelSize()) + 32) / 64;
  }
  // The atlas keys sizes by 16 bits.
  return static_cast<uint16_t>(std::clamp(px, 1, 65535));
}

template <class Tint>
void Engine::drawLineGlyphsTint(render::DrawList& dl, const Tint& tint, float x, float top,
                                const zelk::shape::Line& line) {
  if (line.Glyphs.empty()) return;
  const uint16_t ppem = glyphPpem(line);
  const float s = atlas_->Scale();
  // Icons and images share the pages and may have grown them since the last line.
  checkRecent();
  // Runs of one face are the rule: look the face up once per run.
  uint32_t faceID = UINT32_MAX;
  FontFace* face = nullptr;
  for (const Glyph& g : line.Glyphs) {
    if (g.Blank) continue;
    if (g.FaceID != faceID) {
      faceID = g.FaceID;
      face = fonts_->Face(faceID);
    }
    if (face == nullptr) continue;
    const glyphPhase phase = Phase(g.X + x + g.OffsetX, s);
    const render::GlyphEntry& e = glyphEntry(g.FaceID, *face, g.GID, ppem, phase.quarter);
    float qx = 0;
    float qy = 0;
    if (e.Origin) {
      // The bitmap was baked at this phase relative to the pen's whole pixel.
      qx = static_cast<float>(phase.whole) / s + e.OffX;
      qy = Snap(g.Baseline + top, s) + e.OffY;
    } else {
      qx = Snap(g.X + x + g.BearingX - e.Pad, s);
      qy = Snap(g.Y + top - e.Pad, s);
    }
    dl.AddGlyphQuad(qx, qy, e.W, e.H, e.UV.X, e.UV.Y, e.UV.W, e.UV.H,
                    e.Color ? render::Page::Color : render::Page::Mono, tint(g.ClusterByte));
  }
}

void Engine::checkRecent() {
  const float s = atlas_->Scale();
  const int32_t monoH = atlas_->MonoSize().H;
  const int32_t colorH = atlas_->ColorSize().H;
  if (s == recentScale_ && monoH == recentMonoH_ && colorH == recentColorH_) return;
  for (recentGlyph& r : recent_) r.faceID = UINT32_MAX;
  recentScale_ = s;
  recentMonoH_ = monoH;
  recentColorH_ = colorH;
}

const render::GlyphEntry& Engine::glyphEntry(uint32_t faceID, FontFace& face, uint32_t gid,
                                             uint16_t ppem, uint8_t quarter) {
  uint64_t h = (uint64_t{faceID} << 40) ^ (uint64_t{gid} << 18) ^ (uint64_t{ppem} << 2) ^ quarter;
  h *= 0x9E3779B97F4A7C15ull;  // Fibonacci hashing: the top bits pick the slot
  recentGlyph& r = recent_[h >> (64 - kRecentBits)];
  if (r.faceID == faceID && r.gid == gid && r.ppem == ppem && r.quarter == quarter) {
    return r.entry;
  }
  render::GlyphEntry e = atlas_->EnsureGlyphSubpixel(faceID, face, gid, ppem, quarter);
  // Packing this glyph may have grown a page.
  checkRecent();
  r.faceID = faceID;
  r.gid = gid;
  r.ppem = ppem;
  r.quarter = quarter;
  r.entry = e;
  return r.entry;
}

base::Status Engine::FlushAtlas(render::Renderer* renderer) {
  if (renderer == nullptr) return base::Ok();
  if (atlas_->NeedsFullRebuild()) {
    // The whole pages hold every rectangle of the list, uploaded or not.
    base::Status st = renderer->UpdateAtlas(*atlas_);
    atlas_->ClearDirty();
    return st;
  }
  for (const render::DirtyRect& d : atlas_->DirtyRects()) {
    TAVLEN_TRY(renderer->UpdateAtlasRegion(d.Page, d.X, d.Y, d.W, d.H, d.Pix));
  }
  atlas_->ClearDirty();
  return base::Ok();
}

}  // namespace zelk::shape
