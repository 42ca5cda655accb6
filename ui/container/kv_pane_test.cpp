/*
 * Renders the headers and metadata panes in a test driver and checks them by the text found on
 * screen, by a real click on the add button and by the table's position. A small catalog of three
 * collections feeds the inherited block. Each case builds its own table and driver, so neither
 * rows nor reported changes carry over from one case to the next.
 */
#include "ui/container/kv_pane.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/container/fixtures_catalog.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui::container {
namespace {

// The id stays empty because the inherited block reads just the key, the value and the enabled
// flag.
domain::KeyValue header(std::string key, std::string value, bool enable) {
  domain::KeyValue kv;
  kv.Key = std::move(key);
  kv.Value = std::move(value);
  kv.Enable = enable;
  return kv;
}

CollectionPtr collection(std::string id, std::vector<domain::KeyValue> headers) {
  auto c = std::make_shared<domain::Collection>();
  c->MetaData.ID = std::move(id);
  c->Spec.Headers = std::move(headers);
  return c;
}

// Texts in shown must be found after one frame and texts in hidden must not, so a case can pin
// both the block's presence and a line's absence.
struct paneCase {
  std::string name;
  bool headers;  // HeadersPane, else MetadataPane
  std::string collectionID;
  bool withCatalog;
  std::vector<std::string> shown;
  std::vector<std::string> hidden;
};

TEST(KVPane, TitleAndInheritedBlock) {
  zelk::ui::widgetStartup();
  fixtures::Collections cat;
  // c1 mixes an enabled and a disabled header, c2 has a disabled one alone, and c3 has none. c2
  // still shows the caption and hint, while c3 shows no block at all.
  cat.cols = {collection("c1", {header("X-Env", "{{env}}", true), header("X-Off", "1", false)}),
              collection("c2", {header("X-Off", "1", false)}), collection("c3", {})};
  const std::string inherited = "Inherited from collection";
  const std::string hdrHint = "Local headers have higher priority than inherited headers.";
  const std::string mdHint = "Local metadata has higher priority than inherited headers.";
  const std::vector<paneCase> cases = {
      {"headers of c1",
       true,
       "c1",
       true,
       {"Headers", inherited, hdrHint, "X-Env: {{env}}"},
       {"X-Off: 1"}},
      {"metadata of c1", false, "c1", true, {inherited, mdHint, "X-Env: {{env}}"}, {"Headers"}},
      {"all disabled", true, "c2", true, {inherited, hdrHint}, {"X-Off: 1"}},
      {"no headers", true, "c3", true, {"Headers"}, {inherited}},
      {"no collection id", true, "", true, {"Headers"}, {inherited}},
      {"unknown collection", true, "zz", true, {}, {inherited}},
      {"no catalog", true, "c1", false, {}, {inherited}},
  };
  for (const paneCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    // A fresh table for each case is what lets the check after the click expect exactly one row.
    zelk::ui::TablePtr t = NewKVTable("t", nullptr);
    const ChangeFunc change = [&log] { log.push_back("change"); };
    zelk::uitest::Driver d([&](zelk::ui::Ctx&) {
      const zelk::theme::Theme& th = *zelk::theme::Current();
      const Catalog* catalog = c.withCatalog ? &cat : nullptr;
      return c.headers ? HeadersPane(th, "r1", t, change, c.collectionID, catalog)
                       : MetadataPane(th, "r1", t, change, c.collectionID, catalog);
    });
    // Lays the view out once; before that there is no text to find and no button frame to click.
    d.Frame();
    for (const std::string& s : c.shown) EXPECT_NE(d.FindText(s), nullptr) << s;
    for (const std::string& s : c.hidden) EXPECT_EQ(d.FindText(s), nullptr) << s;

    // The add button appends an enabled empty row, then reports the change.
    const auto add = d.State<zelk::ui::iconButtonState>(c.headers ? "hdr-add-r1" : "md-add-r1");
    ASSERT_TRUE(add && add->el);
    const zelk::render::Rect f = add->el->Frame;
    d.Click(f.X + f.W / 2, f.Y + f.H / 2);
    ASSERT_EQ(t->Rows.size(), 1u);
    EXPECT_TRUE(t->Rows[0].Selected);
    // Exactly one entry: opening the key cell for editing must not report a change on top of the
    // one AddKVRow sends.
    EXPECT_EQ(log, (std::vector<std::string>{"change"}));
  }
}

// Without a title the button row has no padding: the table starts right under the button.
TEST(KVPane, NoTitleNoPadding) {
  zelk::ui::widgetStartup();
  zelk::ui::TablePtr t = NewKVTable("t", nullptr);
  float titled = 0, bare = 0;
  // Both passes show the same table, so its position is read inside the loop, while the driver
  // that laid it out is still alive.
  for (bool headers : {true, false}) {
    zelk::uitest::Driver d([&](zelk::ui::Ctx&) {
      const zelk::theme::Theme& th = *zelk::theme::Current();
      return headers ? HeadersPane(th, "p", t, nullptr, "", nullptr)
                     : MetadataPane(th, "p", t, nullptr, "", nullptr);
    });
    d.Frame();
    (headers ? titled : bare) = t->host->Frame.Y;
  }
  const zelk::theme::Theme& th = *zelk::theme::Current();
  // The titled row adds one S above and one below. The difference is exactly 2 * S only while the
  // title is no taller than the button, so that the row's content has the same height in both
  // panes.
  EXPECT_FLOAT_EQ(titled - bare, 2 * th.Spacing.S);
}

}  // namespace
}  // namespace tavlen::ui::container
