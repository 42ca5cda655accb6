#pragma once

#include <cstdint>

#include "zelk/shape/font_face.hpp"

namespace zelk::shape {

// A script as its ISO 15924 tag packed big-endian into 32 bits ('L','a','t','n'), the form
// OpenType uses.
using Script = uint32_t;

constexpr Script MakeScript(char a, char b, char c, char d) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(d));
}

inline constexpr Script kScriptLatin = MakeScript('L', 'a', 't', 'n');

// Picks the face that draws a character. The shaper tells it the script of each run before it
// asks for that run's characters.
class FontResolver {
 public:
  virtual ~FontResolver() = default;
  // Never null.
  virtual FontFace* ResolveFace(char32_t r) = 0;
  virtual void SetScript(Script script) = 0;
};

}  // namespace zelk::shape
