#include "internal/gitx/status.hpp"

#include <unordered_set>

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "internal/gitx/repo.hpp"

namespace tavlen::gitx {
namespace {

// The text of a "+N"/"-N" count, 0 when it does not read.
int Count(std::string_view s, char sign) {
  if (!s.empty() && s.front() == sign) s.remove_prefix(1);
  auto n = base::ParseInt(s, 10, 32);
  return n ? static_cast<int>(*n) : 0;
}

// Splits at single spaces into at most n fields; the last keeps any further spaces.
std::vector<std::string_view> SplitFields(std::string_view s, size_t n) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < n) {
    size_t sp = s.find(' ');
    if (sp == std::string_view::npos) break;
    out.push_back(s.substr(0, sp));
    s.remove_prefix(sp + 1);
  }
  out.push_back(s);
  return out;
}

}  // namespace

std::string String(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Added:
      return "Added";
    case ChangeKind::Deleted:
      return "Deleted";
    case ChangeKind::Renamed:
      return "Renamed";
    case ChangeKind::Untracked:
      return "Untracked";
    case ChangeKind::Conflicted:
      return "Conflicted";
    case ChangeKind::Modified:
    default:
      return "Modified";
  }
}

Change change(std::string path, char x, char y) {
  Change c;
  c.Path = std::move(path);
  c.Staged = x;
  c.Unstaged = y;
  if (x == 'A' && y != 'D') {
    c.Kind = ChangeKind::Added;
  } else if (x == 'D' || y == 'D') {
    c.Kind = ChangeKind::Deleted;
  } else {
    c.Kind = ChangeKind::Modified;
  }
  return c;
}

void Status::header(std::string_view record) {
  if (record.substr(0, 2) == "# ") record.remove_prefix(2);
  std::string_view key, value;
  if (!base::Cut(record, " ", &key, &value)) {
    key = record;
    value = {};
  }
  if (key == "branch.oid") {
    if (value != "(initial)") Head = std::string(value);
  } else if (key == "branch.head") {
    if (value != "(detached)") Branch = std::string(value);
  } else if (key == "branch.upstream") {
    Upstream = std::string(value);
  } else if (key == "branch.ab") {
    std::string_view ahead, behind;
    if (!base::Cut(value, " ", &ahead, &behind)) ahead = value;
    Ahead = Count(ahead, '+');
    Behind = Count(behind, '-');
  }
}

Status Repo::parseStatus(std::string_view out) const {
  gitx::Status st;
  std::vector<std::string_view> pieces;
  while (!out.empty()) {
    size_t nul = out.find('\0');
    pieces.push_back(out.substr(0, nul));
    if (nul == std::string_view::npos) break;
    out.remove_prefix(nul + 1);
  }
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    if (piece.empty()) continue;
    std::optional<Change> c;
    switch (piece.front()) {
      case '#':
        st.header(piece);
        break;
      case '1': {
        auto f = SplitFields(piece, 9);
        if (f.size() < 9 || f[1].size() != 2 || f[1] == "AD") break;
        c = change(std::string(f[8]), f[1][0], f[1][1]);
        break;
      }
      case '2': {
        auto f = SplitFields(piece, 10);
        if (f.size() < 10 || f[1].size() != 2) break;
        c = change(std::string(f[9]), f[1][0], f[1][1]);
        c->Kind = ChangeKind::Renamed;
        if (i + 1 < pieces.size()) {
          ++i;
          c->OrigPath = rel(pieces[i]).value_or("");
        }
        break;
      }
      case 'u': {
        auto f = SplitFields(piece, 11);
        if (f.size() < 11 || f[1].size() != 2) break;
        c = change(std::string(f[10]), f[1][0], f[1][1]);
        c->Kind = ChangeKind::Conflicted;
        break;
      }
      case '?': {
        Change u;
        u.Path = std::string(piece.substr(std::min<size_t>(2, piece.size())));
        u.Kind = ChangeKind::Untracked;
        u.Staged = '?';
        u.Unstaged = '?';
        c = std::move(u);
        break;
      }
      default:
        break;
    }
    if (!c) continue;
    auto inside = rel(c->Path);
    if (!inside) continue;
    c->Path = std::move(*inside);
    st.Changes.push_back(std::move(*c));
  }
  return st;
}

base::Result<std::string> Repo::runPaths(const base::Context& ctx,
                                         const std::vector<std::string>& args,
                                         std::string paths) const {
  base::Command cmd = git.command(Root, args);
  cmd.input = std::move(paths);
  return runCmd(ctx, cmd, args);
}

base::Result<std::vector<std::string>> Repo::Tracked(const base::Context& ctx,
                                                     const std::vector<std::string>& paths) const {
  std::vector<std::string> out;
  // No pathspec at all would list every file.
  if (paths.empty()) return out;
  // The folders of the paths are listed, not the paths: a few arguments however many the files.
  std::unordered_set<std::string> wanted(paths.begin(), paths.end());
  std::vector<std::string> args = {"ls-files", "-z", "--cached", "--"};
  std::unordered_set<std::string> folders;
  for (const std::string& p : paths) {
    const size_t slash = p.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : p.substr(0, slash);
    if (folders.insert(folder).second) args.push_back(spec(folder));
  }
  auto listed = run(ctx, args);
  if (!listed) return base::Fail(listed.error());
  for (const std::string& p : base::Split(*listed, std::string_view("\0", 1))) {
    if (p.empty()) continue;
    auto path = rel(p);
    if (path && wanted.erase(*path) > 0) out.push_back(std::move(*path));
  }
  return out;
}

base::Result<gitx::Status> Repo::Status(const base::Context& ctx) const {
  // A submodule's status is its own repository's, read by a git process under its configuration.
  auto out = run(ctx, {"status", "--porcelain=v2", "-z", "--branch", "--untracked-files=all",
                       "--ignore-submodules=all", "--", spec("")});
  if (!out) return base::Fail(out.error());
  return parseStatus(*out);
}

std::vector<std::string> Repo::paths(const std::vector<Change>& changes) const {
  std::vector<std::string> out;
  for (const Change& c : changes) {
    out.push_back(spec(c.Path));
    if (!c.OrigPath.empty()) out.push_back(prefix + c.OrigPath);
  }
  return out;
}

base::Result<std::string> Repo::Commit(const base::Context& ctx, const std::string& message,
                                       const std::vector<Change>& changes) const {
  if (changes.empty()) return base::Fail("nothing to commit");
  for (const Change& c : changes) {
    if (c.Kind == ChangeKind::Conflicted) {
      return base::Fail(
          base::Sprintf("%s has a merge conflict; resolve it before committing", c.Path));
    }
  }
  // Paths go to git on standard input, NUL-separated, so that any number of them and any name
  // fits (an argument list stops at the system's size limit). update-index stages or removes
  // each path by what the working tree holds, and takes time in proportion to their number;
  // add and rm match every file against every pathspec.
  std::string all;
  std::unordered_set<std::string_view> wanted;
  std::vector<std::string> listed = paths(changes);
  for (std::string& p : listed) {
    // An untracked nested repository is listed as "sub/"; its entry is "sub".
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    all.append(p).push_back('\0');
    wanted.insert(p);
  }
  TAVLEN_TRY(runPaths(ctx, {"update-index", "--add", "--remove", "--replace", "-z", "--stdin"},
                      all));

  // With standard input taken by the paths, the message goes through a file of our own, never
  // into the argument list.
  auto tmp = base::TempDir::Make("tavlen-commit");
  if (!tmp) return base::Fail(tmp.error());
  std::string message_file = base::JoinPath(tmp->path(), "MESSAGE");
  TAVLEN_TRY(base::WriteFileExclusive(message_file, message, 0600));
  std::vector<std::string> args = {"commit", "--quiet", "--file=" + message_file};

  // When the index holds no other staged change, committing it is committing exactly these
  // paths; otherwise "--only" leaves the others staged, at a cost that grows with the number
  // of paths times the size of the index.
  bool others = true;
  // Submodules count whatever the configuration says, or a staged one would slip in.
  if (auto staged = run(ctx, {"diff", "--cached", "--name-only", "--no-renames",
                              "--ignore-submodules=none", "-z"})) {
    others = false;
    for (std::string_view rest = *staged; !rest.empty() && !others;) {
      size_t nul = rest.find('\0');
      others = !wanted.contains(rest.substr(0, nul));
      rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
    }
  }
  if (others) {
    args.insert(args.end(), {"--only", "--pathspec-from-file=-", "--pathspec-file-nul"});
    TAVLEN_TRY(runPaths(ctx, args, all));
  } else {
    TAVLEN_TRY(run(ctx, args));
  }

  auto head = run(ctx, {"rev-parse", "HEAD"});
  if (!head) return base::Fail(head.error());
  return std::string(base::TrimSpace(*head));
}

base::Status Repo::Discard(const base::Context& ctx, const Change& c) const {
  std::string p = spec(c.Path);
  switch (c.Kind) {
    case ChangeKind::Added:
      TAVLEN_TRY(run(ctx, {"rm", "--quiet", "--force", "--", p}));
      return base::Ok();
    case ChangeKind::Renamed:
      TAVLEN_TRY(run(ctx, {"rm", "--quiet", "--force", "--", p}));
      if (!c.OrigPath.empty())
        TAVLEN_TRY(run(ctx, {"checkout", "HEAD", "--", prefix + c.OrigPath}));
      return base::Ok();
    case ChangeKind::Untracked:
      return base::Remove(base::JoinPath(Dir, c.Path));
    case ChangeKind::Conflicted:
      return base::Fail(
          base::Sprintf("%s has a merge conflict; resolve it before discarding", c.Path));
    default:
      TAVLEN_TRY(run(ctx, {"checkout", "HEAD", "--", p}));
      return base::Ok();
  }
}

}  // namespace tavlen::gitx
