/*
 * Runs Bundle against an in-memory request source and one collection, then checks both the
 * resulting struct and its YAML. The fixture builds four requests and a lookup that knows a single
 * collection; each test adjusts those before calling Bundle. Steps name requests by ref, so the
 * tests also pass through Resolve and its error texts. Several tests use positions in
 * src.requests, which makes the order set in SetUp part of the contract.
 */
#include "internal/testrun/bundle.hpp"

#include <gtest/gtest.h>

namespace tavlen::testrun {
namespace {

class MemorySource : public RequestSource {
 public:
  std::vector<domain::Request> AllRequests() override { return requests; }
  // Hands out a copy, so a change made to requests shows up in the next lookup but not in results
  // already returned.
  std::optional<domain::Request> RequestByID(std::string_view id) override {
    for (const auto& r : requests) {
      if (r.ID() == id) return r;
    }
    return std::nullopt;
  }
  std::vector<domain::Request> requests;
};

// With a collection the request gets its id, which the bundle looks up, and its name, which forms
// the first half of a ref such as users/get.
domain::Request Req(std::string name, const domain::Collection* col = nullptr) {
  domain::Request r = domain::NewHTTPRequest(std::move(name));
  if (col) {
    r.CollectionID = col->ID();
    r.CollectionName = col->GetName();
  }
  return r;
}

// Replaces any earlier pre-request of r, and needs an HTTP request such as Req makes, because it
// writes through Spec.HTTP.
void Trigger(domain::Request* r, std::string id) {
  domain::PreRequest p;
  p.Type = domain::kPreRequestTriggerRequest;
  p.TriggerRequest = std::make_shared<const domain::TriggerRequest>(
      domain::TriggerRequest{.CollectionID = "", .RequestID = std::move(id)});
  r->Spec.HTTP->Request->PreRequest = p;
}

// Leaves the request id unset, so the step is resolved by its ref.
domain::TestStep Step(std::string id, std::string ref) {
  domain::TestStep s;
  s.ID = std::move(id);
  s.Request.Ref = std::move(ref);
  return s;
}

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    col = domain::NewCollection("users");
    domain::KeyValue h;
    h.Key = "X-Col";
    h.Value = "1";
    h.Enable = true;
    col.Spec.Headers = {h};
    col.Spec.Auth.Type = "token";
    col.Spec.Auth.TokenAuth = domain::TokenAuth{"t"};
    // Marker text that must not reach the bundle; the trimming test searches the YAML for it.
    col.Spec.Notes = "private notes";
    // Positions matter: 0 is login, 1 is users/get, 2 is never used by a step, 3 is ping.
    src.requests = {Req("login"), Req("get", &col), Req("unused", &col), Req("ping")};
    // Reads col through this when called, so it sees the fixture's current state.
    lookup = [this](std::string_view id) -> std::optional<domain::Collection> {
      if (id == col.ID()) return col;
      return std::nullopt;
    };
  }
  domain::TestCase Case(std::vector<domain::TestStep> steps) {
    domain::TestCase tc = domain::NewTestCase("flow");
    tc.Spec.Steps = std::move(steps);
    return tc;
  }
  domain::Collection col;
  MemorySource src;
  CollectionLookup lookup;
};

// Four steps name two requests, login and users/get, one of them also from the setup list. The
// bundle must hold one loose request and one collection with one request.
TEST_F(BundleTest, RequestsOnceCollectionsTrimmed) {
  domain::TestCase tc = Case({Step("a", "login"), Step("b", "users/get"), Step("c", "login")});
  tc.Spec.Setup = {Step("s", "users/get")};
  auto b = Bundle("bundle", {tc}, src, lookup, {});
  ASSERT_TRUE(b) << b.error().Message();
  ASSERT_EQ(b->Requests.size(), 1u);
  // The copy keeps its id, so references by id inside the bundle still hold.
  EXPECT_EQ(b->Requests[0].ID(), src.requests[0].ID());
  ASSERT_EQ(b->Collections.size(), 1u);
  const domain::Collection& c = b->Collections[0];
  EXPECT_EQ(c.ID(), col.ID());
  EXPECT_EQ(c.Spec.Headers, col.Spec.Headers);
  EXPECT_EQ(c.Spec.Auth, col.Spec.Auth);
  EXPECT_TRUE(c.Spec.Notes.empty());
  ASSERT_EQ(c.Spec.Requests.size(), 1u);
  EXPECT_EQ(c.Spec.Requests[0].GetName(), "get");
  ASSERT_EQ(b->TestCases.size(), 1u);
  EXPECT_EQ(b->TestCases[0].ID(), tc.ID());
  EXPECT_FALSE(b->Environment);

  const std::string yaml = b->Marshal();
  EXPECT_TRUE(yaml.starts_with("apiVersion: v1\nkind: TestBundle\nmetadata:\n")) << yaml;
  EXPECT_EQ(yaml.find("environment:"), std::string::npos);
  EXPECT_EQ(yaml.find("secretsLeftOut"), std::string::npos);
  EXPECT_EQ(yaml.find("private notes"), std::string::npos);
  EXPECT_EQ(yaml.find("unused"), std::string::npos);
  auto doc = base::yaml::Parse(yaml);
  ASSERT_TRUE(doc);
  const auto& spec = *doc->Find("spec");
  std::vector<std::string> keys;
  for (const auto& [k, v] : spec.members()) keys.push_back(k);
  // No environment and no left-out secrets, so just three keys remain, in the order ToYaml sets
  // them.
  EXPECT_EQ(keys, (std::vector<std::string>{"testCases", "collections", "requests"}));
  EXPECT_EQ(spec.Find("collections")->items()[0].Find("spec")->Find("requests")->items().size(),
            1u);
}

// Only login is named by a step; ping arrives through its trigger, after login, and its own
// trigger back to login ends the walk with two requests.
TEST_F(BundleTest, TriggersFollowedAndCyclesEnd) {
  Trigger(&src.requests[0], src.requests[3].ID());  // login -> ping
  Trigger(&src.requests[3], src.requests[0].ID());  // ping -> login
  auto b = Bundle("bundle", {Case({Step("a", "login")})}, src, lookup, {});
  ASSERT_TRUE(b) << b.error().Message();
  ASSERT_EQ(b->Requests.size(), 2u);
  EXPECT_EQ(b->Requests[1].GetName(), "ping");

  // Turns the cycle into a broken chain. The error names ping, the request holding the bad
  // trigger, although the step named login.
  Trigger(&src.requests[3], "gone");
  auto broken = Bundle("bundle", {Case({Step("a", "login")})}, src, lookup, {});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Message(),
            "flow: request ping triggers request gone, which was not found");
}

TEST_F(BundleTest, Failures) {
  // A second request of the same name makes the ref "login" ambiguous, and the error tells the
  // user to set request.id.
  src.requests.push_back(Req("login"));
  auto ambiguous = Bundle("b", {Case({Step("first", "login")})}, src, lookup, {});
  ASSERT_FALSE(ambiguous);
  EXPECT_EQ(ambiguous.error().Message(),
            "flow: step first: 2 requests are named \"login\"; set request.id");

  // A null lookup is accepted, and fails only once a request belongs to a collection.
  auto no_collection = Bundle("b", {Case({Step("x", "users/get")})}, src, nullptr, {});
  ASSERT_FALSE(no_collection);
  EXPECT_EQ(no_collection.error().Message(), "flow: collection of request users/get not found");
}

TEST_F(BundleTest, SecretsLeftOut) {
  auto row = [](std::string k, std::string v, bool secret, bool locked) {
    domain::KeyValue kv;
    kv.Key = std::move(k);
    kv.Value = std::move(v);
    kv.Enable = true;
    kv.Secret = secret;
    kv.Locked = locked;
    return kv;
  };
  domain::Environment env = domain::NewEnvironment("dev");
  // One row per case: an open value, a flagged secret, a locked one, and an encrypted value
  // without any flag, which is recognised by its text alone.
  env.Spec.Values = {row("plain", "1", false, false), row("secret", "s", true, false),
                     row("locked", "enc:v1:AAAA", true, true),
                     row("sealed", "enc:v1:QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=", false, false)};
  // Kept to show at the end that bundling did not alter the caller's environment.
  const domain::Environment before = env;
  auto keys = [](const domain::Environment& e) {
    std::vector<std::string> out;
    for (const auto& kv : e.Spec.Values) out.push_back(kv.Key);
    return out;
  };
  auto without = Bundle("b", {Case({Step("a", "login")})}, src, lookup, {.Env = env});
  ASSERT_TRUE(without);
  EXPECT_EQ(keys(*without->Environment), (std::vector<std::string>{"plain"}));
  EXPECT_EQ(without->SecretsLeftOut, (std::vector<std::string>{"secret", "locked", "sealed"}));

  // With secrets allowed, secret and sealed join plain, and locked alone is still reported as left
  // out.
  auto with =
      Bundle("b", {Case({Step("a", "login")})}, src, lookup, {.Env = env, .IncludeSecrets = true});
  ASSERT_TRUE(with);
  EXPECT_EQ(keys(*with->Environment), (std::vector<std::string>{"plain", "secret", "sealed"}));
  // Index 1 is the row named secret: its value is now in the bundle and its flag has been cleared.
  EXPECT_FALSE(with->Environment->Spec.Values[1].Secret);
  EXPECT_EQ(with->SecretsLeftOut, (std::vector<std::string>{"locked"}));
  EXPECT_EQ(env, before);
  // The indentation shows that the list sits inside spec and not at the top level.
  EXPECT_NE(with->Marshal().find("  secretsLeftOut:\n    - locked\n"), std::string::npos)
      << with->Marshal();
}

}  // namespace
}  // namespace tavlen::testrun
