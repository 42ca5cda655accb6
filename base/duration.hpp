#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace base {

using Duration = std::chrono::nanoseconds;

// Go's Duration.String: "1h2m3.5s", "1m30s", "500ms", "1.5µs", "0s".
std::string FormatDuration(Duration d);
// Go's time.ParseDuration: a signed sequence of decimal numbers with units ns, us (or µs), ms, s,
// m, h ("1m30s", "-1.5h", "300ms"); "0" alone is zero.
Result<Duration> ParseDuration(std::string_view s);

}  // namespace base
