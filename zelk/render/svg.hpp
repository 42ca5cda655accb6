#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"
#include "zelk/icons/icon.hpp"
#include "zelk/render/color.hpp"
#include "zelk/render/image.hpp"

namespace zelk::render {

class FontAtlas;

// Registers SVG markup under an icon name, replacing an earlier one; the markup is copied. Icons
// of that name are then drawn from it instead of their built-in mask. Start-up only: the registry
// is read while drawing, on the UI thread, without a lock.
void RegisterIcon(std::string_view name, std::string_view svg);
bool HasSVGOverride(std::string_view name);

// Rasterises the markup into a px × px coverage mask. Colours are lost: every painted pixel keeps
// only its alpha. A document that is not square is stretched to the square.
base::Result<icons::AlphaMask> RasterizeSVG(std::string_view svg, int px);

// The registered markup of the name rasterised at px × px; no mask and no error when nothing is
// registered under it.
base::Result<std::optional<icons::AlphaMask>> rasterizeOverrideSVG(std::string_view name, int px);

// Every "currentColor" (and "currentcolor") of the markup replaced by the colour text.
std::string rewriteSVGColorTo(std::string_view svg, std::string_view color);

// The colour as "#rrggbb"; alpha is dropped, and the zero colour gives black.
std::string colorHex(const Color& c);
// One channel from 0 to 1 as a byte, clamped.
int hexByte(float v);

// The raster size of a document of CSS size cssW × cssH asked for at w × h (a value <= 0 follows
// from the other or from the document), capped at 1024 on the longer side.
std::pair<int, int> clampSVGRaster(int w, int h, float cssW, float cssH);

// A parsed SVG image, drawn in colour at the size it is shown. Copies share the document.
class SVGDoc {
 public:
  struct Handle;

  SVGDoc() = default;

  // The document's size in CSS pixels at 96 per inch; (0, 0) for an absent document.
  std::pair<float, float> Size() const;
  // The document rasterised w pixels wide (the height follows the document's proportions).
  base::Result<RGBAImage> Rasterize(int w, int h) const;

 private:
  friend base::Result<SVGDoc> ParseSVGDoc(std::string_view svg, const Color& c);

  std::shared_ptr<const Handle> c;
  float cssW = 0;
  float cssH = 0;
};

// Parses the markup with its current colour set to c.
base::Result<SVGDoc> ParseSVGDoc(std::string_view svg, const Color& c);

// The atlas's device pixels per point, never below 1; 1 without an atlas.
float Scale(const FontAtlas* atlas);

}  // namespace zelk::render
