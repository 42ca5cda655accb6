#include "base/yaml.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace base::yaml {
namespace {

Node Doc(const std::string& key, Node value) {
  Node n = Node::Mapping();
  n.Set(key, std::move(value));
  return n;
}

TEST(YamlTest, TrickyTextsSurviveARoundTrip) {
  const std::string texts[] = {
      "yes",
      "no",
      "on",
      "Off",
      "y",
      "true",
      "False",
      "null",
      "~",
      "123",
      "-1.5",
      "0x1F",
      "1e3",
      ".inf",
      "",
      " leading",
      "trailing ",
      "a: b",
      "a #b",
      "#hash",
      "- dash",
      "[x]",
      "{x}",
      "*star",
      "&anchor",
      "!tag",
      "%pct",
      "@at",
      "`tick",
      "'single'",
      "\"double\"",
      "2024-01-02",
      "1:30",
      "multi\nline\ntext",
      "ends with newline\n",
      "two newlines\n\n",
      "\nleading newline",
      "  indented\nsecond",
      "tab\there",
      "cr\r\nlf",
      "unicode caf\xc3\xa9 \xf0\x9f\x98\x80",
      "ctrl\x01x",
      "\xe2\x80\xa8sep",
      "back\\slash",
      "=",
      "<<",
      "plain text",
      "key:",
      "\n",
      "\n\n",
      "line\n  indented continuation\n",
      "a\n\n\nb",
  };
  for (const std::string& t : texts) {
    std::string doc = Emit(Doc("v", Node::Text(t)));
    auto parsed = Parse(doc);
    ASSERT_TRUE(parsed) << doc << parsed.error().Message();
    const Node* v = parsed->Find("v");
    ASSERT_NE(v, nullptr) << doc;
    ASSERT_TRUE(v->IsScalar()) << doc;
    EXPECT_EQ(v->scalar(), t) << doc;
  }
}

TEST(YamlTest, EmitsBlockStyle) {
  Node root = Node::Mapping();
  root.Set("apiVersion", Node::Text("v1"));
  root.Set("count", Node::Int(3));
  root.Set("on", Node::Bool(true));
  root.Set("empty", Node::Sequence());
  root.Set("none", Node::Mapping());
  root.Set("nothing", Node::Null());
  Node list = Node::Sequence();
  Node row = Node::Mapping();
  row.Set("key", Node::Text("Accept"));
  row.Set("tags", TextList({"a", "b"}));
  list.Append(row);
  list.Append(Node::Text("plain"));
  root.Set("rows", list);
  root.Set("body", Node::Text("{\n  \"a\": 1\n}"));
  Node nested = Node::Mapping();
  nested.Set("inner", Doc("deep", Node::Text("123")));
  root.Set("nested", nested);
  EXPECT_EQ(Emit(root),
            "apiVersion: v1\n"
            "count: 3\n"
            "\"on\": true\n"
            "empty: []\n"
            "none: {}\n"
            "nothing: null\n"
            "rows:\n"
            "  - key: Accept\n"
            "    tags:\n"
            "      - a\n"
            "      - b\n"
            "  - plain\n"
            "body: |-\n"
            "  {\n"
            "    \"a\": 1\n"
            "  }\n"
            "nested:\n"
            "  inner:\n"
            "    deep: \"123\"\n");
  auto back = Parse(Emit(root));
  ASSERT_TRUE(back);
  EXPECT_EQ(Emit(*back), Emit(root));
}

TEST(YamlTest, ParseKeepsOrderAndStyle) {
  auto n = Parse("b: 1\na: '1'\nc:\nd: [x, y]\n");
  ASSERT_TRUE(n);
  ASSERT_EQ(n->members().size(), 4u);
  EXPECT_EQ(n->members()[0].first, "b");
  EXPECT_EQ(n->members()[1].first, "a");
  EXPECT_EQ(n->Find("b")->style(), Node::Style::Plain);
  EXPECT_EQ(n->Find("a")->style(), Node::Style::Text);
  EXPECT_TRUE(n->Find("c")->IsNull());
  EXPECT_EQ(n->Find("d")->items().size(), 2u);
  EXPECT_EQ(n->Find("d")->line(), 4);
  EXPECT_TRUE(Parse("")->IsNull());
}

// Equal values whatever the quoting: a text written without quotes reads back plain.
bool SameValues(const Node& a, const Node& b) {
  if (a.type() != b.type() || a.scalar() != b.scalar() || a.items().size() != b.items().size() ||
      a.members().size() != b.members().size()) {
    return false;
  }
  for (size_t i = 0; i < a.items().size(); ++i) {
    if (!SameValues(a.items()[i], b.items()[i])) return false;
  }
  for (size_t i = 0; i < a.members().size(); ++i) {
    if (a.members()[i].first != b.members()[i].first ||
        !SameValues(a.members()[i].second, b.members()[i].second)) {
      return false;
    }
  }
  return true;
}

TEST(YamlTest, ScalarsAreWrittenBackAsTheyWereRead) {
  // Each document is what the writer itself produces around the scalars, so the whole text must
  // come back unchanged.
  const std::string docs[] = {
      "enable: yes\nsecure: off\n",
      "statusCode: 2_00\nversion: 1.10\nid: 007\nmask: 0x1F\nbig: 1e5\n",
      "wide: 123456789012345678901234567890\n",
      "a: 'single'\nb: \"double\"\nc: \"\\u00e9 \\t\"\nd: 'it''s'\n",
      "tagged: !!str 123\nlocal: !thing x\n",
      "n1: ~\nn2: Null\nn3:\nn4: null\n",
      "\u00e9\u00e8: \"\u00fc\u00f6\"\n\u4e2d: '\u6587'\nz: 'ok'\n",
      "list:\n  - 'a'\n  -\n  - yes\n  - key: \"v\"\n    other: ~\n",
  };
  for (const std::string& doc : docs) {
    auto n = Parse(doc);
    ASSERT_TRUE(n) << doc << n.error().Message();
    EXPECT_EQ(Emit(*n), doc);
  }

  struct Case {
    std::string in, out;
  } cases[] = {
      // Flow collections come out in block form, their scalars as written.
      {"v: {a: 'x', b: yes, c: [\"1\", 0o7]}\n", "v:\n  a: 'x'\n  b: yes\n  c:\n    - \"1\"\n    - 0o7\n"},
      // The marks count characters after a byte order mark and across CRLF line ends.
      {"\xEF\xBB\xBF\u00e9: '\u00fc'\r\nb: \"x\"\r\n", "\u00e9: '\u00fc'\nb: \"x\"\n"},
      // An anchored scalar would define its anchor twice: it is written by value.
      {"a: &x 'q'\nb: *x\n", "a: q\nb: q\n"},
      // Text over several lines is written as a block that reads back the same.
      {"a: >\n  folded\n  text\nb: \"two\n  lines\"\n", "a: |\n  folded text\nb: two lines\n"},
  };
  for (const Case& c : cases) {
    auto n = Parse(c.in);
    ASSERT_TRUE(n) << c.in;
    EXPECT_EQ(Emit(*n), c.out) << c.in;
    auto back = Parse(Emit(*n));
    ASSERT_TRUE(back);
    EXPECT_TRUE(SameValues(*back, *n)) << c.in;
  }

  // Nodes built in code have no source; a plain one that cannot stand unquoted is quoted.
  EXPECT_FALSE(Node::Text("x").HasSource());
  Node odd = Doc("v", Node::Plain("a: b #c"));
  auto odd_back = Parse(Emit(odd));
  ASSERT_TRUE(odd_back) << Emit(odd);
  EXPECT_EQ(odd_back->Find("v")->scalar(), "a: b #c");
}

// Nodes are values: a copy keeps the children and the sources as read, and changing one side
// leaves the other alone.
TEST(YamlTest, CopiesAreIndependentValues) {
  const std::string doc = "a: 'q'\nlist:\n  - \"x\"\n  - k: 007\nempty: {}\n";
  auto read = Parse(doc);
  ASSERT_TRUE(read) << read.error().Message();
  Node copy = *read;
  EXPECT_TRUE(copy == *read);
  EXPECT_EQ(Emit(copy), doc);
  copy.Set("a", Node::Text("changed"));
  copy.Find("list")->Append(Node::Int(3));
  copy.Find("list")->items()[1].Remove("k");
  EXPECT_EQ(Emit(*read), doc);

  Node assigned = Node::Text("old");
  assigned = *read;
  EXPECT_EQ(Emit(assigned), doc);
  Node& self = assigned;
  assigned = self;
  EXPECT_EQ(Emit(assigned), doc);

  Node moved = std::move(assigned);
  EXPECT_EQ(Emit(moved), doc);
  // A scalar has no children: reading them gives none and changes nothing.
  const Node& scalar = *moved.Find("a");
  EXPECT_TRUE(scalar.items().empty());
  EXPECT_TRUE(scalar.members().empty());
  EXPECT_EQ(scalar.Find("x"), nullptr);
  EXPECT_EQ(scalar.source(), "'q'");
}

TEST(YamlTest, OneDocumentPerFile) {
  for (const char* ok : {"a: 1\n---\n", "---\na: 1\n", "a: 1\n...\n", "a: 1\n---\n# note\n"}) {
    auto n = Parse(ok);
    ASSERT_TRUE(n) << ok << n.error().Message();
    EXPECT_EQ(Emit(*n), "a: 1\n") << ok;
  }
  struct Case {
    const char* text;
    const char* want;
  } refused[] = {
      {"a: 1\n---\nb: 2\n",
       "yaml: line 2, column 1: the file holds more than one document"},
      {"a: 1\n...\nb: 2\n", "yaml: line 3, column 1: "},
      {"a: 1\n--- x\n", "yaml: line 2, column 1: the file holds more than one document"},
      {"a: 1\n---\n- x\n", "yaml: line 2, column 1: the file holds more than one document"},
      {"a: &r 1\n---\n*r\n", "yaml: line 2, column 1: "},
  };
  for (const auto& c : refused) {
    auto n = Parse(c.text);
    ASSERT_FALSE(n) << c.text;
    EXPECT_EQ(n.error().Message().substr(0, std::string_view(c.want).size()), c.want);
  }
  // An empty view has no data pointer at all.
  auto empty = Parse(std::string_view());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->IsNull());
}

TEST(YamlTest, BadDocumentsGiveErrorsNotCrashes) {
  struct Case {
    std::string text;
    std::string want_prefix;
  } cases[] = {
      {"a: [1, 2\n", "yaml: line "},
      {"a: 1\na: 2\n", "yaml: line 2, column 1: mapping key \"a\" already defined"},
      {"? [1]\n: x\n", "yaml: line 1, column 3: a mapping key must be a scalar"},
      {"a: b: c\n", "yaml: line 1, column 5: "},
      {"\t- x\n", "yaml: "},
  };
  for (const auto& c : cases) {
    auto n = Parse(c.text);
    ASSERT_FALSE(n) << c.text;
    EXPECT_EQ(n.error().Message().substr(0, c.want_prefix.size()), c.want_prefix)
        << n.error().Message();
  }
  // Deep nesting and alias bombs are refused.
  EXPECT_FALSE(Parse(std::string(100000, '[')));
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  char prev = 'a';
  for (char c = 'b'; c <= 'j'; ++c, ++prev) {
    bomb += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 10; ++i) bomb += std::string(i ? ", *" : "*") + prev;
    bomb += "]\n";
  }
  auto big = Parse(bomb);
  ASSERT_FALSE(big);
  EXPECT_NE(big.error().Message().find("too large"), std::string::npos);
}

// The text given in pieces reads as the whole text does, including where a piece ends inside
// a character, a key or a block; errors name the same place.
TEST(YamlTest, AStreamReadsAsTheWholeText) {
  const std::string texts[] = {
      "",
      "\xEF\xBB\xBFa: 1\n",
      "a: 'x'\nb: \"caf\xC3\xA9 \\u00e9\"\nc: [1, {d: ~}]\ne: |-\n  line one\n  line two\n",
      "k: &r [1, 2]\nl: *r\n",
      "a: 1\n---\n",
      "a: 1\n---\nb: 2\n",
      "a: [1, 2\n",
      std::string(100000, '['),
  };
  for (const std::string& text : texts) {
    for (size_t piece : {size_t(1), size_t(7), size_t(65536)}) {
      size_t at = 0;
      auto stream = ParseStream([&](char* buf, size_t n) -> Result<size_t> {
        size_t k = std::min({n, piece, text.size() - at});
        std::copy_n(text.data() + at, k, buf);
        at += k;
        return k;
      });
      auto whole = Parse(text);
      ASSERT_EQ(bool(stream), bool(whole)) << text.substr(0, 40) << " in pieces of " << piece;
      if (whole) {
        EXPECT_EQ(*stream, *whole) << text;
      } else {
        EXPECT_EQ(stream.error().Message(), whole.error().Message());
      }
    }
  }
  // Nothing keeps the text, so no scalar has a source to be written back from.
  std::string quoted = "a: 'x'\n";
  bool given = false;
  auto once = ParseStream([&](char* buf, size_t) -> Result<size_t> {
    if (std::exchange(given, true)) return size_t(0);
    std::copy(quoted.begin(), quoted.end(), buf);
    return quoted.size();
  });
  ASSERT_TRUE(once);
  EXPECT_FALSE(once->Find("a")->HasSource());
  EXPECT_TRUE(Parse(quoted)->Find("a")->HasSource());

  // The reader's own error comes back as it is.
  int calls = 0;
  auto failed = ParseStream([&](char* buf, size_t) -> Result<size_t> {
    if (calls++ == 0) {
      buf[0] = 'a';
      return size_t(1);
    }
    return Fail(Error("read x: the disk went away"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "read x: the disk went away");
}

TEST(YamlTest, AMillionLevelsAreRefused) {
  for (auto [open, close] : {std::pair{"[", "]"}, std::pair{"{a: ", "}"}, std::pair{"- ", ""}}) {
    std::string text;
    for (int i = 0; i < 1'000'000; ++i) text += open;
    text += "x";
    for (int i = 0; i < 1'000'000; ++i) text += close;
    auto n = Parse(text);
    ASSERT_FALSE(n) << open;
    EXPECT_NE(n.error().Message().find("document nests too deeply"), std::string::npos)
        << n.error().Message();
  }
}

TEST(YamlTest, AliasesCopyAFewTimesTheWrittenNodes) {
  // A shared block used by many entries loads...
  std::string shared = "defaults: &d {method: GET, timeout: 30, tags: [a, b]}\nitems:\n";
  for (int i = 0; i < 1000; ++i) shared += "  - *d\n";
  auto ok = Parse(shared);
  ASSERT_TRUE(ok) << ok.error().Message();
  ASSERT_EQ(ok->Find("items")->items().size(), 1000u);
  EXPECT_EQ(ok->Find("items")->items()[999], *ok->Find("defaults"));
  // ...while a short document whose aliases fan out to a hundred thousand nodes is refused early.
  std::string fan = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  std::string prev = "a";
  for (const char* name : {"b", "c", "d", "e"}) {
    fan += std::string(name) + ": &" + name + " [";
    for (int i = 0; i < 10; ++i) fan += (i ? ", *" : "*") + prev;
    fan += "]\n";
    prev = name;
  }
  auto refused = Parse(fan);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message().find("too large"), std::string::npos);
}

struct Row {
  std::string key;
  int64_t count = 0;
  bool enable = false;
  double ratio = 0;
  std::vector<std::string> tags;
};

void ReadRow(const Reader& r, Row& row) {
  r["key"] >> row.key;
  r["count"] >> row.count;
  r["enable"] >> row.enable;
  r["ratio"] >> row.ratio;
  r["tags"] >> row.tags;
}

TEST(YamlTest, ReaderDecodesAndNamesTheField) {
  auto doc = Parse(
      "spec:\n  rows:\n    - key: a\n      count: 0x10\n      enable: yes\n      ratio: 2\n"
      "      tags: [x]\n    - key: 12\n      enable: maybe\n");
  ASSERT_TRUE(doc);
  DecodeErrors errors;
  Reader root(*doc, errors);
  std::vector<Row> rows;
  root["spec"]["rows"].ReadList(rows, ReadRow);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].count, 16);
  EXPECT_TRUE(rows[0].enable);
  EXPECT_EQ(rows[0].ratio, 2.0);
  EXPECT_EQ(rows[0].tags, std::vector<std::string>{"x"});
  EXPECT_EQ(rows[1].key, "12");
  ASSERT_TRUE(errors.first);
  EXPECT_EQ(errors.first->Message(),
            "field \"spec.rows[1].enable\": expected true or false, found \"maybe\" (line 9)");

  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"count: '5'", "field \"count\": expected an integer, found \"5\" (line 1)"},
      {"count: [1]", "field \"count\": expected an integer, found a list (line 1)"},
      {"key: {a: 1}", "field \"key\": expected text, found a mapping (line 1)"},
      {"tags: x", "field \"tags\": expected a list (line 1)"},
      {"- 1", "expected a mapping, found a list (line 1)"},
  };
  for (const auto& c : cases) {
    DecodeErrors e;
    auto d = Parse(c.text);
    ASSERT_TRUE(d);
    Row row;
    ReadRow(Reader(*d, e), row);
    ASSERT_TRUE(e.first) << c.text;
    EXPECT_EQ(e.first->Message(), c.want);
  }
}

// A record with a list decoded while its document is parsed, and one decoded from the tree.
struct Sheet {
  std::string title;
  std::vector<Row> rows;
  std::vector<Row> others;
  std::vector<Row> copied;
  int64_t after = 0;
};

void ReadSheet(const Reader& r, Sheet& s) {
  r["title"] >> s.title;
  r["spec"]["rows"].ReadList(s.rows, ReadRow);
  r["others"].ReadList(s.others, ReadRow);
  r["copy"]["rows"].ReadList(s.copied, ReadRow);
  r["spec"]["after"] >> s.after;
}

// What was read and the first error, as one text to compare.
std::string DecodeSheet(const Node& doc, ListDecoders* lists) {
  DecodeErrors errors;
  Sheet s;
  ReadSheet(Reader(doc, errors, lists), s);
  std::string out = s.title + " after " + std::to_string(s.after);
  for (const auto* list : {&s.rows, &s.others, &s.copied}) {
    out += " |";
    for (const Row& row : *list) {
      out += " " + row.key + "/" + std::to_string(row.count) + (row.enable ? "/on" : "");
      for (const std::string& tag : row.tags) out += "/" + tag;
    }
  }
  if (errors.first) out += " error: " + errors.first->Message();
  return out;
}

// Rows decoded as the parser reads them give the record and the first error a whole tree gives,
// and are not kept as nodes; lists an alias may copy stay in the tree.
TEST(YamlTest, RowsDecodedWhileParsedReadAsFromTheWholeTree) {
  const std::string texts[] = {
      "title: t\nspec:\n  rows:\n  - key: a\n    count: 1\n    tags: [x, y]\n"
      "  - {key: b, enable: yes}\n  after: 3\nothers:\n- key: c\n",
      "spec: {rows: [], after: 1}\n",
      "spec:\n  rows:\n  after: 2\n",
      "spec:\n  after: 2\n",
      "spec:\n  rows: {key: a}\n",
      "spec:\n  rows: [1, {key: a}]\n",
      "spec: [rows]\n",
      // The first error is the one a whole tree gives first, before, inside or after the list.
      "title: [1]\nspec:\n  rows:\n  - count: x\n",
      "spec:\n  rows:\n  - count: x\n  - enable: maybe\n  after: y\n",
      "spec:\n  after: y\n  rows:\n  - count: x\n",
      "others: [{count: z}]\nspec:\n  rows:\n  - count: x\n",
      // Anchors and aliases.
      "x: &r {key: r, count: 7}\nspec:\n  rows: [*r, *r]\n",
      "spec:\n  rows: &l [{key: a}, {key: b}]\nothers: *l\n",
      "spec: &s\n  rows: [{key: a}]\ncopy: *s\n",
      "base: &b\n  rows: [{key: a}]\nspec: *b\n",
      // A key with a dot is not the path.
      "\"spec.rows\": [{key: z}]\nspec: {rows: [{key: a}]}\n",
      // Errors of the document itself, inside an item too.
      "spec:\n  rows:\n  - {key: a, key: b}\n",
      "spec:\n  rows: [{key: a}]\n  rows: [{key: b}]\n",
      "spec:\n  rows:\n  - key: a\n  - [\n",
      "spec:\n  rows:\n  - " + std::string(1'000'000, '['),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    ListDecoders lists;
    lists.Add<Row>({"spec", "rows"}, ReadRow);
    size_t at = 0;
    auto streamed = ParseStream(
        [&](char* buf, size_t n) -> Result<size_t> {
          size_t k = std::min(n, text.size() - at);
          std::copy_n(text.data() + at, k, buf);
          at += k;
          return k;
        },
        &lists);
    auto whole = Parse(text);
    ASSERT_EQ(bool(streamed), bool(whole));
    if (!whole) {
      EXPECT_EQ(streamed.error().Message(), whole.error().Message());
      continue;
    }
    EXPECT_EQ(DecodeSheet(*streamed, &lists), DecodeSheet(*whole, nullptr));
  }

  ListDecoders lists;
  lists.Add<Row>({"spec", "rows"}, ReadRow);
  std::string text = texts[0];
  bool given = false;
  auto streamed = ParseStream(
      [&](char* buf, size_t) -> Result<size_t> {
        if (std::exchange(given, true)) return size_t(0);
        std::copy(text.begin(), text.end(), buf);
        return text.size();
      },
      &lists);
  ASSERT_TRUE(streamed);
  const Node* rows = streamed->Find("spec")->Find("rows");
  ASSERT_TRUE(rows && rows->IsSequence());
  EXPECT_TRUE(rows->items().empty());
  EXPECT_EQ(streamed->Find("others")->items().size(), 1u);
}

}  // namespace
}  // namespace base::yaml
