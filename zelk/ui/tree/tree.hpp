#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zelk/icons/icon.hpp"
#include "zelk/layout/element.hpp"
#include "zelk/render/color.hpp"
#include "zelk/render/rect.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/menu.hpp"
#include "zelk/ui/core/scrollbar.hpp"
#include "zelk/ui/core/view.hpp"

namespace zelk::input {
struct Mouse;
}

namespace zelk::ui {

class TreeNode;
using TreeNodePtr = std::shared_ptr<TreeNode>;

// One node of a tree. The application makes the nodes (as shared pointers) and keeps them; the
// tree holds them too and never copies one. A leaf is never expanded, loaded or descended into;
// any other node is a folder. Children may be filled directly before the node is shown (then call
// Rebuild on a tree that shows it).
class TreeNode : public std::enable_shared_from_this<TreeNode> {
 public:
  std::string Label;
  icons::Icon Icon;
  icons::Icon OpenIcon;
  icons::Icon ClosedIcon;
  bool Leaf = false;
  std::any Data;  // the application's; the tree never reads it
  std::vector<TreeNodePtr> Children;
  bool expanded = false;
  bool loaded = false;
  int64_t depth = 0;
  // Not owning; rewritten on every rebuild, empty for the root and for removed nodes.
  std::weak_ptr<TreeNode> parent;

  TreeNodePtr Parent() const { return parent.lock(); }
  bool Expanded() const { return expanded; }
  // Appends (no effect for null); the child's parent and depth follow this node, which becomes
  // a loaded folder. Nothing is rebuilt.
  void AddChild(TreeNodePtr child);
  // The same at the index, clamped to 0..number of children.
  void InsertChild(int64_t index, TreeNodePtr child);
  // Removes the first occurrence and clears its parent; false when it is not a child.
  bool RemoveChild(const TreeNodePtr& child);
  // The other node lies below this one at any depth (loaded, expanded or not); not itself.
  bool contains(const TreeNode* other) const;

  // The label's measured width, kept while label, engine and size stay the same.
  float labelW = -1;
  std::string labelWFor;
  const void* labelWEngine = nullptr;
  float labelWSize = 0;
  // The label as last cut to a width it did not fit, and that width; dropped with labelW.
  std::string labelCut;
  float labelCutRoom = -1;
};

// Where a drop goes relative to its target row.
using DropPos = int64_t;
inline constexpr DropPos DropBefore = 0;
inline constexpr DropPos DropInto = 1;  // into a folder, or the end of the tree without a target
inline constexpr DropPos DropAfter = 2;

struct DropEvent {
  TreeNodePtr Source;
  TreeNodePtr Target;  // null for the area below the last row
  DropPos Pos = DropInto;
};

// An icon and its colour, as IconFor chooses them.
struct TreeIcon {
  icons::Icon icon;
  render::Color color;
};

// The retained tree widget: a flattened list of visible rows over a node hierarchy, lazily
// loaded folders, a label filter, two scrollbars, per-row leading and trailing views, a context
// menu, keys and drag and drop (reported, never performed). The application keeps it (from
// NewTree) and places it in every frame.
//
// Selection and hover are row indexes, not nodes: a rebuild keeps the numbers, so after rows
// appear or vanish above the selected row the same index names another row (Selected() then
// returns that node). Callers that need a node to stay selected select it again (Reveal).
class Tree : public View, public Focusable, public std::enable_shared_from_this<Tree> {
 public:
  Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // --- Model.
  TreeNodePtr Root() const { return root; }
  // A null root becomes an empty one; the root is loaded and the rows rebuilt. Selection, hover,
  // active node and scrolling stay as they are.
  void SetRoot(TreeNodePtr node);
  // A null parent means the root; the parent is expanded; rebuilds.
  void AddChild(const TreeNodePtr& parent, TreeNodePtr child);
  // False for null, the root or a node its parent does not hold.
  bool Remove(const TreeNodePtr& node);
  void Rebuild() { rebuild(); }
  void SetFilter(std::string text);
  const std::string& Filter() const { return filter; }
  void SetExpanded(const TreeNodePtr& node, bool expanded);
  // Expands the node's ancestors, selects and activates it and centres it when out of view;
  // false when it is not under the root or the filter hides it.
  bool Reveal(const TreeNodePtr& node);
  void CollapseAll();
  TreeNodePtr Selected() const;
  int64_t SelectedIndex() const { return selected; }
  void Select(int64_t row) { selected = row; }
  int64_t HoverIndex() const { return hover; }
  TreeNodePtr Active() const { return active; }
  void SetActive(TreeNodePtr node) { active = std::move(node); }
  const std::vector<TreeNodePtr>& Rows() const { return visible; }
  // The chain from the root's child down to the node; empty when it is not under the root.
  std::vector<TreeNodePtr> pathTo(const TreeNode* node) const;
  void toggle(const TreeNodePtr& node);
  void ensureLoaded(TreeNode& node);
  void rebuild();

  // --- View.
  layout::ElementPtr Layout(Ctx& ctx) override;
  void Update(input::Mouse* m);
  float ContentHeight() const { return contentH; }
  void SetScrollbars(ScrollbarMode mode);
  float ScrollX() const { return scrollX; }
  float ScrollY() const { return scrollY; }
  void SetScroll(float x, float y);

  struct metrics {
    bool vNeeded = false;
    bool hNeeded = false;
    float w = 0;
    float h = 0;
  };
  metrics scrollMetrics(float W, float H) const;
  metrics scrollMetrics() const;
  // The host's top-left corner with the viewport's size.
  render::Rect contentViewport() const;
  void computeContentSize();
  // Places the needed bars; true when a placement changed.
  bool syncScrollbarLayout(const metrics& m);
  void clampScroll();
  void ensureSelectedVisible();
  TreeIcon iconFor(const TreeNode& node) const;
  // The row under the y coordinate (window points), unclamped; -1 when it cannot be computed.
  int64_t rowAtY(float y) const;
  // The first row meeting the viewport.
  int64_t firstRow() const;
  // The label's width measured with the engine (0 without one), kept on the node.
  float labelWidth(TreeNode& node, shape::TextEngine* text) const;
  // The label to draw in room points: whole when it fits, else cut with an ellipsis at the end.
  std::string shownLabel(TreeNode& node, shape::TextEngine* text, float room) const;
  void layoutSlots(Ctx& ctx);
  layout::ElementPtr slotAt(const std::vector<layout::ElementPtr>& list, int64_t row) const;
  void paint(render::DrawList& dl, shape::TextEngine* text);
  void paintDropIndicator(render::DrawList& dl) const;
  void paintDragImage(render::DrawList& dl, shape::TextEngine* text);

  // --- Focus.
  void Blur() override { focused = false; }
  bool CapturesTab() override { return false; }
  void Focus() override;
  layout::ElementPtr FocusEl() override { return host; }
  bool FocusOnClick() override { return true; }
  bool Focused() override { return focused; }
  void HandleKeys(const std::vector<input::KeyEvent>& keys) override;
  void HandleText(const std::vector<char32_t>&) override {}

  // --- Input.
  void onMouse(layout::Element& el, input::Mouse& m);
  bool openMenu(const TreeNodePtr& node, input::Mouse& m);
  void updateDragTarget(layout::Element& el, input::Mouse& m);
  bool allowDrop(const TreeNodePtr& target, DropPos pos) const;
  void finishDrag();
  bool overScrollbar(const input::Mouse& m) const;
  void clearDrag();

  // Fields, in this order (the exported ones are the application's to set).
  layout::ElementPtr host;
  TreeNodePtr root;
  std::vector<TreeNodePtr> visible;
  float scrollX = 0;
  float scrollY = 0;
  float contentW = 0;
  float contentH = 0;
  Scrollbar vbar;
  Scrollbar hbar;
  MenuPtr menu;
  icons::Icon ChevronOpen;
  icons::Icon ChevronClosed;
  std::optional<render::Color> Background;
  std::function<std::vector<TreeNodePtr>(const TreeNodePtr&)> Loader;
  std::function<TreeIcon(const TreeNode&, bool expanded)> IconFor;
  std::function<std::pair<render::Color, bool>(const TreeNode&)> LabelColor;
  std::function<ViewPtr(const TreeNodePtr&)> Leading;
  std::function<ViewPtr(const TreeNodePtr&)> Trailing;
  std::function<std::vector<MenuItem>(const TreeNodePtr&)> ContextMenu;
  std::function<void(const TreeNodePtr&)> OnActivate;
  std::function<void(const TreeNodePtr&)> OnToggle;
  std::function<void(const DropEvent&)> OnDrop;
  std::function<bool(const DropEvent&)> CanDrop;
  int64_t hover = -1;
  int64_t selected = -1;
  TreeNodePtr active;
  bool focused = false;
  layout::ElementPtr slotLayer;
  int64_t slotFirst = 0;
  std::vector<layout::ElementPtr> leads;
  std::vector<layout::ElementPtr> trails;
  float rowH = 0;
  std::function<void()> markPaint;
  bool dragging = false;
  TreeNodePtr dragNode;
  float dragStartX = 0;
  float dragStartY = 0;
  float dragX = 0;
  float dragY = 0;
  int64_t dragTargetIdx = -1;
  DropPos dragPos = DropInto;
  bool dragValid = false;
  TreeNodePtr dragHoverNode;
  TimePoint dragHoverStart{};
  std::string filter;

 private:
  void repaint() const {
    if (markPaint) markPaint();
  }
  // The pointer position the selection last followed: it follows a move or a press, so a
  // pointer resting over the tree leaves keyboard moves alone.
  float lastMX_ = -1e9f;
  float lastMY_ = -1e9f;
  Ctx* ctx_ = nullptr;
  std::string captureID_;
  // The viewport the slots were laid out for: when a layout pass finds another, one more frame
  // is asked for, so that slots never lag a resize (or the first frame) until the next input.
  float slotVW_ = -1;
  float slotVH_ = -1;
};
using TreePtr = std::shared_ptr<Tree>;

// A tree over the root (a new empty root for null), loaded and rebuilt.
TreePtr NewTree(TreeNodePtr root);

// TreeRowHeight of the theme when above 0, else the body line height plus spacing S.
float treeRowHeight();

}  // namespace zelk::ui
