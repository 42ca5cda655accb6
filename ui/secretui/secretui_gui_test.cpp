/*
 * Takes the set-up dialog and then the dialog with the new key through an 800 by 600 window,
 * saving a shot of each, with a real manager whose key-file keychain lies in a temporary
 * directory.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/file.hpp"
#include "internal/keychain/keychain.hpp"
#include "internal/secret/manager.hpp"
#include "ui/secretui/secretui.hpp"
#include "ui/secretui/secretui_testing.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::secretui {
namespace {

class SecretUIGui : public zelk::uitest::GalleryGui {
 protected:
  SecretUIGui() : GalleryGui(800, 600) {}
};

TEST_F(SecretUIGui, SetUpThenKeyOnce) {
  auto dir = base::TempDir::Make();
  auto m = secret::Manager::New(secret::NewOSStore(keychain::NewKeyFile(dir->path() + "/kc")),
                                dir->path() + "/secret-key.yaml");
  testing::KeyUI ui(m.get(), engine.get());
  EnsureKey(ui.deps, ui.continuation());
  ui.d.Frame();
  ui.d.Frame();
  Shoot(ui.d, "secret_setup");
  ASSERT_TRUE(ui.Click("Generate key"));
  // The click has opened the next dialog; this frame draws it for the shot.
  ui.d.Frame();
  EXPECT_EQ(ui.Title(), "Your secret key");
  Shoot(ui.d, "secret_key_once");
}

}  // namespace
}  // namespace tavlen::secretui
