/*
 * Lays out the children of a grid container and measures the container's content size. Children
 * are first given a column, a row and spans, counted from 1; the tracks of each axis are then
 * sized from the style, the space at hand and, for content tracks, the children that cover them.
 * Layout goes on to turn sizes into offsets and places each child in its cell, which starts the
 * child's own layout. Measuring works on one axis, treats fractions as content and stops at the
 * sum of the tracks. The plan is rebuilt on each call and only points at the children, so it must
 * not outlive them.
 */
#include <algorithm>

#include "zelk/layout/internal.hpp"

namespace zelk::layout::detail {
namespace {

bool isZeroFixed(const Track& t) { return t.Kind == TrackKind::Fixed && t.Value == 0; }

// Column tracks: one per column, a fixed track of 0 points sized to its content.
std::vector<Track> columnTracks(const Style& s, int64_t count) {
  // The count is 0 for a grid with nothing in it and no tracks; one track is still made, so later
  // code has an index to use.
  std::vector<Track> tracks(static_cast<size_t>(std::max<int64_t>(count, 1)));
  for (size_t i = 0; i < tracks.size() && i < s.Cols.size(); ++i) tracks[i] = s.Cols[i];
  for (Track& t : tracks) {
    if (isZeroFixed(t)) t = Track{TrackKind::Content, 0};
  }
  return tracks;
}

// Row tracks: rows beyond the listed ones, and listed fixed rows of 0 points, take the implicit
// row track.
std::vector<Track> rowTracks(const Style& s, int64_t count) {
  Track implicit = s.AutoRows;
  // An implicit track left at 0 points becomes one fraction, so unlisted rows share the height
  // equally: three of them in 300 get 100 each.
  if (isZeroFixed(implicit)) implicit = Track{TrackKind::Fraction, 1};
  // Rows past the listed ones reach the implicit track only because a default Track counts as
  // fixed at 0 points.
  std::vector<Track> tracks(static_cast<size_t>(std::max<int64_t>(count, 1)));
  for (size_t i = 0; i < tracks.size() && i < s.Rows.size(); ++i) tracks[i] = s.Rows[i];
  for (Track& t : tracks) {
    if (isZeroFixed(t)) t = implicit;
  }
  return tracks;
}

// Gives each track's start offset from the first one: sizes 50 and 50 with a gap of 10 give 0 and
// 60.
std::vector<float> trackPositions(const std::vector<float>& sizes, float gap) {
  std::vector<float> pos(sizes.size());
  float p = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    pos[i] = p;
    p += sizes[i] + gap;
  }
  return pos;
}

// The size of the cell from track index over span tracks; a span past the last track is cut.
float spanSize(const std::vector<float>& sizes, int64_t index, int64_t span, float gap) {
  const int64_t n = static_cast<int64_t>(sizes.size());
  // Comparing span with n - index, rather than index + span with n, keeps a huge span from
  // overflowing.
  const int64_t last = index + std::min(span, n - index);
  float size = 0;
  for (int64_t i = index; i < last; ++i) {
    // Gaps between the covered tracks belong to the cell: two tracks of 50 with a gap of 10 make
    // 110.
    if (i > index) size += gap;
    size += sizes[static_cast<size_t>(i)];
  }
  return size;
}

float sumTracks(const std::vector<float>& sizes, float gap) {
  // Without this, size() - 1 would wrap round to a huge unsigned number.
  if (sizes.empty()) return 0;
  float sum = 0;
  for (float s : sizes) sum += s;
  return sum + gap * static_cast<float>(sizes.size() - 1);
}

// When measuring there is no real space to divide, and a fraction would take its share of the
// measuring size instead of what its items need.
void frAsAuto(std::vector<Track>& tracks) {
  for (Track& t : tracks) {
    if (t.Kind == TrackKind::Fraction) t = Track{TrackKind::Content, 0};
  }
}

}  // namespace

// One sweep over the placements rather than one per track, which would cost tracks times
// placements: a grid of many rows would be quadratic. Placements that cover no content track are
// not measured.
std::vector<float> maxItemCross(const std::vector<gridPlacement>& placements,
                                const std::vector<Track>& tracks, bool columns) {
  const int64_t n = static_cast<int64_t>(tracks.size());
  std::vector<float> measures(tracks.size(), 0);
  for (const gridPlacement& p : placements) {
    // Placements count from 1, tracks from 0. If the start lies past the last track, n - first is
    // zero or negative, both loops are empty and the child is skipped.
    const int64_t first = std::max<int64_t>((columns ? p.col : p.row) - 1, 0);
    const int64_t span = columns ? p.colSpan : p.rowSpan;
    const int64_t last = first + std::min(span, n - first);
    bool coversContent = false;
    for (int64_t i = first; i < last && !coversContent; ++i) {
      coversContent = tracks[static_cast<size_t>(i)].Kind == TrackKind::Content;
    }
    if (!coversContent) continue;
    const Style& s = p.child->Style;
    float size;
    if (columns) {
      size = isUnset(s.Width) ? intrinsicWidth(*p.child, kGridMeasureSize) : s.Width;
    } else {
      size = isUnset(s.Height) ? intrinsicHeight(*p.child, kGridMeasureSize) : s.Height;
    }
    // A spanning child counts with its full size in each content track it covers; the size is not
    // divided among them.
    for (int64_t i = first; i < last; ++i) {
      if (tracks[static_cast<size_t>(i)].Kind != TrackKind::Content) continue;
      float& m = measures[static_cast<size_t>(i)];
      m = std::max(m, size);
    }
  }
  return measures;
}

namespace {

std::vector<float> sizeTracks(const std::vector<gridPlacement>& placements,
                              const std::vector<Track>& tracks, bool columns, float avail,
                              float gap) {
  // The children are measured once here, so the callback is a plain lookup by track index.
  const std::vector<float> measures = maxItemCross(placements, tracks, columns);
  return resolveTracks(
      tracks, [&](int64_t i) { return measures[static_cast<size_t>(i)]; }, avail, gap);
}

}  // namespace

gridPlan gridPlacements(const Element& e) {
  const Style& s = e.Style;
  gridPlan plan;
  const bool anyFlow = std::any_of(e.Children.begin(), e.Children.end(),
                                   [](const ElementPtr& c) { return isFlowChild(c.get()); });
  // The plan stays at its defaults, which layoutGrid takes as nothing to do. Listed tracks alone
  // still give a plan with sizes, so an empty grid can have a width.
  if (!anyFlow && s.Cols.empty() && s.Rows.empty()) return plan;
  plan.cols = s.Cols.empty() ? 1 : static_cast<int64_t>(s.Cols.size());

  // The cursor is the next automatic cell, counted from 1. deepest is the last row covered by any
  // child so far.
  int64_t cursorRow = 1;
  int64_t cursorCol = 1;
  int64_t deepest = 0;
  plan.placements.reserve(e.Children.size());
  for (const ElementPtr& ptr : e.Children) {
    if (!isFlowChild(ptr.get())) continue;
    Element* c = ptr.get();
    const Style& cs = c->Style;
    gridPlacement p;
    p.child = c;
    // A span of 0 or less counts as one track.
    p.colSpan = std::max<int64_t>(cs.ColSpan, 1);
    p.rowSpan = std::max<int64_t>(cs.RowSpan, 1);
    // A start past the last column has no track to begin in: it is moved into the last column.
    const int64_t colStart = std::min(cs.ColStart, plan.cols);
    // Only a child with both starts given leaves the cursor alone. If one is missing it comes from
    // the cursor, which then moves on by the child's span.
    if (colStart >= 1 && cs.RowStart >= 1) {
      p.col = colStart;
      p.row = cs.RowStart;
    } else {
      p.col = colStart >= 1 ? colStart : cursorCol;
      p.row = cs.RowStart >= 1 ? cs.RowStart : cursorRow;
      // The cursor moves from where it was, not from where the item went, so an item is never
      // moved to avoid another and an automatic one may overflow the last column.
      if (cursorCol + p.colSpan > plan.cols) {
        ++cursorRow;
        cursorCol = 1;
      } else {
        cursorCol += p.colSpan;
      }
    }
    // A child in row 2 with a span of 3 reaches row 4.
    deepest = std::max(deepest, p.row + p.rowSpan - 1);
    plan.placements.push_back(p);
  }
  if (!s.Rows.empty()) {
    plan.rows = std::max(static_cast<int64_t>(s.Rows.size()), deepest);
  } else {
    plan.rows = plan.placements.empty() ? 1 : deepest;
  }
  return plan;
}

// The order matters: fixed tracks and gaps come off first, content tracks take what they need from
// the rest, and fractions divide what is then left. With 150 available, a gap of 5, one content
// track of 40 and two equal fractions, 140 is free, 100 remains after the content and each
// fraction gets 50.
std::vector<float> resolveTracks(const std::vector<Track>& tracks,
                                 const std::function<float(int64_t)>& measure, float avail,
                                 float gap) {
  const size_t n = tracks.size();
  std::vector<float> sizes(n, 0);
  if (n == 0) return sizes;

  float fixedSum = 0;
  float frTotal = 0;
  for (const Track& t : tracks) {
    if (t.Kind == TrackKind::Fixed) fixedSum += t.Value;
    if (t.Kind == TrackKind::Fraction) {
      frTotal += t.Value;
      // A leading fraction of 0 adds 1 to the total though its own size stays 0, so fractions 0
      // and 1 in 200 come out as 0 and 100.
      if (frTotal == 0) frTotal = 1;
    }
  }
  // If the fixed tracks alone overflow, free space is 0: they keep their size, and content and
  // fraction tracks shrink to nothing.
  const float freeSpace = floorZero(avail - fixedSum - gap * static_cast<float>(n - 1));

  float contentSum = 0;
  for (size_t i = 0; i < n; ++i) {
    if (tracks[i].Kind != TrackKind::Content) continue;
    sizes[i] = measure(static_cast<int64_t>(i));
    contentSum += sizes[i];
  }
  // Content tracks that need too much shrink in proportion: 60 and 30 with 45 free become 30 and
  // 15.
  if (freeSpace < contentSum && contentSum > 0) {
    const float scale = freeSpace / contentSum;
    for (size_t i = 0; i < n; ++i) {
      if (tracks[i].Kind == TrackKind::Content) sizes[i] *= scale;
    }
    // Keeps the remainder for fractions at 0 instead of negative.
    contentSum = freeSpace;
  }

  for (size_t i = 0; i < n; ++i) {
    const Track& t = tracks[i];
    if (t.Kind == TrackKind::Fixed) {
      sizes[i] = t.Value;
    } else if (t.Kind == TrackKind::Fraction) {
      sizes[i] = frTotal > 0 ? (freeSpace - contentSum) / frTotal * t.Value : 0;
    } else if (t.Kind != TrackKind::Content) {
      sizes[i] = 0;
    }
  }
  return sizes;
}

// Places the child in the cell at x, y of size w by h: its own Justify moves it across, its
// SelfAlign up and down. A child of 20 by 10 centred both ways in 100 by 50 lands at 40, 20.
void alignCell(Element& child, float x, float y, float w, float h) {
  const Style& s = child.Style;
  const Edges& m = s.Margin;
  float width = clampDim(isUnset(s.Width) ? w - m.Left - m.Right : s.Width, s.MinWidth, s.MaxWidth);
  float height =
      clampDim(isUnset(s.Height) ? h - m.Top - m.Bottom : s.Height, s.MinHeight, s.MaxHeight);
  const Align vertical = s.SelfAlign == Align::None ? Align::Stretch : s.SelfAlign;

  // Free space is negative for a child larger than its cell, and centre or end then moves it out
  // past the cell's start.
  float freeX = w - width - m.Left - m.Right;
  float freeY = h - height - m.Top - m.Bottom;
  // Stretch acts on both axes, but only where no size is set. A set width keeps its free space, so
  // Justify still moves it.
  if (vertical == Align::Stretch) {
    // Limits are left to the child's own layout.
    if (isUnset(s.Height)) {
      height = h - m.Top - m.Bottom;
      freeY = 0;
    }
    if (isUnset(s.Width)) {
      width = w - m.Left - m.Right;
      freeX = 0;
    }
  }
  float shareX = 0;
  if (s.Justify == Justify::Center) {
    shareX = freeX / 2;
  } else if (s.Justify == Justify::End) {
    shareX = freeX;
  }
  float shareY = 0;
  if (s.SelfAlign == Align::Center) {
    shareY = freeY / 2;
  } else if (s.SelfAlign == Align::End) {
    shareY = freeY;
  }
  ComputedBox& b = box(child);
  b.cx = x + m.Left + shareX;
  b.cy = y + m.Top + shareY;
  // The position is written above, while the box's size comes from this call.
  layoutNode(child, false, width, height);
}

// Offsets are counted from the corner of the content box; the container's padding is not added
// here.
void layoutGrid(Element& e, float contentW, float contentH) {
  const Style& s = e.Style;
  const gridPlan plan = gridPlacements(e);
  if (plan.placements.empty()) return;

  const std::vector<Track> cols = columnTracks(s, plan.cols);
  const std::vector<Track> rows = rowTracks(s, plan.rows);
  // Row sizing doesn't look at the column sizes, since heights are measured against a constant
  // width.
  const std::vector<float> colSizes = sizeTracks(plan.placements, cols, true, contentW, s.ColGap);
  const std::vector<float> rowSizes = sizeTracks(plan.placements, rows, false, contentH, s.RowGap);
  const std::vector<float> colPos = trackPositions(colSizes, s.ColGap);
  const std::vector<float> rowPos = trackPositions(rowSizes, s.RowGap);

  // There is at least one track per axis, so this is never -1 and the clamp below has a valid
  // range.
  const int64_t lastCol = static_cast<int64_t>(colSizes.size()) - 1;
  const int64_t lastRow = static_cast<int64_t>(rowSizes.size()) - 1;
  for (const gridPlacement& p : plan.placements) {
    // Placements name existing tracks; the bounds only guard the indexing.
    const int64_t ci = std::clamp<int64_t>(p.col - 1, 0, lastCol);
    const int64_t ri = std::clamp<int64_t>(p.row - 1, 0, lastRow);
    const float w = spanSize(colSizes, ci, p.colSpan, s.ColGap);
    const float h = spanSize(rowSizes, ri, p.rowSpan, s.RowGap);
    alignCell(*p.child, colPos[static_cast<size_t>(ci)], rowPos[static_cast<size_t>(ri)], w, h);
  }
}

float gridIntrinsicWidth(const Element& e) {
  const Style& s = e.Style;
  const gridPlan plan = gridPlacements(e);
  std::vector<Track> cols = columnTracks(s, plan.cols);
  frAsAuto(cols);
  // Content that needs more than kGridMeasureSize in total would be scaled down to it.
  const std::vector<float> sizes =
      sizeTracks(plan.placements, cols, true, kGridMeasureSize, s.ColGap);
  return sumTracks(sizes, s.ColGap);
}

float gridIntrinsicHeight(const Element& e) {
  const Style& s = e.Style;
  const gridPlan plan = gridPlacements(e);
  // Unlisted rows are fractions by default, so the conversion matters even for a grid that names
  // none.
  std::vector<Track> rows = rowTracks(s, plan.rows);
  frAsAuto(rows);
  const std::vector<float> sizes =
      sizeTracks(plan.placements, rows, false, kGridMeasureSize, s.RowGap);
  return sumTracks(sizes, s.RowGap);
}

}  // namespace zelk::layout::detail
