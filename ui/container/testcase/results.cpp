/*
 * Draws the results pane of a test run: a summary bar, a scrolling list of step results and the
 * details of the selected step. resultsPane is the entry point and returns early without a run, so
 * the methods that build the summary, rows and details read run unchecked. A click on a row stores
 * its index in selected, which the next build uses to mark the row and choose the details. Two
 * things last between builds: the indexes of the rows built last, and the editor that shows a
 * response body. The free functions turn durations, bodies and assertions into text and views.
 */
#include <algorithm>
#include <cmath>

#include "base/format.hpp"
#include "base/printable.hpp"
#include "base/strings.hpp"
#include "internal/util/pretty_json.hpp"
#include "ui/container/response_view.hpp"
#include "ui/container/testcase/editor.hpp"
#include "ui/container/title_row.hpp"
#include "zelk/highlight/highlighter.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/panes/scroll_view.hpp"
#include "zelk/ui/panes/splitter.hpp"
#include "zelk/ui/widgets/activity.hpp"
#include "zelk/ui/widgets/alert_card.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/ui/widgets/tabs.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace tavlen::testcase {

namespace zui = zelk::ui;
using namespace std::chrono_literals;

// The count is in nanoseconds. Anything under 1 ms, zero included, reads "<1ms", and below a
// second the value is rounded to whole milliseconds, so 12.6 ms gives "13ms".
std::string formatDuration(base::Duration d) {
  if (d < 1ms) return "<1ms";
  if (d < 1s) {
    int64_t ms = static_cast<int64_t>(std::llround(static_cast<double>(d.count()) / 1e6));
    // 999.6 ms rounds to 1000 and would read "1000ms" without this case.
    if (ms >= 1000) return "1s";
    return base::Sprintf("%dms", ms);
  }
  // Rounded to 10 ms, half away from zero, in the canonical duration text.
  int64_t tens = static_cast<int64_t>(std::llround(static_cast<double>(d.count()) / 1e7));
  // For 1.234 s the quotient is 123.4, rounded to 123, so 1.23 s is what gets formatted.
  return base::FormatDuration(base::Duration(tens * 10'000'000));
}

std::string prettyBody(std::string_view body) {
  // A body that cannot be formatted as JSON is returned as it came, so plain text is still shown.
  auto pretty = util::PrettyJSON(body, 2);
  if (!pretty) return std::string(body);
  return *pretty;
}

std::unique_ptr<zelk::highlight::Highlighter> bodyHighlighter(std::string_view body) {
  if (util::IsJSONBytes(body)) return zelk::highlight::NewJSON();
  return zelk::highlight::NewNoop();
}

// Converts recursively, so that describe() can hand an expected value to valueText. Each branch
// returns a node, for a JSON null too, which is why the recursion dereferences the result without
// a check.
Value jsonValue(const nlohmann::json& v) {
  using base::yaml::Node;
  if (v.is_null()) return Node::Null();
  if (v.is_boolean()) return Node::Bool(v.get<bool>());
  // Has to come before is_number(), which is true for integers as well; in the other order 200
  // would become a float.
  if (v.is_number_integer()) return Node::Int(v.get<int64_t>());
  if (v.is_number()) return Node::Float(v.get<double>());
  if (v.is_string()) return Node::Text(v.get<std::string>());
  if (v.is_array()) {
    Node out = Node::Sequence();
    for (const auto& item : v) out.Append(*jsonValue(item));
    return out;
  }
  Node out = Node::Mapping();
  for (const auto& [k, item] : v.items()) out.Set(k, *jsonValue(item));
  return out;
}

std::string describe(const testrun::AssertionResult& a) {
  // For a script assertion the path alone is used, with no operator or expected value.
  if (a.Source == testrun::kSourceScript) return "script: " + a.Path;
  std::string out = a.Target;
  if (!a.Key.empty()) out += " " + a.Key;
  if (!a.Path.empty()) out += " " + a.Path;
  std::string op = operatorLabel(a.Op);
  // With a null Expected the text ends at the operator and no value is written after it.
  if (a.Expected.is_null()) return out + " " + op;
  return out + " " + op + " " + valueText(jsonValue(a.Expected));
}

zui::ViewPtr headerLines(const zelk::theme::Theme& theme,
                         const std::map<std::string, std::string>& headers) {
  if (headers.empty()) return zui::Caption("No headers.");
  std::vector<zui::ViewPtr> rows;
  // A map keeps its names in byte order.
  for (const auto& [name, value] : headers) {
    rows.push_back(zui::Row(zui::Strong(name), zui::Text(value)->Ellipsis(zui::EllipsisEnd))
                       ->Gap(theme.Spacing.S)
                       ->Align(zelk::layout::Align::Center));
  }
  return zui::Column(std::move(rows))->Gap(theme.Spacing.XS);
}

zui::ViewPtr assertionLine(const zelk::theme::Theme& theme, const testrun::AssertionResult& a) {
  const auto& sp = theme.Spacing;
  auto row = zui::Row(a.Passed ? zui::Icon(zelk::icons::CircleCheck, 14, theme.Success)
                               : zui::Icon(zelk::icons::CircleX, 14, theme.Error),
                      zui::Text(base::Printable(describe(a)))->Ellipsis(zui::EllipsisEnd)->Grow(1))
                 ->Gap(sp.XS)
                 ->Align(zelk::layout::Align::Center);
  // The message goes on a second line, and just for a failed assertion that has one.
  if (a.Passed || a.Message.empty()) return row;
  return zui::Column(row, ui::container::MutedParagraph(ui::container::ShownLines(a.Message))
                              ->Size(theme.Typography.Caption.Size)
                              ->PaddingLeft(sp.L))
      ->Gap(sp.XXS);
}

zui::ViewPtr resultsFrame(const zelk::theme::Theme& theme, zui::ViewPtr view) {
  const auto& sp = theme.Spacing;
  auto inner = zui::Column(std::move(view))
                   ->Grow(1)
                   ->Radius(theme.Radius.Medium)
                   ->Border(zui::TokenBorder, theme.Stroke.Thick)
                   ->BorderStyle(zelk::render::BorderStyle::Dotted)
                   ->Margin(sp.XS)
                   ->Padding(sp.XS);
  return zui::Column(inner)->Grow(1);
}

// Gives the IDs that "Re-run failed" passes to start(). Failures in other sections than "steps"
// are left out, as are skipped and cancelled steps. Without a run the list is empty, which
// disables the button.
std::vector<std::string> Container::failedStepIDs() const {
  std::vector<std::string> out;
  if (!run) return out;
  for (const auto& s : run->Steps) {
    if (s.Section == "steps" && (s.Status == testrun::kFailed || s.Status == testrun::kError)) {
      out.push_back(s.StepID);
    }
  }
  return out;
}

zui::ViewPtr Container::summary(const zelk::theme::Theme& theme) {
  const auto& sp = theme.Spacing;
  // Remains for a status that matches none of the cases below.
  std::string text = "Running";
  zui::BadgeTone tone = zui::ToneInfo;
  if (run->Status == testrun::kPassed) {
    text = "Passed", tone = zui::ToneSuccess;
  } else if (run->Status == testrun::kFailed) {
    text = "Failed", tone = zui::ToneError;
  } else if (run->Status == testrun::kError) {
    text = "Error", tone = zui::ToneError;
  } else if (run->Status == testrun::kCancelled) {
    text = "Stopped", tone = zui::ToneWarning;
  }
  std::vector<std::string> parts;
  auto counts = run->Counts();
  for (const char* status : {"passed", "failed", "error", "skipped"}) {
    if (counts[status] > 0) parts.push_back(base::Sprintf("%d %s", counts[status], status));
  }
  // The total time is left out while the run is still going.
  if (!running) parts.push_back(formatDuration(run->Duration));
  if (!run->EnvName.empty()) parts.push_back("env " + base::Printable(run->EnvName));
  // The click handler takes its own copy of this list, because it runs after this method has
  // returned.
  auto failed = failedStepIDs();
  return zui::Row(zui::Badge(text)->Tone(tone), zui::Caption(base::Join(parts, " \u00b7 ")),
                  zui::Spacer(),
                  zui::Button("tc-rerun-" + ID(), "Re-run failed")
                      ->IconStart(zelk::icons::RotateCcw)
                      ->Disabled(running || failed.empty())
                      ->OnClick([this, failed] { start(failed); }))
      ->Gap(sp.S)
      ->Align(zelk::layout::Align::Center)
      ->PaddingTop(sp.S)
      ->PaddingBottom(sp.S)
      ->PaddingLeft(sp.M)
      ->PaddingRight(sp.M);
}

// Rows are built under this ID, and resultRows uses it to find a row's button state again. Both
// have to use this method, or the focused row would not be recognised.
std::string Container::resultRowID(size_t index) {
  return base::Sprintf("tc-res-%s-%d", ID(), index);
}

namespace {

// Makes the real rows as well as the sample whose height is measured. A style that changes the
// height belongs in here; set on the real rows alone, it would put the computed positions off.
zui::NodePtr resultButton(std::string id) {
  return zui::Button(std::move(id), "")->Ghost()->HoverFill()->Grow(1);
}

}  // namespace

zui::ViewPtr Container::resultRow(const zelk::theme::Theme& theme, size_t index,
                                  const testrun::StepResult& r) {
  auto [icon, colour] = statusLook(theme, r.Status);
  std::vector<zui::ViewPtr> parts{
      zui::Icon(icon, 16, colour),
      zui::Text(base::Printable(r.Name))->Ellipsis(zui::EllipsisEnd)->Grow(1)};
  if (r.Section != "steps") parts.push_back(zui::Badge(r.Section));
  if (r.Response) parts.push_back(zui::Caption(std::to_string(r.Response->Status)));
  // No time is shown for a skipped step or for one that is still running.
  if (r.Status != testrun::kSkipped && r.Status != testrun::kRunning) {
    parts.push_back(zui::Caption(formatDuration(r.Duration)));
  }
  if (r.Attempts > 1) parts.push_back(zui::Caption(base::Sprintf("\u00d7%d", r.Attempts)));
  auto row = zui::Row(std::move(parts))
                 ->Gap(theme.Spacing.S)
                 ->Align(zelk::layout::Align::Center)
                 ->Grow(1);
  // Keeps the index and no reference to r, since the run's steps may have changed by the time of
  // the click.
  auto button = resultButton(resultRowID(index))->OnClick(
      [this, index] { selected = static_cast<int64_t>(index); });
  button->child = row;
  if (static_cast<int64_t>(index) == selected) button->BackgroundColor(theme.Selected);
  return button;
}

zui::ViewPtr Container::checks(const zelk::theme::Theme& theme, const testrun::StepResult& r) {
  const auto& sp = theme.Spacing;
  std::vector<zui::ViewPtr> lines;
  // A message on a passed step is not shown. Skipped and cancelled steps get the info look, other
  // states the error look.
  if (!r.Message.empty() && r.Status != testrun::kPassed) {
    bool quiet = r.Status == testrun::kSkipped || r.Status == testrun::kCancelled;
    lines.push_back(
        zui::Alert(ui::container::ShownLines(r.Message), quiet ? zui::AlertInfo : zui::AlertError));
  }
  for (const auto& a : r.Assertions) lines.push_back(assertionLine(theme, a));
  for (const auto& c : r.Captures) {
    if (!c.Error.empty()) {
      lines.push_back(zui::Row(zui::Icon(zelk::icons::CircleX, 14, theme.Error),
                               zui::Text(base::Printable("capture " + c.Var + ": " + c.Error)))
                          ->Gap(sp.XS)
                          ->Align(zelk::layout::Align::Center));
    } else {
      lines.push_back(
          zui::Row(zui::Icon(zelk::icons::ArrowDown, 14, theme.ForegroundMuted),
                   zui::Text(base::Printable(c.Var + " = " + c.Value))->Ellipsis(zui::EllipsisEnd))
              ->Gap(sp.XS)
              ->Align(zelk::layout::Align::Center));
    }
  }
  // Keeps the pane from being blank, for instance for a passed step that has nothing to check.
  if (lines.empty()) lines.push_back(zui::Caption("No assertions or captures."));
  return zui::Column(std::move(lines))->Gap(sp.S);
}

zui::ViewPtr Container::detail(zui::Ctx&, const zelk::theme::Theme& theme) {
  const auto& sp = theme.Spacing;
  // A negative index means that no step is selected. The upper bound matters as well, since
  // selected may come from a run with more steps than this one.
  if (selected < 0 || selected >= static_cast<int64_t>(run->Steps.size())) {
    return emptyView(theme, "", "Select a step to see what it sent, got and checked.");
  }
  // This is a copy, and the response reference below points into it, so both last until the method
  // returns.
  testrun::StepResult r = run->Steps[static_cast<size_t>(selected)];
  std::vector<zui::ViewPtr> head{zui::Strong(base::Printable(r.Name))};
  if (r.Request) {
    // If the method or the URL is empty, the joining space would stand at one end, hence the trim.
    std::string line(base::TrimSpace(r.Request->Method + " " + r.Request->URL));
    head.push_back(zui::Caption(line)->Ellipsis(zui::EllipsisEnd));
  }
  auto header = zui::Row(std::move(head))->Gap(sp.S)->Align(zelk::layout::Align::Center);
  // Without a response there is no body or header to choose from, so the tabs are left out.
  // detailTab keeps its value for the next step that has a response.
  if (!r.Response) {
    return zui::Column(header, zui::Scroll("tc-detail-" + ID(), checks(theme, r))->Grow(1))
        ->Gap(sp.S)
        ->Padding(sp.M)
        ->Grow(1);
  }
  const auto& resp = *r.Response;
  std::string status = base::Sprintf("%d \u00b7 %s \u00b7 %s", resp.Status,
                                     ui::container::FormatBytes(resp.Size),
                                     formatDuration(resp.Time));
  if (resp.Truncated) status += " \u00b7 body cut at 64 kB";
  zui::ViewPtr content;
  if (detailTab == 1) {
    // The key names one attempt: with runSeq 3, the second try of step login gives
    // "3/steps/login/2". While it stays the same the editor is kept, so a rebuild of the pane
    // neither replaces it nor formats the body again. A retry or another run changes the key.
    std::string key = base::Sprintf("%d/%s/%s/%d", runSeq, r.Section, r.StepID, r.Attempts);
    if (!respEd || respFor != key) {
      respEd = ui::container::ReplaceEditor(respEd, prettyBody(resp.Body),
                                            bodyHighlighter(resp.Body));
      respFor = key;
      ++bodyBuilds;
    }
    content = zui::ViewOf(respEd)->Grow(1);
  } else if (detailTab == 2) {
    content = zui::Scroll("tc-detail-h-" + ID(), headerLines(theme, resp.Headers))->Grow(1);
  } else {
    // Tab 0 ends up here, as does any index other than 1 and 2.
    content = zui::Scroll("tc-detail-" + ID(), checks(theme, r))->Grow(1);
  }
  auto tabs = zui::Row(zui::Tabs("tc-detail-tabs-" + ID(), detailTabs)
                           ->Closable(false)
                           ->Selected(detailTab)
                           ->Grow(1)
                           ->OnSelectItem([this](int64_t i, const std::string&) {
                             detailTab = static_cast<int>(i);
                           }),
                       zui::Caption(status))
                  ->Gap(sp.S)
                  ->Align(zelk::layout::Align::Center);
  return zui::Column(header, tabs, content)->Gap(sp.S)->Padding(sp.S)->Grow(1);
}

std::vector<zui::ViewPtr> Container::resultRows(zui::Ctx& ctx, const zelk::theme::Theme& theme,
                                                const std::string& listID) {
  const auto& sp = theme.Spacing;
  const size_t n = run->Steps.size();
  // Also protects the n - 1 further down, which would wrap around for an empty list.
  if (n == 0) {
    resultsBuilt.clear();
    return {};
  }
  // Every row is a ghost button of one height, so a row's place follows from its index.
  const float rowH = zui::buttonMetrics(*resultButton(""), ctx).height;
  // The distance from one row's top to the next: the row and the gap that follows it.
  const float pitch = rowH + sp.XXS;
  float top = 0;
  // Stands in until the scroll view has been laid out and has a height of its own.
  float viewH = ctx.Viewport().second;
  if (auto sv = ctx.peekWidget<zui::ScrollView>(listID)) {
    top = sv->scrollY;
    if (sv->host && sv->host->Frame.H > 0) viewH = sv->host->Frame.H;
  }
  // The rows in view with a margin either side (a wheel step or a bar drag moves the view
  // before the next build).
  constexpr size_t kMargin = 12;
  size_t from = 0;
  size_t to = n;
  // If one of the numbers is unusable, the full range from 0 to n stays and all rows are built.
  if (pitch > 0 && std::isfinite(top) && std::isfinite(viewH)) {
    // The list's top padding XS is taken off first. With a pitch of 30, an XS of 4, top at 904 and
    // a view of 300, first is 30 and last is 40; the margin widens that to rows 18 up to 51.
    const float first = std::floor(std::max(0.0f, top - sp.XS) / pitch);
    const float last = std::ceil(std::max(0.0f, top + viewH - sp.XS) / pitch);
    // Limited to n while still a float, because converting a float that is too large for size_t is
    // undefined.
    from = static_cast<size_t>(std::min<float>(first, static_cast<float>(n)));
    to = static_cast<size_t>(std::min<float>(last, static_cast<float>(n)));
    // The values are unsigned, so taking 12 from row 5 would wrap instead of going below zero.
    from = from > kMargin ? from - kMargin : 0;
    to = std::min(n, to + kMargin);
  }
  // Also built: the first and the last row, so Tab and Shift+Tab still enter the list from
  // either side, and the focused row with its neighbours, so Tab keeps walking it out of view.
  std::vector<size_t> keep{0, n - 1};
  if (const zui::FocusScope* focus = ctx.Focus(); focus != nullptr && focus->Current()) {
    // The focus holds a button state and not an index, so the rows of the last build are searched
    // for it. This has to happen before resultsBuilt is cleared.
    for (size_t i : resultsBuilt) {
      // The last build may have had more rows than the run has now.
      if (i >= n) continue;
      auto st = ctx.peekWidget<zui::buttonState>(resultRowID(i));
      if (st && st == focus->Current()) {
        if (i > 0) keep.push_back(i - 1);
        keep.push_back(i);
        if (i + 1 < n) keep.push_back(i + 1);
        break;
      }
    }
  }
  resultsBuilt.clear();
  for (size_t i = from; i < to; ++i) resultsBuilt.push_back(i);
  for (size_t i : keep) {
    if (i < from || i >= to) resultsBuilt.push_back(i);
  }
  // keep can name a row twice, such as row 0 while row 1 has the focus. unique drops adjacent
  // duplicates, so the sort comes first, and the spacer walk below needs ascending indexes too.
  std::sort(resultsBuilt.begin(), resultsBuilt.end());
  resultsBuilt.erase(std::unique(resultsBuilt.begin(), resultsBuilt.end()), resultsBuilt.end());

  // Rows left out stand as one spacer per run of them, as tall as the rows and their gaps,
  // so the list scrolls as if every row were there.
  std::vector<zui::ViewPtr> rows;
  size_t next = 0;
  auto skipTo = [&](size_t i) {
    if (i > next) {
      // One gap is taken off because the column adds its own after the spacer. Ten rows of height
      // 28 with a gap of 2 make 298, and with that gap the next row starts at 300, as it would
      // with every row built.
      const float h = static_cast<float>(i - next) * pitch - sp.XXS;
      rows.push_back(zui::Spacer()->Height(h)->Shrink(0)->Grow(0));
    }
  };
  for (size_t i : resultsBuilt) {
    skipTo(i);
    rows.push_back(resultRow(theme, i, run->Steps[i]));
    next = i + 1;
  }
  skipTo(n);
  return rows;
}

zui::ViewPtr Container::resultsPane(zui::Ctx& ctx, const zelk::theme::Theme& theme) {
  const auto& sp = theme.Spacing;
  if (!run) {
    return resultsFrame(theme, emptyView(theme, "No results yet",
                                         deps.Tests != nullptr
                                             ? "Run the test case to see how each step does."
                                             : "Running test cases is not available."));
  }
  // Has to be the ID given to Scroll below, since resultRows looks up the scroll position under
  // it.
  const std::string listID = "tc-res-list-" + ID();
  std::vector<zui::ViewPtr> rows = resultRows(ctx, theme, listID);
  if (running) {
    // The spinner line is added after the rows, so it does not disturb the positions computed from
    // their indexes.
    rows.push_back(zui::Row(zui::Spinner("tc-spin-" + ID(), 14), zui::Caption("Running\u2026"))
                       ->Gap(sp.S)
                       ->Align(zelk::layout::Align::Center)
                       ->PaddingLeft(sp.S)
                       ->PaddingRight(sp.S)
                       ->PaddingTop(sp.XS)
                       ->PaddingBottom(sp.XS));
  }
  // The gap XXS and the padding XS are the values resultRows computes with. Changed here alone,
  // they would make it build the wrong rows for a scroll position.
  auto list = zui::Scroll(listID, zui::Column(std::move(rows))->Gap(sp.XXS)->Padding(sp.XS));
  auto split = zui::Splitter("tc-res-split-" + ID(), zui::AxisVertical, list, detail(ctx, theme))
                   ->Percents(30, 70)
                   ->Grow(1);
  return resultsFrame(
      theme, zui::Column(summary(theme), zui::HLine(theme.Stroke.Thin, theme.Border), split)
                 ->Grow(1));
}

}  // namespace tavlen::testcase
