/*
 * Keeps a tree of shared nodes and flattens its showing part into one list of rows, visible, which
 * leaves out the root itself. Tree's edits change nodes first and then call rebuild, which also
 * renews parent links, depths and the content size. Edits made directly on a TreeNode leave the
 * rows stale until the next rebuild. Selection is an index into the rows while active is a node,
 * so after a rebuild the same index may name another node.
 */
#include <algorithm>

#include "base/unicode.hpp"
#include "zelk/ui/tree/tree.hpp"

namespace zelk::ui {
namespace {

void adopt(TreeNode& parent, TreeNode& child) {
  // The link up is weak because the parent already owns the child; a strong one would form a
  // cycle.
  child.parent = parent.weak_from_this();
  child.depth = parent.depth + 1;
}

// Depth-first, with out used as a stack: on success it runs from a child of n down to target, on
// failure it is as it was passed in.
bool findPath(const TreeNode& n, const TreeNode* target, std::vector<TreeNodePtr>& out) {
  for (const TreeNodePtr& c : n.Children) {
    if (!c) continue;
    out.push_back(c);
    if (c.get() == target || findPath(*c, target, out)) return true;
    out.pop_back();
  }
  return false;
}

void collapseBelow(TreeNode& n) {
  for (const TreeNodePtr& c : n.Children) {
    if (!c) continue;
    c->expanded = false;
    collapseBelow(*c);
  }
}

}  // namespace

// --- TreeNode.

void TreeNode::AddChild(TreeNodePtr child) {
  InsertChild(static_cast<int64_t>(Children.size()), std::move(child));
}

void TreeNode::InsertChild(int64_t index, TreeNodePtr child) {
  if (!child) return;
  const int64_t n = static_cast<int64_t>(Children.size());
  index = std::clamp<int64_t>(index, 0, n);
  // Must precede the move below, which empties child.
  adopt(*this, *child);
  Children.insert(Children.begin() + index, std::move(child));
  // Children added by hand count as loaded, so ensureLoaded will not ask Loader for this node.
  loaded = true;
  Leaf = false;
}

bool TreeNode::RemoveChild(const TreeNodePtr& child) {
  if (!child) return false;
  auto it = std::find(Children.begin(), Children.end(), child);
  if (it == Children.end()) return false;
  Children.erase(it);
  child->parent.reset();
  return true;
}

// Covers strict descendants: a node does not contain itself.
bool TreeNode::contains(const TreeNode* other) const {
  if (other == nullptr) return false;
  for (const TreeNodePtr& c : Children) {
    if (!c) continue;
    if (c.get() == other || c->contains(other)) return true;
  }
  return false;
}

// --- Tree model.

TreePtr NewTree(TreeNodePtr root) {
  auto t = std::make_shared<Tree>();
  t->root = root ? std::move(root) : std::make_shared<TreeNode>();
  t->root->expanded = true;
  t->root->depth = 0;
  t->ensureLoaded(*t->root);
  t->rebuild();
  return t;
}

void Tree::SetRoot(TreeNodePtr node) {
  root = node ? std::move(node) : std::make_shared<TreeNode>();
  root->parent.reset();
  root->depth = 0;
  root->expanded = true;
  // Lets Loader be asked for a childless root even if that node was loaded before; existing
  // children are kept.
  root->loaded = false;
  ensureLoaded(*root);
  rebuild();
}

void Tree::ensureLoaded(TreeNode& node) {
  if (node.loaded || node.Leaf) return;
  // Marked first: the loader is asked once per folder, whatever it returns.
  node.loaded = true;
  if (node.Children.empty() && Loader) {
    node.Children = Loader(node.weak_from_this().lock());
    // A loader's null entry would be a row without a node: it is left out.
    std::erase(node.Children, nullptr);
  }
  for (const TreeNodePtr& c : node.Children) {
    if (c) adopt(node, *c);
  }
}

void Tree::rebuild() {
  visible.clear();
  if (!root) root = std::make_shared<TreeNode>();
  if (filter.empty()) {
    auto walk = [this](auto& self, TreeNode& n) -> void {
      for (const TreeNodePtr& c : n.Children) {
        if (!c) continue;
        // Children may have been filled directly, without InsertChild, so links and depths are set
        // again here.
        adopt(n, *c);
        visible.push_back(c);
        if (!c->Leaf && c->expanded) self(self, *c);
      }
    };
    walk(walk, *root);
  } else {
    const std::string f = base::unicode::FoldString(filter);
    auto matches = [&f](const TreeNode& n) {
      return base::unicode::FoldString(n.Label).find(f) != std::string::npos;
    };
    // One walk: a child is appended and its subtree walked; when neither it nor anything below
    // it matched, the rows it added are taken back. No subtree is searched twice.
    auto walk = [&](auto& self, TreeNode& n) -> bool {
      // Filtering loads collapsed folders too, since a match may lie inside them.
      ensureLoaded(n);
      bool any = false;
      for (const TreeNodePtr& c : n.Children) {
        if (!c) continue;
        adopt(n, *c);
        // With filter "api" and four rows kept so far, mark is 4; folder "misc" and its child
        // "other" are tried, neither matches, and the list returns to 4 rows.
        const size_t mark = visible.size();
        visible.push_back(c);
        bool kept = matches(*c);
        if (!c->Leaf) {
          if (self(self, *c)) kept = true;
          // This outlives the filter: once it is cleared, these folders stay open.
          if (kept) c->expanded = true;
        }
        if (kept) {
          any = true;
        } else {
          visible.resize(mark);
        }
      }
      return any;
    };
    walk(walk, *root);
  }
  computeContentSize();
}

void Tree::AddChild(const TreeNodePtr& parent, TreeNodePtr child) {
  if (!child) return;
  const TreeNodePtr& p = parent ? parent : root;
  p->AddChild(std::move(child));
  p->expanded = true;
  rebuild();
}

bool Tree::Remove(const TreeNodePtr& node) {
  if (!node) return false;
  TreeNodePtr p = node->Parent();
  if (!p) return false;
  // Decided before the removal, while the index still refers to the old rows.
  const bool wasSelected = selected >= 0 && selected < static_cast<int64_t>(visible.size()) &&
                           visible[static_cast<size_t>(selected)] == node;
  if (!p->RemoveChild(node)) return false;
  if (wasSelected) selected = -1;
  // The detached node still owns its subtree, so contains can search it.
  if (active && (active == node || node->contains(active.get()))) active = nullptr;
  rebuild();
  return true;
}

void Tree::SetFilter(std::string text) {
  filter = std::move(text);
  rebuild();
}

void Tree::SetExpanded(const TreeNodePtr& node, bool expanded) {
  // An unchanged state returns early, so OnToggle does not fire.
  if (!node || node->Leaf || node->expanded == expanded) return;
  toggle(node);
}

void Tree::toggle(const TreeNodePtr& node) {
  if (!node || node->Leaf) return;
  node->expanded = !node->expanded;
  if (node->expanded) ensureLoaded(*node);
  rebuild();
  // Called last, so the callback sees the rebuilt rows.
  if (OnToggle) OnToggle(node);
}

std::vector<TreeNodePtr> Tree::pathTo(const TreeNode* node) const {
  std::vector<TreeNodePtr> out;
  if (node == nullptr || !root) return out;
  if (!findPath(*root, node, out)) out.clear();
  return out;
}

bool Tree::Reveal(const TreeNodePtr& node) {
  const std::vector<TreeNodePtr> path = pathTo(node.get());
  if (path.empty()) return false;
  // Stops short of the last entry: ancestors are opened, the node's own state is left alone.
  for (size_t i = 0; i + 1 < path.size(); i++) {
    if (!path[i]->expanded) {
      path[i]->expanded = true;
      ensureLoaded(*path[i]);
    }
  }
  rebuild();
  auto it = std::find(visible.begin(), visible.end(), node);
  // A filter can still hide the node; its ancestors stay expanded even so.
  if (it == visible.end()) return false;
  const int64_t row = it - visible.begin();
  selected = row;
  active = node;
  const float top = static_cast<float>(row) * rowH;
  const float vh = contentViewport().H;
  // A row not fully in view is centred: row 22 at height 28 in a 200-point viewport gives 616 + 14
  // - 100 = 530, which clampScroll then limits.
  if (top < scrollY || top + rowH > scrollY + vh) scrollY = top + rowH / 2 - vh / 2;
  clampScroll();
  repaint();
  return true;
}

void Tree::CollapseAll() {
  // Taken as a node, because the index loses its meaning once the rows are rebuilt.
  const TreeNodePtr remembered = Selected();
  if (root) collapseBelow(*root);
  rebuild();
  selected = -1;
  if (remembered) {
    const std::vector<TreeNodePtr> path = pathTo(remembered.get());
    if (!path.empty()) {
      // The first path entry is the top-level ancestor, or the node itself if it is top-level; a
      // filter may have hidden it, leaving -1.
      auto it = std::find(visible.begin(), visible.end(), path.front());
      if (it != visible.end()) selected = it - visible.begin();
    }
  }
  hover = -1;
  clampScroll();
  repaint();
}

TreeNodePtr Tree::Selected() const {
  // The rows can shrink while the index stays, so both ends are checked.
  if (selected < 0 || selected >= static_cast<int64_t>(visible.size())) return nullptr;
  return visible[static_cast<size_t>(selected)];
}

}  // namespace zelk::ui
