/*
 * Keeps one focused widget across frames while the list of focusable widgets is rebuilt in each. A
 * frame runs beginFrame, then registration, then finishBuild, which moves focus off anything no
 * longer registered; mouse and keyboard input are handled against that list. A modal narrows the
 * list to the items registered after BeginModal, and Tab, clicks and typed input then stay within
 * that tail. Focus changes all pass through focusTo, which pairs Blur with Focus and reports the
 * change.
 */
#include "zelk/ui/core/focus.hpp"

#include <algorithm>

#include "zelk/input/mouse.hpp"

namespace zelk::ui {

std::shared_ptr<FocusScope> NewFocusScope() { return std::make_shared<FocusScope>(); }

void FocusScope::Add(FocusablePtr f) { items_.push_back(std::move(f)); }

void FocusScope::EnsureFocus(FocusablePtr f) {
  if (f && !defaultFocus_) defaultFocus_ = std::move(f);
}

// Stores a position, not a widget: after two page items it is 2, and whatever is added from index
// 2 on is the modal's.
void FocusScope::BeginModal() { modalFrom_ = static_cast<int64_t>(items_.size()); }

// The size of items_ stands for an empty range, so callers must test the result before indexing. A
// modal set without BeginModal has modalFrom_ at 0 and owns the whole list.
size_t FocusScope::modalBegin() const {
  if (!modal_ || modalFrom_ < 0 || modalFrom_ >= static_cast<int64_t>(items_.size())) {
    return items_.size();
  }
  return static_cast<size_t>(modalFrom_);
}

bool FocusScope::isModalItem(const FocusablePtr& f) const {
  if (!f) return false;
  return std::find(items_.begin() + static_cast<std::ptrdiff_t>(modalBegin()), items_.end(), f) !=
         items_.end();
}

bool FocusScope::isItem(const FocusablePtr& f) const {
  return f && std::find(items_.begin(), items_.end(), f) != items_.end();
}

// Counts from the first tab item, not from the start of items_: with a, b, f1, f2 and a modal from
// 2, f2 is 1. Null or an item outside the range gives -1.
int64_t FocusScope::tabIndex(const FocusablePtr& f) const {
  if (!f) return -1;
  const size_t from = tabBegin();
  for (size_t i = from; i < items_.size(); i++) {
    if (items_[i] == f) return static_cast<int64_t>(i - from);
  }
  return -1;
}

// f is taken by value, so the widget stays alive even if a callback changes the list it came from.
// During Blur there is no current focus; during Focus and onChange_ the new one is already in
// place.
void FocusScope::focusTo(FocusablePtr f) {
  if (f == focused_) return;
  FocusablePtr prev = std::move(focused_);
  if (prev) prev->Blur();
  focused_ = std::move(f);
  if (focused_) focused_->Focus();
  if (onChange_) onChange_();
}

void FocusScope::setModality(ui::Modality m) {
  if (modality_ == m) return;
  modality_ = m;
  if (onChange_) onChange_();
}

// Call it after the modal's items are added: the range is read here, and if it is still empty the
// modal itself takes the focus.
void FocusScope::SetModal(FocusablePtr f) {
  modal_ = std::move(f);
  if (!modal_) return;
  const size_t from = modalBegin();
  if (from >= items_.size()) {
    focusTo(modal_);
    return;
  }
  if (isModalItem(focused_)) return;
  if (isModalItem(defaultFocus_)) {
    focusTo(defaultFocus_);
    return;
  }
  focusTo(items_[from]);
}

// focused_ is left alone on purpose of the lookup in finishBuild, which needs last frame's widget
// to see whether it registered again.
void FocusScope::beginFrame() {
  items_.clear();
  modal_.reset();
  modalFrom_ = 0;
  defaultFocus_.reset();
  requested_ = false;
}

// With a modal, a focus outside it is replaced by the default if that belongs to the modal, else
// by its first item, else by the modal itself. Without one, a lost focus goes to the default or to
// nothing, not to the first item.
void FocusScope::finishBuild() {
  if (modal_) {
    if (isModalItem(focused_) || focused_ == modal_) return;
    if (defaultFocus_ && (isModalItem(defaultFocus_) || defaultFocus_ == modal_)) {
      focusTo(defaultFocus_);
      return;
    }
    const size_t from = modalBegin();
    focusTo(from < items_.size() ? items_[from] : modal_);
    return;
  }
  if (isItem(focused_)) return;
  if (defaultFocus_) {
    focusTo(defaultFocus_);
  } else if (focused_) {
    focusTo(nullptr);
  }
}

void FocusScope::Next() {
  const size_t from = tabBegin();
  const int64_t n = static_cast<int64_t>(items_.size() - from);
  if (n <= 0) return;
  const int64_t i = tabIndex(focused_);
  // With three items, no focus (-1) gives 3 % 3 = 0 and the last item (2) gives 6 % 3 = 0, so both
  // lead to the first.
  focusTo(items_[from + static_cast<size_t>((n + i + 1) % n)]);
}

void FocusScope::Prev() {
  const size_t from = tabBegin();
  const int64_t n = static_cast<int64_t>(items_.size() - from);
  if (n <= 0) return;
  // A focused widget outside the tab items counts like no focus at all, so Shift+Tab lands on
  // the last item in both cases.
  int64_t i = tabIndex(focused_);
  if (i < 0) i = 0;
  // With three items, 0 gives 2 % 3 = 2, the last; an unclamped -1 would give 1.
  focusTo(items_[from + static_cast<size_t>((n + i - 1) % n)]);
}

void FocusScope::CommitEdit() {
  // Held for the call: the widget's handlers may move the focus.
  if (const FocusablePtr f = focused_) f->CommitEdit();
}

void FocusScope::HandleMouse(const input::Mouse* mouse) {
  if (mouse && (mouse->Pressed || mouse->RightPressed)) setModality(Modality::Pointer);
  if (!mouse || mouse->KeepFocus || !(mouse->Pressed || mouse->RightPressed)) return;
  // The button whose click moved focus elsewhere (Add focusing a new row) was pressed and
  // released in this frame: its click chose the focus.
  if (requested_) return;
  const size_t from = tabBegin();
  // Walks backwards so that where frames overlap, the item registered last wins.
  for (size_t i = items_.size(); i > from; i--) {
    const FocusablePtr& f = items_[i - 1];
    if (!f || !f->FocusOnClick()) continue;
    const layout::ElementPtr el = f->FocusEl();
    if (!el) continue;
    if (el->Frame.Contains(mouse->X, mouse->Y)) {
      focusTo(f);
      return;
    }
  }
  CommitEdit();
}

void FocusScope::Route(input::Keyboard* keyboard) {
  if (!keyboard) return;
  // One key without Super, Ctrl or Alt is enough to switch to keyboard modality; Shift does not
  // count as a shortcut.
  for (const input::KeyEvent& ev : keyboard->Keys) {
    if ((ev.Mods.Bits & (input::kModSuper.Bits | input::kModCtrl.Bits | input::kModAlt.Bits)) !=
        0) {
      continue;
    }
    setModality(Modality::Keyboard);
    break;
  }
  if (modal_) {
    routeModal(*keyboard);
    return;
  }
  if (focused_ && isItem(focused_)) {
    routeTo(focused_, keyboard->Chars, keyboard->Keys);
    return;
  }
  // Nothing valid has focus: the input is dropped, but a Tab still starts keyboard navigation
  // (else Tab could never reach the first item), and what follows goes to the item it focused.
  for (const input::KeyEvent& ev : keyboard->Keys) {
    if (ev.Key == input::Key::Tab) {
      routeTo(nullptr, keyboard->Chars, keyboard->Keys);
      return;
    }
  }
}

void FocusScope::routeModal(input::Keyboard& kb) {
  // Keep the modal alive while its handlers run: a handler may close it.
  const FocusablePtr modal = modal_;
  kept_.clear();
  for (const input::KeyEvent& ev : kb.Keys) {
    if (ev.Key == input::Key::Escape) {
      // Escape goes to the modal at once, whatever its modifiers, so it overtakes keys typed
      // before it in the same frame and skips the filter.
      modal->HandleKeys({ev});
    } else {
      kept_.push_back(ev);
    }
  }
  std::vector<input::KeyEvent> keys = kept_;
  if (auto* filter = dynamic_cast<KeyFilterer*>(modal.get())) {
    keys = filter->FilterKeys(std::move(keys));
  }
  const size_t from = modalBegin();
  if (from < items_.size()) {
    FocusablePtr target = focused_;
    if (!isModalItem(target)) {
      target = items_[from];
      focusTo(target);
    }
    routeTo(target, kb.Chars, keys);
    return;
  }
  if (!kb.Chars.empty()) modal->HandleText(kb.Chars);
  if (!keys.empty()) modal->HandleKeys(keys);
}

// Tabs are acted on as they are met, while the other keys are collected and delivered in one call
// after the text. The final target therefore also gets keys that preceded the Tab.
void FocusScope::routeTo(FocusablePtr target, const std::vector<char32_t>& text,
                         const std::vector<input::KeyEvent>& keys) {
  std::vector<input::KeyEvent> collected;
  for (const input::KeyEvent& ev : keys) {
    if (ev.Key == input::Key::Tab &&
        (ev.Mods.Has(input::kModCtrl) || !target || !target->CapturesTab())) {
      if (ev.Mods.Has(input::kModShift)) {
        Prev();
      } else {
        Next();
      }
      // Reread after each move, so the next Tab asks the newly focused widget whether it captures
      // Tab.
      target = focused_;
      continue;
    }
    collected.push_back(ev);
  }
  if (!target) return;
  if (!text.empty()) target->HandleText(text);
  if (!collected.empty()) target->HandleKeys(collected);
}

}  // namespace zelk::ui
