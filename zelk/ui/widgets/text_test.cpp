/*
 * Checks how text nodes are measured, cut, coloured and sized, first by calling truncateToWidth
 * and laying out single nodes, then by painting whole frames through the test driver and reading
 * back what was drawn. Expected widths are worked out by hand from the fake engine's 10 points a
 * rune. Expected colours and preset sizes come from the active theme, which the tests share, so a
 * test that switches it has to put it back.
 */
#include "zelk/ui/widgets/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

TEST(TextNode, TruncateToWidthWithTheFakeEngine) {
  uitest::FakeText t;  // 10 points a rune, "…" included
  struct Case {
    const char* text;
    EllipsisMode mode;
    float width;
    const char* want;
  };
  // In middle mode the head gets the odd rune: at 40 points three runes fit beside "…", two before
  // it and one after.
  const std::vector<Case> cases = {
      {"abcdef", EllipsisMiddle, 50, "ab…ef"},  // four runes and "…" fit
      {"abcdef", EllipsisMiddle, 40, "ab…f"},
      {"abcdef", EllipsisEnd, 50, "abcd…"},
      {"abcdef", EllipsisEnd, 60, "abcdef"},  // fits whole
      {"abcdef", EllipsisEnd, 0, ""},
      {"abcdef", EllipsisEnd, -5, ""},
      {"abcdef", EllipsisEnd, 9, ""},    // narrower than "…"
      {"abcdef", EllipsisEnd, 12, "…"},  // "…" but no rune with it
      {"a", EllipsisEnd, 9.5f, ""},
      {"ab", EllipsisEnd, 10, "…"},
      {"éèêëē", EllipsisEnd, 30, "éè…"},  // two-byte runes are never split
      {"éèêëē", EllipsisMiddle, 40, "éè…ē"},
      {"", EllipsisEnd, 5, ""},
      {"abcdef", EllipsisNone, 5, "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.width));
    EXPECT_EQ(truncateToWidth(&t, c.text, 400, c.mode, 14, c.width), c.want);
  }
  // With no engine there is nothing to measure with, so the text comes back whole, even at a width
  // where the fake engine has no room for "…".
  EXPECT_EQ(truncateToWidth(nullptr, "abcdef", 400, EllipsisEnd, 14, 5), "abcdef");
}

TEST(TextNode, SizeWithoutAnEngineAndPresets) {
  auto ctx = Ctx::New(nullptr, nullptr, nullptr);
  ctx->BeginFrame(nullptr, nullptr, 800, 600);
  layout::ElementPtr e = Text("abcd")->Size(20)->Layout(*ctx);
  e->Calculate(800, 600);
  EXPECT_EQ(e->Frame.W, 40);  // size / 2 per byte
  EXPECT_EQ(e->Frame.H, 20);

  EXPECT_EQ(Overline("recent files")->text, "RECENT FILES");
  const theme::Typography& ty = theme::Current()->Typography;
  EXPECT_EQ(Headline("h")->spec.fontSize, ty.Headline.Size);
  EXPECT_EQ(Label("l")->spec.fontWeight, ty.Label.Weight);
  // These check that the value is left unset, which differs from being set to a default: an unset
  // colour or size can still come from the environment.
  EXPECT_FALSE(Caption("c")->spec.hasFontWeight);
  EXPECT_EQ(Caption("c")->spec.fg.token, TokenForegroundMuted);
  EXPECT_FALSE(Strong("s")->spec.fg.on);

  // An explicit width is kept; the height is still measured.
  layout::ElementPtr w = Text("abcd")->Size(20)->Width(100)->Layout(*ctx);
  w->Calculate(800, 600);
  EXPECT_EQ(w->Frame.W, 100);
  EXPECT_EQ(w->Frame.H, 20);
}

TEST(TextNode, CaptionColourAtLayoutSizeAtBuild) {
  const std::string before = theme::ActiveName();
  ASSERT_TRUE(theme::Use("zelk-dark"));
  NodePtr caption = Caption("note");  // size fixed now
  const float builtSize = caption->spec.fontSize;
  ASSERT_TRUE(theme::Use("zelk-light"));
  // The builder hands back the node made under the dark theme. Calling Caption in here would take
  // the size from the light theme and hide the difference being tested.
  uitest::Driver d([&](Ctx&) { return Column(caption); });
  d.Frame();
  const uitest::DrawnText* t = d.FindText("note");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->colour, theme::Current()->ForegroundMuted);
  EXPECT_EQ(t->size, builtSize);
  theme::Use(before);
}

TEST(TextNode, EllipsisShrinksWithItsContainer) {
  uitest::Driver d([](Ctx&) {
    // Shrink(0) holds the empty column at 40, so the label alone has to give way.
    return Row(Text("a long label")->Ellipsis(EllipsisEnd), Column()->Width(40)->Shrink(0))
        ->Width(100)
        ->Align(layout::Align::Start);
  });
  d.Frame();
  // 100 wide, 40 taken by the fixed box: 60 points for the label, "a lon…".
  ASSERT_FALSE(d.Texts().empty());
  EXPECT_EQ(d.Texts()[0].text, "a lon…");
  // Without an ellipsis mode the label is drawn whole, though its 12 runes need 120 points in a
  // row of 100.
  uitest::Driver full(
      [](Ctx&) { return Row(Text("a long label"), Column()->Width(40))->Width(100); });
  full.Frame();
  EXPECT_NE(full.FindText("a long label"), nullptr);
}

TEST(TextNode, EnvironmentColourAndSizeApplyUnlessTheNodeSetsItsOwn) {
  uitest::Driver d([](Ctx& ctx) {
    Env over;
    over.hasColor = true;
    over.textColor = {1, 0, 0, 1};
    over.hasSize = true;
    over.fontSize = 18;
    // Both texts are laid out by hand between push and pop, because the environment is read during
    // layout; Raw then carries the finished elements into the tree.
    Env saved = ctx.pushEnv(over);
    layout::ElementPtr a = Text("inherits")->Layout(ctx);
    layout::ElementPtr b = Caption("own")->Layout(ctx);
    ctx.popEnv(saved);
    return Column(Raw(a), Raw(b));
  });
  d.Frame();
  const uitest::DrawnText* a = d.FindText("inherits");
  const uitest::DrawnText* b = d.FindText("own");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->colour, (render::Color{1, 0, 0, 1}));
  EXPECT_EQ(a->size, 18);
  EXPECT_EQ(b->colour, theme::Current()->ForegroundMuted);
  EXPECT_EQ(b->size, theme::Current()->Typography.Caption.Size);
}

}  // namespace
}  // namespace zelk::ui
