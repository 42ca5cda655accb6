#include "zelk/ui/widgets/segmented.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using uitest::Driver;

bool hasShape(const Driver& d, render::Color c) {
  for (const uitest::Shape& s : d.Shapes()) {
    if (s.colour == c) return true;
  }
  return false;
}

// Labels of 30, 40 and 20 points with the fake engine.
std::vector<SegmentItem> threeItems() {
  return {{{}, "abc", "a"}, {{}, "abcd", "b"}, {{}, "ab", "c"}};
}

TEST(Segmented, CellWidthsFromTheWidestContent) {
  widgetStartup();
  Driver d([](Ctx&) { return Column(Segmented("seg", threeItems())); });
  d.Frame();
  ASSERT_EQ(theme::Current()->Metrics.ControlHeight, 32);
  layout::ElementPtr el = d.Root()->Children.at(0);
  // 40 + 16 beats 32 - 6; three cells, two gaps, the inset on both sides.
  EXPECT_EQ(el->Frame.W, 178);
  EXPECT_EQ(el->Frame.H, 32);
  EXPECT_EQ(computeSegCellW(threeItems(), &d.Text(), 32), 56);
  EXPECT_EQ(computeSegCellW({}, &d.Text(), 32), 26) << "never below the control height - 6";
  EXPECT_EQ(computeSegCellW(threeItems(), nullptr, 32), 26) << "labels need an engine to count";

  EXPECT_FLOAT_EQ(segCellWidth(300, 3, 56), (300 - 6 - 4) / 3.0f) << "stretched evenly";
  EXPECT_EQ(segCellWidth(100, 3, 56), 56) << "narrower keeps the content width";
  EXPECT_EQ(segCellWidth(100, 0, 56), 56);
  const render::Rect c = segCellRect(render::Rect{10, 20, 178, 32}, 2, 56);
  EXPECT_EQ(c, (render::Rect{10 + 3 + 2 * 58, 23, 56, 26}));
}

TEST(Segmented, ReleaseChoosesAnotherCell) {
  std::vector<std::string> calls;
  int64_t sel = 0;
  bool disabled = false;
  Driver d([&](Ctx&) {
    return Column(Segmented("seg", threeItems())
                      ->Selected(sel)
                      ->Disabled(disabled)
                      ->OnSelectItem([&](int64_t i, const std::string& v) {
                        calls.push_back("select " + std::to_string(i) + " " + v);
                        sel = i;
                      })
                      ->OnChange([&](const std::string& v) { calls.push_back("change " + v); }));
  });
  d.Frame();
  // Cells start at x 3, 61 and 119, 56 wide, y 3 to 29.
  d.Click(20, 15);
  EXPECT_TRUE(calls.empty()) << "a release over the chosen cell calls nothing";
  d.Move(20, 15);
  d.Press();
  d.Move(130, 15);
  d.Release();
  EXPECT_EQ(calls, (std::vector<std::string>{"select 2 c", "change c"}));
  EXPECT_EQ(d.Cursor(), input::Cursor::Hand);
  EXPECT_EQ(d.State<segmentedState>("seg")->hover, 2);
  d.Move(59.5f, 15);
  EXPECT_EQ(d.State<segmentedState>("seg")->hover, -1) << "the gap between cells";

  const theme::Theme& t = *theme::Current();
  d.Move(70, 15);
  EXPECT_TRUE(hasShape(d, t.ListActive));
  EXPECT_TRUE(hasShape(d, t.ListHover));

  calls.clear();
  disabled = true;
  d.Frame();
  d.Click(70, 15);
  EXPECT_TRUE(calls.empty()) << "disabled ignores the mouse";
  EXPECT_FALSE(hasShape(d, t.ListActive));
  EXPECT_FALSE(hasShape(d, t.ListHover));
  for (const char* s : {"abc", "abcd", "ab"}) {
    ASSERT_NE(d.FindText(s), nullptr);
    EXPECT_EQ(d.FindText(s)->colour, t.ForegroundDisabled) << s;
  }
}

TEST(Segmented, DragCapturedElsewhereDoesNotChoose) {
  int calls = 0;
  Driver d([&](Ctx& ctx) {
    layout::ElementPtr grab = layout::New(layout::Box().W(100).H(30));
    grab->OnMouse = [c = &ctx](layout::Element& el, input::Mouse& m) {
      if (m.Pressed && el.Frame.Contains(m.X, m.Y)) c->CapturePointer("splitter");
    };
    return Column(Segmented("seg", threeItems())->OnSelectItem([&](int64_t, const std::string&) {
      calls++;
    }),
                  Raw(grab));
  });
  d.Frame();
  d.Move(10, 45);
  d.Press();
  d.Move(130, 15);
  d.Release();
  EXPECT_EQ(calls, 0);
  d.Click(130, 15);
  EXPECT_EQ(calls, 1);
}

TEST(Segmented, ContentColoursAndCentring) {
  const theme::Theme& t = *theme::Current();
  Driver d([&](Ctx&) { return Column(Segmented("seg", threeItems())->Selected(1)); });
  d.Frame();
  // Cell 1 spans 61 to 117; "abcd" is 40 wide, so it starts 8 in.
  ASSERT_NE(d.FindText("abcd"), nullptr);
  EXPECT_EQ(d.FindText("abcd")->x, 61 + 8);
  EXPECT_EQ(d.FindText("abcd")->colour, t.Foreground);
  EXPECT_EQ(d.FindText("abc")->colour, t.ForegroundMuted);
  EXPECT_EQ(d.FindText("ab")->x, 119 + 18);
}

}  // namespace
}  // namespace zelk::ui
