#include "internal/cookies/cookie_time.hpp"

#include <array>
#include <limits>

#include "base/format.hpp"
#include "base/strings.hpp"

namespace tavlen::cookies {
namespace {

using std::chrono::nanoseconds;

constexpr int64_t kNanosPerSecond = 1'000'000'000;

constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm), exact for any
// year a four-digit field can hold.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int64_t year, int month) {
  static constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kLengths[month - 1];
}

base::Time FromSeconds(int64_t seconds, int64_t nanos) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / kNanosPerSecond;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min() / kNanosPerSecond;
  if (seconds >= kMax) return base::Time::max();
  if (seconds <= kMin) return base::Time::min();
  return base::Time(nanoseconds(seconds * kNanosPerSecond + nanos));
}

// A cursor over the text being parsed; every reader returns false when the text does not fit.
struct Scanner {
  std::string_view s;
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
  // One of the names, compared without regard to case; its index in out.
  template <size_t N>
  bool Name(const std::array<std::string_view, N>& names, int* out) {
    for (size_t i = 0; i < N; ++i) {
      if (base::EqualFoldASCII(s.substr(at, names[i].size()), names[i])) {
        at += names[i].size();
        *out = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }
  // "." or "," and digits; the value in nanoseconds (digits past the ninth are read and dropped).
  bool Fraction(int64_t* out) {
    *out = 0;
    if (at >= s.size() || (s[at] != '.' && s[at] != ',') || at + 1 >= s.size() || s[at + 1] < '0' ||
        s[at + 1] > '9') {
      return true;
    }
    ++at;
    int64_t scale = kNanosPerSecond / 10;
    while (Digit()) {
      *out += (s[at++] - '0') * scale;
      scale /= 10;
    }
    return true;
  }
};

bool ValidClock(int64_t year, int month, int day, int hour, int minute, int second) {
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysIn(year, month) && hour <= 23 &&
         minute <= 59 && second <= 59;
}

// A zone abbreviation ("GMT", "UTC", "PST", "CEST"): upper-case letters, three to five of them.
bool ZoneName(std::string_view z) {
  if (z.size() < 3 || z.size() > 5) return false;
  for (char c : z) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

}  // namespace

base::Time CivilTime(int64_t year, int month, int day, int hour, int minute, int second,
                     int64_t nanos) {
  int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return FromSeconds(seconds, nanos);
}

base::Time AddSeconds(base::Time now, int64_t seconds) {
  int64_t base_ns = now.time_since_epoch().count();
  int64_t limit = (std::numeric_limits<int64_t>::max() - base_ns) / kNanosPerSecond;
  if (seconds >= limit) return base::Time::max();
  return now + nanoseconds(seconds * kNanosPerSecond);
}

base::Result<base::Time> ParseCookieDate(std::string_view text) {
  auto bad = [&] { return base::Fail(base::Sprintf("parsing time %q: cannot parse", text)); };
  Scanner sc{text};
  int weekday, day, month, year, hour, minute, second;
  int64_t nanos;
  if (!sc.Name(kDays, &weekday) || !sc.Literal(", ") || !sc.Fixed(2, &day)) return bad();
  if (sc.at >= text.size()) return bad();
  char sep = text[sc.at];
  if (sep != ' ' && sep != '-') return bad();
  ++sc.at;
  if (!sc.Name(kMonths, &month) || !sc.Literal(std::string_view(&sep, 1)) || !sc.Fixed(4, &year) ||
      !sc.Literal(" ") || !sc.Short(&hour) || !sc.Literal(":") || !sc.Fixed(2, &minute) ||
      !sc.Literal(":") || !sc.Fixed(2, &second) || !sc.Fraction(&nanos) || !sc.Literal(" ") ||
      !ZoneName(text.substr(sc.at))) {
    return bad();
  }
  ++month;
  if (!ValidClock(year, month, day, hour, minute, second)) {
    return base::Fail(base::Sprintf("parsing time %q: day, month or time out of range", text));
  }
  return CivilTime(year, month, day, hour, minute, second, nanos);
}

base::Result<base::Time> ParseStoredTime(std::string_view text) {
  auto bad = [&] {
    return base::Fail(base::Sprintf("parsing time %q as RFC 3339: cannot parse", text));
  };
  Scanner sc{text};
  int year, month, day, hour, minute, second;
  int64_t nanos;
  if (!sc.Fixed(4, &year) || !sc.Literal("-") || !sc.Fixed(2, &month) || !sc.Literal("-") ||
      !sc.Fixed(2, &day) || !(sc.Literal("T") || sc.Literal("t")) || !sc.Fixed(2, &hour) ||
      !sc.Literal(":") || !sc.Fixed(2, &minute) || !sc.Literal(":") || !sc.Fixed(2, &second)) {
    return bad();
  }
  if (sc.Literal(".")) {
    --sc.at;
    size_t before = sc.at;
    sc.Fraction(&nanos);
    if (sc.at == before) return bad();
  } else {
    nanos = 0;
  }
  int64_t offset = 0;
  if (!(sc.Literal("Z") || sc.Literal("z"))) {
    if (sc.Done()) return bad();
    char sign = text[sc.at++];
    int oh, om;
    if ((sign != '+' && sign != '-') || !sc.Fixed(2, &oh) || !sc.Literal(":") ||
        !sc.Fixed(2, &om) || oh > 23 || om > 59) {
      return bad();
    }
    offset = (oh * 3600 + om * 60) * (sign == '-' ? -1 : 1);
  }
  if (!sc.Done()) return bad();
  if (!ValidClock(year, month, day, hour, minute, second)) {
    return base::Fail(base::Sprintf("parsing time %q: day, month or time out of range", text));
  }
  int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return FromSeconds(seconds - offset, nanos);
}

std::string FormatStoredTime(base::Time t) { return base::FormatRFC3339(t, true); }

}  // namespace tavlen::cookies
