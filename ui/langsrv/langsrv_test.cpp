/*
 * Exercises the language-server service through its public calls, with a fake manager below it,
 * shell scripts in place of real tools and a clock the tests move by hand. Configuration goes in
 * through Apply and comes out as registrations and restarts on the fake; server errors go in
 * through the callback the fake kept and come out of Drain as notices. Installs run as real child
 * processes on real time, so those tests poll DrainInstalls until the last event. PATH is state
 * shared by the whole process, which is why the fixture saves it first and puts it back at the
 * end. The remaining tests cover the free functions for PATH repair, installer choice and argument
 * quoting.
 */
#include "ui/langsrv/langsrv.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <thread>

#include "base/background.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "base/thread.hpp"

namespace tavlen::langsrv {
namespace {

using namespace std::chrono_literals;
using zelk::lsp::ErrorKind;
using zelk::lsp::ServerError;

// Records what the service asks of the manager.
struct FakeServers final : Servers {
  // Keyed by file extension with its dot, such as ".py", so a test can tell a disabled language by
  // the missing key.
  std::map<std::string, zelk::lsp::ServerConfig> registered;
  std::vector<std::string> restarts;
  // Set by the tests to play servers that are up; it holds the manager's ids ("shellscript"), not
  // the settings' ids ("bash").
  std::vector<std::string> running;
  // Kept so that a test can call it directly and play a server failure without starting a server.
  std::function<void(const ServerError&)> onError;
  void Register(const std::string& ext, zelk::lsp::ServerConfig cfg) override {
    registered[ext] = std::move(cfg);
  }
  void Unregister(const std::string& ext) override { registered.erase(ext); }
  void Restart(const std::string& id) override { restarts.push_back(id); }
  std::vector<std::string> Running() override { return running; }
  void OnError(std::function<void(const ServerError&)> fn) override { onError = std::move(fn); }
  void OnActivity(std::function<void()>) override {}
};

// One service with its fake manager, its own temporary folder and its own clock. The service's
// time source points back into this object, so a fixture has to stay where it was built.
struct Fixture {
  base::TempDir dir = base::TempDir::Make("langsrv").value();
  // Read when the fixture is built, before the test body changes PATH; the destructor restores it
  // so later tests start from the same value.
  std::string oldPath = base::GetPath();
  std::shared_ptr<FakeServers> fake = std::make_shared<FakeServers>();
  // Stands still unless a test adds to it, so the lookup cache and the toast interval expire
  // exactly when a test says so.
  Service::Clock::time_point clock = Service::Clock::now();
  std::shared_ptr<Service> svc;

  // The long default keeps the deadline out of tests that are not about it; InstallDeadline passes
  // 1s instead.
  explicit Fixture(std::chrono::nanoseconds deadline = 600s) {
    Service::Options opts;
    // Reads the member at each call, so adding to f.clock takes effect in the service at once.
    opts.now = [this] { return clock; };
    opts.installDeadline = deadline;
    svc = Service::New(fake, dir.path() + "/docs", nullptr, opts);
  }
  ~Fixture() { base::SetPath(oldPath); }
  // An executable script in the fixture's bin folder.
  std::string Tool(const std::string& name, const std::string& body) {
    // Does nothing when the folder is already there, so a test can add tools one after another.
    std::filesystem::create_directories(dir.path() + "/bin");
    std::string p = dir.path() + "/bin/" + name;
    EXPECT_TRUE(base::WriteFileAtomic(p, "#!/bin/sh\n" + body + "\n"));
    ::chmod(p.c_str(), 0755);
    return p;
  }
  // The fixture's folder comes first so its scripts win over installed programs of the same name;
  // the system folders stay because the scripts need commands such as sleep and touch.
  void OnlyBin() { base::SetPath(dir.path() + "/bin:/usr/bin:/bin"); }
  // Collects events over several drains, since each drain hands over only what has arrived since
  // the last one. At the limit it returns what it has, so a caller that needs the end of the run
  // has to check Done.
  std::vector<InstallEvent> WaitInstall(const std::string& id, std::chrono::seconds limit = 20s) {
    std::vector<InstallEvent> all;
    // Real time, not the fixture's clock: the child process runs in real time and the fixture's
    // clock would never reach the limit.
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      for (auto& e : svc->DrainInstalls()) all.push_back(std::move(e));
      if (!all.empty() && all.back().Done) break;
      std::this_thread::sleep_for(20ms);
    }
    return all;
  }
};

// Builds the error a manager would report; the language is given by the manager's id, and Stderr
// stays empty unless the test sets it.
ServerError Err(ErrorKind k, std::string lsp, std::string cmd, std::string text) {
  ServerError e;
  e.Kind = k;
  e.LanguageID = std::move(lsp);
  e.Command = std::move(cmd);
  e.Err = base::Error(std::move(text));
  return e;
}

TEST(LangsrvTest, Effective) {
  // With no user settings the built-in table comes back whole: nine rows, of which only python is
  // enabled.
  auto eff = Effective({});
  ASSERT_EQ(eff.size(), 9u);
  EXPECT_EQ(eff[0].Language, "python");
  EXPECT_TRUE(eff[0].Enabled);
  EXPECT_EQ(eff[0].Command, "pyright-langserver");
  EXPECT_EQ(eff[0].Args, std::vector<std::string>{"--stdio"});
  for (size_t i = 1; i < 9; ++i) EXPECT_FALSE(eff[i].Enabled) << eff[i].Language;

  // Four user rows, still nine results. An empty command takes the default command and also the
  // default arguments, so "-x" is dropped; cobol is not in the table and is left out; of two rows
  // for go the first wins.
  eff = Effective({{"json", true, "", {"-x"}},
                   {"cobol", true, "cobol-ls", {}},
                   {"go", true, "first", {}},
                   {"go", true, "second", {}}});
  EXPECT_EQ(eff[1].Command, "vscode-json-language-server");
  EXPECT_EQ(eff[1].Args, std::vector<std::string>{"--stdio"});
  EXPECT_TRUE(eff[1].Enabled);
  EXPECT_EQ(eff[3].Command, "first");
  EXPECT_EQ(eff.size(), 9u);
  EXPECT_EQ(ByID("bash")->LSPID, "shellscript");
  // Ids match by exact case.
  EXPECT_FALSE(ByID("Bash"));
}

TEST(LangsrvTest, ApplyAndRestart) {
  Fixture f;
  auto user = std::vector<LanguageServerConfig>{{"ruby", true, "solargraph", {"stdio"}},
                                                {"go", true, "~/bin/x", {}}};
  f.svc->Apply(user);
  // The first Apply has nothing earlier to compare with, so it registers servers without
  // restarting them.
  EXPECT_TRUE(f.fake->restarts.empty());
  // The home folder is expanded on the way to the manager; the user's row keeps the text as typed.
  EXPECT_EQ(f.fake->registered[".go"].Command, expandHome("~/bin/x"));
  EXPECT_NE(f.fake->registered[".go"].Command, "~/bin/x");
  // Python was not in the user's list: its default row is registered too, while json, off by
  // default, is not.
  EXPECT_EQ(f.fake->registered[".py"].RootMarkers, std::vector<std::string>{"pyrightconfig.json"});
  EXPECT_FALSE(f.fake->registered.count(".json"));

  f.svc->Apply(user);  // same as typed: nothing restarts
  EXPECT_TRUE(f.fake->restarts.empty());
  // Only ruby's arguments differ from the last Apply, so ruby alone restarts and go is left
  // running.
  user[0].Args = {"stdio", "--verbose"};
  f.svc->Apply(user);
  EXPECT_EQ(f.fake->restarts, std::vector<std::string>{"ruby"});
  f.fake->restarts.clear();
  // Python was on by default until now. Switching it off removes its registration and also
  // restarts its id, since the change concerns a server that may be running.
  user.push_back({"python", false, "", {}});
  f.svc->Apply(user);
  EXPECT_EQ(f.fake->restarts, std::vector<std::string>{"python"});
  EXPECT_FALSE(f.fake->registered.count(".py"));

  f.fake->restarts.clear();
  // "bash" is translated to the manager's id "shellscript", the empty id is passed on as it is,
  // and an id outside the table never reaches the manager.
  f.svc->Restart("bash");
  f.svc->Restart("");
  f.svc->Restart("unknown");
  EXPECT_EQ(f.fake->restarts, (std::vector<std::string>{"shellscript", ""}));
  f.fake->running = {"shellscript"};
  EXPECT_TRUE(f.svc->Running("bash"));
  EXPECT_FALSE(f.svc->Running("python"));
}

TEST(LangsrvTest, DrainNotices) {
  Fixture f;
  f.OnlyBin();
  f.fake->onError(Err(ErrorKind::ErrorNotFound, "python", "pyright-langserver", "missing"));
  EXPECT_TRUE(f.svc->Drain().empty());  // PATH repair still running

  // The tool turns up after the error was reported but before PATH is ready. The lookup is
  // repeated at that point, finds the command, and the error turns into a restart instead of a
  // notice.
  f.Tool("pyright-langserver", "exit 0");
  f.svc->PathReady();
  EXPECT_TRUE(f.svc->Drain().empty());
  EXPECT_EQ(f.fake->restarts, std::vector<std::string>{"python"});

  // This command is still absent once PATH is ready, so the error becomes a notice carrying the
  // language row, which the application uses to offer an install.
  f.fake->onError(Err(ErrorKind::ErrorNotFound, "python", "nosuch-pyright", "missing"));
  f.svc->PathReady();
  auto n = f.svc->Drain();
  ASSERT_EQ(n.size(), 1u);
  ASSERT_TRUE(n[0].Missing);
  EXPECT_EQ(n[0].Missing->ID, "python");
  EXPECT_TRUE(n[0].Warning);
  EXPECT_EQ(n[0].Title, "Python language server not found");
  EXPECT_EQ(n[0].Message,
            "Python language server not found: nosuch-pyright. Install it with: npm install -g "
            "pyright  (or: pip install pyright). Or set its path in Settings → Language servers.");

  // Four errors at one instant of the fixture's clock give four notices; only the toasts are
  // thinned out. The repeated exit gets none, while the failed start, another kind for the same
  // language, still gets its own.
  auto exited = Err(ErrorKind::ErrorExited, "python", "pyright-langserver", "exit status 1");
  exited.Stderr = "trace";
  f.fake->onError(exited);
  f.fake->onError(exited);
  f.fake->onError(Err(ErrorKind::ErrorFailedToStart, "python", "pyright-langserver", "bad"));
  // A language outside the table is titled by its raw id, and its notice has no row to install
  // from.
  f.fake->onError(Err(ErrorKind::ErrorServer, "elm", "elm-ls", "oops"));
  n = f.svc->Drain();
  ASSERT_EQ(n.size(), 4u);
  EXPECT_TRUE(n[0].Toast);
  EXPECT_FALSE(n[1].Toast);
  EXPECT_TRUE(n[2].Toast);
  EXPECT_EQ(n[0].Message,
            "Python language server stopped: exit status 1. Restart it from the command palette.");
  EXPECT_EQ(n[0].Output, "trace");
  EXPECT_EQ(n[2].Title, "Python language server failed to start");
  EXPECT_EQ(n[3].Title, "elm language server error");
  EXPECT_EQ(n[3].Message, "elm language server: oops");
  EXPECT_FALSE(n[3].Missing);
  // After 30 seconds the same exit may show a toast again.
  f.clock += 30s;
  f.fake->onError(exited);
  EXPECT_TRUE(f.svc->Drain()[0].Toast);
}

TEST(LangsrvTest, StatusAndLookupCache) {
  Fixture f;
  f.OnlyBin();
  // Disabled is answered first, although the command does not exist either.
  EXPECT_EQ(f.svc->Status({"python", false, "nosuch", {}}), "Disabled");
  EXPECT_EQ(f.svc->Status({"xml", true, "lemminx", {}}),
            "Not found: lemminx. Install: " + ByID("xml")->Install);
  EXPECT_TRUE(f.svc->Missing({"xml", true, "lemminx", {}}));
  // Created after the failed lookup, so the next check still answers from the cache.
  std::string tool = f.Tool("lemminx", "exit 0");
  // The failure is cached for 2 s.
  EXPECT_TRUE(f.svc->Missing({"xml", true, "lemminx", {}}));
  // Exactly 2 s is enough for the cached failure to expire; the following lookup finds the script
  // and reports its full path.
  f.clock += 2s;
  EXPECT_EQ(f.svc->Status({"xml", true, "lemminx", {}}),
            "Ready \u00b7 " + tool + " (starts when an editor needs it)");
  f.fake->running = {"xml"};
  EXPECT_EQ(f.svc->Status({"xml", true, "lemminx", {}}), "Running \u00b7 " + tool);
}

TEST(LangsrvTest, PreparingTheFolderFails) {
  auto fake = std::make_shared<FakeServers>();
  Service::Options opts;
  // Preparing fails before any server runs, and the fake reports no error here: the notice comes
  // from the service itself and names the folder and the reason.
  opts.prepare = [](const std::string&) -> base::Status { return base::Fail("disk full"); };
  auto svc = Service::New(fake, "/x/docs", nullptr, opts);
  svc->PathReady();
  auto n = svc->Drain();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].Message,
            "Python language server failed to start: preparing workspace /x/docs: disk full");
}

TEST(LangsrvTest, InstallRuns) {
  Fixture f;
  f.OnlyBin();
  auto py = *ByID("python");
  // Install returns true for a tool that does not exist, because true only means the run was
  // accepted. The failure arrives as the last event, after the line that echoes the command.
  ASSERT_TRUE(f.svc->Install("nosuchtool", {"--x"}, py));
  auto ev = f.WaitInstall("python");
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].Line, "$ nosuchtool --x");
  EXPECT_TRUE(ev[1].Done);
  ASSERT_TRUE(ev[1].Err);
  EXPECT_FALSE(f.svc->Installing("python"));

  // The output is "word", two spaces, a carriage return, an empty line, then "second". Trailing
  // blanks are cut and the empty line is dropped, so two output events remain between the command
  // and the end. The sleep keeps the run alive for the two checks made while it is under way.
  f.Tool("npm", "printf 'word  \\r\\n\\nsecond\\n'; sleep 0.3; exit 0");
  ASSERT_TRUE(f.svc->Install("npm", {"install", "-g", "pyright"}, py));
  // One run per language at a time: the second request is refused, not queued.
  EXPECT_FALSE(f.svc->Install("npm", {"install"}, py));
  EXPECT_TRUE(f.svc->Installing("python"));
  ev = f.WaitInstall("python");
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0].Line, "$ npm install -g pyright");
  EXPECT_EQ(ev[1].Line, "word");
  EXPECT_EQ(ev[2].Line, "second");
  // The tool exited with 0, yet the run counts as failed because the server's command still cannot
  // be found.
  ASSERT_TRUE(ev[3].Err);
  EXPECT_EQ(ev[3].Err->Message(),
            "installed, but pyright-langserver is still not on PATH; set its full path in "
            "Settings → Language servers");

  // With the command now on PATH the same installer run ends without an error.
  f.Tool("pyright-langserver", "exit 0");
  ASSERT_TRUE(f.svc->Install("npm", {}, py));
  ev = f.WaitInstall("python");
  EXPECT_FALSE(ev.back().Err) << ev.back().Err->Message();

  f.Tool("failing", "echo no; exit 4");
  ASSERT_TRUE(f.svc->Install("failing", {}, py));
  ev = f.WaitInstall("python");
  EXPECT_EQ(ev.back().Err->Message(), "exit status 4");
}

TEST(LangsrvTest, InstallDeadline) {
  Fixture f(1s);
  f.OnlyBin();
  auto py = *ByID("python");
  // Tools that never end, or leave a child holding the output: an install that waited for them
  // would never end, so the deadline's answer is the verdict, however busy the machine.
  f.Tool("slow", "exec sleep 86400");
  // The script exits at once, but its background child inherits the output and keeps it open, so
  // waiting for the end of the output would hang just as waiting for "slow" would.
  f.Tool("forks", "(sleep 86400; echo late) &\necho started\nexit 0");
  for (const char* tool : {"slow", "forks"}) {
    // Both tools install for python, so the second round is accepted only if the timed-out first
    // run has let go of the language.
    ASSERT_TRUE(f.svc->Install(tool, {}, py));
    auto ev = f.WaitInstall("python");
    ASSERT_FALSE(ev.empty());
    ASSERT_TRUE(ev.back().Done) << tool;
    ASSERT_TRUE(ev.back().Err);
    EXPECT_EQ(ev.back().Err->Message(), "timed out after 1s") << tool;
  }
}

// Quit cancels and joins the background jobs: an install under way is one of them, its tool is
// ended and the run's last event says why.
TEST(LangsrvTest, QuitEndsAnInstallAndJoinsIt) {
  // Finishes jobs left by earlier tests, so that the count returned further down can only come
  // from this install.
  base::JoinBackground();
  Fixture f;
  f.OnlyBin();
  auto py = *ByID("python");
  const std::string alive = f.dir.path() + "/alive";
  f.Tool("endless", "echo started\nwhile :; do touch " + alive + "; sleep 0.05; done");
  ASSERT_TRUE(f.svc->Install("endless", {}, py));
  std::vector<InstallEvent> ev;
  // Waits for the echoed command and the tool's first line, so the cancel meets a tool that is
  // really running.
  while (ev.size() < 2) {
    for (auto& e : f.svc->DrainInstalls()) ev.push_back(std::move(e));
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(ev[1].Line, "started");
  base::CancelBackground();
  EXPECT_GE(base::JoinBackground(), 1u);
  // No polling is needed after the join: the job has ended and its last event is already queued.
  for (auto& e : f.svc->DrainInstalls()) ev.push_back(std::move(e));
  ASSERT_TRUE(ev.back().Done);
  ASSERT_TRUE(ev.back().Err);
  EXPECT_EQ(ev.back().Err->Message(), "stopped: the program is quitting");
  EXPECT_FALSE(f.svc->Installing("python"));
  // The tool's process group is gone: nothing touches the file any more.
  std::filesystem::remove(alive);
  // The script touches the file about every 50 ms, so 300 ms would be enough for a surviving loop
  // to bring it back.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(std::filesystem::exists(alive));
}

TEST(LangsrvTest, InstallerPicksFromPath) {
  Fixture f;
  // Leaves out the system folders, so installers present on the machine cannot change the choice.
  base::SetPath(f.dir.path() + "/bin");
  f.Tool("brew", "exit 0");
  f.Tool("pip3", "exit 0");
  auto inst = ByID("python")->Installer();
  ASSERT_TRUE(inst);
  // Both brew and pip3 can install pyright here; brew is preferred.
  EXPECT_EQ(inst->String(), "brew install pyright");
  EXPECT_FALSE(ByID("xml")->Installer());
}

TEST(LangsrvTest, FixPath) {
  Fixture f;
  std::filesystem::create_directories(f.dir.path() + "/home/.local/bin");
  std::filesystem::create_directories(f.dir.path() + "/home/.gem/ruby/3.1.0/bin");
  std::filesystem::create_directories(f.dir.path() + "/home/.local/share/gem/ruby/3.1.0/bin");
  const std::string home = f.dir.path() + "/home";
  const std::string log = f.dir.path() + "/shell-ran";
  // Prints two marked paths with chatter around them, as a login shell's start-up files might. The
  // later pair is the one to use, and the touched file shows whether the shell ran at all.
  std::string shell =
      f.Tool("fakeshell", "touch " + log +
                              "\nprintf 'hello __TAVLEN_PATH__/ignored__TAVLEN_PATH__ "
                              "greeting __TAVLEN_PATH__/from/shell:/usr/bin__TAVLEN_"
                              "PATH__ bye'");
  base::SetPath("/usr/bin:/bin");
  // With a terminal type given the shell is not asked; only the well-known folders that exist
  // under home are appended.
  fixPath("xterm", shell.c_str(), home.c_str());
  EXPECT_FALSE(std::filesystem::exists(log));
  std::string withTerm = base::GetPath();
  EXPECT_EQ(withTerm.rfind("/usr/bin:/bin:", 0), 0u);
  EXPECT_NE(withTerm.find(home + "/.local/bin"), std::string::npos);
  EXPECT_NE(
      withTerm.find(home + "/.gem/ruby/3.1.0/bin:" + home + "/.local/share/gem/ruby/3.1.0/bin"),
      std::string::npos);

  base::SetPath("/usr/bin:/bin");
  fixPath(nullptr, shell.c_str(), home.c_str());
  EXPECT_TRUE(std::filesystem::exists(log));
  std::string once = base::GetPath();
  // What was already on PATH keeps its place at the front, and the shell's folders follow.
  EXPECT_EQ(once.rfind("/usr/bin:/bin:/from/shell:", 0), 0u) << once;
  EXPECT_EQ(once.find("ignored"), std::string::npos);
  // A second repair adds nothing, so running it again does not make PATH grow.
  fixPath(nullptr, shell.c_str(), home.c_str());
  EXPECT_EQ(base::GetPath(), once);
  if (std::filesystem::is_directory("/usr/local/bin")) {
    EXPECT_EQ(once.find("/usr/local/bin"), once.rfind("/usr/local/bin"));
  }
}

TEST(LangsrvTest, SplitAndJoinArgs) {
  // Quoting follows the shell with a few lenient ends: an unclosed quote runs to the end of the
  // line, a trailing backslash is dropped, and a carriage return is an ordinary character. Two
  // quotes with nothing between them still make one empty argument.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"--stdio", {"--stdio"}},
      {"a  b", {"a", "b"}},
      {"''", {""}},
      {"", {}},
      {"'it'\\''s'", {"it's"}},
      {R"("a b" c\ d)", {"a b", "c d"}},
      {"'unclosed x", {"unclosed x"}},
      {"end\\", {"end"}},
      {R"('a\b')", {"a\\b"}},
      {"x\ry", {"x\ry"}},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(SplitArgs(line), want) << line;
  EXPECT_EQ(JoinArgs({"it's"}), "'it'\\''s'");
  EXPECT_EQ(JoinArgs({}), "");
  EXPECT_EQ(JoinArgs({"a", "", "b c"}), "a '' 'b c'");
  // A fixed seed makes every run try the same 500 lists, so a failure can be repeated.
  std::mt19937 rng(7);
  // Weighted towards the characters that need quoting: space, both quotes, backslash, tab and
  // newline.
  const std::string alphabet = "ab '\"\\\t\n-x";
  for (int i = 0; i < 500; ++i) {
    std::vector<std::string> args(rng() % 4);
    for (auto& a : args) {
      size_t n = rng() % 6;
      for (size_t k = 0; k < n; ++k) a += alphabet[rng() % alphabet.size()];
    }
    // Whatever JoinArgs writes, SplitArgs must read back unchanged, including empty lists and
    // empty arguments.
    EXPECT_EQ(SplitArgs(JoinArgs(args)), args) << JoinArgs(args);
  }
}

TEST(LangsrvTest, OpenURLStartsTheOpener) {
  Fixture f;
  const std::string out = f.dir.path() + "/opened";
  // Writes its first argument only, so an address with a space in it has to arrive as one argument
  // to match.
  f.Tool("xdg-open", "printf '%s' \"$1\" > " + out);
  f.OnlyBin();
  ASSERT_TRUE(base::OpenURL("/no/such/file here"));
  // The opener writes the file in place: wait for the whole address.
  const std::string want = "/no/such/file here";
  auto end = std::chrono::steady_clock::now() + 60s;
  while (base::ReadFile(out).value_or("") != want && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(base::ReadFile(out).value_or(""), want);
}

}  // namespace
}  // namespace tavlen::langsrv
