#include "internal/logger/logger.hpp"

#include <time.h>

#include <chrono>

#include "base/format.hpp"
#include "base/strings.hpp"
#include "base/utf8.hpp"

namespace tavlen::logger {

Log NewLog(std::string_view level, std::string_view message) {
  Log entry;
  entry.Time = base::Now();
  time_t secs = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(entry.Time));
  struct tm local {};
  if (::localtime_r(&secs, &local)) entry.UTCOffsetSeconds = static_cast<int>(local.tm_gmtoff);
  entry.Level = std::string(level);
  entry.Message = std::string(message);
  return entry;
}

void Logger::AddLog(Log entry) {
  std::lock_guard lock(mu_);
  revision_.fetch_add(1, std::memory_order_release);
  if (entries_.size() < kMaxEntries) {
    entries_.push_back(std::move(entry));
    return;
  }
  // Full: overwrite the oldest in place instead of shifting a thousand entries.
  entries_[first_] = std::move(entry);
  first_ = (first_ + 1) % entries_.size();
}

std::vector<Log> Logger::GetLogs() const {
  std::lock_guard lock(mu_);
  std::vector<Log> out;
  out.reserve(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    out.push_back(entries_[(first_ + i) % entries_.size()]);
  }
  return out;
}

void Logger::ClearLogs() {
  std::lock_guard lock(mu_);
  entries_.clear();
  first_ = 0;
  revision_.fetch_add(1, std::memory_order_release);
}

Logger& Default() {
  static Logger logger;
  return logger;
}

void Info(std::string_view message) { Default().AddLog(NewLog(kLevelInfo, message)); }
void Warn(std::string_view message) { Default().AddLog(NewLog(kLevelWarn, message)); }
void Error(std::string_view message) { Default().AddLog(NewLog(kLevelError, message)); }
void Print(std::string_view message) { Default().AddLog(NewLog(kLevelPrint, message)); }
void Output(std::string_view source, std::string_view message) {
  Log entry = NewLog(kLevelPrint, message);
  entry.Source = std::string(source);
  Default().AddLog(std::move(entry));
}
void ScriptPrint(std::string_view message) { Output(kSourceScript, message); }
std::vector<Log> GetLogs() { return Default().GetLogs(); }
uint64_t Revision() { return Default().Revision(); }
void Clear() { Default().ClearLogs(); }

namespace {

bool isBreak(char c) { return c == '\n' || c == '\r'; }

// Appends text with every rune that is not printable written as an escape.
void appendEscaped(std::string& out, std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    size_t width = 0;
    const char32_t r = base::utf8::Decode(text.substr(i), &width);
    if (r == base::utf8::kRuneError && width == 1) {
      out += base::Sprintf("\\x%02x", static_cast<unsigned char>(c));
    } else if (c == '\t' || base::utf8::IsPrint(r)) {
      out.append(text.substr(i, width));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (r < 0x100) {
      out += base::Sprintf("\\x%02x", static_cast<unsigned>(r));
    } else if (r < 0x10000) {
      out += base::Sprintf("\\u%04x", static_cast<unsigned>(r));
    } else {
      out += base::Sprintf("\\U%08x", static_cast<unsigned>(r));
    }
    i += width;
  }
}

}  // namespace

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text);
  return out;
}

std::vector<std::string> EscapedLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t end = start;
    while (end < text.size() && !isBreak(text[end])) ++end;
    lines.push_back(Escape(text.substr(start, end - start)));
    if (end == text.size()) break;
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    if (start == text.size()) break;
  }
  return lines;
}

std::string FormatTime(const Log& entry) {
  auto local = std::chrono::time_point_cast<std::chrono::seconds>(entry.Time) +
               std::chrono::seconds(entry.UTCOffsetSeconds);
  auto day = std::chrono::floor<std::chrono::days>(local);
  std::chrono::year_month_day ymd(day);
  std::chrono::hh_mm_ss hms(local - day);
  return base::Sprintf("%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                       hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

std::string FormatLine(const Log& entry) {
  return base::Sprintf("[%s] %s: %s", FormatTime(entry), base::ToUpperASCII(entry.Level),
                       Escape(entry.Message));
}

}  // namespace tavlen::logger
