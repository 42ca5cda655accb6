/*
 * Pins down how values are read, compared and reported, from the smallest step upward. The first
 * tests call apply, ResolvePlain and FromYaml directly on bare values; the later ones send a built
 * response through Evaluate and Capture, which look up a target first and then compare or store
 * what was found. Exact messages are part of what is checked, so rewording one in the
 * implementation means changing the tables here. The tests share helper functions but no state.
 */
#include "internal/testrun/assertions.hpp"

#include <gtest/gtest.h>

namespace tavlen::testrun {
namespace {

using json = nlohmann::json;

// Calls apply without a response or a lookup, so found is given by hand and numbers to be compared
// are written as doubles, the form normalize leaves them in. The two bogus rows fix the order of
// checks: a missing value reports "not found" before the operator name is looked at.
TEST(AssertionTest, Operators) {
  // A default json is null. With found false it stands for a missing value, with found true for a
  // null that is really there, which is why eq of null with null can pass.
  const json nothing;
  // Comparison is loose across types: 204.0 equals the text "204", " true " is trimmed, and "T"
  // counts as true while "yes" does not. Length counts characters, not bytes: the six bytes of
  // "h\xc3\xa9llo" give 5, and a stray byte such as \xff counts as one.
  struct Case {
    std::string op;
    json actual;
    bool found;
    json expected;
    bool pass;
    std::string message;
  } cases[] = {
      {"exists", 1.0, true, nothing, true, ""},
      {"exists", nothing, false, nothing, false, "not found"},
      {"notExists", nothing, false, nothing, true, ""},
      {"notExists", "x", true, nothing, false, "found \"x\""},
      {"bogus", nothing, false, 1.0, false, "not found"},
      {"bogus", 1.0, true, 1.0, false, "unknown op \"bogus\""},
      {"eq", 204.0, true, "204", true, ""},
      {"eq", 204.0, true, 204.0, true, ""},
      {"eq", true, true, " true ", true, ""},
      {"eq", "T", true, true, true, ""},
      {"eq", "yes", true, true, false, "got \"yes\", want true"},
      {"eq", "abc", true, "abd", false, "got \"abc\", want \"abd\""},
      {"eq", json::array({1.0, "a"}), true, json::array({1.0, "a"}), true, ""},
      {"eq", json{{"a", 1.0}}, true, json{{"a", 1.0}}, true, ""},
      {"eq", json{{"a", 1.0}}, true, json{{"a", 2.0}}, false, "got {\"a\":1}, want {\"a\":2}"},
      {"eq", NAN, true, NAN, false, "got NaN, want NaN"},
      {"eq", nothing, true, nothing, true, ""},
      {"ne", 1.0, true, 2.0, true, ""},
      {"ne", 1.0, true, "1", false, "got 1, want anything else"},
      {"in", "b", true, json::array({"a", "b"}), true, ""},
      {"in", 2.0, true, json::array({"1", "2"}), true, ""},
      {"in", "c", true, json::array({"a", "b"}), false, "got \"c\", want one of [\"a\",\"b\"]"},
      {"in", "c", true, "abc", false, "value must be a list"},
      {"gt", " 12 ", true, 10.0, true, ""},
      {"gt", "abc", true, 10.0, false, "\"abc\" is not a number"},
      {"gt", 1.0, true, "x", false, "\"x\" is not a number"},
      {"gt", 1.0, true, 10.0, false, "got 1, want gt 10"},
      {"gte", 10.0, true, 10.0, true, ""},
      {"lt", 1.5, true, 2.0, true, ""},
      {"lte", 3.0, true, 2.0, false, "got 3, want lte 2"},
      {"type", json::array(), true, "array", true, ""},
      {"type", json::object(), true, "array", false, "got object, want \"array\""},
      {"type", nothing, true, "null", true, ""},
      {"type", true, true, "boolean", true, ""},
      {"length", "h\xc3\xa9llo", true, 5.0, true, ""},
      {"length", "a\xff", true, 2.0, true, ""},
      {"length", json::array({1, 2}), true, "2", true, ""},
      {"length", 3.0, true, 1.0, false, "number has no length"},
      {"length", "abc", true, "x", false, "\"x\" is not a number"},
      {"length", "abc", true, 2.0, false, "length is 3, want 2"},
      {"matches", "order-123", true, "[0-9]+", true, ""},
      {"matches", 200.0, true, "^2", true, ""},
      {"matches", "abc", true, "^b", false, "\"abc\" does not match ^b"},
      {"matches", "abc", true, "(", false, "bad regexp: missing ): ("},
      {"contains", "answer 42", true, 42.0, true, ""},
      {"contains", json::array({"1", "2"}), true, 2.0, true, ""},
      {"contains", "abc", true, "z", false, "\"abc\" does not contain \"z\""},
      {"contains", 5.0, true, 5.0, false, "cannot look inside number"},
      {"notContains", "abc", true, "z", true, ""},
      {"notContains", "abc", true, "b", false, "\"abc\" contains \"b\""},
      {"notContains", json::object(), true, "b", false, "cannot look inside object"},
  };
  for (const Case& c : cases) {
    auto [pass, message] = apply(c.op, c.actual, c.found, c.expected);
    // The streamed dump calls run only when a check fails; dump throws on text that is not valid
    // UTF-8, which one of the length rows holds.
    EXPECT_EQ(pass, c.pass) << c.op << " " << c.actual.dump() << " " << c.expected.dump();
    EXPECT_EQ(message, c.message) << c.op << " " << c.actual.dump() << " " << c.expected.dump();
  }
}

// The spellings that decide a type: 0x1F is 16 + 15 = 31, 0o17 is 8 + 7 = 15, and twenty nines
// exceed the int64_t range, so they become a Float near 1e20. Underscores and yes leave a scalar a
// Text.
TEST(AssertionTest, PlainScalars) {
  using K = PlainValue::Kind;
  struct Case {
    std::string text;
    K kind;
    int64_t integer;
    double number;
  } cases[] = {
      {"~", K::Null, 0, 0},
      {"True", K::Bool, 0, 0},
      {"-42", K::Int, -42, 0},
      {"+7", K::Int, 7, 0},
      {"0x1F", K::Int, 31, 0},
      {"0o17", K::Int, 15, 0},
      {"2.5e1", K::Float, 0, 25},
      {"99999999999999999999", K::Float, 0, 1e20},
      // Past 64 bits a hexadecimal integer stays a number instead of failing the read.
      {"0xFFFFFFFFFFFFFFFFFFFF", K::Float, 0, 0x1p80 - 1},
      {"1_000", K::Text, 0, 0},
      {"yes", K::Text, 0, 0},
  };
  for (const auto& c : cases) {
    PlainValue v = ResolvePlain(c.text);
    EXPECT_EQ(v.kind, c.kind) << c.text;
    // The integer and number columns count only for their own kind; in the other rows they are
    // fillers. Bool values are checked after the loop through flag.
    if (c.kind == K::Int) EXPECT_EQ(v.integer, c.integer) << c.text;
    if (c.kind == K::Float) EXPECT_DOUBLE_EQ(v.number, c.number) << c.text;
  }
  EXPECT_TRUE(ResolvePlain("true").flag);
  EXPECT_FALSE(ResolvePlain("FALSE").flag);
}

TEST(AssertionTest, ValuesFromYaml) {
  auto doc = base::yaml::Parse(
      "a: 204\nb: \"204\"\nc: true\nd: null\ne: ~\nf: 1e3\ng: [1, \"x\", yes]\nh: {k: 2}\n"
      "i: 0x1F\nj: .inf\nk: ''\nl: 1.5\n");
  ASSERT_TRUE(doc);
  // FromYaml settles the types and normalize then turns integers into doubles, also inside the
  // list g and the map h.
  json v = normalize(FromYaml(*doc));
  EXPECT_EQ(v["a"], 204.0);
  // The json comparison treats the integer 204 and 204.0 as equal, so the line above would pass
  // without normalize; this one proves the stored type.
  EXPECT_TRUE(v["a"].is_number_float());
  EXPECT_EQ(v["b"], "204");
  EXPECT_EQ(v["c"], true);
  EXPECT_TRUE(v["d"].is_null());
  EXPECT_TRUE(v["e"].is_null());
  EXPECT_EQ(v["f"], 1000.0);
  EXPECT_EQ(v["g"], json::array({1.0, "x", "yes"}));
  EXPECT_EQ(v["h"], json({{"k", 2.0}}));
  EXPECT_EQ(v["i"], 31.0);
  EXPECT_TRUE(std::isinf(v["j"].get<double>()));
  EXPECT_EQ(v["k"], "");
  EXPECT_EQ(v["l"], 1.5);
  // Numbers as text use the short exponent form, with a plus sign for large values and no padding
  // zero for small ones: 1e-7, not 1e-07.
  EXPECT_EQ(text(1e21), "1e+21");
  EXPECT_EQ(text(1e-7), "1e-7");
}

// Header, cookie and trailer names have capitals on purpose, so that lookups in another case show
// which targets ignore case. The body holds a null member to tell a null value from a missing one.
egress::Response SampleResponse() {
  egress::Response r;
  r.StatusCode = 200;
  r.ResponseHeaders = {{"Content-Type", "application/json"}};
  cookies::HttpCookie c;
  c.Name = "Session";
  c.Value = "s1";
  r.Cookies = {c};
  domain::KeyValue t;
  t.Key = "Grpc-Status";
  t.Value = "0";
  r.Trailers = {t};
  r.ResponseMetadata = {t};
  r.Body = R"({"user": {"id": 7, "tags": ["a", "b"], "none": null}})";
  // 12900 microseconds are 12.9 ms; the time target is expected to give 12, so the fraction is cut
  // off, not rounded.
  r.TimePassed = std::chrono::microseconds(12900);
  return r;
}

domain::TestAssertion A(std::string target, std::string key, std::string path, std::string op,
                        std::optional<std::string> plain_value = std::nullopt) {
  domain::TestAssertion a;
  a.Target = std::move(target);
  a.Key = std::move(key);
  a.Path = std::move(path);
  a.Op = std::move(op);
  // A plain scalar is typed by its spelling, so "200" becomes a number here. Without plain_value
  // the assertion has no expected value at all, as suits exists and notExists.
  if (plain_value) a.Value = base::yaml::Node::Plain(*plain_value);
  return a;
}

// Header, trailer and metadata names match in any case, but the cookie "session" does not find
// "Session". A path to a null member exists, while a path to no member satisfies notExists.
TEST(AssertionTest, Targets) {
  egress::Response r = SampleResponse();
  std::vector<domain::TestAssertion> asserts = {
      A("status", "", "", "eq", "200"),
      A("time", "", "", "eq", "12"),
      A("size", "", "", "eq", std::to_string(r.Body.size())),
      A("header", "content-type", "", "eq", "application/json"),
      A("cookie", "Session", "", "eq", "s1"),
      A("cookie", "session", "", "exists"),
      A("trailer", "grpc-status", "", "eq", "0"),
      A("metadata", "GRPC-STATUS", "", "exists"),
      A("body", "", "$.user.id", "eq", "7"),
      A("body", "", "$.user.tags", "length", "2"),
      A("body", "", "$.user.missing", "notExists"),
      A("body", "", "$.user.none", "exists"),
      A("body", "", "$[", "exists"),
      A("x", "", "", "exists"),
      A("text", "", "", "contains", "tags"),
  };
  auto results = Evaluate(&r, asserts);
  ASSERT_EQ(results.size(), asserts.size());
  // Matched to asserts by position, so a row added to one list needs its partner at the same index
  // in the other.
  const std::vector<std::pair<bool, std::string>> want = {
      {true, ""},
      {true, ""},
      {true, ""},
      {true, ""},
      {true, ""},
      {false, "not found"},
      {true, ""},
      {true, ""},
      {true, ""},
      {true, ""},
      {true, ""},
      {true, ""},
      {false, "bad JSONPath \"$[\": "},
      {false, "unknown target \"x\""},
      {true, ""},
  };
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].Passed, want[i].first) << i << " " << results[i].Message;
    // Compared by prefix because the bad JSONPath message goes on with details after the colon
    // that the test leaves open.
    EXPECT_TRUE(results[i].Message.starts_with(want[i].second)) << i << " " << results[i].Message;
    EXPECT_EQ(results[i].Source, "assert");
  }
  EXPECT_EQ(results[0].Expected, 200.0);
  EXPECT_EQ(results[0].Actual, 200.0);
  EXPECT_EQ(results[8].Actual, 7.0);
  EXPECT_TRUE(results[10].Actual.is_null());

  // The conversion goes through to_json, which leaves out what is unset: this result has no key,
  // message, expected or actual member.
  json j = results[10];
  EXPECT_EQ(j, json({{"source", "assert"},
                     {"target", "body"},
                     {"path", "$.user.missing"},
                     {"op", "notExists"},
                     {"passed", true}}));

  // Not JSON: every body lookup fails with the same text, the others still work.
  r.Body = "<html>";
  // The text target reads the raw body, so it still passes between two body lookups that need
  // parsed JSON.
  auto bad = Evaluate(&r, {A("body", "", "$.a", "exists"), A("text", "", "", "contains", "html"),
                           A("body", "", "$.b", "exists")});
  EXPECT_TRUE(bad[0].Message.starts_with("response body is not JSON: ")) << bad[0].Message;
  EXPECT_EQ(bad[2].Message, bad[0].Message);
  EXPECT_TRUE(bad[1].Passed);

  // A null response is a legal argument: the result is still there, with a message in place of a
  // value.
  auto none = Evaluate(nullptr, {A("status", "", "", "exists")});
  EXPECT_EQ(none[0].Message, "no response");
}

// Placeholders are expanded inside list items too. The item is a Text node, so the expanded "200"
// stays a text in Expected, yet the in operator matches it with the numeric status 200 because its
// items compare as loosely as eq does.
TEST(AssertionTest, ExpectedValuesExpandFromTheScope) {
  egress::Response r = SampleResponse();
  scope s = newScope(nullptr);
  s.vars["want"] = "200";
  domain::TestAssertion a = A("status", "", "", "in");
  a.Value = base::yaml::Node::Sequence();
  a.Value->Append(base::yaml::Node::Text("{{want}}"));
  auto results = Evaluate(&r, {a}, &s);
  EXPECT_TRUE(results[0].Passed) << results[0].Message;
  EXPECT_EQ(results[0].Expected, json::array({"200"}));
}

// Each capture yields a result, but the map gets an entry only for those that found something, so
// token and bad are in results and absent from values.
TEST(AssertionTest, Captures) {
  egress::Response r = SampleResponse();
  std::vector<domain::TestCapture> caps = {
      {"code", "status", "", ""},           {"user", "body", "", "$.user.tags"},
      {"obj", "body", "", "$.user"},        {"token", "body", "", "$.token"},
      {"ct", "header", "Content-Type", ""}, {"bad", "nope", "", ""},
  };
  auto [results, values] = Capture(&r, caps);
  ASSERT_EQ(results.size(), 6u);
  EXPECT_EQ(results[0].Value, "200");
  EXPECT_EQ(results[1].Value, R"(["a","b"])");
  // Object keys come out sorted, not in body order: none moves ahead of tags because json keeps
  // its objects in an ordered map.
  EXPECT_EQ(results[2].Value, R"({"id":7,"none":null,"tags":["a","b"]})");
  EXPECT_EQ(results[3].Error, "not found");
  EXPECT_EQ(results[4].Value, "application/json");
  EXPECT_EQ(results[5].Error, "unknown target \"nope\"");
  EXPECT_EQ(values, (StringMap{{"code", "200"},
                               {"ct", "application/json"},
                               {"obj", R"({"id":7,"none":null,"tags":["a","b"]})"},
                               {"user", R"(["a","b"])"}}));
  // A failed capture is written with its error and without a value member.
  EXPECT_EQ(json(results[3]), json({{"var", "token"}, {"error", "not found"}}));
}

}  // namespace
}  // namespace tavlen::testrun
