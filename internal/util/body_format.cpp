/*
 * Finds out what a response body is and lays it out for display. ApplyBodyFormat takes the kind
 * from DetectBodyKind, hands the body to PrettyBody for that kind's printer, and then corrects the
 * result when a body declared as markup turns out to be JSON. A failed layout is not reported to
 * its caller: the empty fields make readers fall back to the body.
 */
#include "internal/util/body_format.hpp"

#include <algorithm>

#include "base/strings.hpp"
#include "base/utf8.hpp"
#include "internal/util/pretty_json.hpp"
#include "internal/util/pretty_xml.hpp"

namespace tavlen::util {
namespace {

constexpr size_t kSniffBytes = 1024;
constexpr size_t kLayoutSampleBytes = 64 * 1024;

// ASCII is tested without decoding; tab to carriage return is one range. Other bytes are decoded
// and removed by their full width, so a no-break space (C2 A0) goes as two bytes.
std::string_view TrimLeadingSpace(std::string_view s) {
  while (!s.empty()) {
    unsigned char c = s.front();
    if (c < 0x80) {
      if (c != ' ' && (c < '\t' || c > '\r')) break;
      s.remove_prefix(1);
      continue;
    }
    size_t width = 0;
    char32_t r = base::utf8::Decode(s, &width);
    if (!base::utf8::IsSpace(r)) break;
    s.remove_prefix(width);
  }
  return s;
}

// Bounds the lower-cased copy; the JSON and XML checks are given the whole body instead.
std::string Sniff(std::string_view trimmed) {
  return base::ToLowerASCII(trimmed.substr(0, std::min(trimmed.size(), kSniffBytes)));
}

}  // namespace

std::string_view DetectBodyKind(std::string_view content_type, std::string_view body) {
  std::string type = base::ToLowerASCII(base::TrimSpace(content_type));
  std::string_view essence = type;
  if (size_t semi = essence.find(';'); semi != std::string_view::npos) {
    essence = base::TrimSpace(essence.substr(0, semi));
  }
  // Substrings catch suffixed types such as application/problem+json. HTML is tried before XML, so
  // application/xhtml+xml counts as HTML.
  if (essence.find("json") != std::string_view::npos) return kBodyKindJSON;
  if (essence.find("html") != std::string_view::npos) return kBodyKindHTML;
  if (essence.find("xml") != std::string_view::npos ||
      essence.find("svg") != std::string_view::npos) {
    return kBodyKindXML;
  }

  std::string_view trimmed = TrimLeadingSpace(body);
  if (trimmed.empty()) return kBodyKindText;
  if (IsJSONBytes(trimmed)) return kBodyKindJSON;
  std::string head = Sniff(trimmed);
  if (head.starts_with("<!doctype html") || head.starts_with("<html")) return kBodyKindHTML;
  if (trimmed.front() != '<') return kBodyKindText;
  // A leading < is not enough: the text must also pass as XML, or it stays text. Only the two HTML
  // openings above skip this check.
  if (!IsXMLBytes(trimmed)) return kBodyKindText;
  if (head.find("<html") != std::string::npos) return kBodyKindHTML;
  return kBodyKindXML;
}

bool AlreadyFormatted(std::string_view body) {
  std::string_view sample = body.substr(0, std::min(body.size(), kLayoutSampleBytes));
  size_t lines = static_cast<size_t>(std::count(sample.begin(), sample.end(), '\n'));
  // The first test also guards the division, which rounds down: 401 bytes over 2 line feeds gives
  // 200 and passes.
  return lines > 0 && sample.size() / lines <= 200;
}

base::Result<std::string> PrettyBody(std::string_view body, std::string_view kind) {
  if (body.size() > kMaxFormatBytes || AlreadyFormatted(body)) {
    return base::Fail(base::Error(std::string(kBodyLeftUnformatted.text), kBodyLeftUnformatted));
  }
  if (kind == kBodyKindXML) return PrettyXML(body);
  if (kind == kBodyKindHTML) return PrettyHTML(body);
  if (kind == kBodyKindJSON) return PrettyJSON(body);
  return std::string(body);
}

BodyFormat ApplyBodyFormat(std::string_view content_type, std::string_view body) {
  std::string kind(DetectBodyKind(content_type, body));
  // Here the flag follows the kind alone: oversized JSON sent as text/html stays html with IsJSON
  // false.
  if (body.size() > kMaxFormatBytes) return {kind, "", "", kind == kBodyKindJSON};
  // Text is shown as it came. Sniffing found no JSON in it, so it never reads as JSON.
  if (kind == kBodyKindText) return {kind, "", "", false};

  // Empty fields stand for the body itself, which is then held once however large it is: a
  // layout that changes nothing (left alone, failed, or the same bytes) is not kept.
  auto pretty = PrettyBody(body, kind);
  if (!pretty && pretty.error().Is(kBodyLeftUnformatted)) {
    // A declared JSON kind is believed without a scan; a markup kind gives way to json if the body
    // parses.
    const bool json = kind == kBodyKindJSON || IsJSONBytes(body);
    return {json ? std::string(kBodyKindJSON) : kind, "", "", json};
  }
  const bool unchanged = !pretty || pretty->empty() || *pretty == body;
  if (kind == kBodyKindJSON) {
    if (unchanged) return {kind, "", "", true};
    // Both fields hold the laid-out text, so the copy must be taken before the move.
    std::string json = *pretty;
    return {kind, std::move(*pretty), std::move(json), true};
  }
  std::string text = unchanged ? std::string() : std::move(*pretty);
  if (!IsJSONBytes(body)) return {kind, std::move(text), "", false};
  // The body is JSON despite its markup type, so the markup layout in text is dropped and the JSON
  // one takes its place.
  auto indented = PrettyJSON(body);
  if (!indented || indented->empty() || *indented == body) {
    return {std::string(kBodyKindJSON), "", "", true};
  }
  std::string json = *indented;
  return {std::string(kBodyKindJSON), std::move(*indented), std::move(json), true};
}

}  // namespace tavlen::util
