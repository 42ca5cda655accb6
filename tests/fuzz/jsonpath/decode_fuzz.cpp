// Holds the decoder to the one it replaced: for any text both refuse with the same message, or
// both give the same value. The new decoder reads most texts with simdjson and hands what that
// refuses to the library's reader, so any text where the two readers differ shows up here.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/jsonpath/decode.hpp"
#include "tests/fuzz/jsonpath/old_decode.hpp"

namespace {

using nlohmann::json;

std::string Dump(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

[[noreturn]] void Fail(const char* what, std::string_view text, const std::string& a,
                       const std::string& b) {
  std::fprintf(stderr, "decode_fuzz: %s for %.*s\nnew: %s\nold: %s\n", what,
               static_cast<int>(text.size()), text.data(), a.c_str(), b.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto got = tavlen::jsonpath::Decode(text);
  auto want = tavlen::jsonpath::fuzz::OldDecode(text);
  if (!got || !want) {
    std::string g = got ? "decoded" : got.error().Message();
    std::string w = want ? "decoded" : want.error().Message();
    if (g != w) Fail("the errors differ", text, g, w);
    return 0;
  }
  std::string g = Dump(tavlen::jsonpath::ToJson(got->root()));
  std::string w = Dump(*want);
  if (g != w) Fail("the values differ", text, g, w);
  return 0;
}
