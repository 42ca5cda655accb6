/*
 * Builds the JSON text of a GraphQL POST from the query and the variables text. RequestBody has
 * ParseVariables check and parse the variables, puts both into one object and prints it.
 * Exceptions of the JSON library are caught here and come back as errors in the Result.
 */
#include "internal/egress/graphql/body.hpp"

#include <nlohmann/json.hpp>

#include "base/format.hpp"

namespace tavlen::egress::graphql {
namespace {

using Json = nlohmann::json;

// Thrown by the parse callback to stop the parser; a type unrelated to Json::exception keeps the
// depth error apart from syntax errors.
struct TooDeep {};

// Called only for values that are neither an object nor null, so the default covers the integer,
// unsigned and floating-point types.
std::string_view TypeName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::array:
      return "an array";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::boolean:
      return "a boolean";
    default:
      return "a number";
  }
}

// nlohmann's messages begin with "[json.exception.parse_error.101] "; the user needs only the rest.
std::string ParserMessage(const std::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with("[json.exception.")) {
    if (size_t end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

base::Result<Json> ParseVariables(std::string_view text) {
  Json parsed;
  try {
    // The parser itself keeps no recursion, but copying, comparing and printing the value do.
    parsed = Json::parse(text, [](int depth, Json::parse_event_t event, Json&) {
      // depth counts the containers already open: the outermost object arrives with 0, so 1000
      // levels pass and the 1001st throws.
      if ((event == Json::parse_event_t::object_start ||
           event == Json::parse_event_t::array_start) &&
          depth >= kMaxVariablesDepth) {
        throw TooDeep{};
      }
      // Returning false would drop the value from the result instead of reporting an error.
      return true;
    });
  } catch (const TooDeep&) {
    return base::Fail(
        base::Errorf("invalid variables JSON: nested deeper than %d levels", kMaxVariablesDepth));
  } catch (const Json::exception& e) {
    return base::Fail(base::Errorf("invalid variables JSON: %w", base::Error(ParserMessage(e))));
  }
  if (!parsed.is_object() && !parsed.is_null()) {
    return base::Fail(base::Errorf(
        "invalid variables JSON: %w",
        base::Error(base::Sprintf("expected a JSON object, got %s", TypeName(parsed)))));
  }
  return parsed;
}

}  // namespace

base::Result<std::string> RequestBody(std::string_view query, std::string_view variables) {
  Json body = Json::object();
  body["query"] = std::string(query);
  if (!variables.empty() && variables != "{}") {
    auto parsed = ParseVariables(variables);
    if (!parsed) return base::Fail(parsed.error());
    body["variables"] = std::move(*parsed);
  }
  try {
    // Bytes that are not UTF-8 go out as U+FFFD rather than failing the send.
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const Json::exception& e) {
    return base::Fail(
        base::Errorf("failed to marshal request body: %w", base::Error(ParserMessage(e))));
  }
}

}  // namespace tavlen::egress::graphql
