// The tree-sitter languages. JSON, XML, Bash, CSS, HTML and YAML are coloured by their node
// classifiers; Go, Python, JavaScript, TypeScript, TSX and Rust by their fallback classifiers
// until their capture queries are built in; the other grammars colour nothing yet.

#include "zelk/highlight/highlighter.hpp"
#include "zelk/highlight/treesitter.hpp"

namespace zelk::highlight {

namespace {

using detail::newTS;
using detail::rangeWalker;

void classifyTS(rangeWalker& w, TSNode root) {
  detail::classifyWithSpec(detail::tsSpec(), w, root);
}
void classifyRust(rangeWalker& w, TSNode root) {
  detail::classifyWithSpec(detail::rustSpec(), w, root);
}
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

}  // namespace

std::unique_ptr<Highlighter> NewGo() { return newTS(tree_sitter_go, detail::classifyGo); }
std::unique_ptr<Highlighter> NewPython() {
  return newTS(tree_sitter_python, detail::classifyPython);
}
std::unique_ptr<Highlighter> NewJavaScript() { return newTS(tree_sitter_javascript, classifyTS); }
std::unique_ptr<Highlighter> NewTypeScript() { return newTS(tree_sitter_typescript, classifyTS); }
std::unique_ptr<Highlighter> NewTSX() { return newTS(tree_sitter_tsx, classifyTS); }
std::unique_ptr<Highlighter> NewRust() { return newTS(tree_sitter_rust, classifyRust); }
std::unique_ptr<Highlighter> NewJava() { return NewNoop(); }
std::unique_ptr<Highlighter> NewMake() { return NewNoop(); }
std::unique_ptr<Highlighter> NewTOML() { return NewNoop(); }
std::unique_ptr<Highlighter> NewC() { return NewNoop(); }
std::unique_ptr<Highlighter> NewCPP() { return NewNoop(); }
std::unique_ptr<Highlighter> NewCSharp() { return NewNoop(); }
std::unique_ptr<Highlighter> NewLua() { return NewNoop(); }
std::unique_ptr<Highlighter> NewRuby() { return NewNoop(); }
std::unique_ptr<Highlighter> NewPHP() { return NewNoop(); }
std::unique_ptr<Highlighter> NewZig() { return NewNoop(); }
std::unique_ptr<Highlighter> NewJSON() { return newTS(tree_sitter_json, detail::classifyJSON); }
std::unique_ptr<Highlighter> NewXML() { return newTS(tree_sitter_xml, detail::classifyXML); }
std::unique_ptr<Highlighter> NewBash() { return newTS(tree_sitter_bash, classifyBash); }
std::unique_ptr<Highlighter> NewCSS() { return newTS(tree_sitter_css, classifyCSS); }
std::unique_ptr<Highlighter> NewHTML() { return newTS(tree_sitter_html, classifyHTML); }
std::unique_ptr<Highlighter> NewYAML() { return newTS(tree_sitter_yaml, classifyYAML); }

}  // namespace zelk::highlight
