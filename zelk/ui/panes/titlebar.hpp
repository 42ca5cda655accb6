#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zelk/icons/icon.hpp"
#include "zelk/layout/element.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/view.hpp"

namespace zelk::ui {

class titleBarView;
using TitleBarPtr = std::shared_ptr<titleBarView>;

// The window's top row, drawn by the application: its children left to right, an optional view
// centred over the whole width, and the window's own buttons at the end when the window draws its
// own title bar without the system's buttons (room is left for those when it keeps them). A press
// on empty bar space moves the window; two within 400 ms toggle maximise.
class titleBarView : public View, public std::enable_shared_from_this<titleBarView> {
 public:
  layout::ElementPtr Layout(Ctx& ctx) override;
  TitleBarPtr Center(ViewPtr v);

  std::vector<ViewPtr> children;
  ViewPtr center;
};

TitleBarPtr TitleBar(std::vector<ViewPtr> children);
template <class... V>
TitleBarPtr TitleBar(V&&... children) {
  return TitleBar(std::vector<ViewPtr>{ViewPtr(std::forward<V>(children))...});
}

// Kept under "zelk-titlebar": when the last press that started a window move happened, while
// one is pending (a clock may well stand at zero).
struct titleBarState {
  std::optional<TimePoint> lastPress;
  // Where the press that may become a move was made, while its button is held.
  std::optional<std::pair<float, float>> moveFrom;
};

// The minimise, maximise and close buttons in a row that does not shrink.
class windowControlsView : public View {
 public:
  layout::ElementPtr Layout(Ctx& ctx) override;
};

// One window button: press and release over it runs the action.
class winCtrlButton : public View {
 public:
  layout::ElementPtr Layout(Ctx& ctx) override;

  std::string id;
  icons::Icon icon;
  float w = 0;
  float h = 0;
  bool closeBtn = false;
  std::function<void()> onClick;
};

struct winCtrlState {
  bool hovered = false;
  bool pressed = false;
  std::weak_ptr<layout::Element> el;  // the button of the current frame
};

// The width the bar leaves its children at the frame's viewport: the window's buttons, the room
// kept for the system's, and the bar's paddings taken off.
float TitleBarRoom(Ctx& ctx);

// One window button's width in a bar h high.
float windowControlWidth(float h);

// The three buttons for the window as it is now (the maximise button shows "minimize-2" while the
// window is maximised), each h high.
std::vector<std::shared_ptr<winCtrlButton>> windowControlButtons(Ctx& ctx, float h);

std::shared_ptr<winCtrlButton> windowControlBtn(std::string id, icons::Icon icon, float w, float h,
                                                bool closeBtn, std::function<void()> onClick);

}  // namespace zelk::ui
