#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/prefs/manager.hpp"
#include "ui/app.hpp"
#include "ui/testkit/fake_editor.hpp"

namespace tavlen::ui::testkit {

// The application built over temporary configuration and data folders, with its own
// configuration store and fake editors; the folders go with it.
class TestApp {
 public:
  // root/config holds the configuration files, root/data is the data folder.
  TestApp();
  ~TestApp();
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  // Builds the application (once the test has seeded what it wants).
  App& Build();
  App& app() { return *app_; }
  // Seeds the built application's workspace with collection "Shop" (requests "List" and "Buy"),
  // the standalone request "Ping" and environment "Dev"; the catalog is not reloaded.
  struct Shop {
    domain::Collection col;
    domain::Request loose;
    domain::Environment env;
  };
  base::Result<Shop> SeedShop();
  // Before Build: scripts on, run by the program's own sandboxed script server on port (the
  // local engine stands in for a container). Whether the configuration was stored.
  bool UseLocalScripts(int port);
  // Sends, connects and calls get no time-out: a test whose peer never answers then shows by its
  // own end that nothing waited for one. Whether the configuration was stored.
  bool NoRequestTimeOut();
  prefs::Manager& prefs() { return *prefs_; }
  const std::string& root() const { return root_; }
  // The editors the application opens: fakes that record what they were asked.
  FakeEditors editors;
  // True before Build: the program's own editors in place of the fakes.
  bool programEditors = false;
  // True before Build: Build returns while the workspace is still read, as the program starts.
  bool loadInBackground = false;
  // The addresses the application asked to open; set openFailure to make the opener fail.
  std::vector<std::string> openedURLs;
  std::optional<std::string> openFailure;
  // Where the application finds its configuration folder; null: configDir().
  std::function<base::Result<std::string>()> configDirFn;
  // Extra roots the capture proxy trusts upstream (a test server's own authority).
  std::vector<std::string> proxyRoots;
  std::string configDir() const { return root_ + "/config"; }
  std::string dataDir() const { return root_ + "/data"; }

 private:
  std::string root_;
  std::unique_ptr<prefs::Manager> prefs_;
  std::unique_ptr<App> app_;
};

}  // namespace tavlen::ui::testkit
