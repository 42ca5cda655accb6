/*
 * Tests the edit menu's rows and popup, and the general context menu next to it, by driving
 * frames, keys and mouse presses. A fake editing target logs which operations the rows call, and a
 * focused key sink logs which keys get past an open menu. Together they pin down a difference
 * between the two menus: the edit menu swallows the Escape that closes it, while the context menu
 * lets it through to the focused widget.
 */
#include "zelk/ui/text_input/edit_menu.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/overlay/context_menu.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using uitest::Driver;

// An editing target whose answers are plain flags and whose operations only log their names. By
// default undo and a selection are available and redo is not, which gives both enabled and
// disabled rows.
struct FakeEditing : textEditing {
  bool CanRedo() override { return canRedo; }
  bool CanUndo() override { return canUndo; }
  bool Copy() override {
    calls.push_back("copy");
    return true;
  }
  void Cut() override { calls.push_back("cut"); }
  bool HasSelection() override { return selection; }
  void Paste() override { calls.push_back("paste"); }
  void Redo() override { calls.push_back("redo"); }
  void SelectAll() override { calls.push_back("selectall"); }
  void Undo() override { calls.push_back("undo"); }
  bool canRedo = false, canUndo = true, selection = true;
  std::vector<std::string> calls;
};

// A focused widget that records the keys that reach it.
struct KeySink : Focusable {
  void Blur() override {}
  bool CapturesTab() override { return false; }
  void Focus() override {}
  layout::ElementPtr FocusEl() override { return nullptr; }
  bool FocusOnClick() override { return false; }
  // Reports focus at all times; the tests still have to focus the sink through the driver for keys
  // to be sent to it.
  bool Focused() override { return true; }
  void HandleKeys(const std::vector<input::KeyEvent>& keys) override {
    for (const auto& k : keys) got.push_back(k.Key);
  }
  void HandleText(const std::vector<char32_t>&) override {}
  std::vector<input::Key> got;
};

// Writes the rows as one string to compare at once: label, shortcut in brackets, then "x" if
// disabled, with "-" for a separator. A disabled Redo reads "Redo[Ctrl+Shift+Z]x".
std::string summary(const std::vector<MenuItem>& rows) {
  std::string out;
  for (const MenuItem& r : rows) {
    if (!out.empty()) out += ", ";
    if (r.Separator) {
      out += "-";
      continue;
    }
    out += r.Label + "[" + r.Shortcut + "]" + (r.Disabled ? "x" : "");
  }
  return out;
}

TEST(MenuEdit, RowsForEditableAndReadOnlyTargets) {
  Driver d([](Ctx&) -> ViewPtr { return nullptr; });
  d.Clipboard().text = "clip";
  // editMenuItems reads the clipboard of the current frame, so a frame has to run before the rows
  // are built. The same holds after each clipboard change below.
  d.Frame();
  FakeEditing e;
  EXPECT_EQ(summary(editMenuItems(&e, true, true)),
            "Undo[Ctrl+Z], Redo[Ctrl+Shift+Z]x, -, Cut[Ctrl+X], Copy[Ctrl+C], Paste[Ctrl+V], -, "
            "Select All[Ctrl+A]");
  e.selection = false;
  EXPECT_EQ(summary(editMenuItems(&e, false, true)), "Copy[Ctrl+C]x, -, Select All[Ctrl+A]");
  // Copying not allowed (a masked field): Cut and Copy off whatever is selected.
  e.selection = true;
  auto masked = editMenuItems(&e, true, false);
  // For an editable target the order is Undo 0, Redo 1, separator 2, Cut 3, Copy 4, Paste 5.
  EXPECT_TRUE(masked[3].Disabled);
  EXPECT_TRUE(masked[4].Disabled);
  // Paste needs text on the clipboard; an empty one and none at all both disable it.
  d.Clipboard().text.clear();
  d.Frame();
  EXPECT_TRUE(editMenuItems(&e, true, true)[5].Disabled);
  d.RemoveClipboard();
  d.Frame();
  EXPECT_TRUE(editMenuItems(&e, true, true)[5].Disabled);
  // The rows call the target.
  for (const MenuItem& r : editMenuItems(&e, true, true)) {
    // Separators have no handler and are skipped. Redo and Paste are disabled here but their
    // handlers still run when called directly, so all six names are logged.
    if (r.OnSelect) r.OnSelect();
  }
  EXPECT_EQ(e.calls,
            (std::vector<std::string>{"undo", "redo", "cut", "copy", "paste", "selectall"}));
}

TEST(MenuEdit, OpenEscapeAndEmptyRows) {
  auto sink = std::make_shared<KeySink>();
  editMenu em;
  FakeEditing e;
  Driver d([&](Ctx& ctx) -> ViewPtr {
    ctx.Focus()->Add(sink);
    // The menu's layout runs while the view is built, which is early enough to take Escape out of
    // the frame's keys before the sink receives them.
    em.layout(ctx);
    return nullptr;
  });
  d.Frame();
  d.Focus().Focus(sink);
  // With no rows, open returns before it makes a menu, so isOpen has to cope with a null one.
  EXPECT_FALSE(em.open({}, 10, 10));
  EXPECT_FALSE(em.isOpen());
  ASSERT_TRUE(em.open(editMenuItems(&e, true, true), 100, 100));
  d.Frame();
  EXPECT_EQ(em.menu->width, 200);
  EXPECT_NE(d.FindText("Select All"), nullptr);
  // Escape closes the edit menu and goes no further.
  d.Key(input::Key::Escape);
  EXPECT_FALSE(em.isOpen());
  EXPECT_TRUE(sink->got.empty());
  // With the menu closed, layout leaves the keys alone and the second Escape arrives at the sink.
  d.Key(input::Key::Escape);
  EXPECT_EQ(sink->got.size(), 1u);
}

TEST(MenuContext, RightPressOpensAtThePointerAndEscapePassesOn) {
  auto sink = std::make_shared<KeySink>();
  int chosen = 0;
  Driver d([&](Ctx& ctx) -> ViewPtr {
    ctx.Focus()->Add(sink);
    NodePtr n =
        ContextMenu(Text("area")->Width(300)->Height(200), {MenuItem{"Rename", [&] { chosen++; }}});
    n->id = "cm";
    return Column(n)->Padding(10);
  });
  d.Frame();
  d.Focus().Focus(sink);
  // The state is looked up by the id set on the node above, so the two strings must match.
  auto st = d.State<contextMenuState>("cm");
  ASSERT_TRUE(st && st->menu);
  d.Move(50, 60);
  d.Press(1);
  d.Release(1);
  ASSERT_TRUE(st->menu->Open);
  // The menu's corner sits exactly at the pointer.
  EXPECT_EQ(st->menu->host->Frame.X, 50);
  EXPECT_EQ(st->menu->host->Frame.Y, 60);
  EXPECT_EQ(st->menu->host->Frame.W, 180);
  // A second right press elsewhere in the area moves it there.
  d.Move(120, 150);
  d.Press(1);
  d.Release(1);
  EXPECT_TRUE(st->menu->Open);
  EXPECT_EQ(st->menu->host->Frame.X, 120);
  EXPECT_EQ(st->menu->host->Frame.Y, 150);
  // Escape closes it and still reaches the focused widget.
  d.Key(input::Key::Escape);
  EXPECT_FALSE(st->menu->Open);
  EXPECT_EQ(sink->got, std::vector<input::Key>{input::Key::Escape});
  // A right press outside the area opens nothing; a choice runs the row.
  d.Move(500, 400);
  // The area spans x 10 to 310 and y 10 to 210, padding included, so (500, 400) misses it.
  d.Press(1);
  d.Release(1);
  EXPECT_FALSE(st->menu->Open);
  d.Move(50, 60);
  d.Press(1);
  d.Release(1);
  // The menu opened at (50, 60), so this click lands 10 points inside its corner, on the only row.
  d.Click(60, 70);
  EXPECT_EQ(chosen, 1);
}

}  // namespace
}  // namespace zelk::ui
