/*
 * Implements a popup menu that measures, places, scrolls, paints and runs its own rows. Each
 * opening method settles the width, the height limit and the scroll offset, then writes the card's
 * rectangle to the host element, which hit testing, scrolling and painting all read. The owner
 * adds the host to the overlays in every frame while the menu is open. Pointer events and the key
 * methods share one hovered index, and changes reach the screen through the bound repaint
 * callback. Sizes are read from the current theme at each use, so nothing measured is cached
 * except the opened width, height and limit.
 */
#include "zelk/ui/core/menu.hpp"

#include <algorithm>
#include <cstdlib>

#include "zelk/icons/builtin.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/core/scrollbar.hpp"

namespace zelk::ui {
namespace {


}  // namespace

bool selectable(const MenuItem& item) { return !item.Separator && !item.Disabled; }

MenuPtr NewMenu(std::vector<MenuItem> items, float width) {
  auto m = std::make_shared<Menu>();
  m->items = std::move(items);
  m->width = width;
  m->host = layout::New(layout::Box());
  m->host->Overlay = true;
  // The menu owns the host and the host owns these callbacks. A strong pointer in them would form
  // a cycle and the menu would not be freed.
  std::weak_ptr<Menu> weak = m;
  m->host->Paint = [weak](render::DrawList& dl, shape::TextEngine* text) {
    if (auto menu = weak.lock()) menu->paint(dl, text);
  };
  m->host->OnMouse = [weak](layout::Element& el, input::Mouse& mouse) {
    if (auto menu = weak.lock()) menu->onMouse(el, mouse);
  };
  return m;
}

float triggerMenuWidth(const Menu& menu, const layout::Element& trigger) {
  return std::max(menu.width, trigger.Frame.W);
}

void Menu::BindPaint(Ctx* ctx) {
  if (ctx == nullptr) return;
  // Holds the bare context pointer, so the context has to outlive any repaint the menu may still
  // ask for.
  markPaint = [ctx] { ctx->MarkNeedsPaint(); };
}

void Menu::overlay(Ctx& ctx) {
  if (!Open) return;
  BindPaint(&ctx);
  ctx.Overlay(host);
}

float Menu::textSize() const {
  return TextSize > 0 ? TextSize : theme::Current()->Typography.Body.Size;
}

float Menu::itemHeight() const {
  const theme::Theme* th = theme::Current();
  return th->Metrics.MenuItemHeight > 0 ? th->Metrics.MenuItemHeight : th->Metrics.ControlHeight;
}

float Menu::rowHeight(size_t i) const {
  // The height includes one unit for the line itself. With a spacing of 8 the row is 9 high.
  if (items[i].Separator) return theme::Current()->Spacing.S + 1;
  return itemHeight();
}

float Menu::contentHeight() const {
  float h = 0;
  for (size_t i = 0; i < items.size(); i++) h += rowHeight(i);
  return h;
}

float Menu::visibleHeight() const {
  const float c = contentHeight();
  // A limit of 0 means none. With 300 of content, a limit of 200 gives 200 and a limit of 400
  // gives 300.
  return maxH > 0 && maxH < c ? maxH : c;
}

bool Menu::hasChecked() const {
  return std::any_of(items.begin(), items.end(),
                     [](const MenuItem& it) { return !it.Separator && it.Checked; });
}

bool Menu::hasIcons() const {
  return std::any_of(items.begin(), items.end(),
                     [](const MenuItem& it) { return !it.Separator && !it.Icon.Empty(); });
}

float Menu::contentWidth() const {
  shape::TextEngine* text = frameText();
  // Outside a frame there may be no text engine. The 0 then leaves the width as the owner set it,
  // because opening just widens.
  if (text == nullptr) return 0;
  const theme::Theme* th = theme::Current();
  const float fs = textSize();
  float widest = 0;
  for (const MenuItem& it : items) {
    if (it.Separator) continue;
    float w = text->MeasureAtWeight(it.Label, 400, fs).Width;
    if (!it.Shortcut.empty()) {
      w += th->Spacing.L + text->MeasureAtWeight(it.Shortcut, 400, fs).Width;
    }
    widest = std::max(widest, w);
  }
  float out = widest + 2 * th->Spacing.MNudge + 2 * th->Stroke.Thin;
  // Has to match the offsets that paint adds for the check and icon columns, or the labels would
  // run into the shortcuts.
  const float column = th->Spacing.S + th->Metrics.IconSizeSM;
  if (hasChecked()) out += column;
  if (hasIcons()) out += column;
  return out;
}

void Menu::place(float x, float y, float w, float h) {
  // The style serves the next layout and the frame is set at once, because scroll clamping reads
  // the frame before that layout happens.
  host->Style = layout::Box().Absolute(x, y).Size(w, h);
  host->Frame = render::Rect{x, y, w, h};
}

void Menu::OpenAt(float x, float y) {
  Open = true;
  scrollY = 0;
  maxH = 0;
  const theme::Theme* th = theme::Current();
  const float s = th->Spacing.S;
  const float total = contentHeight();
  // A menu opened inside a modal panel stays inside it: the panel's lists never run past it.
  const render::Rect b = popupBounds(x, y);
  float h = total;
  if (b.H > 0) {
    // By default the limit is the height of the bounds less a margin at both ends.
    maxH = b.H - 2 * s;
    const float room = b.Y + b.H - y - s;
    // Stay below the point and scroll when a useful part fits there; else move up.
    if (total > room && room >= std::min(total, 8 * itemHeight())) maxH = room;
    h = visibleHeight();
  }
  const float cw = contentWidth();
  if (cw > width) {
    // Overwrites the requested width, so the widening carries over to later openings.
    width = cw;
    if (b.W > 0) width = std::min(cw, b.W - 2 * s);
  }
  if (b.W > 0 && b.H > 0) {
    // The outer max wins when the card is larger than the bounds, so its left and top edges stay
    // in view.
    x = std::max(b.X, std::min(x, b.X + b.W - width));
    y = std::max(b.Y, std::min(y, b.Y + b.H - h));
  }
  place(x, y, width, h);
  // The first checked row opens in the middle of the card.
  float top = 0;
  for (size_t i = 0; i < items.size(); i++) {
    if (!items[i].Separator && items[i].Checked) {
      // With 30 high rows, a 120 high card and row 10 checked, this is 300 - 45 = 255, which puts
      // the row from 45 to 75 in the card. Clamping needs the frame's height, so the card is
      // placed before this.
      scrollY = top - (h - rowHeight(i)) / 2;
      clampScroll();
      break;
    }
    top += rowHeight(i);
  }
}

void Menu::OpenAbove(float x, float y) {
  const float s = theme::Current()->Spacing.S;
  float c = contentHeight();
  // Cuts the height to what fits above y. With y at 200, a margin of 8 and 300 of content, the
  // card is 192 high and starts at 8.
  if (y - s > 0 && c > y - s) c = y - s;
  float top = y - c;
  OpenAt(x, top);
  const render::Rect& f = host->Frame;
  // OpenAt measures from its top point and knows nothing of the bottom edge. When its card runs
  // past y, the shortened height is put back and becomes the scrolling limit.
  if (y < f.Y + f.H) {
    maxH = c;
    top = std::max(top, 0.f);
    place(f.X, top, width, c);
    clampScroll();
  }
}

void Menu::OpenAnchored(const render::Rect& anchor, Placement side, float gap, bool alignEnd) {
  const bool above = side == PlaceAbove;
  // Run for its side effects: it opens the menu, settles the width and scrolls to a checked row.
  // The position and the limit are worked out again below.
  OpenAt(anchor.X, above ? anchor.Y - gap : anchor.Y + anchor.H + gap);
  const render::Rect b = popupBounds(anchor.X + anchor.W / 2, anchor.Y + anchor.H / 2);
  const float total = contentHeight();
  float x = alignEnd ? anchor.X + anchor.W - width : anchor.X;
  if (b.W > 0) x = std::max(b.X, std::min(x, b.X + b.W - width));
  if (b.H <= 0) {
    place(x, above ? anchor.Y - gap - total : anchor.Y + anchor.H + gap, width, total);
    return;
  }
  const float s = theme::Current()->Spacing.S;
  const float below = anchor.Y + anchor.H + gap;
  const float roomBelow = b.Y + b.H - s - below;
  const float roomAbove = anchor.Y - gap - s - b.Y;
  float y = 0;
  float h = total;
  maxH = 0;
  // The preferred side is tried first, then the opposite one, with the limit left at 0 because
  // every row is visible in both.
  if (total <= (above ? roomAbove : roomBelow)) {
    y = above ? anchor.Y - gap - total : below;
  } else if (total <= (above ? roomBelow : roomAbove)) {
    y = above ? below : anchor.Y - gap - total;
  } else if (total <= b.H - 2 * s) {
    // On neither side: the whole menu over the anchor, as near its side as the bounds allow.
    y = std::clamp(above ? anchor.Y - gap - total : below, b.Y + s, b.Y + b.H - s - total);
  } else {
    // Too long for the bounds: it scrolls, on a side of the anchor where a useful part fits,
    // else over the anchor.
    const float useful = std::min(total, 8 * itemHeight());
    // Near is the preferred side and far the opposite one, whichever way the menu is meant to
    // open.
    const float near = above ? roomAbove : roomBelow;
    const float far = above ? roomBelow : roomAbove;
    const bool nearFits = near >= useful;
    if (nearFits || far >= useful) {
      // True when the card goes below: either the preferred side is below and has room, or it is
      // above and has none.
      const bool down = nearFits != above;
      h = maxH = nearFits ? near : far;
      y = down ? below : anchor.Y - gap - h;
    } else {
      maxH = std::max(b.H - 2 * s, 0.f);
      h = maxH;
      y = std::max(b.Y, b.Y + (b.H - h) / 2);
    }
  }
  place(x, y, width, h);
  // The offset chosen by OpenAt was meant for its own card height, so it is brought into range for
  // the final one.
  clampScroll();
}

void Menu::Close() {
  Open = false;
  hover = -1;
  pointerIn = false;
}

void Menu::SetItems(std::vector<MenuItem> rows) {
  items = std::move(rows);
  if (!Open) return;
  // Uses the limit fixed at opening, so a longer list scrolls within it when there is one. The
  // hovered index is left as it was and may now point past the end.
  const float h = visibleHeight();
  host->Style.Height = h;
  host->Frame.H = h;
  clampScroll();
}

void Menu::clampScroll() {
  const float limit = contentHeight() - host->Frame.H;
  scrollY = std::min(scrollY, limit);
  // The lower bound comes last: when the content is shorter than the card the limit is negative,
  // and the offset has to end at 0.
  scrollY = std::max(scrollY, 0.f);
}

void Menu::ensureHoverVisible() {
  if (hover < 0 || hover >= static_cast<int64_t>(items.size())) return;
  if (!selectable(items[static_cast<size_t>(hover)])) return;
  const float h = host->Frame.H;
  // A card without a height has no visible range to scroll into.
  if (!(h > 0)) return;
  float top = 0;
  for (int64_t i = 0; i < hover; i++) top += rowHeight(static_cast<size_t>(i));
  // The hovered row is known to be selectable, so it is no separator and has the full row height.
  const float rh = itemHeight();
  if (top < scrollY) {
    scrollY = top;
  } else if (top + rh > scrollY + h) {
    // Scrolls by the least amount that shows the whole row. With 30 high rows, a 100 high card and
    // row 4 hovered, the bottom is at 150 and the offset becomes 50.
    scrollY = top + rh - h;
  }
  clampScroll();
}

void Menu::MoveHover(int64_t n) {
  const auto count = static_cast<int64_t>(items.size());
  if (count == 0 || n == 0) return;
  const int64_t step = n > 0 ? 1 : -1;
  for (int64_t k = 0; k < std::abs(n); k++) {
    int64_t h = hover;
    // At most one round of the list per step, so a menu without selectable rows ends with the
    // hover unchanged.
    for (int64_t tries = 0; tries < count; tries++) {
      // Adding the count keeps the index positive, as % keeps the sign in C++. With 5 rows,
      // stepping back from 0 gives 4 and stepping on from 4 gives 0.
      h = ((h + step) % count + count) % count;
      if (selectable(items[static_cast<size_t>(h)])) {
        hover = h;
        break;
      }
    }
  }
  ensureHoverVisible();
  repaint();
}

bool Menu::ActivateHover() {
  // The index may be stale after SetItems shortened the rows, so it is checked before use.
  if (hover < 0 || hover >= static_cast<int64_t>(items.size())) return false;
  const MenuItem& it = items[static_cast<size_t>(hover)];
  if (!selectable(it)) return false;
  // Closed first, so that an action that reopens this menu leaves it open.
  std::function<void()> action = it.OnSelect;
  Close();
  repaint();
  if (action) action();
  return true;
}

int64_t Menu::itemAt(float y) const {
  // Starts above the card by the scrolled amount. With the card at 100, an offset of 45 and 30
  // high rows, y 120 lies 65 into the content and gives row 2.
  float top = host->Frame.Y - scrollY;
  for (size_t i = 0; i < items.size(); i++) {
    top += rowHeight(i);
    if (y < top) return static_cast<int64_t>(i);
  }
  return -1;
}

void Menu::onMouse(layout::Element&, input::Mouse& m) {
  if (!Open) return;
  const int64_t old = hover;
  const render::Rect& f = host->Frame;
  const bool inside = m.X >= f.X && m.X <= f.X + f.W && m.Y >= f.Y && m.Y <= f.Y + f.H;
  const bool wasIn = pointerIn;
  pointerIn = inside;
  if (inside) {
    if (m.ScrollY != 0 && contentHeight() > f.H) {
      scrollY -= m.ScrollY * kWheelStep;
      clampScroll();
      // The wheel movement is used up here, so that nothing handled later scrolls by it as well.
      m.ScrollY = 0;
      repaint();
    }
    // May be a separator or a disabled row, or -1 on the very bottom edge. The users of the index
    // therefore test it themselves.
    hover = itemAt(m.Y);
    m.Consumed = true;
    if (m.Pressed || m.RightPressed) m.KeepFocus = true;
    if (m.Released && hover >= 0 && selectable(items[static_cast<size_t>(hover)])) {
      // The action runs on the rows as they are now; it may replace them.
      std::function<void()> action = items[static_cast<size_t>(hover)].OnSelect;
      if (action) action();
      Close();
      repaint();
    }
  } else {
    if (wasIn) hover = -1;
    if (m.Pressed) {
      Close();
      m.Consumed = true;
      m.KeepFocus = true;
      repaint();
    } else if (m.RightPressed) {
      // Not consumed: a context menu elsewhere opens with the same press.
      Close();
      repaint();
    }
  }
  if (hover != old) repaint();
}

void Menu::paint(render::DrawList& dl, shape::TextEngine* text) {
  if (!Open) return;
  const theme::Theme& th = *theme::Current();
  const render::Rect f = host->Frame;
  const float fs = textSize();
  drawElevationShadow(dl, f.X, f.Y, f.W, f.H, th.Radius.Medium, th.Elevation.ShadowMd);
  dl.AddRoundedRectBorder(f.X, f.Y, f.W, f.H, th.Radius.Medium, th.Stroke.Thin, th.Overlay,
                          th.Border);
  const float thin = th.Stroke.Thin;
  // Clips inside the border, so that half-scrolled rows and the hover fill do not paint over it.
  dl.PushClip(render::Rect{f.X + thin, f.Y + thin, f.W - 2 * thin, f.H - 2 * thin});
  const float pad = th.Spacing.MNudge;
  const float is = th.Metrics.IconSizeSM;
  // Checks are drawn at pad, icons at u and labels at t. A column that no row uses takes no space,
  // so the labels move left.
  const float u = hasChecked() ? pad + th.Spacing.S + is : pad;
  const float t = hasIcons() ? u + th.Spacing.S + is : u;
  render::SpriteSheet* sheet = frameIcons();
  float top = f.Y - scrollY;
  for (size_t i = 0; i < items.size(); i++) {
    if (top >= f.Y + f.H) break;
    const MenuItem& it = items[i];
    const float rh = rowHeight(i);
    // Rows wholly above the card are skipped but still advance the position, on which the rows
    // after them depend.
    if (top + rh <= f.Y) {
      top += rh;
      continue;
    }
    if (it.Separator) {
      dl.AddRect(f.X + pad / 2, top + (th.Spacing.S + 1) / 2, f.W - pad, thin, th.Border);
      top += rh;
      continue;
    }
    if (static_cast<int64_t>(i) == hover && !it.Disabled) {
      dl.AddRect(f.X, top, f.W, rh, th.HoverOn(th.Overlay));
    }
    render::Color c = th.Foreground;
    // Disabled wins over an own colour, and an own colour wins over the danger colour.
    if (it.Disabled) {
      c = th.ForegroundDisabled;
    } else if (it.Color.A > 0) {
      c = it.Color;
    } else if (it.Danger) {
      c = th.Error;
    }
    if (sheet != nullptr) {
      const float iy = top + (rh - is) / 2;
      if (it.Checked) sheet->Draw(dl, icons::Check, f.X + pad, iy, is, is, c);
      if (!it.Icon.Empty()) sheet->Draw(dl, it.Icon, f.X + u, iy, is, is, c);
    }
    if (text != nullptr) {
      const shape::TextSize ls = text->MeasureAtWeight(it.Label, 400, fs);
      text->DrawStringTopAtWeight(dl, it.Label, f.X + t, top + (rh - ls.Height) / 2, c, 400, fs);
      if (!it.Shortcut.empty()) {
        const shape::TextSize ss = text->MeasureAtWeight(it.Shortcut, 400, fs);
        text->DrawStringTopAtWeight(
            dl, it.Shortcut, f.X + f.W - pad - ss.Width, top + (rh - ss.Height) / 2,
            it.Disabled ? th.ForegroundDisabled : th.ForegroundMuted, 400, fs);
      }
    }
    top += rh;
  }
  const float ch = contentHeight();
  if (ch > f.H) {
    // The thumb's share of the card equals the card's share of the content, with a minimum length.
    // With a card of 100 and content of 400 it is 25 long unless the minimum is larger, and at the
    // full offset of 300 it starts at 75 and so ends at the card's bottom.
    const float th2 = std::max(f.H * f.H / ch, 2 * th.Spacing.M);
    dl.AddRoundedRect(f.X + f.W - th.Spacing.XS - 2, f.Y + (f.H - th2) * scrollY / (ch - f.H),
                      th.Spacing.XS, th2, th.Spacing.XS / 2, th.ForegroundMuted);
  }
  dl.PopClip();
}

}  // namespace zelk::ui
