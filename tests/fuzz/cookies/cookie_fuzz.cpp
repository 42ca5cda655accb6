// Feeds random Set-Cookie values, one a line, to the reader and writes each cookie back. Besides
// crashes and undefined behaviour (dates far outside what base::Time holds), it checks that a
// written cookie reads back as one cookie of the same name and expiry.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.hpp"
#include "base/time.hpp"
#include "internal/cookies/http_cookie.hpp"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view line) {
  std::fprintf(stderr, "cookie_fuzz: %s for %.*s\n", what, static_cast<int>(line.size()),
               line.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines = base::Split(input, "\n");
  for (const tavlen::cookies::HttpCookie& c : tavlen::cookies::ReadSetCookies(lines)) {
    if (c.Expires) (void)base::FormatRFC3339(*c.Expires, true);
    std::string written = tavlen::cookies::FormatSetCookie(c);
    if (written.empty()) continue;
    auto again = tavlen::cookies::ReadSetCookies({written});
    if (again.size() != 1 || again[0].Name != c.Name) Fail("no cookie read back", written);
    // A written date is the one read, to the second.
    if (again[0].Expires &&
        (!c.Expires || std::chrono::floor<std::chrono::seconds>(*c.Expires) != *again[0].Expires)) {
      Fail("another expiry read back", written);
    }
  }
  return 0;
}
