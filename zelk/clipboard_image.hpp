#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/duration.hpp"

namespace zelk {

struct ClipboardImageLimits {
  base::Duration Timeout = std::chrono::seconds(1);  // for the whole read
  size_t MaxBytes = size_t{64} << 20;                // of the data the owner sends
  uint32_t MaxSide = 16384;                          // pixels of a TIFF's width or height
};

// PNG bytes of the image on the X11 CLIPBOARD of the display (DISPLAY when empty): the owner's
// "image/png", else its "image/tiff" converted to PNG. Nothing when there is no owner, no image,
// the owner does not answer in time, the data is over a limit or does not decode. Works over a
// connection and an unmapped window of its own, so a toolkit's event queue is left alone.
std::optional<std::string> readClipboardImage(std::string_view display,
                                              const ClipboardImageLimits& limits = {});

struct ClipboardTextLimits {
  base::Duration Timeout = std::chrono::seconds(1);  // for the whole read
  size_t MaxBytes = size_t{64} << 20;                // of the text the owner sends
};

// The UTF-8 text on the X11 CLIPBOARD of the display (DISPLAY when empty): the owner's
// UTF8_STRING, else its Latin-1 STRING. Nothing when there is no owner or no text, or the owner
// does not answer in time or sends too much. Over a connection of its own, like the images.
std::optional<std::string> readClipboardText(std::string_view display,
                                             const ClipboardTextLimits& limits = {});

// The window owning the CLIPBOARD on GLFW's display, 0 without one (or without a display).
unsigned long glfwClipboardOwner();

// The name of the display GLFW is connected to; empty without one.
std::string glfwDisplayName();

// The first page of TIFF bytes as PNG bytes (8-bit RGBA); nothing when it does not decode or a
// side is 0 or above maxSide. The bytes are untrusted.
std::optional<std::string> tiffToPNG(std::string_view tiff, uint32_t maxSide);

}  // namespace zelk
