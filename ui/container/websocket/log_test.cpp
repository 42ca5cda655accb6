// The message log's cells, detail texts, limit and numbering.
#include <gtest/gtest.h>

#include "ui/container/websocket/websocket.hpp"

#include "base/utf8.hpp"

namespace tavlen::ui::container::websocket {
namespace {

// Takes std::string so that a payload may hold zero bytes; a plain literal would end at the first
// one, which is why such payloads are built with an explicit length.
Event Msg(std::string dir, std::string kind, std::string data) {
  Event e;
  e.Dir = std::move(dir);
  e.Kind = std::move(kind);
  e.Data = std::move(data);
  e.At = base::Now();
  return e;
}

// Covers the cell texts on both sides of each limit, then the icon and size cells.
TEST(WsLogTest, PreviewsOfEachKind) {
  // 3 + 14 = 17 bytes, one more than a preview shows, so the expected text has the first three
  // bytes, thirteen "7a" and the ellipsis.
  const std::string bytes17 = std::string("\x0a\x0b\x0c", 3) + std::string(14, 'z');
  std::string multiline;
  // Once white space is folded, each line gives 8 visible code points and there are 24 joining
  // spaces, 224 in all, so the cut at 200 is reached.
  for (int i = 0; i < 25; ++i) multiline += "line\u00a0" + std::to_string(i % 10) + "xx\n";
  Event sys = Msg("system", "close", "");
  sys.Info = "closed 1001 bye";
  struct {
    const char* name;
    Event ev;
    std::string want;
  } cases[] = {
      {"3-byte binary", Msg("received", "binary", "\x0a\x0b\x0c"), "Binary \u00b7 0a0b0c"},
      {"17-byte binary", Msg("received", "binary", bytes17),
       "Binary \u00b7 0a0b0c" + std::string("7a7a7a7a7a7a7a7a7a7a7a7a7a") + "\u2026"},
      {"16-byte binary", Msg("received", "binary", std::string(16, 'z')),
       "Binary \u00b7 " + std::string("7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a")},
      {"ping", Msg("sent", "ping", ""), "Ping"},
      {"pong", Msg("received", "pong", "x"), "Pong"},
      {"text", Msg("sent", "text", "  a\t\n b  "), "a b"},
      {"a peer's controls and bidi characters", Msg("received", "text", "a\x1b[2Jb\u202ec"),
       "a\\x1b[2Jb\\u202ec"},
      {"system", sys, "closed 1001 bye"},
  };
  for (const auto& c : cases) EXPECT_EQ(preview(c.ev), c.want) << c.name;

  // 250 characters over several lines: 200 code points and the ellipsis.
  const std::string cut = oneLine(multiline);
  EXPECT_EQ(base::utf8::RuneCount(cut), 201u);
  // The ellipsis takes three bytes in UTF-8 although it counts as one code point above.
  EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
  EXPECT_EQ(cut.find('\n'), std::string::npos);
  EXPECT_EQ(cut.find("\u00a0"), std::string::npos);  // Unicode white space is white space
  // Exactly at the limit nothing is cut, so no ellipsis may appear.
  EXPECT_EQ(oneLine(std::string(200, 'a')), std::string(200, 'a'));

  // A ping has no icon of its own: the direction decides first.
  EXPECT_EQ(eventIcon(Msg("sent", "ping", "")).Name, "arrow-up");
  EXPECT_EQ(eventIcon(Msg("system", "error", "")).Name, "circle-alert");
  EXPECT_EQ(eventIcon(sys).Name, "unplug");
  EXPECT_EQ(eventSize(Msg("received", "text", "abc")), "3 B");
  EXPECT_EQ(eventSize(sys), "");
}

TEST(WsLogTest, DetailTexts) {
  // The 42 spaces are one after "43", 39 for the 13 missing bytes, one for the gap after the
  // eighth column and one before the bar.
  EXPECT_EQ(detailOf(Msg("received", "binary", "ABC")).text,
            "00000000  41 42 43" + std::string(42, ' ') + "|ABC|\n");
  const std::string seventeen = detailOf(Msg("received", "binary", std::string(17, '\0'))).text;
  const auto nl = seventeen.find('\n');
  // The 17th byte starts a second row at offset 0x10. Its 15 missing columns take 45 spaces, and
  // the three separators make 48.
  EXPECT_EQ(seventeen.substr(nl + 1), "00000010  00" + std::string(48, ' ') + "|.|\n");
  EXPECT_EQ(seventeen.substr(0, nl),
            "00000000  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|");
  EXPECT_EQ(detailOf(Msg("sent", "ping", "hi")).text, "Ping payload:\n00000000  68 69" +
                                                          std::string(45, ' ') + "|hi|\n");
  EXPECT_EQ(detailOf(Msg("sent", "ping", "")).text, "Ping");

  const detail json = detailOf(Msg("received", "text", R"({"a":[1,2]})"));
  EXPECT_TRUE(json.json);
  EXPECT_NE(json.text.find("\n"), std::string::npos) << json.text;
  // Text that does not parse as JSON has to come back unchanged and unmarked.
  const detail plain = detailOf(Msg("received", "text", "{not json"));
  EXPECT_FALSE(plain.json);
  EXPECT_EQ(plain.text, "{not json");
}

// One log goes through overflow, clear and refill, because the numbers and the filter have to
// survive all three.
TEST(WsLogTest, LimitNumberingClearAndFilter) {
  messageLog log;
  log.init("r1");
  std::vector<Event> batch;
  for (int i = 0; i < 5003; ++i) {
    batch.push_back(Msg(i % 2 ? "sent" : "received", "text", "m" + std::to_string(i)));
  }
  // Number 2 is the batch's second event, and the first three never become entries, so entry must
  // find nothing although selected is set.
  log.selected = 2;  // dropped by the limit
  log.add(batch);
  ASSERT_EQ(log.len(), 5000u);
  EXPECT_EQ(log.entries.front().ev.Data, "m3");
  EXPECT_EQ(log.table->Rows.size(), 5000u);
  EXPECT_EQ(log.table->Rows.front().ID, "5003");  // newest first
  // Sent first, then received. Indexes 0 to 5002 hold 2501 odd (sent) and 2502 even (received)
  // ones; the three events without an entry are counted too.
  EXPECT_EQ(log.counts(), (std::pair<int64_t, int64_t>{2501, 2502}));
  EXPECT_EQ(log.entry(), nullptr);

  log.filter = "m4999";
  // Sets both copies of the filter, as the search field's handler in view does.
  log.table->SetFilter(log.filter);
  log.clear();
  EXPECT_EQ(log.len(), 0u);
  EXPECT_EQ(log.counts(), (std::pair<int64_t, int64_t>{0, 0}));
  log.add({Msg("received", "text", "m4999 again"), Msg("received", "text", "other")});
  // Numbering goes on after clear: 5003 were used before, so the next event is 5004.
  EXPECT_EQ(log.entries.front().seq, 5004);
  EXPECT_EQ(log.filter, "m4999");
  EXPECT_EQ(log.table->Filter, "m4999");

  // A row click selects by number; the detail follows.
  log.table->OnRowClick("5004");
  ASSERT_NE(log.entry(), nullptr);
  EXPECT_EQ(std::string(log.detail->Bytes()), "m4999 again");
  // A row ID that is not a number leaves the selection where it was.
  log.table->OnRowClick("not a number");
  EXPECT_EQ(log.selected, 5004);
  log.close();
}

TEST(WsLogTest, ByteBoundDropsTheOldestAndCountsThem) {
  messageLog log;
  log.init("r1");
  const std::string mib(size_t{1} << 20, 'x');
  log.add({Msg("sent", "text", "first")});
  const zelk::ui::TableCellsPtr firstCells = log.table->Rows.front().Cells;
  ASSERT_TRUE(firstCells);
  // Later batches reuse an entry's cells instead of making them again from the payload.
  log.add({Msg("received", "text", mib)});
  // Compares the pointers and not the texts: the row must share the very cells made when the event
  // was added.
  EXPECT_EQ(log.table->Rows.back().Cells, firstCells);

  std::vector<Event> batch;
  for (int i = 0; i < 70; ++i) batch.push_back(Msg("received", "text", mib));
  // Makes 72 events in all. The small first one and seven of 1 MiB must go before the rest fits,
  // which leaves 64 entries. Events of this batch are among those dropped, so the table is rebuilt
  // here.
  log.add(batch);
  EXPECT_LE(log.bytes, kMaxLogBytes);
  EXPECT_EQ(log.len(), 64u);
  EXPECT_EQ(log.dropped, 72 - 64);
  EXPECT_EQ(log.entries.back().seq, 72);
  EXPECT_EQ(log.counts(), (std::pair<int64_t, int64_t>{1, 71}));  // counters keep every message
  int64_t held = 0;
  // Adds up the sizes afresh to check the running total that add adjusts on each insert and drop.
  for (const auto& e : log.entries) held += eventBytes(e.ev);
  EXPECT_EQ(held, log.bytes);

  // One message above the bound still shows: the newest entry always stays.
  log.add({Msg("received", "binary", std::string(static_cast<size_t>(kMaxLogBytes) + 1, 'y'))});
  ASSERT_EQ(log.len(), 1u);
  EXPECT_EQ(log.entries.front().seq, 73);
  // The oversized message pushes out all 64 entries before it, on top of the 8 dropped earlier; it
  // is not counted itself.
  EXPECT_EQ(log.dropped, 8 + 64);

  log.clear();
  EXPECT_EQ(log.bytes, 0);
  EXPECT_EQ(log.dropped, 0);
  log.close();
}

TEST(WsLogTest, TimeCellIsLocalClockWithMilliseconds) {
  // TZ=UTC in the test environment.
  const base::Time t = base::CivilTime(2024, 5, 6, 7, 8, 9, 123'000'000);
  // The 123 million nanoseconds must come out as three digits of milliseconds.
  EXPECT_EQ(localClock(t), "07:08:09.123");
}

}  // namespace
}  // namespace tavlen::ui::container::websocket
