#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelk::input {

// The system clipboard's text, as the window supplies it to widgets.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's current text; empty when it holds none.
  virtual std::string Get() = 0;
  virtual void Set(std::string_view text) = 0;
};

// A clipboard that can also hand out an image (found with dynamic_cast beside Clipboard).
class ImageClipboard {
 public:
  virtual ~ImageClipboard() = default;
  // PNG bytes of the clipboard's image; nothing when it holds none.
  virtual std::optional<std::string> GetImage() = 0;
};

}  // namespace zelk::input
