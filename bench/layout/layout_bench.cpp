// Layout of a window-sized tree of about 5,000 elements: a header row, a sidebar of tree rows, a
// form grid, a wrapping row of chips and a column of wrapped paragraphs. Text is sized by a fake
// measurer (7 points per byte, 18-point lines), as the widget layer sizes text before layout.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "zelk/layout/element.hpp"

namespace {

using zelk::layout::Align;
using zelk::layout::Box;
using zelk::layout::Display;
using zelk::layout::ElementPtr;
using zelk::layout::FlexDirection;
using zelk::layout::New;
using zelk::layout::Style;
using zelk::layout::Track;
using zelk::layout::TrackKind;
using zelk::layout::Wrap;

constexpr float kCharWidth = 7;
constexpr float kLineHeight = 18;

float measureText(const std::string& text) { return kCharWidth * static_cast<float>(text.size()); }

std::string sampleText(int i, int words) {
  std::string s;
  for (int w = 0; w < words; ++w) {
    if (w > 0) s += ' ';
    s += "word" + std::to_string((i * 7 + w) % 97);
  }
  return s;
}

Style row() { return Box().Direction(FlexDirection::Row).AlignItems(Align::Center); }

ElementPtr label(const std::string& text) {
  return New(Box().Size(measureText(text), kLineHeight));
}

// A paragraph wraps at the width it was given in the last layout; when that changes its height,
// it asks for one more pass.
ElementPtr paragraph(const std::string& text) {
  ElementPtr p = New(Box().H(kLineHeight));
  const float textWidth = measureText(text);
  p->AfterLayout = [textWidth](zelk::layout::Element& e) {
    const float width = e.LayoutSize().first;
    const float lines = width > 0 ? std::max(1.f, std::ceil(textWidth / width)) : 1.f;
    const float height = lines * kLineHeight;
    if (height == e.Style.Height) return false;
    e.Style.Height = height;
    return true;
  };
  return p;
}

struct Tree {
  ElementPtr root;
  int count = 0;
};

int countElements(const zelk::layout::Element& e) {
  int n = 1;
  for (const ElementPtr& c : e.Children) n += countElements(*c);
  return n;
}

Tree buildTree() {
  ElementPtr header = New(row().H(44).PaddingXY(12, 0).Gap(8));
  for (int i = 0; i < 6; ++i) {
    header->Add(New(Box().Size(16, 16)));
    header->Add(label(sampleText(i, 1)));
  }
  header->Add(New(Box().FlexGrow(1)));
  header->Add(New(row().PaddingXY(10, 4), {label("Send")}));

  // 320 tree rows of five elements each.
  ElementPtr sidebar = New(Box().W(260).PaddingAll(6).Gap(2));
  for (int i = 0; i < 320; ++i) {
    ElementPtr r = New(row().Gap(6).PaddingXY(4 + static_cast<float>(i % 4) * 12, 3));
    r->Add({New(Box().Size(14, 14)), label(sampleText(i, 2)), New(Box().FlexGrow(1)),
            New(row().PaddingXY(6, 1), {label(std::to_string(i))})});
    sidebar->Add(r);
  }

  // A form grid: a fixed label column, two fraction columns and a content column; 225 rows.
  ElementPtr form = New(Box()
                            .Display(Display::Grid)
                            .GridCols({{TrackKind::Fixed, 120},
                                       {TrackKind::Fraction, 1},
                                       {TrackKind::Fraction, 2},
                                       {TrackKind::Content, 0}})
                            .GridAutoRows({TrackKind::Content, 0})
                            .Gap(6));
  for (int i = 0; i < 225; ++i) {
    form->Add(label(sampleText(i, 1)));
    form->Add(New(Box().H(26).PaddingXY(6, 4), {label(sampleText(i, 2))}));
    form->Add(New(row().H(26).Gap(4), {label(sampleText(i, 1)), New(Box().FlexGrow(1))}));
    form->Add(New(Box().AlignSelf(Align::Center).PaddingAll(2), {label("x")}));
  }

  // 440 chips that wrap.
  ElementPtr chips = New(row().FlexWrap(Wrap::Lines).Gap(6));
  for (int i = 0; i < 440; ++i) chips->Add(New(row().PaddingXY(8, 3), {label(sampleText(i, 1))}));

  // 130 cards with a title and a wrapped paragraph.
  ElementPtr notes = New(Box().Gap(8));
  for (int i = 0; i < 130; ++i) {
    notes->Add(New(Box().PaddingAll(8).Gap(4),
                   {label(sampleText(i, 3)), paragraph(sampleText(i, 20 + i % 30))}));
  }

  ElementPtr main = New(Box().FlexGrow(1).Gap(12).PaddingAll(8), {form, chips, notes});
  ElementPtr body = New(Box().Direction(FlexDirection::Row).FlexGrow(1).Gap(8), {sidebar, main});
  ElementPtr toast = New(Box().AbsRight(16).AbsBottom(16).PaddingAll(10), {label("Saved")});
  ElementPtr root = New(Box(), {header, body, toast});

  Tree t;
  t.root = root;
  t.count = countElements(*root);
  return t;
}

// The retained tree laid out again: the steady frame, with the paragraphs' heights settled.
void BM_LayoutTree(benchmark::State& state) {
  Tree t = buildTree();
  t.root->Calculate(1200, 800);
  for (auto _ : state) {
    t.root->Calculate(1200, 800);
    benchmark::DoNotOptimize(t.root->Frame);
  }
  state.counters["elements"] = t.count;
}
BENCHMARK(BM_LayoutTree)->Unit(benchmark::kMicrosecond);

// The first frame at a new width: the paragraphs rewrap and ask for the second pass.
void BM_LayoutTreeResized(benchmark::State& state) {
  Tree t = buildTree();
  float width = 1200;
  for (auto _ : state) {
    width = width == 1200 ? 1000 : 1200;
    t.root->Calculate(width, 800);
    benchmark::DoNotOptimize(t.root->Frame);
  }
  state.counters["elements"] = t.count;
}
BENCHMARK(BM_LayoutTreeResized)->Unit(benchmark::kMicrosecond);

}  // namespace
