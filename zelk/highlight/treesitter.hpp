#pragma once

// Private to zelk/highlight: the tree-sitter highlighter and its classifiers. The package's tests
// include it too.

#include <tree_sitter/api.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"
#include "zelk/highlight/highlighter.hpp"

// The grammars include ABI 15 ones: an older runtime's header here means the wrong one was found.
static_assert(TREE_SITTER_LANGUAGE_VERSION >= 15 &&
              TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION <= 14);

extern "C" {
const TSLanguage* tree_sitter_json(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_c(void);
const TSLanguage* tree_sitter_cpp(void);
const TSLanguage* tree_sitter_bash(void);
const TSLanguage* tree_sitter_yaml(void);
const TSLanguage* tree_sitter_xml(void);
const TSLanguage* tree_sitter_toml(void);
const TSLanguage* tree_sitter_lua(void);
const TSLanguage* tree_sitter_make(void);
const TSLanguage* tree_sitter_php(void);
const TSLanguage* tree_sitter_ruby(void);
const TSLanguage* tree_sitter_java(void);
const TSLanguage* tree_sitter_c_sharp(void);
const TSLanguage* tree_sitter_css(void);
const TSLanguage* tree_sitter_html(void);
const TSLanguage* tree_sitter_zig(void);
}

namespace zelk::highlight::detail {

// Nesting the hand-written classifiers follow; deeper trees (hostile input) are left without
// colours instead of exhausting the worker's stack.
inline constexpr int kMaxWalkDepth = 2000;

// The classifier's accumulator: the wanted range [lo, hi), the tokens so far and, for query
// classifiers only, the text of the tree.
struct rangeWalker {
  int64_t lo = 0;
  int64_t hi = 0;
  Tokens toks;
  std::string_view src;
  // Levels of children() under way; tooDeep once they passed kMaxWalkDepth, after which the
  // walk unwinds and its tokens are not to be used.
  int depth = 0;
  bool tooDeep = false;

  bool overlaps(TSNode n) const {
    return lo < static_cast<int64_t>(ts_node_end_byte(n)) &&
           static_cast<int64_t>(ts_node_start_byte(n)) < hi;
  }
  // The node's whole extent, not clipped, when it overlaps.
  void add(TSNode n, ColorClass c) {
    if (ts_node_is_null(n) || !overlaps(n)) return;
    toks.push_back({ts_node_start_byte(n), ts_node_end_byte(n), c});
  }
  // [start, end) clipped to the range.
  void addSpan(int64_t start, int64_t end, ColorClass c) {
    start = std::max(start, lo);
    end = std::min(end, hi);
    if (end > start) toks.push_back({start, end, c});
  }
  // Calls visit for the children that overlap the range, in order. A node with more than 32
  // children starts at its first child that ends after lo: earlier children are not visited.
  // Visits nothing once the walk is too deep.
  void children(TSNode n, const std::function<void(TSNode)>& visit);
};

using classifyFunc = std::function<void(rangeWalker& w, TSNode root)>;
using langFunc = const TSLanguage* (*)();

// A running tree-sitter highlighter; keepSrc hands the text of the tree to the classifier.
std::unique_ptr<Highlighter> startTS(langFunc lang, classifyFunc classify, bool keepSrc);
std::unique_ptr<Highlighter> newTS(langFunc lang, classifyFunc classify);

// What a tree-sitter highlighter's worker did so far; for tests.
struct TSCounters {
  int fullParses = 0;
  int incrementalParses = 0;
  int classifications = 0;
};
TSCounters tsCounters(Highlighter& h);
// Replaces the time a parse may take before the text is left plain; for tests.
void setParseBudget(Highlighter& h, uint64_t micros);

void classifyGo(rangeWalker& w, TSNode root);
void classifyJSON(rangeWalker& w, TSNode root);
void classifyXML(rangeWalker& w, TSNode root);
void classifyPython(rangeWalker& w, TSNode root);

struct fieldClass {
  std::string_view parent;
  std::string_view field;
  ColorClass cls;
};

struct langSpec {
  std::unordered_map<std::string_view, ColorClass> kinds;
  std::unordered_set<std::string_view> interp;
  std::vector<fieldClass> fields;
  bool atKeywords = false;
};

const langSpec& tsSpec();
const langSpec& rustSpec();
const langSpec& bashSpec();
const langSpec& cssSpec();
const langSpec& htmlSpec();
const langSpec& yamlSpec();

// Classifies with a table of node rules; the table must live as long as the program (the six
// built-in tables do).
void classifyWithSpec(const langSpec& spec, rangeWalker& w, TSNode root);

bool isKeywordToken(std::string_view text, bool atKeywords);

// Capture queries.

// A compiled highlight query: the query, each capture's class and whether it paints, and the
// text predicates of each pattern. Shared read-only by every highlighter of the language.
struct compiledQuery;

// The embedded query files of the names, each followed by a line feed.
std::string builtinQuery(std::initializer_list<std::string_view> names);
// The embedded file "queries/<name>.scm"; empty when there is none.
std::string_view embeddedQuery(std::string_view name);
// The names of the embedded query files.
std::vector<std::string_view> embeddedQueryNames();
base::Result<std::shared_ptr<const compiledQuery>> compileQuery(langFunc lang,
                                                                std::string_view text);
// The class of a capture name and whether it paints: the longest dotted prefix in the table wins.
std::pair<ColorClass, bool> captureClass(std::string_view name);
// Appends the flattened captures of the walker's range; the walker's text feeds the predicates.
void classifyQuery(const compiledQuery& q, rangeWalker& w, TSNode root);
// The capture names of the query that paint nothing, in capture order.
std::vector<std::string> silentCaptures(const compiledQuery& q);

// One language coloured by a query: compiled once, on first use, for the whole program; a
// failure is remembered too, and its highlighters use the fallback (or Noop without one).
class queryLang {
 public:
  queryLang(langFunc lang, std::initializer_list<std::string_view> files, classifyFunc fallback);
  // With a query text of its own instead of the embedded files (tests).
  queryLang(langFunc lang, std::string text, classifyFunc fallback);

  base::Result<std::shared_ptr<const compiledQuery>> compiled();
  std::unique_ptr<Highlighter> highlighter();
  // How many times the query was compiled (at most once).
  int compilations() const { return compilations_.load(); }

 private:
  const langFunc lang_;
  std::string text_;
  const classifyFunc fallback_;
  std::once_flag once_;
  std::atomic<int> compilations_{0};
  std::optional<base::Result<std::shared_ptr<const compiledQuery>>> result_;  // set under once_
};

}  // namespace zelk::highlight::detail
