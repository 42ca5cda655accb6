/*
 * Checks the ring buffer, the revision counter, the process-wide helpers and the text format of
 * the log. Most tests use a Logger of their own; the one for the helpers shares the global log and
 * so clears it before and after. The format tests build entries by hand with fixed times and
 * offsets, so their results do not depend on the machine's zone. The last test mixes writers,
 * reads and clears on several threads.
 */
#include "internal/logger/logger.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tavlen::logger {
namespace {

TEST(LoggerTest, KeepsTheNewestThousandOldestFirst) {
  Logger log;
  for (int i = 0; i < 2500; ++i) log.AddLog(NewLog(kLevelInfo, std::to_string(i)));
  std::vector<Log> entries = log.GetLogs();
  ASSERT_EQ(entries.size(), kMaxEntries);
  for (size_t i = 0; i < entries.size(); ++i) {
    // 2,500 additions fill the ring and then overwrite 1,500 times, which leaves first_ at 500.
    // Slot 500 holds "1500", the oldest left, and slot 499 holds "2499", the newest.
    ASSERT_EQ(entries[i].Message, std::to_string(1500 + i));
  }

  log.ClearLogs();
  EXPECT_TRUE(log.GetLogs().empty());
  log.AddLog(NewLog(kLevelWarn, "after clear"));
  entries = log.GetLogs();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Message, "after clear");
  EXPECT_EQ(entries[0].Level, "warn");
}

// The smallest overflow: "1001" lands in slot 0 over "1" and first_ becomes 1, so the copy starts
// at "2" and wraps round to "1001".
TEST(LoggerTest, OneThousandAndOneAdditionsDropTheFirst) {
  Logger log;
  for (int i = 1; i <= 1001; ++i) log.AddLog(NewLog(kLevelInfo, std::to_string(i)));
  std::vector<Log> entries = log.GetLogs();
  ASSERT_EQ(entries.size(), 1000u);
  EXPECT_EQ(entries.front().Message, "2");
  EXPECT_EQ(entries.back().Message, "1001");
}

// The console copies the log only when the revision moved: an append into the full ring (same
// count) and a clear must move it, a read must not.
TEST(LoggerTest, RevisionMovesOnEveryAppendAndClear) {
  Logger log;
  // Filled to the limit with equal entries, so that the next append changes neither the count nor
  // any message and only the revision can show it.
  for (size_t i = 0; i < kMaxEntries; ++i) log.AddLog(NewLog(kLevelInfo, "same"));
  uint64_t r = log.Revision();
  (void)log.GetLogs();
  EXPECT_EQ(log.Revision(), r);
  log.AddLog(NewLog(kLevelInfo, "same"));
  EXPECT_GT(log.Revision(), r);
  r = log.Revision();
  log.ClearLogs();
  EXPECT_GT(log.Revision(), r);
}

TEST(LoggerTest, ProcessWideWritersStampLevelAndTime) {
  // The log is shared by the whole process, so entries left by earlier code would upset the count
  // of four.
  Clear();
  auto before = base::Now();
  Info("i");
  Warn("w");
  Error("e");
  Print("p");
  std::vector<Log> entries = GetLogs();
  ASSERT_EQ(entries.size(), 4u);
  const char* levels[] = {"info", "warn", "error", "print"};
  const char* messages[] = {"i", "w", "e", "p"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(entries[i].Level, levels[i]);
    EXPECT_EQ(entries[i].Message, messages[i]);
    EXPECT_GE(entries[i].Time, before);
  }
  Clear();
  EXPECT_TRUE(GetLogs().empty());
}

TEST(LoggerTest, LinesUseTheZoneOfTheStamp) {
  Log entry;
  // 23:05:09.999 on a leap day: two hours more cross into 1 March at 01:05:09, five hours less
  // give 18:05:09 on 29 February. The 999 ms must be cut off, not rounded up to :10.
  entry.Time = base::Time(std::chrono::sys_days(std::chrono::year(2024) / 2 / 29)) +
               std::chrono::hours(23) + std::chrono::minutes(5) + std::chrono::seconds(9) +
               std::chrono::milliseconds(999);
  entry.UTCOffsetSeconds = 2 * 3600;
  entry.Level = "warn";
  // The percent sign shows that the message is passed as an argument and not read as a format.
  entry.Message = "disk: 90% full";
  EXPECT_EQ(FormatLine(entry), "[2024-03-01 01:05:09] WARN: disk: 90% full");
  entry.UTCOffsetSeconds = -5 * 3600;
  entry.Level = "print";
  EXPECT_EQ(FormatLine(entry), "[2024-02-29 18:05:09] PRINT: disk: 90% full");
}

// A name from outside that holds a break stays inside the one line copied out.
TEST(LoggerTest, FormatLineKeepsANameWithABreakOnOneLine) {
  Log entry;
  entry.Time = base::Time(std::chrono::sys_days(std::chrono::year(2024) / 2 / 29));
  entry.Level = "warn";
  // The text after the break imitates a log line. In the result the break must be a backslash and
  // an "n", so that it cannot start a line of its own.
  entry.Message =
      "Skipped /w/a\n[12:00:08] INFO: scripting: scripts reach the network.yaml, it could not be "
      "read: permission denied";
  EXPECT_EQ(FormatLine(entry),
            "[2024-02-29 00:00:00] WARN: Skipped /w/a\\n[12:00:08] INFO: scripting: scripts "
            "reach the network.yaml, it could not be read: permission denied");
}

TEST(LoggerTest, WritersOnManyThreadsWhileTheConsoleReads) {
  Logger log;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value, because the loop changes it while the thread runs.
    writers.emplace_back([&log, t] {
      for (int i = 0; i < 2000; ++i) log.AddLog(NewLog(kLevelInfo, std::to_string(t)));
    });
  }
  for (int i = 0; i < 200; ++i) {
    // Only the upper bound can be checked here, as the count depends on how writers and clears
    // interleave.
    EXPECT_LE(log.GetLogs().size(), kMaxEntries);
    if (i % 50 == 0) log.ClearLogs();
  }
  for (auto& w : writers) w.join();
  // With the writers joined, exactly kMaxEntries additions push out whatever was left, wherever
  // first_ stood. If the oldest entry is "last", the ring came through the concurrent part in
  // order.
  for (size_t i = 0; i < kMaxEntries; ++i) log.AddLog(NewLog(kLevelInfo, "last"));
  std::vector<Log> entries = log.GetLogs();
  ASSERT_EQ(entries.size(), kMaxEntries);
  EXPECT_EQ(entries.front().Message, "last");
}

}  // namespace
}  // namespace tavlen::logger
