#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace base {

// Names the calling thread (first 15 bytes) so that debuggers and `top -H` show what it is.
void SetThreadName(std::string_view name);

// Starts fn on a named jthread; fn takes a std::stop_token, through which the owner stops it.
template <class F>
std::jthread StartThread(std::string_view name, F&& fn) {
  return std::jthread([name = std::string(name), fn = std::forward<F>(fn)](std::stop_token stop) mutable {
    SetThreadName(name);
    fn(std::move(stop));
  });
}

// Work whose owner may be gone before it ends (an editor closed while its send runs): fn runs on
// a named jthread that the process-wide registry owns. Each start first joins the threads that
// have finished; the rest are joined by JoinBackground and when the program ends. fn must hold
// everything it uses (never its owner).
void StartBackground(std::string_view name, std::function<void()> fn);
// Waits for every registered thread, including those started meanwhile; returns how many were
// joined. Test teardown calls it so that no thread outlives the test's fixtures.
size_t JoinBackground();
// Registered threads not yet joined (finished or not).
size_t BackgroundThreads();

}  // namespace base
