/*
 * Doubles a capacity, 1,024 when there is none, until it suffices.
 */
#include "zelk/render/gpu_buffer.hpp"

namespace zelk::render {

int64_t grow(int64_t capacity, int64_t needed) {
  int64_t c = capacity > 0 ? capacity : 1024;
  while (c < needed) c *= 2;
  return c;
}

}  // namespace zelk::render
