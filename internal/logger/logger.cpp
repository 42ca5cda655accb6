/*
 * Keeps log entries in a bounded ring and formats them as text. The free functions stamp an entry
 * through NewLog and add it to the one Logger that Default returns. A mutex guards the ring, while
 * the revision counter can be read without it, so a reader can poll cheaply and copy the entries
 * only after a change.
 */
#include "internal/logger/logger.hpp"

#include <time.h>

#include <chrono>

#include "base/format.hpp"
#include "base/printable.hpp"
#include "base/strings.hpp"

namespace tavlen::logger {

Log NewLog(std::string_view level, std::string_view message) {
  Log entry;
  entry.Time = base::Now();
  time_t secs = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(entry.Time));
  struct tm local {};
  // If the conversion fails, the offset stays 0 and the entry is shown in UTC.
  if (::localtime_r(&secs, &local)) entry.UTCOffsetSeconds = static_cast<int>(local.tm_gmtoff);
  entry.Level = std::string(level);
  entry.Message = std::string(message);
  return entry;
}

void Logger::AddLog(Log entry) {
  std::lock_guard lock(mu_);
  // Moved before the entry is stored but under the lock, so a reader that sees the new value and
  // calls GetLogs waits for the entry. A reader should load the revision before copying: the copy
  // may then be newer than the number, never older.
  revision_.fetch_add(1, std::memory_order_release);
  if (entries_.size() < kMaxEntries) {
    entries_.push_back(std::move(entry));
    return;
  }
  // Full: overwrite the oldest in place instead of shifting a thousand entries.
  entries_[first_] = std::move(entry);
  // The slot after the overwritten one is now the oldest. After entry 1,001 first_ is 1, and after
  // slot 999 it wraps to 0.
  first_ = (first_ + 1) % entries_.size();
}

std::vector<Log> Logger::GetLogs() const {
  std::lock_guard lock(mu_);
  std::vector<Log> out;
  out.reserve(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Before the ring is full first_ is 0 and this is plain order. With first_ at 1 and 1,000
    // entries, i = 999 reads slot 0, the newest.
    out.push_back(entries_[(first_ + i) % entries_.size()]);
  }
  return out;
}

void Logger::ClearLogs() {
  std::lock_guard lock(mu_);
  entries_.clear();
  // Must go back with the clear: the ring refills from slot 0, and an old index would make GetLogs
  // start in the middle.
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

// Adds the stored offset and splits the result as if it were UTC, so an entry reads the same even
// if the machine's zone changes later. Fractions of a second are dropped.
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
                       base::Printable(entry.Message));
}

}  // namespace tavlen::logger
