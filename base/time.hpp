#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/duration.hpp"
#include "base/result.hpp"

namespace base {

// Wall-clock instants with nanosecond precision, always kept in UTC. The range is the years 1678
// to 2261; dates outside it (servers send "31 Dec 9999") are clamped to Time::min()/max() by every
// operation here instead of wrapping around.
using Time = std::chrono::sys_time<std::chrono::nanoseconds>;

Time Now();

// A UTC civil date and time, clamped to the range of Time. The fields must be in range.
Time CivilTime(int64_t year, int month, int day, int hour, int minute, int second,
               int64_t nanos = 0);
// Whether t is an end of the range, where every date beyond it was clamped: which date it stood
// for is unknown, so it is not written as one.
inline bool AtRangeEnd(Time t) { return t == Time::min() || t == Time::max(); }
// t + d, clamped to the range of Time.
Time AddSaturating(Time t, Duration d);

// "2006-01-02T15:04:05Z"; with nano, the fraction is written without trailing zeros
// ("2006-01-02T15:04:05.5Z"), as Go's RFC3339Nano.
std::string FormatRFC3339(Time t, bool nano = false);
// Accepts "Z" or a "+07:00"/"-07:00" offset and an optional fraction; the result is in UTC.
Result<Time> ParseRFC3339(std::string_view s);
// "Mon, 02 Jan 2006 15:04:05 GMT", the form HTTP headers use.
std::string FormatHTTPTime(Time t);
// "Mon, 02 Jan 2006 15:04:05 MST" and the cookie form "Mon, 02-Jan-2006 15:04:05 MST", names in
// any case; a zone abbreviation is read as UTC, a numeric zone ("+0200") is applied.
Result<Time> ParseRFC1123(std::string_view s);

}  // namespace base
