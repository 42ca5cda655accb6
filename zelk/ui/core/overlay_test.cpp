#include "zelk/ui/core/overlay.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/menu.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using uitest::Driver;

TEST(OverlayClamp, ModalSizes) {
  const theme::Theme& t = *theme::Current();
  const float m = 2 * t.Spacing.XXXL;
  struct Case {
    float vw, vh, w, h, minW, minH, wantW, wantH;
  };
  const Case cases[] = {
      {2000, 2000, 0, 0, 0, 0, 480, 360},               // defaults
      {2000, 2000, 600, -1, 0, 0, 600, 360},            // only the height defaults
      {400, 300, 0, 0, 0, 0, 400 - m, 300 - m},         // limited by the viewport
      {400, 300, 720, 480, 480, 320, 480, 320},         // the minimum wins
      {2000, 2000, 720, 480, 480, 320, 720, 480},       // fits
      {480 + m - 1, 2000, 480, 360, 480, 0, 480, 360},  // just too narrow: the minimum
  };
  for (const Case& c : cases) {
    const auto [w, h] = clampModalSize(t, c.vw, c.vh, c.w, c.h, c.minW, c.minH);
    EXPECT_FLOAT_EQ(w, c.wantW) << c.vw << "x" << c.vh << " " << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(h, c.wantH) << c.vw << "x" << c.vh << " " << c.w << "x" << c.h;
  }
}

TEST(OverlayAnchor, SidesFallBackAndClamp) {
  // Placement reads the viewport of the current frame.
  Driver d([](Ctx&) -> ViewPtr { return nullptr; }, 800, 600);
  d.Frame();
  struct Case {
    Placement p;
    bool centre;
    float x, y, w, h, pw, ph;
    float wantX, wantY;
  };
  const Case cases[] = {
      {PlaceBelow, true, 100, 100, 40, 20, 60, 30, 90, 126},    // below, centred
      {PlaceBelow, false, 100, 100, 40, 20, 60, 30, 100, 126},  // below, start-aligned
      {PlaceBelow, false, 100, 570, 40, 20, 60, 30, 100, 534},  // no room below: above
      {PlaceAbove, false, 100, 10, 40, 20, 60, 30, 100, 36},    // no room above: below
      {PlaceLeft, true, 10, 100, 40, 20, 60, 30, 56, 95},       // no room left: right
      {PlaceRight, true, 700, 100, 40, 20, 80, 30, 614, 95},    // no room right: left
      {PlaceBelow, false, 100, 0, 40, 600, 60, 30, 146, 0},     // tall anchor: right
      {PlaceBelow, false, 0, 0, 800, 600, 60, 30, 0, 570},      // nowhere: below, clamped
      {7, false, 100, 100, 40, 20, 60, 30, 100, 126},           // unknown value: below
      {PlaceBelow, true, 780, 100, 20, 20, 100, 30, 700, 126},  // clamped at the right edge
      {PlaceBelow, true, 100, 100, 20, 20, 1000, 30, 0, 126},   // wider than the window: 0
  };
  for (const Case& c : cases) {
    const auto [x, y] = placeAnchorMode(c.p, c.centre, c.x, c.y, c.w, c.h, c.pw, c.ph);
    EXPECT_FLOAT_EQ(x, c.wantX) << c.p << " " << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(y, c.wantY) << c.p << " " << c.x << "," << c.y;
  }
}

// A window with a button under a modal whose content is a button and a menu opened from it.
// The modal is laid out after the body, as the window's hosts are.
struct ModalFixture {
  explicit ModalFixture(float w, float h, float vw = 800, float vh = 600)
      : scrim(NewScrim()),
        menu(NewMenu({MenuItem{"Inside", [this] { chosen++; }}}, 120)),
        d([this, w, h](Ctx&) -> ViewPtr { return std::make_shared<Body>(this, w, h); }, vw, vh) {
    d.Frame();
  }
  // Appends the menu while it is open, as an owner in the modal's content does.
  struct MenuView : View {
    explicit MenuView(MenuPtr m) : m(std::move(m)) {}
    layout::ElementPtr Layout(Ctx& ctx) override {
      m->overlay(ctx);
      return layout::New(layout::Box().Size(10, 10));
    }
    MenuPtr m;
  };
  struct Body : View {
    Body(ModalFixture* f, float w, float h) : f(f), w(w), h(h) {}
    layout::ElementPtr Layout(Ctx& ctx) override {
      layout::ElementPtr under = Button("under", "Under")
                                     ->OnClick([f = f] { f->underClicks++; })
                                     ->Width(800)
                                     ->Height(600)
                                     ->Layout(ctx);
      if (f->open) {
        auto content = Row(Button("in", "In")->OnClick([f = f] { f->inClicks++; }),
                           ViewOf(std::make_shared<MenuView>(f->menu)));
        f->panel = layoutModalPanel(ctx, *f->scrim, content, w, h);
        ctx.Focus()->SetModal(f->modal);
      }
      return under;
    }
    ModalFixture* f;
    float w, h;
  };
  bool open = true;
  ScrimPtr scrim;
  MenuPtr menu;
  std::shared_ptr<buttonState> modal = std::make_shared<buttonState>();
  layout::ElementPtr panel;
  int inClicks = 0;
  int underClicks = 0;
  int chosen = 0;
  Driver d;
};

TEST(OverlayModal, PanelCentredAfterTheScrimAndSwallowing) {
  ModalFixture f(400, 300);
  const auto& ov = f.d.Ctx().Overlays();
  ASSERT_EQ(ov.size(), 2u);
  EXPECT_EQ(ov[0], f.scrim->host);
  EXPECT_EQ(ov[1], f.panel);
  EXPECT_EQ(f.panel->Frame, (render::Rect{200, 150, 400, 300}));
  EXPECT_TRUE(f.scrim->Open);
  EXPECT_EQ(f.scrim->host->Frame, (render::Rect{0, 0, 800, 600}));
  // The content works; presses and the wheel over the scrim reach nothing below.
  const render::Rect in = f.panel->Children[0]->Children[0]->Frame;
  f.d.Click(in.X + 2, in.Y + 2);
  EXPECT_EQ(f.inClicks, 1);
  f.d.Click(20, 20);
  EXPECT_EQ(f.underClicks, 0);
  f.d.Move(20, 20);
  f.d.Mouse().AddScroll(3);
  f.d.Frame();
  EXPECT_EQ(f.d.Mouse().ScrollY, 0);
  // Hidden and not appended: the tree gets the pointer again.
  f.open = false;
  f.scrim->Hide();
  f.d.Frame();
  f.d.Click(20, 20);
  EXPECT_EQ(f.underClicks, 1);
}

TEST(OverlayModal, MenuFromTheContentStaysAbove) {
  ModalFixture f(400, 300);
  f.menu->OpenAt(250, 200);
  f.d.Frame();
  const auto& ov = f.d.Ctx().Overlays();
  ASSERT_EQ(ov.size(), 3u);
  EXPECT_EQ(ov[0], f.scrim->host);
  EXPECT_EQ(ov[1], f.panel);
  EXPECT_EQ(ov[2], f.menu->host);
  // The menu gets the mouse before the panel that lies under it.
  f.d.Click(260, 205);
  EXPECT_EQ(f.chosen, 1);
  EXPECT_FALSE(f.menu->Open);
}

TEST(OverlayModal, LargerThanTheViewportSitsAtZero) {
  ModalFixture f(900, 700, 600, 400);
  EXPECT_EQ(f.panel->Frame.X, 0);
  EXPECT_EQ(f.panel->Frame.Y, 0);
}

TEST(OverlayModal, ContentFocusablesAreTheModalRegion) {
  ModalFixture f(400, 300);
  auto in = f.d.State<buttonState>("in");
  EXPECT_EQ(f.d.Focused(), in);  // focus moved into the modal
  f.d.Key(input::Key::Tab);
  EXPECT_EQ(f.d.Focused(), in);  // the button under the scrim is out of reach
  f.d.Key(input::Key::Tab, input::kModShift);
  EXPECT_EQ(f.d.Focused(), in);
}

}  // namespace
}  // namespace zelk::ui
