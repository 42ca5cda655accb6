#pragma once

// Test code only: an X server of a test's own (Xvfb), with openbox when asked.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/file.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xlib.h>

namespace zelk {

// An X server of the test's own (and a window manager when asked), so that clipboard owners and
// window-manager behaviour never meet other tests' windows. Both end by pid with the fixture.
class privateDisplay {
 public:
  // The screen is width x height pixels.
  static std::optional<privateDisplay> Start(bool windowManager, int width = 1280,
                                             int height = 1024) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Xvfb's own messages go to a file, read only when it fails: a pipe left unread could fill
    // and stop the server, and on the test's standard error every start would print the display
    // numbers it found taken.
    char errPath[] = "/tmp/tavlen-xvfb-XXXXXX";
    const int errFd = mkstemp(errPath);
    if (errFd < 0) return failed("no file for Xvfb's messages", "");
    close(errFd);
    struct unlinkAtEnd {
      const char* path;
      ~unlinkAtEnd() { unlink(path); }
    } unlinkErr{errPath};
    auto xvfb = base::Child::Start(
        base::Command("sh", {"-c", "exec Xvfb \"$@\" 2>\"$0\"", errPath, "-displayfd", "1",
                             "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}),
        base::Child::Pipes{});
    if (!xvfb) return failed("Xvfb did not start: " + xvfb.error().Message(), "");
    // Xvfb writes the display number it took, then a line break, or ends its output when it
    // fails. Waited for without a limit: on a loaded machine its start may take very long.
    std::string number;
    while (number.find('\n') == std::string::npos) {
      pollfd p{xvfb->StdoutFd(), POLLIN, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) break;
      char buf[32];
      const ssize_t n = read(xvfb->StdoutFd(), buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      number.append(buf, static_cast<size_t>(n));
    }
    if (number.find('\n') == std::string::npos) {
      xvfb->Wait();
      return failed(
          "Xvfb ended before it took a display (" + base::ExitText(xvfb->RawStatus()) + ")",
          errPath);
    }
    privateDisplay d;
    d.name = ":" + std::string(base::TrimSpace(number));
    d.xvfb.emplace(std::move(*xvfb));
    if (windowManager) {
      base::Command wm("openbox", {"--sm-disable"});
      wm.env = {"DISPLAY=" + d.name};
      auto started = base::Child::Start(wm, base::Child::Pipes{.stdout_pipe = false});
      if (!started) return failed("openbox did not start: " + started.error().Message(), "");
      d.wm.emplace(std::move(*started));
      // Ready once it announces what it supports on the root window: each change of the root's
      // properties is looked at, until that one or the window manager's end.
      Display* dpy = XOpenDisplay(d.name.c_str());
      if (dpy == nullptr) return failed("display " + d.name + " could not be opened", "");
      const ::Window root = DefaultRootWindow(dpy);
      XSelectInput(dpy, root, PropertyChangeMask);  // before the first look: no change is missed
      const Atom supported = XInternAtom(dpy, "_NET_SUPPORTED", False);
      auto announced = [&] {
        bool found = false;
        int n = 0;
        Atom* props = XListProperties(dpy, root, &n);
        for (int k = 0; k < n; k++) found |= props[k] == supported;
        if (props) XFree(props);
        return found;
      };
      bool ready = announced();
      while (!ready && !d.wm->TryWait()) {
        if (XPending(dpy) == 0) {
          // The period only notices a window manager that ended without announcing anything.
          pollfd p{ConnectionNumber(dpy), POLLIN, 0};
          poll(&p, 1, 200);
        }
        while (XPending(dpy) > 0) {
          XEvent event;
          XNextEvent(dpy, &event);
        }
        ready = announced();
      }
      XCloseDisplay(dpy);
      if (!ready) {
        return failed(
            "openbox ended before it announced itself (" + base::ExitText(d.wm->RawStatus()) + ")",
            "");
      }
    }
    return d;
  }
  std::string name;
  std::optional<base::Child> xvfb;
  std::optional<base::Child> wm;

 private:
  // A start that failed says why on standard error, beside the test's own failure.
  static std::optional<privateDisplay> failed(const std::string& why, const char* messages) {
    std::string text = "private X server: " + why + "\n";
    if (messages[0] != '\0') {
      if (auto got = base::ReadFile(messages); got && !got->empty()) {
        text += "Xvfb said:\n" + got->substr(got->size() > 4000 ? got->size() - 4000 : 0);
      }
    }
    fputs(text.c_str(), stderr);
    return std::nullopt;
  }
};

// Replaces a property of the root window as another client does (a settings daemon, or
// `xrdb -merge` for RESOURCE_MANAGER, whose Xft.dpi gives the desktop's scale); false when the
// display named by DISPLAY cannot be opened.
inline bool setRootProperty(const char* name, const std::string& value) {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return false;
  XChangeProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, name, False),
                  XInternAtom(dpy, "STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value.data()),
                  static_cast<int>(value.size()));
  XCloseDisplay(dpy);
  return true;
}

// DISPLAY names another X server while it lives; the old value comes back after.
class displayEnv {
 public:
  explicit displayEnv(const std::string& name) {
    if (const char* old = std::getenv("DISPLAY")) saved_ = old;
    setenv("DISPLAY", name.c_str(), 1);
  }
  ~displayEnv() {
    if (saved_) {
      setenv("DISPLAY", saved_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  displayEnv(const displayEnv&) = delete;
  displayEnv& operator=(const displayEnv&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace zelk
