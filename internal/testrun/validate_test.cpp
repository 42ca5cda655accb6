/*
 * Tests Validate by spoiling a valid test case and comparing the problems it returns. Valid and
 * Step build input with nothing wrong in it, so what is reported comes from the change a test
 * made. Most expectations compare whole lists of texts, which pins the order of the problems as
 * well as their wording; the table of selectors and operators compares the start of a single
 * message.
 */
#include "internal/testrun/validate.hpp"

#include <gtest/gtest.h>

namespace tavlen::testrun {
namespace {

// The default ref is enough for a step to pass, since a request needs an id or a ref. Passing ""
// for both arguments gives a step that lacks its id and its request.
domain::TestStep Step(std::string id, std::string ref = "login") {
  domain::TestStep s;
  s.ID = std::move(id);
  s.Request.Ref = std::move(ref);
  return s;
}

domain::TestCase Valid() {
  domain::TestCase tc = domain::NewTestCase("case");
  tc.Spec.Steps = {Step("one")};
  return tc;
}

// Flattens each problem to "where: message", or to the message alone when it concerns the whole
// document, so one comparison covers place, text and order.
std::vector<std::string> Texts(const std::vector<Problem>& problems) {
  std::vector<std::string> out;
  for (const Problem& p : problems) out.push_back(p.Error());
  return out;
}

using Texts_t = std::vector<std::string>;

TEST(ValidateTest, DocumentAndVariables) {
  domain::TestCase tc = Valid();
  EXPECT_TRUE(Validate(tc).empty());

  tc.Kind = "Request";
  tc.MetaData.Name = "";
  EXPECT_EQ(Texts(Validate(tc)),
            (Texts_t{"kind is \"Request\", want \"TestCase\"", "metadata: name is required"}));

  tc = Valid();
  tc.Spec.Options.Timeout = std::chrono::seconds(-1);
  // Entry 1 is the clean one: it declares "a" first, so the repeat is reported at index 2. Entry 3
  // has both a value and a source, entry 4 a source that names no variable.
  tc.Spec.Variables = {{"", "x", std::nullopt},
                       {"a", "1", std::nullopt},
                       {"a", "2", std::nullopt},
                       {"b", "v", domain::TestVariableSource{"HOME"}},
                       {"c", "", domain::TestVariableSource{""}}};
  tc.Spec.Steps.clear();
  EXPECT_EQ(
      Texts(Validate(tc)),
      (Texts_t{"options: timeout cannot be negative", "variables[0]: key is required",
               "variables[2]: variable \"a\" is declared twice",
               "variables[3]: use either value or from, not both", "variables[4]: from needs osEnv",
               "steps: a test case needs at least one step"}));
}

TEST(ValidateTest, Steps) {
  domain::TestCase tc = Valid();
  tc.Spec.Setup = {Step("login")};
  domain::TestStep dup = Step("login");
  // Breaks several rules at once to show that a missing id does not end the checks of a step. The
  // second header has a key, so only index 0 is reported.
  domain::TestStep bad = Step("", "");
  bad.Timeout = std::chrono::seconds(-2);
  bad.Retry = domain::TestRetry{-1, {}};
  bad.With = domain::TestStepOverrides{};
  bad.With->Headers = {{"", "v"}, {"ok", "v"}};
  bad.With->Query = {{"", "v"}};
  tc.Spec.Steps = {dup, bad};
  // No clash here: the step "one" from Valid was replaced by the assignment to Steps above.
  tc.Spec.Teardown = {Step("one")};
  EXPECT_EQ(
      Texts(Validate(tc)),
      (Texts_t{"steps[0]: id \"login\" is already used by setup[0]", "steps[1]: id is required",
               "steps[1].request: id or ref is required", "steps[1]: timeout cannot be negative",
               "steps[1].retry: count and delay cannot be negative",
               "steps[1].with.headers[0]: key is required",
               "steps[1].with.query[0]: key is required"}));
}

TEST(ValidateTest, RequestCheck) {
  domain::TestCase tc = Valid();
  tc.Spec.Steps = {Step("one", "missing")};
  // The same bad reference passes while no check function is given.
  EXPECT_TRUE(Validate(tc).empty());
  RequestCheck check = [](std::string_view, std::string_view ref) -> std::optional<base::Error> {
    if (ref == "missing") return base::Error("request \"missing\" not found");
    return std::nullopt;
  };
  EXPECT_EQ(Texts(Validate(tc, check)),
            (Texts_t{"steps[0].request: request \"missing\" not found"}));
}

// The braces fill the assertion by position, so the arguments must keep the order target, key,
// path, op, value. Leaving out value means none was written, which differs from passing N::Null().
domain::TestAssertion A(std::string target, std::string key, std::string path, std::string op,
                        std::optional<base::yaml::Node> value = std::nullopt) {
  return {std::move(target), std::move(key), std::move(path), std::move(op), std::move(value)};
}

// Each row breaks at most one rule, as exactly one problem is expected when want is set. The row
// for "nope" carries a key and a path, yet gives one problem, because an unknown target ends the
// selector checks. The "gt" rows show that text holding a number is accepted, spaces included,
// while a placeholder is not.
TEST(ValidateTest, SelectorsAndValues) {
  using N = base::yaml::Node;
  N list = N::Sequence();
  list.Append(N::Plain("1"));
  struct Case {
    domain::TestAssertion a;
    std::string want;  // empty: no problem
  } cases[] = {
      {A("header", "", "", "exists"), "header needs a key"},
      {A("status", "", "$.a", "exists"), "status does not use a path"},
      {A("status", "k", "", "exists"), "status does not use a key"},
      {A("body", "", "", "exists"), "body needs a path"},
      {A("body", "", "$[", "exists"), "bad JSONPath \"$[\": "},
      {A("body", "k", "$.a", "exists"), "body does not use a key"},
      {A("nope", "k", "x", "exists"), "unknown target \"nope\""},
      {A("status", "", "", "gt", N::Text("{{limit}}")), "gt needs a number"},
      {A("status", "", "", "gt", N::Text(" 12 ")), ""},
      {A("status", "", "", "length", N::Plain("3")), ""},
      {A("status", "", "", "eq"), "eq needs a value (check for null with op: type, value: null)"},
      {A("status", "", "", "eq", N::Null()),
       "eq needs a value (check for null with op: type, value: null)"},
      {A("status", "", "", "eq", N::Plain("false")), ""},
      {A("status", "", "", "exists", N::Plain("1")), "exists takes no value"},
      {A("status", "", "", "in", N::Plain("1")), "in needs a list"},
      {A("status", "", "", "in", list), ""},
      {A("status", "", "", "type", N::Text("list")),
       "type must be one of string, number, boolean, null, array, object"},
      {A("status", "", "", "type", N::Plain("null")),
       "type must be one of string, number, boolean, null, array, object"},
      {A("status", "", "", "type", N::Text("null")), ""},
      {A("status", "", "", "matches", N::Plain("1")), "matches needs a regexp string"},
      {A("status", "", "", "matches", N::Text("(")), "bad regexp: missing ): ("},
      {A("status", "", "", "between", N::Plain("1")), "unknown op \"between\""},
  };
  for (const Case& c : cases) {
    domain::TestCase tc = Valid();
    tc.Spec.Steps[0].Assert = {c.a};
    auto problems = Validate(tc);
    if (c.want.empty()) {
      EXPECT_TRUE(problems.empty())
          << c.a.Target << " " << c.a.Op << ": " << (problems.empty() ? "" : problems[0].Error());
      continue;
    }
    // ASSERT leaves the test on a mismatch, so problems[0] below is not read from an empty list.
    ASSERT_EQ(problems.size(), 1u) << c.want;
    EXPECT_EQ(problems[0].Where, "steps[0].assert[0]");
    // A prefix is enough because the JSONPath row leaves out the parser's own explanation after
    // the colon.
    EXPECT_TRUE(problems[0].Message.starts_with(c.want)) << problems[0].Message;
  }

  domain::TestCase tc = Valid();
  // The missing var does not hide the missing key: both are reported at the same place, var first.
  tc.Spec.Steps[0].Capture = {{"", "cookie", "", ""}};
  EXPECT_EQ(Texts(Validate(tc)), (Texts_t{"steps[0].capture[0]: var is required",
                                          "steps[0].capture[0]: cookie needs a key"}));
}

}  // namespace
}  // namespace tavlen::testrun
