/*
 * Drives the plain and the secret key-value tables in an 800 by 600 UI harness and checks what
 * they show, what they dump and what they tell their owner. The fixture plays the owner: the
 * table's callbacks append to one log, so a test can check both that something was reported and in
 * what order. The reveal and lock answers come from two sets that a test or a click may change at
 * any time. Tests that click load their rows first, then run a frame, then take cell rectangles
 * from the table.
 */
#include "ui/container/kv_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui::container {
namespace {

using zelk::render::Rect;
using zelk::ui::Table;
using zelk::ui::TablePtr;

// An empty id makes LoadKV give the row one of its own; the defaults make an enabled row that is
// not secret.
domain::KeyValue kv(std::string id, std::string key, std::string value, bool enable = true,
                    bool secret = false) {
  domain::KeyValue r;
  r.ID = std::move(id);
  r.Key = std::move(key);
  r.Value = std::move(value);
  r.Enable = enable;
  r.Secret = secret;
  return r;
}

// A table in the harness with a log of what its owner heard.
struct tableFixture {
  TablePtr t;
  std::vector<std::string> log;
  std::set<std::string> revealed;
  std::set<std::string> locked;
  // Declared last, so it is destroyed first, while the table its layout callback reads still
  // exists.
  zelk::uitest::Driver d;

  // The layout callback looks t up each time it runs, so it shows the table assigned in the body
  // although t is still null when d is built. The callbacks hold the fixture's address, so a
  // fixture must not be copied or moved.
  explicit tableFixture(bool secret)
      : d([this](zelk::ui::Ctx&) { return zelk::ui::Column(zelk::ui::ViewOf(t)); }, 800, 600) {
    zelk::ui::widgetStartup();
    auto change = [this] { log.push_back("change"); };
    if (!secret) {
      t = NewKVTable("x", change);
      return;
    }
    SecretsUI s;
    s.Revealed = [this](const std::string& id) { return revealed.contains(id); };
    s.ToggleReveal = [this](const std::string& id) {
      log.push_back("reveal " + id);
      // erase returns how many ids it removed, so 0 means the row was hidden and is revealed now;
      // a second call hides it again.
      if (!revealed.erase(id)) revealed.insert(id);
    };
    s.OnMarkSecret = [this](const std::string& id) { log.push_back("mark " + id); };
    s.Locked = [this](const std::string& id) { return locked.contains(id); };
    t = NewSecretKVTable("x", change, s);
  }
  // The row is found by its place among the visible rows, so the filter must not hide it. The
  // column must be one the table has: "sec" needs a fixture built with true.
  Rect cell(const std::string& rowID, const std::string& col) {
    return t->cellRect(t->currentColumns(), t->visiblePos(rowID),
                       static_cast<size_t>(t->columnIndex(col)));
  }
  void click(const Rect& r) { d.Click(r.X + r.W / 2, r.Y + r.H / 2); }
  // The visible actions of a row: (icon name, tooltip).
  std::vector<std::pair<std::string, std::string>> actions(const std::string& rowID) {
    std::vector<std::pair<std::string, std::string>> out;
    // Hidden actions are left out here, so an index into this list is not a slot number for
    // actionSlot, where a hidden action still takes up its place.
    for (const zelk::ui::TableAction& a : t->Actions) {
      if (a.visible(rowID)) out.emplace_back(a.iconFor(rowID).Name, a.tooltipFor(rowID));
    }
    return out;
  }
};

TEST(KVTable, ColumnsOfBothTables) {
  tableFixture plain(false);
  tableFixture secret(true);
  auto describe = [](const Table& t) {
    std::vector<std::string> out;
    for (const zelk::ui::TableColumn& c : t.Columns) {
      // Packs a column as id, label, kind, width and flags: "sec||4|40|L" is the column sec with
      // no label, kind 4, width 40, locked and not sortable.
      out.push_back(c.ID + "|" + c.Label + "|" + std::to_string(c.Kind) + "|" +
                    std::to_string(static_cast<int>(c.Width)) + "|" + (c.Locked ? "L" : "") +
                    (c.Sortable ? "S" : ""));
    }
    return out;
  };
  EXPECT_EQ(describe(*plain.t), (std::vector<std::string>{"en||2|36|", "key|Key|1|0|",
                                                          "value|Value|1|0|", "act||3|40|L"}));
  EXPECT_EQ(describe(*secret.t),
            (std::vector<std::string>{"en||2|36|", "key|Key|1|0|", "value|Value|1|0|",
                                      "sec||4|40|L", "act||3|76|L"}));
  const zelk::ui::TableColumn& sec = secret.t->Columns[3];
  EXPECT_EQ(sec.IconOn.Name, "lock");
  EXPECT_EQ(sec.IconOff.Name, "lock-open");
  EXPECT_EQ(sec.TooltipOn, "Secret: encrypted when saved");
  EXPECT_EQ(sec.TooltipOff, "Mark as secret");
  for (const Table* t : {plain.t.get(), secret.t.get()}) {
    EXPECT_FALSE(t->HighlightSelected);
    EXPECT_TRUE(t->CollapseEmpty);
  }
}

TEST(KVTable, LoadAndDumpRoundTrip) {
  tableFixture f(true);
  const std::vector<domain::KeyValue> src = {kv("", "noid", "v"), kv("a", "k", "", false),
                                             kv("s", "pw", "x", true, true)};
  LoadKV(*f.t, src);
  EXPECT_TRUE(src[0].ID.empty()) << "the source row keeps no id";
  f.t->SetFilter("pw");  // hidden rows are dumped all the same
  // The dump has to read a missing cell as an empty value; this row's value was empty, so it must
  // still equal its source.
  f.t->Rows[1].Cells->erase("value");
  const std::vector<domain::KeyValue> got = DumpKV(*f.t);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].ID.size(), 36u);
  EXPECT_EQ(got[0].ID, f.t->Rows[0].ID) << "the id given on load is the one dumped";
  EXPECT_EQ(got[1], kv("a", "k", "", false));
  EXPECT_EQ(got[2], kv("s", "pw", "x", true, true));
  EXPECT_TRUE(f.log.empty()) << "loading is not an edit";

  domain::KeyValue lockedRow = kv("l", "tok", "sealed", true, true);
  lockedRow.Locked = true;
  lockedRow.Unset = true;
  LoadKV(*f.t, {lockedRow});
  EXPECT_EQ(DumpKV(*f.t), (std::vector<domain::KeyValue>{kv("l", "tok", "sealed", true, true)}))
      << "the run-time flags are not the table's";
}

TEST(KVTable, SecretFlagOfTheMaskAndOfTheDump) {
  tableFixture f(true);
  LoadKV(*f.t, {kv("a", "a", ""), kv("b", "b", ""), kv("c", "c", ""), kv("d", "d", ""),
                kv("e", "e", "")});
  (*f.t->Rows[0].Cells)["sec"] = "1";
  (*f.t->Rows[1].Cells)["sec"] = "11";
  (*f.t->Rows[2].Cells)["sec"] = "0";
  (*f.t->Rows[3].Cells)["sec"] = " 1";
  // The mask follows the toggle's own "1"; the dump reads any flag beginning with "1".
  EXPECT_TRUE(rowIsSecret(*f.t, "a"));
  // Row e keeps the flag LoadKV gave it for a row that is not secret, and "missing" is no row at
  // all; both must answer false.
  for (const char* id : {"b", "c", "d", "e", "missing"}) {
    EXPECT_FALSE(rowIsSecret(*f.t, id)) << id;
    EXPECT_FALSE(f.t->Masked(id, "value")) << id;
  }
  std::vector<std::string> secret;
  for (const domain::KeyValue& r : DumpKV(*f.t)) {
    if (r.Secret) secret.push_back(r.ID);
  }
  // Row b holds "11", so it is dumped as secret although its value is not masked. Row d holds "
  // 1", which begins with a space, so it is neither.
  EXPECT_EQ(secret, (std::vector<std::string>{"a", "b"}));
}

TEST(KVTable, SecretToggleMarksBeforeTheChange) {
  tableFixture f(true);
  LoadKV(*f.t, {kv("r", "tok", "abc")});
  f.d.Frame();
  // Taken after a frame, when the table has been laid out, and used for both clicks, since
  // switching the flag does not move the toggle.
  const Rect slot = f.t->toggleSlotRect(f.cell("r", "sec"));
  f.d.Click(slot.X + 2, slot.Y + 2);
  EXPECT_EQ(f.log, (std::vector<std::string>{"mark r", "change"}));
  EXPECT_TRUE(rowIsSecret(*f.t, "r"));
  f.log.clear();
  f.d.Click(slot.X + 2, slot.Y + 2);
  // Only switching the flag on is a mark; clearing it reports the change alone.
  EXPECT_EQ(f.log, (std::vector<std::string>{"change"}));
  EXPECT_FALSE(rowIsSecret(*f.t, "r"));
}

TEST(KVTable, RevealActionAndMaskFollowTheOwner) {
  tableFixture f(true);
  LoadKV(*f.t, {kv("p", "plain", "v"), kv("s", "pw", "x", true, true),
                kv("l", "sealed", "y", true, true)});
  // Locked after loading, which works because the table asks its owner when a row is queried and
  // keeps no answer from load time.
  f.locked.insert("l");
  using A = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(f.actions("p"), (A{{"trash-2", "Delete"}}));
  EXPECT_EQ(f.actions("s"), (A{{"eye", "Show value"}, {"trash-2", "Delete"}}));
  EXPECT_EQ(f.actions("l"), (A{{"trash-2", "Delete"}})) << "a locked row cannot be revealed";
  EXPECT_FALSE(f.t->Masked("p", "value"));
  EXPECT_TRUE(f.t->Masked("s", "value"));
  EXPECT_FALSE(f.t->Masked("s", "key"));
  EXPECT_TRUE(f.t->Masked("l", "value"));

  f.d.Frame();
  const Rect eye = f.t->actionSlot(f.cell("s", "act"), 0);
  f.d.Click(eye.X + 3, eye.Y + 3);
  // Revealing alters what is shown and not the data, so no "change" follows.
  EXPECT_EQ(f.log, (std::vector<std::string>{"reveal s"}));
  // The click went through ToggleReveal into the revealed set, and the next query reads it back:
  // icon, tooltip and mask turn over without a reload.
  EXPECT_EQ(f.actions("s"), (A{{"eye-off", "Hide value"}, {"trash-2", "Delete"}}));
  EXPECT_FALSE(f.t->Masked("s", "value"));
}

TEST(KVTable, EditsDeletesAndAddsCallTheChange) {
  for (bool secret : {false, true}) {
    SCOPED_TRACE(secret ? "secret" : "plain");
    tableFixture f(secret);
    LoadKV(*f.t, {kv("a", "k1", "v1"), kv("b", "k2", "v2")});
    f.d.Frame();
    f.click(f.cell("a", "en"));
    EXPECT_FALSE(f.t->Rows[0].Selected);
    EXPECT_EQ(f.log, (std::vector<std::string>{"change"}));

    f.click(f.cell("b", "value"));
    // Typing goes on after the old text, so "v2" becomes "v2x"; the letter and Enter together add
    // a single entry to the log.
    f.d.Type("x");
    f.d.Key(zelk::input::Key::Enter);
    EXPECT_EQ(f.t->Rows[1].cell("value"), "v2x");
    EXPECT_EQ(f.log.size(), 2u);

    // The secret table's first action is the reveal one. Row a is not secret, so that action is
    // hidden, yet delete stays in slot 1 and does not move up to 0.
    const Rect del = f.t->actionSlot(f.cell("a", "act"), secret ? 1 : 0);
    f.d.Click(del.X + 3, del.Y + 3);
    ASSERT_EQ(f.t->Rows.size(), 1u) << "the delete action removes the row";
    EXPECT_EQ(f.t->Rows[0].ID, "b");
    EXPECT_EQ(f.log.size(), 3u);

    // AddKVRow reports to the function it is given and not to the table's own callback, so the
    // last entry is "added" and not "change".
    AddKVRow(*f.t, [&] { f.log.push_back("added"); });
    ASSERT_EQ(f.t->Rows.size(), 2u);
    const zelk::ui::TableRow& added = f.t->Rows[1];
    EXPECT_EQ(added.ID.size(), 36u);
    EXPECT_TRUE(added.Selected);
    EXPECT_EQ(added.cell("key"), "");
    EXPECT_TRUE(added.Cells->contains("value"));
    EXPECT_EQ(f.log.back(), "added");
    AddKVRow(*f.t, nullptr);
    EXPECT_NE(f.t->Rows[2].ID, added.ID);
  }
}

}  // namespace
}  // namespace tavlen::ui::container
