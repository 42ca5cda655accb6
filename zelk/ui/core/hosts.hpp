#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/input/keyboard.hpp"
#include "zelk/layout/element.hpp"
#include "zelk/ui/core/view.hpp"

namespace zelk::ui {

class Ctx;
class Command;

// The window-level hosts that frame building lays out after the application's tree, in the order
// dialog, file dialog, palette, toasts. Each Layout returns an element that the frame builder
// ignores: what a host shows it adds to the frame's overlay list, and a host that opens becomes
// the focus scope's modal (so a concrete host is also a Focusable). The defaults below never open,
// add nothing and leave every key; the overlay and file-dialog packages install the real ones
// through the factory.

// One button of a dialog's action row. A danger button is primary in the error colour; the
// action runs after the dialog closed.
struct DialogAction {
  std::string Label;
  bool Primary = false;
  bool Danger = false;
  bool Disabled = false;
  std::function<void()> OnClick;
};

// How a dialog looks: its header icon and the colour of icon, title and frame.
using DialogSeverity = int64_t;
inline constexpr DialogSeverity SeverityNone = 0;
inline constexpr DialogSeverity SeverityInfo = 1;
inline constexpr DialogSeverity SeverityWarning = 2;
inline constexpr DialogSeverity SeverityError = 3;

// A dialog. Width and Height of 0 or less are 480 and 360; a fitted dialog (FitContent) follows
// its body's height, starting at Height (200 when that is 0 or less), at most MaxHeight when set.
// OnDismiss runs after Escape closed it.
struct DialogOpts {
  std::string Title;
  float Width = 0;
  float Height = 0;
  std::function<ViewPtr(Ctx&)> Body;
  std::vector<DialogAction> Actions;
  std::function<void()> OnDismiss;
  DialogSeverity Severity = SeverityNone;
  bool FitContent = false;
  float MaxHeight = 0;
};

// A one-line input dialog. SelectStart and SelectEnd both 0 select the whole value. Validate
// answers a message while the text is not acceptable (OK is then disabled).
struct InputOpts {
  std::string Title;
  std::string Placeholder;
  std::string Value;
  int64_t SelectStart = 0;
  int64_t SelectEnd = 0;
  std::function<std::string(const std::string&)> Validate;
  std::function<void(const std::string&)> OnOK;
  std::function<void()> OnCancel;
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // True while a dialog is shown.
  virtual bool Open() = 0;
  virtual layout::ElementPtr Layout(Ctx& ctx) = 0;
  // The showing operations; a second one while open replaces the dialog. The defaults show
  // nothing.
  virtual void Show(DialogOpts opts) { (void)opts; }
  // Message dialogs with the single primary action "OK"; OK and Escape run onOK (when set) after
  // closing.
  virtual void ShowInfo(std::string_view title, std::string_view message,
                        std::function<void()> onOK) {
    (void)title;
    (void)message;
    (void)onOK;
  }
  virtual void ShowWarning(std::string_view title, std::string_view message,
                           std::function<void()> onOK) {
    (void)title;
    (void)message;
    (void)onOK;
  }
  virtual void ShowError(std::string_view title, std::string_view message,
                         std::function<void()> onOK) {
    (void)title;
    (void)message;
    (void)onOK;
  }
  // "No" and primary "Yes"; Escape runs onNo.
  virtual void ShowAction(std::string_view title, std::string_view message,
                          std::function<void()> onYes, std::function<void()> onNo) {
    (void)title;
    (void)message;
    (void)onYes;
    (void)onNo;
  }
  // "Cancel" and a danger button with the label; Escape only closes.
  virtual void ShowDanger(std::string_view title, std::string_view message,
                          std::string_view actionLabel, std::function<void()> onConfirm) {
    (void)title;
    (void)message;
    (void)actionLabel;
    (void)onConfirm;
  }
  // A message with buttons of the caller's (left to right); Escape runs onDismiss.
  virtual void ShowChoice(std::string_view title, std::string_view message,
                          std::vector<DialogAction> actions, std::function<void()> onDismiss) {
    (void)title;
    (void)message;
    (void)actions;
    (void)onDismiss;
  }
  virtual void ShowInput(std::string_view title, std::string_view placeholder,
                         std::function<void(const std::string&)> onOK,
                         std::function<void()> onCancel) {
    ShowInputValue(title, placeholder, "", std::move(onOK), std::move(onCancel));
  }
  virtual void ShowInputValue(std::string_view title, std::string_view placeholder,
                              std::string_view value, std::function<void(const std::string&)> onOK,
                              std::function<void()> onCancel) {
    InputOpts o;
    o.Title = std::string(title);
    o.Placeholder = std::string(placeholder);
    o.Value = std::string(value);
    o.OnOK = std::move(onOK);
    o.OnCancel = std::move(onCancel);
    ShowInputOpts(std::move(o));
  }
  virtual void ShowInputOpts(InputOpts opts) { (void)opts; }
  // Takes the open dialog away as Escape does: closed, then its dismissal (OnDismiss) runs.
  virtual void Dismiss() {}
  // Closes without running any callback.
  virtual void Close() {}
};

// What the file dialog does: 0 open file(s), 1 select folder(s), 2 save a file.
using FileDialogMode = int64_t;
inline constexpr FileDialogMode FileDialogOpen = 0;
inline constexpr FileDialogMode FileDialogFolder = 1;
inline constexpr FileDialogMode FileDialogSave = 2;

// An extension filter; extensions with or without the leading dot.
struct FileFilter {
  std::string Label;
  std::vector<std::string> Exts;
};

// One showing of the file dialog. Dir is the start folder (or a file whose folder opens), empty
// for the default; OnConfirm hears the chosen paths.
struct FileDialogOpts {
  std::string Title;
  FileDialogMode Mode = FileDialogOpen;
  bool Multiple = false;
  std::string Dir;
  std::vector<FileFilter> Filters;
  bool ShowSaveFilter = false;
  bool AllowCreateFolder = false;
  bool ShowHidden = false;
  std::function<void(const std::vector<std::string>&)> OnConfirm;
  std::function<void()> OnCancel;
};

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  virtual bool Open() = 0;
  virtual layout::ElementPtr Layout(Ctx& ctx) = 0;
  // Opens the dialog; the default shows nothing.
  virtual void Show(FileDialogOpts opts) { (void)opts; }
  // Hides it without calling any callback.
  virtual void Close() {}
  // Takes it away as Escape does: closed, then its cancel callback runs.
  virtual void Dismiss() {}
};

// How a toast or notice looks: its icon and border colour.
enum class ToastVariant : int { Info = 0, Success = 1, Warning = 2, Error = 3 };

// A button of a notice. A click closes the notice unless KeepOpen, then runs OnClick.
struct ToastAction {
  std::string Label;
  bool Primary = false;
  std::function<void()> OnClick;
  bool KeepOpen = false;
};

// A notice: a card with a title, a message and buttons. A notice with the ID of one shown
// replaces it in place; a Duration of zero or less keeps it until the user closes it.
struct ToastOpts {
  std::string ID;
  std::string Title;
  std::string Message;
  ToastVariant Variant = ToastVariant::Info;
  std::vector<ToastAction> Actions;
  std::chrono::nanoseconds Duration{0};
  std::function<void()> OnDismiss;  // the user closed it
};

class ToastHost {
 public:
  virtual ~ToastHost() = default;
  virtual layout::ElementPtr Layout(Ctx& ctx) = 0;
  // A one-line toast that goes after the duration (3 seconds when it is zero or less).
  virtual void Show(std::string_view message, ToastVariant variant,
                    std::chrono::nanoseconds duration) = 0;
  virtual void Notify(ToastOpts opts) = 0;
  // Removes the first notice with the ID; its OnDismiss does not run.
  virtual void Dismiss(std::string_view id) = 0;
  virtual bool Showing(std::string_view id) const = 0;
};

// Commands, their shortcuts and the palette.
class CommandsHost {
 public:
  virtual ~CommandsHost() = default;
  // Forgets every registration: each build registers the commands again.
  virtual void beginFrame() = 0;
  virtual layout::ElementPtr Layout(Ctx& ctx) = 0;
  // Takes the shortcut chords it handles out of the keyboard record, keeping the order of the
  // rest; while a dialog or the file dialog is open it takes only the chords of the commands
  // that run over them.
  virtual void Dispatch(input::Keyboard& keyboard) = 0;
  // The application's side, inert here: the frame's commands (a later one with the same id
  // replaces the earlier in place), running one by id, the half-typed sequence's label, the
  // palette's toggle chord label, and opening and closing the palette.
  virtual void Register(const std::vector<std::shared_ptr<Command>>& commands) { (void)commands; }
  virtual bool Run(std::string_view id) {
    (void)id;
    return false;
  }
  virtual std::string Pending() const { return {}; }
  virtual std::string ToggleLabel() const { return {}; }
  virtual bool IsOpen() const { return false; }
  virtual void Show() {}
  // The palette on the commands of one scope, with its own placeholder.
  virtual void ShowScope(std::string scope, std::string placeholder) {
    (void)scope;
    (void)placeholder;
  }
  virtual void Hide() {}
  virtual void Toggle() {}
};

// Makers of the hosts a frame context creates; replaceable by the packages that build the real
// hosts. Main thread only; set before the first context is made.
struct HostFactory {
  std::function<std::shared_ptr<DialogHost>()> NewDialogHost;
  std::function<std::shared_ptr<FileDialog>()> NewFileDialog;
  // Made for its context: a notice given before the first frame runs on the context's clock.
  std::function<std::shared_ptr<ToastHost>(Ctx&)> NewToastHost;
  std::function<std::shared_ptr<CommandsHost>()> NewCommandsHost;
};
HostFactory& Hosts();
// The factory of the defaults, for restoring it.
HostFactory DefaultHosts();

}  // namespace zelk::ui
