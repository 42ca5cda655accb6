// An input dialog with a validation message over a page with a bottom push drawer, and notices
// stacked over simple toasts, rendered through the real renderer and saved as
// screenshots/overlays.png in the build folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/build.hpp"
#include "zelk/ui/button.hpp"
#include "zelk/ui/dialog.hpp"
#include "zelk/ui/drawer.hpp"
#include "zelk/ui/focus.hpp"
#include "zelk/ui/spec.hpp"
#include "zelk/ui/text.hpp"
#include "zelk/ui/toast.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace zelk::ui {
namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 600;

class DialogGui : public uitest::GalleryGui {
 protected:
  DialogGui() : GalleryGui(kWidth, kHeight) {}
};

TEST_F(DialogGui, InputDialogNoticesAndDrawer) {
  ASSERT_TRUE(theme::Use("zelk-dark"));
  const theme::Theme& th = *theme::Current();
  // The probe is set through a free function, so it outlasts the fixture; the null passed after
  // the shot keeps it from reaching later tests.
  SetReducedMotionProbe([] { return true; });
  HandFrames h = Frames(NewFocusScope());

  auto body = [&](Ctx&) -> ViewPtr {
    auto drawer =
        Drawer("console",
               Column(Strong("Console"), Muted("[12:00:01] info: sent GET /items"))
                   ->Padding(12)
                   ->Gap(4),
               Column(Title("Requests"), Muted("Pick a request on the left."))->Padding(24)->Gap(8))
            ->Edge(EdgeBottom)
            ->Push()
            ->Size(160)
            ->Open(true);
    return ViewOf(drawer)->Grow(1);
  };
  InputOpts in;
  in.Title = "Rename request";
  in.Placeholder = "Name";
  in.Value = "x";
  // Gives the message for a short value and an empty string otherwise. The starting value "x" has
  // size 1, below 3, so it yields the message.
  in.Validate = [](const std::string& v) {
    return v.size() < 3 ? std::string("A name needs at least 3 characters") : std::string();
  };
  // The dialog, toasts and notices are all requested before the first Build, so the first frame
  // already has them to lay out.
  h.ctx->Dialogs()->ShowInputOpts(in);
  ToastHost* toasts = h.ctx->Toasts();
  toasts->Show("Saved collection", ToastVariant::Success, std::chrono::seconds(30));
  toasts->Show("Copied as curl", ToastVariant::Info, std::chrono::seconds(30));
  ToastOpts n;
  n.ID = "update";
  n.Title = "Update available";
  n.Message = "Version 2.4 is ready to install. Restart to use it.";
  n.Variant = ToastVariant::Info;
  // Null handlers: the buttons are there to be painted, and nothing in this test clicks them.
  n.Actions = {ToastAction{"Later", false, nullptr, false},
               ToastAction{"Restart", true, nullptr, false}};
  toasts->Notify(n);
  ToastOpts e;
  e.Title = "Send failed";
  e.Message = "connection refused";
  e.Variant = ToastVariant::Error;
  toasts->Notify(e);

  layout::ElementPtr root;
  // Three whole frames run before the one that is kept. The fourth is built and shot before its
  // EndFrame, so the picture shows that last build.
  for (int i = 0; i < 3; i++) {
    root = h.Build(body);
    h.ctx->EndFrame();
  }
  root = h.Build(body);
  Shoot(*root, "overlays");
  h.ctx->EndFrame();
  SetReducedMotionProbe(nullptr);

  // The dialog's card is the overlay colour, away from its text.
  auto* host = dynamic_cast<dialogHost*>(h.ctx->Dialogs());
  ASSERT_TRUE(host && host->panel);
  const render::Rect p = host->panel->Frame;
  // Samples 6 pixels in from the card's top-right corner: a panel at X 400 with width 400 is read
  // at x 794.
  const render::RGBA c = surface->At(static_cast<int>(p.X + p.W - 6), static_cast<int>(p.Y + 6));
  // Theme channels are fractions while the surface's run to 255: 0.2 becomes 51, and 48 to 54
  // passes.
  EXPECT_NEAR(c.r, th.Overlay.R * 255, 3);
  EXPECT_NEAR(c.g, th.Overlay.G * 255, 3);
  EXPECT_NEAR(c.b, th.Overlay.B * 255, 3);
}

}  // namespace
}  // namespace zelk::ui
