/*
 * Turns a stored test step into a model of editable text fields and back. loadStep fills the
 * fields through valueText and durationText, and stepModel::dump reads them through parseValue and
 * parseDuration, adding unreadable durations to a list of problems instead of stopping. Text and
 * value are meant to mirror each other: a string that would read as another type is shown in
 * quotes, and an assertion value left untouched is written back from the stored node rather than
 * from its text. The functions at the end make step IDs from names.
 */
#include "ui/container/testcase/step_model.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "base/encoding.hpp"
#include "base/format.hpp"
#include "base/json_text.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "base/unicode.hpp"
#include "internal/domain/key_value.hpp"
#include "internal/testrun/assertions.hpp"
#include "ui/container/kv_table.hpp"
#include "zelk/highlight/highlighter.hpp"

namespace tavlen::testcase {
namespace {

using base::yaml::Node;
using Kind = testrun::PlainValue::Kind;

// A fixed ASCII set, so the answer does not depend on the locale.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The reading of one scalar node: a Text scalar is always text.
testrun::PlainValue resolve(const Node& n) {
  // A default PlainValue has to mean Kind::Text. It carries no string, so callers take the text
  // from the node.
  if (n.style() == Node::Style::Text) return testrun::PlainValue{};
  return testrun::ResolvePlain(n.scalar());
}

// Plain scalars that read as text become Text scalars and nulls Null nodes, so that a value read
// from typed YAML compares equal to the same value built in code.
Node canonical(const Node& n) {
  switch (n.type()) {
    case Node::Type::Null:
      return Node::Null();
    case Node::Type::Scalar: {
      // The style decides before the content does: a quoted "200" stays text, while a plain 200
      // goes on to be resolved and becomes an integer.
      if (n.style() == Node::Style::Text) return Node::Text(n.scalar());
      auto v = testrun::ResolvePlain(n.scalar());
      switch (v.kind) {
        case Kind::Null:
          return Node::Null();
        case Kind::Bool:
          return Node::Bool(v.flag);
        case Kind::Int:
          return Node::Int(v.integer);
        case Kind::Float:
          return Node::Float(v.number);
        case Kind::Text:
          return Node::Text(n.scalar());
      }
      return Node::Text(n.scalar());
    }
    case Node::Type::Sequence: {
      Node out = Node::Sequence();
      for (const auto& item : n.items()) out.Append(canonical(item));
      return out;
    }
    case Node::Type::Mapping: {
      Node out = Node::Mapping();
      for (const auto& [k, v] : n.members()) out.Set(k, canonical(v));
      return out;
    }
  }
  return Node::Null();
}

bool isDecimalInteger(std::string_view s) {
  // Drops one sign at most, so "-5" passes while "-", "--5" and an empty text do not.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Floats never use an exponent in the fields: 0.00000025, 1000000000000000000000.
std::string floatText(double d) {
  // These spellings are ones that the float reader in parseValue takes, so the special values can
  // be read back from the field.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  // A whole float loses its point: 2.0 gives "2", which reads back as an integer. For untouched
  // rows dump avoids this by reusing the loaded node.
  return base::FormatFloat(d, 'f', -1);
}

// A float as a JSON encoder writes it: the shortest form, with an exponent only for very small or
// very large magnitudes.
std::string jsonFloat(double d) {
  double a = std::fabs(d);
  // Zero is excluded by name, since it would otherwise count as very small and get an exponent.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    std::string s = base::FormatFloat(d, 'e', -1);
    // e-07 → e-7, as JSON encoders write it.
    auto e = s.find('e');
    // The bound makes sure that index e + 2 exists. 0.00000025 comes as 2.5e-07 and leaves as
    // 2.5e-7; an exponent such as e-10 has no leading zero and stays.
    if (e != std::string::npos && e + 3 < s.size() + 1 && s[e + 1] == '-' && s[e + 2] == '0') {
      s.erase(e + 2, 1);
    }
    return s;
  }
  return base::FormatFloat(d, 'f', -1);
}

// Compact JSON with <, > and & escaped; false when a value has no JSON form (NaN, infinities).
bool appendJSON(std::string& out, const Node& n) {
  // On false, out may already hold the start of a list or mapping, so the caller has to throw it
  // away.
  switch (n.type()) {
    case Node::Type::Null:
      out += "null";
      return true;
    case Node::Type::Scalar: {
      auto v = resolve(n);
      switch (v.kind) {
        case Kind::Null:
          out += "null";
          return true;
        case Kind::Bool:
          out += v.flag ? "true" : "false";
          return true;
        case Kind::Int:
          out += std::to_string(v.integer);
          return true;
        case Kind::Float:
          if (!std::isfinite(v.number)) return false;
          out += jsonFloat(v.number);
          return true;
        case Kind::Text: {
          std::string s = base::JSONString(n.scalar());
          // Runs after the quoting; done before it, the backslashes added here would be escaped
          // once more.
          for (char c : s) {
            if (c == '<') {
              out += "\\u003c";
            } else if (c == '>') {
              out += "\\u003e";
            } else if (c == '&') {
              out += "\\u0026";
            } else {
              out += c;
            }
          }
          return true;
        }
      }
      return false;
    }
    case Node::Type::Sequence: {
      out += '[';
      bool first = true;
      for (const auto& item : n.items()) {
        if (!first) out += ',';
        first = false;
        if (!appendJSON(out, item)) return false;
      }
      out += ']';
      return true;
    }
    case Node::Type::Mapping: {
      out += '{';
      bool first = true;
      for (const auto& [k, v] : n.members()) {
        if (!first) out += ',';
        first = false;
        // Made a Text node so that keys such as true or 200 come out as quoted strings. Text
        // always has a JSON form, so the result needs no check.
        Node key = Node::Text(k);
        appendJSON(out, key);
        out += ':';
        if (!appendJSON(out, v)) return false;
      }
      out += '}';
      return true;
    }
  }
  return false;
}

// The plain text form of a value: a text as it is, numbers and flags as they read, lists and
// mappings in brackets.
std::string plainText(const Node& n) {
  // For display, not for reading back: a list of 1 and a gives "[1 a]", and a mapping of b to 1
  // and a to x gives "map[a:x b:1]". valueTextOf falls back to it when a mapping has no JSON form.
  switch (n.type()) {
    case Node::Type::Null:
      return "null";
    case Node::Type::Scalar: {
      auto v = resolve(n);
      switch (v.kind) {
        case Kind::Null:
          return "null";
        case Kind::Bool:
          return v.flag ? "true" : "false";
        case Kind::Int:
          return std::to_string(v.integer);
        case Kind::Float:
          return base::FormatFloat(v.number, 'g', -1);
        case Kind::Text:
          return n.scalar();
      }
      return n.scalar();
    }
    case Node::Type::Sequence: {
      std::string out = "[";
      for (size_t i = 0; i < n.items().size(); ++i) {
        if (i) out += ' ';
        out += plainText(n.items()[i]);
      }
      return out + "]";
    }
    case Node::Type::Mapping: {
      std::string out = "map[";
      Node sorted = normalizeKeys(n);
      for (size_t i = 0; i < sorted.members().size(); ++i) {
        if (i) out += ' ';
        out += sorted.members()[i].first + ":" + plainText(sorted.members()[i].second);
      }
      return out + "]";
    }
  }
  return "";
}

// Leaves a text bare only if parseValue would return the very same text. So login stays as it is,
// while the strings true and 200 get quotes, and so does an empty text, since an empty field means
// no value.
std::string textOf(const Node& n) {
  const std::string& s = n.scalar();
  // Quotes at the start and control characters (a value field holds one line) always get quotes,
  // so such texts read the same way whatever follows them.
  bool bare = !s.empty() && !isSpace(s.front()) && !isSpace(s.back()) && s[0] != '"' &&
              s[0] != '\'' && s[0] != '[' &&
              std::none_of(s.begin(), s.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
              });
  if (bare) {
    // Tries the text out instead of repeating parseValue's rules, so the two cannot drift apart.
    // The word null comes back as no value and therefore ends up quoted.
    Value back = parseValue(s);
    bare = back && back->IsScalar() && back->style() == Node::Style::Text && back->scalar() == s;
  }
  return bare ? s : base::Quote(s);
}

std::string valueTextOf(const Node& n) {
  switch (n.type()) {
    case Node::Type::Null:
      return "";
    case Node::Type::Scalar: {
      auto v = resolve(n);
      switch (v.kind) {
        case Kind::Null:
          return "";
        case Kind::Bool:
          return v.flag ? "true" : "false";
        case Kind::Int:
          return std::to_string(v.integer);
        case Kind::Float:
          return floatText(v.number);
        case Kind::Text:
          return textOf(n);
      }
      return textOf(n);
    }
    case Node::Type::Sequence: {
      std::string out = "[";
      for (size_t i = 0; i < n.items().size(); ++i) {
        if (i) out += ", ";
        const Node& item = n.items()[i];
        // A comma or bracket is harmless in a text of its own but would split or nest the list.
        // The single item a,b is thus written as ["a,b"]; bare, it would read as two items.
        if (item.IsScalar() && resolve(item).kind == Kind::Text &&
            item.scalar().find_first_of(",[]") != std::string::npos) {
          out += base::Quote(item.scalar());
        } else {
          out += valueTextOf(item);
        }
      }
      return out + "]";
    }
    case Node::Type::Mapping: {
      std::string out;
      // Keys are sorted first, so equal mappings give equal text whatever their order. If a value
      // such as NaN stops the JSON, the partial output is dropped for the plain form.
      if (appendJSON(out, normalizeKeys(n))) return out;
      return plainText(n);
    }
  }
  return "";
}

std::string trimmed(std::string_view s) { return std::string(base::TrimSpace(s)); }

// The domain's rows for the key/value tables: key, value and enabled.
std::vector<domain::KeyValue> rowsOf(const std::vector<domain::TestKeyValue>& kvs) {
  std::vector<domain::KeyValue> rows;
  rows.reserve(kvs.size());
  // Stored rows have no enabled flag. Disabled ones are left out when saving, so whatever was
  // stored counts as enabled.
  for (const auto& kv : kvs) rows.push_back({.Key = kv.Key, .Value = kv.Value, .Enable = true});
  return rows;
}

// Enabled rows with a key, untrimmed.
std::vector<domain::TestKeyValue> enabledRows(const zelk::ui::TablePtr& t) {
  std::vector<domain::TestKeyValue> out;
  // A missing table counts as one without rows.
  if (!t) return out;
  for (const auto& kv : ui::container::DumpKV(*t)) {
    if (kv.Enable && !kv.Key.empty()) out.push_back({kv.Key, kv.Value});
  }
  return out;
}

}  // namespace

// A real change drops the link to the stored value for good: after typing 201 and then 200 again,
// dump parses the text. Setting the same text keeps the link. The comparison comes first because
// text is moved away afterwards.
void assertModel::setValue(std::string text) {
  if (text != value) hasLoaded = false;
  value = std::move(text);
}

stepModel::~stepModel() { close(); }

// May be called more than once, as the destructor calls it again; the reset makes later calls do
// nothing. dump finds no body afterwards, so a step has to be dumped before it is closed.
void stepModel::close() {
  if (body) {
    body->Close();
    body.reset();
  }
}

// Zero and the empty field stand for each other here and in parseDuration, so an unset duration
// stays unset.
std::string durationText(base::Duration d) {
  if (d.count() == 0) return "";
  return base::FormatDuration(d);
}

// A text such as 5x adds a problem under where and yields zero, the same as an empty field. Only
// the problems list tells the two apart.
base::Duration parseDuration(std::string_view text, std::string_view where,
                             std::vector<testrun::Problem>& problems) {
  std::string t = trimmed(text);
  if (t.empty()) return base::Duration{0};
  if (auto d = base::ParseDuration(t)) return *d;
  problems.push_back({std::string(where),
                      base::Sprintf("%s is not a duration such as 500ms or 10s", base::Quote(t))});
  return base::Duration{0};
}

Value parseValue(std::string_view text) {
  std::string t = trimmed(text);
  // An empty field and the word null both mean that there is no value; the string null has to be
  // typed in quotes.
  if (t.empty() || t == "null") return std::nullopt;
  if (t == "true") return Node::Bool(true);
  if (t == "false") return Node::Bool(false);
  // Only lists and quoted texts go to the YAML reader. Input it refuses, such as an unclosed [200,
  // is kept as text exactly as typed.
  if (t[0] == '[' || t[0] == '"' || t[0] == '\'') {
    if (auto n = base::yaml::Parse(t)) return canonical(*n);
    return Node::Text(std::string(text));
  }
  // Whole numbers are tried before floats so that 200 stays an integer. Digits that ParseInt
  // refuses, for instance because there are too many, fall through to the float reader.
  if (isDecimalInteger(t)) {
    if (auto i = base::ParseInt(t)) return Node::Int(*i);
  }
  // Go's float reader, which also takes hexadecimal mantissas, infinities and NaN.
  if (auto f = base::ParseFloat(t)) return Node::Float(*f);
  // The checks used the trimmed copy, but the text is returned with its outer blanks, so they are
  // not lost from a string value.
  return Node::Text(std::string(text));
}

std::string valueText(const Value& v) {
  if (!v) return "";
  return valueTextOf(*v);
}

// Sorts mapping keys at every depth, also inside lists, and leaves the order of list items alone.
Node normalizeKeys(const Node& v) {
  switch (v.type()) {
    case Node::Type::Sequence: {
      Node out = Node::Sequence();
      for (const auto& item : v.items()) out.Append(normalizeKeys(item));
      return out;
    }
    case Node::Type::Mapping: {
      std::vector<std::pair<std::string, Node>> members;
      for (const auto& [k, m] : v.members()) members.emplace_back(k, normalizeKeys(m));
      // Compares keys byte by byte. Being stable, it keeps members with equal keys in their given
      // order.
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      Node out = Node::Mapping();
      out.members() = std::move(members);
      return out;
    }
    default:
      return v;
  }
}

selectorKind selectorFor(std::string_view target) {
  // An unknown target counts as having no selector. Otherwise body gives a path and header a key,
  // and dump uses this answer to choose the field it fills.
  switch (testrun::TargetSelector(target).value_or(testrun::Selector::None)) {
    case testrun::Selector::Key:
      return selectorKind::key;
    case testrun::Selector::Path:
      return selectorKind::path;
    case testrun::Selector::None:
      break;
  }
  return selectorKind::none;
}

std::shared_ptr<assertModel> loadAssertion(const domain::TestAssertion& a) {
  auto row = std::make_shared<assertModel>();
  row->key = base::NewUUID();
  row->target = a.Target;
  row->op = a.Op;
  row->sel = a.Target == "body" ? a.Path : a.Key;
  // The value of this operator is a type name and is shown without quotes. The text null would
  // otherwise appear as "null" in quotes and match no type name.
  if (a.Op == "type") {
    row->value = a.Value ? plainText(*a.Value) : "";
    if (a.Value && a.Value->IsScalar() && a.Value->style() == Node::Style::Text) {
      row->value = a.Value->scalar();
    }
  } else {
    row->value = valueText(a.Value);
  }
  // These three fields belong together: dump writes the loaded node back as long as the field
  // still holds the shown text. The node is a copy, so the row does not depend on the step it came
  // from.
  row->loaded = a.Value ? Value(domain::cloneValue(*a.Value)) : std::nullopt;
  row->shown = row->value;
  row->hasLoaded = true;
  return row;
}

stepPtr loadStep(std::function<void()> onChange, const domain::TestStep& step) {
  auto m = std::make_shared<stepModel>();
  // Made anew at each load and not written by dump. It identifies the step's widgets, while the
  // stored ID may be edited.
  m->key = base::NewUUID();
  m->id = step.ID;
  m->name = step.Name;
  m->request = step.Request;
  m->timeout = durationText(step.Timeout);
  m->continueOnFailure = step.ContinueOnFailure;
  m->disabled = step.Disabled;
  if (step.Retry) {
    m->retries = step.Retry->Count;
    m->retryDelay = durationText(step.Retry->Delay);
  }
  for (const auto& a : step.Assert) m->asserts.push_back(loadAssertion(a));
  for (const auto& c : step.Capture) {
    auto row = std::make_shared<captureModel>();
    row->key = base::NewUUID();
    row->v = c.Var;
    row->from = c.From;
    row->sel = c.From == "body" ? c.Path : c.Key;
    m->captures.push_back(std::move(row));
  }
  m->vars = ui::container::NewKVTable("vars", onChange);
  m->headers = ui::container::NewKVTable("headers", onChange);
  m->query = ui::container::NewKVTable("query", onChange);
  std::string body;
  if (step.With) {
    std::vector<domain::KeyValue> vars;
    // The stored map is already in byte order of its keys.
    for (const auto& [k, v] : step.With->Variables) {
      vars.push_back({.Key = k, .Value = v, .Enable = true});
    }
    ui::container::LoadKV(*m->vars, vars);
    ui::container::LoadKV(*m->headers, rowsOf(step.With->Headers));
    ui::container::LoadKV(*m->query, rowsOf(step.With->Query));
    body = step.With->Body;
    // Overrides start unfolded if the file holds at least one; a With block that is empty
    // throughout leaves them folded.
    m->showOverrides = !step.With->Variables.empty() || !step.With->Headers.empty() ||
                       !step.With->Query.empty() || !body.empty();
  }
  // Created even for an empty body, so there is an editor to type into.
  m->body = zelk::ui::NewEditor(body, zelk::highlight::NewJSON(), {zelk::ui::WithSoftWrap(true)});
  return m;
}

// Builds the stored form without changing the model. It does not stop at bad input, so one call
// gathers the problems of all durations it reads; prefix names the step, and a bad timeout is
// filed under the prefix plus ".timeout".
domain::TestStep stepModel::dump(std::string_view prefix,
                                 std::vector<testrun::Problem>& problems) const {
  domain::TestStep s;
  s.ID = trimmed(id);
  s.Name = trimmed(name);
  s.Request = request;
  s.ContinueOnFailure = continueOnFailure;
  s.Disabled = disabled;
  s.Timeout = parseDuration(timeout, std::string(prefix) + ".timeout", problems);
  // Without retries the interval is not even parsed, so a bad text in the hidden field raises no
  // problem.
  if (retries > 0) {
    s.Retry = domain::TestRetry{
        .Count = retries,
        .Delay = parseDuration(retryDelay, std::string(prefix) + ".retry", problems)};
  }
  for (const auto& row : asserts) {
    domain::TestAssertion a;
    a.Target = row->target;
    a.Op = row->op;
    // Parsing the shown text could change the type: a stored 2.0 shows as 2, and a mapping shows
    // as JSON that parseValue returns as plain text. The stored node is therefore copied while the
    // text is unchanged.
    if (row->hasLoaded && row->value == row->shown) {
      a.Value = row->loaded ? Value(domain::cloneValue(*row->loaded)) : std::nullopt;
    } else {
      a.Value = parseValue(row->value);
    }
    // The current target decides where the selector goes. For a target without one, text left in
    // the row is not stored.
    switch (selectorFor(row->target)) {
      case selectorKind::path:
        a.Path = trimmed(row->sel);
        break;
      case selectorKind::key:
        a.Key = trimmed(row->sel);
        break;
      case selectorKind::none:
        break;
    }
    // Has to come after the value was read, because it replaces it. A type name is always written
    // as text; parsed like other values, null would vanish.
    if (row->op == "type") {
      a.Value = Node::Text(trimmed(row->value));
    } else if (row->op == "exists" || row->op == "notExists") {
      // These operators take no value, so text still standing in the row is not stored.
      a.Value.reset();
    }
    s.Assert.push_back(std::move(a));
  }
  for (const auto& row : captures) {
    domain::TestCapture c;
    c.Var = trimmed(row->v);
    c.From = row->from;
    switch (selectorFor(row->from)) {
      case selectorKind::path:
        c.Path = trimmed(row->sel);
        break;
      case selectorKind::key:
        c.Key = trimmed(row->sel);
        break;
      case selectorKind::none:
        break;
    }
    s.Capture.push_back(std::move(c));
  }
  domain::TestStepOverrides with;
  // Variables form a map, so of two enabled rows with the same key the later one wins. Headers and
  // query are lists and keep both.
  for (auto& kv : enabledRows(vars)) with.Variables[kv.Key] = std::move(kv.Value);
  with.Headers = enabledRows(headers);
  with.Query = enabledRows(query);
  if (body) with.Body = std::string(body->Bytes());
  // A step without overrides gets no With at all, rather than an empty block.
  if (!with.Variables.empty() || !with.Headers.empty() || !with.Query.empty() ||
      !with.Body.empty()) {
    s.With = std::move(with);
  }
  return s;
}

// The first of name, request and ID that is filled in gives the title. Blanks do not count as a
// name, but a real name is returned untrimmed.
std::string stepModel::displayName() const {
  if (!base::TrimSpace(name).empty()) return name;
  if (!request.Ref.empty()) return request.Ref;
  if (!id.empty()) return id;
  return "New step";
}

// Works byte by byte after lowercasing. Each run of other characters becomes one hyphen, with none
// at either end: "Log in (v2)!" gives "log-in-v2". A text without ASCII letters or digits gives an
// empty result, which callers must handle.
std::string slug(std::string_view text) {
  std::string lower = base::unicode::ToLowerString(text);
  std::string out;
  for (char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  if (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

// Numbers start at 2: with login taken the answer is login-2, and with that taken too, login-3.
// The new ID is not added to used, so a caller making several must add each one itself.
std::string uniqueStepID(std::string_view name, const std::set<std::string>& used) {
  std::string base = slug(name);
  if (base.empty()) base = "step";
  if (!used.contains(base)) return base;
  for (int n = 2;; ++n) {
    std::string id = base::Sprintf("%s-%d", base, n);
    if (!used.contains(id)) return id;
  }
}

// Matches step and step-2, the forms uniqueStepID gives when a name yields no slug, but not
// step-2a. A step named "Step" gets such an ID as well.
bool isGenericStepID(std::string_view id) {
  static const re2::RE2 pattern("^step(-\\d+)?$");
  return re2::RE2::FullMatch(id, pattern);
}

}  // namespace tavlen::testcase
