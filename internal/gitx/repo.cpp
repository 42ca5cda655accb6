/*
 * Finds the repository around a workspace folder with one git call, then reads and changes its
 * remote and commit identity through further git processes. Open fills the Repo's fields, and the
 * methods here only read them. Commands go through run, which starts git in Root rather than in
 * the workspace folder, so spec and rel use prefix to convert between the two kinds of path.
 */
#include "internal/gitx/repo.hpp"

#include "base/format.hpp"
#include "base/strings.hpp"

namespace tavlen::gitx {

base::Result<Repo> Open(const base::Context& ctx, const Git& git, const std::string& dir) {
  // The git folder comes with the same process, for InProgress.
  auto r = base::RunCommand(ctx, git.command(dir, {"rev-parse", "--show-toplevel", "--show-prefix",
                                                   "--absolute-git-dir"}));
  if (r && !r->canceled && r->code != 0 &&
      r->err.find("not a git repository") != std::string::npos) {
    return base::Fail(base::Error(ErrNotRepo));
  }
  // A canceled run, or one that gave no result, skips the test above and is handled here, before
  // r->out is read.
  TAVLEN_TRY(runError({"rev-parse"}, r));
  // At the top level git prints an empty second line for the prefix; trimming only the end leaves
  // it in place, so the git folder stays third.
  std::string_view out = base::TrimRight(r->out, "\n");
  auto lines = base::Split(out, "\n");
  if (lines.empty() || lines[0].empty()) return base::Fail(base::Error(ErrNotRepo));
  Repo repo;
  repo.git = git;
  repo.Dir = dir;
  repo.Root = lines[0];
  if (lines.size() > 1) repo.prefix = lines[1];
  if (lines.size() > 2) repo.gitDir = lines[2];
  return repo;
}

std::string Repo::spec(std::string_view path) const {
  if (!path.empty()) return prefix + std::string(path);
  if (prefix.empty()) return ".";
  // Drops the trailing slash: "team/api/" gives "team/api".
  return prefix.substr(0, prefix.size() - 1);
}

std::optional<std::string> Repo::rel(std::string_view path) const {
  if (prefix.empty()) return std::string(path);
  // The slash ending prefix keeps siblings out: with "team/api/", "team/api/a.yaml" gives
  // "a.yaml", but "team/api2/a.yaml" gives none.
  if (path.substr(0, prefix.size()) == prefix) return std::string(path.substr(prefix.size()));
  return std::nullopt;
}

base::Result<std::string> Repo::run(const base::Context& ctx,
                                    const std::vector<std::string>& args) const {
  return runCmd(ctx, git.command(Root, args), args);
}

base::Result<std::pair<std::string, std::string>> Repo::Remote(const base::Context& ctx) const {
  auto names = run(ctx, {"remote"});
  if (!names) return base::Fail(names.error());
  auto fields = base::Fields(*names);
  // Having no remote is a success with an empty name, which SetRemote takes as its cue to add one.
  if (fields.empty()) return std::pair<std::string, std::string>{};
  std::string name = fields.front();
  for (const std::string& f : fields) {
    if (f == "origin") name = f;
  }
  auto url = run(ctx, {"remote", "get-url", name});
  if (!url) return base::Fail(url.error());
  return std::pair<std::string, std::string>{name, std::string(base::TrimSpace(*url))};
}

base::Status Repo::SetRemote(const base::Context& ctx, const std::string& url) const {
  // git would read such a URL as an option; no remote address starts this way.
  if (!url.empty() && url[0] == '-') {
    return base::Fail(base::Sprintf("%q is not a remote address", url));
  }
  auto remote = Remote(ctx);
  if (!remote) return base::Fail(remote.error());
  base::Result<std::string> r;
  // Changes the remote that Remote picked, so a lone "backup" gets the new URL and no "origin" is
  // added.
  if (!remote->first.empty()) {
    r = run(ctx, {"remote", "set-url", remote->first, url});
  } else {
    r = run(ctx, {"remote", "add", "origin", url});
  }
  if (!r) return base::Fail(r.error());
  return base::Ok();
}

std::pair<std::string, std::string> Repo::Identity(const base::Context& ctx) const {
  // git exits with an error for an unset key, so unset also reads as empty.
  auto name = run(ctx, {"config", "--get", "user.name"});
  auto email = run(ctx, {"config", "--get", "user.email"});
  return {name ? std::string(base::TrimSpace(*name)) : "",
          email ? std::string(base::TrimSpace(*email)) : ""};
}

base::Status Repo::SetIdentity(const base::Context& ctx, const std::string& name,
                               const std::string& email) const {
  // Without a scope option git writes to the repository's own configuration, while Identity also
  // sees the user's global values.
  if (auto r = run(ctx, {"config", "user.name", name}); !r) return base::Fail(r.error());
  if (auto r = run(ctx, {"config", "user.email", email}); !r) return base::Fail(r.error());
  return base::Ok();
}

}  // namespace tavlen::gitx
