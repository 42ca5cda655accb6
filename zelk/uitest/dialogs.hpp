#pragma once

#include <string>

#include "zelk/ui/overlay/dialog.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/uitest/driver.hpp"

// Test code only: the window's dialog as a test sees and drives it through the harness.
namespace zelk::uitest {

// The open dialog's title after a frame; "" when none is open.
inline std::string DialogTitle(Driver& d) {
  d.Repaint();
  auto* h = dynamic_cast<ui::dialogHost*>(d.Ctx().Dialogs());
  return h && h->Open() ? h->opts.Title : "";
}

// Clicks the open dialog's action with the label; false when there is none.
inline bool ClickDialogAction(Driver& d, const std::string& label) {
  d.Repaint();
  auto* h = dynamic_cast<ui::dialogHost*>(d.Ctx().Dialogs());
  if (!h || !h->Open()) return false;
  for (size_t i = 0; i < h->opts.Actions.size(); i++) {
    if (h->opts.Actions[i].Label != label) continue;
    auto st = d.State<ui::buttonState>("dlg-act-" + std::to_string(i));
    if (!st || !st->el) return false;
    d.Click(st->el->Frame.X + st->el->Frame.W / 2, st->el->Frame.Y + st->el->Frame.H / 2);
    d.Repaint();
    return true;
  }
  return false;
}

}  // namespace zelk::uitest
