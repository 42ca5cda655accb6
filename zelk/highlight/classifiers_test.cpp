/*
 * Parses small sample texts, runs the tree-sitter classifiers over them and compares the byte
 * ranges and colour classes that come out. classifyText does the parse and the walk on the test's
 * own thread, and show swaps offsets for the text they cover so that expected lists can be read.
 * Expected classes are plain numbers, so renumbering the theme's classes means changing them here
 * too. Other tests drive rangeWalker directly to check its range and depth handling, or look node
 * kinds up in the grammars. The last one goes through real highlighters, whose results arrive
 * later and have to be polled for.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <string>
#include <utility>
#include <vector>

#include "zelk/highlight/treesitter.hpp"

namespace zelk::highlight {
namespace {

using namespace detail;

using Shown = std::vector<std::pair<std::string, int>>;

// Keeps the tokens in the order given, so a comparison also checks the order of the walk. The
// offsets must belong to this same src: substr throws when a start lies past its end.
Shown show(std::string_view src, const Tokens& tokens) {
  Shown out;
  for (const Token& t : tokens) {
    out.emplace_back(std::string(src.substr(t.Start, t.End - t.Start)), t.Class);
  }
  return out;
}

// Parses the text and runs the classifier over [lo, hi) on this thread.
Tokens classifyText(langFunc lang, classifyFunc classify, std::string_view text, int64_t lo = 0,
                    int64_t hi = INT64_MAX) {
  TSParser* parser = ts_parser_new();
  EXPECT_TRUE(ts_parser_set_language(parser, lang()));
  TSTree* tree =
      ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
  rangeWalker w;
  w.lo = lo;
  w.hi = hi;
  classify(w, ts_tree_root_node(tree));
  // Tokens hold byte offsets and no nodes, so the tree can go before they are returned.
  ts_tree_delete(tree);
  ts_parser_delete(parser);
  // A member of a local is not moved implicitly on return; without std::move the list would be
  // copied.
  return std::move(w.toks);
}

// These six wrappers bind a language table to classifyWithSpec, giving it the two-argument shape
// that classifyText calls.
void classifyBashSpec(rangeWalker& w, TSNode root) { classifyWithSpec(bashSpec(), w, root); }
void classifyCSSSpec(rangeWalker& w, TSNode root) { classifyWithSpec(cssSpec(), w, root); }
void classifyYAMLSpec(rangeWalker& w, TSNode root) { classifyWithSpec(yamlSpec(), w, root); }
void classifyHTMLSpec(rangeWalker& w, TSNode root) { classifyWithSpec(htmlSpec(), w, root); }
void classifyTSSpec(rangeWalker& w, TSNode root) { classifyWithSpec(tsSpec(), w, root); }
void classifyRustSpec(rangeWalker& w, TSNode root) { classifyWithSpec(rustSpec(), w, root); }

TEST(Classifiers, JSON) {
  const std::string text = R"({"k": "v", "n": 1, "b": true})";
  // Offsets are compared directly: "k" with its quotes fills bytes 1 to 3, so its token is {1, 4}.
  // Keys get class 5 and the string value 2; braces, colons and commas give nothing.
  EXPECT_EQ(classifyText(tree_sitter_json, classifyJSON, text),
            (Tokens{{1, 4, 5}, {6, 9, 2}, {11, 14, 5}, {16, 17, 4}, {19, 22, 5}, {24, 28, 1}}));
}

TEST(Classifiers, GoTokensAreNotClipped) {
  // A string that starts above the range and ends inside it comes back whole.
  const std::string raw = "package p\n\nvar s = `one\ntwo` // c\n";
  // "two" starts at byte 24 and the string at 19, so its token begins five bytes before lo.
  // package and var end before 24 and are left out.
  const int64_t lo = static_cast<int64_t>(raw.find("two"));
  const Tokens got = classifyText(tree_sitter_go, classifyGo, raw, lo, INT64_MAX);
  EXPECT_EQ(show(raw, got), (Shown{{"`one\ntwo`", 2}, {"// c", 3}}));
}

TEST(Classifiers, GoKeywordsAndIdentifiers) {
  // The names f and len and the + sign stay without a token.
  const std::string text = "package p\n\nfunc f() int { return len(\"x\") + 1 }\n";
  EXPECT_EQ(
      show(text, classifyText(tree_sitter_go, classifyGo, text)),
      (Shown{{"package", 1}, {"func", 1}, {"int", 5}, {"return", 1}, {"\"x\"", 2}, {"1", 4}}));
  // A function literal has no name, but its keyword is still reported.
  const std::string anon = "package p\n\nvar g = func() {}\n";
  EXPECT_EQ(show(anon, classifyText(tree_sitter_go, classifyGo, anon)),
            (Shown{{"package", 1}, {"var", 1}, {"func", 1}}));
}

TEST(Classifiers, XML) {
  // The declaration is one token, its version attribute not split out, while the tag gives its
  // name, the attribute name and the value separately. Text between tags gives nothing.
  const std::string text = "<?xml version=\"1.0\"?>\n<a href=\"x\">text &amp; <b/></a><!-- c -->";
  EXPECT_EQ(show(text, classifyText(tree_sitter_xml, classifyXML, text)),
            (Shown{{"<?xml version=\"1.0\"?>", 1},
                   {"a", 1},
                   {"href", 5},
                   {"\"x\"", 2},
                   {"&amp;", 1},
                   {"b", 1},
                   {"a", 1},
                   {"<!-- c -->", 3}}));
}

TEST(Classifiers, Python) {
  // The string is cut around the interpolation, and its opening and closing quotes are tokens of
  // their own; {b} has none.
  const std::string fstring = "x = f\"a{b}c\"\n";
  EXPECT_EQ(show(fstring, classifyText(tree_sitter_python, classifyPython, fstring)),
            (Shown{{"f\"", 2}, {"a", 2}, {"c", 2}, {"\"", 2}}));
  // The class's own name gets class 5, while the base class stays plain.
  const std::string cls = "class A(Base):\n    pass  # done\n";
  EXPECT_EQ(show(cls, classifyText(tree_sitter_python, classifyPython, cls)),
            (Shown{{"class", 1}, {"A", 5}, {"pass", 1}, {"# done", 3}}));
  const std::string lit = "y = None if True else 1.5\n";
  EXPECT_EQ(show(lit, classifyText(tree_sitter_python, classifyPython, lit)),
            (Shown{{"None", 1}, {"if", 1}, {"True", 1}, {"else", 1}, {"1.5", 4}}));
}

TEST(Classifiers, Bash) {
  // Unlike the Python pieces, these keep their quotes and spaces: the string [5, 16) becomes [5,
  // 8), [8, 13) for the variable and [13, 16).
  const std::string str = "echo \"a $HOME b\"\n";
  EXPECT_EQ(show(str, classifyText(tree_sitter_bash, classifyBashSpec, str)),
            (Shown{{"\"a ", 2}, {"$HOME", 5}, {" b\"", 2}}));
  // greet starts at byte 9 yet comes before function at byte 0: the list follows the walk and is
  // not sorted by Start.
  const std::string fn = "function greet { echo hi; }\n";
  EXPECT_EQ(show(fn, classifyText(tree_sitter_bash, classifyBashSpec, fn)),
            (Shown{{"greet", 5}, {"function", 1}}));
}

TEST(Classifiers, CSSAtKeywords) {
  const std::string text = "@media screen { a.x { color: #fff; width: 10px; } }\n";
  const Shown got = show(text, classifyText(tree_sitter_css, classifyCSSSpec, text));
  // Stops the test here, because front() on an empty list is undefined.
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), (std::pair<std::string, int>{"@media", 1}));
  // The flag decides whether a word with a leading @ can count as a keyword; an underscore passes
  // without it.
  EXPECT_TRUE(isKeywordToken("@media", true));
  EXPECT_FALSE(isKeywordToken("@media", false));
  EXPECT_FALSE(isKeywordToken("a", false));
  EXPECT_TRUE(isKeywordToken("if_", false));
}

TEST(Classifiers, YAML) {
  // Keys get class 5 whatever their value is, and the unquoted word plain gives no token.
  const std::string text = "key: plain\nother: \"quoted\"\nn: 3\nb: true\n";
  EXPECT_EQ(
      show(text, classifyText(tree_sitter_yaml, classifyYAMLSpec, text)),
      (Shown{
          {"key", 5}, {"other", 5}, {"\"quoted\"", 2}, {"n", 5}, {"3", 4}, {"b", 5}, {"true", 1}}));
}

TEST(Classifiers, HTMLTypeScriptRust) {
  const std::string html = "<p class=\"x\">hi</p>";
  EXPECT_EQ(show(html, classifyText(tree_sitter_html, classifyHTMLSpec, html)),
            (Shown{{"p", 1}, {"class", 5}, {"\"x\"", 2}, {"p", 1}}));
  // The anonymous "class" token has the kind of a parent with field rules, so it takes that
  // step and stays plain.
  const std::string ts = "class A {}\nconst s = `a${b}c`;\n";
  // The template string is cut around ${b}, and each backtick stays with the piece next to it.
  EXPECT_EQ(show(ts, classifyText(tree_sitter_typescript, classifyTSSpec, ts)),
            (Shown{{"A", 5}, {"const", 1}, {"`a", 2}, {"c`", 2}}));
  // The macro name is coloured without its !, and main and x stay plain.
  const std::string rs = "fn main() { println!(\"hi\"); let x: u8 = 1; }\n";
  EXPECT_EQ(show(rs, classifyText(tree_sitter_rust, classifyRustSpec, rs)),
            (Shown{{"fn", 1}, {"println", 1}, {"\"hi\"", 2}, {"let", 1}, {"u8", 5}, {"1", 4}}));
}

// 40 elements: the walk jumps to the first child in range instead of visiting the earlier ones.
TEST(Classifiers, ManyChildrenStartAtTheRange) {
  std::string text = "[";
  // i % 10 keeps each element one byte wide, so the text is 81 bytes with digits at odd offsets
  // from 1 to 79. lo is then 40, and [40, 46) holds the digits at 41, 43 and 45: the three tokens
  // expected below.
  for (int i = 0; i < 40; ++i) text += (i ? "," : "") + std::to_string(i % 10);
  text += "]";
  const int64_t lo = static_cast<int64_t>(text.size() / 2);
  const Tokens got = classifyText(tree_sitter_json, classifyJSON, text, lo, lo + 6);
  for (const Token& t : got) {
    // A token has to overlap the range, not lie inside it, so its end is held against lo and its
    // start against hi.
    EXPECT_GT(t.End, lo);
    EXPECT_LT(t.Start, lo + 6);
  }
  EXPECT_EQ(got.size(), 3u);

  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_json());
  TSTree* tree =
      ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
  const TSNode array = ts_node_child(ts_tree_root_node(tree), 0);
  // 40 numbers, 39 commas and 2 brackets make 81 children of one byte each, so child k starts at
  // byte k.
  ASSERT_GT(ts_node_child_count(array), 32u);
  rangeWalker w;
  w.lo = lo;
  w.hi = lo + 3;
  std::vector<int64_t> visited;
  // Called without a classifier to record which nodes are handed over. [40, 43) covers children
  // 40, 41 and 42; the bounds below leave room for one neighbour more.
  w.children(array, [&](TSNode c) { visited.push_back(ts_node_start_byte(c)); });
  ASSERT_FALSE(visited.empty());
  EXPECT_GE(visited.front(), lo - 1);
  EXPECT_LE(visited.size(), 4u);
  ts_tree_delete(tree);
  ts_parser_delete(parser);
}

// Every node kind the classifiers and the six tables name exists in the pinned grammars, so a
// grammar that renames one fails here.
TEST(Classifiers, NamedKindsExistInTheGrammars) {
  // Named nodes and anonymous tokens are listed apart because a grammar keeps them as different
  // symbols, even when spelled alike.
  struct Kinds {
    const char* grammar;
    langFunc lang;
    std::vector<std::string_view> named;
    std::vector<std::string_view> anonymous;
  };
  std::vector<Kinds> all = {
      {"go",
       tree_sitter_go,
       {"comment", "int_literal", "float_literal", "imaginary_literal", "rune_literal",
        "raw_string_literal", "interpreted_string_literal", "type_identifier"},
       {"func", "return", "package"}},
      {"json",
       tree_sitter_json,
       {"null", "true", "false", "pair", "number", "string", "comment"},
       {}},
      {"xml",
       tree_sitter_xml,
       {"PI", "CDSect", "CharRef", "XMLDecl", "EntityRef", "Comment", "AttValue", "PubidLiteral",
        "SystemLiteral", "PseudoAttValue", "CharData", "STag", "ETag", "EmptyElemTag", "Attribute",
        "PseudoAtt", "Name"},
       {}},
      {"python",
       tree_sitter_python,
       {"none", "true", "false", "type", "decorator", "integer", "float", "comment", "string",
        "interpolation", "class_definition", "identifier"},
       {"def", "lambda"}},
  };
  // The TypeScript dialect has no JSX; TSX has all of the table.
  auto addSpec = [&](const char* grammar, langFunc lang, const langSpec& spec) {
    Kinds k{grammar, lang, {}, {}};
    const bool noJSX = std::string_view(grammar) == "typescript";
    // The lists hold views, so the text behind them must outlive the lookups at the end of the
    // test.
    for (const auto& [kind, cls] : spec.kinds) k.named.push_back(kind);
    for (const auto& kind : spec.interp) k.named.push_back(kind);
    for (const auto& f : spec.fields) {
      // Only field rules are filtered; kinds and interp entries are looked up in the grammar
      // without JSX as well.
      if (!(noJSX && f.parent.starts_with("jsx_"))) k.named.push_back(f.parent);
    }
    all.push_back(k);
  };
  addSpec("typescript", tree_sitter_typescript, tsSpec());
  addSpec("tsx", tree_sitter_tsx, tsSpec());
  addSpec("rust", tree_sitter_rust, rustSpec());
  addSpec("bash", tree_sitter_bash, bashSpec());
  addSpec("css", tree_sitter_css, cssSpec());
  addSpec("html", tree_sitter_html, htmlSpec());
  addSpec("yaml", tree_sitter_yaml, yamlSpec());
  for (const Kinds& k : all) {
    for (std::string_view name : k.named) {
      // The lookup returns 0 for a name the grammar lacks. It takes a length, so the view needs no
      // terminating null, and the last argument asks for named nodes.
      EXPECT_NE(ts_language_symbol_for_name(k.lang(), name.data(),
                                            static_cast<uint32_t>(name.size()), true),
                0)
          << k.grammar << ": " << name;
    }
    for (std::string_view name : k.anonymous) {
      // false asks for anonymous tokens, such as the keyword func.
      EXPECT_NE(ts_language_symbol_for_name(k.lang(), name.data(),
                                            static_cast<uint32_t>(name.size()), false),
                0)
          << k.grammar << ": " << name;
    }
  }
}

// Writes all openers, then all closers: "[", "]" and 3 give "[[[]]]". Depth 0 gives an empty text.
std::string nested(std::string_view open, std::string_view close, size_t depth) {
  std::string out;
  out.reserve((open.size() + close.size()) * depth);
  for (size_t i = 0; i < depth; ++i) out += open;
  for (size_t i = 0; i < depth; ++i) out += close;
  return out;
}

// The walk gives up on a tree nested past its limit instead of running out of stack (an
// unguarded walk died near 17,500 levels), and leaves its depth count as it found it. HTML is
// nested only a few thousand levels here: its grammar takes time that grows with the square of
// the depth (the highlighter's parse budget covers deeper texts, below). The XML grammar
// flattens past a few hundred levels by itself.
TEST(Classifiers, DeepNestingStopsTheWalk) {
  struct Case {
    const char* name;
    langFunc lang;
    classifyFunc classify;
    std::string_view open, close;
    size_t depth;
  } cases[] = {
      {"json", tree_sitter_json, classifyJSON, "[", "]", 100'000},
      {"json objects", tree_sitter_json, classifyJSON, "{\"a\":", "}", 100'000},
      {"yaml", tree_sitter_yaml, classifyYAMLSpec, "[", "]", 100'000},
      {"html", tree_sitter_html, classifyHTMLSpec, "<b>", "</b>", 2'500},
      {"python", tree_sitter_python, classifyPython, "[", "]", 100'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string deep = nested(c.open, c.close, c.depth);
    TSParser* parser = ts_parser_new();
    ASSERT_TRUE(ts_parser_set_language(parser, c.lang()));
    TSTree* tree =
        ts_parser_parse_string(parser, nullptr, deep.data(), static_cast<uint32_t>(deep.size()));
    // tree-sitter returns a tree even for text with syntax errors, such as the innermost {"a":}
    // with no value, so null would mean that the parse did not finish.
    ASSERT_NE(tree, nullptr);
    // A fresh walker for each case, so that tooDeep and depth cannot carry over from the one
    // before.
    rangeWalker w;
    w.hi = INT64_MAX;
    c.classify(w, ts_tree_root_node(tree));
    EXPECT_TRUE(w.tooDeep);
    // Every level entered has to be left again, also on the way out of a walk that gave up.
    EXPECT_EQ(w.depth, 0);
    ts_tree_delete(tree);
    ts_parser_delete(parser);
  }
  // Everyday nesting is walked whole.
  const std::string ok = nested("[", "]", 200);
  rangeWalker w;
  w.hi = INT64_MAX;
  TSParser* parser = ts_parser_new();
  ASSERT_TRUE(ts_parser_set_language(parser, tree_sitter_json()));
  TSTree* tree =
      ts_parser_parse_string(parser, nullptr, ok.data(), static_cast<uint32_t>(ok.size()));
  classifyJSON(w, ts_tree_root_node(tree));
  EXPECT_FALSE(w.tooDeep);
  ts_tree_delete(tree);
  ts_parser_delete(parser);
}

// Polls every 5 ms until a list arrives or the limit passes; nullopt means time ran out. The
// steady clock keeps the wait unaffected by changes to the system time.
std::optional<Tokens> awaitTokens(Highlighter& h, std::chrono::seconds limit) {
  for (auto until = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
    // Tests the optional and not the list, so an empty list ends the wait too.
    if (auto got = h.Poll()) return got;
  }
  return std::nullopt;
}

// Through the worker, as a response view highlights a million levels: no crash, an empty list
// (plain text), and the next text is coloured again. XML and HTML run out of a short parse
// budget; JSON and YAML parse and are cut off by the walk.
TEST(Classifiers, DeeplyNestedTextsArePlainInTheHighlighter) {
  struct Case {
    const char* name;
    std::unique_ptr<Highlighter> (*make)();
    std::string_view open, close;
    std::string small;
    bool budget;
  } cases[] = {
      {"json", NewJSON, "[", "]", "[1]", false},
      {"yaml", NewYAML, "[", "]", "[1]", false},
      {"xml", NewXML, "<a>", "</a>", "<a x=\"1\"/>", true},
      {"html", NewHTML, "<b>", "</b>", "<b x=\"1\"></b>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Highlighter> h = c.make();
    // The XML and HTML texts are 7,000,000 bytes, above kDefaultLimit (2,097,152) but below the
    // 8,388,608 set here. Under the default they would come back empty for their size alone. The
    // limit counts from the next Update, so it is set first.
    dynamic_cast<SizeLimited&>(*h).SetMaxBytes(int64_t{8} << 20);
    if (c.budget) setParseBudget(*h, 200'000);
    h->Update(nested(c.open, c.close, 1'000'000));
    std::optional<Tokens> got = awaitTokens(*h, std::chrono::seconds(120));
    // Tells a worker that never answered from one that answered with no colours.
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->empty());

    h->Update(c.small);
    // The first wait took the empty list out of the queue, so this one waits for the small text.
    got = awaitTokens(*h, std::chrono::seconds(10));
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->empty()) << "the next text gets its colours";
  }
}

}  // namespace
}  // namespace zelk::highlight
