/*
 * Runs the settings panel over preferences loaded from a temporary folder and draws it in a
 * headless driver, so a test can click, type and then read the draft, the file or the drawn text.
 * The constructor writes the optional stored configuration, loads it, builds the panel and draws
 * one frame. Frames draw `body` when it is set and the panel itself otherwise; openDialog sets
 * `body`, which moves the panel into the dialog. Install requests and appearance previews pile up
 * in vectors, and the latest Save result stays in `saved`.
 */
#pragma once

// Test code only: the settings panel over a configuration store in temporary folders, laid out
// in the headless harness, with recording callbacks.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "internal/domain/global_config.hpp"
#include "internal/prefs/manager.hpp"
#include "ui/langsrv/langsrv.hpp"
#include "ui/settings/panel.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/overlay/dialog.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/ui/widgets/toggles.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::settings::testing {

// Records what the language-server service asks of the manager.
struct RecordingServers final : langsrv::Servers {
  // Holds the present state, not a history: a second Register for an extension replaces the first,
  // and Unregister removes it.
  std::map<std::string, zelk::lsp::ServerConfig> registered;
  std::vector<std::string> restarts;
  std::vector<std::string> running;  // LSP ids reported as running
  void Register(const std::string& ext, zelk::lsp::ServerConfig cfg) override {
    registered[ext] = std::move(cfg);
  }
  void Unregister(const std::string& ext) override { registered.erase(ext); }
  void Restart(const std::string& id) override { restarts.push_back(id); }
  // Answers with what the test put in `running`; Register and Restart do not change it.
  std::vector<std::string> Running() override { return running; }
  void OnError(std::function<void(const zelk::lsp::ServerError&)>) override {}
  void OnActivity(std::function<void()>) override {}
};

struct SettingsOptions {
  std::optional<domain::GlobalConfig> stored;  // written before the store loads
  std::shared_ptr<langsrv::Service> lang;
  scriptsrv::Service* scripts = nullptr;
  zelk::shape::TextEngine* text = nullptr;
  float width = 800;
  float height = 600;
};

struct SettingsUI {
  using Options = SettingsOptions;
  SettingsUI() : SettingsUI(Options()) {}

  explicit SettingsUI(Options o)
      : root(std::move(*base::TempDir::Make("settings"))),
        prefs(prefs::Folders{root.path() + "/config", root.path() + "/legacy"}),
        d([this](zelk::ui::Ctx& c) -> zelk::ui::ViewPtr { return body ? body(c) : p->Layout(c); },
          o.width, o.height, o.text) {
    zelk::ui::widgetStartup();
    // The folder must exist before the stored record is written into it, and the record must be
    // there before Load reads it.
    std::filesystem::create_directories(root.path() + "/config");
    if (o.stored) {
      (void)base::WriteFileAtomic(configFile(), domain::MarshalGlobalConfig(*o.stored), 0644);
    }
    (void)prefs.Load();
    p = Panel::New(
        o.lang, o.scripts, [this](const std::string& id) { installs.push_back(id); },
        [this](const domain::GlobalConfigSpec& s) { looks.push_back(s); }, &prefs);
    host = dynamic_cast<zelk::ui::dialogHost*>(d.Ctx().Dialogs());
    p->Prepare();
    // `body` is still empty here, so this frame lays out the panel directly and `p` has to be set
    // by now.
    d.Frame();
  }

  // The panel in the window's dialog as the shell shows it: "Cancel", "Defaults", "Save".
  void openDialog() {
    zelk::ui::DialogOpts o;
    o.Title = "Settings";
    o.Width = 800;
    o.Height = 600;
    o.Body = [this](zelk::ui::Ctx& c) { return p->Layout(c); };
    o.Actions.push_back({"Cancel", false, false, false, [this] { p->Cancel(); }});
    o.Actions.push_back({"Defaults", false, false, false, [this] {
                           p->LoadDefaults();
                           openDialog();
                         }});
    o.Actions.push_back({"Save", true, false, false, [this] { saved = p->Save(); }});
    o.OnDismiss = [this] { p->Cancel(); };
    // An empty page behind the dialog: the panel is then laid out only through the dialog's Body,
    // not twice in a frame.
    body = [](zelk::ui::Ctx&) -> zelk::ui::ViewPtr { return zelk::ui::Column(); };
    host->Show(std::move(o));
    d.Repaint();
  }
  std::string configFile() const { return root.path() + "/config/global-config.yaml"; }
  std::string file() const { return base::ReadFile(configFile()).value_or(""); }
  void show(int category) {
    p->category = category;
    d.Repaint();
  }
  template <class T>
  zelk::render::Rect frame(const std::string& id) const {
    // T must be the state type kept under this id. An element that was not drawn gives an all-zero
    // rectangle, and clickAt then clicks at 0,0 instead of failing.
    auto st = d.State<T>(id);
    return st && st->el ? st->el->Frame : zelk::render::Rect{};
  }
  void clickAt(const zelk::render::Rect& r) { d.Click(r.X + r.W / 2, r.Y + r.H / 2); }
  void clickButton(const std::string& id) { clickAt(frame<zelk::ui::buttonState>(id)); }
  void toggle(const std::string& id) { clickAt(frame<zelk::ui::toggleState>(id)); }
  std::shared_ptr<zelk::ui::TextInput> field(const std::string& id) const {
    return d.State<zelk::ui::TextInput>(id);
  }
  // Focuses the field and replaces its text, one key per frame.
  void typeOver(const std::string& id, const std::string& text) {
    auto in = field(id);
    if (!in || !in->host) return;
    d.Click(in->host->Frame.X + 5, in->host->Frame.Y + in->host->Frame.H / 2);
    in->SelectAll();
    d.Key(zelk::input::Key::Backspace);
    for (char c : text) d.Type(std::string(1, c));
  }
  bool shows(const std::string& text) const {
    // Lines "is not a" and "number" give "is not anumber" in `all` and "is not a number " in
    // `spaced`, so a text broken at a blank is found in the second and one broken inside a word in
    // the first.
    std::string all, spaced;
    for (const auto& t : d.Texts()) {
      all += t.text;
      spaced += t.text + " ";
    }
    if (all.find(text) != std::string::npos || spaced.find(text) != std::string::npos) return true;
    // A paragraph wraps at a blank (dropping it) or inside a word longer than its line.
    auto solid = [](std::string s) {
      std::erase(s, ' ');
      return s;
    };
    // Covers a text broken both ways. Blanks no longer count, so "ab c" also matches a drawn "a
    // bc".
    return solid(all).find(solid(text)) != std::string::npos;
  }
  const zelk::uitest::DrawnText* firstLine(const std::string& prefix) const {
    for (const auto& t : d.Texts()) {
      if (t.text.rfind(prefix, 0) == 0) return &t;
    }
    return nullptr;
  }

  // Declared first, so the folder exists before `prefs` takes its paths and is removed after the
  // other members are gone.
  base::TempDir root;
  prefs::Manager prefs;
  std::unique_ptr<Panel> p;
  std::function<zelk::ui::ViewPtr(zelk::ui::Ctx&)> body;
  zelk::uitest::Driver d;
  zelk::ui::dialogHost* host = nullptr;
  std::vector<std::string> installs;
  std::vector<domain::GlobalConfigSpec> looks;
  std::optional<base::Status> saved;
};

}  // namespace tavlen::settings::testing
