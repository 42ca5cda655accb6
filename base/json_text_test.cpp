/*
 * Runs JSONString over a table of inputs and compares each result with the exact quoted text.
 */
#include "base/json_text.hpp"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(JSONStringTest, EscapesAndReplacesInvalidBytes) {
  struct Case {
    // A std::string, not a C string, because one input holds a NUL: "nul\0x" is built with its
    // length, 5.
    std::string in;
    std::string out;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"a\nb\r\tc", R"("a\nb\r\tc")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"é😀", "\"é😀\""},
      {"\xff"
       "a\xc3",
       R"("\ufffda\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // a surrogate is not UTF-8
      {"a\u2028b\u2029", R"("a\u2028b\u2029")"},
      {"</script>", R"("</script>")"},
  };
  for (const Case& c : cases) EXPECT_EQ(JSONString(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace base
