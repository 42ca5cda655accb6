/*
 * Shows the cookies of one environment's jar in a dialog where they can be filtered, added,
 * edited, copied and deleted. Show resets the view state and loads the jar; refresh then rebuilds
 * the table rows and the counts per domain from the jar and the filters, and Layout builds the
 * view from that state each time it runs. Edits go to a draft copy and reach the jar only through
 * commitEdit. Methods that change the jar call save to write the store and then refresh, because
 * the rows are copies. Expiry texts are read and printed in local time unless the text carries a
 * zone.
 */
#include "ui/cookieui/dialog.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <utility>

#include "base/format.hpp"
#include "base/printable.hpp"
#include "base/strings.hpp"
#include "base/unicode.hpp"
#include "internal/cookies/jar.hpp"
#include "internal/cookies/store.hpp"
#include "ui/container/cookies_tab.hpp"
#include "ui/container/title_row.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/input/clipboard.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/panes/scroll_view.hpp"
#include "zelk/ui/table/table.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/ui/widgets/menu_button.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"
#include "zelk/ui/widgets/toggles.hpp"

namespace tavlen::cookieui {

namespace zui = zelk::ui;
namespace icons = zelk::icons;

namespace {

// Reads exactly n digits at pos.
bool digits(std::string_view s, size_t& pos, size_t n, int& out) {
  // pos and out are written only on success, so a caller may try another length from the same
  // place, as hourDigits does.
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; i++) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += n;
  out = v;
  return true;
}

// One or two digits.
bool hourDigits(std::string_view s, size_t& pos, int& out) {
  // Two digits are tried first. For "7:05" that fails on the colon and leaves pos where it was, so
  // the single digit is read next.
  if (digits(s, pos, 2, out)) return true;
  return digits(s, pos, 1, out);
}

// 2000 and 2024 are leap years, 1900 is not.
bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(int year, int month) {
  // The month must already be within 1 to 12, since it indexes the table. The table holds 28 for
  // February, and the leap day is added by the return below.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

// The local wall-clock time as an instant (the zone's rules through mktime).
std::optional<base::Time> localTime(int year, int month, int day, int hour, int minute, int second,
                                    int64_t nanos) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so January 2006 is stored as 106 and 0.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving applies on that date. A fixed 0
  // would put summer times an hour off in zones that use it.
  tm.tm_isdst = -1;
  // -1 is both mktime's failure value and the valid instant one second before the epoch. errno,
  // cleared first, tells the two apart.
  errno = 0;
  const std::time_t secs = std::mktime(&tm);
  if (secs == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
  return base::Time(std::chrono::seconds(secs)) + std::chrono::nanoseconds(nanos);
}

base::Error badExpiry() {
  return base::Error(base::Sprintf("expires must look like %s, or be empty for a session cookie",
                                   "2006-01-02 15:04"));
}

// hasSeconds tells "10:00" from "10:00:00", which otherwise give the same numbers; parseExpiry
// needs the difference for the form with a T.
struct clockParts {
  int hour = 0, minute = 0, second = 0;
  int64_t nanos = 0;
  bool hasSeconds = false;
};

// H[H]:MM[:SS[.fraction]] from pos.
bool readClock(std::string_view s, size_t& pos, clockParts& c) {
  if (!hourDigits(s, pos, c.hour) || pos >= s.size() || s[pos] != ':') return false;
  pos++;
  if (!digits(s, pos, 2, c.minute)) return false;
  if (pos < s.size() && s[pos] == ':') {
    pos++;
    if (!digits(s, pos, 2, c.second)) return false;
    c.hasSeconds = true;
    if (pos < s.size() && s[pos] == '.') {
      pos++;
      const size_t from = pos;
      // The first digit after the point is worth 100000000 ns, so ".25" gives 200000000 + 50000000
      // = 250000000. After nine digits scale reaches 0, and further digits are read but add
      // nothing.
      int64_t scale = 100000000;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        c.nanos += (s[pos] - '0') * scale;
        scale /= 10;
        pos++;
      }
      // A point with no digit after it is refused.
      if (pos == from) return false;
    }
  }
  // The ranges are checked once the whole clock has been read, and a second of 60 is refused. Text
  // may remain after pos; the callers decide what may follow.
  return c.hour <= 23 && c.minute <= 59 && c.second <= 59;
}

constexpr float kEditorWidth = 320;
// Beside the editor a narrow dialog shares the shortfall between the two: the table from what
// its columns ask (130 + 60 + 80 + 64 fixed, three shared columns), the editor down to its least.
constexpr float kTableAsk = 622, kEditorLeast = 260;
// The toolbar's selects at their own widths where the dialog has room; a narrow dialog shrinks
// them towards these least widths (their labels elide) so the buttons at the row's end stay in it.
constexpr float kEnvSelectWidth = 180, kEnvSelectLeast = 120;
constexpr float kDomainSelectWidth = 220, kDomainSelectLeast = 140;

// A width of 0 leaves the column to share the room that the fixed ones do not take; New passes it
// for value, domain and flags.
zui::TableColumn column(std::string id, std::string label, float width, bool sortable) {
  zui::TableColumn c;
  c.ID = std::move(id);
  c.Label = std::move(label);
  c.Width = width;
  c.Sortable = sortable;
  return c;
}

zui::MenuItem item(std::string label, std::function<void()> f, bool disabled = false) {
  zui::MenuItem m;
  m.Label = std::move(label);
  m.OnSelect = std::move(f);
  m.Disabled = disabled;
  return m;
}

}  // namespace

// Success without a time inside means a session cookie; an error means that the text could not be
// read. Accepted are a date alone, taken as local midnight, a date and a clock after a space, in
// local time, and the form with a T, which needs seconds and a zone.
base::Result<std::optional<base::Time>> parseExpiry(std::string_view text) {
  const std::string_view s = base::TrimSpace(text);
  if (s.empty() || base::ToLowerASCII(s) == "session") return std::optional<base::Time>();
  size_t pos = 0;
  int year = 0, month = 0, day = 0;
  // The order within the chain matters: each check of pos against the size stands before the
  // s[pos++] that reads there, so a short text ends the parse instead of reading past the end.
  if (!digits(s, pos, 4, year) || pos >= s.size() || s[pos++] != '-' || !digits(s, pos, 2, month) ||
      pos >= s.size() || s[pos++] != '-' || !digits(s, pos, 2, day)) {
    return base::Fail(badExpiry());
  }
  // The month is tested before daysIn uses it as an index. 2023-02-29 is refused here; mktime
  // would quietly turn it into 1 March.
  if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month)) {
    return base::Fail(badExpiry());
  }
  if (pos == s.size()) {
    auto t = localTime(year, month, day, 0, 0, 0, 0);
    if (!t) return base::Fail(badExpiry());
    return std::optional<base::Time>(*t);
  }
  // There is at least one more character, because a text that ends after the date has returned
  // above.
  const char sep = s[pos++];
  clockParts c;
  if (sep == 'T') {
    // With a zone, and seconds required.
    if (!readClock(s, pos, c) || !c.hasSeconds || pos >= s.size()) return base::Fail(badExpiry());
    int64_t offset = 0;
    if (s[pos] == 'Z') {
      pos++;
    } else if (s[pos] == '+' || s[pos] == '-') {
      const int sign = s[pos] == '-' ? -1 : 1;
      pos++;
      int oh = 0, om = 0;
      if (!digits(s, pos, 2, oh) || pos >= s.size() || s[pos++] != ':' || !digits(s, pos, 2, om) ||
          oh > 23 || om > 59) {
        return base::Fail(badExpiry());
      }
      // The offset says how far the written time is ahead of UTC, so it is subtracted below:
      // 10:00:00+02:00 has the offset 7200 and means 08:00 UTC.
      offset = sign * (oh * 3600 + om * 60);
    } else {
      return base::Fail(badExpiry());
    }
    if (pos != s.size()) return base::Fail(badExpiry());
    const base::Time t = base::CivilTime(year, month, day, c.hour, c.minute, c.second, c.nanos) -
                         std::chrono::seconds(offset);
    return std::optional<base::Time>(t);
  }
  // Seconds are optional in this form, so a text written by localMinutes can be read back.
  if (sep != ' ' || !readClock(s, pos, c) || pos != s.size()) return base::Fail(badExpiry());
  auto t = localTime(year, month, day, c.hour, c.minute, c.second, c.nanos);
  if (!t) return base::Fail(badExpiry());
  return std::optional<base::Time>(*t);
}

std::string localMinutes(base::Time t) {
  // floor goes towards the past for times before 1970 as well, where a plain cast would round half
  // a second before the epoch up to 0. Seconds are left out of the text, so reading it back does
  // not always give the same instant.
  const std::time_t secs = static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
  std::tm tm{};
  // localtime_r fills this function's own tm and not a shared buffer. It returns null when the
  // time cannot be represented, and the text is then empty.
  if (::localtime_r(&secs, &tm) == nullptr) return "";
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

// The leading dot marks a cookie that is not bound to one host. It is for display only: filters
// and counts use c.Domain without it.
std::string displayDomain(const domain::Cookie& c) {
  return c.HostOnly ? c.Domain : "." + c.Domain;
}

Dialog::Dialog(Deps d) : deps(std::move(d)) {}

std::unique_ptr<Dialog> Dialog::New(Deps deps) {
  std::unique_ptr<Dialog> dlg(new Dialog(std::move(deps)));
  // The callbacks below keep this raw pointer. It stays valid for the dialog's whole life, since
  // moving the unique_ptr does not move the object it owns.
  Dialog* self = dlg.get();
  std::vector<zui::TableColumn> cols(7);
  cols[0] = column("name", "Name", 130, true);
  cols[1] = column("value", "Value", 0, false);
  cols[2] = column("domain", "Domain", 0, true);
  cols[3] = column("path", "Path", 60, true);
  cols[4] = column("expires", "Expires", 80, false);
  cols[5] = column("flags", "Flags", 0, false);
  cols[6] = column("act", "", 64, false);
  cols[6].Kind = zui::ColumnActions;
  cols[6].Locked = true;
  std::vector<zui::TableAction> acts(2);
  acts[0].Icon = icons::Copy;
  acts[0].Tooltip = "Copy value";
  acts[0].OnClick = [self](const std::string& id) { self->copyValue(id); };
  acts[1].Icon = icons::Trash2;
  acts[1].Tooltip = "Delete";
  acts[1].OnClick = [self](const std::string& id) { self->deleteCookie(id); };
  dlg->table = zui::NewTable(std::move(cols), std::move(acts));
  // Cells are not edited in place; a click on a row opens the editor through selectCookie.
  dlg->table->Editable = false;
  dlg->table->Selectable = true;
  dlg->table->MinHeight = 120;
  dlg->table->OnRowClick = [self](const std::string& id) { self->selectCookie(id); };
  return dlg;
}

// Does nothing without an error or without a callback, so the result of load can be passed on
// unchecked.
void Dialog::report(const std::optional<base::Error>& err) const {
  if (err && deps.Error) deps.Error(*err);
}

// Each opening starts from the active environment with no filter, draft or pending confirmation.
// These are reset before load, because the refresh inside it already uses them.
void Dialog::Show(zui::Ctx& ctx) {
  ui::container::EnvironmentPtr active = deps.ActiveEnv ? deps.ActiveEnv() : nullptr;
  // An empty ID stands for no environment, the same value the toolbar's first option carries.
  envID = active ? active->MetaData.ID : "";
  query.clear();
  domain.clear();
  edit.reset();
  confirm = clearNone;
  const std::optional<base::Error> err = load();
  if (zui::DialogHost* host = ctx.Dialogs()) {
    zui::DialogOpts o;
    o.Title = "Cookies";
    o.Width = 1000;
    o.Height = 640;
    // The body callback keeps this, so the Dialog object has to outlive the dialog shown by the
    // host.
    o.Body = [this](zui::Ctx& c) { return Layout(c); };
    o.Actions.push_back({"Close", true, false, false, nullptr});
    host->Show(std::move(o));
  }
  // Reported after opening, so the message takes the dialog's place and stays on screen.
  report(err);
}

// The old jar is let go first and refresh runs even when loading fails, so after an error the
// table is empty and does not go on showing the previous environment's cookies. Having no store is
// not an error here; Layout shows a message for it.
std::optional<base::Error> Dialog::load() {
  jar.reset();
  if (!deps.Store) return std::nullopt;
  auto got = deps.Store->For(envID);
  if (!got) {
    refresh();
    return got.error();
  }
  jar = std::move(*got);
  refresh();
  return std::nullopt;
}

std::vector<domain::Cookie> Dialog::all() const {
  // A missing jar reads as an empty one, which spares refresh and find a check of their own.
  if (!jar) return {};
  return jar->All();
}

void Dialog::refresh() {
  const base::Time now = base::Now();
  const std::string needle = base::unicode::FoldString(base::TrimSpace(query));
  // The version is read before the cookies. A change between the two reads then leaves an older
  // number here and Layout refreshes once more; in the other order that change could go unnoticed.
  if (jar) version = jar->Version();
  const std::vector<domain::Cookie> cookies = all();
  // total and perDomain are counted before the filters apply, so the domain list stays complete
  // while one domain is picked, and Layout can tell an empty jar from a filter without matches.
  total = static_cast<int64_t>(cookies.size());
  perDomain.clear();
  std::vector<zui::TableRow> rows;
  rows.reserve(cookies.size());
  for (const domain::Cookie& c : cookies) {
    perDomain[c.Domain]++;
    if (!domain.empty() && c.Domain != domain) continue;
    // Case is folded on both sides, and a cookie stays when its name, value or domain contains the
    // needle. The path is not searched.
    if (!needle.empty() && base::unicode::FoldString(c.Name).find(needle) == std::string::npos &&
        base::unicode::FoldString(c.Value).find(needle) == std::string::npos &&
        base::unicode::FoldString(c.Domain).find(needle) == std::string::npos) {
      continue;
    }
    zui::TableRow row;
    row.ID = c.ID;
    zui::TableCells& cells = row.cells();
    // Escaped as shown; Copy value reads the jar's own bytes.
    cells["name"] = base::Printable(c.Name);
    cells["value"] = base::Printable(c.Value);
    cells["domain"] = base::Printable(displayDomain(c));
    cells["path"] = base::Printable(c.Path);
    cells["expires"] = ui::container::CookieExpiry(now, c);
    cells["flags"] = ui::container::CookieFlags(c);
    // A draft that has not been stored yet marks no row.
    row.Selected = edit && !edit->isNew && edit->cookie.ID == c.ID;
    rows.push_back(std::move(row));
  }
  table->SetRows(std::move(rows));
}

// True also covers having no store to write to. On false the error has already been reported, so
// callers need not report it again.
bool Dialog::save() {
  if (!deps.Store) return true;
  auto st = deps.Store->Save(envID);
  if (!st) {
    report(st.error());
    return false;
  }
  return true;
}

std::optional<domain::Cookie> Dialog::find(const std::string& id) const {
  // all() returns its own copy of the list, which the loop keeps alive, so the match can be moved
  // out without touching the jar.
  for (domain::Cookie& c : all()) {
    if (c.ID == id) return std::move(c);
  }
  return std::nullopt;
}

// Opens a stored cookie in the editor and replaces any draft there, unsaved edits included. An ID
// no longer in the jar leaves everything as it is. The table's rows are not rebuilt here;
// commitEdit calls refresh afterwards for that.
void Dialog::selectCookie(const std::string& id) {
  auto c = find(id);
  if (!c) return;
  draft d;
  d.cookie = std::move(*c);
  d.expires = d.cookie.Expires ? localMinutes(*d.cookie.Expires) : "";
  // The two loaded copies stay as they were on opening: commitEdit uses this one to see whether
  // the expiry text was touched, and the editor's text fields use the other to get back the
  // original bytes.
  d.loadedExpires = d.expires;
  d.loaded = d.cookie;
  edit = std::move(d);
  confirm = clearNone;
}

void Dialog::add() {
  draft d;
  d.isNew = true;
  // The new cookie takes over the picked domain, which is empty when all domains are shown.
  d.cookie.Domain = domain;
  d.cookie.Path = "/";
  d.cookie.Enabled = true;
  d.cookie.Source = std::string(domain::kCookieSourceManual);
  edit = std::move(d);
  confirm = clearNone;
  // With a new draft in place no row counts as selected, so the rebuild removes the mark from the
  // cookie edited before.
  refresh();
}

void Dialog::copyValue(const std::string& id) {
  auto c = find(id);
  // clip is set by Layout, so there is nothing to copy to before the first layout.
  if (!c || !clip) return;
  zelk::input::Clipboard* cb = clip();
  if (!cb) return;
  cb->Set(c->Value);
  if (deps.Toast) deps.Toast("Copied");
}

void Dialog::deleteCookie(const std::string& id) {
  if (!jar) return;
  jar->Delete({id});
  // A draft of the deleted cookie has to go too, or its Save button would put the cookie back
  // through Upsert.
  if (edit && edit->cookie.ID == id) edit.reset();
  // The result is not needed: the jar in memory has changed either way, the table has to follow
  // it, and save reports its own error.
  save();
  refresh();
}

// Parses the expiry, stores the draft in the jar, writes the store and opens the stored cookie
// again. A failure in the first two steps leaves the draft open with a message, so the user can
// correct it.
void Dialog::commitEdit() {
  if (!edit || !jar) return;
  // A text selectCookie wrote shows only minutes: keep the cookie's own expiry then.
  const bool untouched = !edit->isNew && edit->expires == edit->loadedExpires;
  if (!untouched) {
    auto parsed = parseExpiry(edit->expires);
    if (!parsed) {
      edit->err = parsed.error().Message();
      return;
    }
    // An empty text or "session" parses to no time, which makes this a session cookie.
    edit->cookie.Expires = *parsed;
  }
  auto stored = jar->Upsert(edit->cookie);
  if (!stored) {
    edit->err = stored.error().Message();
    return;
  }
  // The cookie is in the jar either way; only a written file is worth "saved".
  const bool written = save();
  // Opening the cookie by the ID that Upsert returned turns a new draft into an edit of a stored
  // cookie. It comes before refresh so that the rebuilt rows mark this cookie as selected.
  selectCookie(stored->ID);
  refresh();
  if (written && deps.Toast) deps.Toast("Cookie saved");
}

void Dialog::clear(clearKind kind) {
  if (!jar) return;
  if (kind == clearAll) {
    jar->ClearAll();
  } else if (kind == clearDomain) {
    // The domain is read first and reset after. Left in place, the filter would name a domain
    // without cookies, and the table would show no matches even though others remain.
    jar->ClearDomain(domain);
    domain.clear();
  }
  confirm = clearNone;
  edit.reset();
  save();
  refresh();
}

// Runs a clearing that asks for no confirmation. op may remove the cookie being edited, so its
// draft is dropped when the jar no longer has it; a draft of a new cookie stays.
void Dialog::clearNow(const std::function<void(cookies::Jar&)>& op) {
  if (!jar) return;
  op(*jar);
  if (edit && !edit->isNew && !find(edit->cookie.ID)) edit.reset();
  save();
  refresh();
}

// The domain filter, the draft and the confirmation belong to the old jar and are reset before
// load refreshes the table. The search text is kept and applies to the new jar as well.
void Dialog::changeEnv(const std::string& id) {
  envID = id;
  domain.clear();
  edit.reset();
  confirm = clearNone;
  report(load());
}

zui::ViewPtr Dialog::Layout(zui::Ctx& ctx) {
  const zelk::theme::Theme& th = *ctx.Theme();
  zui::Ctx* c = &ctx;
  // Set again on each layout, because it holds a pointer to this ctx. copyValue calls it later,
  // from a click, and so relies on that ctx still being there.
  clip = [c] { return c->Clipboard(); };
  if (!deps.Store) {
    return zui::EmptyState("Cookies are not available", "This build does not keep a cookie jar.")
        ->EmptyIcon(icons::Cookie);
  }
  // Picks up changes to the jar that did not come through this dialog's own methods. refresh
  // stores the new version, so an unchanged jar costs just the comparison.
  if (jar && jar->Version() != version) refresh();
  zui::ViewPtr area;
  if (total == 0) {
    area =
        zui::EmptyState("No cookies in this jar",
                        "Cookies the servers set are stored here per environment. You can "
                        "also add one yourself.")
            ->EmptyIcon(icons::Cookie)
            ->Action(
                zui::Button("ck-empty-add", "Add cookie")->IconStart(icons::Plus)->OnClick([this] {
                  add();
                }));
  } else if (table->Rows.empty()) {
    area = zui::EmptyState("No matches", "No cookie matches the filter.");
  } else {
    area = zui::ViewOf(table);
  }
  // The table may grow as well as shrink, so it fills the dialog when alone and gives up room when
  // the editor stands beside it.
  std::vector<zui::ViewPtr> main{zui::Column(area)->Width(kTableAsk)->Grow(1)->Shrink(1)};
  if (edit) main.push_back(editor(th));
  std::vector<zui::ViewPtr> parts{toolbar(th)};
  if (confirm != clearNone) parts.push_back(confirmRow(th));
  parts.push_back(
      zui::Row(std::move(main))->Gap(th.Spacing.M)->Align(zelk::layout::Align::Stretch)->Grow(1));
  parts.push_back(ui::container::MutedParagraph(
                      "Cookies are saved in the workspace's .state folder, which git ignores.")
                      ->Size(th.Typography.Caption.Size)
                      ->Shrink(0));
  return zui::Column(std::move(parts))
      ->Gap(th.Spacing.S)
      ->PaddingTop(th.Spacing.XS)
      ->PaddingBottom(th.Spacing.XS)
      ->PaddingLeft(th.Spacing.M)
      ->PaddingRight(th.Spacing.M)
      ->Grow(1);
}

zui::ViewPtr Dialog::toolbar(const zelk::theme::Theme& th) {
  std::vector<zui::SelectOption> envs{{"No Environment", ""}};
  // Index 0 is "No Environment" and stays selected when envID matches none of the listed
  // environments.
  int64_t envIdx = 0;
  if (deps.Envs) {
    for (const ui::container::EnvironmentPtr& e : deps.Envs()) {
      if (!e) continue;
      // The size before the push is the index the entry is about to get.
      if (e->MetaData.ID == envID) envIdx = static_cast<int64_t>(envs.size());
      envs.push_back({base::Printable(e->MetaData.Name), e->MetaData.ID});
    }
  }
  std::vector<zui::SelectOption> domains{{base::Sprintf("All domains (%d)", total), ""}};
  int64_t domainIdx = 0;
  for (const auto& [d, n] : perDomain) {
    if (d == domain) domainIdx = static_cast<int64_t>(domains.size());
    // The label is escaped for display, while the value keeps the domain as stored, because
    // refresh compares it with c.Domain exactly.
    domains.push_back({base::Sprintf("%s (%d)", base::Printable(d), n), d});
  }
  std::vector<zui::MenuItem> items;
  // Expired and session cookies are cleared at once. The entries for a domain and for all cookies
  // only set confirm, and the deletion then waits for the button in confirmRow.
  items.push_back(
      item("Expired cookies", [this] { clearNow([](cookies::Jar& j) { j.ClearExpired(); }); }));
  items.push_back(
      item("Session cookies", [this] { clearNow([](cookies::Jar& j) { j.ClearSession(); }); }));
  if (!domain.empty()) {
    items.push_back(
        item("All cookies of " + base::Printable(domain) + "…", [this] { confirm = clearDomain; }));
  }
  zui::MenuItem sep;
  sep.Separator = true;
  items.push_back(sep);
  items.push_back(item(
      "All cookies…", [this] { confirm = clearAll; }, total == 0));
  zui::NodePtr clearBtn = zui::MenuButton("Clear", std::move(items));
  clearBtn->id = "ck-clear";
  return zui::Row(zui::Select("ck-env", std::move(envs))
                      ->Selected(envIdx)
                      ->Width(kEnvSelectWidth)
                      ->MinWidth(kEnvSelectLeast)
                      ->Shrink(1)
                      ->OnSelectItem([this](int64_t, const std::string& v) { changeEnv(v); }),
                  zui::Select("ck-domain", std::move(domains))
                      ->Selected(domainIdx)
                      ->Width(kDomainSelectWidth)
                      ->MinWidth(kDomainSelectLeast)
                      ->Shrink(1)
                      ->OnSelectItem([this](int64_t, const std::string& v) {
                        domain = v;
                        // A pending question may be about the domain picked before, so picking
                        // another one withdraws it.
                        confirm = clearNone;
                        refresh();
                      }),
                  zui::TextField("ck-search", query)
                      ->IconStart(icons::Search)
                      ->Placeholder("Filter by name, value or domain")
                      ->Grow(1)
                      ->OnChange([this](const std::string& v) {
                        query = v;
                        refresh();
                      }),
                  clearBtn,
                  zui::Button("ck-add", "Add")->IconStart(icons::Plus)->OnClick([this] { add(); }))
      ->Gap(th.Spacing.S)
      ->Align(zelk::layout::Align::Center)
      ->Shrink(0);
}

zui::ViewPtr Dialog::confirmRow(const zelk::theme::Theme& th) {
  std::string msg;
  if (confirm == clearAll) {
    msg = base::Sprintf("Delete all %d cookies in this jar? This cannot be undone.", total);
  } else {
    const auto it = perDomain.find(domain);
    // refresh leaves no entry for a domain without cookies, so a missing one counts as 0.
    const int64_t n = it == perDomain.end() ? 0 : it->second;
    msg = base::Sprintf("Delete %d cookies of %s? This cannot be undone.", n,
                        base::Printable(domain));
  }
  // The handler gets its own copy, so Delete carries out the question this row was built for, even
  // if confirm has changed by then.
  const clearKind kind = confirm;
  return zui::Row(
             zui::Icon(icons::TriangleAlert, th.Metrics.IconSizeMD, th.Warning),
             zui::Paragraph(std::move(msg))->Grow(1),
             zui::Button("ck-confirm-cancel", "Cancel")->OnClick([this] { confirm = clearNone; }),
             zui::Button("ck-confirm-delete", "Delete")->Primary()->OnClick([this, kind] {
               clear(kind);
             }))
      ->Gap(th.Spacing.S)
      ->Align(zelk::layout::Align::Center)
      ->Padding(th.Spacing.S)
      ->Background(zui::TokenChromeMuted)
      ->Radius(th.Radius.Medium)
      ->Border(zui::TokenWarning, th.Stroke.Thin)
      ->Shrink(0);
}

zui::ViewPtr Dialog::field(const zelk::theme::Theme& th, std::string label, zui::ViewPtr input) {
  return zui::Column(zui::Caption(std::move(label)), std::move(input))->Gap(th.Spacing.XXS);
}

zui::ViewPtr Dialog::editor(const zelk::theme::Theme& th) {
  // edit must be set; Layout calls this only when it is.
  draft& d = *edit;
  // The key makes the ids of the controls differ from cookie to cookie, so state held under an id
  // is not carried over to the next cookie opened. Drafts of new cookies share the key "new".
  const std::string key = d.isNew ? "new" : d.cookie.ID;
  // This captures key by reference and may be used only while this function runs. The handlers
  // below run later and do not capture it.
  auto id = [&key](std::string_view word) { return "ck-" + std::string(word) + "-" + key; };
  // Text edits write at once and clear the message; checkboxes leave it.
  auto text = [this, &th, &id](std::string_view word, std::string label, const std::string& value,
                               std::string placeholder,
                               std::function<void(draft&, const std::string&)> set) {
    return field(th, std::move(label),
                 zui::TextField(id(word), value)
                     ->Placeholder(std::move(placeholder))
                     ->OnChange([this, set = std::move(set)](const std::string& v) {
                       // The handler runs after this layout, when the draft may be closed or
                       // replaced, so it looks at edit again and does not hold on to d.
                       if (!edit) return;
                       set(*edit, v);
                       edit->err.clear();
                     }));
  };
  // A text of the cookie's own, shown escaped (it may come from a server or a script): the
  // escaped form of what the field holds, or of what the jar held, stands for that text.
  auto own = [this, &th, &id](std::string_view word, std::string label, std::string placeholder,
                              std::string domain::Cookie::*part) {
    return field(th, std::move(label),
                 zui::TextField(id(word), base::Printable(edit->cookie.*part))
                     ->Placeholder(std::move(placeholder))
                     ->OnChange([this, part](const std::string& v) {
                       if (!edit) return;
                       std::string typed = v;
                       // Suppose a value holds a character that is shown as an escape. Typing a
                       // letter after it and deleting that letter brings back the escaped text,
                       // which matches the loaded value's escaped form, so the original bytes
                       // return and the escape is not saved as plain characters.
                       if (v == base::Printable(edit->cookie.*part)) {
                         typed = edit->cookie.*part;
                       } else if (v == base::Printable(edit->loaded.*part)) {
                         typed = edit->loaded.*part;
                       }
                       edit->cookie.*part = std::move(typed);
                       edit->err.clear();
                     }));
  };
  auto check = [this, &id](std::string_view word, std::string label, bool on,
                           bool domain::Cookie::*flag) {
    return zui::Checkbox(id(word), std::move(label))->Check(on)->OnToggle([this, flag](bool v) {
      if (edit) edit->cookie.*flag = v;
    });
  };
  std::vector<zui::SelectOption> same{
      {"Not set", ""}, {"Lax", "Lax"}, {"Strict", "Strict"}, {"None", "None"}};
  // A stored SameSite value outside this list shows as "Not set", but the draft keeps it until the
  // user picks an option.
  int64_t sameIdx = 0;
  for (size_t i = 0; i < same.size(); i++) {
    if (same[i].Value == d.cookie.SameSite) sameIdx = static_cast<int64_t>(i);
  }
  std::vector<zui::ViewPtr> rows;
  rows.push_back(zui::Row(zui::Strong(d.isNew ? "New cookie" : "Edit cookie")->Grow(1),
                          zui::IconButton(id("close"), icons::X)->Tooltip("Close")->OnClick([this] {
                            // Closing discards the draft with its unsaved edits, and refresh then
                            // removes the mark from its row.
                            edit.reset();
                            refresh();
                          }))
                     ->Align(zelk::layout::Align::Center));
  rows.push_back(own("name", "Name", "session_id", &domain::Cookie::Name));
  rows.push_back(own("value", "Value", "", &domain::Cookie::Value));
  rows.push_back(own("domain", "Domain", "api.example.com", &domain::Cookie::Domain));
  rows.push_back(own("path", "Path", "/", &domain::Cookie::Path));
  // The draft keeps this as plain text while the user types; it is parsed only on Save, so a
  // half-typed date raises no error.
  rows.push_back(text("expires", "Expires", d.expires, "Empty for a session cookie",
                      [](draft& e, const std::string& v) { e.expires = v; }));
  rows.push_back(field(th, "SameSite",
                       zui::Select(id("samesite"), std::move(same))
                           ->Selected(sameIdx)
                           ->OnSelectItem([this](int64_t, const std::string& v) {
                             if (!edit) return;
                             edit->cookie.SameSite = v;
                             edit->err.clear();
                           })));
  rows.push_back(
      zui::Row(
          zui::Column(check("enabled", "Enabled", d.cookie.Enabled, &domain::Cookie::Enabled),
                      check("secure", "Secure", d.cookie.Secure, &domain::Cookie::Secure))
              ->Gap(th.Spacing.S)
              ->Grow(1),
          zui::Column(check("hostonly", "Host only", d.cookie.HostOnly, &domain::Cookie::HostOnly),
                      check("httponly", "HttpOnly", d.cookie.HttpOnly, &domain::Cookie::HttpOnly))
              ->Gap(th.Spacing.S)
              ->Grow(1))
          ->MarginTop(th.Spacing.XS));
  if (!d.isNew) {
    rows.push_back(ui::container::MutedParagraph(
                       base::Sprintf("Source: %s · created %s", base::Printable(d.cookie.Source),
                                     d.cookie.Created ? localMinutes(*d.cookie.Created) : ""))
                       ->Size(th.Typography.Caption.Size));
  }
  if (!d.err.empty()) {
    rows.push_back(zui::Paragraph(d.err)->Style(zui::Spec{}.TextColor(zui::TokenError)));
  }
  rows.push_back(zui::Spacer());
  std::vector<zui::ViewPtr> buttons;
  if (!d.isNew) {
    // The ID is copied into the handler, because d refers to a draft that may be gone when the
    // button is clicked.
    const std::string cid = d.cookie.ID;
    buttons.push_back(zui::Button(id("delete"), "Delete")
                          ->Subtle()
                          ->IconStart(icons::Trash2)
                          ->OnClick([this, cid] { deleteCookie(cid); }));
  }
  buttons.push_back(zui::Spacer());
  buttons.push_back(zui::Button(id("save"), "Save")->Primary()->OnClick([this] { commitEdit(); }));
  rows.push_back(
      zui::Row(std::move(buttons))->Gap(th.Spacing.S)->Align(zelk::layout::Align::Center));
  // The rows and the buttons scroll together, so Save can still be reached in a short dialog. The
  // panel is 320 wide and gives way down to 260 where room is scarce.
  return zui::Column(
             zui::Scroll("ck-editor-scroll",
                         zui::Column(std::move(rows))->Gap(th.Spacing.S)->Padding(th.Spacing.M))
                 ->Grow(1))
      ->Width(kEditorWidth)
      ->MinWidth(kEditorLeast)
      ->Shrink(1)
      ->Background(zui::TokenChromeMuted)
      ->Radius(th.Radius.Medium)
      ->Border(zui::TokenBorder, th.Stroke.Thin);
}

}  // namespace tavlen::cookieui
