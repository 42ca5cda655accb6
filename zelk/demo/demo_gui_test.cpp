// The demo program end to end under Xvfb: a real process, real X input through xdotool, and
// screenshots read back with import.

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process.hpp"
#include "base/strings.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/x_test_display.hpp"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xatom.h>

namespace zelk::demo {
namespace {

using namespace std::chrono_literals;

struct Image {
  int w = 0;
  int h = 0;
  std::vector<uint8_t> rgba;
  render::Color At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * w + x) * 4;
    return {rgba[i] / 255.f, rgba[i + 1] / 255.f, rgba[i + 2] / 255.f, 1};
  }
};

std::optional<Image> readPNG(const std::string& path) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return std::nullopt;
  img.format = PNG_FORMAT_RGBA;
  Image out;
  out.w = static_cast<int>(img.width);
  out.h = static_cast<int>(img.height);
  out.rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) return std::nullopt;
  return out;
}

// Within 1/255 per channel (plus rounding).
bool near(render::Color a, render::Color b, float tol = 1.5f / 255) {
  return std::abs(a.R - b.R) <= tol && std::abs(a.G - b.G) <= tol && std::abs(a.B - b.B) <= tol;
}

std::string hex(render::Color c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<int>(std::lround(c.R * 255)),
                static_cast<int>(std::lround(c.G * 255)), static_cast<int>(std::lround(c.B * 255)));
  return buf;
}

std::optional<std::string> run(const std::string& program, std::vector<std::string> args) {
  auto r = base::RunCommand(base::Context::Background().WithTimeout(20s),
                            base::Command(program, std::move(args)));
  if (!r || r->code != 0) return std::nullopt;
  return r->out;
}

// One demo process and its window. Each test gives it an X server of the test's own: keys and
// the pointer of a shared display reach whichever window holds them, and a key whose release
// went astray (the window it was sent to closed on the press) stays down for every later test.
class Demo {
 public:
  // Where the window goes and its size.
  Demo(int x, int y, int w, int h, std::vector<std::string> args = {}, int scale = 1)
      : w(w * scale), h(h * scale) {
    const auto started = std::chrono::steady_clock::now();
    args.push_back("--size");
    args.push_back(std::to_string(w) + "x" + std::to_string(h));
    auto c = base::Child::Start(base::Command(ZELK_DEMO_PATH, std::move(args)),
                                base::Child::Pipes{false, true, base::StderrMode::kInherit});
    if (!c) {
      error = c.error().Message();
      return;
    }
    child.emplace(std::move(*c));
    for (int i = 0; i < 100 && id.empty(); i++) {
      // By process too: the demos of tests running in parallel have the same title.
      if (auto out = run("xdotool", {"search", "--all", "--pid", std::to_string(child->Pid()),
                                     "--name", "^Zelk Demo$"})) {
        id = std::string(base::TrimSpace(*out));
        if (size_t nl = id.find('\n'); nl != std::string::npos) id.resize(nl);
      } else {
        std::this_thread::sleep_for(100ms);
      }
    }
    if (id.empty()) {
      error = "no window titled \"Zelk Demo\"";
      return;
    }
    run("xdotool", {"windowmove", "--sync", id, std::to_string(x), std::to_string(y)});
    // The first frame: the window shows black until it is presented, which takes a while on a
    // busy machine (system fonts, software GL).
    for (const auto end = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(250ms);
      auto img = shot("demo_start");
      if (img && img->w == this->w &&
          !near(img->At(emptyX(), emptyY()), render::Color{0, 0, 0, 1})) {
        std::printf("first frame seen %lld ms after the start\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - started)
                                               .count()));
        return;
      }
    }
    error = "the window never showed a frame";
  }
  ~Demo() {
    if (child) child->Signal(SIGKILL);
  }
  bool ok() const { return error.empty(); }

  void keys(std::vector<std::string> k) {
    std::vector<std::string> args = {"key", "--window", id};
    args.insert(args.end(), k.begin(), k.end());
    run("xdotool", args);
    std::this_thread::sleep_for(400ms);
  }
  void type(const std::string& text) {
    run("xdotool", {"type", "--window", id, text});
    std::this_thread::sleep_for(400ms);
  }
  void click(int x, int y) {
    run("xdotool",
        {"mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", "1"});
    std::this_thread::sleep_for(400ms);
  }
  std::optional<Image> shot(const std::string& name) {
    const std::string dir = std::string(TAVLEN_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + name + ".png";
    // Copies of this binary running at once take the same shots: each captures into a file of
    // its own and reads that, then moves it into place whole for whoever looks.
    const std::string own = path + "." + std::to_string(getpid()) + ".tmp";
    if (!run("import", {"-window", id, "png:" + own})) return std::nullopt;
    std::optional<Image> img = readPNG(own);
    std::error_code ec;
    std::filesystem::rename(own, path, ec);
    if (ec) std::filesystem::remove(own, ec);
    return img;
  }
  // A screenshot once want holds of it, or the last one taken within a minute: the demo draws
  // the input it was sent when a busy machine lets it.
  std::optional<Image> shotWhen(const std::string& name,
                                const std::function<bool(const Image&)>& want) {
    std::optional<Image> img = shot(name);
    for (const auto end = std::chrono::steady_clock::now() + 60s;
         !(img && want(*img)) && std::chrono::steady_clock::now() < end; img = shot(name)) {
      std::this_thread::sleep_for(250ms);
    }
    return img;
  }
  // Ctrl+Q.
  std::pair<int, std::string> quit() {
    keys({"ctrl+q"});
    return finish();
  }
  // Waits for the process to end; its exit status and what it printed.
  std::pair<int, std::string> finish() {
    const int code = child->Wait(base::Context::Background().WithTimeout(30s));
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(child->StdoutFd(), buf, sizeof buf)) > 0)
      out.append(buf, static_cast<size_t>(n));
    child.reset();
    return {code, out};
  }
  double cpuSeconds() const {
    std::ifstream f("/proc/" + std::to_string(child->Pid()) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), {});
    const size_t close = stat.rfind(')');
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; i++) {
      if (i == 14) utime = std::stod(field);
      if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  // A point of the content's empty corner.
  int emptyX() const { return w - 40; }
  int emptyY() const { return h - 30; }

  int w;
  int h;
  std::string id;
  std::string error;
  std::optional<base::Child> child;
};

// Where the demo lays things out at its 960 x 640 size and density 0.
constexpr int kField1X = 230, kField1Y = 293;  // inside the first field
constexpr int kField2X = 230, kField2Y = 333;  // inside the second
constexpr int kRingX = 217, kRingY = 293;      // just left of the first field
constexpr int kRow2X = 150, kRow2Y = 93;       // the second sidebar row
constexpr int kSidebarX = 12;                  // a column through the sidebar rows
// Times an idle demo's wait may end: as often as it may build.
constexpr int kIdleWaits = 12;

// A count the demo prints when it closes ("zelk-demo: builds N"); -1 when it printed none.
int reported(const std::string& out, const std::string& what) {
  const std::string label = "zelk-demo: " + what + " ";
  const size_t at = out.find(label);
  return at == std::string::npos ? -1 : std::stoi(out.substr(at + label.size()));
}

std::string nextTheme(const std::string& name) {
  const std::vector<std::string> names = theme::Names();
  size_t i = 0;
  while (i < names.size() && names[i] != name) i++;
  return names[(i + 1) % names.size()];
}

TEST(DemoGui, ThemesFieldsSidebarDensityAndQuit) {
  auto display = privateDisplay::Start(false);
  ASSERT_TRUE(display) << "no private X server";
  displayEnv env(display->name);
  Demo demo(40, 40, 700, 480);
  ASSERT_TRUE(demo.ok()) << demo.error;
  const theme::Theme dark = *theme::Get("zelk-dark");

  auto first = demo.shot("demo_zelk-dark");
  ASSERT_TRUE(first);
  EXPECT_TRUE(near(first->At(demo.emptyX(), demo.emptyY()), dark.Surface))
      << hex(first->At(demo.emptyX(), demo.emptyY()));
  EXPECT_EQ(hex(dark.Surface), "#18181d");

  // Tab, then typing: ink in the first field and its focus ring.
  demo.keys({"Tab"});
  demo.type("abc");
  auto hasInk = [&](const Image& img) {
    for (int x = kField1X; x < kField1X + 30; x++) {
      for (int y = kField1Y - 6; y < kField1Y + 6; y++) {
        if (!near(img.At(x, y), dark.Chrome, 30.f / 255)) return true;
      }
    }
    return false;
  };
  auto typed = demo.shotWhen("demo_typed", [&](const Image& img) {
    return hasInk(img) && near(img.At(kRingX, kRingY), dark.FocusRing, 20.f / 255);
  });
  ASSERT_TRUE(typed);
  EXPECT_TRUE(hasInk(*typed)) << "no text in the first field";
  EXPECT_TRUE(near(typed->At(kRingX, kRingY), dark.FocusRing, 20.f / 255))
      << hex(typed->At(kRingX, kRingY));

  // A click on the second field moves the focus without a ring.
  demo.click(kField2X, kField2Y);
  auto clicked = demo.shotWhen("demo_clicked", [&](const Image& img) {
    return near(img.At(kRingX, kRingY), dark.Surface) &&
           near(img.At(kRingX, kField2Y), dark.Surface);
  });
  ASSERT_TRUE(clicked);
  EXPECT_TRUE(near(clicked->At(kRingX, kRingY), dark.Surface)) << hex(clicked->At(kRingX, kRingY));
  EXPECT_TRUE(near(clicked->At(kRingX, kField2Y), dark.Surface));

  // A click on a sidebar row selects it.
  demo.click(kRow2X, kRow2Y);
  auto selected = demo.shotWhen("demo_selected", [&](const Image& img) {
    return near(img.At(kSidebarX + 4, kRow2Y), dark.Selected, 3.f / 255);
  });
  ASSERT_TRUE(selected);
  EXPECT_TRUE(near(selected->At(kSidebarX + 4, kRow2Y), dark.Selected, 3.f / 255))
      << hex(selected->At(kSidebarX + 4, kRow2Y));

  // Ctrl+D: the rows get lower, so the selected band is shorter.
  auto bandHeight = [&](const Image& img) {
    int n = 0;
    for (int y = 40; y < 300; y++) {
      if (near(img.At(kSidebarX + 4, y), dark.Selected, 3.f / 255)) n++;
    }
    return n;
  };
  demo.keys({"ctrl+d"});
  auto dense = demo.shotWhen(
      "demo_density1", [&](const Image& img) { return bandHeight(img) < bandHeight(*selected); });
  ASSERT_TRUE(dense);
  EXPECT_LT(bandHeight(*dense), bandHeight(*selected));

  // Ctrl+T: the next theme's surface.
  const theme::Theme next = *theme::Get(nextTheme("zelk-dark"));
  demo.keys({"ctrl+t"});
  auto themed = demo.shotWhen("demo_next_theme", [&](const Image& img) {
    return near(img.At(demo.emptyX(), demo.emptyY()), next.Surface);
  });
  ASSERT_TRUE(themed);
  EXPECT_TRUE(near(themed->At(demo.emptyX(), demo.emptyY()), next.Surface))
      << hex(themed->At(demo.emptyX(), demo.emptyY())) << " want " << hex(next.Surface) << " of "
      << next.Name;

  // Ctrl+Q ends Run without an error after the Closer ran.
  const auto [code, out] = demo.quit();
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("zelk-demo: closed"), std::string::npos) << out;
}

TEST(DemoGui, LightThemeAndIdle) {
  auto display = privateDisplay::Start(false);
  ASSERT_TRUE(display) << "no private X server";
  displayEnv env(display->name);
  Demo demo(40, 40, 620, 480, {"--theme", "zelk-light"});
  ASSERT_TRUE(demo.ok()) << demo.error;
  const theme::Theme light = *theme::Get("zelk-light");
  auto img = demo.shot("demo_zelk-light");
  ASSERT_TRUE(img);
  EXPECT_TRUE(near(img->At(demo.emptyX(), demo.emptyY()), light.Surface))
      << hex(img->At(demo.emptyX(), demo.emptyY()));

  // Idle: no input for 3 s paints nothing and costs almost no processor time.
  std::this_thread::sleep_for(500ms);
  const double before = demo.cpuSeconds();
  std::this_thread::sleep_for(3s);
  const double used = demo.cpuSeconds() - before;
  EXPECT_LT(used / 3, 0.02) << used << " s of CPU in 3 s";
  const auto [code, out] = demo.quit();
  EXPECT_EQ(code, 0);
  // The demo reports its builds when it closes: every pass builds, so an idle loop that never
  // woke shows only the first frames and the quitting key. Nor did its wait end in between.
  const int builds = reported(out, "builds");
  ASSERT_GE(builds, 0) << out;
  EXPECT_LT(builds, 12) << out;
  const int waits = reported(out, "waits");
  ASSERT_GE(waits, 0) << out;
  EXPECT_LE(waits, kIdleWaits) << out;
}

// A key that another client left down on the display (its release never came) repeats into
// whichever window has the keyboard. The demo opens while one is down: the repeats are not its
// input, so it idles; once the key is up and pressed again it types as usual.
TEST(DemoGui, KeyLeftDownByAnotherClientNeitherWakesNorTypes) {
  auto display = privateDisplay::Start(false);
  ASSERT_TRUE(display) << "no private X server";
  displayEnv env(display->name);
  struct keyUp {
    ~keyUp() { run("xdotool", {"keyup", "q"}); }
  } up;
  ASSERT_TRUE(run("xdotool", {"keydown", "q"}));

  Demo demo(40, 40, 620, 480, {"--theme", "zelk-light"});
  ASSERT_TRUE(demo.ok()) << demo.error;
  std::this_thread::sleep_for(500ms);
  const double before = demo.cpuSeconds();
  std::this_thread::sleep_for(3s);
  const double used = demo.cpuSeconds() - before;
  EXPECT_LT(used / 3, 0.02) << used << " s of CPU in 3 s";

  // Released and pressed again, the key is input like any other.
  run("xdotool", {"keyup", "q"});
  demo.keys({"Tab"});
  demo.type("q");
  const theme::Theme light = *theme::Get("zelk-light");
  auto inkOf = [&](const Image& img) {
    int ink = 0;
    for (int x = kField1X; x < kField1X + 30; x++) {
      for (int y = kField1Y - 6; y < kField1Y + 6; y++) {
        if (!near(img.At(x, y), light.Chrome, 30.f / 255)) ink++;
      }
    }
    return ink;
  };
  auto typed =
      demo.shotWhen("demo_key_after_release", [&](const Image& img) { return inkOf(img) > 0; });
  ASSERT_TRUE(typed);
  EXPECT_GT(inkOf(*typed), 0) << "the field shows no text";

  const auto [code, out] = demo.quit();
  EXPECT_EQ(code, 0);
  const int builds = reported(out, "builds");
  ASSERT_GE(builds, 0) << out;
  // The first frames, the Tab, the typed key and the quitting key.
  EXPECT_LT(builds, 16) << out;
}

// On a desktop whose content scale is 2 (Xft.dpi 192) the window has twice the pixels of the size
// asked for and draws everything twice as large: the 36 point title bar covers 72 pixel rows.
TEST(DemoGui, DrawsAtTheDesktopsContentScale) {
  auto display = privateDisplay::Start(false);
  ASSERT_TRUE(display) << "no private X server";
  displayEnv env(display->name);
  ASSERT_TRUE(run("xprop", {"-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                            "Xft.dpi:\t192\n"}));
  Demo demo(40, 40, 500, 360, {"--theme", "zelk-light"}, 2);
  ASSERT_TRUE(demo.ok()) << demo.error;
  auto img = demo.shot("demo_scale2");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->w, 1000);
  EXPECT_EQ(img->h, 720);
  const theme::Theme light = *theme::Get("zelk-light");
  EXPECT_TRUE(near(img->At(600, 60), light.Chrome)) << hex(img->At(600, 60));
  EXPECT_TRUE(near(img->At(960, 690), light.Surface)) << hex(img->At(960, 690));
  const auto [code, out] = demo.quit();
  EXPECT_EQ(code, 0);
}

// The rows of the title bar's colour from the top of the window down the column.
int chromeRows(const Image& img, render::Color chrome, int x) {
  int y = 0;
  while (y < img.h && near(img.At(x, y), chrome)) y++;
  return y;
}

// The desktop's content scale changes while the demo runs (96 -> 192 -> 96 dpi): the window keeps
// its size in points, so it gets twice the pixels and back; the title bar is drawn twice as tall
// and back; and the pointer meets the sidebar rows where they are drawn at the new scale.
TEST(DemoGui, FollowsAChangeOfTheDesktopsContentScale) {
  const theme::Theme light = *theme::Get("zelk-light");
  for (const auto& [w, h] : {std::pair{1200, 800}, std::pair{900, 600}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    SCOPED_TRACE(size);
    // Room for the window at scale 2.
    auto display = privateDisplay::Start(false, 2 * w + 100, 2 * h + 100);
    ASSERT_TRUE(display) << "no private X server";
    displayEnv env(display->name);
    ASSERT_TRUE(zelk::setRootProperty("RESOURCE_MANAGER", "Xft.antialias:\t1\nXft.dpi:\t96\n"));
    Demo demo(20, 20, w, h, {"--theme", "zelk-light"});
    ASSERT_TRUE(demo.ok()) << demo.error;
    // A column through the title bar clear of its title and buttons.
    const int column = w / 4;
    auto at96 = demo.shot("demo_dpi96_" + size);
    ASSERT_TRUE(at96);
    // The 36 point title bar: its colour above its one point line.
    const int barRows = chromeRows(*at96, light.Chrome, column);
    EXPECT_EQ(barRows, 35);

    // Waits for a frame of the scale's size whose title bar has its height.
    auto following = [&](int scale, const std::string& name) -> std::optional<Image> {
      demo.w = w * scale;
      demo.h = h * scale;
      return demo.shotWhen(name, [&](const Image& img) {
        return img.w == demo.w && img.h == demo.h &&
               chromeRows(img, light.Chrome, column * scale) == barRows * scale;
      });
    };
    ASSERT_TRUE(zelk::setRootProperty("RESOURCE_MANAGER", "Xft.antialias:\t1\nXft.dpi:\t192\n"));
    auto at192 = following(2, "demo_dpi192_" + size);
    ASSERT_TRUE(at192);
    EXPECT_EQ(at192->w, 2 * w);
    EXPECT_EQ(at192->h, 2 * h);
    EXPECT_EQ(chromeRows(*at192, light.Chrome, 2 * column), 2 * barRows);
    EXPECT_TRUE(near(at192->At(demo.emptyX(), demo.emptyY()), light.Surface))
        << hex(at192->At(demo.emptyX(), demo.emptyY()));

    // A click where the second sidebar row is drawn now selects it.
    EXPECT_FALSE(near(at192->At(2 * kSidebarX + 8, 2 * kRow2Y), light.Selected, 3.f / 255));
    demo.click(2 * kRow2X, 2 * kRow2Y);
    auto selected = demo.shotWhen("demo_dpi192_selected_" + size, [&](const Image& img) {
      return near(img.At(2 * kSidebarX + 8, 2 * kRow2Y), light.Selected, 3.f / 255);
    });
    ASSERT_TRUE(selected);
    EXPECT_TRUE(near(selected->At(2 * kSidebarX + 8, 2 * kRow2Y), light.Selected, 3.f / 255))
        << hex(selected->At(2 * kSidebarX + 8, 2 * kRow2Y));

    ASSERT_TRUE(zelk::setRootProperty("RESOURCE_MANAGER", "Xft.antialias:\t1\nXft.dpi:\t96\n"));
    auto back = following(1, "demo_dpi96_back_" + size);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->w, w);
    EXPECT_EQ(back->h, h);
    EXPECT_EQ(chromeRows(*back, light.Chrome, column), barRows);
    EXPECT_TRUE(near(back->At(kSidebarX + 4, kRow2Y), light.Selected, 3.f / 255))
        << "the selection was lost: " << hex(back->At(kSidebarX + 4, kRow2Y));
    const auto [code, out] = demo.quit();
    EXPECT_EQ(code, 0);
  }
}

// Root window properties change all the time on a desktop (the window manager's lists, other
// programs' resources): neither they nor a rewrite of the resources that keeps Xft.dpi wakes a
// build, and the loop's wait ends at most once for each. Counted, not timed: what a wake costs
// depends on how busy the machine is, while a loop that spins on them ends its wait thousands of
// times.
TEST(DemoGui, RootPropertyChangesKeepTheLoopIdle) {
  auto display = privateDisplay::Start(false);
  ASSERT_TRUE(display) << "no private X server";
  displayEnv env(display->name);
  ASSERT_TRUE(zelk::setRootProperty("RESOURCE_MANAGER", "Xft.dpi:\t96\n"));
  Demo demo(40, 40, 620, 480, {"--theme", "zelk-light"});
  ASSERT_TRUE(demo.ok()) << demo.error;
  std::this_thread::sleep_for(500ms);
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  const Atom other = XInternAtom(dpy, "_ZELK_TEST_LIST", False);
  constexpr int kRounds = 30;
  for (int i = 0; i < kRounds; i++) {
    const long value = i;
    XChangeProperty(dpy, DefaultRootWindow(dpy), other, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    const std::string resources = "Xcursor.size:\t" + std::to_string(i) + "\nXft.dpi:\t96\n";
    XChangeProperty(dpy, DefaultRootWindow(dpy), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
    XFlush(dpy);
    std::this_thread::sleep_for(100ms);
  }
  XCloseDisplay(dpy);
  auto img = demo.shot("demo_root_properties");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->w, 620);
  const auto [code, out] = demo.quit();
  EXPECT_EQ(code, 0);
  const int builds = reported(out, "builds");
  ASSERT_GE(builds, 0) << out;
  EXPECT_LT(builds, 12) << out;
  // Two changes a round; the rest is the opening, the picture and the quitting key, as an idle
  // window counts them.
  const int waits = reported(out, "waits");
  ASSERT_GE(waits, 0) << out;
  EXPECT_LE(waits, 2 * kRounds + kIdleWaits) << out;
}

}  // namespace
}  // namespace zelk::demo
