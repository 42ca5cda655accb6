/*
 * Checks scope without a runner: how placeholders are looked up and expanded, how test and step
 * variables are built, and how a send's changes are recorded and replayed. The merge test follows
 * the order a run needs: stepEnv, snapshot, changes to the copy, merge, then applyChanges on a
 * separate environment.
 */
#include "internal/testrun/scope.hpp"

#include <gtest/gtest.h>

#include "base/encoding.hpp"
#include "internal/variables/variables.hpp"

namespace tavlen::testrun {
namespace {

domain::KeyValue Row(std::string key, std::string value, bool on = true, std::string id = "") {
  domain::KeyValue kv;
  kv.ID = std::move(id);
  kv.Key = std::move(key);
  kv.Value = std::move(value);
  kv.Enable = on;
  return kv;
}

domain::Environment Env(std::vector<domain::KeyValue> rows) {
  domain::Environment e = domain::NewEnvironment("dev");
  e.Spec.Values = std::move(rows);
  return e;
}

TEST(ScopeTest, Expand) {
  // The first "off" row is disabled, so lookup goes on to the second and gives "later". The key "
  // a " keeps its blanks, so "{{ a }}" matches that row while "{{a}}" finds the run variable.
  domain::Environment env = Env({Row("off", "x", false), Row("off", "later"), Row("host", "h"),
                                 Row(" a ", "blank"), Row("loop", "{{host}}")});
  scope s = newScope(&env);
  s.vars["host"] = "run-host";
  s.vars["a"] = "A";
  const StringMap extra = {{"x", "X"}, {"a", "extra-a"}};
  // An inserted value is not scanned again: "{{loop}}" gives the text "{{host}}". The extra map
  // counts only when it is passed, so "{{x}}" stays as it is without it.
  struct Case {
    std::string text;
    bool with_extra;
    std::string want;
  } cases[] = {
      {"http://{{host}}/p", false, "http://run-host/p"},
      {"{{unknown}} stays", false, "{{unknown}} stays"},
      {"{{ a }}", false, "blank"},
      {"{{a}}", false, "A"},
      {"{{off}}", false, "later"},
      {"{{loop}}", false, "{{host}}"},
      {"{{{a}}}", false, "{A}"},
      {"{{a}}{{x}}", true, "extra-aX"},
      {"{{x}}", false, "{{x}}"},
      {"{{}} {{a{b}} }}{{", false, "{{}} {{a{b}} }}{{"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.expand(c.text, c.with_extra ? &extra : nullptr), c.want) << c.text;
  }

  // A map comes back unchanged even though its text holds a known placeholder; only texts and
  // lists are worked on.
  nlohmann::json v = {{"k", "{{a}}"}};
  EXPECT_EQ(s.expandValue(v), v);
  EXPECT_EQ(s.expandValue(nlohmann::json::array({"{{a}}", 1, nlohmann::json::array({"{{host}}"})})),
            nlohmann::json::array({"A", 1, nlohmann::json::array({"run-host"})}));
  EXPECT_EQ(s.expandValue(nullptr), nullptr);
  EXPECT_EQ(s.expandValue(3.5), 3.5);
}

TEST(ScopeTest, LockedSecretsAreNotLookedUp) {
  domain::KeyValue locked = Row("token", "enc:v1:xyz");
  locked.Secret = true;
  locked.Locked = true;
  domain::Environment env = Env({locked});
  scope s = newScope(&env);
  EXPECT_FALSE(s.lookup("token"));
}

TEST(ScopeTest, TestVariables) {
  domain::Environment env = Env({Row("base", "http://h")});
  // Each call builds a new scope over the same environment, so two calls differ only in the
  // built-in variables passed in.
  auto run = [&](const StringMap& dynamic) {
    scope s = newScope(&env);
    std::vector<domain::TestVariable> vars = {
        {"early", "{{late}}", std::nullopt},
        {"url", "{{base}}/x", std::nullopt},
        {"late", "L", std::nullopt},
        {"full", "{{url}}/{{late}}", std::nullopt},
        {"home", "", domain::TestVariableSource{"HOME_FOR_TEST"}},
        {"missing", "ignored", domain::TestVariableSource{"NOT_SET"}},
        {"id1", "{{randomUUID4}}", std::nullopt},
        {"id2", "{{randomUUID4}}", std::nullopt},
    };
    s.setTestVars(
        vars, [](std::string_view name) { return name == "HOME_FOR_TEST" ? "/home/t" : ""; },
        dynamic);
    return s.vars;
  };
  StringMap first = run(variables::GetVariables());
  // "late" is defined after "early", so its placeholder is still unknown at that point and stays.
  EXPECT_EQ(first["early"], "{{late}}");
  EXPECT_EQ(first["url"], "http://h/x");
  EXPECT_EQ(first["full"], "http://h/x/L");
  EXPECT_EQ(first["home"], "/home/t");
  // A variable with a source takes its text from there, even when that is empty; the "ignored"
  // value is not a fallback.
  EXPECT_EQ(first["missing"], "");
  EXPECT_TRUE(base::IsUUID(first["id1"]));
  // Both ids read the same map of built-in variables, so they match within a run. The second call
  // below gets a new map and a new id.
  EXPECT_EQ(first["id1"], first["id2"]);
  StringMap second = run(variables::GetVariables());
  EXPECT_NE(second["id1"], first["id1"]);
}

TEST(ScopeTest, StepEnvironmentAndMerge) {
  domain::Environment env = Env({Row("keep", "1", true, "id-keep"), Row("same", "s"),
                                 Row("gone", "g"), Row("changed", "old")});
  scope s = newScope(&env);
  s.vars["run"] = "r";
  s.vars["both"] = "from-run";
  StringMap step = s.stepVars({{"both", "{{run}}-step"}, {"other", "{{both}}"}});
  EXPECT_EQ(step["both"], "r-step");
  EXPECT_EQ(step["other"], "from-run");  // step variables never see each other

  domain::Environment attempt = s.stepEnv(&step);
  EXPECT_EQ(snapshot(attempt)["both"], "r-step");
  EXPECT_EQ(snapshot(attempt)["run"], "r");
  EXPECT_EQ(s.env.Spec.Values.size(), 4u);  // the attempt's copy is its own

  // Must be taken before the changes, since merge compares the environment with this state.
  const StringMap before = snapshot(attempt);
  // What a post-request step does to the environment it was given.
  setVar(&attempt, "same", "s");
  setVar(&attempt, "changed", "new");
  setVar(&attempt, "fresh", "f");
  attempt.UnsetKey("gone");
  s.merge(before, attempt);

  // "run" and "both" are in the attempt too, but they were in the snapshot with the same values
  // and so are not recorded.
  EXPECT_EQ(s.set, (StringMap{{"changed", "new"}, {"fresh", "f"}}));
  EXPECT_EQ(s.unset.size(), 1u);
  EXPECT_TRUE(s.unset.contains("gone"));
  EXPECT_EQ(s.vars["changed"], "new");
  EXPECT_FALSE(s.vars.contains("gone"));
  EXPECT_FALSE(s.lookup("gone"));
  EXPECT_TRUE(s.changed());

  // A key set again after its removal moves from unset to set.
  domain::Environment again = s.stepEnv(nullptr);
  // merge has dropped "gone" from the working copy, so this snapshot lacks it and the write below
  // counts as a new key.
  const StringMap before2 = snapshot(again);
  setVar(&again, "gone", "back");
  s.merge(before2, again);
  EXPECT_FALSE(s.unset.contains("gone"));
  EXPECT_EQ(s.set["gone"], "back");

  domain::Environment saved = copyEnv(env);
  saved.Spec.Values.erase(saved.Spec.Values.begin() + 2);  // "gone" missing on disk
  s.set.erase("gone");
  // Sets the records by hand to one addition, "fresh", and one removal, "changed". The target
  // holds keep, same and changed: adding gives four rows and removing leaves three, with "fresh"
  // last.
  s.unset["changed"] = true;
  s.set.erase("changed");
  s.applyChanges(&saved);
  ASSERT_EQ(saved.Spec.Values.size(), 3u);
  EXPECT_EQ(saved.Spec.Values[0].ID, "id-keep");
  EXPECT_EQ(saved.Spec.Values[1].Key, "same");
  EXPECT_EQ(saved.Spec.Values[2].Key, "fresh");
  EXPECT_TRUE(saved.Spec.Values[2].ID.empty());
  EXPECT_TRUE(saved.Spec.Values[2].Enable);
}

TEST(ScopeTest, UnchangedSendRecordsNothing) {
  domain::Environment env = Env({Row("a", "1")});
  scope s = newScope(&env);
  // A run variable that the environment lacks is added by stepEnv; it must not be taken for a
  // change made by the send.
  s.vars["from-run"] = "v";
  domain::Environment attempt = s.stepEnv(nullptr);
  s.merge(snapshot(attempt), attempt);
  EXPECT_FALSE(s.changed());
  scope empty = newScope(nullptr);
  EXPECT_TRUE(empty.env.Spec.Values.empty());
}

TEST(ScopeTest, SetVarAndSnapshot) {
  // With a repeated key the two helpers pick different rows: snapshot keeps the last value, "2",
  // while setVar changes and enables the first row and leaves the second alone.
  domain::Environment env = Env({Row("k", "1", false, "id"), Row("k", "2")});
  EXPECT_EQ(snapshot(env)["k"], "2");
  setVar(&env, "k", "3");
  EXPECT_EQ(env.Spec.Values[0].Value, "3");
  EXPECT_TRUE(env.Spec.Values[0].Enable);
  EXPECT_EQ(env.Spec.Values[0].ID, "id");
  EXPECT_EQ(env.Spec.Values[1].Value, "2");
}

}  // namespace
}  // namespace tavlen::testrun
