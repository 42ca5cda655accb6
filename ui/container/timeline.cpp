/*
 * Shows the steps of a send as bars laid end to end on one time axis, with the selected step's
 * details below. TimelineView is the entry point: it makes the table through Ensure and calls
 * SetSteps when the given steps differ from the held copy. SetSteps derives the start times and
 * rows, then selectStep marks a row and fills the detail strings that the view draws; a row click
 * takes that same last step. Rows carry just a position-based id, so steps and starts must keep
 * the same length and order.
 */
#include "ui/container/timeline.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "base/strconv.hpp"
#include "ui/container/title_row.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/widgets/alert_card.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/range_controls.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace tavlen::ui::container {

namespace zui = zelk::ui;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kNoPhase = "—";

// Used for the table cell and the detail subtitle, so a step without a phase reads the same in
// both.
std::string phaseText(const egress::TimelineStep& s) {
  return s.Phase.empty() ? std::string(kNoPhase) : s.Phase;
}

}  // namespace

TimelineState& TimelineState::operator=(const TimelineState& other) {
  // Without this check, assigning a state to itself would drop its table. The header's moves come
  // through here too, so a moved-from state keeps its contents.
  if (this == &other) return *this;
  Selected = other.Selected;
  table = nullptr;  // its callbacks belong to the other state
  steps = other.steps;
  starts = other.starts;
  total = other.total;
  detailTitle = other.detailTitle;
  detailSubtitle = other.detailSubtitle;
  detailBody = other.detailBody;
  return *this;
}

std::string timelineRowID(int64_t index) { return "step-" + std::to_string(index); }

std::string stepDuration(base::Duration d) {
  const double ms = static_cast<double>(d.count()) / 1e6;
  char buf[64];
  // The format is picked before rounding, so 9.996 ms prints as "10.00 ms" and 10.4 ms as "10 ms".
  std::snprintf(buf, sizeof buf, ms < 10 ? "%.2f ms" : "%.0f ms", ms);
  return buf;
}

std::string compactDuration(base::Duration d) {
  // Round to the microsecond, halves away from zero.
  const int64_t ns = d.count();
  // Division truncates toward zero, so the remainder has the sign of ns. 1234567 ns gives 1234 and
  // 567, hence 1235 µs; -1500 ns gives -1 and -500, hence -2 µs.
  const int64_t q = ns / 1000;
  const int64_t r = ns % 1000;
  int64_t us = q;
  if (r >= 500) us = q + 1;
  if (r <= -500) us = q - 1;
  return base::FormatDuration(std::chrono::microseconds(us));
}

// The app phase is tested first, so it wins over the name. Names must match exactly; a step with a
// new or changed name falls through to -1 and the default colour.
int64_t stepHue(const egress::TimelineStep& s) {
  if (s.Phase == egress::kPhaseApp) return 7;
  const std::string& n = s.Name;
  if (n == "Waiting" || n == "Waiting (TTFB)") return 1;
  if (n == "Request Sent") return 2;
  if (n == "Receive" || n == "Download") return 3;
  if (n == "DNS Lookup") return 4;
  if (n == "Connect" || n == "TCP Connect") return 5;
  if (n == "TLS Handshake") return 6;
  return -1;
}

float timelineTableHeight(const zelk::theme::Theme& th, size_t steps) {
  // Two steps give three control heights and nine give five, as rows past the fourth add no
  // height.
  return static_cast<float>(std::min<size_t>(steps, 4) + 1) * th.Metrics.ControlHeight;
}

bool timelineStepsEqual(const std::vector<egress::TimelineStep>& a,
                        const std::vector<egress::TimelineStep>& b) {
  return a == b;
}

int64_t TimelineState::stepIndex(const std::string& rowID) const {
  for (size_t i = 0; i < steps.size(); ++i) {
    if (timelineRowID(static_cast<int64_t>(i)) == rowID) return static_cast<int64_t>(i);
  }
  return -1;
}

// The callbacks below capture this state's address, so the state must stay in place while its
// table is in use. The column ids must match the cell keys that SetSteps writes.
void TimelineState::Ensure() {
  if (table) return;
  std::vector<zui::TableColumn> cols(4);
  cols[0].ID = "step";
  cols[0].Label = "Step";
  cols[0].Width = 130;
  cols[1].ID = "phase";
  cols[1].Label = "Phase";
  cols[1].Width = 80;
  // Has neither a fixed width nor cell text; CellView draws its bar.
  cols[2].ID = "span";
  cols[2].Label = "Timing";
  cols[3].ID = "dur";
  cols[3].Label = "Duration";
  cols[3].Width = 90;
  cols[3].Locked = true;
  table = zui::NewTable(std::move(cols), {});
  table->Selectable = true;
  table->Editable = false;
  table->OnRowClick = [this](const std::string& rowID) {
    if (int64_t i = stepIndex(rowID); i >= 0) selectStep(i);
  };
  table->CellView = [this](const zui::TableRow& row, const zui::TableColumn& col) -> zui::ViewPtr {
    // Null leaves the column to the text set in SetSteps.
    if (col.ID != "span") return nullptr;
    const int64_t i = stepIndex(row.ID);
    if (i < 0) return nullptr;
    const auto& s = steps[static_cast<size_t>(i)];
    const auto start = starts[static_cast<size_t>(i)];
    // The floor of 1 µs keeps the track above zero when the steps took no time.
    const float track = static_cast<float>(std::max<base::Duration>(total, 1us).count());
    // For steps of 20 ms and 30 ms the second bar runs from 20 to 50 on a track of 50, the last 60
    // % of the cell.
    auto bar = zui::RangeBar("tl-span-" + row.ID, static_cast<float>(start.count()),
                             static_cast<float>((start + s.Duration).count()), track)
                   ->Tooltip(s.Name + " " + compactDuration(s.Duration))
                   ->Grow(1);
    // An error tone takes precedence over the step's hue.
    if (!s.Err.empty()) {
      bar->Tone(zui::ToneError);
    } else if (int64_t hue = stepHue(s); hue >= 0) {
      bar->Hue(hue);
    }
    return zui::Row(bar)->Align(zelk::layout::Align::Center)->Grow(1);
  };
}

void TimelineState::SetSteps(const std::vector<egress::TimelineStep>& next) {
  Ensure();
  steps = next;
  starts.clear();
  total = base::Duration{0};
  for (const auto& s : steps) {
    // The start is stored before the duration is added: 5, 20 and 10 ms give starts 0, 5 and 25
    // and a total of 35.
    starts.push_back(total);
    total += s.Duration;
  }
  // The detail strings stay as they were, but TimelineView returns its placeholder before reading
  // them.
  if (steps.empty()) {
    Selected = -1;
    table->SetRows({});
    return;
  }
  // Falls back to the first step, both when the new list is shorter than the old selection and
  // when an empty list had set it to -1.
  if (Selected < 0 || Selected >= static_cast<int64_t>(steps.size())) Selected = 0;
  std::vector<zui::TableRow> rows;
  rows.reserve(steps.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    zui::TableRow row;
    row.ID = timelineRowID(static_cast<int64_t>(i));
    auto& cells = row.cells();
    cells["step"] = steps[i].Name;
    cells["phase"] = phaseText(steps[i]);
    cells["dur"] = stepDuration(steps[i].Duration);
    rows.push_back(std::move(row));
  }
  table->SetRows(std::move(rows));
  // Has to come after SetRows, because it marks the selection on the table's current rows. It also
  // refreshes the details from the new steps.
  selectStep(Selected);
}

void TimelineState::Close() {
  table = nullptr;
  steps.clear();
  starts.clear();
  total = base::Duration{0};
  Selected = -1;
  detailTitle.clear();
  detailSubtitle.clear();
  detailBody.clear();
}

// An index outside the steps marks no row (-1 becomes "step--1") and leaves the details alone. The
// table can be null here, for example after a copy.
void TimelineState::selectStep(int64_t index) {
  Selected = index;
  const std::string id = timelineRowID(index);
  if (table) {
    for (auto& row : table->Rows) row.Selected = row.ID == id;
  }
  if (index >= 0 && index < static_cast<int64_t>(steps.size())) {
    showDetail(steps[static_cast<size_t>(index)]);
  }
}

void TimelineState::showDetail(const egress::TimelineStep& s) {
  detailTitle = s.Name;
  detailSubtitle = phaseText(s) + " · " + compactDuration(s.Duration);
  std::string body;
  if (!s.Err.empty()) body += "Error: " + s.Err + "\n";
  if (!s.Detail.empty()) {
    // The error line already ends in a newline, so this one makes a blank line before the detail.
    if (!body.empty()) body += "\n";
    body += s.Detail;
  }
  if (body.empty()) body = "No additional detail.";
  while (!body.empty() && body.back() == '\n') body.pop_back();
  detailBody = std::move(body);
}

zui::ViewPtr TimelineView(const std::string& id, const zelk::theme::Theme& th, zui::Ctx&,
                          TimelineState& state, const std::vector<egress::TimelineStep>& steps,
                          const Deps&) {
  state.Ensure();
  // Compared by value on each call, so unchanged steps keep their rows and selection. An empty
  // list after a filled one still gets through and clears the table.
  if ((!steps.empty() || !state.steps.empty()) && !timelineStepsEqual(steps, state.steps)) {
    state.SetSteps(steps);
  }
  if (state.steps.empty()) return MutedParagraph("No timeline yet. Send a request to see steps.");
  const float h = timelineTableHeight(th, state.steps.size());
  // In a short pane the steps give way, down to their header and one row, so that the chosen
  // step's detail (a failed script's error and prints) keeps a few lines of its own.
  const float least = std::min(h, 2 * th.Metrics.ControlHeight);
  state.table->MinHeight = least;
  auto body = zui::Paragraph(state.detailBody)->Selectable(id + "-detail");
  body->spec = zui::merge(body->spec, zui::Spec{}.TextColor(zui::TokenForegroundMuted));
  auto card = zui::Card(state.detailTitle, state.detailSubtitle, body)->Flat();
  auto detail = zui::Column(zui::Scroll(id + "-detail-scroll", card)->FitContent())
                    ->Justify(zelk::layout::Justify::End)
                    ->Grow(1);
  // The detail pane takes the spare height but never asks for less than two control heights, while
  // the table below has Grow(0) and Shrink(1) and so gives way first.
  detail->spec.minH = 2 * th.Metrics.ControlHeight;
  detail->spec.hasMinH = true;
  auto table = zui::ViewOf(state.table);
  table->spec.minH = least;
  table->spec.hasMinH = true;
  return zui::Column(zui::Caption("Steps"), table->Height(h)->Grow(0)->Shrink(1), detail)
      ->Gap(th.Spacing.S)
      ->Grow(1);
}

}  // namespace tavlen::ui::container
