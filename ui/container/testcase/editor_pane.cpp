#include "base/encoding.hpp"
#include "base/format.hpp"
#include "ui/container/testcase/editor.hpp"
#include "ui/container/title_row.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/alert_card.hpp"
#include "zelk/ui/button.hpp"
#include "zelk/ui/ctx.hpp"
#include "zelk/ui/form.hpp"
#include "zelk/ui/list_editors.hpp"
#include "zelk/ui/node.hpp"
#include "zelk/ui/tabs.hpp"
#include "zelk/ui/text.hpp"

namespace tavlen::testcase {

namespace zui = zelk::ui;

zui::ViewPtr Container::editorPane(zui::Ctx& ctx, const zelk::theme::Theme& theme) {
  zui::ViewPtr body;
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
  auto tabs = zui::Tabs("tc-edit-tabs-" + ID(), editTabs)
                  ->Closable(false)
                  ->TabBackground(theme.Background)
                  ->Selected(tab)
                  ->OnSelectItem([this](int64_t index, const std::string&) {
                    setTab(static_cast<int>(index));
                  });
  return zui::Column(tabs, problemsView(theme), body)->Grow(1);
}

std::string Container::describeProblem(const std::string& where,
                                       const std::string& message) const {
  for (const auto& [name, list] : sections) {
    for (size_t i = 0; i < list.size(); ++i) {
      std::string prefix = base::Sprintf("%s[%d]", name, i);
      if (where == prefix || where.starts_with(prefix + ".")) {
        return list[i]->displayName() + where.substr(prefix.size()) + ": " + message;
      }
    }
  }
  if (!where.empty()) return where + ": " + message;
  return message;
}

zui::ViewPtr Container::problemsView(const zelk::theme::Theme& theme) {
  if (tab == kTabYAML || problems.empty()) return zui::Column();
  const auto& sp = theme.Spacing;
  std::vector<zui::ViewPtr> rows;
  for (size_t i = 0; i < problems.size(); ++i) {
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
                     vars->AddRow(base::NewUUID(), nullptr, false, {});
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
    std::vector<testrun::Problem> ignored;
    base::Duration d = parseDuration(*timeoutTyped, "options.timeout", ignored);
    timeoutTyped.reset();
    if (ignored.empty() && d != tc.Spec.Options.Timeout) {
      tc.Spec.Options.Timeout = d;
      markDirty();
    }
  }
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
  auto tags = zui::Column(zui::Strong("Tags"),
                          ui::container::MutedParagraph("Run cases by tag with tavlen-cli test --tag.")
                              ->Size(theme.Typography.Caption.Size),
                          zui::TagEdit("tc-tags-" + ID(), tc.Spec.Tags)
                              ->OnTags([this](const std::vector<std::string>& list) {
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

zui::ViewPtr Container::yamlTab(const zelk::theme::Theme& theme) {
  const auto& sp = theme.Spacing;
  std::vector<zui::ViewPtr> parts;
  if (!yamlErr.empty()) parts.push_back(zui::Alert(yamlErr, zui::AlertError));
  if (yamlEd) parts.push_back(zui::ViewOf(yamlEd)->Grow(1));
  return zui::Column(std::move(parts))->Gap(sp.S)->Padding(sp.S)->Grow(1);
}

}  // namespace tavlen::testcase
