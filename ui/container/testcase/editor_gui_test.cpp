// The test case editor painted through the real text engine and renderer under Xvfb:
// screenshots/testcase-*.png in the build folder.

#include <gtest/gtest.h>

#include "ui/container/testcase/editor.hpp"
#include "ui/container/testcase/editor_fixture.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::testcase {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 1200;
constexpr int kHeight = 800;

class TestCaseEditorGui : public zelk::uitest::GalleryGui, public testing::EditorEnv {
 protected:
  TestCaseEditorGui() : GalleryGui(kWidth, kHeight) {}
  void SetUp() override {
    GalleryGui::SetUp();
    Init();
  }
  void TearDown() override {
    Finish();
    GalleryGui::TearDown();
  }
};

TEST_F(TestCaseEditorGui, TitleRowWhileRunning) {
  if (port == 1) GTEST_SKIP() << "needs the http_server fixture";
  domain::Environment dev = domain::NewEnvironment("Dev");
  activeEnv = std::make_shared<domain::Environment>(dev);
  domain::TestCase tc = domain::NewTestCase("Checkout");
  tc.Spec.Steps = {testing::Step("wait", "Auth/Slow")};
  OpenCase(tc);
  editor->rename("Checkout flow");
  zelk::uitest::Driver d([this](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, kWidth,
                         kHeight, engine.get());
  d.Ctx().SetIcons(sheet.get());
  editor->Send();
  d.Repaint();
  d.RunUntilIdle(5);
  EXPECT_TRUE(editor->running);
  Shoot(d, "testcase-title-running");
  editor->stop();
}

}  // namespace
}  // namespace tavlen::testcase
