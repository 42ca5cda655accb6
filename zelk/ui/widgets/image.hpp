#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zelk/render/color.hpp"
#include "zelk/render/image.hpp"
#include "zelk/render/rect.hpp"
#include "zelk/render/svg.hpp"
#include "zelk/ui/core/node.hpp"

namespace zelk::ui {

// How a picture fills its frame; any other value acts as FitContain.
enum class ImageFit : int64_t { FitContain = 0, FitCover = 1, FitFill = 2, FitScaleDown = 3 };
inline constexpr ImageFit FitContain = ImageFit::FitContain;
inline constexpr ImageFit FitCover = ImageFit::FitCover;
inline constexpr ImageFit FitFill = ImageFit::FitFill;
inline constexpr ImageFit FitScaleDown = ImageFit::FitScaleDown;

// Read-only files by name: pictures compiled into the program.
class EmbeddedFS {
 public:
  virtual ~EmbeddedFS() = default;
  // The file's bytes, or nothing when there is no such file.
  virtual std::optional<std::string> Read(std::string_view name) const = 0;
};
// An EmbeddedFS over a map in memory.
class MemoryFS : public EmbeddedFS {
 public:
  MemoryFS() = default;
  explicit MemoryFS(std::map<std::string, std::string, std::less<>> files)
      : files(std::move(files)) {}
  std::optional<std::string> Read(std::string_view name) const override;
  std::map<std::string, std::string, std::less<>> files;
};

// Where an image node's picture comes from; the first set source wins: bytes, then the file,
// then the name in fs.
struct imageSource {
  std::string bytes;
  std::string filePath;
  std::shared_ptr<const EmbeddedFS> fs;
  std::string fsName;
  ImageFit fit = FitContain;
  bool svg = false;
};

// What an image node keeps under its id: the source it holds, the decoded or rasterised
// picture and its atlas key, and why it failed.
struct imageState {
  std::string sourceTag;
  std::string rawBytes;
  uint64_t fingerprint = 0;
  std::shared_ptr<const render::RGBAImage> rgba;
  std::string atlasKey;
  float intrinsicW = 0;
  float intrinsicH = 0;
  bool loadErr = false;
  bool decodeErr = false;
  std::optional<render::SVGDoc> svgDoc;
  int64_t rasterW = 0;
  int64_t rasterH = 0;
  std::string tintHex;
  // Decode, parse and rasterise attempts, and file reads, for the tests.
  int64_t decodes = 0;
  int64_t parses = 0;
  int64_t rasters = 0;
  int64_t reads = 0;
};

// A picture from encoded PNG, JPEG, GIF or TIFF bytes.
NodePtr Image(std::string id, std::string bytes);
// The same for an SVG document, tinted with the node's text colour (else Foreground).
NodePtr SVGImage(std::string id, std::string svg);
// A picture read from a file (once per id and path).
NodePtr ImageFile(std::string id, std::string path);
// A picture read from a file system of embedded pictures.
NodePtr ImageFS(std::string id, std::shared_ptr<const EmbeddedFS> fs, std::string name,
                bool svg = false);

// 64-bit FNV-1a.
uint64_t hashBytes(std::string_view b);
void resolveImageBytes(imageState& st, const imageSource& src);
void decodeImage(imageState& st, const std::string& id);
// The node's size from the picture's and the explicit sizes (48 × 48 without a picture).
std::pair<float, float> imageLayoutSize(const imageState& st, const Spec& spec);
// Where the picture of pw × ph is drawn in the frame.
render::Rect imageDestRect(ImageFit fit, float x, float y, float w, float h, float pw, float ph);
std::string renderColorHex(const render::Color& c);
void ensureSVGDoc(imageState& st, const render::Color& tint);
void rasterizeSVG(imageState& st, const std::string& id, ImageFit fit, float w, float h,
                  const render::Color& tint);

layout::ElementPtr layoutImage(Node& n, Ctx& ctx);

}  // namespace zelk::ui
