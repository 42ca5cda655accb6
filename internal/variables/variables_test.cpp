#include "internal/variables/variables.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>

#include "base/encoding.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "base/time.hpp"
#include "internal/domain/request.hpp"

namespace tavlen::variables {
namespace {

using domain::KeyValue;

bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A decimal integer in [lo, hi] written without sign or leading zeros.
bool CanonicalInt(const std::string& s, int64_t lo, int64_t hi) {
  auto v = base::ParseInt(s);
  return AllDigits(s) && v && *v >= lo && *v <= hi && base::FormatInt(*v) == s;
}

// "0.dddddd", or "1.000000" when rounding reaches 1.
bool UnitFraction(const std::string& s) {
  return s == "1.000000" || (s.size() == 8 && s.starts_with("0.") && AllDigits(s.substr(2)));
}

TEST(DynamicVariablesTest, EachValueHasItsFormat) {
  int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  const std::map<std::string, std::function<bool(const std::string&)>> checks = {
      {"randomUUID4",
       [](const std::string& s) {
         return base::IsUUID(s) && s == base::ToLowerASCII(s) && s[14] == '4' &&
                std::string_view("89ab").find(s[19]) != std::string_view::npos;
       }},
      {"timeNow",
       [](const std::string& s) {
         auto t = base::ParseRFC3339(s);
         return s.size() == 20 && s.ends_with('Z') && t && base::FormatRFC3339(*t) == s;
       }},
      {"unixTimestamp",
       [now](const std::string& s) { return CanonicalInt(s, now - 60, now + 60); }},
      {"randInt1000", [](const std::string& s) { return CanonicalInt(s, 0, 999); }},
      {"randInt100", [](const std::string& s) { return CanonicalInt(s, 0, 99); }},
      {"randInt", [](const std::string& s) { return CanonicalInt(s, 0, INT64_MAX); }},
      {"randFloat", UnitFraction},
      {"randFloat32", UnitFraction},
      {"fullDate",
       [](const std::string& s) {
         // "Mon, 02 Jan 2006 15:04:05 +0000"
         auto t = base::ParseRFC1123(s);
         return s.size() == 31 && s.ends_with(" +0000") && t &&
                base::FormatHTTPTime(*t) == s.substr(0, 26) + "GMT";
       }},
      {"randBool", [](const std::string& s) { return s == "true" || s == "false"; }},
  };
  std::set<std::string> bools;
  for (int i = 0; i < 200; ++i) {
    VariableMap vars = GetVariables();
    ASSERT_EQ(vars.size(), 10u);
    for (const auto& [name, check] : checks) {
      ASSERT_TRUE(vars.contains(name)) << name;
      EXPECT_TRUE(check(vars[name])) << name << " = " << vars[name];
    }
    bools.insert(vars["randBool"]);
  }
  EXPECT_EQ(bools.size(), 2u);
}

TEST(DynamicVariablesTest, EachCallDrawsNewValues) {
  VariableMap a = GetVariables();
  VariableMap b = GetVariables();
  EXPECT_NE(a["randomUUID4"], b["randomUUID4"]);
  EXPECT_NE(a["randInt"], b["randInt"]);
}

TEST(DynamicVariablesTest, OneMapGivesTheSameValuesEverywhere) {
  VariableMap vars = GetVariables();
  const std::string uuid = vars["randomUUID4"];
  const std::string n = vars["randInt100"];

  domain::Request req = domain::NewHTTPRequest("x");
  req.Spec.HTTP->URL = "https://h.test/{{randomUUID4}}";
  KeyValue header;
  header.Key = "X-Id-{{randomUUID4}}";
  header.Value = "{{randomUUID4}}";
  header.Enable = false;
  req.Spec.HTTP->Request->Headers = {header};
  ApplyToHTTPRequest(&vars, &*req.Spec.HTTP);
  EXPECT_EQ(req.Spec.HTTP->URL, "https://h.test/" + uuid);
  EXPECT_EQ(req.Spec.HTTP->Request->Headers[0].Value, uuid);
  EXPECT_EQ(req.Spec.HTTP->Request->Headers[0].Key, "X-Id-{{randomUUID4}}");

  domain::Environment env = domain::NewEnvironment("e");
  KeyValue id;
  id.Key = "id";
  id.Value = "id-{{randInt100}}";
  id.Enable = true;
  KeyValue own;
  own.Key = "randInt100";
  own.Value = "mine";
  own.Enable = true;
  env.Spec.Values = {id, own};
  ApplyToEnv(&vars, &env.Spec);
  EXPECT_EQ(env.Spec.Values[0].Value, "id-" + n);

  // The built-in name is taken first, so the environment key of that name never reaches it.
  std::string text = ApplyToString(&vars, "{{randInt100}} {{id}}");
  text = env.ApplyToString(text);
  EXPECT_EQ(text, n + " id-" + n);
}

TEST(DynamicVariablesTest, OnlyTightExactNamesAreReplaced) {
  VariableMap vars = GetVariables();
  EXPECT_EQ(ApplyToString(&vars, "{{ randInt }} {{RandInt}} {randInt} {{randInt"),
            "{{ randInt }} {{RandInt}} {randInt} {{randInt");
  EXPECT_EQ(ApplyToString(&vars, "{{randBool}}{{randBool}}"), vars["randBool"] + vars["randBool"]);
  EXPECT_EQ(ApplyToString(&vars, "{{unknown}}"), "{{unknown}}");
  EXPECT_EQ(ApplyToString(nullptr, "plain text"), "plain text");
  EXPECT_TRUE(CanonicalInt(ApplyToString(nullptr, "{{randInt1000}}"), 0, 999));
}

TEST(DynamicVariablesTest, FieldsCoveredPerProtocol) {
  VariableMap vars = {{"v", "X"}};
  const std::string p = "{{v}}";

  domain::Request http = domain::NewHTTPRequest("x");
  domain::HTTPRequestSpec& h = *http.Spec.HTTP;
  h.URL = h.Method = p;
  domain::HTTPRequest& r = *h.Request;
  KeyValue row;
  row.Key = row.Value = p;
  r.Headers = r.PathParams = r.QueryParams = r.Body.URLEncoded = {row};
  r.Body.Data = r.Body.BinaryFilePath = p;
  r.Body.FormData.Fields = {{"", "text", p, p, {p}, true}, {"", "file", p, p, {p}, true}};
  r.Auth.Type = "none";
  r.Auth.TokenAuth = domain::TokenAuth{p};
  r.PreRequest.Script = p;
  ApplyToHTTPRequest(&vars, &h);
  EXPECT_EQ(h.URL, "X");
  EXPECT_EQ(h.Method, p);
  for (const auto* rows : {&r.Headers, &r.PathParams, &r.QueryParams, &r.Body.URLEncoded}) {
    EXPECT_EQ((*rows)[0].Value, "X");
    EXPECT_EQ((*rows)[0].Key, p);
  }
  EXPECT_EQ(r.Body.Data, "X");
  EXPECT_EQ(r.Body.BinaryFilePath, p);
  EXPECT_EQ(r.Body.FormData.Fields[0].Value, "X");
  EXPECT_EQ(r.Body.FormData.Fields[0].Files[0], p);
  EXPECT_EQ(r.Body.FormData.Fields[1].Value, p);
  EXPECT_EQ(r.Auth.TokenAuth->Token, "X");
  EXPECT_EQ(r.PreRequest.Script, p);

  domain::HTTPRequestSpec bare;
  bare.URL = p;
  ApplyToHTTPRequest(&vars, &bare);
  EXPECT_EQ(bare.URL, "X");

  domain::Request grpc = domain::NewGRPCRequest("x");
  domain::GRPCRequestSpec& g = *grpc.Spec.GRPC;
  g.ServerInfo.Address = g.Body = g.LasSelectedMethod = p;
  g.Metadata = {row};
  g.Auth.BasicAuth = domain::BasicAuth{p, p};
  ApplyToGRPCRequest(&vars, &g);
  EXPECT_EQ(g.ServerInfo.Address, "X");
  EXPECT_EQ(g.Body, "X");
  EXPECT_EQ(g.Metadata[0].Value, "X");
  EXPECT_EQ(g.Auth.BasicAuth->Username, "X");
  EXPECT_EQ(g.Auth.BasicAuth->Password, "X");
  EXPECT_EQ(g.LasSelectedMethod, p);

  domain::Request gql = domain::NewGraphQLRequest("x");
  domain::GraphQLRequestSpec& q = *gql.Spec.GraphQL;
  q.URL = q.Query = q.Variables = p;
  q.Headers = {row};
  q.Auth.APIKeyAuth = domain::APIKeyAuth{p, p};
  ApplyToGraphQLRequest(&vars, &q);
  EXPECT_EQ(q.URL + q.Query + q.Variables + q.Headers[0].Value, "XXXX");
  EXPECT_EQ(q.Auth.APIKeyAuth->Key + q.Auth.APIKeyAuth->Value, "XX");

  domain::Request ws = domain::NewWebSocketRequest("x");
  domain::WebSocketRequestSpec& w = *ws.Spec.WebSocket;
  w.URL = w.Message = p;
  w.Headers = {row};
  w.Subprotocols = {p};
  w.SavedMessages = {{p, p, p, p}};
  w.Auth.TokenAuth = domain::TokenAuth{p};
  ApplyToWebSocketRequest(&vars, &w);
  EXPECT_EQ(w.URL + w.Message + w.Headers[0].Value + w.Subprotocols[0], "XXXX");
  EXPECT_EQ(w.Auth.TokenAuth->Token, "X");
  EXPECT_EQ(w.SavedMessages[0].Body, p);

  ApplyToHTTPRequest(&vars, nullptr);
  ApplyToGRPCRequest(&vars, nullptr);
  ApplyToGraphQLRequest(&vars, nullptr);
  ApplyToWebSocketRequest(&vars, nullptr);
  ApplyToEnv(&vars, nullptr);
  ApplyToAuth(&vars, nullptr);
}

TEST(DynamicVariablesTest, AuthAndEnvironmentRows) {
  VariableMap vars = {{"v", "X"}};
  domain::Auth empty;
  ApplyToAuth(&vars, &empty);
  EXPECT_TRUE(empty.IsEmpty());

  domain::Auth none;
  none.Type = "none";
  none.TokenAuth = domain::TokenAuth{"{{v}}"};
  none.BasicAuth = domain::BasicAuth{"{{v}}", "{{v}}"};
  none.APIKeyAuth = domain::APIKeyAuth{"{{v}}", "{{v}}"};
  ApplyToAuth(&vars, &none);
  EXPECT_EQ(none.TokenAuth->Token, "X");
  EXPECT_EQ(none.BasicAuth->Username + none.BasicAuth->Password, "XX");
  EXPECT_EQ(none.APIKeyAuth->Key + none.APIKeyAuth->Value, "XX");

  domain::EnvSpec env;
  KeyValue row;
  row.Key = "{{v}}";
  row.Value = "{{v}}";
  KeyValue locked = row;
  locked.Locked = locked.Secret = true;
  env.Values = {row, locked};
  ApplyToEnv(&vars, &env);
  EXPECT_EQ(env.Values[0].Value, "X");
  EXPECT_EQ(env.Values[0].Key, "{{v}}");
  EXPECT_EQ(env.Values[1].Value, "X");
}

TEST(DynamicVariablesTest, NullMapDrawsFreshValues) {
  domain::Request req = domain::NewHTTPRequest("x");
  req.Spec.HTTP->URL = "{{randomUUID4}}";
  ApplyToHTTPRequest(nullptr, &*req.Spec.HTTP);
  EXPECT_TRUE(base::IsUUID(req.Spec.HTTP->URL));
}

}  // namespace
}  // namespace tavlen::variables
