#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"

// A small text-template engine with the meaning of Go's text/template for the subset the code
// snippets use: text and {{ }} actions with "{{-" / "-}}" trimming, field paths from the data and
// "$", if / else if / else / end, range with an index and an element variable, variables,
// pipelines, calls with parentheses, and the functions eq, ne, not, and, or, len and index beside
// those of a function table.
namespace tavlen::codegen {

// A template value: nothing, a flag, an integer, a text, a list or a record of named fields.
class Value {
 public:
  using List = std::vector<Value>;
  // Fields in their declared order.
  using Record = std::vector<std::pair<std::string, Value>>;

  Value() = default;
  Value(bool b) : v_(b) {}
  Value(int64_t i) : v_(i) {}
  Value(int i) : v_(static_cast<int64_t>(i)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(List l) : v_(std::make_shared<const List>(std::move(l))) {}
  Value(Record r) : v_(std::make_shared<const Record>(std::move(r))) {}

  bool IsNil() const { return std::holds_alternative<std::monostate>(v_); }
  const bool* Bool() const { return std::get_if<bool>(&v_); }
  const int64_t* Int() const { return std::get_if<int64_t>(&v_); }
  const std::string* Text() const { return std::get_if<std::string>(&v_); }
  const List* AsList() const {
    auto p = std::get_if<std::shared_ptr<const List>>(&v_);
    return p ? p->get() : nullptr;
  }
  const Record* AsRecord() const {
    auto p = std::get_if<std::shared_ptr<const Record>>(&v_);
    return p ? p->get() : nullptr;
  }
  // The field's value, or null when this is no record or has no such field.
  const Value* Field(std::string_view name) const;
  // "string", "int", "bool", "list", "record" or "nil".
  std::string_view TypeName() const;

  // Go's truth: false, 0, nil, "" and empty lists and records are false.
  bool Truth() const;
  // What an action prints.
  std::string String() const;

 private:
  std::variant<std::monostate, bool, int64_t, std::string, std::shared_ptr<const List>,
               std::shared_ptr<const Record>>
      v_;
};

// A function of the table: its arguments, the piped value last. An error becomes the action's
// execution error.
using Function = std::function<base::Result<Value>(const std::vector<Value>& args)>;
using FuncMap = std::map<std::string, Function, std::less<>>;

struct Node;

// A parsed template. Parse errors read "template: NAME:LINE: what"; execution errors read
// "template: NAME:LINE: executing \"NAME\" at <ACTION>: what".
class Template {
 public:
  static base::Result<Template> Parse(std::string name, std::string_view text, FuncMap funcs);
  base::Result<std::string> Execute(const Value& data) const;

 private:
  Template() = default;
  std::string name_;
  FuncMap funcs_;
  std::shared_ptr<const std::vector<Node>> root_;
};

}  // namespace tavlen::codegen
