/*
 * Drives a small application through simulated keys, clicks and pointer moves, then checks the
 * host's state, the drawn texts and which commands ran. Each test fills a command table, which is
 * registered anew whenever the window is built, so a frame has to pass before the palette knows
 * it. Another frame after opening lays out the card, and tests that read its frame or click on a
 * row depend on that. Row positions are derived from the host's own height methods, not from fixed
 * pixels.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/input/key.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/overlay/commands.hpp"
#include "zelk/ui/panes/scroll_view.hpp"
#include "zelk/ui/widgets/text_field.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using input::Key;
using input::kModCtrl;

// An application with a command table, in a window of the given size.
struct Palette {
  // Declared ahead of the driver, whose build function reads it through this; members are
  // destroyed in reverse order, so the table outlives the driver.
  std::vector<CommandPtr> table;
  std::vector<std::string> ran;
  uitest::Driver d;
  explicit Palette(float w = 800, float h = 600)
      : d(
            [this](Ctx& ctx) {
              ctx.Commands()->Register(table);
              return Column(TextField("app", "")->DefaultFocus());
            },
            w, h) {
    // The first frame runs the build function once, so a test starts with a laid-out window.
    d.Frame();
  }
  std::shared_ptr<commandsHost> host() {
    return std::dynamic_pointer_cast<commandsHost>(d.Ctx().CommandsPtr());
  }
  CommandPtr cmd(std::string id, std::string title) {
    // The command notes its id in ran and does nothing else, so a test can tell what ran and in
    // which order. It captures this, so the Palette must stay where it was built.
    return Item(id, std::move(title))->Run([this, id] { ran.push_back(id); });
  }
  // Headers are included, with ids of the form "__section:Title", so the indices match those of
  // the cursor.
  std::vector<std::string> rowIDs() {
    std::vector<std::string> out;
    for (const CommandPtr& c : host()->filtered) out.push_back(c->id);
    return out;
  }
  std::shared_ptr<TextInput> query() { return d.State<TextInput>("__commands-query"); }
};

// The "Secret" header is missing from the expected rows because its sole command is hidden.
// Likewise "gt" keeps "Go to Tab…" by its letters g and t, together with that command's header,
// and drops the "Files" group.
TEST(Palette, OpensWithTheToggleAndTypesIntoItsQuery) {
  Palette p;
  p.table = {
      Section("Files"),           p.cmd("f.open", "Open file"),       p.cmd("f.save", "Save file"),
      Section("Secret"),          p.cmd("s.x", "Hidden")->Hide(true), Section("Tabs"),
      p.cmd("t.go", "Go to Tab…")};
  p.d.Frame();
  p.d.Key(Key::K, kModCtrl);
  ASSERT_TRUE(p.host()->Open);
  EXPECT_EQ(p.d.Focused(), p.query());  // the search field has the focus
  EXPECT_EQ(p.rowIDs(), (std::vector<std::string>{"__section:Files", "f.open", "f.save",
                                                  "__section:Tabs", "t.go"}));
  EXPECT_EQ(p.host()->cursor, 1);  // off the leading header
  p.d.Type("gt");
  EXPECT_EQ(p.host()->query, "gt");
  EXPECT_EQ(p.rowIDs(), (std::vector<std::string>{"__section:Tabs", "t.go"}));
  p.d.Key(Key::Enter);
  EXPECT_FALSE(p.host()->Open);
  EXPECT_EQ(p.ran, (std::vector<std::string>{"t.go"}));
  // Escape closes; the query starts empty the next time.
  p.d.Key(Key::K, kModCtrl);
  EXPECT_EQ(p.host()->query, "");
  p.d.Key(Key::Escape);
  EXPECT_FALSE(p.host()->Open);
  EXPECT_EQ(p.ran.size(), 1u);
}

// The rows are 0 "A", 1 a1, 2 a2, 3 "B" and 4 b1, so the cursor may rest on 1, 2 and 4. Stepping
// up from 4 therefore lands on 2.
TEST(Palette, CursorKeysWrapOverHeaders) {
  Palette p;
  p.table = {Section("A"), p.cmd("a1", "One"), p.cmd("a2", "Two"), Section("B"),
             p.cmd("b1", "Three")};
  p.d.Frame();
  p.host()->Show();
  p.d.Frame();
  p.d.Key(Key::End);
  EXPECT_EQ(p.host()->cursor, 4);
  p.d.Key(Key::Down);  // wraps to the first command, past the leading header
  EXPECT_EQ(p.host()->cursor, 1);
  p.d.Key(Key::Up);  // wraps to the last
  EXPECT_EQ(p.host()->cursor, 4);
  p.d.Key(Key::Up);  // over the "B" header
  EXPECT_EQ(p.host()->cursor, 2);
  p.d.Key(Key::Home);
  EXPECT_EQ(p.host()->cursor, 1);
}

// The cursor may rest on a disabled row, but neither Enter nor a click runs it, and the palette
// stays open.
TEST(Palette, DisabledCommandsStayPut) {
  Palette p;
  p.table = {p.cmd("off", "Disabled one")->Enable(false), p.cmd("on", "Enabled one")};
  p.d.Frame();
  p.host()->Show();
  p.d.Frame();
  EXPECT_EQ(p.host()->cursor, 0);
  p.d.Key(Key::Enter);
  EXPECT_TRUE(p.host()->Open);
  EXPECT_TRUE(p.ran.empty());
  // A click on it does nothing either; on the enabled one it runs it.
  p.d.Frame();
  const render::Rect panel = p.host()->panel->Frame;
  const float row = p.host()->commandRowHeight();
  // The rows begin below the search area and its dividing line. Half a row further down is the
  // middle of the first row, and one and a half the middle of the second.
  const float listTop = panel.Y + p.host()->searchH + theme::Current()->Stroke.Thin;
  p.d.Click(panel.X + 40, listTop + row / 2);
  EXPECT_TRUE(p.host()->Open);
  EXPECT_TRUE(p.ran.empty());
  p.d.Click(panel.X + 40, listTop + row * 1.5f);
  EXPECT_FALSE(p.host()->Open);
  EXPECT_EQ(p.ran, (std::vector<std::string>{"on"}));
}

TEST(Palette, APointerAtRestKeepsTheKeyboardCursor) {
  Palette p;
  p.table = {p.cmd("a", "Alpha"), p.cmd("b", "Beta"), p.cmd("c", "Gamma")};
  p.d.Frame();
  p.host()->Show();
  p.d.Frame();
  const render::Rect panel = p.host()->panel->Frame;
  const float row = p.host()->commandRowHeight();
  const float listTop = panel.Y + p.host()->searchH + theme::Current()->Stroke.Thin;
  p.d.Move(panel.X + 40, listTop + row * 1.5f);  // over "Beta"
  EXPECT_EQ(p.host()->cursor, 1);
  p.d.Key(Key::Down);
  EXPECT_EQ(p.host()->cursor, 2);
  p.d.Frame();  // the pointer has not moved: the cursor stays
  p.d.Frame();
  EXPECT_EQ(p.host()->cursor, 2);
  // Two pixels sideways stay on the same row: a change in either coordinate counts as movement,
  // even without entering another row.
  p.d.Move(panel.X + 42, listTop + row * 1.5f);  // moved: it takes the cursor
  EXPECT_EQ(p.host()->cursor, 1);
  // A press outside the card closes the palette without running anything.
  p.d.Click(5, 5);
  EXPECT_FALSE(p.host()->Open);
  EXPECT_TRUE(p.ran.empty());
}

// A palette command that opens a scope of its own ("Go to Tab…" at the bottom of a long list):
// the scope's list starts at its top, where its cursor is.
TEST(Palette, ScopeOpenedFromAScrolledPaletteStartsAtItsTop) {
  Palette p;
  // 200 commands put "t.go" at index 200, far below the first view, so End has to scroll the list
  // a long way.
  for (int i = 0; i < 200; ++i) p.table.push_back(p.cmd("c" + std::to_string(i), "Command"));
  p.table.push_back(
      Item("t.go", "Go to Tab…")->Run([&p] { p.host()->ShowScope("tabs", "Go to tab…"); }));
  for (int i = 0; i < 200; ++i) {
    p.table.push_back(p.cmd("tab" + std::to_string(i), "Tab " + std::to_string(i))->Scope("tabs"));
  }
  p.d.Frame();
  p.d.Key(Key::K, kModCtrl);
  p.d.Key(Key::End);
  ASSERT_EQ(p.rowIDs()[static_cast<size_t>(p.host()->cursor)], "t.go");
  auto list = [&] { return p.d.State<ScrollView>("__commands-list"); };
  ASSERT_TRUE(list());
  ASSERT_GT(list()->scrollY, 1000);
  p.d.Key(Key::Enter);
  p.d.Frame();
  ASSERT_TRUE(p.host()->Open);
  EXPECT_EQ(p.rowIDs().front(), "tab0");
  EXPECT_EQ(p.host()->cursor, 0);
  EXPECT_EQ(list()->scrollY, 0);
  // An offset of 0 isn't enough by itself: the row must also have been built, which shows that the
  // window of built rows followed the reset.
  EXPECT_NE(p.d.FindText("Tab 0"), nullptr);
}

// The table is empty throughout, so the heading differs by scope alone: "No commands" on the main
// palette, "No matches" inside "tabs".
TEST(Palette, EmptyStates) {
  Palette p;
  p.host()->Show();
  p.d.Frame();
  p.d.Ctx().MarkNeedsPaint();
  p.d.Frame();
  EXPECT_NE(p.d.FindText("No commands"), nullptr);
  p.host()->Hide();
  p.host()->ShowScope("tabs", "Go to tab…");
  p.d.Frame();
  p.d.Ctx().MarkNeedsPaint();
  p.d.Frame();
  EXPECT_NE(p.d.FindText("No matches"), nullptr);
  EXPECT_NE(p.d.FindText("Try a different search"), nullptr);
  EXPECT_EQ(p.query()->cfg.Placeholder, "Go to tab…");
  // Reopened on the main palette, the retained field shows its placeholder again.
  p.host()->Hide();
  p.d.Frame();
  p.host()->Show();
  p.d.Frame();
  EXPECT_EQ(p.query()->cfg.Placeholder, "Type a command…");
}

TEST(Palette, CardSizeAndPlace) {
  const theme::Theme& th = *theme::Current();
  {
    // The window is narrower than the smallest card, so the width holds at 280 and the left edge
    // at 0, not at -15.
    Palette p(250, 500);
    p.host()->Show();
    p.d.Frame();
    const render::Rect r = p.host()->panel->Frame;
    EXPECT_FLOAT_EQ(r.W, 280);
    EXPECT_FLOAT_EQ(r.X, 0);
  }
  {
    // The narrower margins would leave 276, 4 short of the minimum, so the card takes 280 and is
    // centred with a little less margin.
    Palette p(280 + 2 * th.Spacing.L - 4, 500);
    p.host()->Show();
    p.d.Frame();
    const render::Rect r = p.host()->panel->Frame;
    EXPECT_FLOAT_EQ(r.W, 280);
    EXPECT_FLOAT_EQ(r.X, (280 + 2 * th.Spacing.L - 4 - 280) / 2);
  }
  {
    // Wide enough for the full 560; the top is 12% of 500, which is 60.
    Palette p(800, 500);
    p.host()->Show();
    p.d.Frame();
    const render::Rect r = p.host()->panel->Frame;
    EXPECT_FLOAT_EQ(r.Y, 60);
    EXPECT_LE(r.H, 500 - 2 * th.Spacing.XXXL);
    EXPECT_FLOAT_EQ(r.W, 560);
  }
  {
    Palette p(800, 40);  // shorter than the margins: never a negative card
    p.host()->Show();
    p.d.Frame();
    EXPECT_GE(p.host()->panel->Frame.H, 0);
  }
}

// Running the alternate closes the palette and leaves ran empty, so the main action didn't run
// along with it. The label shows in the footer because the cursor is on that command's row.
TEST(Palette, AlternateActionFromTheCursorRow) {
  Palette p;
  int alt = 0;
  p.table = {p.cmd("a", "Alpha")->Alt("Mod+Enter", [&] { alt++; })->AltLabel("Open beside")};
  p.d.Frame();
  p.host()->HintFooter(true);
  p.host()->Show();
  p.d.Frame();
  p.d.Ctx().MarkNeedsPaint();
  p.d.Frame();
  EXPECT_NE(p.d.FindText("Open beside"), nullptr);
  p.d.Key(Key::Enter, kModCtrl);
  EXPECT_EQ(alt, 1);
  EXPECT_FALSE(p.host()->Open);
  EXPECT_TRUE(p.ran.empty());
}

TEST(Palette, BuildsOnlyTheRowsNearTheView) {
  Palette p;
  for (int i = 0; i < 300; ++i) {
    p.table.push_back(p.cmd("c" + std::to_string(i), "Command " + std::to_string(i)));
  }
  p.d.Frame();
  p.host()->Show();
  p.d.Frame();
  p.d.Ctx().MarkNeedsPaint();
  p.d.Frame();
  auto drawnRows = [&] {
    int n = 0;
    // rfind with position 0 can match only at the start, so this counts the texts beginning with
    // "Command ".
    for (const uitest::DrawnText& t : p.d.Texts()) n += t.text.rfind("Command ", 0) == 0 ? 1 : 0;
    return n;
  };
  EXPECT_GT(drawnRows(), 0);
  // At the top of the list there are no rows above the view, so the surplus of 8 applies below it
  // alone.
  EXPECT_LE(drawnRows(), 12 + 8);  // the rows in view and 8 below
  p.d.Key(Key::End);
  p.d.Frame();
  p.d.Ctx().MarkNeedsPaint();
  p.d.Frame();
  // From the end the last row must be drawn, although it was not among those built at first.
  EXPECT_EQ(p.host()->cursor, 299);
  EXPECT_NE(p.d.FindText("Command 299"), nullptr);
  EXPECT_EQ(p.d.FindText("Command 0"), nullptr);
}

}  // namespace
}  // namespace zelk::ui
