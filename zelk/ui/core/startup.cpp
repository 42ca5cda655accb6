/*
 * Holds shared tables, a button style and a compiled pattern as function-local statics, built on
 * first call and returned by reference; the command map alone is modifiable.
 */
#include "zelk/ui/core/startup.hpp"

#include <re2/re2.h>

namespace zelk::ui {

const Spec& dangerButtonSpec() {
  static const Spec s = Background(TokenError)
                            .When(CondHovered, Background(TokenError))
                            .When(CondPressed, Background(TokenError).Scale(0.96f, 0.96f));
  return s;
}

const std::map<char32_t, char32_t>& bracketPairs() {
  static const std::map<char32_t, char32_t> m = {{U'(', U')'}, {U'{', U'}'}, {U'[', U']'}};
  return m;
}

const std::map<char32_t, char32_t>& bracketOpeners() {
  static const std::map<char32_t, char32_t> m = {{U')', U'('}, {U'}', U'{'}, {U']', U'['}};
  return m;
}

const re2::RE2& replaceGroupRef() {
  static const re2::RE2 re(R"(\$(\d+))");
  return re;
}

std::string bracedGroupRefs(std::string_view replacement) {
  std::string out(replacement);
  // In an RE2 rewrite only the backslash is special, so the dollar and braces are literal and \1
  // inserts the digits: "$1a" becomes "${1}a".
  re2::RE2::GlobalReplace(&out, replaceGroupRef(), R"(${\1})");
  return out;
}

std::map<std::string, EditorCommand, std::less<>>& editorActions() {
  static std::map<std::string, EditorCommand, std::less<>> actions;
  return actions;
}

}  // namespace zelk::ui
