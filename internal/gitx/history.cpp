/*
 * Reads commits, changed files and patches by building git argument lists, running them and
 * parsing the NUL-separated output. Callers use paths relative to the workspace folder: spec and
 * prefix turn them into repository paths on the way out, and rel turns git's paths back and
 * filters out those outside the folder. A branch without commits has no HEAD to name, so Log and
 * Diff ask HasCommits first. Untracked files do not pass through git; their diff is composed here
 * from the file's content.
 */
#include "internal/gitx/history.hpp"

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "base/utf8.hpp"
#include "internal/gitx/repo.hpp"

namespace tavlen::gitx {
namespace {

// The pieces are views into the given text, which must outlive them. A closing NUL adds no empty
// piece, but two NULs in a row do: "a\0\0b" gives "a", "" and "b".
std::vector<std::string_view> SplitNul(std::string_view out) {
  std::vector<std::string_view> pieces;
  while (!out.empty()) {
    size_t nul = out.find('\0');
    pieces.push_back(out.substr(0, nul));
    if (nul == std::string_view::npos) break;
    out.remove_prefix(nul + 1);
  }
  return pieces;
}

}  // namespace

std::vector<Commit> parseLog(std::string_view out) {
  std::vector<Commit> commits;
  for (std::string_view piece : SplitNul(out)) {
    // Drops one newline before a record, which would otherwise become part of the hash.
    if (!piece.empty() && piece.front() == '\n') piece.remove_prefix(1);
    auto fields = base::Split(piece, "\x1f");
    // The subject is the last field, so a 0x1F inside it yields more than seven fields: the commit
    // is kept and its subject ends at that character.
    if (fields.size() < 7) continue;
    Commit c;
    c.Hash = fields[0];
    c.Short = fields[1];
    c.Parents = base::Fields(fields[2]);
    c.Author = fields[3];
    c.Email = fields[4];
    if (auto seconds = base::ParseInt(fields[5], 10, 64)) {
      c.When = base::Time(std::chrono::seconds(*seconds));
    }
    c.Subject = fields[6];
    commits.push_back(std::move(c));
  }
  return commits;
}

// Any failure of the command answers false, a cancelled context included.
bool Repo::HasCommits(const base::Context& ctx) const {
  return run(ctx, {"rev-parse", "--verify", "--quiet", "HEAD"}).has_value();
}

// Hashes empty input as a tree, which gives the empty tree's id in the repository's own hash
// format. Nothing is written; git knows this tree without a stored object. The command is run
// directly because it needs standard input.
base::Result<std::string> Repo::emptyTree(const base::Context& ctx) const {
  base::Command cmd = git.command(Root, {"hash-object", "-t", "tree", "--stdin"});
  cmd.input = "";
  cmd.stderr_mode = base::StderrMode::kDiscard;
  auto r = base::RunCommand(ctx, cmd);
  if (!r) return base::Fail(r.error());
  // Standard error is discarded, so the error carries the code alone, with -1 for a cancelled run.
  if (r->canceled || r->code != 0) {
    return base::Fail(exitError({"hash-object"}, r->canceled ? -1 : r->code, ""));
  }
  return std::string(base::TrimSpace(r->out));
}

base::Result<std::string> Repo::newFileDiff(const std::string& path) const {
  // A link is shown as its text, as git shows one, never as the file it names.
  const std::string file = base::JoinPath(Dir, path);
  auto info = base::Lstat(file);
  if (!info) return base::Fail(info.error());
  auto content = info->is_link ? base::ReadLink(file) : base::ReadFileNoFollow(file);
  if (!content) return base::Fail(content.error());
  std::string out = base::Sprintf("diff --git a/%s b/%s\nnew file\n", path, path);
  // A NUL or invalid UTF-8 makes the file binary, and its content stays out of the text.
  if (content->find('\0') != std::string::npos || !base::utf8::Valid(*content)) {
    out += base::Sprintf("Binary file b/%s\n", path);
    return out;
  }
  if (content->empty()) return out;
  std::string_view body = *content;
  const bool final_newline = body.back() == '\n';
  // Without this the split would count an extra empty line: "a\nb\n" has to give 2 lines. A lone
  // "\n" still gives one empty line, shown as "+".
  if (final_newline) body.remove_suffix(1);
  auto lines = base::Split(body, "\n");
  out += base::Sprintf("--- /dev/null\n+++ b/%s\n@@ -0,0 +1,%d @@\n", path, lines.size());
  for (const std::string& line : lines) {
    out += '+';
    out += line;
    out += '\n';
  }
  if (!final_newline) out += "\\ No newline at end of file\n";
  return out;
}

base::Result<std::string> Repo::Diff(const base::Context& ctx, const Change& c) const {
  if (c.Kind == ChangeKind::Untracked) return newFileDiff(c.Path);
  // Comparing with HEAD covers staged and unstaged changes together.
  std::string against = "HEAD";
  if (!HasCommits(ctx)) {
    auto tree = emptyTree(ctx);
    if (!tree) return base::Fail(tree.error());
    against = *tree;
  }
  std::vector<std::string> args = {
      "diff",  "--no-color", "--no-ext-diff", "--no-textconv", "--ignore-submodules=all", "-M",
      against, "--",         spec(c.Path)};
  // Both paths have to be in the limit for -M to pair them; with the new path alone git would show
  // an added file.
  if (!c.OrigPath.empty()) args.push_back(prefix + c.OrigPath);
  return run(ctx, args);
}

base::Result<std::string> Repo::ShowFile(const base::Context& ctx, const std::string& revision,
                                         const std::string& path) const {
  // In "revision:path" git reads the path from the repository's top, hence spec.
  return run(ctx, {"show", "--no-textconv", revision + ":" + spec(path)});
}

base::Result<std::vector<gitx::Commit>> Repo::Log(const base::Context& ctx, int count) const {
  if (!HasCommits(ctx)) return std::vector<gitx::Commit>{};
  return logCommits(ctx, count);
}

base::Result<std::vector<gitx::Commit>> Repo::logCommits(const base::Context& ctx,
                                                         int count) const {
  std::vector<std::string> args = {"log", "-z", "--no-color", base::Sprintf("-n%d", count),
                                   "--format=%H%x1f%h%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%s"};
  if (!Contained()) {
    // With a path limit git simplifies history and may leave out side branches that ended with the
    // same content; --full-history keeps their commits.
    args.insert(args.end(), {"--full-history", "--", spec("")});
  }
  auto out = run(ctx, args);
  if (!out) return base::Fail(out.error());
  return parseLog(*out);
}

// Builds the arguments up to the commit; callers append "--" and paths. A commit with parents is
// compared with its first, so a merge shows what it brought into that branch. A root commit has
// none and goes through diff-tree with --root, where --no-commit-id keeps the hash out of the
// parsed output.
std::vector<std::string> Repo::commitDiff(const gitx::Commit& commit,
                                          const std::vector<std::string>& options) const {
  std::vector<std::string> args;
  if (!commit.Parents.empty()) {
    args = {"diff"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(commit.Parents.front());
  } else {
    args = {"diff-tree", "-r", "--root", "--no-commit-id"};
    args.insert(args.end(), options.begin(), options.end());
  }
  args.push_back(commit.Hash);
  return args;
}

// A record is a status and a path, or for R and C a status, the old path and the new path. For
// example "R100", "team/api/x", "team/api/y" under the prefix "team/api/" becomes y with the
// original path x.
std::vector<Change> Repo::parseNameStatus(std::string_view out) const {
  std::vector<Change> changes;
  auto pieces = SplitNul(out);
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    if (piece.empty() || i + 1 >= pieces.size()) continue;
    Change c;
    c.Staged = piece.front();
    c.Unstaged = '.';
    switch (piece.front()) {
      case 'A':
        c.Kind = ChangeKind::Added;
        break;
      case 'D':
        c.Kind = ChangeKind::Deleted;
        break;
      case 'R':
      case 'C':
        c.Kind = piece.front() == 'R' ? ChangeKind::Renamed : ChangeKind::Added;
        ++i;
        // An old path outside the workspace leaves OrigPath empty, while the change keeps its
        // kind.
        c.OrigPath = rel(pieces[i]).value_or("");
        // The new path is missing, so the cut-off record is dropped and parsing ends.
        if (i + 1 >= pieces.size()) return changes;
        break;
      default:
        c.Kind = ChangeKind::Modified;
        break;
    }
    ++i;
    auto path = rel(pieces[i]);
    // Skipped after its path was consumed, so the next piece is again a status.
    if (!path) continue;
    c.Path = std::move(*path);
    changes.push_back(std::move(c));
  }
  return changes;
}

base::Result<std::vector<Change>> Repo::CommitChanges(const base::Context& ctx,
                                                      const gitx::Commit& commit) const {
  auto args = commitDiff(commit, {"-z", "--no-color", "-M", "--name-status"});
  // Limits the listing to the workspace folder.
  args.insert(args.end(), {"--", spec("")});
  auto out = run(ctx, args);
  if (!out) return base::Fail(out.error());
  return parseNameStatus(*out);
}

base::Result<std::string> Repo::CommitDiff(const base::Context& ctx, const gitx::Commit& commit,
                                           const Change& c) const {
  auto args = commitDiff(commit, {"-p", "--no-color", "--no-ext-diff", "--no-textconv", "-M"});
  args.insert(args.end(), {"--", spec(c.Path)});
  // As in Diff, a rename needs its old path in the limit too.
  if (!c.OrigPath.empty()) args.push_back(prefix + c.OrigPath);
  return run(ctx, args);
}

}  // namespace tavlen::gitx
