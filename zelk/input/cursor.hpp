#pragma once

#include <cstdint>

namespace zelk::input {

// The pointer shape a frame asks for. A value without a shape shows the arrow.
enum class Cursor : int64_t {
  Arrow = 0,  // the default of every frame
  Hand = 1,
  HResize = 2,
  VResize = 3,
  IBeam = 4,
};

}  // namespace zelk::input
