// The tree-sitter languages. Until their grammars are built in, each gives a highlighter
// without colours.

#include "zelk/highlight/highlighter.hpp"

namespace zelk::highlight {

std::unique_ptr<Highlighter> NewGo() { return NewNoop(); }
std::unique_ptr<Highlighter> NewPython() { return NewNoop(); }
std::unique_ptr<Highlighter> NewJavaScript() { return NewNoop(); }
std::unique_ptr<Highlighter> NewTypeScript() { return NewNoop(); }
std::unique_ptr<Highlighter> NewTSX() { return NewNoop(); }
std::unique_ptr<Highlighter> NewRust() { return NewNoop(); }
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
std::unique_ptr<Highlighter> NewJSON() { return NewNoop(); }
std::unique_ptr<Highlighter> NewXML() { return NewNoop(); }
std::unique_ptr<Highlighter> NewBash() { return NewNoop(); }
std::unique_ptr<Highlighter> NewCSS() { return NewNoop(); }
std::unique_ptr<Highlighter> NewHTML() { return NewNoop(); }
std::unique_ptr<Highlighter> NewYAML() { return NewNoop(); }

}  // namespace zelk::highlight
