#include "zelk/x_wait.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace zelk {

bool waitForXEvent(Display* dpy, std::chrono::steady_clock::time_point deadline,
                   const std::function<bool()>& arrived) {
  while (!arrived()) {
    // Rounded up: a wait that ends early would give up before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX))) < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace zelk
