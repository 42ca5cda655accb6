/*
 * Checks the assist helpers at two levels. Most tests call the installed callbacks directly with a
 * text and a position and compare the spans, suggestions and hover cards; the last one types into
 * a drawn table to cover focus, menu keys and commit. Sources are mostly built from a small
 * in-memory environment, so each expected value can be traced to a row given in the same test.
 */
#include "ui/container/assist.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/container/kv_table.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/menu.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/widgets/text_field.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui::container {
namespace {

// Derives the ID from the key, so it has to be set before the key is moved. The defaults make an
// enabled row that is not secret.
domain::KeyValue kv(std::string key, std::string value, bool enable = true, bool secret = false) {
  domain::KeyValue r;
  r.ID = key + "-id";
  r.Key = std::move(key);
  r.Value = std::move(value);
  r.Enable = enable;
  r.Secret = secret;
  return r;
}

// The environment is owned by the callback inside the returned deps, so it lives as long as any
// copy of that callback.
Deps depsWith(std::vector<domain::KeyValue> rows) {
  auto env = std::make_shared<domain::Environment>();
  env->Spec.Values = std::move(rows);
  Deps d;
  d.ActiveEnv = [env] { return env; };
  return d;
}

TEST(Assist, VarSourceAsksTheActiveEnvironmentAtEveryUse) {
  auto env = std::make_shared<domain::Environment>();
  Deps d;
  d.ActiveEnv = [&env] { return env; };
  const vars::Source src = VarSource(d, [] {
    return std::vector<vars::Entry>{{"extra", "", "from response", false}};
  });
  // An unknown name has an empty kind. The row is added only after the source was built, so the
  // next lookup succeeds only if the source asks for the environment again.
  EXPECT_EQ(src.kindOf("base"), "");
  env->Spec.Values = {kv("base", "http://h")};
  EXPECT_EQ(src.Lookup("base"), "http://h");
  EXPECT_EQ(src.kindOf("extra"), "from response");
  // Without an environment callback or extra entries the built-in dynamic names still resolve.
  EXPECT_EQ(VarSource(Deps{}).kindOf("randInt"), "dynamic");
}

TEST(Assist, EnvEntriesReadTheTableBeingEdited) {
  zelk::ui::TablePtr t = NewKVTable("e", nullptr);
  // Only "a" should survive from these three: "off" is disabled and the last one has no name. The
  // row added below gets its key written straight into the cell map, as an edit not yet saved
  // anywhere else would look.
  LoadKV(*t, {kv("a", "1"), kv("off", "2", false), kv("", "3")});
  AddKVRow(*t, nullptr);
  (*t->Rows.back().Cells)["key"] = "typed";
  const std::vector<vars::Entry> got = EnvEntries(*t);
  EXPECT_EQ(got, (std::vector<vars::Entry>{{"a", "1", "env", false}, {"typed", "", "env", false}}));
}

TEST(Assist, KVAssistsOnlyTheValueColumn) {
  AssistKV(nullptr, vars::Source{});  // nothing to do, and no crash
  zelk::ui::TablePtr t = NewKVTable("e", nullptr);
  AssistKV(t, VarSource(depsWith({kv("known", "v")})));
  EXPECT_EQ(t->CellHighlight("r", "value", "{{known}}").size(), 1u);
  // The caret at 2 stands right behind the opening braces, so an empty prefix already brings
  // suggestions.
  EXPECT_FALSE(std::get<0>(t->CellSuggest("r", "value", "{{", 2)).empty());
  EXPECT_TRUE(t->CellHoverInfo("r", "value", "{{known}}", 3).has_value());
  // The same texts that gave results in the value column must give none here, which rules out an
  // empty result caused by the text itself.
  for (const char* col : {"key", "sec", "en"}) {
    SCOPED_TRACE(col);
    EXPECT_TRUE(t->CellHighlight("r", col, "{{known}}").empty());
    const auto [list, start, end] = t->CellSuggest("r", col, "{{", 2);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
    EXPECT_FALSE(t->CellHoverInfo("r", col, "{{known}}", 3).has_value());
  }
}

TEST(Assist, FieldsGetTheSourcesFunctions) {
  const zelk::theme::Theme& th = *zelk::theme::Current();
  const vars::Source src = VarSource(depsWith({kv("env", "e")}));
  zelk::ui::NodePtr plain = AssistField(zelk::ui::TextField("f", ""), src);
  zelk::ui::NodePtr url = AssistURLField(zelk::ui::TextField("u", ""), src);
  // The plain field marks only "{{env}}", while the URL field also marks "{id}". The seven
  // characters of "/users/" put the brace at 7, so offset 8 below falls on the "i" of the
  // parameter name.
  const std::string text = "/users/{id}/{{env}}";
  EXPECT_EQ(plain->highlight(text).size(), 1u);
  const auto spans = url->highlight(text);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[1].Color, th.Success);
  EXPECT_EQ(url->hoverInfo(text, 8)->Title, "id · path param");
  const auto offered = url->suggest("{{en", 4);
  EXPECT_EQ(std::get<0>(offered).at(0).Label, "env");
  EXPECT_EQ(AssistField(nullptr, src), nullptr);
}

TEST(Assist, EditorGetsCompletionAndHover) {
  EXPECT_EQ(AssistEditor(nullptr, vars::Source{}), nullptr);
  zelk::ui::widgetStartup();
  zelk::ui::EditorPtr ed = zelk::ui::NewEditor("x = '{{tok}}'", nullptr, {});
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(AssistEditor(ed, VarSource(depsWith({kv("tok", "abc")}))), ed);
  ASSERT_TRUE(ed->Suggest);
  ASSERT_TRUE(ed->HoverInfo);
  EXPECT_EQ(std::get<0>(ed->Suggest("{{t", 3)).at(0).Label, "tok");
  // Offset 2 is the first letter of the name, just past the braces; the card's body is the
  // variable's value.
  EXPECT_EQ(ed->HoverInfo("{{tok}}", 2)->Body, "abc");
  EXPECT_EQ(ed->WrapIndent, zelk::ui::WrapIndentDeeper) << "the shared code-editor style";
}

// The keyboard path in a value cell: "{{" opens completion, arrows move, Enter inserts.
TEST(Assist, ValueCellCompletesFromTheKeyboard) {
  zelk::ui::widgetStartup();
  zelk::ui::TablePtr t = NewKVTable("e", nullptr);
  LoadKV(*t, {kv("h", "")});
  AssistKV(t, VarSource(depsWith({kv("alpha", "1"), kv("beta", "2")})));
  zelk::uitest::Driver d([&](zelk::ui::Ctx&) { return zelk::ui::Column(zelk::ui::ViewOf(t)); });
  d.Frame();
  const zelk::render::Rect cell =
      t->cellRect(t->currentColumns(), 0, static_cast<size_t>(t->columnIndex("value")));
  d.Click(cell.X + 5, cell.Y + cell.H / 2);
  ASSERT_EQ(t->editingColID, "value");
  d.Type("{{");
  ASSERT_TRUE(t->editField->SuggestOpen());
  EXPECT_NE(d.FindText("alpha"), nullptr);
  EXPECT_NE(d.FindText("beta"), nullptr);
  // The menu opens with "alpha" selected, so one step down reaches "beta".
  d.Key(zelk::input::Key::Down);
  d.Key(zelk::input::Key::Enter);
  EXPECT_EQ(t->editField->value(), "{{beta}}");
  EXPECT_FALSE(t->editField->SuggestOpen());
  // With the menu closed, Enter now commits the cell; before this the text is only in the edit
  // field.
  d.Key(zelk::input::Key::Enter);
  EXPECT_EQ(t->Rows[0].cell("value"), "{{beta}}");

  // The key column offers nothing.
  const zelk::render::Rect key =
      t->cellRect(t->currentColumns(), 0, static_cast<size_t>(t->columnIndex("key")));
  d.Click(key.X + 5, key.Y + key.H / 2);
  ASSERT_EQ(t->editingColID, "key");
  d.Type("{{");
  EXPECT_FALSE(t->editField->SuggestOpen());
}

}  // namespace
}  // namespace tavlen::ui::container
