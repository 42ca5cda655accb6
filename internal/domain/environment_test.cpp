#include "internal/domain/environment.hpp"

#include <gtest/gtest.h>

#include "base/encoding.hpp"
#include "internal/domain/request.hpp"

namespace tavlen::domain {
namespace {

KeyValue Row(std::string key, std::string value, bool enable = true) {
  KeyValue kv;
  kv.ID = base::NewUUID();
  kv.Key = std::move(key);
  kv.Value = std::move(value);
  kv.Enable = enable;
  return kv;
}

Environment Env(std::vector<KeyValue> rows) {
  Environment env = NewEnvironment("Local");
  env.Spec.Values = std::move(rows);
  return env;
}

constexpr const char* kP = "{{k}}";

Auth FullAuth() {
  Auth a;
  a.Type = "none";
  a.BasicAuth = BasicAuth{kP, kP};
  a.TokenAuth = TokenAuth{kP};
  a.APIKeyAuth = APIKeyAuth{kP, kP};
  return a;
}

KeyValue Placeholders(bool enable = true) { return Row(kP, kP, enable); }

TEST(EnvironmentTest, RowsApplyInListOrder) {
  struct Case {
    const char* label;
    std::vector<KeyValue> rows;
    const char* text;
    const char* want;
  };
  KeyValue locked = Row("s", "secret");
  locked.Locked = true;
  KeyValue unset = Row("u", "x");
  unset.Unset = true;
  const Case cases[] = {
      {"two rows",
       {Row("host", "localhost:8080"), Row("path", "api")},
       "http://{{host}}/{{path}}/items",
       "http://localhost:8080/api/items"},
      {"a value brings in a later row", {Row("a", "{{b}}"), Row("b", "1")}, "{{a}}", "1"},
      {"a value brings in an earlier row", {Row("b", "1"), Row("a", "{{b}}")}, "{{a}}", "{{b}}"},
      {"first of two rows wins", {Row("k", "first"), Row("k", "second")}, "{{k}}", "first"},
      {"disabled row", {Row("k", "v", false)}, "{{k}}", "{{k}}"},
      {"locked secret", {locked}, "{{s}}", "{{s}}"},
      {"unset secret", {unset}, "{{u}}", "{{u}}"},
      {"blanks inside braces", {Row("a", "1")}, "{{ a }} {{a}}", "{{ a }} 1"},
      {"case matters", {Row("Key", "1")}, "{{key}}", "{{key}}"},
      {"unknown placeholder", {Row("a", "1")}, "{{b}}", "{{b}}"},
      {"every occurrence", {Row("a", "x")}, "{{a}}{{a}}-{{a}}", "xx-x"},
      {"no rows", {}, "{{a}}", "{{a}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Environment env = Env(c.rows);
    EXPECT_EQ(env.ApplyToString(c.text), c.want);
    Request http = NewHTTPRequest("x");
    http.Spec.HTTP->URL = c.text;
    env.ApplyToHTTPRequest(&*http.Spec.HTTP);
    EXPECT_EQ(http.Spec.HTTP->URL, c.want);
  }
  EXPECT_EQ(Env({Row("a", "1")}).ApplyToString("no placeholder {a}"), "no placeholder {a}");
}

TEST(EnvironmentTest, HTTPFieldsThatAreSubstituted) {
  Environment env = Env({Row("k", "V")});
  Request req = NewHTTPRequest("x");
  HTTPRequestSpec& s = *req.Spec.HTTP;
  s.Method = kP;
  s.URL = kP;
  HTTPRequest& r = *s.Request;
  r.Headers = {Placeholders(), Placeholders(false)};
  r.PathParams = {Placeholders()};
  r.QueryParams = {Placeholders()};
  r.Body.Data = kP;
  r.Body.BinaryFilePath = kP;
  r.Body.FormData.Fields = {{"", "text", kP, kP, {kP}, true}, {"", "file", kP, kP, {kP}, true}};
  r.Body.URLEncoded = {Placeholders()};
  r.Auth = FullAuth();
  r.PreRequest.Script = kP;
  env.ApplyToHTTPRequest(&s);

  EXPECT_EQ(s.Method, kP);
  EXPECT_EQ(s.URL, "V");
  for (const auto* rows : {&r.Headers, &r.PathParams, &r.QueryParams, &r.Body.URLEncoded}) {
    for (const KeyValue& kv : *rows) {
      EXPECT_EQ(kv.Key, kP);
      EXPECT_EQ(kv.Value, "V");
    }
  }
  EXPECT_EQ(r.Body.Data, "V");
  EXPECT_EQ(r.Body.BinaryFilePath, kP);
  EXPECT_EQ(r.Body.FormData.Fields[0].Value, "V");
  EXPECT_EQ(r.Body.FormData.Fields[0].Key, kP);
  EXPECT_EQ(r.Body.FormData.Fields[0].Files[0], kP);
  EXPECT_EQ(r.Body.FormData.Fields[1].Value, kP);
  EXPECT_EQ(r.Auth.TokenAuth->Token, "V");
  EXPECT_EQ(r.Auth.BasicAuth->Username, "V");
  EXPECT_EQ(r.Auth.BasicAuth->Password, "V");
  EXPECT_EQ(r.Auth.APIKeyAuth->Key, "V");
  EXPECT_EQ(r.Auth.APIKeyAuth->Value, "V");
  EXPECT_EQ(r.PreRequest.Script, kP);

  // Without a request record the URL is still substituted.
  HTTPRequestSpec bare;
  bare.URL = kP;
  env.ApplyToHTTPRequest(&bare);
  EXPECT_EQ(bare.URL, "V");
  env.ApplyToHTTPRequest(nullptr);
}

TEST(EnvironmentTest, GRPCGraphQLAndWebSocketFieldsThatAreSubstituted) {
  Environment env = Env({Row("k", "V")});

  Request grpc = NewGRPCRequest("x");
  GRPCRequestSpec& g = *grpc.Spec.GRPC;
  g.ServerInfo.Address = kP;
  g.ServerInfo.ProtoFiles = {kP};
  g.ServerInfo.ImportPaths = {kP};
  g.Body = kP;
  g.Metadata = {Placeholders()};
  g.Auth = FullAuth();
  g.LasSelectedMethod = kP;
  g.Settings.NameOverride = kP;
  env.ApplyToGRPCRequest(&g);
  EXPECT_EQ(g.ServerInfo.Address, "V");
  EXPECT_EQ(g.Body, "V");
  EXPECT_EQ(g.Metadata[0].Value, "V");
  EXPECT_EQ(g.Metadata[0].Key, kP);
  EXPECT_EQ(g.Auth.APIKeyAuth->Value, "V");
  EXPECT_EQ(g.Auth.BasicAuth->Password, "V");
  EXPECT_EQ(g.Auth.TokenAuth->Token, "V");
  EXPECT_EQ(g.ServerInfo.ProtoFiles[0], kP);
  EXPECT_EQ(g.ServerInfo.ImportPaths[0], kP);
  EXPECT_EQ(g.LasSelectedMethod, kP);
  EXPECT_EQ(g.Settings.NameOverride, kP);

  Request gql = NewGraphQLRequest("x");
  GraphQLRequestSpec& q = *gql.Spec.GraphQL;
  q.URL = q.Query = q.Variables = kP;
  q.Headers = {Placeholders()};
  q.Auth = FullAuth();
  env.ApplyToGraphQLRequest(&q);
  EXPECT_EQ(q.URL, "V");
  EXPECT_EQ(q.Query, "V");
  EXPECT_EQ(q.Variables, "V");
  EXPECT_EQ(q.Headers[0].Value, "V");
  EXPECT_EQ(q.Auth.APIKeyAuth->Key, "V");
  EXPECT_EQ(q.Auth.BasicAuth->Username, "V");
  EXPECT_EQ(q.Auth.TokenAuth->Token, "V");

  Request ws = NewWebSocketRequest("x");
  WebSocketRequestSpec& w = *ws.Spec.WebSocket;
  w.URL = w.Message = kP;
  w.Headers = {Placeholders(false)};
  w.Subprotocols = {kP, "plain"};
  w.Auth = FullAuth();
  w.SavedMessages = {{"id", kP, kP, kP}};
  env.ApplyToWebSocketRequest(&w);
  EXPECT_EQ(w.URL, "V");
  EXPECT_EQ(w.Message, "V");
  EXPECT_EQ(w.Headers[0].Value, "V");
  EXPECT_EQ(w.Subprotocols, (std::vector<std::string>{"V", "plain"}));
  EXPECT_EQ(w.Auth.TokenAuth->Token, "V");
  EXPECT_EQ(w.Auth.BasicAuth->Password, "V");
  EXPECT_EQ(w.Auth.APIKeyAuth->Value, "V");
  EXPECT_EQ(w.SavedMessages[0].Body, kP);
  EXPECT_EQ(w.SavedMessages[0].Name, kP);
}

TEST(EnvironmentTest, ChainedRowsReachEveryProtocol) {
  // The row order decides, in every field of every protocol.
  Environment forward = Env({Row("a", "{{b}}"), Row("b", "1")});
  Environment backward = Env({Row("b", "1"), Row("a", "{{b}}")});
  for (const Environment* env : {&forward, &backward}) {
    std::string want = env == &forward ? "1" : "{{b}}";
    Request grpc = NewGRPCRequest("x");
    grpc.Spec.GRPC->Auth.APIKeyAuth = APIKeyAuth{"k", "{{a}}"};
    env->ApplyToGRPCRequest(&*grpc.Spec.GRPC);
    EXPECT_EQ(grpc.Spec.GRPC->Auth.APIKeyAuth->Value, want);
    Request gql = NewGraphQLRequest("x");
    gql.Spec.GraphQL->Headers = {Row("h", "{{a}}")};
    env->ApplyToGraphQLRequest(&*gql.Spec.GraphQL);
    EXPECT_EQ(gql.Spec.GraphQL->Headers[0].Value, want);
    Request ws = NewWebSocketRequest("x");
    ws.Spec.WebSocket->Subprotocols = {"{{a}}"};
    env->ApplyToWebSocketRequest(&*ws.Spec.WebSocket);
    EXPECT_EQ(ws.Spec.WebSocket->Subprotocols[0], want);
  }
}

TEST(EnvironmentTest, EmptyAuthIsLeftAlone) {
  Environment env = Env({Row("k", "V")});
  Request gql = NewGraphQLRequest("x");
  env.ApplyToGraphQLRequest(&*gql.Spec.GraphQL);
  EXPECT_TRUE(gql.Spec.GraphQL->Auth.IsEmpty());
}

TEST(EnvironmentTest, SetKeyUnsetKeyAndGetKeyValues) {
  KeyValue secret = Row("token", "old", false);
  secret.Secret = true;
  Environment env = Env({Row("k", "first"), secret, Row("k", "second")});
  std::string first_id = env.Spec.Values[0].ID;

  env.SetKey("k", "changed");
  EXPECT_EQ(env.Spec.Values[0].Value, "changed");
  EXPECT_EQ(env.Spec.Values[0].ID, first_id);
  EXPECT_EQ(env.Spec.Values[2].Value, "second");

  env.SetKey("token", "new");
  EXPECT_TRUE(env.Spec.Values[1].Enable);
  EXPECT_TRUE(env.Spec.Values[1].Secret);
  EXPECT_EQ(env.Spec.Values[1].Value, "new");

  // A secret whose sealed value could not be opened, or that is stored nowhere, becomes usable
  // with the new value instead of keeping a mark that would drop or mislabel it on save.
  env.Spec.Values[1].Locked = true;
  env.SetKey("token", "newer");
  EXPECT_FALSE(env.Spec.Values[1].Locked);
  EXPECT_TRUE(env.Spec.Values[1].Usable());
  env.Spec.Values[1].Unset = true;
  env.SetKey("token", "new");
  EXPECT_FALSE(env.Spec.Values[1].Unset);
  EXPECT_EQ(env.ApplyToString("{{token}}"), "new");

  env.SetKey("fresh", "v");
  ASSERT_EQ(env.Spec.Values.size(), 4u);
  const KeyValue& added = env.Spec.Values[3];
  EXPECT_EQ(added.Key, "fresh");
  EXPECT_TRUE(added.Enable);
  EXPECT_FALSE(added.Secret);
  EXPECT_TRUE(base::IsUUID(added.ID));

  auto values = env.GetKeyValues();
  ASSERT_TRUE(values);
  EXPECT_EQ(*values, (std::map<std::string, std::string>{
                         {"k", "second"}, {"token", "new"}, {"fresh", "v"}}));

  EXPECT_TRUE(env.UnsetKey("k"));
  ASSERT_EQ(env.Spec.Values.size(), 3u);
  EXPECT_EQ(env.Spec.Values[1].Value, "second");
  EXPECT_FALSE(env.UnsetKey("missing"));
  EXPECT_EQ(env.Spec.Values.size(), 3u);

  EXPECT_FALSE(Env({}).GetKeyValues());
  auto only_disabled = Env({Row("a", "1", false)}).GetKeyValues();
  ASSERT_TRUE(only_disabled);
  EXPECT_TRUE(only_disabled->empty());
}

TEST(EnvironmentTest, CloneGivesFreshIdsCopyKeepsThem) {
  KeyValue locked = Row("s", "sealed");
  locked.Locked = true;
  locked.Secret = true;
  Environment env = Env({Row("a", "1"), locked});
  Environment clone = env.Clone();
  EXPECT_NE(clone.MetaData.ID, env.MetaData.ID);
  EXPECT_EQ(clone.MetaData.Name, "Local");
  EXPECT_EQ(clone.Kind, "Environment");
  ASSERT_EQ(clone.Spec.Values.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NE(clone.Spec.Values[i].ID, env.Spec.Values[i].ID);
    EXPECT_TRUE(base::IsUUID(clone.Spec.Values[i].ID));
    KeyValue same = clone.Spec.Values[i];
    same.ID = env.Spec.Values[i].ID;
    EXPECT_EQ(same, env.Spec.Values[i]);
  }
  EnvSpec copy = env.Spec.Copy();
  EXPECT_EQ(copy, env.Spec);
  copy.Values[0].Value = "changed";
  EXPECT_EQ(env.Spec.Values[0].Value, "1");
}

TEST(EnvironmentYamlTest, RoundTripAndErrors) {
  Environment env = NewEnvironment("Staging");
  env.MetaData.ID = "e1";
  EXPECT_EQ(*env.MarshalYaml(),
            "apiVersion: v1\n"
            "kind: Environment\n"
            "metadata:\n"
            "  id: e1\n"
            "  name: Staging\n"
            "spec:\n"
            "  values: []\n");
  KeyValue secret = Row("token", "abc");
  secret.ID = "r2";
  secret.Secret = true;
  secret.Locked = true;  // run-time only
  KeyValue plain = Row("n", "123", false);
  plain.ID = "r1";
  env.Spec.Values = {plain, secret};
  std::string text = *env.MarshalYaml();
  EXPECT_EQ(text,
            "apiVersion: v1\n"
            "kind: Environment\n"
            "metadata:\n"
            "  id: e1\n"
            "  name: Staging\n"
            "spec:\n"
            "  values:\n"
            "    - id: r1\n"
            "      key: \"n\"\n"
            "      value: \"123\"\n"
            "      enable: false\n"
            "    - id: r2\n"
            "      key: token\n"
            "      value: abc\n"
            "      enable: true\n"
            "      secret: true\n");
  auto back = Environment::UnmarshalYaml(text);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(*back->MarshalYaml(), text);
  EXPECT_FALSE(back->Spec.Values[1].Locked);

  auto wrong = Environment::UnmarshalYaml("kind: Request\n");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Message(),
            "field \"kind\": expected \"Environment\", found \"Request\" (line 1)");
  auto bad = Environment::UnmarshalYaml("kind: Environment\nspec:\n  values:\n    - secret: 2\n");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Message().find("field \"spec.values[0].secret\""), std::string::npos);
}

}  // namespace
}  // namespace tavlen::domain
