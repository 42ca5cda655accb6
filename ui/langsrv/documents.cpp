// The language-server document folder and the editors whose documents live in it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/file.hpp"
#include "base/utf8.hpp"
#include "executor/type_stub.hpp"
#include "internal/domain/legacy_config.hpp"
#include "ui/langsrv/langsrv.hpp"
#include "zelk/highlight/highlighter.hpp"

namespace tavlen::langsrv {

namespace {

// Typing response as None makes the checker flag something like response.status_code in a
// pre-request script, while the same line passes in a post-request script, where kPostBuiltins
// gives it the type Response.
constexpr std::string_view kPreBuiltins =
    R"(# The globals of a pre-request script.
import tavlen
from tavlen import Request

request: Request
"""The request about to be sent."""

response: None
"""There is no response yet: the request has not been sent. Read it in a
post-request script."""
)";

constexpr std::string_view kPostBuiltins =
    R"(# The globals of a post-request script.
import tavlen
from tavlen import Request, Response

request: Request
"""The request that was sent."""

response: Response
"""The response."""
)";

// Each script folder is an execution root of its own, so that scripts in pre and post see
// different globals. The extra path "." lets both find tavlen.pyi, which lies once at the top of
// the folder.
constexpr std::string_view kPyrightConfig = R"({
  "typeCheckingMode": "basic",
  "reportMissingImports": "warning",
  "reportMissingModuleSource": "none",
  "executionEnvironments": [
    {"root": "pre", "extraPaths": ["."]},
    {"root": "post", "extraPaths": ["."]}
  ]
}
)";

// Left at the folder's root by an older layout.
const std::vector<std::string>& staleFiles() {
  static const std::vector<std::string> files = {"__builtins__.pyi"};
  return files;
}

// A file that is missing or cannot be read counts as different, so writeWorkspace tries to write
// it.
bool sameBytes(const std::string& path, std::string_view want) {
  auto got = base::ReadFile(path);
  return got && *got == want;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& workspaceFiles() {
  static const std::vector<std::pair<std::string, std::string>> files = {
      {"tavlen.pyi", std::string(executor::TypeStub())},
      {"pre/__builtins__.pyi", std::string(kPreBuiltins)},
      {"post/__builtins__.pyi", std::string(kPostBuiltins)},
      {"pyrightconfig.json", std::string(kPyrightConfig)},
  };
  return files;
}

// Returns a folder under base that belongs to this user and that group and others cannot write to.
// lstat does not follow a symbolic link, so a link under the expected name fails the S_ISDIR test
// even when it points to a folder of ours.
std::string privateDirIn(const std::string& base) {
  const std::string dir = base + "/lsp-workspace";
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 && errno == ENOENT) {
    if (::mkdir(dir.c_str(), 0700) == 0) return dir;
    // mkdir can lose a race with another process, so the folder that is there now is examined like
    // an old one. A zeroed st is no directory and leads on to mkdtemp.
    if (::lstat(dir.c_str(), &st) != 0) st = {};
  }
  // Someone else's folder (or one others may write to) could hold a server configuration that
  // makes the server run a program of theirs.
  if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0) return dir;
  // mkdtemp replaces the six X characters in place and creates the folder with mode 0700.
  std::string tmpl = base + "/lsp-workspace-XXXXXX";
  // When even that fails the template names nobody's folder, and preparing it reports the error.
  (void)::mkdtemp(tmpl.data());
  return tmpl;
}

// The configuration folder is only named here, while the fallback may already be created by this
// call. An empty TMPDIR counts as unset.
std::string workspaceDir() {
  auto [legacy, st] = domain::LegacyConfigDir();
  if (st && !legacy.empty()) return legacy + "/lsp-workspace";
  const char* tmp = std::getenv("TMPDIR");
  return privateDirIn(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
}

// Only a failure to make dir itself returns at once. Later failures are collected, so one bad
// entry does not keep the others from being written.
base::Status writeWorkspace(const std::string& dir) {
  if (auto made = base::MkdirAll(dir, 0755); !made) return made;
  std::vector<base::Error> failures;
  for (const auto& [name, bytes] : workspaceFiles()) {
    const std::string path = dir + "/" + name;
    // Only the bytes are compared: a file with the right content is left alone whatever its mode.
    if (sameBytes(path, bytes)) continue;
    if (auto parent = base::MkdirAll(base::DirName(path), 0755); !parent) {
      failures.push_back(parent.error());
      continue;
    }
    if (auto wrote = base::WriteFileAtomic(path, bytes, 0644); !wrote) {
      failures.push_back(wrote.error());
    }
  }
  for (const std::string& name : staleFiles()) {
    // A stale file that is already gone is the wanted result, not a failure.
    auto removed = base::Remove(dir + "/" + name);
    if (!removed && !removed.error().Is(base::kNotExist)) failures.push_back(removed.error());
  }
  if (failures.empty()) return base::Ok();
  return base::Fail(base::Join(std::move(failures)));
}

// Letters, digits, '-' and '_' stay, and any other character becomes one '_' however many bytes it
// has: "my é" gives "my__".
std::string sanitize(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  size_t i = 0;
  while (i < name.size()) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_') {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t width = 1;
    base::utf8::Decode(name.substr(i), &width);
    out += '_';
    // At least one byte is consumed each round, so the loop ends even if Decode reports a width of
    // zero.
    i += width > 0 ? width : 1;
  }
  return out;
}

// The match is exact, and an unknown generator gives an empty string.
std::string snippetLanguage(std::string_view generator) {
  static const std::vector<std::pair<std::string_view, std::string_view>> table = {
      {"curl", "bash"},         {"python", "python"},       {"golang", "go"},
      {"axios", "javascript"},  {"node-fetch", "javascript"}, {"java-okhttp", "java"},
      {"ruby-net", "ruby"},     {"dot-net", "csharp"},
  };
  for (const auto& [gen, lang] : table) {
    if (gen == generator) return std::string(lang);
  }
  return {};
}

// The number is shared by all folders and extensions of this service, so two documents with the
// same name still get different paths. fetch_add returns the old value, hence the + 1: the first
// script "a1-pre" in "pre" becomes pre/a1-pre-1.py.
std::string Service::docPath(std::string_view sub, std::string_view name, std::string_view ext) {
  const uint64_t n = docs_.fetch_add(1) + 1;
  // "%s-%d%s"
  std::string file = sanitize(name) + "-" + std::to_string(n) + std::string(ext);
  std::string path = dir_;
  if (!sub.empty()) path += "/" + std::string(sub);
  return path + "/" + file;
}

// sub picks the folder, and with it which __builtins__.pyi describes the script's globals.
zelk::ui::EditorPtr Service::NewScriptEditor(std::string_view sub, std::string_view name,
                                             std::string_view script) {
  return zelk::ui::NewEditorFor(docPath(sub, name, ".py"), script);
}

zelk::ui::EditorPtr Service::NewBodyEditor(std::string_view name, std::string_view format,
                                           std::string_view content,
                                           std::vector<zelk::ui::EditorOption> opts) {
  // The format is compared case-sensitively. docPath is called only in this branch, so a plain
  // editor uses up no number.
  if (format == "json" || format == "xml") {
    return zelk::ui::NewEditorFor(docPath("", name, format == "json" ? ".json" : ".xml"), content,
                                  std::move(opts));
  }
  return zelk::ui::NewEditor(content, zelk::highlight::NewNoop(), std::move(opts));
}

zelk::ui::EditorPtr Service::NewCodeViewer(std::string_view generator, std::string_view code) {
  // A generator without a language, or a language without a row, ends in a plain viewer with no
  // path.
  auto row = ByID(snippetLanguage(generator));
  if (!row) return zelk::ui::NewEditor(code, zelk::highlight::NewNoop());
  return zelk::ui::NewEditorFor(docPath("", "codegen", row->Ext), code);
}

}  // namespace tavlen::langsrv
