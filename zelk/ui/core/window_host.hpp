#pragma once

#include <string>
#include <string_view>

namespace zelk::ui {

// What widgets may do to the native window without knowing the windowing library: the title
// bar asks whether it draws the window's own buttons and moves, minimises, maximises or closes.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Starts moving the window with the pointer (the title bar calls it on a press).
  virtual void BeginMove() = 0;
  // Asks the main loop to end after the current pass.
  virtual void Close() = 0;
  // Horizontal room from the window's left edge that the system's buttons take; 0 without them.
  virtual float ControlsInset() = 0;
  virtual bool CustomTitleBar() = 0;
  virtual bool IsMaximized() = 0;
  virtual void Minimize() = 0;
  // The system's window buttons are kept inside the custom title bar.
  virtual bool NativeControls() = 0;
  virtual void ToggleMaximize() = 0;
};

// A window host that can also set the native title.
class WindowTitler {
 public:
  virtual ~WindowTitler() = default;
  virtual void SetTitle(std::string_view title) = 0;
};

}  // namespace zelk::ui
