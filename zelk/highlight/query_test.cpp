/*
 * Checks the capture queries from name lookup up to a running highlighter. Most tests go through
 * classifyText, which parses a text, runs the language's compiled query over it on the calling
 * thread and returns the tokens; classAt then picks the class shown at a given piece of text.
 * Compiled queries are kept in a cache shared by the tests, so a language that compiles does so
 * once through it. The last test instead builds queryLang objects with a broken query and polls
 * their highlighters, to see the fallback and the single compilation.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "zelk/highlight/treesitter.hpp"

namespace zelk::highlight {
namespace {

using namespace detail;

// The query files are joined in the order given, so a language built on another lists the base
// first and its own patterns win where both capture the same node.
struct Language {
  const char* name;
  langFunc lang;
  std::initializer_list<std::string_view> files;
};

const Language kLanguages[] = {
    {"go", tree_sitter_go, {"go"}},
    {"python", tree_sitter_python, {"python"}},
    {"rust", tree_sitter_rust, {"rust"}},
    {"javascript", tree_sitter_javascript, {"javascript", "jsx"}},
    {"typescript", tree_sitter_typescript, {"javascript", "typescript"}},
    {"tsx", tree_sitter_tsx, {"javascript", "jsx", "typescript"}},
    {"java", tree_sitter_java, {"java"}},
    {"make", tree_sitter_make, {"make"}},
    {"toml", tree_sitter_toml, {"toml"}},
    {"c", tree_sitter_c, {"c"}},
    {"cpp", tree_sitter_cpp, {"c", "cpp"}},
    {"csharp", tree_sitter_c_sharp, {"csharp"}},
    {"lua", tree_sitter_lua, {"lua"}},
    {"ruby", tree_sitter_ruby, {"ruby"}},
    {"php", tree_sitter_php, {"php"}},
    {"zig", tree_sitter_zig, {"zig"}},
};

const Language& language(std::string_view name) {
  for (const Language& l : kLanguages) {
    if (l.name == name) return l;
  }
  // Only a misspelt name in a test gets here, so it stops the run rather than returning some other
  // language.
  std::abort();
}

// Returns null after reporting a failure. Failures are not cached, so each later call compiles and
// reports again. The transparent std::less<> lets find take a string_view without building a
// string.
std::shared_ptr<const compiledQuery> compiledFor(std::string_view name) {
  static std::map<std::string, std::shared_ptr<const compiledQuery>, std::less<>> cache;
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  const Language& l = language(name);
  auto q = compileQuery(l.lang, builtinQuery(l.files));
  EXPECT_TRUE(q.has_value()) << name << ": " << (q ? "" : q.error().Message());
  if (!q) return nullptr;
  cache.emplace(std::string(name), *q);
  return *q;
}

// The default range covers the whole text, because classifyQuery cuts hi down to the text's size.
Tokens classifyText(std::string_view name, std::string_view text, int64_t lo = 0,
                    int64_t hi = INT64_MAX) {
  auto q = compiledFor(name);
  if (!q) return {};
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, language(name).lang());
  TSTree* tree =
      ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
  rangeWalker w;
  w.lo = lo;
  w.hi = hi;
  w.src = text;
  // The root node refers into the tree, so the tree is deleted only after this call. Tokens hold
  // offsets and a class, and outlive it.
  classifyQuery(*q, w, ts_tree_root_node(tree));
  ts_tree_delete(tree);
  ts_parser_delete(parser);
  // The move is spelled out because a member of a local is not moved implicitly on return.
  return std::move(w.toks);
}

// The class of the token covering the first occurrence of what (after skipping `after` bytes);
// -1 when no token covers it whole.
int classAt(std::string_view text, const Tokens& tokens, std::string_view what, size_t after = 0) {
  // Finds the first occurrence, so a sample must not contain the wanted text earlier by accident.
  // The result -2 means the text is not there at all, which tells a mistake in the test from a
  // spot without colour (-1).
  const size_t at = text.find(what, after);
  if (at == std::string_view::npos) return -2;
  for (const Token& t : tokens) {
    if (t.Start <= static_cast<int64_t>(at) && static_cast<int64_t>(at + what.size()) <= t.End) {
      return t.Class;
    }
  }
  return -1;
}

TEST(Queries, CaptureClass) {
  struct Case {
    const char* name;
    int cls;
    bool paints;
  };
  // Literal numbers pin the values of the classes as well as the lookup. The first case shows that
  // names are cut from the right: it ends at "function.method" (11) and never considers "builtin"
  // (16).
  const Case cases[] = {
      {"function.method.builtin", 11, true},
      {"string.special.symbol", 2, true},
      {"keyword.return", 1, true},
      {"spell", 0, false},
      {"embedded", 0, false},
      {"variable.builtin", 16, true},
      {"punctuation.bracket", 18, true},
      {"string.regexp", 2, true},
      {"comment.documentation", 3, true},
      {"number.float", 4, true},
      {"", 0, false},
      {"type.builtin.extra", 5, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(captureClass(c.name), (std::pair<ColorClass, bool>{c.cls, c.paints})) << c.name;
  }
}

TEST(Queries, AllLanguagesCompile) {
  for (const Language& l : kLanguages) EXPECT_NE(compiledFor(l.name), nullptr) << l.name;
  // Counts files, not languages, though the table above also has 16 rows: "tsx" has no file of its
  // own, while "jsx" is a file without a row.
  EXPECT_EQ(embeddedQueryNames().size(), 16u);
}

// Each header names the version that scripts/fetch-third-party pins, so a grammar bump forces a
// refresh of its query.
TEST(Queries, HeadersNameThePinnedVersions) {
  std::ifstream in(std::string(TAVLEN_SOURCE_DIR) + "/scripts/fetch-third-party");
  std::stringstream script;
  script << in.rdbuf();
  for (std::string_view name : embeddedQueryNames()) {
    const std::string_view text = embeddedQuery(name);
    const std::string_view header = text.substr(0, text.find('\n'));
    ASSERT_TRUE(header.starts_with("; ")) << name;
    // The pin is the word after "; ", in the form name@version: the search for the closing space
    // starts at 2, and the 2 skipped bytes are subtracted from the length.
    const std::string_view pin = header.substr(2, header.find(' ', 2) - 2);
    // Searched from the right because a scoped npm package name starts with an '@' itself.
    const size_t at = pin.rfind('@');
    ASSERT_NE(at, std::string_view::npos) << name;
    // The closing space makes the version match whole; without it a pin of 1.2 would also be found
    // in a script that fetches 1.20.
    const std::string pinned =
        "fetch_npm " + std::string(pin.substr(0, at)) + " " + std::string(pin.substr(at + 1)) + " ";
    EXPECT_NE(script.str().find(pinned), std::string::npos) << name << ": " << pin;
    EXPECT_NE(header.find("MIT"), std::string_view::npos) << name;
  }
}

TEST(Queries, GoStringWithEscape) {
  const std::string text = "var s = \"a\\nb\"";
  const Tokens got = classifyText("go", text);
  // The string literal spans bytes 8 to 14 and the escape inside it 10 to 12. The shorter span is
  // drawn over the longer one, which leaves string tokens on both sides.
  EXPECT_EQ(got,
            (Tokens{{0, 3, 1}, {4, 5, 12}, {6, 7, 17}, {8, 10, 2}, {10, 12, 15}, {12, 14, 2}}));
}

TEST(Queries, LaterPatternWinsAndRangesClip) {
  // f is a variable by the first pattern and a function by a later one.
  const std::string text = "package p\n\nfunc g() { f(1) }\n";
  const Tokens got = classifyText("go", text);
  EXPECT_EQ(classAt(text, got, "f("), -1);  // the token covers f only
  // The offset skips the f of "func", which a search from the start would find first.
  EXPECT_EQ(classAt(text, got, "f", text.find("f(")), ClassFunction);
  // A range starting inside "package" clips its token.
  const Tokens clipped = classifyText("go", text, 3, 9);
  ASSERT_FALSE(clipped.empty());
  EXPECT_EQ(clipped.front(), (Token{3, 7, ClassKeyword}));
  // No retained text: a query colours nothing.
  rangeWalker w;
  w.lo = 0;
  w.hi = 100;
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_go());
  TSTree* tree = ts_parser_parse_string(parser, nullptr, text.data(), text.size());
  classifyQuery(*compiledFor("go"), w, ts_tree_root_node(tree));
  EXPECT_TRUE(w.toks.empty());
  ts_tree_delete(tree);
  ts_parser_delete(parser);
}

TEST(Queries, PredicatesGateMatches) {
  // #match? picks the builtin among calls; the other call stays a plain function.
  const std::string text = "package p\n\nfunc g() { len(x); foo(x) }\n";
  const Tokens got = classifyText("go", text);
  EXPECT_EQ(classAt(text, got, "len"), ClassBuiltin);
  EXPECT_EQ(classAt(text, got, "foo"), ClassFunction);
  // #match? and #eq? in Python: print is a builtin function.
  const std::string py = "class Foo:\n    def f(self):\n        print(self.x)\n";
  const Tokens p = classifyText("python", py);
  EXPECT_EQ(classAt(py, p, "print"), ClassBuiltin);
  EXPECT_EQ(classAt(py, p, "Foo"), ClassType);  // capitalised: a constructor
  // The first "self" is the parameter in the def line, not the one in self.x.
  EXPECT_EQ(classAt(py, p, "self"), ClassVariable);
  // #eq? and #any-of? in Lua.
  const std::string lua = "local t = self\nprint(t)\nfoo(t)\n";
  const Tokens l = classifyText("lua", lua);
  EXPECT_EQ(classAt(lua, l, "self"), ClassBuiltin);
  EXPECT_EQ(classAt(lua, l, "print"), ClassBuiltin);
  EXPECT_EQ(classAt(lua, l, "foo"), ClassFunction);
}

// One small sample per language, with the class expected at chosen spots.
TEST(Queries, SamplesPerLanguage) {
  // The expected class of the first occurrence of what, in the numbering that CaptureClass checks;
  // a single token has to cover all of it.
  struct Spot {
    const char* what;
    int cls;
  };
  struct Sample {
    const char* lang;
    const char* text;
    std::vector<Spot> spots;
  };
  const Sample samples[] = {
      {"go",
       "package main\n// c\nfunc Hello() string { return \"hi\" }\n",
       {{"package", 1}, {"// c", 3}, {"Hello", 10}, {"string", 5}, {"\"hi\"", 2}}},
      {"python",
       "import os\n# c\ndef run(n):\n    return 'x' + 42\n",
       {{"import", 1}, {"# c", 3}, {"run", 10}, {"'x'", 2}, {"42", 4}}},
      {"rust",
       "// c\nfn main() { let x: u32 = 7; println!(\"a\"); }\n",
       {{"// c", 3}, {"fn", 1}, {"main", 10}, {"u32", 5}, {"7", 4}, {"\"a\"", 2}}},
      {"javascript",
       "// c\nfunction go(a) { return \"s\" + 1; }\n",
       {{"// c", 3}, {"function", 1}, {"go", 10}, {"\"s\"", 2}, {"1", 4}}},
      {"typescript",
       "let n: number = 1; // c\ninterface A { x: string }\n",
       {{"let", 1}, {"number", 5}, {"// c", 3}, {"interface", 1}}},
      {"tsx",
       "const e = <div className=\"a\">hi</div>;\n",
       {{"const", 1}, {"div", 19}, {"className", 20}, {"\"a\"", 2}}},
      {"java",
       "class A { // c\n  int f() { return \"s\".length(); }\n}\n",
       {{"class", 1}, {"// c", 3}, {"int", 5}, {"\"s\"", 2}, {"length", 11}}},
      {"make", "# c\nall: dep\n\tcc -o x\nifeq ($(A),b)\nendif\n", {{"# c", 3}, {"ifeq", 1}}},
      {"toml",
       "# c\n[section]\nkey = \"v\"\nn = 3\nb = true\n",
       {{"# c", 3}, {"key", 14}, {"\"v\"", 2}, {"3", 4}, {"true", 15}}},
      {"c",
       "#include <stdio.h>\n/* c */\nint main(void) { return 0; }\n",
       {{"#include", 1}, {"/* c */", 3}, {"int", 5}, {"main", 10}, {"return", 1}, {"0", 4}}},
      {"cpp",
       "// c\nclass A { public: void f(); };\nauto s = \"x\";\n",
       {{"// c", 3}, {"class", 1}, {"\"x\"", 2}}},
      {"csharp",
       "// c\nclass A { public int P { get; } string s = \"x\"; }\n",
       {{"// c", 3}, {"class", 1}, {"int", 5}, {"P", 14}, {"\"x\"", 2}}},
      {"lua",
       "-- c\nlocal function greet(a) return \"s\" end\n",
       {{"-- c", 3}, {"local", 1}, {"greet", 10}, {"\"s\"", 2}}},
      {"ruby",
       "# c\ndef greet(name)\n  puts \"hi\"\nend\n",
       {{"# c", 3}, {"def", 1}, {"greet", 11}, {"\"hi\"", 2}}},
      {"php",
       "<?php\n// c\nfunction hello($a) { return \"s\"; }\n",
       {{"// c", 3}, {"function", 1}, {"hello", 10}, {"\"s\"", 2}}},
      {"zig",
       "// c\nconst std = @import(\"std\");\nfn add(a: u32) u32 { return a + 1; }\n",
       {{"// c", 3}, {"const", 1}, {"\"std\"", 2}, {"add", 10}, {"u32", 5}, {"1", 4}}},
  };
  for (const Sample& s : samples) {
    const Tokens got = classifyText(s.lang, s.text);
    for (const Spot& spot : s.spots) {
      EXPECT_EQ(classAt(s.text, got, spot.what), spot.cls) << s.lang << ": " << spot.what;
    }
  }
}

// The captures that paint nothing, per language: a drift of the published queries shows here.
TEST(Queries, SilentCapturesPerLanguage) {
  // Languages not listed must have no silent capture at all. The names stand in the order of their
  // capture ids, and the comparison depends on that order.
  const std::map<std::string, std::vector<std::string>> want{
      {"python", {"embedded"}},
      {"javascript", {"embedded"}},
      {"typescript", {"embedded"}},
      {"tsx", {"embedded"}},
      {"make", {"error", "clean", "text.danger", "text.warning", "text.note"}},
      {"c", {"delimiter"}},
      {"cpp", {"delimiter"}},
      {"lua", {"preproc"}},
      {"ruby", {"embedded"}},
      {"zig", {"spell"}},
  };
  for (const Language& l : kLanguages) {
    auto q = compiledFor(l.name);
    ASSERT_NE(q, nullptr);
    const auto it = want.find(l.name);
    EXPECT_EQ(silentCaptures(*q), it == want.end() ? std::vector<std::string>{} : it->second)
        << l.name;
  }
}

TEST(Queries, FailedCompilationUsesTheFallbackOnce) {
  const std::string broken = "(no_such_node) @keyword\n";
  const auto error = compileQuery(tree_sitter_go, broken);
  ASSERT_FALSE(error.has_value());
  // The error offset is 1, the node name after the opening parenthesis, hence column 2.
  EXPECT_EQ(error.error().Message(), "highlight query: invalid node type (row 1, column 2)");
  // The unclosed pattern stands after two line breaks, so the error is on row 3; the column is
  // left open here.
  const auto second = compileQuery(tree_sitter_go, "(comment) @comment\n\n  (identifier @x");
  ASSERT_FALSE(second.has_value());
  EXPECT_NE(second.error().Message().find("row 3"), std::string::npos);

  queryLang go(tree_sitter_go, broken, classifyGo);
  const std::string text = "package p\n\nfunc f() { x := len(y) }\n";
  // Several highlighters from one queryLang, so that the count below can tell a stored failure
  // from a repeated compilation.
  for (int i = 0; i < 3; ++i) {
    auto h = go.highlighter();
    h->Update(text);
    std::optional<Tokens> r;
    // Update does not promise a result by the time it returns, so this polls up to 5000 times with
    // a millisecond between tries, and stops at the first result.
    for (int k = 0; k < 5000 && !r; ++k) {
      r = h->Poll();
      if (!r) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(r.has_value());
    // The hand-written classifier leaves identifiers plain.
    EXPECT_EQ(classAt(text, *r, "len"), -1);
    // Shows that the fallback did colour the text, so the -1 for "len" does not come from an empty
    // list. The embedded Go query would have made "len" a builtin, as PredicatesGateMatches shows.
    EXPECT_EQ(classAt(text, *r, "func"), ClassKeyword);
  }
  EXPECT_EQ(go.compilations(), 1);

  queryLang java(tree_sitter_java, broken, nullptr);
  // Without a fallback a failed query gives a Noop. The temporary highlighter lives until the end
  // of the full expression, so the raw pointer is still valid in the cast.
  EXPECT_NE(dynamic_cast<Noop*>(java.highlighter().get()), nullptr);
  EXPECT_NE(dynamic_cast<Noop*>(java.highlighter().get()), nullptr);
  EXPECT_EQ(java.compilations(), 1);
}

}  // namespace
}  // namespace zelk::highlight
