#include "zelk/ui/panes/titlebar.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "zelk/icons/builtin.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/interact.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/window_host.hpp"

namespace zelk::ui {
namespace {

constexpr auto kDoublePress = std::chrono::milliseconds(400);
// How far the pointer goes with the button held before a press on the bar becomes a move.
constexpr float kMoveSlop = 4;

}  // namespace

TitleBarPtr TitleBar(std::vector<ViewPtr> children) {
  auto t = std::make_shared<titleBarView>();
  t->children = std::move(children);
  return t;
}

TitleBarPtr titleBarView::Center(ViewPtr v) {
  center = std::move(v);
  return shared_from_this();
}

layout::ElementPtr titleBarView::Layout(Ctx& ctx) {
  const theme::Theme& t = *ctx.Theme();
  const float h = t.Metrics.TitleBarHeight;
  WindowHost* win = ctx.Window().get();

  Env over;
  over.controlHeight = t.Metrics.TitleBarControlHeight;
  over.hasControlHeight = true;
  const Env saved = ctx.pushEnv(over);

  std::vector<layout::ElementPtr> kids;
  if (win != nullptr && win->NativeControls() && win->ControlsInset() > 0) {
    // Room for the system's own buttons.
    kids.push_back(layout::New(layout::Box().W(win->ControlsInset()).FlexGrow(0).FlexShrink(0)));
  }
  // The application's part gives way to the window's buttons: it shrinks (its own shrinking
  // children elide) and is cut at its end, so the buttons stay inside a narrow window.
  layout::Style cs = layout::Box()
                         .Direction(layout::FlexDirection::Row)
                         .AlignItems(layout::Align::Center)
                         .Gap(t.Spacing.S)
                         .FlexGrow(1)
                         .FlexShrink(1);
  cs.MinWidth = 0;
  cs.Height = h;
  // The bar's start padding lies inside the cut, so the first child's focus ring is not.
  cs.Padding = layout::Edges{0, 0, 0, t.Spacing.M};
  layout::ElementPtr content = layout::New(cs, layoutViews(ctx, children));
  content->Clip = true;
  kids.push_back(std::move(content));
  if (win != nullptr && !win->NativeControls() && win->CustomTitleBar()) {
    windowControlsView controls;
    if (layout::ElementPtr e = controls.Layout(ctx)) {
      ctx.SetWindowControls(e);
      kids.push_back(std::move(e));
    }
  }
  layout::Style rs = layout::Box()
                         .Direction(layout::FlexDirection::Row)
                         .AlignItems(layout::Align::Center)
                         .Gap(t.Spacing.S)
                         .H(h)
                         .FlexShrink(0);
  rs.MinHeight = h;
  rs.Padding = layout::Edges{0, t.Spacing.M, 0, 0};
  rs.BgColor = t.Chrome;
  if (center) {
    // Centred over the full width, whatever the side content is.
    if (layout::ElementPtr c = Row(Spacer(), center, Spacer())->Layout(ctx)) {
      // The bar's padding is at its end only (the start's lies inside the children's part).
      c->Style = c->Style.AbsLeft(0).AbsRight(-t.Spacing.M).AbsTop(0).AbsBottom(0);
      kids.push_back(std::move(c));
    }
  }
  ctx.popEnv(saved);

  layout::ElementPtr bar = layout::New(rs, std::move(kids));
  auto st = ctx.Widget<titleBarState>("zelk-titlebar",
                                      [] { return std::make_shared<titleBarState>(); });
  Ctx* c = &ctx;
  bar->OnMouse = [st, c, prev = std::move(bar->OnMouse)](layout::Element& el, input::Mouse& m) {
    if (prev) prev(el, m);
    WindowHost* w = c->Window().get();
    // The move begins once the pointer leaves the press point with the button held: one handed to
    // the window manager at the press holds the pointer, and a quick second press goes to it.
    if (st && st->moveFrom) {
      const auto [x0, y0] = *st->moveFrom;
      if (!m.Down) {
        st->moveFrom.reset();
      } else if (std::abs(m.X - x0) > kMoveSlop || std::abs(m.Y - y0) > kMoveSlop) {
        st->moveFrom.reset();
        if (w != nullptr) w->BeginMove();
        m.Consumed = true;
        return;
      }
    }
    // A child (a button) took the press, or it is not a press on the bar.
    if (m.Consumed || !m.Pressed || !el.Frame.Contains(m.X, m.Y)) return;
    // Timed by when the presses came: a slow frame between them must not part a pair.
    const TimePoint now = m.PressedAt.value_or(c->Now());
    if (st && st->lastPress && now - *st->lastPress < kDoublePress) {
      if (w != nullptr) w->ToggleMaximize();
      st->lastPress.reset();
      st->moveFrom.reset();
    } else if (st) {
      st->lastPress = now;
      st->moveFrom = std::pair{m.X, m.Y};
      c->CapturePointer("zelk-titlebar");
    }
    m.Consumed = true;
  };
  return bar;
}

float windowControlWidth(float h) { return std::max(1.35f * h, 40.0f); }

float TitleBarRoom(Ctx& ctx) {
  const theme::Theme& t = *ctx.Theme();
  WindowHost* win = ctx.Window().get();
  // The bar's end padding and the children's start padding, as Layout sets them.
  float room = ctx.Viewport().first - 2 * t.Spacing.M;
  if (win != nullptr && win->NativeControls() && win->ControlsInset() > 0) {
    room -= win->ControlsInset() + t.Spacing.S;
  }
  if (win != nullptr && !win->NativeControls() && win->CustomTitleBar()) {
    room -= t.Spacing.S + 3 * windowControlWidth(t.Metrics.TitleBarHeight);
  }
  return std::max(room, 0.0f);
}

std::vector<std::shared_ptr<winCtrlButton>> windowControlButtons(Ctx& ctx, float h) {
  const float w = windowControlWidth(h);
  Ctx* c = &ctx;
  WindowHost* win = ctx.Window().get();
  const bool maximized = win != nullptr && win->IsMaximized();
  auto act = [c](void (WindowHost::*op)()) {
    return [c, op] {
      if (WindowHost* host = c->Window().get()) (host->*op)();
    };
  };
  return {
      windowControlBtn("zelk-win-min", icons::Minus, w, h, false, act(&WindowHost::Minimize)),
      windowControlBtn("zelk-win-max", maximized ? icons::Minimize2 : icons::Maximize, w, h, false,
                       act(&WindowHost::ToggleMaximize)),
      windowControlBtn("zelk-win-close", icons::X, w, h, true, act(&WindowHost::Close)),
  };
}

layout::ElementPtr windowControlsView::Layout(Ctx& ctx) {
  std::vector<layout::ElementPtr> kids;
  for (const auto& b : windowControlButtons(ctx, ctx.Theme()->Metrics.TitleBarHeight)) {
    if (layout::ElementPtr e = b->Layout(ctx)) kids.push_back(std::move(e));
  }
  return layout::New(layout::Box().Direction(layout::FlexDirection::Row).FlexShrink(0),
                     std::move(kids));
}

std::shared_ptr<winCtrlButton> windowControlBtn(std::string id, icons::Icon icon, float w, float h,
                                                bool closeBtn, std::function<void()> onClick) {
  auto b = std::make_shared<winCtrlButton>();
  b->id = std::move(id);
  b->icon = std::move(icon);
  b->w = w;
  b->h = h;
  b->closeBtn = closeBtn;
  b->onClick = std::move(onClick);
  return b;
}

layout::ElementPtr winCtrlButton::Layout(Ctx& ctx) {
  auto st = ctx.Widget<winCtrlState>(id, [] { return std::make_shared<winCtrlState>(); });
  if (!st) st = std::make_shared<winCtrlState>();
  layout::ElementPtr e = layout::New(layout::Box().Size(w, h).FlexShrink(0));
  st->el = e;
  Ctx* c = &ctx;
  e->OnMouse = [st, c, id = id, onClick = onClick](layout::Element& el, input::Mouse& m) {
    pressAndRelease(c, id, el, m, st->hovered, st->pressed, false, onClick);
  };
  layout::Element* self = e.get();
  e->Paint = [st, self, icon = icon, closeBtn = closeBtn, h = h](render::DrawList& dl,
                                                                 shape::TextEngine*) {
    const theme::Theme& t = *theme::Current();
    const render::Rect& f = self->Frame;
    bool filled = false;
    render::Color bg;
    if (st->pressed) {
      bg = closeBtn ? t.Error : t.ListActive;
      filled = true;
    } else if (st->hovered) {
      bg = t.ListHover;
      if (closeBtn) {
        bg = t.Error;
        bg.A = 0.85f;
      }
      filled = true;
    }
    if (filled) dl.AddRect(f.X, f.Y, f.W, f.H, bg);
    render::SpriteSheet* sheet = frameIcons();
    if (sheet == nullptr || icon.Empty()) return;
    const float s = 0.32f * h;
    const render::Color tint = closeBtn && filled ? t.OnColor(bg) : t.Foreground;
    sheet->Draw(dl, icon, f.X + (f.W - s) / 2, f.Y + (f.H - s) / 2, s, s, tint);
  };
  return e;
}

}  // namespace zelk::ui
