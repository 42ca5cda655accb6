/*
 * Runs whole forms in a simulated window and checks what the rows report, what they show and how
 * they are arranged. The tests find controls through the state stored under each item's ID, take
 * their frames from it and send clicks and keys there, so a frame has to be drawn first. Most
 * callbacks only record, which keeps the value passed in apart from the value reported. The file
 * row is tested with a recording dialog put in place of the real one.
 */
#include "zelk/ui/widgets/form.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/menu.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/ui/widgets/toggles.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/fakes.hpp"

namespace zelk::ui {
namespace {

using uitest::Driver;

const double kInf = std::numeric_limits<double>::infinity();

// One number field; reports are collected, the value stays what the test sets.
struct numberRig {
  // Never changed by a report, so a field that falls back to its value shows 3 again.
  double number = 3;
  double min = 1;
  double max = 65535;
  std::vector<double> got;
  // The builder reads the rig's fields each time it runs, so a test can change them between
  // frames. The switch after the field gives Tab a place to go.
  Driver d{[this](Ctx&) {
    return Form("f", {FormNumber("port", "Port", "", number, min, max, 1,
                                 [this](double v) { got.push_back(v); }),
                      FormSwitch("next", "Next", "", false, nullptr)});
  }};
  std::shared_ptr<TextInput> field() { return d.State<TextInput>("port"); }
  // Focuses the field and replaces its text with what is typed.
  void typeOver(const std::string& text) {
    const render::Rect f = field()->host->Frame;
    d.Click(f.X + 5, f.Y + f.H / 2);
    field()->SelectAll();
    d.Type(text);
  }
};

TEST(Form, NumberFieldReportsOnlyUsableValues) {
  widgetStartup();
  // The two lists hold what is reported before Enter and what Enter itself adds.
  struct Case {
    double min, max;
    const char* typed;
    std::vector<double> whileTyping;
    std::vector<double> onEnter;
  };
  // Bounds of 5 and 0 keep only the lower one, and 0 and 0 mean none. The typed text arrives as a
  // single change: key by key, "70000" would already have reported 7, 70, 700 and 7000.
  const std::vector<Case> cases{
      {1, 65535, "0", {}, {1}},
      {1, 65535, "70000", {}, {65535}},
      {1, 65535, " 80 ", {80}, {80}},
      {1, 65535, "12a", {}, {}},
      {1, 65535, "nan", {}, {}},
      {1, 65535, "inf", {}, {}},
      {1, 65535, "-Infinity", {}, {}},
      {5, 0, "3", {}, {5}},
      {5, 0, "99999", {99999}, {99999}},
      {0, 0, "-3.5", {-3.5}, {-3.5}},
      {0, 0, "0x1p4", {16}, {16}},
      {0, 0, "1e400", {}, {}},
      {0, 0, "NaN", {}, {}},
      {0, 0, "inf", {kInf}, {kInf}},
  };
  for (const Case& c : cases) {
    // A new rig for each case, so that no draft or focus is carried over from the one before.
    numberRig r;
    r.min = c.min;
    r.max = c.max;
    r.d.Frame();
    r.typeOver(c.typed);
    EXPECT_EQ(r.got, c.whileTyping) << c.typed << " in " << c.min << ".." << c.max;
    r.d.Frame();
    EXPECT_EQ(r.field()->value(), c.typed) << "the typed text stays while focused";
    // Emptied so that the next comparison sees only what Enter reports.
    r.got.clear();
    r.d.Key(input::Key::Enter);
    EXPECT_EQ(r.got, c.onEnter) << c.typed << " + Enter";
    r.d.Frame();
    EXPECT_EQ(r.field()->value(), "3") << "after Enter the value shows again";
  }
}

TEST(Form, NumberFieldShowsTheValueAgainWhenFocusLeaves) {
  widgetStartup();
  numberRig r;
  r.d.Frame();
  // Text that is no number, so leaving the field has to bring the old value back without any
  // report.
  r.typeOver("12a");
  r.d.Frame();
  EXPECT_EQ(r.field()->value(), "12a");
  r.d.Key(input::Key::Tab);
  r.d.Frame();
  EXPECT_EQ(r.field()->value(), "3");
  EXPECT_TRUE(r.got.empty());

  struct Shown {
    double v;
    const char* want;
  };
  // Whole numbers show without a decimal point and negative zero without its sign. 123456.5 is
  // still written out, while 1234567.5 already takes an exponent.
  for (const Shown& s : std::vector<Shown>{{3.0, "3"},
                                           {-12.0, "-12"},
                                           {-0.0, "0"},
                                           {2.5, "2.5"},
                                           {1234567.5, "1.2345675e+06"},
                                           {0.00001, "1e-05"},
                                           {1e20, "1e+20"},
                                           {123456.5, "123456.5"},
                                           {kInf, "+Inf"}}) {
    r.number = s.v;
    // The value was changed behind the form's back, with no input that would cause a new frame.
    r.d.Repaint();
    EXPECT_EQ(r.field()->value(), s.want) << s.v;
  }
}

// A text row whose application stores a derived form (here: trimmed); the draft keeps the typed
// blanks on screen while the field is focused, and the stored text shows again once it is not.
TEST(Form, DraftTextRowShowsWhatWasTypedWhileFocused) {
  widgetStartup();
  // The same keys go through both kinds of row, so the plain one shows what the draft prevents.
  for (bool draft : {false, true}) {
    SCOPED_TRACE(draft);
    std::string stored;
    Driver d{[&](Ctx&) {
      FormItem it = draft ? FormTextDraft("cmd", "Command", "", stored, nullptr)
                          : FormText("cmd", "Command", "", stored, nullptr);
      it.OnText = [&](const std::string& v) {
        // For "a b " the first letter is at 0 and the last at 2, so three characters, "a b", are
        // stored. Blanks alone store an empty text.
        const auto a = v.find_first_not_of(' ');
        stored = a == std::string::npos ? "" : v.substr(a, v.find_last_not_of(' ') - a + 1);
      };
      return Form("f", {it, FormSwitch("next", "Next", "", false, nullptr)});
    }};
    d.Frame();
    auto in = d.State<TextInput>("cmd");
    d.Click(in->host->Frame.X + 5, in->host->Frame.Y + in->host->Frame.H / 2);
    // Typed one at a time so that the stored text comes back between keys. Without a draft "a "
    // turns into "a", and the next key makes "ab".
    for (char c : std::string("a b ")) d.Type(std::string(1, c));
    // Without the draft the trailing blank is trimmed away before the next key arrives.
    const std::string want = draft ? "a b" : "ab";
    EXPECT_EQ(stored, want);
    // With the draft the screen and the stored text differ here by the trailing blank. They agree
    // again once Tab has taken the focus away.
    EXPECT_EQ(in->value(), draft ? "a b " : "ab");
    d.Key(input::Key::Tab);
    d.Frame();
    EXPECT_EQ(in->value(), want);
  }
}

// The label's text and the control's frame of a one-row form at the given width.
struct layoutRig {
  // Must stay above the driver, whose initialiser uses it as the window width.
  float width;
  explicit layoutRig(float w) : width(w) {}
  Driver d{[](Ctx&) {
             return Form("f", {FormSwitch("sw", "Verify TLS", "Check certificates", true,
                                          [](bool) {})});
           },
           width, 400};
  bool stacked() {
    const render::Rect sw = d.State<switchState>("sw")->el->Frame;
    const uitest::DrawnText* label = d.FindText("Verify TLS");
    // Stacked means that the switch starts more than 16 below the top of the label and less than
    // 100 to the right of its left edge. Side by side it fails the second test, being at the far
    // end of the row.
    return sw.Y > label->top + 16 && sw.X < label->x + 100;
  }
};

TEST(Form, NarrowFormStacksFromTheNextFrame) {
  widgetStartup();
  // One point below the limit, and exactly on it further down, which pins the comparison as
  // strictly less than 360.
  layoutRig narrow(359);
  narrow.d.Frame();
  EXPECT_FALSE(narrow.stacked()) << "no width is known in the first frame";
  // Lets the frames run that follow once the width has been measured. The repaint then draws with
  // the width known.
  narrow.d.RunUntilIdle(5);
  narrow.d.Repaint();
  EXPECT_TRUE(narrow.stacked());

  layoutRig wide(360);
  wide.d.Frame();
  wide.d.RunUntilIdle(5);
  wide.d.Repaint();
  EXPECT_FALSE(wide.stacked());
}

// The form's outer column: the first element below the root with more than one child.
const layout::Element* outerColumn(const layout::Element& e) {
  if (e.Children.size() > 1) return &e;
  for (const auto& c : e.Children) {
    if (const layout::Element* f = outerColumn(*c)) return f;
  }
  return nullptr;
}

TEST(Form, GroupedCardsAndRowParts) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  FormItem odd;
  odd.ID = "odd";
  odd.Label = "Odd";
  // A kind that no control belongs to.
  odd.Kind = 9;
  Driver d([&](Ctx&) {
    return Form("f", {FormHeading("General", ""), FormSwitch("sw", "Switch", "", false, nullptr),
                      FormText("tx", "Name", "Shown in lists", "n", nullptr),
                      FormHeading("Network", "Proxy and TLS"), FormHeading("Timeouts", ""),
                      FormNumber("num", "Seconds", "", 30, 0, 0, 1, nullptr), odd})
        ->Grouped();
  });
  d.Frame();
  const layout::Element* outer = outerColumn(*d.Root());
  ASSERT_NE(outer, nullptr);
  ASSERT_EQ(outer->Children.size(), 5u) << "heading, card, heading, heading, card";
  const layout::Element& card1 = *outer->Children[1];
  ASSERT_EQ(card1.Children.size(), 3u) << "switch row, rule, text row";
  // The middle child is as high as the thin stroke, which tells the rule from a row.
  EXPECT_FLOAT_EQ(card1.Children[1]->Frame.H, t.Stroke.Thin);
  EXPECT_EQ(outer->Children[0]->Children.size(), 1u) << "a heading without description";
  EXPECT_EQ(outer->Children[2]->Children.size(), 2u) << "a heading with one";
  const layout::Element& card2 = *outer->Children[4];
  ASSERT_EQ(card2.Children.size(), 3u) << "number row, rule, odd row";
  // Every row's label column holds the label and a description paragraph, even an empty one.
  const layout::Element& switchRow = *card1.Children[0];
  // Without an icon a wide row has just the label column and the control.
  ASSERT_EQ(switchRow.Children.size(), 2u);
  EXPECT_EQ(switchRow.Children[0]->Children.size(), 2u);
  // Kind 9: label column and an empty spacer.
  const layout::Element& oddRow = *card2.Children[2];
  ASSERT_EQ(oddRow.Children.size(), 2u);
  EXPECT_TRUE(oddRow.Children[1]->Children.empty());
}

TEST(Form, ControlsReportThroughTheItemsCallbacks) {
  widgetStartup();
  std::vector<std::string> heard;
  Driver d([&](Ctx&) {
    return Form("f", {FormSelect("theme", "Theme", "", {{"Dark", "dark"}, {"Light", "light"}}, 0,
                                 [&](const std::string& v) { heard.push_back("select " + v); }),
                      FormSwitch("tls", "TLS", "", false,
                                 [&](bool on) { heard.push_back(on ? "on" : "off"); }),
                      FormText("name", "Name", "", "",
                               [&](const std::string& v) { heard.push_back("text " + v); })});
  });
  d.Frame();
  auto sel = d.State<selectState>("theme");
  ASSERT_NE(sel, nullptr);
  const render::Rect sf = sel->el->Frame;
  EXPECT_FLOAT_EQ(sf.W, 180);
  d.Click(sf.X + 10, sf.Y + sf.H / 2);
  // The click only opens the menu. Nothing is reported until an entry is chosen.
  ASSERT_TRUE(sel->menu && sel->menu->Open);
  const render::Rect mf = sel->menu->host->Frame;
  float y = -1;
  // Looks for the second entry by asking the menu what lies at each height, so the test does not
  // depend on entry sizes. The point 4 further down must hit it too, and the click goes between
  // the two, clear of the edge.
  for (float at = mf.Y; at < mf.Y + mf.H; at += 1) {
    if (sel->menu->itemAt(at) == 1 && sel->menu->itemAt(at + 4) == 1) {
      y = at + 2;
      break;
    }
  }
  ASSERT_GT(y, 0);
  d.Click(mf.X + 10, y);
  const render::Rect sw = d.State<switchState>("tls")->el->Frame;
  d.Click(sw.X + 5, sw.Y + 5);
  const render::Rect tf = d.State<TextInput>("name")->host->Frame;
  EXPECT_FLOAT_EQ(tf.W, 180);
  d.Click(tf.X + 5, tf.Y + 5);
  d.Type("ab");
  // The select reports the option's value "light", not its label "Light", and the typed text comes
  // as one report.
  EXPECT_EQ(heard, (std::vector<std::string>{"select light", "on", "text ab"}));
}

// Installs a recording file dialog for the contexts made while it lives.
struct fileDialogGuard {
  // Copied before the constructor body replaces the factory, because members are initialised
  // first. The destructor puts this copy back.
  HostFactory saved = Hosts();
  std::shared_ptr<uitest::RecordingFileDialog> dialog =
      std::make_shared<uitest::RecordingFileDialog>();
  fileDialogGuard() {
    // Hands out the same dialog each time, so the test can read from it what the form asked for.
    Hosts().NewFileDialog = [d = dialog] { return d; };
  }
  ~fileDialogGuard() { Hosts() = saved; }
};

TEST(Form, FileRowOpensTheDialogAndClears) {
  widgetStartup();
  // Must come before the driver, whose context would otherwise be made with the normal dialog.
  fileDialogGuard g;
  std::string path = "/certs/ca.pem";
  std::vector<std::string> got;
  Driver d([&](Ctx&) {
    // The two filter endings are written with and without a dot, and the form passes them on
    // unchanged.
    return Form("f", {FormFile("ca", "CA", "", path, {FileFilter{"PEM", {"pem", ".crt"}}},
                               [&](const std::string& p) { got.push_back(p); })});
  });
  d.Frame();
  ASSERT_NE(d.FindText("ca.pem"), nullptr);
  auto btn = d.State<buttonState>("ca");
  ASSERT_NE(btn, nullptr);
  const render::Rect b = btn->el->Frame;
  EXPECT_FLOAT_EQ(b.W, 180);
  d.Click(b.X + 20, b.Y + b.H / 2);
  ASSERT_EQ(g.dialog->shows.size(), 1u);
  const FileDialogOpts& o = g.dialog->shows[0];
  EXPECT_EQ(o.Title, "Choose CA");
  EXPECT_EQ(o.Mode, FileDialogOpen);
  EXPECT_FALSE(o.Multiple);
  EXPECT_EQ(o.Dir, "/certs");
  ASSERT_EQ(o.Filters.size(), 1u);
  EXPECT_EQ(o.Filters[0].Exts[1], ".crt");
  // No cancel handler is set, so closing the dialog reports nothing and the path stays.
  EXPECT_FALSE(o.OnCancel);
  // The recording dialog never answers by itself, so the test plays the user's choice by calling
  // the handler.
  o.OnConfirm({});
  EXPECT_TRUE(got.empty()) << "confirming nothing reports nothing";
  o.OnConfirm({"/keys/other.pem", "/keys/b.pem"});
  EXPECT_EQ(got, std::vector<std::string>{"/keys/other.pem"});

  // The full path is the tooltip.
  d.Move(b.X + 20, b.Y + b.H / 2);
  // The tooltip appears only after the pointer has rested for a while, so the clock is moved on
  // before the next frame.
  d.Advance(std::chrono::milliseconds(500));
  d.Frame();
  EXPECT_NE(d.FindText("/certs/ca.pem"), nullptr);

  auto clear = d.State<iconButtonState>("ca#clear");
  ASSERT_NE(clear, nullptr);
  const render::Rect c = clear->el->Frame;
  // The clear button is a separate control next to the file button. It reports through the same
  // callback, so its empty path ends up last in the list.
  d.Click(c.X + c.W / 2, c.Y + c.H / 2);
  EXPECT_EQ(got.back(), "");

  // No path: the default text, no clear button, the dialog's own folder.
  path = "";
  // Changing the variable is no input, so the form has to be drawn again to see it.
  d.Repaint();
  EXPECT_NE(d.FindText("Choose file…"), nullptr);
  EXPECT_EQ(d.State<iconButtonState>("ca#clear"), nullptr);
  // Read afresh, since the row is now the bare button and its old frame may no longer hold.
  const render::Rect b2 = d.State<buttonState>("ca")->el->Frame;
  d.Click(b2.X + 20, b2.Y + b2.H / 2);
  ASSERT_EQ(g.dialog->shows.size(), 2u);
  EXPECT_EQ(g.dialog->shows[1].Dir, "");
}

}  // namespace
}  // namespace zelk::ui
