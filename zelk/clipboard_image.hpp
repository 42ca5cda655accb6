#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/duration.hpp"

namespace zelk {

// How long a read waits for the owner of the CLIPBOARD to answer: its first answer, and each piece
// of a large value after the one before. A live owner on a busy machine takes a while over many
// pieces; only silence fails.
inline constexpr base::Duration kClipboardOwnerSilence = std::chrono::seconds(1);
// The whole read, against an owner that keeps answering in small pieces without end. A paste
// reads on the window's thread, which answers nothing meanwhile: a few seconds at most.
inline constexpr base::Duration kClipboardWholeRead = std::chrono::seconds(5);

struct ClipboardImageLimits {
  base::Duration Timeout = kClipboardOwnerSilence;   // of the owner's silence, at each step
  base::Duration Whole = kClipboardWholeRead;        // for the whole read
  size_t MaxBytes = size_t{64} << 20;                // of the data the owner sends
  uint32_t MaxSide = 16384;                          // pixels of a TIFF's width or height
};

// PNG bytes of the image on the X11 CLIPBOARD of the display (DISPLAY when empty): the owner's
// "image/png", else its "image/tiff" converted to PNG. Nothing when there is no owner, no image,
// the owner falls silent, the read takes too long, the data is over a limit or does not decode.
// Works over a connection and an unmapped window of its own, so a toolkit's event queue is left
// alone.
std::optional<std::string> readClipboardImage(std::string_view display,
                                              const ClipboardImageLimits& limits = {});

struct ClipboardTextLimits {
  base::Duration Timeout = kClipboardOwnerSilence;   // of the owner's silence, at each step
  base::Duration Whole = kClipboardWholeRead;        // for the whole read
  size_t MaxBytes = size_t{64} << 20;                // of the text the owner sends
};

// The UTF-8 text on the X11 CLIPBOARD of the display (DISPLAY when empty): the owner's
// UTF8_STRING, else its Latin-1 STRING. Nothing when there is no owner or no text, or the owner
// falls silent, takes too long or sends too much. Over a connection of its own, like the images.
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
