/*
 * Checks the JSON form of the script records in both directions. Written records are mostly
 * compared with exact text, so key order and left-out keys count as part of the result, and
 * several are then read back and compared as records. Answers from the executor go through
 * ParseExecResult, both well-formed ones and ones whose error message must name the faulty key.
 */
#include "internal/scripting/wire.hpp"

#include <gtest/gtest.h>

namespace tavlen::scripting {
namespace {

// Rows are enabled unless a case says otherwise, so a disabled row stands out where it is built.
domain::KeyValue Row(std::string key, std::string value, bool enable = true) {
  domain::KeyValue kv;
  kv.Key = std::move(key);
  kv.Value = std::move(value);
  kv.Enable = enable;
  return kv;
}

TEST(WireTest, HTTPSnapshotWithResolvedPart) {
  domain::Request r = domain::NewHTTPRequest("r");
  r.Spec.HTTP->Method = "POST";
  r.Spec.HTTP->URL = "{{base}}/items/{id}?q=1";
  // The disabled X-Off row must appear in neither header list of the expected text, and {{key}}
  // stays as written outside "resolved" but becomes k1 inside it.
  r.Spec.HTTP->Request->Headers = {Row("X-Key", "{{key}}"), Row("X-Off", "1", false)};
  // The single-brace {id} is a path parameter, not a variable: it stays in both URLs, and its
  // value travels separately in "path_params".
  r.Spec.HTTP->Request->PathParams = {Row("id", "7")};
  r.Spec.HTTP->Request->Body.Data = "{}";
  domain::Environment env = domain::NewEnvironment("e");
  env.Spec.Values = {Row("base", "http://h"), Row("key", "k1")};

  const std::string got = DumpJSON(ToJSON(RequestDataFromDomain(&r, &env, nullptr)));
  EXPECT_EQ(
      got,
      R"({"url":"{{base}}/items/{id}?q=1","method":"POST","headers":[["X-Key","{{key}}"]],)"
      R"("body":"{}","query":[["q","1"]],"path_params":{"id":"7"},)"
      R"("resolved":{"url":"http://h/items/{id}?q=1","method":"POST",)"
      R"("headers":[["X-Key","k1"]],"body":"{}","query":[["q","1"]],"path_params":{"id":"7"}}})");

  // The text must rebuild an equal snapshot, including the nested resolved part.
  auto back = RequestDataFromJSON(nlohmann::json::parse(got));
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(*back, RequestDataFromDomain(&r, &env, nullptr));
}

TEST(WireTest, SnapshotsOfNoRequestAndOtherProtocols) {
  // Null stands for "no request at all"; the GraphQL request below has no headers either, yet must
  // write an empty list.
  EXPECT_EQ(DumpJSON(ToJSON(RequestDataFromDomain(nullptr, nullptr, nullptr))),
            R"({"url":"","method":"","headers":null,"body":""})");

  domain::Request gql = domain::NewGraphQLRequest("g");
  gql.Spec.GraphQL->URL = "http://g";
  gql.Spec.GraphQL->Query = "{ a }";
  RequestData d = RequestDataFromDomain(&gql, nullptr, nullptr);
  // Dropping the resolved part limits the expected text to the plain snapshot and shows that an
  // absent one writes no key.
  d.Resolved.reset();
  EXPECT_EQ(DumpJSON(ToJSON(d)), R"({"url":"http://g","method":"POST","headers":[],"body":"",)"
                                 R"("graphql":{"query":"{ a }","variables":"{}"}})");
}

TEST(WireTest, ResponseAndCookieOmissions) {
  ResponseData r;
  r.StatusCode = 404;
  r.Status = "Not Found";
  r.ElapsedMS = 1.5;
  r.Size = 3;
  // The literal is split because a hex escape takes in every hex digit after it, so \xff followed
  // directly by b would be read as one escape. The expected text splits after \xBD for the same
  // reason.
  r.Body =
      "a\xff"
      "b";
  // The first cookie has only a name and a value, so its empty texts and false flags must vanish;
  // the second sets every member, so all keys must show.
  r.Cookies = {{"s", "v", "", "", "", false, false},
               {"t", "w", "d.test", "/", "2030-01-02T03:04:05Z", true, true}};
  EXPECT_EQ(DumpJSON(ToJSON(r)),
            "{\"status_code\":404,\"status\":\"Not Found\",\"headers\":[],\"body\":\"a\xEF\xBF\xBD"
            "b\",\"elapsed_ms\":1.5,\"size\":3,\"cookies\":[{\"name\":\"s\",\"value\":\"v\"},"
            "{\"name\":\"t\",\"value\":\"w\",\"domain\":\"d.test\",\"path\":\"/\","
            "\"expires\":\"2030-01-02T03:04:05Z\",\"secure\":true,\"http_only\":true}]}");

  // The invalid byte was replaced on writing and could not compare equal after reading, so the
  // round trip uses a valid body. It also fills Error, Metadata and Trailers, which were empty and
  // left out above.
  r.Body = "ab";
  r.Error = "boom";
  r.Metadata = {{"m", "1"}};
  r.Trailers = {{"t", "2"}};
  auto back = ResponseDataFromJSON(nlohmann::json::parse(DumpJSON(ToJSON(r))));
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(*back, r);
}

TEST(WireTest, RequestChangesPresenceRule) {
  RequestChanges no_headers;
  // emplace() makes the list present but empty, which must stay distinct from an absent list.
  no_headers.Headers.emplace();
  RequestChanges empties;
  empties.URL = "";
  empties.Body = "";
  // These are the pairs expected from ["a"] and ["b","2","extra"]: a missing second text reads as
  // empty and a third element is dropped.
  empties.Query = std::vector<Pair>{{"a", ""}, {"b", "2"}};
  empties.PathParams.emplace();
  RequestChanges variables;
  variables.GraphQL.emplace().Variables = "{}";
  struct Case {
    std::string json;
    RequestChanges want;
  } cases[] = {
      {R"({"headers":[]})", no_headers},
      {R"({"headers":null})", {}},
      {R"({})", {}},
      {R"({"url":"","body":"","path_params":{},"query":[["a"],["b","2","extra"]]})", empties},
      {R"({"graphql":{"variables":"{}"},"unknown":1})", variables},
  };
  for (const Case& c : cases) {
    auto got = RequestChangesFromJSON(nlohmann::json::parse(c.json));
    ASSERT_TRUE(got) << c.json << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.json;
    // Writing gives back the present members only.
    auto again = RequestChangesFromJSON(nlohmann::json::parse(DumpJSON(ToJSON(*got))));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, c.want) << c.json;
  }
  // A null key counts as no change at all, so the whole record still reports itself empty.
  EXPECT_TRUE(RequestChangesFromJSON(nlohmann::json::parse(R"({"headers":null})"))->Empty());
}

TEST(WireTest, ExecResultReadsTheExecutorsAnswer) {
  auto r = ParseExecResult(
      R"({"request":{"method":"post"},"env_set":{"n":42,"o":{"b":1,"a":2}},"env_unset":["x"],)"
      R"("prints":["hi"],"tests":[{"name":"t","passed":false,"error":"AssertionError: no"}],)"
      R"("skip":true,"skip_reason":"later","error":{"type":"ValueError","message":"m","line":3,)"
      R"("traceback":"tb"},"extra":[1]})");
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_TRUE(r->Request);
  // The method keeps the case the executor sent; reading does not turn it into upper case.
  EXPECT_EQ(r->Request->Method, "post");
  // Values need not be strings: the number 42 becomes the text "42", and an object becomes compact
  // JSON with its keys sorted, a before b.
  EXPECT_EQ(EnvText(r->EnvSet.at("n")), "42");
  EXPECT_EQ(EnvText(r->EnvSet.at("o")), R"({"a":2,"b":1})");
  EXPECT_EQ(r->EnvUnset, std::vector<std::string>{"x"});
  EXPECT_EQ(r->Prints, std::vector<std::string>{"hi"});
  ASSERT_EQ(r->Tests.size(), 1u);
  EXPECT_EQ(r->Tests[0].Error, "AssertionError: no");
  EXPECT_TRUE(r->Skip);
  EXPECT_EQ(r->SkipReason, "later");
  ASSERT_TRUE(r->Error);
  // The one-line form joins line, type and message and leaves the traceback out.
  EXPECT_EQ(r->Error->Error(), "line 3: ValueError: m");

  auto round = ParseExecResult(DumpJSON(ToJSON(*r)));
  ASSERT_TRUE(round);
  EXPECT_EQ(round->Request, r->Request);
  EXPECT_EQ(round->Error, r->Error);
  EXPECT_EQ(DumpJSON(ToJSON(ScriptError{"E", "", 0, ""})), R"({"type":"E","message":""})");
  EXPECT_EQ(DumpJSON(ToJSON(TestResult{"ok", true, ""})), R"({"name":"ok","passed":true})");
}

TEST(WireTest, BadAnswersNameWhatIsWrong) {
  // Each want is a fragment looked for inside the message, so the wording around it may change
  // without breaking the case. Nested faults list the outer key first, as in "tests" followed by
  // "passed".
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"<html>", "parse error"},
      {"[]", "result: expected an object, got array"},
      {R"({"prints":"x"})", "\"prints\": expected an array of strings, got string"},
      {R"({"request":{"headers":[[1,2]]}})", "\"headers\": expected a pair of strings"},
      {R"({"error":{"line":"7"}})", "\"line\": expected an integer, got string"},
      {R"({"tests":[{"passed":"yes"}]})", "\"tests\": \"passed\": expected a boolean"},
  };
  for (const Case& c : cases) {
    auto r = ParseExecResult(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().Message().find(c.want), std::string::npos)
        << c.text << " gave " << r.error().Message();
  }
}

}  // namespace
}  // namespace tavlen::scripting
