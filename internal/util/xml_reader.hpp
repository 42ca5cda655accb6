#pragma once

#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tavlen::util {

struct XMLAttr {
  std::string_view Name;
  // As written between the quotes (entities untouched); empty for an attribute without a value.
  std::string_view Value;
  // '"' or '\'', 0 for an unquoted value.
  char Quote = 0;
  bool HasValue = false;
};

struct XMLToken {
  enum class Type { Start, End, Text, CData, Comment, ProcInst, Directive };
  Type type = Type::Text;
  std::string_view Name;       // Start, End
  std::vector<XMLAttr> Attrs;  // Start
  bool SelfClosing = false;    // Start written as <name/>; no End follows
  bool Invented = false;       // End made up for a missing end tag
  std::string_view Raw;        // Text as written; CData, Comment, ProcInst, Directive whole
};

// A lenient XML reader, as bodies from the wild need: a missing end tag is invented when an
// enclosing element ends, entities are left as written (unknown and malformed ones included),
// and attribute values may be unquoted or missing. It still refuses what is not markup at all:
// a "<" that starts no tag, unterminated constructs, stray end tags, unclosed elements at the
// end, control characters and invalid UTF-8.
class XMLReader {
 public:
  explicit XMLReader(std::string_view in) : in_(in) {}

  // The next token; false at the end of the input.
  base::Result<bool> Next(XMLToken& token);

 private:
  base::Error SyntaxError(std::string_view message) const;
  // Control characters and invalid UTF-8 are refused everywhere; "]]>" only in character data.
  base::Status CheckText(std::string_view text, size_t at, bool character_data) const;
  bool ReadName(std::string_view& name);
  void SkipSpace();
  base::Result<bool> StartTag(XMLToken& token);
  base::Result<bool> EndTag(XMLToken& token);
  base::Result<bool> Bang(XMLToken& token);
  base::Result<bool> ProcInst(XMLToken& token);

  std::string_view in_;
  size_t pos_ = 0;
  std::vector<std::string_view> open_;
  // An end tag that did not match the innermost element: elements are closed until it does.
  bool closing_ = false;
  std::string_view close_target_;
};

}  // namespace tavlen::util
