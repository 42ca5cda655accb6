#include "zelk/ui/widgets/text_field.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/styles.hpp"

namespace zelk::ui {

NodePtr TextField(std::string id, std::string value) {
  NodePtr n = std::make_shared<Node>(KindTextField);
  n->id = std::move(id);
  n->text = std::move(value);
  return n;
}

void bindTextInput(Node& n, Ctx& ctx, TextInput& in) {
  if (in.Value != n.text) {
    // A value replaced from elsewhere starts a fresh history; an echo of OnChange changes nothing.
    in.Value = n.text;
    in.clampCaret();
    in.resetHistory();
  }
  in.joined = ctx.env().joined;
  in.OnChange = n.onChange;
  in.OnSubmit = n.onSubmit;
  in.Highlight = n.highlight;
  in.Suggest = n.suggest;
  in.HoverInfo = n.hoverInfo;
  in.disabled = n.disabled;
  in.visualSpec = merge(ctx.styles()->TextField, n.spec);
  if (n.disabled && in.focused) {
    in.focused = false;
    in.closeEditMenu();
    in.closeSuggest();
  }
}

layout::ElementPtr finishTextInput(Node& n, Ctx& ctx, TextInput& in) {
  layout::ElementPtr e = in.Layout(ctx);
  in.RegisterSuggest(ctx);
  if (FocusScope* f = ctx.Focus()) {
    if (n.focusNow && !n.disabled) {
      f->Focus(in.shared_from_this());
    } else if (n.defaultFocus) {
      f->EnsureFocus(in.shared_from_this());
    }
  }
  if (!n.spec.hasW) {
    // A field that takes a row's spare room is what the row is for (an address, a search): the
    // buttons beside it give way before it shows only a few characters.
    const bool grows = n.spec.hasGrow && n.spec.grow > 0;
    e->Style.MinWidth = grows ? in.usefulWidth() : in.minWidth();
  } else if (!n.spec.hasShrink) {
    // A width of its own is what it takes where there is room; a short row narrows it, to its
    // least, rather than pushing what follows out of reach.
    e->Style.Shrink = 1;
    e->Style.MinWidth = std::min(n.spec.width, in.minWidth());
  }
  e->Style = applyLayoutSpec(std::move(e->Style), n.spec);
  return e;
}

layout::ElementPtr layoutTextField(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("textfield", n.id);
  std::shared_ptr<TextInput> in = ctx.Widget<TextInput>(id, [&] {
    TextFieldConfig cfg;
    cfg.Placeholder = n.placeholder;
    cfg.Password = n.password;
    cfg.IconStart = n.iconStart;
    cfg.IconEnd = n.iconEnd;
    return NewTextInput(std::move(cfg));
  });
  if (in->cfg.Placeholder.empty() && !n.placeholder.empty()) in->cfg.Placeholder = n.placeholder;
  if (!n.iconStart.Empty()) in->cfg.IconStart = n.iconStart;
  if (!n.iconEnd.Empty()) in->cfg.IconEnd = n.iconEnd;
  in->cfg.Password = n.password;
  bindTextInput(n, ctx, *in);
  in->setHeight(n.spec.hasH ? n.spec.height : ctx.controlHeight());
  return finishTextInput(n, ctx, *in);
}

}  // namespace zelk::ui
