#include "internal/mitm/flow.hpp"

#include <array>
#include <utility>

#include "base/strings.hpp"

namespace tavlen::mitm {

base::Duration Flow::Duration() const {
  if (End != base::Time{}) return End - Start;
  return base::Now() - Start;
}

bool Flow::HTTPS() const { return Scheme == "https" || Scheme == "wss" || Tunnel; }

namespace {

bool HasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool HasSuffix(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
bool Contains(std::string_view s, std::string_view p) {
  return s.find(p) != std::string_view::npos;
}

std::string_view KindOfMediaType(std::string_view t) {
  if (t == "application/json" || HasSuffix(t, "+json") || t == "application/x-ndjson") {
    return "json";
  }
  if (t == "text/html" || t == "application/xhtml+xml") return "html";
  if (t == "text/css") return "css";
  if (Contains(t, "javascript") || t == "application/ecmascript") return "js";
  if (t == "application/xml" || t == "text/xml" || HasSuffix(t, "+xml")) return "xml";
  if (HasPrefix(t, "image/")) return "image";
  if (HasPrefix(t, "audio/") || HasPrefix(t, "video/")) return "media";
  if (HasPrefix(t, "font/") || Contains(t, "font")) return "font";
  if (t == "application/x-www-form-urlencoded" || t == "multipart/form-data") return "form";
  if (HasPrefix(t, "text/")) return "text";
  return "";
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kExtensions{{
    {".json", "json"}, {".html", "html"},  {".htm", "html"},   {".css", "css"},
    {".js", "js"},     {".mjs", "js"},     {".xml", "xml"},    {".png", "image"},
    {".jpg", "image"}, {".jpeg", "image"}, {".gif", "image"},  {".webp", "image"},
    {".svg", "image"}, {".ico", "image"},  {".bmp", "image"},  {".avif", "image"},
    {".mp3", "media"}, {".mp4", "media"},  {".m4a", "media"},  {".wav", "media"},
    {".ogg", "media"}, {".webm", "media"}, {".m3u8", "media"}, {".ts", "media"},
    {".woff", "font"}, {".woff2", "font"}, {".ttf", "font"},   {".otf", "font"},
    {".eot", "font"},  {"", "other"},
}};

}  // namespace

Kind Classify(std::string_view content_type, std::string_view path) {
  if (!content_type.empty()) {
    // A well-formed media type and the fallback both come down to the text before ";",
    // trimmed and lower-cased.
    std::string_view before = content_type.substr(0, content_type.find(';'));
    std::string media = base::ToLowerASCII(base::TrimSpace(before));
    std::string_view kind = KindOfMediaType(media);
    if (!kind.empty()) return Kind(kind);
  }
  // A "/" met before any "." while scanning backwards means no extension.
  for (size_t i = path.size(); i-- > 0;) {
    if (path[i] == '/') break;
    if (path[i] == '.') {
      std::string ext = base::ToLowerASCII(path.substr(i));
      for (const auto& [e, kind] : kExtensions) {
        if (!e.empty() && e == ext) return Kind(kind);
      }
      break;
    }
  }
  return "other";
}

}  // namespace tavlen::mitm
