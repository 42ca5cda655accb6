/*
 * Exercises the rules table on three paths: cells loaded and dumped, changes raised by clicks and
 * the delete action, and previews against hand-built responses. The first and third tests work on
 * the table alone, while the second draws it in a uitest driver so that a click reaches the
 * checkbox. The helpers build a rule or a key-value pair in one expression. The preview cases are
 * compared with rows by index, so rules and rows must keep the same order.
 */
#include "ui/container/variables_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui::container {
namespace {

namespace zui = zelk::ui;

domain::Variable rule(std::string id, std::string target, std::string from, std::string key,
                      std::string path, int64_t status = 0, bool enable = true) {
  domain::Variable v;
  v.ID = std::move(id);
  v.TargetEnvVariable = std::move(target);
  v.From = std::move(from);
  v.SourceKey = std::move(key);
  v.JsonPath = std::move(path);
  v.OnStatusCode = status;
  v.Enable = enable;
  return v;
}

domain::KeyValue kv(std::string key, std::string value) {
  domain::KeyValue r;
  r.Key = std::move(key);
  r.Value = std::move(value);
  return r;
}

TEST(ExtractVars, LoadAndDumpCells) {
  int changes = 0;
  auto t = NewVariablesTable("vars-r1", [&] { changes++; });
  // The four rules cover how the path cell is chosen: a body path, a header rule without a key
  // that falls back to its JsonPath, a cookie rule whose key wins over its JsonPath, and a
  // capitalised "Body", which does not count as the body source.
  LoadVariables(*t, {rule("a", "tok", "body", "", "$.token", 200),
                     rule("b", "h", "header", "", "$.fallback"),  // only a JsonPath
                     rule("c", "ck", "cookies", "sid", "$.ignored", 0, false),
                     rule("", "new", "Body", "", "$.x")});
  ASSERT_EQ(t->Rows.size(), 4u);
  EXPECT_EQ(t->Rows[0].cell("status"), "200");
  EXPECT_EQ(t->Rows[0].cell("path"), "$.token");
  EXPECT_EQ(t->Rows[1].cell("path"), "$.fallback");
  EXPECT_EQ(t->Rows[1].cell("status"), "");
  EXPECT_EQ(t->Rows[2].cell("path"), "sid");
  EXPECT_FALSE(t->Rows[2].Selected);
  // 36 characters are 32 hex digits and 4 hyphens.
  EXPECT_EQ(t->Rows[3].ID.size(), 36u) << "a rule without an id gets a UUID";

  t->SetCell("a", "status", "abc");
  // Clearing the source of "b" makes it a body rule on the next dump, so its path cell moves to
  // JsonPath and SourceKey comes out empty.
  t->SetCell("b", "from", "");
  auto out = DumpVariables(*t);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].OnStatusCode, 0) << "not a number: any status";
  EXPECT_EQ(out[1].From, "body") << "a cleared source is a body rule";
  EXPECT_EQ(out[1].JsonPath, "$.fallback");
  EXPECT_EQ(out[1].SourceKey, "");
  EXPECT_EQ(out[2].SourceKey, "sid");
  EXPECT_EQ(out[2].JsonPath, "");
  EXPECT_FALSE(out[2].Enable);
  EXPECT_EQ(out[3].From, "Body");
  EXPECT_EQ(out[3].SourceKey, "$.x") << "only the exact word is a body rule";
  EXPECT_EQ(out[3].ID, t->Rows[3].ID);

  struct tc {
    std::string cell;
    int64_t want;
  };
  // The whole cell must parse as an integer: a plus sign is accepted, but the leading space in "
  // 7" makes it fail and give 0.
  for (const auto& c : std::vector<tc>{{"200", 200}, {"abc", 0}, {"", 0}, {"+5", 5}, {" 7", 0}}) {
    t->SetCell("a", "status", c.cell);
    EXPECT_EQ(DumpVariables(*t)[0].OnStatusCode, c.want) << c.cell;
  }

  // A header rule whose key came from its JsonPath keeps it as SourceKey from now on.
  LoadVariables(*t, DumpVariables(*t));
  EXPECT_EQ(t->Rows[1].cell("path"), "$.fallback");

  AddVariableRow(*t, 200, [&] { changes++; });
  EXPECT_EQ(t->Rows.back().cell("status"), "200");
  EXPECT_EQ(t->Rows.back().cell("from"), "body");
  EXPECT_TRUE(t->Rows.back().Selected);
  // The new row's target takes the keys typed next.
  EXPECT_EQ(t->editingRowID, t->Rows.back().ID);
  EXPECT_EQ(t->editingColID, "target");
  AddVariableRow(*t, 0, nullptr);
  EXPECT_EQ(t->Rows.back().cell("status"), "");
  // Only the first AddVariableRow counts. Loading and SetCell raise no change, and the second row
  // was added with a null callback.
  EXPECT_EQ(changes, 1);
}

TEST(ExtractVars, TogglesAndDeletesMarkTheEditorChanged) {
  zui::widgetStartup();
  int changes = 0;
  auto t = NewVariablesTable("vars-r1", [&] { changes++; });
  LoadVariables(*t, {rule("a", "x", "body", "", "$.a"), rule("b", "y", "body", "", "$.b")});
  zelk::uitest::Driver d([&](zui::Ctx&) { return zui::Column(zui::ViewOf(t)); }, 800, 300);
  d.Frame();
  d.Frame();
  // The click point is the middle of the "en" cell of row "a", taken from the table's own
  // geometry, so the test does not depend on column widths.
  const auto r = t->cellRect(t->currentColumns(), t->visiblePos("a"),
                             static_cast<size_t>(t->columnIndex("en")));
  d.Click(r.X + r.W / 2, r.Y + r.H / 2);
  EXPECT_FALSE(t->Rows[0].Selected);
  EXPECT_EQ(changes, 1);
  // The delete action is called directly with a row ID. It removes "b" and reports one change, and
  // "a" stays in the first row, so r is still the right place for the second click.
  t->Actions[0].OnClick("b");
  EXPECT_EQ(t->Rows.size(), 1u);
  EXPECT_EQ(changes, 2);
  // Taken once and called twice, so the two answers differ only through the table's state at each
  // call.
  auto extra = VarsFromTable(t);
  EXPECT_TRUE(extra().empty()) << "a disabled rule names no variable";
  d.Click(r.X + r.W / 2, r.Y + r.H / 2);
  auto entries = extra();
  ASSERT_EQ(entries.size(), 1u) << "read again at each call";
  EXPECT_EQ(entries[0].Name, "x");
  EXPECT_TRUE(VarsFromTable(nullptr)().empty());
}

TEST(ExtractVars, PreviewsFollowTheSendsRules) {
  egress::Response resp;
  resp.StatusCode = 200;
  resp.JSON = R"({"s":"text","n":42,"b":true,"o":{"k":[1,2]},"z":null})";
  resp.ResponseHeaders["X-Dup"] = "one, two";
  cookies::HttpCookie sid;
  sid.Name = "sid";
  sid.Value = "1";
  // Two cookies share the name "sid"; case 10 expects the value of the first.
  cookies::HttpCookie sid2 = sid;
  sid2.Value = "2";
  resp.Cookies = {sid, sid2};
  resp.Trailers = {kv("t", "tv")};
  struct tc {
    domain::Variable r;
    std::string want;
  };
  // Cases 6 and 7 separate a path that finds nothing from one that does not compile; both give "".
  // Case 9 shows that header names match by case, and case 12 that metadata does not look into
  // trailers. Case 14 is held back by its status of 404 against 200, and case 15 is disabled yet
  // still previewed.
  const std::vector<tc> cases = {
      {rule("1", "a", "body", "", "$.s"), "text"},
      {rule("2", "a", "body", "", "$.n"), "42"},
      {rule("3", "a", "body", "", "$.b"), "true"},
      {rule("4", "a", "body", "", "$.o"), R"({"k":[1,2]})"},
      {rule("5", "a", "body", "", "$.z"), "<nil>"},
      {rule("6", "a", "body", "", "$.missing"), ""},
      {rule("7", "a", "body", "", "$[bad"), ""},
      {rule("8", "a", "header", "X-Dup", ""), "one, two"},
      {rule("9", "a", "header", "x-dup", ""), ""},
      {rule("10", "a", "cookies", "sid", ""), "1"},
      {rule("11", "a", "trailers", "t", ""), "tv"},
      {rule("12", "a", "metadata", "t", ""), ""},
      {rule("13", "a", "Body", "", "$.s"), ""},
      {rule("14", "a", "body", "", "$.s", 404), ""},
      {rule("15", "a", "body", "", "$.s", 200, false), "text"},
  };
  std::vector<domain::Variable> rules;
  for (const auto& c : cases) rules.push_back(c.r);
  auto t = NewVariablesTable("vars-r1", nullptr);
  LoadVariables(*t, rules);
  // A row with neither cells nor a rule: the update must leave it an empty preview, and the dump
  // still counts it, hence the + 1 below.
  t->AddRow("orphan", nullptr, true, {});
  UpdateVariablePreviews(t.get(), rules, &resp);
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(t->Rows[i].cell("preview"), cases[i].want) << cases[i].r.ID;
  }
  EXPECT_EQ(t->Rows.back().cell("preview"), "");
  EXPECT_EQ(DumpVariables(*t).size(), rules.size() + 1) << "previews are never stored";

  // The document is decoded anew in each update, so emptying the body replaces the earlier "text"
  // with "".
  resp.JSON.clear();
  UpdateVariablePreviews(t.get(), rules, &resp);
  EXPECT_EQ(t->Rows[0].cell("preview"), "") << "no JSON text: nothing";
  // A null table or a null response makes the call do nothing.
  UpdateVariablePreviews(nullptr, rules, &resp);
  UpdateVariablePreviews(t.get(), rules, nullptr);

  // gRPC's OK answers a rule of 200, as in the send.
  egress::Response grpc;
  // A non-empty Status makes the response count as gRPC. StatusCode is not set here, so the rule
  // of 200 below has to match through the status name.
  grpc.Status = "OK";
  grpc.ResponseMetadata = {kv("m", "mv")};
  EXPECT_EQ(extractVariablePreview(grpc, rule("g", "a", "metadata", "m", "")), "mv");
  std::vector<domain::Variable> g = {rule("g", "a", "metadata", "m", "", 200)};
  LoadVariables(*t, g);
  UpdateVariablePreviews(t.get(), g, &grpc);
  EXPECT_EQ(t->Rows[0].cell("preview"), "mv");
}

}  // namespace
}  // namespace tavlen::ui::container
