#pragma once

#include <memory>

#include "zelk/layout/element.hpp"
#include "zelk/render/color.hpp"
#include "zelk/ui/core/scrollbar.hpp"
#include "zelk/ui/core/view.hpp"

namespace zelk::input {
struct Mouse;
}

namespace zelk::ui {

class Node;

// The vertical scroll container: a clipping viewport around one content element with one
// vertical bar along its right edge. The scroll node keeps one in the widget store under its id;
// a widget that needs the offset while it builds makes the view itself under a fixed id and then
// places a scroll node with that id. Heap-held (its bar points at its fields).
class ScrollView : public View {
 public:
  ScrollView();
  ScrollView(const ScrollView&) = delete;
  ScrollView& operator=(const ScrollView&) = delete;

  // Update with the frame's mouse and the bar's tick with the host's frame; returns the host.
  layout::ElementPtr Layout(Ctx& ctx) override;
  void Update(input::Mouse* m);
  void SetScrollbars(ScrollbarMode mode) { vbar.SetMode(mode); }
  void SetMode(ScrollbarMode mode) { vbar.SetMode(mode); }

  // The visible content rectangle (refreshes contentH).
  render::Rect viewport();
  // Reconciles sizes, follow and offset; true when the viewport's right margin or the strip
  // width changed (one more layout pass).
  bool syncScroll();
  void setContent(layout::ElementPtr content);
  // contentH from the content's computed height, else its frame, else unchanged.
  void contentHeight();
  float hostHeight() const;

  layout::ElementPtr host;
  layout::ElementPtr Content;
  layout::ElementPtr viewEl;
  float scrollY = 0;
  float contentH = 0;
  float fitH = 0;
  bool follow = false;
  float lastMax = 0;
  render::Color bg;
  bool hasBg = false;
  // Declared after the fields it points at.
  Scrollbar vbar;

 private:
  void onMouse(layout::Element& el, input::Mouse& m);
};

std::shared_ptr<ScrollView> NewScrollView(layout::ElementPtr content);

// The scroll node's options, kept in the node's extra.
struct scrollOpts {
  bool fit = false;
  bool follow = false;
  ScrollbarMode mode = 0;
  bool modeSet = false;
};

// Kind 30: the view kept under the node's id (else "scroll-N"), around the node's child.
layout::ElementPtr layoutScroll(Node& n, Ctx& ctx);

}  // namespace zelk::ui
