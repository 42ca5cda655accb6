#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/time.hpp"
#include "internal/domain/global_config.hpp"
#include "internal/trust/trust.hpp"
#include "ui/secretui/secretui.hpp"
#include "zelk/ui/core/view.hpp"
#include "zelk/ui/widgets/form.hpp"
#include "zelk/ui/widgets/select.hpp"

namespace tavlen::langsrv {
class Service;
}
namespace tavlen::prefs {
class Manager;
}
namespace tavlen::scriptsrv {
class Service;
}
namespace zelk::theme {
struct Theme;
}
namespace zelk::ui {
class Ctx;
class Node;
}  // namespace zelk::ui

// The settings dialog's body: a draft of the global configuration edited in eight categories,
// previewed live where it changes the look, and saved whole. UI thread only.
namespace tavlen::settings {

// The categories in the order of the list.
enum category : int {
  catGeneral = 0,
  catAppearance = 1,
  catScripting = 2,
  catEditor = 3,
  catLanguageServers = 4,
  catSecurity = 5,
  catData = 6,
  catProxy = 7,
};

// The workspaces whose scripts may run, for the Scripting category; answers apply at once.
struct TrustDeps {
  std::shared_ptr<trust::Store> Store;
  // The open workspace as trust tells it apart; an error when there is none.
  std::function<base::Result<trust::Workspace>()> Current;
  std::function<void(const base::Error&)> Error;
};

class Panel {
 public:
  // Any collaborator may be null; prefs null: the process's configuration store.
  static std::unique_ptr<Panel> New(std::shared_ptr<langsrv::Service> lang,
                                    scriptsrv::Service* scripts,
                                    std::function<void(const std::string& id)> install,
                                    std::function<void(const domain::GlobalConfigSpec&)> onAppearance,
                                    prefs::Manager* prefs = nullptr);

  void SetSecrets(secretui::Deps deps);
  void SetTrust(TrustDeps deps) { trust = std::move(deps); }
  // Loads the saved configuration into the draft, on the first category.
  void Prepare();
  // The defaults into the draft, previewed.
  void LoadDefaults();
  // Undoes the live preview.
  void Cancel();
  // Writes the draft; the store's error.
  base::Status Save();
  zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx);

  bool Dirty() const { return dirty; }
  bool PathWarn() const { return pathWarn; }
  domain::GlobalConfig Draft() const { return draft; }

  // Whether every value typed was taken as typed: no number row says it kept or moved one.
  bool AllTaken() const { return notes.empty(); }
  // The notes of the rows that did not take what was typed, by row id.
  const std::map<std::string, std::string>& Notes() const { return notes; }

  void mark() { dirty = true; }
  // A whole-number row bound to field: what was typed and not taken as typed (not a number,
  // past a bound, a fraction) is noted under it until a value typed there is taken.
  zelk::ui::FormItem numberRow(std::string id, std::string label, std::string desc, double shown,
                               int64_t* field, double lo, double hi, double step,
                               std::function<void()> changed);
  void previewAppearance();
  void fillLanguageServers();
  static int64_t selectIndex(const std::vector<zelk::ui::SelectOption>& options,
                             const std::string& value);
  static zelk::ui::ViewPtr wrapped(const zelk::theme::Theme& th, std::string text);
  static std::vector<zelk::ui::SelectOption> zelkThemeOptions();

  // The chosen category's content.
  zelk::ui::ViewPtr form(zelk::ui::Ctx& ctx);
  zelk::ui::ViewPtr scriptingForm(const zelk::theme::Theme& th);
  zelk::ui::ViewPtr executorStatus(const zelk::theme::Theme& th);
  zelk::ui::ViewPtr trustedWorkspaces(const zelk::theme::Theme& th);
  void setTrust(const trust::Workspace& ws, bool trusted);
  zelk::ui::ViewPtr languageServersForm(const zelk::theme::Theme& th);
  zelk::ui::ViewPtr securityForm(const zelk::theme::Theme& th);
  void revealKey();
  void forgetKey();
  zelk::ui::ViewPtr proxyForm(const zelk::theme::Theme& th);

  int category = catGeneral;
  domain::GlobalConfig draft;
  bool dirty = false;
  bool pathWarn = false;
  std::shared_ptr<langsrv::Service> lang;
  scriptsrv::Service* scripts = nullptr;
  secretui::Deps secrets;
  TrustDeps trust;
  std::function<void(const std::string& id)> install;
  std::function<void(const domain::GlobalConfigSpec&)> onAppearance;
  prefs::Manager* prefs = nullptr;
  std::map<std::string, std::string> notes;

 private:
  Panel() = default;
  prefs::Manager& store() const;
};

// "5 Mar 2024" in local time.
std::string shortDate(base::Time t);

}  // namespace tavlen::settings
