// Feeds random expressions and documents to the JSONPath engine. Input: the expression up to the
// first newline, the JSON text after it. Besides crashes, leaks and undefined behaviour, it checks
// that the entry points agree with each other.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "internal/jsonpath/decode.hpp"
#include "internal/jsonpath/jsonpath.hpp"

namespace {

using nlohmann::json;
using namespace tavlen::jsonpath;

const Document& Sample() {
  static const Document sample = Decode(R"({
    "data": {"users": [
      {"id": 1, "name": "Ada", "tags": ["a", "b"], "age": 36, "on": true, "addr": {"city": "Oslo"}},
      {"id": 2, "name": "Bo", "tags": [], "age": 28, "on": false, "addr": null},
      {"id": "3", "name": "", "tags": [[1, [2, [3]]]], "age": -1.5e3}
    ]},
    "meta": {"page": 1, "next": null, "": {"": 0}}
  })").value();
  return sample;
}

std::string Dump(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

[[noreturn]] void Fail(const char* what, std::string_view expr) {
  std::fprintf(stderr, "jsonpath_fuzz: %s for expression %.*s\n", what,
               static_cast<int>(expr.size()), expr.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string_view expr = input.substr(0, newline);
  std::string_view text = newline == std::string_view::npos ? "" : input.substr(newline + 1);

  auto path = Compile(expr);
  if (static_cast<bool>(Valid(expr)) != static_cast<bool>(path))
    Fail("Valid and Compile differ", expr);
  if (path) (void)path->Evaluate(Sample());

  auto document = Decode(text);
  auto got = Get(text, expr);
  if (!path || !document) {
    if (got) Fail("Get succeeded on a bad expression or document", expr);
    return 0;
  }
  auto evaluated = path->Evaluate(*document);
  auto queried = Query(*document, expr);
  if (!queried) Fail("Query failed after Compile succeeded", expr);
  if (static_cast<bool>(evaluated) != static_cast<bool>(got)) Fail("Get and Evaluate differ", expr);
  if (evaluated.has_value() != queried->has_value()) Fail("Query and Evaluate differ", expr);
  if (!evaluated) return 0;
  // Compared as text: NaN, which arithmetic can make, is unequal to itself.
  std::string want = Dump(*evaluated);
  if (Dump(**queried) != want) Fail("Query gave another value", expr);
  if (evaluated->is_null() ? got->has_value() : (!got->has_value() || Dump(**got) != want)) {
    Fail("Get gave another value", expr);
  }
  return 0;
}
