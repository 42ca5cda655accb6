#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/duration.hpp"

namespace zelk::theme {

// The desktop's two preferences that reach the toolkit. Implementations may block (they run a
// program), so the toolkit calls them off the loop except where noted.
class AppearanceProbe {
 public:
  virtual ~AppearanceProbe() = default;
  virtual bool PrefersDark() = 0;
  virtual bool PrefersReducedMotion() = 0;
};

// Asks gsettings (org.gnome.desktop.interface): color-scheme 'prefer-dark' is dark and
// enable-animations false is reduced motion. A program that cannot start, fails or outlives the
// time-out counts as light and no reduced motion; nothing is logged.
class GSettingsProbe : public AppearanceProbe {
 public:
  explicit GSettingsProbe(std::string program = "gsettings",
                          base::Duration timeout = std::chrono::milliseconds(500));
  bool PrefersDark() override;
  bool PrefersReducedMotion() override;

 private:
  // The trimmed standard output of `program get org.gnome.desktop.interface key`, or nothing.
  std::string get(const char* key);
  std::string program_;
  base::Duration timeout_;
};

// Installs the probe behind the "system" theme and ReducedMotion, forgetting the stored
// reduced-motion answer. With a positive interval a background thread asks the probe at most once
// per interval while "system" is current, and SyncSystem compares its last finished answer; with
// zero SyncSystem asks the probe itself on every call. The default is GSettingsProbe every second.
void SetAppearanceProbe(std::shared_ptr<AppearanceProbe> probe, base::Duration interval);

// Called from the background thread when the appearance it read changed, so that a waiting loop
// runs a pass and SyncSystem sees it (the window sets its Wake).
void SetSystemWake(std::function<void()> wake);

// Once per pass of the main loop: when "system" is current and the appearance changed since it
// was last seen, makes the matching theme current; true when it switched. Never waits for a
// running probe unless the probe was installed without an interval.
bool SyncSystem();

// Whether the desktop asks for reduced motion; asked once per process (or per installed probe).
// Any thread. With an interval the probe runs on the background thread: no until its answer
// arrives, with a wake. Without one callers wait for the first answer.
bool ReducedMotion();

// t clamped to 0 ... 1.
float clamp01(float t);
// 1 − (1 − t)³ of the clamped t: an ease-out curve for entering animations.
float EaseEnter(float t);

namespace detail {
// The appearance for Use of "system": without an interval the probe's answer now; with one the
// latest known answer (none before the first), while the worker asks again and wakes the loop.
std::optional<bool> darkForUse();
// The appearance SyncSystem compares: the latest finished answer (none yet: nothing), or a fresh
// one without an interval.
std::optional<bool> currentDark();
// Whether "system" is current, for the background thread.
void setFollowing(bool following);
}  // namespace detail

}  // namespace zelk::theme
