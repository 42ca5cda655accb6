/*
 * Checks the URL functions against tables of inputs and expected results. ParseUrl's result is
 * tested part by part, by its error text, by writing it back with String, and as a base for
 * ResolveReference. The escaping helpers and SendableURL work on plain strings and are tested
 * without a parsed URL. The tests share no state, so a failing row points at one input.
 */
#include "base/url.hpp"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(UrlTest, ParsesPartsLikeGo) {
  // The path is expected decoded and the query raw: "/a%20b/c?x=1&y=2" gives "/a b/c" and
  // "x=1&y=2". The scheme is lowered while the host keeps its case. With no "//" after the scheme
  // the rest is opaque, so "localhost:8090" has scheme "localhost" and no host.
  struct Case {
    std::string raw, scheme, host, path, query, fragment, opaque;
  } cases[] = {
      {"https://user:pw@example.com:8443/a%20b/c?x=1&y=2#frag", "https", "example.com:8443", "/a b/c",
       "x=1&y=2", "frag", ""},
      {"http://localhost:8443/v1/items/?page=2", "http", "localhost:8443", "/v1/items/", "page=2", "", ""},
      {"HTTP://EXAMPLE.com", "http", "EXAMPLE.com", "", "", "", ""},
      {"{{base}}/items/", "", "", "{{base}}/items/", "", "", ""},
      {"/just/a/path", "", "", "/just/a/path", "", "", ""},
      {"mailto:someone@example.com", "mailto", "", "", "", "", "someone@example.com"},
      {"http://[::1]:8080/", "http", "[::1]:8080", "/", "", "", ""},
      {"localhost:8090", "localhost", "", "", "", "", "8090"},
      {"//host/p", "", "host", "/p", "", "", ""},
  };
  for (const auto& c : cases) {
    auto u = ParseUrl(c.raw);
    // Fatal on failure, because the lines below dereference the result.
    ASSERT_TRUE(u) << c.raw << ": " << u.error().Message();
    EXPECT_EQ(u->scheme, c.scheme) << c.raw;
    EXPECT_EQ(u->host, c.host) << c.raw;
    EXPECT_EQ(u->path, c.path) << c.raw;
    EXPECT_EQ(u->raw_query, c.query) << c.raw;
    EXPECT_EQ(u->fragment, c.fragment) << c.raw;
    EXPECT_EQ(u->opaque, c.opaque) << c.raw;
  }
  auto u = ParseUrl("https://user:pw@example.com:8443/a%20b?x=1");
  EXPECT_EQ(u->user->username, "user");
  EXPECT_EQ(*u->user->password, "pw");
  EXPECT_EQ(u->Hostname(), "example.com");
  EXPECT_EQ(u->Port(), "8443");
  EXPECT_EQ(u->EscapedPath(), "/a%20b");
  EXPECT_EQ(u->RequestURI(), "/a%20b?x=1");
  // The host field keeps the brackets of an IPv6 literal, and Hostname() drops them.
  auto v6 = ParseUrl("http://[::1]:8080/");
  EXPECT_EQ(v6->Hostname(), "::1");
  EXPECT_EQ(v6->Port(), "8080");
}

TEST(UrlTest, RejectsWhatGoRejects) {
  // An empty want marks input that must parse. "a:b/c:d" does, with "a" as its scheme; "1a" cannot
  // be a scheme as it starts with a digit, so the colon in "1a:b" is refused.
  struct Case {
    std::string raw, want;
  } cases[] = {
      {":foo", "parse \":foo\": missing protocol scheme"},
      {"http://host:port/", "parse \"http://host:port/\": invalid port \":port\" after host"},
      {"http://a b.com/", "parse \"http://a b.com/\": invalid character \" \" in host name"},
      {"http://x/%zz", "parse \"http://x/%zz\": invalid URL escape \"%zz\""},
      {"a:b/c:d", ""},
      {"1a:b", "parse \"1a:b\": first path segment in URL cannot contain colon"},
      {"http://[::1/", "parse \"http://[::1/\": missing ']' in host"},
      {"http://x/\n", "parse \"http://x/\\n\": net/url: invalid control character in URL"},
  };
  for (const auto& c : cases) {
    auto u = ParseUrl(c.raw);
    if (c.want.empty()) {
      EXPECT_TRUE(u) << c.raw;
      continue;
    }
    ASSERT_FALSE(u) << c.raw;
    EXPECT_EQ(u.error().Message(), c.want);
  }
}

TEST(UrlTest, StringRoundTrips) {
  for (const char* raw : {"https://example.com/a%20b?x=1#f", "http://u:p@h:1/p", "/rel/path?q",
                          "mailto:x@y", "http://h", "http://h/", "file:///tmp/x", "http://h/a%2Fb"}) {
    auto u = ParseUrl(raw);
    ASSERT_TRUE(u) << raw;
    EXPECT_EQ(u->String(), raw);
  }
}

TEST(UrlTest, ResolveReference) {
  // References replace what follows the last slash of "/b/c/d;p", so "g" gives "/b/c/g". Climbing
  // above the root stops there, "?y" replaces just the query, and an empty reference keeps the
  // base's query.
  auto base = *ParseUrl("http://a/b/c/d;p?q");
  struct Case {
    const char* ref;
    const char* want;
  } cases[] = {
      {"g", "http://a/b/c/g"},     {"./g", "http://a/b/c/g"},  {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},        {"//g", "http://g"},        {"?y", "http://a/b/c/d;p?y"},
      {"../g", "http://a/b/g"},    {"../../../g", "http://a/g"}, {"", "http://a/b/c/d;p?q"},
      {"https://x/y", "https://x/y"},
  };
  for (const auto& c : cases) {
    auto ref = ParseUrl(c.ref);
    ASSERT_TRUE(ref) << c.ref;
    EXPECT_EQ(base.ResolveReference(*ref).String(), c.want) << c.ref;
  }
}

TEST(UrlTest, QueryEscaping) {
  // Query escaping writes a space as "+", path escaping as "%20"; hence PathUnescape leaves "+"
  // alone.
  EXPECT_EQ(QueryEscape("a b&c=d/é~"), "a+b%26c%3Dd%2F%C3%A9~");
  EXPECT_EQ(*QueryUnescape("a+b%26c"), "a b&c");
  EXPECT_EQ(QueryUnescape("%zz").error().Message(), "invalid URL escape \"%zz\"");
  EXPECT_EQ(QueryUnescape("%4").error().Message(), "invalid URL escape \"%4\"");
  EXPECT_EQ(PathEscape("a b/c"), "a%20b%2Fc");
  EXPECT_EQ(*PathUnescape("a+b%20c"), "a+b c");
  UrlValues v = ParseQuery("b=2&a=1&a=3&c");
  EXPECT_EQ(v["a"], (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(v["c"], (std::vector<std::string>{""}));
  // Keys come out sorted though "b" was parsed first, values of one key keep their order, and the
  // bare "c" gains an equals sign.
  EXPECT_EQ(EncodeQuery(v), "a=1&a=3&b=2&c=");
}

// What a request target cannot carry raw is escaped; what the user escaped, the structure and
// the authority stay, and escaping twice changes nothing.
TEST(UrlTest, SendableURLEscapesOnlyWhatCannotGoRaw) {
  const struct {
    std::string raw, sent;
  } cases[] = {
      {"http://h/echo?q=hello world", "http://h/echo?q=hello%20world"},
      {"http://h/a b/c?x=1", "http://h/a%20b/c?x=1"},
      {"http://h/?q=caf\xc3\xa9", "http://h/?q=caf%C3%A9"},
      {"http://h/?q=\"<>\\^`{|}", "http://h/?q=%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"http://h/?q=a\tb\x7f\n", "http://h/?q=a%09b%7F%0A"},
      {"http://h/?sig=abc%3D%3D&q=100%&r=%zz&s=%4",
       "http://h/?sig=abc%3D%3D&q=100%25&r=%25zz&s=%254"},
      {"http://h/p?a=1&b=[x]&c=~!$'()*+,;=:@/?#frag ment",
       "http://h/p?a=1&b=[x]&c=~!$'()*+,;=:@/?#frag%20ment"},
      {"http://us er@ex ample.com/a b", "http://us er@ex ample.com/a%20b"},
      {"http://ex ample.com", "http://ex ample.com"},
      {"http://h?q=a b", "http://h?q=a%20b"},
      {"wss://h/ws?q=a b", "wss://h/ws?q=a%20b"},
      {"/rel path?q=a b", "/rel%20path?q=a%20b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SendableURL(c.raw), c.sent) << c.raw;
    // The second pass must recognise its own output: "100%" became "100%25", and that "%25" must
    // not grow into "%2525".
    EXPECT_EQ(SendableURL(c.sent), c.sent) << c.raw;
  }
}

}  // namespace
}  // namespace base
