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
  std::mutex mu;  // guards everything below but the worker
  std::condition_variable_any cv;
  std::shared_ptr<AppearanceProbe> probe = std::make_shared<GSettingsProbe>();
  base::Duration interval = std::chrono::seconds(1);
  uint64_t generation = 0;
  bool following = false;
  bool latestDark = false;
  bool darkKnown = false;  // latestDark is an answer of the current probe
  bool darkWanted = false;   // the worker asks at once rather than after the interval
  bool motionWanted = false;
  std::function<void()> wake;

  // Held while a synchronous reduced-motion probe runs, so other callers wait for its answer.
  std::mutex motionMu;
  std::optional<bool> reduced;  // under mu

  // Last, so that it stops and joins before the rest goes.
  std::jthread worker;

  std::shared_ptr<AppearanceProbe> probeCopy() {
    std::lock_guard lk(mu);
    return probe;
  }

  // Under mu. With an interval the probes run here, off the loop's thread, and their answers
  // arrive through the wake.
  void startWorker() {
    if (worker.joinable() || interval <= base::Duration::zero()) return;
    worker = std::jthread([this](std::stop_token st) { run(st); });
  }

  void run(std::stop_token st) {
    std::unique_lock lk(mu);
    while (!st.stop_requested()) {
      const base::Duration wait =
          interval > base::Duration::zero() ? interval : std::chrono::seconds(1);
      cv.wait_for(lk, st, wait, [this] { return darkWanted || motionWanted; });
      if (st.stop_requested()) break;
      if (interval <= base::Duration::zero()) {
        // Callers ask the probe themselves now.
        darkWanted = false;
        motionWanted = false;
        continue;
      }
      // Callers ask again on every frame until the answer arrives; once it has, the asks made
      // while the probe ran are answered by it.
      if (motionWanted && reduced) motionWanted = false;
      if (motionWanted) {
        motionWanted = false;
        auto p = probe;
        const uint64_t gen = generation;
        lk.unlock();
        const bool r = p ? p->PrefersReducedMotion() : false;
        lk.lock();
        if (gen == generation && !reduced) {
          reduced = r;
          post(lk);
        }
      }
      if (!following) {
        darkWanted = false;
        continue;
      }
      darkWanted = false;
      auto p = probe;
      const uint64_t gen = generation;
      lk.unlock();
      const bool dark = p ? p->PrefersDark() : false;
      lk.lock();
      if (gen != generation || (darkKnown && dark == latestDark)) continue;
      latestDark = dark;
      darkKnown = true;
      post(lk);
    }
  }

  // Calls the wake without holding mu.
  void post(std::unique_lock<std::mutex>& lk) {
    auto w = wake;
    lk.unlock();
    if (w) w();
    lk.lock();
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
    m.darkKnown = false;
    m.reduced.reset();
    if (m.following) {
      m.darkWanted = true;
      m.startWorker();
    }
  }
  m.cv.notify_all();
}

void SetSystemWake(std::function<void()> wake) {
  Monitor& m = monitor();
  std::lock_guard lk(m.mu);
  m.wake = std::move(wake);
}

bool ReducedMotion() {
  Monitor& m = monitor();
  {
    std::lock_guard lk(m.mu);
    if (m.reduced) return *m.reduced;
    if (m.interval > base::Duration::zero()) {
      // Asked on the worker; animations run as usual until the answer arrives with a wake.
      if (!m.motionWanted) {
        m.motionWanted = true;
        m.startWorker();
        m.cv.notify_all();
      }
      return false;
    }
  }
  // Without an interval the caller asks itself; callers asking together wait for one answer.
  std::lock_guard motion(m.motionMu);
  std::shared_ptr<AppearanceProbe> p;
  uint64_t gen = 0;
  {
    std::lock_guard lk(m.mu);
    if (m.reduced) return *m.reduced;
    p = m.probe;
    gen = m.generation;
  }
  const bool r = p ? p->PrefersReducedMotion() : false;
  std::lock_guard lk(m.mu);
  // A probe installed meanwhile asks afresh; this answer still goes to this caller.
  if (!m.reduced && gen == m.generation) m.reduced = r;
  return r;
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

std::optional<bool> darkForUse() {
  Monitor& m = monitor();
  std::shared_ptr<AppearanceProbe> p;
  {
    std::lock_guard lk(m.mu);
    if (m.interval > base::Duration::zero()) {
      // The worker asks now and wakes the loop with the answer; until then the last one stands.
      m.darkWanted = true;
      m.cv.notify_all();
      if (m.darkKnown) return m.latestDark;
      return std::nullopt;
    }
    p = m.probe;
  }
  const bool dark = p ? p->PrefersDark() : false;
  std::lock_guard lk(m.mu);
  m.latestDark = dark;
  m.darkKnown = true;
  return dark;
}

std::optional<bool> currentDark() {
  Monitor& m = monitor();
  std::shared_ptr<AppearanceProbe> p;
  {
    std::lock_guard lk(m.mu);
    if (m.interval > base::Duration::zero()) {
      if (!m.darkKnown) return std::nullopt;
      return m.latestDark;
    }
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
    if (following) {
      m.darkWanted = true;
      m.startWorker();
    }
  }
  m.cv.notify_all();
}

}  // namespace detail

}  // namespace zelk::theme
