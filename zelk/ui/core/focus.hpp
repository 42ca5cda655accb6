#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "zelk/input/keyboard.hpp"
#include "zelk/layout/element.hpp"

namespace zelk::input {
struct Mouse;
}

namespace zelk::ui {

// A widget that can hold keyboard focus. Identity is the object: the same widget object stays
// focused while it keeps registering itself.
class Focusable {
 public:
  virtual ~Focusable() = default;
  virtual void Blur() = 0;
  // Tab is input for this widget (a code editor), not a focus move.
  virtual bool CapturesTab() = 0;
  virtual void Focus() = 0;
  // The element whose frame is the widget's clickable area, or null.
  virtual layout::ElementPtr FocusEl() = 0;
  // A press inside FocusEl focuses the widget.
  virtual bool FocusOnClick() = 0;
  virtual bool Focused() = 0;
  virtual void HandleKeys(const std::vector<input::KeyEvent>& keys) = 0;
  virtual void HandleText(const std::vector<char32_t>& text) = 0;
  // Writes an edit the widget holds apart from its model (a table cell being typed into) into
  // the model, so that whatever reads the model next sees what the window shows. Focus stays.
  virtual void CommitEdit() {}
};
using FocusablePtr = std::shared_ptr<Focusable>;

// The usual per-frame control: a Tab stop that a click focuses, with its element of the frame;
// keys and text do nothing unless the control overrides them.
struct focusFlag : Focusable {
  bool focused = false;
  layout::ElementPtr el;

  void Blur() override { focused = false; }
  bool CapturesTab() override { return false; }
  void Focus() override { focused = true; }
  layout::ElementPtr FocusEl() override { return el; }
  bool FocusOnClick() override { return true; }
  bool Focused() override { return focused; }
  void HandleKeys(const std::vector<input::KeyEvent>&) override {}
  void HandleText(const std::vector<char32_t>&) override {}
};

// A modal that acts on some keys itself before the item focused inside it sees them.
class KeyFilterer {
 public:
  virtual ~KeyFilterer() = default;
  // Returns the events it did not use, in order.
  virtual std::vector<input::KeyEvent> FilterKeys(std::vector<input::KeyEvent> keys) = 0;
};

// The last input modality; focus rings show only after keyboard input.
enum class Modality : int64_t { Keyboard = 0, Pointer = 1 };

// Which widget has keyboard focus, and delivery of each frame's keys and text to it. Rebuilt from
// scratch every frame: focusable widgets register in build order, a dialog or the palette declares
// itself the modal, and finishBuild repairs the focus to something built this frame. Main thread
// only.
class FocusScope {
 public:
  FocusScope() = default;
  FocusScope(const FocusScope&) = delete;
  FocusScope& operator=(const FocusScope&) = delete;

  void Add(FocusablePtr f);
  // The first widget that asks in a frame becomes the default focus.
  void EnsureFocus(FocusablePtr f);
  // Items registered from now on belong to the next modal.
  void BeginModal();
  // Makes f this frame's modal and moves focus inside it.
  void SetModal(FocusablePtr f);
  const FocusablePtr& Current() const { return focused_; }
  void Focus(FocusablePtr f) {
    focusTo(std::move(f));
    requested_ = true;
  }
  ui::Modality Modality() const { return modality_; }
  bool FocusVisible() const { return modality_ == Modality::Keyboard; }
  // Move among the tab items (the modal's, when there is one), wrapping.
  void Next();
  void Prev();
  // Called after every focus or modality change (the frame context repaints).
  void SetOnChange(std::function<void()> f) { onChange_ = std::move(f); }
  const FocusablePtr& Modal() const { return modal_; }
  // The items registered so far this frame, in build order.
  const std::vector<FocusablePtr>& Items() const { return items_; }

  // Writes the focused widget's edit in progress into its model (Focusable::CommitEdit): called
  // before anything acts on a model (a command, a click, the window's close).
  void CommitEdit();

  // Focus by mouse press, right after mouse dispatch. A press on no focusable item (an empty
  // part of a pane) leaves the focus but ends its edit.
  void HandleMouse(const input::Mouse* mouse);
  // Final routing of the keys and text left after shortcuts and the key hook. Without a valid
  // focused widget the input is dropped, except that a Tab focuses the first (Shift+Tab the last)
  // item and the frame's input then goes to it.
  void Route(input::Keyboard* keyboard);

  // Frame steps: the context begins the frame, the frame builder finishes it.
  void beginFrame();
  void finishBuild();

 private:
  void focusTo(FocusablePtr f);
  void setModality(ui::Modality m);
  // Index range of the modal's items, and of the tab items.
  size_t modalBegin() const;
  size_t tabBegin() const { return modal_ ? modalBegin() : 0; }
  bool isModalItem(const FocusablePtr& f) const;
  bool isItem(const FocusablePtr& f) const;
  int64_t tabIndex(const FocusablePtr& f) const;
  void routeModal(input::Keyboard& kb);
  void routeTo(FocusablePtr target, const std::vector<char32_t>& text,
               const std::vector<input::KeyEvent>& keys);

  std::vector<FocusablePtr> items_;
  FocusablePtr focused_;
  FocusablePtr modal_;
  int64_t modalFrom_ = 0;
  FocusablePtr defaultFocus_;
  // A widget asked for focus since this frame's build began: a press handled in the same frame
  // (a click whose press and release came together) leaves that choice alone.
  bool requested_ = false;
  std::function<void()> onChange_;
  ui::Modality modality_ = Modality::Keyboard;
  std::vector<input::KeyEvent> kept_;  // reused by routeModal
};

std::shared_ptr<FocusScope> NewFocusScope();

}  // namespace zelk::ui
