#include "zelk/layout/paint.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelk/input/mouse.hpp"
#include "zelk/render/draw_list.hpp"

namespace zelk::layout {
namespace {

using render::Rect;

// An element at a fixed frame whose paint draws one rectangle and records its name, and whose
// handler records its name and the pointer it saw.
struct Log {
  std::vector<std::string> painted;
  std::vector<std::string> handled;
  std::vector<Rect> clips;  // the clip each paint drew under
};

ElementPtr el(Log& log, std::string name, Rect frame, std::vector<ElementPtr> children = {}) {
  ElementPtr e = New(Box(), std::move(children));
  e->Frame = frame;
  e->Paint = [&log, name, frame](render::DrawList& dl, shape::TextEngine*) {
    log.painted.push_back(name);
    dl.AddRect(frame.X, frame.Y, frame.W, frame.H, {1, 1, 1, 1});
    log.clips.push_back(dl.Commands.back().Clip);
  };
  e->OnMouse = [&log, name](Element&, input::Mouse&) { log.handled.push_back(name); };
  return e;
}

void consumeIn(const ElementPtr& e, Log& log, const std::string& name) {
  e->OnMouse = [&log, name](Element&, input::Mouse& m) {
    log.handled.push_back(name);
    m.Consumed = true;
  };
}

TEST(PaintDispatch, OverlayRootsFormALayerAboveTheBaseTree) {
  Log log;
  ElementPtr a = el(log, "A", {0, 0, 50, 50});
  ElementPtr b = el(log, "B", {0, 0, 50, 50});
  ElementPtr nested = el(log, "A.nested", {0, 0, 10, 10});
  nested->Overlay = true;
  ElementPtr aChild = el(log, "A.child", {0, 0, 10, 10});
  a->Children = {nested, aChild};
  a->Overlay = b->Overlay = true;
  ElementPtr base = el(log, "base", {0, 0, 100, 100});
  ElementPtr root = el(log, "root", {0, 0, 100, 100}, {a, base, el(log, "wrap", {}, {b})});

  render::DrawList dl;
  Paint(*root, dl, nullptr);
  EXPECT_EQ(log.painted,
            (std::vector<std::string>{"root", "base", "wrap", "A", "A.nested", "A.child", "B"}));

  input::Mouse m;
  m.SetPos(5, 5);
  Dispatch(*root, &m);
  EXPECT_EQ(log.handled,
            (std::vector<std::string>{"B", "A.child", "A.nested", "A", "wrap", "base", "root"}));

  log.handled.clear();
  consumeIn(b, log, "B");
  Dispatch(*root, &m);
  EXPECT_EQ(log.handled, std::vector<std::string>{"B"});

  // A record that arrives consumed reaches nobody.
  log.handled.clear();
  Dispatch(*root, &m);
  EXPECT_TRUE(log.handled.empty());
  Dispatch(*root, nullptr);
}

TEST(PaintDispatch, LastChildFirstAndTheContainerAfterItsChildren) {
  Log log;
  ElementPtr first = el(log, "first", {0, 0, 10, 10});
  ElementPtr last = el(log, "last", {0, 0, 10, 10});
  ElementPtr box = el(log, "box", {0, 0, 10, 10}, {first, el(log, "mid", {}, {last})});
  input::Mouse m;
  Dispatch(*box, &m);
  EXPECT_EQ(log.handled, (std::vector<std::string>{"last", "mid", "first", "box"}));

  log.handled.clear();
  consumeIn(last, log, "last");
  Dispatch(*box, &m);
  EXPECT_EQ(log.handled, std::vector<std::string>{"last"});
  EXPECT_TRUE(m.Consumed);
}

TEST(PaintDispatch, OverlayInsideAClippingContainerPaintsWithoutItsClip) {
  Log log;
  ElementPtr pop = el(log, "pop", {80, 80, 100, 100});
  pop->Overlay = true;
  ElementPtr inside = el(log, "inside", {0, 0, 200, 200});
  ElementPtr scroller = el(log, "scroller", {0, 0, 100, 100}, {inside, pop});
  scroller->Clip = true;
  ElementPtr root = el(log, "root", {0, 0, 400, 400}, {scroller});
  render::DrawList dl;
  Paint(*root, dl, nullptr);
  ASSERT_EQ(log.painted, (std::vector<std::string>{"root", "scroller", "inside", "pop"}));
  EXPECT_EQ(log.clips[2], (Rect{0, 0, 100, 100}));
  EXPECT_EQ(log.clips[3], render::kNoClip);
}

TEST(PaintDispatch, ChildrenOfAClipThePointerLeftSeeACopyFarAway) {
  struct Seen {
    float x = 0, y = 0;
    bool pressed = false, rightPressed = false, released = false;
    float scroll = 0;
    int calls = 0;
  };
  struct Case {
    const char* name;
    float x;
    bool leftHeld;
    bool childGetsCopy;  // else the child sees the real record
    bool childCalled;
  };
  const std::vector<Case> cases = {
      {"pointer outside", 150, false, true, true},
      {"pointer on the right edge counts as inside", 100, false, false, true},
      {"drag that left the element reaches no child", 150, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen child, own;
    ElementPtr kid = New(Box());
    kid->OnMouse = [&](Element&, input::Mouse& m) {
      child = {m.X, m.Y, m.Pressed, m.RightPressed, m.Released, m.ScrollY, child.calls + 1};
      m.Consumed = c.childGetsCopy;  // never reaches the real record
      m.ScrollY = 0;
    };
    ElementPtr clip = New(Box(), {kid});
    clip->Frame = {0, 0, 100, 100};
    clip->Clip = true;
    clip->OnMouse = [&](Element&, input::Mouse& m) {
      own = {m.X, m.Y, m.Pressed, m.RightPressed, m.Released, m.ScrollY, own.calls + 1};
    };
    input::Mouse m;
    m.SetPos(c.x, 50);
    if (c.leftHeld) {
      m.SetButton(true);
    } else {
      m.SetButton(true);
      m.SetButton(false);  // pressed and released in one wait
      m.SetRightButton(true);
      m.SetRightButton(false);
    }
    m.AddScroll(2);
    Dispatch(*clip, &m);
    EXPECT_EQ(own.calls, 1);
    EXPECT_EQ(child.calls, c.childCalled ? 1 : 0);
    if (c.childCalled && !c.childGetsCopy) EXPECT_EQ(child.x, c.x);
    if (c.childGetsCopy) {
      EXPECT_EQ(child.x, -1'000'000);
      EXPECT_EQ(child.y, -1'000'000);
      EXPECT_FALSE(child.pressed);
      EXPECT_FALSE(child.rightPressed);
      EXPECT_TRUE(child.released);
      EXPECT_EQ(child.scroll, 0);
      // The element itself gets the real record, untouched by what the children did.
      EXPECT_EQ(own.x, c.x);
      EXPECT_TRUE(own.pressed);
      EXPECT_EQ(own.scroll, 2);
      EXPECT_FALSE(m.Consumed);
      EXPECT_EQ(m.ScrollY, 2);
    }
  }
}

TEST(PaintDispatch, VisibleBorderClipsAChildThatReachesBeyondIt) {
  struct Case {
    const char* name;
    float alpha;
    float childW;
    Rect wantClip;
  };
  const std::vector<Case> cases = {
      {"wider child", 1, 100, {11, 11, 98, 48}},
      {"transparent border", 0, 100, render::kNoClip},
      {"child that fits", 1, 98, render::kNoClip},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    ElementPtr kid = el(log, "kid", {11, 11, c.childW, 10});
    ElementPtr box = New(Box().Border({1, 0, 0, c.alpha}, 1, 0), {kid});
    box->Frame = {10, 10, 100, 50};
    render::DrawList dl;
    Paint(*box, dl, nullptr);
    ASSERT_EQ(log.clips.size(), 1u);
    EXPECT_EQ(log.clips[0], c.wantClip);
  }
}

TEST(PaintDispatch, DecorationCallsPaintBoxOnlyWhenSomethingShows) {
  const render::Color red{1, 0, 0, 1};
  ElementPtr e = New(Box());
  e->Frame = {1, 2, 30, 40};
  EXPECT_FALSE(detail::Decoration(*e).has_value());

  e->Style = Box().CornerRadius(6);
  auto p = detail::Decoration(*e);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->Box, e->Frame);
  EXPECT_EQ(p->Radii, (render::Corners{6, 6, 6, 6}));
  EXPECT_EQ(p->Widths, render::BorderEdges{});
  EXPECT_EQ(p->Fill, render::Color{});
  EXPECT_EQ(p->Border, render::Color{});

  // A border of alpha 0 is not visible: no widths, no colour; the background stays.
  e->Style = Box().Background({0, 0, 1, 1}).Border({1, 0, 0, 0}, 2, 0);
  p = detail::Decoration(*e);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->Widths, render::BorderEdges{});
  EXPECT_EQ(p->Fill, (render::Color{0, 0, 1, 1}));
  EXPECT_EQ(p->Border, render::Color{});

  // Per-edge widths win over the uniform one; a background of alpha 0 is passed as all zero.
  e->Style = Box().Background({0, 0, 1, 0}).Border(red, 2, 0);
  e->Style.BorderWidths = {0, 0, 3, 0};
  e->Style.BorderStyle = render::BorderStyle::Dashed;
  p = detail::Decoration(*e);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->Widths, (render::BorderEdges{0, 0, 3, 0}));
  EXPECT_EQ(p->Border, red);
  EXPECT_EQ(p->Fill, render::Color{});
  EXPECT_EQ(p->Style, render::BorderStyle::Dashed);

  render::DrawList dl;
  Paint(*e, dl, nullptr);
  EXPECT_FALSE(dl.Vertices.empty());
}

// Subtrees that cannot reach the clip add nothing to the draw list, yet their paint functions
// still run. Each element fills its frame with a colour of its own (the red channel is its
// number), so the recorded vertices tell which elements were drawn.
TEST(PaintDispatch, SubtreesOutsideTheClipAddNothingButStillRunTheirPaint) {
  std::vector<std::string> names;
  std::vector<std::string> ran;
  auto box = [&](std::string name, Rect frame, std::vector<ElementPtr> children = {}) {
    ElementPtr e = New(Box(), std::move(children));
    e->Frame = frame;
    names.push_back(name);
    const auto id = static_cast<float>(names.size());
    e->Paint = [&ran, name, frame, id](render::DrawList& dl, shape::TextEngine*) {
      ran.push_back(name);
      dl.AddRect(frame.X, frame.Y, frame.W, frame.H, {id, 0, 0, 1});
    };
    return e;
  };
  auto drawn = [&](const render::DrawList& dl) {
    std::vector<std::string> out;
    for (size_t i = 0; i < dl.Vertices.size(); i += 4) {
      out.push_back(names[static_cast<size_t>(dl.Vertices[i].Col.R) - 1]);
    }
    return out;
  };

  // A scroller showing {100, 100, 200, 200}; the children stand where scrolled content would.
  ElementPtr pop = box("pop", {10, 10, 30, 30});
  pop->Overlay = true;
  ElementPtr nested =
      box("nested", {250, 100, 500, 200},
          {box("nested shown", {260, 120, 20, 20}), box("nested beyond", {400, 120, 50, 50})});
  nested->Clip = true;
  ElementPtr content = box(
      "content", {100, 100, 200, 2100},
      {box("inside", {120, 120, 50, 50}), box("partly", {250, 250, 100, 100}),
       box("far below", {100, 900, 200, 50}),
       box("near below", {100, 340, 200, 50}),  // 40 below: a shadow could reach in
       box("near left", {20, 150, 50, 20}),     // 30 left
       box("far right", {800, 100, 50, 50}, {box("reaches back", {150, 150, 10, 10})}),
       box("far card", {100, 2000, 200, 50}, {box("far text", {110, 2010, 50, 10}), pop}), nested});
  ElementPtr scroller = box("scroller", {100, 100, 200, 200}, {content});
  scroller->Clip = true;
  ElementPtr root =
      box("root", {0, 0, 800, 600}, {scroller, box("unclipped far", {5000, 5000, 10, 10})});

  render::DrawList dl;
  Paint(*root, dl, nullptr);
  // Every paint function ran, in tree order, the overlay last.
  EXPECT_EQ(ran, (std::vector<std::string>{
                     "root", "scroller", "content", "inside", "partly", "far below", "near below",
                     "near left", "far right", "reaches back", "far card", "far text", "nested",
                     "nested shown", "nested beyond", "unclipped far", "pop"}));
  // The far ones drew nothing; "nested beyond" is inside its own clipper but outside the
  // intersection of both clips, which is what the draw list applies.
  EXPECT_EQ(drawn(dl),
            (std::vector<std::string>{"root", "scroller", "content", "inside", "partly",
                                      "near below", "near left", "far right", "reaches back",
                                      "nested", "nested shown", "unclipped far", "pop"}));
  for (const render::DrawCmd& c : dl.Commands) {
    EXPECT_TRUE(c.Clip == render::kNoClip || c.Clip == (Rect{100, 100, 200, 200}) ||
                c.Clip == (Rect{250, 100, 50, 200}));
  }

  // Without a clip nothing is left out, however far.
  render::DrawList open;
  Paint(*content, open, nullptr);
  EXPECT_EQ(drawn(open), (std::vector<std::string>{"content", "inside", "partly", "far below",
                                                   "near below", "near left", "far right",
                                                   "reaches back", "far card", "far text", "nested",
                                                   "nested shown", "nested beyond", "pop"}));
}

}  // namespace
}  // namespace zelk::layout
