#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace base {

// Standard base64 with padding.
std::string Base64Encode(std::string_view data);
// Strict standard base64: padding required, no white space, unused bits zero.
Result<std::string> Base64Decode(std::string_view text);
std::string HexEncode(std::string_view data);
Result<std::string> HexDecode(std::string_view text);

// Bytes from the kernel's random source.
void RandomBytes(void* out, size_t n);
// A random version-4 UUID in its 36-character lower-case form.
std::string NewUUID();
// Whether the text is a UUID in the 36-character form (any version, either case).
bool IsUUID(std::string_view s);

}  // namespace base
