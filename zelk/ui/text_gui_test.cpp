// The text presets and cut labels painted through the real text engine and renderer, saved as
// screenshots/text_gallery.png in the build folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "zelk/layout/paint.hpp"
#include "zelk/render/gl_test_support.hpp"
#include "zelk/render/renderer.hpp"
#include "zelk/shape/engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/text.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

// This size serves as both the window size and the driver's viewport, so layout and pixels share
// one coordinate range. The scan at the end of the test also stops at kWidth.
constexpr int kWidth = 520;
constexpr int kHeight = 420;

// Each test gets its own window, text engine and renderer. A failed ASSERT in SetUp returns at
// once and leaves the later members null, and gtest still calls TearDown after that, so TearDown
// checks what it releases.
class TextNodeGui : public ::testing::Test {
 protected:
  // GLFW is shut down once, after the last test of the suite, because SetUp of a later test would
  // still need it.
  static void TearDownTestSuite() { glfwTerminate(); }
  void SetUp() override {
    if (std::string why; !render::InitGLFW(&why)) {
      FAIL() << "GLFW: " << why << " (run under xvfb-run)";
    }
    window = render::NewTestWindow(kWidth, kHeight, "text gallery test");
    ASSERT_NE(window, nullptr);
    surface = std::make_unique<render::CaptureSurface>(window);
    int fbW = 0, fbH = 0;
    glfwGetFramebufferSize(window, &fbW, &fbH);
    auto e = shape::NewEngine(false, 1);
    ASSERT_TRUE(e) << e.error().Message();
    engine = std::move(*e);
    auto r = render::NewRenderer(*surface, fbW, fbH, kWidth, kHeight, &engine->Atlas());
    ASSERT_TRUE(r) << r.error().Message();
    renderer = std::move(*r);
    render::KeepGLDriverLoaded();
  }
  // The renderer goes before the window, since its GL objects belong to the window's context.
  void TearDown() override {
    if (renderer) renderer->Destroy();
    renderer.reset();
    if (window != nullptr) glfwDestroyWindow(window);
  }
  GLFWwindow* window = nullptr;
  std::unique_ptr<render::CaptureSurface> surface;
  std::unique_ptr<shape::Engine> engine;
  std::unique_ptr<render::Renderer> renderer;
};

TEST_F(TextNodeGui, PresetsAndCutLabels) {
  ASSERT_TRUE(theme::Use("zelk-dark"));
  const std::string long_ = "A label much too long for its narrow box";
  // The driver is given the real engine, so the labels are measured and cut with the same glyph
  // widths that are painted below.
  uitest::Driver d(
      [&](Ctx&) {
        return Column(
                   Headline("Headline"), Title("Title"), Subtitle("Subtitle"),
                   Strong("Strong body text"), Label("Label"), Text("Body text"),
                   Muted("Muted text"), Caption("Caption text"), Overline("recent files"),
                   Row(Text(long_)->Ellipsis(EllipsisEnd))->Width(200)->Border(TokenBorder, 1),
                   Row(Text(long_)->Ellipsis(EllipsisMiddle))->Width(200)->Border(TokenBorder, 1))
            ->Padding(16)
            ->Gap(6)
            ->Background(TokenSurface);
      },
      kWidth, kHeight, engine.get());
  d.Frame();

  render::DrawList dl;
  // The atlas is bound to the draw list only while painting. It is unbound again afterwards
  // because dl is a local that the engine outlives.
  engine->Atlas().BindDrawList(&dl);
  layout::Paint(*d.Root(), dl, engine.get());
  engine->Atlas().BindDrawList(nullptr);
  // Painting is what brings new glyphs into the atlas, so the flush has to come after Paint and
  // before Render draws from it.
  ASSERT_TRUE(engine->FlushAtlas(renderer.get()));
  renderer->ClearColor = theme::Current()->Surface;
  ASSERT_TRUE(renderer->Render(dl));

  const std::string dir = std::string(TAVLEN_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(surface->WritePNG(dir + "/text_gallery.png"));

  // The cut labels end where their boxes end: no ink beyond x = 16 + 200.
  const render::Color bg = theme::Current()->Surface;
  // The nine presets are children 0 to 8, so child 9 is the row cut at its end. Adding a preset
  // above it shifts this index.
  const render::Rect cut = d.Root()->Children[9]->Frame;
  // The scan starts 2 pixels past the right edge, at x 218 for a box from 16 to 216, which leaves
  // room for the border's soft edge. It follows one pixel row through the middle of the label,
  // where spilled text would show.
  for (int x = static_cast<int>(cut.X + cut.W) + 2; x < kWidth; x++) {
    const render::RGBA p = surface->At(x, static_cast<int>(cut.Y + cut.H / 2));
    EXPECT_NEAR(p.r, bg.R * 255, 2) << "ink at x " << x;
  }
}

}  // namespace
}  // namespace zelk::ui
