#pragma once

// JSONPath queries over decoded JSON values, for extracting values from responses, captures and
// assertions of test runs, and editor previews.
//
// An expression is one expression of a small language in which JSONPath is a kind of operand:
//   paths      $ (the root), @ (the current element), .key, ['key'], [0], .*, [*], ..key, ..*,
//              ..[...], [start:end:step] (negative bounds count from the end), ['a', 'b', 0, 1:3],
//              [?(filter)], [(expression)] (a computed key); a bare name reads as a key of the
//              root ("data.id" is "$.data.id").
//   literals   numbers, 'text', "text" (JSON escapes), `raw text`, true, false, null, [a, b]
//   operators  ! - (prefix), ** * / % + - (+ joins text), < <= > >= == != =~ !~ (RE2 syntax) in,
//              && || ?? (a fallback for a null or missing value), c ? a : b
//   functions  len(v) (code points of a string, size of an array or object),
//              date(text) (RFC 3339 time or YYYY-MM-DD as seconds since 1970)
//   objects    {"name": $.user.name, "n": len($.items)}; a key using placeholders #0, #1, ... (#:
//              all of them, joined by spaces) takes a path as its value and adds one member per
//              match, the placeholders holding the keys and indexes that the path's wildcards,
//              filters, slices and unions went through ({#0: $.users[*].name}); a descent ".."
//              contributes the location below its start, as in ["a"][0].
//
// A path made only of keys and indexes names one value and fails when it is missing ("unknown
// key b", "index -1 out of bounds"); a path with a wildcard, descent, filter, slice or union gives
// the list of its matches, possibly empty, and skips what is missing. Numbers are doubles.

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "internal/jsonpath/decode.hpp"

namespace tavlen::jsonpath {

namespace detail {
class Expr;
}

// A compiled expression. Immutable: one Path may be evaluated many times, from several threads.
class Path {
 public:
  // The value the expression gives on the document; evaluation errors are returned as they are.
  base::Result<nlohmann::json> Evaluate(const Document& document) const;
  // The same on a value built by the caller (converted first; integers keep their type).
  base::Result<nlohmann::json> Evaluate(const nlohmann::json& document) const;
  const std::string& Text() const { return text_; }

 private:
  friend base::Result<Path> Compile(std::string_view expression);
  Path(std::shared_ptr<const detail::Expr> expr, std::string text)
      : expr_(std::move(expr)), text_(std::move(text)) {}
  std::shared_ptr<const detail::Expr> expr_;
  std::string text_;
};

base::Result<Path> Compile(std::string_view expression);

// Compiles the expression (before the text is decoded, so a bad expression is reported first),
// decodes the text and evaluates. A null result is no value and no error.
base::Result<std::optional<nlohmann::json>> Get(std::string_view json_text,
                                                std::string_view expression);

// Compiles and evaluates on an already decoded value. Only compile errors are errors; a failed
// evaluation is not found (nullopt). A null result is found.
base::Result<std::optional<nlohmann::json>> Query(const nlohmann::json& value,
                                                  std::string_view expression);
base::Result<std::optional<nlohmann::json>> Query(const Document& document,
                                                  std::string_view expression);

// The compile error of the expression, or Ok.
base::Status Valid(std::string_view expression);

}  // namespace tavlen::jsonpath
