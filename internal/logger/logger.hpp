#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"

// The in-memory log: the newest 1,000 entries, added from any thread. Nothing is written to a
// file or to the standard streams.
namespace tavlen::logger {

inline constexpr size_t kMaxEntries = 1000;

inline constexpr std::string_view kLevelInfo = "info";
inline constexpr std::string_view kLevelWarn = "warn";
inline constexpr std::string_view kLevelError = "error";
inline constexpr std::string_view kLevelPrint = "print";

// The sources of print entries that other programs wrote: a user's script, an installer, a
// language server. The console marks every line of such an entry with its source, so that nothing
// they write can pass for a line of the program's own.
inline constexpr std::string_view kSourceScript = "script";
inline constexpr std::string_view kSourceInstall = "install";
inline constexpr std::string_view kSourceServer = "server";

struct Log {
  base::Time Time;
  // The local zone's offset from UTC when the entry was stamped; entries are shown in it.
  int UTCOffsetSeconds = 0;
  std::string Level;
  std::string Message;
  // Who wrote the message when not the program itself (kSourceScript, ...); empty: the program.
  std::string Source;

  bool operator==(const Log&) const = default;
};

// An entry stamped with the current time in the local zone.
Log NewLog(std::string_view level, std::string_view message);

class Logger {
 public:
  // Appends the entry; past kMaxEntries the oldest ones go.
  void AddLog(Log entry);
  // A copy of the entries, oldest first.
  std::vector<Log> GetLogs() const;
  void ClearLogs();
  // Moves on every append and clear: a reader keeping a copy tells whether it is stale without
  // copying the entries again.
  uint64_t Revision() const { return revision_.load(std::memory_order_acquire); }

 private:
  mutable std::mutex mu_;
  std::vector<Log> entries_;  // guarded by mu_; a ring once full
  size_t first_ = 0;          // index of the oldest entry once the ring is full
  std::atomic<uint64_t> revision_{0};  // moved under mu_
};

// The process-wide log.
Logger& Default();

void Info(std::string_view message);
void Warn(std::string_view message);
void Error(std::string_view message);
// Output that scripts print.
void Print(std::string_view message);
// What another program wrote, as Print, marked as source's.
void Output(std::string_view source, std::string_view message);
// What a user's script printed: Output of kSourceScript.
void ScriptPrint(std::string_view message);
std::vector<Log> GetLogs();
uint64_t Revision();
void Clear();

// "2006-01-02 15:04:05" in the zone the entry was stamped in.
std::string FormatTime(const Log& entry);
// "[2006-01-02 15:04:05] WARN: message", the form copied out of the console: one line, the
// message escaped as base::Printable does.
std::string FormatLine(const Log& entry);

}  // namespace tavlen::logger
