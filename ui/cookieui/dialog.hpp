#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "internal/domain/cookie.hpp"
#include "ui/container/container.hpp"
#include "zelk/ui/core/view.hpp"

namespace tavlen::cookies {
class Jar;
class Store;
}  // namespace tavlen::cookies
namespace zelk::input {
class Clipboard;
}
namespace zelk::theme {
struct Theme;
}
namespace zelk::ui {
class Ctx;
class Table;
}  // namespace zelk::ui

// The "Cookies" dialog: the jar of one environment of the workspace as a table with filters and
// a side editor. Every change goes to the jar's file at once. The jar is shared with the sends;
// the dialog sees their changes through its version, compared at every layout. UI thread only.
namespace tavlen::cookieui {

struct Deps {
  cookies::Store* Store = nullptr;  // null: the program keeps no jars
  std::function<std::vector<ui::container::EnvironmentPtr>()> Envs;
  std::function<ui::container::EnvironmentPtr()> ActiveEnv;
  std::function<void(const base::Error&)> Error;
  std::function<void(const std::string&)> Toast;
};

// The confirmation waiting above the table.
enum clearKind : int { clearNone = 0, clearAll = 1, clearDomain = 2 };

// A cookie open in the editor.
struct draft {
  domain::Cookie cookie;
  bool isNew = false;
  std::string expires;  // as typed
  std::string err;      // shown under the form
  // The text selectCookie wrote: while expires still equals it, the cookie keeps its own expiry
  // (the text shows minutes, the cookie may hold seconds).
  std::string loadedExpires;
  // The cookie as selectCookie read it: a field whose escaped text is left as it showed it keeps
  // the cookie's own text.
  domain::Cookie loaded;
};

class Dialog {
 public:
  static std::unique_ptr<Dialog> New(Deps deps);

  // Binds to the active environment and opens the dialog on the window's dialog host.
  void Show(zelk::ui::Ctx& ctx);
  // The dialog's body.
  zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx);

  // Fetches the jar of envID; a failure is returned, and leaves no jar.
  std::optional<base::Error> load();
  void refresh();
  // Writes the jar of envID; a failure goes to Error.
  bool save();
  std::optional<domain::Cookie> find(const std::string& id) const;
  void selectCookie(const std::string& id);
  void add();
  void copyValue(const std::string& id);
  void deleteCookie(const std::string& id);
  void commitEdit();
  void clear(clearKind kind);
  void clearNow(const std::function<void(cookies::Jar&)>& op);
  zelk::ui::ViewPtr toolbar(const zelk::theme::Theme& th);
  zelk::ui::ViewPtr confirmRow(const zelk::theme::Theme& th);
  zelk::ui::ViewPtr editor(const zelk::theme::Theme& th);
  zelk::ui::ViewPtr field(const zelk::theme::Theme& th, std::string label,
                          zelk::ui::ViewPtr input);
  std::vector<domain::Cookie> all() const;
  void changeEnv(const std::string& id);
  void report(const std::optional<base::Error>& err) const;

  Deps deps;
  std::string envID;
  std::shared_ptr<cookies::Jar> jar;
  uint64_t version = 0;
  std::shared_ptr<zelk::ui::Table> table;
  std::string query;
  std::string domain;
  std::optional<draft> edit;
  clearKind confirm = clearNone;
  std::function<zelk::input::Clipboard*()> clip;
  // Counted at each refresh: the jar's cookies, and per domain in byte order.
  int64_t total = 0;
  std::map<std::string, int64_t> perDomain;

 private:
  explicit Dialog(Deps deps);
};

// An expiry as typed: empty or "session" is a session cookie (none); else RFC 3339 with a zone,
// or "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD" in local time.
base::Result<std::optional<base::Time>> parseExpiry(std::string_view text);
// "2006-01-02 15:04" in local time.
std::string localMinutes(base::Time t);
// The domain with a leading "." unless the cookie is host-only.
std::string displayDomain(const domain::Cookie& c);

}  // namespace tavlen::cookieui
