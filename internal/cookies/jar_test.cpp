/*
 * Drives a jar with raw Set-Cookie lines and a hand-moved clock, then checks what it stores,
 * sends, drops and reports. The fixture parses a line, applies it through the jar's private set to
 * get the event, and reads cookies back as "name=value" text. Time stands still until a test moves
 * now, which makes expiry, sending order and eviction exact. Version and the dirty snapshot tell
 * whether an operation counted as a change. The last test shares one jar between threads.
 */
#include "internal/cookies/jar.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/encoding.hpp"
#include "base/time.hpp"
#include "internal/cookies/recorder.hpp"

namespace tavlen::cookies {

// Jar names this struct as a friend in tavlen::cookies, so it has to stay outside the unnamed
// namespace below; in there it would be another type without access. It reaches set because
// SetCookies discards the event.
struct JarTestAccess {
  static Event Set(Jar& jar, const base::Url& url, const HttpCookie& c) { return jar.set(url, c); }
  // Taking a snapshot also marks the jar clean. Tests use a first call as a reset, and a second
  // one to learn whether anything changed since.
  static std::optional<std::vector<domain::Cookie>> Snapshot(Jar& jar) { return jar.snapshot(); }
};

namespace {

using namespace std::chrono_literals;

// A URL that does not parse fails the test but still yields an empty one, so the failed result is
// not dereferenced.
base::Url U(std::string_view raw) {
  auto u = base::ParseUrl(raw);
  EXPECT_TRUE(u) << raw;
  return u ? *u : base::Url{};
}

// For lines that hold one valid cookie; a line the parser skips fails the test here, before the
// jar sees it.
HttpCookie Parse(const std::string& line) {
  auto got = ReadSetCookies({line});
  EXPECT_EQ(got.size(), 1u) << line;
  return got.empty() ? HttpCookie{} : got[0];
}

// Joins the raw name and value without FormatCookiePair, so a value with a space or comma would
// show no quotes.
std::vector<std::string> Names(const std::vector<HttpCookie>& cookies) {
  std::vector<std::string> out;
  for (const HttpCookie& c : cookies) out.push_back(c.Name + "=" + c.Value);
  return out;
}

class JarTest : public ::testing::Test {
 protected:
  Event Set(std::string_view url, const std::string& line) {
    return JarTestAccess::Set(*jar, U(url), Parse(line));
  }
  // Not a plain read: Cookies drops the expired cookies of any host and sets the access time of
  // those it returns, which later decides who is evicted.
  std::vector<std::string> Send(std::string_view url) { return Names(jar->Cookies(U(url))); }

  // The jar's clock reads this member on each call, so assigning to now moves the jar's time as
  // well. It is declared before jar and so outlives it.
  base::Time now = base::CivilTime(2024, 5, 1, 12, 0, 0);
  std::shared_ptr<Jar> jar = NewJar([this] { return now; });
};

TEST_F(JarTest, AcceptanceRules) {
  struct Case {
    const char* url;
    const char* line;
    std::string_view outcome;
    const char* reason;
    const char* domain;  // of the event's cookie
    bool host_only;
  };
  const Case cases[] = {
      {"http://WWW.Example.com./a/b", "a=1", kOutcomeNew, "", "www.example.com", true},
      {"http://www.example.com/", "a=1; Domain=.EXAMPLE.com.", kOutcomeNew, "", "example.com",
       false},
      {"http://www.example.co.uk/", "a=1; Domain=co.uk", kOutcomeRejected,
       "domain co.uk is a public suffix", "co.uk", false},
      {"http://www.example.co.uk/", "a=1; Domain=.CO.UK", kOutcomeRejected,
       "domain co.uk is a public suffix", "co.uk", false},
      // A host may set a cookie for itself even when it is a listed suffix.
      {"http://co.uk/", "a=1; Domain=co.uk", kOutcomeNew, "", "co.uk", false},
      {"http://foo.github.io/", "a=1; Domain=github.io", kOutcomeRejected,
       "domain github.io is a public suffix", "github.io", false},
      // Of single labels only "localhost" may be set from below it; a host may name itself.
      {"http://app.localhost/", "a=1; Domain=localhost", kOutcomeNew, "", "localhost", false},
      {"http://api.example.com/", "a=1; Domain=com", kOutcomeRejected,
       "domain com is a public suffix", "com", false},
      {"http://api.example.com/", "a=1; Domain=.COM.", kOutcomeRejected,
       "domain com is a public suffix", "com", false},
      {"http://build.internal/", "a=1; Domain=internal", kOutcomeRejected,
       "domain internal is a public suffix", "internal", false},
      {"http://intranet/", "a=1; Domain=intranet", kOutcomeNew, "", "intranet", false},
      {"http://www.example.com/", "a=1; Domain=other.com", kOutcomeRejected,
       "domain other.com does not match host www.example.com", "other.com", false},
      {"http://example.com/", "a=1; Domain=www.example.com", kOutcomeRejected,
       "domain www.example.com does not match host example.com", "www.example.com", false},
      {"http://10.0.0.1/", "a=1; Domain=10.0.0.1", kOutcomeNew, "", "10.0.0.1", false},
      {"http://10.0.0.1/", "a=1; Domain=0.0.1", kOutcomeRejected,
       "domain 0.0.1 does not match host 10.0.0.1", "0.0.1", false},
      {"http://www.example.com/", "a=1; Secure", kOutcomeRejected,
       "Secure cookie set over an insecure connection", "www.example.com", true},
      {"ws://www.example.com/", "a=1; Secure", kOutcomeRejected,
       "Secure cookie set over an insecure connection", "www.example.com", true},
      {"https://www.example.com/", "a=1; Secure", kOutcomeNew, "", "www.example.com", true},
      {"wss://www.example.com/", "a=1; Secure", kOutcomeNew, "", "www.example.com", true},
      {"http://localhost:8080/", "a=1; Secure", kOutcomeNew, "", "localhost", true},
      {"http://api.localhost/", "a=1; Secure", kOutcomeNew, "", "api.localhost", true},
      {"http://127.0.0.2/", "a=1; Secure", kOutcomeNew, "", "127.0.0.2", true},
      {"http://[::1]:9000/", "a=1; Secure", kOutcomeNew, "", "::1", true},
      {"http://www.example.com/", "a=1; Max-Age=0", kOutcomeRejected, "already expired",
       "www.example.com", true},
      {"http://www.example.com/", "a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT", kOutcomeRejected,
       "already expired", "www.example.com", true},
  };
  for (const Case& c : cases) {
    // A new jar for each row, or a cookie stored by an earlier row would turn "new" into "updated"
    // and "already expired" into "deleted".
    auto fresh = NewJar([this] { return now; });
    Event ev = JarTestAccess::Set(*fresh, U(c.url), Parse(c.line));
    SCOPED_TRACE(std::string(c.url) + " " + c.line);
    EXPECT_EQ(ev.Outcome, c.outcome);
    EXPECT_EQ(ev.Reason, c.reason);
    EXPECT_EQ(ev.Cookie.Domain, c.domain);
    EXPECT_EQ(ev.Cookie.HostOnly, c.host_only);
    EXPECT_EQ(ev.URL, U(c.url).String());
    const bool stored = ev.Outcome == kOutcomeNew;
    EXPECT_EQ(fresh->All().size(), stored ? 1u : 0u);
    EXPECT_EQ(fresh->Version(), stored ? 1u : 0u);
  }
}

// Pins the order of steps in set: domain, path, Secure, expiry, ID. Moving a step changes what a
// rejected event shows.
TEST_F(JarTest, RejectedEventShowsTheCookieAsFarAsItWasRead) {
  Event domain_reject =
      Set("http://www.example.co.uk/x/y", "a=1; Domain=co.uk; Path=rel; Max-Age=60");
  // The domain check fails first, so the path is still "rel" as received and Max-Age=60 has not
  // become an expiry.
  EXPECT_EQ(domain_reject.Cookie.Domain, "co.uk");
  EXPECT_EQ(domain_reject.Cookie.Path, "rel");
  EXPECT_FALSE(domain_reject.Cookie.Expires);

  Event secure_reject = Set("http://www.example.com/x/y", "a=1; Secure; Max-Age=60");
  EXPECT_EQ(secure_reject.Cookie.Domain, "www.example.com");
  EXPECT_TRUE(secure_reject.Cookie.HostOnly);
  // This rejection comes one step later: the missing path has already been defaulted from /x/y to
  // /x, but expiry and ID are still unset.
  EXPECT_EQ(secure_reject.Cookie.Path, "/x");
  EXPECT_FALSE(secure_reject.Cookie.Expires);
  EXPECT_TRUE(secure_reject.Cookie.ID.empty());
}

TEST_F(JarTest, StoredCookieFields) {
  Event ev = Set("https://www.example.com/a/b/c",
                 "sid=v; Domain=example.com; HttpOnly; Secure; SameSite=Lax; Max-Age=60");
  ASSERT_EQ(ev.Outcome, kOutcomeNew);
  auto all = jar->All();
  ASSERT_EQ(all.size(), 1u);
  const domain::Cookie& c = all[0];
  // The event must carry the cookie as stored, with the ID and times that set fills in before
  // copying.
  EXPECT_EQ(c, ev.Cookie);
  EXPECT_TRUE(base::IsUUID(c.ID));
  // Without a Path attribute the last segment of the request path is cut: /a/b/c gives /a/b.
  EXPECT_EQ(c.Path, "/a/b");
  EXPECT_EQ(c.Expires, now + 60s);
  EXPECT_EQ(c.SameSite, "Lax");
  EXPECT_TRUE(c.Enabled);
  EXPECT_EQ(c.Source, "response");
  EXPECT_EQ(c.Created, now);
  EXPECT_EQ(c.LastAccessed, now);
}

TEST_F(JarTest, MaxAgeWinsOverExpires) {
  Event ev = Set("http://example.com/", "a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Max-Age=60");
  EXPECT_EQ(ev.Outcome, kOutcomeNew);
  EXPECT_EQ(ev.Cookie.Expires, now + 60s);
  // A far-future date stays in the future instead of wrapping around.
  ev = Set("http://example.com/", "b=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT");
  EXPECT_EQ(ev.Outcome, kOutcomeNew);
  // Both cookies have the same path length and creation time, so the key decides and a goes before
  // b.
  EXPECT_EQ(Send("http://example.com/"), (std::vector<std::string>{"a=1", "b=1"}));
}

TEST_F(JarTest, HugeMaxAgeStoresOrUpdatesTheCookie) {
  // Centuries of seconds overflow a nanosecond count; the expiry saturates in the future.
  for (const char* line : {"a=1; Max-Age=9999999999", "a=2; Max-Age=9223372036854775807"}) {
    Event ev = Set("http://example.com/", line);
    // The second line finds the cookie of the first and reports "updated", so the loop rules out
    // the bad outcomes instead of expecting "new". Both values exceed 9,223,372,036, the whole
    // seconds that fit in a 64-bit nanosecond count.
    EXPECT_NE(ev.Outcome, kOutcomeRejected) << line << ": " << ev.Reason;
    EXPECT_NE(ev.Outcome, kOutcomeDeleted) << line;
    EXPECT_GT(ev.Cookie.Expires, now + 24h * 365 * 200) << line;
  }
  EXPECT_EQ(Send("http://example.com/"), (std::vector<std::string>{"a=2"}));
}

TEST_F(JarTest, ExpiredSetCookieDeletesAStoredCookie) {
  for (const char* deleting :
       {"a=x; Max-Age=0", "a=x; Max-Age=-1", "a=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}) {
    // Expecting "new" in each round also proves that the round before really removed the cookie.
    ASSERT_EQ(Set("http://example.com/", "a=1").Outcome, kOutcomeNew);
    uint64_t before = jar->Version();
    Event ev = Set("http://example.com/", deleting);
    EXPECT_EQ(ev.Outcome, kOutcomeDeleted) << deleting;
    EXPECT_EQ(ev.Reason, "");
    EXPECT_EQ(ev.Cookie.Value, "x");  // the incoming cookie, not the stored one
    EXPECT_TRUE(jar->All().empty());
    EXPECT_EQ(jar->Version(), before + 1);
  }
}

TEST_F(JarTest, ServerUpdateKeepsIdCreationAndDisabledFlag) {
  Set("http://example.com/", "a=1");
  domain::Cookie c = jar->All()[0];
  c.Enabled = false;
  // The copy keeps its ID, so Upsert replaces the stored cookie and leaves its creation time
  // alone.
  ASSERT_TRUE(jar->Upsert(c));
  base::Time created = now;
  now += 1h;
  Event ev = Set("http://example.com/", "a=2");
  EXPECT_EQ(ev.Outcome, kOutcomeUpdated);
  auto all = jar->All();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].ID, c.ID);
  EXPECT_EQ(all[0].Created, created);
  EXPECT_EQ(all[0].LastAccessed, now);
  EXPECT_FALSE(all[0].Enabled);
  EXPECT_EQ(all[0].Value, "2");
  // The server's new value is stored, but a disabled cookie is still not sent.
  EXPECT_TRUE(Send("http://example.com/").empty());
}

TEST_F(JarTest, HostOnlyAndDomainCookiesMatchTheirHosts) {
  Set("http://www.example.com/", "host=1");
  now += 1s;
  Set("http://www.example.com/", "dom=1; Domain=.Example.COM.");
  EXPECT_EQ(Send("http://www.example.com/"), (std::vector<std::string>{"host=1", "dom=1"}));
  EXPECT_EQ(Send("http://example.com/"), (std::vector<std::string>{"dom=1"}));
  EXPECT_EQ(Send("http://deep.api.example.com/"), (std::vector<std::string>{"dom=1"}));
  // The host ends in the text example.com but has no dot before it, so it is not below that
  // domain.
  EXPECT_TRUE(Send("http://badexample.com/").empty());
  EXPECT_TRUE(Send("http://api.www.example.com/").size() == 1u);

  Set("http://10.0.0.1/", "ip=1; Domain=10.0.0.1");
  EXPECT_EQ(Send("http://10.0.0.1:8080/"), (std::vector<std::string>{"ip=1"}));
  EXPECT_TRUE(Send("http://10.0.0.2/").empty());
}

TEST_F(JarTest, SecureCookiesGoOverSecureOrLocalConnections) {
  Set("https://example.com/", "s=1; Secure; Domain=example.com");
  Set("http://localhost/", "l=1; Secure");
  EXPECT_EQ(Send("https://example.com/"), (std::vector<std::string>{"s=1"}));
  EXPECT_EQ(Send("wss://www.example.com/"), (std::vector<std::string>{"s=1"}));
  EXPECT_TRUE(Send("http://example.com/").empty());
  EXPECT_TRUE(Send("ws://example.com/").empty());
  EXPECT_EQ(Send("http://localhost:3000/"), (std::vector<std::string>{"l=1"}));
}

TEST_F(JarTest, SendingOrderAndPaths) {
  Set("http://example.com/", "root=1; Path=/");
  now += 1s;
  Set("http://example.com/", "a=1; Path=/a");
  now += 1s;
  Set("http://example.com/", "b=1; Path=/b");
  now += 1s;
  Set("http://example.com/", "root2=1; Path=/");
  now += 1s;
  // Same name and domain as the first cookie but another path, so it has its own key and both are
  // kept and sent.
  Set("http://example.com/", "root=shadow; Path=/a");
  // Path /a is longer than / and goes first; within a length the older cookie leads. The cookie a
  // was made at 1 s and the shadow at 4 s, root at 0 s and root2 at 3 s.
  EXPECT_EQ(Send("http://example.com/a/x"),
            (std::vector<std::string>{"a=1", "root=shadow", "root=1", "root2=1"}));
  // /apple starts with the text /a but is not a path below it. The next request has no path at all
  // and is matched as /.
  EXPECT_EQ(Send("http://example.com/apple"), (std::vector<std::string>{"root=1", "root2=1"}));
  EXPECT_EQ(Send("http://example.com"), (std::vector<std::string>{"root=1", "root2=1"}));
}

TEST_F(JarTest, CookiesDropsExpiredOnesAsAChange) {
  Set("http://example.com/", "a=1; Max-Age=10");
  Set("http://other.com/", "b=1; Max-Age=10");
  // Leaves the jar clean, so the snapshot at the end can only come from the dropped cookies.
  ASSERT_TRUE(JarTestAccess::Snapshot(*jar));
  uint64_t before = jar->Version();
  now += 10s;  // an expiry equal to now counts as expired
  // The request matches neither cookie. The jar still walks its whole map and counts one change
  // for each expired cookie it removes, hence before + 2.
  EXPECT_TRUE(Send("http://nowhere.test/").empty());
  EXPECT_TRUE(jar->All().empty());
  EXPECT_EQ(jar->Version(), before + 2);
  EXPECT_TRUE(JarTestAccess::Snapshot(*jar));
}

TEST_F(JarTest, SendingAloneIsNoChange) {
  Set("http://example.com/", "a=1");
  ASSERT_TRUE(JarTestAccess::Snapshot(*jar));
  uint64_t before = jar->Version();
  now += 1h;
  EXPECT_EQ(Send("http://example.com/").size(), 1u);
  EXPECT_EQ(jar->All()[0].LastAccessed, now);
  EXPECT_EQ(jar->Version(), before);
  // The new access time alone does not make the jar dirty, so sending a request causes no save.
  EXPECT_FALSE(JarTestAccess::Snapshot(*jar));
}

TEST_F(JarTest, UpsertCleansAndStores) {
  domain::Cookie c;
  c.Name = "  tok ";
  // Spaces are trimmed before the leading dot is removed, then the host is lower-cased and loses
  // its trailing dot. In the other order the space would hide the dot.
  c.Domain = " .API.Example.com. ";
  c.Value = "v";
  auto stored = jar->Upsert(c);
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(stored->Name, "tok");
  EXPECT_EQ(stored->Domain, "api.example.com");
  EXPECT_EQ(stored->Path, "/");
  EXPECT_TRUE(base::IsUUID(stored->ID));
  EXPECT_EQ(stored->Source, "manual");
  EXPECT_EQ(stored->Created, now);
  EXPECT_FALSE(stored->Enabled);  // stored as given
  EXPECT_EQ(jar->All(), std::vector<domain::Cookie>{*stored});
  EXPECT_EQ(jar->Version(), 1u);

  // The domain " . " becomes "." and then nothing, so it fails like a missing one. Failure comes
  // before anything is stored, and the version stays at 1.
  for (auto [name, dom] : {std::pair{"", "example.com"}, {" ", "example.com"}, {"a", " . "}}) {
    domain::Cookie bad;
    bad.Name = name;
    bad.Domain = dom;
    auto got = jar->Upsert(bad);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), "cookie needs a name and a domain");
  }
  EXPECT_EQ(jar->Version(), 1u);
}

TEST_F(JarTest, UpsertMovesAnIdAndReplacesAKey) {
  Set("http://example.com/", "a=1");
  Set("http://example.com/", "b=1");
  auto all = jar->All();
  domain::Cookie a = all[0], b = all[1];

  // Renaming a to "c" moves it: the old entry goes.
  a.Name = "c";
  // Upsert erases by ID before it stores under the new key; otherwise the cookie would remain
  // under its old name too.
  ASSERT_TRUE(jar->Upsert(a));
  all = jar->All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].Name, "b");
  EXPECT_EQ(all[1].Name, "c");
  EXPECT_EQ(all[1].ID, a.ID);

  // Renaming b onto "c" replaces the cookie stored there.
  b.Name = "c";
  // Two cookies go here: the old entry of b by its ID, and the one at key c by being overwritten.
  // The ID of b survives.
  ASSERT_TRUE(jar->Upsert(b));
  all = jar->All();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].ID, b.ID);
}

TEST_F(JarTest, DeleteAndClear) {
  Set("http://example.com/", "host=1");
  Set("http://www.example.com/", "dom=1; Domain=example.com; Path=/d");
  Set("http://www.example.com/", "below=1; Max-Age=100");
  Set("http://other.com/", "gone=1; Max-Age=5");

  jar->ClearDomain(".EXAMPLE.com");
  std::vector<std::string> left;
  for (const auto& c : jar->All()) left.push_back(c.Name);
  EXPECT_EQ(left, (std::vector<std::string>{"gone", "below"}));

  // The expiry of gone is reached exactly and counts as past; below has 95 s left.
  now += 5s;
  uint64_t before = jar->Version();
  jar->ClearExpired();
  ASSERT_EQ(jar->All().size(), 1u);
  EXPECT_EQ(jar->Version(), before + 1);

  Set("http://example.com/", "session=1");
  // A session cookie is one without an expiry, so below with its Max-Age stays.
  jar->ClearSession();
  ASSERT_EQ(jar->All().size(), 1u);
  EXPECT_EQ(jar->All()[0].Name, "below");

  Set("http://example.com/", "x=1");
  Set("http://example.com/", "y=1");
  // The first cookie in key order is x of example.com. The unknown ID matches nothing and raises
  // no error.
  jar->Delete({jar->All()[0].ID, "no-such-id"});
  EXPECT_EQ(jar->All().size(), 2u);
  before = jar->Version();
  jar->ClearAll();
  EXPECT_TRUE(jar->All().empty());
  // Clearing counts one change per cookie removed, and y and below were left.
  EXPECT_EQ(jar->Version(), before + 2);
}

TEST_F(JarTest, AllIsSortedByDomainPathName) {
  Set("http://b.com/", "z=1");
  Set("http://a.com/x/", "b=1");
  Set("http://a.com/", "c=1");
  Set("http://a.com/", "a=1");
  std::vector<std::string> got;
  for (const auto& c : jar->All()) got.push_back(c.Domain + c.Path + c.Name);
  // Domain, path and name are joined without a separator: "a.com/a" is the cookie a at path /, and
  // "a.com/xb" is b at path /x.
  EXPECT_EQ(got, (std::vector<std::string>{"a.com/a", "a.com/c", "a.com/xb", "b.com/z"}));
}

TEST_F(JarTest, SnapshotOnlyWhenDirty) {
  EXPECT_FALSE(JarTestAccess::Snapshot(*jar));
  Set("http://example.com/", "b=1");
  Set("http://example.com/", "a=1");
  Set("http://example.com/", "c=1; Domain=nope.com");  // rejected: no change
  auto first = JarTestAccess::Snapshot(*jar);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 2u);
  // IDs are random, so the order of the two cookies is unknown; what holds is that a snapshot is
  // sorted by ID and not by key.
  EXPECT_LT((*first)[0].ID, (*first)[1].ID);
  EXPECT_FALSE(JarTestAccess::Snapshot(*jar));
  EXPECT_EQ(jar->Version(), 2u);
}

// A jar keeps what browsers keep: kMaxCookiesPerSite cookies a site (a registrable domain with
// its hosts) and kMaxCookies in all. A cookie over a bound pushes out an expired cookie first,
// then the least recently used of its site, then of the jar; sending a cookie counts as using
// it, and the cookie just stored is never the one that goes.
TEST_F(JarTest, KeepsItsBoundsDroppingTheLeastRecentlyUsed) {
  auto has = [this](std::string_view name) {
    for (const auto& c : jar->All()) {
      if (c.Name == name) return true;
    }
    return false;
  };
  // The oldest cookie in the jar, on another site. It must outlast the evictions below, which
  // concern example.com.
  Set("http://other.org/", "elsewhere=1");
  now += 1s;
  Set("http://x.example.com/", "c0=1");
  for (size_t i = 1; i < kMaxCookiesPerSite; ++i) {
    now += 1s;
    // Alternates between two hosts while c0 sits on a third, so the bound of 180 is met only if
    // the site's hosts are counted together.
    Set(i % 2 ? "http://a.example.com/" : "http://example.com/", "c" + std::to_string(i) + "=1");
  }
  ASSERT_EQ(jar->All().size(), kMaxCookiesPerSite + 1);
  now += 1s;
  EXPECT_EQ(Send("http://x.example.com/"), (std::vector<std::string>{"c0=1"}));  // c0 is used

  now += 1s;
  // This is cookie 181 of the site. Sending c0 made it the most recently used of the older ones,
  // which leaves c1 to go.
  EXPECT_EQ(Set("http://example.com/", "n1=1").Outcome, kOutcomeNew);
  EXPECT_TRUE(has("c0"));
  EXPECT_FALSE(has("c1"));  // the least recently used of the site
  EXPECT_TRUE(has("n1"));
  EXPECT_TRUE(has("elsewhere"));  // another site is not touched
  EXPECT_EQ(jar->All().size(), kMaxCookiesPerSite + 1);

  now += 1s;
  // Storing e fills the site again and evicts c2. Ten seconds later e has expired, and removing it
  // makes room for n2 without touching c3.
  Set("http://example.com/", "e=1; Max-Age=5");
  EXPECT_FALSE(has("c2"));
  now += 10s;
  const uint64_t before = jar->Version();
  Set("http://example.com/", "n2=1");
  EXPECT_FALSE(has("e"));  // expired: it goes before any live cookie
  EXPECT_TRUE(has("c3"));
  EXPECT_EQ(jar->Version(), before + 2);  // the new cookie and the one dropped

  // A hand-made cookie that was never used stays when it is the one just stored.
  domain::Cookie manual;
  manual.Name = "manual";
  manual.Domain = "example.com";
  manual.Enabled = true;
  manual.Created = base::CivilTime(2000, 1, 1, 0, 0, 0);
  ASSERT_TRUE(jar->Upsert(manual));
  EXPECT_TRUE(has("manual"));
  EXPECT_FALSE(has("c3"));
  EXPECT_EQ(jar->All().size(), kMaxCookiesPerSite + 1);

  // In all: 17 sites of 180 are 3,060 cookies; the 60 used least recently go, whatever their site.
  jar = NewJar([this] { return now; });
  for (size_t site = 0; site < 17; ++site) {
    for (size_t i = 0; i < kMaxCookiesPerSite; ++i) {
      now += 1s;
      Set("http://s" + std::to_string(site) + ".example/", "c" + std::to_string(i) + "=1");
    }
  }
  auto all = jar->All();
  ASSERT_EQ(all.size(), kMaxCookies);
  size_t first_site = 0;
  for (const auto& c : all) first_site += c.Domain == "s0.example";
  // The total reaches 3,000 after 120 cookies of the last site. Each of the remaining 60 pushes
  // out one cookie of the first site, c0 to c59, leaving 120 there.
  EXPECT_EQ(first_site, kMaxCookiesPerSite - (17 * kMaxCookiesPerSite - kMaxCookies));
  EXPECT_EQ(Send("http://s0.example/").size(), first_site);
  // Sending changes access times but not creation times, so the oldest survivor still leads.
  EXPECT_EQ(Send("http://s0.example/").front(), "c60=1");
}

// The jar's share of a Cookie header stays within kMaxCookieHeaderBytes: the cookies are taken
// in the order they go out, one that does not fit is left out and smaller ones after it still
// go. The names a request sets itself take no room.
TEST_F(JarTest, TheCookieHeaderStaysWithinItsBound) {
  const std::string big(6000, 'v');
  Set("http://example.com/a/b", "deep=" + big + "; Path=/a/b");
  for (const char* name : {"one", "two", "small"}) {
    now += 1s;
    // The values of one and two are 6,000 bytes long, that of small is a single byte.
    Set("http://example.com/", std::string(name) + "=" + (name[0] == 's' ? "1" : big));
  }
  auto names = [](const std::vector<HttpCookie>& cookies) {
    std::vector<std::string> out;
    size_t bytes = 0;
    for (const HttpCookie& c : cookies) {
      out.push_back(c.Name);
      // Counts the pair without quotes. The jar reserves two bytes more per cookie for them, so
      // its own total is never below this one.
      bytes += (bytes ? 2 : 0) + c.Name.size() + 1 + c.Value.size();
    }
    EXPECT_LE(bytes, kMaxCookieHeaderBytes);
    return out;
  };
  const base::Url url = U("http://example.com/a/b/c");
  // The jar counts 6,007 bytes for deep and 6,008 for one with its separator, 12,015 in all.
  // Adding 6,008 for two would give 18,023, over the 16,384 allowed, so two is skipped; small
  // needs 11 and still fits.
  EXPECT_EQ(names(jar->Cookies(url)), (std::vector<std::string>{"deep", "one", "small"}));
  // With deep skipped by name before any size is counted, one and two fit together.
  auto recorder = jar->Record({"deep"});
  EXPECT_EQ(names(recorder->Cookies(url)), (std::vector<std::string>{"one", "two", "small"}));
  EXPECT_EQ(names(recorder->Sent()), (std::vector<std::string>{"one", "two", "small"}));
}

TEST_F(JarTest, SharedBetweenThreads) {
  constexpr int kThreads = 4, kRounds = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      auto recorder = jar->Record({});
      base::Url url = U("http://example.com/");
      for (int i = 0; i < kRounds; ++i) {
        // Each thread writes its own cookie name, so its first round creates a cookie and the
        // other 199 update it. That makes one change per round, 800 in all, and four cookies at
        // the end.
        recorder->SetCookies(url, {Parse("t" + std::to_string(t) + "=" + std::to_string(i))});
        // Sending runs alongside the writes but must not raise the version, or the exact count
        // below would fail. The cookies have no expiry and now stands still, so nothing is dropped
        // either.
        recorder->Cookies(url);
        jar->All();
      }
    });
  }
  // Joining first lets the checks see the final state; a std::thread destroyed while still
  // joinable ends the program.
  for (auto& th : threads) th.join();
  EXPECT_EQ(jar->All().size(), static_cast<size_t>(kThreads));
  EXPECT_EQ(jar->Version(), static_cast<uint64_t>(kThreads * kRounds));
}

}  // namespace
}  // namespace tavlen::cookies
