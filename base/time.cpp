#include "base/time.hpp"

#include <array>
#include <cstdio>

#include "base/format.hpp"
#include "base/strconv.hpp"

namespace base {
namespace {

using namespace std::chrono;

constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Fields {
  int year, month, day, hour, minute, second;
  int64_t nanos;
};

Fields Split(Time t) {
  auto day_point = floor<days>(t);
  year_month_day ymd{day_point};
  auto in_day = t - day_point;
  auto h = duration_cast<hours>(in_day);
  auto m = duration_cast<minutes>(in_day - h);
  auto s = duration_cast<seconds>(in_day - h - m);
  auto ns = (in_day - h - m - s).count();
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(h.count()),
          static_cast<int>(m.count()), static_cast<int>(s.count()), ns};
}

Result<Time> Make(int year, int month, int day, int hour, int minute, int second, int64_t nanos,
                  int offset_seconds, std::string_view text) {
  year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                     std::chrono::day(static_cast<unsigned>(day))};
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) {
    return Fail(Error(Sprintf("parsing time %q: day, month or time out of range", text)));
  }
  Time t = sys_days(ymd) + hours(hour) + minutes(minute) + seconds(second) + nanoseconds(nanos);
  return t - seconds(offset_seconds);
}

bool Digits(std::string_view s, size_t at, size_t n, int* out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

}  // namespace

Time Now() { return time_point_cast<nanoseconds>(system_clock::now()); }

std::string FormatRFC3339(Time t, bool nano) {
  Fields f = Split(t);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day,
                        f.hour, f.minute, f.second);
  std::string out(buf, n);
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

Result<Time> ParseRFC3339(std::string_view s) {
  auto bad = [&] { return Fail(Error(Sprintf("parsing time %q as RFC 3339: cannot parse", s))); };
  int year, month, day, hour, minute, second;
  if (!Digits(s, 0, 4, &year) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, &month) ||
      s[7] != '-' || !Digits(s, 8, 2, &day) || (s[10] != 'T' && s[10] != 't') ||
      !Digits(s, 11, 2, &hour) || s[13] != ':' || !Digits(s, 14, 2, &minute) || s[16] != ':' ||
      !Digits(s, 17, 2, &second)) {
    return bad();
  }
  size_t i = 19;
  int64_t nanos = 0;
  if (s[i] == '.') {
    ++i;
    size_t start = i;
    int64_t scale = 100000000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      nanos += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return bad();
  }
  if (i >= s.size()) return bad();
  int offset = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh, om;
    if (!Digits(s, i + 1, 2, &oh) || i + 3 >= s.size() || s[i + 3] != ':' || !Digits(s, i + 4, 2, &om))
      return bad();
    offset = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return bad();
  }
  if (i != s.size()) return bad();
  return Make(year, month, day, hour, minute, second, nanos, offset, s);
}

std::string FormatHTTPTime(Time t) {
  Fields f = Split(t);
  weekday wd{floor<days>(t)};
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[wd.c_encoding()],
                        f.day, kMonths[f.month - 1], f.year, f.hour, f.minute, f.second);
  return std::string(buf, n);
}

Result<Time> ParseRFC1123(std::string_view s) {
  auto bad = [&] { return Fail(Error(Sprintf("parsing time %q: cannot parse", s))); };
  // "Mon, 02 Jan 2006 15:04:05 MST" or "Mon, 02-Jan-2006 15:04:05 MST".
  size_t comma = s.find(", ");
  if (comma == std::string_view::npos) return bad();
  std::string_view rest = s.substr(comma + 2);
  int day, year, hour, minute, second;
  if (!Digits(rest, 0, 2, &day) || rest.size() < 20 || (rest[2] != ' ' && rest[2] != '-')) return bad();
  char sep = rest[2];
  std::string_view mon = rest.substr(3, 3);
  int month = 0;
  for (int m = 0; m < 12; ++m) {
    if (mon == kMonths[m]) month = m + 1;
  }
  if (!month || rest[6] != sep || !Digits(rest, 7, 4, &year) || rest[11] != ' ' ||
      !Digits(rest, 12, 2, &hour) || rest[14] != ':' || !Digits(rest, 15, 2, &minute) ||
      rest[17] != ':' || !Digits(rest, 18, 2, &second)) {
    return bad();
  }
  std::string_view zone = rest.substr(20);
  if (!zone.empty() && zone[0] == ' ') zone.remove_prefix(1);
  else if (!zone.empty()) return bad();
  int offset = 0;
  if (!zone.empty() && (zone[0] == '+' || zone[0] == '-')) {
    int oh, om;
    if (zone.size() != 5 || !Digits(zone, 1, 2, &oh) || !Digits(zone, 3, 2, &om)) return bad();
    offset = (oh * 3600 + om * 60) * (zone[0] == '-' ? -1 : 1);
  } else if (zone.empty()) {
    return bad();
  }
  return Make(year, month, day, hour, minute, second, 0, offset, s);
}

}  // namespace base
