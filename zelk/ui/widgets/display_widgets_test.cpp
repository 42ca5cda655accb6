#include "zelk/ui/widgets/display_widgets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using uitest::Driver;

// Uses one Driver for the disabled and the enabled link, so the focus gained while disabled
// carries over to the second half.
TEST(DisplayWidgets, DisabledLinkAndFocusRing) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  int runs = 0;
  // Captured by reference, so the next build of the tree sees a change made here.
  bool disabled = true;
  Driver d([&](Ctx&) {
    return Column(Link("l", "docs", [&] { runs++; })->Disabled(disabled))->Padding(10);
  });
  d.Frame();
  // The padding of 10 puts the text at x 10 to 50 and y 10 to 26, so this point is inside the
  // link.
  d.Click(20, 15);
  EXPECT_EQ(d.Cursor(), input::Cursor::Arrow);
  ASSERT_NE(d.FindText("docs"), nullptr);
  EXPECT_EQ(d.FindText("docs")->colour, t.ForegroundDisabled);
  d.Key(input::Key::Tab);
  EXPECT_EQ(d.Focused(), d.State<linkState>("l")) << "still a Tab stop";
  // The link has the focus here, so it is the disabled flag that must stop both characters.
  d.Type(" \n");
  EXPECT_EQ(runs, 0);

  disabled = false;
  // The new flag reaches the link's state when this frame lays it out; without it the typing below
  // would still be refused.
  d.Frame();
  d.Type(" \n");
  EXPECT_EQ(runs, 2) << "a typed space and a line feed";
  EXPECT_TRUE(d.HasShape(t.FocusRing)) << "keyboard focus shows the ring";
  d.Click(20, 15);
  // Two runs from the typed characters and one from the click.
  EXPECT_EQ(runs, 3);
  EXPECT_FALSE(d.HasShape(t.FocusRing)) << "not after a click";
  // The underline is as wide as the text, in the text's colour (hovered now).
  EXPECT_EQ(d.FindText("docs")->colour, t.LinkHover);
  bool underline = false;
  for (const uitest::Shape& s : d.Shapes()) {
    // x and width come from four runes at 10 each; y is 10 + 16 - 1 = 25, the last row of the
    // text.
    underline = underline || (s.bounds == render::Rect{10, 25, 40, 1} && s.colour == t.LinkHover);
  }
  EXPECT_TRUE(underline);
}

TEST(DisplayWidgets, BadgeToneAndHue) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  struct Case {
    const char* name;
    NodePtr badge;
    render::Color fill, text;
  };
  // The order of the chained calls matters in the rows that use both Tone and Hue: the later valid
  // call decides, and an invalid hue changes nothing.
  const std::vector<Case> cases = {
      {"neutral", Badge("x"), t.ChromeMuted, t.ForegroundMuted},
      {"error", Badge("x")->Tone(ToneError), t.ErrorSurface, t.ErrorForeground},
      {"tone 9", Badge("x")->Tone(static_cast<BadgeTone>(9)), t.ChromeMuted, t.ForegroundMuted},
      {"hue 3", Badge("x")->Tone(ToneInfo)->Hue(3), t.CategoricalSurface[3], t.Categorical[3]},
      {"hue 8", Badge("x")->Tone(ToneInfo)->Hue(8), t.InfoSurface, t.InfoForeground},
      {"hue -1", Badge("x")->Hue(-1), t.ChromeMuted, t.ForegroundMuted},
      {"tone after hue", Badge("x")->Hue(2)->Tone(ToneSuccess), t.SuccessSurface,
       t.SuccessForeground},
  };
  for (const Case& c : cases) {
    Driver d([&](Ctx&) { return Column(c.badge); });
    d.Frame();
    // An assertion rather than an expectation, because indexing an empty list below would be
    // undefined.
    ASSERT_FALSE(d.Shapes().empty()) << c.name;
    // The first shape is the pill, since a badge paints its background before its text.
    EXPECT_EQ(d.Shapes()[0].colour, c.fill) << c.name;
    // 10 for the rune, Spacing.S each side; one fake line plus XXS above and below.
    EXPECT_EQ(d.Shapes()[0].bounds,
              (render::Rect{0, 0, 10 + 2 * t.Spacing.S, 16 + 2 * t.Spacing.XXS}));
    ASSERT_NE(d.FindText("x"), nullptr) << c.name;
    EXPECT_EQ(d.FindText("x")->colour, c.text) << c.name;
  }
  Driver mono([&](Ctx&) { return Column(Badge("m")->Mono()); });
  mono.Frame();
  ASSERT_NE(mono.FindText("m"), nullptr);
  EXPECT_TRUE(mono.FindText("m")->mono);
}

// Covers the spans, the colours and the rule that just the segments before the last can be picked.
TEST(DisplayWidgets, Breadcrumb) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  std::vector<int> picked;
  std::vector<BreadcrumbSegment> segs = {{"ab", [&] { picked.push_back(0); }},
                                         {"cd", [&] { picked.push_back(1); }}};
  Driver d([&](Ctx&) { return Column(Breadcrumb("bc", segs)); });
  // breadcrumbLayout measures with the frame's text engine, so a frame has to run before the
  // direct call below.
  d.Frame();
  // With the fake engine: "ab" at 8..50 (label, gap, chevron), "cd" at 58..78.
  const std::vector<crumbSpan> spans = breadcrumbLayout(segs, 0);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].x, 8);
  EXPECT_EQ(spans[0].w, 20 + t.Spacing.S + t.Metrics.TreeChevronSize);
  EXPECT_EQ(spans[1].x, 58);
  EXPECT_EQ(d.FindText("ab")->colour, t.ForegroundMuted);
  EXPECT_EQ(d.FindText("cd")->colour, t.Foreground);

  // x = 20 lies in the first segment's 8 to 50.
  d.Move(20, 10);
  EXPECT_EQ(d.FindText("ab")->colour, t.Accent);
  EXPECT_EQ(d.Cursor(), input::Cursor::Hand);
  d.Click(20, 10);
  EXPECT_EQ(picked, std::vector<int>{0});
  d.Move(60, 10);  // the last segment: the hand, but no accent and no action
  EXPECT_EQ(d.Cursor(), input::Cursor::Hand);
  EXPECT_EQ(d.FindText("cd")->colour, t.Foreground);
  d.Click(60, 10);
  EXPECT_EQ(picked.size(), 1u);
  // The first segment ends at 50 and the second starts at 58, so 54 hits neither and the hover
  // must go back to -1.
  d.Move(54, 10);  // between segments
  EXPECT_EQ(d.State<breadcrumbState>("bc")->hover, -1);

  // One segment: the foreground colour and never an action.
  std::vector<BreadcrumbSegment> one = {{"only", [&] { picked.push_back(9); }}};
  Driver o([&](Ctx&) { return Column(Breadcrumb("o", one)); });
  o.Frame();
  // The label covers x 8 to 48, so the click does land on the segment; it is ignored because the
  // only segment is also the last.
  o.Click(20, 10);
  EXPECT_EQ(o.FindText("only")->colour, t.Foreground);
  EXPECT_EQ(picked.size(), 1u);
}

// The label is two runes in four bytes. The expected 20 therefore shows that the box follows the
// engine's measurement and not the byte count.
TEST(DisplayWidgets, KbdSize) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  Driver d([&](Ctx&) { return Column(Kbd("⌘K")); });
  d.Frame();
  ASSERT_FALSE(d.Shapes().empty());
  EXPECT_EQ(d.Shapes()[0].bounds,
            (render::Rect{0, 0, 20 + 2 * t.Spacing.SNudge, 16 + 2 * t.Spacing.XXS}));
  ASSERT_NE(d.FindText("⌘K"), nullptr);
  EXPECT_EQ(d.FindText("⌘K")->colour, t.ForegroundMuted);
}

}  // namespace
}  // namespace zelk::ui

namespace zelk::ui {
namespace {

TEST(DisplayWidgets, EmptyStatePaddingAndWidth) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  uitest::FakeText text;
  auto ctx = Ctx::New(&text, nullptr, nullptr);
  ctx->BeginFrame(nullptr, nullptr, 800, 600);
  // Both texts are empty and no icon or action is set, so the content column ends up without
  // children.
  layout::ElementPtr bare = EmptyState("", "")->Padding(3)->Layout(*ctx);
  const float xxl = t.Spacing.XXL;
  EXPECT_EQ(bare->Style.Padding.Top, xxl) << "always XXL, whatever the node asked";
  EXPECT_EQ(bare->Style.Padding.Left, xxl);
  ASSERT_EQ(bare->Children.size(), 1u);
  // The row holds a spacer, the content and another spacer, which is why the content is reached at
  // index 1.
  ASSERT_EQ(bare->Children[0]->Children.size(), 3u);
  EXPECT_TRUE(bare->Children[0]->Children[1]->Children.empty());

  layout::ElementPtr full = EmptyState("No data", "Nothing here yet")
                                ->EmptyIcon(icons::Send)
                                ->Action(Text("act"))
                                ->Layout(*ctx);
  // Layout just builds the elements; their frames have to be calculated before the checks below
  // can read them.
  full->Calculate(800, 600);
  const layout::Element& content = *full->Children[0]->Children[1];
  // Icon, title, detail and action, one child each.
  EXPECT_EQ(content.Children.size(), 4u);
  // The detail has 16 runes, so 16 * 10 + 1 = 161; the title's 7 runes need just 70.
  EXPECT_EQ(content.Frame.W, 161) << "the detail's one-line width and one";
  EXPECT_EQ(content.Frame.X, (800 - 161) / 2.0f) << "centred between the spacers";
  SetFrameResources(nullptr, nullptr, nullptr);  // the fake engine goes out of scope
}

}  // namespace
}  // namespace zelk::ui

namespace zelk::ui {
namespace {

TEST(DisplayWidgets, OnLinkReachesOnlyAMarkdownView) {
  auto md = std::make_shared<markdownView>();
  std::string got;
  // The wrapping node is a temporary. The handler is still there afterwards because it was stored
  // in md.
  ViewOf(md)->OnLink([&](const std::string& target) { got = target; });
  ASSERT_TRUE(md->onLink);
  md->onLink("https://example.test");
  EXPECT_EQ(got, "https://example.test");
  NodePtr other = Text("t")->OnLink([&](const std::string&) { got = "wrong"; });
  EXPECT_EQ(got, "https://example.test");
  // The handler must not end up as a click handler on a node that has no links.
  EXPECT_FALSE(other->onClick);
}

}  // namespace
}  // namespace zelk::ui
