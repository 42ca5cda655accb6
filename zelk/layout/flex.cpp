/*
 * Lays out flex containers, on one line or wrapped over several, and measures them for parents
 * that need their size. Layout first builds an item per flow child with its cross size and main
 * basis, then shares out the free space, finds the start positions and calls layoutNode on each
 * child. The wrapping variant packs the items into lines in between and treats each line as a band
 * of its own. Measuring reuses the same item, packing and sizing helpers but stores no boxes.
 */
#include <algorithm>
#include <array>
#include <span>

#include "zelk/layout/internal.hpp"

namespace zelk::layout::detail {
namespace {

// Per-axis views of a child's style for a container whose main axis is horizontal or not.
struct axes {
  // True when the container's main axis is horizontal. The flag belongs to the container, even
  // though most accessors are given a child's style.
  bool horizontal;

  float crossSize(const Style& s) const { return horizontal ? s.Height : s.Width; }
  float mainMin(const Style& s) const { return horizontal ? s.MinWidth : s.MinHeight; }
  float mainMax(const Style& s) const { return horizontal ? s.MaxWidth : s.MaxHeight; }
  float crossMax(const Style& s) const { return horizontal ? s.MaxHeight : s.MaxWidth; }
  float mainPadding(const Style& s) const {
    return horizontal ? s.Padding.Left + s.Padding.Right : s.Padding.Top + s.Padding.Bottom;
  }
  float mainMargins(const Style& s) const {
    return horizontal ? s.Margin.Left + s.Margin.Right : s.Margin.Top + s.Margin.Bottom;
  }
  float leadingMargin(const Style& s) const { return horizontal ? s.Margin.Left : s.Margin.Top; }
  float trailingMargin(const Style& s) const {
    return horizontal ? s.Margin.Right : s.Margin.Bottom;
  }
  float crossStartMargin(const Style& s) const { return horizontal ? s.Margin.Top : s.Margin.Left; }
  float crossEndMargin(const Style& s) const {
    return horizontal ? s.Margin.Bottom : s.Margin.Right;
  }
  // Gaps come from the container's style: items in a row are separated by ColGap, items in a
  // column by RowGap, and crossGap is the reverse.
  float mainGap(const Style& container) const {
    return horizontal ? container.ColGap : container.RowGap;
  }
  float crossGap(const Style& container) const {
    return horizontal ? container.RowGap : container.ColGap;
  }
};

// None on the child means it inherits the container's alignment.
Align alignItem(const Element& container, const Element& child) {
  return child.Style.SelfAlign != Align::None ? child.Style.SelfAlign : container.Style.Align;
}

bool reversed(FlexDirection d) {
  return d == FlexDirection::RowReverse || d == FlexDirection::ColumnReverse;
}

// One item per child, as the single-line layout sizes it before growing or shrinking. The
// wrapping layout does not lower a stretched cross size to the child's maximum.
std::vector<item> buildItems(const Element& container, const axes& ax, float mainAvail,
                             float crossAvail, bool capStretchedCross) {
  std::vector<item> items;
  items.reserve(container.Children.size());
  for (const ElementPtr& ptr : container.Children) {
    // Skipped children get no item, so item indexes do not match child indexes; later steps reach
    // the child through the item.
    if (!isFlowChild(ptr.get())) continue;
    Element* c = ptr.get();
    const Style& s = c->Style;
    item it;
    it.child = c;
    it.mCrossStart = ax.crossStartMargin(s);
    it.mCrossEnd = ax.crossEndMargin(s);
    it.mMain = ax.mainMargins(s);
    float cross;
    // Stretching applies only to a child without a cross size of its own; a set size wins even
    // under Stretch.
    if (alignItem(container, *c) == Align::Stretch && isUnset(ax.crossSize(s))) {
      // The cross minimum is left to the child's own layout.
      cross = crossAvail - it.mCrossStart - it.mCrossEnd;
      const float maxCross = ax.crossMax(s);
      if (capStretchedCross && !isUnset(maxCross) && cross > maxCross) cross = maxCross;
    } else {
      // The flag is negated because the cross axis is measured here: height for a row, width for a
      // column.
      cross = resolveCrossSize(*c, !ax.horizontal, crossAvail);
    }
    // Margins can exceed the space: 10 available with margins 8 + 8 gives -6, which becomes 0. The
    // upper bound matters when measuring, where the available cross size passed in can be
    // kMaxFloat itself.
    if (cross < 0) cross = 0;
    if (cross > kMaxFloat) cross = kMaxFloat;
    it.cross = cross;
    // The cross size has to be settled first, because the main size may be measured against it.
    // The limits are applied to the basis, so growing and shrinking start from a value already
    // within them.
    it.basis =
        clampDim(flexOuterMain(*c, ax.horizontal, mainAvail, cross), ax.mainMin(s), ax.mainMax(s));
    it.main = it.basis;
    items.push_back(it);
  }
  return items;
}

// Grows or shrinks items [begin, end) into the free space and places them; crossAvail is the
// container's cross size (or the line's), crossOffset where that band starts.
void placeItems(const Element& container, std::vector<item>& items, size_t begin, size_t end,
                const axes& ax, float mainAvail, float crossAvail, float crossOffset) {
  // The range must hold at least one item, because n - 1 is unsigned and would wrap around for
  // zero. Callers return early on an empty list, and packed lines are never empty.
  const Style& cs = container.Style;
  const float gap = ax.mainGap(cs);
  const size_t n = end - begin;
  // One scratch block for the per-item lists of this container.
  std::vector<float> scratch(9 * n);
  const std::span<float> all(scratch);
  const std::span<float> grow = all.subspan(0, n), shrink = all.subspan(n, n),
                         bases = all.subspan(2 * n, n), sizes = all.subspan(3 * n, n),
                         maxes = all.subspan(4 * n, n), outer = all.subspan(5 * n, n),
                         leading = all.subspan(6 * n, n), starts = all.subspan(7 * n, n),
                         mins = all.subspan(8 * n, n);
  float used = 0;
  for (size_t i = 0; i < n; ++i) {
    const item& it = items[begin + i];
    const Style& s = it.child->Style;
    grow[i] = s.Grow;
    shrink[i] = s.Shrink;
    bases[i] = it.basis;
    sizes[i] = it.main;
    maxes[i] = ax.mainMax(s);
    mins[i] = ax.mainMin(s);
    used += it.main + it.mMain;
  }
  // Margins and gaps are taken off before sharing. Two items of 20 with margins of 5 each and a
  // gap of 10 in 100 leave 100 - 50 - 10 = 40. A negative result is the overflow to shrink away.
  const float freeSpace = mainAvail - used - gap * static_cast<float>(n - 1);
  distributeFlex(grow, shrink, bases, freeSpace, sizes, maxes, mins);
  for (size_t i = 0; i < n; ++i) {
    item& it = items[begin + i];
    it.main = sizes[i];
    outer[i] = it.main + it.mMain;
    leading[i] = ax.leadingMargin(it.child->Style);
  }
  // Runs after the final sizes are copied back, since the starts depend on them. The outer sizes
  // include both margins, and the returned starts already include the leading one.
  flexMainStarts(cs.Justify, outer, leading, gap, mainAvail, starts);
  const bool rev = reversed(cs.Dir);
  for (size_t i = 0; i < n; ++i) {
    item& it = items[begin + i];
    Element& child = *it.child;
    const Style& s = child.Style;
    // The space left in the band is used whole for End, halved for Center and dropped for the
    // rest. In a band of 100, an item of 20 with a start margin of 10 leaves 70, so Center gives
    // 35 and the margin added below makes it 45. An item larger than the band gives a negative
    // value and sticks out.
    float crossPos = crossAvail - it.cross - it.mCrossStart - it.mCrossEnd;
    switch (alignItem(container, child)) {
      case Align::Center:
        crossPos /= 2;
        break;
      case Align::End:
        break;
      default:
        crossPos = 0;
    }
    crossPos += crossOffset;
    float mainPos = starts[i];
    // Reversed directions keep the items in child order and count positions from the far end: in
    // 100, a first item of 20 without margins starts at 80 instead of 0.
    if (rev) mainPos = mainAvail - starts[i] - it.main - ax.trailingMargin(s);
    // The position is stored here because layoutNode writes only the size of a child that is not
    // the root. It takes width before height, so main and cross swap places between the two
    // branches.
    ComputedBox& b = box(child);
    if (ax.horizontal) {
      b.cx = mainPos;
      b.cy = crossPos + s.Margin.Top;
      layoutNode(child, false, it.main, it.cross);
    } else {
      b.cy = mainPos;
      b.cx = crossPos + s.Margin.Left;
      layoutNode(child, false, it.cross, it.main);
    }
  }
}

// What an item counts for when lines are packed: a growing item with a main minimum counts at
// that minimum.
float packingOuterMain(const item& it, const axes& ax) {
  const Style& s = it.child->Style;
  const float minMain = ax.mainMin(s);
  if (s.Grow > 0 && !isUnset(minMain)) return minMain + it.mMain;
  return it.main + it.mMain;
}

// Margins count, so the line is as thick as its thickest outer box, and at least 0. The range
// excludes line.end.
float lineCrossMax(const std::vector<item>& items, const flexLineRange& line) {
  float m = 0;
  for (int64_t i = line.start; i < line.end; ++i) {
    const item& it = items[static_cast<size_t>(i)];
    m = std::max(m, it.mCrossStart + it.cross + it.mCrossEnd);
  }
  return m;
}

}  // namespace

// The result excludes padding. An explicit Basis is returned as it stands, while a measured size
// has the padding taken off, because flexOuterMain adds it back.
float flexBasis(const Element& child, bool horizontal, float crossSize) {
  const Style& s = child.Style;
  if (!isUnset(s.Basis)) return s.Basis;
  const axes ax{horizontal};
  const float intrinsic =
      horizontal ? intrinsicWidth(child, crossSize) : intrinsicHeight(child, crossSize);
  return intrinsic - ax.mainPadding(s);
}

// A set main size beats Basis and already includes padding, whereas Basis does not: Basis 50 with
// padding 3 + 3 gives 56. Limits are applied only to the set size here; buildItems applies them to
// the rest.
float flexOuterMain(const Element& child, bool horizontal, float /*mainAvail*/, float crossSize) {
  const Style& s = child.Style;
  if (horizontal && !isUnset(s.Width)) return clampDim(s.Width, s.MinWidth, s.MaxWidth);
  if (!horizontal && !isUnset(s.Height)) return clampDim(s.Height, s.MinHeight, s.MaxHeight);
  return flexBasis(child, horizontal, crossSize) + axes{horizontal}.mainPadding(s);
}

// Overwrites sizes in place, and leaves them unchanged when there is no free space or no item can
// take part. Margins and gaps must already be out of freeSpace.
void distributeFlex(std::span<const float> grow, std::span<const float> shrink,
                    std::span<const float> bases, float freeSpace, std::span<float> sizes,
                    std::span<const float> maxes, std::span<const float> mins) {
  const size_t n = bases.size();
  if (freeSpace > 0) {
    if (std::none_of(grow.begin(), grow.end(), [](float g) { return g > 0; })) return;
    // Up to 64 items use the fixed array, which avoids a heap allocation; larger sets switch to
    // the vector. Both helpers below must test the same limit.
    std::array<bool, 64> smallFrozen{};
    std::vector<bool> largeFrozen;
    if (n > smallFrozen.size()) largeFrozen.assign(n, false);
    auto frozen = [&](size_t i) -> bool {
      return n > smallFrozen.size() ? static_cast<bool>(largeFrozen[i]) : smallFrozen[i];
    };
    auto freeze = [&](size_t i) {
      if (n > smallFrozen.size()) {
        largeFrozen[i] = true;
      } else {
        smallFrozen[i] = true;
      }
    };
    // Each round recomputes open items from their bases and repeats only if one hit its maximum,
    // so it ends after at most one round per item plus one. With bases 0 and 0, grow 1 and 1, 100
    // free and a first maximum of 30: the first item freezes at 30 and leaves 70, the second
    // provisionally gets 35, and the next round gives it all 70.
    for (;;) {
      float total = 0;
      for (size_t i = 0; i < n; ++i) {
        if (!frozen(i)) total += grow[i];
      }
      if (total <= 0 || freeSpace <= 0) break;
      bool froze = false;
      for (size_t i = 0; i < n; ++i) {
        if (frozen(i) || !(grow[i] > 0)) continue;
        // The share is relative to the sum of the factors, so a single item with a factor of 0.5
        // still takes all the free space.
        float size = grow[i] / total * freeSpace + bases[i];
        const float maxV = i < maxes.size() ? maxes[i] : kUnset;
        if (!isUnset(maxV) && size > maxV) {
          // An item whose base is already above its maximum stays at its base, so growing never
          // makes an item smaller or hands back negative space.
          size = std::max(maxV, bases[i]);
          freeze(i);
          froze = true;
          // Later items of this round already see the space the frozen one took.
          freeSpace -= size - bases[i];
        }
        sizes[i] = size;
      }
      if (!froze) break;
    }
    return;
  }
  if (freeSpace < 0) {
    // An item that would shrink below its minimum stops there, and the rest of the overflow is
    // shared again among the others: a row too short cuts nothing that has a minimum.
    std::vector<bool> frozen(n, false);
    float overflow = -freeSpace;
    // Shrinking is weighted by base times factor, so larger items give up more. Take bases 100 and
    // 100 with factor 1, overflow 80 and a first minimum of 90: 60 would be too small, so the
    // first item stops at 90 and absorbs 10. The next round takes the other 70 from the second
    // item, giving 90 + 30 = 120.
    for (;;) {
      float weighted = 0;
      for (size_t i = 0; i < n; ++i) {
        if (!frozen[i] && shrink[i] > 0) weighted += bases[i] * shrink[i];
      }
      // This also guards the divisions below: with all items frozen, or bases of 0, there is
      // nothing left to divide by.
      if (weighted <= 0 || overflow <= 0) return;
      bool froze = false;
      for (size_t i = 0; i < n; ++i) {
        if (frozen[i] || !(shrink[i] > 0)) continue;
        const float lo = i < mins.size() && !isUnset(mins[i]) ? mins[i] : 0;
        if (bases[i] - shrink[i] * bases[i] / weighted * overflow < lo) {
          frozen[i] = true;
          froze = true;
          overflow -= std::max(0.0f, sizes[i] - lo);
          sizes[i] = std::max(lo, 0.0f);
        }
      }
      // Open items get a size only in a round where none froze, so no share is written from an
      // overflow that is still changing.
      if (froze) continue;
      for (size_t i = 0; i < n; ++i) {
        if (frozen[i] || !(shrink[i] > 0)) continue;
        sizes[i] = floorZero(bases[i] - shrink[i] * bases[i] / weighted * overflow);
      }
      return;
    }
  }
}

void flexMainStarts(Justify justify, std::span<const float> outer, std::span<const float> leading,
                    float gap, float mainAvail, std::span<float> starts) {
  const size_t n = outer.size();
  if (n == 0) return;
  float sumOuter = 0;
  for (float o : outer) sumOuter += o;

  if (justify == Justify::SpaceBetween) {
    // The gap plays no part: the outer boxes span the whole main size.
    const float space = n > 1 ? (mainAvail - sumOuter) / static_cast<float>(n - 1) : 0;
    float p = 0;
    for (size_t i = 0; i < n; ++i) {
      starts[i] = leading[i] + p;
      p += outer[i] + space;
    }
    return;
  }

  const float total = sumOuter + gap * static_cast<float>(n - 1);
  // Negative when the items overflow: Center then sticks out on both sides and End starts before
  // 0.
  const float d = mainAvail - total;
  const float count = static_cast<float>(n);
  float p = 0;
  float between = 0;
  switch (justify) {
    case Justify::Center:
      p = d / 2;
      break;
    case Justify::End:
      p = d;
      break;
    // With 100 available, two outer sizes of 20 and no gap, 60 is left. SpaceAround puts 15 at
    // each end and 30 between, so starts are 15 and 65; SpaceEvenly puts 20 everywhere, so they
    // are 20 and 60.
    case Justify::SpaceAround:
      p = d / count / 2;
      between = d / count;
      break;
    case Justify::SpaceEvenly:
      p = d / (count + 1);
      between = d / (count + 1);
      break;
    default:
      break;
  }
  for (size_t i = 0; i < n; ++i) {
    // The gap comes on top of the shared space, which is why it was taken out of the leftover
    // above.
    if (i > 0) p += gap;
    starts[i] = leading[i] + p;
    p += outer[i] + between;
  }
}

std::vector<flexLineRange> packFlexLines(std::span<const float> sizes, float mainAvail, float gap) {
  std::vector<flexLineRange> lines;
  if (sizes.empty()) return lines;
  // The small tolerance keeps items that exactly fill the line from wrapping through float
  // rounding.
  const float limit = mainAvail + 0.001f;
  // The first item of a line is accepted without a check, so no line is empty and an item wider
  // than the space gets a line to itself. Sizes 40, 40, 40 with gap 10 in 100 reach 40, then 90,
  // then 140, which gives the ranges 0 to 2 and 2 to 3.
  flexLineRange line{0, 1};
  float total = sizes[0];
  for (size_t i = 1; i < sizes.size(); ++i) {
    const float next = total + gap + sizes[i];
    if (next > limit) {
      lines.push_back(line);
      line = flexLineRange{static_cast<int64_t>(i), static_cast<int64_t>(i) + 1};
      total = sizes[i];
    } else {
      line.end = static_cast<int64_t>(i) + 1;
      total = next;
    }
  }
  lines.push_back(line);
  return lines;
}

void layoutFlex(Element& e, float contentW, float contentH) {
  // placeFlow already makes this choice; the check covers direct calls to this function.
  if (e.Style.Wrap == Wrap::Lines) {
    layoutFlexWrap(e, contentW, contentH);
    return;
  }
  const axes ax{horizontalMain(e.Style.Dir)};
  const float mainAvail = ax.horizontal ? contentW : contentH;
  const float crossAvail = ax.horizontal ? contentH : contentW;
  std::vector<item> items = buildItems(e, ax, mainAvail, crossAvail, true);
  if (items.empty()) return;
  placeItems(e, items, 0, items.size(), ax, mainAvail, crossAvail, 0);
}

void layoutFlexWrap(Element& e, float contentW, float contentH) {
  const axes ax{horizontalMain(e.Style.Dir)};
  const float mainAvail = ax.horizontal ? contentW : contentH;
  const float crossAvail = ax.horizontal ? contentH : contentW;
  // Items are measured against the whole container's cross size, before any line exists. A
  // stretched item without a maximum therefore makes its line as thick as the container.
  std::vector<item> items = buildItems(e, ax, mainAvail, crossAvail, false);
  if (items.empty()) return;
  std::vector<float> packing(items.size());
  for (size_t i = 0; i < items.size(); ++i) packing[i] = packingOuterMain(items[i], ax);
  const std::vector<flexLineRange> lines = packFlexLines(packing, mainAvail, ax.mainGap(e.Style));
  const float crossGap = ax.crossGap(e.Style);
  float lineStart = 0;
  for (size_t l = 0; l < lines.size(); ++l) {
    if (l > 0) lineStart += crossGap;
    // Lines stack from the cross start; a stretched item keeps its own cross size.
    const float lineCross = lineCrossMax(items, lines[l]);
    // Each line grows, shrinks and justifies on its own, using its own thickness as the cross
    // space for alignment.
    placeItems(e, items, static_cast<size_t>(lines[l].start), static_cast<size_t>(lines[l].end), ax,
               mainAvail, lineCross, lineStart);
    lineStart += lineCross;
  }
}

// Adds up outer sizes and gaps without sharing any free space. With no flow children it returns 0
// early, so the gap is not counted -1 times.
float flexIntrinsicMain(const Element& e, bool horizontal, float other) {
  const axes ax{horizontal};
  float sum = 0;
  int64_t n = 0;
  for (const ElementPtr& c : e.Children) {
    if (!isFlowChild(c.get())) continue;
    sum += flexOuterMain(*c, horizontal, other, other) + ax.mainMargins(c->Style);
    ++n;
  }
  if (n == 0) return 0;
  return sum + ax.mainGap(e.Style) * static_cast<float>(n - 1);
}

float flexIntrinsicCross(const Element& e, bool horizontal, float other) {
  const axes ax{horizontal};
  float m = 0;
  for (const ElementPtr& c : e.Children) {
    if (!isFlowChild(c.get())) continue;
    const Style& s = c->Style;
    // Alignment is not consulted: a child that will be stretched counts with its own measured
    // size, not with the space on offer.
    m = std::max(m, resolveCrossSize(*c, !horizontal, other) + ax.crossStartMargin(s) +
                        ax.crossEndMargin(s));
  }
  return m;
}

float flexIntrinsicWrappedMain(const Element& e, bool horizontal) {
  const axes ax{horizontal};
  // With kMaxFloat as the space, items stay on one line at ordinary sizes, so the result is the
  // unwrapped length: three items of 40 with gap 10 give 140. Growing items with a minimum count
  // at that minimum, as they do in layout.
  const std::vector<item> items = buildItems(e, ax, kMaxFloat, kMaxFloat, false);
  if (items.empty()) return 0;
  std::vector<float> packing(items.size());
  for (size_t i = 0; i < items.size(); ++i) packing[i] = packingOuterMain(items[i], ax);
  const float gap = ax.mainGap(e.Style);
  float widest = 0;
  for (const flexLineRange& line : packFlexLines(packing, kMaxFloat, gap)) {
    float total = 0;
    for (int64_t i = line.start; i < line.end; ++i) {
      if (i > line.start) total += gap;
      total += packing[static_cast<size_t>(i)];
    }
    widest = std::max(widest, total);
  }
  return widest;
}

float flexIntrinsicWrappedCross(const Element& e, bool horizontal, float other) {
  const axes ax{horizontal};
  // A size of 0 or less is taken as no limit, so the items are not forced onto one line each.
  const float mainAvail = other > 0 ? other : kMaxFloat;
  const std::vector<item> items = buildItems(e, ax, mainAvail, other, false);
  if (items.empty()) return 0;
  std::vector<float> packing(items.size());
  for (size_t i = 0; i < items.size(); ++i) packing[i] = packingOuterMain(items[i], ax);
  const std::vector<flexLineRange> lines = packFlexLines(packing, mainAvail, ax.mainGap(e.Style));
  float sum = 0;
  for (const flexLineRange& line : lines) sum += lineCrossMax(items, line);
  return sum + ax.crossGap(e.Style) * static_cast<float>(lines.size() - 1);
}

}  // namespace zelk::layout::detail
