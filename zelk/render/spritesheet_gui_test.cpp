// Under Xvfb: icons, images and glyphs packed by the atlas, uploaded to the real renderer the way
// the text engine's flush does (whole pages after growth, else one region per packed item) and
// drawn into a GLFW window's framebuffer.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "zelk/icons/builtin.hpp"
#include "zelk/render/gl_test_support.hpp"
#include "zelk/render/renderer.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/font_system.hpp"
#include "zelk/shape/shaper.hpp"

namespace zelk::render {
namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 360;

using Pixel = RGBA;

::testing::AssertionResult Near(Pixel got, Pixel want, int tolerance = 2) {
  if (std::abs(got.r - want.r) > tolerance || std::abs(got.g - want.g) > tolerance ||
      std::abs(got.b - want.b) > tolerance) {
    return ::testing::AssertionFailure()
           << "got (" << got.r << ", " << got.g << ", " << got.b << ") want (" << want.r << ", "
           << want.g << ", " << want.b << ")";
  }
  return ::testing::AssertionSuccess();
}

class SpriteSheetGui : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { glfwTerminate(); }

  void SetUp() override {
    if (std::string why; !InitGLFW(&why)) FAIL() << "GLFW: " << why << " (run under xvfb-run)";
    window = NewTestWindow(kWidth, kHeight, "sprite sheet test");
    ASSERT_NE(window, nullptr);
    surface = std::make_unique<CaptureSurface>(window);
    int fbW = 0, fbH = 0, w = 0, h = 0;
    glfwGetFramebufferSize(window, &fbW, &fbH);
    glfwGetWindowSize(window, &w, &h);
    atlas = NewAtlasScale(static_cast<float>(fbW) / static_cast<float>(w));
    auto made = NewRenderer(*surface, fbW, fbH, w, h, atlas.get());
    ASSERT_TRUE(made) << made.error().Message();
    renderer = std::move(*made);
  }

  void TearDown() override {
    if (renderer) renderer->Destroy();
    renderer.reset();
    if (window != nullptr) glfwDestroyWindow(window);
  }

  // What the text engine's flush does: whole pages after growth or a scale change, else each
  // packed item's own rectangle in packing order.
  void flush() {
    if (atlas->NeedsFullRebuild()) {
      auto st = renderer->UpdateAtlas(*atlas);
      ASSERT_TRUE(st) << st.error().Message();
      EXPECT_FALSE(atlas->NeedsFullRebuild());
      atlas->ClearDirty();
      ++fullUploads;
      return;
    }
    for (const DirtyRect& d : atlas->DirtyRects()) {
      auto st = renderer->UpdateAtlasRegion(d.Page, d.X, d.Y, d.W, d.H, d.Pix);
      ASSERT_TRUE(st) << st.error().Message();
      ++regionUploads;
    }
    atlas->ClearDirty();
  }

  void render(const DrawList& dl) {
    auto st = renderer->Render(dl);
    ASSERT_TRUE(st) << st.error().Message();
  }

  GLFWwindow* window = nullptr;
  std::unique_ptr<CaptureSurface> surface;
  std::unique_ptr<FontAtlas> atlas;
  std::unique_ptr<Renderer> renderer;
  int fullUploads = 0;
  int regionUploads = 0;
};

TEST_F(SpriteSheetGui, IconsImagesAndTextReachTheScreen) {
  ASSERT_EQ(atlas->Scale(), 1) << "Xvfb has no high-density screens";
  SpriteSheet sheet = NewSpriteSheet(atlas.get());
  DrawList dl;
  atlas->BindDrawList(&dl);

  // Every built-in icon at 24 points, tinted, ten to a row.
  const Color tint = RGBA8(240, 200, 80, 255);
  for (int i = 0; i < icons::kBuiltinCount; ++i) {
    float x = 8 + static_cast<float>(i % 10) * 30, y = 8 + static_cast<float>(i / 10) * 30;
    ASSERT_TRUE(sheet.Draw(dl, *icons::BuiltinIcons()[i], x, y, 24, 24, tint)) << i;
  }
  // A gradient image stretched, and a small one pixel-aligned.
  RGBAImage gradient;
  gradient.W = 64;
  gradient.H = 16;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 64; ++x) {
      auto v = static_cast<uint8_t>(x * 4);
      gradient.Pix.insert(gradient.Pix.end(), {v, 60, static_cast<uint8_t>(255 - v), 255});
    }
  }
  ASSERT_TRUE(sheet.DrawImage(dl, "gradient", gradient, 320, 8, 128, 32));
  RGBAImage green;
  green.W = 10;
  green.H = 6;
  for (int i = 0; i < 60; ++i) green.Pix.insert(green.Pix.end(), {30, 200, 90, 255});
  ASSERT_TRUE(atlas->EnsureImage("green", green));
  ASSERT_TRUE(sheet.DrawImageEntryPixelAligned(dl, "green", 320, 50, 21, 21));

  // A line of text baked glyph by glyph at quarter-pixel phases.
  auto fonts = shape::NewFontSystem(false, 1);
  ASSERT_TRUE(fonts) << fonts.error().Message();
  shape::Shaper shaper(**fonts);
  shape::Line line = shaper.ShapeLineAt("Hello, Zelk atlas", 18);
  const float penX = 8, top = 312;
  for (const shape::Glyph& g : line.Glyphs) {
    shape::FontFace* face = (*fonts)->Face(g.FaceID);
    ASSERT_NE(face, nullptr);
    float x = penX + g.X + g.OffsetX;
    float whole = std::floor(x);
    int phase = static_cast<int>(std::lround((x - whole) * 4));
    if (phase == 4) {
      whole += 1;
      phase = 0;
    }
    GlyphEntry e =
        atlas->EnsureGlyphSubpixel(g.FaceID, *face, g.GID, 18, static_cast<uint8_t>(phase));
    dl.AddTexQuad(whole + e.OffX, top + g.Baseline + e.OffY, e.W, e.H, e.UV.X, e.UV.Y, e.UV.W,
                  e.UV.H, Color{1, 1, 1, 1});
  }
  flush();
  EXPECT_EQ(fullUploads, 0);
  EXPECT_GT(regionUploads, 100);
  render(dl);

  // The most covered pixel of the square icon's left stroke shows the tint blended by coverage.
  auto square = atlas->IconUV("square@24");
  ASSERT_TRUE(square);
  auto mask = icons::Square.Alpha(24);
  ASSERT_TRUE(mask);
  int squareIndex = 85;
  int sx = 8 + (squareIndex % 10) * 30, sy = 8 + (squareIndex / 10) * 30;
  int solidX = 0, solidY = 12;
  for (int x = 0; x < 12; ++x) {
    if (mask->Pix[solidY * 24 + x] > mask->Pix[solidY * 24 + solidX]) solidX = x;
  }
  double cov = mask->Pix[solidY * 24 + solidX] / 255.0;
  ASSERT_GT(cov, 0.7);
  auto blend = [&](int t, int c) { return static_cast<int>(std::lround(t * cov + c * (1 - cov))); };
  EXPECT_TRUE(Near(surface->At(sx + solidX, sy + solidY),
                   {blend(240, 24), blend(200, 24), blend(80, 29)}, 3));
  EXPECT_TRUE(Near(surface->At(sx + 12, sy + 12), {24, 24, 29}));  // the square's empty middle
  // The image pixels; samples away from the cell's edges, where filtering meets the padding.
  EXPECT_TRUE(Near(surface->At(322, 20), {3, 60, 252}, 8));
  EXPECT_TRUE(Near(surface->At(400, 20), {157, 60, 98}, 8));
  // 10 × 6 centred in 21 × 21: 325.5 and 57.5 snap to 326 and 58.
  EXPECT_TRUE(Near(surface->At(326, 58), {30, 200, 90}));
  EXPECT_TRUE(Near(surface->At(335, 63), {30, 200, 90}));
  EXPECT_TRUE(Near(surface->At(325, 58), {24, 24, 29}));
  EXPECT_TRUE(Near(surface->At(336, 63), {24, 24, 29}));
  // Some text ink, bright on the dark clear colour.
  int bright = 0;
  for (int y = 300; y < 340; ++y) {
    for (int x = 8; x < 200; ++x) bright += surface->At(x, y).r > 200;
  }
  EXPECT_GT(bright, 50);

  const std::string dir = std::string(TAVLEN_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(surface->WritePNG(dir + "/spritesheet_icons.png"));

  // Next frame: a large icon fills the mono page, which doubles in height. The vertices already in
  // the list are rescaled, so the icons drawn before still show the same pixels after the full
  // upload.
  Pixel before = surface->At(sx + solidX, sy + solidY);
  ASSERT_TRUE(sheet.Draw(dl, icons::Globe, 340, 120, 400, 400, RGBA8(120, 200, 255, 255)));
  EXPECT_GT(atlas->MonoSize().H, 512);
  flush();
  EXPECT_EQ(fullUploads, 1);
  render(dl);
  EXPECT_TRUE(Near(surface->At(sx + solidX, sy + solidY), before));
  EXPECT_TRUE(Near(surface->At(sx + 12, sy + 12), {24, 24, 29}));
  atlas->BindDrawList(nullptr);
  ASSERT_TRUE(surface->WritePNG(dir + "/spritesheet_icons_grown.png"));
}

}  // namespace
}  // namespace zelk::render
