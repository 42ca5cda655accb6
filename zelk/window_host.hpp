#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "zelk/input/mouse.hpp"
#include "zelk/ui/core/window_host.hpp"

struct GLFWwindow;

namespace zelk {

// The edges and corners of a window by their _NET_WM_MOVERESIZE directions.
enum class ResizeEdge : int {
  NoEdge = -1,
  TopLeft = 0,
  Top = 1,
  TopRight = 2,
  Right = 3,
  BottomRight = 4,
  Bottom = 5,
  BottomLeft = 6,
  Left = 7,
};

// How far in from the edge of an undecorated window a press resizes it.
inline constexpr double kResizeBand = 5;

// The edge or corner whose grab band of the given width holds the point of a w x h window;
// corners take a longer stretch of each side, so they are easy to hit.
ResizeEdge resizeEdgeAt(double x, double y, double w, double h, double band);

// The window's new rectangle (x, y, w, h) for a resize from the edge by the pointer's offset
// (dx, dy) since the grab, no smaller than the minimum; the opposite edges stay where they were.
std::array<int, 4> resizedRect(ResizeEdge edge, std::array<int, 4> start, int dx, int dy, int minW,
                               int minH);

// The window host over a GLFW window on X11. With a custom title bar the window is undecorated
// and the toolkit draws all three window buttons itself, so there are never native controls.
// Main thread only.
class glfwWindowHost : public ui::WindowHost, public ui::WindowTitler {
 public:
  glfwWindowHost(GLFWwindow* window, std::string title, bool customTitleBar);

  void BeginMove() override;
  void Close() override;
  float ControlsInset() override;
  bool CustomTitleBar() override { return customTitleBar; }
  bool IsMaximized() override;
  void Minimize() override;
  bool NativeControls() override { return nativeControls; }
  void ToggleMaximize() override;
  void SetTitle(std::string_view title) override;

  // Per-frame drag update after key routing: while a manual drag runs, moves the window by the
  // pointer's offset from the grab point; the first pass with the left button up ends it.
  void updateFrame(const input::Mouse& mouse);

  // Restores a maximised window for a drag grabbed at the pointer (window coordinates): the
  // window comes back under the pointer at the same relative horizontal place.
  void restoreForMove(double pointerX, double pointerY);

  // A manual drag is in progress (the window manager did not take the move).
  bool Dragging() const { return dragging; }

  // The edge under the pointer (window coordinates) that a press would resize from: only for an
  // undecorated window that is not maximised.
  ResizeEdge EdgeAt(double x, double y);
  // Starts resizing from the edge with the left button down: the window manager's resize where
  // it offers one, else our own, which follows the pointer until EndResize.
  void BeginResize(ResizeEdge edge);
  void EndResize() { resizing = ResizeEdge::NoEdge; }
  // Our own resize is in progress.
  bool Resizing() const { return resizing != ResizeEdge::NoEdge; }
  ResizeEdge ResizingEdge() const { return resizing; }
  // Shows the pointer shape of the edge over the window until the next cursor is set.
  void ShowEdgeCursor(ResizeEdge edge);
  // Frees the edge cursors; before the display closes.
  void ReleaseCursors();
  // The smallest size our own resize gives the window.
  void SetMinimumSize(int w, int h) {
    minW = w;
    minH = h;
  }
  // True once after a move was handed to the window manager: the manager takes the button's
  // release, so the caller's mouse record must count the button as up.
  bool takeHandedMove() { return std::exchange(handedMove, false); }
  const std::string& Title() const { return title; }

 private:
  void applyCustomTitleBarChrome();
  // Asks the window manager to move the window (EWMH _NET_WM_MOVERESIZE), or to resize it from
  // an edge; false when it offers no such operation.
  bool beginNativeWindowMove(int direction = 8);
  GLFWwindow* window;
  bool customTitleBar;
  bool nativeControls = false;
  float controlsInset = 0;
  std::string title;
  bool dragging = false;
  bool handedMove = false;
  double dragMouseX = 0, dragMouseY = 0;
  ResizeEdge resizing = ResizeEdge::NoEdge;
  std::array<int, 4> resizeStart{};
  int resizePointerX = 0, resizePointerY = 0;
  int minW = 1, minH = 1;
  std::array<unsigned long, 8> edgeCursors{};  // X cursors, made on first use
};

// Makes X protocol errors non-fatal for the process: Xlib's own handler ends it, for errors
// such as a driver's present racing a resize by the window manager. The first few are written to
// stderr instead. GLFW's own error traps put it back when they end.
void keepXErrorsNonFatal();

// Shows a rectangle of the window's back buffer (pixels, origin bottom left) of a frame drawn at
// frameW x frameH, without a swap, where GLX offers that (GLX_MESA_copy_sub_buffer); false when
// it does not, or when the window no longer has that size (the driver's buffer has the new size,
// which the rectangle does not fit: a whole swap shows the frame). The window's context is
// current.
bool canPresentBackBufferRegion(GLFWwindow* window);
bool presentBackBufferRegion(GLFWwindow* window, int x, int y, int w, int h, int frameW,
                             int frameH);

// The key codes held down on the window's display now (none when it cannot tell).
std::bitset<256> heldKeys(GLFWwindow* window);

// Maps the window and waits, no longer than the limit, until the X server reports it viewable:
// under a window manager, once the manager has placed, framed and mapped it. Asks once more
// halfway, for a manager that lost the request. False when the limit passed first; the window
// manager may still map it later.
bool showWindow(GLFWwindow* window, std::chrono::milliseconds limit);

// What the window manager's frame adds on each side (left, top, right, bottom) in pixels; none for
// an undecorated window. Before the window is mapped the manager is asked and answered within the
// limit, else none is counted.
std::array<int, 4> frameExtents(GLFWwindow* window, std::chrono::milliseconds limit);

std::shared_ptr<glfwWindowHost> newGLFWWindowHost(GLFWwindow* window, std::string title,
                                                  bool customTitleBar);

// Colours the native surface behind the content; a no-op here (GL clears the whole framebuffer),
// kept so the window calls it where the surface colour changes.
void syncSurfaceLayer(GLFWwindow* window, float r, float g, float b, float a);

}  // namespace zelk
