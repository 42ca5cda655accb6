#pragma once

// The desktop's content scale on X11: Xft.dpi in the root window's resource database
// (RESOURCE_MANAGER), which desktop settings daemons and `xrdb -merge` rewrite while programs run.
// GLFW reads it once at start and never reports a change, so the window watches it itself.

#include <memory>
#include <optional>
#include <string_view>

namespace zelk {

// The content scales a window takes. Below, text is unreadable; above, a window of a usual size
// is many times any screen.
inline constexpr float kMinContentScale = 0.5f;
inline constexpr float kMaxContentScale = 4;

// A content scale as the window uses it: a non-finite or non-positive one (no setting, or one
// that is not a number) is 1; others are held to [kMinContentScale, kMaxContentScale].
float saneContentScale(float scale);

// The content scale a resource database's text sets: Xft.dpi over 96, as GLFW reads it at start
// (the database's own matching, a number's leading digits), made sane; 1 when it sets none.
float contentScaleOfResources(std::string_view resources);

// Notices changes of the root window's resource database on the connection of GLFW's windows.
// Selecting them there makes a change end the loop's wait, with no timer. Main thread only; at
// most one at a time, ended before GLFW closes its display.
class desktopScaleWatch {
 public:
  // Nothing when GLFW has no X11 display.
  static std::unique_ptr<desktopScaleWatch> Start();
  ~desktopScaleWatch();
  desktopScaleWatch(const desktopScaleWatch&) = delete;
  desktopScaleWatch& operator=(const desktopScaleWatch&) = delete;

  // The desktop's content scale, read from the server again, when its resource database was
  // replaced since the last call (the first call always reads: a change may have come before the
  // watch began); nothing otherwise. Other properties of the root window wake the wait but are
  // not reported.
  std::optional<float> TakeChange();

 private:
  desktopScaleWatch() = default;
};

}  // namespace zelk
