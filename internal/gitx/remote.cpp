#include "internal/gitx/remote.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/format.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"
#include "internal/gitx/repo.hpp"
#include "internal/gitx/repo_config.hpp"

namespace tavlen::gitx {
namespace {

std::string ReadSelfExe() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, static_cast<size_t>(n));
}

// Read while the program starts, before a self-update can replace the file.
const std::string selfExe = ReadSelfExe();

bool Contains(std::string_view haystack, std::initializer_list<std::string_view> needles) {
  for (std::string_view n : needles) {
    if (haystack.find(n) != std::string_view::npos) return true;
  }
  return false;
}

std::string Env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

// The credential helper of a remote command: this program through the shell, its path quoted.
// git appends the action.
std::string HelperCommand() {
  return "!'" + base::ReplaceAll(selfExe, "'", "'\\''") + "' " + std::string(kCredentialMode);
}

// A request or answer of git's credential protocol is a few short lines.
constexpr size_t kMaxCredentialInput = 64 << 10;

}  // namespace

const std::string& ExecutablePath() { return selfExe; }

base::Command remoteCommand(const base::Context& ctx, const Git& git, const std::string& dir,
                            const std::string& url, const std::string& username,
                            const std::string& password, const std::vector<std::string>& args) {
  const bool given = !username.empty() || !password.empty();
  std::vector<std::string> all;
  if (given) {
    // Options on the command line are read after every configuration file and after the
    // overrides of the repository's own: the empty helper clears each helper listed before it,
    // for every URL, so this program alone is asked, and alone told the token once it worked.
    // The path never takes part in the match, whatever the repository sets.
    all = {"-c", "credential.helper="};
    if (!ExecutablePath().empty()) {
      all.insert(all.end(), {"-c", "credential.helper=" + HelperCommand()});
    }
    all.insert(all.end(), {"-c", "credential.useHttpPath=false"});
  }
  all.insert(all.end(), args.begin(), args.end());
  base::Command cmd = git.command(dir, all);
  if (!ExecutablePath().empty()) {
    // git asks its askpass program when no helper answered: this one never answers, so no
    // other program (the repository's core.askPass, the desktop's SSH_ASKPASS) is asked.
    cmd.env.push_back("GIT_ASKPASS=" + ExecutablePath());
    cmd.env.push_back("TAVLEN_GIT_ASKPASS=1");
  }
  if (given) {
    cmd.env.push_back("TAVLEN_GIT_USERNAME=" + username);
    cmd.env.push_back("TAVLEN_GIT_PASSWORD=" + password);
    // The helper answers only this protocol and host, as git names them in separate fields, so
    // a redirect or a push URL elsewhere never gets the token. A remote without an http host
    // gets a value that matches no request.
    std::string host = credKey(url);
    cmd.env.push_back("TAVLEN_GIT_HOST=" + (host.empty() ? std::string("none") : host));
  }
  // The environment comes before core.sshCommand, so the repository's own never runs: the
  // user's own is given this way, or ssh that never asks on a terminal.
  if (Env("GIT_SSH_COMMAND").empty()) {
    auto overrides = repoOverrides(ctx, git, dir);
    std::string user = overrides ? overrides->sshCommand : "";
    cmd.env.push_back("GIT_SSH_COMMAND=" +
                      (base::TrimSpace(user).empty() ? std::string("ssh -o BatchMode=yes") : user));
  }
  return cmd;
}

base::Error remoteError(const base::Error& err) {
  const ExitError* e = err.As<ExitError>();
  if (!e) return err;
  std::string m = base::ToLowerASCII(e->Message);
  if (Contains(
          m, {"authentication failed", "could not read username", "could not read password",
              "terminal prompts disabled", "invalid username or password",
              "the requested url returned error: 401", "the requested url returned error: 403"})) {
    return base::Error::Wrapping(std::string(ErrNeedsAuth.text) + ": " + e->Message,
                                 {base::Error(ErrNeedsAuth)});
  }
  if (Contains(m, {"[rejected]", "non-fast-forward", "fetch first"})) {
    return base::Error(ErrRemoteAhead);
  }
  if (Contains(m, {"not possible to fast-forward", "diverging branches"})) {
    return base::Error(ErrDiverged);
  }
  if (Contains(m, {"permission denied (publickey", "host key verification failed"})) {
    return base::Error(base::Sprintf(
        "%s. Tavlen connects with your SSH keys and agent; check that ssh to the host works in a "
        "terminal",
        e->Message));
  }
  return err;
}

base::Status Clone(const base::Context& ctx, const Git& git, const std::string& url,
                   const std::string& folder, const std::string& username,
                   const std::string& password) {
  std::vector<std::string> args = {"clone", "--quiet", "--", url, folder};
  auto r = runCmd(ctx, remoteCommand(ctx, git, "", url, username, password, args), args);
  if (!r) return base::Fail(remoteError(r.error()));
  return base::Ok();
}

base::Status Repo::runRemote(const base::Context& ctx, const std::string& username,
                             const std::string& password,
                             const std::vector<std::string>& args) const {
  std::string url;
  if (!username.empty() || !password.empty()) {
    auto remote = Remote(ctx);
    if (!remote) return base::Fail(remote.error());
    url = remote->second;
  }
  // The first remote.<name>.uploadpack wins over any later setting, so the repository's own can
  // only be set aside on the command line. Over a local path git would run it here; over ssh the
  // standard name is what servers run anyway. Push gives its own receive-pack.
  std::vector<std::string> all = args;
  if (!all.empty() && (all[0] == "fetch" || all[0] == "pull")) {
    all.insert(all.begin() + 1, "--upload-pack=git-upload-pack");
    // A submodule's fetch would run the upload-pack its own configuration names.
    all.insert(all.begin() + 1, "--no-recurse-submodules");
  }
  auto r = runCmd(ctx, remoteCommand(ctx, git, Root, url, username, password, all), all);
  if (!r) return base::Fail(remoteError(r.error()));
  return base::Ok();
}

base::Status Repo::Fetch(const base::Context& ctx, const std::string& username,
                         const std::string& password) const {
  auto remote = Remote(ctx);
  if (!remote) return base::Fail(remote.error());
  if (remote->first.empty()) return base::Ok();
  return runRemote(ctx, username, password, {"fetch", "--quiet", "--prune", remote->first});
}

base::Result<bool> Repo::Pull(const base::Context& ctx, const std::string& username,
                              const std::string& password, const gitx::Status& st) const {
  if (st.Branch.empty()) return base::Fail("HEAD is detached; check out a branch to pull");
  auto remote = Remote(ctx);
  if (!remote) return base::Fail(remote.error());
  if (remote->first.empty()) return base::Fail("the repository has no remote");
  if (st.Upstream.empty()) {
    TAVLEN_TRY(Fetch(ctx, username, password));
    std::string tracking = remote->first + "/" + st.Branch;
    if (!run(ctx, {"rev-parse", "--verify", "--quiet", "refs/remotes/" + tracking})) {
      return base::Fail(base::Error(ErrNoRemoteBranch));
    }
    if (st.Head.empty()) {
      TAVLEN_TRY(run(ctx, {"checkout", "--quiet", "-B", st.Branch, "--track", tracking}));
      return true;
    }
    TAVLEN_TRY(run(ctx, {"branch", "--quiet", "--set-upstream-to=" + tracking}));
  }
  TAVLEN_TRY(runRemote(ctx, username, password, {"pull", "--quiet", "--ff-only", "--no-rebase"}));
  auto head = run(ctx, {"rev-parse", "HEAD"});
  if (!head) return base::Fail(head.error());
  return std::string(base::TrimSpace(*head)) != st.Head;
}

std::string Repo::receivePack(const base::Context& ctx, const std::string& remote) const {
  auto url = remote.empty() ? base::Result<std::string>(base::Fail("no remote"))
                            : run(ctx, {"remote", "get-url", "--push", remote});
  if (url && !IsLocal(std::string(base::TrimSpace(*url)))) return "git-receive-pack";
  // Run through the shell with the repository's path after it.
  return "'" + base::ReplaceAll(git.path, "'", "'\\''") +
         "' -c core.hooksPath=/dev/null -c core.fsmonitor=false receive-pack";
}

base::Status Repo::Push(const base::Context& ctx, const std::string& username,
                        const std::string& password, const gitx::Status& st) const {
  if (st.Branch.empty()) return base::Fail("HEAD is detached; check out a branch to push");
  if (st.Head.empty()) return base::Fail("there are no commits to push");
  if (!st.Upstream.empty()) {
    auto target =
        run(ctx, {"for-each-ref", "--format=%(push:remotename)", "refs/heads/" + st.Branch});
    std::string remote = target ? std::string(base::TrimSpace(*target)) : "";
    return runRemote(ctx, username, password,
                     {"push", "--receive-pack=" + receivePack(ctx, remote), "--quiet"});
  }
  auto remote = Remote(ctx);
  if (!remote) return base::Fail(remote.error());
  if (remote->first.empty()) return base::Fail("the repository has no remote");
  return runRemote(ctx, username, password,
                   {"push", "--receive-pack=" + receivePack(ctx, remote->first), "--quiet",
                    "--set-upstream", remote->first, "HEAD:refs/heads/" + st.Branch});
}

int CredentialHelper(std::string_view action, std::istream& in, std::ostream& out) {
  // The whole request is read in every case: git writes it before it reads an answer.
  std::string request;
  char buf[4096];
  while (request.size() <= kMaxCredentialInput && in.read(buf, sizeof buf).gcount() > 0) {
    request.append(buf, static_cast<size_t>(in.gcount()));
  }
  if (action != "get" || request.size() > kMaxCredentialInput) return 0;

  // "key=value" lines up to an empty one. A field given twice is not a request git makes.
  std::optional<std::string> protocol, host;
  for (std::string_view rest = request; !rest.empty();) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    if (line.empty()) break;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    std::optional<std::string>* field = key == "protocol" ? &protocol
                                        : key == "host"   ? &host
                                                          : nullptr;
    if (!field) continue;
    if (*field) return 0;
    *field = std::string(line.substr(eq + 1));
  }
  const char* only = getenv("TAVLEN_GIT_HOST");
  if (!only || !protocol || !host || protocol->empty() || host->empty()) return 0;
  if (!base::EqualFoldASCII(*protocol + "://" + *host, only)) return 0;

  // A value that holds a line break or NUL would be read by git as more fields.
  auto plain = [](const std::string& v) {
    return v.find_first_of(std::string("\n\r\0", 3)) == std::string::npos;
  };
  const std::string username = Env("TAVLEN_GIT_USERNAME");
  const std::string password = Env("TAVLEN_GIT_PASSWORD");
  if (password.empty() || !plain(username) || !plain(password)) return 0;
  if (!username.empty()) out << "username=" << username << "\n";
  out << "password=" << password << "\n";
  out.flush();
  return out ? 0 : 1;
}

int AskPass(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() == 2 && args[0] == kCredentialMode) {
    return CredentialHelper(args[1], std::cin, out);
  }
  // A prompt: its text is git's and may quote whatever URL the repository wrote, so it never
  // decides which token is given. The helper answered already, or nothing does.
  return 1;
}

bool IsLocal(const std::string& url) {
  if (url.find("::") != std::string::npos && url.find("://") == std::string::npos) return false;
  if (size_t scheme = url.find("://"); scheme != std::string::npos) {
    return base::ToLowerASCII(url.substr(0, scheme)) == "file";
  }
  // "host:path" is ssh unless a "/" comes before the colon.
  size_t colon = url.find(':');
  return colon == std::string::npos || url.find('/') < colon;
}

bool IsHTTP(const std::string& url) {
  auto u = base::ParseUrl(url);
  if (!u) return false;
  std::string scheme = base::ToLowerASCII(u->scheme);
  return (scheme == "http" || scheme == "https") && !u->host.empty();
}

std::string credKey(const std::string& url) {
  if (!IsHTTP(url)) return "";
  auto u = base::ParseUrl(url);
  return base::ToLowerASCII(u->scheme) + "://" + base::ToLowerASCII(u->host);
}

Auth LoadAuth(Keychain& keychain, const std::string& url) {
  std::string key = credKey(url);
  if (key.empty()) return {};
  auto value = keychain.Get(kCredentialService, key);
  if (!value) return {};
  auto j = nlohmann::json::parse(*value, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return {};
  Auth auth;
  for (auto [name, field] :
       {std::pair{"Username", &auth.Username}, std::pair{"Password", &auth.Password}}) {
    auto it = j.find(name);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) return {};
    *field = it->get<std::string>();
  }
  return auth;
}

base::Status SaveAuth(Keychain& keychain, const std::string& url, const std::string& username,
                      const std::string& password) {
  std::string key = credKey(url);
  if (key.empty()) return base::Fail("credentials can only be saved for an http or https remote");
  nlohmann::ordered_json j;
  j["Username"] = username;
  j["Password"] = password;
  return keychain.Set(kCredentialService, key,
                      j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

base::Status ForgetAuth(Keychain& keychain, const std::string& url) {
  std::string key = credKey(url);
  if (key.empty()) return base::Ok();
  auto r = keychain.Delete(kCredentialService, key);
  if (!r && !r.error().Is(ErrKeychainNotFound)) return r;
  return base::Ok();
}

}  // namespace tavlen::gitx
