#include "zelk/ui/hosts.hpp"

namespace zelk::ui {
namespace {

class closedDialogs final : public DialogHost {
 public:
  bool Open() override { return false; }
  layout::ElementPtr Layout(Ctx&) override { return nullptr; }
};

class closedFiles final : public FileDialog {
 public:
  bool Open() override { return false; }
  layout::ElementPtr Layout(Ctx&) override { return nullptr; }
};

class noToasts final : public ToastHost {
 public:
  layout::ElementPtr Layout(Ctx&) override { return nullptr; }
  void Show(std::string_view, ToastVariant, std::chrono::nanoseconds) override {}
  void Notify(ToastOpts) override {}
  void Dismiss(std::string_view) override {}
  bool Showing(std::string_view) const override { return false; }
};

class noCommands final : public CommandsHost {
 public:
  void beginFrame() override {}
  layout::ElementPtr Layout(Ctx&) override { return nullptr; }
  void Dispatch(input::Keyboard&) override {}
};

}  // namespace

HostFactory DefaultHosts() {
  return HostFactory{
      [] { return std::make_shared<closedDialogs>(); },
      [] { return std::make_shared<closedFiles>(); },
      [] { return std::make_shared<noToasts>(); },
      [] { return std::make_shared<noCommands>(); },
  };
}

HostFactory& Hosts() {
  static HostFactory factory = DefaultHosts();
  return factory;
}

}  // namespace zelk::ui
