// A tree with folders, icons, trailing badges, a selection, the active row and a drag under way
// (its drop line and drag image), painted through the real text engine, icons and renderer and
// saved as screenshots/tree_gallery.png in the build folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/tree/tree.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace zelk::ui {
namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 400;

class TreeGalleryGui : public uitest::GalleryGui {
 protected:
  TreeGalleryGui() : GalleryGui(kWidth, kHeight) {}
};

TreeNodePtr node(std::string label, bool leaf, std::vector<TreeNodePtr> kids = {}) {
  auto n = std::make_shared<TreeNode>();
  n->Label = std::move(label);
  n->Leaf = leaf;
  for (TreeNodePtr& k : kids) n->AddChild(std::move(k));
  return n;
}

TEST_F(TreeGalleryGui, FoldersBadgesSelectionAndDrop) {
  ASSERT_TRUE(theme::Use("zelk-dark"));
  auto users = node("Users", false,
                    {node("List users", true), node("Create user", true), node("Delete user", true)});
  auto orders = node("Orders", false, {node("List orders", true), node("Refund", true)});
  auto archive = node("Archive", false, {node("Old request", true)});
  auto health = node("Health check", true);
  TreePtr tree = NewTree(node("root", false, {users, orders, archive, health}));
  tree->SetExpanded(users, true);
  tree->SetExpanded(orders, true);
  tree->Background = theme::Current()->Chrome;
  tree->Trailing = [](const TreeNodePtr& n) -> ViewPtr {
    if (n->Leaf) return nullptr;
    return Badge(std::to_string(n->Children.size()));
  };
  tree->OnDrop = [](const DropEvent&) {};
  uitest::Driver d([tree](Ctx&) { return Column(ViewPtr(tree)); }, kWidth, kHeight,
                   engine.get());
  d.Ctx().SetIcons(sheet.get());
  d.Mouse().SetPos(-100, -100);
  d.Frame();
  tree->SetActive(orders->Children[1]);  // Refund
  d.Focus().Focus(tree);
  tree->Select(1);  // List users
  // Drag "Health check" (row 8) over the lower half of "Create user" (row 2): a line below it.
  const float rowH = tree->rowH;
  d.Move(100, 8 * rowH + 10);
  d.Press();
  d.Move(110, 2 * rowH + rowH * 0.75f);
  ASSERT_TRUE(tree->dragging);
  ASSERT_EQ(tree->dragPos, DropAfter);
  tree->Select(1);

  Shoot(d, "tree_gallery");

  // The active row's fill, and the accent drop line at the bottom of row 2.
  const theme::Theme& t = *theme::Current();
  const render::Color fill = theme::Flatten(t.Selected, t.Chrome);
  const render::RGBA active = surface->At(kWidth - 20, static_cast<int>(6 * rowH + 3));
  EXPECT_NEAR(active.r, fill.R * 255, 8);
  EXPECT_NEAR(active.b, fill.B * 255, 8);
  const render::Color accent = theme::Flatten(t.Accent, t.Chrome);
  const render::RGBA line = surface->At(kWidth - 10, static_cast<int>(3 * rowH - 1));
  EXPECT_NEAR(line.r, accent.R * 255, 8);
  EXPECT_NEAR(line.g, accent.G * 255, 8);
  d.Release();
}

}  // namespace
}  // namespace zelk::ui
