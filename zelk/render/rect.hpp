#pragma once

namespace zelk::render {

// A rectangle in logical points: top-left corner and size.
struct Rect {
  float X = 0;
  float Y = 0;
  float W = 0;
  float H = 0;

  // Both edges count as inside; any comparison with not-a-number is false.
  constexpr bool Contains(float px, float py) const {
    return X <= px && px <= X + W && Y <= py && py <= Y + H;
  }

  // Exact float equality: a rectangle holding not-a-number never equals anything.
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace zelk::render
