/*
 * Checks the renderer at two levels. Pure helpers for scissors, clamping, format choice, buffer
 * growth and frame comparison run on plain values, with a fake GPU recording buffer requests. The
 * fixture tests open a real window, build a DrawList, render it through a capturing surface and
 * compare single pixels with colours worked out by hand. Each of them gets its own window,
 * surface, renderer and small atlas, and the renderer must be destroyed before the window because
 * its GPU objects live in that window's context.
 */
#include "zelk/render/renderer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "zelk/render/gl_test_support.hpp"
#include "zelk/render/scissor.hpp"

namespace zelk::render {
namespace {

// ---------------------------------------------------------------------------------------------
// Pure parts: no window needed.

TEST(RendererTest, ScissorRectScalesRoundsAndClamps) {
  struct Case {
    const char* name;
    Rect clip;
    float scale;
    ScissorRect want;
  };
  // Edges are scaled first, then rounded and clamped. In the first case the left edge 10.3 × 2 =
  // 20.6 becomes 21 and the right edge 110.3 × 2 = 220.6 becomes 221, so the width is 200. The
  // clip at -50 has both x edges left of zero, which clamp to 0 and leave width 0 while the height
  // of 10 survives.
  const Case cases[] = {
      {"scale 2 rounds each edge", {10.3f, 5, 100, 20}, 2, {21, 10, 200, 40}},
      {"no clip is the whole framebuffer", {0, 0, -1, -1}, 2, {0, 0, 800, 600}},
      {"a negative height alone means no clip", {5, 5, 10, -1}, 1, {0, 0, 800, 600}},
      {"wholly left of the framebuffer", {-50, 0, 20, 10}, 1, {0, 0, 0, 10}},
      {"past the right and bottom edges", {700, 550, 300, 300}, 1, {700, 550, 100, 50}},
      {"empty clip", {30, 40, 0, 0}, 1, {30, 40, 0, 0}},
      {"not-a-number width is empty, not huge", {30, 40, std::nanf(""), 5}, 1, {30, 40, 0, 5}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const ScissorRect got = scissorRect(tc.clip, tc.scale, tc.scale, 800, 600);
    EXPECT_EQ(got, tc.want) << got.X << "," << got.Y << " " << got.W << "x" << got.H;
  }
}

TEST(RendererTest, ScissorFlipsToBottomLeft) {
  // OpenGL counts scissor rows from the bottom, so the new Y is the framebuffer height minus Y
  // minus H: 600 - 10 - 40 = 550. X and the size stay as they are.
  EXPECT_EQ(flipToBottomLeft({21, 10, 200, 40}, 600), (ScissorRect{21, 550, 200, 40}));
  EXPECT_EQ(flipToBottomLeft({0, 0, 800, 600}, 600), (ScissorRect{0, 0, 800, 600}));
  EXPECT_EQ(flipToBottomLeft({0, 590, 10, 10}, 600), (ScissorRect{0, 0, 10, 10}));
}

TEST(RendererTest, ClampU32) {
  EXPECT_EQ(clampU32(-3, 100), 0u);
  EXPECT_EQ(clampU32(0, 100), 0u);
  // Not-a-number has to be caught before the conversion, since casting it, or a float beyond the
  // integer's range, is undefined in C++. The huge and infinite inputs below must hit the limit
  // for the same reason.
  EXPECT_EQ(clampU32(std::nanf(""), 100), 0u);
  EXPECT_EQ(clampU32(20.49f, 100), 20u);
  EXPECT_EQ(clampU32(20.5f, 100), 21u);
  EXPECT_EQ(clampU32(1e30f, 100), 100u);
  EXPECT_EQ(clampU32(std::numeric_limits<float>::infinity(), 100), 100u);
}

TEST(RendererTest, PickFormatPrefersNonSRGB) {
  struct Case {
    std::vector<std::string> formats;
    std::string want;
  };
  // The order of the list decides among equals: with only sRGB formats the first one wins, and an
  // empty list gives an empty string instead of reading a missing element.
  const Case cases[] = {
      {{"bgra8unorm-srgb", "bgra8unorm"}, "bgra8unorm"},
      {{"rgba8unorm-srgb", "bgra8unorm-srgb"}, "rgba8unorm-srgb"},
      {{"rgba16float"}, "rgba16float"},
      {{"srgb"}, "srgb"},  // shorter than four characters' worth of suffix check
      {{}, ""},
  };
  for (const Case& tc : cases) EXPECT_EQ(pickFormat(tc.formats), tc.want);
}

TEST(RendererTest, PickPresentModePrefersFifo) {
  using M = PresentMode;
  // Without Fifo the choice is the first mode in the list, not a ranking of the others, so
  // Immediate wins here only by its position.
  EXPECT_EQ(pickPresentMode({M::Immediate, M::Mailbox}), M::Immediate);
  EXPECT_EQ(pickPresentMode({M::Mailbox, M::Fifo}), M::Fifo);
  EXPECT_EQ(pickPresentMode({}), M::Fifo);
  // An interval of 1 waits for the vertical blank on each swap and 0 does not wait. Both Fifo
  // modes map to 1, so the relaxed one gets no special interval.
  EXPECT_EQ(swapInterval(M::Fifo), 1);
  EXPECT_EQ(swapInterval(M::FifoRelaxed), 1);
  EXPECT_EQ(swapInterval(M::Immediate), 0);
  EXPECT_EQ(swapInterval(M::Mailbox), 0);
}

TEST(RendererTest, DpiScale) {
  EXPECT_EQ(dpiScale(2400, 1200), 2);
  // A logical size of zero must not reach the division; the fallback of 1 keeps later scaling
  // finite.
  EXPECT_EQ(dpiScale(1200, 0), 1);
  EXPECT_EQ(dpiScale(1200, -5), 1);
}

TEST(RendererTest, BuffersStartAt1024AndDouble) {
  // Capacity starts at 1,024 and doubles until the count fits: 5,000 passes 1,024, 2,048 and 4,096
  // and stops at 8,192. A count equal to a capacity needs no further step.
  EXPECT_EQ(grow(0, 1), 1024);
  EXPECT_EQ(grow(0, 1025), 2048);
  EXPECT_EQ(grow(0, 1500), 2048);
  EXPECT_EQ(grow(2048, 2049), 4096);
  EXPECT_EQ(grow(0, 5000), 8192);
}

// Records what ensureCapacity asks of the GPU; fails creation on demand.
struct FakeGpu {
  // Names start at 1 because 0 in a slot means that it holds no buffer, as with OpenGL names.
  uint32_t next = 1;
  bool failNext = false;
  std::vector<int64_t> created;
  std::vector<uint32_t> released;

  base::Status Ensure(BufferSlot& slot, int64_t count) {
    // Runs the real growth logic with two callbacks, one that creates a buffer of a given capacity
    // and one that releases a name. Both only write to the vectors, so a test can read back
    // exactly what was asked for.
    return ensureCapacity(
        slot, count,
        [this](int64_t capacity) -> base::Result<uint32_t> {
          // The flag clears itself, so one creation fails and the next succeeds. A failed attempt
          // is not recorded and uses up no name.
          if (failNext) {
            failNext = false;
            return base::Fail("render: create vertices buffer: GL_OUT_OF_MEMORY");
          }
          created.push_back(capacity);
          return next++;
        },
        [this](uint32_t name) { released.push_back(name); });
  }
};

TEST(RendererTest, BufferGrowthNeverShrinks) {
  FakeGpu gpu;
  BufferSlot slot;
  ASSERT_TRUE(gpu.Ensure(slot, 1025));
  EXPECT_EQ(slot.capacity, 2048);
  // Counts of 10 and 2,048 both fit the existing 2,048, so neither may create or release anything;
  // `created` still has its single entry afterwards.
  ASSERT_TRUE(gpu.Ensure(slot, 10));
  ASSERT_TRUE(gpu.Ensure(slot, 2048));
  EXPECT_EQ(gpu.created, (std::vector<int64_t>{2048}));
  ASSERT_TRUE(gpu.Ensure(slot, 3000));
  EXPECT_EQ(slot.capacity, 4096);
  // Growing to 4,096 replaces the buffer, so name 1, the first one handed out, is released exactly
  // once.
  EXPECT_EQ(gpu.released, (std::vector<uint32_t>{1}));
}

TEST(RendererTest, FailedGrowthHoldsNoBufferAndNeverReleasesTwice) {
  FakeGpu gpu;
  BufferSlot slot;
  ASSERT_TRUE(gpu.Ensure(slot, 100));
  // The name is copied first because the failed growth below resets the slot to 0.
  const uint32_t old = slot.buffer;
  gpu.failNext = true;
  auto st = gpu.Ensure(slot, 5000);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("GL_OUT_OF_MEMORY"), std::string::npos);
  // The old buffer went before the new one was made: the slot holds nothing at all now.
  EXPECT_EQ(slot.buffer, 0u);
  // Capacity has to drop to 0 together with the name. If it stayed at 1,024, the next request for
  // 100 would seem to fit and the frame would draw from a buffer that does not exist.
  EXPECT_EQ(slot.capacity, 0);
  EXPECT_EQ(gpu.released, (std::vector<uint32_t>{old}));
  // The next frame starts again from 1,024 and releases nothing more.
  ASSERT_TRUE(gpu.Ensure(slot, 100));
  EXPECT_EQ(slot.capacity, 1024);
  EXPECT_EQ(gpu.released, (std::vector<uint32_t>{old}));
}

TEST(RendererTest, ShortRegionDataIsRejected) {
  // A colour page takes 4 bytes per pixel, so 10 × 10 needs 400 and 399 is one short. A mono page
  // takes one, so 3 × 2 needs 6.
  auto st = checkRegionBytes(Page::Color, 10, 10, 399);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "render: dirty rect 10x10 page 2 has 399 bytes, want 400");
  EXPECT_TRUE(checkRegionBytes(Page::Color, 10, 10, 400));
  EXPECT_TRUE(checkRegionBytes(Page::Mono, 3, 2, 6));
  EXPECT_FALSE(checkRegionBytes(Page::Mono, 3, 2, 5));
}

// ---------------------------------------------------------------------------------------------
// Under Xvfb: a real GL 3.3 core context from a GLFW window, pixels read back with glReadPixels.

// An atlas of hand-made pages, standing in for the font atlas.
class TestAtlas : public AtlasSource {
 public:
  // Rows are packed without padding, one byte per pixel here and four in `color`. The vectors are
  // public so that a test can cut one short of its declared size.
  std::vector<uint8_t> mono;
  std::vector<uint8_t> color;
  PageSize monoSize;
  PageSize colorSize;
  std::vector<DirtyRect> dirty;
  // Starts set, as for an atlas never uploaded; a successful UpdateAtlas clears it through
  // ClearFullRebuild, and a failed one must leave it set.
  bool fullRebuild = true;

  // Both pages start as zeros, which means no coverage and full transparency. The sizes come from
  // the parameters, not the members, because `mono` and `color` are initialised before `monoSize`
  // and `colorSize`.
  TestAtlas(PageSize m, PageSize c)
      : mono(static_cast<size_t>(m.W) * m.H),
        color(static_cast<size_t>(c.W) * c.H * 4),
        monoSize(m),
        colorSize(c) {}

  // There is no bounds check, so x and y must lie inside the page. On a page 16 wide, pixel (3, 2)
  // is byte 2 × 16 + 3 = 35.
  void SetMono(int x, int y, uint8_t v) { mono[static_cast<size_t>(y) * monoSize.W + x] = v; }
  void SetColor(int x, int y, std::array<uint8_t, 4> rgba) {
    // Four bytes per pixel: on a page 4 wide, pixel (2, 1) fills bytes 24 to 27. The values are
    // stored as given, so a caller passes them already premultiplied.
    for (int k = 0; k < 4; k++) color[(static_cast<size_t>(y) * colorSize.W + x) * 4 + k] = rgba[k];
  }

  // The spans point into the vectors, so resizing a page makes earlier spans invalid.
  std::span<const uint8_t> MonoPixels() const override { return mono; }
  std::span<const uint8_t> ColorPixels() const override { return color; }
  PageSize MonoSize() const override { return monoSize; }
  PageSize ColorSize() const override { return colorSize; }
  const std::vector<DirtyRect>& DirtyRects() const override { return dirty; }
  void ClearDirty() override { dirty.clear(); }
  bool NeedsFullRebuild() const override { return fullRebuild; }
  void ClearFullRebuild() override { fullRebuild = false; }
};

::testing::AssertionResult Near(const RGBA& got, const RGBA& want) {
  // One step of difference per channel is allowed because blended values often end in .5 and may
  // round either way. Alpha is not compared.
  auto off = [](int a, int b) { return std::abs(a - b) > 1; };
  if (off(got.r, want.r) || off(got.g, want.g) || off(got.b, want.b)) {
    return ::testing::AssertionFailure()
           << "got (" << got.r << ", " << got.g << ", " << got.b << ") want (" << want.r << ", "
           << want.g << ", " << want.b << ")";
  }
  return ::testing::AssertionSuccess();
}

// The default clear colour as bytes; it has to follow kDefaultClearColor, or the checks of
// untouched pixels fail.
constexpr RGBA kClearPixel{24, 24, 29, 255};
constexpr int kWidth = 400;
constexpr int kHeight = 300;

// Gives each test a fresh window, surface and renderer on a blank atlas. GLFW itself is shut down
// once, after the last test of the suite, while TearDown only destroys the test's own window.
class RendererGui : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { glfwTerminate(); }

  void SetUp() override {
    // FAIL returns from SetUp, and googletest then skips the test body but still runs TearDown.
    // That is why TearDown checks both pointers before using them.
    if (std::string why; !InitGLFW(&why)) FAIL() << "GLFW: " << why << " (run under xvfb-run)";
    window = NewTestWindow(kWidth, kHeight, "renderer test");
    ASSERT_NE(window, nullptr);
    surface = std::make_unique<CaptureSurface>(
        window, std::vector<PresentMode>{PresentMode::Fifo, PresentMode::Immediate});
    // Framebuffer pixels and window units are asked for separately because they differ on scaled
    // displays, and the renderer takes its scale from their ratio.
    int fbW = 0, fbH = 0, w = 0, h = 0;
    glfwGetFramebufferSize(window, &fbW, &fbH);
    glfwGetWindowSize(window, &w, &h);
    auto made = NewRenderer(*surface, fbW, fbH, w, h, &atlas);
    ASSERT_TRUE(made) << made.error().Message();
    renderer = std::move(*made);
    KeepGLDriverLoaded();
  }

  void TearDown() override {
    // The renderer goes first: its GPU objects can only be deleted while the window's context
    // exists.
    if (renderer) renderer->Destroy();
    renderer.reset();
    if (window != nullptr) glfwDestroyWindow(window);
  }

  // A failed ASSERT here leaves only this helper, so the calling test goes on to its own checks.
  void Draw(const DrawList& dl) {
    auto st = renderer->Render(dl);
    ASSERT_TRUE(st) << st.error().Message();
  }

  // The texture coordinates in the tests depend on these sizes: a u range of 0.25 is four columns
  // of the 16 × 8 mono page but one column of the 4 × 4 colour page.
  TestAtlas atlas{{16, 8}, {4, 4}};
  GLFWwindow* window = nullptr;
  std::unique_ptr<CaptureSurface> surface;
  std::unique_ptr<Renderer> renderer;
};

TEST_F(RendererGui, EmptyListClearsAndPresents) {
  Draw(DrawList{});
  EXPECT_EQ(surface->presents, 1);
  EXPECT_TRUE(Near(surface->At(0, 0), kClearPixel));
  EXPECT_TRUE(Near(surface->At(kWidth - 1, kHeight - 1), kClearPixel));
  EXPECT_EQ(renderer->VertexCapacity(), 0) << "no buffer for an empty list";
  EXPECT_EQ(renderer->IndexCapacity(), 0);
  EXPECT_EQ(renderer->Format(), "rgba8unorm");
}

TEST_F(RendererGui, RectangleLandsWhereExpected) {
  DrawList dl;
  // Covers x 10 to 39 and y 20 to 59, the far edges excluded. The checks take two opposite corner
  // pixels inside and the nearest neighbour on each side, which also catches a flipped y axis.
  dl.AddRect(10, 20, 30, 40, {1, 0, 0, 1});
  Draw(dl);
  const RGBA red{255, 0, 0, 255};
  EXPECT_TRUE(Near(surface->At(10, 20), red));
  EXPECT_TRUE(Near(surface->At(39, 59), red));
  EXPECT_TRUE(Near(surface->At(9, 20), kClearPixel));
  EXPECT_TRUE(Near(surface->At(10, 19), kClearPixel));
  EXPECT_TRUE(Near(surface->At(40, 20), kClearPixel));
  EXPECT_TRUE(Near(surface->At(10, 60), kClearPixel));
}

// A damaged render draws only inside the damage over the kept frame: a change outside it stays
// unseen, and the kept frame follows the window's frame once drawn whole.
TEST_F(RendererGui, DamagedRenderRedrawsOnlyTheDamage) {
  const RGBA red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  DrawList a;
  a.AddRect(10, 10, 40, 40, {1, 0, 0, 1});
  a.AddRect(200, 100, 40, 40, {1, 0, 0, 1});
  // Without kept frames a damaged render is a whole one.
  ASSERT_TRUE(renderer->RenderDamaged(a, Rect{0, 0, 1, 1}));
  EXPECT_TRUE(Near(surface->At(220, 120), red));
  renderer->KeepFrames(true);
  // This whole render fills the kept frame. Without it the damaged render below would have nothing
  // to build on, would draw everything, and the second square would turn blue.
  Draw(a);
  DrawList b;
  b.AddRect(10, 10, 40, 40, {0, 1, 0, 1});
  b.AddRect(200, 100, 40, 40, {0, 0, 1, 1});
  // The damage spans 0 to 99 on both axes, so it holds the first square and leaves out the second
  // at x 200.
  ASSERT_TRUE(renderer->RenderDamaged(b, Rect{0, 0, 100, 100}));
  EXPECT_TRUE(Near(surface->At(30, 30), green));
  EXPECT_TRUE(Near(surface->At(220, 120), red)) << "drawn outside the damage";
  // Lies inside the damage but outside any square, so it must show the clear colour.
  EXPECT_TRUE(Near(surface->At(60, 60), kClearPixel));
  Draw(b);
  EXPECT_TRUE(Near(surface->At(220, 120), blue));
  // A new size drops the kept frame: the next damaged render is whole.
  glfwSetWindowSize(window, kWidth + 20, kHeight);
  renderer->ResizeLogical(kWidth + 20, kHeight, kWidth + 20, kHeight);
  // The last frame was blue at (220, 120), far outside this one-point damage, so red there proves
  // that the whole frame was redrawn.
  ASSERT_TRUE(renderer->RenderDamaged(a, Rect{0, 0, 1, 1}));
  EXPECT_TRUE(Near(surface->At(220, 120), red));
  renderer->KeepFrames(false);
}

TEST(DrawListDamage, ChangedAreaCoversWhatDiffers) {
  // Builds one small interface frame; the flags add the caret or the clip in the middle of the
  // list. The shapes after the caret then sit at later positions though they look the same, and
  // they must not count as changed.
  auto frame = [](bool caret, render::Color field, bool clip) {
    DrawList dl;
    dl.AddRect(0, 0, 400, 300, {0.1f, 0.1f, 0.1f, 1});
    if (clip) dl.PushClip(Rect{0, 0, 200, 200});
    dl.AddRect(20, 20, 160, 30, field);
    if (caret) dl.AddRect(60, 24, 2, 22, {1, 1, 1, 1});
    dl.AddRect(20, 100, 160, 30, {0.3f, 0.3f, 0.3f, 1});
    if (clip) dl.PopClip();
    dl.AddRect(300, 250, 50, 20, {0.5f, 0.5f, 0.5f, 1});
    return dl;
  };
  const render::Color grey{0.2f, 0.2f, 0.2f, 1};
  struct Case {
    const char* name;
    DrawList before, after;
    std::optional<Rect> want;
  };
  // The expected area is the changed shape grown by one point on each side: the caret at 60, 24
  // sized 2 × 22 gives 59, 23 sized 4 × 24. An empty rectangle means nothing changed, while no
  // value means the lists cannot be compared piece by piece, as when a clip is added.
  const Case cases[] = {
      {"same frame", frame(true, grey, true), frame(true, grey, true), Rect{}},
      {"caret shown", frame(false, grey, true), frame(true, grey, true), Rect{59, 23, 4, 24}},
      {"caret hidden", frame(true, grey, true), frame(false, grey, true), Rect{59, 23, 4, 24}},
      {"field colour", frame(false, grey, true), frame(false, {0, 0, 1, 1}, true),
       Rect{19, 19, 162, 32}},
      {"a clip more", frame(false, grey, false), frame(false, grey, true), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Rect> got = changedArea(c.before, c.after);
    // Must be fatal, since the next line dereferences both optionals once `got` has a value.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) EXPECT_EQ(*got, *c.want) << got->X << "," << got->Y << " " << got->W << "x" << got->H;
  }
}

TEST_F(RendererGui, ClipsCutCommandsByTheirScissor) {
  DrawList dl;
  dl.PushClip({50, 60, 20, 10});
  // The rectangle fills the window, so the green edges at x 50 and 69 and y 60 and 69 can only
  // come from the scissor.
  dl.AddRect(0, 0, kWidth, kHeight, {0, 1, 0, 1});
  dl.PopClip();
  dl.AddRect(300, 200, 10, 10, {0, 0, 1, 1});  // no clip: drawn with the full scissor
  Draw(dl);
  const RGBA green{0, 255, 0, 255};
  EXPECT_TRUE(Near(surface->At(50, 60), green));
  EXPECT_TRUE(Near(surface->At(69, 69), green));
  EXPECT_TRUE(Near(surface->At(49, 60), kClearPixel));
  EXPECT_TRUE(Near(surface->At(70, 60), kClearPixel));
  EXPECT_TRUE(Near(surface->At(50, 59), kClearPixel));
  EXPECT_TRUE(Near(surface->At(50, 70), kClearPixel));
  EXPECT_TRUE(Near(surface->At(305, 205), {0, 0, 255, 255}));
}

TEST_F(RendererGui, ScissorAtScale2) {
  // Half as many logical points as pixels: a scale of 2 on both axes.
  renderer->ResizeLogical(kWidth, kHeight, kWidth / 2.0f, kHeight / 2.0f);
  EXPECT_EQ(renderer->ScaleX(), 2);
  DrawList dl;
  dl.PushClip({10.3f, 5, 100, 20});
  // At this scale the window is 200 × 150 points, so the rectangle overshoots it and the clip
  // alone sets the visible area: x 21 to 220 and y 10 to 49 in pixels.
  dl.AddRect(0, 0, kWidth, kHeight, {1, 1, 1, 1});
  Draw(dl);
  const RGBA white{255, 255, 255, 255};
  EXPECT_TRUE(Near(surface->At(21, 10), white));
  EXPECT_TRUE(Near(surface->At(220, 49), white));
  EXPECT_TRUE(Near(surface->At(20, 10), kClearPixel));
  EXPECT_TRUE(Near(surface->At(221, 10), kClearPixel));
  EXPECT_TRUE(Near(surface->At(21, 9), kClearPixel));
  EXPECT_TRUE(Near(surface->At(21, 50), kClearPixel));
}

TEST_F(RendererGui, ListWithoutCommandsDrawsEverythingUnclipped) {
  DrawList dl;
  dl.PushClip({0, 0, 1, 1});
  dl.AddRect(100, 100, 20, 20, {1, 0, 0, 1});
  // Drops the commands but keeps vertices and indices. The one-point clip goes with them, so pixel
  // (110, 110) is drawn.
  dl.Commands.clear();
  Draw(dl);
  EXPECT_TRUE(Near(surface->At(110, 110), {255, 0, 0, 255}));
}

TEST_F(RendererGui, CommandsOutsideTheIndicesAreRefused) {
  DrawList dl;
  dl.AddRect(100, 100, 20, 20, {1, 0, 0, 1});
  // One rectangle has 6 indices, so a count of 600 reaches past the buffer. The whole list is
  // refused and nothing is presented.
  dl.Commands[0].IndexCount = 600;
  auto st = renderer->Render(dl);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "render: draw command 0 covers indices 0 to 600 of 6");
  EXPECT_EQ(surface->presents, 0);
}

TEST_F(RendererGui, AlphaBlendsOverWhatCameBefore) {
  DrawList dl;
  dl.AddRect(0, 0, 50, 50, {1, 0, 0, 0.5f});  // over the clear colour
  dl.AddRect(100, 0, 50, 50, {0, 1, 0, 1});
  dl.AddRect(100, 0, 50, 50, {1, 0, 0, 0.5f});  // later is drawn over earlier
  Draw(dl);
  // Half red over the clear colour: 127.5 + 12 = 139.5, then 12 and 14.5, rounded to 140, 12 and
  // 15.
  EXPECT_TRUE(Near(surface->At(25, 25), {140, 12, 15, 255}));
  EXPECT_TRUE(Near(surface->At(125, 25), {128, 128, 0, 255}));
}

TEST_F(RendererGui, MonoQuadIsTintedByCoverage) {
  // Left half of the page fully covered, right half at 64 of 255.
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 16; x++) atlas.SetMono(x, y, x < 8 ? 255 : 64);
  }
  ASSERT_TRUE(renderer->UpdateAtlas(atlas));
  EXPECT_FALSE(atlas.NeedsFullRebuild());
  DrawList dl;
  dl.AddTexQuad(0, 0, 40, 40, 0, 0, 0.25f, 1, {0, 0, 1, 1});
  // Here u runs from 0.75 to 1, columns 12 to 15, well inside the half with coverage 64, so texels
  // of the other half cannot mix in.
  dl.AddTexQuad(100, 0, 40, 40, 0.75f, 0, 0.25f, 1, {0, 0, 1, 1});
  dl.AddTexQuad(200, 0, 40, 40, 0, 0, 0.25f, 1, {0, 0, 1, 0.5f});
  Draw(dl);
  EXPECT_TRUE(Near(surface->At(20, 20), {0, 0, 255, 255}));
  // coverage 64/255: blue × 0.251 over the clear colour × 0.749
  EXPECT_TRUE(Near(surface->At(120, 20), {18, 18, 86, 255}));
  // Full coverage with a vertex alpha of 0.5: 255 × 0.5 + 29 × 0.5 = 142 for blue and 24 × 0.5 =
  // 12 for the others.
  EXPECT_TRUE(Near(surface->At(220, 20), {12, 12, 142, 255}));
}

TEST_F(RendererGui, ColorQuadShowsItsTexelWithoutDarkenedEdges) {
  for (int y = 0; y < 4; y++) {
    // Columns come in equal pairs, so a sample that touches the neighbouring column still reads
    // the same value.
    atlas.SetColor(0, y, {200, 100, 50, 255});
    atlas.SetColor(1, y, {200, 100, 50, 255});
    // Premultiplied half-transparent red, as decoded images arrive.
    atlas.SetColor(2, y, {128, 0, 0, 128});
    atlas.SetColor(3, y, {128, 0, 0, 128});
  }
  ASSERT_TRUE(renderer->UpdateAtlas(atlas));
  DrawList dl;
  // The vertex colour's red, green and blue do not apply to the colour page; its alpha does.
  dl.AddGlyphQuad(0, 0, 40, 40, 0, 0, 0.25f, 1, Page::Color, {0, 1, 0, 1});
  dl.AddGlyphQuad(100, 0, 40, 40, 0.75f, 0, 0.25f, 1, Page::Color, {1, 1, 1, 1});
  dl.AddGlyphQuad(200, 0, 40, 40, 0, 0, 0.25f, 1, Page::Color, {1, 1, 1, 0.5f});
  Draw(dl);
  EXPECT_TRUE(Near(surface->At(20, 20), {200, 100, 50, 255}));
  // 128 + 24 × (1 − 128/255): a straight-alpha blend would give 76 here.
  EXPECT_TRUE(Near(surface->At(120, 20), {140, 12, 14, 255}));
  // Vertex alpha scales the whole premultiplied texel: 200 × 0.5 + 24 × 0.5 = 112 for red, 62 for
  // green and 39.5 for blue.
  EXPECT_TRUE(Near(surface->At(220, 20), {112, 62, 39, 255}));
}

TEST_F(RendererGui, RegionUploadsWriteIntoThePage) {
  ASSERT_TRUE(renderer->UpdateAtlas(atlas));  // all zero coverage
  std::vector<uint8_t> full(4 * 8, 255);
  ASSERT_TRUE(renderer->UpdateAtlasRegion(Page::Mono, 0, 0, 4, 8, full));
  EXPECT_TRUE(renderer->UpdateAtlasRegion(Page::Mono, 0, 0, 0, 8, {})) << "empty: nothing to do";
  // This rectangle is also larger than the 4 × 4 colour page, yet the error is about the bytes:
  // the data length is checked first.
  auto st = renderer->UpdateAtlasRegion(Page::Color, 0, 0, 10, 10, std::vector<uint8_t>(399));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "render: dirty rect 10x10 page 2 has 399 bytes, want 400");
  // The 32 bytes are the right amount for 4 × 8, so only the position can fail: 14 + 4 = 18 is
  // past the page width of 16.
  st = renderer->UpdateAtlasRegion(Page::Mono, 14, 0, 4, 8, full);
  EXPECT_FALSE(st) << "a rectangle reaching past the page is reported";

  DrawList dl;
  // u up to 0.125 is columns 0 and 1, inside the four uploaded ones; the next quad reads columns 8
  // to 11, which still have no coverage.
  dl.AddTexQuad(0, 0, 40, 40, 0, 0, 0.125f, 1, {1, 1, 1, 1});      // uploaded columns
  dl.AddTexQuad(100, 0, 40, 40, 0.5f, 0, 0.25f, 1, {1, 1, 1, 1});  // still empty
  Draw(dl);
  EXPECT_TRUE(Near(surface->At(20, 20), {255, 255, 255, 255}));
  EXPECT_TRUE(Near(surface->At(120, 20), kClearPixel));
}

TEST_F(RendererGui, AtlasTooLargeForATextureKeepsTheOldOne) {
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 16; x++) atlas.SetMono(x, y, 255);
  }
  ASSERT_TRUE(renderer->UpdateAtlas(atlas));
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  // One row more than the driver's limit, and only 4 wide so that the page stays small in memory.
  TestAtlas tall({4, maxSize + 1}, {4, 4});
  auto st = renderer->UpdateAtlas(tall);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("does not fit a texture"), std::string::npos);
  EXPECT_TRUE(tall.NeedsFullRebuild()) << "the next flush tries the whole pages again";
  DrawList dl;
  dl.AddTexQuad(0, 0, 40, 40, 0, 0, 0.5f, 1, {1, 0, 0, 1});
  Draw(dl);
  // Solid red needs the fully covered 16 × 8 page, so the earlier texture is still bound after the
  // failed update.
  EXPECT_TRUE(Near(surface->At(20, 20), {255, 0, 0, 255}));
}

TEST_F(RendererGui, ShortPagesAreRefusedBeforeUpload) {
  TestAtlas bad({16, 8}, {4, 4});
  // The size still claims 16 × 8 = 128 bytes. Uploading on that claim would read past the end of
  // the vector, so the length is compared before OpenGL sees the pointer.
  bad.mono.resize(10);
  auto st = renderer->UpdateAtlas(bad);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "render: mono-atlas page 16x8 has 10 bytes, want 128");
}

TEST_F(RendererGui, BuffersGrowByDoublingAndNeverShrink) {
  DrawList dl;
  dl.Vertices.resize(1025, Vertex{{0, 0}, {-1, -1}, {1, 1, 1, 1}, 0});
  // All indices name vertex 0, so the 500 triangles have no area and only the buffer sizes matter.
  // 1,025 vertices and 1,500 indices both round up to 2,048.
  dl.Indices.assign(1500, 0);
  Draw(dl);
  EXPECT_EQ(renderer->VertexCapacity(), 2048);  // 73,728 bytes
  EXPECT_EQ(renderer->IndexCapacity(), 2048);   // 8,192 bytes
  DrawList small;
  small.AddRect(0, 0, 1, 1, {1, 1, 1, 1});
  Draw(small);
  EXPECT_EQ(renderer->VertexCapacity(), 2048);
}

TEST_F(RendererGui, ResizeIgnoresAMinimisedFramebuffer) {
  // One zero side is enough to ignore the whole call, so the scale stays 1 and does not become 0.
  renderer->ResizeLogical(0, 600, 100, 100);
  EXPECT_EQ(renderer->FramebufferWidth(), kWidth);
  EXPECT_EQ(renderer->ScaleX(), 1);
  // 400 pixels over 100 points gives 4 and 300 over 150 gives 2: each axis has its own scale.
  renderer->Resize(kWidth, kHeight, kWidth / 4, kHeight / 2);
  EXPECT_EQ(renderer->ScaleX(), 4);
  EXPECT_EQ(renderer->ScaleY(), 2);
}

TEST_F(RendererGui, DestroyedRendererRefusesToRender) {
  renderer->Destroy();
  renderer->Destroy();
  // Rendering after Destroy reports an error instead of using deleted objects. TearDown then calls
  // Destroy a third time.
  EXPECT_FALSE(renderer->Render(DrawList{}));
}

// A scene of everything the renderer draws, saved for a person to look at.
TEST_F(RendererGui, SceneScreenshot) {
  // A coverage disc on the mono page, a gradient with alpha on the colour page.
  TestAtlas pages({32, 32}, {32, 32});
  for (int y = 0; y < 32; y++) {
    for (int x = 0; x < 32; x++) {
      const float d = std::hypot(static_cast<float>(x) - 15.5f, static_cast<float>(y) - 15.5f);
      // Coverage is full up to 13.5 from the centre and fades to nothing at 14.5, which gives a
      // soft edge one texel wide. The clamp has to come before the cast, as values outside 0 to
      // 255 do not fit a byte.
      pages.SetMono(x, y, static_cast<uint8_t>(std::clamp((14.5f - d) * 255.0f, 0.0f, 255.0f)));
      const auto a = static_cast<uint8_t>(x * 255 / 31);
      // Every channel is derived from `a` and never exceeds it, as premultiplied colour requires.
      pages.SetColor(x, y, {static_cast<uint8_t>(a * y / 31), static_cast<uint8_t>(a / 2), a, a});
    }
  }
  ASSERT_TRUE(renderer->UpdateAtlas(pages));
  renderer->ClearColor = RGBA8(30, 32, 38, 255);

  DrawList dl;
  const Color panel = RGBA8(48, 52, 62, 255), line = RGBA8(110, 118, 140, 255);
  // The shadow goes in before the panel because later shapes are drawn over earlier ones.
  dl.AddElevationShadow(20, 20, 160, 100, 10, Shadow{0, 6, 18, RGBA8(0, 0, 0, 200)});
  dl.PaintBox(20, 20, 160, 100, {10, 10, 10, 10}, {1, 1, 1, 1}, panel, line, BorderStyle::Solid);
  dl.PaintBox(40, 40, 50, 30, {6, 6, 6, 6}, {2, 2, 2, 2}, RGBA8(0, 0, 0, 0),
              RGBA8(90, 200, 120, 255), BorderStyle::Dashed);
  dl.PaintBox(110, 40, 50, 30, {0, 12, 0, 12}, {2, 2, 2, 2}, RGBA8(60, 70, 120, 255),
              RGBA8(250, 200, 80, 255), BorderStyle::Dotted);
  dl.PaintBox(40, 85, 120, 20, {0, 0, 4, 4}, {0, 0, 2, 0}, RGBA8(70, 40, 40, 255),
              RGBA8(240, 90, 90, 255), BorderStyle::Solid);
  dl.PushClip({210, 20, 80, 60});
  dl.AddRoundedRect(200, 10, 120, 100, 30, RGBA8(200, 120, 40, 255));
  dl.PopClip();
  dl.AddTexQuad(220, 120, 64, 64, 0, 0, 1, 1, RGBA8(120, 200, 255, 255));
  dl.AddGlyphQuad(300, 120, 64, 64, 0, 0, 1, 1, Page::Color, {1, 1, 1, 1});
  dl.AddRect(20, 200, 160, 60, RGBA8(255, 255, 255, 255));
  dl.AddRoundedRectBorder(40, 210, 120, 40, 20, 3, RGBA8(255, 0, 0, 128), RGBA8(0, 0, 255, 255));
  Draw(dl);

  const std::string dir = std::string(TAVLEN_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/renderer_scene.png";
  // Saved before the spot checks, so the picture is there to look at even when one of them fails.
  ASSERT_TRUE(surface->WritePNG(path)) << path;
  // Spot checks of the scene: the panel's fill, the clipped disc, the unclipped colour quad.
  EXPECT_TRUE(Near(surface->At(100, 110), {48, 52, 62, 255}));
  EXPECT_TRUE(Near(surface->At(250, 50), {200, 120, 40, 255}));
  // Inside the rounded rectangle, which starts at x 200, but left of the clip at 210, so the clear
  // colour set above must show.
  EXPECT_TRUE(Near(surface->At(205, 50), {30, 32, 38, 255}));
}

}  // namespace
}  // namespace zelk::render
