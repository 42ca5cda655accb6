/*
 * Converts between UTC instants, counted in nanoseconds since 1970, and their RFC 3339 and RFC
 * 1123 texts. Formatting splits the count into calendar fields and prints them. Parsing walks a
 * Scanner over the text, checks the fields against the calendar, turns them into seconds,
 * subtracts the zone offset and builds the Time in FromSeconds. Instants beyond what 64-bit
 * nanoseconds hold (roughly the years 1677 to 2262) are clamped to the ends of the range instead
 * of wrapping.
 */
#include "base/time.hpp"

#include <array>
#include <cstdio>
#include <limits>

#include "base/format.hpp"
#include "base/strings.hpp"

namespace base {
namespace {

using namespace std::chrono;

constexpr int64_t kNanosPerSecond = 1'000'000'000;

constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a proleptic Gregorian date, exact for any four-digit year.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last, where it shifts no other month.
  y -= m <= 2 ? 1 : 0;
  // Rounds down for negative years too: -1 gives era -1 and year 399 within it.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days. For 1970-01-01 the year is 1969, era 4, yoe 369, doy 306
  // and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int64_t year, int month) {
  static constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kLengths[month - 1];
}

bool ValidClock(int64_t year, int month, int day, int hour, int minute, int second) {
  // The month is tested before DaysIn uses it as an index. Only upper limits are checked for the
  // clock, as the Scanner yields no negative numbers; second 60 is refused.
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysIn(year, month) && hour <= 23 &&
         minute <= 59 && second <= 59;
}

Time FromSeconds(int64_t seconds, int64_t nanos) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / kNanosPerSecond;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min() / kNanosPerSecond;
  // The bound itself is clamped as well: at 9223372036 seconds less than one whole second of range
  // is left, so adding nanos could overflow.
  if (seconds >= kMax) return Time::max();
  if (seconds <= kMin) return Time::min();
  return Time(nanoseconds(seconds * kNanosPerSecond + nanos));
}

// Month and day count from 1, so a lookup in kMonths needs month - 1, while weekday indexes kDays
// directly.
struct CivilFields {
  int year, month, day, hour, minute, second;
  int64_t nanos;
  int weekday;  // 0 is Sunday
};

// In integers throughout: the chrono floor to days of a time near Time::min() lies below what
// nanoseconds hold, and converting it back overflows.
CivilFields Split(Time t) {
  const int64_t ns = t.time_since_epoch().count();
  int64_t seconds = ns / kNanosPerSecond;
  int64_t nanos = ns % kNanosPerSecond;
  // Division truncates towards zero, so times before 1970 need a borrow. One nanosecond before the
  // epoch gives second -1 and nanos 999999999, and the day step below turns that into 23:59:59 of
  // day -1.
  if (nanos < 0) {
    nanos += kNanosPerSecond;
    --seconds;
  }
  int64_t day = seconds / 86400;
  int64_t in_day = seconds % 86400;
  if (in_day < 0) {
    in_day += 86400;
    --day;
  }
  year_month_day ymd{sys_days{days{day}}};
  return {static_cast<int>(ymd.year()),
          static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())),
          static_cast<int>(in_day / 3600),
          static_cast<int>(in_day / 60 % 60),
          static_cast<int>(in_day % 60),
          nanos,
          static_cast<int>(weekday{sys_days{days{day}}}.c_encoding())};
}

// A cursor over the text being parsed; every reader returns false when the text does not fit.
struct Scanner {
  std::string_view s;
  // Never passes s.size(). Literal and Name leave it in place on failure, so alternatives can be
  // tried in turn; Fixed may already have consumed digits, so its callers give up.
  size_t at = 0;

  bool Done() const { return at == s.size(); }
  bool Literal(std::string_view lit) {
    if (s.substr(at, lit.size()) != lit) return false;
    at += lit.size();
    return true;
  }
  bool Digit() const { return at < s.size() && s[at] >= '0' && s[at] <= '9'; }
  // Exactly n digits.
  bool Fixed(size_t n, int* out) {
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!Digit()) return false;
      v = v * 10 + (s[at++] - '0');
    }
    *out = v;
    return true;
  }
  // One or two digits.
  bool Short(int* out) {
    if (!Digit()) return false;
    int v = s[at++] - '0';
    if (Digit()) v = v * 10 + (s[at++] - '0');
    *out = v;
    return true;
  }
  // One of the names, in any case; its index in out.
  template <size_t N>
  bool Name(const std::array<std::string_view, N>& names, int* out) {
    for (size_t i = 0; i < N; ++i) {
      if (EqualFoldASCII(s.substr(at, names[i].size()), names[i])) {
        at += names[i].size();
        *out = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }
  // An optional "." or "," with digits; the value in nanoseconds (digits past the ninth dropped).
  // False when a separator stands without digits.
  bool Fraction(int64_t* out) {
    *out = 0;
    // No separator is a success with the value 0, because the fraction is optional.
    if (at >= s.size() || (s[at] != '.' && s[at] != ',')) return true;
    if (at + 1 >= s.size() || s[at + 1] < '0' || s[at + 1] > '9') return false;
    ++at;
    // The first digit is worth a tenth of a second: ".25" gives 2 * 100000000 + 5 * 10000000 =
    // 250000000. After nine digits the scale is 0, so later ones are consumed but add nothing.
    int64_t scale = kNanosPerSecond / 10;
    while (Digit()) {
      *out += (s[at++] - '0') * scale;
      scale /= 10;
    }
    return true;
  }
  // "+hh:mm" / "-hh:mm" (colon) or "+hhmm" / "-hhmm"; seconds east of UTC.
  bool Offset(bool colon, int64_t* out) {
    if (Done() || (s[at] != '+' && s[at] != '-')) return false;
    char sign = s[at++];
    int oh, om;
    // For "-0330" this reads 3 and 30, giving -12600 seconds.
    if (!Fixed(2, &oh) || (colon && !Literal(":")) || !Fixed(2, &om) || oh > 23 || om > 59) {
      return false;
    }
    *out = (oh * 3600 + om * 60) * (sign == '-' ? -1 : 1);
    return true;
  }
};

// A zone abbreviation ("GMT", "UTC", "PST", "CEST"): three to five upper-case letters.
bool ZoneName(std::string_view z) {
  if (z.size() < 3 || z.size() > 5) return false;
  for (char c : z) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

// For text that has the right form but names no real date or time, such as 30 February; malformed
// text gets the callers' own message.
Error OutOfRange(std::string_view text) {
  return Error(Sprintf("parsing time %q: day, month or time out of range", text));
}

}  // namespace

Time Now() { return time_point_cast<nanoseconds>(system_clock::now()); }

// Fields are not checked and simply add up: hour 24 is midnight of the next day, and 32 January is
// 1 February.
Time CivilTime(int64_t year, int month, int day, int hour, int minute, int second, int64_t nanos) {
  int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return FromSeconds(seconds, nanos);
}

Time AddSaturating(Time t, Duration d) {
  int64_t a = t.time_since_epoch().count();
  int64_t b = d.count();
  int64_t sum;
  // A sum can overflow only when both signs agree, so the sign of b tells which end was passed.
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? Time::max() : Time::min();
  return Time(nanoseconds(sum));
}

std::string FormatRFC3339(Time t, bool nano) {
  CivilFields f = Split(t);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day,
                        f.hour, f.minute, f.second);
  std::string out(buf, n);
  // The test for zero also protects the trimming below: with a non-zero digit present, stripping
  // stops before the dot, as in .250000000 to .25.
  if (nano && f.nanos) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(f.nanos));
    std::string fs(frac);
    while (fs.back() == '0') fs.pop_back();
    out += fs;
  }
  out += 'Z';
  return out;
}

Result<Time> ParseRFC3339(std::string_view text) {
  auto bad = [&] { return Fail(Error(Sprintf("parsing time %q as RFC 3339: cannot parse", text))); };
  Scanner sc{text};
  int year, month, day, hour, minute, second;
  int64_t nanos = 0;
  if (!sc.Fixed(4, &year) || !sc.Literal("-") || !sc.Fixed(2, &month) || !sc.Literal("-") ||
      !sc.Fixed(2, &day) || !(sc.Literal("T") || sc.Literal("t")) || !sc.Fixed(2, &hour) ||
      !sc.Literal(":") || !sc.Fixed(2, &minute) || !sc.Literal(":") || !sc.Fixed(2, &second)) {
    return bad();
  }
  // Fraction would take a comma too; testing for the dot first keeps commas out of this format.
  if (!sc.Done() && text[sc.at] == '.' && !sc.Fraction(&nanos)) return bad();
  int64_t offset = 0;
  if (!(sc.Literal("Z") || sc.Literal("z")) && !sc.Offset(true, &offset)) return bad();
  if (!sc.Done()) return bad();
  if (!ValidClock(year, month, day, hour, minute, second)) return Fail(OutOfRange(text));
  int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  // The offset is east of UTC, so it is subtracted: 12:00:00+02:00 is 10:00:00 UTC.
  return FromSeconds(seconds - offset, nanos);
}

std::string FormatHTTPTime(Time t) {
  CivilFields f = Split(t);
  char buf[64];
  int n =
      std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[f.weekday].data(),
                    f.day, kMonths[f.month - 1].data(), f.year, f.hour, f.minute, f.second);
  return std::string(buf, n);
}

Result<Time> ParseRFC1123(std::string_view text) {
  auto bad = [&] { return Fail(Error(Sprintf("parsing time %q: cannot parse", text))); };
  Scanner sc{text};
  int weekday, day, month, year, hour, minute, second;
  int64_t nanos;
  // The weekday must be a known name but is not compared with the date. The Done test guarantees a
  // character for the read of text[sc.at] below.
  if (!sc.Name(kDays, &weekday) || !sc.Literal(", ") || !sc.Fixed(2, &day) || sc.Done()) return bad();
  char sep = text[sc.at];
  if (sep != ' ' && sep != '-') return bad();
  ++sc.at;
  // The separator found after the day must also follow the month, so "02 Jan 2006" and
  // "02-Jan-2006" pass but a mixture does not.
  if (!sc.Name(kMonths, &month) || !sc.Literal(std::string_view(&sep, 1)) || !sc.Fixed(4, &year) ||
      !sc.Literal(" ") || !sc.Short(&hour) || !sc.Literal(":") || !sc.Fixed(2, &minute) ||
      !sc.Literal(":") || !sc.Fixed(2, &second) || !sc.Fraction(&nanos) || !sc.Literal(" ")) {
    return bad();
  }
  int64_t offset = 0;
  // A zone name leaves the offset at 0, so the clock is taken as UTC; only a numeric zone such as
  // +0200 shifts it.
  if (!ZoneName(text.substr(sc.at)) && !(sc.Offset(false, &offset) && sc.Done())) return bad();
  // Name returned an index from 0, while the calendar functions count months from 1.
  ++month;
  if (!ValidClock(year, month, day, hour, minute, second)) return Fail(OutOfRange(text));
  int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return FromSeconds(seconds - offset, nanos);
}

}  // namespace base
