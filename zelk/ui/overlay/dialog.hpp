#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/icons/icon.hpp"
#include "zelk/render/color.hpp"
#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/core/overlay.hpp"
#include "zelk/ui/panes/scroll_view.hpp"

namespace zelk::theme {
struct Theme;
}

namespace zelk::ui {

// The window's one modal dialog: messages, confirmations, one-line input and dialogs with a body
// of their own, centred over its scrim. While open it is the focus scope's modal. Main thread
// only.
class dialogHost final : public DialogHost,
                         public Focusable,
                         public std::enable_shared_from_this<dialogHost> {
 public:
  dialogHost();

  bool Open() override { return open_; }
  layout::ElementPtr Layout(Ctx& ctx) override;
  void Show(DialogOpts opts) override;
  void ShowInfo(std::string_view title, std::string_view message,
                std::function<void()> onOK) override;
  void ShowWarning(std::string_view title, std::string_view message,
                   std::function<void()> onOK) override;
  void ShowError(std::string_view title, std::string_view message,
                 std::function<void()> onOK) override;
  void ShowAction(std::string_view title, std::string_view message, std::function<void()> onYes,
                  std::function<void()> onNo) override;
  void ShowDanger(std::string_view title, std::string_view message, std::string_view actionLabel,
                  std::function<void()> onConfirm) override;
  void ShowChoice(std::string_view title, std::string_view message,
                  std::vector<DialogAction> actions, std::function<void()> onDismiss) override;
  void ShowInputOpts(InputOpts opts) override;
  void Close() override;
  void Dismiss() override;

  // Focusable: Escape dismisses.
  void Blur() override {}
  bool CapturesTab() override { return false; }
  void Focus() override {}
  layout::ElementPtr FocusEl() override { return panel; }
  bool FocusOnClick() override { return false; }
  bool Focused() override { return open_; }
  void HandleKeys(const std::vector<input::KeyEvent>& keys) override;
  void HandleText(const std::vector<char32_t>&) override {}

  // The height a fitted dialog takes this frame, from the last frame's layout.
  float fitHeight(Ctx& ctx);

  ScrimPtr scrim;
  layout::ElementPtr panel;
  DialogOpts opts;
  std::string inputValue;
  bool inputFresh = false;
  std::string inputErr;
  float fitH = 0;
  std::shared_ptr<ScrollView> bodySV;

 private:
  void showMessage(std::string_view title, std::string_view message, DialogSeverity severity,
                   std::vector<DialogAction> actions, std::function<void()> onDismiss);
  ViewPtr chrome(Ctx& ctx);
  ViewPtr inputBody(Ctx& ctx);
  void setInputValue(const std::string& v);
  void submitInput();

  // The context of the last layout, for the repaint a dialog shown between frames asks for.
  Ctx* ctx_ = nullptr;
  void repaint() const;
  bool open_ = false;
  InputOpts inputOpts_;
};

std::shared_ptr<dialogHost> NewDialogHost();

// The header icon and the colour of a severity, and whether it has an icon.
struct severityLook {
  bool hasIcon = false;
  icons::Icon icon;
  render::Color colour;
};
severityLook severityOf(DialogSeverity s, const theme::Theme& theme);

// The width of message and input dialogs.
inline constexpr float kMessageDialogWidth = 360;

}  // namespace zelk::ui
