/*
 * Drives the dialog host through a simulated window and checks sizes, colours, callbacks and
 * keyboard handling. Each test shows a dialog on the host that the driver's context provides, then
 * runs a frame, because the panel and its buttons exist only after a layout. Input goes through
 * the driver, while results are read from the host, the widget states and the drawn output.
 */
#include "zelk/ui/overlay/dialog.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using uitest::Driver;

const theme::Theme& th() { return *theme::Current(); }

struct DialogFixture {
  // The view's click handler captures this, so a fixture has to stay where it was built.
  explicit DialogFixture(float vw = 800, float vh = 600)
      : d(
            [this](Ctx&) -> ViewPtr {
              return Button("under", "Under")->OnClick([this] { underClicks++; });
            },
            vw, vh) {
    host = dynamic_cast<dialogHost*>(d.Ctx().Dialogs());
    d.Frame();
  }
  render::Rect button(const std::string& id) const {
    auto st = d.State<buttonState>(id);
    // An unknown or not yet laid out button gives an empty rectangle, and click then presses at
    // (0, 0) instead of failing.
    return st && st->el ? st->el->Frame : render::Rect{};
  }
  void click(const std::string& id) {
    const render::Rect r = button(id);
    d.Click(r.X + r.W / 2, r.Y + r.H / 2);
  }
  Driver d;
  dialogHost* host = nullptr;
  int underClicks = 0;
};

TEST(Dialog, MessageHeightAndLooks) {
  DialogFixture f;
  ASSERT_NE(f.host, nullptr);
  // 33 characters a line fit in 360 - 2 × L at 10 points a character (L = 16).
  const std::string three =
      std::string(30, 'a') + " " + std::string(30, 'b') + " " + std::string(30, 'c');
  f.host->ShowError("", three, nullptr);
  f.d.Frame();
  const float l = th().Spacing.L;
  const float titleH = std::max(th().Typography.Subtitle.LineHeight, th().Metrics.IconSizeMD);
  // The five L are one with the buttons, one with the lines, two around the title and one more: 80
  // at L = 16. The title height counts although the title is empty.
  EXPECT_FLOAT_EQ(f.host->opts.Height, th().Metrics.ControlHeight +
                                           3 * th().Typography.Body.LineHeight + titleH + 5 * l);
  ASSERT_TRUE(f.host->panel);
  EXPECT_FLOAT_EQ(f.host->panel->Frame.H, f.host->opts.Height);
  EXPECT_FLOAT_EQ(f.host->panel->Frame.W, 360);
  // No title: no header and no icon; the frame in the border colour.
  EXPECT_EQ(f.d.FindText(""), nullptr);
  // The error colour would show up in the frame if the severity were applied without a header.
  EXPECT_FALSE(f.d.HasShape(th().Error));
  // With a title the header shows in the severity colour.
  f.host->ShowError("Failed", "nope", nullptr);
  f.d.Frame();
  const uitest::DrawnText* t = f.d.FindText("Failed");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->colour, th().Error);
}

TEST(Dialog, ButtonsRunAfterClosingAndEscapeDismisses) {
  DialogFixture f;
  std::vector<std::string> log;
  // The entry would read "yes-open" if the callback ran before the dialog closed.
  f.host->ShowAction(
      "Save?", "Unsaved changes", [&] { log.push_back(f.host->Open() ? "yes-open" : "yes"); },
      [&] { log.push_back("no"); });
  f.d.Frame();
  // The modal keeps the tree below out of reach.
  f.d.Click(5, 5);
  EXPECT_EQ(f.underClicks, 0);
  // Action 1 is Yes, as No comes first. The log then holding only "yes" also shows that the press
  // outside the panel did not dismiss the dialog.
  f.click("dlg-act-1");
  EXPECT_EQ(log, std::vector<std::string>{"yes"});
  EXPECT_FALSE(f.host->Open());
  f.host->ShowAction("Save?", "Unsaved changes", nullptr, [&] { log.push_back("no"); });
  f.d.Frame();
  f.d.Key(input::Key::Escape);
  EXPECT_EQ(log, (std::vector<std::string>{"yes", "no"}));
  // Danger: Escape only closes; the danger button is primary in the error colour.
  bool confirmed = false;
  f.host->ShowDanger("Delete?", "Gone for good", "Delete", [&] { confirmed = true; });
  f.d.Frame();
  EXPECT_TRUE(f.d.HasShape(th().Error));
  f.d.Key(input::Key::Escape);
  EXPECT_FALSE(f.host->Open());
  EXPECT_FALSE(confirmed);
  // Close runs nothing.
  f.host->ShowInfo("Info", "text", [&] { log.push_back("ok"); });
  f.host->Close();
  f.d.Frame();
  // Still the two entries from before: closing the message did not add "ok".
  EXPECT_EQ(log.size(), 2u);
}

TEST(Dialog, InputSelectionValidationAndCancel) {
  DialogFixture f;
  std::string got;
  int cancels = 0;
  f.host->ShowInputValue(
      "Name", "name", "abc", [&](const std::string& v) { got = v; }, [&] { cancels++; });
  f.d.Frame();
  auto in = f.d.State<TextInput>("__dialog-input");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->Value, "abc");
  // Without a requested range all of "abc" is selected, which leaves the caret at 3.
  EXPECT_EQ(in->Caret(), 3);
  EXPECT_TRUE(in->HasSelection());
  f.d.Key(input::Key::Escape);
  EXPECT_EQ(cancels, 1);

  InputOpts o;
  o.Title = "Rename";
  o.Value = "abc";
  o.SelectStart = 1;
  // Beyond the end of the value on purpose: the end is clamped from 10 to 3.
  o.SelectEnd = 10;
  // "abc" has 3 characters, fewer than 5, so the dialog opens with an invalid value.
  o.Validate = [](const std::string& v) { return v.size() < 5 ? std::string("too short") : ""; };
  o.OnOK = [&](const std::string& v) { got = v; };
  o.OnCancel = [&] { cancels++; };
  f.host->ShowInputOpts(o);
  f.d.Frame();
  in = f.d.State<TextInput>("__dialog-input");
  EXPECT_EQ(in->Caret(), 3);
  EXPECT_TRUE(f.host->opts.Actions[1].Disabled);
  ASSERT_NE(f.d.FindText("too short"), nullptr);
  EXPECT_EQ(f.d.FindText("too short")->colour, th().Error);
  // Enter and the OK button take separate paths, and both must refuse an invalid value.
  f.d.Key(input::Key::Enter);
  EXPECT_TRUE(f.host->Open());
  f.click("dlg-act-1");
  EXPECT_TRUE(f.host->Open());
  EXPECT_TRUE(got.empty());
  // Typing makes it valid; Enter submits. (The click on OK took the focus: back to the field.)
  const render::Rect field = in->FocusEl()->Frame;
  f.d.Click(field.X + field.W - 4, field.Y + field.H / 2);
  // End drops the selection, so the typed text is appended and gives "abcdefg" instead of
  // replacing "bc".
  f.d.Key(input::Key::End);
  f.d.Type("defg");
  EXPECT_FALSE(f.host->opts.Actions[1].Disabled);
  f.d.Key(input::Key::Enter);
  EXPECT_FALSE(f.host->Open());
  EXPECT_EQ(got, "abcdefg");
  // Cancel runs on-cancel.
  f.host->ShowInputOpts(o);
  f.d.Frame();
  f.click("dlg-act-0");
  // One cancel came from Escape on the first dialog, the second from this button.
  EXPECT_EQ(cancels, 2);
}

TEST(Dialog, FittedHeightSettlesAndIsCapped) {
  DialogFixture f;
  // The body captures the count by reference, so changing it later alters the open dialog.
  int rows = 3;
  DialogOpts o;
  o.Title = "Fit";
  o.FitContent = true;
  o.Body = [&](Ctx&) -> ViewPtr {
    std::vector<ViewPtr> lines;
    for (int i = 0; i < rows; i++) lines.push_back(Text("line")->Height(20));
    return Column(std::move(lines));
  };
  f.host->Show(o);
  f.d.Frame();
  EXPECT_FLOAT_EQ(f.host->panel->Frame.H, 200);  // nothing measured yet
  f.d.Frame();
  const float settled = f.host->panel->Frame.H;
  EXPECT_NE(settled, 200);
  rows = 6;
  // Two frames are needed: the first lays out six rows at the old height, the second uses what
  // that frame measured. Three more rows of 20 add 60.
  f.d.Frame();
  f.d.Frame();
  EXPECT_FLOAT_EQ(f.host->panel->Frame.H, settled + 60);
  // Six rows want 60 more than this, so the cap decides the height.
  o.MaxHeight = settled;
  f.host->Show(o);
  for (int i = 0; i < 3; i++) f.d.Frame();
  EXPECT_FLOAT_EQ(f.host->panel->Frame.H, settled);
}

TEST(Dialog, ClampedToASmallWindow) {
  DialogFixture f(400, 300);
  DialogOpts o;
  o.Title = "Big";
  f.host->Show(o);
  f.d.Frame();
  // The options give no size; the window less this margin sets both sides.
  const float m = 2 * th().Spacing.XXXL;
  EXPECT_FLOAT_EQ(f.host->panel->Frame.W, 400 - m);
  EXPECT_FLOAT_EQ(f.host->panel->Frame.H, 300 - m);
}

}  // namespace
}  // namespace zelk::ui
