#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "base/error.hpp"

namespace base {

inline constexpr ErrorKind kCanceled{"context canceled"};
inline constexpr ErrorKind kDeadlineExceeded{"context deadline exceeded"};

// A cancellation signal with an optional deadline, handed down to work that may be stopped: what
// the network clients, scripts and runs check between steps. Children end when their parent ends.
// Copies share one state.
class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that never ends.
  static Context Background();
  // A child that ends when Cancel is called on it (or on any copy) or when the parent ends.
  Context WithCancel() const;
  // A child that also ends at the deadline.
  Context WithDeadline(Clock::time_point deadline) const;
  Context WithTimeout(Clock::duration timeout) const { return WithDeadline(Clock::now() + timeout); }
  // A context that ends when the stop token is requested (a jthread's stop, say).
  static Context FromStopToken(std::stop_token token);

  void Cancel() const;
  bool Done() const;
  // kCanceled or kDeadlineExceeded once done; none before.
  std::optional<Error> Err() const;
  std::optional<Clock::time_point> Deadline() const;
  // Waits until the context ends or the time passes; true when it ended.
  bool WaitFor(Clock::duration d) const;
  // Calls fn once when the context ends (at once when it already has). fn must not block.
  void OnDone(std::function<void()> fn) const;

 private:
  struct State;
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

}  // namespace base
