/*
 * Runs one frame build, from resetting the context to the computed layout. Views and hosts add
 * floating elements to the context while they lay out, so these are gathered after the last host
 * has run, and a single Calculate then covers the tree and its overlays.
 */
#include "zelk/ui/core/build.hpp"

#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/focus.hpp"

namespace zelk::ui {
namespace {

// The order matters: with dialog and palette both open, the palette registers last and becomes the
// modal. Returned elements are dropped; a host shows itself through the context's overlays.
void layoutWindowOverlays(Ctx& ctx) {
  if (ctx.DialogsPtr()) ctx.DialogsPtr()->Layout(ctx);
  if (ctx.FilesPtr()) ctx.FilesPtr()->Layout(ctx);
  if (ctx.CommandsPtr()) ctx.CommandsPtr()->Layout(ctx);
  if (ctx.ToastsPtr()) ctx.ToastsPtr()->Layout(ctx);
}

}  // namespace

layout::ElementPtr compose(layout::ElementPtr root,
                           const std::vector<layout::ElementPtr>& overlays) {
  if (overlays.empty()) return root;
  layout::ElementPtr box = layout::New(layout::Box().FlexGrow(1));
  box->Children.reserve(overlays.size() + 1);
  box->Children.push_back(std::move(root));
  box->Children.insert(box->Children.end(), overlays.begin(), overlays.end());
  return box;
}

layout::ElementPtr BuildFrame(Ctx& ctx, const BodyFunc& body, input::Mouse* mouse,
                              input::Keyboard* keyboard, float width, float height) {
  ctx.BeginFrame(mouse, keyboard, width, height);
  layout::ElementPtr root;
  if (body) {
    if (ViewPtr view = body(ctx)) root = view->Layout(ctx);
  }
  layoutWindowOverlays(ctx);
  // Must follow the hosts, which register their focus items and modal during Layout.
  if (ctx.Focus()) ctx.Focus()->finishBuild();
  if (!root) root = layout::New(layout::Box().FlexGrow(1));
  root = compose(std::move(root), ctx.Overlays());
  root->Calculate(width, height);
  return root;
}

}  // namespace zelk::ui
