/*
 * Checks the host, domain and path rules for cookies by calling each function directly, with no
 * jar or file involved. Most tests walk a table of inputs and expected results, and print the
 * input on a mismatch, so one run reports every failing row. The tests share no state and can run
 * in any order.
 */
#include "internal/cookies/rules.hpp"

#include <gtest/gtest.h>

namespace tavlen::cookies {
namespace {

TEST(RulesTest, CanonicalHostDropsOneTrailingDotAndLowerCases) {
  EXPECT_EQ(canonicalHost("WWW.Example.COM."), "www.example.com");
  // Only one dot goes per call, so a second call on this result would give "example.com".
  EXPECT_EQ(canonicalHost("example.com.."), "example.com.");
  EXPECT_EQ(canonicalHost(""), "");
}

TEST(RulesTest, IsLocal) {
  struct Case {
    const char* host;
    bool want;
  };
  // All of 127.x.x.x counts, also when mapped into IPv6. Names match by whole label, so
  // "notlocalhost" fails despite its ending.
  const Case cases[] = {
      {"localhost", true},
      {"api.localhost", true},
      {"127.0.0.1", true},
      {"127.255.0.9", true},
      {"::1", true},
      {"::ffff:127.0.0.1", true},
      {"notlocalhost", false},
      {"localhost.example", false},
      {"128.0.0.1", false},
      {"::2", false},
      {"::ffff:10.0.0.1", false},
      {"example.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isLocal(c.host), c.want) << c.host;
}

TEST(RulesTest, IsPublicSuffixUsesTheInstalledList) {
  struct Case {
    const char* domain;
    bool want;
  };
  // "localhost" is the exception among single labels.
  const Case cases[] = {
      {"co.uk", true},  // ICANN rule
      {"example.co.uk", false},
      {"github.io", true},  // private rule
      {"foo.github.io", false},
      {"foo.ck", true},   // wildcard *.ck
      {"www.ck", false},  // exception !www.ck
      {"com", true},      // a single label is a top-level domain
      {"internal", true},
      {"localhost", false},
      {"foo.unknown-tld", false},  // no rule: only the last label is a suffix
      {"192.168.0.1", false},      // IP literals never are
      {"::1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isPublicSuffix(c.domain), c.want) << c.domain;
}

TEST(RulesTest, HasDomainSuffix) {
  struct Case {
    const char* host;
    const char* domain;
    bool want;
  };
  // A match must start at a label: "badexample.com" ends in "example.com", but a "d" precedes it,
  // not a dot.
  const Case cases[] = {
      {"example.com", "example.com", true},
      {"a.b.example.com", "example.com", true},
      {"badexample.com", "example.com", false},
      {"example.com", "a.example.com", false},
      {"10.0.0.1", "10.0.0.1", true},
      {"10.0.0.1", "0.0.1", false},  // an IP host matches only itself
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hasDomainSuffix(c.host, c.domain), c.want) << c.host << " " << c.domain;
  }
}

TEST(RulesTest, PathMatch) {
  struct Case {
    const char* request;
    const char* cookie;
    bool want;
  };
  // After the shared prefix, the request must end or continue at a slash: "/apis" leaves "s" and
  // fails.
  const Case cases[] = {
      {"/api", "/api", true},   {"/api/", "/api", true},   {"/api/x", "/api", true},
      {"/apis", "/api", false}, {"/api/x", "/api/", true}, {"/api", "/api/", false},
      {"/", "/", true},         {"/anything", "/", true},  {"/ap", "/api", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pathMatch(c.request, c.cookie), c.want) << c.request << " " << c.cookie;
  }
}

TEST(RulesTest, DefaultPath) {
  struct Case {
    const char* path;
    const char* want;
  };
  // Dot segments and repeated slashes resolve before the last segment is cut: "/a/./b/../c/d"
  // becomes "/a/c/d", then "/a/c". A trailing slash counts as an empty last segment, so "/a/b/"
  // keeps "b".
  const Case cases[] = {
      {"", "/"},
      {"/", "/"},
      {"/a", "/"},
      {"/a/b/c", "/a/b"},
      {"/a/b/", "/a/b"},
      {"relative/x", "/"},
      {"//a//b/c", "/a/b"},
      {"/a/./b/../c/d", "/a/c"},
      {"/../../x/y", "/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(defaultPath(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace tavlen::cookies
