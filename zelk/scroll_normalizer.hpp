#pragma once

#include <chrono>
#include <utility>

namespace zelk {

// Turns the scroll deltas of wheels and trackpads into scroll units. A gesture whose deltas have
// fractions comes from a precise device, whose deltas are points rather than notches: each unit
// of them then moves the content ten points instead of a whole scroll unit (42 points).
struct scrollNormalizer {
  using Clock = std::chrono::steady_clock;

  bool precise = false;
  Clock::time_point last{};

  // Returns (x, y) in scroll units for one scroll event arriving at `now`.
  std::pair<float, float> normalize(double dx, double dy, Clock::time_point now);
};

}  // namespace zelk
