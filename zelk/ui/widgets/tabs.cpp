/*
 * Lays out, paints and handles input for a strip of tabs that scrolls when they do not fit and
 * then offers the hidden ones in a menu. One geometry function places the tabs for both painting
 * and hit testing, each time through a fitting step that corrects the scroll offset kept in the
 * state. Layout stores the tab count, active index and activation callback in that state for the
 * key handler, and attaches the paint and mouse closures to the element. Choosing a tab only calls
 * the application back; the active index changes when a later build passes a new one.
 */
#include "zelk/ui/widgets/tabs.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>

#include "zelk/icons/builtin.hpp"
#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/decoration.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/interact.hpp"
#include "zelk/ui/core/scrollbar.hpp"
#include "zelk/ui/core/tooltip.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace zelk::ui {
namespace {

// The wait between frames while a tab is busy, about 20 steps of the spinner a second.
constexpr auto kBusyWake = std::chrono::milliseconds(50);

using TabList = std::shared_ptr<const std::vector<TabModel>>;

float tabIconWidth(const TabModel& t, const theme::Theme& th) {
  // The icon and the spinner share one slot, so a tab with an icon keeps its width when it turns
  // busy.
  return (!t.Icon.Empty() || t.Busy) ? th.Spacing.S + th.Metrics.IconSizeSM : 0;
}

float tabBadgeWidth(const TabModel& t, shape::TextEngine* engine, const theme::Theme& th) {
  if (t.Badge.empty() || engine == nullptr) return 0;
  // The 10 is the pill's padding, 5 on each side of the text, as paintTabs draws it. The gap
  // before the pill is added by tabGeometry.
  return engine->MeasureAtWeight(t.Badge, 400, th.Typography.Caption.Size).Width + 10;
}

float tabStatusWidth(const TabModel& t, const theme::Theme& th) {
  return t.Status.A != 0 ? th.Spacing.SNudge + kTabStatusDot : 0;
}

float titleWidth(shape::TextEngine* engine, const std::string& title, const theme::Theme& th) {
  if (engine == nullptr) return 0;
  // Measures the title as shortened by tabTitle, because that is the text painted; the full title
  // would reserve too much room.
  return engine->MeasureAtWeight(tabTitle(engine, title), 400, th.Typography.Body.Size).Width;
}

// Reveals the active tab when the active index, the count or the width changed since the last
// fit; a wheel scroll otherwise stays.
tabGeom fit(tabsState& st, const layout::Element& el, const std::vector<TabModel>& tabs,
            bool closable, shape::TextEngine* engine) {
  // Runs for both painting and mouse events, so whichever comes first after a change does the
  // reveal and records it for the other.
  tabGeom g = tabGeometry(el, tabs, closable, st.scrollX, engine);
  const auto n = static_cast<int64_t>(tabs.size());
  if (g.overflows()) {
    const bool changed =
        st.active != st.revealedActive || n != st.revealedN || el.Frame.W != st.revealedW;
    if (changed && st.active >= 0 && st.active < n) {
      const tabExtent& e = g.extents[static_cast<size_t>(st.active)];
      // Extents are already shifted by the scroll, so it is added back to get a position within
      // the whole row of tabs, comparable with scrollX.
      const float left = e.x - g.strip.X + g.scroll;
      const float right = left + e.w;
      // Scrolls no further than needed. With a strip 300 wide at scroll 0, a tab from 350 to 450
      // ends past the edge and gives a scroll of 150; a tab that starts left of the scroll becomes
      // the new left edge.
      if (st.scrollX > left) {
        st.scrollX = left;
      } else if (right > st.scrollX + g.strip.W) {
        st.scrollX = right - g.strip.W;
      }
    }
  } else {
    st.scrollX = 0;
  }
  // Recorded on every call, also when nothing overflows, so the next call sees a change only if
  // one of the three differs. That is what lets a wheel scroll move the active tab out of view.
  st.revealedActive = st.active;
  st.revealedN = n;
  st.revealedW = el.Frame.W;
  // The upper limit is applied first and zero last, so tabs narrower than the strip, where the
  // limit is negative, end at 0.
  st.scrollX = std::max(std::min(st.scrollX, g.total - g.strip.W), 0.0f);
  // The extents were placed with the old offset and would be off by the difference.
  if (st.scrollX != g.scroll) g = tabGeometry(el, tabs, closable, st.scrollX, engine);
  return g;
}

void tabSpinner(render::DrawList& dl, float x, float y, float w, float h, render::Color c,
                double t) {
  const float cx = x + w / 2;
  const float cy = y + h / 2;
  // The dots are 1.25 in radius, so with this circle they stay 0.25 inside the box's width.
  const float r = w / 2 - 1.5f;
  for (int i = 0; i < 8; i++) {
    // Eight dots an eighth of a turn apart, turning 7.5 radians a second, or about 1.2 turns.
    // Opacity rises with i from 0.15 to about 0.89 of the colour's own, which gives the fading
    // tail.
    const double a = i / 8.0 * 2 * std::numbers::pi + 7.5 * t;
    const auto px = static_cast<float>(cx + r * std::cos(a));
    const auto py = static_cast<float>(cy + r * std::sin(a));
    render::Color dc = c;
    dc.A = c.A * (0.15f + 0.85f * static_cast<float>(i) / 8);
    dl.AddRoundedRect(px - 1.25f, py - 1.25f, 2.5f, 2.5f, 1.25f, dc);
  }
}

void paintTabOverflow(render::DrawList& dl, shape::TextEngine* engine, const tabGeom& g, bool hot,
                      size_t n) {
  const theme::Theme& t = *theme::Current();
  const render::Rect& b = g.overflowBtn;
  if (hot) dl.AddRect(b.X, b.Y, b.W, b.H, t.ListHover);
  dl.AddRect(b.X, b.Y + t.Spacing.XS, t.Stroke.Thin, b.H - 2 * t.Spacing.XS, t.Border);
  const render::Color c = hot ? t.Foreground : t.ForegroundMuted;
  // The label counts the tabs hidden now, while the button was sized for the count of all tabs, so
  // it fits at any scroll position: with 12 tabs and 5 hidden, "+5" is drawn in the room for
  // "+12".
  size_t hidden = 0;
  for (size_t i = 0; i < n; i++) {
    if (g.hidden(i)) hidden++;
  }
  if (hidden > 0 && engine != nullptr) {
    const std::string label = "+" + std::to_string(hidden);
    const float size = t.Typography.Caption.Size;
    const shape::TextSize ts = engine->MeasureAtWeight(label, 400, size);
    engine->DrawStringTopAtWeight(dl, label, b.X + t.Spacing.S, b.Y + (b.H - ts.Height) / 2, c, 400,
                                  size);
  }
  const float is = t.Metrics.IconSizeSM;
  if (render::SpriteSheet* sheet = frameIcons()) {
    sheet->Draw(dl, icons::ChevronDown, b.X + b.W - t.Spacing.S - is, b.Y + (b.H - is) / 2, is, is,
                c);
  }
}

// What the paint closure needs from the build, held by value except for the tab list, which it
// shares with the mouse handler.
struct paintArgs {
  TabList tabs;
  bool closable = true;
  bool attached = false;
  render::Color bg;
  double spin = 0;
};

void paintTabs(render::DrawList& dl, shape::TextEngine* engine, const layout::Element& el,
               const tabGeom& g, const paintArgs& a, const tabsState& st) {
  const theme::Theme& t = *theme::Current();
  const render::Rect& f = el.Frame;
  const std::vector<TabModel>& tabs = *a.tabs;
  const render::Color bg = a.bg.A > 0 ? a.bg : t.Chrome;
  dl.AddRect(f.X, f.Y, f.W, f.H, bg);
  // Drawn before the tabs, so that the active tab's fill covers its part of the line and the tab
  // joins the content below.
  if (a.attached) dl.AddRect(f.X, f.Y + f.H - t.Stroke.Thin, f.W, t.Stroke.Thin, t.Border);
  const render::Color activeFill = a.attached ? t.Surface : t.ListActive;
  const float is = t.Metrics.IconSizeSM;
  const float bodySize = t.Typography.Body.Size;
  const float capSize = t.Typography.Caption.Size;
  const float cy = f.Y + f.H / 2;
  // Keeps a partly scrolled tab from painting over the padding or the overflow button. It must be
  // popped before the button is drawn, which lies outside the strip.
  dl.PushClip(g.strip);
  for (size_t i = 0; i < tabs.size(); i++) {
    // The geometry must come from this same list, since extents are looked up by tab index.
    const tabExtent& e = g.extents[i];
    if (e.x + e.w < g.strip.X || e.x > g.strip.X + g.strip.W) continue;
    const TabModel& tab = tabs[i];
    const auto idx = static_cast<int64_t>(i);
    const bool active = idx == st.active;
    const bool hovered = idx == st.hoverTab;
    if (active) {
      dl.AddRect(e.x, f.Y, e.w, f.H, activeFill);
      const float bar = t.Stroke.Thick;
      dl.AddRect(e.x, a.attached ? f.Y : f.Y + f.H - bar, e.w, bar, t.Accent);
      if (st.focused && focusVisible())
        paintFocusRingInset(dl, t, e.x, f.Y, e.w, f.H, 0, activeFill);
    } else if (hovered) {
      dl.AddRect(e.x, f.Y, e.w, f.H, t.HoverOn(bg));
    }
    float x = e.x + t.Spacing.M;
    if (tab.Busy) {
      tabSpinner(dl, x, cy - is / 2, is, is, t.Accent, a.spin);
    } else if (!tab.Icon.Empty()) {
      if (render::SpriteSheet* sheet = frameIcons()) {
        sheet->Draw(dl, tab.Icon, x, cy - is / 2, is, is,
                    tab.IconColor.A > 0 ? tab.IconColor : t.ForegroundMuted);
      }
    }
    // Advances by the same amount tabGeometry reserved, whether or not an icon could be drawn, so
    // the title stays in its place.
    x += tabIconWidth(tab, t);
    float tw = 0;
    if (engine != nullptr) {
      std::string title = tabTitle(engine, tab.Title);
      // A tab that runs past the strip's end shows how its title goes on with an ellipsis at
      // the edge, not a shorter word; the overflow menu lists it whole.
      const float room = g.strip.X + g.strip.W - t.Spacing.XS - x;
      if (g.hiddenRight(i) && engine->MeasureAtWeight(title, 400, bodySize).Width > room) {
        title = truncateToWidth(engine, title, 400, EllipsisEnd, bodySize, room);
      }
      const shape::TextSize ts = engine->MeasureAtWeight(title, 400, bodySize);
      tw = ts.Width;
      const render::Color c = a.attached && !active ? t.ForegroundMuted : t.Foreground;
      engine->DrawStringTopAtWeight(dl, title, x, cy - ts.Height / 2, c, 400, bodySize);
    }
    // Follows the right edge of what has been drawn so far: the status dot sits after the badge if
    // there is one, otherwise right after the title.
    float after = x + tw;
    if (!tab.Badge.empty() && engine != nullptr) {
      const shape::TextSize bs = engine->MeasureAtWeight(tab.Badge, 400, capSize);
      const float pw = bs.Width + 10;
      const float ph = bs.Height + 2;
      const float px = after + t.Spacing.SNudge;
      dl.AddRoundedRect(px, cy - ph / 2, pw, ph, t.Radius.Circular, t.ChromeMuted);
      engine->DrawStringTopAtWeight(dl, tab.Badge, px + 5, cy - bs.Height / 2, t.ForegroundMuted,
                                    400, capSize);
      after = px + pw;
    }
    if (tab.Status.A > 0) {
      const float sx = after + t.Spacing.SNudge;
      dl.AddRoundedRect(sx, cy - kTabStatusDot / 2, kTabStatusDot, kTabStatusDot, kTabStatusDot / 2,
                        tab.Status);
    }
    if (a.closable) {
      const render::Rect& b = e.close;
      render::SpriteSheet* sheet = frameIcons();
      // One slot shows one of several things, in this order: the highlighted cross under the
      // pointer, the dot of a modified tab, then a muted cross on the hovered or active tab. A
      // modified tab therefore shows its cross only when the pointer is on the slot.
      if (st.hoverClose == idx) {
        dl.AddRect(b.X, b.Y, b.W, b.H, t.ListHover);
        if (sheet != nullptr) sheet->Draw(dl, icons::X, b.X, b.Y, b.W, b.H, t.Foreground);
      } else if (tab.Modified) {
        const float d = 0.45f * b.W;
        dl.AddRoundedRect(b.X + (b.W - d) / 2, b.Y + (b.H - d) / 2, d, d, d / 2, t.Warning);
      } else if (hovered || active) {
        if (sheet != nullptr) sheet->Draw(dl, icons::X, b.X, b.Y, b.W, b.H, t.ForegroundMuted);
      }
    }
  }
  dl.PopClip();
  if (g.overflows()) {
    paintTabOverflow(dl, engine, g, st.hoverOverflow || (st.menu && st.menu->Open), tabs.size());
  }
}

double spinnerTime(TimePoint now) {
  // Kept as a double because a float could not hold a large count of seconds together with the
  // fractions the animation needs.
  return std::chrono::duration<double>(now.time_since_epoch()).count();
}

}  // namespace

// Half a pixel of tolerance keeps rounding from marking a tab as hidden: with the strip at 100, a
// tab at 99.6 counts as visible and one at 99.4 as hidden.
bool tabGeom::hiddenLeft(size_t i) const { return extents[i].x < strip.X - 0.5f; }

bool tabGeom::hiddenRight(size_t i) const {
  return extents[i].x + extents[i].w > strip.X + strip.W + 0.5f;
}

int64_t tabGeom::tabAt(float x, float y) const {
  // A tab scrolled partly out of the strip still has its full extent, so without this check a
  // point on the overflow button could hit the tab beneath it.
  if (!strip.Contains(x, y)) return -1;
  for (size_t i = 0; i < extents.size(); i++) {
    // Both edges are included and the first match wins, so a point exactly on a shared edge
    // belongs to the left tab.
    if (x >= extents[i].x && x <= extents[i].x + extents[i].w) return static_cast<int64_t>(i);
  }
  return -1;
}

void tabsState::HandleKeys(const std::vector<input::KeyEvent>& keys) {
  if (!focused || n <= 0 || !onActivate) return;
  for (const input::KeyEvent& k : keys) {
    // Keys with a modifier are left alone, so shortcuts such as Ctrl+Left do not switch tabs.
    if (k.Mods.Bits != 0) continue;
    // Every key moves from the index of the build, so two Lefts in one frame ask for active - 1
    // twice rather than skipping a tab the application has not chosen yet.
    if (k.Key == input::Key::Left && active > 0) {
      onActivate(active - 1);
    } else if (k.Key == input::Key::Right && active < n - 1) {
      onActivate(active + 1);
    } else if (k.Key == input::Key::Enter) {
      onActivate(active);
    }
  }
}

NodePtr Tabs(std::string id, std::vector<TabModel> tabs) {
  auto n = std::make_shared<Node>(KindTabs);
  n->id = std::move(id);
  tabsData d;
  d.tabs = std::move(tabs);
  n->extra = std::move(d);
  return n;
}

NodePtr Node::Closable(bool on) {
  // Like the other setters below, this does nothing on a node that holds no tabs data.
  if (auto* d = std::any_cast<tabsData>(&extra)) d->closable = on;
  return self();
}

NodePtr Node::Attached() {
  if (auto* d = std::any_cast<tabsData>(&extra)) d->attached = true;
  return self();
}

NodePtr Node::TabBackground(render::Color c) {
  if (auto* d = std::any_cast<tabsData>(&extra)) d->bg = c;
  return self();
}

NodePtr Node::OnTabContextMenu(std::function<std::vector<MenuItem>(int64_t)> f) {
  if (auto* d = std::any_cast<tabsData>(&extra)) d->tabMenuFn = std::move(f);
  return self();
}

std::string tabTitle(shape::TextEngine* engine, const std::string& title) {
  return truncateToWidth(engine, title, 400, EllipsisEnd, theme::Current()->Typography.Body.Size,
                         kTabTitleMax);
}

std::string tabTooltip(shape::TextEngine* engine, const TabModel& tab) {
  // The tab's own text comes first; otherwise the full title is used, but only if tabTitle
  // shortened it. An empty result means no tooltip.
  if (!tab.Tooltip.empty()) return tab.Tooltip;
  if (engine != nullptr && tabTitle(engine, tab.Title) != tab.Title) return tab.Title;
  return "";
}

float tabOverflowWidth(shape::TextEngine* engine, int64_t n) {
  const theme::Theme& t = *theme::Current();
  float w = 2 * t.Spacing.S + t.Metrics.IconSizeSM;
  if (engine != nullptr) {
    // Takes the count of all tabs, since which ones are hidden is known only after this width has
    // been taken off the strip. The strip also keeps its width while scrolling.
    w += engine->MeasureAtWeight("+" + std::to_string(n), 400, t.Typography.Caption.Size).Width +
         t.Spacing.XS;
  }
  return w;
}

tabGeom tabGeometry(const layout::Element& el, const std::vector<TabModel>& tabs, bool closable,
                    float scroll, shape::TextEngine* engine) {
  const theme::Theme& t = *theme::Current();
  const render::Rect& f = el.Frame;
  tabGeom g;
  std::vector<float> widths;
  widths.reserve(tabs.size());
  for (const TabModel& tab : tabs) {
    // These parts must match what paintTabs draws, in the same sizes, or text would run into the
    // close button.
    float w = 2 * t.Spacing.M + titleWidth(engine, tab.Title, t) + tabIconWidth(tab, t) +
              tabStatusWidth(tab, t) + (closable ? t.Metrics.IconSizeMD : 0);
    const float bw = tabBadgeWidth(tab, engine, t);
    if (bw > 0) w += bw + t.Spacing.SNudge;
    widths.push_back(w);
    g.total += w;
  }
  const layout::Edges& pad = el.Style.Padding;
  g.strip = render::Rect{f.X + pad.Left, f.Y, f.W - pad.Left - pad.Right, f.H};
  // A single tab gets no overflow button however wide it is. For two or more, a total of 500 in a
  // strip of 400 with a button of 60 leaves a strip of 340 and puts the button right after it.
  if (g.total > g.strip.W + 0.5f && tabs.size() >= 2) {
    const float ow =
        std::min(tabOverflowWidth(engine, static_cast<int64_t>(tabs.size())), g.strip.W);
    g.overflowBtn = render::Rect{g.strip.X + g.strip.W - ow, f.Y, ow, f.H};
    g.strip.W -= ow;
    // Set only when the tabs overflow, so the offset passed in has no effect on a row that fits.
    g.scroll = scroll;
  }
  const float md = t.Metrics.IconSizeMD;
  float x = g.strip.X - g.scroll;
  for (float w : widths) {
    tabExtent e{x, w, {}};
    if (closable) {
      // Starts one slot width before the tab's right edge but is smaller by XS, which leaves that
      // much space before the next tab.
      e.close =
          render::Rect{x + w - md, f.Y + (f.H - md) / 2, md - t.Spacing.XS, md - t.Spacing.XS};
    }
    g.extents.push_back(e);
    x += w;
  }
  return g;
}

std::vector<MenuItem> tabOverflowItems(const tabGeom& g, const std::vector<TabModel>& tabs,
                                       const std::function<void(int64_t)>& choose) {
  std::vector<MenuItem> items;
  bool lastLeft = false;
  for (size_t i = 0; i < tabs.size(); i++) {
    if (!g.hidden(i)) continue;
    const bool left = g.hiddenLeft(i);
    // Tabs are visited in order, so this is true at most once, between those hidden on the left
    // and on the right. With tabs 0 and 1 off to the left and 5 to the right, the rows are 0, 1,
    // separator, 5.
    if (!left && lastLeft) {
      MenuItem sep;
      sep.Separator = true;
      items.push_back(std::move(sep));
    }
    MenuItem it;
    it.Label = tabs[i].Title + (tabs[i].Modified ? " •" : "");
    it.Shortcut = tabs[i].Badge;
    // Captures the tab's index rather than the row's, as visible tabs and the separator make the
    // two differ.
    it.OnSelect = [choose, idx = static_cast<int64_t>(i)] {
      if (choose) choose(idx);
    };
    items.push_back(std::move(it));
    lastLeft = left;
  }
  return items;
}

float tabOverflowMenuWidth(const std::vector<MenuItem>& items, shape::TextEngine* engine) {
  const theme::Theme& t = *theme::Current();
  float w = kTabMenuMinWidth;
  if (engine != nullptr) {
    for (const MenuItem& it : items) {
      if (it.Separator) continue;
      // Label and shortcut are measured as one string, and the L spacing added below leaves a gap
      // between them.
      const float lw =
          engine->MeasureAtWeight(it.Label + it.Shortcut, 400, t.Typography.Body.Size).Width;
      w = std::max(w, 2 * t.Spacing.MNudge + t.Spacing.L + lw);
    }
  }
  return std::min(w, kTabMenuMaxWidth);
}

layout::ElementPtr layoutTabs(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("tabs", n.id);
  auto st = ctx.Widget<tabsState>(id, [] { return std::make_shared<tabsState>(); });
  if (!st->menu) st->menu = NewMenu({}, kTabMenuMinWidth);
  tabsData d;
  if (const auto* p = std::any_cast<tabsData>(&n.extra)) d = *p;
  const theme::Theme& th = *ctx.Theme();
  layout::ElementPtr e =
      layout::New(applyLayoutSpec(layout::Box().H(th.Metrics.ControlHeight), n.spec));
  // Moves the list out of the local copy, not out of the node. The paint and mouse closures then
  // share one constant list that outlives this call.
  auto tabs = std::make_shared<const std::vector<TabModel>>(std::move(d.tabs));
  st->el = e;
  st->n = static_cast<int64_t>(tabs->size());
  st->active = n.selected;
  st->onActivate = [onSel = n.onSelectIdx](int64_t i) {
    if (onSel) onSel(i, "");
  };
  if (FocusScope* focus = ctx.Focus()) focus->Add(st);

  paintArgs args;
  args.tabs = tabs;
  args.closable = d.closable;
  args.attached = d.attached;
  args.bg = d.bg;
  if (std::any_of(tabs->begin(), tabs->end(), [](const TabModel& t) { return t.Busy; })) {
    // The time is taken at build, so the spinner moves only when a new frame is built; the Animate
    // call asks for one, and only while some tab is busy.
    args.spin = spinnerTime(ctx.Now());
    ctx.Animate(kBusyWake);
  }

  e->Paint = [el = e.get(), st, args](render::DrawList& dl, shape::TextEngine* eng) {
    // Fitted here rather than during layout, because the element's final frame is needed.
    const tabGeom g = fit(*st, *el, *args.tabs, args.closable, eng);
    paintTabs(dl, eng, *el, g, args, *st);
  };

  Ctx* c = &ctx;
  e->OnMouse = [st, c, tabs, closable = d.closable, menuFn = d.tabMenuFn, onSel = n.onSelectIdx,
                onClose = n.onCloseIdx](layout::Element& el, input::Mouse& m) {
    shape::TextEngine* eng = c->Text();
    tabGeom g = fit(*st, el, *tabs, closable, eng);
    int64_t hoverTab = -1;
    int64_t hoverClose = -1;
    bool hoverOverflow = false;
    // An event already consumed elsewhere leaves all hover values at none, so nothing lights up
    // under something that covers the tabs.
    if (el.Frame.Contains(m.X, m.Y) && !m.Consumed) {
      if (g.overflows() && (m.ScrollX != 0 || m.ScrollY != 0)) {
        // A positive wheel value moves towards the first tab. The offset may leave its range here;
        // the fit below clamps it, and also makes the hit tests use the tabs' new places.
        st->scrollX -= (m.ScrollX + m.ScrollY) * kWheelStep;
        m.ScrollX = 0;
        m.ScrollY = 0;
        m.Consumed = true;
        g = fit(*st, el, *tabs, closable, eng);
        c->MarkNeedsPaint();
      }
      if (g.overflows() && g.overflowBtn.Contains(m.X, m.Y)) {
        hoverOverflow = true;
        if (m.Pressed) {
          m.Consumed = true;
          auto choose = [onSel](int64_t i) {
            if (onSel) onSel(i, "");
          };
          std::vector<MenuItem> items = tabOverflowItems(g, *tabs, choose);
          if (!items.empty()) {
            const float w = tabOverflowMenuWidth(items, eng);
            st->menu->width = w;
            st->menu->SetItems(std::move(items));
            st->menu->OpenAnchored(g.overflowBtn, PlaceBelow, 0, true);
          }
          c->MarkNeedsPaint();
        }
      } else {
        hoverTab = g.tabAt(m.X, m.Y);
        if (hoverTab >= 0) {
          const tabExtent& ex = g.extents[static_cast<size_t>(hoverTab)];
          // Tested before the close button, so a right press on the cross opens the context menu
          // and does not close the tab.
          if (m.RightPressed) {
            if (menuFn) {
              m.Consumed = true;
              std::vector<MenuItem> items = menuFn(hoverTab);
              if (!items.empty()) {
                st->menu->width = kTabMenuMinWidth;
                st->menu->SetItems(std::move(items));
                // The anchor is an empty rectangle at the pointer, which places the menu there
                // rather than under the tab.
                st->menu->OpenAnchored(render::Rect{m.X, m.Y, 0, 0}, PlaceBelow);
              }
              c->MarkNeedsPaint();
            }
          } else if (closable && ex.close.Contains(m.X, m.Y)) {
            hoverClose = hoverTab;
            if (m.Pressed) {
              m.Consumed = true;
              // The tab's content may go: a cell still being typed into is written first.
              if (c->Focus() != nullptr) c->Focus()->CommitEdit();
              if (onClose) onClose(hoverTab);
              c->MarkNeedsPaint();
            }
          } else if (m.Pressed) {
            m.Consumed = true;
            // Switching tabs can replace the content just as closing does, so a pending edit is
            // written before the application is told.
            if (c->Focus() != nullptr) c->Focus()->CommitEdit();
            if (onSel) onSel(hoverTab, "");
            c->MarkNeedsPaint();
          }
        }
      }
    }
    // Moving to another tab, or off the tabs, restarts the delay and lifts the suppression that a
    // press sets below.
    if (hoverTab != st->tipTab) {
      st->tipTab = hoverTab;
      st->tipAt = c->Now();
      st->tipOff = false;
      c->MarkNeedsPaint();
    }
    if (m.Pressed || m.RightPressed) st->tipOff = true;
    if (hoverTab >= 0) {
      const tabExtent& ex = g.extents[static_cast<size_t>(hoverTab)];
      // Saved for the next layout, which shows the tooltip but has no geometry of its own.
      st->tipRect = render::Rect{ex.x, el.Frame.Y, ex.w, el.Frame.H};
    }
    trackHoverIdx(c, st->hoverTab, hoverTab);
    trackHoverIdx(c, st->hoverClose, hoverClose);
    trackBool(c, st->hoverOverflow, hoverOverflow);
  };

  // The hovered index comes from an earlier event, and the list may have shrunk since; it must be
  // in range before it indexes the tabs below.
  if (st->tipTab >= st->n) st->tipTab = -1;
  if (st->tipTab >= 0 && !st->tipOff && !st->menu->Open) {
    const std::string text = tabTooltip(ctx.Text(), (*tabs)[static_cast<size_t>(st->tipTab)]);
    if (!text.empty()) {
      const auto waited = ctx.Now() - st->tipAt;
      if (waited >= kTooltipDelay) {
        const render::Rect& r = st->tipRect;
        ctx.Overlay(buildTooltipOverlay(ctx, text, r.X, r.Y, r.W, r.H));
      } else {
        // Asks for a frame when the rest of the delay has passed, as a resting mouse would cause
        // none. With a delay of 500 ms and 200 waited, that is in 300.
        ctx.Animate(std::chrono::duration_cast<base::Duration>(kTooltipDelay - waited));
      }
    }
  }
  if (st->menu->Open) {
    if (input::Keyboard* kb = ctx.Keyboard()) {
      for (const input::KeyEvent& k : kb->Keys) {
        if (k.Key != input::Key::Escape) continue;
        st->menu->Close();
        ctx.MarkNeedsPaint();
        break;
      }
    }
  }
  // Checked again because Escape may just have closed the menu.
  if (st->menu->Open) st->menu->overlay(ctx);
  return e;
}

}  // namespace zelk::ui
