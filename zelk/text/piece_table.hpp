#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelk::text {

// The text buffer of one editor: an immutable original buffer, an append-only add buffer and an
// ordered list of pieces naming stretches of the two. Edits only append and rewrite the piece
// list; every read but Len goes through a flat copy of the document and its line-start index,
// rebuilt on the first read after an edit. Offsets are bytes; a line ends at "\n" with an
// optional "\r" before it. One thread (the editor's) only.
//
// A view returned by Bytes or LineSlice stays valid until an edit is followed by a read: the
// rebuild writes the new document into the same storage. Copy what must live longer.
class PieceTable {
 public:
  enum Source : uint8_t { kOriginal = 0, kAdd = 1 };
  struct Piece {
    Source src;
    int64_t start;
    int64_t length;
    friend bool operator==(const Piece&, const Piece&) = default;
  };

  // Copies the text.
  static PieceTable New(std::string_view text);
  // Shares the caller's immutable buffer instead of copying it; a null pointer is an empty text.
  static PieceTable NewShared(std::shared_ptr<const std::string> text);

  int64_t Len() const;
  // The whole document; while unedited, the original storage itself.
  std::string_view Bytes() const;
  // At least 1: one more than the number of "\n".
  int64_t LineCount() const;
  // 0 for negative lines, the document length past the last line.
  int64_t LineStart(int64_t line) const;
  // Without the line ending; 0 out of range.
  int64_t LineLen(int64_t line) const;
  std::string Line(int64_t line) const;
  // Bytes [from, to) of the line, ending excluded; columns are clamped to the line, an empty
  // view when from passes to or the line is out of range.
  std::string_view LineSlice(int64_t line, int64_t from, int64_t to) const;
  // (index, byte length) of the longest line; the first wins a tie; (0, 0) when empty.
  std::pair<int64_t, int64_t> LongestLine() const;
  int64_t MaxLineByteLen() const { return LongestLine().second; }
  bool Equal(std::string_view text) const;

  // Puts text in front of byte pos; a pos at or past the end appends, empty text changes nothing.
  void Insert(int64_t pos, std::string_view text);
  // Removes n bytes from pos, stopping at the end; n of 0 or less changes nothing.
  void Delete(int64_t pos, int64_t n);

  // The piece list, for inspection.
  const std::vector<Piece>& Pieces() const { return pieces_; }

 private:
  explicit PieceTable(std::shared_ptr<const std::string> original);

  std::string_view bufFor(Source src) const;
  bool isWholeOriginal() const;
  void ensureCache() const;
  void patchInsert(int64_t pos, std::string_view text);
  void patchDelete(int64_t pos, int64_t n);
  void followLongest(int64_t line, bool grew);
  int64_t lineEnd(int64_t line) const;

  std::shared_ptr<const std::string> original_;
  std::string add_;
  std::vector<Piece> pieces_;

  // The cache. flatView_ is either flat_ or the original storage.
  mutable bool cacheValid_ = false;
  mutable std::string flat_;
  mutable std::string_view flatView_;
  mutable std::vector<int64_t> lineStarts_;
  mutable bool flatAliasesOriginal_ = false;
  // LongestLine's answer while it stays known.
  mutable std::pair<int64_t, int64_t> longest_{0, 0};
  mutable bool longestValid_ = false;
};

}  // namespace zelk::text
