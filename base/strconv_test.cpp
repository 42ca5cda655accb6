/*
 * Pins the exact texts and values that the quoting, number, HTTP text and string helpers must
 * give, so that a change drifting from these rules shows up as a failed row. Tables of inputs are
 * run through one function at a time, and the failing input is printed. Parsers are checked from
 * both sides: accepted inputs by value, rejected ones by a false result and, in two cases, by the
 * whole error message.
 */
#include "base/strconv.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "base/http_text.hpp"
#include "base/strings.hpp"

namespace base {
namespace {

TEST(QuoteTest, EscapesLikeGo) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"tab\there", "\"tab\\there\""},
      {"\x01\x7f", "\"\\x01\\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xff", "\"\\xff\""},
      {"\xe2\x80\xa8", "\"\\u2028\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"\xc2\xa0", "\"\\u00a0\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quote(c.in), c.want) << c.in;
    auto back = Unquote(c.want);
    // Stops the test when Unquote fails, since the next line dereferences the result.
    ASSERT_TRUE(back) << c.want;
    EXPECT_EQ(*back, c.in);
  }
  EXPECT_EQ(QuoteToASCII("caf\xc3\xa9"), "\"caf\\u00e9\"");
  EXPECT_FALSE(Unquote("\"unterminated"));
  EXPECT_FALSE(Unquote("\"bad \\q escape\""));
}

TEST(ParseTest, BoolIntFloat) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(*ParseBool(t)) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_FALSE(*ParseBool(f)) << f;
  for (const char* bad : {"", "yes", "tRUE", "2"}) EXPECT_FALSE(ParseBool(bad)) << bad;
  EXPECT_EQ(ParseBool("yes").error().Message(), "strconv.ParseBool: parsing \"yes\": invalid syntax");

  EXPECT_EQ(*ParseInt("-42"), -42);
  EXPECT_EQ(*ParseInt("0x1F", 0), 31);
  EXPECT_EQ(*ParseInt("0o17", 0), 15);
  EXPECT_EQ(*ParseInt("1_000", 0), 1000);
  // Underscores are accepted only with base 0, and even there one cannot lead the number.
  EXPECT_FALSE(ParseInt("1_000", 10));
  EXPECT_FALSE(ParseInt("_1", 0));
  EXPECT_EQ(*ParseInt("-9223372036854775808"), INT64_MIN);
  // One above the largest int64_t: the error must say out of range, not invalid syntax.
  EXPECT_EQ(ParseInt("9223372036854775808").error().Message(),
            "strconv.ParseInt: parsing \"9223372036854775808\": value out of range");
  EXPECT_EQ(*ParseInt("127", 10, 8), 127);
  // Eight signed bits end at 127, so 128 fails although the returned int64_t could hold it.
  EXPECT_FALSE(ParseInt("128", 10, 8));

  EXPECT_DOUBLE_EQ(*ParseFloat("1.5e3"), 1500);
  EXPECT_DOUBLE_EQ(*ParseFloat(".5"), 0.5);
  EXPECT_TRUE(std::isinf(*ParseFloat("-Inf")));
  EXPECT_TRUE(std::isnan(*ParseFloat("NaN")));
  EXPECT_DOUBLE_EQ(*ParseFloat("0x1p-2"), 0.25);
  EXPECT_FALSE(ParseFloat("1e"));
  EXPECT_FALSE(ParseFloat("abc"));
  // Too large for a double is an error, while too small gives 0 without one, as the line below
  // shows.
  EXPECT_FALSE(ParseFloat("1e400"));
  EXPECT_EQ(*ParseFloat("1e-400"), 0);
}

TEST(FormatFloatTest, ShortestAndFixed) {
  struct Case {
    double v;
    char fmt;
    int prec;
    std::string want;
  } cases[] = {
      {0, 'g', -1, "0"},         {1, 'g', -1, "1"},           {0.1, 'g', -1, "0.1"},
      {1e21, 'g', -1, "1e+21"},  {123456789, 'g', -1, "1.23456789e+08"},
      {-2.5, 'f', -1, "-2.5"},   {1e6, 'f', -1, "1000000"},   {1.5e-7, 'e', -1, "1.5e-07"},
      {3.14159, 'f', 2, "3.14"}, {0.000123, 'f', -1, "0.000123"},
  };
  // With 'g', 123456789 takes the exponent form, while 'f' writes 1e6 out in full. Exponents have
  // at least two digits, as in 1.5e-07.
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.v, c.fmt, c.prec), c.want) << c.v;
}

TEST(ReadsAsNumberTest, Table) {
  for (const char* yes : {"0", "12", "-1", "+3", "1.5", "-1.5e3", ".5", "5.", "0x1F", "0o17", ".inf",
                          "-.Inf", ".nan", "1_000", "1e3", "1:30"}) {
    EXPECT_TRUE(ReadsAsNumber(yes)) << yes;
  }
  // A prefix without digits, a lone sign or dot and a trailing blank all make plain text, whereas
  // 1:30 above counts as a number.
  for (const char* no : {"", "abc", "1a", "-", ".", "e3", "1.2.3", "0x", "v1", "1-2", "12 "}) {
    EXPECT_FALSE(ReadsAsNumber(no)) << no;
  }
}

TEST(HttpTextTest, StatusAndHeaderKeys) {
  EXPECT_EQ(StatusLine(503), "503 Service Unavailable");
  EXPECT_EQ(StatusLine(299), "299");
  EXPECT_EQ(StatusText(418), "I'm a teapot");
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"x-api-key", "X-Api-Key"}, {"CONTENT-TYPE", "Content-Type"}, {"etag", "Etag"},
      {"a b", "a b"},             {"x_y", "X_y"},                   {"", ""},
      {"-dash", "-Dash"},
  };
  // A key with a blank comes back unchanged, and an underscore does not start a new word: x_y
  // gives X_y.
  for (const auto& c : cases) EXPECT_EQ(CanonicalHeaderKey(c.in), c.want) << c.in;
}

TEST(StringsTest, GoSemantics) {
  // The trailing bytes c2 a0 are a no-break space, which is trimmed although it is not ASCII.
  EXPECT_EQ(TrimSpace("\t a b \n\xc2\xa0"), "a b");
  EXPECT_EQ(TrimSpace("\xe3\x80\x80x\xe3\x80\x80"), "x");
  EXPECT_EQ(Split("a,b,,c", ","), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(Split("", ","), (std::vector<std::string>{""}));
  EXPECT_EQ(SplitN("a=b=c", "=", 2), (std::vector<std::string>{"a", "b=c"}));
  EXPECT_EQ(Fields("  a \t b\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ReplaceAll("aXbXc", "X", "--"), "a--b--c");
  std::string_view before, after;
  EXPECT_TRUE(Cut("k=v=w", "=", &before, &after));
  EXPECT_EQ(before, "k");
  EXPECT_EQ(after, "v=w");
}

}  // namespace
}  // namespace base
