#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zelk/input/clipboard.hpp"
#include "zelk/render/color.hpp"
#include "zelk/shape/text_engine.hpp"
#include "zelk/ui/window_host.hpp"

namespace zelk::uitest {

// A text drawn through the fake engine.
struct DrawnText {
  std::string text;
  float x = 0;
  float top = 0;
  float size = 0;
  int64_t weight = 0;
  render::Color colour;
  bool mono = false;
};

// Every rune (the ellipsis included) advances 10 points at any size and weight; every line is
// 16 points high. Draws nothing into the list, records what it was asked to draw.
class FakeText : public shape::TextEngine {
 public:
  static constexpr float kAdvance = 10;
  static constexpr float kLineHeight = 16;

  shape::TextSize MeasureAtWeight(std::string_view text, int64_t weight, float size) override;
  shape::TextSize MeasureMonoAt(std::string_view text, float size) override;
  float DrawStringTopAtWeight(render::DrawList& dl, std::string_view text, float x, float top,
                              render::Color c, int64_t weight, float size) override;
  float DrawStringTopMonoAt(render::DrawList& dl, std::string_view text, float x, float top,
                            render::Color c, float size) override;
  // One glyph per rune at 10-point steps, clusters by byte.
  shape::Line LineAtWeight(std::string_view text, int64_t weight, float size) override;

  std::vector<DrawnText> drawn;
};

// The clipboard in memory.
class MemClipboard : public input::Clipboard {
 public:
  std::string Get() override { return text; }
  void Set(std::string_view t) override { text = std::string(t); }
  std::string text;
};

// A window host that records what widgets asked of it.
class RecordingWindowHost : public ui::WindowHost, public ui::WindowTitler {
 public:
  void BeginMove() override { moves++; }
  void Close() override { closes++; }
  float ControlsInset() override { return controlsInset; }
  bool CustomTitleBar() override { return customTitleBar; }
  bool IsMaximized() override { return maximized; }
  void Minimize() override { minimizes++; }
  bool NativeControls() override { return nativeControls; }
  void ToggleMaximize() override {
    toggles++;
    maximized = !maximized;
  }
  void SetTitle(std::string_view t) override { title = std::string(t); }

  bool nativeControls = false;
  float controlsInset = 0;
  bool maximized = false;
  bool customTitleBar = true;
  int moves = 0;
  int closes = 0;
  int minimizes = 0;
  int toggles = 0;
  std::string title;
};

}  // namespace zelk::uitest
