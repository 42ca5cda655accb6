// The logo's PNG (made from assets/tavlen-logo.svg) goes into read-only data at build time;
// TAVLEN_UI_ASSET_DIR is the absolute path of ui/assets, given by the build.

#include <cstdint>
#include <string_view>

// clang-format off
asm(".section .rodata.tavlen_ui_logo, \"a\", @progbits\n"
    ".global tavlen_ui_logo_png\n"
    ".hidden tavlen_ui_logo_png\n"
    ".global tavlen_ui_logo_png_size\n"
    ".hidden tavlen_ui_logo_png_size\n"
    ".balign 16\n"
    "tavlen_ui_logo_png:\n"
    ".incbin \"" TAVLEN_UI_ASSET_DIR "/tavlen-logo.png\"\n"
    "tavlen_ui_logo_png_end:\n"
    ".balign 8\n"
    "tavlen_ui_logo_png_size:\n"
    ".quad tavlen_ui_logo_png_end - tavlen_ui_logo_png\n"
    ".previous\n");
// clang-format on

extern "C" {
extern const char tavlen_ui_logo_png[];
extern const uint64_t tavlen_ui_logo_png_size;
}

namespace tavlen::ui {

std::string_view logoPNG() { return {tavlen_ui_logo_png, tavlen_ui_logo_png_size}; }

}  // namespace tavlen::ui
