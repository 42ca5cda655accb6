#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/duration.hpp"
#include "base/time.hpp"
#include "internal/domain/cookie.hpp"
#include "internal/egress/response.hpp"
#include "ui/container/container.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/table/table.hpp"

namespace zelk::input {
class Clipboard;
}
namespace zelk::theme {
struct Theme;
}

// The Cookies tab of a response: what the server set (and what the jar did with it), what the
// jar sent, and the same as raw header text. UI thread only.
namespace tavlen::ui::container {

// What one editor keeps of its Cookies tab; the zero value is ready to use.
struct CookiesState {
  zelk::ui::TablePtr received;
  zelk::ui::TablePtr sent;
  zelk::ui::EditorPtr raw;
  bool have = false;    // a response was set
  bool hasJar = false;  // it carries cookie events or sent cookies
  // The clipboard the row actions copy to, refreshed by every CookiesView.
  std::shared_ptr<std::function<zelk::input::Clipboard*()>> clip;

  // Makes the tables and the empty raw editor once.
  void ensure(const Deps& deps);
  // Fills the tables and the raw text from the response (none empties them).
  void Set(const egress::Response* resp, const Deps& deps);
  void Close();
  // Puts the text on the clipboard and toasts "Copied"; nothing without a clipboard.
  void copy(const std::string& text, const Deps& deps) const;
};

// Tables, or with raw set the raw text with Copy and Save… in its menu.
zelk::ui::ViewPtr CookiesView(const std::string& id, const zelk::theme::Theme& th,
                              zelk::ui::Ctx& ctx, CookiesState& state, bool raw, const Deps& deps);

// "Session", "Expired" or "in " and shortDuration of the time left.
std::string CookieExpiry(base::Time now, const domain::Cookie& c);
// "45s", "59m", "47h", "59d", "24mo", "2y": the largest unit that fits, truncated.
std::string shortDuration(base::Duration d);
// "Disabled Secure HttpOnly Lax": the words that apply.
std::string CookieFlags(const domain::Cookie& c);
// Set-Cookie lines, then the Cookie line the jar sent.
std::string rawCookies(const egress::Response& resp);

}  // namespace tavlen::ui::container
