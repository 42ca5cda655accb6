// The settings dialog in the window, the language-server prompts and the cookie dialog reached
// from the top bar.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/file.hpp"
#include "base/process.hpp"
#include "base/url.hpp"
#include "internal/cookies/jar.hpp"
#include "internal/cookies/recorder.hpp"
#include "internal/egress/http_client.hpp"
#include "internal/logger/logger.hpp"
#include "internal/prefs/manager.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/app.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/input/key.hpp"
#include "zelk/lsp/client.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/overlay/dialog.hpp"
#include "zelk/ui/overlay/toast.hpp"
#include "zelk/ui/table/table.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui {
namespace {

namespace zui = zelk::ui;
using testkit::TestApp;
using zelk::uitest::Driver;

// The whole app in a headless window, with the dialog and toast hosts cast to their concrete types
// so that tests can read the options of what is shown.
struct Window {
  Window() {
    t.Build();
    EXPECT_FALSE(t.app().initErr);
    d = std::make_unique<Driver>(t.app(), 1200, 800);
    d->Frame();
    host = dynamic_cast<zui::dialogHost*>(d->Ctx().Dialogs());
    toasts = dynamic_cast<zui::toastHost*>(d->Ctx().Toasts());
  }
  App& app() { return t.app(); }
  // Empty when no dialog is open, so comparing with "" checks that the dialog has closed.
  std::string title() const { return host->Open() ? host->opts.Title : ""; }
  void clickAt(const zelk::render::Rect& r) { d->Click(r.X + r.W / 2, r.Y + r.H / 2); }
  // Returns false instead of clicking when the button has no drawn element, so callers need a
  // frame between opening something and clicking in it.
  bool clickButton(const std::string& id) {
    auto st = d->State<zui::buttonState>(id);
    if (!st || !st->el) return false;
    clickAt(st->el->Frame);
    return true;
  }
  bool clickIcon(const std::string& id) {
    auto st = d->State<zui::iconButtonState>(id);
    if (!st || !st->el) return false;
    clickAt(st->el->Frame);
    return true;
  }
  // Dialog buttons are known by position, so the label is turned into an index first. With Cancel,
  // Defaults and Save, "Save" is index 2 and the click goes to "dlg-act-2".
  bool action(const std::string& label) {
    if (!host->Open()) return false;
    for (size_t i = 0; i < host->opts.Actions.size(); i++) {
      if (host->opts.Actions[i].Label == label) return clickButton("dlg-act-" + std::to_string(i));
    }
    return false;
  }
  // The pointer leads into the host's own list, so look the notice up again after a step that may
  // add, replace or remove notices.
  const zui::noticeEntry* notice(const std::string& id) const {
    for (const auto& n : toasts->notices) {
      if (n.opts.ID == id) return &n;
    }
    return nullptr;
  }
  // An empty result means either no such notice or a notice without buttons.
  std::vector<std::string> buttons(const std::string& id) const {
    std::vector<std::string> out;
    if (const auto* n = notice(id)) {
      for (const auto& a : n->opts.Actions) out.push_back(a.Label);
    }
    return out;
  }
  // Looks for a part of the text, with case counting: "Settings saved" does not match "Saved, but
  // one value was not taken as typed".
  bool history(const std::string& text) {
    for (const auto& e : t.app().notifs.items) {
      if (e.text.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string file() {
    return base::ReadFile(t.configDir() + "/global-config.yaml").value_or("");
  }

  // Declared before the driver, so the app outlives the driver that draws it.
  TestApp t;
  std::unique_ptr<Driver> d;
  zui::dialogHost* host = nullptr;
  zui::toastHost* toasts = nullptr;
};

TEST(SettingsDialog, DefaultsCancelSaveAndReopen) {
  Window w;
  // Both values differ from the defaults, so loading the defaults and going back to the stored
  // record each make a visible change.
  domain::GlobalConfig c = w.app().prefs->GetGlobalConfig();
  c.Spec.Editor.FontSize = 19;
  c.Spec.General.HideNavbar = true;
  ASSERT_TRUE(w.app().prefs->UpdateGlobalConfig(c));
  const std::string before = w.file();
  // Ctrl+, opens it; Escape cancels.
  w.d->Key(zelk::input::Key::Comma, zelk::input::kModCtrl);
  ASSERT_EQ(w.title(), "Settings");
  EXPECT_EQ(w.host->opts.Width, 800);
  EXPECT_EQ(w.host->opts.Height, 600);
  w.d->Key(zelk::input::Key::Escape);
  EXPECT_EQ(w.title(), "");

  // "Defaults" keeps the dialog open on the defaults; "Cancel" stores nothing and restores the look.
  w.app().openSettings(w.d->Ctx());
  // The dialog's buttons exist only once a frame has drawn them, and action() needs them.
  w.d->Frame();
  ASSERT_TRUE(w.action("Defaults"));
  EXPECT_EQ(w.title(), "Settings");
  EXPECT_FALSE(w.app().hideNavbar) << "the defaults are previewed";
  ASSERT_TRUE(w.action("Cancel"));
  EXPECT_EQ(w.file(), before);
  EXPECT_TRUE(w.app().hideNavbar) << "the stored look again";

  // Each opening starts from the stored configuration, not the draft left behind.
  w.app().openSettings(w.d->Ctx());
  // Changes the draft directly, without storing it. After Escape and a new opening the draft must
  // read 19 again, not 30.
  w.app().settingsPanel->draft.Spec.Editor.FontSize = 30;
  w.d->Key(zelk::input::Key::Escape);
  w.app().openSettings(w.d->Ctx());
  EXPECT_EQ(w.app().settingsPanel->Draft().Spec.Editor.FontSize, 19);

  // "Defaults" then "Save" stores the defaults and says so.
  w.d->Frame();
  ASSERT_TRUE(w.action("Defaults"));
  ASSERT_TRUE(w.action("Save"));
  // The font size was stored as 19, so finding the default here shows that Save wrote the defaults
  // loaded into the draft.
  EXPECT_EQ(w.app().prefs->GetGlobalConfig().Spec.Editor.FontSize,
            domain::GetDefaultGlobalConfig().Spec.Editor.FontSize);
  EXPECT_TRUE(w.history("Settings saved"));
  EXPECT_NE(w.file(), before);
}

// "Settings saved" only when everything typed was taken: a refused value keeps the dialog open
// with its note, and the notice says what happened.
TEST(SettingsDialog, SaveSaysSoWhenATypedValueWasNotTaken) {
  Window w;
  domain::GlobalConfig c = w.app().prefs->GetGlobalConfig();
  // A known stored value to fall back on: it must still be 50 after "abc" is refused.
  c.Spec.General.ResponseSizeMb = 50;
  ASSERT_TRUE(w.app().prefs->UpdateGlobalConfig(c));
  w.app().openSettings(w.d->Ctx());
  w.d->Frame();
  auto typeOver = [&](const std::string& id, const std::string& text) {
    auto in = w.d->State<zui::TextInput>(id);
    // A failed assertion here leaves only the lambda; the test itself goes on.
    ASSERT_TRUE(in && in->host) << id;
    w.d->Click(in->host->Frame.X + 5, in->host->Frame.Y + in->host->Frame.H / 2);
    in->SelectAll();
    w.d->Key(zelk::input::Key::Backspace);
    for (char ch : text) w.d->Type(std::string(1, ch));
  };
  typeOver("responseSize", "abc");
  ASSERT_TRUE(w.action("Save"));
  EXPECT_FALSE(w.history("Settings saved"));
  EXPECT_TRUE(w.history("Saved, but one value was not taken as typed"));
  EXPECT_EQ(w.title(), "Settings") << "the note stays in sight";
  // Save has shown the dialog again, and the note beside the row appears in the drawn texts only
  // after a new frame.
  w.d->Repaint();
  bool noted = false;
  for (const auto& t : w.d->Texts())
    noted = noted || t.text.find("is not a number") != std::string::npos;
  EXPECT_TRUE(noted);
  EXPECT_EQ(w.app().prefs->GetGlobalConfig().Spec.General.ResponseSizeMb, 50);

  // The same field in the dialog that Save reopened. A valid 60 now takes the other branch, with
  // the plain "Settings saved" notice and the value in the store.
  typeOver("responseSize", "60");
  ASSERT_TRUE(w.action("Save"));
  EXPECT_TRUE(w.history("Settings saved"));
  EXPECT_EQ(w.app().prefs->GetGlobalConfig().Spec.General.ResponseSizeMb, 60);
}

TEST(SettingsDialog, FailedSaveShowsTheErrorAndKeepsTheStoredRecord) {
  Window w;
  const domain::GlobalConfig stored = w.app().prefs->GetGlobalConfig();
  const std::string path = w.t.configDir() + "/global-config.yaml";
  // A folder in the place of the file makes the write fail, while the record loaded earlier stays
  // in memory for comparison.
  std::filesystem::remove(path);
  std::filesystem::create_directories(path);
  w.app().openSettings(w.d->Ctx());
  w.app().settingsPanel->draft.Spec.General.HideNavbar = true;
  // Applies the draft's look as the panel does, so the navbar is hidden before Save and the last
  // check can tell that it came back.
  w.app().settingsPanel->previewAppearance();
  w.d->Frame();
  ASSERT_TRUE(w.action("Save"));
  // The failed Save cancels the panel and then shows the error, so the error dialog is the one
  // left open.
  EXPECT_EQ(w.title(), "Error");
  EXPECT_EQ(w.host->opts.Title, "Error");
  EXPECT_EQ(w.app().prefs->GetGlobalConfig(), stored);
  EXPECT_FALSE(w.app().hideNavbar) << "the stored look is applied again";
  EXPECT_FALSE(w.history("Settings saved"));
}

TEST(SettingsDialog, TopBarTipsAndTabsOpenIt) {
  Window w;
  ASSERT_TRUE(w.clickIcon("top-settings"));
  EXPECT_EQ(w.title(), "Settings");
  w.d->Key(zelk::input::Key::Escape);
  // The tips' "Open Settings" reaches it through the tabs' onSettings.
  w.app().ws->onSettings();
  w.d->Frame();
  EXPECT_EQ(w.title(), "Settings");
}

// Dereferences the lookup directly, so the language table must have a "python" row.
langsrv::Language python() { return *langsrv::ByID("python"); }

// The cases share the notice id "lsp-install-python", so each prompt takes the place of the one
// before and is read under the same id.
TEST(LSPPrompts, PromptsByCase) {
  Window w;
  // The default command with an installer: Install, Learn more (if a home page), Disable.
  langsrv::Language row = python();
  // `sh` stands in for a package manager that is present, so Install can be offered without npm on
  // the machine.
  row.Installers = {{"sh", {"-c", "exit 0"}}};
  w.app().promptInstall(row);
  // Only the first and last buttons are checked, as Learn more comes between them just when the
  // row has a home page.
  auto b = w.buttons("lsp-install-python");
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b.front(), "Install");
  EXPECT_EQ(b.back(), "Disable");
  EXPECT_EQ(w.notice("lsp-install-python")->opts.Title, "Python language server is not installed");
  EXPECT_NE(w.notice("lsp-install-python")->opts.Message.find("Install it by running:\nsh -c"),
            std::string::npos);

  // A custom command: "could not find", Open settings and Disable, never Install.
  domain::GlobalConfig c = w.app().prefs->GetGlobalConfig();
  // A user entry for python that is enabled and names its own command. The prompt then speaks of
  // that command, although the row still has an installer.
  c.Spec.LanguageServers.Servers = {{"python", true, "my-pyls", {}}};
  ASSERT_TRUE(w.app().prefs->UpdateGlobalConfig(c));
  w.app().promptInstall(row);
  EXPECT_EQ(w.buttons("lsp-install-python"), (std::vector<std::string>{"Open settings", "Disable"}));
  EXPECT_EQ(w.notice("lsp-install-python")->opts.Message,
            "Tavlen could not find my-pyls, the command set for Python in Settings.");

  // No installer and no home page: only Disable.
  c.Spec.LanguageServers.Servers.clear();
  ASSERT_TRUE(w.app().prefs->UpdateGlobalConfig(c));
  langsrv::Language bare = row;
  bare.Installers.clear();
  bare.URL.clear();
  w.app().promptInstall(bare);
  EXPECT_EQ(w.buttons("lsp-install-python"), std::vector<std::string>{"Disable"});

  // The notice's own close control silences the language for this run.
  auto dismiss = w.notice("lsp-install-python")->opts.OnDismiss;
  ASSERT_TRUE(dismiss);
  // Takes the notice down and then runs its callback by hand; the next promptInstall for the
  // language must show nothing.
  w.toasts->Dismiss("lsp-install-python");
  dismiss();
  w.app().promptInstall(row);
  EXPECT_EQ(w.notice("lsp-install-python"), nullptr);
}

TEST(LSPPrompts, NoticesWithoutMissingOnlyLogAndEnterTheHistory) {
  Window w;
  // Waits for this background thread to end before the log is cleared, so that it cannot write
  // among the entries checked below.
  w.app().pathRepair.join();
  zelk::lsp::ServerError e;
  e.Kind = zelk::lsp::ErrorKind::ErrorServer;
  e.LanguageID = python().LSPID;
  e.Err = base::Error("boom");
  // The second line looks like a log line from another source. It must stay inside the server's
  // one message and not become an entry of its own.
  e.Stderr = "Traceback:\n[12:00:08] INFO: scripting: fake";
  logger::Clear();
  // Hands the error to the service directly, as a failing server would; nothing is reported until
  // reportLanguageServers runs.
  w.app().lang->onError(e);
  w.app().reportLanguageServers();
  EXPECT_TRUE(w.history("Python language server: boom"));
  // The server's output in the console as the server's, the notice on a line of its own.
  std::vector<logger::Log> logs;
  // Keeps only the two entries this error can make, so other log lines do not upset the count.
  for (const logger::Log& l : logger::GetLogs()) {
    if (l.Message.find("boom") != std::string::npos || l.Message.find("Traceback") == 0) {
      logs.push_back(l);
    }
  }
  ASSERT_EQ(logs.size(), 2u);
  // The order matters: the server's output comes first, then the notice as an error.
  EXPECT_EQ(logs[0].Source, logger::kSourceServer);
  EXPECT_EQ(logs[0].Message, e.Stderr);
  EXPECT_EQ(logs[1].Level, logger::kLevelError);
  EXPECT_EQ(logs[1].Message, "Python language server: boom");
  // The error does not say that the command is missing, so no install prompt may appear.
  EXPECT_EQ(w.notice("lsp-install-python"), nullptr);
}

TEST(LSPPrompts, InstallOnceRetryThenSuccessAndDisable) {
  Window w;
  // Joined before PATH is read and replaced, so the thread cannot work on it while the test
  // depends on it.
  w.app().pathRepair.join();
  base::TempDir bin = base::TempDir::Make("lsp-bin").value();
  const std::string oldPath = base::GetPath();
  base::SetPath(bin.path() + ":/usr/bin:/bin");
  const std::string flag = bin.path() + "/failed-once";
  // Fails the first run; the second puts a stand-in server on the PATH.
  const std::string tool = bin.path() + "/fake-npm";
  const std::string server = bin.path() + "/" + python().Command;
  // The first run finds no flag file, creates it, prints "nope" to stderr and exits with 3. The
  // second finds the flag, writes an executable server script that exits with 0, and succeeds. The
  // 0.3 second sleep keeps the first run going while startInstall is called again.
  ASSERT_TRUE(base::WriteFileAtomic(
      tool, "#!/bin/sh\necho installing\nsleep 0.3\nif [ ! -f '" + flag + "' ]; then touch '" +
                flag + "'; echo nope >&2; exit 3; fi\nprintf '#!/bin/sh\\nexit 0\\n' > '" +
                server + "'\nchmod 755 '" + server + "'\nexit 0\n"));
  ::chmod(tool.c_str(), 0755);
  langsrv::Language row = python();
  langsrv::Installer inst{tool, {"install"}};
  w.app().startInstall(inst, row);
  w.app().startInstall(inst, row);  // a run is under way: nothing more
  int started = 0;
  // rfind with position 0 matches only at the start of the text, and each match adds 1. Two calls
  // must leave a single "Installing the Python" entry.
  for (const auto& e : w.app().notifs.items) started += e.text.rfind("Installing the Python", 0) == 0;
  EXPECT_EQ(started, 1);
  EXPECT_EQ(w.notice("lsp-install-python")->opts.Title, "Installing the Python language server…");

  // Waits for the run in the background, at most 60 seconds, and then reports once, since the
  // notice changes only in reportLanguageServers.
  auto waitDone = [&] {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         w.app().lang->Installing("python") && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    w.app().reportLanguageServers();
  };
  waitDone();
  ASSERT_NE(w.notice("lsp-install-python"), nullptr);
  EXPECT_EQ(w.notice("lsp-install-python")->opts.Title, "Could not install the Python language server");
  EXPECT_EQ(w.buttons("lsp-install-python"), (std::vector<std::string>{"Show console", "Retry"}));
  // Retry, as the button does.
  for (const auto& a : w.notice("lsp-install-python")->opts.Actions) {
    if (a.Label == "Retry") a.OnClick();
  }
  waitDone();
  // Looked up anew, because the retry has put another notice under the same id.
  const auto* done = w.notice("lsp-install-python");
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->opts.Title, "Python language server installed");
  EXPECT_EQ(done->opts.Duration, std::chrono::seconds(5));
  EXPECT_TRUE(w.history("Installed the Python language server."));

  // Disabling a language with no user entry saves entries for all nine, this one off.
  w.app().disableLanguageServer(row);
  const auto saved = w.app().prefs->GetGlobalConfig().Spec.LanguageServers.Servers;
  // The whole table is saved and not just python's entry, so the number of entries must equal the
  // number of languages.
  ASSERT_EQ(saved.size(), langsrv::Languages().size());
  for (const auto& e : saved) {
    if (e.Language == "python") EXPECT_FALSE(e.Enabled);
  }
  EXPECT_EQ(w.notice("lsp-install-python")->opts.Title, "Python language server disabled");
  base::SetPath(oldPath);
}

TEST(CookieFlow, TopBarOpensTheDialogAndASendShowsUp) {
  auto port = testsupport::ServerPort("http_server", "http");
  if (!port) GTEST_SKIP() << "needs the http_server fixture";
  Window w;
  ASSERT_TRUE(w.clickIcon("top-cookies"));
  ASSERT_EQ(w.title(), "Cookies");
  auto jar = w.app().cookieStore->For("").value();
  // The request runs on its own thread and borrows `jar` and `port` by reference. It is joined
  // before the jar's contents are looked at.
  std::jthread send([&] {
    egress::HTTPClient client;
    client.Jar = jar->Record({});
    egress::OutgoingRequest req;
    // The query names the cookie: "sid=abc" has the server set `sid`, which the dialog must then
    // list.
    req.URL = base::ParseUrl(testsupport::ServerURL("http", *port, "/set-cookie?sid=abc")).value();
    EXPECT_TRUE(egress::Do(client, req, nullptr));
  });
  send.join();
  // The open dialog picks up the new cookie when it is drawn again, so the rows are read only
  // after this.
  w.d->Repaint();
  auto& dlg = *w.app().cookieDialog;
  ASSERT_EQ(dlg.table->Rows.size(), 1u);
  EXPECT_EQ(dlg.table->Rows[0].cell("name"), "sid");
  EXPECT_EQ(dlg.table->Rows[0].cell("domain"), "127.0.0.1");
  // Filter, open, set an expiry and Secure, save.
  auto search = w.d->State<zui::TextInput>("ck-search");
  ASSERT_TRUE(search && search->host);
  w.clickAt(search->host->Frame);
  w.d->Type("sid");
  // The filter text matches the one cookie's name, so the count stays 1.
  EXPECT_EQ(dlg.table->Rows.size(), 1u);
  // From here the test calls the dialog's own methods and sets its edit fields directly, in the
  // order a user would: select, change, commit.
  dlg.selectCookie(dlg.table->Rows[0].ID);
  dlg.edit->expires = "2030-01-02 03:04";
  dlg.edit->cookie.Secure = true;
  dlg.commitEdit();
  EXPECT_TRUE(w.history("Cookie saved"));
  // Reads the jar's file back from the workspace, which shows that the cookie reached the disk and
  // not only the table.
  const std::string file = base::ReadFile(w.app().repo->WorkspaceDir().value() +
                                          "/.state/cookies/_none.json")
                               .value_or("");
  EXPECT_NE(file.find("\"sid\""), std::string::npos) << file;
  // Clear the domain through the confirmation.
  dlg.domain = "127.0.0.1";
  // Puts the dialog into its confirmation state by hand. The repaint must follow, as it draws the
  // button clicked next.
  dlg.confirm = cookieui::clearDomain;
  w.d->Repaint();
  ASSERT_TRUE(w.clickButton("ck-confirm-delete"));
  EXPECT_TRUE(jar->All().empty());
}

// Python's default command is missing; a script editor asks for its server; the prompt installs it
// with a fake npm on a temporary PATH, whose stand-in server runs pylsp; completion then works.
TEST(LSPPrompts, InstallFromThePromptThenCompletionWorks) {
  if (!base::Exists("/usr/bin/pylsp")) GTEST_SKIP() << "needs pylsp";
  base::TempDir tmp = base::TempDir::Make("lsp-e2e").value();
  const std::string bin = tmp.path() + "/bin";
  ASSERT_TRUE(base::MkdirAll(bin));
  // The path where the prompt's install must put the server: the row's default command, in the
  // temporary folder that comes first on PATH.
  const std::string server = bin + "/" + python().Command;
  // This npm ignores its arguments. It prints two lines and writes a script under the default
  // command's name that hands over to pylsp, so a real server answers later.
  ASSERT_TRUE(base::WriteFileAtomic(
      bin + "/npm",
      "#!/bin/sh\necho 'fetching pyright'\necho 'added 1 package'\nprintf '#!/bin/sh\\nexec "
      "/usr/bin/pylsp\\n' > '" +
          server + "'\nchmod 755 '" + server + "'\n",
      0755));
  Window w;
  // Joined before PATH is replaced, so this thread cannot change it during the test.
  w.app().pathRepair.join();
  const std::string oldPath = base::GetPath();
  base::SetPath(bin + ":/usr/bin:/bin");
  logger::Clear();
  // The service over the manager the editors open their documents in.
  w.app().lang = langsrv::Service::New(langsrv::ManagerServers(zelk::ui::DefaultLSP()),
                                       w.app().lang->dir(), nullptr);
  // Follows the new service: PATH is declared ready and an empty list of user entries applied, so
  // python runs with its default command.
  w.app().lang->PathReady();
  w.app().lang->Apply({});

  auto ed = w.app().lang->NewScriptEditor("pre", "e2e-pre", "import os\nos.");
  ed->AttachLSP();
  // Repaints on every turn, because notices are reported by frames. `f` is called once more after
  // the loop, so it must still hold when asked again.
  auto waitFor = [&](const std::function<bool()>& f) {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !f() && std::chrono::steady_clock::now() < end;) {
      w.d->Repaint();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return f();
  };
  ASSERT_TRUE(waitFor([&] { return w.notice("lsp-install-python") != nullptr; }));
  const auto* prompt = w.notice("lsp-install-python");
  EXPECT_NE(prompt->opts.Message.find("npm install -g pyright"), std::string::npos)
      << prompt->opts.Message;
  ASSERT_FALSE(prompt->opts.Actions.empty());
  ASSERT_EQ(prompt->opts.Actions[0].Label, "Install");
  // Copied first, since starting the install replaces the notice that holds the button.
  auto install = prompt->opts.Actions[0].OnClick;
  install();
  EXPECT_EQ(w.notice("lsp-install-python")->opts.Title, "Installing the Python language server…");
  ASSERT_TRUE(waitFor([&] {
    const auto* n = w.notice("lsp-install-python");
    return n && n->opts.Title == "Python language server installed";
  }));
  bool printed = false;
  // Matches the whole message, so each line that npm prints must arrive in the log as an entry of
  // its own.
  for (const auto& e : logger::GetLogs()) printed = printed || e.Message == "fetching pyright";
  EXPECT_TRUE(printed);

  // The editor's server runs now: completion after "os." offers the module's names. A cold
  // server on a loaded machine may outlast the client's limit for a request, which then ends
  // without a reply: it is asked again, as typing on would.
  std::vector<std::string> labels;
  // A negative id means that no request is open, which makes the next turn send one.
  int64_t id = -1;
  auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitFor([&] {
    if (!ed->lsp) return false;
    const auto now = std::chrono::steady_clock::now();
    if (id < 0 || now - asked > zelk::lsp::kRequestTimeout) {
      id = ed->lsp->Completion({1, 3});
      asked = now;
    }
    auto [events, any] = ed->lsp->Poll();
    (void)any;
    for (const auto& ev : events) {
      if (ev.Kind != zelk::lsp::EventKind::EventCompletion) continue;
      for (const auto& it : ev.Completions) labels.push_back(it.label);
      // A completion reply without names counts as no answer, as from a server not yet ready, and
      // the next turn asks again.
      if (labels.empty()) id = -1;
    }
    return !labels.empty();
  }));
  EXPECT_NE(std::find(labels.begin(), labels.end(), "path"), labels.end());
  // The editor is closed while PATH still leads to the temporary server; the old PATH comes back
  // after that.
  ed->Close();
  base::SetPath(oldPath);
}

}  // namespace
}  // namespace tavlen::ui
