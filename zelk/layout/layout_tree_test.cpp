/*
 * Lays out one nested tree once at 800 by 600 and compares frames exactly with literal rectangles.
 * The elements are built from the leaves up and their handles kept, so the frames can be read
 * after Calculate. Expected positions are relative to the window, not to the parent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelk/layout/element.hpp"

namespace zelk::layout {
namespace {

// A window of every kind: a header row, a body row with a sidebar of wrapped chips and a form
// grid holding a stack, a toast placed by insets and an overlay.
TEST(LayoutTree, NestedTreeMixingEveryKind) {
  const Style row = Box().Direction(FlexDirection::Row);

  // Of the 764 points inside the header's padding, logo and button take 104, which leaves the
  // spacer 660.
  ElementPtr logo = New(Box().Size(24, 24));
  ElementPtr spacer = New(Box().FlexGrow(1));
  ElementPtr button = New(Box().Size(80, 28));
  ElementPtr header =
      New(row.H(40).AlignItems(Align::Center).PaddingXY(8, 0), {logo, spacer, button});

  // Three chips fill a line exactly, 3 * 60 + 2 * 6 = 192, the sidebar's width inside its padding;
  // the fourth wraps to y 64 + 20 + 6 = 90.
  std::vector<ElementPtr> chips;
  for (int i = 0; i < 5; ++i) chips.push_back(New(Box().Size(60, 20)));
  ElementPtr chipRow = New(row.FlexWrap(Wrap::Lines).Gap(6), chips);
  ElementPtr sidebar = New(Box().W(200).PaddingAll(4), {chipRow});

  // The tallest cell sets each row's height, so rows start at 60, 100 and 140, and label 2 is
  // centred at 100 + (30 - 24) / 2 = 103.
  ElementPtr label1 = New(Box().H(24));
  ElementPtr field1 = New(Box().H(30));
  ElementPtr label2 = New(Box().H(24).AlignSelf(Align::Center));
  ElementPtr field2 = New(Box().H(30));
  ElementPtr badge = New(Box().Size(40, 16));
  ElementPtr panel = New(Box().Display(Display::Stack).H(50).Col(0, 2), {badge});
  ElementPtr form = New(Box()
                            .Display(Display::Grid)
                            .GridCols({{TrackKind::Fixed, 100}, {TrackKind::Fraction, 1}})
                            .GridAutoRows({TrackKind::Content, 0})
                            .Gap(10)
                            .FlexGrow(1),
                        {label1, field1, label2, field2, panel});
  ElementPtr body = New(row.FlexGrow(1).Gap(10), {sidebar, form});

  // Insets count from the root's padded box, whose right edge is 790: 790 - 10 - 120 = 660.
  ElementPtr toast = New(Box().AbsRight(10).AbsBottom(10).Size(120, 30));
  // The set size is not applied: the expected frame is empty, at the root's content origin.
  ElementPtr overlay = New(Box().Size(300, 200));
  overlay->Overlay = true;

  ElementPtr root = New(Box().PaddingAll(10).Gap(10), {header, body, toast, overlay});
  root->Calculate(800, 600);

  struct Want {
    std::string name;
    ElementPtr e;
    render::Rect frame;
  };
  const std::vector<Want> wants = {
      {"root", root, {0, 0, 800, 600}},         {"header", header, {10, 10, 780, 40}},
      {"logo", logo, {18, 18, 24, 24}},         {"spacer", spacer, {42, 30, 660, 0}},
      {"button", button, {702, 16, 80, 28}},    {"body", body, {10, 60, 780, 530}},
      {"sidebar", sidebar, {10, 60, 200, 530}}, {"chip row", chipRow, {14, 64, 192, 46}},
      {"chip 0", chips[0], {14, 64, 60, 20}},   {"chip 2", chips[2], {146, 64, 60, 20}},
      {"chip 3", chips[3], {14, 90, 60, 20}},   {"chip 4", chips[4], {80, 90, 60, 20}},
      {"form", form, {220, 60, 570, 530}},      {"label 1", label1, {220, 60, 100, 24}},
      {"field 1", field1, {330, 60, 460, 30}},  {"label 2", label2, {220, 103, 100, 24}},
      {"field 2", field2, {330, 100, 460, 30}}, {"panel", panel, {220, 140, 570, 50}},
      {"badge", badge, {485, 157, 40, 16}},     {"toast", toast, {660, 550, 120, 30}},
      {"overlay", overlay, {10, 10, 0, 0}},
  };
  for (const Want& w : wants) EXPECT_EQ(w.e->Frame, w.frame) << w.name;
}

}  // namespace
}  // namespace zelk::layout
