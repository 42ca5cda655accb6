#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zelk/icons/icon.hpp"
#include "zelk/render/color.hpp"
#include "zelk/render/rect.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/menu.hpp"
#include "zelk/ui/core/node.hpp"

namespace zelk::shape {
class TextEngine;
}
namespace zelk::render {
class DrawList;
}

namespace zelk::ui {

// One tab, owned by the application and passed each frame.
struct TabModel {
  std::string Title;
  bool Modified = false;
  std::string Badge;
  icons::Icon Icon;
  render::Color IconColor;  // alpha 0: the theme's muted foreground
  bool Busy = false;
  render::Color Status;  // alpha 0: no status dot
  std::string Tooltip;   // empty: the full title when it was cut
};

using TabMenuFunc = std::function<std::vector<MenuItem>(int64_t)>;

struct tabsData {
  std::vector<TabModel> tabs;
  render::Color bg;  // alpha 0: the theme's chrome
  bool closable = true;
  bool attached = false;
  TabMenuFunc tabMenuFn;
};

// A strip's state under its id. Clicks never focus the strip; Tab does, and then Left, Right
// and Enter move the selection.
struct tabsState : Focusable {
  int64_t hoverTab = -1;
  int64_t hoverClose = -1;
  bool hoverOverflow = false;
  bool focused = false;
  layout::ElementPtr el;
  std::function<void(int64_t)> onActivate;
  int64_t n = 0;
  int64_t active = 0;
  float scrollX = 0;
  int64_t revealedActive = -1;
  int64_t revealedN = -1;
  float revealedW = 0;
  MenuPtr menu;
  int64_t tipTab = -1;
  TimePoint tipAt{};
  render::Rect tipRect;
  bool tipOff = false;

  void Blur() override { focused = false; }
  bool CapturesTab() override { return false; }
  void Focus() override { focused = true; }
  layout::ElementPtr FocusEl() override { return el; }
  bool FocusOnClick() override { return false; }
  bool Focused() override { return focused; }
  void HandleKeys(const std::vector<input::KeyEvent>& keys) override;
  void HandleText(const std::vector<char32_t>&) override {}
};

// One tab's place: absolute x and width, and its close box (zero when not closable).
struct tabExtent {
  float x = 0;
  float w = 0;
  render::Rect close;
};

// The geometry of one frame.
struct tabGeom {
  std::vector<tabExtent> extents;
  render::Rect strip;
  render::Rect overflowBtn;
  float total = 0;
  float scroll = 0;

  bool hiddenLeft(size_t i) const;
  bool hiddenRight(size_t i) const;
  bool hidden(size_t i) const { return hiddenLeft(i) || hiddenRight(i); }
  bool overflows() const { return overflowBtn.W > 0; }
  int64_t tabAt(float x, float y) const;
};

// A row of tabs (kind 27), closable, in the plain look; OnSelectItem(index, "") on a press,
// OnTabClose(index) on a press on a close box.
NodePtr Tabs(std::string id, std::vector<TabModel> tabs);
layout::ElementPtr layoutTabs(Node& n, Ctx& ctx);

// The longest title drawn; the rest is cut with an ellipsis.
inline constexpr float kTabTitleMax = 180;
inline constexpr float kTabMenuMinWidth = 160;
inline constexpr float kTabMenuMaxWidth = 360;
inline constexpr float kTabStatusDot = 7;

std::string tabTitle(shape::TextEngine* engine, const std::string& title);
std::string tabTooltip(shape::TextEngine* engine, const TabModel& tab);
float tabOverflowWidth(shape::TextEngine* engine, int64_t n);
tabGeom tabGeometry(const layout::Element& el, const std::vector<TabModel>& tabs, bool closable,
                    float scroll, shape::TextEngine* engine);
// The overflow menu's rows (left-hidden, a separator when both sides hide tabs, right-hidden)
// and width.
std::vector<MenuItem> tabOverflowItems(const tabGeom& g, const std::vector<TabModel>& tabs,
                                       const std::function<void(int64_t)>& choose);
float tabOverflowMenuWidth(const std::vector<MenuItem>& items, shape::TextEngine* engine);

}  // namespace zelk::ui
