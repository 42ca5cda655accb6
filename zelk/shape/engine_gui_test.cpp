// Under Xvfb: text measured and drawn by the engine, its atlas flushed to the real renderer and
// presented in a GLFW window, then read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "zelk/render/gl_test_support.hpp"
#include "zelk/render/renderer.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/engine.hpp"

namespace zelk::shape {
namespace {

using render::Color;
using render::DrawList;
using render::RGBA8;

constexpr int kWidth = 1000;
constexpr int kHeight = 640;
constexpr Color kWhite{1, 1, 1, 1};

using Pixel = render::RGBA;
using render::CaptureSurface;

// Box of the pixels that differ from the clear colour, in framebuffer pixels.
struct Ink {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
  bool Empty() const { return right < left; }
};

class EngineGui : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { glfwTerminate(); }

  void SetUp() override {
    if (std::string why; !render::InitGLFW(&why))
      FAIL() << "GLFW: " << why << " (run under xvfb-run)";
    window = render::NewTestWindow(kWidth, kHeight, "text engine test");
    ASSERT_NE(window, nullptr);
    surface = std::make_unique<CaptureSurface>(window);
    glfwGetFramebufferSize(window, &fbW, &fbH);
    MakeEngine(false, 1);
  }

  void TearDown() override {
    if (renderer) renderer->Destroy();
    renderer.reset();
    if (window != nullptr) glfwDestroyWindow(window);
  }

  // An engine at the scale and a renderer whose logical window is the framebuffer divided by it,
  // as a window on a screen of that density has.
  void MakeEngine(bool systemFonts, float s) {
    scale = s;
    auto e = NewEngine(systemFonts, s);
    ASSERT_TRUE(e) << e.error().Message();
    engine = std::move(*e);
    MakeRenderer(&engine->Atlas());
  }

  void MakeRenderer(const render::AtlasSource* atlas) {
    if (renderer) renderer->Destroy();
    auto made = render::NewRenderer(*surface, fbW, fbH, static_cast<int>(fbW / scale),
                                    static_cast<int>(fbH / scale), atlas);
    ASSERT_TRUE(made) << made.error().Message();
    renderer = std::move(*made);
    render::KeepGLDriverLoaded();
  }

  // The painted pass: bind, draw, unbind, flush, render.
  void Present(const std::function<void(DrawList&)>& paint) {
    DrawList dl;
    engine->Atlas().BindDrawList(&dl);
    paint(dl);
    engine->Atlas().BindDrawList(nullptr);
    auto flushed = engine->FlushAtlas(renderer.get());
    ASSERT_TRUE(flushed) << flushed.error().Message();
    auto st = renderer->Render(dl);
    ASSERT_TRUE(st) << st.error().Message();
  }

  // The ink inside a logical rectangle.
  Ink InkIn(float x, float y, float w, float h) const {
    const Pixel clear{24, 24, 29};
    Ink ink{fbW, fbH, -1, -1};
    const int x0 = std::max(0, static_cast<int>(x * scale));
    const int y0 = std::max(0, static_cast<int>(y * scale));
    const int x1 = std::min(fbW - 1, static_cast<int>((x + w) * scale));
    const int y1 = std::min(fbH - 1, static_cast<int>((y + h) * scale));
    for (int py = y0; py <= y1; ++py) {
      for (int px = x0; px <= x1; ++px) {
        const Pixel p = surface->At(px, py);
        if (std::abs(p.r - clear.r) + std::abs(p.g - clear.g) + std::abs(p.b - clear.b) < 60) {
          continue;
        }
        ink.left = std::min(ink.left, px);
        ink.right = std::max(ink.right, px);
        ink.top = std::min(ink.top, py);
        ink.bottom = std::max(ink.bottom, py);
      }
    }
    return ink;
  }

  GLFWwindow* window = nullptr;
  std::unique_ptr<CaptureSurface> surface;
  std::unique_ptr<render::Renderer> renderer;
  std::unique_ptr<Engine> engine;
  int fbW = 0;
  int fbH = 0;
  float scale = 1;
};

// "Hello" in both embedded families at two sizes and two densities: the ink lies inside the
// measured box, stands on the baseline and is about a cap height tall.
TEST_F(EngineGui, HelloInksInsideItsBox) {
  for (float s : {1.0f, 2.0f}) {
    SCOPED_TRACE(testing::Message() << "scale " << s);
    MakeEngine(false, s);
    struct Sample {
      const char* name;
      bool mono;
      float size;
      float x, y;
    };
    const Sample samples[] = {
        {"Inter 14", false, 14, 20, 20},
        {"Inter 28", false, 28, 20, 80},
        {"JetBrains Mono 14", true, 14, 220, 20},
        {"JetBrains Mono 28", true, 28, 220, 80},
    };
    std::vector<TextSize> sizes;
    Present([&](DrawList& dl) {
      for (const Sample& sm : samples) {
        float w = sm.mono ? engine->DrawStringTopMonoAt(dl, "Hello", sm.x, sm.y, kWhite, sm.size)
                          : engine->DrawStringTopAt(dl, "Hello", sm.x, sm.y, kWhite, sm.size);
        TextSize size =
            sm.mono ? engine->MeasureMonoAt("Hello", sm.size) : engine->MeasureAt("Hello", sm.size);
        EXPECT_EQ(w, size.Width);
        sizes.push_back(size);
      }
    });
    for (size_t i = 0; i < std::size(samples); ++i) {
      const Sample& sm = samples[i];
      SCOPED_TRACE(sm.name);
      const TextSize box = sizes[i];
      const Metrics m =
          sm.mono ? engine->Fonts().MonoMetricsAt(sm.size) : engine->Fonts().MetricsAt(sm.size);
      // Everything around the box, so ink outside it would be seen.
      const Ink ink = InkIn(sm.x - 10, sm.y - 10, box.Width + 20, box.Height + 20);
      ASSERT_FALSE(ink.Empty());
      EXPECT_GE(ink.left, static_cast<int>(sm.x * s) - 1);
      EXPECT_LE(ink.right, static_cast<int>((sm.x + box.Width) * s) + 1);
      EXPECT_GE(ink.top, static_cast<int>(sm.y * s) - 1);
      EXPECT_LE(ink.bottom, static_cast<int>((sm.y + box.Height) * s) + 1);
      // "Hello" has no descender: the ink ends on the baseline.
      EXPECT_NEAR(ink.bottom + 1, (sm.y + m.Ascent) * s, 1.5);
      const float inkHeight = static_cast<float>(ink.bottom - ink.top + 1) / s;
      EXPECT_GT(inkHeight, 0.65f * sm.size);
      EXPECT_LT(inkHeight, 0.8f * sm.size + 2 / s);  // an ascender and the smoothed edges
      EXPECT_GT(static_cast<float>(ink.right - ink.left + 1) / s, 0.85f * box.Width);
    }
  }
}

// A colour emoji font carries one large strike; its glyphs must be drawn at the text's size, and
// the shaped width must be what is drawn.
TEST_F(EngineGui, ColourEmojiStaysInsideItsLine) {
  const std::string text = "a\U0001F680b";  // a, rocket, b
  for (float s : {1.0f, 1.5f, 3.0f}) {
    SCOPED_TRACE(testing::Message() << "scale " << s);
    MakeEngine(true, s);
    const Line line = engine->LineAt(text, 14);
    ASSERT_EQ(line.Glyphs.size(), 3u);
    const Glyph& rocket = line.Glyphs[1];
    if (rocket.GID == 0 || engine->Fonts().Face(rocket.FaceID) == engine->Fonts().Primary()) {
      GTEST_SKIP() << "no installed font has a colour rocket (install fonts-noto-color-emoji)";
    }
    const float x = 40, y = 30;
    TextSize box{};
    float drawn = 0;
    Present([&](DrawList& dl) {
      drawn = engine->DrawStringTopAt(dl, text, x, y, kWhite, 14);
      box = engine->MeasureAt(text, 14);
    });
    EXPECT_EQ(drawn, box.Width);
    const Ink ink = InkIn(x - 40, y - 30, box.Width + 80, box.Height + 150);
    ASSERT_FALSE(ink.Empty());
    EXPECT_GE(ink.top, static_cast<int>(y * s) - 2);
    EXPECT_LE(ink.bottom, static_cast<int>((y + box.Height) * s) + 2);
    EXPECT_GE(ink.left, static_cast<int>(x * s) - 2);
    EXPECT_LE(ink.right, static_cast<int>((x + box.Width) * s) + 2);
    // The measured width is the drawn extent: "b" ends at the line's end.
    EXPECT_GE(ink.right, static_cast<int>((x + box.Width) * s) - 2 - static_cast<int>(s));
    // The rocket's own quad: from its pen position to the next glyph's.
    const Ink emoji = InkIn(x + rocket.X, y, rocket.Advance, box.Height);
    ASSERT_FALSE(emoji.Empty());
    EXPECT_GT(static_cast<float>(emoji.bottom - emoji.top + 1) / s, 0.6f * 14);
    const float bX = x + line.Glyphs[2].X;
    EXPECT_LE(emoji.right, static_cast<int>(bX * s) + 2) << "the next glyph starts after it";
  }
}

// Emoji beside text at a few sizes, saved for a look.
TEST_F(EngineGui, EmojiSpecimenScreenshot) {
  MakeEngine(true, 1.5f);
  const Line probe = engine->LineAt("\U0001F680", 14);
  if (probe.Glyphs.empty() || probe.Glyphs[0].GID == 0) {
    GTEST_SKIP() << "no installed font has a colour rocket (install fonts-noto-color-emoji)";
  }
  Present([&](DrawList& dl) {
    float y = 10;
    for (float size : {12.0f, 14.0f, 20.0f, 32.0f}) {
      engine->DrawStringTopAt(dl, "Tests \u2705 passed \U0001F680 deployed in 182 ms \U0001F600",
                              10, y, kWhite, size);
      engine->DrawStringTopAt(dl, "line below", 10, y + engine->Fonts().MetricsAt(size).LineHeight,
                              RGBA8(140, 220, 160, 255), size);
      y += 2 * engine->Fonts().MetricsAt(size).LineHeight + 8;
    }
  });
  const std::string dir = std::string(TAVLEN_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(surface->WritePNG(dir + "/emoji_specimen.png"));
}

// An image taller than the largest texture, then text and a small image in later frames: every
// flush succeeds and both later items show.
TEST_F(EngineGui, TallImageLeavesLaterImagesAndTextVisible) {
  render::SpriteSheet sheet(&engine->Atlas());
  auto solid = [](int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    render::RGBAImage img;
    img.W = w;
    img.H = h;
    img.Pix.resize(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < img.Pix.size(); i += 4) {
      img.Pix[i] = r;
      img.Pix[i + 1] = g;
      img.Pix[i + 2] = b;
      img.Pix[i + 3] = 255;
    }
    return img;
  };
  const render::RGBAImage tall = solid(2, 16484, 0, 0, 255);
  const render::RGBAImage small = solid(8, 8, 255, 0, 0);
  Present([&](DrawList& dl) { sheet.DrawImage(dl, "tall", tall, 10, 10, 2, 200); });
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    Present([&](DrawList& dl) {
      sheet.DrawImage(dl, "tall", tall, 10, 10, 2, 200);
      engine->DrawStringTopAt(dl, "Hello", 100, 20, kWhite, 14);
      sheet.DrawImage(dl, "small", small, 300, 20, 16, 16);
    });
    EXPECT_FALSE(InkIn(100, 20, 60, 20).Empty()) << "text";
    const Pixel p = surface->At(308, 28);
    EXPECT_GT(p.r, 200) << "small image";
    EXPECT_LT(p.g, 60);
    const Pixel t = surface->At(11, 100);
    EXPECT_GT(t.b, 200) << "tall image";
    EXPECT_FALSE(engine->Atlas().NeedsFullRebuild());
  }
}

TEST_F(EngineGui, FlushSendsRegionsThenWholePagesAfterAScaleChange) {
  Present([&](DrawList& dl) { engine->DrawString(dl, "regions", 10, 30, kWhite); });
  EXPECT_TRUE(engine->Atlas().DirtyRects().empty());
  EXPECT_FALSE(InkIn(10, 10, 80, 30).Empty());

  ASSERT_TRUE(engine->SetScale(2));
  scale = 2;
  renderer->ResizeLogical(fbW, fbH, static_cast<float>(fbW) / 2, static_cast<float>(fbH) / 2);
  ASSERT_TRUE(engine->Atlas().NeedsFullRebuild());
  Present([&](DrawList& dl) { engine->DrawString(dl, "pages", 10, 30, kWhite); });
  EXPECT_FALSE(engine->Atlas().NeedsFullRebuild());
  EXPECT_TRUE(engine->Atlas().DirtyRects().empty());
  EXPECT_FALSE(InkIn(10, 10, 80, 30).Empty());
}

// A page that grows while painting rescales the quads already drawn and is uploaded whole.
TEST_F(EngineGui, AtlasGrowthUploadsWholePages) {
  const std::string rows[] = {"ABCDEFGHIJ", "KLMNOPQRST", "UVWXYZabcd", "efghijklmn"};
  std::vector<float> widths;
  Present([&](DrawList& dl) {
    for (size_t i = 0; i < std::size(rows); ++i) {
      widths.push_back(engine->DrawStringTopAt(dl, rows[i], 10, 10 + 140.0f * i, kWhite, 110));
    }
    EXPECT_TRUE(engine->Atlas().NeedsFullRebuild());
    EXPECT_GT(engine->Atlas().MonoSize().H, render::kAtlasPageSize);
  });
  EXPECT_FALSE(engine->Atlas().NeedsFullRebuild());
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i]);
    // The first and the last letter of each row, drawn before and after the growth.
    const float top = 10 + 140.0f * i;
    EXPECT_FALSE(InkIn(10, top, 40, 100).Empty());
    EXPECT_FALSE(InkIn(std::min(10 + widths[i], 880.0f) - 50, top, 50, 100).Empty());
  }
}

// A long session of many scripts and sizes bakes more glyphs than a page the device can hold:
// the mono page starts again within the limit instead of growing past it (which blanked every
// label until restart), and text drawn before and after reads the same.
TEST_F(EngineGui, FiftyThousandGlyphsLeaveTextVisible) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  ASSERT_GT(maxSize, 0);
  auto hello = [&] {
    Present([&](DrawList& dl) { engine->DrawStringTopAt(dl, "Hello", 20, 20, kWhite, 14); });
    return InkIn(10, 10, 80, 30);
  };
  const Ink before = hello();
  ASSERT_FALSE(before.Empty());

  FontFace* face = engine->Fonts().Primary();
  const uint32_t faceID = engine->Fonts().FaceID(face);
  std::vector<uint32_t> gids;
  for (char32_t r = 0x21; r < 0x500; ++r) {
    const uint32_t g = face->GlyphIndex(r);
    if (g != 0 && std::find(gids.begin(), gids.end(), g) == gids.end()) gids.push_back(g);
  }
  ASSERT_GT(gids.size(), 300u);
  render::FontAtlas& atlas = engine->Atlas();
  const uint64_t gen = atlas.MonoGeneration();
  size_t baked = 0;
  // A frame per size, each adding every glyph at that size.
  for (uint16_t ppem = 9; baked < 50000; ++ppem) {
    Present([&](DrawList&) {
      for (uint32_t g : gids) atlas.EnsureGlyph(faceID, *face, g, ppem);
    });
    baked += gids.size();
    ASSERT_LE(atlas.MonoSize().H, maxSize) << baked << " glyphs";
  }
  EXPECT_GT(atlas.MonoGeneration(), gen) << "the page started again";

  const Ink after = hello();
  ASSERT_FALSE(after.Empty());
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.bottom, before.bottom);
}

// Glyphs a frame drew before the page started again are packed anew in the same frame: the
// frame is painted once more.
TEST_F(EngineGui, PaintFrameRepaintsWhenThePageStartsAgain) {
  render::FontAtlas& atlas = engine->Atlas();
  atlas.SetMaxPageSize(1024);
  FontFace* face = engine->Fonts().Primary();
  const uint32_t faceID = engine->Fonts().FaceID(face);
  int passes = 0;
  DrawList dl;
  engine->PaintFrame(dl, [&] {
    passes++;
    engine->DrawStringTopAt(dl, "Hello", 20, 20, kWhite, 14);
    // Enough large glyphs to fill a 1024-high page, on the first pass only.
    if (passes == 1) {
      for (uint32_t g = 1; g < 400; ++g) atlas.EnsureGlyph(faceID, *face, g, 60);
    }
  });
  EXPECT_EQ(passes, 2);
  EXPECT_LE(atlas.MonoSize().H, 1024);
  ASSERT_TRUE(engine->FlushAtlas(renderer.get()));
  ASSERT_TRUE(renderer->Render(dl));
  EXPECT_FALSE(InkIn(10, 10, 80, 30).Empty());
}

// A renderer made before the atlas had anything holds one-texel pages, so region uploads fail: the
// list stays and goes again, whole, once the pages are there.
TEST_F(EngineGui, FailedRegionUploadKeepsTheDirtyList) {
  MakeRenderer(nullptr);
  DrawList dl;
  engine->DrawString(dl, "kept", 10, 30, kWhite);
  const size_t dirty = engine->Atlas().DirtyRects().size();
  ASSERT_GT(dirty, 0u);
  ASSERT_FALSE(engine->Atlas().NeedsFullRebuild());
  auto st = engine->FlushAtlas(renderer.get());
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("upload dirty rect"), std::string::npos)
      << st.error().Message();
  EXPECT_EQ(engine->Atlas().DirtyRects().size(), dirty);

  ASSERT_TRUE(renderer->UpdateAtlas(engine->Atlas()));
  EXPECT_TRUE(engine->FlushAtlas(renderer.get()));
  EXPECT_TRUE(engine->Atlas().DirtyRects().empty());
  ASSERT_TRUE(renderer->Render(dl));
  EXPECT_FALSE(InkIn(10, 10, 80, 30).Empty());
}

TEST_F(EngineGui, FailedFullUploadKeepsTheRebuildRequest) {
  ASSERT_TRUE(engine->SetScale(2));
  DrawList dl;
  engine->DrawString(dl, "whole", 10, 30, kWhite);
  ASSERT_FALSE(engine->Atlas().DirtyRects().empty());
  renderer->Destroy();
  EXPECT_FALSE(engine->FlushAtlas(renderer.get()));
  EXPECT_TRUE(engine->Atlas().NeedsFullRebuild());
  EXPECT_TRUE(engine->Atlas().DirtyRects().empty());  // the whole pages hold them

  MakeRenderer(nullptr);
  EXPECT_TRUE(engine->FlushAtlas(renderer.get()));
  EXPECT_FALSE(engine->Atlas().NeedsFullRebuild());
}

// A specimen for a person to look at: sizes, weights, a right-to-left line from a system face,
// tab stops and per-glyph colours, saved as screenshots/text_specimen.png in the build folder.
TEST_F(EngineGui, SpecimenScreenshot) {
  MakeEngine(true, 1);
  const std::string hebrew = "שלום עולם — טקסט בעברית 123";
  Line hebrewLine = engine->LineAt(hebrew, 20);
  for (const Glyph& g : hebrewLine.Glyphs) {
    EXPECT_NE(g.GID, 0u) << "no face has the character at byte " << g.ClusterByte;
  }
  EXPECT_TRUE(std::any_of(hebrewLine.Glyphs.begin(), hebrewLine.Glyphs.end(), [&](const Glyph& g) {
    return engine->Fonts().Face(g.FaceID) != engine->Fonts().Primary();
  })) << "Hebrew comes from an installed face";

  std::vector<float> rowTops;
  Present([&](DrawList& dl) {
    const Color dim{0.6f, 0.65f, 0.75f, 1};
    float y = 12;
    auto row = [&](float height) {
      rowTops.push_back(y);
      y += height;
    };
    engine->DrawStringTopAtWeight(dl, "Zelk text specimen", 16, y, kWhite, 600, 22);
    row(34);
    for (float size : {10.0f, 12.0f, 14.0f, 18.0f, 24.0f, 32.0f}) {
      char label[16];
      std::snprintf(label, sizeof label, "%g", size);
      engine->DrawStringTopAt(dl, label, 16, y, dim, 12);
      engine->DrawStringTopAt(dl, "The quick brown fox jumps over the lazy dog 0123456789", 56, y,
                              kWhite, size);
      row(engine->Fonts().MetricsAt(size).LineHeight + 4);
    }
    for (int64_t weight : {400, 500, 600}) {
      char label[16];
      std::snprintf(label, sizeof label, "%lld", static_cast<long long>(weight));
      engine->DrawStringTopAt(dl, label, 16, y, dim, 12);
      engine->DrawStringTopAtWeight(dl, "Regular, medium and strong: Request sent in 182 ms", 56, y,
                                    kWhite, weight, 18);
      row(engine->Fonts().MetricsAt(18).LineHeight + 4);
    }
    engine->DrawStringTopAt(dl, "he", 16, y, dim, 12);
    // Right-aligned, as a right-to-left paragraph is.
    const float hebrewWidth = engine->MeasureAt(hebrew, 20).Width;
    engine->DrawStringTopAt(dl, hebrew, 980 - hebrewWidth, y, RGBA8(250, 210, 120, 255), 20);
    row(engine->Fonts().MetricsAt(20).LineHeight + 6);

    for (const char* text : {"name\ttype\tvalue", "id\tint64\t42", "title\tstring\t\"Tavlen\"",
                             "a\tbb\tccc\tdddd\te"}) {
      engine->DrawStringTopMono(dl, text, 56, y, RGBA8(140, 220, 160, 255));
      row(engine->MetricsMono().LineHeight);
    }
    engine->DrawStringTopAt(dl, "8", 16, y, dim, 12);
    Line tabs8 = engine->LineMonoTabs("col\tcol\tcol|", 8);
    engine->DrawLineGlyphs(
        dl, [](int64_t) { return RGBA8(140, 220, 160, 255); }, 56, y, tabs8);
    row(engine->MetricsMono().LineHeight + 6);

    // Per-glyph colours, as the code editor paints highlighted text.
    const std::string code = "let answer = fetch(\"/v1/items\", { retries: 3 });";
    const Color keyword{0.78f, 0.55f, 1, 1}, text{0.9f, 0.9f, 0.9f, 1}, str{0.6f, 0.9f, 0.5f, 1},
        number{1, 0.7f, 0.4f, 1};
    engine->DrawLineGlyphs(
        dl,
        [&](int64_t b) {
          if (b < 3) return keyword;
          if (b >= 19 && b < 30) return str;
          if (code[static_cast<size_t>(b)] == '3') return number;
          return text;
        },
        56, y, engine->LineMono(code));
    row(engine->MetricsMono().LineHeight);
  });

  const std::string dir = std::string(TAVLEN_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/text_specimen.png";
  ASSERT_TRUE(surface->WritePNG(path)) << path;
  for (size_t i = 0; i < rowTops.size(); ++i) {
    EXPECT_FALSE(InkIn(56, rowTops[i], 920, 12).Empty()) << "row " << i;
  }
}

}  // namespace
}  // namespace zelk::shape
