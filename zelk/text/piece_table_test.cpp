/*
 * Drives PieceTable through its public calls and checks text, line index and, in the small cases,
 * the exact piece list. Fixed cases pin line endings, piece splitting, clamping and when the flat
 * view shares the original storage. Two seeded random tests then apply the same edits to a table
 * and to a plain std::string and compare them. The first reads the table only now and then, so
 * edits pile up between reads; the second reads after each edit, so the cached text and line
 * starts are checked one edit at a time.
 */
#include "zelk/text/piece_table.hpp"

#include <gtest/gtest.h>

#include <random>

namespace zelk::text {
namespace {

using Piece = PieceTable::Piece;

// An empty document still has one line, of length 0, but no piece at all: a zero-length piece
// would fail the last check on the piece list.
TEST(PieceTable, EmptyTable) {
  PieceTable t = PieceTable::New("");
  EXPECT_EQ(t.Len(), 0);
  EXPECT_EQ(t.LineCount(), 1);
  EXPECT_EQ(t.LineStart(0), 0);
  EXPECT_EQ(t.LineLen(0), 0);
  EXPECT_EQ(t.Line(0), "");
  EXPECT_EQ(t.LongestLine(), (std::pair<int64_t, int64_t>{0, 0}));
  EXPECT_TRUE(t.Bytes().empty());
  EXPECT_TRUE(t.Pieces().empty());
  EXPECT_TRUE(PieceTable::NewShared(nullptr).Bytes().empty());
}

// A "\r" is dropped only directly before "\n", and only one of them. So "x\r\r\ny" has a first
// line "x\r" of length 2 and its second line starts at 4, while the lone "\r" in "a\r" counts as
// text.
TEST(PieceTable, LineEndings) {
  struct Case {
    std::string text;
    std::vector<int64_t> lens;    // LineLen of each line
    std::vector<int64_t> starts;  // LineStart of each line
  };
  const Case cases[] = {
      {"a\r\nb", {1, 1}, {0, 3}},   {"\r\n", {0, 0}, {0, 2}},  {"a\r", {2}, {0}},
      {"a\rb\n", {3, 0}, {0, 4}},   {"abc\n", {3, 0}, {0, 4}}, {"\n\n", {0, 0, 0}, {0, 1, 2}},
      {"x\r\r\ny", {2, 1}, {0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PieceTable t = PieceTable::New(c.text);
    ASSERT_EQ(t.LineCount(), static_cast<int64_t>(c.lens.size()));
    for (size_t i = 0; i < c.lens.size(); ++i) {
      EXPECT_EQ(t.LineLen(static_cast<int64_t>(i)), c.lens[i]) << i;
      EXPECT_EQ(t.LineStart(static_cast<int64_t>(i)), c.starts[i]) << i;
    }
  }
  PieceTable t = PieceTable::New("a\r\nb");
  EXPECT_EQ(t.Line(0), "a");
  EXPECT_EQ(t.LineStart(-3), 0);
  EXPECT_EQ(t.LineStart(5), 4);
  EXPECT_EQ(t.LineLen(2), 0);
  EXPECT_EQ(t.LineLen(-1), 0);
  EXPECT_EQ(t.Line(9), "");
}

// An insert inside a piece cuts it in two: at 1, the original run (0, 3) becomes (0, 1) and (1, 2)
// around the added byte. At either edge there is nothing to cut, and no empty piece may be left
// behind.
TEST(PieceTable, InsertSplitsPieces) {
  struct Case {
    int64_t pos;
    std::vector<Piece> want;
    std::string text;
  };
  const Case cases[] = {
      {1,
       {{PieceTable::kOriginal, 0, 1}, {PieceTable::kAdd, 0, 1}, {PieceTable::kOriginal, 1, 2}},
       "aXbc"},
      {3, {{PieceTable::kOriginal, 0, 3}, {PieceTable::kAdd, 0, 1}}, "abcX"},
      {0, {{PieceTable::kAdd, 0, 1}, {PieceTable::kOriginal, 0, 3}}, "Xabc"},
      {99, {{PieceTable::kOriginal, 0, 3}, {PieceTable::kAdd, 0, 1}}, "abcX"},
  };
  for (const Case& c : cases) {
    PieceTable t = PieceTable::New("abc");
    t.Insert(c.pos, "X");
    EXPECT_EQ(t.Pieces(), c.want) << c.pos;
    EXPECT_EQ(t.Bytes(), c.text);
  }
}

// The three bytes lie side by side in the add buffer, yet each insert keeps its own piece, so the
// list grows with the number of inserts.
TEST(PieceTable, TypingNeverMergesPieces) {
  PieceTable t = PieceTable::New("");
  t.Insert(0, "a");
  t.Insert(1, "b");
  t.Insert(2, "c");
  ASSERT_EQ(t.Pieces().size(), 3u);
  for (const Piece& p : t.Pieces()) EXPECT_EQ(p.src, PieceTable::kAdd);
  EXPECT_EQ(t.Bytes(), "abc");
}

TEST(PieceTable, Delete) {
  PieceTable t = PieceTable::New("abc");
  t.Delete(1, 1);
  EXPECT_EQ(t.Pieces().size(), 2u);
  EXPECT_EQ(t.Bytes(), "ac");
  t.Delete(0, 99);
  EXPECT_TRUE(t.Pieces().empty());
  EXPECT_EQ(t.Bytes(), "");
  EXPECT_EQ(t.LineCount(), 1);

  // Deleting across pieces keeps the heads and tails.
  PieceTable u = PieceTable::New("hello world");
  u.Insert(5, ",");
  // The range 3 to 8 covers the tail of "hello", the whole "," piece and the first two bytes of "
  // world", leaving "hel" and "orld".
  u.Delete(3, 5);  // "lo, w"
  EXPECT_EQ(u.Bytes(), "helorld");
}

TEST(PieceTable, NoOpEditsKeepTheCache) {
  PieceTable t = PieceTable::New("ab\ncd");
  // Addresses are compared below, since equal text alone would not show that the storage stayed
  // the same.
  const std::string_view before = t.Bytes();
  t.Delete(1, 0);
  t.Delete(1, -4);
  t.Insert(1, "");
  t.Delete(9, 3);  // past the end: nothing to remove
  EXPECT_EQ(t.Bytes().data(), before.data());
  EXPECT_EQ(t.Pieces().size(), 1u);
}

TEST(PieceTable, UneditedBytesAreTheOriginal) {
  auto shared = std::make_shared<const std::string>("one\ntwo\n");
  PieceTable t = PieceTable::NewShared(shared);
  EXPECT_EQ(t.Bytes().data(), shared->data());
  EXPECT_EQ(t.LineCount(), 3);
  t.Insert(3, "!");
  EXPECT_EQ(t.Bytes(), "one!\ntwo\n");
  EXPECT_NE(t.Bytes().data(), shared->data());
  EXPECT_EQ(*shared, "one\ntwo\n");
  // Back to the whole original: the cache aliases it again.
  t.Delete(3, 1);
  t.Delete(0, 99);
  EXPECT_EQ(t.Bytes(), "");
  EXPECT_EQ(*shared, "one\ntwo\n");

  PieceTable copy = PieceTable::New("xyz");
  copy.Insert(1, "-");
  EXPECT_EQ(copy.Bytes(), "x-yz");
}

TEST(PieceTable, LineSliceClamps) {
  PieceTable t = PieceTable::New("first\nabcde\r\nlast");
  struct Case {
    int64_t line, from, to;
    std::string want;
  };
  const Case cases[] = {
      {1, -5, 2, "ab"}, {1, 4, 2, ""},  {1, 1, 99, "bcde"}, {1, 0, 5, "abcde"},
      {3, 0, 5, ""},    {-1, 0, 5, ""}, {2, 2, 4, "st"},    {1, 5, 5, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t.LineSlice(c.line, c.from, c.to), c.want) << c.line << " " << c.from << " " << c.to;
  }
}

TEST(PieceTable, LongestLineAndEqual) {
  PieceTable t = PieceTable::New("ab\ncd\ne");
  EXPECT_EQ(t.LongestLine(), (std::pair<int64_t, int64_t>{0, 2}));
  // The text is 7 bytes long, so this appends to the last line: "e" becomes "exyz", and the
  // longest line moves from 0 to 2.
  t.Insert(7, "xyz");
  EXPECT_EQ(t.LongestLine(), (std::pair<int64_t, int64_t>{2, 4}));
  EXPECT_EQ(t.MaxLineByteLen(), 4);
  EXPECT_TRUE(t.Equal("ab\ncd\nexyz"));
  EXPECT_FALSE(t.Equal("ab\ncd\nexy"));
  EXPECT_FALSE(t.Equal("ab\ncd\nexyZ"));
}

// Random edits against a plain string: every read agrees.
TEST(PieceTable, RandomEditsMatchAString) {
  // The fixed seed makes each run repeat the same edits, so a failure can be reproduced.
  std::mt19937 rng(7);
  std::string model = "line one\nline two\r\nthree";
  PieceTable t = PieceTable::New(model);
  const std::string alphabet = "ab\n\r xy";
  for (int step = 0; step < 2000; ++step) {
    const int64_t len = static_cast<int64_t>(model.size());
    // An empty document must take the insert branch, because the delete branch computes a
    // remainder by len.
    if (rng() % 3 != 0 || len == 0) {
      const int64_t pos = static_cast<int64_t>(rng() % (len + 1));
      std::string s;
      for (unsigned k = rng() % 4 + 1; k > 0; --k) s += alphabet[rng() % alphabet.size()];
      t.Insert(pos, s);
      model.insert(static_cast<size_t>(pos), s);
    } else {
      const int64_t pos = static_cast<int64_t>(rng() % len);
      const int64_t n = static_cast<int64_t>(rng() % 5);
      t.Delete(pos, n);
      // Like Delete, std::string::erase stops at the end, so n may reach past it; pos must not
      // exceed the size, or erase throws.
      model.erase(static_cast<size_t>(pos), static_cast<size_t>(n));
    }
    // Skipping the reads lets 50 edits collect before the table has to produce its text again.
    if (step % 50 != 0) continue;
    ASSERT_EQ(t.Len(), static_cast<int64_t>(model.size()));
    ASSERT_EQ(t.Bytes(), model);
    int64_t newlines = std::count(model.begin(), model.end(), '\n');
    ASSERT_EQ(t.LineCount(), newlines + 1);
    int64_t start = 0;
    for (int64_t i = 0; i < t.LineCount(); ++i) {
      ASSERT_EQ(t.LineStart(i), start);
      size_t nl = model.find('\n', static_cast<size_t>(start));
      std::string line = model.substr(static_cast<size_t>(start),
                                      nl == std::string::npos ? std::string::npos : nl - start);
      // The last line has no "\n", so a "\r" at its end stays part of the text.
      if (nl != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
      ASSERT_EQ(t.Line(i), line);
      start = nl == std::string::npos ? static_cast<int64_t>(model.size()) : nl + 1;
    }
  }
}

}  // namespace
}  // namespace zelk::text

namespace zelk::text {
namespace {

// A read after every edit: the cache then follows each edit in place; it must agree with a
// table rebuilt from scratch, and the caller's shared original stays untouched.
TEST(PieceTable, CacheFollowsEachEdit) {
  std::mt19937 rng(11);
  std::string model = "alpha\nbeta\r\ngamma\n";
  PieceTable t = PieceTable::New(model);
  const std::string alphabet = "ab\n\r x";
  for (int step = 0; step < 1500; ++step) {
    const int64_t len = static_cast<int64_t>(model.size());
    if (rng() % 3 != 0 || len == 0) {
      const int64_t pos = static_cast<int64_t>(rng() % (len + 2));  // past the end appends
      std::string s;
      for (unsigned k = rng() % 5 + 1; k > 0; --k) s += alphabet[rng() % alphabet.size()];
      t.Insert(pos, s);
      // std::string::insert throws when the position is past the size, so the model needs the
      // clamp that Insert applies itself: with len 4, a pos of 5 becomes 4.
      model.insert(static_cast<size_t>(std::min(pos, len)), s);
    } else {
      const int64_t pos = static_cast<int64_t>(rng() % len);
      const int64_t n = static_cast<int64_t>(rng() % 6);
      t.Delete(pos, n);
      model.erase(static_cast<size_t>(pos), static_cast<size_t>(n));
    }
    ASSERT_EQ(t.Bytes(), model) << step;
    const PieceTable fresh = PieceTable::New(model);
    ASSERT_EQ(t.LineCount(), fresh.LineCount()) << step;
    // The index is compared too, so among equally long lines the first must still win after an
    // edit.
    ASSERT_EQ(t.LongestLine(), fresh.LongestLine()) << step;
    for (int64_t i = 0; i < fresh.LineCount(); ++i) {
      ASSERT_EQ(t.LineStart(i), fresh.LineStart(i)) << step << " line " << i;
    }
  }
  auto orig = std::make_shared<const std::string>("one\ntwo");
  PieceTable u = PieceTable::NewShared(orig);
  // This read fills the cache while it still points into the shared string, so the edits below
  // start from that state.
  ASSERT_EQ(u.Bytes().data(), orig->data());
  u.Insert(3, "!");
  EXPECT_EQ(u.Bytes(), "one!\ntwo");
  u.Delete(3, 1);
  EXPECT_EQ(u.Bytes(), "one\ntwo");
  // The insert moved the second line from 4 to 5, and the delete must bring it back.
  EXPECT_EQ(u.LineStart(1), 4);
  EXPECT_EQ(*orig, "one\ntwo");  // the shared original is never written
}

}  // namespace
}  // namespace zelk::text
