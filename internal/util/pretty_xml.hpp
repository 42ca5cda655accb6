#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tavlen::util {

// The XML re-written with four spaces per level, read by the lenient reader (missing end tags
// invented, entities and text kept as written). On a reading error the caller keeps the body.
base::Result<std::string> PrettyXML(std::string_view body);

// PrettyXML's text when the body reads as XML, else IndentTags of it; never fails.
std::string PrettyHTML(std::string_view body);

// Whether the lenient reader reads the bytes to their end without error.
bool IsXMLBytes(std::string_view body);

// One tag or trimmed text run per line, indented four blanks per open element. The fallback for
// HTML that is not XML enough; it only looks at "<" and ">".
std::string IndentTags(std::string_view body);

// area, base, br, col, embed, hr, img, input, link, meta, param, source, track, wbr.
bool IsVoidHTMLTag(std::string_view tag);

}  // namespace tavlen::util
