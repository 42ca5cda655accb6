/*
 * Feeds valid, truncated, surrogate and out-of-range byte sequences to both decoders and compares
 * the resulting lists of runes and widths.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base::utf8 {
namespace {

// DecodeLast walks back over exactly the runes Decode walks forward over.
TEST(Utf8, DecodeLastMirrorsDecode) {
  const std::vector<std::string> texts = {
      "",         "abc",          "h\xc3\xa9llo", "\xe2\x82\xac\xf0\x9f\x98\x80",
      "\xff",     "a\xe2\x82",    "\xc2\x80\x80", "\xf0\xe2\x82\xac",
      "\x80\x80", "\xed\xa0\x80", "\xf0\x9f\x98", "x\xf4\x90\x80\x80",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    std::vector<std::pair<char32_t, size_t>> fwd;
    for (std::string_view s = t; !s.empty();) {
      size_t w = 0;
      const char32_t r = Decode(s, &w);
      fwd.emplace_back(r, w);
      s.remove_prefix(w);
    }
    std::vector<std::pair<char32_t, size_t>> back;
    for (std::string_view s = t; !s.empty();) {
      size_t w = 0;
      const char32_t r = DecodeLast(s, &w);
      // Inserted at the front, so runes found from the end line up with the forward list.
      back.insert(back.begin(), {r, w});
      s.remove_suffix(w);
    }
    EXPECT_EQ(fwd, back);
  }
  // Starts at a value no decoder returns, so the check below proves that width was written.
  size_t w = 7;
  EXPECT_EQ(DecodeLast("", &w), kRuneError);
  EXPECT_EQ(w, 0u);
}

}  // namespace
}  // namespace base::utf8
