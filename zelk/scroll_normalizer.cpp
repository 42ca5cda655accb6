#include "zelk/scroll_normalizer.hpp"

#include <cmath>

namespace zelk {

std::pair<float, float> scrollNormalizer::normalize(double dx, double dy, Clock::time_point now) {
  // A pause of more than 200 ms starts a new gesture, taken for a wheel until it shows fractions.
  if (now - last > std::chrono::milliseconds(200)) precise = false;
  last = now;
  if (dx != std::trunc(dx) || dy != std::trunc(dy)) precise = true;
  if (precise) {
    return {static_cast<float>(dx * 10 / 42), static_cast<float>(dy * 10 / 42)};
  }
  return {static_cast<float>(dx), static_cast<float>(dy)};
}

}  // namespace zelk
