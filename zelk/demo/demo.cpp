#include "zelk/demo/demo.hpp"

#include <cmath>
#include <cstdio>

#include "base/utf8.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/token.hpp"
#include "zelk/ui/core/window_host.hpp"
#include "zelk/window.hpp"

namespace zelk::demo {
namespace {

using layout::ElementPtr;
using render::Color;

constexpr float kTitleBarHeight = 36;
constexpr std::chrono::milliseconds kFrameStep(16);

// A line of text drawn by the demo itself, sized by the frame's text engine.
ui::NodePtr label(ui::Ctx& ctx, std::string text, float size, Color colour, int64_t weight = 400) {
  float w = static_cast<float>(text.size()) * size / 2, h = size;
  if (shape::TextEngine* e = ctx.Text()) {
    const auto m = e->MeasureAtWeight(text, weight, size);
    w = m.Width;
    h = m.Height;
  }
  ElementPtr el = layout::New(layout::Box().Size(w, h).FlexShrink(0));
  el->Paint = [self = el.get(), text = std::move(text), size, colour, weight](
                  render::DrawList& dl, shape::TextEngine* e) {
    if (e != nullptr) {
      e->DrawStringTopAtWeight(dl, text, self->Frame.X, self->Frame.Y, colour, weight, size);
    }
  };
  return ui::Raw(el);
}

// A plain box that calls onClick on a left press inside it and shows the hand cursor.
ElementPtr clickable(ElementPtr e, std::function<void()> onClick) {
  e->OnMouse = [onClick = std::move(onClick)](layout::Element& self, input::Mouse& m) {
    if (!self.Frame.Contains(m.X, m.Y)) return;
    m.SetCursor(input::Cursor::Hand);
    if (m.Pressed) {
      onClick();
      m.Consumed = true;
    }
  };
  return e;
}

ui::NodePtr windowButton(ui::Ctx& ctx, const icons::Icon& icon, std::function<void()> onClick,
                         bool danger) {
  const theme::Theme& th = *ctx.Theme();
  ElementPtr e = layout::New(layout::Box().Size(40, kTitleBarHeight).FlexShrink(0));
  auto hover = ctx.Widget<bool>("titlebar-" + icon.Name, [] { return std::make_shared<bool>(); });
  e->OnMouse = [hover, onClick = std::move(onClick), c = &ctx](layout::Element& self,
                                                               input::Mouse& m) {
    const bool in = self.Frame.Contains(m.X, m.Y);
    if (in != *hover) {
      *hover = in;
      c->MarkNeedsPaint();
    }
    if (in && m.Pressed) {
      onClick();
      m.Consumed = true;
    }
  };
  const Color bg = danger ? th.Error : th.HoverOn(th.Chrome);
  e->Paint = [self = e.get(), hover, bg, icon, tint = th.Foreground](render::DrawList& dl,
                                                                     shape::TextEngine*) {
    const render::Rect& f = self->Frame;
    if (*hover) dl.AddRect(f.X, f.Y, f.W, f.H, bg);
    if (render::SpriteSheet* s = ui::frameIcons()) {
      s->Draw(dl, icon, f.X + (f.W - 16) / 2, f.Y + (f.H - 16) / 2, 16, 16, tint);
    }
  };
  return ui::Raw(e);
}

}  // namespace

void Field::HandleKeys(const std::vector<input::KeyEvent>& keys) {
  for (const input::KeyEvent& k : keys) {
    if (k.Key != input::Key::Backspace || text.empty()) continue;
    // Drop the last code point.
    size_t cut = text.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut--;
    text.erase(cut);
    if (ctx != nullptr) ctx->MarkNeedsPaint();
  }
}

void Field::HandleText(const std::vector<char32_t>& runes) {
  for (char32_t r : runes) base::utf8::Append(text, r);
  if (ctx != nullptr) ctx->MarkNeedsPaint();
}

layout::ElementPtr Field::Layout(ui::Ctx& c, float height) {
  ctx = &c;
  const theme::Theme& th = *c.Theme();
  el = layout::New(layout::Box().H(height).FlexShrink(0));
  el->Paint = [self = el.get(), this, th = &th](render::DrawList& dl, shape::TextEngine* e) {
    const render::Rect& f = self->Frame;
    const float r = th->Radius.Medium;
    dl.PaintBox(f.X, f.Y, f.W, f.H, {r, r, r, r}, {1, 1, 1, 1}, th->Chrome,
                focused ? th->FocusRing : th->BorderControl, render::BorderStyle::Solid);
    if (e != nullptr) {
      const float size = th->Typography.Body.Size;
      const float top = f.Y + (f.H - e->MeasureAtWeight("Ag", 400, size).Height) / 2;
      if (text.empty()) {
        e->DrawStringTopAtWeight(dl, placeholder, f.X + 10, top, th->ForegroundSubtle, 400, size);
      } else {
        const float w =
            e->DrawStringTopAtWeight(dl, text, f.X + 10, top, th->Foreground, 400, size);
        if (focused) dl.AddRect(f.X + 10 + w + 1, top, 1.5f, size + 2, th->Caret);
      }
    }
    if (focused && ui::focusVisible()) ui::paintFocusRing(dl, *th, f.X, f.Y, f.W, f.H, r);
  };
  if (c.Focus() != nullptr) c.Focus()->Add(shared_from_this());
  return el;
}

DemoApp::DemoApp(int repeat) : repeat(repeat < 1 ? 1 : repeat) {
  for (const char* p : {"Name", "Address", "Notes"}) fields.push_back(std::make_shared<Field>(p));
}

DemoApp::~DemoApp() = default;

void DemoApp::Close() {
  std::printf("zelk-demo: closed\nzelk-demo: builds %llu\nzelk-demo: waits %llu\n",
              static_cast<unsigned long long>(builds),
              static_cast<unsigned long long>(LoopWaits()));
  std::fflush(stdout);
}

bool DemoApp::OnKey(ui::Ctx& ctx, input::Key key, input::Mod mods) {
  if (mods != input::kModCtrl) return false;
  switch (key) {
    case input::Key::T: {
      const std::vector<std::string> names = theme::Names();
      const std::string current = theme::Current()->Name;
      size_t i = 0;
      while (i < names.size() && names[i] != current) i++;
      if (!names.empty()) theme::Use(names[(i + 1) % names.size()]);
      ctx.MarkNeedsPaint();
      return true;
    }
    case input::Key::D:
      density = (density + 1) % 3;
      theme::UseDensity(density);
      ctx.MarkNeedsPaint();
      return true;
    case input::Key::Q:
      if (ctx.Window()) ctx.Window()->Close();
      return true;
    default:
      return false;
  }
}

ui::ViewPtr DemoApp::Body(ui::Ctx& ctx) {
  builds++;
  const theme::Theme& th = *ctx.Theme();
  const float rowH = th.Metrics.ControlHeight;

  // Title bar: title and theme name, a drag area, and the window's own buttons.
  ElementPtr drag = layout::New(layout::Box().FlexGrow(1).H(kTitleBarHeight));
  drag->OnMouse = [c = &ctx](layout::Element& self, input::Mouse& m) {
    if (m.Pressed && self.Frame.Contains(m.X, m.Y) && c->Window()) {
      c->Window()->BeginMove();
      m.Consumed = true;
    }
  };
  ui::NodePtr titleBar =
      ui::Row(ui::Icon(icons::AppWindow, 18, th.Accent)->MarginLeft(12)->MarginRight(8),
              label(ctx, "Zelk Demo", th.Typography.BodyStrong.Size, th.Foreground, 600),
              label(ctx, th.Name, th.Typography.Caption.Size, th.ForegroundMuted)->MarginLeft(12),
              ui::Raw(drag),
              windowButton(
                  ctx, icons::ArrowDown,
                  [c = &ctx] {
                    if (c->Window()) c->Window()->Minimize();
                  },
                  false),
              windowButton(
                  ctx, icons::AppWindow,
                  [c = &ctx] {
                    if (c->Window()) c->Window()->ToggleMaximize();
                  },
                  false),
              windowButton(
                  ctx, icons::ArrowRightLeft,
                  [c = &ctx] {
                    if (c->Window()) c->Window()->Close();
                  },
                  true))
          ->Height(kTitleBarHeight)
          ->Background(ui::TokenChrome)
          ->BorderBottom(ui::TokenBorder, th.Stroke.Thin);

  // Sidebar: icon rows with a hover layer and a selection.
  const icons::Icon rowIcons[] = {icons::Activity, icons::AppWindow, icons::ArrowDown,
                                  icons::ArrowRightLeft, icons::Activity};
  const char* rowNames[] = {"Overview", "Windows", "Downloads", "Transfers", "Activity"};
  std::vector<ui::ViewPtr> rows;
  for (int i = 0; i < 5 * repeat; i++) {
    const bool sel = i == selected;
    ElementPtr row = layout::New(layout::Box()
                                     .Direction(layout::FlexDirection::Row)
                                     .AlignItems(layout::Align::Center)
                                     .H(rowH)
                                     .PaddingXY(10, 0)
                                     .Gap(8)
                                     .FlexShrink(0));
    row->Style.Radius = th.Radius.Medium;
    if (sel) {
      row->Style.BgColor = th.Selected;
    } else if (i == hovered) {
      row->Style.BgColor = th.HoverOn(th.ChromeMuted);
    }
    row->OnMouse = [this, i, c = &ctx](layout::Element& self, input::Mouse& m) {
      const bool in = self.Frame.Contains(m.X, m.Y);
      if (in && hovered != i) {
        hovered = i;
        c->MarkNeedsPaint();
      } else if (!in && hovered == i) {
        hovered = -1;
        c->MarkNeedsPaint();
      }
      if (in && m.Pressed) {
        selected = i;
        m.Consumed = true;
        c->MarkNeedsPaint();
      }
    };
    row->Add({ui::Icon(rowIcons[i % 5], 16, sel ? th.Foreground : th.ForegroundMuted)->Layout(ctx),
              label(ctx, rowNames[i % 5], th.Typography.Body.Size,
                    sel ? th.Foreground : th.ForegroundMuted)
                  ->Layout(ctx)});
    rows.push_back(ui::Raw(row));
  }
  ui::NodePtr sidebar = ui::Column(rows)
                            ->Width(200)
                            ->Padding(8)
                            ->Gap(2)
                            ->Background(ui::TokenChromeMuted)
                            ->BorderRight(ui::TokenBorder, th.Stroke.Thin);

  // Swatches of every token.
  std::vector<ui::ViewPtr> swatches;
  for (ui::Token t = 1; t <= 40 * repeat; t++) {
    swatches.push_back(ui::Column()
                           ->Height(22)
                           ->Background((t - 1) % 40 + 1)
                           ->Radius(th.Radius.Small)
                           ->Border(ui::TokenBorder, 1));
  }

  // Fields.
  std::vector<ui::ViewPtr> fieldViews;
  for (const auto& f : fields) fieldViews.push_back(ui::Raw(f->Layout(ctx, rowH)));

  // The animated bar and its switch: wake times only while it runs.
  ElementPtr toggle =
      clickable(layout::New(layout::Box().Size(36, 20).FlexShrink(0)), [this, c = &ctx] {
        animating = !animating;
        animStart = c->Now();
        c->MarkNeedsPaint();
      });
  toggle->Style.Radius = 10;
  toggle->Style.BgColor = animating ? th.SwitchTrackOn : th.SwitchTrackOff;
  ElementPtr bar = layout::New(layout::Box().H(8).FlexGrow(1));
  bar->Style.Radius = 4;
  bar->Style.BgColor = th.ScrollTrack;
  float phase = 0;
  if (animating) {
    const double secs = std::chrono::duration<double>(ctx.Now() - animStart).count();
    phase = static_cast<float>(std::fmod(secs, 2.0) / 2.0);
    ctx.Animate(kFrameStep);
  }
  bar->Paint = [self = bar.get(), phase, accent = th.Accent, on = animating](render::DrawList& dl,
                                                                             shape::TextEngine*) {
    if (!on) return;
    const render::Rect& f = self->Frame;
    const float w = f.W * 0.25f;
    dl.AddRoundedRect(f.X + (f.W - w) * phase, f.Y, w, f.H, 4, accent);
  };

  ui::NodePtr content =
      ui::Column(label(ctx, "Theme tokens", th.Typography.Subtitle.Size, th.Foreground, 600),
                 ui::Grid(8, swatches)->Gap(6),
                 label(ctx, "Fields", th.Typography.Subtitle.Size, th.Foreground, 600),
                 ui::Column(fieldViews)->Gap(8)->MaxWidth(420),
                 ui::Row(ui::Raw(toggle), ui::Raw(bar))->Gap(12)->MaxWidth(420))
          ->Padding(20)
          ->Gap(14)
          ->Grow(1);

  return ui::Column(titleBar, ui::Row(sidebar, content)->Align(layout::Align::Stretch)->Grow(1))
      ->Background(ui::TokenSurface);
}

}  // namespace zelk::demo
