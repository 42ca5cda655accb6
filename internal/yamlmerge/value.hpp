#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "base/yaml.hpp"

namespace tavlen::yamlmerge {

// One value of a document. Plain scalars are typed by the YAML 1.2 core schema, so the integer
// 1, the text "1" and the float 1.0 are three different values. `missing` is a document, key or
// item that a version lacks; a slot stands where a conflict is to be filled in. A scalar read
// from a document keeps its node, so a kept value is written back as it was read.
struct Value {
  enum class Kind { Missing, Null, Text, Int, Float, Bool, Map, List, Slot };

  Kind kind = Kind::Missing;
  // Text: the text. Int: the exact value in decimal, or for a hexadecimal or octal integer
  // beyond 64 bits "0x"/"0o" and its digits, so that no integer is rounded.
  std::string text;
  int64_t integer = 0;  // Int: the value when it fits in 64 bits
  double number = 0;
  bool flag = false;
  std::vector<std::pair<std::string, Value>> map;  // keys by their printed text, in order
  std::vector<Value> list;
  int slot = -1;
  std::optional<base::yaml::Node> read;  // the scalar as read; none for values made in code

  static Value Missing() { return Value{}; }
  static Value Null() { return Of(Kind::Null); }
  static Value Text(std::string s);
  static Value Int(int64_t v);
  static Value Float(double v);
  static Value Bool(bool v);
  static Value Map() { return Of(Kind::Map); }
  static Value List() { return Of(Kind::List); }
  static Value Slot(int index);

  bool IsMap() const { return kind == Kind::Map; }
  bool IsList() const { return kind == Kind::List; }

 private:
  static Value Of(Kind k) {
    Value v;
    v.kind = k;
    return v;
  }
};

// Deep equality: same kind and value (and, for scalars read from files, the same text); maps with
// the same keys in the same order.
bool equal(const Value& a, const Value& b);
bool IsMissing(const Value& v);
// The value of the key in a map, or missing.
const Value& get(const Value& map, std::string_view key);

// The tree of a parsed node; plain scalars typed by the core schema.
Value FromNode(const base::yaml::Node& node);
// The node the writer emits: a scalar as it was read, else texts that would read as another type
// quoted. Missing members and items are left out.
base::yaml::Node ToNode(const Value& v);
// A scalar's printed form (42, 2.5, 1.0, true, the text itself).
std::string Printed(const Value& v);

}  // namespace tavlen::yamlmerge
