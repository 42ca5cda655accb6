#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.hpp"
#include "base/process.hpp"
#include "internal/keychain/keychain.hpp"
#include "internal/secret/manager.hpp"
#include "ui/langsrv/langsrv.hpp"
#include "ui/settings/panel.hpp"
#include "ui/settings/settings_testing.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::settings {
namespace {

class SettingsGui : public zelk::uitest::GalleryGui {
 protected:
  SettingsGui() : GalleryGui(900, 700) {}
};

TEST_F(SettingsGui, AppearanceLanguageServersSecurity) {
  // A PATH with npm (so Python offers Install) and a bash server that reports running.
  base::TempDir dir = base::TempDir::Make("settings-gui").value();
  std::filesystem::create_directories(dir.path() + "/bin");
  // The second server of the table shows as running, right under Python's Install.
  const langsrv::Language second = langsrv::Languages()[1];
  for (const std::string& tool : {std::string("npm"), second.Command}) {
    const std::string p = dir.path() + "/bin/" + tool;
    ASSERT_TRUE(base::WriteFileAtomic(p, "#!/bin/sh\nexit 0\n"));
    ::chmod(p.c_str(), 0755);
  }
  const std::string oldPath = base::GetPath();
  base::SetPath(dir.path() + "/bin:/usr/bin:/bin");
  auto servers = std::make_shared<testing::RecordingServers>();
  servers->running = {second.LSPID};
  auto lang = langsrv::Service::New(servers, dir.path() + "/docs", nullptr);
  lang->PathReady();

  testing::SettingsUI ui({.lang = lang, .text = engine.get(), .width = 900, .height = 700});
  auto m = secret::Manager::New(secret::NewOSStore(keychain::NewMemory()),
                                dir.path() + "/secret-key.yaml");
  ASSERT_TRUE(m->Generate("os"));
  secretui::Deps deps;
  deps.Manager = m.get();
  ui.p->SetSecrets(deps);
  ui.openDialog();
  ui.p->category = catAppearance;
  ui.d.Repaint();
  ui.d.Repaint();
  Shoot(ui.d, "settings_appearance");
  ui.p->draft.Spec.LanguageServers.Servers[1].Enabled = true;
  ui.p->category = catLanguageServers;
  ui.d.Repaint();
  // Scrolled so that Python's Install and the running server below it are both in view.
  ui.d.Move(550, 350);
  ui.d.Wheel(-6);
  ui.d.Repaint();
  Shoot(ui.d, "settings_language_servers");
  ui.p->category = catSecurity;
  ui.d.Repaint();
  ui.d.Repaint();
  Shoot(ui.d, "settings_security");
  base::SetPath(oldPath);
}

}  // namespace
}  // namespace tavlen::settings
