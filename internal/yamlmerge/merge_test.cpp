/*
 * Runs the three-way merge end to end: texts go into Merge, the recorded conflict paths are
 * compared, and the picks go through Apply to give the resolved text. Picks are positional, so
 * pick i answers Conflicts[i], and a case lists both in the same order. General documents are
 * mostly compared as parsed values, which leaves the writer free in its layout. Tests about
 * keeping a value's spelling compare bytes instead, and tests about query rows read the URL and
 * rows back and check that the two agree.
 */
#include "internal/yamlmerge/merge.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "internal/domain/key_value.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/url_params.hpp"

namespace tavlen::yamlmerge {
namespace {

using Text = std::optional<std::string>;
// As an input this means the file does not exist in that version, which differs from "", an
// existing but empty document. As a wanted result it means the merge deletes the file.
const Text kAbsent = std::nullopt;

// A text that does not parse fails the test without stopping it: the ASSERT macros return from a
// void function only, and this one returns a value. Callers then go on with a missing value.
Value Read(const std::string& yaml) {
  auto node = base::yaml::Parse(yaml);
  EXPECT_TRUE(node) << yaml;
  return node ? FromNode(*node) : Value::Missing();
}

// Keeps the order of Conflicts, so comparing the result with a literal list checks the depth-first
// order as well as the paths. The picks depend on that order.
std::vector<std::string> Paths(const Result& r) {
  std::vector<std::string> out;
  for (const Conflict& c : r.Conflicts) out.push_back(c.Path);
  return out;
}

// Apply's output reads back to exactly the values it was made from.
void ExpectReadsBack(const Result& r, const std::vector<Side>& picks, const std::string& what) {
  // Two optional layers come back: the outer one is an error or a success, the inner one is the
  // text or none when the file is to be deleted.
  auto out = r.Apply(picks);
  // A failed ASSERT returns from this helper only, and the calling test carries on with its next
  // statement.
  ASSERT_TRUE(out) << what;
  // Filling the same tree with the same picks gives the values before they are written as text.
  // Any difference from the text read back was therefore brought in by writing or reading.
  Value filled = r.fill(r.tree, picks);
  // Without a text there is nothing to parse, so a deletion is checked against the filled tree and
  // the helper leaves before the double dereference below.
  if (!*out) {
    EXPECT_TRUE(IsMissing(filled)) << what;
    return;
  }
  EXPECT_TRUE(equal(Read(**out), filled)) << what << "\n" << **out;
}

// Each row is merged, resolved with its picks and compared as values. The comparison takes key
// order into account, so a result with the right keys in the wrong order fails too.
TEST(YamlMergeTest, Cases) {
  struct Case {
    std::string name;
    Text base, ours, theirs;
    // Paths in the order found. An empty path is the root: the whole document is the conflict, as
    // when one side deleted the file and the other changed it.
    std::vector<std::string> conflicts;
    // One pick for each conflict, in the same order, and an empty list where the sides merge
    // without conflict.
    std::vector<Side> picks;
    Text want;  // YAML of the expected document; absent: deleted
  };
  // Shared by two cases. h2 is never touched, h1 is the row both sides edit, and h3 is the row one
  // side deletes, while the other leaves it alone in one case and edits it in the other.
  const std::string headers_base =
      "spec:\n  headers:\n    - {id: h1, key: X-Api, value: a}\n    - {id: h2, key: Keep, value: "
      "k}\n"
      "    - {id: h3, key: Gone, value: g}\n";
  // In "rows by id", h1 conflicts in its value alone, h3 goes because theirs left it unchanged,
  // and the added h4 and h5 follow in the order ours, then theirs. Rows that share an id are
  // paired by occurrence: first r1 with first r1, second with second. So a copy made on one side
  // has no partner in the base and counts as an addition, while an edit to the original still
  // merges. When both sides add a second r1 with different content, the base has nothing to split
  // it by, and the whole row conflicts.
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
      {"a row copied here, the original edited there: both rows stay",
       "h:\n  - {id: r1, key: A, value: a}\n  - {id: r2, key: B, value: b}\n",
       "h:\n  - {id: r1, key: A, value: a}\n  - {id: r2, key: B, value: b}\n"
       "  - {id: r1, key: A2, value: a}\n",
       "h:\n  - {id: r1, key: A, value: edited}\n  - {id: r2, key: B, value: b}\n",
       {},
       {},
       "h:\n  - {id: r1, key: A, value: edited}\n  - {id: r2, key: B, value: b}\n"
       "  - {id: r1, key: A2, value: a}\n"},
      {"a row copied there, the original edited here: both rows stay",
       "h:\n  - {id: r1, key: A, value: a}\n",
       "h:\n  - {id: r1, key: A, value: mine}\n",
       "h:\n  - {id: r1, key: A, value: a}\n  - {id: r1, key: A, value: a}\n",
       {},
       {},
       "h:\n  - {id: r1, key: A, value: mine}\n  - {id: r1, key: A, value: a}\n"},
      {"a row copied here, deleted there: the copy stays",
       "h:\n  - {id: r1, key: A, value: a}\n",
       "h:\n  - {id: r1, key: A, value: a}\n  - {id: r1, key: A, value: copy}\n",
       "h: []\n",
       {},
       {},
       "h:\n  - {id: r1, key: A, value: copy}\n"},
      {"copies on both sides under one id collide as whole rows",
       "h:\n  - {id: r1, key: A, value: a}\n",
       "h:\n  - {id: r1, key: A, value: a}\n  - {id: r1, key: Mine, value: m}\n",
       "h:\n  - {id: r1, key: A, value: b}\n  - {id: r1, key: Theirs, value: t}\n",
       {"h[Mine]"},
       {SideTheirs},
       "h:\n  - {id: r1, key: A, value: b}\n  - {id: r1, key: Theirs, value: t}\n"},
      {"a copy both sides made alike is kept once",
       "h:\n  - {id: r1, v: a}\n",
       "h:\n  - {id: r1, v: x}\n  - {id: r1, v: c}\n",
       "h:\n  - {id: r1, v: a}\n  - {id: r1, v: c}\n",
       {},
       {},
       "h:\n  - {id: r1, v: x}\n  - {id: r1, v: c}\n"},
      {"integers beyond 64 bits: a change on one side is kept",
       "n: 123456789012345678901\n",
       "n: 123456789012345678902\n",
       "n: 123456789012345678901\n",
       {},
       {},
       "n: 123456789012345678902\n"},
      {"integers beyond 64 bits: changes on both sides conflict",
       "n: 123456789012345678901\nm: 0x1FFFFFFFFFFFFFFFFF\n",
       "n: 123456789012345678902\nm: 0x1FFFFFFFFFFFFFFFFE\n",
       "n: 123456789012345678903\nm: 0x1FFFFFFFFFFFFFFFFF\n",
       {"n"},
       {SideTheirs},
       "n: 123456789012345678903\nm: 0x1FFFFFFFFFFFFFFFFE\n"},
      {"conflicting texts that read as other types",
       "v: a\n",
       "v: \"true\"\n",
       "v: \"0x1F\"\n",
       {"v"},
       {SideTheirs},
       "v: \"0x1F\"\n"},
  };
  for (const Case& c : cases) {
    // An absent version passes through as an empty optional, so the deletion cases need no
    // separate call.
    auto r = Merge(c.base, c.ours, c.theirs);
    ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
    EXPECT_EQ(Paths(*r), c.conflicts) << c.name;
    auto out = r->Apply(c.picks);
    ASSERT_TRUE(out) << c.name << ": " << out.error().Message();
    // Whether a document exists is checked before its content, and Deleted has to give the same
    // answer as Apply for the same picks.
    EXPECT_EQ(out->has_value(), c.want.has_value()) << c.name;
    EXPECT_EQ(r->Deleted(c.picks), !c.want.has_value()) << c.name;
    // When only one of the two exists, the check above has already reported it, and dereferencing
    // the empty one would be undefined.
    if (*out && c.want) {
      // Compared as values because the expected text uses flow style such as {id: h1}, which the
      // writer need not reproduce.
      EXPECT_TRUE(equal(Read(**out), Read(*c.want))) << c.name << "\n" << **out;
    }
    ExpectReadsBack(*r, c.picks, c.name);
  }
}

// Apply demands exactly one real pick per conflict and refuses otherwise, while Deleted accepts an
// open pick and treats it as ours.
TEST(YamlMergeTest, HeaderConflictPicksAndRefusals) {
  auto r = Merge("spec: {headers: [{id: h1, key: X-Api, value: a}]}\n",
                 "spec: {headers: [{id: h1, key: X-Api, value: b}]}\n",
                 "spec: {headers: [{id: h1, key: X-Api, value: c}]}\n");
  ASSERT_TRUE(r);
  // Only the value differs between the rows, so the conflict sits at that field and not at the row
  // or the list.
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
  // The row's fields keep their written order, id, key, value, so index 2 is the value. Each map
  // entry is a pair of key and value, hence second.
  EXPECT_EQ(get(get(doc, "spec"), "headers").list.at(0).map.at(2).second.text, "c");

  // The number of picks is checked against the number of conflicts, so a short list is an error
  // and the remaining conflicts do not fall back to a side.
  auto none = r->Apply({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "1 conflicts, 0 choices");
  // The count is right here, one pick for one conflict, but SideNone is not a choice. The message
  // names the path so that a user can find the open conflict.
  auto unpicked = r->Apply({SideNone});
  ASSERT_FALSE(unpicked);
  EXPECT_EQ(unpicked.error().Message(), "pick a version for spec.headers[X-Api].value");
  // The open conflict counts as ours, and ours still holds a document, so nothing is deleted.
  EXPECT_FALSE(r->Deleted({SideNone}));

  auto three = Merge("a: 1\nb: 1\nc: 1\n", "a: 2\nb: 2\nc: 2\n", "a: 3\nb: 3\nc: 3\n");
  ASSERT_TRUE(three);
  // Two of the three conflicts are answered, and the whole call is still refused with both counts.
  // No partly resolved text is returned.
  EXPECT_EQ(three->Apply({SideOurs, SideOurs}).error().Message(), "3 conflicts, 2 choices");
}

// A document must be a mapping at its top level. A list or a bare text is valid YAML, yet it is
// refused with the same wording as a syntax error, after the name of the version at fault.
TEST(YamlMergeTest, VersionsThatAreNotMappingsNameTheVersion) {
  struct Case {
    Text base, ours, theirs;
    std::string prefix;
  };
  // One fault per row, placed in the common, this and the incoming version in turn. Only the first
  // is a syntax error, so only its prefix goes on to the position that the reader reports.
  const Case cases[] = {
      {"a: [1\n", "a: 1\n", "a: 1\n", "the common version is not valid YAML: yaml: line"},
      {"a: 1\n", "- 1\n- 2\n", "a: 1\n", "this version is not valid YAML: "},
      {"a: 1\n", "a: 1\n", "just text\n", "the incoming version is not valid YAML: "},
  };
  for (const Case& c : cases) {
    auto r = Merge(c.base, c.ours, c.theirs);
    ASSERT_FALSE(r) << c.prefix;
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the prefix.
    EXPECT_EQ(r.error().Message().rfind(c.prefix, 0), 0u) << r.error().Message();
    // The reader's own error stays reachable.
    ASSERT_EQ(r.error().Causes().size(), 1u);
    // The cause's text is also part of the outer message, so showing the outer message alone loses
    // nothing.
    EXPECT_NE(r.error().Message().find(r.error().Causes()[0].Message()), std::string::npos);
  }
}

// Nesting depth is input a document controls, and a recursive reader without a limit would run out
// of stack on it. The merge has to return an ordinary error instead.
TEST(YamlMergeTest, AMillionLevelsAreRefusedByTheReader) {
  // Opening and closing brackets are equal in number, so the text is well formed and depth is the
  // only reason to refuse it.
  const std::string deep = "a: " + std::string(1'000'000, '[') + std::string(1'000'000, ']');
  // The deep text stands in for ours, which is why the message starts with "this version".
  auto r = Merge("a: 1\n", deep, "a: 2\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("this version is not valid YAML: ", 0), 0u);
  EXPECT_NE(r.error().Message().find("nests too deeply"), std::string::npos);
}

// Checks which kind each plain scalar is read as, then writes the document and reads it again to
// see that neither kind nor value changes.
TEST(YamlMergeTest, CoreSchemaTypesAndReadsBack) {
  struct Case {
    std::string yaml;
    Value::Kind kind;
  };
  // The forms yes, 1_000, 0b101 and 0O17 and the date are text under the core schema, although
  // other YAML readers take some of them for flags, numbers or dates. Quotes make a scalar text
  // whatever it spells. An integer too large for 64 bits is still an integer and does not turn
  // into a float or a text.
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
      {"99999999999999999999", Value::Kind::Int},
      {"-000099999999999999999999", Value::Kind::Int},
      {"0x1FFFFFFFFFFFFFFFFF", Value::Kind::Int},
      {"|\n  two\n  lines\n", Value::Kind::Text},
  };
  for (const Case& c : cases) {
    // The scalar is set after a key because a document must be a mapping. The block text works
    // here too, since its lines are indented deeper than the key, and the empty case leaves a key
    // without a value, which is null.
    Value doc = Read("v: " + c.yaml + "\n");
    const Value& v = get(doc, "v");
    EXPECT_EQ(v.kind, c.kind) << c.yaml;
    // Goes through the full round trip: value to node, node to text, text to node, node to value.
    Value back = Read(base::yaml::Emit(ToNode(doc)));
    EXPECT_TRUE(equal(back, doc)) << c.yaml << " wrote " << base::yaml::Emit(ToNode(doc));
  }
  // 0x1F is 1 * 16 + 15 = 31, and 0o17 below is 1 * 8 + 7 = 15.
  EXPECT_EQ(get(Read("v: 0x1F\n"), "v").integer, 31);
  EXPECT_EQ(get(Read("v: 0o17\n"), "v").integer, 15);
  EXPECT_TRUE(std::isinf(get(Read("v: -.inf\n"), "v").number));
  // The kind is part of a value, so integer 1, text "1" and float 1.0 are three different values.
  // Otherwise a change of type on one side would pass as no change and be dropped.
  EXPECT_FALSE(equal(Value::Int(1), Value::Text("1")));
  EXPECT_FALSE(equal(Value::Int(1), Value::Float(1.0)));
  // Ordinary floating-point comparison says NaN differs from itself. Here it must be equal, or an
  // untouched .nan would look changed on both sides and conflict.
  EXPECT_TRUE(equal(Value::Float(NAN), Value::Float(NAN)));
  EXPECT_TRUE(equal(Value::Missing(), Value::Missing()));
  // A deleted key and a key set to null are different edits, and the merge has to tell them apart.
  EXPECT_FALSE(equal(Value::Missing(), Value::Null()));
  // Order is part of a map's value, which is what lets the table tests above check key order.
  EXPECT_FALSE(equal(Read("a: 1\nb: 2\n"), Read("b: 2\na: 1\n")));
}

TEST(YamlMergeTest, ShowAndLabels) {
  EXPECT_EQ(Show(Value::Missing()), "");
  EXPECT_EQ(Show(Value::Null()), "null");
  // Written as YAML this text would need quotes, since a plain "a: b" reads as a mapping. For
  // display it is shown bare.
  EXPECT_EQ(Show(Value::Text("a: b")), "a: b");
  EXPECT_EQ(Show(Value::Int(42)), "42");
  EXPECT_EQ(Show(Value::Float(2.5)), "2.5");
  EXPECT_EQ(Show(Value::Bool(true)), "true");
  Value nested = Read("url: u\nheaders:\n  - x\n");
  // Show gives the writer's block text without its tail, so the two are compared over the length
  // of the shown text. The next check makes sure that no line break is left at the end.
  EXPECT_EQ(Show(nested), base::yaml::Emit(ToNode(nested)).substr(0, Show(nested).size()));
  EXPECT_EQ(Show(nested).back(), 'x');
  EXPECT_TRUE(IsMissing(Value::Missing()));

  Value keyed = Read("{id: i, key: K, name: N}");
  // An empty key must count as no key, so that the label falls through to the name and the path
  // does not end in empty brackets.
  Value named = Read("{id: i, key: '', name: N}");
  Value bare = Read("{id: i}");
  Value missing;
  // The candidate with only a name comes before the one with a key, and the key still wins: all
  // candidates are searched for a key before any name is used.
  EXPECT_EQ(itemLabel({&missing, &named, &keyed}), "K");
  EXPECT_EQ(itemLabel({&named, &bare}), "N");
  EXPECT_EQ(itemLabel({&missing, &bare}), "i");
  // With no item to take a label from, a fixed mark is used.
  EXPECT_EQ(itemLabel({&missing, &missing}), "?");
  EXPECT_TRUE(idList(Value::Missing()));
  EXPECT_TRUE(idList(Value::List()));
  // One item with an empty id is enough to make the list plain, since its rows could not be
  // matched reliably. The integer id in the next check fails as well, because only text ids count.
  EXPECT_FALSE(idList(Read("l: [{id: ''}]").map[0].second));
  EXPECT_FALSE(idList(Read("l: [{id: 1}]").map[0].second));
}

// A request as the program writes it, with values in forms a rewrite would change: flags and
// numbers the program's reader takes but the core schema calls text, numbers with leading zeros
// or trailing fraction digits, hexadecimal, exponents, integers beyond 64 bits, quoting styles.
const char kRequest[] = R"(apiVersion: v1
kind: Request
metadata:
  id: r1
  name: Orders
  type: http
spec:
  http:
    method: GET
    url: https://api.example.test/orders
    lastUsedEnvironment:
      id: ''
      name: ""
    request:
      headers:
        - id: h1
          key: X-Version
          value: 1.10
          enable: yes
        - id: h2
          key: X-Id
          value: 007
          enable: on
        - id: h3
          key: X-Mask
          value: 0x1F
          enable: off
        - id: h4
          key: X-Scale
          value: 1e5
          enable: true
        - id: h5
          key: X-Wide
          value: 123456789012345678901234567890
          enable: Yes
        - id: h6
          key: X-Quoted
          value: 'single'
          enable: y
      pathParams: []
      queryParams:
        - id: q1
          key: page
          value: !!str 2
          enable: n
      body:
        type: none
        data:
      auth:
        type: none
      variables: []
      preRequest:
        type: none
      postRequest:
        type: setEnv
        script: ~
        set:
          target: token
          statusCode: 2_00
          from: responseBody
          fromKey: .token
    responses: []
)";

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  // Only the first occurrence is replaced, so the searched text has to be specific enough to hit
  // the intended row.
  size_t at = s.find(from);
  // A search text that is not in the fixture fails the test. Without this the "edited" version
  // would equal the base and the merge would pass without testing anything.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(YamlMergeTest, UntouchedValuesAreWrittenBackAsRead) {
  // The fixture has to load on its own first. Otherwise a failure to load the merged text later
  // would say nothing about the merge.
  ASSERT_TRUE(domain::Request::UnmarshalYaml(kRequest)) << "the fixture loads";
  // Ours changes the name, theirs a header value and a status code. No value is touched twice, so
  // the merge must finish without a conflict.
  std::string ours = Replace(kRequest, "name: Orders", "name: All orders");
  std::string theirs = Replace(kRequest, "value: 007", "value: 008");
  theirs = Replace(theirs, "statusCode: 2_00", "statusCode: 201");
  auto r = Merge(kRequest, ours, theirs);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_TRUE(r->Conflicts.empty());
  auto out = r->Apply({});
  // Checks both layers, that Apply succeeded and that a document remains, before the text is
  // dereferenced twice.
  ASSERT_TRUE(out && *out);
  // Byte for byte: every value nobody changed, and the changed ones as their side wrote them.
  EXPECT_EQ(**out, Replace(Replace(ours, "value: 007", "value: 008"), "statusCode: 2_00",
                           "statusCode: 201"));

  // The program's own reader loads the merged text, which shows that the preserved spellings still
  // mean the same to it.
  auto req = domain::Request::UnmarshalYaml(**out);
  ASSERT_TRUE(req) << req.error().Message();
  ASSERT_TRUE(req->Spec.HTTP && req->Spec.HTTP->Request);
  const auto& h = req->Spec.HTTP->Request->Headers;
  ASSERT_EQ(h.size(), 6u);
  // Written from its number, this would come out as 1.1, and 008 below would lose its zeros.
  // Header values are text to the program, so either would change the request that is sent.
  EXPECT_EQ(h[0].Value, "1.10");
  EXPECT_EQ(h[1].Value, "008");
  EXPECT_EQ(h[2].Value, "0x1F");
  EXPECT_EQ(h[3].Value, "1e5");
  EXPECT_EQ(h[4].Value, "123456789012345678901234567890");
  EXPECT_EQ(h[5].Value, "single");
  std::vector<bool> enabled;
  for (const auto& kv : h) enabled.push_back(kv.Enable);
  // The flags are spelled yes, on, off, true, Yes and y, so only the third row is disabled.
  EXPECT_EQ(enabled, (std::vector<bool>{true, true, false, true, true, true}));
  // The tag makes the 2 a text, and the program reads it without the tag.
  EXPECT_EQ(req->Spec.HTTP->Request->QueryParams.at(0).Value, "2");
  EXPECT_EQ(req->Spec.HTTP->Request->PostRequest.PostRequestSet.StatusCode, 201);
  EXPECT_EQ(req->MetaData.Name, "All orders");
}

TEST(YamlMergeTest, PicksKeepTheTextOfTheirSide) {
  // Both sides edited a row's flag and a number in forms the program reads; whichever side is
  // picked, its text is written and the file loads.
  std::string ours =
      Replace(Replace(kRequest, "enable: off", "enable: on"), "value: 1.10", "value: 1.20");
  // Y and on both enable the row, but they are different texts to the core schema, so the flag
  // conflicts although the program would read the same setting.
  std::string theirs =
      Replace(Replace(kRequest, "enable: off", "enable: Y"), "value: 1.10", "value: 0o17");
  auto r = Merge(kRequest, ours, theirs);
  ASSERT_TRUE(r) << r.error().Message();
  // The value of h1 comes before the flag of h3, following row order and not the order in which
  // the test made its edits.
  ASSERT_EQ(Paths(*r), (std::vector<std::string>{"spec.http.request.headers[X-Version].value",
                                                 "spec.http.request.headers[X-Mask].enable"}));
  // The two edits are the only differences between the versions, so picking one side for both must
  // give exactly that side's file.
  for (auto [pick, want] : {std::pair{SideOurs, &ours}, std::pair{SideTheirs, &theirs}}) {
    auto out = r->Apply({pick, pick});
    ASSERT_TRUE(out && *out);
    EXPECT_EQ(**out, *want);
    EXPECT_TRUE(domain::Request::UnmarshalYaml(**out)) << **out;
  }
}

TEST(YamlMergeTest, ANumbersTextIsPartOfItsValue) {
  // The program reads many fields as text, so "007" to "7" is an edit even though the core
  // schema reads one integer; whichever side made it, it is kept, or conflicts.
  struct Case {
    std::string base, ours, theirs;
    std::vector<std::string> conflicts;
    std::string want;  // with every conflict picked as theirs
  };
  // In the fourth row 1.0 and 1.00 are the same number but different texts, both changed from 1,
  // so they conflict. In the fifth both sides wrote 1e0, which is one common change. The last row
  // has three spellings of null, which are one value, so nothing conflicts.
  const Case cases[] = {
      {"v: 007\n", "v: 007\n", "v: 7\n", {}, "v: 7\n"},
      {"v: 1.10\n", "v: 1.1\n", "v: 1.10\n", {}, "v: 1.1\n"},
      {"v: 0x1F\n", "v: 0x1F\n", "v: 31\n", {}, "v: 31\n"},
      {"v: 1\n", "v: 1.0\n", "v: 1.00\n", {"v"}, "v: 1.00\n"},
      {"v: 2\n", "v: 1e0\n", "v: 1e0\n", {}, "v: 1e0\n"},
      {"v: ~\n", "v: null\n", "v:\n", {}, "v: null\n"},
  };
  for (const Case& c : cases) {
    auto r = Merge(c.base, c.ours, c.theirs);
    ASSERT_TRUE(r) << c.base;
    EXPECT_EQ(Paths(*r), c.conflicts) << c.base << c.ours << c.theirs;
    // The list is as long as the conflicts found, hence empty for a clean merge, which is the
    // length Apply expects.
    auto out = r->Apply(std::vector<Side>(r->Conflicts.size(), SideTheirs));
    ASSERT_TRUE(out && *out);
    EXPECT_EQ(**out, c.want) << c.base << c.ours << c.theirs;
  }
}

TEST(YamlMergeTest, ShowTellsNumbersApart) {
  // Both keys are changed on both sides in different ways, so each gives a conflict with three
  // distinct values to show.
  auto r = Merge("v: 1.0\nw: 7\n", "v: 1\nw: 008\n", "v: 2\nw: 0x9\n");
  ASSERT_TRUE(r);
  ASSERT_EQ(Paths(*r), (std::vector<std::string>{"v", "w"}));
  // Numbers show as written, so the float base and the integer here do not look alike.
  const Conflict& v = r->Conflicts[0];
  EXPECT_EQ(Show(v.Base), "1.0");
  EXPECT_EQ(Show(v.Ours), "1");
  EXPECT_EQ(Show(v.Theirs), "2");
  const Conflict& w = r->Conflicts[1];
  EXPECT_EQ(Show(w.Base), "7");
  EXPECT_EQ(Show(w.Ours), "008");
  EXPECT_EQ(Show(w.Theirs), "0x9");
  // Values made in code print as the writer would write them.
  EXPECT_EQ(Show(Value::Float(1.0)), "1.0");
  // The fraction stays even for a whole number, since 100000 alone would read back as an integer.
  EXPECT_EQ(Show(Value::Float(1e5)), "100000.0");
  EXPECT_EQ(Show(Value::Int(1)), "1");
}

// One version of a request: its URL, its query rows ("id:key=value", "-" first for a disabled
// row) and the name and method around them.
struct RequestVersion {
  std::string url;
  std::vector<std::string> rows;
  // The name and method have defaults so that most cases give only a URL and rows. A case
  // overrides them to make a change that leaves the query alone.
  std::string name = "echo";
  std::string method = "GET";

  std::string Yaml() const {
    // The URL is put in single quotes because a plain scalar cannot start with a brace, as in
    // {{base}}. A URL or value holding a single quote would end the quoting early, so the cases
    // use none.
    std::string out = "kind: Request\nmetadata:\n  name: " + name +
                      "\nspec:\n  http:\n    method: " + method + "\n    url: '" + url +
                      "'\n    request:\n      queryParams:";
    // A key with nothing after it would read as null, so an empty set of rows is written as an
    // explicit empty list.
    if (rows.empty()) out += " []";
    out += "\n";
    for (const std::string& row : rows) {
      const bool off = row.starts_with('-');
      const std::string r = off ? row.substr(1) : row;
      const size_t colon = r.find(':');
      // The first "=" after the colon ends the key, and later ones belong to the value. In
      // "qs:sig=abc==" the colon is at 2 and the "=" at 6, so the key is the 3 characters "sig"
      // and the value is "abc==".
      const size_t eq = r.find('=', colon);
      const std::string key = r.substr(colon + 1, eq - colon - 1);
      // An empty key is written as a quoted empty text, since a bare one would read as null. The
      // row "qe:=x" needs this: its colon is at 2 and its "=" at 3, which leaves a key of length
      // 0.
      out += "        - id: " + r.substr(0, colon) +
             "\n          key: " + (key.empty() ? "''" : key) + "\n          value: '" +
             r.substr(eq + 1) + "'\n          enable: " + (off ? "false" : "true") + "\n";
    }
    return out;
  }
};

// The URL and the rows of a resolved request, rows described as RequestVersion writes them.
std::pair<std::string, std::vector<std::string>> URLAndRows(const std::string& yaml) {
  auto doc = base::yaml::Parse(yaml);
  EXPECT_TRUE(doc) << yaml;
  // The failure is already recorded, and dereferencing the empty result below would be undefined.
  if (!doc) return {};
  // Problems met while reading are gathered here and checked once after both reads, so the reads
  // themselves need no checks.
  base::yaml::DecodeErrors errors;
  base::yaml::Reader http = base::yaml::Reader(*doc, errors)["spec"]["http"];
  std::string url;
  http["url"] >> url;
  std::vector<domain::KeyValue> rows;
  domain::ReadKeyValues(http["request"]["queryParams"], rows);
  EXPECT_FALSE(errors.first) << yaml;
  // The URL and the rows hold the same query twice. A merge that gets each right by itself but
  // leaves them out of step would fail here, for every case that uses this helper.
  EXPECT_TRUE(domain::QueryParamsAgree(url, rows)) << "the URL and the rows agree\n" << yaml;
  std::vector<std::string> described;
  for (const domain::KeyValue& kv : rows) {
    // Reverses the notation that RequestVersion takes, so results can be compared with rows
    // written the same way, such as "-qb:b=1" for a disabled row.
    described.push_back((kv.Enable ? "" : "-") + kv.ID + ":" + kv.Key + "=" + kv.Value);
  }
  return {url, described};
}

TEST(YamlMergeTest, ARequestsQueryMergesParameterByParameter) {
  struct Case {
    const char* name;
    RequestVersion base, ours, theirs;
    std::vector<std::string> conflicts;
    // Cases without conflicts put SideNone here. It never reaches Apply, because the list of picks
    // built from it is then empty.
    Side pick;  // for every conflict
    std::string url;
    std::vector<std::string> rows;
  };
  const std::string via = "spec.http.request.queryParams[via].value";
  // When both sides change the rest of the URL, only that part conflicts: picking theirs gives
  // /v3/p, while a=3 from theirs and b=2 from ours both stay in the query. Rows made afresh have
  // new ids and are paired by key and place, and the merged row takes the id of ours, so
  // "m:via=main" with theirs picked becomes "m:via=branch". A disabled row stays in the table but
  // leaves the URL. Of the parts without a row, debug goes because theirs removed it, and trace
  // moves behind the rows.
  const Case cases[] = {
      {"one side removed a parameter, the other added one",
       {"{{base}}/echo?keep=1&drop=1", {"k:keep=1", "d:drop=1"}},
       {"{{base}}/echo?keep=1", {"k:keep=1"}},
       {"{{base}}/echo?keep=1&drop=1&add=1", {"k:keep=1", "d:drop=1", "a:add=1"}},
       {},
       SideNone,
       "{{base}}/echo?keep=1&add=1",
       {"k:keep=1", "a:add=1"}},
      {"a parameter added here, another changed there",
       {"/p?a=1", {"q:a=1"}},
       {"/p?a=1&page=2", {"q:a=1", "p:page=2"}},
       {"/p?a=9", {"q:a=9"}},
       {},
       SideNone,
       "/p?a=9&page=2",
       {"q:a=9", "p:page=2"}},
      {"a parameter here, the rest of the URL there",
       {"/v1/p?a=1", {"q:a=1"}},
       {"/v1/p?a=2", {"q:a=2"}},
       {"/v2/p?a=1", {"q:a=1"}},
       {},
       SideNone,
       "/v2/p?a=2",
       {"q:a=2"}},
      {"the rest of the URL on both sides: the query still merges",
       {"/v1/p?a=1", {"q:a=1"}},
       {"/v2/p?a=1&b=2", {"q:a=1", "b:b=2"}},
       {"/v3/p?a=3", {"q:a=3"}},
       {"spec.http.url"},
       SideTheirs,
       "/v3/p?a=3&b=2",
       {"q:a=3", "b:b=2"}},
      {"one parameter on both sides, ours picked",
       {"/echo?via=x", {"q0:via=x"}},
       {"/echo?via=main", {"q0:via=main"}},
       {"/echo?via=branch", {"q0:via=branch"}},
       {via},
       SideOurs,
       "/echo?via=main",
       {"q0:via=main"}},
      {"one parameter on both sides, theirs picked",
       {"/echo?via=x&n=1", {"q0:via=x", "n:n=1"}},
       {"/echo?via=main&n=1", {"q0:via=main", "n:n=1"}},
       {"/echo?via=branch&n=2", {"q0:via=branch", "n:n=2"}},
       {via},
       SideTheirs,
       "/echo?via=branch&n=2",
       {"q0:via=branch", "n:n=2"}},
      // Older versions made every row afresh from a typed URL: a row of the same key and place
      // is the same parameter.
      {"rows made afresh on both sides",
       {"/echo?via=x", {"q0:via=x"}},
       {"/echo?via=main", {"m:via=main"}},
       {"/echo?via=branch", {"b:via=branch"}},
       {via},
       SideTheirs,
       "/echo?via=branch",
       {"m:via=branch"}},
      {"the same row made afresh on both sides",
       {"/echo?via=x", {"q0:via=x"}},
       {"/echo?via=same", {"m:via=same"}},
       {"/echo?via=same", {"b:via=same"}},
       {},
       SideNone,
       "/echo?via=same",
       {"m:via=same"}},
      {"a parameter added on both sides with different values",
       {"/p", {}},
       {"/p?x=1", {"o:x=1"}},
       {"/p?x=2", {"t:x=2"}},
       {"spec.http.request.queryParams[x].value"},
       SideOurs,
       "/p?x=1",
       {"o:x=1"}},
      {"removed here, changed there, removal picked",
       {"/p?a=1&b=1", {"qa:a=1", "qb:b=1"}},
       {"/p?a=1", {"qa:a=1"}},
       {"/p?a=1&b=2", {"qa:a=1", "qb:b=2"}},
       {"spec.http.request.queryParams[b]"},
       SideOurs,
       "/p?a=1",
       {"qa:a=1"}},
      {"removed here, changed there, change picked",
       {"/p?a=1&b=1", {"qa:a=1", "qb:b=1"}},
       {"/p?a=1", {"qa:a=1"}},
       {"/p?a=1&b=2", {"qa:a=1", "qb:b=2"}},
       {"spec.http.request.queryParams[b]"},
       SideTheirs,
       "/p?a=1&b=2",
       {"qa:a=1", "qb:b=2"}},
      {"a row turned off here, a parameter added there",
       {"/p?a=1&b=1", {"qa:a=1", "qb:b=1"}},
       {"/p?a=1", {"qa:a=1", "-qb:b=1"}},
       {"/p?a=1&b=1&c=3", {"qa:a=1", "qb:b=1", "qc:c=3"}},
       {},
       SideNone,
       "/p?a=1&c=3",
       {"qa:a=1", "-qb:b=1", "qc:c=3"}},
      {"values holding \"=\" on both sides",
       {"/p?a=1&sig=abc==&b=2", {"qa:a=1", "qs:sig=abc==", "qb:b=2"}},
       {"/p?a=2&sig=abc==&b=2", {"qa:a=2", "qs:sig=abc==", "qb:b=2"}},
       {"/p?a=1&sig=xyz=&b=3", {"qa:a=1", "qs:sig=xyz=", "qb:b=3"}},
       {},
       SideNone,
       "/p?a=2&sig=xyz=&b=3",
       {"qa:a=2", "qs:sig=xyz=", "qb:b=3"}},
      {"neither side touched the query",
       {"/p?a=1&sig=abc==&b=2", {"qa:a=1", "qs:sig=abc==", "qb:b=2"}},
       {"/p?a=1&sig=abc==&b=2", {"qa:a=1", "qs:sig=abc==", "qb:b=2"}, "renamed"},
       {"/p?a=1&sig=abc==&b=2", {"qa:a=1", "qs:sig=abc==", "qb:b=2"}, "echo", "POST"},
       {},
       SideNone,
       "/p?a=1&sig=abc==&b=2",
       {"qa:a=1", "qs:sig=abc==", "qb:b=2"}},
      {"parts no row stands for are kept, after the rows as a table edit writes them",
       {"/p?debug&a=1&trace", {"qa:a=1"}},
       {"/p?debug&a=2&trace", {"qa:a=2"}},
       {"/p?a=1&b=1&trace", {"qa:a=1", "qb:b=1"}},
       {},
       SideNone,
       "/p?a=2&b=1&trace",
       {"qa:a=2", "qb:b=1"}},
      {"an empty value the URL wrote stays written",
       {"/p?a=1&e=", {"qa:a=1", "qe:e="}},
       {"/p?a=2&e=", {"qa:a=2", "qe:e="}},
       {"/p?a=1&e=&b=1", {"qa:a=1", "qe:e=", "qb:b=1"}},
       {},
       SideNone,
       "/p?a=2&e=&b=1",
       {"qa:a=2", "qe:e=", "qb:b=1"}},
      // Rows a file left out of line with its URL stand for the URL, as the editor reads them.
      {"rows out of line with their URL",
       {"/p?a=1", {"qa:a=1"}},
       {"/p?a=1&b=2", {"qa:a=1"}},
       {"/p?a=3", {"qa:a=3"}},
       {},
       SideNone,
       "/p?a=3&b=2",
       {"qa:a=3", "@b=2"}},
  };
  for (const Case& c : cases) {
    // Adds the case name to every failure reported in this pass, including those raised inside
    // URLAndRows.
    SCOPED_TRACE(c.name);
    auto r = Merge(c.base.Yaml(), c.ours.Yaml(), c.theirs.Yaml());
    // The merge works on the YAML text alone. It is not told that these are requests and has to
    // see that from the documents.
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(Paths(*r), c.conflicts);
    auto out = r->Apply(std::vector<Side>(r->Conflicts.size(), c.pick));
    ASSERT_TRUE(out && *out);
    auto [url, rows] = URLAndRows(**out);
    EXPECT_EQ(url, c.url) << **out;
    // "@" stands for a fresh id.
    for (size_t i = 0; i < rows.size() && i < c.rows.size(); ++i) {
      // A fresh id cannot be known in advance, so everything up to the colon is replaced by "@" on
      // the actual side. The loop ends with the shorter list, which leaves a difference in length
      // to the comparison below.
      if (c.rows[i].starts_with('@')) rows[i] = "@" + rows[i].substr(rows[i].find(':') + 1);
    }
    EXPECT_EQ(rows, c.rows) << **out;
  }
}

// The query merged through the rows leaves the rest of the URL as the sides wrote it: a fragment
// stays after the query, a piece no row changed keeps its text, and a value's escaped "&" or
// "#" stays one parameter.
TEST(YamlMergeTest, ARequestsMergedQueryKeepsTheFragmentAndEveryPiece) {
  // Has the fields of the table above, but no row here may get a fresh id, so the rows are
  // compared exactly.
  struct Case {
    const char* name;
    RequestVersion base, ours, theirs;
    std::vector<std::string> conflicts;
    Side pick;  // for every conflict
    std::string url;
    std::vector<std::string> rows;
  };
  const std::string x = "spec.http.request.queryParams[x].value";
  // A fragment belongs to the rest of the URL, so "#part" added by ours merges with the query
  // changed by theirs into "/p?a=2&b=1#part". Where a row's value ends in the fragment, it is
  // taken out of the row and stays once in the URL. Rows hold decoded text and the URL the escaped
  // form: the value a&b is written as a%26b, since a bare "&" would split it into two parameters.
  // Repeated keys are told apart by row id, so a change to q2 leaves q1 alone.
  const Case cases[] = {
      {"a fragment on both sides",
       {"/p?x=1#top", {"qx:x=1"}},
       {"/p?x=2#top", {"qx:x=2"}},
       {"/p?x=1&y=2#top", {"qx:x=1", "qy:y=2"}},
       {},
       SideNone,
       "/p?x=2&y=2#top",
       {"qx:x=2", "qy:y=2"}},
      {"one parameter on both sides beside a fragment, ours picked",
       {"/p?x=1#top", {"qx:x=1"}},
       {"/p?x=2#top", {"qx:x=2"}},
       {"/p?x=3&y=2#top", {"qx:x=3", "qy:y=2"}},
       {x},
       SideOurs,
       "/p?x=2&y=2#top",
       {"qx:x=2", "qy:y=2"}},
      {"one parameter on both sides beside a fragment, theirs picked",
       {"/p?x=1#top", {"qx:x=1"}},
       {"/p?x=2#top", {"qx:x=2"}},
       {"/p?x=3&y=2#top", {"qx:x=3", "qy:y=2"}},
       {x},
       SideTheirs,
       "/p?x=3&y=2#top",
       {"qx:x=3", "qy:y=2"}},
      // Older versions read the fragment into the last value's row.
      {"rows that hold the fragment",
       {"/p?x=1#top", {"qx:x=1#top"}},
       {"/p?x=2#top", {"qx:x=2#top"}},
       {"/p?x=1&y=2#top", {"qx:x=1", "qy:y=2#top"}},
       {},
       SideNone,
       "/p?x=2&y=2#top",
       {"qx:x=2", "qy:y=2"}},
      {"a fragment added here, a parameter changed there",
       {"/p?a=1", {"qa:a=1"}},
       {"/p?a=1#part", {"qa:a=1"}},
       {"/p?a=2&b=1", {"qa:a=2", "qb:b=1"}},
       {},
       SideNone,
       "/p?a=2&b=1#part",
       {"qa:a=2", "qb:b=1"}},
      {"a piece with an empty key",
       {"/p?=x&a=1", {"qe:=x", "qa:a=1"}},
       {"/p?=x&a=2", {"qe:=x", "qa:a=2"}},
       {"/v2/p?=x&a=1", {"qe:=x", "qa:a=1"}},
       {},
       SideNone,
       "/v2/p?=x&a=2",
       {"qe:=x", "qa:a=2"}},
      {"repeated keys",
       {"/p?a=1&a=2#f", {"q1:a=1", "q2:a=2"}},
       {"/p?a=1&a=3#f", {"q1:a=1", "q2:a=3"}},
       {"/p?a=1&a=2&b=1#f", {"q1:a=1", "q2:a=2", "qb:b=1"}},
       {},
       SideNone,
       "/p?a=1&a=3&b=1#f",
       {"q1:a=1", "q2:a=3", "qb:b=1"}},
      {"a value with an escaped \"&\" and \"#\"",
       {"/p?q=a%26b&x=1", {"qq:q=a&b", "qx:x=1"}},
       {"/p?q=a%26b%23c&x=1", {"qq:q=a&b#c", "qx:x=1"}},
       {"/p?q=a%26b&x=2", {"qq:q=a&b", "qx:x=2"}},
       {},
       SideNone,
       "/p?q=a%26b%23c&x=2",
       {"qq:q=a&b#c", "qx:x=2"}},
      {"an \"&\" typed into a row here, a parameter there",
       {"/p?q=a&x=1", {"qq:q=a", "qx:x=1"}},
       {"/p?q=a%26b&x=1", {"qq:q=a&b", "qx:x=1"}},
       {"/p?q=a&x=2", {"qq:q=a", "qx:x=2"}},
       {},
       SideNone,
       "/p?q=a%26b&x=2",
       {"qq:q=a&b", "qx:x=2"}},
      {"values holding \"=\" beside a fragment",
       {"/p?sig=abc==&a=1#f", {"qs:sig=abc==", "qa:a=1"}},
       {"/p?sig=xyz=&a=1#f", {"qs:sig=xyz=", "qa:a=1"}},
       {"/p?sig=abc==&a=2#f", {"qs:sig=abc==", "qa:a=2"}},
       {},
       SideNone,
       "/p?sig=xyz=&a=2#f",
       {"qs:sig=xyz=", "qa:a=2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Merge(c.base.Yaml(), c.ours.Yaml(), c.theirs.Yaml());
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(Paths(*r), c.conflicts);
    // One side is picked for all conflicts, and parameters that only one side changed keep their
    // merged value whichever side that is. With ours picked for x, the y=2 added by theirs still
    // appears.
    auto out = r->Apply(std::vector<Side>(r->Conflicts.size(), c.pick));
    ASSERT_TRUE(out && *out);
    auto [url, rows] = URLAndRows(**out);
    EXPECT_EQ(url, c.url) << **out;
    EXPECT_EQ(rows, c.rows) << **out;
  }
}

// Covers three situations in which the URL is handled as a plain value: the query changed on one
// side only, a request without query rows, and a document that is not a request.
TEST(YamlMergeTest, ARequestsURLIsKeptWhereNoMergedQueryIsWritten) {
  RequestVersion base{"/p?a=1&b=2", {"qa:a=1", "qb:b=2"}};
  RequestVersion ours = base, theirs = base;
  ours.url = "/p?a=9&b=2";
  ours.rows = {"qa:a=9", "qb:b=2"};
  // Theirs leaves the URL and rows as they were, so ours can be taken whole and there are no two
  // queries to combine.
  theirs.method = "POST";
  std::string want = ours.Yaml();
  // The first GET in the text is the method, since neither the name nor anything else before it
  // contains those letters.
  want.replace(want.find("GET"), 3, "POST");
  auto r = Merge(base.Yaml(), ours.Yaml(), theirs.Yaml());
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->Conflicts.empty());
  auto out = r->Apply({});
  ASSERT_TRUE(out && *out);
  // Compared byte for byte, so writing the URL or the rows anew in another style would show up
  // here.
  EXPECT_EQ(**out, want);

  // Without rows that stand for the query, the URL is one value: changes on both sides conflict
  // rather than one being lost.
  auto bare = [](const std::string& url) {
    return "kind: Request\nspec:\n  http:\n    url: " + url + "\n";
  };
  // With rows, a=2 and the added b=1 would merge parameter by parameter. Here there is no row to
  // carry either change, so the whole URL conflicts.
  auto norows = Merge(bare("/p?a=1"), bare("/p?a=2"), bare("/p?a=1&b=1"));
  ASSERT_TRUE(norows);
  EXPECT_EQ(Paths(*norows), std::vector<std::string>{"spec.http.url"});
  // The result and the expected text below are the full URL of theirs, with nothing of ours mixed
  // in.
  out = norows->Apply({SideTheirs});
  ASSERT_TRUE(out && *out);
  EXPECT_EQ(**out, bare("/p?a=1&b=1"));

  // Documents that are not requests merge as before.
  auto plain = Merge("url: /p?a=1\nqueryParams: []\n", "url: /p?a=2\nqueryParams: []\n",
                     "url: /p?a=1\nqueryParams: []\n");
  // These have no request kind, so url is an ordinary key. Only ours changed it, and its value is
  // taken as it stands.
  ASSERT_TRUE(plain);
  out = plain->Apply({});
  ASSERT_TRUE(out && *out);
  EXPECT_EQ(**out, "url: /p?a=2\nqueryParams: []\n");
}

TEST(YamlMergeTest, ASecondDocumentIsRefusedNotDropped) {
  // Reading just the first document would make ours look unchanged, and the merge would then write
  // a file without "b: 2".
  auto r = Merge("a: 1\n", "a: 1\n---\nb: 2\n", "a: 2\n");
  ASSERT_FALSE(r);
  // The position given is that of the "---" line, where the second document starts.
  EXPECT_EQ(r.error().Message(),
            "this version is not valid YAML: yaml: line 2, column 1: the file holds more than one "
            "document");
}

}  // namespace
}  // namespace tavlen::yamlmerge
