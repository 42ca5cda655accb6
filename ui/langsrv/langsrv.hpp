#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "internal/domain/global_config.hpp"
#include "zelk/lsp/manager.hpp"
#include "zelk/ui/editor/editor.hpp"

namespace tavlen::langsrv {

using ::tavlen::domain::LanguageServerConfig;

// One install command.
struct Installer {
  std::string Tool;
  std::vector<std::string> Args;
  std::string String() const;
};

// One row of the built-in server table.
struct Language {
  std::string ID;
  std::string LSPID;
  std::string Name;
  std::string Ext;
  std::string Command;
  std::vector<std::string> Args;
  bool Enabled = false;
  std::vector<std::string> RootMarkers;
  std::string Install;
  std::string Note;
  std::vector<::tavlen::langsrv::Installer> Installers;
  std::string URL;

  LanguageServerConfig Default() const;
  // The first installer whose tool is on PATH (a fresh look-up).
  std::optional<::tavlen::langsrv::Installer> Installer() const;
};

const std::vector<Language>& Languages();
std::optional<Language> ByID(std::string_view id);
// Nine entries in table order: the first user entry per language, an empty command taking the
// row's command and arguments, the row's default otherwise.
std::vector<LanguageServerConfig> Effective(const std::vector<LanguageServerConfig>& user);

struct Notice {
  std::optional<Language> Missing;
  std::string Title;
  std::string Message;
  // The tail of the server's error output, when it wrote any.
  std::string Output;
  bool Warning = false;
  bool Toast = false;
};

struct InstallEvent {
  ::tavlen::langsrv::Language Language;
  ::tavlen::langsrv::Installer Installer;
  std::string Line;
  bool Done = false;
  std::optional<base::Error> Err;
};

// What the service needs of the language-server manager (the manager itself in the program, a
// recording fake in tests).
class Servers {
 public:
  virtual ~Servers() = default;
  virtual void Register(const std::string& ext, zelk::lsp::ServerConfig cfg) = 0;
  virtual void Unregister(const std::string& ext) = 0;
  virtual void Restart(const std::string& lspID) = 0;
  virtual std::vector<std::string> Running() = 0;
  virtual void OnError(std::function<void(const zelk::lsp::ServerError&)> fn) = 0;
  virtual void OnActivity(std::function<void()> fn) = 0;
};

// The manager behind the interface, with the process-wide registry.
std::shared_ptr<Servers> ManagerServers(std::shared_ptr<zelk::lsp::Manager> mgr);

class Service : public std::enable_shared_from_this<Service> {
 public:
  using Clock = std::chrono::steady_clock;
  struct Options {
    std::function<Clock::time_point()> now;  // default: the steady clock
    std::chrono::nanoseconds installDeadline{std::chrono::seconds(600)};
    std::function<base::Status(const std::string& dir)> prepare;  // default: writeWorkspace
  };

  static std::shared_ptr<Service> New(std::shared_ptr<Servers> mgr, std::string dir,
                                      std::function<void()> wake, Options opts);
  static std::shared_ptr<Service> New(std::shared_ptr<Servers> mgr, std::string dir,
                                      std::function<void()> wake) {
    return New(std::move(mgr), std::move(dir), std::move(wake), Options());
  }

  void SetWake(std::function<void()> wake);
  void PathReady();
  void Apply(const std::vector<LanguageServerConfig>& user);
  void Restart(std::string_view id);
  bool Running(std::string_view id);
  std::vector<Notice> Drain();
  std::string Status(const LanguageServerConfig& entry);
  bool Missing(const LanguageServerConfig& entry);
  base::Result<std::string> lookPath(const std::string& command);

  bool Install(const std::string& tool, const std::vector<std::string>& args, const Language& row);
  bool Installing(std::string_view id);
  std::vector<InstallEvent> DrainInstalls();

  // Editors whose documents live in the service's folder, so that language servers find the
  // folder's stubs and configuration. Interface thread only.
  // A Python script; sub is "pre" or "post", name the request ID with "-pre" or "-post".
  zelk::ui::EditorPtr NewScriptEditor(std::string_view sub, std::string_view name,
                                      std::string_view script);
  // "json" and "xml" bodies get a document; any other format a plain editor.
  zelk::ui::EditorPtr NewBodyEditor(std::string_view name, std::string_view format,
                                    std::string_view content,
                                    std::vector<zelk::ui::EditorOption> opts = {});
  // Generated code of a snippet generator ("curl", "python", ...).
  zelk::ui::EditorPtr NewCodeViewer(std::string_view generator, std::string_view code);
  // A new document path in the folder: sub/name-N.ext, N counting every document of the run.
  std::string docPath(std::string_view sub, std::string_view name, std::string_view ext);

  void onError(const zelk::lsp::ServerError& e);
  void poke();
  Notice describe(const zelk::lsp::ServerError& e) const;
  const std::string& dir() const { return dir_; }

 private:
  Service() = default;
  void runInstall(std::string tool, std::vector<std::string> args, std::string check, Language row);
  void emit(InstallEvent ev);
  Clock::time_point now() const { return opts_.now ? opts_.now() : Clock::now(); }

  struct lookup {
    std::string path;
    std::optional<base::Error> err;
    Clock::time_point at;
  };

  std::shared_ptr<Servers> mgr_;
  std::string dir_;
  Options opts_;
  std::mutex mu_;
  std::vector<zelk::lsp::ServerError> pending_;
  bool pathReady_ = false;
  bool retry_ = false;
  std::function<void()> wake_;
  std::set<std::string> installing_;
  std::vector<InstallEvent> installs_;
  std::map<std::string, lookup> lookups_;
  // Interface thread only.
  std::map<std::string, LanguageServerConfig> applied_;
  std::map<std::string, Clock::time_point> lastToast_;
  std::atomic<uint64_t> seq_{0};
  std::atomic<uint64_t> docs_{0};
};

// The language-server document folder: "lsp-workspace" in the older configuration folder, else a
// private folder of that name in TMPDIR (or /tmp).
std::string workspaceDir();
// The fallback under a shared temporary folder: base/lsp-workspace when it is this user's own and
// not writable by others (made 0700 when missing), else a fresh private lsp-workspace-XXXXXX.
std::string privateDirIn(const std::string& base);
// Fills the folder with the scripting stubs and the Python server's configuration, rewriting only
// files whose bytes differ; every failure is noted, one per line.
base::Status writeWorkspace(const std::string& dir);
// The files writeWorkspace keeps, by path in the folder.
const std::vector<std::pair<std::string, std::string>>& workspaceFiles();
// Letters, digits, "-" and "_" kept; every other character (multi-byte ones whole, invalid bytes
// each) becomes "_".
std::string sanitize(std::string_view name);
// The table ID of a snippet generator's language, empty for an unknown generator.
std::string snippetLanguage(std::string_view generator);

std::string expandHome(std::string_view path);

// PATH repair: the login shell's PATH when not started from a terminal, then the well-known tool
// folders. Replaces the process-wide PATH value; running it twice changes nothing.
void FixPath();
// The same with the environment given (for tests).
void fixPath(const char* term, const char* shell, const char* home);
std::vector<std::string> shellPath(const char* shell);

std::vector<std::string> SplitArgs(std::string_view line);
std::string JoinArgs(const std::vector<std::string>& args);

}  // namespace tavlen::langsrv
