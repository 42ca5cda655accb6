// Hand-written node classifiers: they decide by node kind and never read the text.

#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "zelk/highlight/treesitter.hpp"

namespace zelk::highlight::detail {

// Calls visit, in text order, for the direct children of n that overlap the half-open byte range
// [lo, hi). The visitors below recurse through here, so this is where the range is applied and the
// nesting is bounded. When the depth limit is met, tooDeep is set and the walk unwinds: later
// calls return at once and loops already running stop at their next child.
void rangeWalker::children(TSNode n, const std::function<void(TSNode)>& visit) {
  const uint32_t count = ts_node_child_count(n);
  // Leaves return before the depth test, so a leaf at the limit does not mark the walk as too
  // deep.
  if (count == 0 || tooDeep) return;
  if (depth >= kMaxWalkDepth) {
    tooDeep = true;
    return;
  }
  // Counts this call for as long as it runs. The destructor takes it back on whichever return is
  // used, so that siblings start at the same depth.
  struct Level {
    int& d;
    explicit Level(int& depth) : d(depth) { ++d; }
    ~Level() { --d; }
  } level(depth);
  auto step = [&](TSNode child) {
    // Tested for each child, as the visit of the one before may have set it somewhere below.
    if (tooDeep) return false;
    // false: stop, this child and the rest start at or after hi.
    if (ts_node_is_null(child)) return true;
    if (static_cast<int64_t>(ts_node_start_byte(child)) >= hi) return false;
    // With lo = 10 and hi = 20, a child at 5 to 10 is skipped, since its end is exclusive; one at
    // 8 to 12 is visited; one at 20 to 25 ended the loop above.
    if (static_cast<int64_t>(ts_node_end_byte(child)) > lo) visit(child);
    return true;
  };
  // For a short list, indexing costs little and spares setting up a cursor.
  if (count <= 32) {
    for (uint32_t i = 0; i < count; ++i) {
      if (!step(ts_node_child(n, i))) return;
    }
    return;
  }
  // Many children: a cursor jumps to the first child that ends after lo, and steps from there
  // (indexing children one by one would walk from the first child every time).
  TSTreeCursor cursor = ts_tree_cursor_new(n);
  // The cursor takes an unsigned 32-bit byte while lo has 64 bits: a negative lo becomes 0, and
  // one past the largest value is held to it rather than wrapping to a small offset.
  const uint32_t from = lo > 0 ? static_cast<uint32_t>(std::min<int64_t>(lo, UINT32_MAX)) : 0;
  // A negative result means that no child reaches past lo, so there is nothing to visit.
  if (ts_tree_cursor_goto_first_child_for_byte(&cursor, from) >= 0) {
    do {
      // Leaves by break and not by return, because the cursor owns memory that is freed below.
      if (!step(ts_tree_cursor_current_node(&cursor))) break;
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
}

namespace {

// The view points at a name in the grammar's static tables, so it does not depend on the tree's
// lifetime.
std::string_view kind(TSNode n) { return ts_node_type(n); }

// Looks at direct children only, and at those outside the walker's range too: whether a string
// counts as interpolated must not depend on which part of it is being coloured.
bool hasChildKind(TSNode n, const std::unordered_set<std::string_view>& kinds) {
  const uint32_t count = ts_node_child_count(n);
  for (uint32_t i = 0; i < count; ++i) {
    if (kinds.contains(kind(ts_node_child(n, i)))) return true;
  }
  return false;
}

// Never destroyed: a detached worker may still classify while the program exits.
const auto& kGoKeywords = *new std::unordered_set<std::string_view>{
    "break",  "case",        "chan", "const",   "continue", "default", "defer",
    "else",   "fallthrough", "for",  "func",    "go",       "goto",    "if",
    "import", "interface",   "map",  "package", "range",    "return",  "select",
    "struct", "switch",      "type", "var"};

// Looked up only for unnamed leaves. True, False and None are not listed because visitPython takes
// them by their node kinds.
const auto& kPythonKeywords = *new std::unordered_set<std::string_view>{
    "and",  "as",     "assert", "async", "await",  "break",   "case",     "class", "continue",
    "def",  "del",    "elif",   "else",  "except", "finally", "for",      "from",  "global",
    "if",   "import", "in",     "is",    "lambda", "match",   "nonlocal", "not",   "or",
    "pass", "raise",  "return", "try",   "type",   "while",   "with",     "yield"};

// The first match decides, and a node that gets a colour is not entered. Literals are tested
// before the child count for that reason: a string with escape sequences has children, but is
// coloured whole.
void visitGo(rangeWalker& w, TSNode n) {
  const std::string_view k = kind(n);
  if (k == "comment") {
    w.add(n, ClassComment);
  } else if (k == "int_literal" || k == "float_literal" || k == "imaginary_literal") {
    w.add(n, ClassNumber);
  } else if (k == "rune_literal" || k == "raw_string_literal" ||
             k == "interpreted_string_literal") {
    w.add(n, ClassString);
  } else if (k == "type_identifier") {
    w.add(n, ClassType);
  } else if (ts_node_child_count(n) > 0) {
    w.children(n, [&](TSNode c) { visitGo(w, c); });
  } else if (!ts_node_is_named(n) && kGoKeywords.contains(k)) {
    w.add(n, ClassKeyword);
  }
}

// An object's keys are strings in the grammar, so the pair is handled before its key could be
// reached and coloured as a string. Keys get the type colour and only values are walked further.
void visitJSON(rangeWalker& w, TSNode n) {
  const std::string_view k = kind(n);
  if (k == "null" || k == "true" || k == "false") {
    w.add(n, ClassKeyword);
  } else if (k == "pair") {
    w.add(ts_node_child_by_field_name(n, "key", 3), ClassType);
    // The last argument is the length of the field name and must be changed along with it.
    const TSNode value = ts_node_child_by_field_name(n, "value", 5);
    // This step goes around children(), so it makes the range test itself. A pair may lack a value
    // while it is being typed. Nesting stays bounded, since the next pair inside is reached
    // through children() of an object or array.
    if (!ts_node_is_null(value) && w.overlaps(value)) visitJSON(w, value);
  } else if (k == "number") {
    w.add(n, ClassNumber);
  } else if (k == "string") {
    w.add(n, ClassString);
  } else if (k == "comment") {
    w.add(n, ClassComment);
  } else {
    // Objects, arrays and the document land here, and so does punctuation, which has no children
    // and stays plain.
    w.children(n, [&](TSNode c) { visitJSON(w, c); });
  }
}

// Tags and attributes both hold their name in a Name node, so its colour is chosen at the parent.
// In <a href="x"> the a becomes a keyword, href a type and "x" a string; a Name reached through
// any other parent stays plain.
void visitXML(rangeWalker& w, TSNode n) {
  const std::string_view k = kind(n);
  if (k == "PI" || k == "CDSect" || k == "CharRef" || k == "XMLDecl" || k == "EntityRef") {
    w.add(n, ClassKeyword);
  } else if (k == "Comment") {
    w.add(n, ClassComment);
  } else if (k == "AttValue" || k == "PubidLiteral" || k == "SystemLiteral" ||
             k == "PseudoAttValue") {
    w.add(n, ClassString);
  } else if (k == "CharData") {
    // Text between tags stays plain.
  } else if (k == "STag" || k == "ETag" || k == "EmptyElemTag" || k == "Attribute" ||
             k == "PseudoAtt") {
    const bool attribute = k == "Attribute" || k == "PseudoAtt";
    const ColorClass name = attribute ? ClassType : ClassKeyword;
    w.children(n, [&](TSNode c) {
      if (kind(c) == "Name") {
        w.add(c, name);
      } else {
        // An Attribute inside a tag comes back through here and picks the colour of its own name.
        visitXML(w, c);
      }
    });
  } else {
    w.children(n, [&](TSNode c) { visitXML(w, c); });
  }
}

// Kinds are tested from the specific to the general: whole-coloured nodes first, then strings and
// classes, which need a look at their children, then plain descent, and keywords last. A type or a
// decorator is coloured as one piece, with whatever it contains.
void visitPython(rangeWalker& w, TSNode n) {
  const std::string_view k = kind(n);
  if (k == "none" || k == "true" || k == "false") {
    w.add(n, ClassKeyword);
  } else if (k == "type" || k == "decorator") {
    w.add(n, ClassType);
  } else if (k == "integer" || k == "float") {
    w.add(n, ClassNumber);
  } else if (k == "comment") {
    w.add(n, ClassComment);
  } else if (k == "string") {
    // Kept for the life of the process for the same reason as the keyword sets.
    static const auto& interpolation = *new std::unordered_set<std::string_view>{"interpolation"};
    if (!hasChildKind(n, interpolation)) {
      w.add(n, ClassString);
      return;
    }
    // The parts of an f-string are coloured one by one: in f"a{b}c" the quotes, a and c become
    // string, while {b} is walked as code and b stays plain.
    w.children(n, [&](TSNode c) {
      if (kind(c) == "interpolation") {
        visitPython(w, c);
      } else {
        w.add(c, ClassString);
      }
    });
  } else if (k == "class_definition") {
    // Lets only the first identifier visited take the type colour; the others go through the
    // normal walk.
    bool named = false;
    w.children(n, [&](TSNode c) {
      if (!named && kind(c) == "identifier") {
        named = true;
        w.add(c, ClassType);
      } else {
        visitPython(w, c);
      }
    });
  } else if (ts_node_child_count(n) > 0) {
    w.children(n, [&](TSNode c) { visitPython(w, c); });
  } else if (!ts_node_is_named(n) && kPythonKeywords.contains(k)) {
    w.add(n, ClassKeyword);
  }
}

// The rules of a spec, grouped by parent kind once.
struct compiledSpec {
  // Not owned: the spec must outlive the walk.
  const langSpec* spec;
  // Spares a scan of the rule list at each node. Rules with the same parent keep their order from
  // the spec.
  std::unordered_map<std::string_view, std::vector<fieldClass>> byParent;
};

// Four steps, the first that applies ending the visit: a kind listed in the spec, field rules of
// the parent kind, descent into children, and the keyword test for leaves. A listed kind therefore
// wins over field rules for the same node.
void visitSpec(const compiledSpec& cs, rangeWalker& w, TSNode n) {
  const langSpec& spec = *cs.spec;
  const std::string_view k = kind(n);
  // An unnamed token's kind is its own text, so a token spelled number would otherwise match the
  // node kind number.
  if (auto it = spec.kinds.find(k); it != spec.kinds.end() && ts_node_is_named(n)) {
    const ColorClass c = it->second;
    if (!spec.interp.empty() && hasChildKind(n, spec.interp)) {
      // Start of the text not yet coloured. For a string at bytes 0 to 10 with an interpolation at
      // 3 to 7, the spans are 0 to 3 and 7 to 10, and the middle is walked by itself.
      int64_t cursor = ts_node_start_byte(n);
      w.children(n, [&](TSNode child) {
        // Other children need no step: the cursor stays where it is, so the next span covers them.
        if (!spec.interp.contains(kind(child))) return;
        // Added before the interpolation is walked, which keeps the colours in text order. Two
        // interpolations side by side give an empty span here.
        w.addSpan(cursor, ts_node_start_byte(child), c);
        // The interpolation may be a listed kind itself: a shell's simple_expansion takes the type
        // colour, while a command_substitution is walked as code.
        visitSpec(cs, w, child);
        cursor = ts_node_end_byte(child);
      });
      w.addSpan(cursor, ts_node_end_byte(n), c);
    } else {
      w.add(n, c);
    }
    return;
  }
  if (auto it = cs.byParent.find(k); it != cs.byParent.end()) {
    // The children that a rule has coloured, remembered so that the walk below neither enters them
    // nor colours them a second time.
    std::vector<TSNode> coloured;
    for (const fieldClass& rule : it->second) {
      const TSNode child = ts_node_child_by_field_name(n, rule.field.data(),
                                                       static_cast<uint32_t>(rule.field.size()));
      // The field can be absent, as in a class expression without a name.
      if (ts_node_is_null(child)) continue;
      w.add(child, rule.cls);
      coloured.push_back(child);
    }
    w.children(n, [&](TSNode child) {
      for (const TSNode& done : coloured) {
        if (ts_node_eq(done, child)) return;
      }
      visitSpec(cs, w, child);
    });
    return;
  }
  if (ts_node_child_count(n) > 0) {
    w.children(n, [&](TSNode child) { visitSpec(cs, w, child); });
    return;
  }
  // There is no keyword list here: an unnamed leaf counts as a keyword by its spelling, so const
  // is coloured and => is not.
  if (!ts_node_is_named(n) && isKeywordToken(k, spec.atKeywords)) w.add(n, ClassKeyword);
}

}  // namespace

// True for letters and underscores only. The length test rejects one-character tokens and the
// empty text, which the loop would otherwise accept. With atKeywords one leading @ is ignored, so
// @media is judged as media; without it the @ itself fails the letter test.
bool isKeywordToken(std::string_view text, bool atKeywords) {
  if (text.size() < 2) return false;
  if (atKeywords && text[0] == '@') text.remove_prefix(1);
  for (char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter) return false;
  }
  return true;
}

// The root is visited whatever its position; the range filter begins with its children.
void classifyGo(rangeWalker& w, TSNode root) { visitGo(w, root); }
void classifyJSON(rangeWalker& w, TSNode root) { visitJSON(w, root); }
void classifyXML(rangeWalker& w, TSNode root) { visitXML(w, root); }
void classifyPython(rangeWalker& w, TSNode root) { visitPython(w, root); }

// Groups the rules anew for each call. The grouping lives on this stack frame, which is enough
// because the walk ends before the function returns.
void classifyWithSpec(const langSpec& spec, rangeWalker& w, TSNode root) {
  compiledSpec cs{&spec, {}};
  for (const fieldClass& rule : spec.fields) cs.byParent[rule.parent].push_back(rule);
  visitSpec(cs, w, root);
}

// Built on the first call, which the language makes safe for concurrent callers, and not
// destroyed, so the reference holds even for a worker that runs during exit. The other specs do
// the same. A template string is split around its substitutions: in `a${b}` the b is walked as
// code.
const langSpec& tsSpec() {
  static const langSpec& spec =
      *new langSpec{.kinds = {{"comment", ClassComment},
                              {"hash_bang_line", ClassComment},
                              {"string", ClassString},
                              {"template_string", ClassString},
                              {"regex", ClassString},
                              {"number", ClassNumber},
                              {"type_identifier", ClassType},
                              {"predefined_type", ClassType},
                              {"true", ClassKeyword},
                              {"false", ClassKeyword},
                              {"null", ClassKeyword},
                              {"undefined", ClassKeyword},
                              {"this", ClassKeyword},
                              {"super", ClassKeyword}},
                    .interp = {"template_substitution"},
                    .fields = {{"class_declaration", "name", ClassType},
                               {"class", "name", ClassType},
                               {"jsx_opening_element", "name", ClassKeyword},
                               {"jsx_closing_element", "name", ClassKeyword},
                               {"jsx_self_closing_element", "name", ClassKeyword}},
                    .atKeywords = false};
  return spec;
}

// With no interpolation kinds, each listed literal is coloured whole. For println!("x") the field
// rule colours println; the ! is no keyword by spelling and stays plain.
const langSpec& rustSpec() {
  static const langSpec& spec =
      *new langSpec{.kinds = {{"line_comment", ClassComment},
                              {"block_comment", ClassComment},
                              {"string_literal", ClassString},
                              {"raw_string_literal", ClassString},
                              {"char_literal", ClassString},
                              {"integer_literal", ClassNumber},
                              {"float_literal", ClassNumber},
                              {"type_identifier", ClassType},
                              {"primitive_type", ClassType},
                              {"lifetime", ClassType},
                              {"boolean_literal", ClassKeyword},
                              {"self", ClassKeyword},
                              {"mutable_specifier", ClassKeyword},
                              {"crate", ClassKeyword},
                              {"super", ClassKeyword}},
                    .interp = {},
                    .fields = {{"macro_invocation", "macro", ClassKeyword}},
                    .atKeywords = false};
  return spec;
}

// The interpolation kinds apply to each listed kind, so a here-document's body is split around its
// expansions just as a double-quoted string is.
const langSpec& bashSpec() {
  static const langSpec& spec =
      *new langSpec{.kinds = {{"comment", ClassComment},
                              {"string", ClassString},
                              {"raw_string", ClassString},
                              {"ansi_c_string", ClassString},
                              {"heredoc_body", ClassString},
                              {"number", ClassNumber},
                              {"variable_name", ClassType},
                              {"simple_expansion", ClassType},
                              {"expansion", ClassType}},
                    .interp = {"simple_expansion", "expansion", "command_substitution"},
                    .fields = {{"function_definition", "name", ClassType}},
                    .atKeywords = false};
  return spec;
}

// The one spec here that accepts a leading @, since at-rules such as @media arrive as unnamed
// tokens that include the sign.
const langSpec& cssSpec() {
  static const langSpec& spec = *new langSpec{.kinds = {{"comment", ClassComment},
                                                        {"js_comment", ClassComment},
                                                        {"string_value", ClassString},
                                                        {"integer_value", ClassNumber},
                                                        {"float_value", ClassNumber},
                                                        {"color_value", ClassNumber},
                                                        {"property_name", ClassType},
                                                        {"class_name", ClassType},
                                                        {"id_name", ClassType},
                                                        {"tag_name", ClassKeyword},
                                                        {"important", ClassKeyword},
                                                        {"at_keyword", ClassKeyword}},
                                              .interp = {},
                                              .fields = {},
                                              .atKeywords = true};
  return spec;
}

// Kinds alone decide: text between tags has no entry and stays plain.
const langSpec& htmlSpec() {
  static const langSpec& spec = *new langSpec{.kinds = {{"comment", ClassComment},
                                                        {"tag_name", ClassKeyword},
                                                        {"doctype", ClassKeyword},
                                                        {"erroneous_end_tag_name", ClassKeyword},
                                                        {"attribute_name", ClassType},
                                                        {"attribute_value", ClassString},
                                                        {"quoted_attribute_value", ClassString}},
                                              .interp = {},
                                              .fields = {},
                                              .atKeywords = false};
  return spec;
}

// Keys are coloured through their field, ahead of the walk, so a quoted key gets the type colour
// and not the string one. An unquoted text value matches no entry and stays plain.
const langSpec& yamlSpec() {
  static const langSpec& spec = *new langSpec{
      .kinds = {{"comment", ClassComment},
                {"double_quote_scalar", ClassString},
                {"single_quote_scalar", ClassString},
                {"block_scalar", ClassString},
                {"integer_scalar", ClassNumber},
                {"float_scalar", ClassNumber},
                {"boolean_scalar", ClassKeyword},
                {"null_scalar", ClassKeyword},
                {"anchor", ClassType},
                {"alias", ClassType},
                {"tag", ClassType}},
      .interp = {},
      .fields = {{"block_mapping_pair", "key", ClassType}, {"flow_pair", "key", ClassType}},
      .atKeywords = false};
  return spec;
}

}  // namespace zelk::highlight::detail
