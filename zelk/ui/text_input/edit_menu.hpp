#pragma once

#include <vector>

#include "zelk/ui/core/menu.hpp"

namespace zelk::ui {

class Ctx;

// The editing operations behind the edit menu; text inputs, selectable paragraphs and the code
// editor implement them.
class textEditing {
 public:
  virtual ~textEditing() = default;
  virtual bool CanRedo() = 0;
  virtual bool CanUndo() = 0;
  // Whether anything was copied.
  virtual bool Copy() = 0;
  virtual void Cut() = 0;
  virtual bool HasSelection() = 0;
  virtual void Paste() = 0;
  virtual void Redo() = 0;
  virtual void SelectAll() = 0;
  virtual void Undo() = 0;
};

// The rows of a text widget's context menu: Undo, Redo, Cut, Copy, Paste and Select All for an
// editable target; Copy and Select All for a read-only one. Copy and Cut need a selection and
// copying allowed; Paste needs text on the frame's clipboard. The rows call the target, which
// must outlive them.
std::vector<MenuItem> editMenuItems(textEditing* editing, bool editable, bool copyAllowed);

// A text widget's context menu, made on first use. The owner calls layout in every frame.
struct editMenu {
  MenuPtr menu;

  // Opens the rows at the point; false (and nothing else) for no rows.
  bool open(std::vector<MenuItem> items, float x, float y);
  // While open: each Escape of the frame closes it and is taken from the keys; a menu still open
  // is appended to the overlays.
  void layout(Ctx& ctx);
  void close();
  bool isOpen() const { return menu && menu->Open; }
};

}  // namespace zelk::ui
