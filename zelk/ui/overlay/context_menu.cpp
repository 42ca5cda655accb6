/*
 * Opens a menu at the pointer when a right press lands inside a wrapped view. ContextMenu stores
 * the child and the rows in a node; each layout pass reads them back, refreshes the menu kept in
 * the widget state for the id, and puts a mouse handler on a box around the child. While the menu
 * is open, the same pass also handles Escape and lays the menu out.
 */
#include "zelk/ui/overlay/context_menu.hpp"

#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"

namespace zelk::ui {

NodePtr ContextMenu(ViewPtr child, std::vector<MenuItem> items) {
  auto n = std::make_shared<Node>(KindContextMenu);
  n->child = child;
  n->extra = contextMenuData{std::move(child), std::move(items)};
  return n;
}

layout::ElementPtr layoutContextMenu(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("ctxmenu", n.id);
  auto st = ctx.Widget<contextMenuState>(id, [] { return std::make_shared<contextMenuState>(); });
  contextMenuData data;
  if (const auto* d = std::any_cast<contextMenuData>(&n.extra)) data = *d;
  const float width = n.spec.hasW ? n.spec.width : 180;
  // The menu object is kept from frame to frame and updated in place, since a new one each frame
  // would lose its open state.
  if (st->menu) {
    st->menu->SetItems(data.items);
    st->menu->width = width;
  } else {
    st->menu = NewMenu(data.items, width);
  }
  const ViewPtr view = data.child ? data.child : n.child;
  std::vector<layout::ElementPtr> kids;
  if (view) {
    if (layout::ElementPtr c = view->Layout(ctx)) kids.push_back(std::move(c));
  }
  layout::ElementPtr wrapper =
      layout::New(applyLayoutSpec(layout::Box().FlexShrink(0), n.spec), std::move(kids));
  Ctx* c = &ctx;
  // The handler holds the menu weakly, so a wrapper element left over from an earlier frame does
  // not keep it alive.
  std::weak_ptr<Menu> weak = st->menu;
  wrapper->OnMouse = [weak, c](layout::Element& el, input::Mouse& m) {
    if (!m.RightPressed || !el.Frame.Contains(m.X, m.Y)) return;
    auto menu = weak.lock();
    if (!menu) return;
    // An open menu closes itself on a right press outside its card without taking it, so a
    // second right press elsewhere moves the menu here.
    menu->OpenAnchored(render::Rect{m.X, m.Y, 0, 0}, PlaceBelow);
    c->MarkNeedsPaint();
    m.Consumed = true;
  };
  Menu& menu = *st->menu;
  if (menu.Open) {
    // The key stays for the focused widget and the shortcuts.
    if (input::Keyboard* kb = ctx.Keyboard()) {
      for (const input::KeyEvent& e : kb->Keys) {
        if (e.Key == input::Key::Escape) {
          menu.Close();
          ctx.MarkNeedsPaint();
          break;
        }
      }
    }
    menu.overlay(ctx);
  }
  return wrapper;
}

}  // namespace zelk::ui
