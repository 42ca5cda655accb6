#pragma once

#include <memory>

#include "zelk/layout/element.hpp"

namespace zelk::ui {

class Ctx;

// A piece of the application's declarative tree: laid out into elements once per build.
class View {
 public:
  virtual ~View() = default;
  // The view's element for this frame, or null for nothing.
  virtual layout::ElementPtr Layout(Ctx& ctx) = 0;
};
using ViewPtr = std::shared_ptr<View>;

}  // namespace zelk::ui
