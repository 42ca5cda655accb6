#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zelk/input/cursor.hpp"
#include "zelk/layout/element.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/view.hpp"

namespace zelk::input {
struct Mouse;
}

namespace zelk::ui {

// The edge a drawer's panel slides in from.
using Edge = int64_t;
inline constexpr Edge EdgeLeft = 0;
inline constexpr Edge EdgeRight = 1;
inline constexpr Edge EdgeTop = 2;
inline constexpr Edge EdgeBottom = 3;

// Overlay: the panel floats over the page; push: it takes its room from the page.
using drawerMode = int64_t;
inline constexpr drawerMode DrawerOverlay = 0;
inline constexpr drawerMode DrawerPush = 1;

// The geometric questions of an edge. Left and right drawers measure widths and x; top and
// bottom drawers heights and y.
struct drawerGeom {
  Edge edge = EdgeRight;
  bool horizontal() const { return edge == EdgeLeft || edge == EdgeRight; }
  // A drag of delta along the axis: towards the page widens a left or top panel and narrows a
  // right or bottom one.
  float applySizeDelta(float size, float delta) const {
    return edge == EdgeLeft || edge == EdgeTop ? size + delta : size - delta;
  }
  input::Cursor resizeCursor() const {
    return horizontal() ? input::Cursor::HResize : input::Cursor::VResize;
  }
  // Right and bottom panels have the handle before the content (it faces the page).
  bool handleFirst() const { return edge == EdgeRight || edge == EdgeBottom; }
  layout::FlexDirection panelDirection() const {
    return horizontal() ? layout::FlexDirection::Row : layout::FlexDirection::Column;
  }
  layout::Style handleStyle() const;
  float along(float x, float y) const { return horizontal() ? x : y; }
};

class drawerView;

// What stands for a modal drawer in the focus scope: reached by keyboard navigation, it closes
// the drawer on Escape.
class drawerModalHost final : public Focusable {
 public:
  void Blur() override {}
  bool CapturesTab() override { return false; }
  void Focus() override {}
  layout::ElementPtr FocusEl() override { return nullptr; }
  bool FocusOnClick() override { return false; }
  bool Focused() override;
  void HandleKeys(const std::vector<input::KeyEvent>& keys) override;
  void HandleText(const std::vector<char32_t>&) override {}

  // This frame's view.
  std::shared_ptr<drawerView> view;
};

// A drawer's state under its id: panel size, animation, resizing and swiping.
struct drawerState {
  float size = 0;
  float progress = 0;
  float animFrom = 0;
  float animTo = 0;
  float animTarget = -1;
  TimePoint animStart{};
  bool animating = false;
  bool resizing = false;
  float resizeStart = 0;
  float resizeStartSz = 0;
  bool resizeHover = false;
  bool swiping = false;
  bool swipePending = false;
  float swipeStartPtr = 0;
  float swipeStartPr = 0;
  layout::ElementPtr root;
  layout::ElementPtr panelEl;
  layout::ElementPtr pageEl;
  float hostW = 0;
  float hostH = 0;
  std::shared_ptr<drawerModalHost> modalHost;
};

// A page with a side panel sliding in from one edge; made by the application every frame. The
// application owns open and hears requests to change it (a swipe, Escape in a modal drawer, a
// press on its scrim) through onOpenChange.
class drawerView final : public View, public std::enable_shared_from_this<drawerView> {
 public:
  using Ptr = std::shared_ptr<drawerView>;

  std::string id;
  ViewPtr panel;
  ViewPtr page;
  bool open = false;
  ui::Edge edge = EdgeRight;
  drawerMode mode = DrawerOverlay;
  float size = 0;
  float minSize = 0;
  float maxSize = 0;
  bool resizable = true;
  bool modal = false;
  bool swipe = false;
  std::function<void(bool)> onOpenChange;
  float grow = 0;

  Ptr Open(bool v);
  Ptr Edge(int64_t e);
  Ptr Overlay();
  Ptr Push();
  Ptr Size(float v);
  Ptr MinSize(float v);
  Ptr MaxSize(float v);
  Ptr Resizable(bool v);
  Ptr Modal(bool v);
  Ptr Swipe(bool v);
  Ptr OnOpenChange(std::function<void(bool)> f);
  Ptr Grow(float g);

  layout::ElementPtr Layout(Ctx& ctx) override;

  // 320 for left and right, 240 for top and bottom.
  float defaultDrawerSize() const;
  float minSz() const;
  // The explicit maximum, else 80 % of the host along the axis, never below the minimum.
  float maxSz(const drawerState& st) const;
  drawerGeom geom() const { return drawerGeom{edge}; }

 private:
  Ptr self() { return shared_from_this(); }
};

// A right, overlay, resizable drawer.
drawerView::Ptr Drawer(std::string id, ViewPtr panel, ViewPtr page);

// The resize handle's grip: a line facing the page and three short bars, in the accent colour
// while hovered or dragged.
void paintResizeGrip(render::DrawList& dl, Edge edge, const render::Rect& frame, bool active);

// The thickness of the resize handle, the swipe dead zone, the edge band a closed drawer swipes
// open from, and the share of the panel that must show for a swipe to ask for open.
inline constexpr float kDrawerHandle = 8;
inline constexpr float kSwipeDeadZone = 8;
inline constexpr float kSwipeEdgeBand = 20;
inline constexpr float kSwipeOpenAt = 0.4f;

}  // namespace zelk::ui
