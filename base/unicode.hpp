#pragma once

#include <string>
#include <string_view>

namespace base::unicode {

// Per-rune helpers with the meaning of Go's unicode package (simple, one-to-one mappings: no
// "ß" → "SS"), over ICU.
char32_t ToUpper(char32_t r);
char32_t ToLower(char32_t r);
// The simple case folding of the rune ("K" and "k" and the Kelvin sign fold alike).
char32_t SimpleFold(char32_t r);
// Whether the texts are equal rune by rune under simple case folding (invalid bytes compare as
// U+FFFD).
bool EqualFold(std::string_view a, std::string_view b);
bool IsLetter(char32_t r);
bool IsDigit(char32_t r);

// Every rune of the UTF-8 text mapped; invalid bytes become U+FFFD.
std::string ToUpperString(std::string_view s);
std::string ToLowerString(std::string_view s);
// The full case folding of the text, the key of every search and sort that ignores case:
// "Équipe" and "équipe", "STRASSE" and "straße" fold alike. Invalid bytes become U+FFFD.
std::string FoldString(std::string_view s);

}  // namespace base::unicode
