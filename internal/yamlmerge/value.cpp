/*
 * Turns parsed YAML nodes into trees of typed values, compares those trees, and turns them back
 * into nodes or text. FromNode walks a node tree, types plain scalars through TypePlain and keeps
 * the scalar's node in read. ToNode hands that node back before it looks at any typed field, so
 * typed fields decide the output only for values made in code. For integers, text carries the full
 * value that equal, ToNode and Printed use.
 */
#include "internal/yamlmerge/value.hpp"

#include <cmath>
#include <limits>

#include "base/format.hpp"
#include "base/strconv.hpp"

namespace tavlen::yamlmerge {
namespace {

// False for empty input, so a lone sign is not taken for an integer. A character that is no
// hexadecimal digit becomes 99 and fails for every base used here; the letter a becomes 10 and
// passes only for base 16.
bool AllDigits(std::string_view s, int base) {
  if (s.empty()) return false;
  for (char c : s) {
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : 99;
    if (d >= base) return false;
  }
  return true;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool CoreFloat(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t int_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
  size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
    // 5. and .5 both pass, but a lone dot has no digit on either side.
    if (int_digits == 0 && frac_digits == 0) return false;
  } else if (int_digits == 0) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  // Leftover characters refuse the whole scalar: 1.2.3 stops at its second dot with i at 3 of 5.
  return i == s.size();
}

// An integer too wide for 64 bits, kept exactly: decimal digits without leading zeros, or the
// base's prefix and digits (converting would cost time that grows with the square of the size).
Value WideInt(std::string_view sign, std::string_view prefix, std::string_view digits) {
  size_t nonzero = digits.find_first_not_of('0');
  digits = nonzero == std::string_view::npos ? "0" : digits.substr(nonzero);
  // integer stays 0 for every wide value, so code that needs the number must use text.
  Value v = Value::Int(0);
  v.text = std::string(sign == "-" ? "-" : "") + std::string(prefix);
  // Lower case gives two spellings of one wide hexadecimal number the same text.
  for (char c : digits) v.text += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  return v;
}

// A plain scalar as the YAML 1.2 core schema reads it; anything else is text.
Value TypePlain(const std::string& s) {
  if (s == "true" || s == "True" || s == "TRUE") return Value::Bool(true);
  if (s == "false" || s == "False" || s == "FALSE") return Value::Bool(false);
  // Other spellings, such as yes or tRUE, end as text. The empty scalar returns here, so s[0]
  // exists further down.
  if (s == "null" || s == "Null" || s == "NULL" || s == "~" || s.empty()) return Value::Null();
  std::string_view body = s;
  std::string_view sign;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    sign = body.substr(0, 1);
    body.remove_prefix(1);
  }
  if (AllDigits(body, 10)) {
    // The digits are already checked, so a refusal is taken to mean too wide: 9223372036854775808,
    // one above the int64_t maximum, goes to WideInt.
    if (auto n = base::ParseInt(s, 10, 64)) return Value::Int(*n);
    return WideInt(sign, "", body);
  }
  // Tested on s, not body: a sign before the prefix, as in -0x10, leaves the scalar text.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'x')) {
    int base = s[1] == 'o' ? 8 : 16;
    std::string_view digits = std::string_view(s).substr(2);
    if (AllDigits(digits, base)) {
      if (auto n = base::ParseInt(digits, base, 64)) return Value::Int(*n);
      return WideInt("", s[1] == 'o' ? "0o" : "0x", digits);
    }
  }
  std::string_view inf = body;
  if (inf == ".inf" || inf == ".Inf" || inf == ".INF") {
    double v = std::numeric_limits<double>::infinity();
    return Value::Float(s[0] == '-' ? -v : v);
  }
  // The sign counts here too, so -.nan is text, whereas the infinity test above ignores it and
  // applies it afterwards.
  if (s == ".nan" || s == ".NaN" || s == ".NAN") {
    return Value::Float(std::numeric_limits<double>::quiet_NaN());
  }
  if (CoreFloat(s)) {
    if (auto f = base::ParseFloat(s)) return Value::Float(*f);
  }
  return Value::Text(s);
}

}  // namespace

Value Value::Text(std::string s) {
  Value v = Of(Kind::Text);
  v.text = std::move(s);
  return v;
}
Value Value::Int(int64_t i) {
  Value v = Of(Kind::Int);
  v.integer = i;
  v.text = std::to_string(i);
  return v;
}
Value Value::Float(double d) {
  Value v = Of(Kind::Float);
  v.number = d;
  return v;
}
Value Value::Bool(bool b) {
  Value v = Of(Kind::Bool);
  v.flag = b;
  return v;
}
Value Value::Slot(int index) {
  Value v = Of(Kind::Slot);
  v.slot = index;
  return v;
}

bool equal(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  // Scalars read from files must also read the same text: 007 and 7 are one integer, yet a
  // field the program reads as text holds two values, and an edit from one to the other is
  // an edit.
  if (a.read && b.read && a.kind != Value::Kind::Null && a.read->scalar() != b.read->scalar()) {
    return false;
  }
  // Nulls skip the check above, so ~ and null are equal. When only one side was read, the typed
  // value decides: Int(7) made in code equals a read 007, since both have the text 7.
  switch (a.kind) {
    case Value::Kind::Missing:
    case Value::Kind::Null:
      return true;
    case Value::Kind::Text:
      return a.text == b.text;
    case Value::Kind::Int:
      // Comparing integer instead would make all integers beyond 64 bits equal, as each holds 0
      // there.
      return a.text == b.text;
    // NaN is the same value as NaN here, or an untouched .nan would conflict with itself.
    case Value::Kind::Float:
      return a.number == b.number || (std::isnan(a.number) && std::isnan(b.number));
    case Value::Kind::Bool:
      return a.flag == b.flag;
    case Value::Kind::Slot:
      return a.slot == b.slot;
    case Value::Kind::Map:
      // Equal sizes also keep b.map[i] in range below.
      if (a.map.size() != b.map.size()) return false;
      for (size_t i = 0; i < a.map.size(); ++i) {
        if (a.map[i].first != b.map[i].first || !equal(a.map[i].second, b.map[i].second)) {
          return false;
        }
      }
      return true;
    case Value::Kind::List:
      if (a.list.size() != b.list.size()) return false;
      for (size_t i = 0; i < a.list.size(); ++i) {
        if (!equal(a.list[i], b.list[i])) return false;
      }
      return true;
  }
  return false;
}

bool IsMissing(const Value& v) { return v.kind == Value::Kind::Missing; }

// The result is a reference into map, or to one shared missing value, so it must not outlive map.
// A value that is no map also gives missing, which lets lookups be chained without checks. The
// first of duplicate keys wins.
const Value& get(const Value& map, std::string_view key) {
  static const Value missing;
  if (!map.IsMap()) return missing;
  for (const auto& [k, v] : map.map) {
    if (k == key) return v;
  }
  return missing;
}

Value FromNode(const base::yaml::Node& node) {
  using base::yaml::Node;
  switch (node.type()) {
    case Node::Type::Null: {
      Value v = Value::Null();
      v.read = node;
      return v;
    }
    case Node::Type::Scalar: {
      // A scalar of Text style skips typing, so its 1 or true stays text.
      Value v = node.style() == Node::Style::Text ? Value::Text(node.scalar())
                                                  : TypePlain(node.scalar());
      v.read = node;
      return v;
    }
    case Node::Type::Sequence: {
      Value v = Value::List();
      for (const Node& item : node.items()) v.list.push_back(FromNode(item));
      return v;
    }
    case Node::Type::Mapping: {
      Value v = Value::Map();
      for (const auto& [k, item] : node.members()) v.map.emplace_back(k, FromNode(item));
      return v;
    }
  }
  return Value::Null();
}

base::yaml::Node ToNode(const Value& v) {
  using base::yaml::Node;
  // The kept node wins over the typed fields. Code that changes a value that was read must also
  // reset read, or the old scalar is written.
  if (v.read) return *v.read;
  switch (v.kind) {
    case Value::Kind::Text:
      return Node::Text(v.text);
    case Value::Kind::Int:
      return Node::Plain(v.text);
    case Value::Kind::Float:
      return Node::Float(v.number);
    case Value::Kind::Bool:
      return Node::Bool(v.flag);
    case Value::Kind::Map: {
      Node n = Node::Mapping();
      for (const auto& [k, item] : v.map) {
        if (!IsMissing(item)) n.members().emplace_back(k, ToNode(item));
      }
      return n;
    }
    case Value::Kind::List: {
      Node n = Node::Sequence();
      for (const Value& item : v.list) {
        if (!IsMissing(item)) n.Append(ToNode(item));
      }
      return n;
    }
    // Missing is dropped only inside a map or list; at the root it becomes null, as does a slot
    // not yet filled.
    case Value::Kind::Missing:
    case Value::Kind::Null:
    case Value::Kind::Slot:
      return Node::Null();
  }
  return Node::Null();
}

// Scalars print from their typed value, so a read 007 prints as 7, yet inside a map or list it
// goes through ToNode and keeps its node. Kinds can share a form: the text null and a null print
// alike.
std::string Printed(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Text:
      return v.text;
    case Value::Kind::Int:
      return v.text;
    case Value::Kind::Float:
      // As the writer puts it: 1.0 stays apart from the integer 1.
      return base::yaml::Node::Float(v.number).scalar();
    case Value::Kind::Bool:
      return v.flag ? "true" : "false";
    case Value::Kind::Null:
      return "null";
    case Value::Kind::Slot:
      return base::Sprintf("slot %d", v.slot);
    case Value::Kind::Missing:
      return "";
    case Value::Kind::Map:
    case Value::Kind::List:
      return base::yaml::Emit(ToNode(v));
  }
  return "";
}

}  // namespace tavlen::yamlmerge
