// The cookie dialog in the real window's frame under Xvfb, opened from the top bar as the user
// does, at 1200x800, 900x600, the minimum size and desktop scale 2 on a 1600x1000 screen: every
// control of its toolbar, of the confirmation row and of the editor lies whole inside the dialog.
// Screenshots: screenshots/cookie-dialog-<step>-<w>x<h>[-scale2-1600x1000].png in the build
// folder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/cookies/store.hpp"
#include "internal/domain/environment.hpp"
#include "ui/app.hpp"
#include "ui/cookieui/dialog.hpp"
#include "ui/testkit/testkit.hpp"
#include "ui/testkit/window_gui.hpp"
#include "zelk/ui/overlay/dialog.hpp"
#include "zelk/ui/table/table.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui {
namespace {

using zelk::render::Rect;

template <int W, int H, int Scale = 1>
class CookieDialogGui : public testkit::BuiltAppGui {
 public:
  static constexpr bool kRoomy = W >= 1200;
  // At the window's least width and above.
  static constexpr bool kMinimumWide = W >= 900;
  CookieDialogGui() : BuiltAppGui(W, H, Scale, "cookie-dialog") {}
  zelk::ui::dialogHost* host() { return dynamic_cast<zelk::ui::dialogHost*>(d->Ctx().Dialogs()); }
  void clickIn(const Rect& r) {
    d->Click(r.X + r.W / 2, r.Y + r.H / 2);
    settle();
  }
  // The frame of the control with the id as last laid out; W < 0 when it is not on screen.
  Rect frameOf(const std::string& id) {
    if (auto s = d->State<zelk::ui::selectState>(id); s && s->el) return s->el->Frame;
    if (auto s = d->State<zelk::ui::TextInput>(id); s && s->host) return s->host->Frame;
    if (auto s = d->State<zelk::ui::buttonState>(id); s && s->el) return s->el->Frame;
    return Rect{0, 0, -1, -1};
  }
  // Each control laid out, left of the next, whole inside the dialog's panel.
  void insideDialog(const std::string& step, const std::vector<std::string>& ids,
                    bool horizontalOnly = false) {
    ASSERT_TRUE(host() && host()->Open() && host()->panel) << step;
    const Rect p = host()->panel->Frame;
    float lastRight = p.X;
    for (const std::string& id : ids) {
      const Rect r = frameOf(id);
      ASSERT_GT(r.W, 0) << step << " " << shotSize() << ": " << id << " not laid out";
      EXPECT_GE(r.X, lastRight - 0.5f)
          << step << " " << shotSize() << ": " << id << " over the control before it";
      EXPECT_LE(r.X + r.W, p.X + p.W + 0.5f)
          << step << " " << shotSize() << ": " << id << " [" << r.X << ", " << r.X + r.W
          << "] past the dialog's right edge " << p.X + p.W;
      if (!horizontalOnly) {
        EXPECT_GE(r.Y, p.Y - 0.5f) << step << " " << shotSize() << ": " << id;
        EXPECT_LE(r.Y + r.H, p.Y + p.H + 0.5f) << step << " " << shotSize() << ": " << id;
      }
      lastRight = r.X + r.W;
    }
  }
};

template <class F>
void ControlsInsideTheDialog(F& f) {
  ASSERT_FALSE(f.t.Build().initErr);
  App& app = f.app();
  domain::Environment env = domain::NewEnvironment("Staging (eu-west-1, shared)");
  ASSERT_TRUE(app.repo->CreateEnvironment(env));
  ASSERT_TRUE(app.catalog->Load());
  ASSERT_TRUE(app.catalog->SetActiveEnv(env.MetaData.ID));
  auto jar = app.cookieStore->For(env.MetaData.ID);
  ASSERT_TRUE(jar);
  for (const char* host : {"accounts.staging.example-shop.test", "api.staging.example-shop.test"}) {
    for (const char* name : {"session_id", "csrf_token"}) {
      domain::Cookie c;
      c.Name = name;
      c.Value = "a1b2c3d4e5f6";
      c.Domain = host;
      c.Path = "/";
      c.HostOnly = true;
      c.Enabled = true;
      ASSERT_TRUE((*jar)->Upsert(c));
    }
  }
  f.drive(app);
  f.settle();

  // The top bar's cookie button opens the dialog; a narrow bar has it in its "more" menu.
  auto top = f.d->template State<zelk::ui::iconButtonState>("top-cookies");
  if (top && top->el) {
    f.clickIn(top->el->Frame);
  } else {
    auto more = f.d->template State<zelk::ui::iconButtonState>("top-more");
    ASSERT_TRUE(more && more->el) << f.all();
    f.clickIn(more->el->Frame);
    f.click("Cookies");
  }
  ASSERT_TRUE(app.cookieDialog && app.cookieDialog->table) << f.all();
  const std::vector<std::string> toolbar{"ck-env", "ck-domain", "ck-search", "ck-clear", "ck-add"};
  f.insideDialog("toolbar", toolbar);
  if (F::kRoomy) {
    // Where there is room the selects keep their own widths.
    EXPECT_FLOAT_EQ(f.frameOf("ck-env").W, 180);
    EXPECT_FLOAT_EQ(f.frameOf("ck-domain").W, 220);
  }
  f.shoot("toolbar");

  // A domain picked: its count and the Clear menu's entry for it.
  f.clickIn(f.frameOf("ck-domain"));
  f.click("api.staging.example-shop.test (2)");
  EXPECT_EQ(app.cookieDialog->domain, "api.staging.example-shop.test");
  f.insideDialog("domain", toolbar);

  // Clear › All cookies…: the confirmation row under the toolbar.
  f.clickIn(f.frameOf("ck-clear"));
  f.click("All cookies…");
  f.insideDialog("confirm", toolbar);
  f.insideDialog("confirm", {"ck-confirm-cancel", "ck-confirm-delete"});
  f.shoot("confirm");
  f.clickIn(f.frameOf("ck-confirm-cancel"));

  // A row clicked: the editor beside the table, its fields and buttons inside the dialog (it
  // scrolls down to its buttons where the dialog is short).
  zelk::ui::Table& table = *app.cookieDialog->table;
  ASSERT_FALSE(table.Rows.empty());
  f.click(table.Rows[0].cell("name"));
  ASSERT_TRUE(app.cookieDialog->edit) << f.all();
  const std::string id = app.cookieDialog->edit->cookie.ID;
  f.insideDialog("editor", toolbar);
  f.insideDialog("editor", {"ck-name-" + id}, true);
  f.insideDialog("editor", {"ck-delete-" + id, "ck-save-" + id}, true);
  if (F::kMinimumWide) {
    // The editor gives the table room enough for its first columns' headers.
    const Rect tr = table.host->Frame;
    for (const std::string header : {"Name", "Value", "Domain", "Path"}) {
      bool whole = false;
      for (const auto& x : f.texts()) {
        whole = whole || (x.text == header && x.x >= tr.X && x.x + x.width <= tr.X + tr.W);
      }
      EXPECT_TRUE(whole) << f.shotSize() << ": the table's header " << header << " is cut"
                         << f.all();
    }
  }
  f.shoot("editor");
}

using CookieDialogLargeGui = CookieDialogGui<1200, 800>;
using CookieDialogSmallGui = CookieDialogGui<900, 600>;
using CookieDialogMinimumGui = CookieDialogGui<900, 560>;
// Desktop scale 2 (Xft.dpi 192) on a 1600x1000 pixel screen: the work area caps the window at
// 800x500 points, under the minimum.
using CookieDialogScaledScreenGui = CookieDialogGui<800, 500, 2>;

TEST_F(CookieDialogLargeGui, ControlsInsideTheDialog) { ControlsInsideTheDialog(*this); }
TEST_F(CookieDialogSmallGui, ControlsInsideTheDialog) { ControlsInsideTheDialog(*this); }
TEST_F(CookieDialogMinimumGui, ControlsInsideTheDialog) { ControlsInsideTheDialog(*this); }
TEST_F(CookieDialogScaledScreenGui, ControlsInsideTheDialog) { ControlsInsideTheDialog(*this); }

}  // namespace
}  // namespace tavlen::ui
