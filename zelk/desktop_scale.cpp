#include "zelk/desktop_scale.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <string>

#include "zelk/glfw_x11.hpp"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlibint.h>
#include <X11/Xresource.h>

namespace zelk {
namespace {

// A resource database larger than this is read only this far: real ones are a few kilobytes, and
// a hostile root property must not cost a copy of unbounded size.
constexpr long kMaxResourceLongs = 1L << 20;  // 4 MB

// Xlib converts events without a hook for user data, so the watch's state is the process's: one
// display, its root window, the converter it replaced, and whether the resources were replaced.
// The flag is set inside Xlib's event reading, on whichever thread reads the connection.
struct watchState {
  Display* display = nullptr;
  ::Window root = 0;
  Bool (*previous)(Display*, XEvent*, xEvent*) = nullptr;
  std::atomic<bool> resourcesChanged{false};
};
watchState& state() {
  static watchState s;
  return s;
}

// Runs for every PropertyNotify the connection reads, before GLFW sees it (and drops it: the root
// is not one of its windows). Only notes the change; Xlib may not be called from here.
Bool noteProperty(Display* display, XEvent* event, xEvent* wire) {
  watchState& s = state();
  const Bool kept = s.previous != nullptr ? s.previous(display, event, wire) : False;
  if (kept && display == s.display && event->type == PropertyNotify &&
      event->xproperty.window == s.root && event->xproperty.atom == XA_RESOURCE_MANAGER) {
    s.resourcesChanged.store(true);
  }
  return kept;
}

// The root window's resource database as the server holds it now. Not XResourceManagerString:
// Xlib keeps the text it read when the display opened.
std::string readResources(Display* display, ::Window root) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(display, root, XA_RESOURCE_MANAGER, 0, kMaxResourceLongs, False,
                         AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 8) {
    text.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return text;
}

}  // namespace

float saneContentScale(float scale) {
  if (!std::isfinite(scale) || scale <= 0) return 1;
  return std::clamp(scale, kMinContentScale, kMaxContentScale);
}

float contentScaleOfResources(std::string_view resources) {
  XrmInitialize();
  // The parser reads up to a NUL: what follows one is not part of the database.
  const std::string text(resources.substr(0, resources.find('\0')));
  XrmDatabase db = XrmGetStringDatabase(text.c_str());
  if (db == nullptr) return 1;
  float scale = 1;
  char* type = nullptr;
  XrmValue value{};
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && type != nullptr &&
      std::string_view(type) == "String" && value.addr != nullptr) {
    const std::string_view v(value.addr);
    const size_t first = v.find_first_not_of(" \t");
    const size_t start = first == std::string_view::npos ? v.size() : first;
    double dpi = 0;
    // Not a number: as if none were set.
    if (std::from_chars(v.data() + start, v.data() + v.size(), dpi).ec == std::errc()) {
      scale = saneContentScale(static_cast<float>(dpi / 96));
    }
  }
  XrmDestroyDatabase(db);
  return scale;
}

std::unique_ptr<desktopScaleWatch> desktopScaleWatch::Start() {
  Display* display = glfwGetX11Display();
  if (display == nullptr) return nullptr;
  watchState& s = state();
  s.display = display;
  s.root = DefaultRootWindow(display);
  s.resourcesChanged.store(true);
  auto previous = XESetWireToEvent(display, PropertyNotify, noteProperty);
  // Started again without an end between: calling ourselves would never return.
  if (previous != noteProperty) s.previous = previous;
  // Added to what this connection already selects on the root, which stays.
  XWindowAttributes attrs{};
  const long selected =
      XGetWindowAttributes(display, s.root, &attrs) != 0 ? attrs.your_event_mask : 0;
  XSelectInput(display, s.root, selected | PropertyChangeMask);
  XFlush(display);
  return std::unique_ptr<desktopScaleWatch>(new desktopScaleWatch());
}

desktopScaleWatch::~desktopScaleWatch() {
  watchState& s = state();
  if (s.display == nullptr) return;
  XESetWireToEvent(s.display, PropertyNotify, s.previous);
  s.display = nullptr;
  s.previous = nullptr;
}

std::optional<float> desktopScaleWatch::TakeChange() {
  watchState& s = state();
  if (s.display == nullptr || !s.resourcesChanged.exchange(false)) return std::nullopt;
  return contentScaleOfResources(readResources(s.display, s.root));
}

}  // namespace zelk
