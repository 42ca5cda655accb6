#include "base/duration.hpp"

#include <gtest/gtest.h>

#include "base/encoding.hpp"
#include "base/time.hpp"

namespace base {
namespace {

using namespace std::chrono_literals;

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
    ASSERT_TRUE(d) << c.in;
    EXPECT_EQ(*d, c.want) << c.in;
  }
  EXPECT_EQ(ParseDuration("").error().Message(), "time: invalid duration \"\"");
  EXPECT_EQ(ParseDuration("5").error().Message(), "time: missing unit in duration \"5\"");
  EXPECT_EQ(ParseDuration("5y").error().Message(), "time: unknown unit \"y\" in duration \"5y\"");
  EXPECT_FALSE(ParseDuration("1.s.5"));
  EXPECT_FALSE(ParseDuration("9999999999999h"));
}

TEST(TimeTest, RFC3339AndHTTPDates) {
  auto t = ParseRFC3339("2024-02-29T23:59:58.25+01:30");
  ASSERT_TRUE(t);
  EXPECT_EQ(FormatRFC3339(*t), "2024-02-29T22:29:58Z");
  EXPECT_EQ(FormatRFC3339(*t, true), "2024-02-29T22:29:58.25Z");
  EXPECT_EQ(FormatHTTPTime(*t), "Thu, 29 Feb 2024 22:29:58 GMT");
  EXPECT_FALSE(ParseRFC3339("2023-02-29T00:00:00Z"));
  EXPECT_FALSE(ParseRFC3339("2023-01-01 00:00:00Z"));
  auto h = ParseRFC1123("Wed, 21 Oct 2015 07:28:00 GMT");
  ASSERT_TRUE(h);
  EXPECT_EQ(FormatRFC3339(*h), "2015-10-21T07:28:00Z");
  auto cookie = ParseRFC1123("Wed, 21-Oct-2015 07:28:00 GMT");
  ASSERT_TRUE(cookie);
  EXPECT_EQ(*cookie, *h);
  auto offset = ParseRFC1123("Wed, 21 Oct 2015 09:28:00 +0200");
  ASSERT_TRUE(offset);
  EXPECT_EQ(*offset, *h);
  EXPECT_FALSE(ParseRFC1123("yesterday"));
}

TEST(EncodingTest, StrictBase64) {
  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(Base64Encode("f"), "Zg==");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(Base64Encode("foo"), "Zm9v");
  for (const char* s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    EXPECT_EQ(*Base64Decode(Base64Encode(s)), s);
  }
  for (const char* bad : {"Zg", "Zg=", "Zm9v\n", "Z===", "Zh==", "Zm9=", "Zm 9v", "=Zm9", "Zg==Zg=="}) {
    EXPECT_FALSE(Base64Decode(bad)) << bad;
  }
  EXPECT_EQ(*HexDecode("00ff"), std::string("\x00\xff", 2));
  EXPECT_FALSE(HexDecode("0"));
  EXPECT_EQ(HexEncode("\x01\xab"), "01ab");
}

TEST(EncodingTest, UUIDv4) {
  std::string a = NewUUID(), b = NewUUID();
  EXPECT_NE(a, b);
  EXPECT_TRUE(IsUUID(a));
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  EXPECT_FALSE(IsUUID("not-a-uuid"));
  EXPECT_FALSE(IsUUID("123e4567-e89b-12d3-a456-42661417400g"));
}

}  // namespace
}  // namespace base
