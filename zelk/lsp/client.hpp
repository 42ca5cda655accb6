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

// How long a completion or hover may stay unanswered before it is given up.
inline constexpr std::chrono::seconds kRequestTimeout{10};

using failFunc = std::function<void(const base::Error&)>;

// The protocol layer of one running server: the handshake, document notifications, completion,
// hover, published diagnostics and the events that documents collect. Made by a session over the
// server's pipes; thread-safe.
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
  // Blocking forms, given up after kRequestTimeout.
  base::Result<std::vector<CompletionItem>> completion(const std::string& uri, Position pos);
  base::Result<std::optional<Hover>> hover(const std::string& uri, Position pos);

  // Sends a completion or hover request and returns at once: the reply becomes an event for the
  // URI, an error reply goes to failed (on the read loop). An asker has one request of each kind
  // open: a new one gives up the last with "$/cancelRequest", and so does expire once the request
  // has waited kRequestTimeout. Given-up requests end quietly, without event or failure.
  void ask(int64_t asker, EventKind kind, const std::string& uri, Position pos, int64_t reqID,
           failFunc failed);
  // Gives up what the asker has open.
  void forget(int64_t asker);
  // Gives up the requests whose time ran out by now; the next deadline, when one is open.
  std::optional<std::chrono::steady_clock::time_point> expire(
      std::chrono::steady_clock::time_point now);

  void enqueue(EventKind kind, const std::string& uri, int64_t reqID,
               std::vector<CompletionItem> completions, std::optional<Hover> hover);
  // The URI's events: one diagnostics event when a list came since the last drain, then the
  // replies in arrival order.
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
  struct published {
    std::vector<Diagnostic> list;
    bool fresh = false;  // not yet drained
  };
  struct openAsk {
    int64_t token = 0;  // tells a reply to a request given up from one to its successor
    int64_t rpcID = 0;  // 0 until written
    std::chrono::steady_clock::time_point deadline;
  };
  void giveUp(std::vector<int64_t> rpcIDs);

  // Only the latest list per URI is kept, and replies are filed by URI, so a server publishing
  // for files no document shows cannot make the store or a drain grow with its history.
  std::mutex mu_;  // guards diags_, replies_, asks_ and nextToken_
  std::map<std::string, published> diags_;
  std::map<std::string, std::deque<Event>> replies_;
  std::map<std::pair<int64_t, EventKind>, openAsk> asks_;
  int64_t nextToken_ = 0;
};

// The initialize request's params for a root URI (exposed for tests).
std::string initializeParams(const std::string& rootURI, const std::string& initOptions);

}  // namespace zelk::lsp
