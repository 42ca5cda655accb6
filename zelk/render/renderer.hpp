#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "zelk/render/atlas_source.hpp"
#include "zelk/render/color.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/render/gpu_buffer.hpp"
#include "zelk/render/surface.hpp"

namespace zelk::render {

// The colour a frame is cleared to until the window sets the theme's.
inline constexpr Color kDefaultClearColor = RGBA8(24, 24, 29, 255);

// Draws one frame's DrawList into a window's surface through OpenGL 3.3 core. It owns every GPU
// object of the window: the shader program and its vertex layout, the uniform buffer, the two
// atlas textures that mirror the atlas pages, the sampler, and the growable vertex and index
// buffers. Coordinates arrive in logical points; only the renderer applies the device scale.
// Main thread only, with the surface's context; Destroy must run while that context lives.
class Renderer {
 public:
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  ~Renderer();

  // Clears, draws every command with its clip as scissor, and presents. An empty list still
  // clears and presents. On an error nothing is presented for this frame.
  base::Status Render(const DrawList& list);
  // Redraws only inside the damage rectangle (logical points) over the frame kept from the last
  // render, then presents the whole frame; a full render while no frame is kept.
  base::Status RenderDamaged(const DrawList& list, const Rect& damage);
  // Whether each rendered frame is kept offscreen for RenderDamaged; off by default.
  void KeepFrames(bool on);

  // Framebuffer size in pixels, window size in logical points. A zero-sized (minimised)
  // framebuffer changes nothing.
  void ResizeLogical(int fbW, int fbH, float logicalW, float logicalH);
  void Resize(int fbW, int fbH, int logicalW, int logicalH);

  // Re-creates both atlas textures from the pages, and the sampler; clears the atlas's
  // full-rebuild flag on success. On failure the previous textures stay in use.
  base::Status UpdateAtlas(AtlasSource& atlas);
  // Uploads one rectangle of one page. Page Mono selects the mono texture (1 byte per pixel),
  // any other page the colour texture (4 bytes per pixel); rows are tightly packed in `pix`.
  base::Status UpdateAtlasRegion(Page page, int x, int y, int w, int h,
                                 std::span<const uint8_t> pix);

  // Releases every GPU object; idempotent.
  void Destroy();

  Color ClearColor = kDefaultClearColor;

  float ScaleX() const { return scaleX; }
  float ScaleY() const { return scaleY; }
  int64_t VertexCapacity() const { return vertices.capacity; }
  int64_t IndexCapacity() const { return indices.capacity; }
  int FramebufferWidth() const { return config.width; }
  int FramebufferHeight() const { return config.height; }
  const std::string& Format() const { return config.format; }
  PresentMode Mode() const { return config.presentMode; }

 private:
  friend base::Result<std::unique_ptr<Renderer>> NewRenderer(Surface&, int, int, int, int,
                                                             const AtlasSource*);
  Renderer() = default;

  struct SurfaceConfig {
    std::string format;
    PresentMode presentMode = PresentMode::Fifo;
    int width = 0;
    int height = 0;
  };

  base::Status createPipeline();
  base::Status uploadAtlases(const AtlasSource* atlas);
  base::Status uploadMono(const AtlasSource* atlas);
  base::Status uploadColor(const AtlasSource* atlas);
  base::Status createUniform(float logicalW, float logicalH);
  base::Status ensureBuffers(int64_t vertexCount, int64_t indexCount);
  void setScissor(const Rect& clip);
  base::Status render(const DrawList& list, const Rect* damage);
  // The offscreen frame at the framebuffer's size; false when it cannot be made.
  bool ensureKeptFrame();
  void releaseKeptFrame();

  Surface* surface = nullptr;
  SurfaceConfig config;
  uint32_t program = 0;      // "ui-pipeline": the shader program
  uint32_t vertexArray = 0;  // the pipeline's vertex layout
  uint32_t uniformBuf = 0;   // "uniforms": logical width, logical height, 0, 0
  uint32_t monoTex = 0;      // "mono-atlas"
  uint32_t colorTex = 0;     // "color-atlas"
  uint32_t sampler = 0;      // "atlas-sampler"
  BufferSlot vertices;       // "vertices"
  BufferSlot indices;        // "indices"
  float scaleX = 1;
  float scaleY = 1;
  bool destroyed = false;
  bool keepFrames = false;
  uint32_t keptFbo = 0;  // the kept frame: a framebuffer over one colour texture
  uint32_t keptTex = 0;
  int keptW = 0, keptH = 0;
  bool keptValid = false;  // it holds the last rendered frame
};

// The part of the clip inside the damage; a clip with a negative size is the whole frame.
Rect clipToDamage(const Rect& clip, const Rect& damage);

// Sets up the renderer on the surface's context: framebuffer size in pixels, window size in
// logical points. Without an atlas (until the window has a text engine) both pages are one blank
// texel. On failure everything made so far is released.
base::Result<std::unique_ptr<Renderer>> NewRenderer(Surface& surface, int fbW, int fbH, int windowW,
                                                    int windowH, const AtlasSource* atlas);

// Pixels per logical point, or 1 when the logical size is not positive.
float dpiScale(int pixels, float logical);

// The first format that stores shader output without sRGB encoding, else the first one.
std::string pickFormat(const std::vector<std::string>& formats);
// Fifo when offered, else the first mode offered, else Fifo.
PresentMode pickPresentMode(const std::vector<PresentMode>& modes);
// The OpenGL swap interval of a present mode.
int swapInterval(PresentMode mode);

// The short-data check of UpdateAtlasRegion: `bytes` must hold w × h pixels of the page.
base::Status checkRegionBytes(Page page, int w, int h, size_t bytes);

}  // namespace zelk::render
