/*
 * Builds the card of one step: a header of fixed height and, for an open step, a body with
 * assertions, captures, execution settings and overrides. The views hold no step data of their
 * own; their callbacks change the step model, call the container's list operations or start a run,
 * and a later layout draws the outcome. The first card also records its width in cardW after
 * layout and asks for another frame when the width crosses the compact limit. Callbacks keep plain
 * pointers to the step, so a step must outlive the views made from it.
 */
#include <chrono>

#include "base/format.hpp"
#include "base/strings.hpp"
#include "ui/container/testcase/editor.hpp"
#include "ui/container/title_row.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/spec.hpp"
#include "zelk/ui/core/token.hpp"
#include "zelk/ui/widgets/activity.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/ui/widgets/editable_label.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace tavlen::testcase {

namespace zui = zelk::ui;

namespace {

constexpr float kCardMaxWidth = 760;
// The first card compares its width with this limit in measure. The limit lies below the maximum
// card width of 760, so a card can be on either side of it.
constexpr float kCompactBelow = 620;
constexpr float kHeaderHeight = 48;
constexpr float kStatusSize = 14;

}  // namespace

// Maps a run status to its icon and colour. Failed and error look alike, and an empty or unknown
// status, such as that of a step without a result, gets the dashed circle.
std::pair<zelk::icons::Icon, zelk::render::Color> statusLook(const zelk::theme::Theme& theme,
                                                             std::string_view status) {
  if (status == testrun::kPassed) return {zelk::icons::CircleCheck, theme.Success};
  if (status == testrun::kFailed || status == testrun::kError) {
    return {zelk::icons::CircleX, theme.Error};
  }
  if (status == testrun::kRunning) return {zelk::icons::LoaderCircle, theme.Accent};
  if (status == testrun::kCancelled) return {zelk::icons::CircleStop, theme.Warning};
  return {zelk::icons::CircleDashed, theme.ForegroundSubtle};
}

// Heading of a list in the card: title, row count, hint and an Add button. Inside Container's
// methods the bare name section means the member string with the current list's name, not this
// function.
zui::ViewPtr section(const zelk::theme::Theme& theme, const std::string& addID,
                     const std::string& title, size_t count, const std::string& hint,
                     std::function<void()> onAdd, const std::string& hintCode) {
  const auto& sp = theme.Spacing;
  // The literal part of the hint is a text of its own because it takes another colour than the
  // caption before it.
  auto code = zui::Text(hintCode)
                  ->Size(theme.Typography.Caption.Size)
                  ->Style(zui::Spec{}.TextColor(zui::TokenInfo));
  return zui::Row(zui::Strong(title), zui::Badge(std::to_string(count)),
                  zui::Row(zui::Caption(hint), code)->Gap(sp.XS)->Align(zelk::layout::Align::Center),
                  zui::Spacer(),
                  zui::Button(addID, "Add")
                      ->Ghost()
                      ->HoverFill()
                      ->IconStart(zelk::icons::Plus)
                      ->OnClick(std::move(onAdd)))
      ->Gap(sp.S)
      ->Align(zelk::layout::Align::Center);
}

// Stands in for a list without rows; the dashed border sets it apart from the solid frame that
// stacked draws.
zui::ViewPtr emptyRows(const zelk::theme::Theme& theme, const std::string& text) {
  const auto& sp = theme.Spacing;
  return zui::Row(zui::Caption(text))
      ->PaddingLeft(sp.M)
      ->PaddingRight(sp.M)
      ->PaddingTop(sp.MNudge)
      ->PaddingBottom(sp.MNudge)
      ->Border(zui::TokenBorder, theme.Stroke.Thin)
      ->BorderStyle(zelk::render::BorderStyle::Dashed)
      ->Radius(theme.Radius.Large);
}

zui::ViewPtr stacked(const zelk::theme::Theme& theme, std::vector<zui::ViewPtr> views) {
  const auto& sp = theme.Spacing;
  return zui::Column(std::move(views))
      ->Gap(sp.XS)
      ->Padding(sp.XS)
      ->Border(zui::TokenBorder, theme.Stroke.Thin)
      ->Radius(theme.Radius.Medium);
}

// Draws only the state it is given. The owner of open has to flip it in onClick, or the chevron
// never turns.
zui::ViewPtr fold(const zelk::theme::Theme& theme, const std::string& id, const std::string& title,
                  const std::string& badge, bool open, std::function<void()> onClick) {
  const auto& sp = theme.Spacing;
  auto content =
      zui::Row(zui::Icon(open ? zelk::icons::ChevronDown : zelk::icons::ChevronRight,
                         theme.Metrics.IconSizeSM, theme.ForegroundMuted),
               zui::Strong(title), zui::Badge(badge))
          ->Gap(sp.S)
          ->Align(zelk::layout::Align::Center);
  auto button = zui::Button(id, "")->Ghost()->HoverFill()->OnClick(std::move(onClick));
  // The button is made with an empty label and gets the row as its child, so the whole row of
  // chevron, title and badge is clickable.
  button->child = content;
  return button;
}

// Being disabled goes before any result, so a step switched off after a run no longer shows how
// that run ended.
zui::ViewPtr Container::statusIcon(const zelk::theme::Theme& theme, const stepModel& step) {
  if (step.disabled) {
    return zui::Icon(zelk::icons::CircleSlash, kStatusSize, theme.ForegroundSubtle);
  }
  // Results are filed under list and step ID, for example "steps/login". After a change of ID the
  // lookup misses, and the step looks as if it had not run.
  auto it = results.find(section + "/" + step.id);
  std::string status = it == results.end() ? "" : it->second->Status;
  if (status == testrun::kRunning) return zui::Spinner("tc-spin-" + step.key, kStatusSize);
  auto [icon, colour] = statusLook(theme, status);
  return zui::Icon(icon, kStatusSize, colour);
}

// The move, duplicate and delete actions hold the index from this layout, so the menu must be
// built anew once the list changes. Enable and disable go through the step itself and do not
// depend on its position.
zui::ViewPtr Container::stepMenu(size_t index, size_t count, const stepPtr& step) {
  std::vector<zui::MenuItem> items;
  items.push_back({.Label = "Move up",
                   .OnSelect = [this, index] { moveStep(index, -1); },
                   .Disabled = index == 0});
  // Adding to index avoids count - 1, which would wrap round for an unsigned zero. With three
  // steps, index 2 gives 3 >= 3 and the entry is off.
  items.push_back({.Label = "Move down",
                   .OnSelect = [this, index] { moveStep(index, +1); },
                   .Disabled = index + 1 >= count});
  items.push_back({.Label = "Duplicate", .OnSelect = [this, index] { duplicateStep(index); }});
  stepModel* m = step.get();
  items.push_back({.Label = step->disabled ? "Enable" : "Disable", .OnSelect = [this, m] {
                     m->disabled = !m->disabled;
                     markDirty();
                   }});
  items.push_back({.Separator = true});
  items.push_back({.Label = "Delete", .OnSelect = [this, index] { removeStep(index); }});
  return zui::IconButton("tc-more-" + step->key, zelk::icons::Ellipsis)->Menu(std::move(items));
}

zui::ViewPtr Container::cardHeader(const zelk::theme::Theme& theme, size_t index,
                                   const stepPtr& step, const choicesPtr& choices) {
  const auto& sp = theme.Spacing;
  stepModel* m = step.get();
  bool narrow = compact();
  std::vector<zui::ViewPtr> row;
  // Opening a card is no edit: dump does not write the open flag, so there is no markDirty here.
  row.push_back(zui::IconButton("tc-open-" + m->key,
                                m->open ? zelk::icons::ChevronDown : zelk::icons::ChevronRight)
                    ->Tooltip("Show or hide the step")
                    ->OnClick([m] { m->open = !m->open; }));
  row.push_back(statusIcon(theme, *m));
  row.push_back(zui::EditableLabel("tc-name-" + m->key, ui::container::ShownName(m->name))
                    ->Placeholder("Untitled step")
                    ->Ellipsis(zui::EllipsisEnd)
                    ->Grow(1)
                    ->OnSave([this, m](const std::string& text) {
                      // Trimmed before the comparison, so blanks typed around an unchanged "Login"
                      // do not mark the case as edited.
                      std::string name(base::TrimSpace(text));
                      // The field showed the name escaped: left as it was, it stays.
                      if (name == m->name || name == ui::container::ShownName(m->name)) return;
                      m->name = name;
                      markDirty();
                    }));
  if (m->disabled && !narrow) row.push_back(zui::Badge("Disabled"));
  auto [options, chosen] = selectedRequest(*m, *choices);
  row.push_back(zui::Select("tc-req-" + m->key, std::move(options))
                    ->Selected(chosen)
                    ->Width(narrow ? 180 : 240)
                    ->OnSelectItem([this, m, choices](int64_t, const std::string& value) {
                      // The value is looked up in the same choices that the options were built
                      // from, so it matches what the user saw.
                      chooseRequest(*m, *choices, value);
                    }));
  bool inSteps = section == "steps";
  // A step runs on its own only from the main list, while no run is going on, with a test service
  // present and the step enabled. The tooltip explains only the first of these.
  bool canRun = !running && inSteps && deps.Tests != nullptr && !m->disabled;
  std::string tip = inSteps ? "Run this step, with setup and teardown"
                            : "Setup and teardown run with the steps";
  // Passes a list holding just this step's ID; a run in progress is ruled out by canRun.
  auto runOne = [this, m] { start(std::vector<std::string>{m->id}); };
  if (narrow) {
    row.push_back(zui::IconButton("tc-run-step-icon-" + m->key, zelk::icons::Play)
                      ->Tooltip(tip)
                      ->Disabled(!canRun)
                      ->OnClick(runOne));
  } else {
    row.push_back(zui::Button("tc-run-step-" + m->key, "Run")
                      ->Primary()
                      ->IconStart(zelk::icons::Play)
                      ->Tooltip(tip)
                      ->Disabled(!canRun)
                      ->OnClick(runOne));
  }
  // The count is that of the current list, so "Move down" is off for the last step of each list.
  row.push_back(stepMenu(index, steps(section).size(), step));
  return zui::Row(std::move(row))->Gap(sp.S)->Align(zelk::layout::Align::Center);
}

// Called for open steps only. Execution and overrides share an inner column, which keeps these two
// closer together than the other sections.
zui::ViewPtr Container::cardBody(zui::Ctx& ctx, const zelk::theme::Theme& theme,
                                 const stepPtr& step) {
  const auto& sp = theme.Spacing;
  return zui::Column(assertions(theme, step), captures(theme, step),
                     zui::Column(execution(theme, step), overrides(ctx, theme, step))->Gap(sp.XS))
      ->Gap(sp.XXL)
      ->Padding(sp.L);
}

// Returns a hook that runs once the element has its size. It keeps a plain pointer to ctx, so the
// context must still exist then, and it passes on the result of the hook it replaces.
zelk::layout::AfterLayoutFunc Container::measure(zui::Ctx& ctx,
                                                 zelk::layout::AfterLayoutFunc previous) {
  zui::Ctx* c = &ctx;
  return [this, c, previous](zelk::layout::Element& e) {
    float w = e.LayoutSize().first;
    // Going from 700 to 600 crosses 620 and asks for a frame; going from 600 to 610 does not. A
    // cardW of 0 means nothing was measured yet, so the first width always asks.
    if ((w < kCompactBelow) != (cardW < kCompactBelow) || cardW == 0) {
      c->Animate(std::chrono::nanoseconds(0));
    }
    // Stored after the comparison, which needs the previous width.
    cardW = w;
    if (previous) return previous(e);
    return false;
  };
}

zui::ViewPtr Container::stepCard(zui::Ctx& ctx, const zelk::theme::Theme& theme, size_t index,
                                 const stepPtr& step, const choicesPtr& choices) {
  // The card pads its content by the border's thickness, so the header's corners need a radius
  // smaller by that much to follow the card's edge.
  float r = theme.Radius.XLarge - theme.Stroke.Thin;
  auto header = zui::Column(cardHeader(theme, index, step, choices))
                    ->Height(kHeaderHeight)
                    ->Justify(zelk::layout::Justify::Center)
                    ->PaddingLeft(theme.Spacing.S)
                    ->PaddingRight(theme.Spacing.S)
                    ->Background(zui::TokenChrome)
                    ->RadiusTopLeft(r)
                    ->RadiusTopRight(r);
  std::vector<zui::ViewPtr> parts{header};
  if (!step->open) {
    // Without a body the header is also the bottom of the card, so all four corners are rounded.
    // The header is already in parts, but it is shared by pointer and the change still counts.
    header->RadiusBottomLeft(r)->RadiusBottomRight(r);
  } else {
    parts.push_back(zui::HLine(theme.Stroke.Thin, theme.Border));
    parts.push_back(cardBody(ctx, theme, step));
  }
  auto card = zui::Column(std::move(parts))
                  ->Background(zui::TokenSurface)
                  ->Border(zui::TokenBorder, theme.Stroke.Thin)
                  ->Radius(theme.Radius.XLarge)
                  ->Padding(theme.Stroke.Thin)
                  ->MaxWidth(kCardMaxWidth);
  // Laid out here and wrapped with Raw, because the hook can be set only on a finished element,
  // not on the view.
  zelk::layout::ElementPtr el = card->Layout(ctx);
  // One card is enough, as the container keeps a single width. The element's present hook goes
  // along so that it is not lost.
  if (index == 0 && el) el->AfterLayout = measure(ctx, el->AfterLayout);
  return zui::Raw(el);
}

}  // namespace tavlen::testcase
