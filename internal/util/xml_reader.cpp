#include "internal/util/xml_reader.hpp"

#include <algorithm>

#include "base/format.hpp"
#include "base/utf8.hpp"

namespace tavlen::util {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The characters an unquoted attribute value may hold in SGML.
bool IsUnquotedValueChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == ':';
}

bool IsXMLChar(char32_t r) {
  return r == 0x09 || r == 0x0A || r == 0x0D || (r >= 0x20 && r <= 0xD7FF) ||
         (r >= 0xE000 && r <= 0xFFFD) || (r >= 0x10000 && r <= 0x10FFFF);
}

}  // namespace

base::Error XMLReader::SyntaxError(std::string_view message) const {
  size_t end = std::min(pos_, in_.size());
  long line = 1 + std::count(in_.begin(), in_.begin() + static_cast<long>(end), '\n');
  return base::Error(base::Sprintf("XML syntax error on line %d: %s", line, message));
}

base::Status XMLReader::CheckText(std::string_view text, size_t at, bool character_data) const {
  size_t i = 0;
  std::string problem;
  while (i < text.size()) {
    unsigned char c = text[i];
    if (c >= 0x20 && c < 0x80) {
      if (character_data && c == '>' && i >= 2 && text[i - 1] == ']' && text[i - 2] == ']') {
        problem = "unescaped ]]> not in CDATA section";
        break;
      }
      ++i;
      continue;
    }
    size_t width = 0;
    char32_t r = base::utf8::Decode(text.substr(i), &width);
    if (r == base::utf8::kRuneError && width == 1) {
      problem = "invalid UTF-8";
      break;
    }
    if (!IsXMLChar(r)) {
      problem = base::Sprintf("illegal character code U+%04X", static_cast<uint32_t>(r));
      break;
    }
    i += width;
  }
  if (problem.empty()) return base::Ok();
  XMLReader at_error = *this;
  at_error.pos_ = at + i;
  return base::Fail(at_error.SyntaxError(problem));
}

void XMLReader::SkipSpace() {
  while (pos_ < in_.size() && IsSpace(in_[pos_])) ++pos_;
}

bool XMLReader::ReadName(std::string_view& name) {
  size_t start = pos_;
  if (pos_ == in_.size() || !IsNameStart(in_[pos_])) return false;
  while (pos_ < in_.size() && IsNameChar(in_[pos_])) ++pos_;
  name = in_.substr(start, pos_ - start);
  return true;
}

base::Result<bool> XMLReader::Next(XMLToken& token) {
  token = XMLToken{};
  if (closing_) {
    if (open_.empty()) {
      return base::Fail(SyntaxError(base::Sprintf("unexpected end element </%s>", close_target_)));
    }
    token.type = XMLToken::Type::End;
    token.Name = open_.back();
    open_.pop_back();
    if (token.Name == close_target_) {
      closing_ = false;
    } else {
      token.Invented = true;
    }
    return true;
  }
  if (pos_ == in_.size()) {
    if (!open_.empty()) return base::Fail(SyntaxError("unexpected EOF"));
    return false;
  }
  if (in_[pos_] != '<') {
    size_t start = pos_;
    size_t end = in_.find('<', pos_);
    if (end == std::string_view::npos) end = in_.size();
    std::string_view text = in_.substr(start, end - start);
    TAVLEN_TRY(CheckText(text, start, true));
    pos_ = end;
    token.type = XMLToken::Type::Text;
    token.Raw = text;
    return true;
  }
  size_t start = pos_;
  if (++pos_ == in_.size()) return base::Fail(SyntaxError("unexpected EOF"));
  char c = in_[pos_];
  base::Result<bool> got = true;
  if (c == '/') {
    got = EndTag(token);
  } else if (c == '!') {
    got = Bang(token);
  } else if (c == '?') {
    got = ProcInst(token);
  } else {
    got = StartTag(token);
  }
  if (got && token.type != XMLToken::Type::Start && token.type != XMLToken::Type::End) {
    token.Raw = in_.substr(start, pos_ - start);
  }
  return got;
}

base::Result<bool> XMLReader::StartTag(XMLToken& token) {
  token.type = XMLToken::Type::Start;
  if (!ReadName(token.Name)) return base::Fail(SyntaxError("expected element name after <"));
  while (true) {
    SkipSpace();
    if (pos_ == in_.size()) return base::Fail(SyntaxError("unexpected EOF"));
    char c = in_[pos_];
    if (c == '/') {
      if (++pos_ == in_.size()) return base::Fail(SyntaxError("unexpected EOF"));
      if (in_[pos_] != '>') return base::Fail(SyntaxError("expected /> in element"));
      ++pos_;
      token.SelfClosing = true;
      break;
    }
    if (c == '>') {
      ++pos_;
      open_.push_back(token.Name);
      break;
    }
    XMLAttr attr;
    if (!ReadName(attr.Name)) return base::Fail(SyntaxError("expected attribute name in element"));
    SkipSpace();
    if (pos_ < in_.size() && in_[pos_] == '=') {
      ++pos_;
      SkipSpace();
      if (pos_ == in_.size()) return base::Fail(SyntaxError("unexpected EOF"));
      char q = in_[pos_];
      if (q == '"' || q == '\'') {
        size_t end = in_.find(q, pos_ + 1);
        if (end == std::string_view::npos) {
          pos_ = in_.size();
          return base::Fail(SyntaxError("unexpected EOF"));
        }
        attr.Value = in_.substr(pos_ + 1, end - pos_ - 1);
        TAVLEN_TRY(CheckText(attr.Value, pos_ + 1, false));
        attr.Quote = q;
        pos_ = end + 1;
      } else {
        size_t begin = pos_;
        while (pos_ < in_.size() && IsUnquotedValueChar(in_[pos_])) ++pos_;
        if (pos_ == begin) {
          return base::Fail(SyntaxError("unquoted or missing attribute value in element"));
        }
        attr.Value = in_.substr(begin, pos_ - begin);
      }
      attr.HasValue = true;
    }
    token.Attrs.push_back(attr);
  }
  return true;
}

base::Result<bool> XMLReader::EndTag(XMLToken& token) {
  ++pos_;  // '/'
  std::string_view name;
  if (!ReadName(name)) return base::Fail(SyntaxError("expected element name after </"));
  SkipSpace();
  if (pos_ == in_.size()) return base::Fail(SyntaxError("unexpected EOF"));
  if (in_[pos_] != '>') {
    return base::Fail(SyntaxError(base::Sprintf("invalid characters between </%s and >", name)));
  }
  ++pos_;
  close_target_ = name;
  closing_ = true;
  return Next(token);
}

base::Result<bool> XMLReader::Bang(XMLToken& token) {
  std::string_view rest = in_.substr(pos_);  // starts at '!'
  if (rest.starts_with("!--")) {
    size_t end = in_.find("-->", pos_ + 3);
    if (end == std::string_view::npos) {
      pos_ = in_.size();
      return base::Fail(SyntaxError("unexpected EOF"));
    }
    TAVLEN_TRY(CheckText(in_.substr(pos_ + 3, end - pos_ - 3), pos_ + 3, false));
    pos_ = end + 3;
    token.type = XMLToken::Type::Comment;
    return true;
  }
  if (rest.starts_with("![CDATA[")) {
    size_t end = in_.find("]]>", pos_ + 8);
    if (end == std::string_view::npos) {
      pos_ = in_.size();
      return base::Fail(SyntaxError("unexpected EOF in CDATA section"));
    }
    TAVLEN_TRY(CheckText(in_.substr(pos_ + 8, end - pos_ - 8), pos_ + 8, false));
    pos_ = end + 3;
    token.type = XMLToken::Type::CData;
    return true;
  }
  // A directive such as <!DOCTYPE ...>: it may hold quoted texts and nested <...> declarations.
  ++pos_;
  int depth = 0;
  char quote = 0;
  while (true) {
    if (pos_ == in_.size()) return base::Fail(SyntaxError("unexpected EOF"));
    char c = in_[pos_++];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '<') {
      ++depth;
    } else if (c == '>') {
      if (depth == 0) break;
      --depth;
    }
  }
  token.type = XMLToken::Type::Directive;
  return true;
}

base::Result<bool> XMLReader::ProcInst(XMLToken& token) {
  ++pos_;  // '?'
  std::string_view target;
  if (!ReadName(target)) return base::Fail(SyntaxError("expected target name after <?"));
  size_t end = in_.find("?>", pos_);
  if (end == std::string_view::npos) {
    pos_ = in_.size();
    return base::Fail(SyntaxError("unexpected EOF"));
  }
  TAVLEN_TRY(CheckText(in_.substr(pos_, end - pos_), pos_, false));
  pos_ = end + 2;
  token.type = XMLToken::Type::ProcInst;
  return true;
}

}  // namespace tavlen::util
