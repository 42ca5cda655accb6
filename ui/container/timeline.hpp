#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/duration.hpp"
#include "internal/egress/timeline_step.hpp"
#include "ui/container/container.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/table/table.hpp"

namespace zelk::theme {
struct Theme;
}

// The Timeline tab of a response: the send's steps laid end to end on one time axis, with the
// selected step's details below. UI thread only.
namespace tavlen::ui::container {

// What one editor keeps of its Timeline tab; the zero value is ready to use. The table's
// callbacks point back at this state, so a copy or a move starts without a table and makes its
// own on first use.
struct TimelineState {
  int64_t Selected = 0;  // -1: none
  zelk::ui::TablePtr table;
  std::vector<egress::TimelineStep> steps;
  std::vector<base::Duration> starts;  // the sum of the durations before each step
  base::Duration total{0};
  std::string detailTitle;
  std::string detailSubtitle;
  std::string detailBody;

  TimelineState() = default;
  TimelineState(const TimelineState& other) { *this = other; }
  TimelineState& operator=(const TimelineState& other);
  TimelineState(TimelineState&& other) noexcept { *this = other; }
  TimelineState& operator=(TimelineState&& other) noexcept { return *this = other; }

  // Makes the step table once.
  void Ensure();
  // Shows these steps, keeping the selection when it is still a step.
  void SetSteps(const std::vector<egress::TimelineStep>& steps);
  // Forgets the table, the steps and the selection.
  void Close();
  void selectStep(int64_t index);
  void showDetail(const egress::TimelineStep& step);
  // The step of a row id ("step-N"), or -1.
  int64_t stepIndex(const std::string& rowID) const;
};

// "step-" and the index.
std::string timelineRowID(int64_t index);
// Milliseconds: two decimals below 10 ms ("3.46 ms"), else none ("123 ms").
std::string stepDuration(base::Duration d);
// The compact form after rounding to the microsecond ("850µs", "1.235ms", "1m1.5s").
std::string compactDuration(base::Duration d);
// The categorical hue of a step, or -1 for the bar's default colour.
int64_t stepHue(const egress::TimelineStep& step);
// Up to four data rows and the header.
float timelineTableHeight(const zelk::theme::Theme& th, size_t steps);
bool timelineStepsEqual(const std::vector<egress::TimelineStep>& a,
                        const std::vector<egress::TimelineStep>& b);

// The tab's view for the steps of the current response (empty without one).
zelk::ui::ViewPtr TimelineView(const std::string& id, const zelk::theme::Theme& th,
                               zelk::ui::Ctx& ctx, TimelineState& state,
                               const std::vector<egress::TimelineStep>& steps, const Deps& deps);

}  // namespace tavlen::ui::container
