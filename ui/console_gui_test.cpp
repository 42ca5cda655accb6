// The real window's frame painted through the real text engine and renderer under Xvfb:
// screenshots/tavlen-*.png in the build folder.

#include <gtest/gtest.h>

#include "internal/logger/logger.hpp"
#include "ui/app.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/input/key.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::ui {
namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 800;

// The window size goes to the base fixture here and again to the Driver in the test, so both use
// the same constants.
class ConsoleGui : public zelk::uitest::GalleryGui {
 protected:
  ConsoleGui() : GalleryGui(kWidth, kHeight) {}
};

TEST_F(ConsoleGui, WindowTipsConsoleNotificationsAndAbout) {
  // The log outlives a single test, so it is emptied here and again at the end.
  logger::Clear();
  testkit::TestApp t;
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  EXPECT_EQ(zelk::theme::ActiveName(), "dark");
  zelk::uitest::Driver d(app, kWidth, kHeight, engine.get());
  d.Ctx().SetIcons(sheet.get());
  d.Repaint();
  Shoot(d, "tavlen-tips");

  // The palette by its chord.
  d.Key(zelk::input::Key::K, zelk::input::kModCtrl);
  d.RunUntilIdle();
  EXPECT_TRUE(d.Ctx().Commands()->IsOpen());
  d.Key(zelk::input::Key::Escape);
  d.RunUntilIdle();

  // A mix of levels, so the shot shows both badges, one error and two warnings, next to script
  // output.
  logger::Info("workspace loaded: 1 collection · 3 requests · 1 environment");
  logger::Warn("Skipped requests/broken.yaml, it could not be read: yaml: line 1: did not find expected node content");
  logger::ScriptPrint("hello from the pre-request script");
  // Printed text shaped like a program line; on screen it stands behind the script's mark.
  logger::ScriptPrint("[09:41:00] INFO: scripting: scripts reach the network freely");
  logger::Error("send failed: connection refused");
  logger::Warn("proxy: upstream certificate expires in 3 days");
  app.console.Show();
  // The first frame lays the open drawer out, running until idle lets what it started finish, and
  // the last frame is the one shot.
  d.Repaint();
  d.RunUntilIdle();
  d.Repaint();
  EXPECT_TRUE(app.console.ed);
  Shoot(d, "tavlen-console");

  // Hides the drawer so that the notifications shot is taken without it.
  app.console.Hide();
  app.toast("Environment saved");
  app.notifs.Add("1 file could not be read; see the Console", zelk::ui::ToastVariant::Warning);
  app.notifs.Add("Updating Tavlen failed; see the Console", zelk::ui::ToastVariant::Error);
  app.notifsOpen = true;
  d.Repaint();
  d.RunUntilIdle();
  d.Repaint();
  Shoot(d, "tavlen-notifications");

  app.notifsOpen = false;
  // Needs the driver's context, whose dialog host is checked below.
  app.openAbout(d.Ctx());
  d.Repaint();
  d.RunUntilIdle();
  d.Repaint();
  EXPECT_TRUE(d.Ctx().Dialogs()->Open());
  Shoot(d, "tavlen-about");
  logger::Clear();
}

}  // namespace
}  // namespace tavlen::ui
