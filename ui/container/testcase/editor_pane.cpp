/*
 * Builds the editor's pane from the container's state: a tab strip, the body of the chosen tab
 * and, below it, the problems found in the case. The settings callbacks write what the user enters
 * back to the case, or hold it for the next frame, and mark the editor dirty when the case
 * changes. The free functions put a problem into the words of the form: describeProblem joins a
 * place from describePlace with a text from formMessage. Both return input they do not recognise
 * as it came, so a new kind of problem still shows.
 */
#include <optional>
#include <string_view>

#include "base/encoding.hpp"
#include "base/format.hpp"
#include "ui/container/testcase/editor.hpp"
#include "ui/container/title_row.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/widgets/alert_card.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/form.hpp"
#include "zelk/ui/widgets/list_editors.hpp"
#include "zelk/ui/widgets/tabs.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace tavlen::testcase {

namespace zui = zelk::ui;

zui::ViewPtr Container::editorPane(zui::Ctx& ctx, const zelk::theme::Theme& theme) {
  zui::ViewPtr body;
  // A value other than the three named ones falls back to the Steps tab, so there is a body in
  // each case.
  switch (tab) {
    case kTabVariables:
      body = variablesTab(theme);
      break;
    case kTabSettings:
      body = settingsTab(theme);
      break;
    case kTabYAML:
      body = yamlTab(theme);
      break;
    default:
      body = stepsTab(ctx, theme);
      break;
  }
  // The tab constants double as positions in editTabs: the strip is given tab as its selected
  // index, and the index it reports goes to setTab unchanged. The two have to be kept in the same
  // order.
  auto tabs = zui::Tabs("tc-edit-tabs-" + ID(), editTabs)
                  ->Closable(false)
                  ->TabBackground(theme.Background)
                  ->Selected(tab)
                  ->OnSelectItem([this](int64_t index, const std::string&) {
                    setTab(static_cast<int>(index));
                  });
  // The problems stand below the body: they come and go as the user types, and nothing above
  // them may move under the pointer when they do.
  return zui::Column(tabs, body, problemsView(theme))->Grow(1);
}

namespace {

// "[n]" at the start of text read as a decimal index; the characters it took in *used.
std::optional<size_t> leadingIndex(std::string_view text, size_t* used) {
  // *used is written only on success, so a caller reads it after checking the result.
  if (!text.starts_with('[')) return std::nullopt;
  const size_t close = text.find(']');
  // A bracket at 1 means "[]", which has no digits. One at 10 leaves nine digits, so the index is
  // at most 999999999 and cannot overflow below.
  if (close == std::string_view::npos || close == 1 || close > 10) return std::nullopt;
  size_t n = 0;
  for (char c : text.substr(1, close - 1)) {
    if (c < '0' || c > '9') return std::nullopt;
    // For "[12]" n becomes 1 and then 1 * 10 + 2 = 12, and four characters are used.
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  *used = close + 1;
  return n;
}

// A part of a step as the step card names it: ".assert[0]" is "assertion 1".
std::string stepPart(std::string_view rest) {
  static const std::pair<std::string_view, std::string_view> listed[] = {
      {".assert", "assertion"},
      {".capture", "capture"},
      {".with.headers", "header override"},
      {".with.query", "query override"},
  };
  for (const auto& [key, words] : listed) {
    size_t used = 0;
    if (!rest.starts_with(key)) continue;
    // The index has to end the text. In ".assert[0].path" the key and index take 7 + 3 = 10 of 15
    // characters, so it is no match and comes out unchanged at the end.
    if (auto i = leadingIndex(rest.substr(key.size()), &used);
        i && key.size() + used == rest.size()) {
      return base::Sprintf("%s %d", words, *i + 1);
    }
  }
  if (rest == ".request") return "request";
  if (rest == ".timeout") return "timeout";
  if (rest == ".retry") return "retries";
  return std::string(rest);
}

// Falls back to the value itself in quotes, so an operator or target that the selects do not offer
// can still be named.
std::string labelOf(const std::vector<zui::SelectOption>& options, std::string_view value) {
  for (const auto& o : options) {
    if (o.Value == value) return "'" + o.Label + "'";
  }
  return base::Sprintf("%q", value);
}

// A message of the case's check in the words of the form: labels of the selects instead of the
// YAML's values.
std::string formMessage(const std::string& message) {
  // Cuts the tail off and accepts only a single word before it: "eq needs a number" gives "eq". A
  // message that is nothing but the tail is refused. *head may be written even when the answer is
  // false, so it is used only after true.
  auto ends = [&message](std::string_view tail, std::string* head) {
    if (!message.ends_with(tail) || message.size() == tail.size()) return false;
    *head = message.substr(0, message.size() - tail.size());
    return head->find(' ') == std::string::npos;
  };
  std::string head;
  if (ends(" needs a value (check for null with op: type, value: null)", &head)) {
    return labelOf(assertOperators(), head) +
           " needs an expected value (to check for null, choose 'type is' and null)";
  }
  if (ends(" needs a number", &head)) return labelOf(assertOperators(), head) + " needs a number";
  if (ends(" takes no value", &head)) {
    return labelOf(assertOperators(), head) + " takes no expected value";
  }
  // From here on the first word is a target and no longer an operator, so it is looked up in the
  // other list.
  if (ends(" needs a key", &head)) return labelOf(assertTargets(), head) + " needs a name";
  if (ends(" needs a path", &head)) return labelOf(assertTargets(), head) + " needs a JSON path";
  if (ends(" does not use a key", &head)) return labelOf(assertTargets(), head) + " takes no name";
  if (ends(" does not use a path", &head)) {
    return labelOf(assertTargets(), head) + " takes no JSON path";
  }
  // These are compared as a whole and to the letter. If the check's wording changes, its entry
  // here stops matching and the message is shown as the check wrote it.
  static const std::pair<std::string_view, std::string_view> whole[] = {
      {"in needs a list", "'one of' needs a list, such as [200, 201]"},
      {"type must be one of string, number, boolean, null, array, object",
       "'type is' needs one of string, number, boolean, null, array or object"},
      {"matches needs a regexp string", "'matches' needs a regular expression"},
      {"var is required", "the variable name is missing"},
      {"id is required", "the step id is missing"},
      {"id or ref is required", "choose a request"},
      {"count and delay cannot be negative", "the count and the delay cannot be negative"},
      {"key is required", "the name is missing"},
      {"from needs osEnv", "the OS variable's name is missing"},
      {"use either value or from, not both", "give a value or an OS variable, not both"},
      {"name is required", "the test case needs a name"},
  };
  for (const auto& [from, to] : whole) {
    if (message == from) return std::string(to);
  }
  // The numbers given to substr below are the lengths of the prefixes just tested, 12 for this
  // one, so a prefix and its number change together.
  if (message.starts_with("bad regexp: ")) {
    return "the regular expression is not valid: " + message.substr(12);
  }
  if (message.starts_with("bad JSONPath ")) return "the JSON path " + message.substr(13);
  if (message.starts_with("variable ") && message.ends_with(" is declared twice")) {
    // Drops 9 characters in front and 18 at the end: "variable user is declared twice" has 31,
    // which leaves the 4 of "user".
    return "the name " + message.substr(9, message.size() - 9 - 18) + " is used twice";
  }
  if (message.starts_with("unknown op ")) return "unknown comparison " + message.substr(11);
  if (message.starts_with("unknown target ")) return "unknown source " + message.substr(15);
  return message;
}

}  // namespace

// Turns a path such as "setup[0].capture[0]" into "Setup step 'Sign in', capture 1". Indexes count
// from 0 in the path and from 1 in the text.
std::string Container::describePlace(const std::string& where) const {
  static const std::pair<std::string_view, std::string_view> sectionWords[] = {
      {"setup", "Setup step"}, {"steps", "Step"}, {"teardown", "Teardown step"}};
  for (const auto& [section, words] : sectionWords) {
    size_t used = 0;
    if (!where.starts_with(section)) continue;
    const auto i = leadingIndex(std::string_view(where).substr(section.size()), &used);
    // Goes on instead of returning, so that a bare "steps" without an index reaches the plain
    // comparisons at the end and becomes "Steps".
    if (!i) continue;
    const std::string_view rest = std::string_view(where).substr(section.size() + used);
    if (!rest.empty() && !rest.starts_with('.')) continue;
    auto it = sections.find(std::string(section));
    // The step is called by its card's name if there is such a card. Otherwise its number has to
    // do: "steps[2]" with two cards becomes "Step 3".
    std::string out = it != sections.end() && *i < it->second.size()
                          ? base::Sprintf("%s '%s'", words, it->second[*i]->displayName())
                          : base::Sprintf("%s %d", words, *i + 1);
    if (!rest.empty()) out += ", " + stepPart(rest);
    return out;
  }
  size_t used = 0;
  if (where.starts_with("variables")) {
    // 9 is the length of "variables". The index must end the text: "variables[1]" has 9 + 3 = 12
    // characters and becomes "Variable 2".
    if (auto i = leadingIndex(std::string_view(where).substr(9), &used);
        i && 9 + used == where.size()) {
      return base::Sprintf("Variable %d", *i + 1);
    }
  }
  if (where == "metadata") return "Test case";
  if (where == "options" || where == "options.timeout") return "Settings, step timeout";
  if (where == "steps") return "Steps";
  return where;
}

std::string Container::describeProblem(const std::string& where,
                                       const std::string& message) const {
  std::string text = formMessage(message);
  // The first use of a step id is a place too.
  if (const std::string used = " is already used by ";
      message.starts_with("id ") && message.find(used) != std::string::npos) {
    // In "id login is already used by steps[0]" the phrase starts at 8, so the id is the 5
    // characters from 3 on. What follows the phrase is a path and is described like the problem's
    // own place.
    const size_t at = message.find(used);
    text = "the step id " + message.substr(3, at - 3) + " is already used by " +
           describePlace(message.substr(at + used.size()));
  }
  // A problem without a place is shown as the message alone, without a leading colon.
  if (where.empty()) return text;
  return describePlace(where) + ": " + text;
}

zui::ViewPtr Container::problemsView(const zelk::theme::Theme& theme) {
  // The YAML tab has an error line of its own, so the list is left out there. The empty column
  // gives editorPane a view to place in either case.
  if (tab == kTabYAML || problems.empty()) return zui::Column();
  const auto& sp = theme.Spacing;
  std::vector<zui::ViewPtr> rows;
  for (size_t i = 0; i < problems.size(); ++i) {
    // Five problems are listed in full, since a line saying "1 more" would take as much room as
    // the fifth. With six, four are listed and two are counted.
    if (i == 4 && problems.size() > 5) {
      rows.push_back(zui::Caption(base::Sprintf("\u2026 and %d more", problems.size() - 4)));
      break;
    }
    rows.push_back(
        zui::Row(zui::Icon(zelk::icons::TriangleAlert, 14, theme.Warning),
                 ui::container::MutedParagraph(
                     describeProblem(problems[i].Where, problems[i].Message))
                     ->Size(theme.Typography.Caption.Size)
                     ->Grow(1))
            ->Gap(sp.XS)
            ->Align(zelk::layout::Align::Center));
  }
  return zui::Column(std::move(rows))
      ->Gap(sp.XXS)
      ->PaddingTop(sp.S)
      ->PaddingBottom(sp.S)
      ->PaddingLeft(sp.M)
      ->PaddingRight(sp.M)
      ->BackgroundColor(theme.WarningSurface);
}

zui::ViewPtr Container::variablesTab(const zelk::theme::Theme& theme) {
  const auto& sp = theme.Spacing;
  auto head =
      zui::Row(ui::container::MutedParagraph(
                   "Variables of the case. They override the environment and can be used as "
                   "{{name}}.")
                   ->Size(theme.Typography.Caption.Size)
                   ->Grow(1),
               zui::Button("tc-var-add-" + ID(), "Add")
                   ->IconStart(zelk::icons::Plus)
                   ->OnClick([this] {
                     // The id is made here so that the new row and the cell to edit in it can be
                     // named by the same value. The row has to be added before the edit starts.
                     const std::string id = base::NewUUID();
                     vars->AddRow(id, nullptr, false, {});
                     // The user types the name next.
                     vars->StartCellEdit(id, "key");
                     markDirty();
                   }))
          ->Gap(sp.S)
          ->Align(zelk::layout::Align::Center);
  return zui::Column(head, zui::ViewOf(vars)->Grow(1))->Gap(sp.S)->Padding(sp.M)->Grow(1);
}

zui::ViewPtr Container::settingsTab(const zelk::theme::Theme& theme) {
  const auto& sp = theme.Spacing;
  // The text typed last since the previous frame: replacing a selection reports an empty text
  // and then the new one, and only the final text of a frame counts.
  if (timeoutTyped) {
    // Collects the parser's problems only to tell whether the text is valid; they are not shown. A
    // text that does not parse leaves the stored timeout as it was.
    std::vector<testrun::Problem> ignored;
    base::Duration d = parseDuration(*timeoutTyped, "options.timeout", ignored);
    // Cleared once parsed, so that a text is applied in one frame only and does not override a
    // later change.
    timeoutTyped.reset();
    // The same duration in another spelling is no edit: typing "150s" over "2m30s" does not mark
    // the case dirty. This runs before the rows are built, so they show the new value in the same
    // frame.
    if (ignored.empty() && d != tc.Spec.Options.Timeout) {
      tc.Spec.Options.Timeout = d;
      markDirty();
    }
  }
  // Serves only to read the current values for this frame. The callbacks run after this function
  // has returned, so they reach the options through this instead.
  auto& opts = tc.Spec.Options;
  std::vector<zui::FormItem> rows;
  rows.push_back(zui::FormText("tc-desc-" + ID(), "Description", "", tc.Spec.Description,
                               [this](const std::string& t) {
                                 tc.Spec.Description = t;
                                 markDirty();
                               }));
  // While focused the field shows what was typed, so "1" on the way to "10s" stays; the option
  // changes only on an empty or valid text, and the field shows the stored form once left.
  rows.push_back(zui::FormTextDraft(
      "tc-timeout-" + ID(), "Step timeout",
      "Default for steps without their own, such as 10s. Empty waits as long as the request's "
      "own timeout.",
      durationText(opts.Timeout), [this](const std::string& t) { timeoutTyped = t; }));
  rows.push_back(zui::FormSwitch("tc-continue-" + ID(), "Continue after a failed step",
                                 "Run the remaining steps instead of skipping them.",
                                 opts.ContinueOnFailure, [this](bool on) {
                                   tc.Spec.Options.ContinueOnFailure = on;
                                   markDirty();
                                 }));
  rows.push_back(zui::FormSwitch(
      "tc-persist-" + ID(), "Save environment changes",
      "Keep what the requests' scripts and extract rules set in the environment. Off: the "
      "environment is left as it was.",
      opts.PersistEnv, [this](bool on) {
        tc.Spec.Options.PersistEnv = on;
        markDirty();
      }));
  auto tags =
      zui::Column(zui::Strong("Tags"),
                  ui::container::MutedParagraph("Kept with the case and in its exported bundle.")
                      ->Size(theme.Typography.Caption.Size),
                  zui::TagEdit("tc-tags-" + ID(), tc.Spec.Tags)
                      ->OnTags([this](const std::vector<std::string>& list) {
                        // The tag editor hands over the complete list, so it replaces the stored
                        // tags and nothing has to be merged.
                        tc.Spec.Tags = list;
                        markDirty();
                      }))
          ->Gap(sp.XS);
  return zui::Scroll("tc-settings-" + ID(),
                     zui::Column(zui::Form("tc-settings-form-" + ID(), std::move(rows)), tags)
                         ->Gap(sp.L)
                         ->Padding(sp.M))
      ->Grow(1);
}

// Both parts are optional: without an error and without a YAML editor the tab is an empty column.
// An error stands above the text, which takes the remaining height.
zui::ViewPtr Container::yamlTab(const zelk::theme::Theme& theme) {
  const auto& sp = theme.Spacing;
  std::vector<zui::ViewPtr> parts;
  if (!yamlErr.empty()) parts.push_back(zui::Alert(yamlErr, zui::AlertError));
  if (yamlEd) parts.push_back(zui::ViewOf(yamlEd)->Grow(1));
  return zui::Column(std::move(parts))->Gap(sp.S)->Padding(sp.S)->Grow(1);
}

}  // namespace tavlen::testcase
