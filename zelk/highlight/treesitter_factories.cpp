// The tree-sitter languages. JSON, XML, Bash, CSS, HTML and YAML are coloured by their node
// classifiers; the others by capture queries, with a hand-written fallback for Go, Python,
// JavaScript, TypeScript, TSX and Rust when a query does not compile.

#include "zelk/highlight/highlighter.hpp"
#include "zelk/highlight/treesitter.hpp"

namespace zelk::highlight {

namespace {

using detail::newTS;
using detail::rangeWalker;

// Binds the table so that the function has the two-argument shape of classifyFunc. JavaScript,
// TypeScript and TSX share it as their fallback.
void classifyTS(rangeWalker& w, TSNode root) {
  detail::classifyWithSpec(detail::tsSpec(), w, root);
}
void classifyRust(rangeWalker& w, TSNode root) {
  detail::classifyWithSpec(detail::rustSpec(), w, root);
}
// Unlike the two adapters above, this one and those below are the main classifiers of their
// languages, not fallbacks.
void classifyBash(rangeWalker& w, TSNode root) {
  detail::classifyWithSpec(detail::bashSpec(), w, root);
}
void classifyCSS(rangeWalker& w, TSNode root) {
  detail::classifyWithSpec(detail::cssSpec(), w, root);
}
void classifyHTML(rangeWalker& w, TSNode root) {
  detail::classifyWithSpec(detail::htmlSpec(), w, root);
}
void classifyYAML(rangeWalker& w, TSNode root) {
  detail::classifyWithSpec(detail::yamlSpec(), w, root);
}

// One query language per factory, compiled at the first highlighter of its language.
template <class Make>
std::unique_ptr<Highlighter> fromQuery(Make make) {
  // Each lambda has a type of its own, so each factory gets its own instantiation and its own
  // static. Passing plain function pointers of one type would make all such callers share the
  // first language made. Initialisation runs once even with concurrent callers, and the object is
  // never deleted, so it outlives the detached workers.
  static detail::queryLang* lang = make();
  return lang->highlighter();
}

}  // namespace

std::unique_ptr<Highlighter> NewGo() {
  return fromQuery(
      [] { return new detail::queryLang(tree_sitter_go, {"go"}, detail::classifyGo); });
}
std::unique_ptr<Highlighter> NewPython() {
  return fromQuery(
      [] { return new detail::queryLang(tree_sitter_python, {"python"}, detail::classifyPython); });
}
std::unique_ptr<Highlighter> NewJavaScript() {
  return fromQuery([] {
    // The files are joined into one query, so patterns of a later file get higher numbers, and
    // flatten lets the higher pattern win between spans of equal length. Reordering the names can
    // change colours.
    return new detail::queryLang(tree_sitter_javascript, {"javascript", "jsx"}, classifyTS);
  });
}
std::unique_ptr<Highlighter> NewTypeScript() {
  return fromQuery([] {
    // No jsx here: this grammar has no JSX nodes, and a query that names an unknown node does not
    // compile, which would drop the language to its fallback.
    return new detail::queryLang(tree_sitter_typescript, {"javascript", "typescript"}, classifyTS);
  });
}
std::unique_ptr<Highlighter> NewTSX() {
  return fromQuery([] {
    return new detail::queryLang(tree_sitter_tsx, {"javascript", "jsx", "typescript"}, classifyTS);
  });
}
std::unique_ptr<Highlighter> NewRust() {
  return fromQuery([] { return new detail::queryLang(tree_sitter_rust, {"rust"}, classifyRust); });
}
std::unique_ptr<Highlighter> NewJava() {
  // With a null fallback, a query that does not compile leaves the language without colours
  // instead of failing the caller.
  return fromQuery([] { return new detail::queryLang(tree_sitter_java, {"java"}, nullptr); });
}
std::unique_ptr<Highlighter> NewMake() {
  return fromQuery([] { return new detail::queryLang(tree_sitter_make, {"make"}, nullptr); });
}
std::unique_ptr<Highlighter> NewTOML() {
  return fromQuery([] { return new detail::queryLang(tree_sitter_toml, {"toml"}, nullptr); });
}
std::unique_ptr<Highlighter> NewC() {
  return fromQuery([] { return new detail::queryLang(tree_sitter_c, {"c"}, nullptr); });
}
std::unique_ptr<Highlighter> NewCPP() {
  // The C patterns come first, so the C++ ones win where both capture the same text.
  return fromQuery([] { return new detail::queryLang(tree_sitter_cpp, {"c", "cpp"}, nullptr); });
}
std::unique_ptr<Highlighter> NewCSharp() {
  return fromQuery([] { return new detail::queryLang(tree_sitter_c_sharp, {"csharp"}, nullptr); });
}
std::unique_ptr<Highlighter> NewLua() {
  return fromQuery([] { return new detail::queryLang(tree_sitter_lua, {"lua"}, nullptr); });
}
std::unique_ptr<Highlighter> NewRuby() {
  return fromQuery([] { return new detail::queryLang(tree_sitter_ruby, {"ruby"}, nullptr); });
}
std::unique_ptr<Highlighter> NewPHP() {
  return fromQuery([] { return new detail::queryLang(tree_sitter_php, {"php"}, nullptr); });
}
std::unique_ptr<Highlighter> NewZig() {
  return fromQuery([] { return new detail::queryLang(tree_sitter_zig, {"zig"}, nullptr); });
}
// newTS does not keep the source, so these classifiers find the walker's src empty and must work
// from node kinds and positions alone. One that reads text needs startTS with keepSrc set.
std::unique_ptr<Highlighter> NewJSON() { return newTS(tree_sitter_json, detail::classifyJSON); }
std::unique_ptr<Highlighter> NewXML() { return newTS(tree_sitter_xml, detail::classifyXML); }
std::unique_ptr<Highlighter> NewBash() { return newTS(tree_sitter_bash, classifyBash); }
std::unique_ptr<Highlighter> NewCSS() { return newTS(tree_sitter_css, classifyCSS); }
std::unique_ptr<Highlighter> NewHTML() { return newTS(tree_sitter_html, classifyHTML); }
std::unique_ptr<Highlighter> NewYAML() { return newTS(tree_sitter_yaml, classifyYAML); }

}  // namespace zelk::highlight
