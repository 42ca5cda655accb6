/*
 * Builds four font files into the program image and hands them out as byte spans, so no font file
 * is opened at run time. The assembler block lays down each file's bytes followed by their count,
 * the extern declarations give C++ access to both, and the two switches map a face to its bytes or
 * its label. The data is read-only and lives as long as the program, so callers own nothing and
 * free nothing.
 */
#include "zelk/shape/embedded_fonts.hpp"

// The font files go into read-only data at build time; ZELK_FONT_DIR is the absolute path of
// third_party/fonts, given by the build. (ccache sees .incbin and does not cache this file, so a
// changed font is never served from a stale object.)
// clang-format off
#define ZELK_EMBED_FONT(name, file)                     \
  ".global " name "\n"                                  \
  ".hidden " name "\n"                                  \
  ".global " name "_size\n"                             \
  ".hidden " name "_size\n"                             \
  ".balign 16\n"                                        \
  name ":\n"                                            \
  ".incbin \"" ZELK_FONT_DIR "/" file "\"\n"            \
  name "_end:\n"                                        \
  ".balign 8\n"                                         \
  name "_size:\n"                                       \
  ".quad " name "_end - " name "\n"

// Without the closing .previous, whatever the compiler emits next would land in the font section.
asm(".section .rodata.zelk_shape_fonts, \"a\", @progbits\n"
    ZELK_EMBED_FONT("zelk_shape_font_inter_regular", "Inter-Regular.otf")
    ZELK_EMBED_FONT("zelk_shape_font_inter_medium", "Inter-Medium.otf")
    ZELK_EMBED_FONT("zelk_shape_font_inter_semibold", "Inter-SemiBold.otf")
    ZELK_EMBED_FONT("zelk_shape_font_jetbrains_mono", "JetBrainsMono-Regular.ttf")
    ".previous\n");
// clang-format on

extern "C" {
// Declared as an array because the symbol is the first font byte itself; a pointer declaration
// would read font data as an address.
extern const uint8_t zelk_shape_font_inter_regular[];
// End minus start, so alignment padding is not counted: a 1001-byte file has its size stored at
// offset 1008, and the value is 1001.
extern const uint64_t zelk_shape_font_inter_regular_size;
extern const uint8_t zelk_shape_font_inter_medium[];
extern const uint64_t zelk_shape_font_inter_medium_size;
extern const uint8_t zelk_shape_font_inter_semibold[];
extern const uint64_t zelk_shape_font_inter_semibold_size;
extern const uint8_t zelk_shape_font_jetbrains_mono[];
extern const uint64_t zelk_shape_font_jetbrains_mono_size;
}

namespace zelk::shape {

std::span<const uint8_t> EmbeddedFontBytes(EmbeddedFont font) {
  switch (font) {
    case EmbeddedFont::InterRegular:
      return {zelk_shape_font_inter_regular, zelk_shape_font_inter_regular_size};
    case EmbeddedFont::InterMedium:
      return {zelk_shape_font_inter_medium, zelk_shape_font_inter_medium_size};
    case EmbeddedFont::InterSemiBold:
      return {zelk_shape_font_inter_semibold, zelk_shape_font_inter_semibold_size};
    case EmbeddedFont::JetBrainsMonoRegular:
      return {zelk_shape_font_jetbrains_mono, zelk_shape_font_jetbrains_mono_size};
  }
  // Reached only by a value outside the enumerators, such as a cast integer; the caller gets an
  // empty span.
  return {};
}

std::string_view EmbeddedFontLabel(EmbeddedFont font) {
  switch (font) {
    case EmbeddedFont::InterRegular:
      return "Inter-Regular.ttf";
    case EmbeddedFont::InterMedium:
      return "Inter-Medium.ttf";
    case EmbeddedFont::InterSemiBold:
      return "Inter-SemiBold.ttf";
    case EmbeddedFont::JetBrainsMonoRegular:
      return "JetBrainsMono-Regular.ttf";
  }
  return "";
}

}  // namespace zelk::shape
