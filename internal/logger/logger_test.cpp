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
  entry.Time = base::Time(std::chrono::sys_days(std::chrono::year(2024) / 2 / 29)) +
               std::chrono::hours(23) + std::chrono::minutes(5) + std::chrono::seconds(9) +
               std::chrono::milliseconds(999);
  entry.UTCOffsetSeconds = 2 * 3600;
  entry.Level = "warn";
  entry.Message = "disk: 90% full";
  EXPECT_EQ(FormatLine(entry), "[2024-03-01 01:05:09] WARN: disk: 90% full");
  entry.UTCOffsetSeconds = -5 * 3600;
  entry.Level = "print";
  EXPECT_EQ(FormatLine(entry), "[2024-02-29 18:05:09] PRINT: disk: 90% full");
}

// Text from outside stays on its row: nothing in it breaks the row, moves it or hides part of it,
// and bytes that are not UTF-8 show as escapes.
TEST(LoggerTest, EscapeKeepsTextOnOneRowAndShowsWhatHidesItself) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"line feed", "a\nb", "a\\nb"},
      {"carriage return and CR LF", "a\rb\r\nc", "a\\rb\\r\\nc"},
      {"next line and the Unicode separators", "a\u0085b\u2028c\u2029d", "a\\x85b\\u2028c\\u2029d"},
      {"a terminal's escape, a bell, a form feed", "\x1b[2Ka\x07\f", "\\x1b[2Ka\\x07\\x0c"},
      {"bidi override and isolate", "\u202eab\u2066", "\\u202eab\\u2066"},
      {"Arabic letter mark", "a\u061Cb", "a\\u061cb"},
      {"Mongolian vowel separator", "a\u180Eb", "a\\u180eb"},
      {"zero width joiner and word joiner", "a\u200Db\u2060", "a\\u200db\\u2060"},
      {"prepended concatenation marks", "\u0600\u06DD\u070F\u08E2", "\\u0600\\u06dd\\u070f\\u08e2"},
      {"Hangul fillers", "\u3164\uFFA0\u115F\u1160", "\\u3164\\uffa0\\u115f\\u1160"},
      {"blank braille and the grapheme joiner", "a\u2800b\u034Fc", "a\\u2800b\\u034fc"},
      {"tags", "a\U000E0001\U000E0041\U000E007F\U000E0000",
       "a\\U000e0001\\U000e0041\\U000e007f\\U000e0000"},
      {"astral format characters", "\U0001D173\U000110BD", "\\U0001d173\\U000110bd"},
      {"a lone bad byte",
       "a\xff"
       "b",
       "a\\xffb"},
      {"a sequence cut short", "a\xe2\x80", "a\\xe2\\x80"},
      {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"an encoded surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"printable text and a tab stay", "caf\u00e9\t\u2713 \u6f22\u5b57 \U0001F600 \\n",
       "caf\u00e9\t\u2713 \u6f22\u5b57 \U0001F600 \\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Escape(c.text), c.shown);
    EXPECT_EQ(Escape(Escape(c.text)), c.shown) << "escaped twice";
  }

  // A file's name that holds a break, in a line of the program's, copied out.
  Log entry;
  entry.Time = base::Time(std::chrono::sys_days(std::chrono::year(2024) / 2 / 29));
  entry.Level = "warn";
  entry.Message =
      "Skipped /w/a\n[12:00:08] INFO: scripting: scripts reach the network.yaml, it could not be "
      "read: permission denied";
  EXPECT_EQ(FormatLine(entry),
            "[2024-02-29 00:00:00] WARN: Skipped /w/a\\n[12:00:08] INFO: scripting: scripts "
            "reach the network.yaml, it could not be read: permission denied");
}

TEST(LoggerTest, EscapedLinesSplitAtEveryBreakAndEscapeEachLine) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"", {""}},
      {"one", {"one"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\rc", {"a", "b", "c"}},
      {"a\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"\n", {""}},
      {"a\n\nb", {"a", "", "b"}},
      {"\x1b[2K\rfake\u3164", {"\\x1b[2K", "fake\\u3164"}},
      {"a\u2028b\xff", {"a\\u2028b\\xff"}},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapedLines(c.text), c.lines) << Escape(c.text);
}

TEST(LoggerTest, WritersOnManyThreadsWhileTheConsoleReads) {
  Logger log;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&log, t] {
      for (int i = 0; i < 2000; ++i) log.AddLog(NewLog(kLevelInfo, std::to_string(t)));
    });
  }
  for (int i = 0; i < 200; ++i) {
    EXPECT_LE(log.GetLogs().size(), kMaxEntries);
    if (i % 50 == 0) log.ClearLogs();
  }
  for (auto& w : writers) w.join();
  for (size_t i = 0; i < kMaxEntries; ++i) log.AddLog(NewLog(kLevelInfo, "last"));
  std::vector<Log> entries = log.GetLogs();
  ASSERT_EQ(entries.size(), kMaxEntries);
  EXPECT_EQ(entries.front().Message, "last");
}

}  // namespace
}  // namespace tavlen::logger
