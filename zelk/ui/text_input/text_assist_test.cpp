#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/input/key.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/menu.hpp"
#include "zelk/ui/widgets/text_area.hpp"
#include "zelk/ui/widgets/text_field.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;
using input::Key;

// A field whose suggestions complete the word before the caret from a fixed list; the field sits
// at (10, top), w wide, in a window h high.
struct Suggesting {
  std::string value;
  std::vector<std::string> submits;
  int suggestCalls = 0;
  int highlightCalls = 0;
  int hoverCalls = 0;
  bool password = false;
  float width = 200;
  float top = 10;
  std::vector<Suggestion> list = {
      {"alpha", "first", ""}, {"beta", "", "beta()"}, {"gamma", "", ""}};
  uitest::Driver d;

  explicit Suggesting(float w = 200, float top_ = 10, float h = 600)
      : width(w), top(top_), d([this](Ctx&) { return body(); }, 800, h) {
    d.Frame();
  }
  ViewPtr body() {
    NodePtr f = TextField("f", value)
                    ->OnChange([this](const std::string& v) { value = v; })
                    ->OnSubmit([this](const std::string& v) { submits.push_back(v); })
                    ->Suggest([this](const std::string& v, int64_t caret) {
                      suggestCalls++;
                      int64_t start = caret;
                      while (start > 0 && v[static_cast<size_t>(start - 1)] != ' ') --start;
                      return std::make_tuple(list, start, caret);
                    })
                    ->Highlight([this](const std::string&) {
                      highlightCalls++;
                      return std::vector<TextSpan>{};
                    })
                    ->HoverInfo([this](const std::string&, int64_t) -> std::optional<HoverCard> {
                      hoverCalls++;
                      return std::nullopt;
                    })
                    ->Password(password)
                    ->Width(width);
    return Column(f)->PaddingLeft(10)->PaddingTop(top);
  }
  std::shared_ptr<TextInput> in() { return d.State<TextInput>("f"); }
  std::shared_ptr<Menu> menu() { return in()->sugg.menu; }
  void focus() { d.Click(15 + width / 2, top + 16); }
};

TEST(TextFieldSuggest, PopupWidthAndPlacement) {
  Suggesting narrow(100);
  narrow.focus();
  narrow.d.Type("a");
  ASSERT_TRUE(narrow.in()->SuggestOpen());
  EXPECT_FLOAT_EQ(narrow.menu()->width, 240);
  const float g = theme::Current()->Spacing.XS;
  EXPECT_FLOAT_EQ(narrow.menu()->host->Frame.Y, narrow.top + 32 + g);  // below the box
  // Starts under the text being completed: text left is 10 + 10 padding, the range starts at 0.
  EXPECT_FLOAT_EQ(narrow.menu()->host->Frame.X, 20);

  Suggesting wide(400);
  wide.focus();
  wide.d.Type("a");
  EXPECT_FLOAT_EQ(wide.menu()->width, 400);

  // Little room below, more above: above the box, and never above the window's top.
  Suggesting low(200, 500, 600);
  low.focus();
  low.d.Type("a");
  const float h = 3 * theme::Current()->Metrics.MenuItemHeight;
  EXPECT_FLOAT_EQ(low.in()->suggestY(500, 532), 500 - g - h);
  EXPECT_FLOAT_EQ(low.in()->suggestY(40, 72), 72 + g);  // more room below than above
  EXPECT_FLOAT_EQ(low.in()->suggestY(60, 598), 0);      // above, but limited to the top
}

// In a text area the popup opens under the row of the text being completed, at its column, not
// under the whole box.
TEST(TextFieldSuggest, TextAreaPopupSitsUnderTheCaretsRow) {
  std::string value;
  const std::vector<Suggestion> list = {{"alpha", "", ""}, {"beta", "", ""}};
  uitest::Driver d(
      [&](Ctx&) {
        return Column(TextArea("ta", value)
                          ->Rows(5, 5)
                          ->OnChange([&](const std::string& v) { value = v; })
                          ->Suggest([&](const std::string& v, int64_t caret) {
                            int64_t start = caret;
                            while (start > 0 && v[static_cast<size_t>(start - 1)] != ' ' &&
                                   v[static_cast<size_t>(start - 1)] != '\n') {
                              --start;
                            }
                            // Offered for words that start with "a" only.
                            const bool offer = start < caret && v[static_cast<size_t>(start)] == 'a';
                            return std::make_tuple(offer ? list : std::vector<Suggestion>{}, start,
                                                   caret);
                          })
                          ->Width(300))
            ->PaddingLeft(10)
            ->PaddingTop(10);
      },
      800, 600);
  d.Frame();
  d.Click(60, 20);
  d.Type("one");
  d.Key(Key::Enter);
  d.Type("two al");
  auto in = d.State<TextInput>("ta");
  ASSERT_TRUE(in->SuggestOpen());
  ASSERT_GT(in->host->Frame.H, 3 * in->lineHeight()) << "the box is taller than two rows";
  const render::Rect menu = in->sugg.menu->host->Frame;
  const float g = theme::Current()->Spacing.XS;
  // "al" starts after "two " on the second row; the fake engine's runes are 10 points wide.
  EXPECT_FLOAT_EQ(menu.X, in->textLeft() + 40);
  EXPECT_FLOAT_EQ(menu.Y, in->textTop() + 2 * in->lineHeight() + g);
}

TEST(TextFieldSuggest, KeysWhileOpen) {
  Suggesting s;
  s.focus();
  s.d.Type("x");
  auto in = s.in();
  ASSERT_TRUE(in->SuggestOpen());
  EXPECT_EQ(s.menu()->hover, 0);
  s.d.Key(Key::Down);
  s.d.Key(Key::Down);
  EXPECT_EQ(s.menu()->hover, 2);
  s.d.Key(Key::Up);
  EXPECT_EQ(s.menu()->hover, 1);
  EXPECT_EQ(in->Caret(), 1);  // the caret stays
  s.d.Key(Key::Enter);        // inserts "beta()" over "x" and does not submit
  EXPECT_EQ(s.value, "beta()");
  EXPECT_EQ(in->Caret(), 6);
  EXPECT_TRUE(s.submits.empty());
  EXPECT_FALSE(in->SuggestOpen());
  in->Undo();  // one step
  EXPECT_EQ(s.value, "x");

  // Left closes the popup and still moves the caret; Escape closes it.
  s.d.Type("y");
  ASSERT_TRUE(in->SuggestOpen());
  s.d.Key(Key::Left);
  EXPECT_FALSE(in->SuggestOpen());
  EXPECT_EQ(in->Caret(), 1);
  s.d.Key(Key::End);
  s.d.Key(Key::Backspace);  // refreshes
  ASSERT_TRUE(in->SuggestOpen());
  s.d.Key(Key::Escape);
  EXPECT_FALSE(in->SuggestOpen());
  s.d.Key(Key::Enter);
  EXPECT_EQ(s.submits.size(), 1u);

  // A suggestion with an empty Insert inserts its label; picked with the mouse.
  s.value = "";
  s.d.Frame();
  s.d.Type("g");
  const render::Rect f = s.menu()->host->Frame;
  const float row = theme::Current()->Metrics.MenuItemHeight;
  s.d.Click(f.X + 20, f.Y + 2.5f * row);
  EXPECT_EQ(s.value, "gamma");
  EXPECT_TRUE(s.in()->Focused());
}

TEST(TextFieldSuggest, BadResultsCloseThePopup) {
  Suggesting s;
  s.focus();
  s.d.Type("a");
  ASSERT_TRUE(s.in()->SuggestOpen());
  s.list.clear();
  s.d.Type("b");
  EXPECT_FALSE(s.in()->SuggestOpen());
  // A stored range that went stale only closes the popup.
  s.list = {{"zzz", "", ""}};
  s.d.Type("c");
  ASSERT_TRUE(s.in()->SuggestOpen());
  s.in()->sugg.end = 99;
  s.d.Key(Key::Enter);
  EXPECT_EQ(s.value, "abc");
  EXPECT_FALSE(s.in()->SuggestOpen());
}

TEST(TextFieldSuggest, PasswordFieldsCallNoAssist) {
  Suggesting s;
  s.password = true;
  s.d.Frame();
  s.focus();
  s.d.Type("abc");
  s.d.Move(30, 26);
  s.d.Advance(500ms);
  s.d.Frame();
  s.d.Ctx().MarkNeedsPaint();
  s.d.Frame();
  EXPECT_EQ(s.suggestCalls, 0);
  EXPECT_EQ(s.highlightCalls, 0);
  EXPECT_EQ(s.hoverCalls, 0);
  EXPECT_FALSE(s.in()->SuggestOpen());
}

}  // namespace
}  // namespace zelk::ui

namespace zelk::ui {
namespace {

// The edit menu opened by a right click: rows for this input's state, the hook, Escape.
TEST(TextAssist, EditMenu) {
  std::string value = "hello";
  bool password = false;
  std::function<std::vector<MenuItem>(std::vector<MenuItem>)> hook;
  uitest::Driver d([&](Ctx&) {
    return Column(TextField("f", value)
                      ->OnChange([&](const std::string& v) { value = v; })
                      ->Password(password)
                      ->Width(200))
        ->Padding(10);
  });
  d.Frame();
  auto in = d.State<TextInput>("f");
  d.Click(100, 26);
  d.Type("!");
  in->SetSelection(0, 2);
  d.Clipboard().text = "";
  d.Move(25, 26);
  d.Press(1);
  d.Release(1);
  ASSERT_TRUE(in->menu.isOpen());
  auto row = [&](const std::string& label) -> const MenuItem* {
    for (const MenuItem& it : in->menu.menu->items) {
      if (it.Label == label) return &it;
    }
    return nullptr;
  };
  ASSERT_NE(row("Undo"), nullptr);
  EXPECT_FALSE(row("Undo")->Disabled);
  EXPECT_TRUE(row("Redo")->Disabled);
  EXPECT_FALSE(row("Cut")->Disabled);
  EXPECT_TRUE(row("Paste")->Disabled);                             // nothing on the clipboard
  EXPECT_EQ(in->selRange(), (std::pair<int64_t, int64_t>{0, 2}));  // kept: inside the selection
  // A row runs the input's operation.
  const render::Rect mf = in->menu.menu->host->Frame;
  const float rowH = theme::Current()->Metrics.MenuItemHeight;
  (void)rowH;
  row("Cut")->OnSelect();
  EXPECT_EQ(value, "llo!");
  EXPECT_EQ(d.Clipboard().text, "he");
  d.Key(Key::Escape);
  EXPECT_FALSE(in->menu.isOpen());
  EXPECT_GT(mf.W, 0);

  // A password field disables Cut and Copy; the hook shapes the rows.
  password = true;
  d.Frame();
  in->ContextMenu = [](std::vector<MenuItem> items) {
    items.push_back(MenuItem{"Reveal"});
    return items;
  };
  in->SelectAll();
  EXPECT_TRUE(in->openContextMenu(30, 30));
  EXPECT_TRUE(row("Cut")->Disabled);
  EXPECT_TRUE(row("Copy")->Disabled);
  EXPECT_NE(row("Reveal"), nullptr);
  in->ContextMenu = [](std::vector<MenuItem>) { return std::vector<MenuItem>{}; };
  in->menu.close();
  EXPECT_FALSE(in->openContextMenu(30, 30));  // nothing to show
}

TEST(TextAssist, HoverCardAfterRest) {
  std::vector<int64_t> asked;
  uitest::Driver d([&](Ctx&) {
    return Column(TextField("f", "abcdef")
                      ->HoverInfo([&](const std::string&, int64_t off) -> std::optional<HoverCard> {
                        asked.push_back(off);
                        return HoverCard{"Title", "Body", 1, 3};
                      })
                      ->Width(200))
        ->Padding(10);
  });
  d.Frame();
  auto in = d.State<TextInput>("f");
  auto cards = [&] { return d.Ctx().Overlays().size(); };
  d.Move(20 + 10 * 2 + 2, 26);  // over offset 2
  EXPECT_EQ(in->hover.off, 2);
  EXPECT_EQ(cards(), 0u);
  ASSERT_TRUE(d.Wake().has_value());
  EXPECT_LE(*d.Wake(), std::chrono::nanoseconds(400ms));
  d.Advance(399ms);
  d.Frame();
  EXPECT_FALSE(in->hover.shown);
  d.Advance(1ms);
  d.Frame();
  EXPECT_TRUE(in->hover.shown);
  EXPECT_EQ(cards(), 1u);
  // The anchor spans the described range [1, 3).
  const render::Rect a = in->hoverAnchor(HoverCard{"t", "", 1, 3});
  EXPECT_FLOAT_EQ(a.X, 30);
  EXPECT_FLOAT_EQ(a.W, 20);
  // One character further: hidden, and a new wait.
  d.Move(20 + 10 * 3 + 2, 26);
  EXPECT_EQ(in->hover.off, 3);
  EXPECT_FALSE(in->hover.shown);
  EXPECT_EQ(cards(), 0u);
  d.Advance(400ms);
  d.Frame();
  EXPECT_TRUE(in->hover.shown);
  // A pressed button hides it.
  d.Press();
  EXPECT_EQ(in->hover.off, -1);
  EXPECT_FALSE(in->hover.shown);
  EXPECT_FALSE(asked.empty());
}

}  // namespace
}  // namespace zelk::ui
