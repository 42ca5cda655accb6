#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "internal/repository/filesystem.hpp"
#include "ui/catalog.hpp"
#include "zelk/ui/app.hpp"
#include "zelk/ui/ctx.hpp"

namespace tavlen::prefs {
class Manager;
}

namespace tavlen::ui {

// What BuildApp takes from the process; tests give temporary folders in their own store.
struct AppOptions {
  prefs::Manager* prefs = nullptr;  // null: the process's configuration store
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
  // Asks first when a tab has unsaved changes.
  void switchWorkspace(const std::string& id);
  void doSwitchWorkspace(const domain::Workspace& ws);

  // The parts of the frame.
  zelk::ui::ViewPtr topBar(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr nav(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr pageView(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr footer(zelk::ui::Ctx& ctx);

  prefs::Manager* prefs = nullptr;
  std::unique_ptr<repository::FilesystemV2> repo;
  std::unique_ptr<Catalog> catalog;
  int navIndex = navRequests;
  int shownNav = -1;
  std::optional<base::Error> initErr;
  std::function<void()> wake;
  zelk::ui::Ctx* uiCtx = nullptr;
  bool notifsOpen = false;
  bool sideOpen = true;
  bool hideNavbar = false;
  // Title of the active document tab; "" without one.
  std::function<std::string()> activeTitle;
  // Whether any open document has unsaved changes, and how many.
  std::function<int()> dirtyCount;
  // Closes every open document (unsaved changes dropped); empty until the tabs exist.
  std::function<void()> closeTabs;
  // Rebuilds the page trees after a load; empty until the pages exist.
  std::function<void()> rebuildTrees;
  // Set once the application itself closes the window: the close guard lets it through.
  bool closing = false;

 private:
  bool closed_ = false;
};

// Builds the application; a workspace that cannot be opened or loaded becomes the start error
// shown in place of the interface.
std::unique_ptr<App> BuildApp(AppOptions opts = {});

}  // namespace tavlen::ui
