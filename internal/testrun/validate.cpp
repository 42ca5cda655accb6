/*
 * Walks a test case once and collects the mistakes it finds instead of stopping at the first.
 * Validate checks the document's own fields and variables itself, then hands the steps of setup,
 * steps and teardown to one Validator, which adds to the same list. An assertion goes through
 * selector for its target and value for its operator, a capture through selector alone. Problems
 * come out in the order the checks run, and a single Validator has to see all three sections
 * because it remembers the ids already used.
 */
#include "internal/testrun/validate.hpp"

#include <re2/re2.h>

#include <map>
#include <set>

#include "base/format.hpp"
#include "internal/jsonpath/jsonpath.hpp"
#include "internal/testrun/assertions.hpp"

namespace tavlen::testrun {
namespace {

// Good for one test case: ids and problems pile up across calls of step, so another test case
// needs a new object.
class Validator {
 public:
  explicit Validator(const RequestCheck& check) : check_(check) {}

  void add(std::string where, std::string message) {
    problems.push_back({std::move(where), std::move(message)});
  }

  void step(const domain::TestStep& s, const std::string& at) {
    // The first step with an id keeps its place in ids_, so a third use is also reported against
    // the first. An empty id is never stored, so two steps without one are not called duplicates.
    if (s.ID.empty()) {
      add(at, "id is required");
    } else if (auto it = ids_.find(s.ID); it != ids_.end()) {
      add(at, base::Sprintf("id %q is already used by %s", s.ID, it->second));
    } else {
      ids_[s.ID] = at;
    }
    if (!s.Request.ID.empty() || !s.Request.Ref.empty()) {
      // An empty std::function tests false, and calling it would throw; without a check, any
      // non-empty id or ref passes.
      if (check_) {
        if (auto err = check_(s.Request.ID, s.Request.Ref)) add(at + ".request", err->Message());
      }
    } else {
      add(at + ".request", "id or ref is required");
    }
    if (s.Timeout.count() < 0) add(at, "timeout cannot be negative");
    if (s.Retry && (s.Retry->Count < 0 || s.Retry->Delay.count() < 0)) {
      add(at + ".retry", "count and delay cannot be negative");
    }
    if (s.With) {
      for (size_t i = 0; i < s.With->Headers.size(); ++i) {
        if (s.With->Headers[i].Key.empty()) {
          add(base::Sprintf("%s.with.headers[%d]", at, i), "key is required");
        }
      }
      for (size_t i = 0; i < s.With->Query.size(); ++i) {
        if (s.With->Query[i].Key.empty()) {
          add(base::Sprintf("%s.with.query[%d]", at, i), "key is required");
        }
      }
    }
    for (size_t i = 0; i < s.Assert.size(); ++i) {
      const domain::TestAssertion& a = s.Assert[i];
      const std::string where = base::Sprintf("%s.assert[%d]", at, i);
      selector(where, a.Target, a.Key, a.Path);
      value(where, a.Op, a.Value);
    }
    for (size_t i = 0; i < s.Capture.size(); ++i) {
      const domain::TestCapture& c = s.Capture[i];
      const std::string where = base::Sprintf("%s.capture[%d]", at, i);
      if (c.Var.empty()) add(where, "var is required");
      selector(where, c.From, c.Key, c.Path);
    }
  }

  std::vector<Problem> problems;

 private:
  void selector(const std::string& at, const std::string& target, const std::string& key,
                const std::string& path) {
    auto sel = TargetSelector(target);
    // Whether a key or a path belongs here depends on the target, so an unknown one ends the
    // checks.
    if (!sel) {
      add(at, base::Sprintf("unknown target %q", target));
      return;
    }
    if (*sel == Selector::Key && key.empty()) add(at, base::Sprintf("%s needs a key", target));
    if (*sel == Selector::Path) {
      if (path.empty()) {
        add(at, base::Sprintf("%s needs a path", target));
      } else if (auto ok = jsonpath::Valid(path); !ok) {
        add(at, base::Sprintf("bad JSONPath %q: %v", path, ok.error()));
      }
    }
    // A field the target has no use for is a problem too: body with key "k" and path "$.a" passes
    // the path check and is still reported for its key.
    if (*sel != Selector::Key && !key.empty())
      add(at, base::Sprintf("%s does not use a key", target));
    if (*sel != Selector::Path && !path.empty()) {
      add(at, base::Sprintf("%s does not use a path", target));
    }
  }

  void value(const std::string& at, const std::string& op,
             const std::optional<base::yaml::Node>& node) {
    // A missing value and a written null both become JSON null, so eq reports them alike. The
    // exists branch tests node instead, so there even a written null counts as a value.
    const nlohmann::json v = node ? normalize(FromYaml(*node)) : nlohmann::json();
    if (op == "eq" || op == "ne" || op == "contains" || op == "notContains") {
      if (v.is_null()) {
        add(at, base::Sprintf("%s needs a value (check for null with op: type, value: null)", op));
      }
    } else if (op == "gt" || op == "gte" || op == "lt" || op == "lte" || op == "length") {
      if (!number(v)) add(at, base::Sprintf("%s needs a number", op));
    } else if (op == "in") {
      if (!v.is_array()) add(at, "in needs a list");
    } else if (op == "type") {
      static const std::set<std::string> names = {"string", "number", "boolean",
                                                  "null",   "array",  "object"};
      // The type test comes first because get<std::string> throws on a value that is not a string.
      if (!v.is_string() || !names.contains(v.get<std::string>())) {
        add(at, "type must be one of string, number, boolean, null, array, object");
      }
    } else if (op == "matches") {
      if (!v.is_string()) {
        add(at, "matches needs a regexp string");
      } else {
        RE2::Options options;
        // RE2 logs a bad pattern by default; here the error goes into the problem instead.
        options.set_log_errors(false);
        RE2 re(v.get<std::string>(), options);
        if (!re.ok()) add(at, "bad regexp: " + re.error());
      }
    } else if (op == "exists" || op == "notExists") {
      if (node) add(at, base::Sprintf("%s takes no value", op));
    } else {
      add(at, base::Sprintf("unknown op %q", op));
    }
  }

  // Only a reference, so the function must outlive this object.
  const RequestCheck& check_;
  std::map<std::string, std::string, std::less<>> ids_;
};

}  // namespace

std::vector<Problem> Validate(const domain::TestCase& tc, const RequestCheck& check) {
  Validator v(check);
  if (tc.Kind != "TestCase") v.add("", base::Sprintf("kind is %q, want %q", tc.Kind, "TestCase"));
  if (tc.MetaData.Name.empty()) v.add("metadata", "name is required");
  if (tc.Spec.Options.Timeout.count() < 0) v.add("options", "timeout cannot be negative");
  std::set<std::string> keys;
  for (size_t i = 0; i < tc.Spec.Variables.size(); ++i) {
    const domain::TestVariable& var = tc.Spec.Variables[i];
    const std::string at = base::Sprintf("variables[%d]", i);
    if (var.Key.empty()) {
      // Empty keys stay out of the set, so two of them give two "key is required" problems and no
      // duplicate.
      v.add(at, "key is required");
    } else if (!keys.insert(var.Key).second) {
      v.add(at, base::Sprintf("variable %q is declared twice", var.Key));
    }
    if (var.From) {
      if (var.From->OsEnv.empty()) v.add(at, "from needs osEnv");
      if (!var.Value.empty()) v.add(at, "use either value or from, not both");
    }
  }
  if (tc.Spec.Steps.empty()) v.add("steps", "a test case needs at least one step");
  // This order decides which use of an id counts as the first: one shared by setup[0] and steps[0]
  // is reported at steps[0].
  const std::pair<const char*, const std::vector<domain::TestStep>*> sections[] = {
      {"setup", &tc.Spec.Setup}, {"steps", &tc.Spec.Steps}, {"teardown", &tc.Spec.Teardown}};
  for (const auto& [name, steps] : sections) {
    for (size_t i = 0; i < steps->size(); ++i)
      v.step((*steps)[i], base::Sprintf("%s[%d]", name, i));
  }
  // A member of a local is not moved implicitly, so without std::move the list would be copied.
  return std::move(v.problems);
}

}  // namespace tavlen::testrun
