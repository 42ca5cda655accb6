// Screenshots of the settings dialog in the window and of the language-server notices.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ui/app.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::ui {
namespace {

class SettingsFlowGui : public zelk::uitest::GalleryGui {
 protected:
  SettingsFlowGui() : GalleryGui(1200, 800) {}
};

// Takes three pictures in one window: the dialog, the install prompt and the notice of a failed
// install.
TEST_F(SettingsFlowGui, DialogPromptAndFailure) {
  testkit::TestApp t;
  t.Build();
  ASSERT_FALSE(t.app().initErr);
  zelk::uitest::Driver d(t.app(), 1200, 800, engine.get());
  d.Frame();
  t.app().openSettings(d.Ctx());
  t.app().settingsPanel->category = settings::catEditor;
  d.Repaint();
  d.Repaint();
  Shoot(d, "settings_flow_dialog");
  d.Key(zelk::input::Key::Escape);

  // A copy of the table's row, so the npm installer set next belongs to this test alone.
  langsrv::Language row = *langsrv::ByID("python");
  row.Installers = {{"npm", {"install", "-g", "pyright"}}};
  t.app().promptInstall(row);
  d.Repaint();
  d.Repaint();
  Shoot(d, "settings_flow_install_prompt");

  // A run that fails, reported as every frame reports it.
  t.app().startInstall({"sh", {"-c", "echo fetching; exit 3"}}, row);
  // The install runs in the background, so this looks every 25 ms until it ends, for at most 60
  // seconds. The shell command exits with 3, which makes the run a failure.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       t.app().lang->Installing("python") && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // Called after the wait, since it is what turns the finished run into the notice to be pictured.
  t.app().reportLanguageServers();
  d.Repaint();
  d.Repaint();
  Shoot(d, "settings_flow_install_failed");
}

}  // namespace
}  // namespace tavlen::ui
