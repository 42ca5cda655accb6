/*
 * Supplies the process-wide table of host makers, filled on first use with makers for the dialog,
 * file dialog, toast and command hosts.
 */
#include "zelk/ui/core/hosts.hpp"

#include "zelk/ui/file_dialog/file_dialog.hpp"
#include "zelk/ui/overlay/commands.hpp"
#include "zelk/ui/overlay/dialog.hpp"
#include "zelk/ui/overlay/toast.hpp"

namespace zelk::ui {
namespace {

class noCommands final : public CommandsHost {
 public:
  void beginFrame() override {}
  layout::ElementPtr Layout(Ctx&) override { return nullptr; }
  void Dispatch(input::Keyboard&) override {}
};

}  // namespace

HostFactory DefaultHosts() {
  return HostFactory{
      [] { return NewDialogHost(); },
      [] { return std::shared_ptr<FileDialog>(NewFileDialog()); },
      [](Ctx& ctx) { return NewToastHost(ctx); },
      [] { return std::shared_ptr<CommandsHost>(NewCommandsHost()); },
  };
}

// Returns a reference to the one shared table, so assigning through it changes what later callers
// get.
HostFactory& Hosts() {
  static HostFactory factory = DefaultHosts();
  return factory;
}

}  // namespace zelk::ui
