#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/duration.hpp"
#include "zelk/icons/icon.hpp"
#include "zelk/render/color.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/core/util.hpp"
#include "zelk/ui/core/view.hpp"

namespace zelk::theme {
struct Theme;
}

namespace zelk::ui {

// The icon and the colour (icon and border) of a variant; unknown values look like info.
std::pair<icons::Icon, render::Color> toastLook(ToastVariant v, const theme::Theme& theme);

// A one-line toast and when it goes.
struct toastEntry {
  std::string message;
  ToastVariant variant = ToastVariant::Info;
  TimePoint until{};
  mutable WrapCache wrap;  // the message's lines at the toast's width
};

// A notice card: its options, its widget key ("toast-n%d"), when it goes (the zero time for a
// sticky one) and this frame's card element.
struct noticeEntry {
  ToastOpts opts;
  std::string key;
  TimePoint until{};
  layout::ElementPtr el;
  mutable WrapCache message;  // the message's lines, laid out on every frame
};

// The window's toasts and notices in the bottom-right corner: simple toasts painted by the
// host's element, notice cards stacked above them, newest lowest. The frame loop is asked to wake
// at the next expiry, so cards go without input. Main thread only.
class toastHost final : public ToastHost {
 public:
  // The host of the context, which owns it and outlives it.
  explicit toastHost(Ctx& ctx);

  layout::ElementPtr Layout(Ctx& ctx) override;
  void Show(std::string_view message, ToastVariant variant,
            std::chrono::nanoseconds duration) override;
  void Notify(ToastOpts opts) override;
  void Dismiss(std::string_view id) override;
  bool Showing(std::string_view id) const override;

  // The host element over (0, 0, w, h), frame written at once.
  void Position(float w, float h);
  // Drops what expired; the time until the next expiry, and whether anything will expire.
  std::pair<base::Duration, bool> AnimationWait();
  void paint(render::DrawList& dl, shape::TextEngine* text);

  layout::ElementPtr host;
  std::vector<toastEntry> toasts;
  std::vector<noticeEntry> notices;
  int64_t seq = 0;
  float margin = 16;
  float width = 280;
  // Where this frame put the stack: the right edge of its column, its bottom and the widths of
  // its cards (narrower beside a modal panel than in the window's corner).
  float stackRight = 0;
  float stackBottom = 0;
  float toastW = 0;
  float noticeW = 0;
  // A modal panel leaves no room for the stack: nothing is shown, and the simple toasts' time
  // stands still from heldSince until the panel goes.
  bool held = false;
  TimePoint heldSince{};
  std::vector<render::Rect> painted;  // the simple toasts' cards of the last paint, newest first

 private:
  TimePoint now() const;
  void prune();
  void layoutNotices(Ctx& ctx);
  // A simple toast's width in a window vw wide and its lines, at most kToastMaxLines.
  float toastWidth(float vw) const;
  std::vector<std::string> toastLines(shape::TextEngine* text, const toastEntry& t, float w) const;
  // The stack's height with simple toasts tw wide and notices cw wide.
  float stackHeight(Ctx& ctx, float tw, float cw);
  // Places the stack: in the window's corner above a status bar, or where that covers a modal
  // panel, above the panel or in the column beside it (its cards narrowed to it); held when the
  // panel leaves room nowhere, since a card must never lie over a dialog's content.
  // True when it is held.
  bool placeStack(Ctx& ctx);
  // A notice's message lines in a card w wide (none without a message), the height each is drawn
  // at, and the card's height without them.
  struct noticeSize {
    std::shared_ptr<WrappedLines> lines;
    float lineH = 0;
    float rest = 0;
    // n lines' height, up to a whole pixel, so that the card's edges stay on pixels.
    float textH(size_t n) const { return std::ceil(static_cast<float>(n) * lineH); }
    float height() const { return rest + (lines ? textH(lines->size()) : 0); }
  };
  noticeSize measureNotice(Ctx& ctx, float w, const noticeEntry& n) const;
  // The card of the notice and its height, at most maxH where dropping message lines can do it.
  std::pair<ViewPtr, float> noticeCard(Ctx& ctx, float w, const noticeEntry& n,
                                       const noticeSize& size, float maxH);
  void removeKey(const std::string& key);
  void repaint() const;

  // The owning context: the clock from the first notice on, and the repaint a toast shown
  // between frames asks for.
  Ctx* ctx_;
};

std::shared_ptr<toastHost> NewToastHost(Ctx& ctx);

// The fixed sizes: notices at most 380 wide; a simple toast shows 3 s unless told otherwise.
inline constexpr float kNoticeWidth = 380;
inline constexpr size_t kToastMaxLines = 6;
inline constexpr std::chrono::seconds kToastDefault{3};

}  // namespace zelk::ui
