/*
 * Checks the cookie dialog: reading typed expiries, filtering and escaping rows, confirming a
 * clear, editing and storing a cookie, and getting by without a jar or after a failed save.
 * CookieUI holds the dialog with its host, workspace, toasts and errors; a test seeds a jar, opens
 * the dialog with show, then drives the widgets or sets the dialog's fields and calls its methods
 * directly. A filter set directly reaches the rows through refresh, and the drawn texts through
 * Repaint. Results are read back from the rows, the drawn texts, the jar and the jar's file.
 */
#include "ui/cookieui/dialog.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/url.hpp"
#include "internal/cookies/recorder.hpp"
#include "internal/egress/http_client.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/cookieui/dialog_testing.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/widgets/menu_button.hpp"
#include "zelk/ui/widgets/toggles.hpp"

namespace tavlen::cookieui {
namespace {

using testing::cookie;
using testing::CookieUI;
using testing::ScopedTZ;

// Wanted instants are given in UTC, so they do not move with the zone a test sets.
base::Time utc(int y, int mo, int d, int h, int mi, int s, int64_t ns = 0) {
  return base::CivilTime(y, mo, d, h, mi, s, ns);
}

TEST(CookieDialogExpiry, ParsesTheFormsInTheirZones) {
  struct Case {
    const char* tz;
    std::string text;
    std::optional<base::Time> want;  // none: a session cookie
    bool fails = false;
  };
  // Kolkata is 5:30 ahead of UTC, so its midnight of 5 March is 18:30 UTC on the 4th. A zone in
  // the text wins over the local one: 10:00:00.25 at -01:30 is 11:30 UTC with 250000000 ns.
  const std::vector<Case> cases = {
      {"UTC", "", std::nullopt},
      {"UTC", "   ", std::nullopt},
      {"UTC", "SESSION", std::nullopt},
      {"UTC", " Session ", std::nullopt},
      {"UTC", "2024-03-05", utc(2024, 3, 5, 0, 0, 0)},
      {"Asia/Kolkata", "2024-03-05", utc(2024, 3, 4, 18, 30, 0)},
      {"Asia/Kolkata", "2024-03-05 10:00", utc(2024, 3, 5, 4, 30, 0)},
      {"UTC", "2024-03-05T10:00:00+02:00", utc(2024, 3, 5, 8, 0, 0)},
      {"Asia/Kolkata", "2024-03-05T10:00:00Z", utc(2024, 3, 5, 10, 0, 0)},
      {"UTC", "2024-03-05T10:00:00.25-01:30", utc(2024, 3, 5, 11, 30, 0, 250000000)},
      {"UTC", "2024-03-05 7:05:09.5", utc(2024, 3, 5, 7, 5, 9, 500000000)},
      {"UTC", " 2024-03-05 07:05 ", utc(2024, 3, 5, 7, 5, 0)},
      {"UTC", "2024-02-29", utc(2024, 2, 29, 0, 0, 0)},
      {"UTC", "2024-13-01", std::nullopt, true},
      {"UTC", "2023-02-29", std::nullopt, true},
      {"UTC", "2024-03-05T10:00:00", std::nullopt, true},  // RFC 3339 needs its zone
      {"UTC", "2024-03-05T10:00+02:00", std::nullopt, true},
      {"UTC", "2024-03-05 24:00", std::nullopt, true},
      {"UTC", "2024-03-05 10:60", std::nullopt, true},
      {"UTC", "2024-3-05", std::nullopt, true},
      {"UTC", "2024-03-05 10:00 +02:00", std::nullopt, true},
      {"UTC", "tomorrow", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.text);
    // Set before the parse, since the forms without a zone are read in local time.
    ScopedTZ tz(c.tz);
    auto got = parseExpiry(c.text);
    // want is none for a session cookie and for a failing text alike; fails tells the two apart.
    if (c.fails) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(),
                "expires must look like 2006-01-02 15:04, or be empty for a session cookie");
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    // *got is itself an optional, so this one comparison covers both a session cookie and a point
    // in time.
    EXPECT_EQ(*got, c.want);
  }
}

// The rows come as ab, sid, lang although sid is seeded first, so the names are compared in the
// dialog's order and not the jar's.
TEST(CookieDialogRows, FilterDomainsAndDomainText) {
  CookieUI ui;
  ui.seed({cookie("sid", "xxABCxx", "a.test", true), cookie("ab", "cde", "a.test"),
           cookie("lang", "en", "b.test")});
  ui.show();
  EXPECT_TRUE(ui.host->Open());
  EXPECT_EQ(ui.host->opts.Title, "Cookies");
  EXPECT_EQ(ui.host->opts.Width, 1000);
  EXPECT_EQ(ui.host->opts.Height, 640);
  EXPECT_TRUE(ui.shows("All domains (3)"));
  // Counted over the jar at refresh, whatever the filters hide.
  EXPECT_EQ(ui.dlg->perDomain.at("a.test"), 2);

  struct Case {
    std::string query;
    std::string domain;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"", "", {"ab", "sid", "lang"}},
      {"abc", "", {"sid"}},  // "ABC" in the value; never "ab" + "c" across name and value
      {"  ABC ", "", {"sid"}},
      {"b.t", "", {"lang"}},
      {"", "a.test", {"ab", "sid"}},
      {"en", "a.test", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + "|" + c.domain);
    ui.dlg->query = c.query;
    ui.dlg->domain = c.domain;
    // Setting query and domain alone leaves the old rows in place; refresh rebuilds them.
    ui.dlg->refresh();
    EXPECT_EQ(ui.rowNames(), c.names);
  }
  // The last case is still set: "en" matches only the cookie of b.test, so a.test has no rows,
  // while the picker goes on counting its 2 cookies.
  ui.d.Repaint();
  EXPECT_TRUE(ui.shows("No matches"));
  EXPECT_TRUE(ui.shows("a.test (2)"));
  // Host-only without the dot, a domain cookie with it.
  ui.dlg->query.clear();
  ui.dlg->refresh();
  for (const auto& r : ui.dlg->table->Rows) {
    // sid is the one seeded with true as the last argument, which makes it host-only.
    EXPECT_EQ(r.cell("domain"), r.cell("name") == "sid" ? "a.test" : ".a.test");
  }
}

// A jar's names, values, domains and paths may hold controls and bidi characters: the rows, the
// domain picker and the clear menu show them escaped; Copy value copies the value's own bytes.
TEST(CookieDialogRows, CellsShowEscapedAndCopyTakesTheBytes) {
  CookieUI ui;
  // The hex escape ends at "[", which is no hex digit, so the value holds the single byte 1b
  // followed by "[2Jb".
  domain::Cookie c = cookie("sid\u202e1", "a\x1b[2Jb", "x\u200dy.test", true);
  c.Path = "/p\u202eq";
  ui.seed({c});
  ui.show();
  // The filter takes the domain's own bytes; the escaped form is for display.
  ui.dlg->domain = "x\u200dy.test";
  ui.dlg->refresh();
  ui.d.Repaint();
  for (const std::string shown : {"sid\\u202e1", "a\\x1b[2Jb", "x\\u200dy.test (1)"}) {
    EXPECT_TRUE(ui.shows(shown)) << shown;
  }
  // The narrow column cuts the path short.
  ASSERT_EQ(ui.dlg->table->Rows.size(), 1u);
  // Read from the row's cell, which holds the whole escaped text however little of it is drawn.
  EXPECT_EQ(ui.dlg->table->Rows[0].cell("path"), "/p\\u202eq");
  // Looks through the drawn texts for a raw character that slipped past the escaping, in whichever
  // part of the dialog.
  for (const auto& t : ui.d.Texts()) {
    for (const std::string raw : {"\u202e", "\u200d", "\x1b"}) {
      EXPECT_EQ(t.text.find(raw), std::string::npos) << t.text;
    }
  }
  ui.dlg->copyValue(ui.dlg->table->Rows[0].ID);
  EXPECT_EQ(ui.d.Clipboard().text, "a\x1b[2Jb");
}

TEST(CookieDialogClear, DomainConfirmationAndWhatDropsIt) {
  CookieUI ui;
  ui.seed({cookie("sid", "1", "a.test"), cookie("ab", "2", "a.test"), cookie("x", "3", "b.test")});
  ui.show();
  ui.dlg->domain = "a.test";
  ui.dlg->refresh();
  // With a domain filter set, a new cookie starts out with that domain.
  ui.dlg->add();
  ASSERT_TRUE(ui.dlg->edit);
  EXPECT_EQ(ui.dlg->edit->cookie.Domain, "a.test");
  EXPECT_EQ(ui.dlg->edit->cookie.Source, "manual");

  // The domain's entry in the Clear menu asks first, counting that domain only.
  auto bar = std::dynamic_pointer_cast<zelk::ui::Node>(ui.dlg->toolbar(*zelk::theme::Current()));
  ASSERT_TRUE(bar);
  std::vector<zelk::ui::MenuItem> items;
  for (const auto& child : bar->children) {
    auto n = std::dynamic_pointer_cast<zelk::ui::Node>(child);
    // The menu is not opened: its entries are read from the data the dropdown node carries.
    if (n && n->id == "ck-clear") items = std::any_cast<zelk::ui::dropdownData>(n->extra).items;
  }
  // One more than without a domain filter, where the menu has four; the extra entry is the one for
  // a.test.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[2].Label, "All cookies of a.test…");
  EXPECT_FALSE(items[4].Disabled);
  // Selecting the entry just sets confirm. The cookies stay until the confirm button is clicked.
  items[2].OnSelect();
  EXPECT_EQ(ui.dlg->confirm, clearDomain);
  ui.d.Repaint();
  EXPECT_TRUE(ui.shows("Delete 2 cookies of a.test? This cannot be undone."));
  ASSERT_TRUE(ui.clickButton("ck-confirm-delete"));
  EXPECT_EQ(ui.dlg->confirm, clearNone);
  // The filter is dropped along with the domain's cookies; left on a.test it would hide x, the one
  // cookie that remains.
  EXPECT_EQ(ui.dlg->domain, "");
  EXPECT_EQ(ui.rowNames(), std::vector<std::string>{"x"});
  EXPECT_EQ(ui.jarFile().find("a.test"), std::string::npos);

  // A change of environment, add and opening a cookie each drop a pending confirmation.
  const std::vector<std::function<void()>> drops = {
      [&] { ui.dlg->changeEnv("env-prod"); },
      [&] { ui.dlg->add(); },
      [&] { ui.dlg->selectCookie(ui.ids[2]); },
  };
  for (size_t i = 0; i < drops.size(); i++) {
    SCOPED_TRACE(i);
    // Returns to env-dev on each round, since the first drop leaves the dialog on env-prod. It
    // comes before confirm is set because changeEnv would drop the confirmation again. ids[2] is
    // x, which outlived the clear above.
    ui.dlg->changeEnv("env-dev");
    ui.dlg->confirm = clearAll;
    drops[i]();
    EXPECT_EQ(ui.dlg->confirm, clearNone);
  }
}

TEST(CookieDialogClear, AllIsDisabledOnAnEmptyJarAndExpiredClosesTheEditor) {
  CookieUI ui;
  ui.show();
  EXPECT_TRUE(ui.shows("No cookies in this jar"));
  auto bar = std::dynamic_pointer_cast<zelk::ui::Node>(ui.dlg->toolbar(*zelk::theme::Current()));
  for (const auto& child : bar->children) {
    auto n = std::dynamic_pointer_cast<zelk::ui::Node>(child);
    if (!n || n->id != "ck-clear") continue;
    const auto& items = std::any_cast<zelk::ui::dropdownData>(n->extra).items;
    ASSERT_EQ(items.size(), 4u);
    // The last entry, which clears the whole jar, has nothing to do here; the first stays enabled
    // even on an empty jar.
    EXPECT_TRUE(items.back().Disabled);
    EXPECT_FALSE(items[0].Disabled);
  }
  // "Add cookie" in the empty state opens a new cookie.
  ASSERT_TRUE(ui.clickButton("ck-empty-add"));
  ASSERT_TRUE(ui.dlg->edit);
  EXPECT_TRUE(ui.dlg->edit->isNew);

  auto old = cookie("old", "1", "a.test");
  old.Expires = base::Now() + std::chrono::hours(1);
  ui.seed({old, cookie("keep", "2", "a.test")});
  // Expire it behind the dialog's back, as time would.
  auto c = ui.jar()->All();
  for (auto& k : c) {
    if (k.Name == "old") k.Expires = base::Now() - std::chrono::seconds(1);
    ASSERT_TRUE(ui.jar()->Upsert(k));
  }
  ui.dlg->selectCookie(ui.ids[0]);
  ui.dlg->clearNow([](cookies::Jar& j) { j.ClearExpired(); });
  // The open cookie was among those cleared, so its editor goes too; otherwise a save could bring
  // the cookie back.
  EXPECT_FALSE(ui.dlg->edit);
  EXPECT_EQ(ui.rowNames(), std::vector<std::string>{"keep"});
  // An editor on a cookie that stays stays open.
  ui.dlg->selectCookie(ui.ids[1]);
  ui.dlg->clearNow([](cookies::Jar& j) { j.ClearExpired(); });
  EXPECT_TRUE(ui.dlg->edit);
}

TEST(CookieDialogEditor, MessageClearsOnTextEditsOnly) {
  CookieUI ui;
  ui.show();
  ui.dlg->add();
  ui.d.Repaint();
  // Nothing has been typed yet, so both the name and the domain are missing.
  ASSERT_TRUE(ui.clickButton("ck-save-new"));
  ASSERT_TRUE(ui.dlg->edit);
  EXPECT_EQ(ui.dlg->edit->err, "cookie needs a name and a domain");
  EXPECT_TRUE(ui.shows("cookie needs a name and a domain"));
  bool red = false;
  for (const auto& t : ui.d.Texts()) {
    // rfind from position 0 compared with 0 is a test for the prefix, so a text cut short still
    // counts.
    if (t.text.rfind("cookie needs", 0) == 0) red = t.colour == zelk::theme::Current()->Error;
  }
  EXPECT_TRUE(red);
  // A checkbox keeps the message, a text edit clears it.
  auto box = ui.d.State<zelk::ui::toggleState>("ck-secure-new");
  ASSERT_TRUE(box && box->el);
  // Four units in from the left edge at half height lands on the box itself.
  ui.d.Click(box->el->Frame.X + 4, box->el->Frame.Y + box->el->Frame.H / 2);
  EXPECT_TRUE(ui.dlg->edit->cookie.Secure);
  EXPECT_EQ(ui.dlg->edit->err, "cookie needs a name and a domain");
  ASSERT_TRUE(ui.clickField("ck-name-new"));
  ui.d.Type("s");
  EXPECT_EQ(ui.dlg->edit->err, "");
  // A bad expiry stores nothing.
  ui.dlg->edit->expires = "2024-13-01";
  // The name is "s" from the typing above; with a domain as well, the expiry is all that can stop
  // the save.
  ui.dlg->edit->cookie.Domain = "a.test";
  ui.dlg->commitEdit();
  EXPECT_EQ(ui.dlg->edit->err,
            "expires must look like 2006-01-02 15:04, or be empty for a session cookie");
  EXPECT_TRUE(ui.jar()->All().empty());
  EXPECT_TRUE(ui.toasts.empty());
}

TEST(CookieDialogEditor, UnchangedSaveKeepsTheSecondsAndTheFileIsPrivate) {
  ScopedTZ tz("Asia/Kolkata");
  CookieUI ui;
  auto c = cookie("sid", "abc", "a.test");
  // 03:04:05 UTC is 08:34:05 in Kolkata. The editor shows 08:34, so the 5 seconds can survive only
  // if the untouched text leaves the cookie's own expiry alone.
  c.Expires = utc(2030, 1, 2, 3, 4, 5);
  ui.seed({c});
  ui.show();
  ui.dlg->selectCookie(ui.ids[0]);
  ASSERT_TRUE(ui.dlg->edit);
  EXPECT_EQ(ui.dlg->edit->expires, "2030-01-02 08:34");
  ui.d.Repaint();
  EXPECT_TRUE(ui.shows("Source: manual · created "));
  // Saved with expires still equal to loadedExpires, the case in which the text is not parsed.
  ui.dlg->commitEdit();
  EXPECT_EQ(ui.toasts, std::vector<std::string>{"Cookie saved"});
  EXPECT_NE(ui.jarFile().find("2030-01-02T03:04:05Z"), std::string::npos) << ui.jarFile();
  struct stat st {};
  ASSERT_EQ(stat((ui.ws.path() + "/.state/cookies/env-dev.json").c_str(), &st), 0);
  // The mask strips the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A typed time is taken as typed, to the minute.
  ui.dlg->edit->expires = "2030-01-02 08:40";
  ui.dlg->commitEdit();
  EXPECT_NE(ui.jarFile().find("2030-01-02T03:10:00Z"), std::string::npos) << ui.jarFile();
}

// Kept as the jar's rule: a rename onto another cookie of the same domain and path replaces it.
// The editor's fields show the cookie's texts escaped; a text typed over and back, or saved as
// shown, keeps the cookie's own bytes: the jar keeps one cookie, under its name.
TEST(CookieDialogEditor, FieldsStartEscapedAndKeepTheBytes) {
  CookieUI ui;
  domain::Cookie c = cookie("sid\u202e1", "a\x1b[2Jb", "a.test");
  c.Source = "script\u202e";
  ui.seed({c});
  ui.show();
  ui.dlg->selectCookie(ui.ids[0]);
  ui.d.Repaint();
  // The editor's widget ids end in the cookie's id, or in "new" for a cookie not yet stored.
  const std::string key = "-" + ui.ids[0];
  EXPECT_EQ(ui.fieldText("ck-name" + key), "sid\\u202e1");
  EXPECT_EQ(ui.fieldText("ck-value" + key), "a\\x1b[2Jb");
  EXPECT_TRUE(ui.shows("Source: script\\u202e"));
  for (const auto& t : ui.d.Texts()) {
    for (const std::string raw : {"\u202e", "\x1b"}) {
      EXPECT_EQ(t.text.find(raw), std::string::npos) << t.text;
    }
  }
  ASSERT_TRUE(ui.clickField("ck-name" + key));
  ui.d.Key(zelk::input::Key::End);
  ui.d.Type("x");
  // The text now differs from what was shown, so it is taken literally, backslash included. After
  // Backspace it equals the shown text again and the name goes back to its own bytes.
  EXPECT_EQ(ui.dlg->edit->cookie.Name, "sid\\u202e1x");
  ui.d.Key(zelk::input::Key::Backspace);
  EXPECT_EQ(ui.dlg->edit->cookie.Name, "sid\u202e1");
  ASSERT_TRUE(ui.clickButton("ck-save" + key));
  const std::vector<domain::Cookie> all = ui.jar()->All();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].Name, "sid\u202e1");
  EXPECT_EQ(all[0].Value, "a\x1b[2Jb");
}

TEST(CookieDialogEditor, RenameOntoAnotherReplacesIt) {
  CookieUI ui;
  ui.seed({cookie("a", "1", "a.test"), cookie("b", "2", "a.test")});
  ui.show();
  ui.dlg->selectCookie(ui.ids[0]);
  ui.dlg->edit->cookie.Name = "b";
  ui.dlg->commitEdit();
  ASSERT_EQ(ui.jar()->All().size(), 1u);
  // The value is that of the renamed cookie: the edited one wins over the b that was there.
  EXPECT_EQ(ui.jar()->All()[0].Value, "1");
}

TEST(CookieDialogJar, NoEnvironmentAndNoStore) {
  CookieUI ui;
  // The empty id names the jar used when no environment is active.
  ui.seed({cookie("loose", "1", "a.test")}, "");
  ui.active = nullptr;
  ui.show();
  EXPECT_EQ(ui.dlg->envID, "");
  EXPECT_EQ(ui.rowNames(), std::vector<std::string>{"loose"});
  // The test engine's wide glyphs elide the select's label before its chevron.
  EXPECT_TRUE(ui.shows("No Environ"));

  CookieUI bare;
  Deps deps;
  // Store stays null and the other callbacks stay empty. Calling an empty std::function throws, so
  // opening has to manage without them; a report through Error fails the test.
  deps.Error = [&](const base::Error&) { FAIL(); };
  bare.dlg = Dialog::New(deps);
  bare.show();
  EXPECT_TRUE(bare.shows("Cookies are not available"));
  EXPECT_TRUE(bare.shows("This build does not keep a cookie jar."));
}

TEST(CookieDialogJar, UndecodableJarIsReportedAfterOpening) {
  CookieUI ui;
  std::filesystem::create_directories(ui.ws.path() + "/.state/cookies");
  // The text is not valid JSON, so fetching the jar fails while the dialog opens.
  ASSERT_TRUE(base::WriteFileAtomic(ui.ws.path() + "/.state/cookies/env-dev.json", "{nope", 0600));
  ui.show();
  ASSERT_EQ(ui.errors.size(), 1u);
  // openAtError holds whether the host was open when the error came in.
  EXPECT_TRUE(ui.openAtError[0]) << "the dialog opened before the report";
  EXPECT_FALSE(ui.dlg->jar);
  // Without a jar, storing does nothing.
  ui.dlg->add();
  ui.dlg->edit->cookie.Name = "x";
  ui.dlg->edit->cookie.Domain = "a.test";
  ui.dlg->commitEdit();
  EXPECT_TRUE(ui.toasts.empty());
}

TEST(CookieDialogJar, FailedSaveReportsAndDoesNotToast) {
  CookieUI ui;
  ui.seed({cookie("a", "1", "a.test")});
  ui.show();
  std::filesystem::remove_all(ui.ws.path() + "/.state");
  // A plain file now stands where the directory was, so the jar's file can no longer be written.
  // The dialog still holds the jar it fetched in show.
  ASSERT_TRUE(base::WriteFileAtomic(ui.ws.path() + "/.state", "a file", 0644));
  ui.dlg->selectCookie(ui.ids[0]);
  ui.dlg->edit->cookie.Value = "2";
  ui.dlg->commitEdit();
  EXPECT_EQ(ui.errors.size(), 1u);
  EXPECT_TRUE(ui.toasts.empty());
  // The cookie is in the dialog's jar all the same, and a later save writes it; the store itself
  // no longer opens a jar where .state is a file.
  ASSERT_TRUE(ui.dlg->jar);
  EXPECT_EQ(ui.dlg->jar->All()[0].Value, "2");
}

TEST(CookieDialogJar, CookiesASendSetsShowAtTheNextLayout) {
  auto port = testsupport::ServerPort("http_server", "http");
  if (!port) GTEST_SKIP() << "needs the http_server fixture";
  CookieUI ui;
  ui.show();
  EXPECT_TRUE(ui.shows("No cookies in this jar"));
  std::atomic<bool> done{false};
  std::jthread send([&] {
    egress::HTTPClient client;
    // The client stores what it receives through the jar's recorder, in the same jar the dialog
    // shows.
    client.Jar = ui.jar()->Record({});
    egress::OutgoingRequest req;
    req.URL = base::ParseUrl(testsupport::ServerURL("http", *port, "/set-cookie?sid=abc")).value();
    auto resp = egress::Do(client, req, nullptr);
    EXPECT_TRUE(resp) << resp.error().Message();
    done = true;
  });
  // Joined before the dialog is touched again, so the send's change is complete when the next
  // layout compares versions.
  send.join();
  ASSERT_TRUE(done);
  // No refresh is called here: the layout has to notice the new version and rebuild the rows by
  // itself.
  ui.d.Repaint();
  EXPECT_EQ(ui.rowNames(), std::vector<std::string>{"sid"});
  EXPECT_EQ(ui.dlg->table->Rows[0].cell("domain"), "127.0.0.1");
  EXPECT_TRUE(ui.shows("127.0.0.1 (1)") || ui.dlg->perDomain.count("127.0.0.1") == 1);
}

TEST(CookieDialogKeys, KeyboardOnlyAdd) {
  CookieUI ui;
  ui.seed({cookie("a", "1", "a.test")});
  ui.show();
  // An id may belong to a text field or to a button, so both kinds of state are looked up and
  // compared with the focus.
  auto focusIs = [&](const std::string& id) {
    auto in = ui.d.State<zelk::ui::TextInput>(id);
    auto b = ui.d.State<zelk::ui::buttonState>(id);
    return (in && ui.d.Focused() == in) || (b && ui.d.Focused() == b);
  };
  auto tabTo = [&](const std::string& id) {
    // The limit of 30 ends the loop when the id never takes the focus; the check after it then
    // fails the test.
    for (int i = 0; i < 30 && !focusIs(id); i++) ui.d.Key(zelk::input::Key::Tab);
    return focusIs(id);
  };
  ASSERT_TRUE(tabTo("ck-search"));
  ui.d.Type("zzz");
  EXPECT_TRUE(ui.rowNames().empty());
  // One Backspace for each typed z empties the search again.
  for (int i = 0; i < 3; i++) ui.d.Key(zelk::input::Key::Backspace);
  ASSERT_TRUE(tabTo("ck-add"));
  // Buttons take no keys in this toolkit: "Add" needs the pointer, as does opening a row.
  ui.d.Key(zelk::input::Key::Enter);
  EXPECT_FALSE(ui.dlg->edit);
  ASSERT_TRUE(ui.clickButton("ck-add"));
  ASSERT_TRUE(ui.clickField("ck-name-new"));
  ui.d.Type("sid");
  // Tab goes from name to value to domain, so the three fields are filled without the pointer.
  ui.d.Key(zelk::input::Key::Tab);
  ui.d.Type("v1");
  ui.d.Key(zelk::input::Key::Tab);
  ui.d.Type("k.test");
  EXPECT_EQ(ui.dlg->edit->cookie.Name, "sid");
  EXPECT_EQ(ui.dlg->edit->cookie.Value, "v1");
  EXPECT_EQ(ui.dlg->edit->cookie.Domain, "k.test");
  ASSERT_TRUE(ui.clickButton("ck-save-new"));
  EXPECT_EQ(ui.toasts, std::vector<std::string>{"Cookie saved"});
  ui.d.Key(zelk::input::Key::Escape);
  EXPECT_FALSE(ui.host->Open());
}

}  // namespace
}  // namespace tavlen::cookieui
