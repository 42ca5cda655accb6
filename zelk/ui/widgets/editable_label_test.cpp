/*
 * Drives the editable label through simulated frames and checks what starts an edit, what saves it
 * and what drops it. The rig rebuilds the label from its own fields, so a test sets those fields
 * before a frame and afterwards reads the list of saved texts and the widget state kept under
 * "name". The button after the label gives Tab somewhere to go. Each test draws a frame before it
 * sends input, because the widgets and their state come from building the tree.
 */
#include "zelk/ui/widgets/editable_label.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using uitest::Driver;

// A label at the top left (label height 2 × S + body line) and a button after it.
struct labelRig {
  std::string text = "Orders";
  std::string placeholder;
  bool disabled = false;
  EllipsisMode mode = EllipsisNone;
  float width = 0;
  // OnSave only records here, so text is still "Orders" after a save and the next edit starts from
  // it again.
  std::vector<std::string> saved;
  // The builder captures this, so the rig must stay where it was made. The driver is also declared
  // last, so the fields it reads are set up before it.
  Driver d{[this](Ctx&) {
    NodePtr l = EditableLabel("name", text)
                    ->Placeholder(placeholder)
                    ->Disabled(disabled)
                    ->Ellipsis(mode)
                    ->OnSave([this](const std::string& v) { saved.push_back(v); });
    NodePtr row = Row(l, Button("other", "Other"));
    if (width > 0) row->Width(width);
    return Column(row);
  }};
  std::shared_ptr<editableLabelState> st() { return d.State<editableLabelState>("name"); }
  // Queues all the events before a single frame, so the label itself has to act on them in the
  // right order.
  void keys(std::vector<input::KeyEvent> ks) {
    for (const input::KeyEvent& k : ks) d.Keyboard().Keys.push_back(k);
    d.Frame();
  }
};

TEST(EditableLabel, ClickEditsEnterSavesOnce) {
  widgetStartup();
  labelRig r;
  r.d.Frame();
  r.d.Click(10, 10);
  ASSERT_TRUE(r.st()->editing);
  // f refers into the state's field, so it is only good while the state keeps that same input
  // object.
  const TextInput& f = *r.st()->field;
  EXPECT_EQ(f.value(), "Orders");
  EXPECT_EQ(f.selRange(), (std::pair<int64_t, int64_t>{0, 6})) << "all of it selected";
  // The selection 0 to 6 covers the six letters of "Orders", so the typed word replaces them
  // instead of being added.
  r.d.Type("Invoices");
  EXPECT_EQ(f.value(), "Invoices");
  // Ctrl+Enter and Super+Enter go to the input and do not save.
  r.d.Key(input::Key::Enter, input::kModCtrl);
  r.d.Key(input::Key::Enter, input::kModSuper);
  EXPECT_TRUE(r.saved.empty());
  EXPECT_TRUE(r.st()->editing);
  r.d.Key(input::Key::Enter);
  EXPECT_EQ(r.saved, std::vector<std::string>{"Invoices"});
  EXPECT_FALSE(r.st()->editing);
  r.d.Key(input::Key::Enter, input::kModShift);  // starts another edit, saves nothing
  EXPECT_EQ(r.saved.size(), 1u);
}

TEST(EditableLabel, ReleaseOfAnotherWidgetsDragDoesNotEdit) {
  widgetStartup();
  Driver d([&](Ctx& c) {
    return Column(uitest::CapturingBox(c, "grab", 100, 30), EditableLabel("name", "Orders"));
  });
  d.Frame();
  d.Move(10, 10);
  d.Press();
  // The press lands in the 30-high box and the pointer then moves to y 40, over the label. The
  // click at the same point below shows that the label really is there, so only the foreign press
  // kept the edit from starting.
  d.Move(10, 40);
  d.Release();
  EXPECT_FALSE(d.State<editableLabelState>("name")->editing);
  d.Click(10, 40);
  EXPECT_TRUE(d.State<editableLabelState>("name")->editing);
}

TEST(EditableLabel, KeysBeforeEnterInOneFrameAreSaved) {
  widgetStartup();
  labelRig r;
  r.d.Frame();
  r.d.Click(10, 10);
  r.d.Type("abc");
  // Saving before the Backspace is handled would give "abc" instead of "ab".
  r.keys({{input::Key::Backspace, {}}, {input::Key::Enter, {}}});
  EXPECT_EQ(r.saved, std::vector<std::string>{"ab"}) << "what the user saw is what is saved";
}

TEST(EditableLabel, EscapeAndTabCancel) {
  widgetStartup();
  labelRig r;
  r.d.Frame();
  r.d.Click(10, 10);
  // Puts the caret at a known end of the text, so that a Left that got through would change the
  // offset compared below.
  r.d.Key(input::Key::End);
  const int64_t caret = r.st()->field->Caret();
  // Left then Escape in one frame: cancelled before the caret moves.
  r.keys({{input::Key::Left, {}}, {input::Key::Escape, {}}});
  EXPECT_FALSE(r.st()->editing);
  EXPECT_EQ(r.st()->field->Caret(), caret);
  EXPECT_TRUE(r.saved.empty());
  EXPECT_NE(r.d.FindText("Orders"), nullptr);

  // The second way out: Tab drops the typed text too, and moves the focus on to the button.
  r.d.Click(10, 10);
  r.d.Type("x");
  r.d.Key(input::Key::Tab);
  EXPECT_FALSE(r.st()->editing);
  EXPECT_TRUE(r.saved.empty());
  EXPECT_EQ(r.d.Focused(), r.d.State<buttonState>("other"));
}

TEST(EditableLabel, SpaceStartsEditingWithoutASpace) {
  widgetStartup();
  labelRig r;
  r.d.Frame();
  r.d.Key(input::Key::Tab);
  ASSERT_EQ(r.d.Focused(), r.st());
  // A real space comes as the key and the typed character in one frame.
  r.d.Keyboard().TypeRune(U' ');
  r.keys({{input::Key::Space, {}}});
  ASSERT_TRUE(r.st()->editing);
  EXPECT_EQ(r.st()->field->value(), "Orders");
  // A further frame, in case the typed character is delivered late and slips into the open field.
  r.d.Frame();
  EXPECT_EQ(r.st()->field->value(), "Orders");
}

TEST(EditableLabel, DisabledIgnoresEverythingButLooksTheSame) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  labelRig r;
  r.disabled = true;
  r.d.Frame();
  r.d.Click(10, 10);
  EXPECT_FALSE(r.st()->editing);
  // The click has put the pointer over the label, and still no shape may have the hover colour.
  for (const uitest::Shape& s : r.d.Shapes()) EXPECT_NE(s.colour, t.ListHover);
  r.d.Key(input::Key::Tab);
  r.d.Key(input::Key::Enter);
  r.d.Keyboard().TypeRune(U' ');
  r.keys({{input::Key::Space, {}}});
  EXPECT_FALSE(r.st()->editing);
  ASSERT_NE(r.d.FindText("Orders"), nullptr);
  EXPECT_EQ(r.d.FindText("Orders")->colour, t.Foreground);
}

TEST(EditableLabel, EllipsisAndPlaceholder) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  labelRig r;
  r.text = "abcdefghijklmnopqrstuvwxyz";
  r.mode = EllipsisMiddle;
  r.width = 200;  // the button takes some of it
  r.d.Frame();
  ASSERT_FALSE(r.d.Texts().empty());
  const std::string cut = r.d.Texts()[0].text;
  // The middle cut keeps both ends: rfind with position 0 tests that the text starts with "ab",
  // and the last byte is still the "z".
  EXPECT_EQ(cut.rfind("ab", 0), 0u) << cut;
  EXPECT_NE(cut.find("…"), std::string::npos) << cut;
  EXPECT_EQ(cut.substr(cut.size() - 1), "z") << cut;

  labelRig p;
  p.text = "";
  p.placeholder = "Untitled";
  p.d.Frame();
  ASSERT_NE(p.d.FindText("Untitled"), nullptr);
  EXPECT_EQ(p.d.FindText("Untitled")->colour, t.ForegroundMuted);
  // The expected width is a fixed 80 plus the inset on both sides, not a width measured from the
  // placeholder.
  EXPECT_FLOAT_EQ(p.d.Root()->Children[0]->Children[0]->Frame.W, 80 + 2 * t.Spacing.MNudge);
}

}  // namespace
}  // namespace zelk::ui
