#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace base {

// Wall-clock instants with nanosecond precision, always kept in UTC.
using Time = std::chrono::sys_time<std::chrono::nanoseconds>;

Time Now();

// "2006-01-02T15:04:05Z"; with nano, the fraction is written without trailing zeros
// ("2006-01-02T15:04:05.5Z"), as Go's RFC3339Nano.
std::string FormatRFC3339(Time t, bool nano = false);
// Accepts "Z" or a "+07:00"/"-07:00" offset and an optional fraction; the result is in UTC.
Result<Time> ParseRFC3339(std::string_view s);
// "Mon, 02 Jan 2006 15:04:05 GMT", the form HTTP headers use.
std::string FormatHTTPTime(Time t);
// RFC 1123 dates with a zone name or numeric offset, and the cookie form "Mon, 02-Jan-2006
// 15:04:05 MST"; named zones other than GMT/UTC are read as UTC.
Result<Time> ParseRFC1123(std::string_view s);

}  // namespace base
