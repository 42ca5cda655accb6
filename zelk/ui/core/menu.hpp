#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zelk/icons/icon.hpp"
#include "zelk/layout/element.hpp"
#include "zelk/render/color.hpp"
#include "zelk/render/rect.hpp"
#include "zelk/ui/core/overlay.hpp"

namespace zelk::input {
struct Mouse;
}
namespace zelk::shape {
class TextEngine;
}

namespace zelk::ui {

class Ctx;

// A menu row. A separator ignores every other field; Color (when its alpha is above 0) and
// Danger colour the label of an enabled row.
struct MenuItem {
  std::string Label;
  std::function<void()> OnSelect;
  std::string Shortcut;
  bool Disabled = false;
  bool Separator = false;
  bool Checked = false;
  render::Color Color;
  icons::Icon Icon;
  bool Danger = false;
};

// Neither a separator nor disabled: the row can be hovered by keys and chosen.
bool selectable(const MenuItem& item);

// The floating list of commands: a card of rows with check, icon and shortcut columns, a hovered
// row and vertical scrolling. Its owner keeps it, opens it, and while Open appends host to the
// frame's overlays (after BindPaint) in every frame; the menu tracks the pointer, scrolls and runs
// the chosen row itself. It has no keys of its own: owners call MoveHover and ActivateHover.
// Main thread only.
class Menu : public std::enable_shared_from_this<Menu> {
 public:
  // The overlay element, made once and reused; its callbacks reach the menu weakly.
  layout::ElementPtr host;
  std::vector<MenuItem> items;
  // The width the owner asked for; opening may widen it to the rows.
  float width = 0;
  bool Open = false;
  int64_t hover = -1;
  // The pointer was over the card at the last dispatch: only leaving it clears the hovered row,
  // so a row chosen by keys survives frames with the pointer elsewhere.
  bool pointerIn = false;
  // Labels and shortcuts; 0 or less is the theme's body size.
  float TextSize = 0;
  float scrollY = 0;
  // The visible-height limit fixed on opening; 0 for none.
  float maxH = 0;
  std::function<void()> markPaint;

  // Binds markPaint to the context's repaint; null leaves it.
  void BindPaint(Ctx* ctx);
  // Opens with the top-left corner at the point, fitted into the frame's viewport.
  void OpenAt(float x, float y);
  // Opens so that the bottom edge lies at y.
  void OpenAbove(float x, float y);
  // Opens beside the anchor (below it, or above for PlaceAbove), aligned with its start, or its
  // end when alignEnd is set. The whole menu goes on the preferred side when it fits there, else
  // on the opposite one; when neither fits it shifts to stay inside the viewport, and only a
  // viewport too low for all rows makes it scroll.
  void OpenAnchored(const render::Rect& anchor, Placement side, float gap = 0,
                    bool alignEnd = false);
  void Close();
  // New rows; an open menu re-measures its height and scroll, keeping position and width.
  void SetItems(std::vector<MenuItem> rows);
  int64_t HoverIndex() const { return hover; }
  // Moves the hovered row by n selectable rows, wrapping; nothing when none is selectable.
  void MoveHover(int64_t n);
  // Closes, then runs the hovered row; false when no selectable row is hovered.
  bool ActivateHover();
  // While open: BindPaint and the host appended to the frame's overlays.
  void overlay(Ctx& ctx);

  // Metrics and internals, from the current theme at the moment of use.
  float textSize() const;
  float itemHeight() const;
  float rowHeight(size_t i) const;
  float contentHeight() const;
  float visibleHeight() const;
  float contentWidth() const;
  bool hasChecked() const;
  bool hasIcons() const;
  void clampScroll();
  void ensureHoverVisible();
  // The row under the y coordinate, -1 below the last row.
  int64_t itemAt(float y) const;
  void paint(render::DrawList& dl, shape::TextEngine* text);
  void onMouse(layout::Element& el, input::Mouse& m);

 private:
  void place(float x, float y, float w, float h);
  void repaint() const {
    if (markPaint) markPaint();
  }
};
using MenuPtr = std::shared_ptr<Menu>;

// A closed menu with no hovered row.
MenuPtr NewMenu(std::vector<MenuItem> items, float width);

// The larger of the menu's width and the trigger's.
float triggerMenuWidth(const Menu& menu, const layout::Element& trigger);

}  // namespace zelk::ui
