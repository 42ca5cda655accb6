#pragma once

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

}  // namespace base
