#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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
// pixels, and the resident memory after 5 s of idling, with where that memory lies (the GL
// driver, the executable, other libraries, private memory). Each launch gets a fresh home folder,
// so the driver's shader cache starts empty, as on a first start.
// Needs a display (run under xvfb-run); without one the benchmark is skipped.

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned long kRootColour = 0xFF00FF;  // what an undrawn window shows
constexpr auto kIdle = std::chrono::seconds(5);
constexpr auto kGiveUp = std::chrono::seconds(30);

// Resident memory after the idle wait, by where it lies.
struct residentParts {
  double rendererMiB = 0;   // the GL driver: Mesa, LLVM and the GL dispatch libraries
  double programMiB = 0;    // the executable's own pages
  double librariesMiB = 0;  // every other shared library
  double anonymousMiB = 0;  // heap, thread stacks and other private memory
  std::vector<std::pair<double, std::string>> libraries;  // the largest libraries, MiB first
};

struct launch {
  double mappedMs = 0;
  double drawnMs = 0;
  double rssMiB = 0;
  int threads = 0;
  residentParts parts;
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

bool rendererLibrary(const std::string& path) {
  for (const char* name : {"libLLVM", "dri/", "libGL", "libglapi", "libgallium", "libOpenGL",
                           "libEGL", "libz3", "libdrm", "libxcb-glx", "libxshmfence"}) {
    if (path.find(name) != std::string::npos) return true;
  }
  return false;
}

// Sums the Rss lines of /proc/pid/smaps by mapping.
residentParts residentByMapping(pid_t pid, const std::string& program) {
  residentParts out;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, double> perLibrary;
  std::string line, mapping;
  while (std::getline(smaps, line)) {
    if (line.empty()) continue;
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') != std::string::npos &&
        line.find(':') > line.find(' ')) {
      // "start-end perms offset dev inode   path": the path is the sixth field, if any.
      std::istringstream fields(line);
      std::string f;
      for (int i = 0; i < 5; ++i) fields >> f;
      std::getline(fields, mapping);
      mapping.erase(0, mapping.find_first_not_of(' '));
      continue;
    }
    if (line.rfind("Rss:", 0) != 0) continue;
    const double mib = std::strtod(line.c_str() + 4, nullptr) / 1024.0;
    if (mapping.empty() || mapping[0] == '[' || mapping.rfind("/SYSV", 0) == 0 ||
        mapping.rfind("/memfd:", 0) == 0 || mapping.rfind("/dev/", 0) == 0) {
      out.anonymousMiB += mib;
    } else if (mapping == program) {
      out.programMiB += mib;
    } else if (rendererLibrary(mapping)) {
      out.rendererMiB += mib;
    } else {
      out.librariesMiB += mib;
      perLibrary[mapping.substr(mapping.rfind('/') + 1)] += mib;
    }
  }
  for (const auto& [name, mib] : perLibrary) out.libraries.emplace_back(mib, name);
  std::sort(out.libraries.rbegin(), out.libraries.rend());
  if (out.libraries.size() > 12) out.libraries.resize(12);
  return out;
}

int threadCount(pid_t pid) {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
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
  out.threads = threadCount(child->Pid());
  out.parts = residentByMapping(child->Pid(), program);
  child->Signal(SIGTERM);
  return out;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The launches of one program over the runs, next to the floor's of the same run.
struct series {
  std::vector<double> drawnDelta, mappedDelta, rssDelta, drawn, rss, threads;
  std::vector<residentParts> parts;

  void Add(const launch& l, const launch& floor) {
    drawnDelta.push_back(l.drawnMs - floor.drawnMs);
    mappedDelta.push_back(l.mappedMs - floor.mappedMs);
    rssDelta.push_back(l.rssMiB - floor.rssMiB);
    drawn.push_back(l.drawnMs);
    rss.push_back(l.rssMiB);
    threads.push_back(l.threads);
    parts.push_back(l.parts);
  }
};

// The resident memory of each program by where it lies, the medians over the runs, and the
// largest shared libraries of the program's last run: what remains beyond the floors.
void printBreakdown(const std::vector<std::pair<std::string, const series*>>& rows) {
  std::fprintf(stderr, "%-16s %9s %9s %9s %9s %9s %8s\n", "resident MiB", "total", "renderer",
               "program", "libraries", "anonymous", "threads");
  for (const auto& [name, s] : rows) {
    auto part = [&](double residentParts::*field) {
      std::vector<double> v;
      for (const auto& p : s->parts) v.push_back(p.*field);
      return median(v);
    };
    std::fprintf(stderr, "%-16s %9.1f %9.1f %9.1f %9.1f %9.1f %8.0f\n", name.c_str(),
                 median(s->rss), part(&residentParts::rendererMiB),
                 part(&residentParts::programMiB), part(&residentParts::librariesMiB),
                 part(&residentParts::anonymousMiB), median(s->threads));
  }
  const series* program = rows.back().second;
  if (program->parts.empty()) return;
  std::fprintf(stderr, "largest libraries of %s (MiB):", rows.back().first.c_str());
  for (const auto& [mib, name] : program->parts.back().libraries) {
    std::fprintf(stderr, " %s %.1f,", name.c_str(), mib);
  }
  std::fprintf(stderr, "\n");
}

// Each run launches the bare window (the floor), the toolkit's renderer drawing one frame with
// the program's shaders (the renderer's floor), the toolkit's demo and the program, in turn on
// the same display. Counters are medians over the runs: the program's first pixels and idle
// resident memory beyond the bare window (drawn_delta_ms, rss_delta_MiB), and the same for the
// renderer's floor and the demo, so what the software renderer costs is seen apart from ours.
void BM_LaunchBesideFloor(benchmark::State& state) {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    state.SkipWithError("no display");
    return;
  }
  // An undrawn window shows the root's colour, which no program here draws across a row.
  Window root = DefaultRootWindow(dpy);
  XSetWindowBackground(dpy, root, kRootColour);
  XClearWindow(dpy, root);
  XSync(dpy, False);
  series floors, rendererFloor, demo, app;
  for (auto _ : state) {
    launch floor = measure(dpy, TAVLEN_BARE_WINDOW);
    launch shaders = measure(dpy, TAVLEN_RENDERER_WINDOW);
    launch toolkit = measure(dpy, TAVLEN_DEMO);
    launch program = measure(dpy, TAVLEN_PROGRAM);
    for (const launch* l : {&floor, &shaders, &toolkit, &program}) {
      if (!l->failure.empty()) {
        state.SkipWithError(l->failure.c_str());
        XCloseDisplay(dpy);
        return;
      }
    }
    state.SetIterationTime(program.drawnMs / 1000);
    floors.Add(floor, launch{});
    rendererFloor.Add(shaders, floor);
    demo.Add(toolkit, floor);
    app.Add(program, floor);
  }
  state.counters["floor_drawn_ms"] = median(floors.drawn);
  state.counters["floor_rss_MiB"] = median(floors.rss);
  state.counters["mapped_delta_ms"] = median(app.mappedDelta);
  state.counters["drawn_delta_ms"] = median(app.drawnDelta);
  state.counters["rss_delta_MiB"] = median(app.rssDelta);
  state.counters["renderer_drawn_delta_ms"] = median(rendererFloor.drawnDelta);
  state.counters["renderer_rss_delta_MiB"] = median(rendererFloor.rssDelta);
  state.counters["demo_drawn_delta_ms"] = median(demo.drawnDelta);
  state.counters["demo_rss_delta_MiB"] = median(demo.rssDelta);
  printBreakdown({{"bare window", &floors},
                  {"renderer floor", &rendererFloor},
                  {"toolkit demo", &demo},
                  {"tavlen", &app}});
  XCloseDisplay(dpy);
}
BENCHMARK(BM_LaunchBesideFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
