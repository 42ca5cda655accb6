/*
 * Tests the cookies tab at two levels: the text helpers directly, and the tab itself drawn by a
 * test driver. The host struct ties a CookiesState to the driver; a test changes the state, calls
 * Repaint, and then looks at both the table rows and the drawn texts. Repaint matters because Set
 * by itself changes the stored rows, not what was last drawn.
 */
#include "ui/container/cookies_tab.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui::container {
namespace {

namespace zui = zelk::ui;
using namespace std::chrono_literals;

TEST(CookiesTab, ExpiryTexts) {
  // A fixed moment, passed in as now, keeps the results free of the real clock.
  const base::Time now = base::CivilTime(2026, 3, 1, 12, 0, 0);
  struct tc {
    std::optional<base::Duration> left;  // none: a session cookie
    std::string want;
  };
  // Several cases sit close to the unit limits: 59min + 59s is 3599 seconds, one short of an hour,
  // and 729 days is one short of the change to years. Zero left counts as expired, and no value as
  // a session cookie.
  const std::vector<tc> cases = {
      {90s, "in 1m"},       {45s, "in 45s"},         {59min + 59s, "in 59m"},
      {36h, "in 36h"},      {47h + 59min, "in 47h"}, {3 * 24h, "in 3d"},
      {61 * 24h, "in 2mo"}, {729 * 24h, "in 24mo"},  {800 * 24h, "in 2y"},
      {-1s, "Expired"},     {0s, "Expired"},         {std::nullopt, "Session"},
  };
  for (const auto& c : cases) {
    domain::Cookie ck;
    if (c.left) ck.Expires = now + *c.left;
    EXPECT_EQ(CookieExpiry(now, ck), c.want);
  }
}

TEST(CookiesTab, FlagWords) {
  struct tc {
    bool enabled, secure, httpOnly;
    std::string sameSite, want;
  };
  const std::vector<tc> cases = {
      {false, true, false, "Strict", "Disabled Secure Strict"},
      {true, false, false, "", ""},
      {true, true, true, "Lax", "Secure HttpOnly Lax"},
      {false, false, false, "", "Disabled"},
  };
  for (const auto& c : cases) {
    domain::Cookie ck;
    ck.Enabled = c.enabled;
    ck.Secure = c.secure;
    ck.HttpOnly = c.httpOnly;
    ck.SameSite = c.sameSite;
    EXPECT_EQ(CookieFlags(ck), c.want);
  }
}

cookies::HttpCookie httpCookie(std::string name, std::string value) {
  cookies::HttpCookie c;
  c.Name = std::move(name);
  c.Value = std::move(value);
  return c;
}

TEST(CookiesTab, RawTextOfReceivedAndSentCookies) {
  egress::Response resp;
  EXPECT_EQ(rawCookies(resp), "");
  auto sid = httpCookie("sid", "1");
  sid.Path = "/";
  sid.HttpOnly = true;
  resp.Cookies = {sid};
  EXPECT_EQ(rawCookies(resp), "Set-Cookie: sid=1; Path=/; HttpOnly\n");
  // The value with a space comes out in quotes, the plain one without.
  resp.SentCookies = {httpCookie("a", "x y"), httpCookie("b", "2")};
  EXPECT_EQ(rawCookies(resp),
            "Set-Cookie: sid=1; Path=/; HttpOnly\n"
            "\n"
            "# Sent from cookie jar\n"
            "Cookie: a=\"x y\"; b=2\n");
  resp.Cookies.clear();
  EXPECT_EQ(rawCookies(resp), "# Sent from cookie jar\nCookie: a=\"x y\"; b=2\n");
  // The received text wins over the cookies read from it.
  resp.Cookies = {sid};
  resp.SetCookieHeaders = {"sid=1; path=/; HttpOnly; Priority=High"};
  EXPECT_EQ(rawCookies(resp),
            "Set-Cookie: sid=1; path=/; HttpOnly; Priority=High\n"
            "\n"
            "# Sent from cookie jar\n"
            "Cookie: a=\"x y\"; b=2\n");
}

// Draws CookiesView through a driver of 1000 by 700. The driver and the toast callback capture
// this, so a host must stay where it was made. d is declared last and so destroyed first, before
// the state its draw function uses.
struct host {
  std::vector<std::string> toasts;
  Deps deps;
  CookiesState st;
  bool raw = false;
  std::unique_ptr<zelk::uitest::Driver> d;
  host() {
    deps.Report.Toast = [this](const std::string& m) { toasts.push_back(m); };
    d = std::make_unique<zelk::uitest::Driver>(
        [this](zui::Ctx& ctx) {
          // deps, st and raw are read anew at each draw, so a test can change them and call
          // Repaint.
          return CookiesView("ck", *zelk::theme::Current(), ctx, st, raw, deps);
        },
        1000, 700);
    // The first frame runs ensure, which makes the tables, and sets the clipboard function the row
    // actions need.
    d->Frame();
  }
};

TEST(CookiesTab, TablesFromEventsOrFromTheResponse) {
  host h;
  EXPECT_NE(h.d->FindText("No response yet"), nullptr);

  // Without events: rows from the response's own cookies.
  egress::Response resp;
  auto gone = httpCookie("gone", "x");
  gone.MaxAge = -1;
  auto kept = httpCookie("kept", "y");
  // 3 * 24 * 3600 is 259200 seconds. Set takes the time once and measures against that same value,
  // so the result is exactly "in 3d" and does not depend on how fast the test runs.
  kept.MaxAge = 3 * 24 * 3600;
  kept.Secure = true;
  resp.Cookies = {gone, kept, httpCookie("sess", "z")};
  h.st.Set(&resp, h.deps);
  h.d->Repaint();
  ASSERT_EQ(h.st.received->Rows.size(), 3u);
  const auto& rows = h.st.received->Rows;
  EXPECT_EQ(rows[0].ID, "ck-0");
  EXPECT_EQ(rows[0].cell("expires"), "Expired");
  EXPECT_EQ(rows[1].cell("expires"), "in 3d") << "max-age counts from the moment of Set";
  EXPECT_EQ(rows[1].cell("note"), "Secure");
  EXPECT_EQ(rows[2].cell("expires"), "Session");
  EXPECT_FALSE(h.st.hasJar);
  EXPECT_NE(h.d->FindText("Received (3)"), nullptr);
  EXPECT_EQ(h.d->FindText("Sent from jar (0)"), nullptr) << "no jar information: no sent part";

  // With events: the jar's outcome and a rejection's reason.
  cookies::Event ok;
  ok.Cookie.Name = "sid";
  ok.Cookie.Value = "1";
  ok.Cookie.Enabled = true;
  ok.Cookie.HttpOnly = true;
  ok.Outcome = "new";
  cookies::Event rejected;
  rejected.Cookie.Name = "bad";
  rejected.Cookie.Secure = true;
  rejected.Outcome = "rejected";
  rejected.Reason = "Secure cookie over http";
  // resp still holds its three own cookies, but events take their place, which is why two rows
  // follow.
  resp.CookieEvents = {ok, rejected};
  h.st.Set(&resp, h.deps);
  h.d->Repaint();
  ASSERT_EQ(h.st.received->Rows.size(), 2u);
  EXPECT_EQ(h.st.received->Rows[0].ID, "ev-0");
  EXPECT_EQ(h.st.received->Rows[0].cell("status"), "new");
  EXPECT_EQ(h.st.received->Rows[0].cell("note"), "HttpOnly");
  EXPECT_EQ(h.st.received->Rows[1].cell("note"), "Secure cookie over http");
  // The events alone set hasJar; nothing was sent, so the sent part appears with a count of 0.
  EXPECT_TRUE(h.st.hasJar);
  EXPECT_NE(h.d->FindText("Sent from jar (0)"), nullptr);
  EXPECT_NE(h.d->FindText("No cookies from the jar matched this request."), nullptr);

  // Copy value of a row, then without a clipboard.
  h.st.received->Actions[0].OnClick("ev-0");
  EXPECT_EQ(h.d->Clipboard().text, "1");
  EXPECT_EQ(h.toasts, std::vector<std::string>{"Copied"});
  h.d->RemoveClipboard();
  // ev-1 is an existing row, so it is the missing clipboard that stops the copy; the toast count
  // stays at 1.
  h.st.received->Actions[0].OnClick("ev-1");
  h.st.copy("text", h.deps);
  EXPECT_EQ(h.toasts.size(), 1u);

  // Raw shows the header text; no response empties everything.
  h.raw = true;
  h.d->Repaint();
  EXPECT_EQ(h.st.raw->Bytes(), rawCookies(resp));
  h.st.Set(nullptr, h.deps);
  EXPECT_FALSE(h.st.have);
  EXPECT_TRUE(h.st.received->Rows.empty());
  EXPECT_EQ(h.st.raw->Bytes(), "");
  h.st.Close();
}

// Names and values from the jar or a script may hold controls and bidi characters: each cell is
// drawn escaped, while Copy value copies the value's own bytes.
TEST(CookiesTab, CellsShowEscapedAndCopyTakesTheBytes) {
  host h;
  egress::Response resp;
  cookies::Event ev;
  ev.Cookie.Name = "sid\u202e1";
  ev.Cookie.Value = "a\x1b[2Jb";
  ev.Cookie.Domain = "x\u200dy.test";
  ev.Cookie.Enabled = true;
  ev.Outcome = "new";
  resp.CookieEvents = {ev};
  resp.SentCookies = {httpCookie("log\u200din", "v\nw")};
  h.st.Set(&resp, h.deps);
  h.d->Repaint();
  for (const std::string shown : {"sid\\u202e1", "a\\x1b[2Jb", "log\\u200din", "v\\nw"}) {
    EXPECT_NE(h.d->FindText(shown), nullptr) << shown;
  }
  // The narrow column cuts the domain short.
  EXPECT_EQ(h.st.received->Rows[0].cell("domain"), "x\\u200dy.test");
  // Looks through all drawn texts, not just the cells named above, for a raw character that
  // slipped past the escaping.
  for (const auto& t : h.d->Texts()) {
    for (const std::string raw : {"\u202e", "\u200d", "\x1b", "\n"}) {
      EXPECT_EQ(t.text.find(raw), std::string::npos) << t.text;
    }
  }
  h.st.received->Actions[0].OnClick("ev-0");
  EXPECT_EQ(h.d->Clipboard().text, "a\x1b[2Jb");
  h.st.sent->Actions[0].OnClick("sent-0");
  EXPECT_EQ(h.d->Clipboard().text, "v\nw");
  h.st.Close();
}

TEST(CookiesTab, ManageButtonOnlyWithTheCallback) {
  host h;
  EXPECT_EQ(h.d->FindText("Manage cookies"), nullptr);
  int opened = 0;
  // deps is changed after the first frame, so this also shows that the button follows the callback
  // from one draw to the next.
  h.deps.ManageCookies = [&] { opened++; };
  h.d->Repaint();
  const auto* b = h.d->FindText("Manage cookies");
  ASSERT_NE(b, nullptr);
  h.d->Click(b->x + 5, b->top + 5);
  EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace tavlen::ui::container
