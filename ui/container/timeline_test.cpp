/*
 * Checks the timeline's duration texts, the bars, colours and tooltips of its table, the detail of
 * the selected step and the table's height. Tests that need a table build steps with step(), hand
 * them to SetSteps and read the state back, with barOf fetching the bar from a cell. The selection
 * test also draws TimelineView through a test driver, where one state lives across frames and each
 * frame passes in the current steps.
 */
#include "ui/container/timeline.hpp"

#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/ui/widgets/range_controls.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui::container {
namespace {

namespace zui = zelk::ui;
using namespace std::chrono_literals;
using egress::TimelineStep;

// The optional texts come in the order phase, error, detail, while TimelineStep takes the detail
// before the error; swapping them would still compile, as both are strings.
TimelineStep step(std::string name, base::Duration d, std::string phase = "network",
                  std::string err = "", std::string detail = "") {
  return TimelineStep{std::move(name), std::move(phase), d, std::move(detail), std::move(err)};
}

// The range bar the table draws in a step's Timing cell.
zui::rangeData barOf(TimelineState& st, size_t i, zui::NodePtr* node = nullptr) {
  zui::TableColumn span;
  span.ID = "span";
  auto view = st.table->CellView(st.table->Rows.at(i), span);
  auto row = std::dynamic_pointer_cast<zui::Node>(view);
  EXPECT_TRUE(row);
  // ASSERT macros need a void function, so a failed cast is recorded above and an empty bar
  // returned here instead of reading through null.
  if (!row) return {};
  auto bar = std::dynamic_pointer_cast<zui::Node>(row->children.at(0));
  if (node != nullptr) *node = bar;
  // any_cast throws when extra holds another type, so a changed payload fails the test instead of
  // giving false numbers.
  return std::any_cast<zui::rangeData>(bar->extra);
}

TEST(Timeline, DurationTexts) {
  struct tc {
    base::Duration d;
    std::string step, compact;
  };
  // Step texts choose their decimals before rounding: 9.996 ms is below 10, so it keeps two and
  // reads 10.00 ms, while 10 ms itself has none.
  const std::vector<tc> cases = {
      {0ns, "0.00 ms", "0s"},
      {850us, "0.85 ms", "850µs"},
      {500us, "0.50 ms", "500µs"},
      {1234500ns, "1.23 ms", "1.235ms"},  // a half microsecond rounds up
      {1234499ns, "1.23 ms", "1.234ms"},
      {9996us, "10.00 ms", "9.996ms"},
      {10ms, "10 ms", "10ms"},
      {2500ms, "2500 ms", "2.5s"},
      {61500ms, "61500 ms", "1m1.5s"},
      {1h, "3600000 ms", "1h0m0s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stepDuration(c.d), c.step) << c.d.count();
    EXPECT_EQ(compactDuration(c.d), c.compact) << c.d.count();
  }
}

TEST(Timeline, StepsSitEndToEndOnOneAxis) {
  TimelineState st;
  st.SetSteps({step("DNS Lookup", 2ms), step("Waiting (TTFB)", 5ms), step("Download", 3ms)});
  // The steps last 2, 5 and 3 ms, 10 in all, so the second bar runs from 2/10 to 7/10, beginning
  // where the first ends.
  const std::vector<std::pair<float, float>> want = {{0, 0.2f}, {0.2f, 0.7f}, {0.7f, 1.0f}};
  for (size_t i = 0; i < want.size(); ++i) {
    auto bar = barOf(st, i);
    EXPECT_NEAR(bar.start / bar.total, want[i].first, 1e-6) << i;
    EXPECT_NEAR(bar.end / bar.total, want[i].second, 1e-6) << i;
  }
  EXPECT_EQ(st.table->Rows[1].cell("dur"), "5.00 ms");
  EXPECT_EQ(st.table->Rows[0].cell("phase"), "network");

  // All-zero steps still have a track to draw on.
  st.SetSteps({step("A", 0ns, ""), step("B", 0ns)});
  auto zero = barOf(st, 1);
  EXPECT_EQ(zero.total, 1000.0f);
  EXPECT_EQ(zero.start, 0.0f);
  EXPECT_EQ(st.table->Rows[0].cell("phase"), "—");
}

TEST(Timeline, HuesAndTheErrorTone) {
  struct tc {
    TimelineStep s;
    int64_t hue;  // -1: the default colour
  };
  const std::vector<tc> cases = {
      {step("Pre-request", 1ms, "app"), 7}, {step("Waiting", 1ms), 1},
      {step("Request Sent", 1ms), 2},       {step("Receive", 1ms), 3},
      {step("DNS Lookup", 1ms), 4},         {step("TCP Connect", 1ms), 5},
      {step("TLS Handshake", 1ms), 6},      {step("Redirect", 1ms), -1},
  };
  std::vector<TimelineStep> steps;
  for (const auto& c : cases) {
    EXPECT_EQ(stepHue(c.s), c.hue) << c.s.Name;
    steps.push_back(c.s);
  }
  // This step has the name that gives hue 6 above, so its error accounts for the missing hue. It
  // is also the one index without an entry in cases, which is why the loop tests err before
  // reading cases[i].
  steps.push_back(step("TLS Handshake", 1ms, "network", "certificate expired"));
  TimelineState st;
  st.SetSteps(steps);
  for (size_t i = 0; i < steps.size(); ++i) {
    zui::NodePtr node;
    auto bar = barOf(st, i, &node);
    const bool err = i + 1 == steps.size();
    EXPECT_EQ(bar.style.tone, err ? zui::ToneError : zui::ToneNeutral) << i;
    EXPECT_EQ(bar.style.hasHue, !err && cases[i].hue >= 0) << i;
    if (!err && cases[i].hue >= 0) {
      EXPECT_EQ(bar.style.hue, cases[i].hue);
    }
    EXPECT_EQ(node->tooltip, steps[i].Name + " 1ms");
  }
}

TEST(Timeline, SelectionAndDetail) {
  TimelineState st;
  st.Selected = 5;
  st.SetSteps({step("Pre-request", 1ms, "app"), step("Connect", 2ms),
               step("Post-request", 3ms, "app", "2 tests failed", "line 1\nline 2\n\n")});
  EXPECT_EQ(st.Selected, 0) << "a selection past the end falls back to the first step";
  EXPECT_TRUE(st.table->Rows[0].Selected);
  EXPECT_EQ(st.detailTitle, "Pre-request");
  EXPECT_EQ(st.detailSubtitle, "app · 1ms");
  EXPECT_EQ(st.detailBody, "No additional detail.");

  // Row ids are "step-" and the zero-based index, so this picks the third step.
  st.table->OnRowClick("step-2");
  EXPECT_EQ(st.Selected, 2);
  EXPECT_FALSE(st.table->Rows[0].Selected);
  EXPECT_TRUE(st.table->Rows[2].Selected);
  // The error comes first, then a blank line and the detail, whose trailing line breaks are
  // dropped.
  EXPECT_EQ(st.detailBody, "Error: 2 tests failed\n\nline 1\nline 2");
  st.table->OnRowClick("step-9");
  EXPECT_EQ(st.Selected, 2) << "an unknown row changes nothing";

  // The same steps again keep the selection; new steps reset the table.
  const auto th = *zelk::theme::Current();
  // The view lambda holds this copy by reference, so assigning to steps below changes what the
  // next frame passes to TimelineView.
  auto steps = st.steps;
  zelk::uitest::Driver d([&](zui::Ctx& ctx) { return TimelineView("t", th, ctx, st, steps, {}); });
  d.Frame();
  EXPECT_EQ(st.Selected, 2);
  EXPECT_NE(d.FindText("Post-request"), nullptr);
  steps = {};
  d.Repaint();
  EXPECT_EQ(st.Selected, -1);
  EXPECT_NE(d.FindText("No timeline yet. Send a request to see steps."), nullptr);

  // Copies start without the original's table.
  steps = {step("A", 1ms)};
  d.Repaint();
  TimelineState copy = st;
  EXPECT_FALSE(copy.table);
  EXPECT_EQ(copy.steps.size(), 1u);
  st.Close();
  EXPECT_FALSE(st.table);
  EXPECT_EQ(st.Selected, -1);
  EXPECT_TRUE(st.detailTitle.empty());
}

TEST(Timeline, TableHeightCountsUpToFourRows) {
  const auto& th = *zelk::theme::Current();
  const float h = th.Metrics.ControlHeight;
  // Six steps count as four, and one more control height is added: (4 + 1) * h, against (2 + 1) *
  // h for two steps.
  EXPECT_EQ(timelineTableHeight(th, 6), 5 * h);
  EXPECT_EQ(timelineTableHeight(th, 4), 5 * h);
  EXPECT_EQ(timelineTableHeight(th, 2), 3 * h);
}

}  // namespace
}  // namespace tavlen::ui::container
