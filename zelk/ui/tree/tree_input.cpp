/*
 * Turns pointer and key events into selection, folder toggles, context menus and drags. onMouse
 * serves a running drag first; otherwise a press records dragNode, movement beyond the slop starts
 * a drag, and a release without one is a click. updateDragTarget keeps the drop target current,
 * and finishDrag checks it again before reporting it through OnDrop. HandleKeys moves the same
 * selected index and shares toggle and OnActivate with the click.
 */
#include <algorithm>
#include <chrono>

#include "zelk/input/key.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/ui/tree/tree.hpp"

namespace zelk::ui {
namespace {

constexpr auto kHoverOpen = std::chrono::milliseconds(600);
constexpr float kDragSlop2 = 16;  // squared: a drag starts beyond 4 points

}  // namespace

bool Tree::overScrollbar(const input::Mouse& m) const {
  const metrics mm = scrollMetrics();
  auto over = [&m](const Scrollbar& b, bool needed) {
    if (!needed) return false;
    // An overlay bar that has faded out and is not being dragged lets the pointer through to the
    // rows.
    if (!(!b.overlay() || b.alpha > 0 || b.dragging)) return false;
    return b.host->Frame.Contains(m.X, m.Y);
  };
  return over(vbar, mm.vNeeded) || over(hbar, mm.hNeeded);
}

void Tree::clearDrag() {
  dragging = false;
  dragNode = nullptr;
  dragTargetIdx = -1;
  dragValid = false;
  dragHoverNode = nullptr;
}

// True only when the menu was opened; on false, onMouse goes on with the event. A null node stands
// for the area below the last row.
bool Tree::openMenu(const TreeNodePtr& node, input::Mouse& m) {
  if (!ContextMenu || !menu) return false;
  std::vector<MenuItem> items = ContextMenu(node);
  if (items.empty()) return false;
  menu->SetItems(std::move(items));
  menu->OpenAnchored(render::Rect{m.X, m.Y, 0, 0}, PlaceBelow);
  m.Consumed = true;
  repaint();
  return true;
}

void Tree::onMouse(layout::Element& el, input::Mouse& m) {
  if (dragging) {
    if (m.Released) {
      finishDrag();
      repaint();
    } else if (m.Down) {
      if (el.Frame.Contains(m.X, m.Y) && !overScrollbar(m)) {
        updateDragTarget(el, m);
        repaint();
      }
      m.Consumed = true;
    } else {
      // The release was never seen: the drag ends without a report.
      clearDrag();
    }
    return;
  }

  const int64_t prev = hover;
  hover = -1;
  const bool inside = el.Frame.Contains(m.X, m.Y);
  if (inside && (m.ScrollX != 0 || m.ScrollY != 0)) {
    const render::Rect& f = el.Frame;
    vbar.ApplyWheel(&m, f.X, f.Y, f.W, f.H);
    const render::Rect vp = contentViewport();
    hbar.ApplyWheel(&m, vp.X, vp.Y, vp.W, vp.H);
    clampScroll();
    repaint();
  }
  if (!inside || overScrollbar(m)) {
    // While the button is held the pressed node is kept, so a drag can still start when the
    // pointer comes back over the rows.
    if (!m.Down) dragNode = nullptr;
    if (prev >= 0) repaint();
    return;
  }
  const int64_t row = rowAtY(m.Y);
  if (row < 0 || row >= static_cast<int64_t>(visible.size())) {
    if (m.RightPressed && openMenu(nullptr, m)) return;
    if (prev >= 0) repaint();
    return;
  }
  hover = row;
  if (hover != prev) repaint();
  // The selection follows the pointer when it moves or presses; a pointer resting over the tree
  // does not undo the arrow keys on the next pass.
  if (m.X != lastMX_ || m.Y != lastMY_ || m.Pressed || m.RightPressed) {
    lastMX_ = m.X;
    lastMY_ = m.Y;
    if (selected != row) {
      selected = row;
      repaint();
    }
  }
  // A copy, so the node stays alive while toggle or a callback changes the rows.
  const TreeNodePtr node = visible[static_cast<size_t>(row)];
  if (m.RightPressed && openMenu(node, m)) return;
  if (m.Pressed) {
    dragNode = node;
    dragStartX = m.X;
    dragStartY = m.Y;
    m.Consumed = true;
    if (ctx_ != nullptr) ctx_->CapturePointer(captureID_);
    // A press and release within one frame is still a click.
    if (!m.Released) return;
  }
  if (m.Down && dragNode && OnDrop) {
    const float dx = m.X - dragStartX, dy = m.Y - dragStartY;
    // Compares squared distances: a move of (3, 3) gives 18 and starts a drag, while (4, 0) gives
    // 16 and does not.
    if (dx * dx + dy * dy > kDragSlop2) {
      dragging = true;
      updateDragTarget(el, m);
      m.Consumed = true;
      return;
    }
  }
  if (m.Released) {
    // A release that ends another widget's drag (a scrollbar thumb, a splitter handle) is not
    // a click on the row under it.
    if (ctx_ != nullptr && !ctx_->ReleaseMine(captureID_)) return;
    if (!node->Leaf) {
      toggle(node);
      repaint();
    } else if (OnActivate) {
      OnActivate(node);
    }
  }
}

void Tree::updateDragTarget(layout::Element& el, input::Mouse& m) {
  dragX = m.X;
  dragY = m.Y;
  int64_t row = rowAtY(m.Y);
  if (row < 0) row = 0;
  if (row < static_cast<int64_t>(visible.size())) {
    const TreeNodePtr& node = visible[static_cast<size_t>(row)];
    const float top = el.Frame.Y + static_cast<float>(row) * rowH - scrollY;
    // With rowH 20, a pointer 15 below the row's top is in the lower half: after a leaf, or into a
    // folder. At 5 it is before either.
    const bool lower = m.Y - top >= rowH / 2;
    dragTargetIdx = row;
    dragPos = lower ? (node->Leaf ? DropAfter : DropInto) : DropBefore;
    dragValid = allowDrop(node, dragPos);
    if (!node->Leaf && !node->expanded) {
      const TimePoint now = ctx_ != nullptr ? ctx_->Now() : frameNow();
      // The first pass over a closed folder only starts its timer; a later pass over the same
      // folder opens it once 600 ms have gone by.
      if (dragHoverNode != node) {
        dragHoverNode = node;
        dragHoverStart = now;
        return;
      }
      if (now - dragHoverStart < kHoverOpen) return;
      toggle(node);
    }
    dragHoverNode = nullptr;
    return;
  }
  dragHoverNode = nullptr;
  dragTargetIdx = -1;
  dragPos = DropInto;
  dragValid = allowDrop(nullptr, DropInto);
}

bool Tree::allowDrop(const TreeNodePtr& target, DropPos pos) const {
  if (!dragNode) return false;
  // Walking up from the target refuses the dragged node itself and anything below it, since a
  // folder cannot move into its own subtree. A null target skips the walk.
  for (TreeNodePtr n = target; n; n = n->Parent()) {
    if (n == dragNode) return false;
  }
  if (!CanDrop) return true;
  return CanDrop(DropEvent{dragNode, target, pos});
}

void Tree::finishDrag() {
  if (OnDrop && dragNode && dragValid) {
    // Null means the end of the tree only when the index is -1; an index now past the rows also
    // leaves it null, and that drop is lost.
    TreeNodePtr target;
    if (dragTargetIdx >= 0 && dragTargetIdx < static_cast<int64_t>(visible.size())) {
      target = visible[static_cast<size_t>(dragTargetIdx)];
    }
    // The target is a row index: rows may have changed since it was taken, so the node now at
    // that row is checked again and a drop it refuses is not reported.
    const bool lost = dragTargetIdx >= 0 && !target;
    if (!lost && allowDrop(target, dragPos)) OnDrop(DropEvent{dragNode, target, dragPos});
  }
  // Comes last, as allowDrop and the event both read dragNode.
  clearDrag();
}

void Tree::HandleKeys(const std::vector<input::KeyEvent>& keys) {
  if (!focused || visible.empty()) return;
  // Without a selection the first row is taken before the keys are read, so a first Down goes on
  // to row 1 if there is one.
  if (selected < 0) selected = 0;
  for (const input::KeyEvent& e : keys) {
    // The rows are tested again for each key, as an earlier toggle or OnActivate may have emptied
    // them.
    if (e.Mods.Bits != 0 || visible.empty()) continue;
    // A toggle changes the rows: the selection stays an index within them.
    const int64_t rows = static_cast<int64_t>(visible.size());
    if (selected >= rows) selected = rows - 1;
    const TreeNodePtr node = visible[static_cast<size_t>(selected)];
    switch (e.Key) {
      case input::Key::Left:
        if (!node->Leaf && node->expanded) {
          toggle(node);
        } else if (TreeNodePtr p = node->Parent(); p && p != root) {
          auto it = std::find(visible.begin(), visible.end(), p);
          if (it != visible.end()) {
            selected = it - visible.begin();
            ensureSelectedVisible();
          }
        }
        break;
      case input::Key::Right:
        if (!node->Leaf && !node->expanded) {
          toggle(node);
        } else if (selected + 1 < static_cast<int64_t>(visible.size())) {
          // From a leaf or an open folder, Right moves just as Down does.
          selected++;
          ensureSelectedVisible();
        }
        break;
      case input::Key::Up:
        if (selected > 0) {
          selected--;
          ensureSelectedVisible();
        }
        break;
      case input::Key::Down:
        if (selected + 1 < static_cast<int64_t>(visible.size())) {
          selected++;
          ensureSelectedVisible();
        }
        break;
      case input::Key::Enter:
        if (node->Leaf) {
          if (OnActivate) OnActivate(node);
        } else {
          toggle(node);
        }
        break;
      default:
        continue;
    }
    repaint();
  }
}

}  // namespace zelk::ui
