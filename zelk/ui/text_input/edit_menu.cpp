/*
 * Builds the rows of a text context menu from the target's current state and runs the popup that
 * shows them. A widget passes the result of editMenuItems to editMenu::open, then calls layout in
 * each frame so that the menu can take Escape and draw itself. The enabled states are a snapshot
 * taken when the rows are built, so a menu left open does not follow later changes of selection,
 * history or clipboard.
 */
#include "zelk/ui/text_input/edit_menu.hpp"

#include <string>
#include <string_view>

#include "zelk/input/clipboard.hpp"
#include "zelk/input/keyboard.hpp"
#include "zelk/ui/core/chord.hpp"
#include "zelk/ui/core/ctx.hpp"

namespace zelk::ui {
namespace {

// One shared row, built on first use; push_back copies it into each list.
const MenuItem& separator() {
  static const MenuItem sep = [] {
    MenuItem m;
    m.Separator = true;
    return m;
  }();
  return sep;
}

// The label of the primary modifier with the key, in the words form ("Ctrl+Shift+Z").
std::string editShortcut(std::string_view chord) { return labelOther(MustParseChord(chord)); }

MenuItem row(std::string label, std::string_view chord, bool disabled, std::function<void()> f) {
  MenuItem m;
  m.Label = std::move(label);
  m.Shortcut = editShortcut(chord);
  m.Disabled = disabled;
  m.OnSelect = std::move(f);
  return m;
}

}  // namespace

std::vector<MenuItem> editMenuItems(textEditing* e, bool editable, bool copyAllowed) {
  std::vector<MenuItem> out;
  if (e == nullptr) return out;
  // Cut and Copy share this flag, so a target that forbids copying has both disabled even with
  // text selected.
  const bool sel = copyAllowed && e->HasSelection();
  if (editable) {
    out.push_back(row("Undo", "Mod+Z", !e->CanUndo(), [e] { e->Undo(); }));
    out.push_back(row("Redo", "Mod+Shift+Z", !e->CanRedo(), [e] { e->Redo(); }));
    out.push_back(separator());
    out.push_back(row("Cut", "Mod+X", !sel, [e] { e->Cut(); }));
  }
  out.push_back(row("Copy", "Mod+C", !sel, [e] { (void)e->Copy(); }));
  if (editable) {
    input::Clipboard* clip = frameClipboard();
    // A frame without a clipboard counts as an empty one.
    const bool empty = clip == nullptr || clip->Get().empty();
    out.push_back(row("Paste", "Mod+V", empty, [e] { e->Paste(); }));
  }
  out.push_back(separator());
  out.push_back(row("Select All", "Mod+A", false, [e] { e->SelectAll(); }));
  return out;
}

bool editMenu::open(std::vector<MenuItem> items, float x, float y) {
  if (items.empty()) return false;
  // The menu object is kept and only its rows are replaced, so reopening does not make a new one.
  if (menu) {
    menu->SetItems(std::move(items));
  } else {
    menu = NewMenu(std::move(items), 200);
  }
  // A rectangle of no size makes the point itself the anchor.
  menu->OpenAnchored(render::Rect{x, y, 0, 0}, PlaceBelow);
  if (menu->markPaint) menu->markPaint();
  return true;
}

void editMenu::close() {
  if (menu) menu->Close();
}

void editMenu::layout(Ctx& ctx) {
  if (!isOpen()) return;
  if (input::Keyboard* kb = ctx.Keyboard()) {
    std::erase_if(kb->Keys, [&](const input::KeyEvent& e) {
      if (e.Key != input::Key::Escape) return false;
      close();
      ctx.MarkNeedsPaint();
      return true;
    });
  }
  // Checked again because an Escape handled just above may have closed the menu, which must then
  // not be drawn in this frame.
  if (isOpen()) menu->overlay(ctx);
}

}  // namespace zelk::ui
