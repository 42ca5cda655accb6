/*
 * Sets up and reconfigures the UI and monospace faces, and computes their line metrics in logical
 * units. Logical sizes are multiplied by the scale and rounded to whole pixels, which are set on
 * the faces and kept in 1/64 pixel units for measuring. Characters go first to a preferred face,
 * then to the UI regular face, then to the font map, and end at the UI regular face again if
 * nobody has them. Changing fonts or scale recomputes the default metrics, empties the per-size
 * caches and raises fontGen_.
 */
#include "zelk/shape/font_system.hpp"

#include <algorithm>
#include <cmath>

#include "base/format.hpp"
#include "zelk/shape/embedded_fonts.hpp"
#include "zelk/shape/face_impl.hpp"
#include "zelk/shape/font_map.hpp"
#include "zelk/shape/run_shaper.hpp"

namespace zelk::shape {
namespace {

// Pixel sizes are handed to the glyph atlas as 16-bit values.
constexpr float kMaxPixels = 65535;

// Whole pixels of a size already multiplied by the scale and rounded up by a half: at least 1,
// and NaN or infinity never reach the integer conversion.
int32_t WholePixels(float v) {
  // Written as a negation so that NaN, which fails every comparison, also ends here. For ordinary
  // values the cast truncates: size 13 at scale 1.5 arrives as 19.5 + 0.5 and gives 20.
  if (!(v >= 1)) return 1;
  if (v > kMaxPixels) return static_cast<int32_t>(kMaxPixels);
  return static_cast<int32_t>(v);
}

// NaN and scales below 1 become 1, so later divisions by the scale never meet zero.
float ClampScale(float scale) { return scale >= 1 ? scale : 1; }

FontBytes Embedded(EmbeddedFont font) { return FontBytes{EmbeddedFontBytes(font), nullptr}; }

}  // namespace

FontSystem::FontSystem() : scratch_(std::make_unique<ShapingScratch>()) {}
FontSystem::~FontSystem() = default;

base::Result<std::unique_ptr<FontSystem>> NewFontSystem(bool systemFonts, float scale) {
  scale = ClampScale(scale);
  // The limit is applied in double, before the value is narrowed to float.
  double scaled = 14.0 * static_cast<double>(scale) + 0.5;
  int32_t pixels = WholePixels(static_cast<float>(std::min<double>(scaled, kMaxPixels)));

  auto library = FtLibrary::New();
  if (!library) return base::Fail(library.error());
  std::unique_ptr<FontSystem> fs(new FontSystem());
  fs->library_ = *library;

  // The order matters: the assignments to primary_, primaryMedium_, primaryStrong_ and mono_ below
  // pick faces by position, and the labels use the same index.
  const EmbeddedFont order[] = {EmbeddedFont::InterRegular, EmbeddedFont::InterMedium,
                                EmbeddedFont::InterSemiBold, EmbeddedFont::JetBrainsMonoRegular};
  FontFace* faces[4] = {};
  for (int i = 0; i < 4; ++i) {
    auto face = ParseFace(fs->library_, Embedded(order[i]), 0);
    if (!face) return base::Fail(face.error());
    (*face)->SetPixelSize(static_cast<uint16_t>(pixels), static_cast<uint16_t>(pixels));
    faces[i] = fs->keep(std::move(*face));
  }
  fs->primary_ = faces[0];
  fs->primaryMedium_ = faces[1];
  fs->primaryStrong_ = faces[2];
  fs->mono_ = faces[3];

  fs->fontMap_ = std::make_unique<FontMap>(fs->library_);
  for (int i = 0; i < 4; ++i) {
    fs->fontMap_->AddFace(faces[i], std::string(EmbeddedFontLabel(order[i])));
  }
  fs->fontMap_->SetQuery({"Inter", "sans-serif", "monospace"});
  // The result is not needed: without an index the map still resolves from the four added faces.
  if (systemFonts) fs->fontMap_->UseSystemFonts();

  // Must be set before computeMetrics runs, which divides by it.
  fs->scale_ = scale;
  // Sizes are kept in 1/64 pixel, so 14 pixels are stored as 896.
  fs->uiPixelSize_ = pixels * 64;
  fs->monoPixelSize_ = pixels * 64;
  for (FontFace* face : faces) fs->registerFace(face);
  // A line factor of 0 selects the default line height.
  fs->metrics_ = fs->computeMetrics(fs->primary_, fs->uiPixelSize_, 0);
  fs->monoMetrics_ = fs->computeMetrics(fs->mono_, fs->monoPixelSize_, 0);
  return fs;
}

// SetFont adds new faces without dropping the former ones, so pointers and face IDs handed out
// earlier still lead to live faces.
FontFace* FontSystem::keep(std::unique_ptr<FontFace> face) {
  owned_.push_back(std::move(face));
  return owned_.back().get();
}

// The file wins over the family, and the embedded font is the last resort. A file that fails to
// load is an error for the caller, whereas a family that is not installed or fails to load quietly
// gives the embedded font.
base::Result<std::unique_ptr<FontFace>> FontSystem::loadFace(const FaceConfig& config,
                                                             int embedded) {
  if (!config.File.empty()) {
    auto face = LoadFaceFile(library_, config.File, 0);
    if (!face) return base::Fail(base::Errorf("load font %q: %w", config.File, face.error()));
    return face;
  }
  if (!config.Family.empty()) {
    InstalledFont found = fontMap_->FindSystemFont(config.Family);
    if (found.found) {
      auto face = LoadFaceFile(library_, found.path, found.index);
      if (face) return face;
    }
  }
  return ParseFace(library_, Embedded(static_cast<EmbeddedFont>(embedded)), 0);
}

// All four faces are loaded into locals before any member changes, so a failure leaves the current
// fonts in use. Medium and semibold are the embedded Inter cuts even when another UI font is
// configured.
base::Status FontSystem::SetFont(const FontConfig& config) {
  auto ui = loadFace(config.UI, static_cast<int>(EmbeddedFont::InterRegular));
  if (!ui) return base::Fail(ui.error());
  auto medium = ParseFace(library_, Embedded(EmbeddedFont::InterMedium), 0);
  if (!medium) return base::Fail(medium.error());
  auto strong = ParseFace(library_, Embedded(EmbeddedFont::InterSemiBold), 0);
  if (!strong) return base::Fail(strong.error());
  auto mono = loadFace(config.Mono, static_cast<int>(EmbeddedFont::JetBrainsMonoRegular));
  if (!mono) return base::Fail(mono.error());

  float uiSize = config.UI.resolvedSize();
  float monoSize = config.Mono.resolvedSize();
  int32_t uiPixels = WholePixels(scale_ * uiSize + 0.5f);
  int32_t monoPixels = WholePixels(scale_ * monoSize + 0.5f);
  auto uiPpem = static_cast<uint16_t>(uiPixels);
  auto monoPpem = static_cast<uint16_t>(monoPixels);
  (*ui)->SetPixelSize(uiPpem, uiPpem);
  (*medium)->SetPixelSize(uiPpem, uiPpem);
  (*strong)->SetPixelSize(uiPpem, uiPpem);
  (*mono)->SetPixelSize(monoPpem, monoPpem);

  primary_ = keep(std::move(*ui));
  primaryMedium_ = keep(std::move(*medium));
  primaryStrong_ = keep(std::move(*strong));
  mono_ = keep(std::move(*mono));
  registerFace(primary_);
  registerFace(primaryMedium_);
  registerFace(primaryStrong_);
  registerFace(mono_);

  uiPixelSize_ = uiPixels * 64;
  monoPixelSize_ = monoPixels * 64;
  uiLogical_ = uiSize;
  monoLogical_ = monoSize;
  uiSpacing_ = config.UI.LetterSpacing;
  monoSpacing_ = config.Mono.LetterSpacing;
  uiLineFactor_ = config.UI.LineHeight;
  monoLineFactor_ = config.Mono.LineHeight;
  tabCols_ = config.TabWidth > 0 ? config.TabWidth : kDefaultTabCols;

  // Adding the faces also clears the map's cached answers, which may name the former ones.
  fontMap_->AddFace(primary_, "ui");
  fontMap_->AddFace(primaryMedium_, "ui-medium");
  fontMap_->AddFace(primaryStrong_, "ui-strong");
  fontMap_->AddFace(mono_, "mono");

  metrics_ = computeMetrics(primary_, uiPixelSize_, uiLineFactor_);
  monoMetrics_ = computeMetrics(mono_, monoPixelSize_, monoLineFactor_);
  metricsCache_.clear();
  monoMetricsCache_.clear();
  ++fontGen_;
  return base::Ok();
}

// The comparison comes after clamping, so asking for 0.5 at scale 1 changes nothing and returns
// false.
bool FontSystem::SetScale(float scale) {
  scale = ClampScale(scale);
  if (scale == scale_) return false;
  scale_ = scale;
  // Pixels are derived from the logical sizes, not from the previous pixel sizes, so rounding does
  // not build up over repeated changes.
  int32_t uiPixels = WholePixels(uiLogical_ * scale + 0.5f);
  int32_t monoPixels = WholePixels(monoLogical_ * scale + 0.5f);
  uiPixelSize_ = uiPixels * 64;
  monoPixelSize_ = monoPixels * 64;
  auto uiPpem = static_cast<uint16_t>(uiPixels);
  auto monoPpem = static_cast<uint16_t>(monoPixels);
  primary_->SetPixelSize(uiPpem, uiPpem);
  primaryMedium_->SetPixelSize(uiPpem, uiPpem);
  primaryStrong_->SetPixelSize(uiPpem, uiPpem);
  mono_->SetPixelSize(monoPpem, monoPpem);
  metrics_ = computeMetrics(primary_, uiPixelSize_, uiLineFactor_);
  monoMetrics_ = computeMetrics(mono_, monoPixelSize_, monoLineFactor_);
  metricsCache_.clear();
  monoMetricsCache_.clear();
  ++fontGen_;
  return true;
}

int32_t FontSystem::ppem(float size) const { return WholePixels(size * scale_ + 0.5f); }

// Weights round down to the nearest cut: 550 gives medium, 600 and above semibold, and anything
// under 500 regular.
FontFace* FontSystem::uiFaceForWeight(int64_t weight) const {
  if (weight >= 600 && primaryStrong_ != nullptr) return primaryStrong_;
  if (weight >= 500 && primaryMedium_ != nullptr) return primaryMedium_;
  return primary_;
}

// Leaves the face at the measured pixel size, so code that uses the face afterwards has to set its
// own size first.
zelk::shape::Metrics FontSystem::computeMetrics(FontFace* face, int32_t pixelSize,
                                                float lineFactor) {
  // Rounds 1/64 units to whole pixels: (1280 + 32) / 64 is 20. The size is set before the extents
  // are read, as they depend on it.
  auto pixels = static_cast<uint16_t>((pixelSize + 32) / 64);
  face->SetPixelSize(pixels, pixels);
  // The face's own line bounds at this size; the line gap is not used.
  hb_font_extents_t bounds{};
  hb_font_get_h_extents(face->impl().hbFont, &bounds);
  zelk::shape::Metrics m;
  // Dividing by 64 gives device pixels and dividing by the scale gives logical ones: 1216 at scale
  // 2 is 19 device pixels, or 9.5. The descender lies below the baseline and is negative, hence
  // the absolute value in the next line.
  m.Ascent = static_cast<float>(bounds.ascender) / 64 / scale_;
  m.Descent = std::abs(static_cast<float>(bounds.descender)) / 64 / scale_;
  m.LineHeight = lineFactor > 0 ? lineFactor * (m.Ascent + m.Descent)
                                : m.Ascent + m.Descent + 3 / scale_;  // 3 device pixels
  return m;
}

zelk::shape::Metrics FontSystem::metricsAtSize(
    FontFace* face, int32_t pixelSize, std::unordered_map<float, zelk::shape::Metrics>& cache,
    float size, zelk::shape::Metrics defaults, float lineFactor) {
  // Zero, negative and NaN sizes mean the default. NaN must not reach the cache, where it would
  // never equal its own key and each call would add an entry.
  if (!(size > 0)) return defaults;
  // This is the size really drawn, after rounding: 20 pixels at scale 1.5 are about 13.33, not the
  // configured 13.
  float current = static_cast<float>((pixelSize + 32) / 64) / scale_;
  if (std::abs(size - current) < 0.01f) return defaults;
  if (auto it = cache.find(size); it != cache.end()) return it->second;
  zelk::shape::Metrics m = computeMetrics(face, ppem(size) * 64, lineFactor);
  cache.emplace(size, m);
  return m;
}

zelk::shape::Metrics FontSystem::MetricsAt(float size) {
  return metricsAtSize(primary_, uiPixelSize_, metricsCache_, size, metrics_, uiLineFactor_);
}

zelk::shape::Metrics FontSystem::MonoMetricsAt(float size) {
  return metricsAtSize(mono_, monoPixelSize_, monoMetricsCache_, size, monoMetrics_,
                       monoLineFactor_);
}

// The ID must equal the face's position in idFace_, because Face uses it as an index; counter and
// list therefore grow together. Call it once per face, as emplace would keep the first ID while a
// second one is returned.
uint32_t FontSystem::registerFace(FontFace* face) {
  uint32_t id = nextID_++;
  faceID_.emplace(face, id);
  idFace_.push_back(face);
  return id;
}

uint32_t FontSystem::FaceID(FontFace* face) {
  if (face == nullptr) return 0;
  auto it = faceID_.find(face);
  if (it != faceID_.end()) return it->second;
  return registerFace(face);
}

FontFace* FontSystem::Face(uint32_t id) const {
  return id < idFace_.size() ? idFace_[id] : nullptr;
}

FontFace* FontSystem::ResolveFace(char32_t r) {
  // The UI regular face comes first: a configured UI font must draw the text it measures.
  if (primary_->HasGlyph(r)) return primary_;
  FontFace* face = fontMap_->ResolveFace(r);
  // No font has the character, so the UI face draws its own missing glyph and callers never get
  // null.
  if (face == nullptr) return primary_;
  // Faces loaded by the map have no ID yet; this gives them one on first use.
  FaceID(face);
  return face;
}

void FontSystem::SetScript(Script script) { fontMap_->SetScript(script); }

FontFace* weightFontmap::ResolveFace(char32_t r) {
  // The preferred faces are registered whenever they are set, so no registration is needed.
  if (face_ != nullptr && face_->HasGlyph(r)) return face_;
  return fs_.ResolveFace(r);
}

FontFace* monoFontmap::ResolveFace(char32_t r) {
  // Asked for on each call, so a face replaced by SetFont is picked up without rebuilding this
  // resolver.
  FontFace* mono = fs_.Mono();
  if (mono != nullptr && mono->HasGlyph(r)) return mono;
  return fs_.ResolveFace(r);
}

}  // namespace zelk::shape
