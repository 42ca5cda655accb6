#pragma once

#include <functional>
#include <memory>

#include "zelk/input/keyboard.hpp"
#include "zelk/layout/element.hpp"

namespace zelk::ui {

class Ctx;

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
};

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  virtual bool Open() = 0;
  virtual layout::ElementPtr Layout(Ctx& ctx) = 0;
};

class ToastHost {
 public:
  virtual ~ToastHost() = default;
  virtual layout::ElementPtr Layout(Ctx& ctx) = 0;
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
