#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base::utf8 {

inline constexpr char32_t kRuneError = 0xFFFD;

// Decodes the code point at the start of s; width is the number of bytes used (1 for an invalid
// byte, which decodes as kRuneError). Empty input gives kRuneError with width 0.
char32_t Decode(std::string_view s, size_t* width);
// Decodes the code point that ends s, stepping back exactly where Decode steps forward: a byte
// that Decode would not take as part of a longer sequence is one invalid rune of width 1. Empty
// input gives kRuneError with width 0.
char32_t DecodeLast(std::string_view s, size_t* width);
void Append(std::string& out, char32_t r);
bool Valid(std::string_view s);
size_t RuneCount(std::string_view s);
// Whether r is a format character (Unicode category Cf: direction marks, zero-width joiners,
// tags), which changes how text around it shows without showing itself.
bool IsFormat(char32_t r);
// A conservative version of Go's unicode.IsPrint: controls, surrogates, non-characters, line and
// paragraph separators, spaces other than ASCII's, format characters and the letters that draw
// nothing (fillers, the blank braille pattern) are not printable.
bool IsPrint(char32_t r);
// Unicode white space as Go's unicode.IsSpace sees it.
bool IsSpace(char32_t r);

}  // namespace base::utf8
