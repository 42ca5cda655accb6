#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "zelk/lsp/protocol.hpp"
#include "zelk/lsp/rpc.hpp"

namespace zelk::lsp {

struct clientHooks {
  std::function<void(int64_t type, const std::string& text)> message;  // window/showMessage
  std::function<void()> activity;  // something new to collect; any thread
  requestFunc request;             // server requests; empty: the default answers
  std::string initOptions;         // raw JSON for initializationOptions; empty leaves it out
};

// The protocol layer of one running server: the handshake, document notifications, completion,
// hover, published diagnostics and the queue of events that documents collect. Made by a session
// over the server's pipes; thread-safe.
class client {
 public:
  // Connects and performs the handshake; on failure the connection is closed.
  static base::Result<std::unique_ptr<client>> newClient(
      std::shared_ptr<ByteStream> stream, const std::string& rootURI, clientHooks hooks,
      std::chrono::nanoseconds initTimeout = std::chrono::seconds(60));
  ~client();

  const std::string& encoding() const { return encoding_; }
  // The server's capabilities by name, raw.
  const std::map<std::string, std::string>& caps() const { return caps_; }
  rpcConn& rpc() { return *rpc_; }

  void onNotify(const std::string& method, const std::string& params);
  void didOpen(const std::string& uri, const std::string& languageId, int64_t version,
               const std::string& text);
  void didChange(const std::string& uri, int64_t version, const std::string& text);
  void didClose(const std::string& uri);
  base::Result<std::vector<CompletionItem>> completion(const std::string& uri, Position pos);
  base::Result<std::optional<Hover>> hover(const std::string& uri, Position pos);

  void enqueue(EventKind kind, const std::string& uri, int64_t reqID,
               std::vector<CompletionItem> completions, std::optional<Hover> hover);
  std::vector<Event> drain(const std::string& uri);
  std::vector<Diagnostic> diagnostics(const std::string& uri);
  // "shutdown" (2 s at most), "exit", then the connection is closed.
  void shutdown();
  void activity();

 private:
  explicit client(clientHooks hooks) : hooks_(std::move(hooks)) {}

  std::shared_ptr<rpcConn> rpc_;
  std::string encoding_ = "utf-16";
  clientHooks hooks_;
  std::map<std::string, std::string> caps_;
  std::mutex mu_;  // guards diags_ and events_
  std::map<std::string, std::vector<Diagnostic>> diags_;
  std::deque<Event> events_;
};

// The initialize request's params for a root URI (exposed for tests).
std::string initializeParams(const std::string& rootURI, const std::string& initOptions);

}  // namespace zelk::lsp
