/*
 * Checks that cookie headers are parsed into HttpCookie fields and written back as header text.
 * The reading tests feed raw header values and compare fields, so a malformed cookie shows as a
 * missing entry and a malformed attribute as a default field. The writing test runs one table
 * through both formatters and ends with a round trip. The tests share no state.
 */
#include "internal/cookies/http_cookie.hpp"

#include <gtest/gtest.h>

#include "base/time.hpp"

namespace tavlen::cookies {
namespace {

// The value loses its quotes, while Domain keeps its dot and case: Jar::set strips and
// canonicalizes it later. SameSite matches in lower case too, and the unknown attribute leaves no
// trace.
TEST(ReadSetCookiesTest, ReadsAttributes) {
  auto got = ReadSetCookies({
      " sid=\"abc\"; Path=/api; Domain=.Example.com; Secure; HttpOnly; SameSite=strict; "
      "Max-Age=60; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Unknown=1",
  });
  ASSERT_EQ(got.size(), 1u);
  const HttpCookie& c = got[0];
  EXPECT_EQ(c.Name, "sid");
  EXPECT_EQ(c.Value, "abc");
  EXPECT_EQ(c.Path, "/api");
  EXPECT_EQ(c.Domain, ".Example.com");
  EXPECT_TRUE(c.Secure);
  EXPECT_TRUE(c.HttpOnly);
  EXPECT_EQ(c.SameSite, SameSiteMode::Strict);
  EXPECT_EQ(c.MaxAge, 60);
  ASSERT_TRUE(c.Expires);
  EXPECT_EQ(*c.Expires, base::CivilTime(2015, 10, 21, 7, 28, 0));
}

TEST(ReadSetCookiesTest, SkipsInvalidCookies) {
  // Six of the seven lines fail: nothing at all, no equals sign, an empty name, a space in the
  // name, and a quote or a backslash inside the value. A bad line costs its own cookie and not the
  // one after it.
  auto got = ReadSetCookies({"", "noequals", "=v", "bad name=v", "a=b\"c", "a=x\\y", "ok=1"});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Name, "ok");
}

TEST(ReadSetCookiesTest, MaxAge) {
  struct Case {
    const char* line;
    int64_t want;
  };
  // Max-Age=0 must read as -1 and not 0, since Jar::set deletes on a negative MaxAge but turns to
  // Expires when it is 0.
  const Case cases[] = {
      {"a=1; Max-Age=0", -1},
      {"a=1; Max-Age=-5", -1},
      {"a=1; Max-Age=3600", 3600},
      {"a=1; Max-Age=007", 0},  // a leading zero makes it unreadable
      {"a=1; Max-Age=x", 0},
      {"a=1", 0},
      {"a=1; Max-Age=99999999999999999999", 0},  // out of range
  };
  for (const Case& c : cases) {
    auto got = ReadSetCookies({c.line});
    ASSERT_EQ(got.size(), 1u) << c.line;
    EXPECT_EQ(got[0].MaxAge, c.want) << c.line;
  }
}

TEST(ReadSetCookiesTest, Expires) {
  struct Case {
    const char* value;
    std::optional<base::Time> want;
  };
  // Dashes, lower-case names, a one-digit hour and UTC are accepted. A day the month lacks, an ISO
  // date or a missing zone gives no expiry, yet the cookie itself is still read.
  const Case cases[] = {
      {"Wed, 21 Oct 2015 07:28:00 GMT", base::CivilTime(2015, 10, 21, 7, 28, 0)},
      {"Wed, 21-Oct-2015 07:28:00 GMT", base::CivilTime(2015, 10, 21, 7, 28, 0)},
      {"wed, 21 oct 2015 7:28:00 UTC", base::CivilTime(2015, 10, 21, 7, 28, 0)},
      // Far-future dates are common and must not wrap into the past.
      {"Fri, 31 Dec 9999 23:59:59 GMT", base::Time::max()},
      {"Thu, 01 Jan 1600 00:00:00 GMT", base::Time::min()},
      {"Wed, 31 Feb 2015 07:28:00 GMT", std::nullopt},
      {"2015-10-21T07:28:00Z", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = ReadSetCookies({std::string("a=1; Expires=") + c.value});
    ASSERT_EQ(got.size(), 1u) << c.value;
    EXPECT_EQ(got[0].Expires, c.want) << c.value;
  }
}

TEST(ReadSetCookiesTest, SameSite) {
  EXPECT_EQ(ReadSetCookies({"a=1; SameSite=Lax"})[0].SameSite, SameSiteMode::Lax);
  EXPECT_EQ(ReadSetCookies({"a=1; SameSite=NONE"})[0].SameSite, SameSiteMode::None);
  EXPECT_EQ(ReadSetCookies({"a=1; SameSite=weird"})[0].SameSite, SameSiteMode::Default);
  EXPECT_EQ(ReadSetCookies({"a=1"})[0].SameSite, SameSiteMode::Default);
}

TEST(ReadCookiesTest, ReadsPairsOfEveryLine) {
  // Unlike in a Set-Cookie line, a piece without an equals sign counts: y becomes a name with an
  // empty value. A bad name drops its own pair, while d on the same line stays.
  auto got = ReadCookies({"a=1; b=\"2\" ;;c=", "bad name=1; d=4", "e=x;y"});
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const HttpCookie& c : got) pairs.emplace_back(c.Name, c.Value);
  std::vector<std::pair<std::string, std::string>> want = {{"a", "1"}, {"b", "2"}, {"c", ""},
                                                           {"d", "4"}, {"e", "x"}, {"y", ""}};
  EXPECT_EQ(pairs, want);
}

TEST(FormatSetCookieTest, WritesWhatReadSetCookiesReads) {
  struct Case {
    const char* name;
    HttpCookie c;
    std::string set_cookie;
    std::string pair;
  };
  // Every field differs from its default, so an attribute lost in writing or reading shows in the
  // round trip at the end.
  HttpCookie full;
  full.Name = "sid";
  full.Value = "abc";
  full.Path = "/api";
  full.Domain = ".Example.com";
  full.Expires = base::CivilTime(2015, 10, 21, 7, 28, 0);
  full.MaxAge = 60;
  full.Secure = true;
  full.HttpOnly = true;
  full.SameSite = SameSiteMode::Strict;
  auto make = [](std::string name, std::string value, auto&& edit) {
    HttpCookie c;
    c.Name = std::move(name);
    c.Value = std::move(value);
    edit(c);
    return c;
  };
  auto plain = [](HttpCookie&) {};
  // In the row of bad bytes the quote, semicolon, backslash and 0x01 byte go, which leaves
  // "quote". A negative MaxAge is written as Max-Age=0, the form that reads back as -1.
  const Case cases[] = {
      {"every attribute", full,
       "sid=abc; Path=/api; Domain=Example.com; Expires=Wed, 21 Oct 2015 07:28:00 GMT; "
       "Max-Age=60; HttpOnly; Secure; SameSite=Strict",
       "sid=abc"},
      {"space quoted", make("a", "x y", plain), "a=\"x y\"", "a=\"x y\""},
      {"comma quoted", make("a", "1,2", plain), "a=\"1,2\"", "a=\"1,2\""},
      {"bad bytes dropped", make("a", "q\"u;o\\te\x01", plain), "a=quote", "a=quote"},
      {"delete", make("a", "", [](HttpCookie& c) { c.MaxAge = -1; }), "a=; Max-Age=0", "a="},
      {"invalid name", make("bad name", "v", plain), "", ""},
      {"empty name", make("", "v", plain), "", ""},
      {"path loses separators", make("a", "1", [](HttpCookie& c) { c.Path = "/x;y"; }),
       "a=1; Path=/xy", "a=1"},
      {"unreadable domain left out", make("a", "1", [](HttpCookie& c) { c.Domain = "ex ample"; }),
       "a=1", "a=1"},
      // Dates past what a time holds are read as its ends; written back they would be other
      // dates (1677, 2262), so they are left out.
      {"expiry before 1601 left out",
       ReadSetCookies({"a=1; Expires=Thu, 01 Jan 1600 00:00:00 GMT"})[0], "a=1", "a=1"},
      {"expiry past 2262 left out",
       ReadSetCookies({"a=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT"})[0], "a=1", "a=1"},
      {"earliest held date written",
       make("a", "1", [](HttpCookie& c) { c.Expires = base::CivilTime(1677, 9, 22, 0, 0, 0); }),
       "a=1; Expires=Wed, 22 Sep 1677 00:00:00 GMT", "a=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatSetCookie(c.c), c.set_cookie);
    EXPECT_EQ(FormatCookiePair(c.c), c.pair);
  }
  auto back = ReadSetCookies({FormatSetCookie(full)});
  ASSERT_EQ(back.size(), 1u);
  HttpCookie want = full;
  // Writing drops the leading dot of the domain but keeps its case, so this one field does not
  // come back unchanged.
  want.Domain = "Example.com";
  EXPECT_EQ(back[0], want);
}

}  // namespace
}  // namespace tavlen::cookies
