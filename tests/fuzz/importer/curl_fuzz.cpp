// Feeds random command lines to the curl reader. Besides crashes, leaks and undefined behaviour,
// it checks that a command the reader accepts has a method and a URL, and that every word the
// splitter gives survives being quoted and split again.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/importer/importer.hpp"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "curl_fuzz: %s for input %.*s\n", what, static_cast<int>(input.size()),
               input.data());
  std::abort();
}

// The word in single quotes, each quote written as '\''.
std::string Quote(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace tavlen::importer;
  (void)IsCurlCommand(text);
  auto words = splitCurlArgs(text);
  if (words) {
    std::string again;
    for (const auto& w : *words) again += Quote(w) + " ";
    auto back = splitCurlArgs(again);
    if (!back || *back != *words) Fail("quoted words split differently", text);
  }
  auto request = ParseCurl(text);
  if (request) {
    const auto* http = request->Spec.GetHTTP();
    if (!http || http->Method.empty() || http->URL.empty() || !http->Request) {
      Fail("accepted command without method, URL or request record", text);
    }
  }
  return 0;
}
