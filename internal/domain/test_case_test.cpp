/*
 * Drives the test case record through its YAML reading and writing, its step list and its cloning,
 * comparing whole records, single fields or exact text. Most tests pass text through MustLoad and
 * MustSave, which record a failure but still return a value, so calls can be nested and a test
 * runs on after one. The round-trip, strict and clone tests all read testcase.yaml, and the
 * indexes they use follow the order of its lists, so reordering that document means changing
 * several tests.
 */
#include "internal/domain/test_case.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "base/encoding.hpp"
#include "base/file.hpp"

namespace tavlen::domain {
namespace {

using namespace std::chrono_literals;
using base::yaml::Node;

// EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns a
// value. An unreadable file therefore yields empty text, and the caller's own checks run on it.
std::string ReadTestdata(const std::string& name) {
  auto text = base::ReadFile(std::string(TAVLEN_SOURCE_DIR) + "/internal/domain/testdata/" + name);
  EXPECT_TRUE(text) << name;
  return text ? *text : "";
}

TestCase MustLoad(std::string_view text) {
  auto tc = TestCase::UnmarshalYaml(text);
  // The streamed message is evaluated only when the check fails, so error() is not asked of a
  // successful result.
  EXPECT_TRUE(tc) << tc.error().Message();
  return tc ? *tc : TestCase{};
}

std::string MustSave(const TestCase& tc) {
  auto text = tc.MarshalYaml();
  EXPECT_TRUE(text);
  return text ? *text : "";
}

TEST(TestCaseYamlTest, EveryFieldLoadsAndSavesToTheSameDocument) {
  std::string text = ReadTestdata("testcase.yaml");
  TestCase tc = MustLoad(text);
  // Exact text is compared, so the document must already be in the writer's own form: a reordered
  // key or a different spelling of a duration in it fails here even if the record is the same.
  EXPECT_EQ(MustSave(tc), text);
  EXPECT_EQ(MustLoad(MustSave(tc)), tc);

  const TestCaseSpec& s = tc.Spec;
  EXPECT_EQ(s.Tags, (std::vector<std::string>{"smoke", "123"}));
  EXPECT_EQ(s.Options.Timeout, 90s);
  EXPECT_EQ(s.Variables[1].From->OsEnv, "API_TOKEN");
  // A source that names no variable is still a source: From is set and OsEnv is empty. That
  // differs from the first variable, where From itself is absent.
  ASSERT_TRUE(s.Variables[2].From);
  EXPECT_EQ(s.Variables[2].From->OsEnv, "");
  EXPECT_FALSE(s.Variables[0].From);

  const TestStep& login = s.Setup[0];
  EXPECT_EQ(login.Request.Ref, "Auth/Login");
  ASSERT_TRUE(login.With);
  EXPECT_EQ(login.With->Variables.at("b"), "yes");
  EXPECT_EQ(login.With->Headers[0].Value, "{{traceId}}");
  EXPECT_EQ(login.Timeout, 500ms);
  EXPECT_EQ(login.Retry->Count, 3);
  EXPECT_EQ(login.Retry->Delay, 2s);
  EXPECT_TRUE(login.Disabled);
  EXPECT_EQ(login.Capture[1].Key, "sid");

  // Expected values keep what the file says, not a reading of it.
  const auto& a = login.Assert;
  EXPECT_EQ(*a[0].Value, Node::Plain("200"));
  EXPECT_EQ(*a[1].Value, Node::Plain("false"));
  EXPECT_EQ(*a[2].Value, Node::Plain("0"));
  EXPECT_EQ(*a[3].Value, Node::Text(""));
  EXPECT_TRUE(a[4].Value->IsSequence());
  EXPECT_TRUE(a[5].Value->IsMapping());
  // The seventh assertion has no value at all, so the optional is empty. The eighth has a null, so
  // the optional is set and holds a null node. Merging the two cases would lose that difference on
  // saving.
  EXPECT_FALSE(a[6].Value);
  ASSERT_TRUE(a[7].Value);
  EXPECT_TRUE(a[7].Value->IsNull());

  EXPECT_EQ(s.Steps[0].Retry->Count, 0);
  EXPECT_EQ(s.Steps[1].Request, TestRequestRef{});
  EXPECT_EQ(s.Teardown[0].Timeout, 2h);
}

TEST(TestCaseYamlTest, NewTestCaseWritesOnlyItsSteps) {
  TestCase tc = NewTestCase("Smoke");
  // A fixed id makes the whole saved text predictable.
  tc.MetaData.ID = "id-1";
  EXPECT_EQ(MustSave(tc),
            "apiVersion: v1\n"
            "kind: TestCase\n"
            "metadata:\n"
            "  id: id-1\n"
            "  name: Smoke\n"
            "spec:\n"
            "  steps: []\n");
  TestStep step;
  step.ID = "s1";
  // An optional part that is set but empty is still written: With becomes "with: {}" and Retry
  // becomes "count: 0" without its zero delay. The step's empty name and zero timeout are left
  // out, while "request: {}" stays because reading refuses a step without it.
  step.With.emplace();
  step.Retry.emplace();
  tc.Spec.Steps.push_back(step);
  tc.Spec.Options.Timeout = 1500ms;
  EXPECT_EQ(MustSave(tc),
            "apiVersion: v1\n"
            "kind: TestCase\n"
            "metadata:\n"
            "  id: id-1\n"
            "  name: Smoke\n"
            "spec:\n"
            "  options:\n"
            "    timeout: 1.5s\n"
            "  steps:\n"
            "    - id: s1\n"
            "      request: {}\n"
            "      with: {}\n"
            "      retry:\n"
            "        count: 0\n");
}

TEST(TestCaseYamlTest, DurationsReadFromTextOrNanoseconds) {
  struct Case {
    const char* text;
    base::Duration want;
  };
  // A bare number counts nanoseconds, so 1000000000 is 1s, and null reads as zero. The inner
  // quotes in some entries belong to the YAML.
  const Case cases[] = {
      {"1m30s", 90s},
      {"90s", 90s},
      {"1000000000", 1s},
      {"500ms", 500ms},
      {"1.5s", 1500ms},
      {"2h0m0s", 2h},
      {"1h2m3s4ms", 1h + 2min + 3s + 4ms},
      {"250us", 250us},
      {"\"10µs\"", 10us},
      {"0", 0s},
      {"\"-1s\"", -1s},
      {"null", 0s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TestCase tc = MustLoad(std::string("kind: TestCase\nspec:\n  steps:\n    - id: a\n      "
                                       "request: {}\n      timeout: ") +
                           c.text + "\n");
    // Fatal, since a failed load returns a record without steps and the next line indexes the
    // first one.
    ASSERT_EQ(tc.Spec.Steps.size(), 1u);
    EXPECT_EQ(tc.Spec.Steps[0].Timeout, c.want);
    // Zero is skipped because a zero timeout is not written, which leaves no duration text to read
    // back.
    if (c.want != 0s) {
      // Written back as duration text that reads as the same time.
      EXPECT_EQ(MustLoad(MustSave(tc)).Spec.Steps[0].Timeout, c.want);
    }
  }
}

TEST(TestCaseYamlTest, BadDocumentsGiveErrorsNamingTheField) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"kind: Environment\n", "field \"kind\": expected \"TestCase\", found \"Environment\""},
      {"kind: TestCase\nspec:\n  steps:\n    - id: a\n      request: {}\n      timeout: soon\n",
       "field \"spec.steps[0].timeout\": invalid duration \"soon\" (line 6)"},
      {"kind: TestCase\nspec:\n  steps:\n    - id: a\n      request: {}\n      timeout: \"1000\"\n",
       "field \"spec.steps[0].timeout\": invalid duration \"1000\""},
      {"kind: TestCase\nspec:\n  options:\n    timeout: [1]\n",
       "field \"spec.options.timeout\": expected a duration"},
      {"kind: TestCase\nspec:\n  steps:\n    - id: a\n      request: {}\n      retry: {delay: x}\n",
       "field \"spec.steps[0].retry.delay\": invalid duration \"x\""},
      {"kind: TestCase\nspec:\n  steps:\n    - id: a\n      request: {}\n    - id: b\n",
       "field \"spec.steps[1].request\": a step needs a request reference (id or ref) (line 6)"},
      {"kind: TestCase\nspec:\n  teardown:\n    - id: a\n      request: null\n",
       "field \"spec.teardown[0].request\": a step needs a request reference"},
      {"kind: TestCase\nspec:\n  steps:\n    - id: a\n      request: Login\n",
       "field \"spec.steps[0].request\": expected a mapping"},
      {"kind: TestCase\nspec:\n  steps:\n    - request: {}\n      with: {variables: [a]}\n",
       "field \"spec.steps[0].with.variables\": expected a mapping"},
      {"kind: TestCase\nspec:\n  steps:\n    - request: {}\n      with: {variables: {a: [1]}}\n",
       "field \"spec.steps[0].with.variables.a\": expected text"},
      {"kind: TestCase\nspec:\n  steps: {a: 1}\n", "field \"spec.steps\": expected a list"},
      {"kind: TestCase\nspec:\n  setup:\n    - request: {}\n      retry: {count: many}\n",
       "field \"spec.setup[0].retry.count\": expected an integer"},
      {"kind: TestCase\nspec:\n  steps: [\n", "yaml: line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto tc = TestCase::UnmarshalYaml(c.text);
    ASSERT_FALSE(tc);
    EXPECT_NE(tc.error().Message().find(c.want), std::string::npos) << tc.error().Message();
  }
}

TEST(TestCaseYamlTest, StrictReadNamesUnknownKeys) {
  const std::string head = "apiVersion: v1\nkind: TestCase\nmetadata: {id: t1, name: T}\n";
  struct Case {
    // The first body must read without error: keys inside an assertion's value and under variables
    // are free, so strict reading does not check their names.
    std::string body;
    std::string error;  // empty: reads
  } cases[] = {
      {"spec:\n  steps:\n    - id: a\n      request: {ref: R}\n"
       "      assert:\n        - {target: body, op: equals, value: {any: [1, {x: 2}]}}\n"
       "      with:\n        variables: {free: 1}\n",
       ""},
      {"spec:\n  extra: 1\n", "line 5: unknown field \"extra\" in spec"},
      {"spec:\n  steps:\n    - id: a\n      request: {ref: R, name: x}\n",
       "line 7: unknown field \"name\" in spec.steps[0].request"},
      {"spec:\n  steps:\n    - id: a\n      request: {}\n      assert:\n"
       "        - {target: status, op: equals, valeu: 1}\n",
       "line 9: unknown field \"valeu\" in spec.steps[0].assert[0]"},
      {"colour: red\nspec: {}\n", "line 4: unknown field \"colour\" in the document"},
      {"spec:\n  steps:\n    - id: a\n      request: {}\n      with:\n"
       "        headers: [{key: a, value: b, on: true}]\n",
       "line 9: unknown field \"on\" in spec.steps[0].with.headers[0]"},
  };
  for (const auto& c : cases) {
    auto tc = TestCase::UnmarshalYamlStrict(head + c.body);
    if (c.error.empty()) {
      EXPECT_TRUE(tc) << (tc ? "" : tc.error().Message());
    } else {
      ASSERT_FALSE(tc) << c.body;
      // The full message is compared here, so any change of wording, path or line number fails.
      EXPECT_EQ(tc.error().Message(), c.error);
    }
  }
  auto full = TestCase::UnmarshalYamlStrict(ReadTestdata("testcase.yaml"));
  ASSERT_TRUE(full) << full.error().Message();
  // Strictness may only refuse documents; for an accepted one it must give the same record as the
  // ordinary read.
  EXPECT_EQ(*full, MustLoad(ReadTestdata("testcase.yaml")));
  // Another kind reads; the caller decides about it.
  auto other = TestCase::UnmarshalYamlStrict("kind: Request\nspec: {}\n");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->Kind, "Request");
  EXPECT_FALSE(TestCase::UnmarshalYamlStrict("spec: {a: 1\n"));
  EXPECT_FALSE(TestCase::UnmarshalYamlStrict("a: 1\na: 2\n"));
}

TEST(TestCaseTest, AllStepsInRunOrder) {
  TestCase tc = NewTestCase("x");
  auto step = [](std::string id) {
    TestStep s;
    s.ID = std::move(id);
    return s;
  };
  tc.Spec.Setup = {step("setup")};
  tc.Spec.Steps = {step("one"), step("two")};
  tc.Spec.Teardown = {step("teardown")};
  std::vector<std::string> ids;
  // AllSteps returns a new list by value, and the range-for keeps that temporary alive until the
  // loop ends.
  for (const TestStep& s : tc.AllSteps()) ids.push_back(s.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"setup", "one", "two", "teardown"}));
}

TEST(TestCaseTest, CloneIsDeepWithAFreshId) {
  TestCase src = MustLoad(ReadTestdata("testcase.yaml"));
  TestCase copy = src.Clone();
  EXPECT_NE(copy.MetaData.ID, src.MetaData.ID);
  EXPECT_TRUE(base::IsUUID(copy.MetaData.ID));
  EXPECT_EQ(copy.MetaData.Name, "Checkout");
  // With the one intended difference removed, a single comparison covers every other field.
  copy.MetaData.ID = src.MetaData.ID;
  EXPECT_EQ(copy, src);

  TestStep& c = copy.Spec.Setup[0];
  // Nested nodes, optionals, maps and lists are each changed in the copy. If the copy shared any
  // of them with the source, the checks below would find "changed" there instead of the loaded
  // value.
  c.Assert[4].Value->items()[0] = Node::Text("changed");
  c.Assert[5].Value->Set("text", Node::Text("changed"));
  c.With->Variables["a"] = "changed";
  c.With->Headers[0].Value = "changed";
  c.Retry->Count = 9;
  c.Capture[0].Var = "changed";
  copy.Spec.Variables[1].From->OsEnv = "changed";
  copy.Spec.Tags.push_back("more");

  const TestStep& s = src.Spec.Setup[0];
  EXPECT_EQ(s.Assert[4].Value->items()[0], Node::Plain("a"));
  EXPECT_EQ(*s.Assert[5].Value->Find("text"), Node::Text("no"));
  EXPECT_EQ(s.With->Variables.at("a"), "1");
  EXPECT_EQ(s.With->Headers[0].Value, "{{traceId}}");
  EXPECT_EQ(s.Retry->Count, 3);
  EXPECT_EQ(s.Capture[0].Var, "token");
  EXPECT_EQ(src.Spec.Variables[1].From->OsEnv, "API_TOKEN");
  EXPECT_EQ(src.Spec.Tags.size(), 2u);
}

}  // namespace
}  // namespace tavlen::domain
