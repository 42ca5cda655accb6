#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

// Response bodies: which kind they are, and the laid-out text the response view shows.
namespace tavlen::util {

inline constexpr std::string_view kBodyKindJSON = "json";
inline constexpr std::string_view kBodyKindHTML = "html";
inline constexpr std::string_view kBodyKindXML = "xml";
inline constexpr std::string_view kBodyKindText = "text";

// Bodies larger than this are never laid out.
inline constexpr size_t kMaxFormatBytes = 32 * 1024 * 1024;
// Indentation grows with nesting, so a small but deeply nested body could lay out to a text many
// times its size; a layout that would pass this is given up and the body shown as it came.
inline constexpr size_t kMaxLaidOutBytes = 256 * 1024 * 1024;

// The largest laid-out text of a body of the given size: sixteen times the body plus 1 MiB, never
// more than kMaxLaidOutBytes. Real bodies lay out to two or three times their size; only nesting
// hundreds deep passes it, and giving that up early keeps time and memory in proportion.
constexpr size_t LaidOutLimit(size_t body_size) {
  size_t limit = (size_t{1} << 20) + 16 * body_size;
  return limit < kMaxLaidOutBytes ? limit : kMaxLaidOutBytes;
}

// Set on the error of PrettyBody when a body is too large or already looks laid out.
inline constexpr base::ErrorKind kBodyLeftUnformatted{"body left unformatted"};

// What a protocol client stores with each response. Pretty and JSON are empty where they would
// hold the body unchanged: readers take the body itself then.
struct BodyFormat {
  std::string Kind;    // "json", "html", "xml" or "text"
  std::string Pretty;  // the laid-out text to show; empty: show the body
  std::string JSON;    // the JSON text that extraction and assertions read; empty: the body when
                       // IsJSON, none otherwise
  bool IsJSON = false;

  bool operator==(const BodyFormat&) const = default;
};

// The content type decides when it names a kind; otherwise the body is sniffed.
std::string_view DetectBodyKind(std::string_view content_type, std::string_view body);

BodyFormat ApplyBodyFormat(std::string_view content_type, std::string_view body);

// The body laid out for its kind. Bodies over kMaxFormatBytes and bodies that already look laid
// out give an error of kind kBodyLeftUnformatted; the other errors are those of the kind's printer.
base::Result<std::string> PrettyBody(std::string_view body, std::string_view kind);

// Whether the first 64 KiB hold line feeds at least every 200 bytes on average.
bool AlreadyFormatted(std::string_view body);

}  // namespace tavlen::util
