/*
 * Converts test cases between their in-memory form and YAML, and creates, copies and flattens
 * them. Writing goes from TestCaseToYaml down through StepsToYaml and StepToYaml, leaving out many
 * empty or zero fields. Reading mirrors it from ReadTestCase down to ReadStep, with problems
 * reported through the Reader instead of return values. Two loaders share ReadTestCase:
 * UnmarshalYaml goes through DecodeDocument, while UnmarshalYamlStrict first walks the tree
 * against a table of known keys. A new field therefore has to be added to the writer, the reader
 * and that table together.
 */
#include "internal/domain/test_case.hpp"

#include <algorithm>

#include "base/encoding.hpp"
#include "base/format.hpp"
#include "base/strconv.hpp"
#include "internal/domain/document.hpp"

namespace tavlen::domain {

using base::yaml::MapBuilder;
using base::yaml::Node;
using base::yaml::Reader;

// Each call draws a new UUID, so two cases created with the same name still have different IDs.
// The version and kind are filled in here because TestCaseToYaml writes both as they stand.
TestCase NewTestCase(std::string name) {
  TestCase tc;
  tc.ApiVersion = kDocumentApiVersion;
  tc.Kind = kKindTestCase;
  tc.MetaData.ID = base::NewUUID();
  tc.MetaData.Name = std::move(name);
  return tc;
}

// The order is setup, steps, teardown. The result holds copies, so changing a returned step does
// not change Spec.
std::vector<TestStep> TestCase::AllSteps() const {
  std::vector<TestStep> all;
  // Sizing for all three lists up front means one allocation: 1 setup, 3 main and 1 teardown step
  // reserve 5 slots.
  all.reserve(Spec.Setup.size() + Spec.Steps.size() + Spec.Teardown.size());
  all.insert(all.end(), Spec.Setup.begin(), Spec.Setup.end());
  all.insert(all.end(), Spec.Steps.begin(), Spec.Steps.end());
  all.insert(all.end(), Spec.Teardown.begin(), Spec.Teardown.end());
  return all;
}

Node cloneValue(const Node& value) {
  // Nodes own their children, so a copy is already deep.
  return value;
}

// Step IDs are carried over unchanged; Clone gives a new ID only to the test case itself.
std::vector<TestStep> cloneSteps(const std::vector<TestStep>& steps) {
  std::vector<TestStep> out;
  out.reserve(steps.size());
  for (const TestStep& step : steps) {
    TestStep copy = step;
    for (TestAssertion& a : copy.Assert) {
      if (a.Value) a.Value = cloneValue(*a.Value);
    }
    out.push_back(std::move(copy));
  }
  return out;
}

// Fields are copied one by one, so a field added to the spec is missing from clones until it gets
// a line here.
TestCase TestCase::Clone() const {
  TestCase out;
  out.ApiVersion = ApiVersion;
  out.Kind = Kind;
  // The copy needs its own identity; the name stays the same, so the ID is what tells the two
  // apart.
  out.MetaData.ID = base::NewUUID();
  out.MetaData.Name = MetaData.Name;
  out.Spec.Description = Spec.Description;
  out.Spec.Options = Spec.Options;
  out.Spec.Tags = Spec.Tags;
  out.Spec.Variables = Spec.Variables;
  out.Spec.Setup = cloneSteps(Spec.Setup);
  out.Spec.Steps = cloneSteps(Spec.Steps);
  out.Spec.Teardown = cloneSteps(Spec.Teardown);
  return out;
}

// ---------------------------------------------------------------------------------------------
// YAML.

namespace {

Node DurationNode(base::Duration d) { return Node::Text(base::FormatDuration(d)); }

// Durations are duration text ("1m30s") or a plain integer count of nanoseconds.
void ReadDuration(const Reader& r, base::Duration& out) {
  // A missing key leaves the caller's value untouched, whereas an explicit null below resets it to
  // zero.
  const Node* n = r.node();
  if (!n) return;
  if (n->IsNull()) {
    out = base::Duration{0};
    return;
  }
  if (!n->IsScalar()) {
    r.Fail("expected a duration such as \"1m30s\" or a number of nanoseconds");
    return;
  }
  // Only unquoted scalars are tried as integers. Plain 1500000000 becomes 1.5 seconds, and plain
  // 1m30s fails ParseInt and falls through to ParseDuration. A quoted "1500000000" skips this
  // branch and is judged as duration text.
  if (n->style() == Node::Style::Plain) {
    if (auto ns = base::ParseInt(n->scalar(), 10, 64)) {
      out = base::Duration{*ns};
      return;
    }
  }
  auto d = base::ParseDuration(n->scalar());
  if (!d) {
    // After a failure the output keeps its earlier value, so callers have to look at the recorded
    // error and not at the duration.
    r.Fail(base::Sprintf("invalid duration %q", n->scalar()));
    return;
  }
  out = *d;
}

// Rows are written as a list of key/value mappings, not as one mapping, so their order and any
// repeated keys survive, for instance two headers with the same name.
Node TestKeyValuesToYaml(const std::vector<TestKeyValue>& rows) {
  Node list = Node::Sequence();
  for (const TestKeyValue& kv : rows) {
    list.Append(MapBuilder().Text("key", kv.Key).Text("value", kv.Value).Build());
  }
  return list;
}

void ReadTestKeyValues(const Reader& r, std::vector<TestKeyValue>& rows) {
  r.ReadList(rows, [](const Reader& p, TestKeyValue& kv) {
    p["key"] >> kv.Key;
    p["value"] >> kv.Value;
  });
}

Node StepToYaml(const TestStep& step) {
  MapBuilder b;
  b.Text("id", step.ID).TextIfNotEmpty("name", step.Name);
  b.Value("request", MapBuilder()
                         .TextIfNotEmpty("id", step.Request.ID)
                         .TextIfNotEmpty("ref", step.Request.Ref)
                         .Build());
  // The key is written whenever With is set, even if none of its fields add anything, because
  // presence is tracked separately from content.
  if (step.With) {
    const TestStepOverrides& w = *step.With;
    MapBuilder with;
    if (!w.Variables.empty()) {
      // Unlike headers and query, variables form a plain mapping from name to text, which is why
      // ReadStep iterates over its members.
      MapBuilder vars;
      for (const auto& [k, v] : w.Variables) vars.Text(k, v);
      with.Value("variables", vars.Build());
    }
    if (!w.Headers.empty()) with.Value("headers", TestKeyValuesToYaml(w.Headers));
    if (!w.Query.empty()) with.Value("query", TestKeyValuesToYaml(w.Query));
    with.TextIfNotEmpty("body", w.Body);
    b.Value("with", with.Build());
  }
  if (step.Timeout.count() != 0) b.Value("timeout", DurationNode(step.Timeout));
  if (step.Retry) {
    MapBuilder retry;
    // The count is written even when it is zero; only a zero delay is left out.
    retry.Int("count", step.Retry->Count);
    if (step.Retry->Delay.count() != 0) retry.Value("delay", DurationNode(step.Retry->Delay));
    b.Value("retry", retry.Build());
  }
  b.BoolIfTrue("continueOnFailure", step.ContinueOnFailure);
  b.BoolIfTrue("disabled", step.Disabled);
  if (!step.Assert.empty()) {
    Node list = Node::Sequence();
    for (const TestAssertion& a : step.Assert) {
      MapBuilder ab;
      ab.Text("target", a.Target)
          .TextIfNotEmpty("key", a.Key)
          .TextIfNotEmpty("path", a.Path)
          .Text("op", a.Op);
      // The expected value is stored as a node, so a number, list or mapping goes out as such and
      // is not turned into text. An unset value leaves no key, which keeps it distinct from one
      // that was given.
      if (a.Value) ab.Value("value", *a.Value);
      list.Append(ab.Build());
    }
    b.Value("assert", std::move(list));
  }
  if (!step.Capture.empty()) {
    Node list = Node::Sequence();
    for (const TestCapture& c : step.Capture) {
      list.Append(MapBuilder()
                      .Text("var", c.Var)
                      .Text("from", c.From)
                      .TextIfNotEmpty("key", c.Key)
                      .TextIfNotEmpty("path", c.Path)
                      .Build());
    }
    b.Value("capture", std::move(list));
  }
  return b.Build();
}

// Reading carries on after a failure, so one bad field does not stop the rest of the step from
// being filled in. Callers find out through the errors behind the Reader, as nothing is returned.
void ReadStep(const Reader& r, TestStep& step) {
  r["id"] >> step.ID;
  r["name"] >> step.Name;
  Reader req = r["request"];
  if (!req.Present()) {
    req.Fail("a step needs a request reference (id or ref)");
  } else {
    req["id"] >> step.Request.ID;
    req["ref"] >> step.Request.Ref;
  }
  r["with"].ReadOptional(step.With, [](const Reader& p, TestStepOverrides& w) {
    Reader vars = p["variables"];
    if (vars.Present()) {
      if (!vars.node()->IsMapping()) {
        vars.Fail("expected a mapping");
      } else {
        for (const auto& [key, value] : vars.node()->members()) {
          // Going through vars[key] instead of the member's node gives a Reader for that entry, so
          // the usual text conversion and error reporting apply. Indexing w.Variables creates the
          // entry whatever the read then yields.
          vars[key] >> w.Variables[key];
        }
      }
    }
    ReadTestKeyValues(p["headers"], w.Headers);
    ReadTestKeyValues(p["query"], w.Query);
    p["body"] >> w.Body;
  });
  ReadDuration(r["timeout"], step.Timeout);
  r["retry"].ReadOptional(step.Retry, [](const Reader& p, TestRetry& retry) {
    p["count"] >> retry.Count;
    ReadDuration(p["delay"], retry.Delay);
  });
  r["continueOnFailure"] >> step.ContinueOnFailure;
  r["disabled"] >> step.Disabled;
  r["assert"].ReadList(step.Assert, [](const Reader& p, TestAssertion& a) {
    p["target"] >> a.Target;
    p["key"] >> a.Key;
    p["path"] >> a.Path;
    p["op"] >> a.Op;
    // The node is copied out because the parsed tree does not outlive loading: in
    // UnmarshalYamlStrict it is a local that is gone once the function returns.
    if (Reader v = p["value"]; v.Exists()) a.Value = *v.node();
  });
  r["capture"].ReadList(step.Capture, [](const Reader& p, TestCapture& c) {
    p["var"] >> c.Var;
    p["from"] >> c.From;
    p["key"] >> c.Key;
    p["path"] >> c.Path;
  });
}

Node StepsToYaml(const std::vector<TestStep>& steps) {
  Node list = Node::Sequence();
  list.items().reserve(steps.size());
  for (const TestStep& s : steps) list.items().push_back(StepToYaml(s));
  return list;
}

}  // namespace

// The steps key is written even for an empty list, while setup, teardown, variables and options
// appear only when they have content.
Node TestCaseToYaml(const TestCase& tc) {
  const TestCaseSpec& s = tc.Spec;
  MapBuilder spec;
  spec.TextIfNotEmpty("description", s.Description).TextsIfNotEmpty("tags", s.Tags);
  if (!s.Options.IsEmpty()) {
    MapBuilder opts;
    opts.BoolIfTrue("continueOnFailure", s.Options.ContinueOnFailure);
    if (s.Options.Timeout.count() != 0) opts.Value("timeout", DurationNode(s.Options.Timeout));
    opts.BoolIfTrue("persistEnv", s.Options.PersistEnv);
    spec.Value("options", opts.Build());
  }
  if (!s.Variables.empty()) {
    Node list = Node::Sequence();
    for (const TestVariable& v : s.Variables) {
      MapBuilder vb;
      vb.Text("key", v.Key).TextIfNotEmpty("value", v.Value);
      // From is optional and written beside the value, not instead of it, so a variable can carry
      // both.
      if (v.From) vb.Value("from", MapBuilder().TextIfNotEmpty("osEnv", v.From->OsEnv).Build());
      list.Append(vb.Build());
    }
    spec.Value("variables", std::move(list));
  }
  if (!s.Setup.empty()) spec.Value("setup", StepsToYaml(s.Setup));
  spec.Value("steps", StepsToYaml(s.Steps));
  if (!s.Teardown.empty()) spec.Value("teardown", StepsToYaml(s.Teardown));
  return MapBuilder()
      .Text("apiVersion", tc.ApiVersion)
      .Text("kind", tc.Kind)
      .Value("metadata", MetaDataToYaml(tc.MetaData))
      .Value("spec", spec.Build())
      .Build();
}

// Shared by both loaders, so a change here affects strict and ordinary loading alike. It reports
// nothing itself: the caller must check for recorded errors before using the filled test case.
void ReadTestCase(const Reader& r, TestCase& tc) {
  r["apiVersion"] >> tc.ApiVersion;
  r["kind"] >> tc.Kind;
  ReadMetaData(r["metadata"], tc.MetaData);
  Reader spec = r["spec"];
  TestCaseSpec& s = tc.Spec;
  spec["description"] >> s.Description;
  spec["tags"] >> s.Tags;
  Reader opts = spec["options"];
  opts["continueOnFailure"] >> s.Options.ContinueOnFailure;
  ReadDuration(opts["timeout"], s.Options.Timeout);
  opts["persistEnv"] >> s.Options.PersistEnv;
  spec["variables"].ReadList(s.Variables, [](const Reader& p, TestVariable& v) {
    p["key"] >> v.Key;
    p["value"] >> v.Value;
    p["from"].ReadOptional(
        v.From, [](const Reader& q, TestVariableSource& src) { q["osEnv"] >> src.OsEnv; });
  });
  // The three phases use the same step reader, just as they share kSteps in the key table, so a
  // step has the same form in each.
  spec["setup"].ReadList(s.Setup, ReadStep);
  spec["steps"].ReadList(s.Steps, ReadStep);
  spec["teardown"].ReadList(s.Teardown, ReadStep);
}

base::Result<std::string> TestCase::MarshalYaml() const {
  return base::yaml::Emit(TestCaseToYaml(*this));
}

namespace {

// The keys a test case file may hold: a mapping's known keys with the shape of their values
// (none: not checked further), or the shape of a list's items.
struct shape {
  // Consulted only when items is null, since unknownKey handles a list shape first and returns.
  std::vector<std::pair<std::string_view, const shape*>> keys;
  const shape* items = nullptr;
};

// The shapes are built from the innermost outwards, because each one points to those defined above
// it. They are linked by address, so they have to live as long as the table is used, which
// namespace scope ensures.
const shape kKeyValue{{{"key", nullptr}, {"value", nullptr}}};
const shape kKeyValues{{}, &kKeyValue};
const shape kRequestRef{{{"id", nullptr}, {"ref", nullptr}}};
// The variables entry has no shape because its keys are names chosen by the user; listing known
// keys there would reject every ordinary variable.
const shape kOverrides{
    {{"variables", nullptr}, {"headers", &kKeyValues}, {"query", &kKeyValues}, {"body", nullptr}}};
const shape kRetry{{{"count", nullptr}, {"delay", nullptr}}};
const shape kAssertion{
    {{"target", nullptr}, {"key", nullptr}, {"path", nullptr}, {"op", nullptr}, {"value", nullptr}}};
const shape kAssertions{{}, &kAssertion};
const shape kCapture{{{"var", nullptr}, {"from", nullptr}, {"key", nullptr}, {"path", nullptr}}};
const shape kCaptures{{}, &kCapture};
const shape kStep{{{"id", nullptr},
                   {"name", nullptr},
                   {"request", &kRequestRef},
                   {"with", &kOverrides},
                   {"timeout", nullptr},
                   {"retry", &kRetry},
                   {"continueOnFailure", nullptr},
                   {"disabled", nullptr},
                   {"assert", &kAssertions},
                   {"capture", &kCaptures}}};
const shape kSteps{{}, &kStep};
const shape kVariableSource{{{"osEnv", nullptr}}};
const shape kVariable{{{"key", nullptr}, {"value", nullptr}, {"from", &kVariableSource}}};
const shape kVariables{{}, &kVariable};
const shape kOptions{{{"continueOnFailure", nullptr}, {"timeout", nullptr}, {"persistEnv", nullptr}}};
const shape kSpec{{{"description", nullptr},
                   {"tags", nullptr},
                   {"options", &kOptions},
                   {"variables", &kVariables},
                   {"setup", &kSteps},
                   {"steps", &kSteps},
                   {"teardown", &kSteps}}};
const shape kMetaData{{{"id", nullptr}, {"name", nullptr}}};
const shape kTestCaseFile{
    {{"apiVersion", nullptr}, {"kind", nullptr}, {"metadata", &kMetaData}, {"spec", &kSpec}}};

// The first key that the shape does not know, as an error; values of the wrong type are left to
// the reader.
std::optional<base::Error> unknownKey(const Node& node, const shape& s, const std::string& path) {
  // Recursion follows the shape table, which has no cycles, so its depth is bounded by the table
  // and not by how deeply the document nests.
  if (s.items != nullptr) {
    if (!node.IsSequence()) return std::nullopt;
    for (size_t i = 0; i < node.items().size(); ++i) {
      // The path grows with each level: "spec", then "spec.steps", then "spec.steps[1]" for the
      // second step. A misspelt key "timeot" there is reported as an unknown field in
      // spec.steps[1].
      auto err = unknownKey(node.items()[i], *s.items, path + "[" + std::to_string(i) + "]");
      if (err) return err;
    }
    return std::nullopt;
  }
  if (!node.IsMapping()) return std::nullopt;
  for (const auto& member : node.members()) {
    // Not a structured binding: clang before 16 cannot capture one in a lambda.
    const std::string& key = member.first;
    const Node& value = member.second;
    auto it = std::find_if(s.keys.begin(), s.keys.end(),
                           [&key](const auto& k) { return k.first == key; });
    std::string at = path.empty() ? key : path + "." + key;
    if (it == s.keys.end()) {
      // A value without a positive line number falls back to the line of the mapping that holds
      // it, so the message still points near the key.
      int line = value.line() > 0 ? value.line() : node.line();
      return base::Errorf("line %d: unknown field %q in %s", line, key,
                          path.empty() ? std::string("the document") : path);
    }
    if (it->second != nullptr) {
      if (auto err = unknownKey(value, *it->second, at)) return err;
    }
  }
  return std::nullopt;
}

}  // namespace

// Checks run from coarse to fine: syntax, empty document, top-level mapping, unknown keys, then
// field values. A file with both an unknown key and a badly typed value therefore reports the
// unknown key.
base::Result<TestCase> TestCase::UnmarshalYamlStrict(std::string_view text) {
  auto root = base::yaml::Parse(text);
  if (!root) return base::Fail(root.error());
  // Tested before the mapping check, since null is not a mapping either and would otherwise get
  // the less specific message.
  if (root->IsNull()) return base::Fail("empty document, expected a TestCase");
  if (!root->IsMapping()) {
    return base::Fail(
        base::Errorf("line %d: expected a TestCase document (a mapping)", root->line()));
  }
  if (auto err = unknownKey(*root, kTestCaseFile, "")) return base::Fail(*err);
  base::yaml::DecodeErrors errors;
  TestCase tc;
  ReadTestCase(Reader(*root, errors), tc);
  // ReadTestCase returns nothing, so this is where decoding problems surface. Only the first is
  // passed on, and the partly filled test case is dropped.
  if (errors.first) return base::Fail(*errors.first);
  return tc;
}

base::Result<TestCase> TestCase::UnmarshalYaml(std::string_view text) {
  TestCase tc;
  // The lambda fills tc by reference while DecodeDocument runs, so tc is returned only after the
  // status has been checked. The unknownKey walk is not run here, unlike in the strict loader.
  auto status =
      DecodeDocument(text, kKindTestCase, [&tc](const Reader& r) { ReadTestCase(r, tc); });
  if (!status) return base::Fail(status.error());
  return tc;
}

}  // namespace tavlen::domain
