// A window-sized tree of about 5,000 elements built every pass by a plain body: a header, a
// sidebar of 600 rows, and a grid of 320 cards with a title, two lines, a badge row and a focusable
// field each. Rows and cards have hover handlers and paint functions as widgets do.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/layout/paint.hpp"
#include "zelk/render/draw_list.hpp"
#include "zelk/ui/core/build.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/focus.hpp"

namespace {

using zelk::layout::Align;
using zelk::layout::Box;
using zelk::layout::Element;
using zelk::layout::ElementPtr;
using zelk::layout::FlexDirection;
using zelk::layout::New;
using zelk::layout::Track;
using zelk::layout::TrackKind;
namespace input = zelk::input;
namespace render = zelk::render;
namespace ui = zelk::ui;

// Meets the focus interface with constants and empty handlers, so a field costs the pass its
// registration and the scope's questions, but no editing work.
struct Field : ui::Focusable {
  void Blur() override {}
  bool CapturesTab() override { return false; }
  void Focus() override {}
  ElementPtr FocusEl() override { return el; }
  bool FocusOnClick() override { return true; }
  bool Focused() override { return false; }
  void HandleKeys(const std::vector<input::KeyEvent>&) override {}
  void HandleText(const std::vector<char32_t>&) override {}
  ElementPtr el;
};

struct Hover {
  bool on = false;
};

// Both closures hold the same Hover, which the context hands out for the id: the mouse handler
// writes it and the paint function reads it, so a hover shows in a Paint that follows a Dispatch.
// Setting Paint replaces the function an element already has: a header button made from text(60)
// paints the hover rectangle and no longer the bar.
ElementPtr hoverable(ui::Ctx& ctx, ElementPtr e, const std::string& id) {
  auto state = ctx.Widget<Hover>(id, [] { return std::make_shared<Hover>(); });
  e->OnMouse = [state](Element& self, input::Mouse& m) {
    state->on = self.Frame.Contains(m.X, m.Y);
  };
  // The element owns this closure, so it holds itself by raw pointer; a shared pointer here would
  // be a cycle that keeps each pass's elements alive for good.
  e->Paint = [state, self = e.get()](render::DrawList& dl, zelk::shape::TextEngine*) {
    if (state->on) dl.AddRect(self->Frame.X, self->Frame.Y, self->Frame.W, self->Frame.H, {});
  };
  return e;
}

// A line of text without shaping: a box 16 high that paints a bar 2 high. It ignores the text
// engine, which is why BM_PaintTree can pass null.
ElementPtr text(float w) {
  ElementPtr e = New(Box().Size(w, 16));
  e->Paint = [self = e.get()](render::DrawList& dl, zelk::shape::TextEngine*) {
    dl.AddRect(self->Frame.X, self->Frame.Y, self->Frame.W, 2, {0.9f, 0.9f, 0.9f, 1});
  };
  return e;
}

class Tree : public ui::View {
 public:
  Tree() {
    for (auto& f : fields) f = std::make_shared<Field>();
  }
  // Makes 5,013 elements: 9 for the header, 1,801 for the sidebar (600 rows of 3 and itself),
  // 3,201 for the grid (320 cards of 10 and itself), the body and the root.
  ElementPtr Layout(ui::Ctx& ctx) override {
    ElementPtr header = New(Box().Direction(FlexDirection::Row).H(36).PaddingXY(12, 0));
    for (int i = 0; i < 8; i++) header->Add(hoverable(ctx, text(60), ctx.autoID("button", "")));
    ElementPtr sidebar = New(Box().W(240));
    // The 600 rows of 24 ask for 14,400 in height, far beyond the 800 of the window.
    sidebar->Clip = true;
    for (int i = 0; i < 600; i++) {
      ElementPtr row = New(Box().Direction(FlexDirection::Row).AlignItems(Align::Center).H(24));
      row->Add({New(Box().Size(16, 16).Background({0.5f, 0.5f, 0.5f, 1})), text(120)});
      sidebar->Add(hoverable(ctx, row, ctx.autoID("row", "")));
    }
    ElementPtr grid = New(Box()
                              .Display(zelk::layout::Display::Grid)
                              .GridCols({{TrackKind::Fraction, 1},
                                         {TrackKind::Fraction, 1},
                                         {TrackKind::Fraction, 1},
                                         {TrackKind::Fraction, 1}})
                              .GridAutoRows({TrackKind::Content, 0})
                              .Gap(8)
                              .FlexGrow(1));
    for (size_t i = 0; i < fields.size(); i++) {
      ElementPtr badges = New(Box().Direction(FlexDirection::Row).Gap(4));
      for (int b = 0; b < 4; b++) badges->Add(New(Box().Size(20, 12).CornerRadius(6)));
      ElementPtr field = New(Box().H(28).Border({0.4f, 0.4f, 0.4f, 1}, 1, 4));
      // The Field objects last from pass to pass while their elements are new each time, so el has
      // to be moved to this pass's element or FocusEl would answer with an old one.
      fields[i]->el = field;
      ctx.Focus()->Add(fields[i]);
      ElementPtr card = New(Box().PaddingAll(8).Gap(4).Background({0.2f, 0.2f, 0.2f, 1}));
      card->Add({text(100), text(140), text(90), badges, field});
      grid->Add(hoverable(ctx, card, ctx.autoID("card", "")));
    }
    ElementPtr body = New(Box().Direction(FlexDirection::Row).FlexGrow(1), {sidebar, grid});
    return New(Box(), {header, body});
  }
  // The round brackets give 320 null pointers, which the constructor fills. The size also sets the
  // number of cards.
  std::vector<std::shared_ptr<Field>> fields = std::vector<std::shared_ptr<Field>>(320);
};

size_t countElements(const Element& e) {
  size_t n = 1;
  for (const ElementPtr& c : e.Children) n += countElements(*c);
  return n;
}

// The order of the members matters: ctx is made from scope. The body captures this, so a Fixture
// must stay where it was made; a copy's body would still read the tree of the first one.
struct Fixture {
  std::shared_ptr<ui::FocusScope> scope = ui::NewFocusScope();
  std::unique_ptr<ui::Ctx> ctx = ui::Ctx::New(nullptr, scope, nullptr);
  std::shared_ptr<Tree> tree = std::make_shared<Tree>();
  ui::BodyFunc body = [this](ui::Ctx&) -> ui::ViewPtr { return tree; };
  input::Mouse mouse;
  input::Keyboard keyboard;
};

void BM_PointerMovePass(benchmark::State& state) {
  Fixture f;
  float x = 0;
  size_t elements = 0;
  for (auto _ : state) {
    // Steps 3 to the right at a fixed height and starts again after passing 1000: 3, 6, up to
    // 1002, then 0. The pointer so crosses the sidebar and the cards and stays inside the 1280
    // width.
    x = x > 1000 ? 0 : x + 3;
    f.mouse.SetPos(x, 300);
    ElementPtr root = ui::BuildFrame(*f.ctx, f.body, &f.mouse, &f.keyboard, 1280, 800);
    // Dispatch comes before the focus scope's turn, both within the input phase. The EndFrame
    // calls follow once the handlers have read the mouse and the keyboard.
    f.ctx->BeginInputPhase();
    zelk::layout::Dispatch(*root, &f.mouse);
    f.scope->HandleMouse(&f.mouse);
    f.scope->Route(&f.keyboard);
    f.ctx->EndInputPhase();
    f.mouse.EndFrame();
    f.keyboard.EndFrame();
    f.ctx->EndFrame();
    elements = countElements(*root);
    benchmark::DoNotOptimize(root);
  }
  state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_PointerMovePass)->Unit(benchmark::kMicrosecond);

void BM_PaintTree(benchmark::State& state) {
  Fixture f;
  f.mouse.SetPos(100, 300);
  ElementPtr root = ui::BuildFrame(*f.ctx, f.body, &f.mouse, &f.keyboard, 1280, 800);
  // One dispatch before the loop sets the hover states for a pointer at x 100, within the 240-wide
  // sidebar. The loop then paints the same tree again and again, with no building or layout in the
  // time.
  zelk::layout::Dispatch(*root, &f.mouse);
  render::DrawList dl;
  for (auto _ : state) {
    // Without the reset the list would grow with each iteration, and the vertex counter would give
    // a sum and not the size of one paint.
    dl.Reset();
    zelk::layout::Paint(*root, dl, nullptr);
    benchmark::DoNotOptimize(dl.Vertices.data());
  }
  state.counters["vertices"] = static_cast<double>(dl.Vertices.size());
}
BENCHMARK(BM_PaintTree)->Unit(benchmark::kMicrosecond);

}  // namespace
