#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/strings.hpp"
#include "base/url.hpp"
#include "tests/support/echo.hpp"

// What a request that reached the echo server means, for comparing two clients' requests: what
// differs between clients by design (their own User-Agent, Accept, framing) is left out. Only
// test binaries include this.
namespace tavlen::testsupport {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The parts of a multipart body: name, file name and content of each, in order.
struct Part {
  std::string name, filename, content;
  bool operator==(const Part&) const = default;
};

// The value of a quoted parameter (name="...") of a Content-Disposition line.
inline std::string Param(std::string_view disposition, std::string_view key) {
  const std::string marker = std::string(key) + "=\"";
  size_t at = 0;
  while ((at = disposition.find(marker, at)) != std::string_view::npos) {
    if (at == 0 || disposition[at - 1] == ' ' || disposition[at - 1] == ';') break;
    ++at;
  }
  if (at == std::string_view::npos) return "";
  size_t start = at + marker.size(), end = disposition.find('"', start);
  return std::string(disposition.substr(start, end - start));
}

inline std::optional<std::vector<Part>> Multipart(std::string_view content_type,
                                                  std::string_view body) {
  size_t b = content_type.find("boundary=");
  if (b == std::string_view::npos) return std::nullopt;
  std::string boundary(content_type.substr(b + 9));
  if (boundary.size() >= 2 && boundary.front() == '"') {
    boundary = boundary.substr(1, boundary.size() - 2);
  }
  const std::string delim = "--" + boundary;
  std::vector<Part> parts;
  size_t pos = body.find(delim);
  while (pos != std::string_view::npos) {
    pos += delim.size();
    if (body.substr(pos, 2) == "--") return parts;
    pos += 2;  // CRLF
    size_t head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string_view::npos) return std::nullopt;
    Part p;
    for (const std::string& line : base::Split(body.substr(pos, head_end - pos), "\r\n")) {
      if (base::ToLowerASCII(line).starts_with("content-disposition:")) {
        p.name = Param(line, "name");
        p.filename = Param(line, "filename");
      }
    }
    size_t next = body.find("\r\n" + delim, head_end + 4);
    if (next == std::string_view::npos) return std::nullopt;
    p.content = std::string(body.substr(head_end + 4, next - head_end - 4));
    parts.push_back(std::move(p));
    pos = next + 2;
  }
  return std::nullopt;
}

struct Meaning {
  std::string method, target;
  std::string media_type;  // only when asked for: clients differ where the request sets none
  std::map<std::string, std::string> headers;  // the case's own names, repeats joined with ", "
  Pairs form;                                  // a URL-encoded body
  std::vector<Part> parts;                     // a multipart body
  std::string body;                            // any other body

  bool operator==(const Meaning&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Meaning& m) {
  os << m.method << " " << m.target << " [" << m.media_type << "]";
  for (const auto& [k, v] : m.headers) os << "\n  " << k << ": " << v;
  for (const auto& [k, v] : m.form) os << "\n  form " << k << "=" << v;
  for (const Part& p : m.parts) {
    os << "\n  part " << p.name << " (" << p.filename << ") " << p.content;
  }
  return os << "\n  body " << m.body;
}

// header_names: the headers to compare (any case); typed: compare the content type's media type.
inline Meaning MeaningOf(const Echo& e, const std::vector<std::string>& header_names, bool typed) {
  Meaning m;
  m.method = e.method;
  m.target = e.target;
  for (const std::string& name : header_names) {
    auto values = e.Values(name);
    m.headers[base::ToLowerASCII(name)] = values.empty() ? "<none>" : base::Join(values, ", ");
  }
  const auto types = e.Values("Content-Type");
  const std::string type = types.empty() ? "" : types[0];
  const std::string media = base::ToLowerASCII(base::TrimSpace(type.substr(0, type.find(';'))));
  if (typed) m.media_type = media;
  // Only a typed comparison reads a URL-encoded body as pairs: curl labels any -d body so.
  if (typed && media == "application/x-www-form-urlencoded") {
    for (const std::string& piece : base::Split(e.body, "&")) {
      if (piece.empty()) continue;
      size_t eq = piece.find('=');
      auto key = base::QueryUnescape(piece.substr(0, eq));
      auto value = base::QueryUnescape(eq == std::string::npos ? "" : piece.substr(eq + 1));
      m.form.emplace_back(key.value_or("<bad>"), value.value_or("<bad>"));
    }
  } else if (media == "multipart/form-data") {
    m.parts = Multipart(type, e.body).value_or(std::vector<Part>{{"<unreadable>", "", e.body}});
  } else {
    m.body = e.body;
  }
  return m;
}

}  // namespace tavlen::testsupport
