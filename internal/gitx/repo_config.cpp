#include "internal/gitx/repo_config.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "base/file.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "internal/gitx/git.hpp"

namespace tavlen::gitx {
namespace {

bool envSet(const char* name) { return std::getenv(name) != nullptr; }

bool fromRepository(const ConfigEntry& e) { return e.scope == "local" || e.scope == "worktree"; }

// A single-valued key that names a program, and what it becomes when only the repository sets
// it. "*" stands for any subsection; "" for none.
struct Rule {
  std::string_view section;
  std::string_view subsection;
  std::string_view name;
  std::string_view neutral;
};

// Filters with an empty command do nothing, and one that is not required may do nothing. A merge
// driver becomes the plain text merge, so a merge still stops at real conflicts.
constexpr Rule kRules[] = {
    {"filter", "*", "clean", ""},
    {"filter", "*", "smudge", ""},
    {"filter", "*", "process", ""},
    {"filter", "*", "required", "false"},
    {"merge", "*", "driver", "git merge-file --marker-size=%L %A %O %B"},
    {"core", "", "askpass", ""},
    {"core", "", "alternaterefscommand", ""},
    {"gpg", "", "program", "gpg"},
    {"gpg", "openpgp", "program", "gpg"},
    {"gpg", "x509", "program", "gpgsm"},
    {"gpg", "ssh", "program", "ssh-keygen"},
    {"gpg", "ssh", "defaultkeycommand", ""},
};

struct KeyParts {
  std::string_view section, subsection, name;
  bool hasSubsection = false;
};

KeyParts split(std::string_view key) {
  KeyParts p;
  size_t first = key.find('.');
  size_t last = key.rfind('.');
  if (first == std::string_view::npos) return p;
  p.section = key.substr(0, first);
  p.name = key.substr(last + 1);
  if (last != first) {
    p.subsection = key.substr(first + 1, last - first - 1);
    p.hasSubsection = true;
  }
  return p;
}

bool subsectionMatches(const Rule& r, const KeyParts& p) {
  if (r.subsection == "*") return p.hasSubsection;
  if (r.subsection.empty()) return !p.hasSubsection;
  return p.hasSubsection && p.subsection == r.subsection;
}

const Rule* ruleFor(std::string_view key) {
  KeyParts p = split(key);
  for (const Rule& r : kRules) {
    if (p.section != r.section || p.name != r.name) continue;
    if (subsectionMatches(r, p)) return &r;
  }
  return nullptr;
}

bool isCredentialHelper(std::string_view key) {
  KeyParts p = split(key);
  return p.section == "credential" && p.name == "helper";
}

// What stands in for a repository's setting of where git's HTTPS goes or how it checks the
// server, when the user has none of their own: git's default, spelled so that git reads it as
// such.
enum class Neutral {
  Fixed,     // the rule's value
  Proxy,     // the proxy git would take from the environment
  CAFile,    // the system's certificate bundle
  CAFolder,  // the system's certificate folder
  Cleared,   // a list: cleared, then the user's own entries again
};

// Names under "http." (for every URL, or one "http.<url>.").
struct NetworkRule {
  std::string_view name;
  Neutral neutral;
  std::string_view value = {};
};

// An empty version or cipher list leaves libcurl's own; an empty cookie file reads none and
// saves none.
constexpr NetworkRule kNetworkRules[] = {
    {"proxy", Neutral::Proxy},
    {"curloptresolve", Neutral::Cleared},
    {"sslverify", Neutral::Fixed, "true"},
    {"sslcainfo", Neutral::CAFile},
    {"sslcapath", Neutral::CAFolder},
    {"proxysslcainfo", Neutral::CAFile},
    {"sslversion", Neutral::Fixed, ""},
    {"sslcipherlist", Neutral::Fixed, ""},
    {"cookiefile", Neutral::Fixed, ""},
    {"savecookies", Neutral::Fixed, "false"},
    {"delegation", Neutral::Fixed, "none"},
};

const NetworkRule* networkRuleFor(const KeyParts& p) {
  if (p.section != "http") return nullptr;
  for (const NetworkRule& r : kNetworkRules) {
    if (p.name == r.name) return &r;
  }
  return nullptr;
}

// As git picks it for an https remote when nothing configures one: an empty value, set or
// found, means no proxy. A plain-http remote whose environment names another proxy gets this
// one too, still one of the user's.
std::string environmentProxy() {
  // Within each pair the lower-case name wins.
  constexpr std::pair<const char*, const char*> kNames[] = {{"https_proxy", "HTTPS_PROXY"},
                                                            {"all_proxy", "ALL_PROXY"}};
  for (const auto& [lower, upper] : kNames) {
    if (const char* v = std::getenv(lower)) return v;
    if (const char* v = std::getenv(upper)) return v;
  }
  return "";
}

// The bundle libcurl is usually built to trust. Without one, an empty file: it adds nothing to
// the certificate folder libcurl reads anyway.
std::string systemCAFile() {
  for (const char* path : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                           "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"}) {
    auto info = base::Stat(path);
    if (info && !info->is_dir) return path;
  }
  return "/dev/null";
}

std::string neutralValue(const NetworkRule& r) {
  switch (r.neutral) {
    case Neutral::Proxy:
      return environmentProxy();
    case Neutral::CAFile:
      return systemCAFile();
    case Neutral::CAFolder:
      return "/etc/ssl/certs";
    case Neutral::Fixed:
    case Neutral::Cleared:
      break;
  }
  return std::string(r.value);
}

using LastEntries = std::map<std::string, const ConfigEntry*>;

std::optional<std::string> userValue(const LastEntries& userLast, const std::string& key) {
  auto it = userLast.find(key);
  if (it == userLast.end()) return std::nullopt;
  return it->second->value;
}

// What replaces a single-valued network key the repository sets: the user's value for the same
// key, else (for a URL of its own) the user's value for every URL, else git's default. git
// takes remote.<name>.proxy over every http proxy, so in its place comes the user's.
std::optional<std::string> networkValue(const std::string& key, const LastEntries& userLast) {
  KeyParts p = split(key);
  if (p.section == "remote" && p.hasSubsection && p.name == "proxy") {
    if (auto own = userValue(userLast, key)) return own;
    if (auto all = userValue(userLast, "http.proxy")) return all;
    return environmentProxy();
  }
  const NetworkRule* rule = networkRuleFor(p);
  if (!rule || rule->neutral == Neutral::Cleared) return std::nullopt;
  if (auto own = userValue(userLast, key)) return own;
  if (p.hasSubsection) {
    if (auto all = userValue(userLast, "http." + std::string(p.name))) return all;
  }
  return neutralValue(*rule);
}

// A list the repository adds to, under each URL it names (or none): the same key cleared,
// then the user's entries for every URL and for that one given again under it, in order. A
// clear under a URL only reaches what was added at least as specifically, so clearing where
// the repository added is what takes its entries out.
void clearLists(const std::vector<ConfigEntry>& entries, Overrides& o) {
  std::vector<std::pair<std::string_view, std::string>> cleared;  // name, subsection
  for (const ConfigEntry& e : entries) {
    KeyParts p = split(e.key);
    const NetworkRule* rule = networkRuleFor(p);
    if (!fromRepository(e) || !rule || rule->neutral != Neutral::Cleared) continue;
    std::pair<std::string_view, std::string> where{rule->name, std::string(p.subsection)};
    if (std::find(cleared.begin(), cleared.end(), where) == cleared.end()) cleared.push_back(where);
  }
  for (const auto& [name, sub] : cleared) {
    const std::string key =
        sub.empty() ? "http." + std::string(name) : "http." + sub + "." + std::string(name);
    o.config.emplace_back(key, "");
    for (const ConfigEntry& e : entries) {
      KeyParts p = split(e.key);
      if (fromRepository(e) || p.section != "http" || p.name != name) continue;
      if (p.hasSubsection && p.subsection != sub) continue;
      o.config.emplace_back(key, e.value);
    }
  }
}

}  // namespace

std::vector<ConfigEntry> parseConfigList(std::string_view out) {
  std::vector<ConfigEntry> entries;
  // Records alternate: the scope, then "key\nvalue" (a key alone for a bare boolean).
  std::vector<std::string_view> fields;
  while (!out.empty()) {
    size_t nul = out.find('\0');
    fields.push_back(out.substr(0, nul));
    if (nul == std::string_view::npos) break;
    out.remove_prefix(nul + 1);
  }
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    ConfigEntry e;
    e.scope = std::string(fields[i]);
    std::string_view kv = fields[i + 1];
    size_t nl = kv.find('\n');
    e.key = std::string(kv.substr(0, nl));
    if (nl != std::string_view::npos) e.value = std::string(kv.substr(nl + 1));
    entries.push_back(std::move(e));
  }
  return entries;
}

Overrides overridesFor(const std::vector<ConfigEntry>& entries) {
  Overrides o;
  // The last entry of each key is the one git uses; the user's last one is what comes back.
  std::map<std::string, const ConfigEntry*> last;
  std::map<std::string, const ConfigEntry*> userLast;
  bool repoHelper = false;
  bool repoProxy = false;
  for (const ConfigEntry& e : entries) {
    last[e.key] = &e;
    if (!fromRepository(e)) userLast[e.key] = &e;
    if (fromRepository(e) && isCredentialHelper(e.key)) repoHelper = true;
    if (fromRepository(e) && e.key == "core.gitproxy") repoProxy = true;
  }
  for (const auto& [key, e] : last) {
    if (!fromRepository(*e)) continue;
    if (const Rule* rule = ruleFor(key)) {
      auto user = userLast.find(key);
      std::string value = user != userLast.end() ? user->second->value : std::string(rule->neutral);
      o.config.emplace_back(key, std::move(value));
    } else if (auto value = networkValue(key, userLast)) {
      o.config.emplace_back(key, std::move(*value));
    }
  }
  clearLists(entries, o);
  if (repoHelper) {
    // Helpers add up, and an empty one clears the list so far: clear, then give the user's back.
    o.config.emplace_back("credential.helper", "");
    for (const ConfigEntry& e : entries) {
      if (!fromRepository(e) && isCredentialHelper(e.key)) o.config.emplace_back(e.key, e.value);
    }
  }
  // The first matching proxy wins and the environment comes before any: an empty one means none.
  if (repoProxy && !envSet("GIT_PROXY_COMMAND")) o.env.push_back("GIT_PROXY_COMMAND=");
  if (auto ssh = userLast.find("core.sshcommand"); ssh != userLast.end()) {
    o.sshCommand = ssh->second->value;
  }
  return o;
}

void Overrides::Apply(base::Command& cmd) const {
  if (config.empty() && env.empty()) return;
  // Given through the environment, so a key or value holding "=" reaches git as it is; entries
  // the user already passes this way keep their places before these.
  int count = 0;
  if (const char* given = std::getenv("GIT_CONFIG_COUNT")) count = std::atoi(given);
  if (count < 0) count = 0;
  for (const auto& [key, value] : config) {
    cmd.env.push_back("GIT_CONFIG_KEY_" + std::to_string(count) + "=" + key);
    cmd.env.push_back("GIT_CONFIG_VALUE_" + std::to_string(count) + "=" + value);
    ++count;
  }
  if (!config.empty()) cmd.env.push_back("GIT_CONFIG_COUNT=" + std::to_string(count));
  cmd.env.insert(cmd.env.end(), env.begin(), env.end());
}

namespace {

// Bounds on the search for submodules, which a hostile repository may nest without end.
constexpr size_t kMaxSubmodules = 256;
constexpr size_t kMaxModuleFolders = 4096;
constexpr int kMaxModuleDepth = 16;

bool isGitDir(const std::string& dir) {
  auto head = base::Lstat(base::JoinPath(dir, "HEAD"));
  auto config = base::Lstat(base::JoinPath(dir, "config"));
  return head && head->is_regular && config && config->is_regular;
}

// The git folders below a modules folder: a submodule's name may hold "/", and a submodule's
// own submodules sit in its "modules". Links are not followed.
void moduleGitDirs(const std::string& modules, int depth, size_t& visited,
                   std::vector<std::string>& out) {
  if (depth > kMaxModuleDepth || out.size() >= kMaxSubmodules) return;
  auto entries = base::ReadDir(modules);
  if (!entries) return;
  for (const base::DirEntry& e : *entries) {
    if (++visited > kMaxModuleFolders || out.size() >= kMaxSubmodules) return;
    const std::string path = base::JoinPath(modules, e.name);
    auto info = base::Lstat(path);
    if (!info || !info->is_dir) continue;
    if (isGitDir(path)) {
      out.push_back(path);
      moduleGitDirs(base::JoinPath(path, "modules"), depth + 1, visited, out);
    } else {
      moduleGitDirs(path, depth + 1, visited, out);
    }
  }
}

// The git folders of the repository's submodules: those kept in its own git folder, and the
// ".git" folders or files of the submodules its index names (a repository that arrives whole
// may keep them in the work tree).
std::vector<std::string> submoduleGitDirs(const base::Context& ctx, const Git& git,
                                          const std::string& dir) {
  std::vector<std::string> out;
  auto where = base::RunCommand(ctx, git.command(dir, {"rev-parse", "--path-format=absolute",
                                                       "--show-toplevel", "--git-common-dir"}));
  if (!where || where->canceled || where->code != 0) return out;
  std::vector<std::string> lines = base::Split(base::TrimSpace(where->out), "\n");
  if (lines.size() != 2) return out;
  const std::string& top = lines[0];
  size_t visited = 0;
  moduleGitDirs(base::JoinPath(lines[1], "modules"), 0, visited, out);

  auto listed =
      base::RunCommand(ctx, git.command(top, {"ls-files", "--stage", "-z", "--full-name"}));
  if (!listed || listed->canceled || listed->code != 0) return out;
  std::string_view rest = listed->out;
  while (!rest.empty() && out.size() < kMaxSubmodules) {
    size_t nul = rest.find('\0');
    std::string_view record = rest.substr(0, nul);
    rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
    // "<mode> <object> <stage>\t<path>"; a gitlink's mode is 160000.
    size_t tab = record.find('\t');
    if (!record.starts_with("160000 ") || tab == std::string_view::npos) continue;
    const std::string dotgit = base::JoinPath(base::JoinPath(top, record.substr(tab + 1)), ".git");
    auto info = base::Lstat(dotgit);
    if (!info) continue;
    if (info->is_dir) {
      out.push_back(dotgit);
      continue;
    }
    if (!info->is_regular) continue;
    // A ".git" file names the folder: "gitdir: <path>", relative to the file's folder.
    auto text = base::ReadRegularFile(dotgit, 4096);
    if (!text) continue;
    std::string_view line = base::TrimSpace(*text);
    if (!line.starts_with("gitdir: ")) continue;
    std::string target(base::TrimSpace(line.substr(8)));
    if (target.empty()) continue;
    if (target.front() != '/') target = base::JoinPath(base::DirName(dotgit), target);
    out.push_back(std::move(target));
  }
  return out;
}

void merge(Overrides& into, Overrides more) {
  // Keys the top already sets aside, taken before the merge: a cleared list comes as several
  // entries of one key.
  std::set<std::string> had;
  for (const auto& entry : into.config) had.insert(entry.first);
  // The clearing of credential helpers comes with the user's own helpers after it: one such
  // list is enough.
  const bool cleared = had.count("credential.helper") > 0;
  for (auto& entry : more.config) {
    if (isCredentialHelper(entry.first) ? cleared : had.count(entry.first) > 0) continue;
    into.config.push_back(std::move(entry));
  }
  for (std::string& e : more.env) {
    if (std::find(into.env.begin(), into.env.end(), e) == into.env.end()) {
      into.env.push_back(std::move(e));
    }
  }
}

}  // namespace

base::Result<Overrides> repoOverrides(const base::Context& ctx, const Git& git,
                                      const std::string& dir) {
  std::vector<std::string> args = {"config", "--list", "--show-scope", "--includes", "-z"};
  base::Command cmd = git.command(dir, args);
  auto r = base::RunCommand(ctx, cmd);
  TAVLEN_TRY(runError(args, r));
  Overrides o = overridesFor(parseConfigList(r->out));
  // The options reach the git processes a command starts in a submodule, where that
  // repository's own configuration is read: its program-running keys are set aside as well.
  for (const std::string& sub : submoduleGitDirs(ctx, git, dir)) {
    std::vector<std::string> sub_args = {"--git-dir=" + sub, "config",     "--list",
                                         "--show-scope",     "--includes", "-z"};
    auto listed = base::RunCommand(ctx, git.command(dir, sub_args));
    if (!listed || listed->canceled || listed->code != 0) continue;
    merge(o, overridesFor(parseConfigList(listed->out)));
  }
  return o;
}

}  // namespace tavlen::gitx
