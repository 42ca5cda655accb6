#include "zelk/ui/core/node.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "zelk/icons/builtin.hpp"
#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/layout/paint.hpp"
#include "zelk/render/atlas.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/build.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"

namespace zelk::ui {
namespace {

using layout::ElementPtr;
using render::Rect;

// A view that gives a fixed-size element, or nothing.
struct Fixed : View {
  Fixed(float w, float h) : w(w), h(h) {}
  ElementPtr Layout(Ctx&) override {
    if (w < 0) return nullptr;
    return layout::New(layout::Box().Size(w, h));
  }
  float w, h;
};
ViewPtr fixed(float w, float h) { return std::make_shared<Fixed>(w, h); }
ViewPtr nothing() { return fixed(-1, 0); }

class NodeTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx->BeginFrame(&mouse, &keyboard, 800, 600); }
  // The node laid out alone at the size, as a frame's root.
  ElementPtr lay(const NodePtr& n, float w = 400, float h = 300) {
    ElementPtr e = n->Layout(*ctx);
    e->Calculate(w, h);
    return e;
  }
  input::Mouse mouse;
  input::Keyboard keyboard;
  std::unique_ptr<Ctx> ctx = Ctx::New(nullptr, nullptr, nullptr);
};

TEST_F(NodeTest, SizingBuildersFollowTheKind) {
  NodePtr text = std::make_shared<Node>(KindText);
  text->Size(14)->Weight(700);
  EXPECT_TRUE(text->spec.hasFontSize);
  EXPECT_EQ(text->spec.fontSize, 14);
  EXPECT_FALSE(text->spec.hasW);
  EXPECT_EQ(text->spec.fontWeight, 700);

  NodePtr button = std::make_shared<Node>(KindButton);
  button->Size(14)->Weight(700);
  EXPECT_EQ(button->spec.width, 14);
  EXPECT_EQ(button->spec.height, 14);
  EXPECT_FALSE(button->spec.hasFontSize);
  EXPECT_FALSE(button->spec.hasFontWeight);

  NodePtr tall = Column()->Height(30);
  EXPECT_TRUE(tall->spec.hasMinH);
  EXPECT_EQ(tall->spec.minH, 30);
  NodePtr framed = Column()->Frame(100, 30);
  EXPECT_FALSE(framed->spec.hasMinH);
  EXPECT_EQ(lay(framed)->Frame, (Rect{0, 0, 100, 30}));

  NodePtr padded = Column()->PaddingLeft(6);
  EXPECT_EQ(padded->spec.pad, (layout::Edges{0, 0, 0, 6}));
  EXPECT_TRUE(padded->spec.hasPad);
  EXPECT_EQ(Column()->Padding(8)->PaddingTop(0)->spec.pad, (layout::Edges{0, 8, 8, 8}));

  int which = 0;
  NodePtr label = std::make_shared<Node>(KindEditableLabel);
  label->OnSubmit([&](const std::string&) { which = 1; })->OnSave([&](const std::string&) {
    which = 2;
  });
  label->onSubmit("x");
  EXPECT_EQ(which, 2);

  // Decoration merges: the later border side wins, one colour for all sides.
  NodePtr box = Column()->Border(TokenBorder, 1)->BorderTop(TokenAccent, 2);
  EXPECT_EQ(box->spec.borderW, (layout::Edges{2, 1, 1, 1}));
  EXPECT_EQ(box->spec.border.token, TokenAccent);
}

TEST_F(NodeTest, FloatPlacesFromTheCorner) {
  struct Case {
    int64_t corner;
    Rect want;  // in a 400 x 300 parent, a 50 x 20 child, dx 8, dy 4
  };
  const std::vector<Case> cases = {
      {0, {8, 4, 50, 20}},     {1, {342, 4, 50, 20}}, {2, {8, 276, 50, 20}},
      {3, {342, 276, 50, 20}}, {9, {8, 4, 50, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.corner);
    NodePtr child = Column()->Frame(50, 20)->Float(c.corner, 8, 4);
    ElementPtr root = lay(Column(child));
    EXPECT_EQ(root->Children[0]->Frame, c.want);
  }
  ElementPtr e = Column()->Float(3, 10, 10)->Layout(*ctx);
  EXPECT_EQ(e->Style.Pos, layout::Position::Absolute);
  EXPECT_EQ(e->Style.Right, 10);
  EXPECT_EQ(e->Style.Bottom, 10);
  EXPECT_TRUE(layout::IsUnset(e->Style.Left));
  EXPECT_TRUE(layout::IsUnset(e->Style.Top));
}

TEST_F(NodeTest, StructuralKinds) {
  // A row centres a short child; Align(Start) puts it at the top.
  ElementPtr row = lay(Column(Row(fixed(10, 10), fixed(10, 40))))->Children[0];
  EXPECT_EQ(row->Children[0]->Frame.Y, 15);
  ElementPtr top =
      lay(Column(Row(fixed(10, 10), fixed(10, 40))->Align(layout::Align::Start)))->Children[0];
  EXPECT_EQ(top->Children[0]->Frame.Y, 0);

  // Three equal columns, two rows as high as their content.
  ElementPtr grid =
      lay(Grid(3, {fixed(10, 10), fixed(10, 30), fixed(10, 10), fixed(10, 20), fixed(10, 5)}), 300,
          300);
  ASSERT_EQ(grid->Children.size(), 5u);
  EXPECT_EQ(grid->Children[1]->Frame.X, 100);
  EXPECT_EQ(grid->Children[2]->Frame.X, 200);
  EXPECT_EQ(grid->Children[3]->Frame.X, 0);
  EXPECT_EQ(grid->Children[3]->Frame.Y, 30);
  EXPECT_EQ(grid->Children[4]->Frame.Y, 30);

  EXPECT_TRUE(lay(Center(nothing()))->Children.empty());
  ElementPtr centred = lay(Center(fixed(20, 10)), 100, 50);
  EXPECT_EQ(centred->Children[0]->Frame, (Rect{40, 20, 20, 10}));

  // ViewOf around nothing: an empty element without the node's padding.
  ElementPtr empty = ViewOf(nothing())->Padding(9)->Layout(*ctx);
  EXPECT_EQ(empty->Style.Padding, layout::Edges{});
  ElementPtr wrapped = ViewOf(fixed(10, 10))->Padding(9)->Background(TokenAccent)->Layout(*ctx);
  EXPECT_EQ(wrapped->Style.Padding, (layout::Edges{9, 9, 9, 9}));
  EXPECT_EQ(wrapped->Style.BgColor, theme::Current()->Accent);

  // Raw keeps its own background, takes the layout part of its `Spec`.
  const render::Color own{0.5f, 0, 0, 1};
  ElementPtr raw = layout::New(layout::Box().Background(own));
  ElementPtr got = Raw(raw)->Background(TokenAccent)->Width(33)->Layout(*ctx);
  EXPECT_EQ(got, raw);
  EXPECT_EQ(got->Style.BgColor, own);
  EXPECT_EQ(got->Style.Width, 33);

  // A rule takes its colour, never a spec background; a spacer grows.
  const render::Color line{0, 1, 0, 1};
  ElementPtr rule = HLine(1, line)->Background(TokenAccent)->Layout(*ctx);
  EXPECT_EQ(rule->Style.BgColor, line);
  EXPECT_EQ(rule->Style.Height, 1);
  EXPECT_EQ(VLine(2, line)->Layout(*ctx)->Style.Width, 2);
  EXPECT_EQ(Spacer()->Layout(*ctx)->Style.Grow, 1);

  // Kinds without a layout lay out as an empty element; an absent node too.
  EXPECT_NE(std::make_shared<Node>(KindSlider)->Layout(*ctx), nullptr);
  EXPECT_NE(std::make_shared<Node>(77)->Layout(*ctx), nullptr);
  EXPECT_NE(ui::Layout(nullptr, *ctx), nullptr);
  EXPECT_EQ(layoutViews(*ctx, {nullptr, nothing(), fixed(1, 1)}).size(), 1u);
}

TEST_F(NodeTest, RegisteredKindsLayOutThroughTheRegistry) {
  RegisterKindLayout(KindBadge, [](Node& n, Ctx&) {
    return layout::New(layout::Box().Size(static_cast<float>(n.text.size()), 7));
  });
  auto badge = std::make_shared<Node>(KindBadge);
  badge->text = "four";
  EXPECT_EQ(lay(badge)->Frame, (Rect{0, 0, 4, 7}));
  RegisterKindLayout(KindBadge, layoutBadge);  // the real one, for the tests that follow
}

TEST_F(NodeTest, IconNodeSizeAndPaint) {
  const float sm = theme::Current()->Metrics.IconSizeSM;
  ElementPtr e = lay(Column(Icon(icons::Activity, 0, {1, 1, 1, 1})->Padding(4)));
  const Rect f = e->Children[0]->Frame;
  EXPECT_EQ(f.W, 8 + sm);
  EXPECT_EQ(f.H, 8 + sm);

  // The icon is drawn 4 points in on every side: compare with the sheet's own call.
  render::FontAtlas atlas(1);
  render::SpriteSheet sheet(&atlas);
  SetFrameResources(nullptr, &sheet, nullptr);
  render::DrawList got, want;
  layout::Paint(*e, got, nullptr);
  sheet.Draw(want, icons::Activity, f.X + 4, f.Y + 4, sm, sm, {1, 1, 1, 1});
  EXPECT_FALSE(got.Vertices.empty());
  ASSERT_EQ(got.Vertices.size(), want.Vertices.size());
  for (size_t i = 0; i < got.Vertices.size(); i++) {
    EXPECT_EQ(got.Vertices[i].Pos, want.Vertices[i].Pos) << i;
  }
  SetFrameResources(nullptr, nullptr, nullptr);
  render::DrawList none;
  layout::Paint(*e, none, nullptr);
  EXPECT_TRUE(none.Vertices.empty());
}

TEST_F(NodeTest, TooltipIdsComeAfterTheContent) {
  auto tipText = [&](const std::string& id) {
    auto t = ctx->peekWidget<tooltipState>(id + "#tip");
    return t ? t->text : std::string("<none>");
  };
  NodePtr a = std::make_shared<Node>(KindText);
  a->Tooltip("first");
  NodePtr b = std::make_shared<Node>(KindText);
  b->Tooltip("second")->Reveal(false);  // only icon buttons honour Reveal
  NodePtr outer = Column(a, b)->Tooltip("outer");
  outer->Layout(*ctx);
  EXPECT_EQ(tipText("node-1"), "first");
  EXPECT_EQ(tipText("node-2"), "second");
  EXPECT_EQ(tipText("node-3"), "outer");
  NodePtr named = Column()->Tooltip("named");
  named->id = "save";
  named->Layout(*ctx);
  EXPECT_EQ(tipText("save"), "named");
}

TEST_F(NodeTest, IconButtonTooltipSuppressedByItsOpenMenuOrHidden) {
  auto button = std::make_shared<Node>(KindIconButton);
  button->id = "more";
  button->Tooltip("More")->Menu({MenuItem{"Copy"}});
  // A tooltip shown from an earlier frame.
  auto tip = ctx->Widget<tooltipState>("more#tip", [] { return std::make_shared<tooltipState>(); });
  tip->hovered = tip->visible = true;
  auto dd =
      ctx->Widget<dropdownState>("more-menu", [] { return std::make_shared<dropdownState>(); });
  dd->menu = NewMenu({}, 0);
  dd->menu->Open = true;
  button->Layout(*ctx);
  EXPECT_FALSE(tip->visible);
  EXPECT_FALSE(tip->hovered);
  EXPECT_TRUE(tip->text.empty());  // nothing attached

  dd->menu->Open = false;
  button->Layout(*ctx);
  EXPECT_EQ(tip->text, "More");

  tip->visible = true;
  tip->text.clear();
  button->Reveal(false)->Layout(*ctx);
  EXPECT_FALSE(tip->visible);
  EXPECT_TRUE(tip->text.empty());
}

TEST_F(NodeTest, EllipsisOnlyOnTextAndEditableLabels) {
  auto text = std::make_shared<Node>(KindText);
  auto label = std::make_shared<Node>(KindEditableLabel);
  auto button = std::make_shared<Node>(KindButton);
  EXPECT_EQ(text->Ellipsis(EllipsisMiddle)->ellipsis, EllipsisMiddle);
  EXPECT_EQ(label->Ellipsis(EllipsisEnd)->ellipsis, EllipsisEnd);
  EXPECT_EQ(button->Ellipsis(EllipsisEnd)->ellipsis, EllipsisNone);
}

TEST(Responsive, BuildsForTheWidthOfThePreviousFrame) {
  auto ctx = Ctx::New(nullptr, nullptr, nullptr);
  input::Mouse m;
  input::Keyboard k;
  std::vector<float> builtFor;
  ViewPtr view = Responsive("r", [&](float w) -> ViewPtr {
    builtFor.push_back(w);
    return Column();
  });
  auto frame = [&](float width) {
    ElementPtr root = BuildFrame(
        *ctx, [&](Ctx&) { return view; }, &m, &k, width, 100);
    ctx->EndFrame();
    return root;
  };
  frame(300);  // built for 0, learns 300
  frame(300);
  ctx->ClearNeedsPaint();
  frame(300);
  EXPECT_FALSE(ctx->NeedsPaint());  // a steady width asks for nothing
  frame(420);
  frame(420);
  EXPECT_EQ(builtFor, (std::vector<float>{0, 300, 300, 300, 420}));
  EXPECT_TRUE(ctx->NeedsPaint());
}

TEST(Responsive, ANaNWidthTwiceInARowIsNoChange) {
  const float nan = std::nanf("");
  EXPECT_FALSE(responsiveWidthChanged(nan, nan));
  EXPECT_TRUE(responsiveWidthChanged(0, nan));
  EXPECT_TRUE(responsiveWidthChanged(nan, 300));
  EXPECT_TRUE(responsiveWidthChanged(300, 420));
  EXPECT_FALSE(responsiveWidthChanged(420, 420));
}

}  // namespace
}  // namespace zelk::ui
