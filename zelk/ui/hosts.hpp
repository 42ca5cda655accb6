#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/input/keyboard.hpp"
#include "zelk/layout/element.hpp"

namespace zelk::ui {

class Ctx;
class Command;

// The window-level hosts that frame building lays out after the application's tree, in the order
// dialog, file dialog, palette, toasts. Each Layout returns an element that the frame builder
// ignores: what a host shows it adds to the frame's overlay list, and a host that opens becomes
// the focus scope's modal (so a concrete host is also a Focusable). The defaults below never open,
// add nothing and leave every key; the overlay and file-dialog packages install the real ones
// through the factory.

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // True while a dialog is shown.
  virtual bool Open() = 0;
  virtual layout::ElementPtr Layout(Ctx& ctx) = 0;
  // A message dialog of error severity with the single primary action "OK"; OK and Escape run
  // onOK (when set) after closing. The default shows nothing.
  virtual void ShowError(std::string_view title, std::string_view message,
                         std::function<void()> onOK) {
    (void)title;
    (void)message;
    (void)onOK;
  }
};

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  virtual bool Open() = 0;
  virtual layout::ElementPtr Layout(Ctx& ctx) = 0;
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
  // rest; leaves every key alone while a dialog or the file dialog is open.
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
  std::function<std::shared_ptr<ToastHost>()> NewToastHost;
  std::function<std::shared_ptr<CommandsHost>()> NewCommandsHost;
};
HostFactory& Hosts();
// The factory of the defaults, for restoring it.
HostFactory DefaultHosts();

}  // namespace zelk::ui
