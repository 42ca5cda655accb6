#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "zelk/input/mouse.hpp"
#include "zelk/layout/element.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/spec.hpp"

namespace zelk::ui {

// The flags a control's style is resolved for, made fresh for each paint.
struct interactState {
  bool hovered = false;
  bool pressed = false;
  bool focused = false;
  bool disabled = false;
  bool focusVisible = false;
};

// A disabled control never looks hovered, pressed or focused and shows no ring; otherwise the
// ring shows when focused while focus rings are visible.
inline interactState interactStateFor(bool hovered, bool pressed, bool focused, bool disabled) {
  if (disabled) return interactState{false, false, false, true, false};
  return interactState{hovered, pressed, focused, false, focused && focusVisible()};
}

inline resolvedSpec resolveState(const Spec& spec, const theme::Theme* theme,
                                 const interactState& s) {
  return resolve(spec, theme, s.hovered, s.pressed, s.focused, s.disabled, s.focusVisible);
}

// Clears a disabled control's stored hover and press flags before it builds its element.
inline void suppressHoverPressIfDisabled(bool disabled, bool* hovered, bool* pressed = nullptr) {
  if (!disabled) return;
  if (hovered != nullptr) *hovered = false;
  if (pressed != nullptr) *pressed = false;
}

// Only a change repaints (and, during input routing, rebuilds before the paint).
inline void trackBool(Ctx* ctx, bool& stored, bool v) {
  if (stored == v) return;
  stored = v;
  if (ctx != nullptr) ctx->MarkNeedsPaint();
}
inline void trackHover(Ctx* ctx, bool& stored, bool v) { trackBool(ctx, stored, v); }
inline void trackHoverIdx(Ctx* ctx, int64_t& stored, int64_t v) {
  if (stored == v) return;
  stored = v;
  if (ctx != nullptr) ctx->MarkNeedsPaint();
}

// The press-and-release protocol of buttons, icon buttons, cards, menu buttons, selects and the
// window buttons, from the element's mouse handler: hover tracked, hand cursor, a press inside
// sets the press flag, consumes and takes the pointer capture; a release clicks only when the
// press began here and the pointer is still inside. Returns true when onClick ran. A cell still
// being typed into is written before the click acts: a press and release in one frame run the
// click before the press moves the focus.
inline bool pressAndRelease(Ctx* ctx, std::string_view id, const layout::Element& el,
                            input::Mouse& m, bool& hovered, bool& pressed, bool disabled,
                            const std::function<void()>& onClick, bool hand = true) {
  if (disabled) return false;
  const bool in = el.Frame.Contains(m.X, m.Y);
  trackHover(ctx, hovered, in);
  if (in && hand) m.SetCursor(input::Cursor::Hand);
  if (in && m.Pressed) {
    trackBool(ctx, pressed, true);
    m.Consumed = true;
    if (ctx != nullptr) ctx->CapturePointer(id);
  }
  bool clicked = false;
  if (m.Released) {
    if (pressed && in && onClick) {
      if (ctx != nullptr && ctx->Focus() != nullptr) ctx->Focus()->CommitEdit();
      onClick();
      clicked = true;
      if (ctx != nullptr) ctx->MarkNeedsPaint();
    }
    trackBool(ctx, pressed, false);
  }
  return clicked;
}

}  // namespace zelk::ui
