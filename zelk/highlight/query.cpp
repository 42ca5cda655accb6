// Capture queries: the embedded query files compiled once per language, capture names mapped to
// colour classes, and the captures of a range flattened into tokens. This runtime leaves text
// predicates to the host: they are read per pattern at compile time and checked per match.

#include <re2/re2.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "zelk/highlight/internal.hpp"
#include "zelk/highlight/treesitter.hpp"

namespace zelk::highlight::detail {

namespace {

enum class PredicateOp { kEq, kNotEq, kMatch, kNotMatch, kAnyOf, kNotAnyOf };

// One text condition of a pattern. The operator decides which operand holds() reads: otherCapture
// or the first string for equality, re for matching, the whole string list for any-of.
struct Predicate {
  PredicateOp op;
  uint32_t capture = 0;
  std::optional<uint32_t> otherCapture;  // #eq? between two captures
  std::vector<std::string> strings;
  // Set for kMatch and kNotMatch, where holds() dereferences it without a check; readPredicates
  // stores no such predicate unless its expression compiled.
  std::shared_ptr<const re2::RE2> re;
};

}  // namespace

// Owns q, so copying is deleted: two copies would free the same query twice. compileQuery fills it
// once and hands it out as a shared pointer to const, which is what lets several highlighters read
// it without a lock.
struct compiledQuery {
  compiledQuery() = default;
  compiledQuery(const compiledQuery&) = delete;
  compiledQuery& operator=(const compiledQuery&) = delete;
  // The languages' own queries live as long as the program (their queryLang is never
  // destroyed); one made elsewhere is released with its last user.
  ~compiledQuery() {
    if (q != nullptr) ts_query_delete(q);
  }

  TSQuery* q = nullptr;  // shared read-only by every highlighter of the language
  // classes, colored and captureNames run in parallel, indexed by capture id; compileQuery appends
  // one entry to each per capture.
  std::vector<ColorClass> classes;
  // False when captureClass finds no class for the name. classifyQuery then drops the capture, so
  // it cannot be drawn over a longer span that has a colour.
  std::vector<bool> colored;
  std::vector<std::string> captureNames;
  // Sized to the pattern count even when a pattern has no predicates, because classifyQuery
  // indexes it with match.pattern_index unchecked.
  std::vector<std::vector<Predicate>> predicates;  // per pattern
};

namespace {

// A dotted name needs its own entry only where its class differs from that of its prefix:
// "function.method" is listed because "function" means something else, while "keyword.return"
// reaches "keyword" through captureClass.
const std::unordered_map<std::string_view, ColorClass>& captureTable() {
  // Allocated once and never freed, so no destructor runs at exit while another thread might still
  // look something up.
  static const auto& table = *new std::unordered_map<std::string_view, ColorClass>{
      {"keyword", ClassKeyword},
      {"conditional", ClassKeyword},
      {"repeat", ClassKeyword},
      {"include", ClassKeyword},
      {"exception", ClassKeyword},
      {"storageclass", ClassKeyword},
      {"string", ClassString},
      {"character", ClassString},
      {"string.regexp", ClassString},
      {"comment", ClassComment},
      {"number", ClassNumber},
      {"float", ClassNumber},
      {"type", ClassType},
      {"constructor", ClassType},
      {"function", ClassFunction},
      {"function.macro", ClassFunction},
      {"function.method", ClassMethod},
      {"method", ClassMethod},
      {"variable", ClassVariable},
      {"variable.parameter", ClassParameter},
      {"parameter", ClassParameter},
      {"variable.member", ClassProperty},
      {"property", ClassProperty},
      {"field", ClassProperty},
      {"label", ClassProperty},
      {"escape", ClassConstant},
      {"string.escape", ClassConstant},
      {"boolean", ClassConstant},
      {"constant", ClassConstant},
      {"constant.builtin", ClassConstant},
      {"function.builtin", ClassBuiltin},
      {"variable.builtin", ClassBuiltin},
      {"operator", ClassOperator},
      {"punctuation", ClassPunctuation},
      {"tag", ClassTag},
      {"attribute", ClassAttribute},
      {"module", ClassModule},
      {"namespace", ClassModule},
  };
  return table;
}

const char* errorText(TSQueryError kind) {
  switch (kind) {
    case TSQueryErrorSyntax:
      return "syntax error";
    case TSQueryErrorNodeType:
      return "invalid node type";
    case TSQueryErrorField:
      return "invalid field";
    case TSQueryErrorCapture:
      return "invalid capture";
    case TSQueryErrorStructure:
      return "invalid structure";
    case TSQueryErrorLanguage:
      return "language mismatch";
    default:
      return "error";
  }
}

// The view points into memory owned by the query and is valid only as long as q; readPredicates
// therefore copies what it keeps.
std::string_view stringValue(const TSQuery* q, uint32_t id) {
  uint32_t len = 0;
  const char* s = ts_query_string_value_for_id(q, id, &len);
  return {s, len};
}

// Reads the text predicates of every pattern. #is-not? and #set! change nothing and are left
// out; an operator this host does not know fails the compilation rather than colouring wrongly.
base::Status readPredicates(compiledQuery& cq) {
  const uint32_t patterns = ts_query_pattern_count(cq.q);
  cq.predicates.resize(patterns);
  for (uint32_t p = 0; p < patterns; ++p) {
    uint32_t count = 0;
    const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(cq.q, p, &count);
    // A pattern's predicates form one flat step list, each closed by a Done step. For (#eq? @a
    // "x") the steps are the string eq?, the capture, the string x and Done: with i = 0, end
    // becomes 3, n is 2 and args points at the capture. The operator name comes without its '#'.
    for (uint32_t i = 0; i < count;) {
      uint32_t end = i;
      while (end < count && steps[end].type != TSQueryPredicateStepTypeDone) ++end;
      if (end > i && steps[i].type == TSQueryPredicateStepTypeString) {
        const std::string_view op = stringValue(cq.q, steps[i].value_id);
        const TSQueryPredicateStep* args = steps + i + 1;
        const uint32_t n = end - i - 1;
        Predicate pred{};
        bool keep = true;
        if (op == "eq?" || op == "not-eq?") {
          pred.op = op == "eq?" ? PredicateOp::kEq : PredicateOp::kNotEq;
        } else if (op == "match?" || op == "not-match?") {
          pred.op = op == "match?" ? PredicateOp::kMatch : PredicateOp::kNotMatch;
        } else if (op == "any-of?" || op == "not-any-of?") {
          pred.op = op == "any-of?" ? PredicateOp::kAnyOf : PredicateOp::kNotAnyOf;
        } else if (op == "is-not?" || op == "is?" || op == "set!") {
          keep = false;
        } else {
          return base::Fail("unsupported predicate #" + std::string(op) + " in pattern " +
                            std::to_string(p));
        }
        if (keep) {
          // The first argument has to be a capture, since holds() selects nodes by its id; the
          // check on n also keeps args[0] from being read when there is none.
          if (n < 2 || args[0].type != TSQueryPredicateStepTypeCapture) {
            return base::Fail("predicate #" + std::string(op) + " needs a capture and a value");
          }
          pred.capture = args[0].value_id;
          for (uint32_t a = 1; a < n; ++a) {
            if (args[a].type == TSQueryPredicateStepTypeCapture) {
              pred.otherCapture = args[a].value_id;
            } else {
              pred.strings.emplace_back(stringValue(cq.q, args[a].value_id));
            }
          }
          if (pred.op == PredicateOp::kMatch || pred.op == PredicateOp::kNotMatch) {
            // Two arguments do not guarantee a string: in (#match? @a @b) the second one is a
            // capture and the list stays empty.
            if (pred.strings.empty()) return base::Fail("#match? needs a pattern");
            // Compiled here so that checking a match only runs the expression. Quiet stops RE2
            // from logging a bad pattern, which is reported through the returned status instead.
            auto re = std::make_shared<const re2::RE2>(pred.strings[0], re2::RE2::Quiet);
            if (!re->ok()) return base::Fail("invalid #match? pattern: " + re->error());
            pred.re = std::move(re);
          }
          cq.predicates[p].push_back(std::move(pred));
        }
      }
      // Steps over the Done step; after the last predicate this reaches count and ends the loop.
      i = end + 1;
    }
  }
  return base::Ok();
}

// Clamps the node to the text at hand: with 10 bytes of src, a node at 8 to 14 yields the two
// bytes from 8, and one starting at 10 or later yields an empty view.
std::string_view nodeText(std::string_view src, TSNode n) {
  const uint32_t start = ts_node_start_byte(n);
  const uint32_t end = ts_node_end_byte(n);
  if (start >= src.size() || end <= start) return {};
  return src.substr(start, std::min<size_t>(end, src.size()) - start);
}

// Every node that the predicate's capture holds in the match must pass; a capture absent from
// the match passes.
bool holds(const Predicate& pred, const TSQueryMatch& m, std::string_view src) {
  for (uint16_t i = 0; i < m.capture_count; ++i) {
    // No early exit after a hit: a quantified capture can hold several nodes in one match, and
    // each has to be tested.
    if (m.captures[i].index != pred.capture) continue;
    const std::string_view text = nodeText(src, m.captures[i].node);
    bool ok = true;
    switch (pred.op) {
      case PredicateOp::kEq:
      case PredicateOp::kNotEq: {
        // Stays false if the other capture is not in the match, so kEq then fails and kNotEq
        // passes. If that capture holds several nodes, the first one is compared.
        bool equal = false;
        if (pred.otherCapture) {
          for (uint16_t j = 0; j < m.capture_count; ++j) {
            if (m.captures[j].index == *pred.otherCapture) {
              equal = nodeText(src, m.captures[j].node) == text;
              break;
            }
          }
        } else {
          equal = !pred.strings.empty() && text == pred.strings[0];
        }
        // One comparison serves both the plain and the negated operator: with kNotEq the right
        // side is false, so unequal texts give ok = true. The other two cases work the same way.
        ok = equal == (pred.op == PredicateOp::kEq);
        break;
      }
      case PredicateOp::kMatch:
      case PredicateOp::kNotMatch: {
        // PartialMatch accepts a hit anywhere in the node's text; a query that means the whole
        // text must anchor its pattern with ^ and $.
        const bool found =
            re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *pred.re);
        ok = found == (pred.op == PredicateOp::kMatch);
        break;
      }
      case PredicateOp::kAnyOf:
      case PredicateOp::kNotAnyOf: {
        const bool any =
            std::find(pred.strings.begin(), pred.strings.end(), text) != pred.strings.end();
        ok = any == (pred.op == PredicateOp::kAnyOf);
        break;
      }
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Looks up the full name, then cuts the last dotted part until something is found:
// "function.method.builtin" is not in the table, "function.method" is, so the result is
// ClassMethod. Each round shortens the name, and one without a dot, the empty name included, ends
// the search with false.
std::pair<ColorClass, bool> captureClass(std::string_view name) {
  const auto& table = captureTable();
  for (;;) {
    if (auto it = table.find(name); it != table.end()) return {it->second, true};
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {ClassNone, false};
    name = name.substr(0, dot);
  }
}

// The order of names matters: patterns of later files get higher indexes, and flatten lets the
// higher pattern win between spans of the same length, so a later file can override an earlier
// one.
std::string builtinQuery(std::initializer_list<std::string_view> names) {
  std::string text;
  for (std::string_view name : names) {
    const std::string_view file = embeddedQuery(name);
    // The table of languages is fixed: a missing file is a fault of the build itself.
    if (file.empty()) std::abort();
    text.append(file);
    // Keeps a file that ends in a comment without a line break from swallowing the first line of
    // the next file.
    text.push_back('\n');
  }
  return text;
}

base::Result<std::shared_ptr<const compiledQuery>> compileQuery(langFunc lang,
                                                                std::string_view text) {
  uint32_t offset = 0;
  TSQueryError kind = TSQueryErrorNone;
  TSQuery* q =
      ts_query_new(lang(), text.data(), static_cast<uint32_t>(text.size()), &offset, &kind);
  if (q == nullptr) {
    // The library reports a byte offset; this turns it into a row and a column, both from 1, the
    // column counted in bytes. With a line break at byte 9 and offset 12, the column is 1 + (12 -
    // 9 - 1) = 3.
    const std::string_view before = text.substr(0, std::min<size_t>(offset, text.size()));
    const int64_t row = 1 + std::count(before.begin(), before.end(), '\n');
    const size_t lineStart = before.rfind('\n');
    const int64_t column = 1 + static_cast<int64_t>(lineStart == std::string_view::npos
                                                        ? before.size()
                                                        : before.size() - lineStart - 1);
    return base::Fail("highlight query: " + std::string(errorText(kind)) + " (row " +
                      std::to_string(row) + ", column " + std::to_string(column) + ")");
  }
  auto cq = std::make_shared<compiledQuery>();
  // From here on cq owns the query, so the error return below frees it as well.
  cq->q = q;
  const uint32_t captures = ts_query_capture_count(q);
  for (uint32_t i = 0; i < captures; ++i) {
    uint32_t len = 0;
    const char* name = ts_query_capture_name_for_id(q, i, &len);
    const auto [cls, paints] = captureClass({name, len});
    cq->classes.push_back(cls);
    cq->colored.push_back(paints);
    cq->captureNames.emplace_back(name, len);
  }
  if (base::Status s = readPredicates(*cq); !s) {
    return base::Fail("highlight query: " + s.error().Message());
  }
  return std::shared_ptr<const compiledQuery>(std::move(cq));
}

// Appends the tokens of [w.lo, w.hi) to w.toks. The query is only read and the cursor belongs to
// this call, so concurrent calls can share one cq as long as each has its own walker.
void classifyQuery(const compiledQuery& cq, rangeWalker& w, TSNode root) {
  const int64_t lo = w.lo;
  // Predicates need the text, so the range ends where w.src does; with an empty src the end is 0
  // and nothing is coloured.
  const int64_t end = std::min<int64_t>(w.hi, static_cast<int64_t>(w.src.size()));
  if (lo >= end) return;
  TSQueryCursor* cursor = ts_query_cursor_new();
  ts_query_cursor_set_byte_range(cursor, static_cast<uint32_t>(lo), static_cast<uint32_t>(end));
  ts_query_cursor_exec(cursor, cq.q, root);
  std::vector<span> spans;
  TSQueryMatch match;
  uint32_t captureIndex = 0;
  // Yields one capture at a time, so a match with three captures can come up three times, and its
  // predicates are checked each time.
  while (ts_query_cursor_next_capture(cursor, &match, &captureIndex)) {
    bool ok = true;
    for (const Predicate& pred : cq.predicates[match.pattern_index]) {
      if (!holds(pred, match, w.src)) {
        ok = false;
        break;
      }
    }
    if (!ok) {
      // Discards the match's remaining captures too; a plain continue would have them come back
      // and be tested again.
      ts_query_cursor_remove_match(cursor, match.id);
      continue;
    }
    const TSQueryCapture& cap = match.captures[captureIndex];
    if (!cq.colored[cap.index]) continue;
    // The cursor also returns nodes that merely overlap the range, so they are clipped: a node at
    // 0 to 7 with lo = 3 becomes 3 to 7. Nodes left without width are dropped below.
    const int64_t s = std::max<int64_t>(ts_node_start_byte(cap.node), lo);
    const int64_t e = std::min<int64_t>(ts_node_end_byte(cap.node), end);
    if (e <= s) continue;
    spans.push_back({s, e, match.pattern_index, cq.classes[cap.index]});
  }
  ts_query_cursor_delete(cursor);
  const Tokens tokens = flatten(std::move(spans), lo, end);
  w.toks.insert(w.toks.end(), tokens.begin(), tokens.end());
}

std::vector<std::string> silentCaptures(const compiledQuery& cq) {
  std::vector<std::string> out;
  for (size_t i = 0; i < cq.colored.size(); ++i) {
    if (!cq.colored[i]) out.push_back(cq.captureNames[i]);
  }
  return out;
}

queryLang::queryLang(langFunc lang, std::initializer_list<std::string_view> files,
                     classifyFunc fallback)
    : lang_(lang), text_(builtinQuery(files)), fallback_(std::move(fallback)) {}

queryLang::queryLang(langFunc lang, std::string text, classifyFunc fallback)
    : lang_(lang), text_(std::move(text)), fallback_(std::move(fallback)) {}

// Compiles on the first call, and call_once makes concurrent callers wait for the result. A
// failure is stored like a success, so a broken query is not compiled again for each new
// highlighter.
base::Result<std::shared_ptr<const compiledQuery>> queryLang::compiled() {
  std::call_once(once_, [this] {
    compilations_++;
    result_ = compileQuery(lang_, text_);
  });
  return *result_;
}

std::unique_ptr<Highlighter> queryLang::highlighter() {
  auto cq = compiled();
  if (!cq) return fallback_ ? newTS(lang_, fallback_) : NewNoop();
  // The callback holds its own reference, so the query stays alive while the highlighter uses it,
  // even if this queryLang is gone.
  std::shared_ptr<const compiledQuery> query = *cq;
  return startTS(
      lang_, [query](rangeWalker& w, TSNode root) { classifyQuery(*query, w, root); }, true);
}

}  // namespace zelk::highlight::detail
