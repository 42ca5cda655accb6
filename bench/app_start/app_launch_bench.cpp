#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "base/process.hpp"

// After our headers: Xlib defines Status as a macro.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

// The program as a user starts it, beside the floor of a bare window made and cleared the same
// way, in the same run on the same display: time to the window being mapped, to its first drawn
// pixels, and the resident memory after 5 s of idling. Each launch gets a fresh home folder.
// Needs a display (run under xvfb-run); without one the benchmark is skipped.

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned long kRootColour = 0xFF00FF;  // what an undrawn window shows
constexpr auto kIdle = std::chrono::seconds(5);
constexpr auto kGiveUp = std::chrono::seconds(30);

struct launch {
  double mappedMs = 0;
  double drawnMs = 0;
  double rssMiB = 0;
  std::string failure;
};

std::optional<long> windowPID(Display* dpy, Window w) {
  static Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  std::optional<long> pid;
  if (type == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<long*>(data);
  XFree(data);
  return pid;
}

// The top-level window of the process, if it has one yet.
std::optional<Window> findWindow(Display* dpy, pid_t pid) {
  Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < n && !found; ++i) {
    if (windowPID(dpy, children[i]) == pid) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

bool viewable(Display* dpy, Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

// Whether the window's middle row shows anything but the root's colour.
bool drawn(Display* dpy, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a) || a.width <= 0 || a.height <= 0) return false;
  XImage* img = XGetImage(dpy, w, 0, a.height / 2, a.width, 1, AllPlanes, ZPixmap);
  if (img == nullptr) return false;
  int other = 0;
  for (int x = 0; x < a.width; ++x) {
    if ((XGetPixel(img, x, 0) & 0xFFFFFF) != kRootColour) ++other;
  }
  XDestroyImage(img);
  return other > a.width / 2;
}

double rssMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

launch measure(Display* dpy, const std::string& program) {
  launch out;
  auto home = base::TempDir::Make("launch-home");
  if (!home) {
    out.failure = home.error().Message();
    return out;
  }
  const std::string h = home->path();
  base::Command cmd(program);
  cmd.env = {"HOME=" + h, "XDG_CONFIG_HOME=" + h + "/.config",
             "XDG_DATA_HOME=" + h + "/.local/share", "XDG_CACHE_HOME=" + h + "/.cache",
             "XDG_STATE_HOME=" + h + "/.local/state"};
  auto t0 = Clock::now();
  auto child = base::Child::Start(cmd, base::Child::Pipes{.stdout_pipe = false});
  if (!child) {
    out.failure = child.error().Message();
    return out;
  }
  std::optional<Window> w;
  while (Clock::now() - t0 < kGiveUp) {
    if (!w) w = findWindow(dpy, child->Pid());
    if (w && out.mappedMs == 0 && viewable(dpy, *w)) out.mappedMs = msSince(t0);
    if (w && out.mappedMs > 0 && drawn(dpy, *w)) {
      out.drawnMs = msSince(t0);
      break;
    }
    if (child->TryWait()) {
      out.failure = program + " ended before it drew";
      return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (out.drawnMs == 0) {
    out.failure = program + " drew nothing within 30 s";
    return out;
  }
  std::this_thread::sleep_for(kIdle);
  out.rssMiB = rssMiB(child->Pid());
  child->Signal(SIGTERM);
  return out;
}

void BM_LaunchBesideFloor(benchmark::State& state) {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    state.SkipWithError("no display");
    return;
  }
  // An undrawn window shows the root's colour, which neither program draws across a row.
  Window root = DefaultRootWindow(dpy);
  XSetWindowBackground(dpy, root, kRootColour);
  XClearWindow(dpy, root);
  XSync(dpy, False);
  auto avg = [](double v) { return benchmark::Counter(v, benchmark::Counter::kAvgIterations); };
  double floorMapped = 0, floorDrawn = 0, floorRSS = 0, appMapped = 0, appDrawn = 0, appRSS = 0;
  for (auto _ : state) {
    launch floor = measure(dpy, TAVLEN_BARE_WINDOW);
    launch app = measure(dpy, TAVLEN_PROGRAM);
    for (const launch* l : {&floor, &app}) {
      if (!l->failure.empty()) {
        state.SkipWithError(l->failure.c_str());
        XCloseDisplay(dpy);
        return;
      }
    }
    state.SetIterationTime(app.drawnMs / 1000);
    floorMapped += floor.mappedMs, floorDrawn += floor.drawnMs, floorRSS += floor.rssMiB;
    appMapped += app.mappedMs, appDrawn += app.drawnMs, appRSS += app.rssMiB;
  }
  state.counters["floor_mapped_ms"] = avg(floorMapped);
  state.counters["floor_drawn_ms"] = avg(floorDrawn);
  state.counters["floor_rss_MiB"] = avg(floorRSS);
  state.counters["mapped_delta_ms"] = avg(appMapped - floorMapped);
  state.counters["drawn_delta_ms"] = avg(appDrawn - floorDrawn);
  state.counters["rss_delta_MiB"] = avg(appRSS - floorRSS);
  XCloseDisplay(dpy);
}
BENCHMARK(BM_LaunchBesideFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
