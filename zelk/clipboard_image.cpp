#include "zelk/clipboard_image.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "zelk/glfw_x11.hpp"
#include "zelk/render/image_decode.hpp"
#include "zelk/x_wait.hpp"

namespace zelk {
namespace {

using Clock = std::chrono::steady_clock;

std::optional<std::string> encodePNG(const uint8_t* rgba, uint32_t w, uint32_t h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr) || size == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba, 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// ---- X11 selection -----------------------------------------------------------------------------

class connection {
 public:
  explicit connection(std::string_view name) {
    const std::string n(name);
    dpy = XOpenDisplay(n.empty() ? nullptr : n.c_str());
  }
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;
  connection(connection&& o) noexcept : dpy(std::exchange(o.dpy, nullptr)), win(o.win) {}
  connection& operator=(connection&&) = delete;
  ~connection() {
    if (dpy == nullptr) return;
    if (win != 0) XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
  }
  Display* dpy = nullptr;
  Window win = 0;
};

// Waits for an event the predicate accepts, until the deadline. The connection is the read's own:
// other events are dropped, so a trickle of pieces does not grow the queue that each look scans.
bool waitFor(Display* dpy, Clock::time_point deadline, const std::function<bool(XEvent&)>& want,
             XEvent& ev) {
  return waitForXEvent(dpy, deadline, [&] {
    while (XPending(dpy) > 0) {
      XNextEvent(dpy, &ev);
      if (want(ev)) return true;
    }
    return false;
  });
}

// Reads and deletes the property. Nothing when it is missing, not 8-bit data (other than INCR's
// size), or longer than the room left.
struct property {
  Atom type = None;
  std::string bytes;
  bool ok = false;
  bool tooLarge = false;
};

property takeProperty(Display* dpy, Window win, Atom prop, Atom incr, size_t room) {
  property p;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // Lengths are in 32-bit units; one more than the room tells an oversized value apart.
  const long units = static_cast<long>(std::min<size_t>(room / 4 + 1, LONG_MAX / 4));
  if (XGetWindowProperty(dpy, win, prop, 0, units, True, AnyPropertyType, &type, &format, &items,
                         &after, &data) != Success) {
    return p;
  }
  p.type = type;
  if (type == None) {
    if (data) XFree(data);
    return p;
  }
  size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
  if (format == 8) {
    if (after > 0 || items > room) {
      p.tooLarge = true;
    } else {
      p.bytes.assign(reinterpret_cast<const char*>(data), items);
      p.ok = true;
    }
  } else if (type == incr) {
    // INCR: a lower bound of the size as one 32-bit value, which some owners leave out.
    if (format == 32 && items >= 1) p.bytes.assign(reinterpret_cast<const char*>(data), unit);
    p.ok = true;
  }
  if (data) XFree(data);
  return p;
}

// When a read gives up: after the owner's silence, counted afresh from each answer it sends (a
// busy owner's large value comes in many pieces, each late), or at the end of the whole read.
struct patience {
  base::Duration silence;
  Clock::time_point end;
  Clock::time_point nextAnswerBy() const { return std::min(Clock::now() + silence, end); }
};

// One target of the CLIPBOARD: its bytes, or nothing.
std::optional<std::string> convert(connection& c, Atom target, const patience& wait,
                                   size_t maxBytes, bool& gaveUp,
                                   const char* propName = "TAVLEN_CLIPBOARD_IMAGE") {
  Display* dpy = c.dpy;
  const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
  const Atom prop = XInternAtom(dpy, propName, False);
  const Atom incr = XInternAtom(dpy, "INCR", False);
  XDeleteProperty(dpy, c.win, prop);
  XConvertSelection(dpy, clipboard, target, prop, c.win, CurrentTime);
  XFlush(dpy);
  XEvent ev;
  const Window win = c.win;
  if (!waitFor(
          dpy, wait.nextAnswerBy(),
          [&](XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == win &&
                   e.xselection.selection == clipboard;
          },
          ev)) {
    gaveUp = true;
    return std::nullopt;
  }
  if (ev.xselection.property == None) return std::nullopt;  // the owner has no such target
  property first = takeProperty(dpy, win, prop, incr, maxBytes);
  if (!first.ok) return std::nullopt;
  // Some owners answer any target with what they hold: the type says what it is.
  if (first.type != incr) {
    if (first.type != target) return std::nullopt;
    return std::move(first.bytes);
  }

  // INCR: the owner sends pieces, each after we delete the last; an empty piece ends it.
  if (first.bytes.size() == sizeof(long)) {
    long hint = 0;
    std::memcpy(&hint, first.bytes.data(), sizeof hint);
    if (hint < 0 || static_cast<unsigned long>(hint) > maxBytes) return std::nullopt;
  }
  XFlush(dpy);
  std::string out;
  for (;;) {
    if (!waitFor(
            dpy, wait.nextAnswerBy(),
            [&](XEvent& e) {
              return e.type == PropertyNotify && e.xproperty.window == win &&
                     e.xproperty.atom == prop && e.xproperty.state == PropertyNewValue;
            },
            ev)) {
      gaveUp = true;
      return std::nullopt;
    }
    property piece = takeProperty(dpy, win, prop, incr, maxBytes - out.size());
    XFlush(dpy);
    if (piece.type == target && piece.ok && piece.bytes.empty()) break;
    if (!piece.ok || piece.type != target) return std::nullopt;
    out += piece.bytes;
  }
  return out;
}

// A connection and an unmapped window of our own for reading the CLIPBOARD; nothing when there
// is no display or no owner.
std::optional<connection> openReader(std::string_view display) {
  std::optional<connection> c(std::in_place, display);
  if (c->dpy == nullptr) return std::nullopt;
  Display* dpy = c->dpy;
  if (XGetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False)) == None) return std::nullopt;
  c->win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(dpy, c->win, PropertyChangeMask);
  return c;
}

std::string latin1ToUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> readClipboardText(std::string_view display,
                                             const ClipboardTextLimits& limits) {
  const patience wait{limits.Timeout, Clock::now() + limits.Whole};
  std::optional<connection> c = openReader(display);
  if (!c) return std::nullopt;
  Display* dpy = c->dpy;
  const char* prop = "TAVLEN_CLIPBOARD_TEXT";
  bool gaveUp = false;
  auto utf8 =
      convert(*c, XInternAtom(dpy, "UTF8_STRING", False), wait, limits.MaxBytes, gaveUp, prop);
  if (utf8 || gaveUp) return utf8;
  auto latin1 = convert(*c, XA_STRING, wait, limits.MaxBytes, gaveUp, prop);
  if (!latin1) return std::nullopt;
  return latin1ToUTF8(*latin1);
}

unsigned long glfwClipboardOwner() {
  Display* dpy = glfwGetX11Display();
  if (dpy == nullptr) return 0;
  return XGetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False));
}

std::string glfwDisplayName() {
  Display* dpy = glfwGetX11Display();
  if (dpy == nullptr) return {};
  const char* name = DisplayString(dpy);
  return name == nullptr ? std::string() : std::string(name);
}

std::optional<std::string> tiffToPNG(std::string_view tiff, uint32_t maxSide) {
  const render::DecodeLimits limits{maxSide, std::numeric_limits<int64_t>::max()};
  base::Result<render::RGBAImage> img = render::DecodeTIFF(tiff, limits);
  if (!img) return std::nullopt;
  return encodePNG(img->Pix.data(), static_cast<uint32_t>(img->W), static_cast<uint32_t>(img->H));
}

std::optional<std::string> readClipboardImage(std::string_view display,
                                              const ClipboardImageLimits& limits) {
  const patience wait{limits.Timeout, Clock::now() + limits.Whole};
  std::optional<connection> reader = openReader(display);
  if (!reader) return std::nullopt;
  connection& c = *reader;
  Display* dpy = c.dpy;

  bool gaveUp = false;
  auto png = convert(c, XInternAtom(dpy, "image/png", False), wait, limits.MaxBytes, gaveUp);
  if (png && !png->empty()) return png;
  if (gaveUp) return std::nullopt;
  auto tiff = convert(c, XInternAtom(dpy, "image/tiff", False), wait, limits.MaxBytes, gaveUp);
  if (!tiff || tiff->empty()) return std::nullopt;
  return tiffToPNG(*tiff, limits.MaxSide);
}

}  // namespace zelk
