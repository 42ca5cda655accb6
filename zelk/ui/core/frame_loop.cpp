/*
 * Runs one pass of the window: build the element tree, feed input to it, then paint if anything
 * asked for it. Input is dispatched against a tree built in the same pass, so hit tests and focus
 * use current frames; if handling it changed something, the tree is built again before it is
 * presented. A pass may thus build twice but presents at most once. PaintNow and Repaint are
 * shorter ways to the screen that dispatch no input.
 */
#include "zelk/ui/core/frame_loop.hpp"

#include <algorithm>

#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/layout/paint.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/build.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/focus.hpp"

namespace zelk::ui {

FrameLoop::FrameLoop(App& app, Ctx& ctx, FocusScope& focus, input::Mouse& mouse,
                     input::Keyboard& keyboard, PassHost& host)
    : app_(app),
      keyHook_(dynamic_cast<KeyHook*>(&app)),
      ctx_(ctx),
      focus_(focus),
      mouse_(mouse),
      keyboard_(keyboard),
      host_(host) {}

layout::ElementPtr FrameLoop::build(float w, float h) {
  builds++;
  return BuildFrame(
      ctx_, [this](Ctx& c) { return app_.Body(c); }, &mouse_, &keyboard_, w, h);
}

void FrameLoop::present() {
  paints++;
  if (root_) host_.Present(*root_);
}

void FrameLoop::routeAppKeys() {
  if (keyHook_ == nullptr) return;
  // Events the hook answers with true are removed, so the focused widget does not see them.
  std::erase_if(keyboard_.Keys,
                [this](const input::KeyEvent& e) { return keyHook_->OnKey(ctx_, e.Key, e.Mods); });
}

// Movement counts only while the button is down; hovering alone does not request a paint here.
bool FrameLoop::inputImpliesPaint(bool hadKeys, bool hadScroll) const {
  const bool moved = mouse_.X != prevMouse_.first || mouse_.Y != prevMouse_.second;
  return mouse_.Pressed || mouse_.Released || mouse_.RightPressed || mouse_.RightReleased ||
         hadScroll || hadKeys || (mouse_.Down && moved) || !mouse_.Dropped.empty();
}

std::pair<base::Duration, bool> FrameLoop::Pass() {
  passes++;
  // 1–2: the system appearance and the layer colour.
  if (host_.SyncSystem()) ctx_.MarkNeedsPaint();
  const render::Color surface = theme::Current()->Surface;
  if (!(surface == layerBG_)) {
    layerBG_ = surface;
    host_.SyncLayer(surface);
  }
  // 3–4: the size; a minimised window does nothing until it has a size again.
  std::pair<float, float> size = host_.LogicalSize();
  // Returns before the input is ended, so this path leaves the mouse and keyboard state as it is.
  if (!(size.first > 0 && size.second > 0)) return ctx_.AnimationWait();
  if (size != size_) {
    ctx_.MarkNeedsPaint();
    size_ = size;
  }
  // 5–7.
  mouse_.SetCursor(input::Cursor::Arrow);
  root_ = build(size.first, size.second);
  // Sampled before dispatch, because key events can be removed on the way and would then no longer
  // count as input.
  const bool hadKeys = !keyboard_.Chars.empty() || !keyboard_.Keys.empty();
  const bool hadScroll = mouse_.ScrollX != 0 || mouse_.ScrollY != 0;
  // 8–9: input, in the fixed order.
  ctx_.BeginInputPhase();
  layout::Dispatch(*root_, &mouse_);
  focus_.HandleMouse(&mouse_);
  ctx_.Commands()->Dispatch(keyboard_);
  routeAppKeys();
  focus_.Route(&keyboard_);
  host_.UpdateFrame(mouse_);
  // 10–12.
  if (inputImpliesPaint(hadKeys, hadScroll)) ctx_.MarkNeedsPaint();
  // Must follow inputImpliesPaint, which compares with the previous position.
  prevMouse_ = {mouse_.X, mouse_.Y};
  host_.ApplyCursor(mouse_.Cursor);
  mouse_.EndFrame();
  keyboard_.EndFrame();
  ctx_.EndInputPhase();
  // 13–14.
  if (ctx_.AnimationWait().second) ctx_.MarkNeedsPaint();
  bool needsPaint = ctx_.NeedsPaint();
  bool inputDirty = needsPaint && ctx_.InputDirty();
  // Read again because the window may have changed size since the build; a tree laid out for the
  // old size must not be presented.
  const std::pair<float, float> now = host_.LogicalSize();
  if (now.first > 0 && now.second > 0 && now != size) {
    ctx_.MarkNeedsPaint();
    needsPaint = inputDirty = true;
    size = size_ = now;
  }
  // 15: paint what changed; a pass whose input changed nothing shows the tree it built.
  if (needsPaint) {
    if (inputDirty) root_ = build(size.first, size.second);
    present();
    ctx_.ClearNeedsPaint();
    // Clearing also drops the request made for a running animation, so it is made again for the
    // next pass.
    if (ctx_.AnimationWait().second) ctx_.MarkNeedsPaint();
  }
  ctx_.EndFrame();
  return ctx_.AnimationWait();
}

// Builds and presents at the current size, leaving pending input for a later Pass.
void FrameLoop::PaintNow() {
  const std::pair<float, float> size = host_.LogicalSize();
  if (!(size.first > 0 && size.second > 0)) return;
  ctx_.MarkNeedsPaint();
  size_ = size;
  root_ = build(size.first, size.second);
  present();
  ctx_.ClearNeedsPaint();
  if (ctx_.AnimationWait().second) ctx_.MarkNeedsPaint();
}

bool FrameLoop::AllowClose() {
  // A cell still being typed into counts among the unsaved changes the guard asks about.
  focus_.CommitEdit();
  ctx_.DismissModals();
  auto* guard = dynamic_cast<CloseGuard*>(&app_);
  // An app that does not implement CloseGuard always allows the close.
  return guard == nullptr || guard->AllowClose();
}

void FrameLoop::Repaint() {
  // Shows the last tree again without building; before the first build there is none.
  if (root_) present();
}

}  // namespace zelk::ui
