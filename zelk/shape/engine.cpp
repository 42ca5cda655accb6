#include "zelk/shape/engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zelk::shape {

namespace {

// Below this every double derived from a float position converts to a 64-bit integer exactly.
constexpr double kExact = 4503599627370496.0;  // 2^52

// Halves away from zero, without a library call or a data-dependent branch: the baseline x86-64
// has no rounding instruction, and this runs for glyph after glyph. Exact for the value of any
// float below 2^28: adding a half to it never rounds across a whole number.
inline double RoundFast(double v) {
  if (!(std::abs(v) < 268435456.0)) return std::round(v);  // 2^28
  return std::copysign(static_cast<double>(static_cast<int64_t>(std::abs(v) + 0.5)), v);
}

inline glyphPhase Phase(float x, float s) {
  // The product stays in single precision, as every other position of the line is. With
  // f = floor(p) and q = round((p - f) × 4) (never negative, so halves round up), f × 4 + q is
  // floor(p × 4 + 0.5), which is exact in double precision; a q of 4 carries into f by itself.
  const double p4 = static_cast<double>(x * s) * 4 + 0.5;
  glyphPhase out;
  if (!(std::abs(p4) < kExact)) {  // huge, infinite or not a number: phase 0
    out.whole = std::floor(p4 / 4);
    return out;
  }
  auto n = static_cast<int64_t>(p4);
  n -= static_cast<int64_t>(static_cast<double>(n) > p4);  // truncation to floor
  out.whole = static_cast<double>(n >> 2);                 // floor division: arithmetic shift
  out.quarter = static_cast<uint8_t>(n & 3);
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

inline const Engine::recentGlyph& Engine::glyphEntry(uint32_t faceID, FontFace& face, uint32_t gid,
                                                     uint16_t ppem, uint8_t quarter) {
  uint64_t h = (uint64_t{faceID} << 40) ^ (uint64_t{gid} << 18) ^ (uint64_t{ppem} << 2) ^ quarter;
  h *= 0x9E3779B97F4A7C15ull;  // Fibonacci hashing: the top bits pick the set
  recentGlyph* set = &recent_[(h >> (64 - kRecentSetBits)) * 2];
  auto same = [&](const recentGlyph& r) {
    return r.faceID == faceID && r.gid == gid && r.ppem == ppem && r.quarter == quarter;
  };
  if (same(set[0])) return set[0];
  if (same(set[1])) return set[1];
  // The newest entry goes first; the one it replaces there gets a second chance.
  set[1] = set[0];
  fillRecent(set[0], faceID, face, gid, ppem, quarter);
  return set[0];
}

template <class Tint>
void Engine::drawLineGlyphsTint(render::DrawList& dl, const Tint& tint, float x, float top,
                                const zelk::shape::Line& line) {
  if (line.Glyphs.empty()) return;
  const uint16_t ppem = glyphPpem(line);
  const float s = atlas_->Scale();
  // Icons and images share the pages and may have grown them since the last line.
  checkRecent();
  // Runs of one face are the rule: look the face up once per run. Glyphs of a run share a
  // baseline, so its pixel row is snapped once.
  uint32_t faceID = UINT32_MAX;
  FontFace* face = nullptr;
  float baseline = std::numeric_limits<float>::quiet_NaN();
  float baselineRow = 0;
  for (const Glyph& g : line.Glyphs) {
    if (g.Blank) continue;
    if (g.FaceID != faceID) {
      faceID = g.FaceID;
      face = fonts_->Face(faceID);
    }
    if (face == nullptr) continue;
    const glyphPhase phase = Phase(g.X + x + g.OffsetX, s);
    const recentGlyph& e = glyphEntry(g.FaceID, *face, g.GID, ppem, phase.quarter);
    float qx = 0;
    float qy = 0;
    if (e.origin) {
      // The bitmap was baked at this phase relative to the pen's whole pixel.
      qx = static_cast<float>(phase.whole) / s + e.offX;
      if (!(g.Baseline == baseline)) {
        baseline = g.Baseline;
        baselineRow = Snap(g.Baseline + top, s);
      }
      qy = baselineRow + e.offY;
    } else {
      qx = Snap(g.X + x + g.BearingX - e.pad, s);
      qy = Snap(g.Y + top - e.pad, s);
    }
    dl.AddGlyphQuad(qx, qy, e.w, e.h, e.uv.X, e.uv.Y, e.uv.W, e.uv.H,
                    e.color ? render::Page::Color : render::Page::Mono, tint(g.ClusterByte));
  }
}

void Engine::checkRecent() {
  const float s = atlas_->Scale();
  const int32_t monoH = atlas_->MonoSize().H;
  const int32_t colorH = atlas_->ColorSize().H;
  const uint64_t gen = atlas_->Generation();
  if (s == recentScale_ && monoH == recentMonoH_ && colorH == recentColorH_ &&
      gen == recentGen_) {
    return;
  }
  for (recentGlyph& r : recent_) r.faceID = UINT32_MAX;
  recentGen_ = gen;
  recentScale_ = s;
  recentMonoH_ = monoH;
  recentColorH_ = colorH;
}

void Engine::fillRecent(recentGlyph& r, uint32_t faceID, FontFace& face, uint32_t gid,
                        uint16_t ppem, uint8_t quarter) {
  const render::GlyphEntry e = atlas_->EnsureGlyphSubpixel(faceID, face, gid, ppem, quarter);
  // Packing this glyph may have grown a page.
  checkRecent();
  r.faceID = faceID;
  r.gid = gid;
  r.ppem = ppem;
  r.quarter = quarter;
  r.color = e.Color;
  r.origin = e.Origin;
  r.uv = e.UV;
  r.w = e.W;
  r.h = e.H;
  r.pad = e.Pad;
  r.offX = e.OffX;
  r.offY = e.OffY;
}

base::Status Engine::FlushAtlas(render::Renderer* renderer) {
  base::Status st = flushAtlas(renderer);
  // Text missing from the screen has no other trace; once is enough, as every frame fails alike.
  if (!st && !flushFailLogged_) {
    std::fprintf(stderr, "zelk: text atlas upload failed: %s\n", st.error().Message().c_str());
  }
  flushFailLogged_ = !st;
  return st;
}

base::Status Engine::flushAtlas(render::Renderer* renderer) {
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

void Engine::PaintFrame(render::DrawList& dl, const std::function<void()>& paint) {
  // Twice at most: a frame whose own glyphs outgrow a whole page keeps what its second pass
  // could pack.
  for (int pass = 0; pass < 2; pass++) {
    const uint64_t gen = atlas_->Generation();
    dl.Reset();
    atlas_->BindDrawList(&dl);
    paint();
    atlas_->BindDrawList(nullptr);
    if (atlas_->Generation() == gen) return;
  }
}

}  // namespace zelk::shape
