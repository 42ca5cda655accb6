/*
 * Checks duration, time and encoding functions against literal expected values. The tests mostly
 * walk a table pairing an input with its answer, where an empty optional stands for input that
 * must be rejected, and they stream the input so a failure shows which row broke. The tests share
 * no state and can run in any order.
 */
#include "base/duration.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "base/encoding.hpp"
#include "base/time.hpp"

namespace base {
namespace {

using namespace std::chrono_literals;

// The minimum Duration has a magnitude one larger than int64_t can hold, so a formatter that
// simply negates negative values would overflow on that row. The row 3723s + 5ms splits into 1h,
// 2m and 3.005s.
TEST(DurationTest, FormatsLikeGo) {
  struct Case {
    Duration d;
    const char* want;
  } cases[] = {
      {0ns, "0s"},          {1ns, "1ns"},           {1500ns, "1.5\xc2\xb5s"}, {500ms, "500ms"},
      {1500ms, "1.5s"},     {90s, "1m30s"},         {2h, "2h0m0s"},           {-90s, "-1m30s"},
      {3723s + 5ms, "1h2m3.005s"}, {Duration(INT64_MIN), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want);
}

// Parsing is wider than formatting: a bare "0", "us" as well as the micro sign, and a fraction
// with no leading digit are accepted too. The last row adds 3661s, 1ms, 1us and 1ns to get
// 3661001001001ns.
TEST(DurationTest, ParsesLikeGo) {
  struct Case {
    const char* in;
    Duration want;
  } cases[] = {
      {"0", 0ns},        {"1m30s", 90s},   {"500ms", 500ms},     {"2h0m0s", 2h},  {"1.5s", 1500ms},
      {"-1.5h", -90min}, {"300us", 300us}, {"3\xc2\xb5s", 3us},  {".5s", 500ms}, {"1h1m1s1ms1us1ns", 3661001001001ns},
  };
  for (const auto& c : cases) {
    auto d = ParseDuration(c.in);
    // ASSERT rather than EXPECT, because the next line dereferences the result.
    ASSERT_TRUE(d) << c.in;
    EXPECT_EQ(*d, c.want) << c.in;
  }
  EXPECT_EQ(ParseDuration("").error().Message(), "time: invalid duration \"\"");
  EXPECT_EQ(ParseDuration("5").error().Message(), "time: missing unit in duration \"5\"");
  EXPECT_EQ(ParseDuration("5y").error().Message(), "time: unknown unit \"y\" in duration \"5y\"");
  EXPECT_FALSE(ParseDuration("1.s.5"));
  // An int64_t of nanoseconds ends near 2562047 hours, so this must fail rather than wrap.
  EXPECT_FALSE(ParseDuration("9999999999999h"));
}

TEST(TimeTest, ParseRFC3339) {
  struct Case {
    const char* text;
    std::optional<Time> want;  // nullopt: an error
  };
  // Offsets are subtracted to reach UTC: 12:20:30+02:00 is 10:20:30Z. Years beyond the range of
  // Time clamp to its ends instead of failing, while a day absent from the calendar, such as 29
  // February 2023, is an error.
  const Case cases[] = {
      {"2024-02-29T10:20:30Z", CivilTime(2024, 2, 29, 10, 20, 30)},
      {"2024-02-29T10:20:30.5Z", CivilTime(2024, 2, 29, 10, 20, 30, 500'000'000)},
      {"2024-02-29T12:20:30+02:00", CivilTime(2024, 2, 29, 10, 20, 30)},
      {"2024-02-29T08:20:30.000000001-02:00", CivilTime(2024, 2, 29, 10, 20, 30, 1)},
      {"9999-12-31T23:59:59Z", Time::max()},
      {"1000-01-01T00:00:00Z", Time::min()},
      {"2023-02-29T10:20:30Z", std::nullopt},
      {"2024-02-29 10:20:30Z", std::nullopt},
      {"2024-02-29T10:20:30", std::nullopt},
      {"2024-02-29T10:20:30.Z", std::nullopt},
      {"2024-02-29T10:20:30Zjunk", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = ParseRFC3339(c.text);
    if (!c.want) {
      EXPECT_FALSE(got) << c.text;
      continue;
    }
    ASSERT_TRUE(got) << c.text << ": " << got.error().Message();
    EXPECT_EQ(*got, *c.want) << c.text;
  }
  // The ends of the range too: splitting Time::min() into days once overflowed.
  for (Time t : {CivilTime(2024, 1, 2, 3, 4, 5), CivilTime(2024, 1, 2, 3, 4, 5, 120'000'000),
                 CivilTime(1969, 12, 31, 23, 59, 59, 500'000'000), Time::max(), Time::min()}) {
    // The flag keeps the fraction, without which the .12 and .5 values would not survive the round
    // trip. The 1969 value lies half a second before the epoch, so its whole second must round
    // down to 23:59:59, not towards zero.
    auto back = ParseRFC3339(FormatRFC3339(t, true));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, t) << FormatRFC3339(t, true);
  }
  EXPECT_EQ(FormatRFC3339(CivilTime(2024, 1, 2, 3, 4, 5, 120'000'000), true),
            "2024-01-02T03:04:05.12Z");
  EXPECT_EQ(FormatRFC3339(CivilTime(2024, 1, 2, 3, 4, 5, 120'000'000)), "2024-01-02T03:04:05Z");
}

TEST(TimeTest, ParseRFC1123AndHTTPDates) {
  const Time want = CivilTime(2015, 10, 21, 7, 28, 0);
  struct Case {
    const char* text;
    std::optional<Time> want;
  };
  // Day and month names match in either case, but the zone does not: "gmt" is rejected. The zone
  // is also mandatory.
  const Case cases[] = {
      {"Wed, 21 Oct 2015 07:28:00 GMT", want},
      {"Wed, 21-Oct-2015 07:28:00 GMT", want},
      {"wed, 21 oct 2015 7:28:00 UTC", want},
      {"Wed, 21 Oct 2015 09:28:00 +0200", want},
      {"Fri, 31 Dec 9999 23:59:59 GMT", Time::max()},
      {"Wed, 32 Oct 2015 07:28:00 GMT", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 gmt", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = ParseRFC1123(c.text);
    if (!c.want) {
      EXPECT_FALSE(got) << c.text;
      continue;
    }
    ASSERT_TRUE(got) << c.text << ": " << got.error().Message();
    EXPECT_EQ(*got, *c.want) << c.text;
  }
  EXPECT_EQ(FormatHTTPTime(CivilTime(2024, 2, 29, 22, 29, 58)), "Thu, 29 Feb 2024 22:29:58 GMT");
  // The minimum lies about 9223372036.85 seconds before the epoch; rounding down gives second 43,
  // where rounding towards zero would give 44.
  EXPECT_EQ(FormatHTTPTime(Time::min()), "Tue, 21 Sep 1677 00:12:43 GMT");
  EXPECT_EQ(FormatHTTPTime(Time::max()), "Fri, 11 Apr 2262 23:47:16 GMT");
}

TEST(TimeTest, AddSaturatingClamps) {
  Time now = CivilTime(2024, 1, 1, 0, 0, 0);
  EXPECT_EQ(AddSaturating(now, 60s), now + 60s);
  EXPECT_EQ(AddSaturating(now, Duration::max()), Time::max());
  // The start is one second above the minimum, so subtracting two would overflow without the
  // clamp.
  EXPECT_EQ(AddSaturating(Time::min() + 1s, -2s), Time::min());
}

TEST(EncodingTest, StrictBase64) {
  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(Base64Encode("f"), "Zg==");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(Base64Encode("foo"), "Zm9v");
  for (const char* s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    EXPECT_EQ(*Base64Decode(Base64Encode(s)), s);
  }
  // "Zh==" and "Zm9=" have valid length and padding but leave non-zero bits after the last full
  // byte. "Zg==Zg==" has padding before the final group.
  for (const char* bad : {"Zg", "Zg=", "Zm9v\n", "Z===", "Zh==", "Zm9=", "Zm 9v", "=Zm9", "Zg==Zg=="}) {
    EXPECT_FALSE(Base64Decode(bad)) << bad;
  }
  // The explicit length keeps the leading zero byte, at which a plain C string would end.
  EXPECT_EQ(*HexDecode("00ff"), std::string("\x00\xff", 2));
  EXPECT_FALSE(HexDecode("0"));
  EXPECT_EQ(HexEncode("\x01\xab"), "01ab");
}

TEST(EncodingTest, UUIDv4) {
  std::string a = NewUUID(), b = NewUUID();
  EXPECT_NE(a, b);
  EXPECT_TRUE(IsUUID(a));
  // Index 14 holds the version digit and index 19 the variant digit, whose top two bits are 10,
  // hence 8, 9, a or b.
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  EXPECT_FALSE(IsUUID("not-a-uuid"));
  EXPECT_FALSE(IsUUID("123e4567-e89b-12d3-a456-42661417400g"));
}

}  // namespace
}  // namespace base
