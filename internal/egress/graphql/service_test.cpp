/*
 * Tests the GraphQL client in two layers: RequestBody alone, with tables of inputs and expected
 * texts, and Service against local test servers whose echo shows the request as it arrived. The
 * fixture supplies the port, an in-memory cookie store and a configuration that a test may change
 * between sends. The server tests need the fixtures that ctest starts.
 */
#include "internal/egress/graphql/service.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/encoding.hpp"
#include "base/strings.hpp"
#include "internal/egress/graphql/body.hpp"
#include "tests/support/echo.hpp"
#include "tests/support/send_config.hpp"
#include "tests/support/test_servers.hpp"

namespace tavlen::egress::graphql {
namespace {

// Results are compared as whole strings, so key order, white space and the spelling of numbers
// count, not just the JSON meaning.
TEST(RequestBodyTest, BodyTable) {
  struct Case {
    std::string query;
    std::string variables;
    std::string want;
  } cases[] = {
      {"{ a }", "", R"({"query":"{ a }"})"},
      {"{ a }", "{}", R"({"query":"{ a }"})"},
      // Not exactly "{}": parsed, and sent as an empty object.
      {"{ a }", " {} ", R"({"query":"{ a }","variables":{}})"},
      {"{ a }", "null", R"({"query":"{ a }","variables":null})"},
      {"q", R"({"b": 1, "a": {"d": [1, 2.5], "c": "x"}})",
       R"({"query":"q","variables":{"a":{"c":"x","d":[1,2.5]},"b":1}})"},
      // Whole numbers go out as they were written, beyond 2^53 too.
      {"q", R"({"id": 9007199254740993})", R"({"query":"q","variables":{"id":9007199254740993}})"},
      {"q", R"({"dup": 1, "dup": 2})", R"({"query":"q","variables":{"dup":2}})"},
      {"query($n: Int) {\n  \"quoted\"\n}", "", R"({"query":"query($n: Int) {\n  \"quoted\"\n}"})"},
      {"bad \xff byte", "", "{\"query\":\"bad \xef\xbf\xbd byte\"}"},
  };
  for (const Case& c : cases) {
    auto body = RequestBody(c.query, c.variables);
    // Must be fatal: the next line reads the value, which a failed result does not have.
    ASSERT_TRUE(body) << c.variables << ": " << body.error().Message();
    EXPECT_EQ(*body, c.want) << c.variables;
  }
}

// Compares only the start of each message, because the rest of a parse error is the JSON library's
// wording. The last case is balanced JSON with 2000 arrays inside an object, so only the depth
// limit can refuse it.
TEST(RequestBodyTest, VariablesThatAreNotAnObjectAreRefused) {
  struct Case {
    std::string variables;
    std::string want_prefix;
  } cases[] = {
      {"[1, 2]", "invalid variables JSON: expected a JSON object, got an array"},
      {"\"text\"", "invalid variables JSON: expected a JSON object, got a string"},
      {"42", "invalid variables JSON: expected a JSON object, got a number"},
      {"{x", "invalid variables JSON: parse error at line 1, column 2"},
      {"{\"a\": " + std::string(2000, '[') + std::string(2000, ']') + "}",
       "invalid variables JSON: nested deeper than 1000 levels"},
  };
  for (const Case& c : cases) {
    auto body = RequestBody("q", c.variables);
    ASSERT_FALSE(body) << c.variables;
    EXPECT_TRUE(body.error().Message().starts_with(c.want_prefix)) << body.error().Message();
  }
}

// Serves for headers and environment values alike; enable = false makes a row that must not be
// sent.
domain::KeyValue Row(std::string key, std::string value, bool enable = true) {
  domain::KeyValue kv;
  kv.Key = std::move(key);
  kv.Value = std::move(value);
  kv.Enable = enable;
  return kv;
}

domain::GlobalConfig DefaultConfig() { return testsupport::SendConfig(); }

using testsupport::Echo;

Echo ParseEcho(const Response& r) { return testsupport::ParseEcho(r.Body); }

// gtest builds a new fixture for each test, so cookies and configuration changes do not carry over
// from one test to the next.
class GraphQLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto http = testsupport::ServerPort("http_server", "http");
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to send to
    // port 0.
    ASSERT_TRUE(http) << "the http_server fixture is not running: run the tests with ctest";
    http_port = *http;
    service.SetCookieStore(store.get());
  }

  domain::Request NewRequest(std::string_view path) const {
    domain::Request r = domain::NewGraphQLRequest("gql");
    r.Spec.GraphQL->URL = testsupport::ServerURL("http", http_port, path);
    r.Spec.GraphQL->Query = "{ viewer { id } }";
    return r;
  }

  // Uses EXPECT because ASSERT macros return without a value and do not compile in a function that
  // returns a Response. A failed send is recorded and yields an empty Response, so the caller's
  // later checks still run.
  Response MustSend(const domain::Request& r, const domain::Environment* env = nullptr,
                    const domain::Collection* col = nullptr) {
    auto res = service.SendObject(&r, env, col);
    EXPECT_TRUE(res) << (res ? "" : res.error().Message());
    return res ? std::move(*res) : Response{};
  }

  int http_port = 0;
  domain::GlobalConfig config = DefaultConfig();
  // Declared before the service, which is given its raw pointer, so that it is destroyed after the
  // service.
  std::unique_ptr<cookies::Store> store = cookies::NewMemoryStore();
  // The lambda returns config as it stands when called, so a change a test makes applies to its
  // next send.
  Service service{[this] { return config; }};
};

// Covers merging, substitution and header order in one send. {{id}} must become u-1 in the query,
// the variables and a header. {{token}} occurs only in the collection's auth, so it is filled only
// if inheritance comes before substitution.
TEST_F(GraphQLTest, PostsTheQueryWithHeadersAuthAndSubstitution) {
  domain::Request r = NewRequest("/echo");
  r.Spec.GraphQL->Query = "query { user(id: \"{{id}}\") { name } }";
  r.Spec.GraphQL->Variables = R"({"z": "{{id}}", "a": 1})";
  // x-trace must displace the collection's X-Trace although the case differs, while content-type
  // is added beside the client's own value.
  r.Spec.GraphQL->Headers = {Row("content-type", "application/graphql"), Row("x-trace", "{{id}}"),
                             Row("X-Off", "1", false)};
  r.Spec.GraphQL->Auth.Type = domain::kAuthInherit;

  domain::Collection col = domain::NewCollection("c");
  col.Spec.Headers = {Row("X-Shared", "yes"), Row("X-Trace", "collection loses")};
  col.Spec.Auth.Type = domain::kAuthToken;
  col.Spec.Auth.TokenAuth = domain::TokenAuth{"{{token}}"};
  domain::Environment env = domain::NewEnvironment("dev");
  env.Spec.Values = {Row("id", "u-1"), Row("token", "secret")};
  // Snapshots for the equality checks at the end, which fail if a send writes into its arguments.
  const domain::Environment env_before = env;
  const domain::Collection col_before = col;

  Response resp = MustSend(r, &env, &col);
  EXPECT_EQ(resp.StatusCode, 200);
  Echo e = ParseEcho(resp);
  EXPECT_EQ(e.method, "POST");
  EXPECT_EQ(e.body,
            R"({"query":"query { user(id: \"u-1\") { name } }","variables":{"a":1,"z":"u-1"}})");
  // The fixed type comes first; the user's row adds a second value.
  EXPECT_EQ(e.Values("Content-Type"),
            (std::vector<std::string>{"application/json", "application/graphql"}));
  EXPECT_EQ(e.Values("X-Trace"), (std::vector<std::string>{"u-1"}));
  EXPECT_EQ(e.Values("X-Shared"), (std::vector<std::string>{"yes"}));
  EXPECT_TRUE(e.Values("X-Off").empty());
  EXPECT_EQ(e.Values("Authorization"), (std::vector<std::string>{"Bearer secret"}));
  // Measured on the body that arrived, so the length has to be that of the text after
  // substitution.
  EXPECT_EQ(e.Values("Content-Length"), (std::vector<std::string>{std::to_string(e.body.size())}));
  EXPECT_EQ(resp.BodyKind, "json");
  EXPECT_TRUE(resp.IsJSON);
  EXPECT_FALSE(resp.Timeline.empty());
  EXPECT_EQ(env, env_before) << "the caller's environment is not written";
  EXPECT_EQ(col, col_before) << "the collection is not written";
}

// The first send stores sid under env and the second, with the same env, must return it. The last
// send passes no environment and must carry no cookie.
TEST_F(GraphQLTest, CookiesOfTheEnvironmentGoOut) {
  domain::Environment env = domain::NewEnvironment("dev");
  Response set = MustSend(NewRequest("/set-cookie?sid=abc"), &env);
  // Fatal, so that the test stops here if no cookie was recorded.
  ASSERT_EQ(set.CookieEvents.size(), 1u);
  EXPECT_EQ(set.Cookies.at(0).Name, "sid");

  Response echo = MustSend(NewRequest("/echo"), &env);
  EXPECT_EQ(ParseEcho(echo).Values("Cookie"), (std::vector<std::string>{"sid=abc"}));
  ASSERT_EQ(echo.SentCookies.size(), 1u);
  EXPECT_TRUE(ParseEcho(MustSend(NewRequest("/echo"))).Values("Cookie").empty())
      << "no environment: another jar";
}

// Requests that cannot be built must come back as errors: a missing one, one of another kind,
// variables that are a list, and a URL that does not parse.
TEST_F(GraphQLTest, FailuresBeforeTheExchange) {
  EXPECT_EQ(service.SendObject(nullptr, nullptr, nullptr).error().Message(),
            "invalid graphql request");
  // An HTTP request has no GraphQL part, so it ends in the same error as a null request.
  domain::Request http = domain::NewHTTPRequest("h");
  EXPECT_EQ(service.SendObject(&http, nullptr, nullptr).error().Message(),
            "invalid graphql request");

  domain::Request list = NewRequest("/echo");
  list.Spec.GraphQL->Variables = "[1]";
  auto res = service.SendObject(&list, nullptr, nullptr);
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().Message().starts_with("invalid variables JSON: "))
      << res.error().Message();

  domain::Request bad_url = NewRequest("/echo");
  // The bracket that opens the IPv6 host is never closed.
  bad_url.Spec.GraphQL->URL = "http://[::1";
  EXPECT_FALSE(service.SendObject(&bad_url, nullptr, nullptr));
}

// Sends the same request twice to a server with a self-signed certificate: with verification off
// it must be answered, with verification on it must fail.
TEST_F(GraphQLTest, HTTP2WithoutVerificationReachesASelfSignedServer) {
  auto h2 = testsupport::ServerPort("h2_server", "h2");
  ASSERT_TRUE(h2) << "the h2_server fixture is not running: run the tests with ctest";
  domain::Request r = domain::NewGraphQLRequest("gql");
  r.Spec.GraphQL->URL = testsupport::ServerURL("https", *h2, "/echo");
  r.Spec.GraphQL->Query = "{ a }";

  config.Spec.General.HTTPVersion = "http/2";
  config.Spec.General.VaidateTLSCertificates = false;
  Response resp = MustSend(r);
  EXPECT_EQ(resp.StatusCode, 200);
  EXPECT_TRUE(resp.ResponseHeaders.at("Server").starts_with("nghttpd"));
  EXPECT_EQ(resp.Body, R"({"query":"{ a }"})") << "the server echoes the body it got";

  // The existing service picks this up, since it reads the configuration through the fixture's
  // lambda.
  config.Spec.General.VaidateTLSCertificates = true;
  EXPECT_FALSE(service.SendObject(&r, nullptr, nullptr)) << "verified: the certificate is refused";
}

}  // namespace
}  // namespace tavlen::egress::graphql
