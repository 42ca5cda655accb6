/*
 * Keeps a built-in table of language servers, merges it with the user's settings, registers the
 * result with the server manager, and installs servers with outside tools. Manager errors and
 * install output arrive through callbacks or a background job, are queued under mu_, and poke then
 * runs the wake callback; Drain and DrainInstalls hand the queues over. Not-found errors stay
 * queued until PathReady is called, since the PATH may still be incomplete before that. Settings
 * and installs are keyed by a row's ID, while calls to the manager use its LSPID. applied_ and
 * lastToast_ have no lock and belong to the interface thread.
 */
#include "ui/langsrv/langsrv.hpp"

#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/background.hpp"
#include "base/duration.hpp"
#include "base/format.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "base/thread.hpp"

namespace tavlen::langsrv {

namespace {

// Shared by the Go row's install hint and its go installer, so the text shown and the command run
// name the same module.
constexpr const char* kGoplsModule = "golang.org/x/tools/gopls@latest";

// The rows are positional initialisers in the field order of Language, so a new field in the
// middle of that struct shifts every value after it. ID and LSPID can differ, as in "bash" and
// "shellscript". Installers are listed in order of preference, and an empty list, as for XML,
// leaves only the written hint.
std::vector<Language> MakeTable() {
  using I = ::tavlen::langsrv::Installer;
  return {
      {"python",
       "python",
       "Python",
       ".py",
       "pyright-langserver",
       {"--stdio"},
       true,
       {"pyrightconfig.json"},
       "npm install -g pyright  (or: pip install pyright)",
       "Pre/post-request scripts",
       {I{"npm", {"install", "-g", "pyright"}}, I{"brew", {"install", "pyright"}},
        I{"pip3", {"install", "--user", "pyright"}}},
       "https://github.com/microsoft/pyright"},
      {"json",
       "json",
       "JSON",
       ".json",
       "vscode-json-language-server",
       {"--stdio"},
       false,
       {},
       "npm install -g vscode-langservers-extracted",
       "Request bodies. Flags {{variable}} templates as errors",
       {I{"npm", {"install", "-g", "vscode-langservers-extracted"}},
        I{"brew", {"install", "vscode-langservers-extracted"}}},
       "https://github.com/hrsh7th/vscode-langservers-extracted"},
      {"xml",
       "xml",
       "XML",
       ".xml",
       "lemminx",
       {},
       false,
       {},
       "install lemminx: https://github.com/eclipse/lemminx",
       "Request bodies",
       {},
       "https://github.com/eclipse/lemminx"},
      {"go",
       "go",
       "Go",
       ".go",
       "gopls",
       {"serve"},
       false,
       {},
       std::string("go install ") + kGoplsModule,
       "Generated code",
       {I{"go", {"install", kGoplsModule}}, I{"brew", {"install", "gopls"}}},
       "https://pkg.go.dev/golang.org/x/tools/gopls"},
      {"javascript",
       "javascript",
       "JavaScript",
       ".js",
       "typescript-language-server",
       {"--stdio"},
       false,
       {},
       "npm install -g typescript-language-server typescript",
       "Generated code (Axios, Node fetch)",
       {I{"npm", {"install", "-g", "typescript-language-server", "typescript"}},
        I{"brew", {"install", "typescript-language-server"}}},
       "https://github.com/typescript-language-server/typescript-language-server"},
      {"java",
       "java",
       "Java",
       ".java",
       "jdtls",
       {},
       false,
       {},
       "brew install jdtls",
       "Generated code. Heavy: starts a JVM",
       {I{"brew", {"install", "jdtls"}}},
       "https://github.com/eclipse-jdtls/eclipse.jdt.ls"},
      {"csharp",
       "csharp",
       "C#",
       ".cs",
       "csharp-ls",
       {},
       false,
       {},
       "dotnet tool install --global csharp-ls",
       "Generated code (.NET)",
       {I{"dotnet", {"tool", "install", "--global", "csharp-ls"}}},
       "https://github.com/razzmatazz/csharp-language-server"},
      {"bash",
       "shellscript",
       "Bash",
       ".sh",
       "bash-language-server",
       {"start"},
       false,
       {},
       "npm install -g bash-language-server",
       "Generated code (curl)",
       {I{"npm", {"install", "-g", "bash-language-server"}},
        I{"brew", {"install", "bash-language-server"}}},
       "https://github.com/bash-lsp/bash-language-server"},
      {"ruby",
       "ruby",
       "Ruby",
       ".rb",
       "solargraph",
       {"stdio"},
       false,
       {},
       "gem install solargraph",
       "Generated code",
       {I{"gem", {"install", "--user-install", "solargraph"}}},
       "https://solargraph.org"},
  };
}

std::string KindName(zelk::lsp::ErrorKind k) { return zelk::lsp::String(k); }

// Register and Unregister go to the library's free functions and so don't touch m_; the other
// calls act on this one manager.
class managerServers final : public Servers {
 public:
  explicit managerServers(std::shared_ptr<zelk::lsp::Manager> m) : m_(std::move(m)) {}
  void Register(const std::string& ext, zelk::lsp::ServerConfig cfg) override {
    zelk::lsp::Register(ext, std::move(cfg));
  }
  void Unregister(const std::string& ext) override { zelk::lsp::Unregister(ext); }
  void Restart(const std::string& id) override { m_->Restart(id); }
  std::vector<std::string> Running() override { return m_->Running(); }
  void OnError(std::function<void(const zelk::lsp::ServerError&)> fn) override {
    m_->OnError(std::move(fn));
  }
  void OnActivity(std::function<void()> fn) override { m_->OnActivity(std::move(fn)); }

 private:
  std::shared_ptr<zelk::lsp::Manager> m_;
};

}  // namespace

std::shared_ptr<Servers> ManagerServers(std::shared_ptr<zelk::lsp::Manager> mgr) {
  return std::make_shared<managerServers>(std::move(mgr));
}

// Only the arguments are quoted; the tool name is written as it is. The result is also the first
// line an install run reports.
std::string Installer::String() const { return Tool + " " + JoinArgs(Args); }

// The table is built once, on first use, and lives until the program ends, so references to its
// rows stay valid. Apply relies on the row order.
const std::vector<Language>& Languages() {
  static const std::vector<Language> table = MakeTable();
  return table;
}

// Matches the table ID, not the LSPID: "bash" finds a row, "shellscript" doesn't. The row is
// returned as a copy.
std::optional<Language> ByID(std::string_view id) {
  for (const Language& l : Languages()) {
    if (l.ID == id) return l;
  }
  return std::nullopt;
}

LanguageServerConfig Language::Default() const {
  return LanguageServerConfig{ID, Enabled, Command, Args};
}

// The return type is fully qualified because inside Language the plain name means this method.
// With brew and pip3 on PATH but no npm, the Python row gives brew, the earlier of the two in its
// list.
std::optional<::tavlen::langsrv::Installer> Language::Installer() const {
  for (const auto& i : Installers) {
    if (base::LookPath(i.Tool)) return i;
  }
  return std::nullopt;
}

// Walks the table rather than the user's list, so the output has one entry per row at the same
// index, and entries for a language not in the table are dropped.
std::vector<LanguageServerConfig> Effective(const std::vector<LanguageServerConfig>& user) {
  std::vector<LanguageServerConfig> out;
  for (const Language& row : Languages()) {
    auto it = std::find_if(user.begin(), user.end(),
                           [&](const LanguageServerConfig& e) { return e.Language == row.ID; });
    if (it == user.end()) {
      out.push_back(row.Default());
      continue;
    }
    LanguageServerConfig e = *it;
    // Command and arguments are replaced as a pair, so arguments given without a command are lost,
    // while the user's Enabled flag is kept.
    if (e.Command.empty()) {
      e.Command = row.Command;
      e.Args = row.Args;
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::string expandHome(std::string_view path) {
  // Only a leading "~/" is expanded: with HOME=/home/u, "~/bin/x" becomes "/home/u/bin/x", while
  // "~" alone and "~bob/x" come back unchanged. So does any path when HOME is unset or empty.
  if (path.rfind("~/", 0) != 0) return std::string(path);
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::string(path);
  return (std::filesystem::path(home) / std::string(path.substr(2))).string();
}

std::shared_ptr<Service> Service::New(std::shared_ptr<Servers> mgr, std::string dir,
                                      std::function<void()> wake, Options opts) {
  // The constructor is private, so std::make_shared can't reach it. A shared_ptr must own the
  // object in any case, because Install calls shared_from_this.
  std::shared_ptr<Service> s(new Service());
  s->mgr_ = std::move(mgr);
  s->dir_ = std::move(dir);
  s->wake_ = std::move(wake);
  s->opts_ = std::move(opts);
  // The callbacks hold a weak pointer so that the manager doesn't keep the service alive; once the
  // service is gone they do nothing.
  std::weak_ptr<Service> weak = s;
  s->mgr_->OnError([weak](const zelk::lsp::ServerError& e) {
    if (auto self = weak.lock()) self->onError(e);
  });
  s->mgr_->OnActivity([weak] {
    if (auto self = weak.lock()) self->poke();
  });
  base::Status prepared =
      s->opts_.prepare ? s->opts_.prepare(s->dir_) : writeWorkspace(s->dir_);
  // A failed preparation doesn't stop the service from being created. It is queued as a start
  // failure of the Python server, a kind Drain reports even before PathReady.
  if (!prepared) {
    zelk::lsp::ServerError e;
    e.Kind = zelk::lsp::ErrorKind::ErrorFailedToStart;
    e.LanguageID = "python";
    e.Command = "pyright-langserver";
    e.Err = base::Error::Wrapping(base::Sprintf("preparing workspace %s: %s", s->dir_.c_str(),
                                                prepared.error().Message().c_str()),
                                  {prepared.error()});
    s->pending_.push_back(std::move(e));
  }
  return s;
}

void Service::SetWake(std::function<void()> wake) {
  std::lock_guard lock(mu_);
  wake_ = std::move(wake);
}

void Service::onError(const zelk::lsp::ServerError& e) {
  {
    std::lock_guard lock(mu_);
    pending_.push_back(e);
  }
  poke();
}

// The callback is copied under the lock and run outside it. mu_ isn't recursive, so a wake
// function that called Drain or SetWake directly would otherwise deadlock.
void Service::poke() {
  std::function<void()> fn;
  {
    std::lock_guard lock(mu_);
    fn = wake_;
  }
  if (fn) fn();
}

// Releases the not-found errors that Drain holds back and lets the next Drain try those commands
// once more. Cached look-ups are dropped because they were made with the earlier PATH.
void Service::PathReady() {
  {
    std::lock_guard lock(mu_);
    pathReady_ = true;
    retry_ = true;
    lookups_.clear();
  }
  poke();
}

// Brings the manager's registrations in line with the settings, and can be called again after each
// change. The first call restarts nothing, as there is no earlier entry to compare with.
void Service::Apply(const std::vector<LanguageServerConfig>& user) {
  auto eff = Effective(user);
  const auto& table = Languages();
  for (size_t i = 0; i < table.size(); ++i) {
    const Language& row = table[i];
    // Safe to index because Effective returns one entry per table row, in table order.
    const LanguageServerConfig& e = eff[i];
    if (e.Enabled && !e.Command.empty()) {
      zelk::lsp::ServerConfig cfg;
      cfg.LanguageID = row.LSPID;
      cfg.Command = expandHome(e.Command);
      cfg.Args = e.Args;
      cfg.RootMarkers = row.RootMarkers;
      mgr_->Register(row.Ext, std::move(cfg));
    } else {
      mgr_->Unregister(row.Ext);
    }
    auto prev = applied_.find(row.ID);
    // Runs after the new registration, so the configuration is already replaced when the restart
    // is asked for. An unchanged entry doesn't disturb its server.
    if (prev != applied_.end() && !(prev->second == e)) mgr_->Restart(row.LSPID);
    // Stores the entry as configured, with "~/" unexpanded; Install expands it when it reads the
    // command back.
    applied_[row.ID] = e;
  }
}

// An empty id is passed on to the manager as an empty string, and an unknown one does nothing.
void Service::Restart(std::string_view id) {
  if (id.empty()) {
    mgr_->Restart("");
    return;
  }
  if (auto row = ByID(id)) mgr_->Restart(row->LSPID);
}

bool Service::Running(std::string_view id) {
  auto row = ByID(id);
  if (!row) return false;
  // The manager lists LSPIDs, hence the table look-up first; an id that isn't in the table counts
  // as not running.
  auto running = mgr_->Running();
  return std::find(running.begin(), running.end(), row->LSPID) != running.end();
}

// Errors carry the LSPID, so the row is searched by that and not through ByID. A language outside
// the table still gets a notice, with its raw identifier as the name and no install hint.
Notice Service::describe(const zelk::lsp::ServerError& e) const {
  std::optional<Language> row;
  for (const Language& l : Languages()) {
    if (l.LSPID == e.LanguageID) row = l;
  }
  std::string name = row ? row->Name : e.LanguageID;
  std::string hint = row ? row->Install : "";
  const std::string err = e.Err.Message();
  Notice n;
  using K = zelk::lsp::ErrorKind;
  switch (e.Kind) {
    case K::ErrorNotFound:
      n.Title = name + " language server not found";
      n.Message =
          base::Sprintf("%s language server not found: %s.", name.c_str(), e.Command.c_str());
      if (!hint.empty()) n.Message += " Install it with: " + hint + ".";
      n.Message += " Or set its path in Settings → Language servers.";
      n.Warning = true;
      // Set for this kind alone, so a filled Missing means the server could be installed; it stays
      // empty when the language has no row.
      n.Missing = row;
      break;
    case K::ErrorFailedToStart:
      n.Title = name + " language server failed to start";
      n.Message =
          base::Sprintf("%s language server failed to start: %s", name.c_str(), err.c_str());
      break;
    case K::ErrorExited:
      n.Title = name + " language server stopped";
      n.Message =
          base::Sprintf("%s language server stopped: %s. Restart it from the command palette.",
                        name.c_str(), err.c_str());
      break;
    case K::ErrorServer:
      n.Title = name + " language server error";
      n.Message = base::Sprintf("%s language server: %s", name.c_str(), err.c_str());
      break;
    default:
      n.Title = name + " language server error";
      n.Message = base::Sprintf("%s language server %s: %s", name.c_str(), KindName(e.Kind).c_str(),
                                err.c_str());
  }
  n.Output = e.Stderr;
  return n;
}

std::vector<Notice> Service::Drain() {
  std::vector<zelk::lsp::ServerError> now;
  bool retry;
  {
    std::lock_guard lock(mu_);
    // Taken and reset in one step, so only the first Drain after PathReady retries commands that
    // weren't found.
    retry = std::exchange(retry_, false);
    std::vector<zelk::lsp::ServerError> keep;
    for (auto& e : pending_) {
      // Before PathReady a missing command may just mean an incomplete PATH, so the error goes
      // back into the queue. Other kinds are reported at once.
      if (e.Kind == zelk::lsp::ErrorKind::ErrorNotFound && !pathReady_) {
        keep.push_back(std::move(e));
      } else {
        now.push_back(std::move(e));
      }
    }
    pending_ = std::move(keep);
  }
  std::vector<Notice> out;
  for (const auto& e : now) {
    // The command can be found by now, so the server is restarted and the outdated error is
    // dropped without a notice.
    if (retry && e.Kind == zelk::lsp::ErrorKind::ErrorNotFound && base::LookPath(e.Command)) {
      mgr_->Restart(e.LanguageID);
      continue;
    }
    Notice n = describe(e);
    // The zero character keeps the two parts apart, so different pairs of language and kind can't
    // run together into one key.
    std::string key = e.LanguageID + '\0' + KindName(e.Kind);
    auto t = this->now();
    auto last = lastToast_.find(key);
    // Limits toasts to one per language and kind in 30 seconds; the notice itself is still
    // returned. Suppressed errors don't extend the wait: with errors at 0, 20 and 31 seconds, the
    // first and third get a toast.
    if (last == lastToast_.end() || t - last->second >= std::chrono::seconds(30)) {
      n.Toast = true;
      lastToast_[key] = t;
    }
    out.push_back(std::move(n));
  }
  return out;
}

// Failures are cached like successes, for two seconds per expanded command. A result from second 0
// still answers at 1.9 but not at 2.0. PathReady and a finished install empty the cache early.
base::Result<std::string> Service::lookPath(const std::string& command) {
  std::string key = expandHome(command);
  auto t = now();
  {
    std::lock_guard lock(mu_);
    auto it = lookups_.find(key);
    if (it != lookups_.end() && t - it->second.at < std::chrono::seconds(2)) {
      if (it->second.err) return base::Fail(*it->second.err);
      return it->second.path;
    }
  }
  // Searches the PATH without holding mu_, so callbacks and install events needn't wait for the
  // file system.
  auto found = base::LookPath(key);
  std::lock_guard lock(mu_);
  lookup& l = lookups_[key];
  l.at = t;
  l.path = found ? *found : "";
  l.err = found ? std::nullopt : std::optional<base::Error>(found.error());
  return found;
}

// Ignores the Enabled flag, so a disabled server can be missing too.
bool Service::Missing(const LanguageServerConfig& entry) { return !lookPath(entry.Command); }

std::string Service::Status(const LanguageServerConfig& entry) {
  if (!entry.Enabled) return "Disabled";
  // The look-up comes before the running check, so a server still running after its command has
  // disappeared shows as not found.
  auto path = lookPath(entry.Command);
  if (!path) {
    std::string s = "Not found: " + entry.Command;
    auto row = ByID(entry.Language);
    if (row && !row->Install.empty()) s += ". Install: " + row->Install;
    return s;
  }
  if (Running(entry.Language)) return "Running \u00b7 " + *path;
  return "Ready \u00b7 " + *path + " (starts when an editor needs it)";
}

// ---- install runs ----

bool Service::Install(const std::string& tool, const std::vector<std::string>& args,
                      const Language& row) {
  {
    std::lock_guard lock(mu_);
    // One run per language at a time, whichever tool is used. The ID is removed again by emit when
    // the run's Done event arrives.
    if (!installing_.insert(row.ID).second) return false;
  }
  // The command to look for after the install: the user's own if one was applied, else the row's.
  // It is worked out here because applied_ must not be read from the background job.
  std::string check = row.Command;
  if (auto it = applied_.find(row.ID); it != applied_.end() && !it->second.Command.empty()) {
    check = expandHome(it->second.Command);
  }
  // A job of the process-wide registry: quit ends the tool and waits for the run's last event.
  base::StartBackground("lsp-install", [self = shared_from_this(), tool, args, check, row] {
    self->runInstall(tool, args, check, row);
  });
  return true;
}

bool Service::Installing(std::string_view id) {
  std::lock_guard lock(mu_);
  return installing_.count(std::string(id)) > 0;
}

std::vector<InstallEvent> Service::DrainInstalls() {
  std::lock_guard lock(mu_);
  // Empties the queue, so each event is handed out once, in the order it was emitted.
  return std::exchange(installs_, {});
}

void Service::emit(InstallEvent ev) {
  {
    std::lock_guard lock(mu_);
    // Done in the same locked step that queues the event: whoever drains it finds the language
    // free for another install, and the next Status looks the command up afresh.
    if (ev.Done) {
      installing_.erase(ev.Language.ID);
      lookups_.clear();
    }
    installs_.push_back(std::move(ev));
  }
  poke();
}

// Runs on the background job and reports only through emit. Every way out sends exactly one Done
// event; without it the language would stay marked as installing and later installs would be
// refused.
void Service::runInstall(std::string tool, std::vector<std::string> args, std::string check,
                         Language row) {
  const ::tavlen::langsrv::Installer inst{tool, args};
  auto event = [&](std::string line, bool done, std::optional<base::Error> err) {
    emit(InstallEvent{row, inst, std::move(line), done, std::move(err)});
  };
  // One deadline covers both reading the output and waiting for the exit. It uses the real steady
  // clock, not the replaceable now() of the options.
  const auto deadline = std::chrono::steady_clock::now() + opts_.installDeadline;
  const base::Context quit = base::BackgroundContext();
  event("$ " + inst.String(), false, std::nullopt);
  base::Command cmd(tool, args);
  cmd.stderr_mode = base::StderrMode::kMerge;
  // The tool runs in a process group of its own, so the deadline can end helpers it leaves behind.
  auto started = base::Child::Start(
      cmd, {.stdin_pipe = false, .stdout_pipe = true, .stderr_mode = base::StderrMode::kMerge});
  if (!started) {
    event("", true, started.error());
    return;
  }
  base::Child child = std::move(*started);
  // Lines are read here until the output ends or the deadline passes; a helper that keeps the
  // pipe open cannot hold the run past its deadline.
  const int fd = child.StdoutFd();
  std::string buf;
  bool tooLong = false;
  bool timedOut = false;
  bool stopped = false;
  // Trims trailing blanks, including the carriage return of a CRLF ending, and skips lines left
  // empty.
  auto flushLine = [&](std::string line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) {
      line.pop_back();
    }
    if (!line.empty()) event(std::move(line), false, std::nullopt);
  };
  char chunk[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    if (quit.Done()) {
      stopped = true;
      break;
    }
    pollfd p{fd, POLLIN, 0};
    // Waits at most 100 ms at a time so that a quit is noticed soon: with 600000 ms left it waits
    // 100, with 40 left it waits 40.
    int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 100)));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) continue;
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the output; a read error ends the loop in the same way, and the exit
    // status then decides the result.
    if (n <= 0) break;
    // Reading goes on although the data is thrown away, since a full pipe would block the tool.
    if (tooLong) continue;  // discard the rest
    buf.append(chunk, static_cast<size_t>(n));
    size_t pos;
    // One chunk can hold several lines or part of one. Complete lines are sent, and the rest stays
    // in buf for the next read.
    while ((pos = buf.find('\n')) != std::string::npos) {
      flushLine(buf.substr(0, pos));
      buf.erase(0, pos + 1);
    }
    // Checked after complete lines are removed, so the 1 MiB limit applies to a single unfinished
    // line and not to the whole output. Passing it silences the remaining output but doesn't fail
    // the install.
    if (buf.size() > (size_t{1} << 20)) {
      tooLong = true;
      buf.clear();
    }
  }
  // Sends a last line that has no newline, but not the fragment left by a timeout or quit.
  if (!tooLong && !buf.empty() && !timedOut && !stopped) flushLine(buf);
  std::optional<base::Error> err;
  const base::Error timeout(
      base::Sprintf("timed out after %s", base::FormatDuration(opts_.installDeadline).c_str()));
  if (timedOut || stopped) {
    child.Signal(SIGKILL);
    (void)child.Wait();
    err = stopped ? base::Error("stopped: the program is quitting") : timeout;
  } else {
    // A tool can close its output and keep running, so the wait is bound by the same deadline and
    // by quitting.
    auto ctx = quit.WithDeadline(deadline);
    int code = child.Wait(ctx);
    if (ctx.Done() && code < 0) {
      err = quit.Done() ? base::Error("stopped: the program is quitting") : timeout;
    } else if (!(WIFEXITED(child.RawStatus()) && WEXITSTATUS(child.RawStatus()) == 0)) {
      err = base::Error(base::ExitText(child.RawStatus()));
    }
  }
  if (!err) {
    // The installer may have just created its folder, such as ~/.local/bin, which fixPath adds
    // only once it exists. The PATH is therefore repaired before the command is looked up.
    FixPath();
    if (!base::LookPath(check)) {
      err =
          base::Error(base::Sprintf("installed, but %s is still not on PATH; set its full path in "
                                    "Settings → Language servers",
                                    check.c_str()));
    }
  }
  event("", true, std::move(err));
}

// ---- PATH repair ----

std::vector<std::string> shellPath(const char* shell) {
  std::string sh = shell && *shell ? shell : "/bin/sh";
  const std::string marker = "__TAVLEN_PATH__";
  // Runs the shell as interactive and login so that both kinds of startup file can set PATH. Those
  // files may print text of their own, so the value is placed between two markers.
  base::Command cmd(sh,
                    {"-ilc", "printf '%s%s%s' \"" + marker + "\" \"$PATH\" \"" + marker + "\""});
  cmd.stderr_mode = base::StderrMode::kDiscard;
  auto ctx = base::Context::Background().WithTimeout(std::chrono::seconds(5));
  auto out = base::CommandOutput(ctx, cmd);
  // An empty result stands for any failure, including a shell that takes over five seconds; the
  // caller then goes on with the well-known folders.
  if (!out || ctx.Done()) return {};
  auto parts = base::Split(*out, marker);
  if (parts.size() < 3) return {};
  // Takes the text between the last two markers: "hello M/usr/bin:/bin M bye" splits into three
  // parts, and the one at index 1 is the PATH. Counting from the end copes with an extra marker in
  // the text before it.
  const std::string& mid = parts[parts.size() - 2];
  if (mid.empty()) return {};
  return base::Split(mid, ":");
}

void fixPath(const char* term, const char* shell, const char* home) {
  std::string current = base::GetPath();
  std::vector<std::string> list =
      current.empty() ? std::vector<std::string>{} : base::Split(current, ":");
  // New folders go at the end and duplicates are skipped, so entries already on the PATH keep
  // their order and precedence.
  auto add = [&](const std::string& p) {
    if (p.empty() || std::find(list.begin(), list.end(), p) != list.end()) return;
    list.push_back(p);
  };
  // A set TERM is taken to mean a start from a terminal, whose PATH is already in place, so the
  // cost of running a shell is avoided.
  if (!term || !*term) {
    for (const auto& p : shellPath(shell)) add(p);
  }
  auto isDir = [](const std::string& p) {
    std::error_code ec;
    // The error_code overload returns false for a missing or unreadable path instead of throwing.
    return std::filesystem::is_directory(p, ec);
  };
  for (const char* p : {"/opt/homebrew/bin", "/usr/local/bin"}) {
    if (isDir(p)) add(p);
  }
  if (home && *home) {
    const std::string h = home;
    for (const char* rel :
         {".local/bin", ".npm-global/bin", ".volta/bin", ".bun/bin", "go/bin", ".dotnet/tools"}) {
      if (isDir(h + "/" + rel)) add(h + "/" + rel);
    }
    for (const char* pattern :
         {"Library/Python/*/bin", ".gem/ruby/*/bin", ".local/share/gem/ruby/*/bin"}) {
      glob_t g{};
      if (::glob((h + "/" + pattern).c_str(), 0, nullptr, &g) == 0) {
        std::vector<std::string> matches(g.gl_pathv, g.gl_pathv + g.gl_pathc);
        // Byte order makes the result independent of the locale; it also puts "3.10" before "3.9",
        // so the 3.10 folder is searched first.
        std::sort(matches.begin(), matches.end());
        for (const auto& m : matches) add(m);
      }
      ::globfree(&g);
    }
  }
  base::SetPath(base::Join(list, ":"));
}

void FixPath() { fixPath(std::getenv("TERM"), std::getenv("SHELL"), std::getenv("HOME")); }

// ---- argument lines ----

std::vector<std::string> SplitArgs(std::string_view line) {
  std::vector<std::string> out;
  std::string cur;
  // started records that an argument has begun even if cur is still empty. This is how a '' b
  // gives three arguments, the middle one empty, while repeated spaces give none.
  bool started = false, escaped = false;
  char quote = 0;
  for (char c : line) {
    if (escaped) {
      cur += c;
      escaped = false;
    } else if (c == '\\' && quote != '\'') {
      started = true;
      escaped = true;
    } else if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        cur += c;
      }
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (started) {
        out.push_back(std::move(cur));
        cur.clear();
      }
      started = false;
    } else if (c == '\'' || c == '"') {
      quote = c;
      started = true;
    } else {
      cur += c;
      started = true;
    }
  }
  if (started) out.push_back(std::move(cur));
  return out;
}

// Writes a line that SplitArgs turns back into the same arguments. Only characters special to
// SplitArgs cause quoting, so $ and * stay bare.
std::string JoinArgs(const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ' ';
    const std::string& a = args[i];
    // An empty argument must be quoted as well, or it would vanish when the line is split again.
    if (!a.empty() && a.find_first_of(" \t\n'\"\\") == std::string::npos) {
      out += a;
      continue;
    }
    out += '\'';
    for (char c : a) {
      if (c == '\'') {
        // A single quote can't be escaped inside single quotes, so the quoting is closed, an
        // escaped quote written, and the quoting reopened: it's becomes 'it'\''s'.
        out += "'\\''";
      } else {
        out += c;
      }
    }
    out += '\'';
  }
  return out;
}

}  // namespace tavlen::langsrv
