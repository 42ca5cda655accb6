/*
 * Draws the cookie dialog with twelve seeded cookies, one of them open in the editor and the
 * clear-all confirmation pending, and shoots the picture as cookie_dialog.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/cookieui/dialog.hpp"
#include "ui/cookieui/dialog_testing.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::cookieui {
namespace {

using testing::cookie;

class CookieDialogGui : public zelk::uitest::GalleryGui {
 protected:
  CookieDialogGui() : GalleryGui(1100, 720) {}
};

TEST_F(CookieDialogGui, TwelveCookiesEditorAndConfirmation) {
  testing::CookieUI ui(engine.get(), 1100, 720);
  std::vector<domain::Cookie> cs;
  const char* domains[] = {"api.shop.test", "auth.shop.test", "cdn.shop.test"};
  const char* names[] = {"sid", "csrf", "theme", "lang"};
  for (int d = 0; d < 3; d++) {
    for (int n = 0; n < 4; n++) {
      auto c = cookie(names[n], "v" + std::to_string(d * 4 + n) + "-a1b2c3", domains[d], n == 0);
      c.Secure = n % 2 == 0;
      c.HttpOnly = n == 0;
      c.SameSite = n == 1 ? "Lax" : "";
      if (n == 2) c.Expires = base::Now() + std::chrono::hours(30 * 24);
      cs.push_back(c);
    }
  }
  ui.seed(cs);
  ui.show();
  // Index 4 is d = 1, n = 0: sid of auth.shop.test, with the value v4-a1b2c3.
  ui.dlg->selectCookie(ui.ids[4]);
  // Set after selectCookie, which drops a pending confirmation; the other way round the row would
  // be missing.
  ui.dlg->confirm = clearAll;
  ui.dlg->refresh();
  ui.d.Repaint();
  ui.d.Repaint();
  Shoot(ui.d, "cookie_dialog");
}

}  // namespace
}  // namespace tavlen::cookieui
