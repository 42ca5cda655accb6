#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "internal/repository/filesystem.hpp"
#include "ui/catalog.hpp"
#include "ui/container/container.hpp"
#include "ui/doc_tabs.hpp"
#include "zelk/ui/command.hpp"
#include "zelk/ui/app.hpp"
#include "zelk/ui/ctx.hpp"

namespace tavlen::prefs {
class Manager;
}

namespace tavlen::ui {

// What BuildApp takes from the process; tests give temporary folders in their own store.
struct AppOptions {
  prefs::Manager* prefs = nullptr;  // null: the process's configuration store
  // The document editors; a kind without one cannot be opened yet.
  EditorFactories editors;
};

// Navigation entries, the rail's positions.
enum navPage : int {
  navRequests = 0,
  navEnvironments = 1,
  navTests = 2,
  navProxy = 3,
  navGit = 4,
  navWorkspaces = 5,
};

// The application record: the root of what the window shows and the owner of the run's
// services. Made once inside the window by BuildApp; Close releases it.
class App : public zelk::ui::App,
            public zelk::ui::Closer,
            public zelk::ui::KeyHook,
            public zelk::ui::CloseGuard {
 public:
  ~App() override;

  zelk::ui::ViewPtr Body(zelk::ui::Ctx& ctx) override;
  void Close() override;
  bool OnKey(zelk::ui::Ctx&, zelk::input::Key, zelk::input::Mod) override { return false; }
  // The user closes the window: with unsaved tabs ask first.
  bool AllowClose() override;

  void invalidate();
  void showError(const std::optional<base::Error>& err);
  void toast(const std::string& message);
  void confirmClose(const std::string& title, const std::string& message,
                    std::function<void()> yes);
  std::string windowTitle() const;
  // A fresh dependencies bundle for a document editor.
  container::Deps deps();
  // The command table of this frame.
  std::vector<zelk::ui::CommandPtr> commandTable(zelk::ui::Ctx& ctx);
  void registerCommands(zelk::ui::Ctx& ctx);
  // The document tabs show on the requests, environments and test cases pages.
  bool workspaceVisible() const;
  void showWorkspace();
  // Asks first when a tab has unsaved changes.
  void switchWorkspace(const std::string& id);
  void doSwitchWorkspace(const domain::Workspace& target);

  // The parts of the frame.
  zelk::ui::ViewPtr topBar(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr nav(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr pageView(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr footer(zelk::ui::Ctx& ctx);

  prefs::Manager* prefs = nullptr;
  std::unique_ptr<repository::FilesystemV2> repo;
  std::unique_ptr<Catalog> catalog;
  std::unique_ptr<Workspace> ws;
  int navIndex = navRequests;
  int shownNav = -1;
  std::optional<base::Error> initErr;
  std::function<void()> wake;
  zelk::ui::Ctx* uiCtx = nullptr;
  bool notifsOpen = false;
  bool sideOpen = true;
  bool hideNavbar = false;
  // Set once the application itself closes the window: the close guard lets it through.
  bool closing = false;

 private:
  bool closed_ = false;
};

// Builds the application; a workspace that cannot be opened or loaded becomes the start error
// shown in place of the interface.
std::unique_ptr<App> BuildApp(AppOptions opts = {});

}  // namespace tavlen::ui
