#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/time.hpp"

// Times as cookies carry them. base::Time holds nanoseconds in 64 bits (years 1678 to 2261), but
// servers routinely send "Fri, 31 Dec 9999 23:59:59 GMT": such dates are clamped to the ends of
// that range instead of wrapping around into the past.
namespace tavlen::cookies {

// A UTC civil date and time, clamped to the range of base::Time. The fields must be in range.
base::Time CivilTime(int64_t year, int month, int day, int hour, int minute, int second,
                     int64_t nanos = 0);

// now + seconds, clamped to the range of base::Time.
base::Time AddSeconds(base::Time now, int64_t seconds);

// The Expires forms a Set-Cookie header is read with: "Mon, 02 Jan 2006 15:04:05 MST" and
// "Mon, 02-Jan-2006 15:04:05 MST". Zone names are read as UTC.
base::Result<base::Time> ParseCookieDate(std::string_view text);

// RFC 3339 with an optional fraction and "Z" or a numeric offset, as jar files store times.
base::Result<base::Time> ParseStoredTime(std::string_view text);
// RFC 3339 in UTC with the fraction written only when it is not zero.
std::string FormatStoredTime(base::Time t);

}  // namespace tavlen::cookies
