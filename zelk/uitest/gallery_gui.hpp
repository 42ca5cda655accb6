#pragma once

// The fixture of screenshot tests: a fixed-size GL window under Xvfb, the real text engine and
// renderer, and a sprite sheet for icons; Shoot paints a harness frame and saves it as a PNG in
// the build folder's screenshots/. Test code only (it needs GLFW, GL and libpng).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/layout/element.hpp"
#include "zelk/layout/paint.hpp"
#include "zelk/render/gl_test_support.hpp"
#include "zelk/render/renderer.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/build.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/view.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::uitest {

// Views in one row, 8 apart, the row growing to fill: several widgets in one screenshot.
template <class V>
struct SideBySide : ui::View {
  std::vector<std::shared_ptr<V>> items;
  layout::ElementPtr Layout(ui::Ctx& ctx) override {
    layout::Style s;
    s.Dir = layout::FlexDirection::Row;
    s.Grow = 1;
    s.ColGap = 8;
    auto row = layout::New(s);
    for (auto& v : items) row->Add(v->Layout(ctx));
    return row;
  }
};

class GalleryGui : public ::testing::Test {
 protected:
  GalleryGui(int width, int height) : width(width), height(height) {}
  static void TearDownTestSuite() { glfwTerminate(); }
  void SetUp() override {
    if (std::string why; !render::InitGLFW(&why)) {
      FAIL() << "GLFW: " << why << " (run under xvfb-run)";
    }
    window = render::NewTestWindow(width, height, "gallery test");
    ASSERT_NE(window, nullptr);
    surface = std::make_unique<render::CaptureSurface>(window);
    int fbW = 0, fbH = 0;
    glfwGetFramebufferSize(window, &fbW, &fbH);
    auto e = shape::NewEngine(false, 1);
    ASSERT_TRUE(e) << e.error().Message();
    engine = std::move(*e);
    auto r = render::NewRenderer(*surface, fbW, fbH, width, height, &engine->Atlas());
    ASSERT_TRUE(r) << r.error().Message();
    renderer = std::move(*r);
    sheet = std::make_unique<render::SpriteSheet>(&engine->Atlas());
    render::KeepGLDriverLoaded();
  }
  void TearDown() override {
    // Nothing of this fixture stays published for the tests after it.
    ui::SetFrameResources(nullptr, nullptr, nullptr);
    sheet.reset();
    if (renderer) renderer->Destroy();
    renderer.reset();
    if (window != nullptr) glfwDestroyWindow(window);
  }

  // For tests that build frames by hand (BuildFrame) rather than through a Driver's loop: a
  // context on the fixture's engine and icons, and the mouse and keyboard its frames read.
  struct HandFrames {
    std::unique_ptr<ui::Ctx> ctx;
    input::Mouse mouse;
    input::Keyboard keyboard;
    float width;
    float height;
    layout::ElementPtr Build(const ui::BodyFunc& body) {
      return ui::BuildFrame(*ctx, body, &mouse, &keyboard, width, height);
    }
  };
  HandFrames Frames(std::shared_ptr<ui::FocusScope> focus = nullptr) {
    HandFrames h{ui::Ctx::New(engine.get(), std::move(focus), nullptr), {}, {},
                 static_cast<float>(width), static_cast<float>(height)};
    h.ctx->SetIcons(sheet.get());
    return h;
  }

  // Paints the driver's last tree (as it stands now) and writes screenshots/<name>.png.
  void Shoot(Driver& d, const std::string& name) { Shoot(*d.Root(), name); }
  void Shoot(const layout::Element& root, const std::string& name) {
    render::DrawList dl;
    engine->Atlas().BindDrawList(&dl);
    ui::SetFrameResources(engine.get(), sheet.get(), nullptr);
    layout::Paint(root, dl, engine.get());
    engine->Atlas().BindDrawList(nullptr);
    ASSERT_TRUE(engine->FlushAtlas(renderer.get()));
    renderer->ClearColor = theme::Current()->Surface;
    ASSERT_TRUE(renderer->Render(dl));
    const std::string dir = std::string(TAVLEN_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(surface->WritePNG(dir + "/" + name + ".png"));
  }

  int width;
  int height;
  GLFWwindow* window = nullptr;
  std::unique_ptr<render::CaptureSurface> surface;
  std::unique_ptr<shape::Engine> engine;
  std::unique_ptr<render::Renderer> renderer;
  std::unique_ptr<render::SpriteSheet> sheet;
};

}  // namespace zelk::uitest
