#include "ui/pages/proxy.hpp"

#include <gtest/gtest.h>

#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/node.hpp"
#include "zelk/ui/text.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::pages {
namespace {

namespace zui = zelk::ui;
using zelk::uitest::Driver;

TEST(ProxyPageBlocks, EmptyMessageCentresMutedTextUnderItsTitle) {
  const auto& th = *zelk::theme::Current();
  Driver d([&](zui::Ctx&) {
    return emptyMessage(th, zelk::icons::Radar, "Waiting for traffic", "Point an app here.");
  });
  d.Frame();
  const auto* title = d.FindText("Waiting for traffic");
  const auto* text = d.FindText("Point an app here.");
  ASSERT_NE(title, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->colour, th.ForegroundMuted);
  EXPECT_GT(text->top, title->top);
  // Centred in the 800-point frame: the title's middle sits on the frame's middle.
  EXPECT_NEAR(title->x + 10.0f * 19 / 2, 400.0f, 1.0f);
  EXPECT_GT(title->top, 200.0f);
}

TEST(ProxyPageBlocks, PaneCardHoldsItsViewsInsideADottedBorder) {
  const auto& th = *zelk::theme::Current();
  Driver d([&](zui::Ctx&) {
    return zui::Column(paneCard(th, {zui::Text("first"), zui::Text("second")}))->Grow(1);
  });
  d.Frame();
  const auto* a = d.FindText("first");
  const auto* b = d.FindText("second");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_LT(a->top, b->top);
  // Margin and padding put the first text inside the card's corner.
  EXPECT_GE(a->x, th.Spacing.XS + th.Spacing.S);
}

}  // namespace
}  // namespace tavlen::pages
