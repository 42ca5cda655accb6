#include "zelk/ui/widgets/text_field.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/input/key.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/input_group.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;
using input::Key;

// A field at (10, 10), w wide; with the fake engine every rune is 10 points and the text box
// starts at x = 20.
struct View1 {
  std::string value;
  float width = 200;
  bool password = false;
  bool disabled = false;
  std::string placeholder;
  uitest::Driver d;

  explicit View1(std::string v = "", float w = 200)
      : value(std::move(v)), width(w), d([this](Ctx&) { return body(); }) {
    d.Frame();
  }
  ViewPtr body() {
    return Column(TextField("f", value)
                      ->OnChange([this](const std::string& v) { value = v; })
                      ->Width(width)
                      ->Password(password)
                      ->Disabled(disabled)
                      ->Placeholder(placeholder))
        ->Padding(10);
  }
  std::shared_ptr<TextInput> in() { return d.State<TextInput>("f"); }
  static float xAt(int k) { return 20.0f + 10.0f * static_cast<float>(k) + 2; }
};

TEST(TextFieldTest, DoubleAndTripleClicks) {
  struct Case {
    const char* name;
    std::string value;
    int at;
    bool password;
    int64_t lo;
    int64_t hi;
  };
  const std::vector<Case> cases = {
      {"mid-word", "foo bar baz", 5, false, 4, 7},
      {"just after a word", "foo bar  baz", 7, false, 4, 7},
      {"inside a run of spaces", "foo bar   baz", 8, false, 7, 10},
      {"at the end", "foo bar", 9, false, 4, 7},
      {"punctuation", "a==b", 2, false, 1, 3},
      {"just after a word before punctuation", "a==b", 1, false, 0, 1},
      {"password selects all", "foo bar", 5, true, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View1 v(c.value);
    v.password = c.password;
    v.d.Frame();
    v.d.DoubleClick(View1::xAt(c.at), 26);
    auto in = v.in();
    EXPECT_EQ(in->selRange(), std::make_pair(c.lo, c.hi));
    EXPECT_EQ(in->Caret(), c.hi);
  }
  View1 v("foo bar");
  v.d.DoubleClick(View1::xAt(1), 26);
  v.d.Advance(100ms);
  v.d.Click(View1::xAt(1), 26);
  EXPECT_EQ(v.in()->selRange(), (std::pair<int64_t, int64_t>{0, 7}));
  v.d.Advance(100ms);
  v.d.Click(View1::xAt(1), 26);  // a fourth press starts over
  EXPECT_FALSE(v.in()->HasSelection());
  EXPECT_EQ(v.in()->Caret(), 1);
}

TEST(TextFieldTest, PressesTooFarApartAreSingleClicks) {
  View1 v("foo bar");
  v.d.DoubleClick(View1::xAt(1), 26, 450ms);
  EXPECT_FALSE(v.in()->HasSelection());
  v.d.Advance(1s);
  v.d.Click(View1::xAt(1), 26);
  v.d.Advance(50ms);
  v.d.Click(View1::xAt(1) + 5, 26);
  EXPECT_FALSE(v.in()->HasSelection());
  EXPECT_EQ(v.in()->clickCount, 1);
}

TEST(TextFieldTest, DragSelectsAndHoldsThePointer) {
  View1 v("hello world");
  v.d.Drag(View1::xAt(1), 26, View1::xAt(4), 80);  // leaves the field downwards
  auto in = v.in();
  EXPECT_EQ(in->selRange(), (std::pair<int64_t, int64_t>{1, 4}));
  EXPECT_FALSE(in->dragging);
  EXPECT_TRUE(in->Focused());
  // A click without moving leaves no selection.
  v.d.Click(View1::xAt(2), 26);
  EXPECT_EQ(in->Anchor(), -1);
  EXPECT_EQ(in->Caret(), 2);
}

TEST(TextFieldTest, RightClickKeepsASelectionItLandsIn) {
  View1 v("hello world");
  auto in = [&] { return v.in(); };
  v.d.Click(View1::xAt(0), 26);
  in()->SetSelection(1, 5);
  v.d.Move(View1::xAt(3), 26);
  v.d.Press(1);
  v.d.Release(1);
  EXPECT_EQ(in()->selRange(), (std::pair<int64_t, int64_t>{1, 5}));
  EXPECT_TRUE(in()->menu.isOpen());
  v.d.Key(Key::Escape);  // the menu covers the point of the next press
  EXPECT_FALSE(in()->menu.isOpen());
  v.d.Move(View1::xAt(8), 26);
  v.d.Press(1);
  v.d.Release(1);
  EXPECT_FALSE(in()->HasSelection());
  EXPECT_EQ(in()->Caret(), 8);
}

TEST(TextFieldTest, ScrollKeepsTheCaretVisible) {
  // A 100-point field: the text box is 80 wide (x 20 to 100).
  View1 v("", 100);
  v.d.Click(50, 26);
  for (int i = 0; i < 12; ++i) v.d.Type("m");
  auto in = v.in();
  const float thick = theme::Current()->Stroke.Thick;
  // 120 points of text, caret at 120: scrolled so that the caret has its width to spare.
  EXPECT_FLOAT_EQ(in->ScrollX(), 120 - 80 + thick);
  EXPECT_LE(in->caretX() + thick, in->textRight() + 0.01f);
  v.d.Key(Key::Home);
  EXPECT_FLOAT_EQ(in->ScrollX(), 0);
  v.d.Key(Key::End);
  for (int i = 0; i < 6; ++i) v.d.Key(Key::Backspace);
  // 60 points of text fit again.
  EXPECT_FLOAT_EQ(in->ScrollX(), 0);
}

TEST(TextFieldTest, PlaceholderColours) {
  const theme::Theme* th = theme::Current();
  View1 v;
  v.placeholder = "Search";
  v.d.Ctx().MarkNeedsPaint();
  v.d.Frame();
  const uitest::DrawnText* t = v.d.FindText("Search");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->colour, th->ForegroundMuted);
  v.d.Click(50, 26);
  EXPECT_EQ(v.d.FindText("Search"), nullptr);  // focused and empty: none
  v.disabled = true;
  v.d.Ctx().MarkNeedsPaint();
  v.d.Frame();
  t = v.d.FindText("Search");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->colour, th->ForegroundDisabled);
}

TEST(TextFieldTest, PasswordShowsBulletsAndPlacesByRunes) {
  View1 v("é€😀");  // 2, 3 and 4 bytes
  v.password = true;
  v.d.Ctx().MarkNeedsPaint();
  v.d.Frame();
  EXPECT_NE(v.d.FindText("•••"), nullptr);
  EXPECT_EQ(v.d.FindText("é€😀"), nullptr);
  v.d.Click(View1::xAt(2), 26);
  auto in = v.in();
  EXPECT_EQ(in->Caret(), 5);  // after two runes
  EXPECT_FLOAT_EQ(in->offsetXForValue(5), 20);
  EXPECT_FLOAT_EQ(in->caretX(), 40);
}

TEST(TextFieldTest, BlinkWakesAtTheNextPhase) {
  View1 v("abc");
  v.d.Click(50, 26);
  auto in = v.in();
  EXPECT_TRUE(in->caretShown);
  v.d.Advance(200ms);
  v.d.Frame();
  ASSERT_TRUE(v.d.Wake().has_value());
  EXPECT_EQ(*v.d.Wake(), std::chrono::nanoseconds(300ms));
  v.d.Advance(300ms);
  v.d.Frame();
  EXPECT_FALSE(in->caretShown);
  v.d.Key(Key::Left);  // a caret move shows it again
  EXPECT_TRUE(in->caretShown);
}

// --- Binding.

TEST(TextFieldTest, EchoKeepsHistoryOutsideValueClearsIt) {
  View1 v;
  v.d.Click(50, 26);
  v.d.Type("abc");
  auto in = v.in();
  EXPECT_TRUE(in->CanUndo());
  v.value = "";  // a button clearing the field
  v.d.Frame();
  EXPECT_FALSE(in->CanUndo());
  EXPECT_EQ(in->Caret(), 0);
}

TEST(TextFieldTest, FieldsWithoutIdsFollowTheBuildOrder) {
  bool swapped = false;
  std::string a = "aaaa", b = "bb";
  uitest::Driver d([&](Ctx&) {
    NodePtr fa = TextField("", a)->Width(200);
    NodePtr fb = TextField("", b)->Width(200);
    return swapped ? Column(fb, fa) : Column(fa, fb);
  });
  d.Frame();
  auto first = d.State<TextInput>("textfield-1");
  ASSERT_NE(first, nullptr);
  first->SetSelection(1, 3);
  swapped = true;
  d.Frame();
  // The state under the first id now shows the other value; the selection is clamped into it.
  EXPECT_EQ(d.State<TextInput>("textfield-1"), first);
  EXPECT_EQ(first->value(), "bb");
  EXPECT_EQ(first->Caret(), 2);
}

TEST(TextFieldTest, FocusNowDefaultFocusAndDisabled) {
  bool now = true;
  bool disabled = false;
  uitest::Driver d([&](Ctx&) {
    return Column(TextField("a", "")->DefaultFocus(),
                  TextField("b", "")->FocusNow(now)->Disabled(disabled));
  });
  d.Frame();
  auto b = d.State<TextInput>("b");
  EXPECT_EQ(d.Focused(), b);
  d.Frame();
  d.Frame();
  EXPECT_EQ(d.Focused(), b);
  now = false;
  d.Key(Key::Tab);
  EXPECT_EQ(d.Focused(), d.State<TextInput>("a"));
  now = true;
  disabled = true;  // a disabled field takes no focus
  d.Frame();
  EXPECT_EQ(d.Focused(), d.State<TextInput>("a"));
}

TEST(TextFieldTest, PlaceholderIsTakenOnlyWhileEmpty) {
  std::string ph = "first";
  uitest::Driver d([&](Ctx&) { return Column(TextField("f", "")->Placeholder(ph)); });
  d.Frame();
  ph = "second";
  d.Frame();
  EXPECT_EQ(d.State<TextInput>("f")->cfg.Placeholder, "first");
  uitest::Driver e([&](Ctx&) { return Column(TextField("f", "")->Placeholder(ph)); });
  ph = "";
  e.Frame();
  ph = "later";
  e.Frame();
  EXPECT_EQ(e.State<TextInput>("f")->cfg.Placeholder, "later");
}

TEST(TextFieldTest, SizingAndHeight) {
  uitest::Driver d([&](Ctx&) {
    return Column(TextField("a", ""), TextField("b", "")->Height(40), Row(TextField("c", "")));
  });
  d.Frame();
  const theme::Theme* th = theme::Current();
  EXPECT_EQ(d.State<TextInput>("a")->host->Frame.H, th->Metrics.ControlHeight);
  EXPECT_EQ(d.State<TextInput>("b")->host->Frame.H, 40);
  // 2 × padding and eight M of 10 points.
  EXPECT_FLOAT_EQ(d.State<TextInput>("c")->minWidth(), 2 * th->Spacing.MNudge + 80);
  EXPECT_GE(d.State<TextInput>("c")->host->Frame.W, 2 * th->Spacing.MNudge + 80);
}

}  // namespace
}  // namespace zelk::ui

namespace zelk::ui {
namespace {

// A long value is measured and drawn in pieces: positions still round-trip, only the pieces in
// view are drawn, and an edit keeps the caret in view.
TEST(TextFieldTest, LongValuesInPieces) {
  std::string v;
  for (int i = 0; v.size() < 9000; ++i) v += "word" + std::to_string(i % 10) + " ";
  View1 f(v);
  f.d.Click(150, 26);  // focus; the caret goes near the start of the text
  auto in = f.in();
  for (int64_t off : {int64_t{0}, int64_t{7}, int64_t{1500}, int64_t{4096}, int64_t{8999}}) {
    in->moveTo(off, false);
    f.d.Frame();
    const float x = in->caretX();
    EXPECT_EQ(in->offsetAtX(x + 1), off) << off;
    EXPECT_GE(x, in->textLeft() - 0.01f);
    EXPECT_LE(x, in->textRight() + 0.01f);
  }
  f.d.Key(Key::End);
  f.d.Type("!");
  EXPECT_EQ(f.value.back(), '!');
  f.d.Ctx().MarkNeedsPaint();
  f.d.Frame();
  size_t drawn = 0;
  for (const uitest::DrawnText& t : f.d.Texts()) {
    EXPECT_LE(t.text.size(), 1024u);
    drawn += t.text.size();
  }
  EXPECT_GT(drawn, 0u);
  EXPECT_LT(drawn, 3000u);
  EXPECT_FLOAT_EQ(in->textWidth(), 10.0f * static_cast<float>(f.value.size()));
}

}  // namespace
}  // namespace zelk::ui

namespace zelk::ui {
namespace {

// Inside an input group the field takes its place from the group and paints only its fill.
TEST(TextFieldTest, JoinedInAnInputGroup) {
  uitest::Driver d([&](Ctx&) {
    return Column(InputGroup("g", {TextField("a", "left")->Width(120), TextField("b", "right")}),
                  TextField("c", "alone"));
  });
  d.Frame();
  auto a = d.State<TextInput>("a");
  auto b = d.State<TextInput>("b");
  auto c = d.State<TextInput>("c");
  EXPECT_TRUE(a->joined.in && a->joined.first && !a->joined.last);
  EXPECT_TRUE(b->joined.in && b->joined.last);
  EXPECT_FALSE(c->joined.in);
  // Clicking a member focuses it; its box gets no focus border of its own.
  const render::Rect f = a->host->Frame;
  d.Click(f.X + 30, f.Y + f.H / 2);
  EXPECT_TRUE(a->Focused());
  const render::Color ring = theme::Current()->FocusRing;
  for (const uitest::Shape& s : d.Shapes()) {
    const bool onA = s.bounds.X >= f.X - 0.5f && s.bounds.X + s.bounds.W <= f.X + f.W + 0.5f &&
                     s.bounds.Y >= f.Y - 0.5f && s.bounds.Y + s.bounds.H <= f.Y + f.H + 0.5f;
    if (onA && s.bounds.H > 4 && s.bounds.W > 4) EXPECT_FALSE(s.colour == ring);
  }
}

}  // namespace
}  // namespace zelk::ui
