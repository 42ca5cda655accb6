#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zelk::shape {

// An immutable list shared by every copy of its owner: copying a Line copies two pointers, and
// nobody changes the items after shaping.
template <class T>
class SharedList {
 public:
  SharedList() = default;
  explicit SharedList(std::vector<T> items)
      : items_(std::make_shared<const std::vector<T>>(std::move(items))) {}

  size_t size() const { return items_ ? items_->size() : 0; }
  bool empty() const { return size() == 0; }
  const T& operator[](size_t i) const { return (*items_)[i]; }
  const T& back() const { return items_->back(); }
  const T* begin() const { return items_ ? items_->data() : nullptr; }
  const T* end() const { return items_ ? items_->data() + items_->size() : nullptr; }
  // True when both share one list (copies of one shaped line).
  bool SameAs(const SharedList& other) const { return items_ == other.items_; }

 private:
  std::shared_ptr<const std::vector<T>> items_;
};

// One positioned glyph; positions in logical points, y down from the top of the line.
struct Glyph {
  uint32_t FaceID = 0;      // face number in the font system; 0 in a tab filler
  uint32_t GID = 0;         // glyph index within that face
  float X = 0;              // pen position of the glyph origin from the start of the line
  float Y = 0;              // top of the ink box: Baseline minus the y bearing
  float BearingX = 0;       // pen position to the left edge of the ink: x offset plus x bearing
  float OffsetX = 0;        // the shaper's x offset
  float Baseline = 0;       // the glyph's baseline from the top of the line
  float W = 0;              // ink width; the advance when the glyph has no ink
  float H = 0;              // ink height; ascent plus descent when the glyph has no ink
  float Advance = 0;        // including letter spacing
  int64_t ClusterByte = 0;  // byte offset of the first character of the glyph's cluster
  int64_t ClusterLen = 0;   // UTF-8 length of that character (1 to 4)
  bool Blank = false;       // a tab filler: nothing is drawn
};

// One cluster of a shaped text: the byte of the text where it starts (an invalid byte counts as
// one) and the advance of its glyphs.
struct ClusterAdvance {
  size_t Byte = 0;
  float Advance = 0;
  // The text cut before this cluster and each side shaped alone gives the same glyphs, and
  // the same runs, faces and directions: a piece cut at safe clusters is as wide alone as its
  // clusters are.
  bool Safe = false;
};

// x, y, width, height.
using SelectionRect = std::array<float, 4>;

// One shaped line of text: glyphs in visual order, left to right. Byte offsets count bytes of the
// UTF-8 encoding of Runes (an invalid input byte became U+FFFD and counts as 3).
struct Line {
  SharedList<Glyph> Glyphs;
  float Width = 0;
  SharedList<char32_t> Runes;
  float LogicalSize = 0;  // 0: the default size of the kind
  int64_t Weight = 400;
  bool Mono = false;

  // Hit testing walks Glyphs in list order and takes the first match: exact for left-to-right
  // text, the first glyph in visual order inside right-to-left runs.
  float XForByte(int64_t b) const;
  int64_t ByteForX(float x) const;
  int64_t PrevCluster(int64_t b) const;
  int64_t NextCluster(int64_t b, int64_t fallback) const;
  std::vector<SelectionRect> SelectionRects(int64_t start, int64_t end, float y, float h) const;
};

}  // namespace zelk::shape
