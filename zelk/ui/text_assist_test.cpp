#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/input/key.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/menu.hpp"
#include "zelk/ui/text_field.hpp"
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
  std::vector<Suggestion> list = {{"alpha", "first", ""}, {"beta", "", "beta()"}, {"gamma", "", ""}};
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
  EXPECT_FLOAT_EQ(low.in()->suggestY(60, 598), 0);  // above, but limited to the top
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
