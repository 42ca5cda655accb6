// Scrollbars in both modes, a three-pane splitter and the title bar with its window buttons
// hovered, painted through the real text engine, icons and renderer and saved as
// screenshots/panes_gallery.png in the build folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zelk/icons/builtin.hpp"
#include "zelk/layout/paint.hpp"
#include "zelk/render/gl_test_support.hpp"
#include "zelk/render/renderer.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/button.hpp"
#include "zelk/ui/scroll_view.hpp"
#include "zelk/ui/splitter.hpp"
#include "zelk/ui/text.hpp"
#include "zelk/ui/titlebar.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

// The window, the renderer and the driver's viewport share this size, so a layout position can be
// used to pick a pixel of the capture further down.
constexpr int kWidth = 720;
constexpr int kHeight = 420;

// Holds what painting for real needs: a window, its capture surface, the text engine and the
// renderer. They are made in that order because the later ones are built from the earlier.
class PanesGalleryGui : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { glfwTerminate(); }
  void SetUp() override {
    // FAIL leaves SetUp at once and the test body is skipped, but TearDown still runs, which is
    // why it checks the renderer and window for null.
    if (std::string why; !render::InitGLFW(&why)) {
      FAIL() << "GLFW: " << why << " (run under xvfb-run)";
    }
    window = render::NewTestWindow(kWidth, kHeight, "panes gallery test");
    ASSERT_NE(window, nullptr);
    surface = std::make_unique<render::CaptureSurface>(window);
    int fbW = 0, fbH = 0;
    glfwGetFramebufferSize(window, &fbW, &fbH);
    auto e = shape::NewEngine(false, 1);
    ASSERT_TRUE(e) << e.error().Message();
    engine = std::move(*e);
    // The renderer is given the address of the engine's atlas, so the engine has to exist first
    // and outlive it.
    auto r = render::NewRenderer(*surface, fbW, fbH, kWidth, kHeight, &engine->Atlas());
    ASSERT_TRUE(r) << r.error().Message();
    renderer = std::move(*r);
    render::KeepGLDriverLoaded();
  }
  void TearDown() override {
    // The renderer goes before the window, while the GL context it drew with still exists.
    if (renderer) renderer->Destroy();
    renderer.reset();
    if (window != nullptr) glfwDestroyWindow(window);
  }
  GLFWwindow* window = nullptr;
  std::unique_ptr<render::CaptureSurface> surface;
  std::unique_ptr<shape::Engine> engine;
  std::unique_ptr<render::Renderer> renderer;
};

// Rows count from 1. With 30 rows the gaps alone take 29 * 6 = 174 points, so the text makes the
// column taller than its pane and there is something to scroll.
ViewPtr lines(const std::string& what, int n) {
  std::vector<ViewPtr> rows;
  for (int i = 1; i <= n; i++) rows.push_back(Text(what + " line " + std::to_string(i)));
  return Column(rows)->Padding(10)->Gap(6);
}

TEST_F(PanesGalleryGui, BarsSplitterAndTitleBar) {
  ASSERT_TRUE(theme::Use("zelk-dark"));
  render::SpriteSheet sheet(&engine->Atlas());
  // The sheet is declared before the driver, so it outlives the context that is given its address
  // below.
  uitest::Driver d(
      [&](Ctx&) {
        return Column(
            TitleBar(Strong("Tavlen"), Button("gallery-send", "Send")->Primary(),
                     IconButton("gallery-search", icons::Search), Spacer()),
            Splitter("gallery", AxisHorizontal,
                     Scroll("classic", lines("Classic", 30))->Scrollbars(theme::kScrollbarsAlways),
                     Scroll("overlay", lines("Overlay", 30))
                         ->Scrollbars(theme::kScrollbarsOverlay)
                         ->Background(TokenChrome),
                     Column(Text("Third pane"), Muted("fixed at 180 points"))->Padding(10)->Gap(6))
                ->Sizes(0, 0, 180)
                ->Grow(1));
      },
      kWidth, kHeight, engine.get());
  d.Ctx().SetIcons(&sheet);
  d.Frame();
  d.Frame();
  // Scroll both views a little; the overlay bar shows while active.
  d.Move(100, 200);
  d.Wheel(-2);
  d.Move(400, 200);
  d.Wheel(-3);
  // Hover the first handle (lit in the accent colour).
  auto split = d.State<splitState>("gallery");
  ASSERT_TRUE(split);
  // X + W is the first pane's right edge; 3 points past it lies on the handle, not in either pane.
  const render::Rect h0 = split->panes[0]->Frame;
  d.Move(h0.X + h0.W + 3, 300);
  auto overlay = d.State<ScrollView>("overlay");
  ASSERT_TRUE(overlay);
  EXPECT_GT(overlay->vbar.alpha, 0);
  // Every window button drawn hovered.
  for (const char* id : {"zelk-win-min", "zelk-win-max", "zelk-win-close"}) {
    auto st = d.State<winCtrlState>(id);
    ASSERT_TRUE(st) << id;
    // One pointer can hover only one button, so the flags are set by hand. No frame may run
    // between here and the paint, as mouse handling would work the flags out again; the buttons'
    // Paint reads them directly.
    st->hovered = true;
  }

  render::DrawList dl;
  engine->Atlas().BindDrawList(&dl);
  // The window buttons fetch their sheet through the frame's resources while painting, and without
  // one they draw no icon.
  SetFrameResources(engine.get(), &sheet, nullptr);
  layout::Paint(*d.Root(), dl, engine.get());
  engine->Atlas().BindDrawList(nullptr);
  // Painting may add glyphs and icons to the atlas, so it is uploaded after the paint and before
  // the draw list is rendered.
  ASSERT_TRUE(engine->FlushAtlas(renderer.get()));
  renderer->ClearColor = theme::Current()->Surface;
  ASSERT_TRUE(renderer->Render(dl));
  const std::string dir = std::string(TAVLEN_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(surface->WritePNG(dir + "/panes_gallery.png"));

  // The close button shows the error colour, the classic track its own.
  const theme::Theme& t = *theme::Current();
  // x = 720 - 12 - 5 = 703: past the bar's end padding of 12 and 5 points into the close button,
  // high enough to miss the icon in its middle.
  const render::RGBA close = surface->At(kWidth - 12 - 5, 5);
  // Hovered, the button is the error colour at alpha 0.85 over the bar's chrome. With reds of 1
  // and 0.1 that gives 216.75 + 3.8, about 221, give or take 6 levels.
  EXPECT_NEAR(close.r, t.Error.R * 255 * 0.85 + t.Chrome.R * 255 * 0.15, 6);
  auto classic = d.State<ScrollView>("classic");
  ASSERT_TRUE(classic);
  const render::Rect track = classic->vbar.Box()->Frame;
  // The view was scrolled only a little, so the thumb is still near the top and a point 3 above
  // the track's bottom shows the bare track.
  const render::RGBA tr =
      surface->At(static_cast<int>(track.X + 1), static_cast<int>(track.Y + track.H - 3));
  EXPECT_NEAR(tr.g, t.ScrollTrack.G * 255, 6);
}

}  // namespace
}  // namespace zelk::ui
