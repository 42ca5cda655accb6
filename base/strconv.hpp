#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

// Conversions between values and text that behave like Go's strconv, so that texts written by the
// program (and read back from files other tools wrote) keep their exact form.
namespace base {

// Double-quoted with Go escapes: \a \b \f \n \r \t \v \\ \", \xNN for invalid bytes and control
// characters, \uNNNN / \UNNNNNNNN for other non-printable code points.
std::string Quote(std::string_view s);
// Like Quote, but every non-ASCII code point is escaped too.
std::string QuoteToASCII(std::string_view s);
// Reverses Quote (also accepts `raw` and 'c' forms).
Result<std::string> Unquote(std::string_view s);

// "1", "t", "T", "TRUE", "true", "True" and the same for false.
Result<bool> ParseBool(std::string_view s);
// Base 0 reads 0x, 0o, 0b prefixes and underscores between digits, as Go does.
Result<int64_t> ParseInt(std::string_view s, int base = 10, int bit_size = 64);
Result<uint64_t> ParseUint(std::string_view s, int base = 10, int bit_size = 64);
// Decimal and hexadecimal floats, "inf", "infinity", "nan" in any case.
Result<double> ParseFloat(std::string_view s);

// Go's strconv.FormatFloat: fmt is 'f', 'e', 'E', 'g' or 'G'; precision -1 gives the fewest digits
// that read back as the same value.
std::string FormatFloat(double v, char fmt, int precision, int bit_size = 64);
std::string FormatInt(int64_t v, int base = 10);

// Whether the text is a number as a YAML or JSON reader would take it ("12", "-1.5e3", "0x1F",
// ".inf", "1_000"); such texts must be quoted when they are meant as text.
bool ReadsAsNumber(std::string_view s);

}  // namespace base
