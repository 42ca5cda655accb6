// The editor tests' shared fixture: a focused editor filling a driver's window. Test code only.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelk/input/key.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {

// The fake engine's cells are cellW wide and lineH high.
struct EditorFixture {
  explicit EditorFixture(std::string_view text, std::vector<EditorOption> opts = {},
                         float w = 800, float h = 600)
      : e(NewEditor(text, highlight::NewNoop(), std::move(opts))),
        d([this](Ctx&) -> ViewPtr { return e; }, w, h) {
    d.Frame();
    d.Focus().Focus(e);
    d.Frame();
  }
  // The window point of a line and column (columns in cells).
  float x(float col) const { return e->gutterW + e->textPad + col * e->cellW + 1; }
  float y(int line) const { return static_cast<float>(line) * e->lineH + 4; }
  void type(std::string_view s) {
    for (char c : s) d.Type(std::string(1, c));
  }
  void key(input::Key k, input::Mod m = {}) { d.Key(k, m); }
  std::pair<int64_t, int64_t> sel() const { return e->Selection(); }
  std::string text() const { return std::string(e->Bytes()); }
  EditorPtr e;
  uitest::Driver d;
};

}  // namespace zelk::ui
