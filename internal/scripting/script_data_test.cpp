/*
 * Checks the conversions at their edges: query parsing and rebuilding, edits applied per protocol,
 * and snapshots of requests and responses. The tests build domain objects in memory, run the
 * conversion and compare the plain records, so no script or server is started.
 */
#include "internal/scripting/script_data.hpp"

#include <gtest/gtest.h>

#include "base/time.hpp"

namespace tavlen::scripting {
namespace {

// Enabled by default; pass false to check that a row is filtered out, or that it is kept where the
// flag must not matter.
domain::KeyValue Row(std::string key, std::string value, bool enable = true) {
  domain::KeyValue kv;
  kv.Key = std::move(key);
  kv.Value = std::move(value);
  kv.Enable = enable;
  return kv;
}

TEST(QueryTest, ParseQuerySkipsEmptyPiecesAndDropsTheFragment) {
  // One URL covers four edges: the empty piece between "&&" vanishes, "b" has no '=', "%20"
  // decodes to a blank, and the '?' after '#' belongs to the fragment.
  EXPECT_EQ(ParseQuery("https://x.test/p?a=1&&b&c=x%20y#frag?z"),
            (std::vector<Pair>{{"a", "1"}, {"b", ""}, {"c", "x y"}}));
  // The invalid "%zz" survives as text while '+' in the next pair still decodes, so one bad escape
  // does not affect the others.
  EXPECT_EQ(ParseQuery("https://x.test/p?bad=%zz&a=b+c"),
            (std::vector<Pair>{{"bad", "%zz"}, {"a", "b c"}}));
  EXPECT_TRUE(ParseQuery("https://x.test/p#a=1").empty());
}

TEST(QueryTest, WithQueryKeepsPlaceholdersAndFragment) {
  struct Case {
    std::string url;
    std::vector<Pair> pairs;
    std::string want;
  } cases[] = {
      {"https://x.test/p?old=1#top",
       {{"q", "a b"}, {"t", "{{token}}"}},
       "https://x.test/p?q=a+b&t={{token}}#top"},
      {"https://x.test/p", {{"brace", "{x}"}}, "https://x.test/p?brace=%7Bx%7D"},
      {"https://x.test/p?old=1", {}, "https://x.test/p"},
  };
  // The cases cover replacing an old query, a single-brace value that does get escaped, and an
  // empty list that removes the '?' as well.
  for (const Case& c : cases) EXPECT_EQ(WithQuery(c.url, c.pairs), c.want);
}

TEST(ApplyChangesTest, HTTPEdits) {
  domain::Request base = domain::NewHTTPRequest("r");
  base.Spec.HTTP->URL = "https://x.test/a?keep=1";
  base.Spec.HTTP->Request->QueryParams = {Row("keep", "1")};

  {  // URL and query: the URL first, then its query rebuilt from the pairs.
    domain::Request r = base;
    RequestChanges c;
    // The drop=1 has to vanish too, as the pairs replace whatever query the new URL brings.
    c.URL = "https://y.test/b?drop=1";
    c.Query = std::vector<Pair>{{"q", "1"}};
    c.Method = "post";
    ApplyChanges(&r, &c);
    EXPECT_EQ(r.Spec.HTTP->URL, "https://y.test/b?q=1");
    EXPECT_EQ(r.Spec.HTTP->Method, "POST");
    ASSERT_EQ(r.Spec.HTTP->Request->QueryParams.size(), 1u);
    EXPECT_EQ(r.Spec.HTTP->Request->QueryParams[0].Key, "q");
  }
  {  // URL alone leaves the query rows; headers [] removes every header.
    domain::Request r = base;
    RequestChanges c;
    c.URL = "https://y.test/";
    // Present but empty, which is not the same as leaving Headers unset.
    c.Headers = std::vector<Pair>{};
    ApplyChanges(&r, &c);
    EXPECT_EQ(r.Spec.HTTP->Request->QueryParams.size(), 1u);
    EXPECT_TRUE(r.Spec.HTTP->Request->Headers.empty());
  }
  struct BodyCase {
    std::string type;
    std::string body;
    std::string want;
  } bodies[] = {
      {"formData", "  [1]", "json"},
      {"none", "hello", "text"},
      {"xml", "{\"a\":1}", "xml"},
      {"binary", "{}", "json"},
  };
  // Each case starts from base again, so the type left by one body cannot steer the next.
  for (const BodyCase& b : bodies) {
    domain::Request r = base;
    r.Spec.HTTP->Request->Body.Type = b.type;
    RequestChanges c;
    c.Body = b.body;
    ApplyChanges(&r, &c);
    EXPECT_EQ(r.Spec.HTTP->Request->Body.Type, b.want) << b.type << " " << b.body;
    EXPECT_EQ(r.Spec.HTTP->Request->Body.Data, b.body);
  }
}

TEST(ApplyChangesTest, MembersThatDoNotApplyAreIgnored) {
  domain::Request gql = domain::NewGraphQLRequest("g");
  gql.Spec.GraphQL->Query = "{ a }";
  RequestChanges c;
  c.Method = "PUT";
  c.PathParams = std::map<std::string, std::string>{{"id", "1"}};
  EXPECT_FALSE(c.Empty());
  // Kept for a comparison of the whole request, which also catches a write to a member not named
  // here.
  const domain::Request before = gql;
  ApplyChanges(&gql, &c);
  EXPECT_EQ(gql, before);

  // Method and PathParams are still set in c and go on being ignored while the query is applied.
  c.GraphQL = GraphQLChanges{.Query = "{ b }", .Variables = std::nullopt};
  ApplyChanges(&gql, &c);
  EXPECT_EQ(gql.Spec.GraphQL->Query, "{ b }");
  // The "{}" comes from NewGraphQLRequest; absent Variables leave it alone.
  EXPECT_EQ(gql.Spec.GraphQL->Variables, "{}");

  domain::Request grpc = domain::NewGRPCRequest("rpc");
  RequestChanges m;
  m.Method = "pkg.Service/callMe";
  ApplyChanges(&grpc, &m);
  // The mixed case must survive, as only HTTP methods are put in capitals.
  EXPECT_EQ(grpc.Spec.GRPC->LasSelectedMethod, "pkg.Service/callMe");
  EXPECT_TRUE(RequestChanges{}.Empty());
}

TEST(RequestDataTest, SnapshotAndResolvedSnapshot) {
  domain::Request r = domain::NewHTTPRequest("r");
  r.Spec.HTTP->URL = "{{base}}/items?id={{id}}";
  r.Spec.HTTP->Request->Headers = {Row("X-Own", "{{id}}"), Row("X-Off", "1", false)};
  // The later enabled p has to win, and the disabled row must not appear.
  r.Spec.HTTP->Request->PathParams = {Row("p", "1"), Row("p", "2"), Row("off", "x", false)};
  domain::KeyValue locked = Row("X-Locked", "sealed");
  // Enabled yet locked: the row has to stay out of both snapshots, which the exact header lists
  // below confirm.
  locked.Locked = true;
  r.Spec.HTTP->Request->Headers.push_back(locked);

  domain::Collection col = domain::NewCollection("c");
  col.Spec.Headers = {Row("X-Shared", "{{base}}")};
  domain::Environment env = domain::NewEnvironment("e");
  env.Spec.Values = {Row("base", "https://api.test"), Row("id", "7")};

  RequestData d = RequestDataFromDomain(&r, &env, &col);
  EXPECT_EQ(d.URL, "{{base}}/items?id={{id}}");
  EXPECT_EQ(d.Headers, (std::vector<Pair>{{"X-Shared", "{{base}}"}, {"X-Own", "{{id}}"}}));
  EXPECT_EQ(d.PathParams, (std::map<std::string, std::string>{{"p", "2"}}));
  EXPECT_EQ(d.Query, (std::vector<Pair>{{"id", "{{id}}"}}));
  ASSERT_TRUE(d.Resolved);
  EXPECT_EQ(d.Resolved->URL, "https://api.test/items?id=7");
  EXPECT_EQ(d.Resolved->Headers,
            (std::vector<Pair>{{"X-Shared", "https://api.test"}, {"X-Own", "7"}}));
  EXPECT_FALSE(d.Resolved->Resolved);
  EXPECT_EQ(r.Spec.HTTP->URL, "{{base}}/items?id={{id}}") << "the request is only read";

  domain::Request gql = domain::NewGraphQLRequest("g");
  RequestData g = RequestDataFromDomain(&gql, nullptr, nullptr);
  EXPECT_EQ(g.Method, "POST");
  ASSERT_TRUE(g.GraphQL);
  EXPECT_EQ(g.GraphQL->Variables, "{}");

  RequestData none = RequestDataFromDomain(nullptr, nullptr, nullptr);
  EXPECT_FALSE(none.Headers);
  EXPECT_FALSE(none.Resolved);
}

TEST(ResponseDataTest, ScriptDataOfAResponse) {
  egress::Response r;
  r.StatusCode = 404;
  r.Body = "twelve bytes";
  // Given out of key order on purpose, because the result is expected in key order.
  r.ResponseHeaders = {{"X-B", "2"}, {"Content-Type", "text/plain"}};
  cookies::HttpCookie c;
  c.Name = "sid";
  c.Value = "1";
  c.Secure = true;
  c.Expires = base::CivilTime(2030, 1, 2, 3, 4, 5, 600);
  r.Cookies = {c};
  r.TimePassed = std::chrono::microseconds(1500);

  std::optional<ResponseData> d = ScriptData(&r);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Status, "Not Found");
  // No size was set, so 12 is the length of the body.
  EXPECT_EQ(d->Size, 12);
  EXPECT_DOUBLE_EQ(d->ElapsedMS, 1.5);
  EXPECT_EQ(d->Headers, (std::vector<Pair>{{"Content-Type", "text/plain"}, {"X-B", "2"}}));
  ASSERT_EQ(d->Cookies.size(), 1u);
  EXPECT_EQ(d->Cookies[0].Expires, "2030-01-02T03:04:05Z");
  EXPECT_TRUE(d->Cookies[0].Secure);

  egress::Response grpc;
  // StatusCode stays unset here, so the 5 reaches the result through EffectiveStatusCode.
  grpc.StatueCode = 5;
  grpc.Status = "NotFound";
  // The row is disabled and still has to show up, since metadata is not filtered.
  grpc.ResponseMetadata = {Row("k", "v", false)};
  d = ScriptData(&grpc);
  EXPECT_EQ(d->StatusCode, 5);
  EXPECT_EQ(d->Status, "NotFound");
  EXPECT_EQ(d->Metadata, (std::vector<Pair>{{"k", "v"}}));
  EXPECT_FALSE(ScriptData(nullptr));
}

}  // namespace
}  // namespace tavlen::scripting
