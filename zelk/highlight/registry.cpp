// Which highlighter and which comment syntax a path or a language name gets.

#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "zelk/highlight/highlighter.hpp"
#include "zelk/highlight/internal.hpp"

namespace zelk::highlight {

// Atomic, so one thread can change the limit while others read it, with no lock around either.
std::atomic<int64_t> DefaultMaxBytes{kDefaultLimit};

// ForPath falls back on this for a path without a factory, which spares its callers a separate
// case for unknown file kinds.
std::unique_ptr<Highlighter> NewNoop() { return std::make_unique<Noop>(); }

namespace detail {

namespace {

// Folds ASCII letters and leaves other bytes alone, so the result does not depend on the locale
// and UTF-8 names pass through intact.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

using FactoryTable = std::unordered_map<std::string, Factory>;

// Flattens groups of keys that share a factory into one map. Keys are stored as written while
// lookups use lower-case text, so a key with a capital letter could not match. With emplace, the
// first entry wins if a key is listed twice.
FactoryTable makeTable(
    std::initializer_list<std::pair<std::initializer_list<const char*>, Factory>> groups) {
  FactoryTable table;
  for (const auto& [keys, factory] : groups) {
    for (const char* key : keys) table.emplace(key, factory);
  }
  return table;
}

// Keyed by the whole lower-case file name. The table is built on the first call, which the
// language makes thread-safe for a local static, and is read-only afterwards, so lookups need no
// lock.
const FactoryTable& fileNameTable() {
  static const FactoryTable table = makeTable({
      {{"makefile", "gnumakefile"}, &NewMake},
      {{"gemfile", "rakefile", "podfile", "vagrantfile"}, &NewRuby},
      {{"dockerfile", "containerfile"}, &NewDockerfile},
      {{"go.mod", "go.work"}, &NewGoMod},
      {{".gitignore", ".dockerignore", ".npmignore", ".prettierignore", ".eslintignore", ".ignore",
        ".rgignore", ".fdignore", ".helmignore"},
       &NewGitignore},
      {{".env", ".env.local", ".env.example", ".env.development", ".env.production", ".env.test"},
       &NewDotenv},
      {{".editorconfig", ".gitconfig", ".gitmodules", ".npmrc"}, &NewINI},
  });
  return table;
}

// Keyed by the text from the last dot on, dot included. The ".gitignore" and ".env" rows serve
// names that merely end that way: "my.gitignore" and "app.env" miss the file name table and match
// here.
const FactoryTable& extensionTable() {
  static const FactoryTable table = makeTable({
      {{".go"}, &NewGo},
      {{".json", ".jsonc"}, &NewJSON},
      {{".py", ".pyi"}, &NewPython},
      {{".xml", ".xsd", ".xsl", ".xslt", ".svg"}, &NewXML},
      {{".ts", ".mts", ".cts"}, &NewTypeScript},
      {{".tsx"}, &NewTSX},
      {{".js", ".jsx", ".mjs", ".cjs"}, &NewJavaScript},
      {{".rs"}, &NewRust},
      {{".sh", ".bash", ".zsh"}, &NewBash},
      {{".css"}, &NewCSS},
      {{".html", ".htm"}, &NewHTML},
      {{".yaml", ".yml"}, &NewYAML},
      {{".md", ".markdown"}, &NewMarkdown},
      {{".sql"}, &NewSQL},
      {{".java"}, &NewJava},
      {{".proto"}, &NewProto},
      {{".mk", ".mak"}, &NewMake},
      {{".toml"}, &NewTOML},
      {{".c", ".h"}, &NewC},
      {{".cs"}, &NewCSharp},
      {{".lua"}, &NewLua},
      {{".cc", ".cpp", ".cxx", ".c++", ".hh", ".hpp", ".hxx", ".h++", ".ipp"}, &NewCPP},
      {{".rb", ".rake", ".gemspec", ".ru"}, &NewRuby},
      {{".php"}, &NewPHP},
      {{".zig", ".zon"}, &NewZig},
      {{".gitignore"}, &NewGitignore},
      {{".env"}, &NewDotenv},
      {{".ini", ".cfg"}, &NewINI},
      {{".dockerfile"}, &NewDockerfile},
      {{".diff", ".patch"}, &NewDiff},
  });
  return table;
}

// The name registry is the one table that registration writes; it is guarded by registryLock.
struct NameRegistry {
  std::shared_mutex registryLock;
  std::unordered_map<std::string, Factory> names;  // guarded by registryLock

  // A later registration replaces an earlier one of the same name. The name is kept as given while
  // ByName searches for the lower-case form, so pass it in lower case.
  void registerName(std::string name, Factory factory) {
    // Exclusive, because an insertion may rehash the map, which must not happen while a reader
    // walks it.
    std::unique_lock lock(registryLock);
    names.insert_or_assign(std::move(name), factory);
  }
};

// The registry lives on the heap and is not deleted, so the reference stays valid while static
// objects are destroyed at exit. The lambda runs once; other threads wait in the initialisation
// until the built-in names are in.
NameRegistry& nameRegistry() {
  static NameRegistry* registry = [] {
    auto* r = new NameRegistry();
    const std::pair<const char*, Factory> entries[] = {
        {"go", &NewGo},
        {"json", &NewJSON},
        {"python", &NewPython},
        {"xml", &NewXML},
        {"typescript", &NewTypeScript},
        {"tsx", &NewTSX},
        {"javascript", &NewJavaScript},
        {"rust", &NewRust},
        {"bash", &NewBash},
        {"shell", &NewBash},
        {"css", &NewCSS},
        {"html", &NewHTML},
        {"yaml", &NewYAML},
        {"markdown", &NewMarkdown},
        {"sql", &NewSQL},
        {"java", &NewJava},
        {"proto", &NewProto},
        {"make", &NewMake},
        {"makefile", &NewMake},
        {"toml", &NewTOML},
        {"c", &NewC},
        {"cpp", &NewCPP},
        {"c++", &NewCPP},
        {"csharp", &NewCSharp},
        {"c#", &NewCSharp},
        {"lua", &NewLua},
        {"ruby", &NewRuby},
        {"php", &NewPHP},
        {"zig", &NewZig},
        {"gitignore", &NewGitignore},
        {"ignore", &NewGitignore},
        {"dotenv", &NewDotenv},
        {"env", &NewDotenv},
        {"ini", &NewINI},
        {"dockerfile", &NewDockerfile},
        {"docker", &NewDockerfile},
        {"gomod", &NewGoMod},
        {"go.mod", &NewGoMod},
        {"diff", &NewDiff},
        {"patch", &NewDiff},
    };
    for (const auto& [name, factory] : entries) r->registerName(name, factory);
    return r;
  }();
  return *registry;
}

// One map holds both extensions, with their dot, and bare file names such as "makefile";
// CommentFor tries the two in turn.
const std::unordered_map<std::string, Comment>& commentTable() {
  static const auto* table = [] {
    auto* t = new std::unordered_map<std::string, Comment>();
    auto add = [&](Comment c, std::initializer_list<const char*> keys) {
      for (const char* k : keys) t->emplace(k, c);
    };
    // ".jsonc" and ".json5" are listed but ".json" is not, so "data.json" gets a default Comment.
    add({"//", "/*", "*/"},
        {".go",  ".c",      ".h",      ".cc",    ".cpp", ".hpp",   ".cs",    ".java",
         ".kt",  ".kts",    ".scala",  ".swift", ".js",  ".jsx",   ".mjs",   ".cjs",
         ".ts",  ".tsx",    ".rs",     ".dart",  ".zig", ".proto", ".jsonc", ".json5",
         ".php", ".groovy", ".gradle", ".scss",  ".less"});
    add({"#", "", ""},
        {".py",   ".rb",   ".sh",    ".bash",       ".zsh",     ".fish",      ".yaml",     ".yml",
         ".toml", ".conf", ".env",   ".pl",         ".r",       ".ex",        ".exs",      ".nim",
         ".tf",   ".mk",   ".cmake", ".dockerfile", "makefile", "dockerfile", ".gitignore"});
    add({"--", "", ""}, {".sql", ".lua", ".hs", ".elm"});
    add({"", "<!--", "-->"}, {".html", ".htm", ".xml", ".svg", ".vue", ".md", ".markdown"});
    add({"", "/*", "*/"}, {".css"});
    add({";", "", ""}, {".ini", ".el", ".clj", ".lisp"});
    add({"%", "", ""}, {".erl", ".tex"});
    add({"\"", "", ""}, {".vim"});
    return t;
  }();
  return *table;
}

}  // namespace

// Returns owned lower-case strings. The base drops trailing slashes, but the extension is cut from
// the path as given, so "dir.yaml/" yields the base "dir.yaml" and no extension.
std::pair<std::string, std::string> baseAndExtension(std::string_view path) {
  std::string_view base = path;
  while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
  // The size test keeps a path made of nothing but slashes as "/" instead of cutting it to
  // nothing.
  if (const size_t slash = base.rfind('/'); slash != std::string_view::npos && base.size() > 1) {
    base.remove_prefix(slash + 1);
  }
  if (base.empty()) base = ".";
  std::string_view ext;
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: in "a.d/b" the dot is at 1 and the slash
  // at 3, so there is no extension. A leading dot counts, so ".gitignore" is its own extension.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    ext = path.substr(dot);
  }
  return {lower(base), lower(ext)};
}

// The whole name is tried before the extension: "config/.env.local" matches as ".env.local",
// although ".local" is in neither table. A null result means that no entry fits.
Factory factoryForPath(std::string_view path) {
  const auto [base, ext] = baseAndExtension(path);
  if (auto it = fileNameTable().find(base); it != fileNameTable().end()) return it->second;
  if (auto it = extensionTable().find(ext); it != extensionTable().end()) return it->second;
  return nullptr;
}

}  // namespace detail

std::unique_ptr<Highlighter> ForPath(std::string_view path) {
  const Factory factory = detail::factoryForPath(path);
  return factory ? factory() : NewNoop();
}

// Hands back the factory without running it. Names are a separate vocabulary from extensions, so
// "typescript" is found and "ts" is not unless it has been registered.
std::optional<Factory> ByName(std::string_view name) {
  auto& registry = detail::nameRegistry();
  // Shared, so lookups run side by side and wait just for registerName. The factory is copied out
  // before the lock is released.
  std::shared_lock lock(registry.registryLock);
  if (auto it = registry.names.find(detail::lower(name)); it != registry.names.end()) {
    return it->second;
  }
  return std::nullopt;
}

Comment CommentFor(std::string_view path) {
  if (path.empty()) return {};
  const auto [base, ext] = detail::baseAndExtension(path);
  const auto& table = detail::commentTable();
  // The table is written once at start-up; the name registry's lock guards the lookup as well.
  std::shared_lock lock(detail::nameRegistry().registryLock);
  // Trying the base first is what finds "Dockerfile" and "src/makefile", which have no extension.
  if (auto it = table.find(base); it != table.end()) return it->second;
  if (auto it = table.find(ext); it != table.end()) return it->second;
  return {};
}

}  // namespace zelk::highlight
