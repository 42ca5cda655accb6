/*
 * Builds the looks of the stock controls from a theme's corner radii and thin stroke, and ties
 * node kinds to the functions that lay them out. Startup runs once: it registers those functions,
 * then stores a finished style set inside each theme it can fetch and selects the active theme
 * again. From then on a context reads the set from its theme, and builds one on the spot when the
 * theme carries none. Colours stay tokens throughout, so a set depends on its theme only for
 * sizes.
 */
#include "zelk/ui/core/styles.hpp"

#include <any>
#include <mutex>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/input_group.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/tooltip.hpp"
#include "zelk/ui/overlay/context_menu.hpp"
#include "zelk/ui/overlay/popover.hpp"
#include "zelk/ui/widgets/activity.hpp"
#include "zelk/ui/widgets/alert_card.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/disclosure.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/ui/widgets/editable_label.hpp"
#include "zelk/ui/widgets/form.hpp"
#include "zelk/ui/widgets/image.hpp"
#include "zelk/ui/widgets/list_editors.hpp"
#include "zelk/ui/widgets/menu_button.hpp"
#include "zelk/ui/widgets/navbar.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/range_controls.hpp"
#include "zelk/ui/widgets/segmented.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/ui/widgets/tabs.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_area.hpp"
#include "zelk/ui/widgets/text_field.hpp"
#include "zelk/ui/widgets/toggles.hpp"

namespace zelk::ui {

// Both the default and the per-theme sets come from here. Two themes with equal radii and the same
// thin stroke get equal sets, whatever their colours, since only tokens are stored.
ComponentStyles stylesFor(const theme::Radius& radius, const theme::Stroke& stroke) {
  const float thin = stroke.Thin;
  constexpr auto hand = input::Cursor::Hand;
  // Two disabled looks: this one for controls that have a fill at rest, the next for those
  // without, so that a subtle or ghost button does not gain a box when it is disabled.
  const Spec disabledFilled = Background(TokenChromeMuted).TextColor(TokenForegroundDisabled);
  const Spec disabledText = Spec{}.TextColor(TokenForegroundDisabled);
  ComponentStyles s;
  // The only control here that also shrinks when pressed: at 0.96 a button 100 wide is drawn 96
  // wide.
  s.ButtonPrimary = Background(TokenAccent)
                        .TextColor(TokenAccentForeground)
                        .Radius(radius.Medium)
                        .Cursor(hand)
                        .When(CondHovered, Background(TokenAccentHover))
                        .When(CondPressed, Background(TokenAccentPressed).Scale(0.96f, 0.96f))
                        .When(CondDisabled, disabledFilled);
  // Pressing changes the border's token but keeps its width.
  s.ButtonSecondary =
      Background(TokenChromeMuted)
          .TextColor(TokenForeground)
          .Border(TokenBorderControl, thin)
          .Radius(radius.Medium)
          .Cursor(hand)
          .When(CondHovered, Background(TokenListHover))
          .When(CondPressed, Background(TokenListActive).Border(TokenBorderStrong, thin))
          .When(CondDisabled, disabledFilled);
  // Starts from an empty Spec: no fill and no border at rest, so the radius shows only once hover
  // or press adds a fill.
  s.ButtonSubtle = Spec{}
                       .TextColor(TokenForeground)
                       .Radius(radius.Medium)
                       .Cursor(hand)
                       .When(CondHovered, Background(TokenListHover))
                       .When(CondPressed, Background(TokenListActive))
                       .When(CondDisabled, disabledText);
  // Never gets a fill, hence no radius. The text colour is its whole feedback, and hovered and
  // pressed look the same.
  s.ButtonGhost = Spec{}
                      .TextColor(TokenForegroundMuted)
                      .Cursor(hand)
                      .When(CondHovered, Spec{}.TextColor(TokenForeground))
                      .When(CondPressed, Spec{}.TextColor(TokenForeground))
                      .When(CondDisabled, disabledText);
  // The ghost button's muted text at rest, but with a fill on hover and press, which is why this
  // one does set a radius.
  s.ButtonGhostHover =
      Spec{}
          .TextColor(TokenForegroundMuted)
          .Radius(radius.Medium)
          .Cursor(hand)
          .When(CondHovered, Background(TokenListHover).TextColor(TokenForeground))
          .When(CondPressed, Background(TokenListActive).TextColor(TokenForeground))
          .When(CondDisabled, disabledText);
  // Sets no hand cursor and has no hover or press look. Focus recolours the border at the same
  // thin width.
  s.TextField = Background(TokenChrome)
                    .TextColor(TokenForeground)
                    .Border(TokenBorderControl, thin)
                    .Radius(radius.Medium)
                    .When(CondFocused, Spec{}.Border(TokenFocusRing, thin))
                    .When(CondDisabled, disabledFilled);
  // Its ring hangs on CondFocusVisible, where the text field uses CondFocused; a click focuses a
  // select too, so the two conditions are not interchangeable here.
  s.Select = Background(TokenChrome)
                 .TextColor(TokenForeground)
                 .Border(TokenBorderControl, thin)
                 .Radius(radius.Medium)
                 .When(CondHovered, Background(TokenListHover))
                 .When(CondFocusVisible, Spec{}.Border(TokenFocusRing, thin))
                 .When(CondDisabled, disabledFilled);
  s.Checkbox = Background(TokenChrome)
                   .TextColor(TokenForeground)
                   .Border(TokenBorderControl, thin)
                   .Radius(radius.Small)
                   .When(CondHovered, Background(TokenListHover))
                   .When(CondPressed, Background(TokenAccent))
                   .When(CondDisabled, disabledFilled);
  // The resting fill is the track's off colour. No text colour is set at rest; only the disabled
  // look brings one.
  s.Switch = Background(TokenSwitchTrackOff)
                 .Border(TokenBorderControl, thin)
                 .Radius(radius.Large)
                 .When(CondHovered, Background(TokenListHover))
                 .When(CondPressed, Background(TokenAccent))
                 .When(CondDisabled, disabledFilled);
  return s;
}

ComponentStyles DefaultStyles() {
  // Of the three stroke widths only Thin is read when the set is built.
  return stylesFor(theme::DefaultRadius(), theme::Stroke{1, 2, 3});
}

ComponentStyles StylesFor(const theme::Theme* theme) {
  // Null is a valid argument: Ctx::styles passes its theme on unchecked and relies on getting the
  // defaults.
  if (theme == nullptr) return DefaultStyles();
  return stylesFor(theme->Radius, theme->Stroke);
}

std::shared_ptr<const ComponentStyles> ThemeStyles(const theme::Theme& theme) {
  // The pointer form of any_cast gives null instead of throwing when Styles is empty or holds
  // another type. The type must match exactly: a shared_ptr to a non-const ComponentStyles would
  // not be found.
  if (auto* p = std::any_cast<std::shared_ptr<const ComponentStyles>>(&theme.Styles)) return *p;
  return nullptr;
}

// Later calls do nothing, and a call made while the first is running waits for it to finish. A
// theme registered afterwards without styles is not visited here; Ctx::styles covers it.
void widgetStartup() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A kind and its layout function are paired by hand, so a new widget kind of this sort needs
    // its own line.
    RegisterKindLayout(KindText, layoutText);
    RegisterKindLayout(KindCheckbox, layoutCheckbox);
    RegisterKindLayout(KindRadio, layoutRadio);
    RegisterKindLayout(KindSwitch, layoutSwitch);
    RegisterKindLayout(KindLink, layoutLink);
    RegisterKindLayout(KindKbd, layoutKbd);
    RegisterKindLayout(KindBadge, layoutBadge);
    RegisterKindLayout(KindBreadcrumb, layoutBreadcrumb);
    RegisterKindLayout(KindSlider, layoutSlider);
    RegisterKindLayout(KindRangeBar, layoutRangeBar);
    RegisterKindLayout(KindStepper, layoutStepper);
    RegisterKindLayout(KindButton, layoutButton);
    RegisterKindLayout(KindIconButton, layoutIconButton);
    RegisterKindLayout(KindInputGroup, layoutInputGroup);
    RegisterKindLayout(KindTextField, layoutTextField);
    RegisterKindLayout(KindMenuButton, layoutMenuButton);
    RegisterKindLayout(KindPopover, layoutPopover);
    RegisterKindLayout(KindContextMenu, layoutContextMenu);
    SetTooltipAttacher(showNodeTooltip);
    RegisterKindLayout(KindSpinner, layoutSpinner);
    RegisterKindLayout(KindProgress, layoutProgress);
    RegisterKindLayout(KindSkeleton, layoutSkeleton);
    RegisterKindLayout(KindImage, layoutImage);
    RegisterKindLayout(KindParagraph, layoutParagraph);
    RegisterKindLayout(KindEmptyState, layoutEmptyState);
    RegisterKindLayout(KindTextArea, layoutTextArea);
    RegisterKindLayout(KindAlert, layoutAlert);
    RegisterKindLayout(KindCard, layoutCard);
    RegisterKindLayout(KindDisclosure, layoutDisclosure);
    RegisterKindLayout(KindAccordion, layoutAccordion);
    RegisterKindLayout(KindEditableLabel, layoutEditableLabel);
    RegisterKindLayout(KindPathList, layoutPathList);
    RegisterKindLayout(KindTagEdit, layoutTagEdit);
    RegisterKindLayout(KindSegmented, layoutSegmented);
    RegisterKindLayout(KindSelect, layoutSelect);
    RegisterKindLayout(KindDropdown, layoutDropdown);
    RegisterKindLayout(KindNav, layoutNav);
    RegisterKindLayout(KindTabs, layoutTabs);
    RegisterKindLayout(KindForm, layoutForm);
    for (const std::string& name : theme::Names()) {
      // This is a copy of the theme, so the styles set on it take effect only through the Register
      // call below.
      std::optional<theme::Theme> t = theme::Get(name);
      if (!t) continue;
      // The conversion to a pointer to const is spelled out because std::any keeps the exact type
      // it is given, and ThemeStyles asks for this one.
      t->Styles =
          std::shared_ptr<const ComponentStyles>(std::make_shared<ComponentStyles>(StylesFor(&*t)));
      // The move comes last, after StylesFor has read the radii and strokes from the copy.
      theme::Register(std::move(*t));
    }
    // Selecting by name again, after the loop, puts the newly registered theme with its styles in
    // use. If no active name is recorded, the current theme's own name serves; with neither,
    // nothing is selected.
    std::string name = theme::ActiveName();
    if (name.empty() && theme::Current() != nullptr) name = theme::Current()->Name;
    if (!name.empty()) theme::Use(name);
    RegisterKindLayout(KindScroll, layoutScroll);
  });
}

std::shared_ptr<const ComponentStyles> Ctx::styles() const {
  const theme::Theme* t = Theme();
  if (t != nullptr) {
    // The caller shares ownership of the set, so it stays valid even if the theme is replaced
    // meanwhile.
    if (auto s = ThemeStyles(*t)) return s;
  }
  // Reached with no theme or with one that carries no styles. The result is not stored, so each
  // such call builds a new set.
  return std::make_shared<const ComponentStyles>(StylesFor(t));
}

}  // namespace zelk::ui
