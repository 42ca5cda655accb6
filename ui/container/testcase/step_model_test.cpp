/*
 * Pins down how step values, durations, names and whole steps pass between their stored form and
 * the texts the widgets edit. The first groups feed tables of inputs straight to the conversion
 * functions. The later ones load a step with loadStep, change the model's fields or tables as a
 * widget would, and compare what dump gives back. A row's value comes from what it was loaded with
 * until its text changes, so the round-trip tests cover both untouched and edited rows. The last
 * test checks that dropping a model frees its body editor.
 */
#include "ui/container/testcase/step_model.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "internal/domain/test_case.hpp"
#include "ui/container/kv_table.hpp"

namespace tavlen::testcase {
namespace {

using base::yaml::Node;
using namespace std::chrono_literals;

// Builds a sequence in argument order; calls nest, so a list of lists can be written inline in the
// case tables.
Node seq(std::initializer_list<Node> items) {
  Node n = Node::Sequence();
  for (const auto& i : items) n.Append(i);
  return n;
}

// Covers which texts become typed values and which stay texts. Numbers are read without their
// outer spaces, so " 42 " is the integer 42, while a text that is no number keeps them, as "
// padded " does. Only lower-case true and false are flags.
TEST(StepModelValues, ParseValue) {
  struct Case {
    std::string text;
    Value want;
  };
  // 99999999999999999999 does not fit a 64-bit integer and becomes the float 1e20. An unclosed
  // list such as "[1, two" stays a text as typed, so half-typed input is not lost. A bare null
  // gives no value, whereas null inside a list gives a Null node, since an item must keep its
  // place.
  const Case cases[] = {
      {" -7 ", Node::Int(-7)},
      {" 42 ", Node::Int(42)},
      {"2.5e1", Node::Float(25)},
      {"4.50", Node::Float(4.5)},
      {"0x1p-2", Node::Float(0.25)},
      {"99999999999999999999", Node::Float(1e20)},
      {"false", Node::Bool(false)},
      {"true", Node::Bool(true)},
      {"FALSE", Node::Text("FALSE")},
      {"True", Node::Text("True")},
      {"null", std::nullopt},
      {"   ", std::nullopt},
      {"[a, 'b c', 3]", seq({Node::Text("a"), Node::Text("b c"), Node::Int(3)})},
      {"[1, two", Node::Text("[1, two")},
      {"\"x\"", Node::Text("x")},
      {"'single'", Node::Text("single")},
      {"{{user.id}}", Node::Text("{{user.id}}")},
      {"  padded ", Node::Text("  padded ")},
      {"[[1, true], [null]]", seq({seq({Node::Int(1), Node::Bool(true)}), seq({Node::Null()})})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseValue(c.text), c.want) << c.text;
  }
}

// NaN is unequal to itself, so these values are checked through the text they show, not by
// comparing nodes.
TEST(StepModelValues, ParseValueSpecialFloats) {
  auto inf = parseValue("-Inf");
  ASSERT_TRUE(inf);
  EXPECT_EQ(valueText(inf), "-Inf");
  EXPECT_EQ(valueText(parseValue("nan")), "NaN");
}

// A text is put in quotes when it would otherwise read back as something else: a flag, a number,
// null, an empty or space-led text, or one starting with a quote. Plain words such as "a b" stay
// bare.
TEST(StepModelValues, ValueText) {
  Node mapping = Node::Mapping();
  mapping.Set("z", Node::Int(1));
  mapping.Set("a", Node::Text("<"));
  Node nested = Node::Mapping();
  nested.Set("b", seq({Node::Float(1.5), Node::Null()}));
  nested.Set("a", Node::Text("x&y>"));
  struct Case {
    Value v;
    std::string want;
  };
  // Different values can show the same text: no value and Null both show "", and the float 3.0
  // shows "3" like an integer would. That is why a row also keeps its loaded value. Floats are
  // written without an exponent, even 1e21. Inside a list, a text holding a comma or bracket is
  // quoted so it stays one item. Mappings come out as JSON with sorted keys and with <, > and &
  // escaped.
  const Case cases[] = {
      {std::nullopt, ""},
      {Node::Null(), ""},
      {Node::Int(-7), "-7"},
      {Node::Text("true"), "\"true\""},
      {Node::Text("42"), "\"42\""},
      {Node::Text("null"), "\"null\""},
      {Node::Text(""), "\"\""},
      {Node::Text("a b"), "a b"},
      {Node::Text(" x"), "\" x\""},
      {Node::Text("'q"), "\"'q\""},
      {Node::Text("line\nnext"), "\"line\\nnext\""},
      {seq({Node::Bool(true), Node::Text("x]y")}), "[true, \"x]y\"]"},
      {seq({Node::Int(1), Node::Text("a,b"), Node::Bool(true)}), "[1, \"a,b\", true]"},
      {Node::Float(0.1), "0.1"},
      {Node::Float(3.0), "3"},
      {Node::Float(2.5e-7), "0.00000025"},
      {Node::Float(1e21), "1000000000000000000000"},
      {mapping, "{\"a\":\"\\u003c\",\"z\":1}"},
      {nested, "{\"a\":\"x\\u0026y\\u003e\",\"b\":[1.5,null]}"},
      // A plain scalar from a file resolves as the runner reads it.
      {Node::Plain("0x10"), "16"},
      {Node::Plain("~"), ""},
      {Node::Plain("word"), "word"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valueText(c.v), c.want) << c.want;
  }
}

// The rule behind the quoting: for a text, parseValue undoes valueText. The text 42 is shown as
// "42" in quotes and so comes back as a text, not as a number.
TEST(StepModelValues, TextsReadBackAsThemselves) {
  for (std::string s : {"word", "42", "", " lead", "\"quoted\"", "true", "null", "tab\there",
                        "a: b", "é ü", "[x"}) {
    Value v = Node::Text(s);
    EXPECT_EQ(parseValue(valueText(v)), v) << s;
  }
}

// Sorting reaches mappings held inside lists: the inner y, x becomes x, y although a sequence lies
// between it and the outer mapping. The result is a copy.
TEST(StepModelValues, NormalizeKeysSortsEveryMapping) {
  Node inner = Node::Mapping();
  inner.Set("y", Node::Int(1));
  inner.Set("x", Node::Int(2));
  Node outer = Node::Mapping();
  outer.Set("b", seq({inner}));
  outer.Set("a", Node::Null());
  Node got = normalizeKeys(outer);
  // Stops the test here on a wrong size, because the lines below index into the members.
  ASSERT_EQ(got.members().size(), 2u);
  EXPECT_EQ(got.members()[0].first, "a");
  const Node& list = got.members()[1].second;
  EXPECT_EQ(list.items()[0].members()[0].first, "x");
  // The source is untouched.
  EXPECT_EQ(outer.members()[0].first, "b");
}

// Once a larger unit is present the smaller ones are written too, even when zero: 3h + 2s gives
// 3h0m2s and 1h gives 1h0m0s. Below a second a single smaller unit with decimals is used, so
// 1500us gives 1.5ms. A zero duration is the empty text, which parseDuration reads back as zero.
TEST(StepModelDurations, DurationText) {
  struct Case {
    base::Duration d;
    std::string want;
  };
  const Case cases[] = {
      {0ns, ""},
      {2500ms, "2.5s"},
      {250us, "250µs"},
      {3h + 2s, "3h0m2s"},
      {-1500ms, "-1.5s"},
      {90s, "1m30s"},
      {1h, "1h0m0s"},
      {1500us, "1.5ms"},
  };
  for (const auto& c : cases) EXPECT_EQ(durationText(c.d), c.want);
}

// Outer spaces are ignored, inner ones are not: " -5s " is read but "2 m" is refused. A bare 0
// needs no unit, while 10 does. Both code points in use for the micro sign, U+00B5 and U+03BC, are
// accepted.
TEST(StepModelDurations, ParseDuration) {
  struct Case {
    std::string text;
    base::Duration want;
    std::string problem;
  };
  const Case cases[] = {
      {"1h30m", 5400s, ""},
      {"   ", 0s, ""},
      {"0", 0s, ""},
      {" -5s ", -5s, ""},
      {"1.5h", 90min, ""},
      {"3\u00b5s", 3us, ""},
      {"3\u03bcs", 3us, ""},
      {"2 m", 0s, "\"2 m\" is not a duration such as 500ms or 10s"},
      {"10", 0s, "\"10\" is not a duration such as 500ms or 10s"},
      {"5 sec", 0s, "\"5 sec\" is not a duration such as 500ms or 10s"},
  };
  for (const auto& c : cases) {
    std::vector<testrun::Problem> problems;
    EXPECT_EQ(parseDuration(c.text, "setup[1].timeout", problems), c.want) << c.text;
    // An empty problem in the table means the text must parse without any report, which tells a
    // true zero such as "0" from the zero given for an unreadable text.
    if (c.problem.empty()) {
      EXPECT_TRUE(problems.empty()) << c.text;
    } else {
      ASSERT_EQ(problems.size(), 1u) << c.text;
      EXPECT_EQ(problems[0], (testrun::Problem{"setup[1].timeout", c.problem}));
    }
  }
}

// Key and Path stay empty here; tests that need a selector set it on the result.
domain::TestAssertion assertion(std::string target, std::string op, Value v) {
  domain::TestAssertion a;
  a.Target = std::move(target);
  a.Op = std::move(op);
  a.Value = std::move(v);
  return a;
}

// The smallest step the tests start from: an id, a request reference and the given assertions,
// with no overrides, retry or timeout.
domain::TestStep stepWith(std::vector<domain::TestAssertion> asserts) {
  domain::TestStep s;
  s.ID = "s1";
  s.Request.Ref = "Auth/Login";
  s.Assert = std::move(asserts);
  return s;
}

// Loads a step and dumps it back untouched.
domain::TestStep roundTrip(const domain::TestStep& s) {
  // The empty onChange shows that a model can be loaded with nobody listening for edits.
  auto m = loadStep(nullptr, s);
  std::vector<testrun::Problem> problems;
  auto out = m->dump("steps[0]", problems);
  EXPECT_TRUE(problems.empty());
  return out;
}

// Many of these values could not be rebuilt from their text. Plain 0x1F shows as 31, and reading
// 31 would give an integer node instead of the scalar as the file wrote it. Dumping an untouched
// row therefore has to return the loaded value.
TEST(StepModelRoundTrip, UntouchedValuesComeBackUnchanged) {
  Node mapping = Node::Mapping();
  mapping.Set("z", Node::Int(1));
  mapping.Set("a", seq({Node::Text("x: y")}));
  const Value values[] = {
      std::nullopt,
      Node::Null(),
      Node::Bool(true),
      Node::Bool(false),
      Node::Int(-12),
      Node::Float(2.5),
      Node::Text("word"),
      Node::Text("42"),
      Node::Text(""),
      Node::Text(" lead"),
      Node::Text("\"33a64df5\""),
      Node::Text("'single"),
      seq({Node::Int(1), seq({Node::Text("a"), Node::Bool(false)}), Node::Text("b,c")}),
      seq({mapping, Node::Null()}),
      mapping,
      // Plain scalars as a file gives them keep their exact text.
      Node::Plain("0x1F"),
      Node::Plain("True"),
  };
  for (const auto& v : values) {
    auto s = stepWith({assertion("body", "equals", v)});
    // A body assertion takes a path selector, so this also checks that the path survives the trip
    // through the row's sel.
    s.Assert[0].Path = "$.x";
    EXPECT_EQ(roundTrip(s), s) << valueText(v);
  }
}

// Follows one row through its states. The float 3.0 shows "3", and dumping it untouched gives the
// float. After a real edit the text decides, so "4" gives the integer 4.
TEST(StepModelRoundTrip, EditedRowsReadTheirText) {
  auto m = loadStep(nullptr, stepWith({assertion("status", "equals", Node::Float(3.0)),
                                       assertion("header", "equals",
                                                 Node::Text("\"33a64df5\""))}));
  EXPECT_EQ(m->asserts[0]->value, "3");
  EXPECT_EQ(m->asserts[1]->value, "\"\\\"33a64df5\\\"\"");
  std::vector<testrun::Problem> problems;
  EXPECT_EQ(m->dump("", problems).Assert[0].Value, Node::Float(3.0));
  // Setting the text the row already shows is no edit: the loaded float stays, and the dump is
  // still 3.0 rather than the integer 3.
  m->asserts[0]->setValue("3");
  EXPECT_EQ(m->dump("", problems).Assert[0].Value, Node::Float(3.0));
  m->asserts[0]->setValue("4");
  // The typed quotes are read as quoting and fall away, leaving 33a64df5. The loaded value had
  // quotes among its characters, which is why it showed with a second, escaped pair.
  m->asserts[1]->setValue("\"33a64df5\"");
  auto out = m->dump("", problems);
  EXPECT_EQ(out.Assert[0].Value, Node::Int(4));
  EXPECT_EQ(out.Assert[1].Value, Node::Text("33a64df5"));
  // Typed back to the text it showed, the row reads its text now.
  m->asserts[0]->setValue("3");
  EXPECT_EQ(m->dump("", problems).Assert[0].Value, Node::Int(3));

  // A new row has no loaded value: its text is read.
  auto fresh = std::make_shared<assertModel>();
  fresh->target = "status";
  fresh->op = "equals";
  fresh->value = "3";
  m->asserts.push_back(fresh);
  EXPECT_EQ(m->dump("", problems).Assert[2].Value, Node::Int(3));
}

// The text lists the keys sorted although b was set first. The dump still equals the loaded
// mapping, because the row was not edited.
TEST(StepModelRoundTrip, MappingRowShowsCompactJSON) {
  Node mapping = Node::Mapping();
  mapping.Set("b", Node::Int(1));
  mapping.Set("a", Node::Int(2));
  auto m = loadStep(nullptr, stepWith({assertion("body", "equals", mapping)}));
  EXPECT_EQ(m->asserts[0]->value, "{\"a\":2,\"b\":1}");
  std::vector<testrun::Problem> problems;
  EXPECT_EQ(m->dump("", problems).Assert[0].Value, mapping);
}

// Where a selector ends up depends on the target: the path for body, the key for header, cookie,
// metadata and trailer. For status, time and an unknown target such as latency, a typed selector
// is dropped. Assertions and captures follow the same table, and outer spaces are cut from
// selectors and variable names.
TEST(StepModelDump, Selectors) {
  struct Case {
    std::string target;
    std::string key, path;
  };
  const Case cases[] = {
      {"status", "", ""},  {"time", "", ""},         {"cookie", "sid", ""},
      {"header", "sid", ""}, {"body", "", "sid"},     {"trailer", "sid", ""},
      {"metadata", "sid", ""}, {"latency", "", ""},
  };
  for (const auto& c : cases) {
    auto m = loadStep(nullptr, stepWith({}));
    auto row = std::make_shared<assertModel>();
    row->target = c.target;
    row->op = "equals";
    row->sel = "  sid ";
    row->value = "1";
    m->asserts.push_back(row);
    auto cap = std::make_shared<captureModel>();
    cap->v = " tok ";
    cap->from = c.target;
    cap->sel = " sid";
    m->captures.push_back(cap);
    std::vector<testrun::Problem> problems;
    auto s = m->dump("", problems);
    EXPECT_EQ(s.Assert[0].Key, c.key) << c.target;
    EXPECT_EQ(s.Assert[0].Path, c.path) << c.target;
    EXPECT_EQ(s.Capture[0].Key, c.key) << c.target;
    EXPECT_EQ(s.Capture[0].Path, c.path) << c.target;
    EXPECT_EQ(s.Capture[0].Var, "tok");
  }
}

// exists and notExists take no value, so leftover text in the row is ignored. type takes its text
// as a type name, trimmed and not parsed: "null" gives the text null, where other operators would
// read no value.
TEST(StepModelDump, OperatorsAndExecution) {
  auto m = loadStep(nullptr, stepWith({}));
  auto add = [&](std::string op, std::string value) {
    auto row = std::make_shared<assertModel>();
    row->target = "body";
    row->op = std::move(op);
    row->value = std::move(value);
    m->asserts.push_back(row);
  };
  add("exists", "123");
  add("notExists", "x");
  add("type", " number ");
  add("type", "null");
  m->id = " login ";
  m->name = " Sign in ";
  // With zero retries no retry is written and its delay is not read, so "soon" adds no problem and
  // only the timeout is reported below.
  m->retries = 0;
  m->retryDelay = "soon";
  m->timeout = "5 sec";
  std::vector<testrun::Problem> problems;
  auto s = m->dump("steps[0]", problems);
  EXPECT_FALSE(s.Assert[0].Value);
  EXPECT_FALSE(s.Assert[1].Value);
  EXPECT_EQ(s.Assert[2].Value, Node::Text("number"));
  EXPECT_EQ(s.Assert[3].Value, Node::Text("null"));
  EXPECT_EQ(s.ID, "login");
  EXPECT_EQ(s.Name, "Sign in");
  EXPECT_FALSE(s.Retry);
  EXPECT_EQ(s.Timeout, 0s);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].Where, "steps[0].timeout");

  m->retries = 2;
  m->retryDelay = "1s";
  m->timeout = "2m";
  // dump adds to the vector it is given and does not empty it, so the earlier problem has to be
  // cleared first.
  problems.clear();
  s = m->dump("steps[0]", problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(s.Retry, (domain::TestRetry{2, 1s}));
  EXPECT_EQ(s.Timeout, 2min);
  // With two retries the delay counts, and the same kind of text that passed unnoticed above is
  // now a problem. Its place starts with the prefix handed to this call.
  m->retryDelay = "later";
  s = m->dump("setup[0]", problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].Where, "setup[0].retry");
}

// Type names show without quotes, and a stored value that is no text, such as 200, still shows as
// its plain text. No value shows as an empty field.
TEST(StepModelLoad, TypeValuesShowPlainly) {
  domain::TestStep s = stepWith({assertion("body", "type", Node::Text("number")),
                                 assertion("body", "type", Node::Int(200)),
                                 assertion("body", "type", std::nullopt)});
  auto m = loadStep(nullptr, s);
  EXPECT_EQ(m->asserts[0]->value, "number");
  EXPECT_EQ(m->asserts[1]->value, "200");
  EXPECT_EQ(m->asserts[2]->value, "");
}

// Loading is the reverse of the selector split in dump: sel takes the Path for body and the Key
// for header and cookie. Dumping the result must give the step back whole.
TEST(StepModelLoad, RetryAndSelectorsLoad) {
  domain::TestStep s = stepWith({});
  s.Timeout = 90s;
  s.Retry = domain::TestRetry{3, 500ms};
  s.Assert.push_back(assertion("body", "equals", Node::Int(1)));
  s.Assert.back().Path = "$.id";
  s.Assert.push_back(assertion("header", "contains", Node::Text("json")));
  s.Assert.back().Key = "Content-Type";
  s.Capture.push_back({.Var = "tok", .From = "body", .Path = "$.token"});
  s.Capture.push_back({.Var = "sid", .From = "cookie", .Key = "sid"});
  auto m = loadStep(nullptr, s);
  EXPECT_EQ(m->timeout, "1m30s");
  EXPECT_EQ(m->retries, 3);
  EXPECT_EQ(m->retryDelay, "500ms");
  EXPECT_EQ(m->asserts[0]->sel, "$.id");
  EXPECT_EQ(m->asserts[1]->sel, "Content-Type");
  EXPECT_EQ(m->captures[0]->sel, "$.token");
  EXPECT_EQ(m->captures[1]->sel, "sid");
  EXPECT_FALSE(m->open);
  // Two loads of one step get different keys, so a key names the model and not the stored step.
  EXPECT_NE(m->key, loadStep(nullptr, s)->key);
  EXPECT_EQ(roundTrip(s), s);
}

// Variables are a map and so load sorted by name, a before b. Headers are a list and keep their
// order, X-B first, and the spaces in " a " are part of the value and must survive.
TEST(StepModelOverrides, LoadAndDump) {
  domain::TestStep s = stepWith({});
  s.With = domain::TestStepOverrides{
      .Variables = {{"b", "2"}, {"a", "1"}},
      .Headers = {{"X-B", "b"}, {"X-A", " a "}},
      .Query = {{"q", "1"}},
      .Body = "{\"k\": 1}\n",
  };
  auto m = loadStep(nullptr, s);
  // The overrides section starts out shown when the step carries any.
  EXPECT_TRUE(m->showOverrides);
  auto vars = ui::container::DumpKV(*m->vars);
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0].Key, "a");
  EXPECT_EQ(vars[1].Key, "b");
  EXPECT_EQ(ui::container::DumpKV(*m->headers)[0].Key, "X-B");
  EXPECT_EQ(roundTrip(s), s);

  // Disabled rows and rows without a key drop; the later of two variable rows wins.
  ui::container::LoadKV(*m->vars, {{.Key = "a", .Value = "1", .Enable = true},
                   {.Key = "a", .Value = "2", .Enable = true},
                   {.Key = "c", .Value = "3", .Enable = false},
                   {.Key = "", .Value = "4", .Enable = true}});
  ui::container::LoadKV(*m->headers, {{.Key = "", .Value = "v", .Enable = true}});
  ui::container::LoadKV(*m->query, {});
  std::vector<testrun::Problem> problems;
  auto out = m->dump("", problems);
  ASSERT_TRUE(out.With);
  EXPECT_EQ(out.With->Variables, (std::map<std::string, std::string>{{"a", "2"}}));
  EXPECT_TRUE(out.With->Headers.empty());

  // Once no table yields a row and the body is empty, the overrides vanish from the dump
  // altogether. The headers table still holds its row without a key here, and that does not count.
  ui::container::LoadKV(*m->vars, {});
  m->body->SetText("");
  EXPECT_FALSE(m->dump("", problems).With);
  // The body is not trimmed: two spaces are content and bring the overrides back.
  m->body->SetText("  ");
  EXPECT_EQ(m->dump("", problems).With->Body, "  ");

}

// Tables and body editor exist even without overrides, so they can be used without a null check
// after loadStep.
TEST(StepModelOverrides, NoOverridesLoadEmpty) {
  auto m = loadStep(nullptr, stepWith({}));
  EXPECT_FALSE(m->showOverrides);
  EXPECT_TRUE(m->vars->Rows.empty());
  EXPECT_EQ(m->body->Bytes(), "");
}

// The first of name, reference and id that is not blank wins, with "New step" as the last resort.
// Blankness is tested on the trimmed name, but the name is returned as typed, spaces included.
TEST(StepModelNames, DisplayName) {
  struct Case {
    std::string name, ref, id, want;
  };
  const Case cases[] = {
      {" Login ", "Auth/Login", "s", " Login "},
      {"  ", "Auth/Login", "s", "Auth/Login"},
      {"", "", "s", "s"},
      {" ", "", "", "New step"},
  };
  for (const auto& c : cases) {
    // Built without loadStep, this model has null tables and a null body, so displayName and the
    // destructor must cope with that.
    stepModel m;
    m.name = c.name;
    m.request.Ref = c.ref;
    m.id = c.id;
    EXPECT_EQ(m.displayName(), c.want);
  }
}

// ASCII letters are lowered, digits kept, and each run of other characters becomes one dash, with
// none at either end. Accented letters are not transliterated: "Éclair 2" gives "clair-2". A name
// without usable characters gives an empty slug.
TEST(StepModelNames, Slug) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"  Sign in — step 2 ", "sign-in-step-2"},
      {"Get user #1", "get-user-1"},
      {"  Create Order!", "create-order"},
      {"Orders 2.1 API", "orders-2-1-api"},
      {"Éclair 2", "clair-2"},
      {"!!!", ""},
      {"ÀB", "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(slug(c.in), c.want) << c.in;
}

// A taken slug gets the first free suffix, counting from 2, and an empty slug falls back to step.
// With step and step-2 in use the next is step-3.
TEST(StepModelNames, UniqueStepID) {
  struct Case {
    std::string name;
    std::set<std::string> used;
    std::string want;
  };
  const Case cases[] = {
      {"Sign in", {"sign-in"}, "sign-in-2"},
      {"", {"step", "step-2"}, "step-3"},
      {"Login", {"login", "login-2"}, "login-3"},
      {"!!!", {}, "step"},
      {"Login", {}, "login"},
  };
  for (const auto& c : cases) EXPECT_EQ(uniqueStepID(c.name, c.used), c.want) << c.name;
}

// The whole id must match: a letter after the digits, a second number or a missing number makes it
// an id that must be left alone.
TEST(StepModelNames, GenericPattern) {
  for (std::string id : {"step", "step-7", "step-12"}) EXPECT_TRUE(isGenericStepID(id)) << id;
  for (std::string id : {"steps", "step-07x", "step-", "step-a", "mystep", "step-1-2", ""}) {
    EXPECT_FALSE(isGenericStepID(id)) << id;
  }
}

// The weak pointers do not keep the editors alive, so an expired one proves that nothing else held
// on to it after its model went out of scope, here without a call to close.
TEST(StepModelLifetime, DroppingModelsClosesTheirEditors) {
  std::vector<std::weak_ptr<zelk::ui::Editor>> editors;
  for (int i = 0; i < 1000; ++i) {
    auto m = loadStep(nullptr, stepWith({assertion("status", "equals", Node::Int(200))}));
    editors.push_back(m->body);
  }
  for (const auto& e : editors) EXPECT_TRUE(e.expired());
}

}  // namespace
}  // namespace tavlen::testcase
