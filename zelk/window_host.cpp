#include "zelk/window_host.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "zelk/glfw_x11.hpp"
#include "zelk/x_wait.hpp"

namespace zelk {
namespace {

// Whether the window manager lists the atom in _NET_SUPPORTED on the root window.
bool wmSupports(Display* dpy, Atom wanted) {
  const Atom supported = XInternAtom(dpy, "_NET_SUPPORTED", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), supported, 0, 4096, False, XA_ATOM, &type,
                         &format, &items, &after, &data) != Success) {
    return false;
  }
  bool found = false;
  if (type == XA_ATOM && format == 32 && data != nullptr) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    found = std::find(atoms, atoms + items, wanted) != atoms + items;
  }
  if (data) XFree(data);
  return found;
}

// The pointer in root coordinates.
std::pair<int, int> rootPointer(GLFWwindow* window) {
  double px = 0, py = 0;
  int wx = 0, wy = 0;
  glfwGetCursorPos(window, &px, &py);
  glfwGetWindowPos(window, &wx, &wy);
  return {wx + static_cast<int>(std::floor(px)), wy + static_cast<int>(std::floor(py))};
}

}  // namespace

namespace {

using copySubBufferFn = void (*)(Display*, unsigned long, int, int, int, int);

// Looked up at each use: GLFW unloads the GL library when it terminates, and a later window may
// load it at another address.
copySubBufferFn copySubBuffer() {
  if (glfwExtensionSupported("GLX_MESA_copy_sub_buffer") != GLFW_TRUE) return nullptr;
  return reinterpret_cast<copySubBufferFn>(glfwGetProcAddress("glXCopySubBufferMESA"));
}

}  // namespace

namespace {

int logXError(Display* dpy, XErrorEvent* e) {
  static std::atomic<int> logged{0};
  if (logged.fetch_add(1) < 10) {
    char text[256] = {};
    XGetErrorText(dpy, e->error_code, text, sizeof text);
    std::fprintf(stderr, "zelk: X error (request %d.%d, resource 0x%lx): %s\n",
                 static_cast<int>(e->request_code), static_cast<int>(e->minor_code),
                 static_cast<unsigned long>(e->resourceid), text);
  }
  return 0;
}

}  // namespace

void keepXErrorsNonFatal() { XSetErrorHandler(logXError); }

bool canPresentBackBufferRegion(GLFWwindow* window) {
  return window != nullptr && glfwGetX11Display() != nullptr && glfwGetGLXWindow(window) != 0 &&
         copySubBuffer() != nullptr;
}

bool presentBackBufferRegion(GLFWwindow* window, int x, int y, int w, int h, int frameW,
                             int frameH) {
  if (!canPresentBackBufferRegion(window)) return false;
  // The window manager may have resized the window since the frame's size was read.
  ::Window root = 0;
  int gx = 0, gy = 0;
  unsigned int gw = 0, gh = 0, border = 0, depth = 0;
  if (!XGetGeometry(glfwGetX11Display(), glfwGetX11Window(window), &root, &gx, &gy, &gw, &gh,
                    &border, &depth) ||
      static_cast<int>(gw) != frameW || static_cast<int>(gh) != frameH) {
    return false;
  }
  copySubBuffer()(glfwGetX11Display(), glfwGetGLXWindow(window), x, y, w, h);
  return true;
}

std::bitset<256> heldKeys(GLFWwindow* window) {
  std::bitset<256> held;
  Display* dpy = glfwGetX11Display();
  if (window == nullptr || dpy == nullptr) return held;
  char map[32] = {};
  XQueryKeymap(dpy, map);
  for (size_t i = 0; i < held.size(); i++) {
    if ((static_cast<unsigned char>(map[i / 8]) >> (i % 8)) & 1) held.set(i);
  }
  return held;
}

namespace {

using xClock = std::chrono::steady_clock;

// How long a move of a maximised window waits for the window manager to restore it.
constexpr std::chrono::seconds kRestoreWait{2};

bool viewable(Display* dpy, ::Window xwin) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(dpy, xwin, &attributes) && attributes.map_state == IsViewable;
}

}  // namespace

bool showWindow(GLFWwindow* window, std::chrono::milliseconds limit) {
  Display* dpy = glfwGetX11Display();
  const ::Window xwin = window != nullptr ? glfwGetX11Window(window) : 0;
  if (dpy == nullptr || xwin == 0) return false;
  if (viewable(dpy, xwin)) return true;
  XEvent event;
  auto visible = [&] { return XCheckTypedWindowEvent(dpy, xwin, VisibilityNotify, &event); };
  const auto start = xClock::now();
  XMapWindow(dpy, xwin);
  XFlush(dpy);
  // A window manager that is starting can drop a map request; asked again, it maps the window.
  bool shown = waitForXEvent(dpy, start + limit / 2, visible);
  if (!shown) {
    XMapWindow(dpy, xwin);
    XFlush(dpy);
    shown = waitForXEvent(dpy, start + limit, visible);
  }
  // As GLFW does on show: ask the window manager for focus.
  glfwFocusWindow(window);
  return shown;
}

std::array<int, 4> frameExtents(GLFWwindow* window, std::chrono::milliseconds limit) {
  std::array<int, 4> extents{};
  Display* dpy = glfwGetX11Display();
  const ::Window xwin = window != nullptr ? glfwGetX11Window(window) : 0;
  if (dpy == nullptr || xwin == 0 || glfwGetWindowAttrib(window, GLFW_DECORATED) != GLFW_TRUE) {
    return extents;
  }
  const Atom property = XInternAtom(dpy, "_NET_FRAME_EXTENTS", False);
  auto read = [&] {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(dpy, xwin, property, 0, 4, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && items == 4 && data != nullptr) {
      const auto* values = reinterpret_cast<const long*>(data);
      for (size_t i = 0; i < extents.size(); i++) {
        extents[i] = static_cast<int>(std::clamp<long>(values[i], 0, 1 << 15));
      }
      found = true;
    }
    if (data) XFree(data);
    return found;
  };
  if (read() || viewable(dpy, xwin)) return extents;
  // Not mapped yet: the window manager says what its frame will take when asked.
  const Atom request = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
  if (!wmSupports(dpy, request)) return extents;
  XEvent ask{};
  ask.xclient.type = ClientMessage;
  ask.xclient.window = xwin;
  ask.xclient.message_type = request;
  ask.xclient.format = 32;
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureNotifyMask | SubstructureRedirectMask,
             &ask);
  XFlush(dpy);
  struct target {
    ::Window window;
    Atom property;
  } wanted{xwin, property};
  auto isExtents = [](Display*, XEvent* e, XPointer arg) -> Bool {
    const auto* t = reinterpret_cast<const target*>(arg);
    return e->type == PropertyNotify && e->xproperty.window == t->window &&
           e->xproperty.atom == t->property && e->xproperty.state == PropertyNewValue;
  };
  XEvent event;
  if (waitForXEvent(dpy, xClock::now() + limit, [&] {
        return XCheckIfEvent(dpy, &event, isExtents, reinterpret_cast<XPointer>(&wanted));
      })) {
    read();
  }
  return extents;
}

ResizeEdge resizeEdgeAt(double x, double y, double w, double h, double band) {
  if (!(band > 0) || x < 0 || y < 0 || x >= w || y >= h) return ResizeEdge::NoEdge;
  const double corner = 4 * band;
  const bool left = x < band, right = x >= w - band, top = y < band, bottom = y >= h - band;
  const bool nearLeft = x < corner, nearRight = x >= w - corner;
  const bool nearTop = y < corner, nearBottom = y >= h - corner;
  if ((top && nearLeft) || (left && nearTop)) return ResizeEdge::TopLeft;
  if ((top && nearRight) || (right && nearTop)) return ResizeEdge::TopRight;
  if ((bottom && nearLeft) || (left && nearBottom)) return ResizeEdge::BottomLeft;
  if ((bottom && nearRight) || (right && nearBottom)) return ResizeEdge::BottomRight;
  if (top) return ResizeEdge::Top;
  if (bottom) return ResizeEdge::Bottom;
  if (left) return ResizeEdge::Left;
  if (right) return ResizeEdge::Right;
  return ResizeEdge::NoEdge;
}

std::array<int, 4> resizedRect(ResizeEdge edge, std::array<int, 4> r, int dx, int dy, int minW,
                               int minH) {
  auto [x, y, w, h] = r;
  const bool west = edge == ResizeEdge::Left || edge == ResizeEdge::TopLeft ||
                    edge == ResizeEdge::BottomLeft;
  const bool east = edge == ResizeEdge::Right || edge == ResizeEdge::TopRight ||
                    edge == ResizeEdge::BottomRight;
  const bool north =
      edge == ResizeEdge::Top || edge == ResizeEdge::TopLeft || edge == ResizeEdge::TopRight;
  const bool south = edge == ResizeEdge::Bottom || edge == ResizeEdge::BottomLeft ||
                     edge == ResizeEdge::BottomRight;
  minW = std::max(minW, 1);
  minH = std::max(minH, 1);
  if (east) w = std::max(minW, r[2] + dx);
  if (south) h = std::max(minH, r[3] + dy);
  if (west) {
    w = std::max(minW, r[2] - dx);
    x = r[0] + r[2] - w;
  }
  if (north) {
    h = std::max(minH, r[3] - dy);
    y = r[1] + r[3] - h;
  }
  return {x, y, w, h};
}

glfwWindowHost::glfwWindowHost(GLFWwindow* w, std::string t, bool custom)
    : window(w), customTitleBar(custom), title(std::move(t)) {
  if (customTitleBar) applyCustomTitleBarChrome();
}

std::shared_ptr<glfwWindowHost> newGLFWWindowHost(GLFWwindow* window, std::string title,
                                                  bool customTitleBar) {
  return std::make_shared<glfwWindowHost>(window, std::move(title), customTitleBar);
}

void syncSurfaceLayer(GLFWwindow*, float, float, float, float) {}

void glfwWindowHost::applyCustomTitleBarChrome() {
  // The window is made undecorated when it is created; X11 keeps no system buttons inside the
  // content, so the title bar draws its own and needs no room for them.
  nativeControls = false;
  controlsInset = 0;
}

float glfwWindowHost::ControlsInset() { return nativeControls ? controlsInset : 0; }

void glfwWindowHost::Close() {
  if (window != nullptr) glfwSetWindowShouldClose(window, GLFW_TRUE);
}

void glfwWindowHost::SetTitle(std::string_view t) {
  if (t == title) return;
  title = std::string(t);
  if (window != nullptr) glfwSetWindowTitle(window, title.c_str());
}

void glfwWindowHost::Minimize() {
  if (window != nullptr) glfwIconifyWindow(window);
}

bool glfwWindowHost::IsMaximized() {
  return window != nullptr && glfwGetWindowAttrib(window, GLFW_MAXIMIZED) == 1;
}

void glfwWindowHost::ToggleMaximize() {
  if (window == nullptr) return;
  if (IsMaximized()) {
    glfwRestoreWindow(window);
  } else {
    glfwMaximizeWindow(window);
  }
}

bool glfwWindowHost::beginNativeWindowMove(int direction) {
  if (window == nullptr) return false;
  Display* dpy = glfwGetX11Display();
  const ::Window xwin = glfwGetX11Window(window);
  if (dpy == nullptr || xwin == 0) return false;
  const Atom moveResize = XInternAtom(dpy, "_NET_WM_MOVERESIZE", False);
  if (!wmSupports(dpy, moveResize)) return false;
  ::Window root = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(dpy, xwin, &root, &child, &rootX, &rootY, &winX, &winY, &mask)) return false;
  // The button is already up (a quick click): a move started now would hold the pointer until
  // the next click, so there is nothing to move.
  if ((mask & Button1Mask) == 0) return true;
  // The press gave this client an implicit grab; the window manager needs the pointer to itself.
  XUngrabPointer(dpy, CurrentTime);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xwin;
  ev.xclient.message_type = moveResize;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = rootX;
  ev.xclient.data.l[1] = rootY;
  ev.xclient.data.l[2] = direction;  // 8 moves; 0 to 7 resize from an edge
  ev.xclient.data.l[3] = Button1;
  ev.xclient.data.l[4] = 1;  // a normal application
  XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(dpy);
  handedMove = true;
  return true;
}

void glfwWindowHost::BeginMove() {
  if (window == nullptr) return;
  if (beginNativeWindowMove()) return;
  double x = 0, y = 0;
  glfwGetCursorPos(window, &x, &y);
  if (IsMaximized()) {
    restoreForMove(x, y);
  } else {
    dragMouseX = x;
    dragMouseY = y;
  }
  dragging = true;
}

ResizeEdge glfwWindowHost::EdgeAt(double x, double y) {
  if (window == nullptr || !customTitleBar || IsMaximized()) return ResizeEdge::NoEdge;
  int w = 0, h = 0;
  glfwGetWindowSize(window, &w, &h);
  return resizeEdgeAt(x, y, w, h, kResizeBand);
}

void glfwWindowHost::BeginResize(ResizeEdge edge) {
  if (window == nullptr || edge == ResizeEdge::NoEdge) return;
  if (beginNativeWindowMove(static_cast<int>(edge))) return;
  int x = 0, y = 0, w = 0, h = 0;
  glfwGetWindowPos(window, &x, &y);
  glfwGetWindowSize(window, &w, &h);
  resizeStart = {x, y, w, h};
  std::tie(resizePointerX, resizePointerY) = rootPointer(window);
  resizing = edge;
}

void glfwWindowHost::ShowEdgeCursor(ResizeEdge edge) {
  const int i = static_cast<int>(edge);
  if (window == nullptr || i < 0 || i >= static_cast<int>(edgeCursors.size())) return;
  Display* dpy = glfwGetX11Display();
  const ::Window xwin = glfwGetX11Window(window);
  if (dpy == nullptr || xwin == 0) return;
  // In the order of the directions.
  static constexpr unsigned int shapes[] = {XC_top_left_corner,     XC_top_side,
                                            XC_top_right_corner,    XC_right_side,
                                            XC_bottom_right_corner, XC_bottom_side,
                                            XC_bottom_left_corner,  XC_left_side};
  if (edgeCursors[i] == 0) edgeCursors[i] = XCreateFontCursor(dpy, shapes[i]);
  XDefineCursor(dpy, xwin, edgeCursors[i]);
}

void glfwWindowHost::ReleaseCursors() {
  Display* dpy = glfwGetX11Display();
  for (unsigned long& c : edgeCursors) {
    if (c != 0 && dpy != nullptr) XFreeCursor(dpy, c);
    c = 0;
  }
}

void glfwWindowHost::restoreForMove(double pointerX, double pointerY) {
  int posX = 0, posY = 0, oldW = 0, oldH = 0, newW = 0, newH = 0;
  glfwGetWindowPos(window, &posX, &posY);
  glfwGetWindowSize(window, &oldW, &oldH);
  glfwRestoreWindow(window);
  // The window manager restores asynchronously: its new size comes with the configure event it
  // sends, which a busy machine may deliver late. Each look at the size reads what has arrived.
  waitForXEvent(glfwGetX11Display(), xClock::now() + kRestoreWait, [&] {
    glfwGetWindowSize(window, &newW, &newH);
    return newW != oldW || newH != oldH;
  });
  double grabX = pointerX;
  if (oldW > 0 && newW > 0) grabX = pointerX * newW / oldW;
  const int gx = std::clamp(static_cast<int>(std::trunc(grabX)), 0, std::max(newW, 0));
  glfwSetWindowPos(window, posX + static_cast<int>(std::trunc(pointerX)) - gx, posY);
  dragMouseX = gx;
  dragMouseY = pointerY;
}

void glfwWindowHost::updateFrame(const input::Mouse& mouse) {
  if (resizing != ResizeEdge::NoEdge && window != nullptr) {
    // Read live, as for a drag: the window moves under the pointer on the top and left edges.
    const auto [px, py] = rootPointer(window);
    const auto r = resizedRect(resizing, resizeStart, px - resizePointerX, py - resizePointerY,
                               minW, minH);
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(window, &x, &y);
    glfwGetWindowSize(window, &w, &h);
    if (r[0] != x || r[1] != y) glfwSetWindowPos(window, r[0], r[1]);
    if (r[2] != w || r[3] != h) glfwSetWindowSize(window, r[2], r[3]);
    return;
  }
  if (!dragging || window == nullptr) return;
  if (!mouse.Down) {
    dragging = false;
    return;
  }
  // The pointer is read live: X reports no motion when the window moves under a still pointer,
  // so the record's position would lag one move behind and the window would run away.
  double px = 0, py = 0;
  glfwGetCursorPos(window, &px, &py);
  int x = 0, y = 0;
  glfwGetWindowPos(window, &x, &y);
  const int dx = static_cast<int>(std::trunc(px - dragMouseX));
  const int dy = static_cast<int>(std::trunc(py - dragMouseY));
  if (dx != 0 || dy != 0) glfwSetWindowPos(window, x + dx, y + dy);
}

}  // namespace zelk
