#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "base/process.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/grpc_request.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/websocket_request.hpp"
#include "internal/domain/workspace.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/repository/filesystem.hpp"
#include "internal/repository/yaml_file.hpp"
#include "tests/support/held_port.hpp"
#include "tests/support/silent_listener.hpp"
#include "tests/support/stalled_ws_peer.hpp"
#include "tests/support/test_servers.hpp"
// Last: Xlib's macros (None, Status, Bool) would clash with the headers above.
#include "zelk/x_test_display.hpp"
// After Xlib.h, which it needs: XDestroyImage.
#include <X11/Xutil.h>

namespace tavlen::entry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kProgram = TAVLEN_BINARY_DIR "/app/tavlen";

// A temporary HOME with the XDG folders under it, removed afterwards.
struct tempHome {
  tempHome() {
    std::string tmpl = (fs::temp_directory_path() / "tavlen-entry-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path = tmpl;
  }
  ~tempHome() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::vector<std::string> env() const {
    return {"HOME=" + path, "XDG_CONFIG_HOME=" + path + "/.config",
            "XDG_DATA_HOME=" + path + "/.local/share", "TAVLEN_GIT_ASKPASS="};
  }
  std::string path;
};

// The program's run to its end, however long a loaded machine takes for it.
base::ProcessResult run(std::vector<std::string> args, std::vector<std::string> env) {
  base::Command cmd(kProgram, std::move(args));
  cmd.env = std::move(env);
  auto r = base::RunCommand(base::Context::Background(), cmd);
  EXPECT_TRUE(r) << (r ? "" : r.error().Message());
  return r ? *r : base::ProcessResult{};
}

const std::string kUsage = "  -pprof\n    \tenable pprof\n";

TEST(FlagsProcessTest, ExitCodesAndTexts) {
  tempHome home;
  base::ProcessResult bad = run({"-x"}, home.env());
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.err, "flag provided but not defined: -x\nUsage of " + kProgram + ":\n" + kUsage);
  base::ProcessResult value = run({"-pprof=x"}, home.env());
  EXPECT_EQ(value.code, 2);
  EXPECT_EQ(value.err.rfind("invalid boolean value \"x\" for -pprof: parse error\n", 0), 0u)
      << value.err;
  base::ProcessResult help = run({"-h"}, home.env());
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.err, "Usage of " + kProgram + ":\n" + kUsage);
  // Nothing of the configuration is touched by a command line that ends the program.
  EXPECT_FALSE(fs::exists(home.path + "/.config"));
  EXPECT_FALSE(fs::exists(home.path + "/.local"));
}

TEST(FlagsProcessTest, AskPassRoleParsesNoFlags) {
  tempHome home;
  std::vector<std::string> env = home.env();
  env.push_back("TAVLEN_GIT_ASKPASS=1");
  env.push_back("DISPLAY=");
  base::ProcessResult r = run({"-pprof"}, env);
  // The askpass answer for an unknown prompt, not a flag error or a window.
  EXPECT_NE(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("flag provided"), std::string::npos);
  EXPECT_EQ(r.err.find("zelk:"), std::string::npos);
  EXPECT_FALSE(fs::exists(home.path + "/.local"));
}

// Only the exact value "1" makes the program git's askpass helper; any other value starts the
// window (here: no display, so the window's own error and exit 1).
TEST(FlagsProcessTest, OtherAskPassValuesStartTheWindow) {
  for (const char* value : {"true", "01", "1 ", ""}) {
    SCOPED_TRACE(std::string("TAVLEN_GIT_ASKPASS=") + value);
    tempHome home;
    std::vector<std::string> env = home.env();
    env.push_back(std::string("TAVLEN_GIT_ASKPASS=") + value);
    env.push_back("DISPLAY=");
    env.push_back("WAYLAND_DISPLAY=");
    base::ProcessResult r = run({"-pprof=false"}, env);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(" zelk: "), std::string::npos) << r.err;
  }
}

TEST(EntryGui, NoDisplayExitsOneWithALogLine) {
  tempHome home;
  std::vector<std::string> env = home.env();
  env.push_back("DISPLAY=");
  env.push_back("WAYLAND_DISPLAY=");
  base::ProcessResult r = run({}, env);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(
      std::regex_search(r.err, std::regex(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d zelk: [^\n]+\n$)")))
      << r.err;
  EXPECT_FALSE(fs::exists(home.path + "/.config/tavlen"));
  EXPECT_FALSE(fs::exists(home.path + "/.local/share/tavlen"));
}

// Where the workspace select sits in the title row, and its second option once open.
constexpr int kSelectX = 80;
constexpr int kSecondOptionY = 90;

// The tests that drive a real window with the pointer and keys do it on an X server of their
// own: on a shared one, other tests' windows take the focus and lie over the window, and a key
// whose release went astray (another test's window closed on the press) stays down for every
// later test.
struct ownDisplay {
  ownDisplay() : server(zelk::privateDisplay::Start(false)) {
    if (server) env.emplace(server->name);
  }
  std::optional<zelk::privateDisplay> server;
  std::optional<zelk::displayEnv> env;
};

bool canDrive() {
  return base::LookPath("Xvfb") && base::LookPath("xdotool") && base::LookPath("import");
}

// The first line of a command's output, or "" when it failed. The limit only ends a hang: a program
// starting on a loaded machine may take far longer than on a quiet one to show its window.
std::string output(std::vector<std::string> argv) {
  base::Command cmd(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()));
  auto r = base::RunWithTimeout(cmd, 120s);
  if (!r || r->code != 0) return "";
  std::string out = r->out;
  if (auto nl = out.find('\n'); nl != std::string::npos) out.resize(nl);
  return out;
}

// The threads of a process whose names (as `top -H` shows them) are name.
int threadsNamed(int pid, const std::string& name) {
  int n = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "comm");
    std::string comm;
    std::getline(in, comm);
    n += comm == name ? 1 : 0;
  }
  return n;
}

// The program's own window on a display: started with a temporary HOME, found by its process,
// driven by xdotool and photographed with import. Each step waits for what proves it taken: an
// answered _NET_WM_PING means the program's loop has read every event sent before it, and a
// second one that a pass of the loop has run since, so the next key meets what the last one
// opened.
class window {
 public:
  explicit window(const tempHome& home) {
    base::Command cmd(kProgram, {});
    cmd.env = home.env();
    cmd.env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    auto c = base::Child::Start(cmd, {false, false, base::StderrMode::kInherit});
    if (!c) {
      ADD_FAILURE() << c.error().Message();
      return;
    }
    child.emplace(std::move(*c));
    // A loaded machine may take long to map the window: the limit only guards against a hang.
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (id.empty() && std::chrono::steady_clock::now() < end && !child->TryWait()) {
      id = output({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(child->Pid())});
      if (id.empty()) std::this_thread::sleep_for(200ms);
    }
    if (id.empty()) return;
    dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
      ADD_FAILURE() << "cannot open the display";
      id.clear();
      return;
    }
    // A window that went meanwhile makes a request fail: that is an answer, not the test's end.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    xid = std::stoul(id);
    root = DefaultRootWindow(dpy);
    protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ping = XInternAtom(dpy, "_NET_WM_PING", False);
    // The answers to pings come to the root window; the window manager's to the window.
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSelectInput(dpy, xid, StructureNotifyMask);
    // The program's start: the workspace read and the script server's start run beside the
    // window, and keys before their end find no requests or no server.
    if (!raise() || !threadsEnded({"ws-load", "script-start"}) || !placed()) {
      ADD_FAILURE() << "the program did not finish its start";
      id.clear();
      return;
    }
    base::Command g("xdotool", {"getwindowgeometry", "--shell", id});
    auto r = base::RunWithTimeout(g, 120s);
    std::smatch m;
    std::string all = r ? r->out : "";
    if (std::regex_search(all, m, std::regex(R"(X=(\d+))"))) x = std::stoi(m[1]);
    if (std::regex_search(all, m, std::regex(R"(Y=(\d+))"))) y = std::stoi(m[1]);
    if (std::regex_search(all, m, std::regex(R"(WIDTH=(\d+))"))) w = std::stoi(m[1]);
    if (std::regex_search(all, m, std::regex(R"(HEIGHT=(\d+))"))) h = std::stoi(m[1]);
  }
  ~window() {
    if (dpy != nullptr) XCloseDisplay(dpy);
  }
  window(const window&) = delete;
  window& operator=(const window&) = delete;

  // The program has read every event sent to it so far and run a pass of its loop after them.
  // False once it has ended (a quit) or after the guard.
  bool taken() { return answered() && answered(); }
  // Raised and given the keyboard focus, as X reports it; the program has had the news.
  bool raise() {
    output({"xdotool", "windowraise", id});
    // windowfocus gives up after a while of its own on a loaded machine: asked again until X
    // reports the focus. The limit only guards against a hang.
    for (const auto end = std::chrono::steady_clock::now() + 120s; !focused();) {
      if (std::chrono::steady_clock::now() > end || child->TryWait()) return false;
      output({"xdotool", "windowfocus", "--sync", id});
    }
    return taken();
  }
  void keys(const std::string& chord) {
    raise();
    output({"xdotool", "key", "--clearmodifiers", chord});
    taken();
  }
  void type(const std::string& text) {
    raise();
    output({"xdotool", "type", "--delay", "40", text});
    taken();
  }
  // Moves the pointer to a point of the window, and the program has seen it there. still: once
  // nothing moves in the window (a dialog scaling in has its buttons elsewhere); a window busy
  // for as long as the state lasts (a send in flight) never stops moving.
  void point(int px, int py, bool still = true) {
    raise();
    if (still) this->still();
    output({"xdotool", "mousemove", std::to_string(x + px), std::to_string(y + py)});
    taken();
  }
  // A click at a point of the window.
  void click(int px, int py) {
    point(px, py);
    output({"xdotool", "click", "1"});
    taken();
  }
  std::string title() { return output({"xdotool", "getwindowname", id}); }
  // The title once it reads want, or what it reads after a minute: what changes it may run in
  // the background (a request file read), so the title comes when it comes.
  std::string awaitTitle(const std::string& want) {
    std::string now = title();
    for (const auto end = std::chrono::steady_clock::now() + 60s;
         now != want && std::chrono::steady_clock::now() < end; now = title()) {
      std::this_thread::sleep_for(100ms);
    }
    return now;
  }
  // Turns the wheel down over a point of the window.
  void scrollDown(int px, int py, int notches) {
    point(px, py);
    output({"xdotool", "click", "--repeat", std::to_string(notches), "--delay", "50", "5"});
    taken();
  }
  void resize(int width, int height) {
    output({"xdotool", "windowsize", "--sync", id, std::to_string(width), std::to_string(height)});
    w = width;
    h = height;
    taken();
  }
  // The picture of the window. still: taken once a pass of the program's loop leaves it as it
  // was (what the last step changed is drawn, no animation under way); a state whose window
  // moves for as long as it lasts (a tab busy with a send) is taken after one pass.
  std::string shot(const std::string& name, bool still = true) {
    if (still) {
      this->still();
    } else {
      taken();
    }
    fs::create_directories(TAVLEN_BINARY_DIR "/screenshots");
    std::string path = TAVLEN_BINARY_DIR "/screenshots/" + name + ".png";
    output({"import", "-window", id, path});
    EXPECT_TRUE(fs::exists(path)) << path;
    return path;
  }
  // Waits until no thread of the program has one of the names: the work they do (as named for
  // `top -H`) has ended; then a pass of the loop has taken its result. The period only
  // polls; the limit only guards against a hang.
  bool threadsEnded(std::initializer_list<std::string> names) {
    for (const auto end = std::chrono::steady_clock::now() + 120s;;) {
      int running = 0;
      for (const std::string& name : names) running += threadsNamed(child->Pid(), name);
      if (running == 0) return taken();
      if (std::chrono::steady_clock::now() > end || child->TryWait()) return false;
      std::this_thread::sleep_for(20ms);
    }
  }
  // Waits until the program runs a thread of the name.
  bool threadStarted(const std::string& name) {
    for (const auto end = std::chrono::steady_clock::now() + 120s;;) {
      if (threadsNamed(child->Pid(), name) > 0) return true;
      if (std::chrono::steady_clock::now() > end || child->TryWait()) return false;
      std::this_thread::sleep_for(20ms);
    }
  }
  // The title bar's close button, then the exit code.
  std::optional<int> close() {
    click(w - 36, 18);
    auto deadline = std::chrono::steady_clock::now() + 120s;
    std::optional<int> code;
    while (!(code = child->TryWait()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
    }
    return code;
  }

  std::optional<base::Child> child;  // killed with its group if still running
  std::string id;
  int x = 0, y = 0, w = 0, h = 0;

 private:
  // Reads the test's connection until pred holds for an event, the program ends or the guard
  // passes. The period only notices the program's end.
  bool awaitEvent(const std::function<bool(const XEvent&)>& pred) {
    for (const auto end = std::chrono::steady_clock::now() + 120s;;) {
      while (XPending(dpy) > 0) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (pred(e)) return true;
      }
      if (std::chrono::steady_clock::now() > end || child->TryWait()) return false;
      pollfd p{ConnectionNumber(dpy), POLLIN, 0};
      poll(&p, 1, 100);
    }
  }
  // One _NET_WM_PING to the window, answered: the program's loop has read every event that
  // came before it.
  bool answered() {
    if (dpy == nullptr) return false;
    const long stamp = ++pings;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xid;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(ping);
    e.xclient.data.l[1] = stamp;
    e.xclient.data.l[2] = static_cast<long>(xid);
    XSendEvent(dpy, xid, False, NoEventMask, &e);
    XFlush(dpy);
    return awaitEvent([&](const XEvent& got) {
      return got.type == ClientMessage && got.xclient.message_type == protocols &&
             static_cast<Atom>(got.xclient.data.l[0]) == ping && got.xclient.data.l[1] == stamp;
    });
  }
  bool focused() {
    ::Window f = 0;
    int revert = 0;
    XGetInputFocus(dpy, &f, &revert);
    return f == xid;
  }
  // Under a window manager: it has handled what the program asked of it before (a move onto
  // the screen), shown by its answer to a later request that changes nothing, which it must
  // answer with a synthetic ConfigureNotify.
  bool placed() {
    int n = 0;
    Atom* props = XListProperties(dpy, root, &n);
    bool managed = false;
    for (int k = 0; k < n; k++) {
      managed |= props[k] == XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    }
    if (props) XFree(props);
    if (!managed) return true;
    XWindowChanges none{};
    XConfigureWindow(dpy, xid, 0, &none);
    XFlush(dpy);
    return awaitEvent([&](const XEvent& got) {
      return got.type == ConfigureNotify && got.xconfigure.send_event &&
             got.xconfigure.window == xid;
    });
  }
  // The window's pixels as the screen shows them; empty when they cannot be read.
  std::vector<char> pixels() {
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy, xid, &a) == 0) return {};
    int rx = 0, ry = 0;
    ::Window under = 0;
    XTranslateCoordinates(dpy, xid, root, 0, 0, &rx, &ry, &under);
    const int screenW = DisplayWidth(dpy, DefaultScreen(dpy));
    const int screenH = DisplayHeight(dpy, DefaultScreen(dpy));
    const int left = std::max(rx, 0), top = std::max(ry, 0);
    const int right = std::min(rx + a.width, screenW), bottom = std::min(ry + a.height, screenH);
    if (right <= left || bottom <= top) return {};
    XImage* img = XGetImage(dpy, root, left, top, static_cast<unsigned>(right - left),
                            static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    if (img == nullptr) return {};
    std::vector<char> out(img->data, img->data + img->bytes_per_line * img->height);
    XDestroyImage(img);
    return out;
  }
  // Until a pass of the program's loop leaves the window's pixels as they were. A blinking
  // caret may change them during one pass; the next is looked at then.
  bool still() {
    for (const auto end = std::chrono::steady_clock::now() + 120s;;) {
      const std::vector<char> before = pixels();
      if (!taken()) return false;
      if (!before.empty() && before == pixels()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
    }
  }

  Display* dpy = nullptr;  // the test's own connection to the display
  ::Window xid = 0;
  ::Window root = 0;
  Atom protocols = 0, ping = 0;
  long pings = 0;
};

TEST(EntryGui, OpensTheWindowAndClosesWithZero) {
  if (!canDrive()) GTEST_SKIP() << "needs Xvfb, xdotool and imagemagick's import";
  ownDisplay display;
  ASSERT_TRUE(display.server) << "no private X server";
  tempHome home;
  window win(home);
  ASSERT_FALSE(win.id.empty()) << "no window appeared";
  EXPECT_EQ(win.title(), "Tavlen");
  EXPECT_TRUE(fs::exists(win.shot("tavlen-first-window")));

  // The title bar's close button: the rightmost control of the top row.
  std::optional<int> code = win.close();
  ASSERT_TRUE(code.has_value()) << "the close button did not end the program";
  EXPECT_EQ(*code, 0);
  // The start opened the default workspace in the data folder.
  EXPECT_TRUE(fs::exists(home.path + "/.local/share/tavlen/app-state.yaml"));
  EXPECT_TRUE(fs::is_directory(home.path + "/.config/tavlen/Default Workspace"));
}

// Two workspaces: "Alpha" with two collections of four requests, one environment and a file that
// cannot be read, the active one; "Beta" with one collection of four requests and one environment.
void seed(const tempHome& home) {
  prefs::Manager p(
      prefs::Folders{home.path + "/.local/share/tavlen", home.path + "/.config/tavlen"});
  const std::string root = p.GetWorkspacePath();
  auto boot = repository::NewFilesystemV2(root, "seed");
  ASSERT_TRUE(boot);
  struct ws {
    std::string name;
    std::vector<std::pair<std::string, std::vector<std::string>>> collections;
    std::string env;
  };
  const std::vector<ws> all = {
      {"Alpha",
       {{"Users", {"List users", "Get user", "Create user", "Delete user"}},
        {"Orders", {"List orders", "Get order", "Place order", "Cancel order"}}},
       "Dev"},
      {"Beta", {{"Billing", {"List invoices", "Get invoice", "Pay invoice", "Refund"}}}, "Prod"},
  };
  std::string alphaID;
  for (const ws& w : all) {
    domain::Workspace made = domain::NewWorkspace(w.name);
    ASSERT_TRUE((*boot)->CreateWorkspace(made));
    ASSERT_EQ(made.MetaData.Name, w.name);
    if (alphaID.empty()) alphaID = made.MetaData.ID;
    auto repo = repository::NewFilesystemV2(root, w.name);
    ASSERT_TRUE(repo);
    for (const auto& [colName, requests] : w.collections) {
      domain::Collection col = domain::NewCollection(colName);
      ASSERT_TRUE((*repo)->CreateCollection(col));
      for (const std::string& name : requests) {
        domain::Request r = domain::NewHTTPRequest(name);
        r.Spec.HTTP->URL = "https://api.example.test/" + colName;
        ASSERT_TRUE((*repo)->CreateRequest(r, &col));
      }
    }
    domain::Environment env = domain::NewEnvironment(w.env);
    ASSERT_TRUE((*repo)->CreateEnvironment(env));
  }
  std::ofstream(root + "/Alpha/envs/broken.yaml") << "metadata: [unclosed\n";
  fs::remove_all(root + "/seed");
  domain::AppState state = p.GetAppState();
  state.Spec.ActiveWorkspace = domain::ActiveWorkspace{alphaID, "Alpha"};
  ASSERT_TRUE(p.UpdateAppState(state));
}

// Started at each desktop scale on a 1600x1000 screen under a window manager, as a new user's
// desktop with a large scale has it: the window fits the screen, and the title bar's close
// button is in reach and ends the program.
TEST(EntryGui, FitsTheScreenAtEveryScale) {
  if (!canDrive()) GTEST_SKIP() << "needs Xvfb, xdotool and imagemagick's import";
  for (const int dpi : {96, 144, 192}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    auto server = zelk::privateDisplay::Start(true, 1600, 1000);
    ASSERT_TRUE(server) << "no private X server";
    zelk::displayEnv env(server->name);
    ASSERT_TRUE(
        zelk::setRootProperty("RESOURCE_MANAGER", "Xft.dpi:\t" + std::to_string(dpi) + "\n"));
    tempHome home;
    window win(home);
    ASSERT_FALSE(win.id.empty()) << "no window appeared";
    EXPECT_GE(win.x, 0);
    EXPECT_GE(win.y, 0);
    EXPECT_LE(win.x + win.w, 1600) << win.w << "x" << win.h << "+" << win.x << "+" << win.y;
    EXPECT_LE(win.y + win.h, 1000) << win.w << "x" << win.h << "+" << win.x << "+" << win.y;
    win.shot("tavlen-fit-" + std::to_string(dpi) + "dpi");
    output({"import", "-window", "root",
            TAVLEN_BINARY_DIR "/screenshots/tavlen-fit-" + std::to_string(dpi) + "dpi-screen.png"});
    // The close button, in pixels at the scale.
    const double scale = dpi / 96.0;
    win.click(win.w - static_cast<int>(36 * scale), static_cast<int>(18 * scale));
    auto deadline = std::chrono::steady_clock::now() + 120s;
    std::optional<int> code;
    while (!(code = win.child->TryWait()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(code.has_value()) << "the close button did not end the program";
    EXPECT_EQ(*code, 0);
  }
}

TEST(EntryGui, SeededWorkspacesThroughThePaletteAndTheWorkspaceSelect) {
  if (!canDrive()) GTEST_SKIP() << "needs Xvfb, xdotool and imagemagick's import";
  ownDisplay display;
  ASSERT_TRUE(display.server) << "no private X server";
  tempHome home;
  seed(home);
  if (HasFatalFailure()) return;
  window win(home);
  ASSERT_FALSE(win.id.empty()) << "no window appeared";
  EXPECT_EQ(win.awaitTitle("Tavlen"), "Tavlen");
  win.shot("tavlen-seeded-first-window");

  // The palette's open commands, then one of them by its name: the request opens in a tab.
  win.keys("ctrl+k");
  win.type("order");
  win.shot("tavlen-seeded-palette-open");
  win.keys("Escape");
  win.keys("ctrl+k");
  win.type("List users");
  win.keys("Return");
  EXPECT_EQ(win.awaitTitle("List users \u2014 Tavlen"), "List users \u2014 Tavlen");

  // Keyboard only to the environments page; the tabs stay with it.
  win.keys("ctrl+k");
  win.type("Go to Env");
  win.keys("Return");
  win.shot("tavlen-seeded-environments");
  EXPECT_EQ(win.awaitTitle("List users \u2014 Tavlen"), "List users \u2014 Tavlen");
  win.keys("ctrl+k");
  win.type("Go to Proxy");
  win.keys("Return");
  EXPECT_EQ(win.awaitTitle("Tavlen"), "Tavlen");
  win.keys("ctrl+k");
  win.type("Go to Requests");
  win.keys("Return");
  EXPECT_EQ(win.awaitTitle("List users \u2014 Tavlen"), "List users \u2014 Tavlen");

  // The workspace select takes no keys: it is opened and picked with the pointer. The switch
  // closes the tab.
  win.click(kSelectX, 18);
  win.shot("tavlen-seeded-workspace-select");
  win.click(kSelectX, kSecondOptionY);
  EXPECT_EQ(win.awaitTitle("Tavlen"), "Tavlen");
  win.shot("tavlen-seeded-after-switch");

  std::optional<int> code = win.close();
  ASSERT_TRUE(code.has_value()) << "the close button did not end the program";
  EXPECT_EQ(*code, 0);
  std::ifstream in(home.path + "/.local/share/tavlen/app-state.yaml");
  std::string state((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(state.find("Beta"), std::string::npos) << state;
  EXPECT_EQ(state.find("Alpha"), std::string::npos) << state;
}

// A workspace that came from elsewhere (not made by this program's create flow) whose request
// "Scripted" has a pre-request script; scripting runs on the executor_server fixture. Returns
// the environment file the script writes to.
std::string seedShared(const tempHome& home) {
  prefs::Manager p(
      prefs::Folders{home.path + "/.local/share/tavlen", home.path + "/.config/tavlen"});
  const std::string root = p.GetWorkspacePath();
  fs::create_directories(root + "/Shared");
  domain::Workspace shared = domain::NewWorkspace("Shared");
  EXPECT_TRUE(repository::SaveToYaml(root + "/Shared/_workspace.yaml", shared));
  auto repo = repository::NewFilesystemV2(root, "Shared");
  EXPECT_TRUE(repo);
  if (!repo) return "";
  domain::Request r = domain::NewHTTPRequest("Scripted");
  // Nothing answers there: the script's change is saved before the exchange fails.
  r.Spec.HTTP->URL = "http://127.0.0.1:9/none";
  r.Spec.HTTP->Request->PreRequest.Type = domain::kPreRequestPython;
  r.Spec.HTTP->Request->PreRequest.Script = "tavlen.set_env('ran', 'yes')\n";
  EXPECT_TRUE((*repo)->CreateRequest(r, nullptr));
  domain::Environment env = domain::NewEnvironment("Dev");
  EXPECT_TRUE((*repo)->CreateEnvironment(env));
  domain::AppState state = p.GetAppState();
  state.Spec.ActiveWorkspace = domain::ActiveWorkspace{shared.MetaData.ID, "Shared"};
  state.Spec.SelectedEnvironment = domain::SelectedEnvironment{env.MetaData.ID, "Dev"};
  EXPECT_TRUE(p.UpdateAppState(state));

  auto port = testsupport::ServerPort("executor_server", "exec");
  EXPECT_TRUE(port) << "the executor_server fixture is not running: run the tests with ctest";
  std::ifstream in(testsupport::ServersDir() + "/executor_server.token");
  std::string token;
  std::getline(in, token);
  domain::GlobalConfig c = p.GetGlobalConfig();
  c.Spec.Scripting.Enabled = true;
  c.Spec.Scripting.UseDocker = false;
  c.Spec.Scripting.Port = port.value_or(1);
  c.Spec.Scripting.Token = token;
  EXPECT_TRUE(p.UpdateGlobalConfig(c));
  return root + "/Shared/envs/Dev.yaml";
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Waits until the file holds text; the limit only guards against a hang.
bool awaitText(const std::string& path, const std::string& text) {
  for (const auto end = std::chrono::steady_clock::now() + 120s;
       slurp(path).find(text) == std::string::npos;) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Whether the question about a workspace's scripts shows in a 1200x800 window: its frame, in the
// warning colour, runs down the left edge of the centred 560-point dialog.
bool trustQuestionShows(window& win, const tempHome& home) {
  win.taken();
  const std::string path = home.path + "/probe.png";
  output({"import", "-window", win.id, path});
  const std::string px = output({"convert", path, "-format", "%[pixel:p{320,400}]", "info:"});
  int r = 0, g = 0, b = 0;
  if (std::sscanf(px.c_str(), "srgb(%d,%d,%d)", &r, &g, &b) != 3) return false;
  return r > 200 && g > 180 && b < 160;
}

// Where the trust question's "Trust and run scripts" button, the settings' Scripting entry and
// the first "Revoke" of the scrolled category sit in a 1200x800 window.
constexpr int kTrustButtonX = 787;
constexpr int kTrustButtonY = 542;
constexpr int kScriptingCategoryX = 273;
constexpr int kScriptingCategoryY = 242;
constexpr int kRevokeX = 939;
constexpr int kRevokeY = 609;
// "Trust this workspace" in a 900x600 window.
constexpr int kTrustAgainX = 733;
constexpr int kTrustAgainY = 440;

TEST(EntryGui, ClonedWorkspaceScriptsRunOnlyOnceTrusted) {
  if (!canDrive()) GTEST_SKIP() << "needs Xvfb, xdotool and imagemagick's import";
  ownDisplay display;
  ASSERT_TRUE(display.server) << "no private X server";
  tempHome home;
  const std::string envFile = seedShared(home);
  if (HasFailure()) return;
  const std::string trustFile = home.path + "/.local/share/tavlen/trusted-workspaces.yaml";
  window win(home);
  ASSERT_FALSE(win.id.empty()) << "no window appeared";
  win.resize(1200, 800);

  win.keys("ctrl+k");
  win.type("Scripted");
  win.keys("Return");
  ASSERT_EQ(win.awaitTitle("Scripted \u2014 Tavlen"), "Scripted \u2014 Tavlen");
  win.keys("ctrl+Return");
  // A loaded machine may take long to draw it: the limit only guards against a hang.
  bool asked = false;
  for (const auto end = std::chrono::steady_clock::now() + 120s;
       !asked && std::chrono::steady_clock::now() < end;) {
    asked = trustQuestionShows(win, home);
  }
  ASSERT_TRUE(asked) << "no question about the workspace's scripts";
  win.shot("tavlen-trust-dialog-1200x800");
  win.resize(900, 600);
  win.shot("tavlen-trust-dialog-900x600");
  win.resize(1200, 800);
  EXPECT_EQ(slurp(envFile).find("ran"), std::string::npos) << "the script ran untrusted";
  EXPECT_FALSE(fs::exists(trustFile)) << slurp(trustFile);

  win.click(kTrustButtonX, kTrustButtonY);
  ASSERT_TRUE(awaitText(trustFile, "trusted: true"))
      << "the answer was not kept: " << slurp(trustFile);
  EXPECT_EQ(fs::status(trustFile).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  win.shot("tavlen-trust-after-answer");

  // The send that asked goes on by itself once trusted.
  auto deadline = std::chrono::steady_clock::now() + 120s;
  while (slurp(envFile).find("ran") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_NE(slurp(envFile).find("ran"), std::string::npos) << "the trusted script did not run";
  win.shot("tavlen-trust-sent-on");

  win.keys("ctrl+k");
  win.type("Open Settings");
  win.keys("Return");
  win.click(kScriptingCategoryX, kScriptingCategoryY);
  // The list of trusted workspaces ends the category.
  win.scrollDown(700, 450, 20);
  win.shot("tavlen-trust-settings-1200x800");
  // Revoked, the workspace shows as not trusted with a button to trust it again.
  win.click(kRevokeX, kRevokeY);
  EXPECT_TRUE(awaitText(trustFile, "trusted: false")) << slurp(trustFile);
  win.scrollDown(700, 450, 20);
  win.shot("tavlen-trust-settings-revoked-1200x800");
  win.resize(900, 600);
  win.scrollDown(550, 350, 20);
  win.shot("tavlen-trust-settings-revoked-900x600");
  win.click(kTrustAgainX, kTrustAgainY);
  EXPECT_TRUE(awaitText(trustFile, "trusted: true")) << slurp(trustFile);
  win.scrollDown(550, 350, 20);
  win.shot("tavlen-trust-settings-900x600");
  win.resize(1200, 800);
  win.keys("Escape");

  std::optional<int> code = win.close();
  ASSERT_TRUE(code.has_value()) << "the close button did not end the program";
  EXPECT_EQ(*code, 0);
}

// Quit while a send waits on a peer that never answers (a listener that never accepts: the
// request goes out and nothing comes back): the window goes at once and the program ends without
// waiting for the send. The send has no time-out of its own, so a program that waited for it
// would never end: its end alone is the verdict, however long a loaded machine takes.
TEST(EntryGui, QuitDuringASendToAPeerThatNeverAnswers) {
  if (!canDrive()) GTEST_SKIP() << "needs Xvfb, xdotool and imagemagick's import";
  ownDisplay display;
  ASSERT_TRUE(display.server) << "no private X server";
  tempHome home;
  testsupport::SilentListener peer;
  ASSERT_NE(peer.Port(), 0) << "no listener";
  {
    prefs::Manager p(
        prefs::Folders{home.path + "/.local/share/tavlen", home.path + "/.config/tavlen"});
    const std::string root = p.GetWorkspacePath();
    auto boot = repository::NewFilesystemV2(root, "seed");
    ASSERT_TRUE(boot);
    domain::Workspace made = domain::NewWorkspace("Quiet");
    ASSERT_TRUE((*boot)->CreateWorkspace(made));
    auto repo = repository::NewFilesystemV2(root, "Quiet");
    ASSERT_TRUE(repo);
    domain::Collection col = domain::NewCollection("Slow");
    ASSERT_TRUE((*repo)->CreateCollection(col));
    domain::Request r = domain::NewHTTPRequest("Never answers");
    r.Spec.HTTP->URL = "http://" + peer.Address() + "/never";
    ASSERT_TRUE((*repo)->CreateRequest(r, &col));
    fs::remove_all(root + "/seed");
    domain::AppState state = p.GetAppState();
    state.Spec.ActiveWorkspace = domain::ActiveWorkspace{made.MetaData.ID, "Quiet"};
    ASSERT_TRUE(p.UpdateAppState(state));
    domain::GlobalConfig c = p.GetGlobalConfig();
    c.Spec.General.RequestTimeoutSec = 0;  // none
    ASSERT_TRUE(p.UpdateGlobalConfig(c));
  }
  window win(home);
  ASSERT_FALSE(win.id.empty()) << "no window appeared";
  win.keys("ctrl+k");
  win.type("Never answers");
  win.keys("Return");
  ASSERT_EQ(win.awaitTitle("Never answers \u2014 Tavlen"), "Never answers \u2014 Tavlen");
  win.keys("ctrl+k");
  win.type("Send / Invoke");
  win.keys("Return");
  // The send's connection waits in the peer's queue; the period only notices the program's end.
  bool reached = false;
  while (!(reached = peer.Reached(100)) && !win.child->TryWait()) {
  }
  ASSERT_TRUE(reached) << "the send never reached the peer";
  win.shot("tavlen-quit-while-sending", false);

  // The title bar's close button.
  win.point(win.w - 36, 18, false);
  const auto clicked = std::chrono::steady_clock::now();
  output({"xdotool", "click", "1"});
  std::optional<std::chrono::steady_clock::duration> hidden;
  std::optional<int> code;
  while (!(code = win.child->TryWait())) {
    if (!hidden &&
        output({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(win.child->Pid())})
            .empty()) {
      hidden = std::chrono::steady_clock::now() - clicked;
    }
    std::this_thread::sleep_for(20ms);
  }
  const auto gone = std::chrono::steady_clock::now() - clicked;
  peer.Close();
  EXPECT_EQ(*code, 0);
  auto ms = [](auto d) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  RecordProperty("gone_ms", ms(gone));
  if (hidden) RecordProperty("hidden_ms", ms(*hidden));
}

// ---- Quitting with work under way ----

// Whether something accepts connections on the port of 127.0.0.1, tried until limit.
bool accepting(int port, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (testsupport::TakesConnections(port)) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// The workspace "Quit" with the requests, active; the capture proxy's port when given.
void seedQuit(const tempHome& home, std::vector<domain::Request> reqs, int proxyPort = 0) {
  prefs::Manager p(
      prefs::Folders{home.path + "/.local/share/tavlen", home.path + "/.config/tavlen"});
  const std::string root = p.GetWorkspacePath();
  auto boot = repository::NewFilesystemV2(root, "seed");
  ASSERT_TRUE(boot);
  domain::Workspace made = domain::NewWorkspace("Quit");
  ASSERT_TRUE((*boot)->CreateWorkspace(made));
  auto repo = repository::NewFilesystemV2(root, "Quit");
  ASSERT_TRUE(repo);
  for (domain::Request& r : reqs) ASSERT_TRUE((*repo)->CreateRequest(r, nullptr));
  fs::remove_all(root + "/seed");
  domain::AppState state = p.GetAppState();
  state.Spec.ActiveWorkspace = domain::ActiveWorkspace{made.MetaData.ID, "Quit"};
  ASSERT_TRUE(p.UpdateAppState(state));
  if (proxyPort > 0) {
    domain::GlobalConfig c = p.GetGlobalConfig();
    c.Spec.Proxy.Port = proxyPort;
    ASSERT_TRUE(p.UpdateGlobalConfig(c));
  }
}

// Waits for the program to end; the limit only guards against a hang. The exit code, and how
// long it took after the close.
std::pair<std::optional<int>, int> waitExit(window& win,
                                            std::chrono::steady_clock::time_point from) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  std::optional<int> code;
  while (!(code = win.child->TryWait()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  const auto took = std::chrono::steady_clock::now() - from;
  return {code,
          static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count())};
}

// Presses the title bar's close button; the moment of the press.
std::chrono::steady_clock::time_point pressClose(window& win) {
  win.point(win.w - 36, 18, false);
  const auto at = std::chrono::steady_clock::now();
  output({"xdotool", "click", "1"});
  return at;
}

// Opens the item by its name through the palette; false when its tab never shows (the window
// title names it).
bool openByName(window& win, const std::string& name) {
  win.keys("ctrl+k");
  win.type(name);
  win.keys("Return");
  return win.awaitTitle(name + " \u2014 Tavlen") == name + " \u2014 Tavlen";
}

// Runs a palette command by its title.
void runCommand(window& win, const std::string& title) {
  win.keys("ctrl+k");
  win.type(title);
  win.keys("Return");
}

// The window's close button while a WebSocket connects, is connected, has just sent, or is
// closing to a peer that never answers its close, and while a gRPC stream waits on a silent peer
// with the capture proxy running: the program ends with status 0 every time.
TEST(EntryCloseGui, ClosingTheWindowWithConnectionsUnderWay) {
  if (!canDrive()) GTEST_SKIP() << "needs Xvfb, xdotool and imagemagick's import";
  struct state {
    std::string name;
    bool answer = true;  // the WebSocket peer completes the handshake
    std::function<void(window&, testsupport::StalledWebSocketPeer&)> steps;
  };
  auto connect = [](window& win, testsupport::StalledWebSocketPeer& peer) {
    ASSERT_TRUE(openByName(win, "Socket"));
    win.keys("ctrl+Return");
    ASSERT_TRUE(peer.Connected()) << "the connection never reached the peer";
    // The tab counts as connected once the program has taken the answer: it starts the
    // connection's writer then.
    if (peer.Answers()) {
      ASSERT_TRUE(win.threadStarted("ws-send")) << "the tab never took the peer's answer";
    }
  };
  const std::vector<state> states = {
      {"connecting", false, connect},
      {"connected", true, connect},
      {"sending", true,
       [&](window& win, testsupport::StalledWebSocketPeer& peer) {
         connect(win, peer);
         // Once connected the same key sends the message.
         win.keys("ctrl+Return");
         ASSERT_TRUE(peer.Receiving()) << "the message never reached the peer";
       }},
      {"closing", true,
       [&](window& win, testsupport::StalledWebSocketPeer& peer) {
         connect(win, peer);
         // Closing the tab starts the close handshake, which the peer never answers.
         win.keys("ctrl+w");
         ASSERT_TRUE(peer.Receiving()) << "the close never reached the peer";
       }},
  };
  for (const state& st : states) {
    SCOPED_TRACE(st.name);
    ownDisplay display;
    ASSERT_TRUE(display.server) << "no private X server";
    testsupport::StalledWebSocketPeer peer(st.answer);
    ASSERT_NE(peer.Port(), 0);
    tempHome home;
    domain::Request r = domain::NewWebSocketRequest("Socket");
    r.Spec.WebSocket->URL = peer.URL("/");
    r.Spec.WebSocket->Message = "hello";
    seedQuit(home, {r});
    if (HasFatalFailure()) return;
    window win(home);
    ASSERT_FALSE(win.id.empty()) << "no window appeared";
    st.steps(win, peer);
    if (HasFatalFailure()) return;
    win.shot("tavlen-quit-websocket-" + st.name);
    const auto [code, ms] = waitExit(win, pressClose(win));
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    EXPECT_EQ(*code, 0);
    RecordProperty("exit_ms_" + st.name, ms);
  }

  // A server stream on a peer that never answers, and the capture proxy running.
  ownDisplay display;
  ASSERT_TRUE(display.server) << "no private X server";
  testsupport::SilentListener grpcPeer;
  const testsupport::HeldPort heldProxy;  // the program's proxy alone may listen there
  const int proxyPort = heldProxy.Number();
  tempHome home;
  domain::Request r = domain::NewGRPCRequest("Stream");
  r.Spec.GRPC->ServerInfo.Address = grpcPeer.Address();
  r.Spec.GRPC->ServerInfo.ServerReflection = true;
  r.Spec.GRPC->Settings.Insecure = true;
  r.Spec.GRPC->LasSelectedMethod = "a.Echo/Stream";
  r.Spec.GRPC->Services = {{"a.Echo", {{"a.Echo/Stream", "Stream", false, true}}}};
  r.Spec.GRPC->Body = "{\"count\": 3}";
  seedQuit(home, {r}, proxyPort);
  if (HasFatalFailure()) return;
  window win(home);
  ASSERT_FALSE(win.id.empty()) << "no window appeared";
  runCommand(win, "Proxy: Start");
  ASSERT_TRUE(accepting(proxyPort, 60s)) << "the capture proxy did not start";
  ASSERT_TRUE(openByName(win, "Stream"));
  win.keys("ctrl+Return");
  const bool reached = grpcPeer.Reached();
  win.shot("tavlen-quit-grpc-stream-and-capture");
  ASSERT_TRUE(reached) << "the stream never reached its peer";
  const auto [code, ms] = waitExit(win, pressClose(win));
  ASSERT_TRUE(code.has_value()) << "the program did not end";
  EXPECT_EQ(*code, 0);
  RecordProperty("exit_ms_grpc_and_capture", ms);
}

// Ctrl+Q and the title bar's close button while the question about a workspace's scripts shows:
// the program ends with 0 as it does without the question, and the script never ran.
TEST(EntryGui, QuitWhileTheTrustQuestionShows) {
  if (!canDrive()) GTEST_SKIP() << "needs Xvfb, xdotool and imagemagick's import";
  for (const bool key : {true, false}) {
    SCOPED_TRACE(key ? "Ctrl+Q" : "the close button");
    ownDisplay display;
    ASSERT_TRUE(display.server) << "no private X server";
    tempHome home;
    const bool failedBefore = HasFailure();
    const std::string envFile = seedShared(home);
    if (!failedBefore && HasFailure()) return;
    window win(home);
    ASSERT_FALSE(win.id.empty()) << "no window appeared";
    win.resize(1200, 800);
    ASSERT_TRUE(openByName(win, "Scripted"));
    win.keys("ctrl+Return");
    // A loaded machine may take long to draw it: the limit only guards against a hang.
    bool asked = false;
    for (const auto end = std::chrono::steady_clock::now() + 120s;
         !asked && std::chrono::steady_clock::now() < end;) {
      asked = trustQuestionShows(win, home);
    }
    ASSERT_TRUE(asked) << "no question about the workspace's scripts";
    win.shot(std::string("tavlen-trust-quit-") + (key ? "key" : "button") + "-1200x800");
    ASSERT_FALSE(win.child->TryWait().has_value()) << "the program ended before the quit";
    std::chrono::steady_clock::time_point pressed;
    if (key) {
      pressed = std::chrono::steady_clock::now();
      win.keys("ctrl+q");
    } else {
      pressed = pressClose(win);
    }
    const auto [code, ms] = waitExit(win, pressed);
    EXPECT_TRUE(code.has_value()) << "the program did not end";
    if (code) EXPECT_EQ(*code, 0);
    EXPECT_EQ(slurp(envFile).find("ran"), std::string::npos) << "the script ran unanswered";
  }
}

// A point in the URL field of a request tab, in points: inside it at 1200x800 and at 800x500 (the
// window at scale 2 on a 1600x1000 screen, where the side panel narrows).
constexpr int kURLFieldX = 450;
constexpr int kURLFieldY = 91;

// Ctrl+Q quits from the keyboard, with nothing focused and from a text field; with an unsaved
// tab it asks first, as closing the window does: "No" keeps the program, "Yes" ends it with 0.
TEST(EntryQuitKeyGui, CtrlQQuitsAndAsksAboutUnsavedTabs) {
  if (!canDrive()) GTEST_SKIP() << "needs Xvfb, xdotool and imagemagick's import";
  domain::Request draft = domain::NewHTTPRequest("Draft");
  draft.Spec.HTTP->URL = "http://127.0.0.1:9/draft";
  auto quitNow = [](window& win) {
    const auto pressed = std::chrono::steady_clock::now();
    win.keys("ctrl+q");
    return waitExit(win, pressed);
  };
  enum class way { key, keyInField, palette };
  for (const way how : {way::key, way::keyInField, way::palette}) {
    SCOPED_TRACE(how == way::key          ? "Ctrl+Q, nothing focused"
                 : how == way::keyInField ? "Ctrl+Q in the URL field"
                                          : "the palette");
    ownDisplay display;
    ASSERT_TRUE(display.server) << "no private X server";
    tempHome home;
    seedQuit(home, {draft});
    if (HasFatalFailure()) return;
    window win(home);
    ASSERT_FALSE(win.id.empty()) << "no window appeared";
    std::optional<int> code;
    if (how == way::palette) {
      // The palette lists the command with its key.
      win.keys("ctrl+k");
      win.type("Quit");
      win.shot("tavlen-quit-palette-1200x800");
      win.resize(900, 560);
      win.shot("tavlen-quit-palette-900x560");
      const auto pressed = std::chrono::steady_clock::now();
      win.keys("Return");
      code = waitExit(win, pressed).first;
    } else {
      if (how == way::keyInField) {
        ASSERT_TRUE(openByName(win, "Draft"));
        win.click(kURLFieldX, kURLFieldY);
      }
      code = quitNow(win).first;
    }
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    EXPECT_EQ(*code, 0);
  }

  // An unsaved tab, at desktop scale 1 and 2: the question, photographed at each size.
  struct scaleCase {
    int scale;
    int screenW, screenH;
    std::vector<std::pair<int, int>> sizes;  // window sizes in points
  };
  const std::vector<scaleCase> scales = {
      {1, 1280, 1024, {{1200, 800}, {900, 600}, {900, 560}}},
      {2, 1600, 1000, {{0, 0}}},  // the size the program picks on that screen
  };
  for (const scaleCase& sc : scales) {
    SCOPED_TRACE("scale " + std::to_string(sc.scale));
    auto server = zelk::privateDisplay::Start(false, sc.screenW, sc.screenH);
    ASSERT_TRUE(server) << "no private X server";
    zelk::displayEnv env(server->name);
    ASSERT_TRUE(zelk::setRootProperty("RESOURCE_MANAGER",
                                      "Xft.dpi:\t" + std::to_string(96 * sc.scale) + "\n"));
    tempHome home;
    seedQuit(home, {draft});
    if (HasFatalFailure()) return;
    window win(home);
    ASSERT_FALSE(win.id.empty()) << "no window appeared";
    ASSERT_TRUE(openByName(win, "Draft"));
    win.click(kURLFieldX * sc.scale, kURLFieldY * sc.scale);
    win.type("x");
    win.keys("ctrl+q");
    ASSERT_FALSE(win.child->TryWait().has_value()) << "quit without asking about the unsaved tab";
    for (const auto& [w, h] : sc.sizes) {
      std::string name = "tavlen-quit-unsaved-scale" + std::to_string(sc.scale);
      if (w > 0) {
        win.resize(w * sc.scale, h * sc.scale);
        name += "-" + std::to_string(w) + "x" + std::to_string(h);
      }
      win.shot(name);
    }
    // Escape answers "No" and keeps everything; asked again, "Yes" quits. The dialog is
    // centred: "Yes" sits 144 points right of the middle and 48 below it.
    win.keys("Escape");
    ASSERT_FALSE(win.child->TryWait().has_value()) << "\"No\" ended the program";
    win.keys("ctrl+q");
    win.point(win.w / 2 + 144 * sc.scale, win.h / 2 + 48 * sc.scale);
    const auto pressed = std::chrono::steady_clock::now();
    output({"xdotool", "click", "1"});
    const auto [code, ms] = waitExit(win, pressed);
    ASSERT_TRUE(code.has_value()) << "\"Yes\" did not end the program";
    EXPECT_EQ(*code, 0);
  }
}

// The window manager's close (Alt+F4 under openbox) while a WebSocket tab is connected to a peer
// that never answers the close, four starts in a row: status 0 each time.
TEST(EntryWindowManagerCloseGui, ConnectedWebSocketFourStartsInARow) {
  if (!canDrive()) GTEST_SKIP() << "needs Xvfb, xdotool and imagemagick's import";
  if (!base::LookPath("openbox")) GTEST_SKIP() << "needs openbox";
  for (int start = 1; start <= 4; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    auto server = zelk::privateDisplay::Start(true);
    ASSERT_TRUE(server) << "no private X server";
    zelk::displayEnv env(server->name);
    testsupport::StalledWebSocketPeer peer;
    ASSERT_NE(peer.Port(), 0);
    tempHome home;
    domain::Request r = domain::NewWebSocketRequest("Socket");
    r.Spec.WebSocket->URL = peer.URL("/");
    seedQuit(home, {r});
    if (HasFatalFailure()) return;
    window win(home);
    ASSERT_FALSE(win.id.empty()) << "no window appeared";
    ASSERT_TRUE(openByName(win, "Socket"));
    win.keys("ctrl+Return");
    ASSERT_TRUE(peer.Connected()) << "the connection never reached the peer";
    const auto pressed = std::chrono::steady_clock::now();
    win.keys("alt+F4");
    const auto [code, ms] = waitExit(win, pressed);
    ASSERT_TRUE(code.has_value()) << "the window manager's close did not end the program";
    EXPECT_EQ(*code, 0);
    RecordProperty("exit_ms_start_" + std::to_string(start), ms);
  }
}

// Where the changed-on-disk question's buttons sit, in points from the window's middle (the
// dialog is centred): "Cancel", "Reload from disk" and "Overwrite".
constexpr int kChoiceY = 68;
constexpr int kCancelX = -107;
constexpr int kReloadX = 3;
constexpr int kOverwriteX = 123;

// The URL of the request file's record; "" when it cannot be read.
std::string storedURL(const std::string& file) {
  auto req = repository::LoadFromYaml<domain::Request>(file);
  return req && req->Spec.HTTP ? req->Spec.HTTP->URL : "";
}

// Writes the request file as another program (an editor, git) would, with a new URL.
void changeOutside(const std::string& file, const std::string& url) {
  auto req = repository::LoadFromYaml<domain::Request>(file);
  ASSERT_TRUE(req) << file;
  req->Spec.HTTP->URL = url;
  auto text = req->MarshalYaml();
  ASSERT_TRUE(text);
  std::ofstream(file) << *text << "# changed outside\n";
}

// Waits until the file's URL passes the test; the limit only guards against a hang.
bool waitURL(const std::string& file, const std::function<bool(const std::string&)>& ok) {
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!ok(storedURL(file))) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// A request file changed by another program while its tab is open, then edited in the tab and
// saved with Ctrl+S: the program asks before writing over the change, and each answer, picked
// with the pointer, does what it says. The question is photographed at 1200x800, 900x600, the
// window's minimum and at desktop scale 2 on a 1600x1000 screen.
TEST(EntrySaveCheckGui, CtrlSAsksBeforeWritingOverAChangedFile) {
  if (!canDrive()) GTEST_SKIP() << "needs Xvfb, xdotool and imagemagick's import";
  domain::Request draft = domain::NewHTTPRequest("Draft");
  draft.Spec.HTTP->URL = "http://127.0.0.1:9/draft";
  struct scaleCase {
    int scale;
    int screenW, screenH;
    std::vector<std::pair<int, int>> sizes;  // window sizes in points; 0: the program's choice
  };
  const std::vector<scaleCase> scales = {
      {1, 1280, 1024, {{1200, 800}, {900, 600}, {900, 560}}},
      {2, 1600, 1000, {{0, 0}}},
  };
  for (const scaleCase& sc : scales) {
    SCOPED_TRACE("scale " + std::to_string(sc.scale));
    const int k = sc.scale;
    auto server = zelk::privateDisplay::Start(false, sc.screenW, sc.screenH);
    ASSERT_TRUE(server) << "no private X server";
    zelk::displayEnv env(server->name);
    ASSERT_TRUE(
        zelk::setRootProperty("RESOURCE_MANAGER", "Xft.dpi:\t" + std::to_string(96 * k) + "\n"));
    tempHome home;
    seedQuit(home, {draft});
    if (HasFatalFailure()) return;
    prefs::Manager p(
        prefs::Folders{home.path + "/.local/share/tavlen", home.path + "/.config/tavlen"});
    const std::string file = p.GetWorkspacePath() + "/Quit/requests/Draft.yaml";
    ASSERT_EQ(storedURL(file), "http://127.0.0.1:9/draft");
    window win(home);
    ASSERT_FALSE(win.id.empty()) << "no window appeared";
    ASSERT_TRUE(openByName(win, "Draft"));
    auto choose = [&](int dx) { win.click(win.w / 2 + dx * k, win.h / 2 + kChoiceY * k); };

    // Changed under the open tab, then edited there and saved: asked, nothing written yet.
    changeOutside(file, "http://127.0.0.1:9/git-one");
    if (HasFatalFailure()) return;
    win.click(kURLFieldX * k, kURLFieldY * k);
    win.type("x");
    win.keys("ctrl+s");
    for (const auto& [w, h] : sc.sizes) {
      std::string name = "tavlen-savecheck-question-scale" + std::to_string(k);
      if (w > 0) {
        win.resize(w * k, h * k);
        name += "-" + std::to_string(w) + "x" + std::to_string(h);
      }
      win.shot(name);
    }
    EXPECT_EQ(storedURL(file), "http://127.0.0.1:9/git-one") << "written before the answer";
    if (k != 1) continue;

    // Cancel: the outside change stays; asked again, Overwrite writes the tab's copy.
    choose(kCancelX);
    win.shot("tavlen-savecheck-after-cancel");
    EXPECT_EQ(storedURL(file), "http://127.0.0.1:9/git-one");
    win.keys("ctrl+s");
    choose(kOverwriteX);
    EXPECT_TRUE(waitURL(file,
                        [](const std::string& url) {
                          return url.find("draft") != std::string::npos &&
                                 url.find('x') != std::string::npos;
                        }))
        << "Overwrite did not write the tab's copy: " << storedURL(file);

    // Changed again, edited, saved: Reload from disk keeps the file and drops the tab's edit.
    changeOutside(file, "http://127.0.0.1:9/git-two");
    if (HasFatalFailure()) return;
    win.click(kURLFieldX * k, kURLFieldY * k);
    win.type("y");
    win.keys("ctrl+s");
    win.shot("tavlen-savecheck-question-again");
    choose(kReloadX);
    win.shot("tavlen-savecheck-after-reload");
    EXPECT_EQ(storedURL(file), "http://127.0.0.1:9/git-two");
    // The tab now holds the file's copy: an edit saves over it without a question.
    win.click(kURLFieldX * k, kURLFieldY * k);
    win.keys("End");
    win.type("z");
    win.keys("ctrl+s");
    EXPECT_TRUE(
        waitURL(file, [](const std::string& url) { return url == "http://127.0.0.1:9/git-twoz"; }))
        << "the reloaded tab did not save its edit: " << storedURL(file);
    std::optional<int> code = win.close();
    ASSERT_TRUE(code.has_value()) << "the close button did not end the program";
    EXPECT_EQ(*code, 0);
  }
}

}  // namespace
}  // namespace tavlen::entry
