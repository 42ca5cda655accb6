/*
 * Compiles expressions and evaluates them against decoded documents. Get, Query and Valid all
 * start with Compile, and an nlohmann value is converted to a Document before it joins the same
 * evaluation. Failures travel as base::Result, and exceptions thrown while parsing, converting or
 * evaluating become errors that quote the expression. Get and Query part ways on a failed
 * evaluation and on a null result.
 */
#include "internal/jsonpath/jsonpath.hpp"

#include <exception>

#include "base/format.hpp"
#include "internal/jsonpath/expr.hpp"
#include "internal/jsonpath/parser.hpp"

namespace tavlen::jsonpath {

// The library throws only on misuse or exhausted memory; either way the caller gets an error.
base::Result<nlohmann::json> Path::Evaluate(const Document& document) const {
  try {
    detail::Budget budget;
    // Values made during evaluation keep their texts and children here, so the arena must outlive
    // v; ToJson builds the returned value before it goes.
    Arena made;
    detail::Scope scope;
    scope.root = &document.root();
    // Outside a filter @ is the root too, so "@.meta.total" reads like "$.meta.total".
    scope.current = &document.root();
    scope.budget = &budget;
    scope.arena = &made;
    auto v = expr_->Evaluate(scope);
    if (!v) return base::Fail(v.error().ToError());
    return ToJson(v->get());
  } catch (const std::exception& e) {
    return base::Fail(base::Sprintf("evaluating %q: %s", text_, e.what()));
  }
}

base::Result<nlohmann::json> Path::Evaluate(const nlohmann::json& document) const {
  Document converted;
  try {
    converted = FromJson(document);
  } catch (const std::exception& e) {
    return base::Fail(base::Sprintf("evaluating %q: %s", text_, e.what()));
  }
  // Outside the try, because the Document overload catches its own exceptions.
  return Evaluate(converted);
}

base::Result<Path> Compile(std::string_view expression) {
  try {
    auto e = detail::Parse(expression);
    if (!e) return base::Fail(std::move(e.error()));
    return Path(std::shared_ptr<const detail::Expr>(std::move(*e)), std::string(expression));
  } catch (const std::exception& e) {
    return base::Fail(base::Sprintf("compiling %q: %s", expression, e.what()));
  }
}

base::Result<std::optional<nlohmann::json>> Get(std::string_view json_text,
                                                std::string_view expression) {
  auto path = Compile(expression);
  if (!path) return base::Fail(std::move(path.error()));
  auto document = Decode(json_text);
  if (!document) return base::Fail(std::move(document.error()));
  auto v = path->Evaluate(*document);
  if (!v) return base::Fail(std::move(v.error()));
  // {"a": null} with "$.a" ends here as nullopt, while QueryOn hands the null back as a value.
  if (v->is_null()) return std::optional<nlohmann::json>();
  return std::optional<nlohmann::json>(std::move(*v));
}

namespace {

// Only compile errors are errors; a failed evaluation is not found.
template <class Doc>
base::Result<std::optional<nlohmann::json>> QueryOn(const Doc& value, std::string_view expression) {
  auto path = Compile(expression);
  if (!path) return base::Fail(std::move(path.error()));
  // Doc picks the overload, so a failed conversion of an nlohmann value also ends as not found.
  auto v = path->Evaluate(value);
  if (!v) return std::optional<nlohmann::json>();
  return std::optional<nlohmann::json>(std::move(*v));
}

}  // namespace

base::Result<std::optional<nlohmann::json>> Query(const nlohmann::json& value,
                                                  std::string_view expression) {
  return QueryOn(value, expression);
}

base::Result<std::optional<nlohmann::json>> Query(const Document& value,
                                                  std::string_view expression) {
  return QueryOn(value, expression);
}

base::Status Valid(std::string_view expression) {
  auto path = Compile(expression);
  if (!path) return base::Fail(std::move(path.error()));
  return base::Ok();
}

}  // namespace tavlen::jsonpath
