#include "zelk/ui/core/input_group.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "zelk/render/draw_list.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using uitest::Driver;

const theme::Theme& th() { return *theme::Current(); }

TEST(InputGroup, CornersFollowThePlace) {
  const float r = 4;
  EXPECT_EQ(corners({true, true, false}, r), (render::Corners{r, 0, 0, r}));
  EXPECT_EQ(corners({true, false, false}, r), (render::Corners{0, 0, 0, 0}));
  EXPECT_EQ(corners({true, false, true}, r), (render::Corners{0, r, r, 0}));
  EXPECT_EQ(corners({true, true, true}, r), (render::Corners{r, r, r, r}));
  render::DrawList dl;
  paintJoinedFill(dl, {true, true, true}, 0, 0, 10, 10, render::Color{}, r);
  EXPECT_TRUE(dl.Vertices.empty());
  paintJoinedFill(dl, {true, true, true}, 0, 0, 10, 10, th().Accent, r);
  EXPECT_FALSE(dl.Vertices.empty());
}

// The vertical bars in the border colour as high as the group: the dividers. Triangles are
// read one by one (a quad is two), since neighbouring shapes of one colour merge.
int dividers(const Driver& d, float groupH) {
  const render::DrawList& dl = d.DrawList();
  int tris = 0;
  for (size_t i = 0; i + 2 < dl.Indices.size(); i += 3) {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    bool border = true;
    for (size_t k = 0; k < 3; k++) {
      const render::Vertex& v = dl.Vertices[dl.Indices[i + k]];
      x0 = std::min(x0, v.Pos[0]);
      x1 = std::max(x1, v.Pos[0]);
      y0 = std::min(y0, v.Pos[1]);
      y1 = std::max(y1, v.Pos[1]);
      border = border && v.Col == th().Border && v.UV[0] < 0;
    }
    if (border && x1 - x0 == th().Stroke.Thin && y1 - y0 == groupH) tris++;
  }
  return tris / 2;
}

TEST(InputGroup, DividersOutlineAndMembers) {
  Driver three([](Ctx&) -> ViewPtr {
    return Row(InputGroup("g", {Button("a", "A"), Button("b", "B"), Button("c", "C")}))
        ->Padding(10);
  });
  three.Frame();
  const render::Rect g = three.Root()->Children[0]->Frame;
  EXPECT_EQ(g.H, th().Metrics.ControlHeight);
  EXPECT_EQ(dividers(three, g.H), 2);
  // The members paint no border of their own: the only border-coloured strokes are the group's.
  Driver one([](Ctx&) -> ViewPtr { return Row(InputGroup("g", {Button("a", "A")}))->Padding(10); });
  one.Frame();
  EXPECT_EQ(dividers(one, one.Root()->Children[0]->Frame.H), 0);
  // Children that give nothing: the outline alone.
  Driver none([](Ctx&) -> ViewPtr {
    return Row(InputGroup("g", {nullptr, ViewPtr{}}))->Padding(10)->Width(200);
  });
  none.Frame();
  EXPECT_FALSE(none.Shapes().empty());
  EXPECT_EQ(none.Texts().size(), 0u);
}

// A view that records the join it was laid out with.
struct Probe : View {
  explicit Probe(joined* out) : out(out) {}
  layout::ElementPtr Layout(Ctx& ctx) override {
    *out = ctx.env().joined;
    return nullptr;
  }
  joined* out;
};

TEST(InputGroup, JoinFlagsFollowTheListAndAreRestored) {
  joined a, b, c, after;
  Driver d([&](Ctx&) -> ViewPtr {
    return Column(InputGroup("g", {std::make_shared<Probe>(&a), nullptr,
                                   std::make_shared<Probe>(&b), std::make_shared<Probe>(&c)}),
                  std::make_shared<Probe>(&after));
  });
  d.Frame();
  EXPECT_TRUE(a.in && a.first && !a.last);
  EXPECT_TRUE(b.in && !b.first && !b.last);
  EXPECT_TRUE(c.in && !c.first && c.last);
  EXPECT_FALSE(after.in || after.first || after.last);
}

// The outline's colour and width: the stroke covering the whole group.
render::Color outlineColour(const Driver& d, const render::Rect& g) {
  render::Color c{};
  for (const uitest::Shape& s : d.Shapes()) {
    if (s.colour == th().FocusRing && s.bounds.W >= g.W - 0.5f) c = s.colour;
  }
  return c;
}

TEST(InputGroup, FocusedMemberTurnsTheOutline) {
  Driver d([](Ctx&) -> ViewPtr {
    return Column(InputGroup("g", {Button("a", "A"), Button("b", "B")}), Button("out", "Out"))
        ->Padding(10);
  });
  d.Frame();
  const render::Rect g = d.Root()->Children[0]->Frame;
  EXPECT_FALSE(outlineColour(d, g) == th().FocusRing);
  d.Click(g.X + 3, g.Y + 3);
  EXPECT_TRUE(d.State<buttonState>("a")->focused);
  EXPECT_TRUE(outlineColour(d, g) == th().FocusRing);
  // Focused by the mouse: the group shows it, the member draws no ring of its own.
  const render::Rect out = d.Root()->Children[1]->Frame;
  d.Click(out.X + 3, out.Y + 3);
  EXPECT_FALSE(outlineColour(d, g) == th().FocusRing);
  // By the keyboard, still no ring of the member's: the only focus-coloured stroke is the group's.
  d.Key(input::Key::Tab, input::kModShift);
  ASSERT_TRUE(d.State<buttonState>("b")->focused);
  for (const uitest::Shape& s : d.Shapes()) {
    if (s.colour == th().FocusRing) {
      EXPECT_GE(s.bounds.X, g.X - 0.01f);
      EXPECT_LE(s.bounds.X + s.bounds.W, g.X + g.W + 0.01f);
    }
  }
}

}  // namespace
}  // namespace zelk::ui
