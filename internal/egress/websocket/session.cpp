#include "internal/egress/websocket/session.hpp"

#include <openssl/ssl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/background.hpp"
#include "base/encoding.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"
#include "internal/cookies/recorder.hpp"
#include "internal/egress/http_client.hpp"
#include "internal/egress/http_trace.hpp"
#include "internal/egress/websocket/close_sniffer.hpp"

namespace tavlen::egress::websocket {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace wsock = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

using Clock = std::chrono::steady_clock;
using PlainStream = wsock::stream<CloseSniffer<beast::tcp_stream>>;
using TLSStream = wsock::stream<CloseSniffer<beast::ssl_stream<beast::tcp_stream>>>;

const base::Error& CanceledError() {
  static const base::Error err(base::kCanceled);
  return err;
}

std::string ErrText(const beast::error_code& ec) { return ec.message(); }

// The proxy of the usual environment variables for the URL, upper case first as other clients
// read them; none when unset or when no_proxy names the host.
std::string EnvAny(const char* upper, const char* lower) {
  if (const char* v = std::getenv(upper); v && *v) return v;
  if (const char* v = std::getenv(lower); v && *v) return v;
  return "";
}

bool NoProxyMatches(std::string_view host, std::string_view port) {
  const std::string list = EnvAny("NO_PROXY", "no_proxy");
  const std::string h = base::ToLowerASCII(host);
  for (std::string entry : base::Split(list, ",")) {
    entry = base::ToLowerASCII(base::TrimSpace(entry));
    if (entry.empty()) continue;
    if (entry == "*") return true;
    // "host:port" names one port only.
    if (auto colon = entry.rfind(':'); colon != std::string::npos &&
                                       entry.find(']') == std::string::npos &&
                                       entry.find(':') == colon) {
      if (entry.substr(colon + 1) != port) continue;
      entry = entry.substr(0, colon);
    }
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (h == entry) return true;
    if (h.size() > entry.size() && h.ends_with(entry) && h[h.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

struct Proxy {
  std::string host;
  std::string port;
  std::string authorization;
};

base::Result<std::optional<Proxy>> ProxyFor(const base::Url& url, std::string_view port) {
  const bool secure = url.scheme == "wss";
  std::string raw =
      secure ? EnvAny("HTTPS_PROXY", "https_proxy") : EnvAny("HTTP_PROXY", "http_proxy");
  if (raw.empty() || NoProxyMatches(url.Hostname(), port)) return std::optional<Proxy>{};
  if (raw.find("://") == std::string::npos) raw = "http://" + raw;
  auto parsed = base::ParseUrl(raw);
  if (!parsed) return base::Fail(base::Errorf("invalid proxy address %q: %w", raw, parsed.error()));
  if (parsed->scheme != "http") {
    return base::Fail(base::Errorf("unsupported proxy scheme %q", parsed->scheme));
  }
  Proxy p;
  p.host = parsed->Hostname();
  p.port = parsed->Port().empty() ? "80" : parsed->Port();
  if (parsed->user) {
    p.authorization = "Basic " + base::Base64Encode(parsed->user->username + ":" +
                                                    parsed->user->password.value_or(""));
  }
  return std::optional<Proxy>(std::move(p));
}

bool IsIPLiteral(std::string_view host) {
  beast::error_code ec;
  net::ip::make_address(std::string(host), ec);
  return !ec;
}

uint16_t TLSVersionOf(SSL* ssl) { return ssl ? static_cast<uint16_t>(SSL_version(ssl)) : 0; }

}  // namespace

// The one answer of a queued operation. Its write's completion and the session's end may both
// try to give it (the end answers every operation it drops, the one being written included):
// the first wins. An operation dropped unanswered, because the io loop stopped before it ran,
// reads as cancelled rather than leaving its waiter with a broken promise.
class OpResult {
 public:
  using Value = std::optional<base::Error>;
  OpResult() = default;
  OpResult(const OpResult&) = delete;
  OpResult& operator=(const OpResult&) = delete;
  ~OpResult() { Set(CanceledError()); }

  std::future<Value> Future() { return promise_.get_future(); }
  void Set(Value v) {
    if (!set_.exchange(true)) promise_.set_value(std::move(v));
  }

 private:
  std::promise<Value> promise_;
  std::atomic<bool> set_{false};
};

// ---------------------------------------------------------------------------------------------
// The session's state. Everything below "io thread only" is touched only by the thread that runs
// ioc (during Dial: the dialling thread, before the session thread exists).
struct Session::Impl {
  struct Op {
    enum Kind { Text, Binary, Ping, Close } kind;
    std::string data;
    std::shared_ptr<OpResult> result = std::make_shared<OpResult>();
  };

  virtual ~Impl() = default;

  net::io_context ioc;
  std::unique_ptr<ssl::context> sslctx;
  EventCallback onEvent;
  std::atomic<bool> closing{false};
  base::Context ctx = base::Context::Background().WithCancel();
  base::Context done = base::Context::Background().WithCancel();
  base::Duration pingInterval{0};

  // Guards stopped and the hand-over of work to ioc while the session thread may be stopping.
  std::mutex stateMu;
  bool stopped = false;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> guard;
  std::thread thread;
  std::thread::id threadID;

  // io thread only.
  bool finished = false;
  bool writing = false;
  std::deque<Op> queue;
  std::unique_ptr<net::steady_timer> pingTimer;

  void emit(std::string_view dir, std::string_view kind, std::string data = {},
            std::string info = {}) {
    if (finished) return;
    Event e{std::string(dir), std::string(kind), std::move(data), std::move(info), base::Now()};
    onEvent(e);
  }

  // Runs on the io thread. A write refused after the end fails like a cancelled one.
  void enqueue(Op op) {
    if (finished) {
      op.result->Set(CanceledError());
      return;
    }
    queue.push_back(std::move(op));
    if (!writing) writeNext();
  }

  void writeNext() {
    if (queue.empty() || finished) {
      writing = false;
      return;
    }
    writing = true;
    write(queue.front());
  }

  // Called by write's completion on the io thread. After the end only the operation that was in
  // flight is left: the end answered it already, and its completion (aborted by the closed
  // socket) only lets go of its buffer.
  void written(const beast::error_code& ec) {
    writing = false;
    if (queue.empty()) return;
    Op op = std::move(queue.front());
    queue.pop_front();
    if (finished) return;
    if (op.kind == Op::Close) {
      op.result->Set(std::nullopt);
      finish(beast::error_code{}, false);
    } else if (ec) {
      op.result->Set(base::Error(ErrText(ec)));
    } else {
      if (op.kind == Op::Text || op.kind == Op::Binary) {
        emit(kSent, op.kind == Op::Text ? "text" : "binary", op.data);
      }
      op.result->Set(std::nullopt);
    }
    writeNext();
  }

  void startPings() {
    if (pingInterval <= base::Duration{0}) return;
    pingTimer = std::make_unique<net::steady_timer>(ioc);
    schedulePing();
  }

  void schedulePing() {
    pingTimer->expires_after(pingInterval);
    pingTimer->async_wait([this](const beast::error_code& ec) {
      if (ec || finished) return;
      emit(kSent, "ping");
      // The pong is read by the read loop; what it says is not waited for.
      enqueue(Op{Op::Ping, {}});
      schedulePing();
    });
  }

  // The end of the session, once: the one close or error event, then everything stops.
  void finish(const beast::error_code& ec, bool server_closed, int code = 0,
              std::string reason = {}) {
    if (finished) return;
    if (closing.load()) {
      emit(kSystem, "close", {}, "Disconnected");
    } else if (server_closed) {
      emit(kSystem, "close", {}, closeInfo("Server closed the connection", code, reason));
    } else if (!ec || ctx.Done()) {
      emit(kSystem, "close", {}, "Disconnected");
    } else {
      emit(kSystem, "error", {}, "Connection lost: " + ErrText(ec));
    }
    finished = true;
    ctx.Cancel();
    if (pingTimer) pingTimer->cancel();
    closeNow();
    for (Op& op : queue) {
      op.result->Set(op.kind == Op::Close ? OpResult::Value{} : OpResult::Value{CanceledError()});
    }
    // The operation being written keeps its place until its completion: the stream may still
    // read its buffer.
    queue.erase(writing && !queue.empty() ? queue.begin() + 1 : queue.begin(), queue.end());
    done.Cancel();
  }

  // Hands work to the io thread; false once the session thread has been told to stop.
  bool post(std::function<void()> fn) {
    std::lock_guard lock(stateMu);
    if (stopped) return false;
    net::post(ioc, std::move(fn));
    return true;
  }

  // Ends the io thread once what was queued before has run, and waits for it, unless called on
  // it. Stopped rather than left to run out of work: an operation still pending on the ended
  // session would hold the join forever.
  void stop() {
    {
      std::lock_guard lock(stateMu);
      if (stopped) return;
      stopped = true;
      net::post(ioc, [this] {
        guard.reset();
        ioc.stop();
      });
    }
    if (!thread.joinable()) return;
    if (std::this_thread::get_id() == threadID) {
      // Stopped from its own event callback: the thread cannot join itself. It ends by itself
      // right after this handler, holding the session alive until then.
      thread.detach();
    } else {
      thread.join();
    }
  }

  virtual void write(const Op& op) = 0;
  virtual void startRead() = 0;
  virtual void closeNow() = 0;
};

namespace {

template <class WS>
struct Conn : Session::Impl {
  std::optional<WS> ws;
  beast::flat_buffer buffer;

  void write(const Op& op) override {
    auto done_fn = [this](const beast::error_code& ec, size_t = 0) { written(ec); };
    switch (op.kind) {
      case Op::Text:
      case Op::Binary:
        ws->binary(op.kind == Op::Binary);
        ws->async_write(net::buffer(op.data), done_fn);
        break;
      case Op::Ping:
        ws->async_ping({}, [done_fn](const beast::error_code& ec) { done_fn(ec); });
        break;
      case Op::Close:
        ws->async_close(wsock::close_code::normal,
                        [done_fn](const beast::error_code& ec) { done_fn(ec); });
        break;
    }
  }

  void startRead() override {
    ws->control_callback([this](wsock::frame_type kind, beast::string_view payload) {
      if (kind == wsock::frame_type::ping) {
        emit(kReceived, "ping", std::string(payload));
      } else if (kind == wsock::frame_type::pong) {
        emit(kReceived, "pong", std::string(payload));
      }
    });
    readNext();
  }

  void readNext() {
    ws->async_read(buffer, [this](const beast::error_code& ec, size_t) {
      if (ec) {
        std::optional<CloseFrame> refused;
        if (ec == wsock::error::bad_close_code || ec == wsock::error::bad_close_payload) {
          if (const auto& payload = ws->next_layer().Scanner().ClosePayload()) {
            refused = ParseClosePayload(*payload);
          }
        }
        if (ec == wsock::error::closed) {
          const wsock::close_reason& r = ws->reason();
          // A close frame without a code is "no status" (RFC 6455, 7.1.5); Beast says 0.
          const int code = r.code == wsock::close_code::none ? 1005 : r.code;
          finish(ec, true, code, std::string(r.reason.data(), r.reason.size()));
        } else if (refused) {
          // A close Beast refuses (1014, 1015, 1016-2999, a reason not UTF-8) is still the
          // server's close: its code and reason come from the frame itself.
          finish(ec, true, refused->code, std::move(refused->reason));
        } else {
          finish(ec, false);
        }
        return;
      }
      std::string data = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      emit(kReceived, ws->got_binary() ? "binary" : "text", std::move(data));
      readNext();
    });
  }

  void closeNow() override {
    if (!ws) return;
    beast::error_code ignored;
    beast::get_lowest_layer(*ws).socket().close(ignored);
  }
};

// What one dial needs beside the connection it builds.
struct DialJob {
  base::Url url;
  std::string host;  // name or address to connect to
  std::string port;
  std::string hostHeader;
  std::string target;
  std::optional<Proxy> proxy;
  Header headers;
  std::vector<std::string> protocols;
  const DialOptions* opts = nullptr;
  const ClientTrace* trace = nullptr;

  // Results, all on the dialling thread.
  bool complete = false;
  beast::error_code ec;
  std::string failure;  // an error of our own in place of ec
  bool gotResponse = false;
  wsock::response_type response;
  std::function<void()> abort;
  std::shared_ptr<Session::Impl> impl;
};

Moment Now() { return Clock::now(); }

template <class C>
net::awaitable<void> Upgrade(DialJob& job, C& conn) {
  auto& ws = *conn.ws;
  ws.set_option(wsock::stream_base::timeout{
      .handshake_timeout = wsock::stream_base::none(),
      .idle_timeout = wsock::stream_base::none(),
      .keep_alive_pings = false,
  });
  wsock::permessage_deflate pmd;
  pmd.client_enable = job.opts->Compression;
  pmd.server_no_context_takeover = true;
  pmd.client_no_context_takeover = true;
  ws.set_option(pmd);
  ws.set_option(wsock::stream_base::decorator([headers = job.headers, protocols = job.protocols,
                                               trace = job.trace](wsock::request_type& req) {
    req.erase(http::field::user_agent);
    for (const auto& [name, values] : headers.Fields()) {
      for (const std::string& v : values) req.insert(name, v);
    }
    if (!protocols.empty()) {
      req.set(http::field::sec_websocket_protocol, base::Join(protocols, ", "));
    }
    // The request goes out right after it is built.
    if (trace->WroteRequest) trace->WroteRequest(Now(), "");
  }));
  beast::error_code ec;
  co_await ws.async_handshake(job.response, job.hostHeader, job.target,
                              net::redirect_error(net::use_awaitable, ec));
  // A refused upgrade still brought an HTTP answer; a broken connection did not.
  job.gotResponse = !ec || ec == wsock::condition::handshake_failed;
  if (job.gotResponse && job.trace->GotFirstResponseByte) job.trace->GotFirstResponseByte(Now());
  job.ec = ec;
}

// Resolve, connect, tunnel, TLS and upgrade; job.impl holds the connection when it worked.
net::awaitable<void> DialSteps(DialJob& job, Session::Impl* base_impl) {
  net::io_context& ioc = base_impl->ioc;
  auto executor = co_await net::this_coro::executor;
  const ClientTrace& trace = *job.trace;
  beast::error_code ec;

  const std::string& connect_host = job.proxy ? job.proxy->host : job.host;
  const std::string& connect_port = job.proxy ? job.proxy->port : job.port;
  tcp::resolver resolver(executor);
  job.abort = [&resolver] { resolver.cancel(); };
  if (trace.DNSStart) trace.DNSStart(Now(), connect_host);
  auto endpoints = co_await resolver.async_resolve(connect_host, connect_port,
                                                   net::redirect_error(net::use_awaitable, ec));
  if (trace.DNSDone) trace.DNSDone(Now(), ec ? ErrText(ec) : "");
  if (ec) {
    job.failure = base::Sprintf("dial tcp: lookup %s: %s", connect_host, ErrText(ec));
    co_return;
  }

  beast::tcp_stream stream(executor);
  job.abort = [&stream] { stream.close(); };
  const std::string addr = connect_host + ":" + connect_port;
  if (trace.ConnectStart) trace.ConnectStart(Now(), "tcp", addr);
  auto endpoint =
      co_await stream.async_connect(endpoints, net::redirect_error(net::use_awaitable, ec));
  const std::string remote =
      ec ? addr : endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
  if (trace.ConnectDone) trace.ConnectDone(Now(), "tcp", remote, ec ? ErrText(ec) : "");
  if (ec) {
    job.failure = base::Sprintf("dial tcp %s: %s", addr, ErrText(ec));
    co_return;
  }
  if (trace.GotConn) trace.GotConn(remote, false);

  if (job.proxy) {
    const std::string authority = job.host + ":" + job.port;
    http::request<http::empty_body> req{http::verb::connect, authority, 11};
    req.set(http::field::host, authority);
    if (!job.proxy->authorization.empty()) {
      req.set(http::field::proxy_authorization, job.proxy->authorization);
    }
    co_await http::async_write(stream, req, net::redirect_error(net::use_awaitable, ec));
    if (!ec) {
      beast::flat_buffer buf;
      http::response_parser<http::empty_body> parser;
      parser.skip(true);
      co_await http::async_read_header(stream, buf, parser,
                                       net::redirect_error(net::use_awaitable, ec));
      if (!ec && parser.get().result_int() != 200) {
        job.failure = base::Sprintf("proxy %s refused the tunnel: %d %s", addr,
                                    parser.get().result_int(), std::string(parser.get().reason()));
        co_return;
      }
    }
    if (ec) {
      job.failure = base::Sprintf("proxy %s: %s", addr, ErrText(ec));
      co_return;
    }
  }

  if (job.url.scheme == "wss") {
    auto conn = std::static_pointer_cast<Conn<TLSStream>>(job.impl);
    conn->ws.emplace(std::move(stream), *conn->sslctx);
    job.abort = [c = conn.get()] { c->closeNow(); };
    auto& tls = conn->ws->next_layer().next_layer();
    const std::string name = job.url.Hostname();
    if (!IsIPLiteral(name)) SSL_set_tlsext_host_name(tls.native_handle(), name.c_str());
    if (!job.opts->Insecure) tls.set_verify_callback(ssl::host_name_verification(name));
    if (trace.TLSHandshakeStart) trace.TLSHandshakeStart(Now());
    co_await tls.async_handshake(ssl::stream_base::client,
                                 net::redirect_error(net::use_awaitable, ec));
    if (trace.TLSHandshakeDone) {
      trace.TLSHandshakeDone(Now(), ec ? 0 : TLSVersionOf(tls.native_handle()),
                             ec ? ErrText(ec) : "");
    }
    if (ec) {
      job.failure = base::Sprintf("tls: %s", ErrText(ec));
      co_return;
    }
    co_await Upgrade(job, *conn);
  } else {
    auto conn = std::static_pointer_cast<Conn<PlainStream>>(job.impl);
    conn->ws.emplace(std::move(stream));
    job.abort = [c = conn.get()] { c->closeNow(); };
    co_await Upgrade(job, *conn);
  }
  (void)ioc;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Session::Session(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Session::~Session() { Close(); }

base::Context Session::Done() const { return impl_->done; }

base::Status Session::Send(std::string_view kind, std::string_view text) {
  using Op = Impl::Op;
  Op op{Op::Text, std::string(text)};
  if (kind == "json") {
    if (!nlohmann::json::accept(text)) return base::Fail("the message is not valid JSON");
  } else if (kind == "binary") {
    std::string compact;
    for (char c : text) {
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') {
        compact += c;
      }
    }
    auto decoded = base::Base64Decode(compact);
    if (!decoded)
      return base::Fail(base::Errorf("a binary message must be base64: %w", decoded.error()));
    op.kind = Op::Binary;
    op.data = std::move(*decoded);
  }
  if (impl_->ctx.Done()) return base::Fail(CanceledError());
  if (std::this_thread::get_id() == impl_->threadID) {
    return base::Fail("cannot send from the session's own event callback");
  }
  auto future = op.result->Future();
  Impl* impl = impl_.get();
  if (!impl->post([impl, op = std::move(op)]() mutable { impl->enqueue(std::move(op)); })) {
    return base::Fail(CanceledError());
  }
  if (future.wait_for(kWriteTimeout) != std::future_status::ready) {
    return base::Fail(base::Sprintf("write timed out after %v", kWriteTimeout));
  }
  if (auto err = future.get()) return base::Fail(*err);
  return base::Ok();
}

void Session::Close() {
  Impl* impl = impl_.get();
  if (!impl) return;
  if (std::this_thread::get_id() != impl->threadID && !impl->done.Done()) {
    impl->closing.store(true);
    using Op = Impl::Op;
    Op op{Op::Close, {}};
    if (impl->post([impl, op = std::move(op)]() mutable { impl->enqueue(std::move(op)); })) {
      // The close handshake is bounded by the stream's close time-out, and cut short by quit.
      const base::Context wait = base::BackgroundContext().WithTimeout(std::chrono::seconds(10));
      impl->done.OnDone([wait] { wait.Cancel(); });
      wait.WaitFor(std::chrono::seconds(10));
      if (!impl->done.Done()) {
        impl->post([impl] { impl->finish(beast::error_code{}, false); });
        impl->done.WaitFor(std::chrono::seconds(5));
      }
    }
  }
  impl->stop();
}

DialResult Dial(const base::Context& ctx, const domain::WebSocketRequestSpec* spec,
                EventCallback on_event, const DialOptions& opts) {
  using Impl = Session::Impl;
  DialResult out;
  if (!spec) {
    out.Err = base::Error("invalid websocket request");
    return out;
  }
  auto normalized = normalizeURL(spec->URL);
  if (!normalized) {
    out.Err = normalized.error();
    return out;
  }
  auto url = base::ParseUrl(*normalized);
  if (!url) {
    out.Err = base::Errorf("invalid URL: %w", url.error());
    return out;
  }
  Header headers = requestHeaders(*spec, opts.UserAgent);

  auto http_url = base::ParseUrl(httpURL(*normalized));
  if (!http_url) {
    out.Err = http_url.error();
    return out;
  }
  std::shared_ptr<cookies::CookieJar> jar_slot;
  auto recorder = cookies::Attach(opts.Cookies, opts.EnvID, headers.Values("Cookie"), &jar_slot);
  Header sent = headers;
  if (recorder) {
    auto jar_cookies = recorder->Cookies(*http_url);
    if (!jar_cookies.empty()) AddCookies(sent, jar_cookies);
  }

  const bool secure = url->scheme == "wss";
  DialJob job;
  job.url = *url;
  job.host = url->Hostname();
  job.port = url->Port().empty() ? (secure ? "443" : "80") : url->Port();
  job.hostHeader = url->host;
  job.target = url->RequestURI();
  job.headers = std::move(sent);
  job.protocols = subprotocols(spec->Subprotocols);
  job.opts = &opts;
  auto proxy = ProxyFor(*url, job.port);
  if (!proxy) {
    out.Err = proxy.error();
    return out;
  }
  job.proxy = std::move(*proxy);

  std::shared_ptr<Impl> impl;
  if (secure) {
    auto conn = std::make_shared<Conn<TLSStream>>();
    conn->sslctx = std::make_unique<ssl::context>(ssl::context::tls_client);
    if (opts.Insecure) {
      conn->sslctx->set_verify_mode(ssl::verify_none);
    } else {
      conn->sslctx->set_default_verify_paths();
      conn->sslctx->set_verify_mode(ssl::verify_peer);
    }
    impl = conn;
  } else {
    impl = std::make_shared<Conn<PlainStream>>();
  }
  impl->onEvent = on_event ? std::move(on_event) : [](const Event&) {};
  job.impl = impl;

  const base::Context limit =
      opts.ConnectTimeout > base::Duration{0} ? ctx.WithTimeout(opts.ConnectTimeout) : ctx;
  auto collector = NewHTTPTraceCollector();
  const ClientTrace trace = collector->ClientTrace();
  job.trace = &trace;

  const auto t0 = Clock::now();
  net::co_spawn(impl->ioc, DialSteps(job, impl.get()), [&job](std::exception_ptr e) {
    job.complete = true;
    if (e && job.failure.empty() && !job.ec) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        job.failure = ex.what();
      }
    }
  });
  // The dial runs here, on the caller's thread; the loop wakes often enough to see the caller's
  // cancellation and the time-out, which close whatever connection is being made.
  bool aborted = false;
  while (!job.complete) {
    impl->ioc.run_for(std::chrono::milliseconds(20));
    if (!job.complete && !aborted && limit.Done()) {
      aborted = true;
      if (job.abort) job.abort();
    }
    if (impl->ioc.stopped()) impl->ioc.restart();
  }
  const auto t1 = Clock::now();

  Handshake hs;
  hs.URL = *normalized;
  hs.RequestHeaders = flatten(headers);
  hs.Duration = std::chrono::duration_cast<base::Duration>(t1 - t0);
  hs.Timeline = collector->Steps(t1);
  if (job.gotResponse) {
    hs.StatusCode = job.response.result_int();
    Header response_headers;
    std::vector<std::string> set_cookies;
    for (const auto& field : job.response) {
      std::string value(field.value());
      if (base::EqualFoldASCII(field.name_string(), "Set-Cookie")) set_cookies.push_back(value);
      response_headers.Add(std::string(field.name_string()), std::move(value));
    }
    hs.ResponseHeaders = flatten(response_headers);
    hs.Cookies = cookies::ReadSetCookies(set_cookies);
    hs.SetCookieHeaders = std::move(set_cookies);
    if (recorder) recorder->SetCookies(*http_url, hs.Cookies);
  }
  if (recorder) {
    hs.CookieEvents = recorder->Events();
    hs.SentCookies = recorder->Sent();
  }

  const bool failed = aborted || !job.failure.empty() || job.ec;
  if (failed) {
    if (aborted && (!job.gotResponse || job.ec)) {
      out.Err = limit.Err().value_or(CanceledError());
    } else if (!job.failure.empty()) {
      out.Err = base::Error(job.failure);
    } else {
      std::string text = ErrText(job.ec);
      if (job.gotResponse) text += base::Sprintf(" (HTTP %d)", hs.StatusCode);
      out.Err = base::Error(text);
    }
    if (job.gotResponse) out.Handshake = std::move(hs);
    impl->closeNow();
    // Let the closed sockets finish their handlers before the connection is destroyed.
    impl->ioc.restart();
    impl->ioc.poll();
    return out;
  }

  hs.Subprotocol = std::string(job.response[http::field::sec_websocket_protocol]);
  const int64_t limit_bytes = opts.ReadLimit > 0 ? opts.ReadLimit : kDefaultReadLimit;
  auto set_limits = [&](auto& ws) {
    ws.read_message_max(static_cast<std::uint64_t>(limit_bytes));
    // Bounds the close handshake; reads and writes stay unbounded here.
    ws.set_option(wsock::stream_base::timeout{
        .handshake_timeout = std::chrono::seconds(5),
        .idle_timeout = wsock::stream_base::none(),
        .keep_alive_pings = false,
    });
  };
  if (secure) {
    set_limits(*std::static_pointer_cast<Conn<TLSStream>>(impl)->ws);
  } else {
    set_limits(*std::static_pointer_cast<Conn<PlainStream>>(impl)->ws);
  }
  impl->pingInterval = opts.PingInterval;

  std::string info = "Connected to " + *normalized;
  if (!hs.Subprotocol.empty()) info += " (subprotocol " + hs.Subprotocol + ")";
  impl->emit(kSystem, "open", {}, std::move(info));

  impl->ioc.restart();
  impl->guard.emplace(net::make_work_guard(impl->ioc));
  Impl* raw = impl.get();
  net::post(impl->ioc, [raw] {
    raw->startRead();
    raw->startPings();
  });
  std::promise<std::thread::id> started;
  auto started_id = started.get_future();
  impl->thread = std::thread([impl, &started] {
    started.set_value(std::this_thread::get_id());
    impl->ioc.run();
  });
  impl->threadID = started_id.get();
  // The thread holds the session alive until it has run out of work.
  out.Session = std::make_shared<Session>(std::move(impl));
  out.Handshake = std::move(hs);
  return out;
}

// ---------------------------------------------------------------------------------------------

base::Result<std::string> normalizeURL(std::string_view raw) {
  std::string text(base::TrimSpace(raw));
  if (text.empty()) return base::Fail("the URL is empty");
  if (text.find("://") == std::string::npos) text = "wss://" + text;
  auto url = base::ParseUrl(base::SendableURL(text));
  if (!url) return base::Fail(base::Errorf("invalid URL: %w", url.error()));
  const std::string scheme = base::ToLowerASCII(url->scheme);
  if (scheme == "ws" || scheme == "wss") {
    url->scheme = scheme;
  } else if (scheme == "http") {
    url->scheme = "ws";
  } else if (scheme == "https") {
    url->scheme = "wss";
  } else {
    return base::Fail(base::Errorf("unsupported URL scheme %q: use ws:// or wss://", url->scheme));
  }
  if (url->host.empty()) return base::Fail("the URL has no host");
  return url->String();
}

std::string httpURL(std::string_view url) {
  if (url.starts_with("wss://")) return "https://" + std::string(url.substr(6));
  if (url.starts_with("ws://")) return "http://" + std::string(url.substr(5));
  return std::string(url);
}

void applyAuth(const domain::Auth& auth, Header& header) {
  if (auth.Type == domain::kAuthBasic) {
    if (auth.BasicAuth && !auth.BasicAuth->Username.empty()) {
      header.Set("Authorization", "Basic " + base::Base64Encode(auth.BasicAuth->Username + ":" +
                                                                auth.BasicAuth->Password));
    }
  } else if (auth.Type == domain::kAuthToken) {
    if (auth.TokenAuth && !auth.TokenAuth->Token.empty()) {
      header.Set("Authorization", "Bearer " + auth.TokenAuth->Token);
    }
  } else if (auth.Type == domain::kAuthAPIKey) {
    if (auth.APIKeyAuth && !auth.APIKeyAuth->Key.empty() && !auth.APIKeyAuth->Value.empty()) {
      header.Set(auth.APIKeyAuth->Key, auth.APIKeyAuth->Value);
    }
  }
}

std::vector<std::string> subprotocols(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names) {
    std::string_view t = base::TrimSpace(n);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

std::map<std::string, std::string> flatten(const Header& header) { return header.Joined(); }

std::string closeInfo(std::string_view prefix, int code, std::string_view reason) {
  static const std::map<int, std::string_view> names = {
      {1000, "Normal Closure"},      {1001, "Going Away"},       {1002, "Protocol Error"},
      {1003, "Unsupported Data"},    {1005, "No Status"},        {1006, "Abnormal Closure"},
      {1007, "Invalid Payload"},     {1008, "Policy Violation"}, {1009, "Message Too Big"},
      {1010, "Mandatory Extension"}, {1011, "Internal Error"},   {1012, "Service Restart"},
      {1013, "Try Again Later"},     {1014, "Bad Gateway"},
  };
  auto it = names.find(code);
  std::string text =
      base::Sprintf("%s: %d %s", prefix, code, it == names.end() ? std::string_view{} : it->second);
  if (!reason.empty()) text += base::Sprintf(" \u2014 %s", reason);
  return text;
}

Header requestHeaders(const domain::WebSocketRequestSpec& spec, std::string_view user_agent) {
  Header h;
  for (const domain::KeyValue& row : spec.Headers) {
    if (row.Enable && !row.Key.empty()) h.Add(row.Key, row.Value);
  }
  applyAuth(spec.Auth, h);
  if (!user_agent.empty() && !h.Has("User-Agent")) h.Set("User-Agent", std::string(user_agent));
  return h;
}

}  // namespace tavlen::egress::websocket
