/*
 * Checks the plain values of one script run with no server involved: the text of a script error,
 * the text a JSON value takes in an environment, the edits applied to an environment's rows, and
 * the summary. The tests build the structs by hand and compare exact strings or rows, so a change
 * of wording or row order shows up here.
 */
#include "internal/scripting/exec_result.hpp"

#include <gtest/gtest.h>

namespace tavlen::scripting {
namespace {

domain::KeyValue Row(std::string key, std::string value, bool enable = true) {
  domain::KeyValue kv;
  kv.Key = std::move(key);
  kv.Value = std::move(value);
  kv.Enable = enable;
  return kv;
}

TEST(ScriptErrorTest, TextNamesLineTypeAndMessage) {
  struct Case {
    ScriptError err;
    std::string want;
  } cases[] = {
      {{"ValueError", "", 0, ""}, "ValueError"},
      {{"ValueError", "bad input", 0, ""}, "ValueError: bad input"},
      {{"NameError", "x is not defined", 7, "tb"}, "line 7: NameError: x is not defined"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.err.Error(), c.want);
    const base::Error e = c.err.AsError();
    EXPECT_EQ(e.Message(), c.want);
    // The error has to give the whole record back as well as its text, so the traceback is not
    // lost on the way through base::Error.
    ASSERT_NE(e.As<ScriptErrorDetail>(), nullptr);
    EXPECT_EQ(e.As<ScriptErrorDetail>()->Value, c.err);
  }
}

TEST(EnvTextTest, ValuesBecomeEnvironmentText) {
  struct Case {
    nlohmann::json value;
    std::string want;
  } cases[] = {
      {nullptr, ""},
      {"plain text", "plain text"},
      {42, "42"},
      {true, "true"},
      {3.0, "3"},
      {1.5, "1.5"},
      {1e21, "1e+21"},
      {1e-7, "1e-7"},
      {0.000001, "0.000001"},
      // Integers the reader kept exact stay exact; they are not squeezed through a double.
      {nlohmann::json(9007199254740993LL), "9007199254740993"},
      {nlohmann::json::parse(R"({"b": 1, "a": [2.0, "x", null]})"), R"({"a":[2,"x",null],"b":1})"},
  };
  for (const Case& c : cases) EXPECT_EQ(EnvText(c.value), c.want) << c.value.dump();
}

TEST(ExecResultTest, ApplyEnvSetsThenUnsets) {
  domain::Environment env = domain::NewEnvironment("dev");
  env.Spec.Values = {Row("token", "old", false), Row("dup", "1"), Row("dup", "2"),
                     Row("gone", "x")};

  ExecResult r;
  r.EnvSet = {{"token", "new"}, {"count", 42}, {"both", "set"}};
  // "both" is also in EnvSet: sets run first, so its new row is removed again; in the other order
  // it would stay. "dup" has two rows and loses just the one holding "1". "missing" matches no row
  // and is no error.
  r.EnvUnset = {"dup", "missing", "both", "gone"};
  EXPECT_TRUE(r.ApplyEnv(&env));

  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& kv : env.Spec.Values) rows.emplace_back(kv.Key, kv.Value);
  // "token" is changed in its old place, while "count" had no row and is added at the end.
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{
                      {"token", "new"}, {"dup", "2"}, {"count", "42"}}));
  EXPECT_TRUE(env.Spec.Values[0].Enable) << "a set row is enabled";

  ExecResult unset_missing;
  unset_missing.EnvUnset = {"nothing-here"};
  EXPECT_FALSE(unset_missing.ApplyEnv(&env));
  EXPECT_FALSE(r.ApplyEnv(nullptr));

  ExecResult same;
  same.EnvSet = {{"token", "new"}};
  EXPECT_TRUE(same.ApplyEnv(&env)) << "a set counts as a change even with the same value";
}

TEST(ExecResultTest, SummaryAndFailedTests) {
  ExecResult r;
  EXPECT_EQ(r.Summary(), "");
  r.Tests = {{"status is 200", true, ""}, {"has token", false, "boom"}, {"empty", false, ""}};
  r.Prints = {"hello"};
  // A failed test without an error text still gets the colon and the space after its name.
  EXPECT_EQ(r.Summary(), "✓ status is 200\n✗ has token: boom\n✗ empty: \nhello");
  EXPECT_EQ(r.FailedTests(), 2);
}

}  // namespace
}  // namespace tavlen::scripting
