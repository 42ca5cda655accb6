#include "internal/testrun/overrides.hpp"

#include <gtest/gtest.h>

namespace tavlen::testrun {
namespace {

class MemorySource : public RequestSource {
 public:
  std::vector<domain::Request> AllRequests() override { return requests; }
  std::optional<domain::Request> RequestByID(std::string_view id) override {
    for (const auto& r : requests) {
      if (r.ID() == id) return r;
    }
    return std::nullopt;
  }
  std::vector<domain::Request> requests;
};

domain::Request Named(std::string name, std::string collection = "") {
  domain::Request r = domain::NewHTTPRequest(std::move(name));
  r.CollectionName = std::move(collection);
  if (!r.CollectionName.empty()) r.CollectionID = "col-" + r.CollectionName;
  return r;
}

TEST(ResolveTest, ByIdThenReference) {
  MemorySource src;
  src.requests = {Named("login"), Named("login"), Named("get", "users"), Named("get", "orders")};
  const std::string users_get = src.requests[2].ID();
  struct Case {
    std::string id;
    std::string ref;
    std::string want_id;  // empty: an error
    std::string err;
  } cases[] = {
      {users_get, "", users_get, ""},
      {"stale", "orders/get", src.requests[3].ID(), ""},
      {"", "users/get", users_get, ""},
      {"stale", "", "", "request stale not found"},
      {"", "nothing", "", "request \"nothing\" not found"},
      {"", "login", "", "2 requests are named \"login\"; set request.id"},
      {"", "", "", "request \"\" not found"},
  };
  RequestIndex index;
  for (const auto& r : src.requests) index.Add(r.ID(), RefOf(r));
  for (const Case& c : cases) {
    // The index answers as Resolve does.
    auto checked = index.Check(c.id, c.ref);
    EXPECT_EQ(checked.has_value(), c.want_id.empty()) << c.id << " " << c.ref;
    if (checked) EXPECT_EQ(checked->Message(), c.err);
    auto got = Resolve(src, c.id, c.ref);
    if (c.want_id.empty()) {
      ASSERT_FALSE(got) << c.id << " " << c.ref;
      EXPECT_EQ(got.error().Message(), c.err);
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->ID(), c.want_id);
    }
  }
  EXPECT_EQ(RefOf(src.requests[2]), "users/get");
  EXPECT_EQ(RefOf(src.requests[0]), "login");
  auto check = Finder(src);
  EXPECT_FALSE(check(users_get, ""));
  ASSERT_TRUE(check("", "login"));
  EXPECT_EQ(check("", "login")->Message(), "2 requests are named \"login\"; set request.id");
}

TEST(OverridesTest, SetQuery) {
  struct Case {
    std::string url, key, value, want;
  } cases[] = {
      {"http://h/p?page=1&size=10#top", "page", "2", "http://h/p?page=2&size=10#top"},
      {"http://h/p", "page", "2", "http://h/p?page=2"},
      {"http://h/p#f", "page", "2", "http://h/p?page=2#f"},
      {"http://h/p?a=1&page=1&b=2&page=3", "page", "9", "http://h/p?a=1&page=9&b=2"},
      {"http://h/p?a&&b=", "c", "x", "http://h/p?a&&b=&c=x"},
      {"http://h/p?q=1", "q", "a b&c", "http://h/p?q=a+b%26c"},
      {"http://h/p?my+key=1", "my key", "2", "http://h/p?my+key=2"},
      {"http://h/p?%zz=1", "%zz", "2", "http://h/p?%25zz=2"},
      {"http://h/p", "t", "{{token}}", "http://h/p?t={{token}}"},
      {"http://h/p", "t", "a {{b c}}&", "http://h/p?t=a+{{b c}}%26"},
  };
  for (const Case& c : cases) EXPECT_EQ(setQuery(c.url, c.key, c.value), c.want) << c.url;
}

TEST(OverridesTest, ByRequestType) {
  domain::TestStepOverrides with;
  with.Headers = {{"content-type", "text/plain"}, {"X-New", "n"}};
  with.Query = {{"q", "a b&c"}};
  with.Body = "{\"x\": 1}";

  domain::Request http = domain::NewHTTPRequest("h");
  http.Spec.HTTP->URL = "http://h/p?q=1";
  domain::KeyValue ct;
  ct.Key = "Content-Type";
  ct.Value = "application/json";
  ct.Enable = false;
  http.Spec.HTTP->Request->Headers = {ct};
  http.Spec.HTTP->Request->Body.Type = "json";
  applyOverrides(&http, &with);
  const auto& part = *http.Spec.HTTP->Request;
  ASSERT_EQ(part.Headers.size(), 2u);
  EXPECT_EQ(part.Headers[0].Key, "Content-Type");
  EXPECT_EQ(part.Headers[0].Value, "text/plain");
  EXPECT_TRUE(part.Headers[0].Enable);
  EXPECT_EQ(part.Headers[1].Key, "X-New");
  EXPECT_EQ(http.Spec.HTTP->URL, "http://h/p?q=a+b%26c");
  ASSERT_EQ(part.QueryParams.size(), 1u);
  EXPECT_EQ(part.QueryParams[0].Value, "a b&c");
  EXPECT_EQ(part.Body.Type, "json");
  EXPECT_EQ(part.Body.Data, "{\"x\": 1}");

  domain::Request gql = domain::NewGraphQLRequest("g");
  gql.Spec.GraphQL->URL = "http://h/graphql";
  applyOverrides(&gql, &with);
  EXPECT_EQ(gql.Spec.GraphQL->URL, "http://h/graphql?q=a+b%26c");
  EXPECT_EQ(gql.Spec.GraphQL->Query, "{\"x\": 1}");
  EXPECT_EQ(gql.Spec.GraphQL->Headers.size(), 2u);

  domain::Request grpc = domain::NewGRPCRequest("r");
  const domain::ServerInfo server = grpc.Spec.GRPC->ServerInfo;
  applyOverrides(&grpc, &with);
  EXPECT_EQ(grpc.Spec.GRPC->Metadata.size(), 2u);
  EXPECT_EQ(grpc.Spec.GRPC->Body, "{\"x\": 1}");
  EXPECT_EQ(grpc.Spec.GRPC->ServerInfo, server);  // no query for gRPC

  domain::Request ws = domain::NewWebSocketRequest("w");
  const domain::Request ws_before = ws;
  applyOverrides(&ws, &with);
  EXPECT_EQ(ws, ws_before);

  // An empty body changes nothing; no overrides change nothing.
  domain::Request http2 = domain::NewHTTPRequest("h2");
  http2.Spec.HTTP->Request->Body.Data = "keep";
  domain::TestStepOverrides headers_only;
  headers_only.Headers = {{"A", "1"}};
  applyOverrides(&http2, &headers_only);
  EXPECT_EQ(http2.Spec.HTTP->Request->Body.Data, "keep");
  const domain::Request http2_before = http2;
  applyOverrides(&http2, nullptr);
  EXPECT_EQ(http2, http2_before);
}

}  // namespace
}  // namespace tavlen::testrun
