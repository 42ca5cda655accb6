// The desktop appearance behind the "system" theme and reduced motion. The probes run programs,
// so the main loop never waits for one: a background thread refreshes the answer.

#include "zelk/theme/appearance.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "base/process.hpp"
#include "base/strings.hpp"
#include "zelk/theme/theme.hpp"

namespace zelk::theme {

GSettingsProbe::GSettingsProbe(std::string program, base::Duration timeout)
    : program_(std::move(program)), timeout_(timeout) {}

std::string GSettingsProbe::get(const char* key) {
  base::Command cmd(program_, {"get", "org.gnome.desktop.interface", key});
  cmd.stderr_mode = base::StderrMode::kDiscard;
  auto r = base::RunWithTimeout(cmd, timeout_);
  if (!r || r->canceled || r->code != 0) return {};
  return std::string(base::TrimSpace(r->out));
}

bool GSettingsProbe::PrefersDark() { return get("color-scheme") == "'prefer-dark'"; }

bool GSettingsProbe::PrefersReducedMotion() { return get("enable-animations") == "false"; }

namespace {

struct Monitor {
  std::mutex mu;
  std::condition_variable_any cv;
  std::shared_ptr<AppearanceProbe> probe = std::make_shared<GSettingsProbe>();
  base::Duration interval = std::chrono::seconds(1);
  uint64_t generation = 0;
  bool following = false;
  bool latestDark = false;
  std::function<void()> wake;

  // Held while the reduced-motion probe runs, so other callers wait for its answer.
  std::mutex motionMu;
  std::optional<bool> reduced;

  // Last, so that it stops and joins before the rest goes.
  std::jthread worker;

  std::shared_ptr<AppearanceProbe> probeCopy() {
    std::lock_guard lk(mu);
    return probe;
  }

  // Under mu.
  void startWorker() {
    if (worker.joinable() || interval <= base::Duration::zero()) return;
    worker = std::jthread([this](std::stop_token st) { run(st); });
  }

  void run(std::stop_token st) {
    std::unique_lock lk(mu);
    while (!st.stop_requested()) {
      const base::Duration wait =
          interval > base::Duration::zero() ? interval : std::chrono::seconds(1);
      cv.wait_for(lk, st, wait, [] { return false; });
      if (st.stop_requested()) break;
      if (!following || interval <= base::Duration::zero()) continue;
      auto p = probe;
      const uint64_t gen = generation;
      lk.unlock();
      const bool dark = p->PrefersDark();
      lk.lock();
      if (gen != generation || dark == latestDark) continue;
      latestDark = dark;
      auto w = wake;
      lk.unlock();
      if (w) w();
      lk.lock();
    }
  }
};

Monitor& monitor() {
  static Monitor m;
  return m;
}

}  // namespace

void SetAppearanceProbe(std::shared_ptr<AppearanceProbe> probe, base::Duration interval) {
  Monitor& m = monitor();
  {
    std::lock_guard lk(m.mu);
    m.probe = std::move(probe);
    m.interval = interval;
    m.generation++;
    if (m.following) m.startWorker();
  }
  m.cv.notify_all();
  std::lock_guard lk(m.motionMu);
  m.reduced.reset();
}

void SetSystemWake(std::function<void()> wake) {
  Monitor& m = monitor();
  std::lock_guard lk(m.mu);
  m.wake = std::move(wake);
}

bool ReducedMotion() {
  Monitor& m = monitor();
  std::lock_guard lk(m.motionMu);
  if (!m.reduced) {
    auto p = m.probeCopy();
    m.reduced = p ? p->PrefersReducedMotion() : false;
  }
  return *m.reduced;
}

base::Duration Motion::Duration(base::Duration d) const {
  return ReducedMotion() ? base::Duration::zero() : d;
}

float clamp01(float t) {
  if (!(t > 0)) return 0;  // NaN too
  return std::min(t, 1.0f);
}

float EaseEnter(float t) {
  const float u = 1 - clamp01(t);
  return 1 - u * u * u;
}

namespace detail {

bool probeDarkNow() {
  Monitor& m = monitor();
  auto p = m.probeCopy();
  const bool dark = p ? p->PrefersDark() : false;
  std::lock_guard lk(m.mu);
  m.latestDark = dark;
  return dark;
}

bool currentDark() {
  Monitor& m = monitor();
  std::shared_ptr<AppearanceProbe> p;
  {
    std::lock_guard lk(m.mu);
    if (m.interval > base::Duration::zero()) return m.latestDark;
    p = m.probe;
  }
  return p ? p->PrefersDark() : false;
}

void setFollowing(bool following) {
  Monitor& m = monitor();
  {
    std::lock_guard lk(m.mu);
    if (m.following == following) return;
    m.following = following;
    if (following) m.startWorker();
  }
  m.cv.notify_all();
}

}  // namespace detail

}  // namespace zelk::theme
