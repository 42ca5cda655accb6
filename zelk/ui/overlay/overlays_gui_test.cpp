// An input dialog with a validation message over a page with a bottom push drawer, and notices
// stacked over simple toasts, rendered through the real renderer and saved as
// screenshots/overlays.png in the build folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/build.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/menu.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/overlay/dialog.hpp"
#include "zelk/ui/overlay/drawer.hpp"
#include "zelk/ui/overlay/toast.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/uitest/gallery_gui.hpp"
#include "zelk/uitest/recording_text.hpp"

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
  in.Validate = [](const std::string& v) {
    return v.size() < 3 ? std::string("A name needs at least 3 characters") : std::string();
  };
  h.ctx->Dialogs()->ShowInputOpts(in);
  ToastHost* toasts = h.ctx->Toasts();
  toasts->Show("Saved collection", ToastVariant::Success, std::chrono::seconds(30));
  toasts->Show("Copied as curl", ToastVariant::Info, std::chrono::seconds(30));
  ToastOpts n;
  n.ID = "update";
  n.Title = "Update available";
  n.Message = "Version 2.4 is ready to install. Restart to use it.";
  n.Variant = ToastVariant::Info;
  n.Actions = {ToastAction{"Later", false, nullptr, false},
               ToastAction{"Restart", true, nullptr, false}};
  toasts->Notify(n);
  ToastOpts e;
  e.Title = "Send failed";
  e.Message = "connection refused";
  e.Variant = ToastVariant::Error;
  toasts->Notify(e);

  layout::ElementPtr root;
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
  const render::RGBA c = surface->At(static_cast<int>(p.X + p.W - 6), static_cast<int>(p.Y + 6));
  EXPECT_NEAR(c.r, th.Overlay.R * 255, 3);
  EXPECT_NEAR(c.g, th.Overlay.G * 255, 3);
  EXPECT_NEAR(c.b, th.Overlay.B * 255, 3);
}

bool overlaps(const render::Rect& a, const render::Rect& b) {
  return a.X < b.X + b.W && b.X < a.X + a.W && a.Y < b.Y + b.H && b.Y < a.Y + a.H;
}

bool inside(const render::Rect& r, const render::Rect& in) {
  return r.X >= in.X && r.Y >= in.Y && r.X + r.W <= in.X + in.W && r.Y + r.H <= in.Y + in.H;
}

// A wide dialog with a long select and two buttons, a long simple toast and two notices: the
// toasts keep off the dialog (beside it, or held until it goes) and wrap their words inside their
// cards, and the select's list stays inside the dialog. Screenshots:
// overlays-modal-<w>x<h>[-list].png.
class ModalOverlaysGui : public uitest::GalleryGui,
                         public ::testing::WithParamInterface<std::pair<float, float>> {
 protected:
  ModalOverlaysGui() : GalleryGui(1200, 800) {}
};

TEST_P(ModalOverlaysGui, ToastsKeepOffTheDialogAndListsStayInIt) {
  ASSERT_TRUE(theme::Use("zelk-dark"));
  const theme::Theme& th = *theme::Current();
  const auto [w, h] = GetParam();
  const std::string size =
      std::to_string(static_cast<int>(w)) + "x" + std::to_string(static_cast<int>(h));
  uitest::RecordingText text(engine.get());
  uitest::Driver d([](Ctx&) -> ViewPtr { return Column(Title("Requests"))->Padding(24)->Grow(1); },
                   w, h, &text);
  d.Ctx().SetIcons(sheet.get());
  SelectOptions::List options;
  for (int i = 0; i < 40; i++) {
    options.push_back({"Theme number " + std::to_string(i), std::to_string(i)});
  }
  DialogOpts o;
  o.Title = "Generate code";
  o.Width = 720;
  o.Height = 520;
  o.Body = [&](Ctx&) -> ViewPtr {
    return Column(Select("long-list", options)->Selected(0)->Width(200), Muted("Body"))
        ->Padding(th.Spacing.M)
        ->Grow(1);
  };
  o.Actions = {DialogAction{"Cancel", false, false, false, nullptr},
               DialogAction{"Close", true, false, false, nullptr}};
  d.Ctx().Dialogs()->Show(o);
  ToastHost* toasts = d.Ctx().Toasts();
  const std::string message =
      "Pushed feature/quarterly-report to origin; the remote branch tracks it from now on";
  toasts->Show(message, ToastVariant::Success, std::chrono::seconds(60));
  ToastOpts n;
  n.Title = "Language server stopped";
  n.Message = "pyright exited with status 1; completions are off until it restarts.";
  n.Variant = ToastVariant::Warning;
  toasts->Notify(n);
  n.Title = "Installing the language server";
  n.Message.clear();
  n.Variant = ToastVariant::Info;
  toasts->Notify(n);
  // Frames without advancing the clock: the toasts stay.
  d.Repaint();
  d.Repaint();
  text.drawn.clear();
  d.Repaint();
  Shoot(d, "overlays-modal-" + size);

  auto* host = dynamic_cast<dialogHost*>(d.Ctx().Dialogs());
  auto* th_ = dynamic_cast<toastHost*>(toasts);
  ASSERT_TRUE(host && host->panel && th_);
  const render::Rect panel = host->panel->Frame;
  // No card lies over the dialog: beside or above it where there is room, else held until it
  // goes.
  std::vector<render::Rect> cards = th_->painted;
  for (const noticeEntry& e : th_->notices) {
    if (e.el) cards.push_back(e.el->Frame);
  }
  const render::Rect window{0, 0, w, h};
  for (const render::Rect& c : cards) {
    EXPECT_FALSE(overlaps(c, panel))
        << "a card over the dialog at " << c.X << "," << c.Y << " " << c.W << "x" << c.H;
    EXPECT_TRUE(inside(c, window)) << c.X << "," << c.Y << " " << c.W << "x" << c.H;
  }
  const bool held = th_->held;
  if (held) {
    EXPECT_TRUE(cards.empty());
  } else {
    ASSERT_EQ(cards.size(), 3u);
    // The simple toast's lines: whole words, each inside its card.
    const render::Rect toast = cards[0];
    std::string joined;
    for (const uitest::DrawnText& t : text.drawn) {
      if (t.top < toast.Y || t.top > toast.Y + toast.H) continue;
      if (t.x < toast.X || t.x > toast.X + toast.W) continue;
      const float tw = engine->MeasureAtWeight(t.text, 400, th.Typography.Body.Size).Width;
      EXPECT_LE(t.x + tw, toast.X + toast.W - th.Spacing.S) << t.text;
      joined += (joined.empty() ? "" : " ") + t.text;
    }
    EXPECT_EQ(joined, message);
    EXPECT_GT(toast.H, 2 * th.Spacing.S + th.Typography.Body.LineHeight) << "on one line";
  }

  // The long list opens from its select and stays inside the dialog.
  auto sel = d.State<selectState>("long-list");
  ASSERT_TRUE(sel && sel->el);
  const render::Rect s = sel->el->Frame;
  d.Click(s.X + s.W / 2, s.Y + s.H / 2);
  d.Repaint();
  ASSERT_TRUE(sel->menu && sel->menu->Open);
  const render::Rect m = sel->menu->host->Frame;
  Shoot(d, "overlays-modal-" + size + "-list");
  EXPECT_TRUE(inside(m, panel)) << m.X << "," << m.Y << " " << m.W << "x" << m.H << " in "
                                << panel.X << "," << panel.Y << " " << panel.W << "x" << panel.H;
  EXPECT_LT(m.H, sel->menu->contentHeight()) << "forty rows fit no dialog here: the list scrolls";
  EXPECT_GE(m.Y, s.Y + s.H) << "the list scrolls below its select, where most rows fit";

  if (held) {
    // Held for longer than they last: the cards show when the dialog goes, with their time.
    d.Advance(std::chrono::seconds(90));
    d.Key(input::Key::Escape);
    d.Repaint();
    d.Key(input::Key::Escape);
    d.Repaint();
    d.Repaint();
    ASSERT_FALSE(d.Ctx().Dialogs()->Open());
    EXPECT_FALSE(th_->held);
    EXPECT_EQ(th_->painted.size(), 1u);
    EXPECT_EQ(th_->notices.size(), 2u);
    Shoot(d, "overlays-modal-" + size + "-closed");
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ModalOverlaysGui,
                         ::testing::Values(std::pair{1200.f, 800.f}, std::pair{900.f, 600.f}));

// A toast and a notice whose message holds a 32 KB token with no break in it, as a pasted key or
// a minified body would: every line drawn stays inside its card, the toast shows the token's
// first lines and an ellipsis, and the notice, inside the window, the token's first lines in
// order and an ellipsis. Screenshots:
// overlays-token-<w>x<h>.png.
class LongTokenOverlaysGui : public uitest::GalleryGui,
                             public ::testing::WithParamInterface<std::pair<float, float>> {
 protected:
  LongTokenOverlaysGui() : GalleryGui(1200, 800) {}
};

TEST_P(LongTokenOverlaysGui, LinesStayInsideTheirCards) {
  ASSERT_TRUE(theme::Use("zelk-dark"));
  const theme::Theme& th = *theme::Current();
  const auto [w, h] = GetParam();
  const std::string size =
      std::to_string(static_cast<int>(w)) + "x" + std::to_string(static_cast<int>(h));
  uitest::RecordingText text(engine.get());
  uitest::Driver d([](Ctx&) -> ViewPtr { return Column(Title("Requests"))->Padding(24)->Grow(1); },
                   w, h, &text);
  d.Ctx().SetIcons(sheet.get());
  std::string token;
  for (uint32_t x = 11; token.size() < 32768;) {
    x = x * 1664525 + 1013904223;
    token += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(x >> 24) & 63];
  }
  ToastHost* toasts = d.Ctx().Toasts();
  toasts->Show("Token: " + token, ToastVariant::Error, std::chrono::seconds(60));
  ToastOpts n;
  n.Title = "Request failed";
  n.Message = "Bearer " + token;
  n.Variant = ToastVariant::Warning;
  toasts->Notify(n);
  d.Repaint();
  text.drawn.clear();
  d.Repaint();
  Shoot(d, "overlays-token-" + size);

  auto* host = dynamic_cast<toastHost*>(toasts);
  ASSERT_TRUE(host && host->painted.size() == 1 && host->notices.size() == 1);
  const render::Rect toast = host->painted[0];
  const render::Rect notice = host->notices[0].el->Frame;
  const float fs = th.Typography.Body.Size;
  std::string toastText;
  std::vector<std::string> noticeLines;
  for (const uitest::DrawnText& t : text.drawn) {
    if (t.text == "Requests" || t.text == "Request failed") continue;
    const float right = t.x + engine->MeasureAtWeight(t.text, 400, fs).Width;
    if (t.top >= toast.Y && t.top < toast.Y + toast.H && t.x >= toast.X) {
      EXPECT_LE(right, toast.X + toast.W - th.Spacing.S) << t.text;
      toastText += t.text;
    } else if (t.top >= notice.Y && t.top < notice.Y + notice.H && t.x >= notice.X &&
               t.x < notice.X + notice.W) {
      EXPECT_LE(right, notice.X + notice.W - th.Spacing.M) << t.text;
      noticeLines.push_back(t.text);
    }
  }
  EXPECT_TRUE(inside(notice, render::Rect{0, 0, w, h}))
      << notice.X << "," << notice.Y << " " << notice.W << "x" << notice.H;
  ASSERT_GT(noticeLines.size(), 10u) << "the notice fills the window's height with the token";
  EXPECT_EQ(noticeLines.front(), "Bearer");
  ASSERT_TRUE(noticeLines.back().ends_with("\u2026")) << noticeLines.back();
  noticeLines.back().resize(noticeLines.back().size() - std::string("\u2026").size());
  std::string shown;
  for (size_t i = 1; i < noticeLines.size(); i++) shown += noticeLines[i];
  EXPECT_EQ(token.substr(0, shown.size()), shown) << "pieces of the token, in its order";
  ASSERT_TRUE(toastText.ends_with("\u2026")) << toastText;
  toastText.resize(toastText.size() - std::string("\u2026").size());
  EXPECT_EQ(("Token:" + token).substr(0, toastText.size()), toastText);
  EXPECT_GT(toastText.size(), 100u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LongTokenOverlaysGui,
                         ::testing::Values(std::pair{1200.f, 800.f}, std::pair{900.f, 600.f}));

// A notice whose message is far taller than the window, a 32 KB token or a 200-line error text, in
// a window of the size: the card stays inside the window less its margins, its title and close
// button inside it; the message shows the whole lines that fit, the last ending in an ellipsis,
// and the card ends where they do; a click on the close button closes it. Screenshots:
// notice-<token|error>-<w>x<h>.png.
struct tallNotice {
  const char* kind;
  float w, h;
};

class TallNoticeGui : public uitest::GalleryGui, public ::testing::WithParamInterface<tallNotice> {
 protected:
  TallNoticeGui() : GalleryGui(static_cast<int>(GetParam().w), static_cast<int>(GetParam().h)) {}
};

TEST_P(TallNoticeGui, StaysInsideTheWindowAndCloses) {
  ASSERT_TRUE(theme::Use("zelk-dark"));
  const theme::Theme& th = *theme::Current();
  const auto [kind, w, h] = GetParam();
  const std::string name = std::string("notice-") + kind + "-" +
                           std::to_string(static_cast<int>(w)) + "x" +
                           std::to_string(static_cast<int>(h));
  uitest::RecordingText text(engine.get());
  uitest::Driver d([](Ctx&) -> ViewPtr { return Column(Title("Requests"))->Padding(24)->Grow(1); },
                   w, h, &text);
  d.Ctx().SetIcons(sheet.get());
  std::string message;
  if (std::string_view(kind) == "token") {
    message = "Bearer ";
    for (uint32_t x = 7; message.size() < 32768;) {
      x = x * 1664525 + 1013904223;
      message += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(x >> 24) & 63];
    }
  } else {
    for (int i = 0; i < 200; i++) {
      message += "at handler (src/routes/items.js:" + std::to_string(100 + i) + ":17)\n";
    }
  }
  auto* host = dynamic_cast<toastHost*>(d.Ctx().Toasts());
  ASSERT_NE(host, nullptr);
  ToastOpts n;
  n.Title = "Request failed";
  n.Message = message;
  n.Variant = ToastVariant::Error;
  host->Notify(n);
  d.Repaint();
  text.drawn.clear();
  d.Repaint();
  Shoot(d, name);

  ASSERT_EQ(host->notices.size(), 1u);
  ASSERT_TRUE(host->notices[0].el);
  const render::Rect card = host->notices[0].el->Frame;
  const render::Rect room{host->margin, host->margin, w - 2 * host->margin, h - 2 * host->margin};
  EXPECT_TRUE(inside(card, room)) << card.X << "," << card.Y << " " << card.W << "x" << card.H;
  auto close = d.State<iconButtonState>(host->notices[0].key + "-close");
  ASSERT_TRUE(close && close->el);
  const render::Rect b = close->el->Frame;
  EXPECT_TRUE(inside(b, card)) << b.X << "," << b.Y << " " << b.W << "x" << b.H;

  const float fs = th.Typography.Body.Size;
  const float m = th.Spacing.M;
  bool title = false;
  std::vector<const uitest::DrawnText*> lines;
  for (const uitest::DrawnText& t : text.drawn) {
    if (t.text == "Request failed") {
      title = t.top >= card.Y;
    } else if (t.text != "Requests") {
      lines.push_back(&t);
    }
  }
  EXPECT_TRUE(title) << "the title is drawn inside the card";
  ASSERT_GT(lines.size(), 10u);
  for (const uitest::DrawnText* t : lines) {
    const shape::TextSize sz = engine->MeasureAtWeight(t->text, 400, fs);
    EXPECT_LE(t->x + sz.Width, card.X + card.W - m) << t->text;
    EXPECT_LE(t->top + sz.Height, card.Y + card.H - m) << t->text;
    EXPECT_NE(message.find(t == lines.back()
                               ? t->text.substr(0, t->text.size() - std::string("\u2026").size())
                               : t->text),
              std::string::npos)
        << t->text;
  }
  const uitest::DrawnText& last = *lines.back();
  EXPECT_TRUE(last.text.ends_with("\u2026")) << last.text;
  // No band under the last line: the card ends a padding below it (up to a pixel).
  const float lastBottom = last.top + engine->MeasureAtWeight(last.text, 400, fs).Height;
  EXPECT_NEAR(card.Y + card.H - m, lastBottom, 1.0f);

  d.Click(b.X + b.W / 2, b.Y + b.H / 2);
  text.drawn.clear();
  d.Repaint();
  EXPECT_TRUE(host->notices.empty());
  for (const uitest::DrawnText& t : text.drawn) EXPECT_NE(t.text, "Request failed");
}

INSTANTIATE_TEST_SUITE_P(Sizes, TallNoticeGui,
                         ::testing::Values(tallNotice{"token", 1200, 800},
                                           tallNotice{"token", 900, 600},
                                           tallNotice{"error", 1200, 800},
                                           tallNotice{"error", 900, 600}));

}  // namespace
}  // namespace zelk::ui
