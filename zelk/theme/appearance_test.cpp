#include "zelk/theme/appearance.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "base/file.hpp"
#include "base/process.hpp"
#include "zelk/theme/theme.hpp"

namespace zelk::theme {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls until done() holds or the limit passes; whether it held.
template <class Done>
bool eventually(Done done, Clock::duration limit = 60s) {
  for (const auto end = Clock::now() + limit; !done();) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A probe the test sets; counts its calls and may hang until the test lets it go (half a
// minute at most, so that a loop that waited for it shows as a slow pass, not a hung test).
class FakeProbe : public AppearanceProbe {
 public:
  bool PrefersDark() override {
    darkCalls++;
    wait(hold, held);
    return dark;
  }
  bool PrefersReducedMotion() override {
    motionCalls++;
    wait(holdMotion, motionHeld);
    return reduced;
  }
  std::atomic<bool> dark{true};
  std::atomic<bool> reduced{false};
  std::atomic<int> darkCalls{0};
  std::atomic<int> motionCalls{0};
  std::atomic<bool> hold{false};
  std::atomic<int> held{0};  // calls that began while hold was set
  std::atomic<bool> holdMotion{false};
  std::atomic<int> motionHeld{0};

 private:
  static void wait(const std::atomic<bool>& holding, std::atomic<int>& calls) {
    if (!holding) return;
    calls++;
    eventually([&] { return !holding; }, 30s);
  }
};

class Appearance : public ::testing::Test {
 protected:
  void SetUp() override {
    probe = std::make_shared<FakeProbe>();
    SetAppearanceProbe(probe, 0ms);
  }
  void TearDown() override {
    SetSystemWake(nullptr);
    UseDensity(0);
    UseScrollbarMode(std::nullopt);
    Use("zelk-dark");
    SetAppearanceProbe(std::make_shared<FakeProbe>(), 0ms);
  }
  std::shared_ptr<FakeProbe> probe;
};

TEST_F(Appearance, SystemFollowsTheDesktopKeepingDensityScrollbarsAndStyles) {
  UseDensity(1);
  UseScrollbarMode(kScrollbarsOverlay);
  Current()->Styles = std::string("component styles");
  ASSERT_TRUE(Use("system"));
  EXPECT_EQ(ActiveName(), "system");
  EXPECT_EQ(Current()->Name, "zelk-dark");
  EXPECT_FALSE(SyncSystem());
  EXPECT_FALSE(SyncSystem());
  EXPECT_EQ(Current()->Name, "zelk-dark");

  probe->dark = false;
  EXPECT_TRUE(SyncSystem());
  EXPECT_FALSE(SyncSystem()) << "a change switches once";
  const Theme* cur = Current();
  EXPECT_EQ(cur->Name, "zelk-light");
  EXPECT_FALSE(cur->Dark);
  EXPECT_EQ(ActiveName(), "system");
  EXPECT_EQ(cur->Metrics.ControlHeight, 26) << "density kept";
  EXPECT_EQ(cur->Metrics.ScrollbarMode, kScrollbarsOverlay);
  ASSERT_TRUE(cur->Styles.has_value());
  EXPECT_EQ(std::any_cast<std::string>(cur->Styles), "component styles");
}

TEST_F(Appearance, AnExplicitThemeStopsProbing) {
  ASSERT_TRUE(Use("system"));
  ASSERT_TRUE(Use("zelk-light"));
  const int calls = probe->darkCalls;
  probe->dark = false;
  for (int i = 0; i < 5; i++) EXPECT_FALSE(SyncSystem());
  EXPECT_EQ(probe->darkCalls, calls);
  // An unknown name leaves following off, and "system" itself only answers to Get.
  EXPECT_FALSE(Use("no such theme"));
  EXPECT_EQ(ActiveName(), "zelk-light");
  auto stored = Get("system");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Name, "system");
}

TEST_F(Appearance, ASlowProbeNeverHoldsTheLoop) {
  std::atomic<int> wakes{0};
  SetSystemWake([&] { wakes++; });
  SetAppearanceProbe(probe, 20ms);
  ASSERT_TRUE(Use("system"));  // the current appearance stands until the first answer
  EXPECT_EQ(Current()->Name, "zelk-dark");
  probe->hold = true;
  // Passes go on while the probe hangs, and come without its answer; the desktop turns light
  // once the hanging call has begun, so that only that call can bring the change.
  int after = 0;  // passes since the hanging call began
  for (const auto end = Clock::now() + 60s; after < 10 && Clock::now() < end;) {
    if (probe->held > 0) {
      probe->dark = false;
      after++;
    }
    // A pass that waited for the held probe would never return.
    EXPECT_FALSE(SyncSystem());
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(after, 10) << "the probe was never asked again";
  probe->hold = false;
  bool switched = false;
  const auto start = Clock::now();
  while (!switched && Clock::now() - start < 60s) {
    switched = SyncSystem();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(switched);
  EXPECT_EQ(Current()->Name, "zelk-light");
  EXPECT_GE(wakes, 1);
  EXPECT_FALSE(SyncSystem());
}

TEST_F(Appearance, ReducedMotionIsAskedOnceAndZeroesDurations) {
  probe->reduced = true;
  EXPECT_TRUE(ReducedMotion());
  probe->reduced = false;
  EXPECT_TRUE(ReducedMotion()) << "the answer is kept";
  EXPECT_EQ(probe->motionCalls, 1);
  const Motion m{100ms, 180ms, 240ms};
  EXPECT_EQ(m.Duration(180ms), 0ms);

  SetAppearanceProbe(probe, 0ms);  // a new probe forgets the answer
  EXPECT_FALSE(ReducedMotion());
  EXPECT_EQ(m.Duration(180ms), 180ms);

  // Threads asking together wait for the one answer.
  auto slow = std::make_shared<FakeProbe>();
  slow->reduced = true;
  SetAppearanceProbe(slow, 0ms);
  std::atomic<int> yes{0};
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; i++) threads.emplace_back([&] { yes += ReducedMotion() ? 1 : 0; });
  }
  EXPECT_EQ(yes, 4);
  EXPECT_EQ(slow->motionCalls, 1);
}

// Frames ask on every pass until the answer arrives; the asks made while the probe runs are
// answered by its one run.
TEST_F(Appearance, ReducedMotionOnTheWorkerRunsTheProbeOnce) {
  probe->reduced = true;
  probe->holdMotion = true;
  SetAppearanceProbe(probe, 20ms);
  eventually([&] {
    EXPECT_FALSE(ReducedMotion());
    return probe->motionHeld > 0;
  });
  ASSERT_EQ(probe->motionHeld, 1);
  for (int pass = 0; pass < 5; pass++) EXPECT_FALSE(ReducedMotion());
  probe->holdMotion = false;
  ASSERT_TRUE(eventually([] { return ReducedMotion(); }));
  // The worker takes what it was asked in order, the motion probe before the appearance in each
  // round: by the second appearance probe an ask left over from the passes has had its round.
  ASSERT_TRUE(Use("system"));
  ASSERT_TRUE(eventually([&] { return probe->darkCalls >= 2; }));
  EXPECT_EQ(probe->motionCalls, 1);
}

TEST(EaseEnter, CurveAndClamp) {
  const struct { float t, want; } cases[] = {{0, 0}, {0.5f, 0.875f}, {1, 1}, {2, 1}, {-1, 0}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(EaseEnter(c.t), c.want) << c.t;
  EXPECT_EQ(clamp01(std::nanf("")), 0);
}

// ---------------------------------------------------------------------------------------------
// The real gsettings, on a keyfile backend in a temporary folder (no D-Bus needed).

class GSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = base::TempDir::Make("gsettings");
    ASSERT_TRUE(d);
    dir.emplace(std::move(*d));
    // Before any thread starts: the probe's child inherits the environment.
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("XDG_CONFIG_HOME", dir->path().c_str(), 1);
  }
  void TearDown() override {
    if (standIn) letStandInGo();
    unsetenv("GSETTINGS_BACKEND");
    unsetenv("XDG_CONFIG_HOME");
  }
  // Swaps the stand-in out, lets its runs end and waits until none is left: a run that began as
  // the test ended would otherwise wait in the removed folder for a release that never comes,
  // holding the worker, and with it the next test and the exit.
  void letStandInGo() {
    SetSystemWake(nullptr);
    Use("zelk-dark");
    SetAppearanceProbe(std::make_shared<FakeProbe>(), 0ms);
    EXPECT_TRUE(base::WriteFileAtomic(release, ""));
    EXPECT_TRUE(eventually([&] { return standIn.use_count() == 1; }))
        << "a run of the stand-in never ended";
  }
  void Set(const std::string& key, const std::string& value) {
    auto r = base::RunCommand(
        base::Context::Background(),
        base::Command("gsettings", {"set", "org.gnome.desktop.interface", key, value}));
    ASSERT_TRUE(r) << r.error().Message();
    ASSERT_EQ(r->code, 0) << r->err;
  }
  // A program in the folder with this shell text.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = base::JoinPath(dir->path(), name);
    EXPECT_TRUE(base::WriteFileAtomic(path, "#!/bin/sh\n" + body + "\n"));
    chmod(path.c_str(), 0755);
    return path;
  }
  std::optional<base::TempDir> dir;
  // SlowToolNeverStallsTheLoop's program, which waits for the release file.
  std::shared_ptr<GSettingsProbe> standIn;
  std::string release;
  std::atomic<int> wakes{0};  // outlives the test body: the wake is cleared in TearDown
};

// The probes get time enough for a busy machine: what they read is tested here, and their time
// limit in SlowToolNeverStallsTheLoop.
constexpr auto kPatient = std::chrono::seconds(20);

TEST_F(GSettings, ColorSchemeAndAnimations) {
  GSettingsProbe probe("gsettings", kPatient);
  const struct {
    const char* scheme;
    bool dark;
  } cases[] = {{"prefer-dark", true}, {"default", false}, {"prefer-light", false}};
  for (const auto& c : cases) {
    Set("color-scheme", c.scheme);
    EXPECT_EQ(probe.PrefersDark(), c.dark) << c.scheme;
  }
  EXPECT_FALSE(probe.PrefersReducedMotion());
  Set("enable-animations", "false");
  EXPECT_TRUE(probe.PrefersReducedMotion());
}

TEST_F(GSettings, OutputIsReadExactly) {
  const struct {
    const char* body;
    bool dark, reduced;
  } cases[] = {
      {"printf \"'prefer-dark'\\n\"; echo false >/dev/null", true, false},
      {"printf \"'Prefer-dark'\"", false, false},
      {"printf \"  'prefer-dark'  \\n\"; exit 1", false, false},
      {"[ \"$3\" = enable-animations ] && echo '  false' || echo \"'prefer-dark'\"", true, true},
      {"echo False", false, false},
      {"exit 0", false, false},
  };
  int i = 0;
  for (const auto& c : cases) {
    GSettingsProbe probe(Script("tool" + std::to_string(i++), c.body), kPatient);
    EXPECT_EQ(probe.PrefersDark(), c.dark) << c.body;
    EXPECT_EQ(probe.PrefersReducedMotion(), c.reduced) << c.body;
  }
}

// With the probe on its interval, neither "system" nor reduced motion waits for the program:
// passes of the loop (each asking SyncSystem and ReducedMotion, as a frame does) keep coming while
// a stand-in waits to be let go, and its answers arrive through the wake once it is. A pass that
// waited for the stand-in would never return.
TEST_F(GSettings, SlowToolNeverStallsTheLoop) {
  release = base::JoinPath(dir->path(), "release");
  const std::string tool = Script("slow", "while [ ! -e '" + release +
                                              "' ]; do sleep 0.01; done\n"
                                              "[ \"$3\" = enable-animations ] && echo false || "
                                              "echo \"'prefer-dark'\"");
  SetSystemWake([this] { wakes++; });
  ASSERT_TRUE(Use("zelk-light"));
  // The probe's own limit stays out of the way: the stand-in ends when it is let go.
  standIn = std::make_shared<GSettingsProbe>(tool, std::chrono::hours(1));
  SetAppearanceProbe(standIn, 1s);

  ASSERT_TRUE(Use("system"));
  EXPECT_FALSE(ReducedMotion()) << "no answer yet";
  EXPECT_EQ(Current()->Name, "zelk-light") << "the current appearance stands meanwhile";
  for (int pass = 0; pass < 10; pass++) {
    EXPECT_FALSE(SyncSystem()) << "pass " << pass << " brought an answer the tool never gave";
    EXPECT_FALSE(ReducedMotion());
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(wakes, 0);

  ASSERT_TRUE(base::WriteFileAtomic(release, ""));
  bool switched = false;
  for (const auto end = Clock::now() + 60s; !(switched && ReducedMotion()) && Clock::now() < end;) {
    switched |= SyncSystem();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(switched);
  EXPECT_EQ(Current()->Name, "zelk-dark");
  EXPECT_TRUE(ReducedMotion());
  EXPECT_GE(wakes, 2) << "each answer woke the loop";
}

TEST_F(GSettings, MissingOrHungToolMeansLight) {
  GSettingsProbe missing("tavlen-no-such-settings-tool");
  EXPECT_FALSE(missing.PrefersDark());
  EXPECT_FALSE(missing.PrefersReducedMotion());

  // A tool that never ends: a probe that waited for it would never return.
  GSettingsProbe slow(Script("slow", "echo \"'prefer-dark'\"; exec sleep 86400"));
  const auto start = Clock::now();
  EXPECT_FALSE(slow.PrefersDark());
  EXPECT_GE(Clock::now() - start, 450ms);
}

}  // namespace
}  // namespace zelk::theme
