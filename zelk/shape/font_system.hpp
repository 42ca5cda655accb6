#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "zelk/shape/font_config.hpp"
#include "zelk/shape/font_face.hpp"
#include "zelk/shape/font_resolver.hpp"

namespace zelk::shape {

class FontMap;
class FtLibrary;
struct ShapingScratch;

// Everything the toolkit knows about fonts: the four faces it draws with, the device scale and
// the whole-pixel sizes derived from it, metrics with a cache per requested size, the registry of
// face numbers, and the font map that finds fallback faces (installed fonts included). Main
// thread only; no operation may run concurrently with another.
class FontSystem final : public FontResolver {
 public:
  ~FontSystem() override;
  FontSystem(const FontSystem&) = delete;
  FontSystem& operator=(const FontSystem&) = delete;

  // Replaces faces, sizes, spacing, line factors and tab width. On failure nothing changes.
  base::Status SetFont(const FontConfig& config);
  // A new device scale (below 1 counts as 1); false when it is the current one.
  bool SetScale(float scale);

  // Increases by one at every change of faces, sizes or scale.
  uint64_t FontGen() const { return fontGen_; }
  int64_t TabCols() const { return tabCols_; }
  float Scale() const { return scale_; }
  // UI pixel size, 26.6 fixed point (whole pixels × 64).
  int32_t PixelSize() const { return uiPixelSize_; }
  int32_t MonoPixelSize() const { return monoPixelSize_; }

  FontFace* Primary() const { return primary_; }
  FontFace* PrimaryMedium() const { return primaryMedium_; }
  FontFace* PrimaryStrong() const { return primaryStrong_; }
  FontFace* Mono() const { return mono_; }

  zelk::shape::Metrics Metrics() const { return metrics_; }
  zelk::shape::Metrics MonoMetrics() const { return monoMetrics_; }
  // UI regular metrics at a size in logical points (0 or less: the defaults).
  zelk::shape::Metrics MetricsAt(float size);
  zelk::shape::Metrics MonoMetricsAt(float size);

  // The face's number, registering it first when new.
  uint32_t FaceID(FontFace* face);
  // The registered face of the number; null for an unknown number.
  FontFace* Face(uint32_t id) const;

  // The face for a character that no preferred face covers: the UI regular face when it has the
  // character, else what the font map finds, else the UI regular face.
  FontFace* ResolveFace(char32_t r) override;
  void SetScript(Script script) override;

  // For the shaper and the text engine.
  // Whole device pixels of a logical size (at least 1).
  int32_t ppem(float size) const;
  FontFace* uiFaceForWeight(int64_t weight) const;
  float uiSpacing() const { return uiSpacing_; }
  float monoSpacing() const { return monoSpacing_; }
  ShapingScratch& scratch() { return *scratch_; }

 private:
  friend base::Result<std::unique_ptr<FontSystem>> NewFontSystem(bool systemFonts, float scale);
  FontSystem();

  uint32_t registerFace(FontFace* face);
  zelk::shape::Metrics computeMetrics(FontFace* face, int32_t pixelSize, float lineFactor);
  zelk::shape::Metrics metricsAtSize(FontFace* face, int32_t pixelSize,
                                     std::unordered_map<float, zelk::shape::Metrics>& cache,
                                     float size, zelk::shape::Metrics defaults, float lineFactor);
  base::Result<std::unique_ptr<FontFace>> loadFace(const FaceConfig& config, int embedded);
  FontFace* keep(std::unique_ptr<FontFace> face);

  std::shared_ptr<FtLibrary> library_;
  std::vector<std::unique_ptr<FontFace>> owned_;  // every face ever loaded; never released
  std::unique_ptr<FontMap> fontMap_;
  FontFace* primary_ = nullptr;
  FontFace* primaryMedium_ = nullptr;
  FontFace* primaryStrong_ = nullptr;
  FontFace* mono_ = nullptr;
  float scale_ = 1;
  int32_t uiPixelSize_ = 0;
  int32_t monoPixelSize_ = 0;
  float uiLogical_ = kDefaultFontSize;
  float monoLogical_ = kDefaultFontSize;
  float uiSpacing_ = 0;
  float monoSpacing_ = 0;
  float uiLineFactor_ = 0;
  float monoLineFactor_ = 0;
  int64_t tabCols_ = kDefaultTabCols;
  uint64_t fontGen_ = 0;
  std::unordered_map<FontFace*, uint32_t> faceID_;
  std::vector<FontFace*> idFace_;  // dense: index is the number
  uint32_t nextID_ = 0;
  std::unique_ptr<ShapingScratch> scratch_;
  zelk::shape::Metrics metrics_;
  std::unordered_map<float, zelk::shape::Metrics> metricsCache_;
  zelk::shape::Metrics monoMetrics_;
  std::unordered_map<float, zelk::shape::Metrics> monoMetricsCache_;
};

// Makes the font system with the embedded faces; `systemFonts` also loads the index of installed
// fonts (a failure there is ignored). Fails only when an embedded face does not parse.
base::Result<std::unique_ptr<FontSystem>> NewFontSystem(bool systemFonts, float scale);

// Resolver for medium and strong UI text: the preferred face when it has the character, else
// the font system's answer.
class weightFontmap final : public FontResolver {
 public:
  weightFontmap(FontSystem& fs, FontFace* face) : fs_(fs), face_(face) {}
  FontFace* ResolveFace(char32_t r) override;
  void SetScript(Script script) override { fs_.SetScript(script); }

 private:
  FontSystem& fs_;
  FontFace* face_;
};

// Resolver for monospaced text: the monospaced face when it has the character, else the font
// system's answer.
class monoFontmap final : public FontResolver {
 public:
  explicit monoFontmap(FontSystem& fs) : fs_(fs) {}
  FontFace* ResolveFace(char32_t r) override;
  void SetScript(Script script) override { fs_.SetScript(script); }

 private:
  FontSystem& fs_;
};

}  // namespace zelk::shape
