#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zelk::shape {

// The four faces compiled into the program (third_party/fonts), in the order of their face
// numbers.
enum class EmbeddedFont { InterRegular, InterMedium, InterSemiBold, JetBrainsMonoRegular };

std::span<const uint8_t> EmbeddedFontBytes(EmbeddedFont font);
// The name the font map knows the face by.
std::string_view EmbeddedFontLabel(EmbeddedFont font);

}  // namespace zelk::shape
