#include "internal/util/pretty_xml.hpp"

#include <array>

#include "base/format.hpp"
#include "base/strings.hpp"
#include "internal/util/body_format.hpp"
#include "internal/util/xml_reader.hpp"

namespace tavlen::util {
namespace {

bool IsBlank(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

size_t RoomFor(size_t body_size) { return 4 * body_size + (size_t{64} << 10); }

// The output of a layout: written into a string up to `room` bytes, and past that only counted.
// Real bodies lay out to two or three times their size and cost one pass; a larger layout is
// measured instead of built, so one that passes the limit (deep nesting makes the indentation
// grow with the square of the size) is given up without being written, and one that fits is
// written again into a string of exactly its size.
class CappedString {
 public:
  CappedString(size_t reserve, size_t room) : room_(room) { out_.reserve(reserve); }
  size_t size() const { return size_; }
  // Whether everything was written.
  bool complete() const { return size_ == out_.size(); }
  std::string& text() { return out_; }

  CappedString& operator+=(char c) {
    if (Fits(1)) out_ += c;
    return *this;
  }
  CappedString& operator+=(std::string_view s) {
    if (Fits(s.size())) out_ += s;
    return *this;
  }
  void append(size_t n, char c) {
    if (Fits(n)) out_.append(n, c);
  }

 private:
  // Once anything is left out, everything after it is too.
  bool Fits(size_t n) {
    size_ += n;
    return size_ <= room_ && size_ - n == out_.size();
  }

  std::string out_;
  size_t room_ = 0;
  size_t size_ = 0;
};

// Writes tokens with one element per line. An element whose content is only text stays on one
// line; text around child elements is written where it stood, and white space that only laid
// out the source is dropped.
template <class Out>
class XMLWriter {
 public:
  XMLWriter(Out& out, size_t limit) : out_(out), limit_(limit) {}

  base::Status Write(const XMLToken& t) {
    if (out_.size() > limit_) {
      return base::Fail(base::Sprintf("laid-out XML would exceed %d bytes", limit_));
    }
    switch (t.type) {
      case XMLToken::Type::Start:
        Blank(false);
        Indent(1);
        out_ += '<';
        out_ += t.Name;
        for (const XMLAttr& a : t.Attrs) {
          out_ += ' ';
          out_ += a.Name;
          if (!a.HasValue) continue;
          char q = a.Quote ? a.Quote : '"';
          out_ += '=';
          out_ += q;
          out_ += a.Value;
          out_ += q;
        }
        if (t.SelfClosing) {
          out_ += "/>";
          Indent(-1);
        } else {
          out_ += '>';
        }
        break;
      case XMLToken::Type::End:
        // White space alone inside an element is its content, not layout.
        Blank(indented_in_);
        Indent(-1);
        out_ += "</";
        out_ += t.Name;
        out_ += '>';
        break;
      case XMLToken::Type::Text:
        if (IsBlank(t.Raw)) {
          blank_ = t.Raw;
          break;
        }
        Blank(true);
        out_ += t.Raw;
        break;
      case XMLToken::Type::CData:
        Blank(true);
        out_ += t.Raw;
        break;
      case XMLToken::Type::Comment:
      case XMLToken::Type::ProcInst:
      case XMLToken::Type::Directive:
        Blank(false);
        Indent(0);
        out_ += t.Raw;
        break;
    }
    return base::Ok();
  }

 private:
  // A held run of white space is written only when the next token shows it is content.
  void Blank(bool keep) {
    if (keep) out_ += blank_;
    blank_ = {};
  }

  // Starts a new line at the current depth; delta opens (1) or closes (-1) a level. A closing
  // tag right after its opening tag stays on the same line.
  void Indent(int delta) {
    if (delta < 0) {
      --depth_;
      if (indented_in_) {
        indented_in_ = false;
        return;
      }
    }
    if (wrote_) out_ += '\n';
    wrote_ = true;
    out_.append(static_cast<size_t>(depth_) * 4, ' ');
    indented_in_ = false;
    if (delta > 0) {
      ++depth_;
      indented_in_ = true;
    }
  }

  Out& out_;
  size_t limit_;
  int depth_ = 0;
  bool wrote_ = false;
  bool indented_in_ = false;
  std::string_view blank_;
};

// Runs the reader over the whole body into out; the same tokens and limit checks whichever Out.
template <class Out>
base::Status LayOutXML(std::string_view body, Out& out) {
  XMLReader reader(body);
  XMLWriter<Out> writer(out, LaidOutLimit(body.size()));
  XMLToken token;
  while (true) {
    auto more = reader.Next(token);
    if (!more) return base::Fail(more.error());
    if (!*more) return base::Ok();
    TAVLEN_TRY(writer.Write(token));
  }
}

// One tag or text run per line; false once the layout passes limit.
template <class Out>
bool LayOutTags(std::string_view body, Out& out, size_t limit) {
  size_t depth = 0;
  auto line = [&](std::string_view text) {
    out.append(depth * 4, ' ');
    out += text;
    out += '\n';
  };
  size_t i = 0;
  while (i < body.size()) {
    // Depth can climb with every tag; a pathological body is shown as it came.
    if (out.size() > limit) return false;
    if (body[i] == '<') {
      size_t close = body.find('>', i);
      if (close == std::string_view::npos) {
        out += body.substr(i);
        break;
      }
      std::string_view tag = body.substr(i, close - i + 1);
      bool closing = tag.starts_with("</");
      if (closing && depth > 0) --depth;
      line(tag);
      if (!closing && !tag.ends_with("/>") && !IsVoidHTMLTag(tag) && !tag.starts_with("<!") &&
          !tag.starts_with("<?")) {
        ++depth;
      }
      i = close + 1;
    } else {
      size_t next = body.find('<', i);
      if (next == std::string_view::npos) next = body.size();
      std::string_view text = base::TrimSpace(body.substr(i, next - i));
      if (!text.empty()) line(text);
      i = next;
    }
  }
  return true;
}

}  // namespace

base::Result<std::string> PrettyXML(std::string_view body) {
  CappedString first(body.size() + body.size() / 2 + 64, RoomFor(body.size()));
  TAVLEN_TRY(LayOutXML(body, first));
  if (first.complete()) return std::move(first.text());
  std::string out;
  out.reserve(first.size());
  TAVLEN_TRY(LayOutXML(body, out));
  return out;
}

std::string PrettyHTML(std::string_view body) {
  if (auto xml = PrettyXML(body)) return std::move(*xml);
  return IndentTags(body);
}

bool IsXMLBytes(std::string_view body) {
  XMLReader reader(body);
  XMLToken token;
  while (true) {
    auto more = reader.Next(token);
    if (!more) return false;
    if (!*more) return true;
  }
}

bool IsVoidHTMLTag(std::string_view tag) {
  static constexpr std::array<std::string_view, 14> kVoid = {
      "area",  "base", "br",   "col",   "embed",  "hr",    "img",
      "input", "link", "meta", "param", "source", "track", "wbr"};
  if (!tag.empty() && tag.front() == '<') tag.remove_prefix(1);
  size_t end = tag.find_first_of(" \t\n/>");
  std::string name = base::ToLowerASCII(tag.substr(0, end));
  for (std::string_view v : kVoid) {
    if (name == v) return true;
  }
  return false;
}

std::string IndentTags(std::string_view body) {
  const size_t limit = LaidOutLimit(body.size());
  CappedString first(body.size() + body.size() / 8, RoomFor(body.size()));
  if (!LayOutTags(body, first, limit)) return std::string(body);
  std::string out;
  if (first.complete()) {
    out = std::move(first.text());
  } else {
    out.reserve(first.size());
    LayOutTags(body, out, limit);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace tavlen::util
