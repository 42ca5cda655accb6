/*
 * Turns a response's cookies into two tables and a raw header text, and draws them. Set does the
 * work once per response: it builds escaped rows, with expiry and flags already worded, and
 * refills the raw editor. CookiesView then draws from that stored state, so a repaint does not
 * read the response again. Both begin with ensure, which makes the tables on first use, so either
 * may come first. Copying goes through the shared clip function, which CookiesView points at the
 * current clipboard.
 */
#include "ui/container/cookies_tab.hpp"

#include <chrono>
#include <utility>
#include <vector>

#include "base/format.hpp"
#include "base/printable.hpp"
#include "internal/cookies/http_cookie.hpp"
#include "ui/container/response_view.hpp"
#include "ui/container/title_row.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/input/clipboard.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace tavlen::ui::container {

namespace zui = zelk::ui;
using namespace std::chrono_literals;

namespace {

zui::TableColumn column(std::string id, std::string label, float width, bool sortable) {
  zui::TableColumn c;
  c.ID = std::move(id);
  c.Label = std::move(label);
  c.Width = width;
  c.Sortable = sortable;
  return c;
}

zui::TableColumn actionColumn() {
  zui::TableColumn c = column("act", "", 40, false);
  c.Kind = zui::ColumnActions;
  c.Locked = true;
  return c;
}

// The row's value as received, for Copy value: the shown cells are escaped. No column shows it.
constexpr const char* kValueBytes = "value-bytes";

// The one row action of both tables: copy the row's value.
zui::TableAction copyValueAction(std::weak_ptr<zui::Table> table,
                                 std::shared_ptr<std::function<zelk::input::Clipboard*()>> clip,
                                 const Deps& deps) {
  zui::TableAction a;
  a.Icon = zelk::icons::Copy;
  a.Tooltip = "Copy value";
  // The table owns this action, so it is held weakly: a shared pointer would make a cycle and keep
  // the table alive. clip is shared with the state, so a click uses the clipboard function set by
  // the latest CookiesView, while deps is a copy from when ensure ran.
  a.OnClick = [table, clip, deps](const std::string& rowID) {
    auto t = table.lock();
    if (!t) return;
    // The row is looked up by id at click time, as Set may have replaced the rows since the action
    // was made.
    for (const auto& row : t->Rows) {
      if (row.ID != rowID) continue;
      zelk::input::Clipboard* c = clip && *clip ? (*clip)() : nullptr;
      if (c == nullptr) return;
      c->Set(row.cell(kValueBytes));
      deps.Toast("Copied");
      return;
    }
  };
  return a;
}

// A row of cells as shown (escaped: names, values and domains come from the server or the jar),
// keeping the value's own bytes for Copy value.
zui::TableRow row(std::string id, const std::vector<std::pair<std::string, std::string>>& cells) {
  zui::TableRow r;
  r.ID = std::move(id);
  for (const auto& [k, v] : cells) {
    r.cells()[k] = base::Printable(v);
    // The cell written above is for display and may differ from the received value: a line feed is
    // shown as a backslash and an n. The unescaped bytes go under a key of their own.
    if (k == "value") r.cells()[kValueBytes] = v;
  }
  return r;
}

}  // namespace

void CookiesState::ensure(const Deps& deps) {
  if (received) return;
  // clip must exist before the actions below capture it; CookiesView later assigns through the
  // same pointer.
  if (!clip) clip = std::make_shared<std::function<zelk::input::Clipboard*()>>();
  received =
      zui::NewTable({column("status", "Status", 80, true), column("name", "Name", 140, true),
                     column("value", "Value", 0, false), column("domain", "Domain", 140, true),
                     column("path", "Path", 70, false), column("expires", "Expires", 110, false),
                     column("note", "Flags / reason", 0, false), actionColumn()},
                    {});
  sent = zui::NewTable(
      {column("name", "Name", 180, false), column("value", "Value", 0, false), actionColumn()}, {});
  // Set after the tables are made, because each action needs a pointer to its own table.
  received->Actions = {copyValueAction(received, clip, deps)};
  sent->Actions = {copyValueAction(sent, clip, deps)};
  for (auto* t : {&received, &sent}) {
    (*t)->Editable = false;
    (*t)->CollapseEmpty = true;
  }
  received->MinHeight = 120;
  sent->MinHeight = 80;
  raw = NewResponseEditor(std::string_view(), zelk::highlight::NewNoop());
}

void CookiesState::Set(const egress::Response* resp, const Deps& deps) {
  ensure(deps);
  if (resp == nullptr) {
    // Both flags are reset as well as the rows, so the view goes back to its "No response yet"
    // state with no jar part.
    have = false;
    hasJar = false;
    received->SetRows({});
    sent->SetRows({});
    raw = ReplaceEditor(raw, "", zelk::highlight::NewNoop());
    return;
  }
  have = true;
  // Without jar information the view leaves out the sent part altogether instead of claiming that
  // nothing matched.
  hasJar = !resp->CookieEvents.empty() || !resp->SentCookies.empty();
  // One reading of the clock serves all received rows. The expiry words are fixed here and do not
  // count down while the tab stays open.
  const base::Time now = base::Now();
  std::vector<zui::TableRow> rows;
  if (!resp->CookieEvents.empty()) {
    for (size_t i = 0; i < resp->CookieEvents.size(); ++i) {
      const auto& ev = resp->CookieEvents[i];
      const auto& c = ev.Cookie;
      // The index makes the id unique, since names can repeat. A reason, when the event has one,
      // takes the place of the flags in the note.
      rows.push_back(row("ev-" + std::to_string(i),
                         {{"status", ev.Outcome},
                          {"name", c.Name},
                          {"value", c.Value},
                          {"domain", c.Domain},
                          {"path", c.Path},
                          {"expires", CookieExpiry(now, c)},
                          {"note", ev.Reason.empty() ? CookieFlags(c) : ev.Reason}}));
    }
  } else {
    for (size_t i = 0; i < resp->Cookies.size(); ++i) {
      const auto& hc = resp->Cookies[i];
      domain::Cookie c;
      c.Name = hc.Name;
      c.Value = hc.Value;
      c.Domain = hc.Domain;
      c.Path = hc.Path;
      c.Secure = hc.Secure;
      c.HttpOnly = hc.HttpOnly;
      // CookieFlags writes "Disabled" for a cookie that is not enabled, which would say nothing
      // useful here, as these rows come from the response and not from a jar.
      c.Enabled = true;
      // Max-Age outranks Expires, and zero falls back to Expires. Negative becomes a past time,
      // because an empty Expires would read as "Session"; 259200 becomes now plus three days and
      // reads "in 3d".
      if (hc.MaxAge < 0) {
        c.Expires = base::Time(1s);  // already past
      } else if (hc.MaxAge > 0) {
        c.Expires = base::AddSaturating(now, std::chrono::seconds(hc.MaxAge));
      } else {
        c.Expires = hc.Expires;
      }
      rows.push_back(row("ck-" + std::to_string(i), {{"status", ""},
                                                     {"name", hc.Name},
                                                     {"value", hc.Value},
                                                     {"domain", hc.Domain},
                                                     {"path", hc.Path},
                                                     {"expires", CookieExpiry(now, c)},
                                                     {"note", CookieFlags(c)}}));
    }
  }
  received->SetRows(std::move(rows));
  std::vector<zui::TableRow> sentRows;
  for (size_t i = 0; i < resp->SentCookies.size(); ++i) {
    const auto& c = resp->SentCookies[i];
    sentRows.push_back(row("sent-" + std::to_string(i), {{"name", c.Name}, {"value", c.Value}}));
  }
  sent->SetRows(std::move(sentRows));
  raw = ReplaceEditor(raw, rawCookies(*resp), zelk::highlight::NewNoop());
}

void CookiesState::Close() {
  if (raw) raw->Close();
}

void CookiesState::copy(const std::string& text, const Deps& deps) const {
  zelk::input::Clipboard* c = clip && *clip ? (*clip)() : nullptr;
  if (c == nullptr) return;
  c->Set(text);
  deps.Toast("Copied");
}

zui::ViewPtr CookiesView(const std::string& id, const zelk::theme::Theme& th, zui::Ctx& ctx,
                         CookiesState& state, bool raw, const Deps& deps) {
  state.ensure(deps);
  // The function keeps a pointer to this call's ctx, so it has to be replaced at each call.
  zui::Ctx* c = &ctx;
  *state.clip = [c] { return c->Clipboard(); };
  // Comes before the have check, so with no response the raw form is an empty editor, not the
  // empty state.
  if (raw) return ResponseEditorMenu(state.raw, ctx, "cookies.txt", deps);
  zui::ViewPtr manage;
  if (deps.ManageCookies) {
    manage = zui::Button(id + "-manage", "Manage cookies")
                 ->Subtle()
                 ->IconStart(zelk::icons::Cookie)
                 ->OnClick(deps.ManageCookies);
  } else {
    // Takes the button's place in the header row below; the empty state tests the callback again
    // and adds nothing.
    manage = zui::Spacer();
  }
  if (!state.have) {
    // The empty state's parts, whose icon gives way to its words in a short pane.
    const auto centre = zelk::layout::Justify::Center;
    const float iconH = 2 * th.Metrics.IconSizeMD;
    auto icon =
        zui::Row(zui::Icon(zelk::icons::Cookie, iconH, th.ForegroundMuted))->Justify(centre);
    auto detail = zui::Paragraph("Cookies the server sets show up here after you send the request.")
                      ->TextAlign(zelk::layout::Align::Center)
                      ->Style(zui::Spec{}.TextColor(zui::TokenForegroundMuted));
    std::vector<zui::ViewPtr> parts{zui::Row(zui::Subtitle("No response yet"))->Justify(centre),
                                    detail};
    if (deps.ManageCookies) parts.push_back(zui::Row(manage)->Justify(centre));
    auto words = zui::Column(std::move(parts))->Gap(th.Spacing.M)->PaddingXY(th.Spacing.XXL, 0);
    return PictureAboveWords(id + "-empty", icon, iconH, iconH, words, th.Spacing.M, centre);
  }
  const auto caption = th.Typography.Caption.Size;
  std::vector<zui::ViewPtr> kids;
  kids.push_back(zui::Row(zui::Strong(base::Sprintf("Received (%d)", state.received->Rows.size())),
                          zui::Spacer(), manage)
                     ->Align(zelk::layout::Align::Center));
  if (!state.received->Rows.empty()) {
    kids.push_back(zui::ViewOf(state.received)->Grow(1));
  } else {
    kids.push_back(MutedParagraph("The server did not set any cookies.")->Size(caption));
  }
  // hasJar can be true with no sent rows, when there are events but no cookie was sent; then the
  // heading shows 0 and the sentence below explains it.
  if (state.hasJar) {
    kids.push_back(zui::Strong(base::Sprintf("Sent from jar (%d)", state.sent->Rows.size()))
                       ->MarginTop(th.Spacing.S));
    if (!state.sent->Rows.empty()) {
      kids.push_back(zui::ViewOf(state.sent)->Grow(0));
    } else {
      kids.push_back(
          MutedParagraph("No cookies from the jar matched this request.")->Size(caption));
    }
  }
  // In a pane too short for both tables the view scrolls rather than squeezing its rows.
  return zui::Scroll(id + "-scroll", zui::Column(std::move(kids))->Gap(th.Spacing.XS)->Grow(1))
      ->Grow(1);
}

std::string shortDuration(base::Duration d) {
  const int64_t s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  constexpr int64_t kMinute = 60, kHour = 3600, kDay = 86400;
  // The limits of 48 hours, 60 days and 730 days keep the finer unit longer: 36 hours stays "36h",
  // not "1d". Months count 30 days and years 365, so 61 days give 61 / 30 = 2, "2mo". Less than a
  // second gives "0s".
  if (s < kMinute) return std::to_string(s) + "s";
  if (s < kHour) return std::to_string(s / kMinute) + "m";
  if (s < 48 * kHour) return std::to_string(s / kHour) + "h";
  if (s < 60 * kDay) return std::to_string(s / kDay) + "d";
  if (s < 730 * kDay) return std::to_string(s / (30 * kDay)) + "mo";
  return std::to_string(s / (365 * kDay)) + "y";
}

std::string CookieExpiry(base::Time now, const domain::Cookie& c) {
  if (!c.Expires) return "Session";
  // Strictly later, so a cookie that ends exactly now is expired and shortDuration gets no
  // negative span from here.
  if (*c.Expires > now) return "in " + shortDuration(*c.Expires - now);
  return "Expired";
}

std::string CookieFlags(const domain::Cookie& c) {
  std::vector<std::string> words;
  if (!c.Enabled) words.push_back("Disabled");
  if (c.Secure) words.push_back("Secure");
  if (c.HttpOnly) words.push_back("HttpOnly");
  if (!c.SameSite.empty()) words.push_back(c.SameSite);
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += " ";
    out += w;
  }
  return out;
}

std::string rawCookies(const egress::Response& resp) {
  std::string out;
  // The header as received; a response kept from before the text was recorded has only the
  // cookies read from it.
  if (!resp.SetCookieHeaders.empty()) {
    for (const auto& line : resp.SetCookieHeaders) out += "Set-Cookie: " + line + "\n";
  } else {
    for (const auto& c : resp.Cookies) out += "Set-Cookie: " + cookies::FormatSetCookie(c) + "\n";
  }
  if (!resp.SentCookies.empty()) {
    // The blank line divides the two parts and is left out when there is nothing above it.
    if (!out.empty()) out += "\n";
    out += "# Sent from cookie jar\nCookie: ";
    for (size_t i = 0; i < resp.SentCookies.size(); ++i) {
      if (i > 0) out += "; ";
      out += cookies::FormatCookiePair(resp.SentCookies[i]);
    }
    out += "\n";
  }
  return out;
}

}  // namespace tavlen::ui::container
