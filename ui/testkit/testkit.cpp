#include "ui/testkit/testkit.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tavlen::ui::testkit {

TestApp::TestApp() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tavlen-app-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  std::filesystem::create_directories(configDir());
  prefs_ = std::make_unique<prefs::Manager>(prefs::Folders{configDir(), dataDir()});
}

TestApp::~TestApp() {
  if (app_) app_->Close();
  app_.reset();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

App& TestApp::Build() {
  app_ = BuildApp(AppOptions{prefs_.get(), editors.Factories()});
  return *app_;
}

}  // namespace tavlen::ui::testkit
