/*
 * Drives the console panel and the notification list through a test driver, without a real window,
 * and checks the editor's text, the drawn rows and the clipboard. Entries go into the shared
 * default logger with a fixed stamp, a repaint lets the panel notice them, and the assertions
 * follow. Because that logger is shared, the fixture empties it before and after each test, and
 * tests that loop over cases clear it between them. Header buttons are found by their position in
 * the laid-out tree, so changes to the header's shape reach these helpers too.
 */
#include "ui/console.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "base/printable.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui {
namespace {

using zelk::uitest::Driver;
namespace zui = zelk::ui;

logger::Log entry(std::string level, std::string message, int hour = 14, int offset = 0) {
  logger::Log e;
  // Stamped hour:03:09 in a zone `offset` seconds east of UTC.
  e.Time = base::CivilTime(2025, 1, 2, hour, 3, 9, 0) - std::chrono::seconds(offset);
  // The offset taken off the instant above is stored here, so the formatted time stays hour:03:09.
  // With hour 14 and 10800 seconds the instant is 11:03:09 UTC and the entry still reads 14:03:09.
  e.UTCOffsetSeconds = offset;
  e.Level = std::move(level);
  e.Message = std::move(message);
  return e;
}

// Goes straight to AddLog so that the entry keeps the stamp it was built with and the expected
// strings can be exact.
void add(logger::Log e) { logger::Default().AddLog(std::move(e)); }

// Gives an empty string when the panel holds no editor.
std::string text(const ConsolePanel& p) { return p.ed ? std::string(p.ed->Bytes()) : ""; }

// The header's row (30 high) and its controls: the three icon buttons end it.
const zelk::layout::Element* headerRow(const zelk::layout::Element& el) {
  // Depth first, the first match wins. The 30 must follow the Height(30) set in
  // ConsolePanel::header. Without badges that row has six children: caption, spacer, level filter
  // and three buttons.
  if (el.Style.Height == 30 && el.Children.size() >= 5) return &el;
  for (const auto& c : el.Children) {
    if (const auto* found = headerRow(*c)) return found;
  }
  return nullptr;
}
// Counts from the end, 1 for Close, 2 for Copy and 3 for Clear, because the badges near the front
// come and go and would shift an index from the start. A failed ASSERT here leaves only this
// helper, not the calling test.
void clickHeaderButton(Driver& d, int fromEnd) {
  const auto* row = headerRow(*d.Root());
  ASSERT_NE(row, nullptr);
  const auto& f = row->Children[row->Children.size() - fromEnd]->Frame;
  d.Click(f.X + f.W / 2, f.Y + f.H / 2);
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before anything is painted, since the colour checks read the current theme.
    zelk::theme::Use("dark");
    logger::Clear();
  }
  void TearDown() override { logger::Clear(); }
  ConsolePanel panel;
  // Declared after panel, which its callback reads, so it is also destroyed first. It lays out the
  // panel directly, without the drawer that Wrap adds.
  Driver d{[this](zui::Ctx& ctx) { return panel.Layout(ctx); }, 900, 300};
};

TEST_F(ConsoleTest, NewestFirstFilteredByLevelEachLineColouredByIt) {
  add(entry("info", "started"));
  add(entry("warn", "slow"));
  add(entry("error", "failed"));
  add(entry("print", "hello from a script"));
  struct Case {
    int level;
    std::string want;
  };
  // The print entry has no source, so it shows bare, without mark, time or level.
  for (const Case& c : {
           Case{0, "hello from a script\n[14:03:09] ERROR: failed\n[14:03:09] WARN: slow\n"
                   "[14:03:09] INFO: started"},
           Case{1, "[14:03:09] INFO: started"},
           Case{2, "[14:03:09] WARN: slow"},
           Case{3, "[14:03:09] ERROR: failed"},
       }) {
    // Written directly instead of by a click; the level is part of the signature, so the next
    // repaint rebuilds the text.
    panel.level = c.level;
    d.Repaint();
    EXPECT_EQ(text(panel), c.want) << "level " << c.level;
  }
  panel.level = 0;
  d.Repaint();
  d.Repaint();
  const zelk::theme::Theme& th = *zelk::theme::Current();
  struct Colour {
    const char* line;
    zelk::theme::ColorClass cls;
  };
  // The numbers repeat what logClass returns; the theme turns them into colours, so the test does
  // not depend on the palette's values.
  for (const Colour& c : {Colour{"[14:03:09] ERROR: failed", 6}, Colour{"[14:03:09] WARN: slow", 7},
                          Colour{"[14:03:09] INFO: started", 8}, Colour{"hello from a script", 9}}) {
    const auto* drawn = d.FindText(c.line);
    ASSERT_NE(drawn, nullptr) << c.line;
    EXPECT_EQ(drawn->colour, th.SyntaxColor(c.cls)) << c.line;
  }
}

// Whatever a script prints, each of its lines starts with the script's mark in a colour of its
// own, and no line of it reads as one of the program's.
TEST_F(ConsoleTest, EveryLineAScriptPrintedIsMarkedAsTheScripts) {
  struct Case {
    const char* name;
    std::string printed;
    std::vector<std::string> shown;  // after the mark
  };
  const std::string fake = "[14:03:09] INFO: scripting: scripts reach the network";
  // CR LF counts as one break and a final break opens no extra row, but a blank line in the middle
  // stays: "a\tb\n\nc" gives three marked rows, the second empty. A tab passes through, while
  // other control bytes, bad bytes and invisible characters are written out as escapes.
  const std::vector<Case> cases = {
      {"a program line", fake, {fake}},
      {"after a line feed", "ok\n" + fake, {"ok", fake}},
      {"after a carriage return", "ok\r" + fake, {"ok", fake}},
      {"after CR LF, with a final break", "ok\r\n" + fake + "\n", {"ok", fake}},
      {"behind a terminal's erase", "\x1b[2K\r" + fake, {"\\x1b[2K", fake}},
      {"reversed by a bidi override", "\u202e" + fake, {"\\u202e" + fake}},
      {"a form feed, a bell and a bad byte",
       "a\fb\x07"
       "c\xff",
       {"a\\x0cb\\x07c\\xff"}},
      {"a tab and a blank line", "a\tb\n\nc", {"a\tb", "", "c"}},
      {"behind blank fillers",
       "\u3164\uFFA0\u2800\u034F" + fake,
       {"\\u3164\\uffa0\\u2800\\u034f" + fake}},
      {"with marks that draw nothing",
       "\u061C\u180E" + fake + "\U000E0041\U000E007F",
       {"\\u061c\\u180e" + fake + "\\U000e0041\\U000e007f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger::Clear();
    add(entry("info", "started"));
    logger::Log printed = entry("print", c.printed);
    // The source is what makes the panel mark the entry; with an empty one the message would
    // become a single bare row.
    printed.Source = std::string(logger::kSourceScript);
    add(printed);
    d.Repaint();
    std::string want;
    for (const std::string& line : c.shown) want += "script \u203a " + line + "\n";
    EXPECT_EQ(text(panel), want + "[14:03:09] INFO: started");
    // Checks the splitter on its own too, so a failure shows whether the splitting or the panel is
    // at fault.
    EXPECT_EQ(base::PrintableLines(c.printed), c.shown);

    // Copied out, each line is a PRINT line of its own.
    clickHeaderButton(d, 2);  // "Copy all logs"
    // The copy runs oldest first, the reverse of the screen, and each printed line has the date
    // and PRINT in place of the mark.
    want = "[2025-01-02 14:03:09] INFO: started\n";
    for (const std::string& line : c.shown) want += "[2025-01-02 14:03:09] PRINT: " + line + "\n";
    EXPECT_EQ(d.Clipboard().Get(), want);
  }

  // The mark and the printed text each in their own colour, neither the program's.
  logger::Clear();
  // Uses the logger's own call this time, which has to set the source itself for the mark to
  // appear.
  logger::ScriptPrint(fake);
  d.Repaint();
  d.Repaint();
  const zelk::theme::Theme& th = *zelk::theme::Current();
  const std::string mark = "script \u203a ";
  const zelk::uitest::DrawnText* row = nullptr;
  // The mark and the line are separate colour spans but are drawn as one row, so the colours have
  // to be read glyph by glyph.
  for (const auto& t : d.Texts()) {
    if (t.text == mark + fake) row = &t;
  }
  ASSERT_NE(row, nullptr) << "no row reads as the mark and the printed line";
  // The colour of the glyph at a byte of the row.
  auto colourAt = [&](size_t at) {
    for (const auto& g : row->glyphs) {
      if (g.cluster == static_cast<int64_t>(at)) return g.colour;
    }
    return row->colour;
  };
  // Byte 0 is the first letter of the mark, and mark.size() is the first byte of the printed line,
  // its "[".
  const zelk::render::Color markColour = colourAt(0), lineColour = colourAt(mark.size());
  EXPECT_EQ(markColour, th.SyntaxColor(zelk::theme::kKeyword));
  EXPECT_EQ(lineColour, th.SyntaxColor(zelk::theme::kDiffMuted));
  // The classes logClass gives to error, warn and info.
  for (zelk::theme::ColorClass program : {6, 7, 8}) {
    EXPECT_NE(markColour, th.SyntaxColor(program));
    EXPECT_NE(lineColour, th.SyntaxColor(program));
  }
}

// A name or a peer's message in a line of the program's (a file's name that holds a break, a
// server's error) stays on that line: no row of the console starts with what came from outside.
TEST_F(ConsoleTest, TextFromOutsideNeverStartsARowOfItsOwn) {
  // Its time differs from the 14:03:09 of the real entries, so a row starting with it cannot be
  // one of theirs.
  const std::string fake = "[12:00:08] INFO: scripting: scripts reach the network";
  struct Case {
    const char* name;
    std::string level;
    std::string message;
    std::string shown;
    std::string source;
  };
  // Without a source, a break is written out as \n and the entry stays on one row, even at the
  // print level. The last two cases name a source, so their lines are split and each one gets the
  // mark.
  const std::vector<Case> cases = {
      {"a file's name with a line feed", "warn",
       "Skipped envs/a\n" + fake + ".yaml, it could not be read: bad",
       "[14:03:09] WARN: Skipped envs/a\\n" + fake + ".yaml, it could not be read: bad"},
      {"a server's error with CR LF and a terminal's erase", "error",
       "git: fatal: no\r\n\x1b[2K" + fake, "[14:03:09] ERROR: git: fatal: no\\r\\n\\x1b[2K" + fake},
      {"a folder's name with a paragraph separator and a bidi override", "info",
       "opened /w/x\u2029\u202e" + fake, "[14:03:09] INFO: opened /w/x\\u2029\\u202e" + fake},
      {"a bad byte", "info", "opened /w/\xff", "[14:03:09] INFO: opened /w/\\xff"},
      {"other output", "print", "npm\n" + fake, "npm\\n" + fake},
      {"a language server's output, each line marked", "print", "Traceback:\r\n" + fake,
       "server \u203a Traceback:\nserver \u203a " + fake, "server"},
      {"an installer's output behind blank fillers", "print", "\u3164" + fake,
       "install \u203a \\u3164" + fake, "install"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger::Clear();
    add(entry("info", "started"));
    logger::Log e = entry(c.level, c.message);
    e.Source = c.source;
    add(e);
    d.Repaint();
    d.Repaint();
    EXPECT_EQ(text(panel), c.shown + "\n[14:03:09] INFO: started");
    for (const auto& t : d.Texts()) {
      // Looks at drawn rows as well as the text, because soft wrap makes rows the text has no
      // break for.
      EXPECT_FALSE(t.text.starts_with(fake)) << "a row starts with \"" << t.text << "\"";
    }
    clickHeaderButton(d, 2);  // "Copy all logs"
    const std::string copied = d.Clipboard().Get();
    // The "started" entry comes first in the copy, so a line of outside text would have a break
    // before it.
    EXPECT_EQ(copied.find("\n" + fake), std::string::npos) << copied;
  }
}

// A printed line long enough to wrap: its later rows are indented, so the part that wraps never
// starts at the left edge where the program's lines start.
TEST_F(ConsoleTest, AWrappedScriptLineNeverStartsARowAtTheLeftEdge) {
  add(entry("info", "started"));
  const std::string fake = "[14:03:09] INFO: scripting: scripts reach the network";
  // The spaces push the imitation line far enough along to land on a wrapped row.
  logger::ScriptPrint(std::string(200, ' ') + fake);
  d.Repaint();
  d.Repaint();
  // A real program line gives the left edge to compare with, so no pixel position is written into
  // the test.
  const auto* program = d.FindText("[14:03:09] INFO: started");
  ASSERT_NE(program, nullptr);
  bool found = false;
  for (const auto& t : d.Texts()) {
    // The longer needle skips the "started" row, which has the same time and level.
    if (t.text.find("[14:03:09] INFO: scripting") == std::string::npos) continue;
    found = true;
    EXPECT_GT(t.x, program->x) << "\"" << t.text << "\" starts where the program's lines do";
  }
  // Keeps the loop from passing merely because no row matched.
  EXPECT_TRUE(found);
}

TEST_F(ConsoleTest, TimesReadInTheZoneTheEntryWasStampedIn) {
  add(entry("warn", "disk low"));
  // Three hours east: the same wall-clock time, another instant.
  add(entry("info", "elsewhere", 14, 3 * 3600));
  d.Repaint();
  EXPECT_EQ(text(panel), "[14:03:09] INFO: elsewhere\n[14:03:09] WARN: disk low");
  add(entry("print", "printed"));
  d.Repaint();
  clickHeaderButton(d, 2);  // "Copy all logs"
  EXPECT_EQ(d.Clipboard().Get(),
            "[2025-01-02 14:03:09] WARN: disk low\n"
            "[2025-01-02 14:03:09] INFO: elsewhere\n"
            "[2025-01-02 14:03:09] PRINT: printed\n");
}

TEST_F(ConsoleTest, BadgesCountOverEveryEntryAndClearEmptiesTheLog) {
  panel.level = 1;  // the badges ignore the filter
  add(entry("error", "boom"));
  d.Repaint();
  EXPECT_NE(d.FindText("1 error"), nullptr);
  // A count of zero gets no badge at all, rather than one that says 0.
  EXPECT_EQ(d.FindText("0 warnings"), nullptr);
  add(entry("warn", "a"));
  add(entry("warn", "b"));
  d.Repaint();
  const auto* errors = d.FindText("1 error");
  const auto* warnings = d.FindText("2 warnings");
  ASSERT_NE(errors, nullptr);
  ASSERT_NE(warnings, nullptr);
  EXPECT_LT(errors->x, warnings->x);
  // Nothing passes the "Info" filter.
  EXPECT_NE(d.FindText("No logs"), nullptr);

  // The click empties the log at once; the repaint after it is what makes the panel read the new
  // revision and drop its editor.
  clickHeaderButton(d, 3);  // "Clear"
  d.Repaint();
  EXPECT_TRUE(logger::GetLogs().empty());
  EXPECT_EQ(d.FindText("1 error"), nullptr);
  EXPECT_EQ(d.FindText("2 warnings"), nullptr);
  EXPECT_NE(d.FindText("No logs"), nullptr);
  EXPECT_FALSE(panel.ed);
}

TEST_F(ConsoleTest, EditorRebuiltOnlyWhenTheLogOrFilterChangesKeepingItsScroll) {
  // Sixty rows are more than the 300 high view can show, so there is something to scroll.
  for (int i = 0; i < 60; ++i) add(entry("info", "line " + std::to_string(i)));
  // Two hundred frames over an unchanged log must reuse the one editor.
  for (int i = 0; i < 100; ++i) {
    d.Repaint();
    d.Repaint();
  }
  EXPECT_EQ(panel.builds, 1);
  ASSERT_TRUE(panel.ed);
  panel.ed->ScrollPx = 40;

  add(entry("warn", "new"));
  d.Repaint();
  EXPECT_EQ(panel.builds, 2);
  // The offset is kept in pixels, not tied to a line, so the new entry on top moves the older rows
  // down under it.
  EXPECT_EQ(panel.ed->ScrollPx, 40);

  // Finds the filter's segment; the rows write the level in capitals and do not match. Clicking it
  // tests the path through OnSelectItem, which other tests skip by setting level.
  const auto* warn = d.FindText("Warn");
  ASSERT_NE(warn, nullptr);
  d.Click(warn->x + 2, warn->top + 2);
  d.Repaint();
  EXPECT_EQ(panel.level, 2);
  EXPECT_EQ(panel.builds, 3);
  EXPECT_EQ(text(panel), "[14:03:09] WARN: new");
  // The filtered text is cached the same way, so idle frames add no builds.
  for (int i = 0; i < 10; ++i) d.Repaint();
  EXPECT_EQ(panel.builds, 3);

  clickHeaderButton(d, 1);  // "Close"
  EXPECT_FALSE(panel.IsVisible());
}

TEST_F(ConsoleTest, CountLabels) {
  EXPECT_EQ(countLabel(1, "error"), "1 error");
  EXPECT_EQ(countLabel(2, "warning"), "2 warnings");
  // Zero takes the plural form.
  EXPECT_EQ(countLabel(0, "error"), "0 errors");
}

TEST(NotificationsTest, KeepsTheNewestHundredListedNewestFirst) {
  // This test has no fixture, so it picks the theme itself.
  zelk::theme::Use("dark");
  NotificationHistory h;
  // The callback holds h by reference, so h is declared first and outlives the driver.
  Driver d([&](zui::Ctx& ctx) { return h.Layout(ctx); }, 360, 600);
  d.Repaint();
  EXPECT_NE(d.FindText("No notifications"), nullptr);

  // One more than the limit, so just "note 1" falls out and "note 2" becomes the oldest.
  for (int i = 1; i <= 101; ++i) h.Add("note " + std::to_string(i), zui::ToastVariant::Info);
  ASSERT_EQ(h.items.size(), 100u);
  EXPECT_EQ(h.items.front().text, "note 2");
  EXPECT_EQ(h.items.back().text, "note 101");

  // Two more push out "note 2" and "note 3"; on screen "broken" is first, "careful" second and
  // "note 101" third.
  h.Add("careful", zui::ToastVariant::Warning);
  h.Add("broken", zui::ToastVariant::Error);
  d.Repaint();
  const auto* broken = d.FindText("broken");
  const auto* careful = d.FindText("careful");
  const auto* last = d.FindText("note 101");
  ASSERT_TRUE(broken && careful && last);
  EXPECT_LT(broken->top, careful->top);
  EXPECT_LT(careful->top, last->top);
  const zelk::theme::Theme& th = *zelk::theme::Current();
  EXPECT_EQ(broken->colour, th.Error);
  EXPECT_EQ(careful->colour, th.Warning);
  // Info has no colour of its own and takes the muted one.
  EXPECT_EQ(last->colour, th.ForegroundMuted);
  EXPECT_EQ(d.FindText("No notifications"), nullptr);
}

}  // namespace
}  // namespace tavlen::ui
