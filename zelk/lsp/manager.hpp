#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"
#include "zelk/lsp/protocol.hpp"
#include "zelk/lsp/uri.hpp"

namespace zelk::lsp {

// Which program serves a file type. JSON-able values are kept as raw JSON text.
struct ServerConfig {
  std::string LanguageID;
  std::string Command;
  std::vector<std::string> Args;
  std::vector<std::string> RootMarkers;
  // Added to the server's environment (servers may get tokens here: never log the values).
  std::map<std::string, std::string> Env;
  std::string InitializationOptions;            // raw JSON; empty leaves it out
  std::map<std::string, std::string> Settings;  // name -> raw JSON value
};

// The process-wide registry: keys are lower-cased file names ("makefile") or extensions (".py").
void Register(std::string_view key, ServerConfig cfg);
void Unregister(std::string_view key);
std::optional<ServerConfig> ForPath(std::string_view path);

enum class ErrorKind : int64_t {
  ErrorNotFound = 0,
  ErrorFailedToStart = 1,
  ErrorExited = 2,
  ErrorServer = 3,
  ErrorRequestFailed = 4,
};
std::string String(ErrorKind kind);

// A problem with a language server, as the service that shows notices gets it.
struct ServerError final : base::ErrorDetail {
  ErrorKind Kind = ErrorKind::ErrorNotFound;
  std::string LanguageID;
  std::string Command;
  base::Error Err{""};
  std::string Stderr;  // the tail of the server's error output, trimmed

  // "%s language server (%s) %s: %v"
  std::string Error() const;
  const base::Error& Unwrap() const { return Err; }
  // As an error value whose detail is this record.
  base::Error AsError() const;
};

// The editor's handle on one open document.
class Doc {
 public:
  virtual ~Doc() = default;
  virtual void Close() = 0;
  virtual int64_t Completion(Position pos) = 0;
  virtual std::vector<Diagnostic> Diagnostics() = 0;
  virtual void DidChange(std::string_view text) = 0;
  virtual std::string Encoding() = 0;
  virtual int64_t Hover(Position pos) = 0;
  // The events since the last poll, oldest first; the bool says whether there are any.
  virtual std::pair<std::vector<Event>, bool> Poll() = 0;
};

// Request API records.
struct locationLink {
  std::string targetUri;
  Range targetRange;
  Range targetSelectionRange;
};

struct FormattingOptions {
  int64_t tabSize = 4;
  bool insertSpaces = true;
};

using SymbolKind = int64_t;

struct DocumentSymbol {
  std::string name;
  std::string detail;
  SymbolKind kind = 0;
  Range range;
  Range selectionRange;
  std::vector<DocumentSymbol> children;
};

struct SymbolInformation {
  std::string name;
  SymbolKind kind = 0;
  Location location;
  std::string containerName;
};

struct ParameterInformation {
  std::string label;  // raw JSON: a string or a pair of offsets
};

struct SignatureInformation {
  std::string label;
  std::string documentation;  // raw JSON, empty when absent
  std::vector<ParameterInformation> parameters;
};

struct SignatureHelp {
  std::vector<SignatureInformation> signatures;
  int64_t activeSignature = 0;
  int64_t activeParameter = 0;
};

struct Command {
  std::string title;
  std::string command;
  std::vector<std::string> arguments;  // raw JSON each
};

struct CodeAction {
  std::string title;
  std::string kind;
  bool isPreferred = false;
  std::optional<WorkspaceEdit> edit;
  std::optional<::zelk::lsp::Command> command;
  std::string data;  // raw JSON, empty when absent
};

class session;
class doc;

// Open documents and the server sessions behind them. Made with NewManager; thread-safe.
class Manager : public std::enable_shared_from_this<Manager> {
 public:
  using ErrorFunc = std::function<void(const ServerError&)>;
  using ApplyEditFunc = std::function<bool(const WorkspaceEdit&, const std::string& encoding)>;

  ~Manager();

  void OnError(ErrorFunc fn);
  void OnActivity(std::function<void()> fn);
  void OnApplyEdit(ApplyEditFunc fn);

  // Never fails: a document without a server is still open and simply receives nothing.
  std::shared_ptr<Doc> Open(std::string_view path, std::function<std::string()> content);
  // Stops the sessions of the language (all for "") and attaches their documents again.
  void Restart(std::string_view languageID);
  std::vector<std::string> Running();

  // Blocking requests for background tasks.
  base::Result<std::vector<Location>> Definition(const base::Context& ctx, std::string_view path,
                                                 Position pos);
  base::Result<std::vector<Location>> TypeDefinition(const base::Context& ctx,
                                                     std::string_view path, Position pos);
  base::Result<std::vector<Location>> Implementation(const base::Context& ctx,
                                                     std::string_view path, Position pos);
  base::Result<std::vector<Location>> References(const base::Context& ctx, std::string_view path,
                                                 Position pos, bool includeDeclaration);
  base::Result<std::string> HoverText(const base::Context& ctx, std::string_view path,
                                      Position pos);
  base::Result<WorkspaceEdit> Rename(const base::Context& ctx, std::string_view path, Position pos,
                                     std::string_view newName);
  base::Result<std::vector<TextEdit>> Format(const base::Context& ctx, std::string_view path,
                                             FormattingOptions opts);
  base::Result<std::vector<TextEdit>> FormatRange(const base::Context& ctx, std::string_view path,
                                                  Range r, FormattingOptions opts);
  base::Result<std::vector<DocumentSymbol>> DocumentSymbols(const base::Context& ctx,
                                                            std::string_view path);
  base::Result<std::vector<SymbolInformation>> WorkspaceSymbols(const base::Context& ctx,
                                                                std::string_view path,
                                                                std::string_view query);
  base::Result<std::optional<::zelk::lsp::SignatureHelp>> SignatureHelp(const base::Context& ctx,
                                                                        std::string_view path,
                                                                        Position pos);
  base::Result<std::vector<CodeAction>> CodeActions(const base::Context& ctx, std::string_view path,
                                                    Range r,
                                                    const std::vector<Diagnostic>& diagnostics);
  base::Result<std::vector<CodeAction>> CodeActionsOf(const base::Context& ctx,
                                                      std::string_view path, Range r,
                                                      const std::vector<Diagnostic>& diagnostics,
                                                      const std::vector<std::string>& kinds);
  // On failure the action comes back unchanged with the error.
  std::pair<CodeAction, std::optional<base::Error>> ResolveCodeAction(const base::Context& ctx,
                                                                      std::string_view path,
                                                                      const CodeAction& action);
  base::Status ExecuteCommand(const base::Context& ctx, std::string_view path,
                              const ::zelk::lsp::Command& cmd);
  bool Supports(std::string_view path, std::string_view capability);
  std::string Encoding(std::string_view path);

  // Internal, used by sessions and documents.
  void report(const ServerError& e);
  void wake();
  void reportMissing(const base::Error& err, const ServerConfig& cfg);
  std::shared_ptr<session> sessionFor(const std::string& root, const ServerConfig& cfg);
  void release(const std::shared_ptr<session>& s);
  ApplyEditFunc applyEditFunc();
  int64_t nextRequest() { return ++nextReq_; }
  int64_t nextDoc() { return ++nextDoc_; }
  // Hands the client's events for a URI to the documents on it: diagnostics to each, replies to
  // the one that asked.
  void distribute(const std::shared_ptr<session>& s, const std::string& uri,
                  std::vector<Event> events);
  void forget(doc* d);
  void own(int64_t reqID, doc* d, EventKind kind);

 private:
  friend std::shared_ptr<Manager> NewManager();
  Manager() = default;
  base::Result<std::string> call(const base::Context& ctx, std::string_view path,
                                 std::string_view method, std::string_view capability,
                                 const std::string& params);
  struct readyResult;
  base::Result<std::shared_ptr<doc>> docFor(std::string_view path);
  base::Result<std::vector<Location>> locations(const base::Context& ctx, std::string_view path,
                                                std::string_view method,
                                                std::string_view capability, Position pos,
                                                std::optional<bool> includeDeclaration);

  std::mutex mu_;
  std::map<std::string, std::shared_ptr<session>> sessions_;
  std::map<doc*, std::weak_ptr<doc>> docs_;
  std::set<std::string> missing_;
  // request number -> the document that asked, and what for
  std::map<int64_t, std::pair<doc*, EventKind>> owners_;
  ErrorFunc onError_;
  std::function<void()> activity_;
  ApplyEditFunc applyEdit_;
  std::atomic<int64_t> nextReq_{0};
  std::atomic<int64_t> nextDoc_{0};
};

std::shared_ptr<Manager> NewManager();

// The project root of a document: the nearest folder up from it holding one of the markers.
std::string findRoot(std::string_view path, const std::vector<std::string>& markers);
// The value at a dotted section of a settings table, raw JSON ("null" when absent); "" gives the
// whole table.
std::string lookupSection(const std::map<std::string, std::string>& settings,
                          std::string_view section);
// Location results: one object, a list of locations and links; never an error.
std::vector<Location> parseLocations(std::string_view raw);

// The errors of the request API.
inline constexpr base::ErrorKind kNotOpen{"lsp: document is not open"};
inline constexpr base::ErrorKind kNoServer{"lsp: no language server for this file"};
inline constexpr base::ErrorKind kUnsupported{"lsp: the language server does not support this"};

}  // namespace zelk::lsp
