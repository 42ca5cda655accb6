#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/duration.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "internal/cookies/http_cookie.hpp"
#include "internal/cookies/jar.hpp"
#include "internal/cookies/store.hpp"
#include "internal/domain/auth.hpp"
#include "internal/domain/websocket_request.hpp"
#include "internal/egress/header.hpp"
#include "internal/egress/timeline_step.hpp"

// The client side of one WebSocket connection: the opening handshake, then a live session that
// reports every frame as an event and sends the user's messages. The WebSocket library stays
// inside session.cpp.
namespace tavlen::egress::websocket {

// Largest incoming message when the options give no limit: 32 MiB.
inline constexpr int64_t kDefaultReadLimit = int64_t{32} << 20;
// Longest a single write may take before Send gives up on it.
inline constexpr base::Duration kWriteTimeout = std::chrono::seconds(30);

struct DialOptions {
  // Limit of the whole handshake; 0 or less: only the caller's context.
  base::Duration ConnectTimeout{0};
  // Keep-alive pings; 0 or less: none.
  base::Duration PingInterval{0};
  // Largest incoming message in bytes; 0 or less: kDefaultReadLimit.
  int64_t ReadLimit = 0;
  bool Insecure = false;
  // Offer permessage-deflate.
  bool Compression = false;
  // Sent when the request's headers have no User-Agent; empty: none.
  std::string UserAgent;
  // The store whose jar takes part in the handshake; null: no cookies. Must outlive the dial.
  cookies::Store* Cookies = nullptr;
  std::string EnvID;
};

struct Handshake {
  std::string URL;
  // 0 when no HTTP response arrived.
  int64_t StatusCode = 0;
  std::map<std::string, std::string> RequestHeaders;
  std::map<std::string, std::string> ResponseHeaders;
  std::string Subprotocol;
  base::Duration Duration{0};
  std::vector<TimelineStep> Timeline;
  std::vector<cookies::HttpCookie> Cookies;
  // The Set-Cookie header values as they were received, in order.
  std::vector<std::string> SetCookieHeaders;
  std::vector<cookies::Event> CookieEvents;
  std::vector<cookies::HttpCookie> SentCookies;
};

using Direction = std::string;
inline constexpr std::string_view kSent = "sent";
inline constexpr std::string_view kReceived = "received";
inline constexpr std::string_view kSystem = "system";

struct Event {
  Direction Dir;
  // "open", "text", "binary", "ping", "pong", "close" or "error".
  std::string Kind;
  std::string Data;
  std::string Info;
  base::Time At;

  bool IsMessage() const { return Kind == "text" || Kind == "binary"; }
};

// Called from the session's I/O thread and from the dialling thread; must be thread-safe.
using EventCallback = std::function<void(const Event&)>;

// A live connection. Its I/O (reads, pings, queued writes) runs on one thread of its own, which
// calls the event callback; Send and Close hand their work to that thread and wait for it. The
// events of a session start with "open" and end with exactly one "close" or "error". Close and
// the destructor join the thread, so nothing of the session outlives it.
class Session {
 public:
  struct Impl;
  explicit Session(std::shared_ptr<Impl> impl);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // kind "json" (checked, sent as text), "binary" (base64, white space ignored), else text.
  base::Status Send(std::string_view kind, std::string_view text);
  // Closes with 1000, waits for the close handshake and the end; later calls do nothing.
  void Close();
  // Ends (Done() becomes true) when the session has ended.
  base::Context Done() const;

 private:
  std::shared_ptr<Impl> impl_;
};

struct DialResult {
  std::shared_ptr<websocket::Session> Session;
  // Present on success, and on failure once an HTTP answer to the handshake arrived.
  std::optional<websocket::Handshake> Handshake;
  std::optional<base::Error> Err;
};

// Opens the connection of an already substituted request. ctx bounds the handshake only.
DialResult Dial(const base::Context& ctx, const domain::WebSocketRequestSpec* spec,
                EventCallback on_event, const DialOptions& opts);

// The pieces of Dial, exposed for tests.
base::Result<std::string> normalizeURL(std::string_view raw);
std::string httpURL(std::string_view url);
void applyAuth(const domain::Auth& auth, Header& header);
std::vector<std::string> subprotocols(const std::vector<std::string>& names);
std::map<std::string, std::string> flatten(const Header& header);
std::string closeInfo(std::string_view prefix, int code, std::string_view reason);
// The handshake headers of the request: enabled rows with a key, auth, then the user agent.
Header requestHeaders(const domain::WebSocketRequestSpec& spec, std::string_view user_agent);

}  // namespace tavlen::egress::websocket
