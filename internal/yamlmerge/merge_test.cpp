#include "internal/yamlmerge/merge.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tavlen::yamlmerge {
namespace {

using Text = std::optional<std::string>;
const Text kAbsent = std::nullopt;

Value Read(const std::string& yaml) {
  auto node = base::yaml::Parse(yaml);
  EXPECT_TRUE(node) << yaml;
  return node ? FromNode(*node) : Value::Missing();
}

std::vector<std::string> Paths(const Result& r) {
  std::vector<std::string> out;
  for (const Conflict& c : r.Conflicts) out.push_back(c.Path);
  return out;
}

// Apply's output reads back to exactly the values it was made from.
void ExpectReadsBack(const Result& r, const std::vector<Side>& picks, const std::string& what) {
  auto out = r.Apply(picks);
  ASSERT_TRUE(out) << what;
  Value filled = r.fill(r.tree, picks);
  if (!*out) {
    EXPECT_TRUE(IsMissing(filled)) << what;
    return;
  }
  EXPECT_TRUE(equal(Read(**out), filled)) << what << "\n" << **out;
}

TEST(YamlMergeTest, Cases) {
  struct Case {
    std::string name;
    Text base, ours, theirs;
    std::vector<std::string> conflicts;
    std::vector<Side> picks;
    Text want;  // YAML of the expected document; absent: deleted
  };
  const std::string headers_base =
      "spec:\n  headers:\n    - {id: h1, key: X-Api, value: a}\n    - {id: h2, key: Keep, value: "
      "k}\n"
      "    - {id: h3, key: Gone, value: g}\n";
  const Case cases[] = {
      {"both added the file",
       kAbsent,
       "a: 1\nsame: s\nboth: ours\n",
       "b: 2\nsame: s\nboth: theirs\n",
       {"both"},
       {SideTheirs},
       "a: 1\nsame: s\nboth: theirs\nb: 2\n"},
      {"deleted here, changed there: pick ours",
       "a: 1\n",
       kAbsent,
       "a: 2\n",
       {""},
       {SideOurs},
       kAbsent},
      {"deleted here, changed there: pick theirs",
       "a: 1\n",
       kAbsent,
       "a: 2\n",
       {""},
       {SideTheirs},
       "a: 2\n"},
      {"deleted here, unchanged there", "a: 1\n", kAbsent, "a: 1\n", {}, {}, kAbsent},
      {"same change on both sides", "a: 1\n", "a: 2\n", "a: 2\n", {}, {}, "a: 2\n"},
      {"title here, nested url there",
       "title: t\nspec:\n  url: u\n  method: GET\n",
       "title: t2\nspec:\n  url: u\n  method: GET\n",
       "title: t\nspec:\n  url: u2\n  method: GET\n",
       {},
       {},
       "title: t2\nspec:\n  url: u2\n  method: GET\n"},
      {"nested url on both sides",
       "spec:\n  url: u\n",
       "spec:\n  url: ours\n",
       "spec:\n  url: theirs\n",
       {"spec.url"},
       {SideOurs},
       "spec:\n  url: ours\n"},
      {"rows by id",
       headers_base,
       // ours: edits h1, deletes h3 (unchanged there), adds h4
       "spec:\n  headers:\n    - {id: h1, key: X-Api, value: b}\n    - {id: h2, key: Keep, value: "
       "k}\n"
       "    - {id: h4, name: New, value: n}\n",
       // theirs: edits h1 differently, keeps h3, adds h5 (no key or name)
       "spec:\n  headers:\n    - {id: h1, key: X-Api, value: c}\n    - {id: h2, key: Keep, value: "
       "k}\n"
       "    - {id: h3, key: Gone, value: g}\n    - {id: h5, value: five}\n",
       {"spec.headers[X-Api].value"},
       {SideTheirs},
       "spec:\n  headers:\n    - {id: h1, key: X-Api, value: c}\n    - {id: h2, key: Keep, value: "
       "k}\n"
       "    - {id: h4, name: New, value: n}\n    - {id: h5, value: five}\n"},
      {"row deleted here, edited there",
       headers_base,
       "spec:\n  headers:\n    - {id: h1, key: X-Api, value: a}\n    - {id: h2, key: Keep, value: "
       "k}\n",
       "spec:\n  headers:\n    - {id: h1, key: X-Api, value: a}\n    - {id: h2, key: Keep, value: "
       "k}\n"
       "    - {id: h3, key: Gone, value: edited}\n",
       {"spec.headers[Gone]"},
       {SideOurs},
       "spec:\n  headers:\n    - {id: h1, key: X-Api, value: a}\n    - {id: h2, key: Keep, value: "
       "k}\n"},
      {"list without ids",
       "tags: [a, b]\n",
       "tags: [a, b, c]\n",
       "tags: [b]\n",
       {"tags"},
       {SideTheirs},
       "tags: [b]\n"},
      {"items missing an id make the list plain",
       "l:\n  - {id: x}\n",
       "l:\n  - {id: x, v: 1}\n",
       "l:\n  - {v: 2}\n",
       {"l"},
       {SideOurs},
       "l:\n  - {id: x, v: 1}\n"},
      {"key order: ours, then theirs' new keys",
       "a: 1\nb: 2\n",
       "b: 2\na: 1\n",
       "a: 1\nb: 2\nc: 3\n",
       {},
       {},
       "b: 2\na: 1\nc: 3\n"},
      {"integer against text", "v: 0\n", "v: 1\n", "v: \"1\"\n", {"v"}, {SideTheirs}, "v: \"1\"\n"},
      {"integer against float", "v: 0\n", "v: 1\n", "v: 1.0\n", {"v"}, {SideTheirs}, "v: 1.0\n"},
      {"three conflicts, ordered depth first",
       "a: 1\nb: {c: 1}\nd: 1\n",
       "a: 2\nb: {c: 2}\nd: 2\n",
       "a: 3\nb: {c: 3}\nd: 3\n",
       {"a", "b.c", "d"},
       {SideOurs, SideTheirs, SideOurs},
       "a: 2\nb: {c: 3}\nd: 2\n"},
      {"a key deleted on one side and unchanged on the other",
       "a: 1\nb: 2\n",
       "a: 1\n",
       "a: 1\nb: 2\n",
       {},
       {},
       "a: 1\n"},
      {"empty documents", "", "", "x: 1\n", {}, {}, "x: 1\n"},
      {"conflicting texts that read as other types",
       "v: a\n",
       "v: \"true\"\n",
       "v: \"0x1F\"\n",
       {"v"},
       {SideTheirs},
       "v: \"0x1F\"\n"},
  };
  for (const Case& c : cases) {
    auto r = Merge(c.base, c.ours, c.theirs);
    ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
    EXPECT_EQ(Paths(*r), c.conflicts) << c.name;
    auto out = r->Apply(c.picks);
    ASSERT_TRUE(out) << c.name << ": " << out.error().Message();
    EXPECT_EQ(out->has_value(), c.want.has_value()) << c.name;
    EXPECT_EQ(r->Deleted(c.picks), !c.want.has_value()) << c.name;
    if (*out && c.want) {
      EXPECT_TRUE(equal(Read(**out), Read(*c.want))) << c.name << "\n" << **out;
    }
    ExpectReadsBack(*r, c.picks, c.name);
  }
}

TEST(YamlMergeTest, HeaderConflictPicksAndRefusals) {
  auto r = Merge("spec: {headers: [{id: h1, key: X-Api, value: a}]}\n",
                 "spec: {headers: [{id: h1, key: X-Api, value: b}]}\n",
                 "spec: {headers: [{id: h1, key: X-Api, value: c}]}\n");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->Conflicts.size(), 1u);
  const Conflict& c = r->Conflicts[0];
  EXPECT_EQ(c.Path, "spec.headers[X-Api].value");
  EXPECT_EQ(Show(c.Base), "a");
  EXPECT_EQ(Show(c.Ours), "b");
  EXPECT_EQ(Show(c.Theirs), "c");

  auto theirs = r->Apply({SideTheirs});
  ASSERT_TRUE(theirs);
  ASSERT_TRUE(*theirs);
  Value doc = Read(**theirs);
  EXPECT_EQ(get(get(doc, "spec"), "headers").list.at(0).map.at(2).second.text, "c");

  auto none = r->Apply({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "1 conflicts, 0 choices");
  auto unpicked = r->Apply({SideNone});
  ASSERT_FALSE(unpicked);
  EXPECT_EQ(unpicked.error().Message(), "pick a version for spec.headers[X-Api].value");
  EXPECT_FALSE(r->Deleted({SideNone}));

  auto three = Merge("a: 1\nb: 1\nc: 1\n", "a: 2\nb: 2\nc: 2\n", "a: 3\nb: 3\nc: 3\n");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->Apply({SideOurs, SideOurs}).error().Message(), "3 conflicts, 2 choices");
}

TEST(YamlMergeTest, VersionsThatAreNotMappingsNameTheVersion) {
  struct Case {
    Text base, ours, theirs;
    std::string prefix;
  };
  const Case cases[] = {
      {"a: [1\n", "a: 1\n", "a: 1\n", "the common version is not valid YAML: yaml: line"},
      {"a: 1\n", "- 1\n- 2\n", "a: 1\n", "this version is not valid YAML: "},
      {"a: 1\n", "a: 1\n", "just text\n", "the incoming version is not valid YAML: "},
  };
  for (const Case& c : cases) {
    auto r = Merge(c.base, c.ours, c.theirs);
    ASSERT_FALSE(r) << c.prefix;
    EXPECT_EQ(r.error().Message().rfind(c.prefix, 0), 0u) << r.error().Message();
    // The reader's own error stays reachable.
    ASSERT_EQ(r.error().Causes().size(), 1u);
    EXPECT_NE(r.error().Message().find(r.error().Causes()[0].Message()), std::string::npos);
  }
}

TEST(YamlMergeTest, AMillionLevelsAreRefusedByTheReader) {
  const std::string deep = "a: " + std::string(1'000'000, '[') + std::string(1'000'000, ']');
  auto r = Merge("a: 1\n", deep, "a: 2\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("this version is not valid YAML: ", 0), 0u);
  EXPECT_NE(r.error().Message().find("nests too deeply"), std::string::npos);
}

TEST(YamlMergeTest, CoreSchemaTypesAndReadsBack) {
  struct Case {
    std::string yaml;
    Value::Kind kind;
  };
  const Case cases[] = {
      {"1", Value::Kind::Int},
      {"-12", Value::Kind::Int},
      {"+7", Value::Kind::Int},
      {"0o17", Value::Kind::Int},
      {"0x1F", Value::Kind::Int},
      {"1.0", Value::Kind::Float},
      {"1e3", Value::Kind::Float},
      {".5", Value::Kind::Float},
      {".inf", Value::Kind::Float},
      {"-.Inf", Value::Kind::Float},
      {".nan", Value::Kind::Float},
      {"true", Value::Kind::Bool},
      {"FALSE", Value::Kind::Bool},
      {"null", Value::Kind::Null},
      {"~", Value::Kind::Null},
      {"", Value::Kind::Null},
      {"\"1\"", Value::Kind::Text},
      {"'true'", Value::Kind::Text},
      {"yes", Value::Kind::Text},
      {"1_000", Value::Kind::Text},
      {"0b101", Value::Kind::Text},
      {"0O17", Value::Kind::Text},
      {"2024-01-02", Value::Kind::Text},
      {"99999999999999999999", Value::Kind::Float},
      {"|\n  two\n  lines\n", Value::Kind::Text},
  };
  for (const Case& c : cases) {
    Value doc = Read("v: " + c.yaml + "\n");
    const Value& v = get(doc, "v");
    EXPECT_EQ(v.kind, c.kind) << c.yaml;
    Value back = Read(base::yaml::Emit(ToNode(doc)));
    EXPECT_TRUE(equal(back, doc)) << c.yaml << " wrote " << base::yaml::Emit(ToNode(doc));
  }
  EXPECT_EQ(get(Read("v: 0x1F\n"), "v").integer, 31);
  EXPECT_EQ(get(Read("v: 0o17\n"), "v").integer, 15);
  EXPECT_TRUE(std::isinf(get(Read("v: -.inf\n"), "v").number));
  EXPECT_FALSE(equal(Value::Int(1), Value::Text("1")));
  EXPECT_FALSE(equal(Value::Int(1), Value::Float(1.0)));
  EXPECT_TRUE(equal(Value::Float(NAN), Value::Float(NAN)));
  EXPECT_TRUE(equal(Value::Missing(), Value::Missing()));
  EXPECT_FALSE(equal(Value::Missing(), Value::Null()));
  EXPECT_FALSE(equal(Read("a: 1\nb: 2\n"), Read("b: 2\na: 1\n")));
}

TEST(YamlMergeTest, ShowAndLabels) {
  EXPECT_EQ(Show(Value::Missing()), "");
  EXPECT_EQ(Show(Value::Null()), "null");
  EXPECT_EQ(Show(Value::Text("a: b")), "a: b");
  EXPECT_EQ(Show(Value::Int(42)), "42");
  EXPECT_EQ(Show(Value::Float(2.5)), "2.5");
  EXPECT_EQ(Show(Value::Bool(true)), "true");
  Value nested = Read("url: u\nheaders:\n  - x\n");
  EXPECT_EQ(Show(nested), base::yaml::Emit(ToNode(nested)).substr(0, Show(nested).size()));
  EXPECT_EQ(Show(nested).back(), 'x');
  EXPECT_TRUE(IsMissing(Value::Missing()));

  Value keyed = Read("{id: i, key: K, name: N}");
  Value named = Read("{id: i, key: '', name: N}");
  Value bare = Read("{id: i}");
  Value missing;
  EXPECT_EQ(itemLabel({&missing, &named, &keyed}), "K");
  EXPECT_EQ(itemLabel({&named, &bare}), "N");
  EXPECT_EQ(itemLabel({&missing, &bare}), "i");
  EXPECT_EQ(itemLabel({&missing, &missing}), "?");
  EXPECT_TRUE(idList(Value::Missing()));
  EXPECT_TRUE(idList(Value::List()));
  EXPECT_FALSE(idList(Read("l: [{id: ''}]").map[0].second));
  EXPECT_FALSE(idList(Read("l: [{id: 1}]").map[0].second));
}

}  // namespace
}  // namespace tavlen::yamlmerge
