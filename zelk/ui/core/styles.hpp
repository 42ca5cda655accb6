#pragma once

#include <memory>

#include "zelk/ui/core/spec.hpp"

namespace zelk::theme {
struct Theme;
struct Radius;
struct Stroke;
}  // namespace zelk::theme

namespace zelk::ui {

// The base spec of each kind of control, built from a theme's radius and stroke scales; a
// control merges its own spec over the one of its kind.
struct ComponentStyles {
  Spec ButtonPrimary;
  Spec ButtonSecondary;
  Spec ButtonSubtle;
  Spec ButtonGhost;
  Spec ButtonGhostHover;
  Spec TextField;
  Spec Select;
  Spec Checkbox;
  Spec Switch;
};

// The styles of the default scales.
ComponentStyles DefaultStyles();
// DefaultStyles for null, else the styles of the theme's own scales.
ComponentStyles StylesFor(const theme::Theme* theme);
ComponentStyles stylesFor(const theme::Radius& radius, const theme::Stroke& stroke);
// The record kept in the theme's Styles slot; null when the slot is empty or holds anything else.
std::shared_ptr<const ComponentStyles> ThemeStyles(const theme::Theme& theme);

// The widget layer's start-up, run once before the first frame context exists (Ctx::New and the
// window's Run call it): every registered theme gets its styles, then the current name is used
// again so that the current theme carries them too. A theme registered later keeps an empty slot.
void widgetStartup();

}  // namespace zelk::ui
