#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zelk/ui/core/app.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/focus.hpp"

namespace zelk::demo {

class Field;

// The demo application: a custom title bar, a sidebar of icon rows, a grid of theme-token
// swatches, three focusable fields and an animated bar. Keys: Ctrl+T the next theme, Ctrl+D the
// next density, Ctrl+Q close.
class DemoApp : public ui::App, public ui::KeyHook, public ui::Closer {
 public:
  // repeat > 1 repeats the sidebar rows and the swatch grid, for benchmarks of a bigger tree.
  explicit DemoApp(int repeat = 1);
  ~DemoApp() override;

  ui::ViewPtr Body(ui::Ctx& ctx) override;
  bool OnKey(ui::Ctx& ctx, input::Key key, input::Mod mods) override;
  void Close() override;

  // What the tests read.
  int Selected() const { return selected; }
  const std::vector<std::shared_ptr<Field>>& Fields() const { return fields; }
  bool Animating() const { return animating; }
  int64_t Density() const { return density; }

 private:
  int repeat;
  int selected = 0;
  int hovered = -1;
  int64_t density = 0;
  uint64_t builds = 0;
  bool animating = false;
  ui::TimePoint animStart{};
  std::vector<std::shared_ptr<Field>> fields;
};

// A single-line field that takes typed text and Backspace, with a focus ring while the focus is
// visible.
class Field : public ui::Focusable, public std::enable_shared_from_this<Field> {
 public:
  explicit Field(std::string placeholder) : placeholder(std::move(placeholder)) {}
  void Blur() override { focused = false; }
  bool CapturesTab() override { return false; }
  void Focus() override { focused = true; }
  layout::ElementPtr FocusEl() override { return el; }
  bool FocusOnClick() override { return true; }
  bool Focused() override { return focused; }
  void HandleKeys(const std::vector<input::KeyEvent>& keys) override;
  void HandleText(const std::vector<char32_t>& text) override;

  // The field's element for this frame.
  layout::ElementPtr Layout(ui::Ctx& ctx, float height);
  const std::string& Text() const { return text; }

 private:
  std::string placeholder;
  std::string text;
  bool focused = false;
  layout::ElementPtr el;
  ui::Ctx* ctx = nullptr;
};

}  // namespace zelk::demo
