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
#include "zelk/uitest/recording_text.hpp"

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

bool inside(const zelk::render::Rect& r, const zelk::render::Rect& in) {
  return r.X >= in.X && r.Y >= in.Y && r.X + r.W <= in.X + in.W && r.Y + r.H <= in.Y + in.H;
}

// The dialog as the user meets it at the usual window sizes: the theme list opens inside the
// dialog, and the Proxy form keeps the dialog's inner margin. Screenshots:
// settings-<w>x<h>-theme-list.png, settings-<w>x<h>-proxy.png.
class SettingsFitGui : public zelk::uitest::GalleryGui,
                       public ::testing::WithParamInterface<std::pair<float, float>> {
 protected:
  SettingsFitGui() : GalleryGui(1200, 800) {}
};

TEST_P(SettingsFitGui, ThemeListAndProxyFormStayInsideTheDialog) {
  const auto [w, h] = GetParam();
  const std::string size =
      std::to_string(static_cast<int>(w)) + "x" + std::to_string(static_cast<int>(h));
  zelk::uitest::RecordingText text(engine.get());
  testing::SettingsUI ui({.text = &text, .width = w, .height = h});
  ui.d.Ctx().SetIcons(sheet.get());
  ui.openDialog();
  auto clickText = [&](const std::string& label) {
    text.drawn.clear();
    ui.d.Repaint();
    for (const auto& t : text.drawn) {
      if (t.text != label) continue;
      ui.d.Click(t.x + 4, t.top + 6);
      ui.d.Repaint();
      return;
    }
    ADD_FAILURE() << label << " is not drawn";
  };
  const zelk::render::Rect panel = ui.host->panel->Frame;

  clickText("Appearance");
  ASSERT_EQ(ui.p->category, catAppearance);
  const zelk::render::Rect themeSelect = ui.frame<zelk::ui::selectState>("theme");
  ui.clickAt(themeSelect);
  auto theme = ui.d.State<zelk::ui::selectState>("theme");
  ASSERT_TRUE(theme && theme->menu && theme->menu->Open);
  const zelk::render::Rect list = theme->menu->host->Frame;
  Shoot(ui.d, "settings-" + size + "-theme-list");
  EXPECT_TRUE(inside(list, panel)) << list.X << "," << list.Y << " " << list.W << "x" << list.H;
  ui.clickAt(ui.frame<zelk::ui::selectState>("theme"));
  EXPECT_FALSE(theme->menu->Open);

  clickText("Proxy");
  ASSERT_EQ(ui.p->category, catProxy);
  ui.d.Repaint();
  Shoot(ui.d, "settings-" + size + "-proxy");
  // The controls end where the Appearance form's do: the same margin inside the dialog.
  const float right = themeSelect.X + themeSelect.W;
  auto lan = ui.frame<zelk::ui::toggleState>("proxyLAN");
  EXPECT_GT(lan.W, 0);
  EXPECT_FLOAT_EQ(lan.X + lan.W, right);
  for (const char* id : {"proxyPort", "proxyIgnore"}) {
    auto f = ui.field(id);
    ASSERT_TRUE(f && f->host) << id;
    EXPECT_FLOAT_EQ(f->host->Frame.X + f->host->Frame.W, right) << id;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SettingsFitGui,
                         ::testing::Values(std::pair{1200.f, 800.f}, std::pair{900.f, 600.f}));

}  // namespace
}  // namespace tavlen::settings
