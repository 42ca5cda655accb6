#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"

namespace zelk::ui {

struct sliderData {
  double value = 0;
  double min = 0;
  double max = 100;
  double step = 1;
  std::function<void(double)> onChange;
};
using stepperData = sliderData;

struct rangeData {
  float start = 0;
  float end = 0;
  float total = 0;
  badgeData style;
};

// A number picked on a horizontal track (0 to 100 in steps of 1 until Min, Max and Step say
// otherwise); OnFloatChange hears every change.
NodePtr Slider(std::string id, double value);
// A number between a minus and a plus icon button.
NodePtr NumberStepper(std::string id, double value);
// A passive bar showing start to end of total; Tone and Hue colour it.
NodePtr RangeBar(std::string id, float start, float end, float total);

double clampFloat(double v, double min, double max);
// min + round((v − min) / step) × step, halves away from zero; v itself when step <= 0.
double snapFloat(double v, double min, double step);
// start / total and end / total within 0..1 (NaN counts as 1), smaller first; (0, 0) when
// total <= 0.
std::pair<float, float> fraction(const rangeData& r);
// Whole numbers without a fraction, others in their shortest form.
std::string formatStepper(double x);

struct sliderState : focusFlag {
  bool hovered = false;
  bool dragging = false;
  bool disabled = false;
  std::function<void(double)> setValue;
  double min = 0;
  double max = 100;
  double step = 1;
  double value = 0;

  void HandleKeys(const std::vector<input::KeyEvent>& keys) override;
};

struct stepperState : focusFlag {
  bool disabled = false;
  std::function<void()> dec;
  std::function<void()> inc;
  double value = 0;
  double min = 0;
  double max = 100;
  double step = 1;
  std::function<void(double)> onChange;

  void HandleKeys(const std::vector<input::KeyEvent>& keys) override;
};

layout::ElementPtr layoutSlider(Node& n, Ctx& ctx);
layout::ElementPtr layoutStepper(Node& n, Ctx& ctx);
layout::ElementPtr layoutRangeBar(Node& n, Ctx& ctx);

}  // namespace zelk::ui
