// Settings › Scripting where no container engine runs, in the real window's frame through the real
// text engine and renderer under Xvfb, at 1200x800, 900x600, the minimum size and desktop scale 2
// on a 1600x1000 screen: scripting is on in Docker mode, so the local sandbox runs the script
// server; the user opens Settings from the top bar and picks Scripting, and the page names the
// local sandbox, in the switch and in the status, and asks for no container image. Screenshots:
// screenshots/scripting-settings-<w>x<h>[-scale2-1600x1000].png in the build folder.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/format.hpp"
#include "base/thread.hpp"
#include "internal/logger/logger.hpp"
#include "tests/support/held_port.hpp"
#include "ui/app.hpp"
#include "ui/testkit/testkit.hpp"
#include "ui/testkit/window_gui.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/toggles.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"
#include "zelk/uitest/recording_text.hpp"

namespace tavlen::ui {
namespace {

using namespace std::chrono_literals;

template <int W, int H, int Scale = 1>
class ScriptingSettingsGui : public testkit::WindowGui {
 public:
  ScriptingSettingsGui() : WindowGui(W, H, Scale) {}
  void SetUp() override {
    WindowGui::SetUp();
    if (HasFatalFailure()) return;  // no display: nothing to draw with
    logger::Clear();
    port = heldPort.Number();
    ASSERT_TRUE(t.UseLocalScripts(port));
    ASSERT_FALSE(t.Build().initErr);
    ASSERT_FALSE(app().scripts->RunsContainers()) << "a container engine runs here";
    drive(t.app());
    ASSERT_TRUE(untilScriptsRun());
    settle();
  }
  void TearDown() override {
    stop();
    WindowGui::TearDown();
    logger::Clear();
  }
  App& app() { return t.app(); }
  bool shows(const std::string& s) {
    std::string all;
    for (const auto& t : texts()) all += t.text + " ";
    return all.find(s) != std::string::npos;
  }
  void click(const std::string& s) {
    const auto* at = find(s);
    ASSERT_NE(at, nullptr) << s << ":" << all();
    d->Click(at->x + 4, at->top + 4);
    settle();
  }
  void shoot(const std::string& step) {
    settle();
    Shoot(*d, "scripting-settings-" + step + "-" + shotSize());
  }

  testsupport::HeldPort heldPort;
  int port = 0;
  testkit::TestApp t;
};

template <class F>
void ThePageNamesTheLocalSandbox(F& f) {
  auto gear = f.d->template State<zelk::ui::iconButtonState>("top-settings");
  ASSERT_TRUE(gear && gear->el);
  const auto& g = gear->el->Frame;
  f.d->Click(g.X + g.W / 2, g.Y + g.H / 2);
  f.settle();
  ASSERT_TRUE(f.d->Ctx().Dialogs()->Open());
  f.click("Scripting");

  EXPECT_TRUE(f.shows(base::Sprintf("Running in the local sandbox · server on port %d", f.port)))
      << f.app().scripts->Status() << f.all();
  EXPECT_TRUE(f.shows("Use the local sandbox")) << f.all();
  EXPECT_FALSE(f.shows("Docker")) << "a container is named where none runs:" << f.all();
  f.shoot("sandbox");

  // Off: the user runs the server; the stored key is the one Docker mode always had.
  auto toggle = f.d->template State<zelk::ui::toggleState>("useDocker");
  ASSERT_TRUE(toggle && toggle->el);
  const auto& s = toggle->el->Frame;
  f.d->Click(s.X + s.W / 2, s.Y + s.H / 2);
  f.settle();
  EXPECT_FALSE(f.app().settingsPanel->Draft().Spec.Scripting.UseDocker);
  EXPECT_TRUE(f.shows("Executable path")) << f.all();
  f.shoot("own-server");
}

using ScriptingSettingsLargeGui = ScriptingSettingsGui<1200, 800>;
using ScriptingSettingsSmallGui = ScriptingSettingsGui<900, 600>;
using ScriptingSettingsMinimumGui = ScriptingSettingsGui<900, 560>;
// Desktop scale 2 (Xft.dpi 192) on a 1600x1000 pixel screen: the work area caps the window at
// 800x500 points, under the minimum.
using ScriptingSettingsScaledScreenGui = ScriptingSettingsGui<800, 500, 2>;

TEST_F(ScriptingSettingsLargeGui, ThePageNamesTheLocalSandbox) {
  ThePageNamesTheLocalSandbox(*this);
}
TEST_F(ScriptingSettingsSmallGui, ThePageNamesTheLocalSandbox) {
  ThePageNamesTheLocalSandbox(*this);
}
TEST_F(ScriptingSettingsMinimumGui, ThePageNamesTheLocalSandbox) {
  ThePageNamesTheLocalSandbox(*this);
}
TEST_F(ScriptingSettingsScaledScreenGui, ThePageNamesTheLocalSandbox) {
  ThePageNamesTheLocalSandbox(*this);
}

}  // namespace
}  // namespace tavlen::ui
