/*
 * Drives the two list editors through a fake window: build the view, lay out a frame, click or
 * type, then look at what the callbacks heard and what was drawn. The editors hold no list, and
 * these tests don't write a reported list back, so later steps still run against the starting
 * entries. Widgets are reached by the ids derived from the editor's id, which exist after the
 * first frame. Variables captured by a view lambda take effect when the view is built again, hence
 * the Repaint calls after a change.
 */
#include "zelk/ui/widgets/list_editors.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using uitest::Driver;
using Strings = std::vector<std::string>;

// The centre of the element the button state under id was laid out to.
std::pair<float, float> centreOf(const layout::ElementPtr& e) {
  return {e->Frame.X + e->Frame.W / 2, e->Frame.Y + e->Frame.H / 2};
}

TEST(PathList, RemoveReportsACopyAndAddCalls) {
  widgetStartup();
  Strings paths{"/a", "/b", "/c"};
  std::vector<Strings> heard;
  int adds = 0;
  bool noIcon = false;
  Driver d([&](Ctx&) {
    NodePtr l = PathList("pl", paths)
                    ->OnPaths([&](const Strings& p) { heard.push_back(p); })
                    ->OnAdd([&] { adds++; });
    if (noIcon) l->PathIcon(icons::Icon{});
    return Column(l);
  });
  d.Frame();
  // The number in the id is the row index, so this is the button of "/b", and {"/a", "/c"} must be
  // reported.
  auto rm = d.State<iconButtonState>("pl-rm-1");
  ASSERT_NE(rm, nullptr);
  auto [x, y] = centreOf(rm->el);
  d.Click(x, y);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], (Strings{"/a", "/c"}));
  EXPECT_EQ(paths, (Strings{"/a", "/b", "/c"})) << "the list itself is the caller's";
  ASSERT_NE(d.FindText("Add…"), nullptr);
  auto add = d.State<buttonState>("pl-add");
  ASSERT_NE(add, nullptr);
  auto [ax, ay] = centreOf(add->el);
  EXPECT_LT(add->el->Frame.W, 400) << "the add button keeps its natural width";
  d.Click(ax, ay);
  EXPECT_EQ(adds, 1);

  // Rows start with the icon unless it was emptied.
  const float withIcon = d.FindText("/a")->x;
  // The builder reads this flag by reference, so the icon goes away in the repaint below. withIcon
  // holds a plain float taken before that, from the earlier drawing.
  noIcon = true;
  d.Repaint();
  EXPECT_LT(d.FindText("/a")->x, withIcon);
}

TEST(PathList, EmptyCasesAndLongPaths) {
  widgetStartup();
  {
    Driver d([&](Ctx&) { return Column(PathList("pl", {})->NoAdd()); });
    d.Frame();
    // With no paths, no empty text and no add button, nothing is left to lay out: the list has no
    // children and takes no height.
    const layout::ElementPtr& col = d.Root()->Children[0];
    EXPECT_TRUE(col->Children.empty());
    EXPECT_FLOAT_EQ(col->Frame.H, 0);
  }
  {
    Driver d([&](Ctx&) {
      return Column(PathList("pl", {})->PathEmptyText("No files")->AddLabel("Add proto"));
    });
    d.Frame();
    EXPECT_NE(d.FindText("No files"), nullptr);
    EXPECT_NE(d.FindText("Add proto"), nullptr);
  }
  // A long path is cut in the middle; its tooltip is the whole path.
  const std::string longPath = "/home/user/projects/service/protos/v1/orders/orders.proto";
  // The path has 57 characters, too many for a width of 300, so the row has to cut it.
  Driver d([&](Ctx&) { return Row(PathList("pl", {longPath})->Width(300)); });
  d.Frame();
  ASSERT_FALSE(d.Texts().empty());
  const std::string cut = d.Texts()[0].text;
  // rfind with position 0 matches at the very start or not at all, so this is a prefix test.
  EXPECT_EQ(cut.rfind("/home", 0), 0u) << cut;
  EXPECT_NE(cut.find("…"), std::string::npos) << cut;
  EXPECT_EQ(cut.substr(cut.size() - 5), "proto") << cut;
  // A copy, because the frames below draw the texts anew.
  const uitest::DrawnText t = *d.FindText(cut);
  d.Move(t.x + 20, t.top + 4);
  d.Advance(std::chrono::milliseconds(500));
  d.Frame();
  // The row itself shows the cut text, so a match for the full path can come from the tooltip
  // alone.
  EXPECT_NE(d.FindText(longPath), nullptr) << "the tooltip shows the whole path";
}

// A tag editor holding alpha; the input is the last element of the row.
struct tagRig {
  Strings tags{"alpha"};
  std::vector<Strings> heard;
  bool disabled = false;
  // Declared last so that the fields its lambda reads are already set up. The lambda holds this,
  // so a rig must stay where it was built.
  Driver d{[this](Ctx&) {
    return Column(TagEdit("tg", tags)
                      ->Disabled(disabled)
                      ->OnTags([this](const Strings& t) { heard.push_back(t); }));
  }};
  std::shared_ptr<TextInput> input() { return d.State<TextInput>("tg-in"); }
  void focusInput() {
    // The input's host element gets its frame from layout, so one frame has to run before its
    // centre can be clicked.
    d.Frame();
    auto [x, y] = centreOf(input()->host);
    d.Click(x, y);
  }
};

TEST(TagEditor, AddOnEnterTrimmedAndCaseFolded) {
  widgetStartup();
  tagRig r;
  r.focusInput();
  r.d.Type("  beta  ");
  r.d.Key(input::Key::Enter);
  ASSERT_EQ(r.heard.size(), 1u);
  EXPECT_EQ(r.heard[0], (Strings{"alpha", "beta"}));
  r.d.Frame();
  EXPECT_EQ(r.input()->value(), "");

  // tags is still {"alpha"}, as the rig records the reported list without adopting it. "ALPHA"
  // therefore meets "alpha": nothing is reported, yet the input is emptied.
  r.d.Type("ALPHA");
  r.d.Key(input::Key::Enter);
  EXPECT_EQ(r.heard.size(), 1u) << "a duplicate under case folding";
  r.d.Frame();
  EXPECT_EQ(r.input()->value(), "");

  r.d.Type("   ");
  r.d.Key(input::Key::Enter);
  EXPECT_EQ(r.heard.size(), 1u);
  r.d.Frame();
  EXPECT_EQ(r.input()->value(), "   ") << "blank input stays";

  // Folding beyond ASCII: the Kelvin sign and K are one letter.
  r.tags = {"Ärger", "kilo"};
  r.d.Repaint();
  // The three blanks from the step before are still in the input; selecting them makes the typing
  // replace them.
  r.input()->SelectAll();
  r.d.Type("ärger");
  r.d.Key(input::Key::Enter);
  r.input()->SelectAll();
  r.d.Type("\u212Ailo");
  r.d.Key(input::Key::Enter);
  EXPECT_EQ(r.heard.size(), 1u);
}

TEST(TagEditor, ChipsRemoveAndDisabledIgnores) {
  widgetStartup();
  tagRig r;
  r.tags = {"alpha", "beta"};
  r.d.Frame();
  ASSERT_NE(r.d.FindText("alpha ×"), nullptr);
  auto chip = r.d.State<buttonState>("tg-chip-alpha");
  ASSERT_NE(chip, nullptr);
  auto [x, y] = centreOf(chip->el);
  r.d.Click(x, y);
  ASSERT_EQ(r.heard.size(), 1u);
  EXPECT_EQ(r.heard[0], (Strings{"beta"}));

  r.disabled = true;
  r.d.Repaint();
  // The reported {"beta"} was not written back, so the alpha chip still stands at x, y and this
  // click would remove it if the editor were enabled.
  r.d.Click(x, y);
  auto [ix, iy] = centreOf(r.input()->host);
  r.d.Click(ix, iy);
  r.d.Type("gamma");
  r.d.Key(input::Key::Enter);
  EXPECT_EQ(r.heard.size(), 1u);
  EXPECT_EQ(r.input()->value(), "");
}

// The empty input shows its whole placeholder: the field widens past 80 when the font needs it.
TEST(TagEditor, PlaceholderFitsTheInput) {
  widgetStartup();
  tagRig r;
  r.d.Repaint();
  auto in = r.input();
  ASSERT_TRUE(in && in->host);
  // size() counts bytes, which equals characters here because the text is plain ASCII: ten
  // characters, so ten advances.
  const float need = uitest::FakeText::kAdvance * std::string("Add tag...").size();
  EXPECT_GE(in->textRight() - in->textLeft(), need);
  EXPECT_NE(r.d.FindText("Add tag..."), nullptr);
}

}  // namespace
}  // namespace zelk::ui
