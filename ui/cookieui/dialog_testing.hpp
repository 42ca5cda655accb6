/*
 * Puts a cookie store, two environments and the dialog on a headless driver, so that a test can
 * seed jars, show the dialog, click widgets by id and read back what was drawn, reported or
 * written to disk. The callbacks given to the store and the dialog point back at the fixture, so
 * it has to stay where it was built. Seeding goes straight to the store, past the dialog, and the
 * lookup helpers answer a widget that is not there with false or empty text.
 */
#pragma once

// Test code only: the cookie dialog over a real store in a temporary workspace with two
// environments, opened on the real dialog host in the headless harness.

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "internal/cookies/jar.hpp"
#include "internal/cookies/store.hpp"
#include "ui/cookieui/dialog.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/overlay/dialog.hpp"
#include "zelk/ui/table/table.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::cookieui::testing {

// Sets TZ for one test and restores it after.
class ScopedTZ {
 public:
  // TZ belongs to the whole process, so overlapping scopes must nest. The old value is copied
  // because setenv can invalidate the pointer getenv returned, and tzset makes the C library take
  // up the new zone.
  explicit ScopedTZ(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTZ() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // Empty means TZ was not set at all, which is restored by unsetting it; a TZ set to an empty
  // string is kept apart from that.
  std::optional<std::string> old_;
};

inline ui::container::EnvironmentPtr env(const std::string& id, const std::string& name) {
  auto e = std::make_shared<domain::Environment>();
  e->MetaData.ID = id;
  e->MetaData.Name = name;
  return e;
}

inline domain::Cookie cookie(std::string name, std::string value, std::string domain,
                             bool hostOnly = false) {
  domain::Cookie c;
  c.Name = std::move(name);
  c.Value = std::move(value);
  c.Domain = std::move(domain);
  c.HostOnly = hostOnly;
  c.Path = "/";
  c.Enabled = true;
  return c;
}

struct CookieUI {
  explicit CookieUI(zelk::shape::TextEngine* text = nullptr, float w = 1200, float h = 800)
      : ws(std::move(*base::TempDir::Make("cookieui"))),
        store(cookies::NewStore([this]() -> base::Result<std::string> { return ws.path(); })),
        d([](zelk::ui::Ctx&) -> zelk::ui::ViewPtr { return zelk::ui::Column(); }, w, h, text) {
    envs = {env("env-dev", "Dev"), env("env-prod", "Prod")};
    active = envs[0];
    Deps deps;
    deps.Store = store.get();
    // Both environment callbacks read the members when called, so a test can change envs or active
    // after construction.
    deps.Envs = [this] { return envs; };
    deps.ActiveEnv = [this] { return active; };
    deps.Error = [this](const base::Error& e) {
      errors.push_back(e.Message());
      // Records whether the dialog host was open at the moment of the error; the entry has the
      // same index as the message in errors.
      openAtError.push_back(host->Open());
    };
    deps.Toast = [this](const std::string& s) { toasts.push_back(s); };
    dlg = Dialog::New(std::move(deps));
    host = dynamic_cast<zelk::ui::dialogHost*>(d.Ctx().Dialogs());
    d.Frame();
  }

  std::shared_ptr<cookies::Jar> jar(const std::string& envID = "env-dev") {
    return store->For(envID).value();
  }
  // Adds the cookies to the jar and writes it.
  void seed(const std::vector<domain::Cookie>& cs, const std::string& envID = "env-dev") {
    auto j = jar(envID);
    // The ids pile up over calls: two cookies seeded for dev and then one for prod leave the prod
    // cookie at ids[2].
    for (const auto& c : cs) ids.push_back(j->Upsert(c).value().ID);
    (void)store->Save(envID);
  }
  void show() {
    dlg->Show(d.Ctx());
    d.Frame();
  }
  std::vector<std::string> rowNames() const {
    std::vector<std::string> out;
    for (const auto& r : dlg->table->Rows) out.push_back(r.cell("name"));
    return out;
  }
  // The editor scrolls when taller than the dialog: its buttons sit at the bottom.
  void scrollEditorDown() {
    auto st = d.State<zelk::ui::buttonState>(dlg->edit && !dlg->edit->isNew
                                                  ? "ck-save-" + dlg->edit->cookie.ID
                                                  : "ck-save-new");
    if (!st || !st->el) return;
    // The pointer goes to the save button's column but the panel's middle height, as the button
    // itself may lie outside the visible part and the wheel acts where the pointer is.
    d.Move(st->el->Frame.X, host->panel->Frame.Y + host->panel->Frame.H / 2);
    d.Wheel(-100);
  }
  bool clickButton(const std::string& id) {
    if (id.rfind("ck-save-", 0) == 0 || id.rfind("ck-delete-", 0) == 0) scrollEditorDown();
    // Looked up after the scroll, so that the click uses the place the button has now.
    auto st = d.State<zelk::ui::buttonState>(id);
    if (!st || !st->el) return false;
    const auto r = st->el->Frame;
    d.Click(r.X + r.W / 2, r.Y + r.H / 2);
    return true;
  }
  bool clickField(const std::string& id) {
    auto in = d.State<zelk::ui::TextInput>(id);
    if (!in || !in->host) return false;
    const auto r = in->host->Frame;
    // Aims 4 units inside the right edge: a field at X 100 with width 200 is clicked at 296.
    d.Click(r.X + r.W - 4, r.Y + r.H / 2);
    return true;
  }
  std::string fieldText(const std::string& id) const {
    auto in = d.State<zelk::ui::TextInput>(id);
    return in ? in->value() : "";
  }
  bool shows(const std::string& text) const {
    // Text may be drawn in several runs. "Save" and "all" are found both as "Saveall" and as "Save
    // all", so a phrase matches whether or not its runs carry their own spaces.
    std::string all, spaced;
    for (const auto& t : d.Texts()) {
      all += t.text;
      spaced += t.text + " ";
    }
    return all.find(text) != std::string::npos || spaced.find(text) != std::string::npos;
  }
  std::string jarFile(const std::string& envID = "env-dev") const {
    return base::ReadFile(ws.path() + "/.state/cookies/" + envID + ".json").value_or("");
  }

  base::TempDir ws;
  std::unique_ptr<cookies::Store> store;
  std::vector<ui::container::EnvironmentPtr> envs;
  ui::container::EnvironmentPtr active;
  zelk::uitest::Driver d;
  // Declared after the store and the driver, so it is destroyed before them; the dialog holds a
  // plain pointer to the store.
  std::unique_ptr<Dialog> dlg;
  zelk::ui::dialogHost* host = nullptr;
  std::vector<std::string> errors;
  std::vector<bool> openAtError;
  std::vector<std::string> toasts;
  std::vector<std::string> ids;
};

}  // namespace tavlen::cookieui::testing
