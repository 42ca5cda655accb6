/*
 * Checks the formatting verbs, the wrapping of errors and the early-return macro through their
 * public calls. The formatting table pairs each call with its exact output, including the markers
 * for missing and surplus arguments. The error tests build small trees of causes, search them by
 * kind or by detail type, and compare the message text those trees produce.
 */
#include "base/format.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "base/result.hpp"

namespace base {
namespace {

inline constexpr ErrorKind kTestKind{"test kind"};

struct Detail : ErrorDetail {
  int files = 0;
};

TEST(SprintfTest, VerbsMatchGo) {
  using namespace std::chrono_literals;
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {Sprintf("%s=%d", "a", 42), "a=42"},
      {Sprintf("%v %v %v", 1.5, true, -7), "1.5 true -7"},
      {Sprintf("%v", 1000000.0), "1e+06"},
      {Sprintf("%v", 123456.0), "123456"},
      {Sprintf("%v", 0.0001), "0.0001"},
      {Sprintf("%v", 0.00001), "1e-05"},
      {Sprintf("%v", 3.0f), "3"},
      {Sprintf("%.2f", 3.14159), "3.14"},
      {Sprintf("%f", 2.5), "2.500000"},
      {Sprintf("%q", "a\"b\n"), "\"a\\\"b\\n\""},
      {Sprintf("%q", std::vector<std::string>{"a", "b"}), "[\"a\" \"b\"]"},
      {Sprintf("%v", std::vector<std::string>{"a", "b"}), "[a b]"},
      {Sprintf("%x %X", 255, 255), "ff FF"},
      {Sprintf("%#x", 255), "0xff"},
      {Sprintf("%x", "hi"), "6869"},
      {Sprintf("%05d|%-4d|%4d", -42, 7, 7), "-0042|7   |   7"},
      {Sprintf("%+d", 5), "+5"},
      {Sprintf("%c", 0x00e9), "\xc3\xa9"},
      {Sprintf("%t", false), "false"},
      {Sprintf("%dx%d page %d", 3, 4, 0), "3x4 page 0"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%v", 90s), "1m30s"},
      {Sprintf("%d", uint64_t{18446744073709551615ULL}), "18446744073709551615"},
      {Sprintf("%.3s", "abcdef"), "abc"},
      {Sprintf("%6.2f", 3.14159), "  3.14"},
      {Sprintf("%d"), "%!d(MISSING)"},
      {Sprintf("%d", 1, 2), "1%!(EXTRA int=2)"},
      {Sprintf("%v", Error("boom")), "boom"},
  };
  // The calls already ran while the table was built; EXPECT_EQ lets every row report its mismatch
  // instead of stopping at the first.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ErrorTest, ErrorfWrapsCauseAndKeepsKind) {
  Error cause("disk full", kTestKind);
  Error err = Errorf("failed to load requests for collection %s: %w", "Orders", cause);
  EXPECT_EQ(err.Message(), "failed to load requests for collection Orders: disk full");
  EXPECT_TRUE(err.Is(kTestKind));
  // %v puts the same text in the message but records no cause, so the kind is not found.
  Error plain = Errorf("no wrap: %v", cause);
  EXPECT_FALSE(plain.Is(kTestKind));
  Error twice = Wrap(err, "outer");
  EXPECT_EQ(twice.Message(), "outer: failed to load requests for collection Orders: disk full");
  EXPECT_TRUE(twice.Is(kTestKind));
}

TEST(ErrorTest, AsFindsDetailThroughWrapsAndJoins) {
  auto detail = std::make_shared<Detail>();
  detail->files = 3;
  Error skipped = Error("skipped 3 files").WithDetail(detail);
  // The detail lies two levels down, under the join and then the wrap, and As has to search
  // through both.
  Error joined = Join({Error("first"), Wrap(skipped, "load")});
  EXPECT_EQ(joined.Message(), "first\nload: skipped 3 files");
  const Detail* found = joined.As<Detail>();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->files, 3);
  EXPECT_EQ(Error("x").As<Detail>(), nullptr);
  EXPECT_EQ(Join({Error("only")}).Message(), "only");
}

Status FailsWith(bool fail) {
  if (fail) return Fail("nope");
  return Ok();
}

Result<int> UsesTry(bool fail) {
  // On failure the macro leaves UsesTry with the error from FailsWith, so 7 is returned only after
  // a success.
  TAVLEN_TRY(FailsWith(fail));
  return 7;
}

TEST(ResultTest, TryReturnsTheError) {
  EXPECT_EQ(*UsesTry(false), 7);
  auto r = UsesTry(true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "nope");
}

}  // namespace
}  // namespace base
