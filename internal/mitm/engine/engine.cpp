#include "internal/mitm/engine/engine.hpp"

#include <nghttp2/nghttp2.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/resource.h>

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>

#include "base/http_text.hpp"
#include "base/netif.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"

namespace tavlen::mitm::engine {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using asio::awaitable;
using boost::system::error_code;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kUse = asio::as_tuple(asio::use_awaitable);
constexpr size_t kReadSize = 64 * 1024;
// How long a request with "Expect: 100-continue" waits for the upstream's answer before the
// proxy answers it; clients commonly wait about as long before sending anyway.
constexpr auto kContinueWait = std::chrono::seconds(1);
// A request body up to this size is read whole before the upstream sees the request, so that a
// malformed or abandoned body never reaches it half-sent and a pooled connection can be retried.
constexpr size_t kHoldBody = 1 << 20;
constexpr std::string_view kClientLeft = "the client closed the connection";

// ---------------------------------------------------------------------------------------------
// Streams: plain TCP and TLS behind one small interface, so that the HTTP code is written once.

class Stream {
 public:
  virtual ~Stream() = default;
  virtual awaitable<std::tuple<error_code, size_t>> ReadSome(asio::mutable_buffer b) = 0;
  virtual awaitable<error_code> WriteAll(asio::const_buffer b) = 0;
  // Passes a half-close on (plain TCP only; TLS has no half-close of its own).
  virtual void ShutdownWrite() = 0;
  virtual bool IsTLS() const { return false; }
  // Ends the stream cleanly (TLS close_notify both ways, bounded in time), then closes it.
  virtual awaitable<void> Finish() {
    Close();
    co_return;
  }
  virtual tcp::socket& Lowest() = 0;
  void Close() {
    error_code ec;
    Lowest().shutdown(tcp::socket::shutdown_both, ec);
    Lowest().close(ec);
  }
  // Takes the text by value: it lives in the coroutine frame until written.
  awaitable<error_code> WriteAll(std::string s) {
    co_return co_await WriteAll(asio::buffer(s.data(), s.size()));
  }
};

class TcpStream : public Stream {
 public:
  explicit TcpStream(tcp::socket s) : s_(std::move(s)) {}
  awaitable<std::tuple<error_code, size_t>> ReadSome(asio::mutable_buffer b) override {
    co_return co_await s_.async_read_some(b, kUse);
  }
  awaitable<error_code> WriteAll(asio::const_buffer b) override {
    auto [ec, n] = co_await asio::async_write(s_, b, kUse);
    co_return ec;
  }
  using Stream::WriteAll;
  void ShutdownWrite() override {
    error_code ec;
    s_.shutdown(tcp::socket::shutdown_send, ec);
  }
  tcp::socket& Lowest() override { return s_; }

 private:
  tcp::socket s_;
};

class TlsStream : public Stream {
 public:
  TlsStream(tcp::socket s, std::shared_ptr<ssl::context> ctx)
      : ctx_(std::move(ctx)), s_(std::move(s), *ctx_) {}
  ssl::stream<tcp::socket>& Ssl() { return s_; }
  awaitable<std::tuple<error_code, size_t>> ReadSome(asio::mutable_buffer b) override {
    co_return co_await s_.async_read_some(b, kUse);
  }
  awaitable<error_code> WriteAll(asio::const_buffer b) override {
    auto [ec, n] = co_await asio::async_write(s_, b, kUse);
    co_return ec;
  }
  using Stream::WriteAll;
  void ShutdownWrite() override {}
  bool IsTLS() const override { return true; }
  awaitable<void> Finish() override {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer limit(ex, std::chrono::seconds(1));
    limit.async_wait([this](error_code ec) {
      if (!ec) Close();
    });
    co_await s_.async_shutdown(kUse);
    limit.cancel();
    Close();
  }
  tcp::socket& Lowest() override { return s_.next_layer(); }

 private:
  std::shared_ptr<ssl::context> ctx_;  // outlives the stream that uses it
  ssl::stream<tcp::socket> s_;
};

// ---------------------------------------------------------------------------------------------
// An incremental HTTP/1 parser that keeps the fields as they came (order and case) and hands
// body bytes out as they arrive.

using Fields = std::vector<std::pair<std::string, std::string>>;

template <bool isRequest>
class Parser : public http::basic_parser<isRequest> {
 public:
  explicit Parser(size_t header_limit) {
    this->header_limit(static_cast<std::uint32_t>(header_limit));
    this->body_limit(boost::none);
  }
  std::string method, target, reason;
  int version = 11;
  int status = 0;
  Fields fields, trailers;
  std::string body;  // bytes parsed and not yet passed on

 private:
  void on_request_impl(http::verb, beast::string_view m, beast::string_view t, int v,
                       error_code&) override {
    method = std::string(m);
    target = std::string(t);
    version = v;
  }
  void on_response_impl(int code, beast::string_view r, int v, error_code&) override {
    status = code;
    reason = std::string(r);
    version = v;
  }
  void on_field_impl(http::field, beast::string_view name, beast::string_view value,
                     error_code&) override {
    (this->is_header_done() ? trailers : fields)
        .emplace_back(std::string(name), std::string(value));
  }
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(boost::optional<std::uint64_t> const&, error_code&) override {}
  size_t on_body_impl(beast::string_view s, error_code&) override {
    body.append(s.data(), s.size());
    return s.size();
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code&) override {}
  size_t on_chunk_body_impl(std::uint64_t, beast::string_view s, error_code&) override {
    body.append(s.data(), s.size());
    return s.size();
  }
  void on_finish_impl(error_code&) override {}
};

// Feeds buffered bytes to the parser, reading more as needed, until the header is complete.
// `idle` is called once when the wait for the first byte begins.
template <bool isRequest>
awaitable<error_code> ReadHeader(Stream& s, beast::flat_buffer& buf, Parser<isRequest>& p) {
  while (!p.is_header_done()) {
    if (buf.size() > 0) {
      error_code ec;
      size_t n = p.put(buf.data(), ec);
      buf.consume(n);
      if (!ec) continue;
      if (ec != http::error::need_more) co_return ec;
    }
    auto [ec, n] = co_await s.ReadSome(buf.prepare(kReadSize));
    if (ec) co_return ec;
    buf.commit(n);
  }
  p.eager(true);
  co_return error_code{};
}

// Parses until some body bytes are ready in p.body or the message is complete.
template <bool isRequest>
awaitable<error_code> ReadBodyPiece(Stream& s, beast::flat_buffer& buf, Parser<isRequest>& p) {
  while (!p.is_done() && p.body.empty()) {
    if (buf.size() > 0) {
      error_code ec;
      size_t n = p.put(buf.data(), ec);
      buf.consume(n);
      if (ec && ec != http::error::need_more) co_return ec;
      if (n > 0 || p.is_done() || !p.body.empty()) continue;
    }
    auto [ec, n] = co_await s.ReadSome(buf.prepare(kReadSize));
    if (ec == asio::error::eof) {
      error_code eof_ec;
      p.put_eof(eof_ec);
      co_return eof_ec ? eof_ec : (p.is_done() ? error_code{} : ec);
    }
    if (ec) co_return ec;
    buf.commit(n);
  }
  co_return error_code{};
}

// ---------------------------------------------------------------------------------------------
// Field helpers.

bool TokenIn(std::string_view list, std::string_view token) {
  for (const auto& part : base::Split(list, ",")) {
    if (base::EqualFoldASCII(base::TrimSpace(part), token)) return true;
  }
  return false;
}

std::string FieldValue(const Fields& f, std::string_view name) {
  for (const auto& [k, v] : f) {
    if (base::EqualFoldASCII(k, name)) return v;
  }
  return "";
}

bool HasField(const Fields& f, std::string_view name) {
  for (const auto& [k, v] : f) {
    if (base::EqualFoldASCII(k, name)) return true;
  }
  return false;
}

base::Header ToHeader(const Fields& f) {
  base::Header h;
  for (const auto& [k, v] : f) h.Add(k, v);
  return h;
}

bool IsWebSocketUpgrade(const Fields& f) {
  return base::EqualFoldASCII(base::TrimSpace(FieldValue(f, "Upgrade")), "websocket");
}

// The fields to pass on: hop-by-hop ones and those Connection lists are dropped; the framing
// is written anew by the caller.
Fields ForwardFields(const Fields& in, bool websocket) {
  std::vector<std::string> listed;
  for (const auto& [k, v] : in) {
    if (base::EqualFoldASCII(k, "Connection")) {
      for (const auto& t : base::Split(v, ",")) {
        std::string name(base::TrimSpace(t));
        if (!name.empty()) listed.push_back(name);
      }
    }
  }
  static constexpr std::string_view kHop[] = {
      "Connection",        "Proxy-Connection",    "Keep-Alive",     "TE",
      "Transfer-Encoding", "Proxy-Authorization", "Content-Length", "Upgrade"};
  Fields out;
  for (const auto& [k, v] : in) {
    bool drop = false;
    for (auto h : kHop) drop = drop || base::EqualFoldASCII(k, h);
    for (const auto& l : listed) drop = drop || base::EqualFoldASCII(k, l);
    if (websocket && base::EqualFoldASCII(k, "Upgrade")) drop = false;
    if (!drop) out.emplace_back(k, v);
  }
  if (websocket) out.emplace_back("Connection", "Upgrade");
  return out;
}

void AppendFields(std::string& out, const Fields& f) {
  for (const auto& [k, v] : f) {
    out += k;
    out += ": ";
    out += v;
    out += "\r\n";
  }
}

std::string ChunkOf(std::string_view data) {
  char size[32];
  int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  std::string out(size, static_cast<size_t>(n));
  out += data;
  out += "\r\n";
  return out;
}

std::string LastChunk(const Fields& trailers) {
  std::string out = "0\r\n";
  AppendFields(out, trailers);
  out += "\r\n";
  return out;
}

// A copy of a body up to the threshold; beyond it the copy is dropped and the body counts as
// streamed.
struct Capture {
  int64_t threshold;
  std::string data;
  bool streamed = false;
  void Start(boost::optional<std::uint64_t> length) {
    if (length && static_cast<int64_t>(*length) > threshold) streamed = true;
  }
  void Add(std::string_view s) {
    if (streamed) return;
    if (static_cast<int64_t>(data.size() + s.size()) > threshold) {
      streamed = true;
      data = std::string();
      return;
    }
    data += s;
  }
};

std::string SimpleResponse(int status, std::string_view body, bool close) {
  std::string out = "HTTP/1.1 " + base::StatusLine(status) + "\r\n";
  out += "Content-Type: text/plain; charset=utf-8\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  out += body;
  return out;
}

std::string ResponseText(const Response& r) {
  std::string out = "HTTP/1.1 " + base::StatusLine(r.Status) + "\r\n";
  std::string body = r.Body.value_or("");
  for (const auto& [k, values] : r.Header.Fields()) {
    if (base::EqualFoldASCII(k, "Content-Length") || base::EqualFoldASCII(k, "Transfer-Encoding")) {
      continue;
    }
    for (const auto& v : values) out += k + ": " + v + "\r\n";
  }
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

std::string HostPort(std::string_view host, std::string_view port) {
  if (host.find(':') != std::string_view::npos) {
    return "[" + std::string(host) + "]:" + std::string(port);
  }
  return std::string(host) + ":" + std::string(port);
}

// "host:port" split, brackets dropped; false without a port.
bool SplitHostPort(std::string_view hp, std::string* host, std::string* port) {
  if (!hp.empty() && hp.front() == '[') {
    size_t close = hp.find(']');
    if (close == std::string_view::npos) return false;
    *host = std::string(hp.substr(1, close - 1));
    if (close + 1 >= hp.size() || hp[close + 1] != ':') return false;
    *port = std::string(hp.substr(close + 2));
    return true;
  }
  size_t colon = hp.rfind(':');
  if (colon == std::string_view::npos || hp.find(':') != colon) return false;
  *host = std::string(hp.substr(0, colon));
  *port = std::string(hp.substr(colon + 1));
  return true;
}

int PortNumber(std::string_view port) {
  if (port.empty() || port.size() > 5) return 0;
  int v = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v >= 1 && v <= 65535 ? v : 0;
}

std::string AddrText(const tcp::endpoint& ep) {
  auto a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  return HostPort(a.to_string(), std::to_string(ep.port()));
}

bool IsLoopback(const asio::ip::address& a) {
  if (a.is_v4()) return a.to_v4().is_loopback();
  auto v6 = a.to_v6();
  if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).is_loopback();
  return v6.is_loopback();
}

bool IsLinkLocalOrUnspecified(const asio::ip::address& a) {
  if (a.is_v4()) {
    auto b = a.to_v4().to_bytes();
    return (b[0] == 169 && b[1] == 254) || a.to_v4().is_unspecified();
  }
  return a.to_v6().is_link_local() || a.to_v6().is_unspecified();
}

std::vector<asio::ip::address> LocalAddresses() {
  std::vector<asio::ip::address> out;
  for (const auto& iface : base::Interfaces()) {
    for (const auto& text : iface.Addrs) {
      error_code ec;
      auto a = asio::ip::make_address(text, ec);
      if (!ec) out.push_back(a);
    }
  }
  return out;
}

std::string Plain(const error_code& ec) {
  if (ec == asio::error::connection_refused) return "connection refused";
  if (ec == asio::error::timed_out || ec == asio::error::operation_aborted) return "timed out";
  if (ec == asio::error::host_not_found || ec == asio::error::host_not_found_try_again) {
    return "no such host";
  }
  if (ec == asio::error::network_unreachable) return "network is unreachable";
  if (ec == asio::error::host_unreachable) return "host is unreachable";
  if (ec == asio::error::connection_reset) return "connection reset by peer";
  return base::ToLowerASCII(ec.message());
}

// Runs fn once the deadline passes unless cancelled first (by destruction). The timer runs on
// the same strand as its owner, so a handler already queued when the owner goes sees the flag.
class Deadline {
 public:
  template <class Executor, class Fn>
  Deadline(Executor ex, std::chrono::milliseconds d, Fn fn)
      : timer_(std::make_shared<asio::steady_timer>(ex, d)),
        cancelled_(std::make_shared<bool>(false)) {
    timer_->async_wait([cancelled = cancelled_, fn = std::move(fn)](error_code ec) {
      if (ec || *cancelled) return;
      fn();
    });
  }
  ~Deadline() {
    *cancelled_ = true;
    timer_->cancel();
  }

 private:
  std::shared_ptr<asio::steady_timer> timer_;
  std::shared_ptr<bool> cancelled_;
};

// SNI and ALPN of a ClientHello record; false when the bytes are no ClientHello.
struct Hello {
  std::string sni;
  std::vector<std::string> alpn;
};
bool ParseClientHello(std::string_view rec, Hello* out) {
  auto u8 = [&](size_t i) -> unsigned { return static_cast<unsigned char>(rec[i]); };
  if (rec.size() < 5 || u8(0) != 0x16) return false;
  size_t len = (u8(3) << 8) | u8(4);
  if (rec.size() < 5 + len) return false;
  size_t p = 5;
  size_t end = 5 + len;
  if (p + 4 > end || u8(p) != 0x01) return false;
  p += 4 + 2 + 32;  // handshake header, version, random
  if (p + 1 > end) return false;
  p += 1 + u8(p);  // session id
  if (p + 2 > end) return false;
  p += 2 + ((u8(p) << 8) | u8(p + 1));  // cipher suites
  if (p + 1 > end) return false;
  p += 1 + u8(p);                // compression
  if (p + 2 > end) return true;  // no extensions
  size_t ext_end = p + 2 + ((u8(p) << 8) | u8(p + 1));
  p += 2;
  if (ext_end > end) return false;
  while (p + 4 <= ext_end) {
    unsigned type = (u8(p) << 8) | u8(p + 1);
    size_t elen = (u8(p + 2) << 8) | u8(p + 3);
    size_t e = p + 4;
    if (e + elen > ext_end) return false;
    if (type == 0 && elen >= 5) {  // server_name
      size_t q = e + 2;
      if (u8(q) == 0) {
        size_t nlen = (u8(q + 1) << 8) | u8(q + 2);
        if (q + 3 + nlen <= e + elen) out->sni = std::string(rec.substr(q + 3, nlen));
      }
    } else if (type == 16 && elen >= 2) {  // ALPN
      size_t q = e + 2;
      while (q < e + elen) {
        size_t l = u8(q);
        if (q + 1 + l > e + elen) break;
        out->alpn.emplace_back(rec.substr(q + 1, l));
        q += 1 + l;
      }
    }
    p = e + elen;
  }
  return true;
}

// Wire-format ALPN names, and the connection's mark for which one its handshake selects.
const unsigned char kAlpnH1[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
const unsigned char kAlpnH2[] = {2, 'h', '2'};
int AlpnMarkIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

std::string SSLErrorText(const error_code& ec) {
  std::string m = ec.message();
  // Asio spells OpenSSL errors with their library prefix; the reason is what a user can read.
  auto paren = m.find(" (");
  if (paren != std::string::npos) m = m.substr(0, paren);
  return m;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int ErrnoOf(const base::Error& error) {
  if (const auto* d = error.As<OSError>()) return d->Errno;
  return 0;
}

class Session;

struct Upstream {
  std::unique_ptr<Stream> stream;
  beast::flat_buffer buf;
  std::string key;
  std::string alpn;  // the protocol the server chose; empty when it chose none
  std::chrono::steady_clock::time_point idleSince;
};

struct Engine::Impl {
  explicit Impl(Options o)
      : opt(std::move(o)),
        iocs(MakeContexts(opt.Threads)),
        acceptStrand(asio::make_strand(*iocs[0])),
        acceptor(acceptStrand) {}

  // One context per thread, run by that thread alone: a connection stays on the thread that polls
  // its sockets. A context shared by all threads wakes another thread for each completion, which
  // costs more than the request itself on a busy machine.
  static std::vector<std::unique_ptr<asio::io_context>> MakeContexts(int threads) {
    int n = threads > 0 ? threads : std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
    std::vector<std::unique_ptr<asio::io_context>> out;
    for (int i = 0; i < n; ++i) out.push_back(std::make_unique<asio::io_context>(1));
    return out;
  }

  Options opt;
  std::vector<std::unique_ptr<asio::io_context>> iocs;
  size_t nextContext = 0;  // on acceptStrand only
  // The acceptor is used and closed only on this strand.
  asio::strand<asio::io_context::executor_type> acceptStrand;
  tcp::acceptor acceptor;
  std::string addr;
  int port = 0;
  std::string listenHost;
  std::vector<asio::ip::address> localAddrs;
  std::shared_ptr<ssl::context> upstreamCtx;

  std::atomic<uint64_t> nextFlowID{0};
  std::atomic<uint64_t> dials{0};
  std::atomic<bool> stopping{false};
  std::atomic<bool> shuttingDown{false};

  std::mutex mu;  // guards addons, sessions, leafCtx, leafOrder, pool, serving
  std::vector<std::shared_ptr<Addon>> addons;
  std::set<std::shared_ptr<Session>> sessions;
  std::condition_variable sessionsDone;
  std::unordered_map<std::string, std::shared_ptr<ssl::context>> leafCtx;
  std::deque<std::string> leafOrder;
  std::map<std::string, std::vector<std::unique_ptr<Upstream>>> pool;
  bool serving = false;
  bool stopped = false;
  std::condition_variable stoppedCv;

  std::vector<std::shared_ptr<Addon>> Addons() {
    std::lock_guard lock(mu);
    return addons;
  }
  void Log(const std::string& line) {
    if (opt.Debug) std::fprintf(stderr, "proxy: %s\n", line.c_str());
  }

  base::Result<std::shared_ptr<ssl::context>> LeafContext(const std::string& host);
  // Prefers a connection polled by the caller's own thread.
  std::unique_ptr<Upstream> TakeIdle(const std::string& key, const asio::any_io_executor& near);
  void PutIdle(std::unique_ptr<Upstream> up);
  bool IsSelf(const std::string& host, int port) const;
  void Stop();

  awaitable<void> Accept();
};

// ---------------------------------------------------------------------------------------------

class H2Proxy;

class Session : public ClientConn, public std::enable_shared_from_this<Session> {
 public:
  Session(Engine::Impl& eng, tcp::socket s)
      : eng_(eng), exec_(s.get_executor()), client_(std::make_unique<TcpStream>(std::move(s))) {
    error_code ec;
    auto ep = client_->Lowest().remote_endpoint(ec);
    remote_ = ec ? "" : AddrText(ep);
    remoteLoopback_ = !ec && IsLoopback(ep.address());
    auto local = client_->Lowest().local_endpoint(ec);
    local_ = ec ? "" : AddrText(local);
  }

  const std::string& RemoteAddr() const override { return remote_; }
  const std::string& LocalAddr() const override { return local_; }
  void Close() override {
    if (closed_.exchange(true)) return;
    asio::post(exec_, [self = shared_from_this()] { self->closeNow(); });
  }
  // On the strand: closes the connection only while it waits for its next request.
  // An HTTP/2 client is told to finish its streams and open no more.
  void CloseIfIdle() {
    asio::post(exec_, [self = shared_from_this()] {
      if (self->h2_) {
        self->h2GoAway();
      } else if (self->idle_) {
        self->Close();
      }
    });
  }

  awaitable<void> Run();

 private:
  struct Tunnel {
    std::string host;  // CONNECT host, brackets dropped, lower-case
    std::string port;
    bool tls = true;
    std::shared_ptr<Flow> connectFlow;
    // Why the dial made during the handshake failed; its first request answers with it.
    int earlyStatus = 0;
    std::string earlyError;
  };

  friend class H2Proxy;

  void closeNow();
  void h2GoAway();
  std::shared_ptr<Flow> newFlow(Parser<true>& p, std::string url, bool intercept);
  void done(Flow& f) {
    for (auto& a : eng_.Addons()) a->Done(f);
  }
  void requestError(Flow& f, const std::string& msg) {
    eng_.Log("request error: " + msg);
    for (auto& a : eng_.Addons()) a->RequestError(f, msg);
  }

  awaitable<void> httpLoop(Stream& cs, beast::flat_buffer& buf, Tunnel* tunnel);
  awaitable<void> handleConnect(Parser<true>& p, beast::flat_buffer& buf);
  awaitable<bool> direct(Stream& cs, Parser<true>& p, beast::flat_buffer& buf);
  awaitable<bool> exchange(Stream& cs, Parser<true>& p, beast::flat_buffer& buf, std::string scheme,
                           std::string host, std::string port, std::string url, Tunnel* tunnel);
  // While an exchange waits on its upstream the client is read too: bytes it sends (a pipelined
  // request) stay in its buffer, and its departure closes the upstream so that the wait ends.
  struct ClientWatch {
    explicit ClientWatch(const asio::any_io_executor& ex) : ended(ex) {}
    bool running = false, stop = false, gone = false;
    Stream* up = nullptr;  // closed when the client leaves
    asio::steady_timer ended;
  };
  awaitable<bool> exchangeWatched(Stream& cs, Parser<true>& p, beast::flat_buffer& buf,
                                  std::string scheme, std::string host, std::string port,
                                  std::string url, Tunnel* tunnel, std::shared_ptr<ClientWatch> w);
  void startWatch(Stream& cs, beast::flat_buffer& buf, const std::shared_ptr<ClientWatch>& w,
                  Stream* up);
  awaitable<void> watchClient(Stream& cs, beast::flat_buffer& buf, std::shared_ptr<ClientWatch> w);
  // Stops the watch and waits until it no longer touches the client.
  awaitable<void> endWatch(Stream& cs, ClientWatch& w);
  // TLS upstreams are offered `alpn` (http/1.1 alone when empty).
  awaitable<base::Result<std::unique_ptr<Upstream>>> dial(const std::string& scheme,
                                                          const std::string& host,
                                                          const std::string& port, int* status,
                                                          std::vector<std::string> alpn = {});
  awaitable<void> relay(Stream& a, beast::flat_buffer& abuf, Stream& b, beast::flat_buffer& bbuf);
  awaitable<void> pump(Stream& from, beast::flat_buffer& left, Stream& to, bool* failed);

  Engine::Impl& eng_;
  asio::any_io_executor exec_;
  std::unique_ptr<Stream> client_;
  Stream* current_ = nullptr;  // the client stream in use (TCP or the TLS one over it)
  Stream* peer_ = nullptr;     // the upstream or tunnel peer in use
  std::string remote_, local_;
  bool remoteLoopback_ = false;
  bool idle_ = false;
  bool intercept_ = false;
  std::unique_ptr<Deadline> endGrace_;
  H2Proxy* h2_ = nullptr;  // while the client speaks HTTP/2
  std::atomic<bool> closed_{false};
};

// ---------------------------------------------------------------------------------------------
// HTTP/2 inside decrypted tunnels: a server session towards the client and client sessions
// towards the tunnel's target, stream for stream. Sessions are not thread-safe: every nghttp2
// call runs on the connection's strand.

namespace {

// Bytes that one side received and the other has not taken yet.
class ByteQueue {
 public:
  void Push(const uint8_t* d, size_t n) {
    if (n == 0) return;
    q_.emplace_back(reinterpret_cast<const char*>(d), n);
    size_ += n;
  }
  void Push(std::string s) {
    size_ += s.size();
    if (!s.empty()) q_.push_back(std::move(s));
  }
  size_t Take(uint8_t* out, size_t max) {
    size_t done = 0;
    while (done < max && !q_.empty()) {
      const std::string& f = q_.front();
      size_t n = std::min(max - done, f.size() - off_);
      std::memcpy(out + done, f.data() + off_, n);
      done += n;
      off_ += n;
      if (off_ == f.size()) {
        q_.pop_front();
        off_ = 0;
      }
    }
    size_ -= done;
    return done;
  }
  size_t Size() const { return size_; }
  void Clear() {
    q_.clear();
    off_ = 0;
    size_ = 0;
  }

 private:
  std::deque<std::string> q_;
  size_t off_ = 0;
  size_t size_ = 0;
};

// Fields that belong to one connection and never cross to another.
bool ConnectionSpecific(std::string_view name) {
  static constexpr std::string_view kHop[] = {"connection", "keep-alive", "proxy-connection",
                                              "transfer-encoding", "upgrade"};
  for (auto h : kHop) {
    if (base::EqualFoldASCII(name, h)) return true;
  }
  return false;
}

constexpr int32_t kH2MaxStreams = 250;
constexpr int32_t kH2StreamWindow = 1 << 20;
constexpr int32_t kH2ConnectionWindow = 8 << 20;

}  // namespace

struct H2Link;

// One request of the client and its upstream stream.
struct H2Pair {
  int32_t cid = 0;
  int32_t uid = 0;  // 0 until submitted upstream
  std::shared_ptr<H2Link> up;
  std::shared_ptr<Flow> flow;  // none for the proxy's own answers (421, 431)
  std::string method, scheme, authority, path;
  Fields reqFields, reqTrailers, respTrailers;
  // The header block being received.
  Fields block;
  int blockStatus = 0;
  size_t blockBytes = 0;
  bool tooLarge = false;
  bool reqHeadersDone = false, respHeadersDone = false;
  ByteQueue reqData, respData;
  int64_t reqBytes = 0;
  Capture reqCap{0, {}, false}, respCap{0, {}, false};
  bool reqEnded = false, respEnded = false;
  bool local = false;       // answered by the proxy; request bytes are dropped
  bool discardReq = false;  // the upstream stream is over; later request bytes are dropped
  bool respSubmitted = false, respDone = false;
  bool requestCalled = false, failed = false, finished = false;
};

class H2Proxy;

// One HTTP/2 connection: an nghttp2 session fed by a reader and drained by a writer that is
// woken whenever the session may have frames to send.
struct H2Link {
  H2Link(H2Proxy& p, Stream& s, bool server_side, const asio::any_io_executor& ex)
      : proxy(p), stream(s), server(server_side), wake(ex) {}
  ~H2Link() {
    if (session) nghttp2_session_del(session);
  }
  void Kick() { wake.cancel(); }

  H2Proxy& proxy;
  Stream& stream;
  std::unique_ptr<Upstream> owned;  // an upstream link's connection
  bool server;
  nghttp2_session* session = nullptr;
  asio::steady_timer wake;
  bool readEnded = false, writeEnded = false;
  bool feedStopped = false;  // a connection error: frames are no longer read
  bool hardClose = false;    // no draining after the last frame
  std::unique_ptr<Deadline> drain;
  std::map<int32_t, std::shared_ptr<H2Pair>> streams;  // upstream links: by upstream stream id
};

class H2Proxy {
 public:
  H2Proxy(Session& s, Stream& client, beast::flat_buffer& early_bytes,
          std::unique_ptr<Upstream> first_up, std::string host, std::string port)
      : s_(s),
        eng_(s.eng_),
        ex_(s.exec_),
        host_(std::move(host)),
        port_(std::move(port)),
        clientStream_(client),
        earlyBytes_(early_bytes),
        firstUp_(std::move(first_up)),
        allDone_(s.exec_) {}
  ~H2Proxy() {
    // Pairs and links point at each other; both go with the proxy.
    for (auto& [id, p] : pairs_) p->up.reset();
    for (auto& l : ups_) l->streams.clear();
    waiting_.clear();
  }

  awaitable<void> Run();
  // The first dial answers with this failure instead of dialling (a status of 0: none).
  void FailFirstDial(int status, std::string error) {
    earlyStatus_ = status;
    earlyError_ = std::move(error);
  }
  // Cuts every connection at once (on the strand).
  void Abort();
  // Lets the client finish its streams and start no new ones (on the strand).
  void GoAway();

  // nghttp2 callbacks.
  int OnBeginHeaders(H2Link& l, const nghttp2_frame* f);
  int OnHeader(H2Link& l, const nghttp2_frame* f, std::string_view name, std::string_view value);
  int OnFrameRecv(H2Link& l, const nghttp2_frame* f);
  int OnData(H2Link& l, int32_t id, const uint8_t* data, size_t len);
  int OnStreamClose(H2Link& l, int32_t id, uint32_t code);
  ssize_t ReadRequest(H2Pair& p, uint8_t* buf, size_t len, uint32_t* flags);
  ssize_t ReadResponse(H2Pair& p, uint8_t* buf, size_t len, uint32_t* flags);

 private:
  void MakeSession(H2Link& l);
  void Spawn(awaitable<void> a);
  awaitable<void> Reader(std::shared_ptr<H2Link> l);
  awaitable<void> Writer(std::shared_ptr<H2Link> l);
  awaitable<void> Dial();
  std::shared_ptr<H2Link> AddUpstream(std::unique_ptr<Upstream> up);
  void Feed(H2Link& l, const uint8_t* d, size_t n);
  void KickAll();
  std::shared_ptr<H2Pair> Find(H2Link& l, int32_t id);

  void StartRequest(const std::shared_ptr<H2Pair>& p);
  void Route(const std::shared_ptr<H2Pair>& p);
  void Submit(const std::shared_ptr<H2Pair>& p, const std::shared_ptr<H2Link>& l);
  void RequestEnded(H2Pair& p);
  void CallRequest(H2Pair& p, bool complete);
  void StartResponse(H2Pair& p, bool end);
  void Interim(H2Pair& p);
  void ResponseEnded(H2Pair& p);
  void Answer(H2Pair& p, const Response& r);
  void Answer(H2Pair& p, int status, std::string body);
  void ResetClient(H2Pair& p, uint32_t code);
  void Fail(H2Pair& p, const std::string& msg);
  void Finish(H2Pair& p, bool ok);
  void UpstreamGone(H2Link& l);
  void ClientGone();
  void ArmIdle();

  Session& s_;
  Engine::Impl& eng_;
  asio::any_io_executor ex_;
  std::string host_, port_;
  Stream& clientStream_;
  beast::flat_buffer& earlyBytes_;
  std::unique_ptr<Upstream> firstUp_;
  std::shared_ptr<H2Link> client_;
  std::vector<std::shared_ptr<H2Link>> ups_;
  std::map<int32_t, std::shared_ptr<H2Pair>> pairs_;  // open client streams
  std::vector<std::shared_ptr<H2Pair>> waiting_;      // for an upstream being dialled
  bool dialing_ = false;
  int earlyStatus_ = 0;
  std::string earlyError_;
  bool ending_ = false;
  bool goawaySent_ = false;
  int running_ = 0;
  asio::steady_timer allDone_;
  std::unique_ptr<Deadline> idle_;
};

namespace {

H2Link& LinkOf(void* ud) { return *static_cast<H2Link*>(ud); }

int CbBeginHeaders(nghttp2_session*, const nghttp2_frame* f, void* ud) {
  return LinkOf(ud).proxy.OnBeginHeaders(LinkOf(ud), f);
}
int CbHeader(nghttp2_session*, const nghttp2_frame* f, const uint8_t* name, size_t namelen,
             const uint8_t* value, size_t valuelen, uint8_t, void* ud) {
  return LinkOf(ud).proxy.OnHeader(
      LinkOf(ud), f, std::string_view(reinterpret_cast<const char*>(name), namelen),
      std::string_view(reinterpret_cast<const char*>(value), valuelen));
}
int CbFrameRecv(nghttp2_session*, const nghttp2_frame* f, void* ud) {
  return LinkOf(ud).proxy.OnFrameRecv(LinkOf(ud), f);
}
int CbData(nghttp2_session*, uint8_t, int32_t id, const uint8_t* data, size_t len, void* ud) {
  return LinkOf(ud).proxy.OnData(LinkOf(ud), id, data, len);
}
int CbStreamClose(nghttp2_session*, int32_t id, uint32_t code, void* ud) {
  return LinkOf(ud).proxy.OnStreamClose(LinkOf(ud), id, code);
}
ssize_t CbReadRequest(nghttp2_session*, int32_t, uint8_t* buf, size_t len, uint32_t* flags,
                      nghttp2_data_source* src, void* ud) {
  return LinkOf(ud).proxy.ReadRequest(*static_cast<H2Pair*>(src->ptr), buf, len, flags);
}
ssize_t CbReadResponse(nghttp2_session*, int32_t, uint8_t* buf, size_t len, uint32_t* flags,
                       nghttp2_data_source* src, void* ud) {
  return LinkOf(ud).proxy.ReadResponse(*static_cast<H2Pair*>(src->ptr), buf, len, flags);
}

// Header pairs for nghttp2, which copies them on submit. Names go out in lower case.
class NV {
 public:
  void Add(std::string_view name, std::string_view value) {
    names_.push_back(base::ToLowerASCII(name));
    values_.emplace_back(value);
  }
  std::vector<nghttp2_nv> Get() {
    std::vector<nghttp2_nv> out;
    for (size_t i = 0; i < names_.size(); ++i) {
      out.push_back({reinterpret_cast<uint8_t*>(names_[i].data()),
                     reinterpret_cast<uint8_t*>(values_[i].data()), names_[i].size(),
                     values_[i].size(), NGHTTP2_NV_FLAG_NONE});
    }
    return out;
  }

 private:
  std::deque<std::string> names_, values_;
};

std::string H2ErrorName(uint32_t code) { return nghttp2_http2_strerror(code); }

}  // namespace

void H2Proxy::MakeSession(H2Link& l) {
  nghttp2_session_callbacks* cb = nullptr;
  nghttp2_session_callbacks_new(&cb);
  nghttp2_session_callbacks_set_on_begin_headers_callback(cb, CbBeginHeaders);
  nghttp2_session_callbacks_set_on_header_callback(cb, CbHeader);
  nghttp2_session_callbacks_set_on_frame_recv_callback(cb, CbFrameRecv);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cb, CbData);
  nghttp2_session_callbacks_set_on_stream_close_callback(cb, CbStreamClose);
  nghttp2_option* opt = nullptr;
  nghttp2_option_new(&opt);
  // Windows open only as the other side takes the data.
  nghttp2_option_set_no_auto_window_update(opt, 1);
  size_t header_limit = eng_.opt.MaxHeaderBytes;
  nghttp2_option_set_max_send_header_block_length(opt, header_limit + 64 * 1024);
  // A header list at the limit arrives in 16 KiB frames.
  nghttp2_option_set_max_continuations(opt, header_limit / 16384 + 16);
  if (l.server) {
    nghttp2_session_server_new2(&l.session, cb, &l, opt);
  } else {
    nghttp2_session_client_new2(&l.session, cb, &l, opt);
  }
  nghttp2_option_del(opt);
  nghttp2_session_callbacks_del(cb);
  std::vector<nghttp2_settings_entry> iv = {
      {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kH2StreamWindow},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<uint32_t>(header_limit)}};
  if (l.server) iv.push_back({NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, kH2MaxStreams});
  nghttp2_submit_settings(l.session, NGHTTP2_FLAG_NONE, iv.data(), iv.size());
  nghttp2_session_set_local_window_size(l.session, NGHTTP2_FLAG_NONE, 0, kH2ConnectionWindow);
}

void H2Proxy::Spawn(awaitable<void> a) {
  ++running_;
  asio::co_spawn(ex_, std::move(a), [this](std::exception_ptr) {
    if (--running_ == 0) allDone_.cancel();
  });
}

awaitable<void> H2Proxy::Run() {
  client_ = std::make_shared<H2Link>(*this, clientStream_, true, ex_);
  MakeSession(*client_);
  Spawn(Reader(client_));
  Spawn(Writer(client_));
  if (firstUp_) AddUpstream(std::move(firstUp_));
  ArmIdle();
  while (running_ > 0) {
    allDone_.expires_at(asio::steady_timer::time_point::max());
    co_await allDone_.async_wait(kUse);
  }
  idle_.reset();
}

void H2Proxy::Abort() {
  ending_ = true;
  clientStream_.Close();
  for (auto& l : ups_) l->stream.Close();
}

void H2Proxy::GoAway() {
  if (!client_ || client_->readEnded || goawaySent_) return;
  goawaySent_ = true;
  nghttp2_submit_goaway(client_->session, NGHTTP2_FLAG_NONE,
                        nghttp2_session_get_last_proc_stream_id(client_->session), NGHTTP2_NO_ERROR,
                        nullptr, 0);
  client_->Kick();
}

void H2Proxy::ArmIdle() {
  if (ending_ || !pairs_.empty()) return;
  idle_ = std::make_unique<Deadline>(ex_, eng_.opt.ClientIdle, [this] {
    if (pairs_.empty()) GoAway();
  });
}

std::shared_ptr<H2Link> H2Proxy::AddUpstream(std::unique_ptr<Upstream> up) {
  auto l = std::make_shared<H2Link>(*this, *up->stream, false, ex_);
  l->owned = std::move(up);
  MakeSession(*l);
  ups_.push_back(l);
  Spawn(Reader(l));
  Spawn(Writer(l));
  return l;
}

void H2Proxy::KickAll() {
  if (client_) client_->Kick();
  for (auto& l : ups_) l->Kick();
}

void H2Proxy::Feed(H2Link& l, const uint8_t* d, size_t n) {
  ssize_t r = nghttp2_session_mem_recv(l.session, d, n);
  if (r < 0) {
    eng_.Log(std::string(l.server ? "client" : "upstream") +
             " HTTP/2 connection error: " + nghttp2_strerror(static_cast<int>(r)));
    l.feedStopped = true;
    // A bad preface leaves the session as it was: it still owes the peer a GOAWAY.
    nghttp2_session_terminate_session(l.session, NGHTTP2_PROTOCOL_ERROR);
  }
  KickAll();
}

awaitable<void> H2Proxy::Reader(std::shared_ptr<H2Link> l) {
  std::vector<uint8_t> buf(kReadSize);
  if (l->server && earlyBytes_.size() > 0) {
    std::string early = beast::buffers_to_string(earlyBytes_.data());
    earlyBytes_.consume(early.size());
    Feed(*l, reinterpret_cast<const uint8_t*>(early.data()), early.size());
  }
  while (true) {
    auto [ec, n] = co_await l->stream.ReadSome(asio::buffer(buf));
    if (ec) break;
    if (!l->feedStopped) Feed(*l, buf.data(), n);
  }
  l->readEnded = true;
  l->drain.reset();
  if (l->server) {
    ClientGone();
  } else {
    UpstreamGone(*l);
  }
  if (l->writeEnded) {
    l->stream.Close();
    l->streams.clear();
  }
  l->Kick();
}

awaitable<void> H2Proxy::Writer(std::shared_ptr<H2Link> l) {
  std::string out;
  while (true) {
    out.clear();
    bool broken = false;
    while (out.size() < 4 * kReadSize) {
      const uint8_t* d = nullptr;
      ssize_t n = nghttp2_session_mem_send(l->session, &d);
      if (n < 0) {
        eng_.Log(std::string("HTTP/2 send failed: ") + nghttp2_strerror(static_cast<int>(n)));
        broken = true;
      }
      if (n <= 0) break;
      out.append(reinterpret_cast<const char*>(d), static_cast<size_t>(n));
    }
    if (!out.empty()) {
      if (co_await l->stream.WriteAll(asio::buffer(out))) break;
      if (!broken) continue;
    }
    if (broken || l->readEnded ||
        (!nghttp2_session_want_read(l->session) && !nghttp2_session_want_write(l->session))) {
      break;
    }
    l->wake.expires_at(asio::steady_timer::time_point::max());
    co_await l->wake.async_wait(kUse);
  }
  l->writeEnded = true;
  if (l->readEnded || l->hardClose) {
    l->stream.Close();
    if (l->readEnded) l->streams.clear();
  } else {
    // Half-close: the peer reads our last frames and closes; a straight close could lose them
    // to a reset. What it still sends is read and dropped, for a moment at most.
    error_code ec;
    l->stream.Lowest().shutdown(tcp::socket::shutdown_send, ec);
    l->drain =
        std::make_unique<Deadline>(ex_, std::chrono::seconds(2), [s = &l->stream] { s->Close(); });
  }
}

awaitable<void> H2Proxy::Dial() {
  int status = 502;
  std::string err;
  std::unique_ptr<Upstream> up;
  if (earlyStatus_) {
    status = std::exchange(earlyStatus_, 0);
    err = std::exchange(earlyError_, std::string());
  } else {
    std::vector<std::string> h2_only = {"h2"};
    auto dialed = co_await s_.dial("https", host_, port_, &status, h2_only);
    if (!dialed) {
      err = dialed.error().Message();
    } else if ((*dialed)->alpn != "h2") {
      err = HostPort(host_, port_) + " did not accept HTTP/2";
    } else {
      up = std::move(*dialed);
    }
  }
  dialing_ = false;
  auto waiting = std::move(waiting_);
  waiting_.clear();
  if (ending_) co_return;
  std::shared_ptr<H2Link> link;
  if (err.empty()) link = AddUpstream(std::move(up));
  for (auto& p : waiting) {
    if (p->finished || !pairs_.count(p->cid)) continue;
    if (link) {
      Submit(p, link);
    } else {
      Fail(*p, err);
      Answer(*p, status, err + "\n");
    }
  }
  KickAll();
}

std::shared_ptr<H2Pair> H2Proxy::Find(H2Link& l, int32_t id) {
  auto& m = l.server ? pairs_ : l.streams;
  auto it = m.find(id);
  return it == m.end() ? nullptr : it->second;
}

int H2Proxy::OnBeginHeaders(H2Link& l, const nghttp2_frame* f) {
  if (f->hd.type != NGHTTP2_HEADERS) return 0;
  if (l.server && f->headers.cat == NGHTTP2_HCAT_REQUEST) {
    auto p = std::make_shared<H2Pair>();
    p->cid = f->hd.stream_id;
    p->reqCap.threshold = eng_.opt.StreamLargeBodies;
    p->respCap.threshold = eng_.opt.StreamLargeBodies;
    pairs_[p->cid] = p;
    idle_.reset();
  }
  if (auto p = Find(l, f->hd.stream_id)) {
    p->block.clear();
    p->blockStatus = 0;
    p->blockBytes = 0;
  }
  return 0;
}

int H2Proxy::OnHeader(H2Link& l, const nghttp2_frame* f, std::string_view name,
                      std::string_view value) {
  auto p = Find(l, f->hd.stream_id);
  if (!p) return 0;
  p->blockBytes += name.size() + value.size() + 32;
  if (p->blockBytes > eng_.opt.MaxHeaderBytes) {
    p->tooLarge = true;
    return 0;
  }
  if (name == ":status") {
    p->blockStatus = std::atoi(std::string(value).c_str());
    return 0;
  }
  p->block.emplace_back(std::string(name), std::string(value));
  return 0;
}

int H2Proxy::OnFrameRecv(H2Link& l, const nghttp2_frame* f) {
  if (f->hd.type != NGHTTP2_HEADERS && f->hd.type != NGHTTP2_DATA) return 0;
  auto p = Find(l, f->hd.stream_id);
  if (!p) return 0;
  bool end = (f->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
  if (f->hd.type == NGHTTP2_HEADERS) {
    if (l.server) {
      if (!p->reqHeadersDone) {
        p->reqHeadersDone = true;
        StartRequest(p);
      } else {
        p->reqTrailers = std::move(p->block);
      }
    } else if (!p->respHeadersDone) {
      if (p->blockStatus >= 100 && p->blockStatus < 200) {
        Interim(*p);
        return 0;
      }
      p->respHeadersDone = true;
      StartResponse(*p, end);
    } else {
      p->respTrailers = std::move(p->block);
    }
  }
  if (end) {
    if (l.server) {
      RequestEnded(*p);
    } else {
      ResponseEnded(*p);
    }
  }
  return 0;
}

int H2Proxy::OnData(H2Link& l, int32_t id, const uint8_t* data, size_t len) {
  auto p = Find(l, id);
  if (l.server) {
    if (p && p->local && p->flow && !p->finished) {
      // A preset answer: the request body is still the flow's.
      p->reqBytes += static_cast<int64_t>(len);
      p->reqCap.Add(std::string_view(reinterpret_cast<const char*>(data), len));
    }
    if (!p || p->local || p->discardReq || p->finished) {
      nghttp2_session_consume(l.session, id, len);
      return 0;
    }
    p->reqData.Push(data, len);
    p->reqBytes += static_cast<int64_t>(len);
    p->reqCap.Add(std::string_view(reinterpret_cast<const char*>(data), len));
    if (p->up && p->uid > 0) {
      nghttp2_session_resume_data(p->up->session, p->uid);
      p->up->Kick();
    }
    return 0;
  }
  if (!p || p->finished) {
    nghttp2_session_consume(l.session, id, len);
    return 0;
  }
  p->respData.Push(data, len);
  p->respCap.Add(std::string_view(reinterpret_cast<const char*>(data), len));
  if (p->respSubmitted) {
    nghttp2_session_resume_data(client_->session, p->cid);
    client_->Kick();
  }
  return 0;
}

int H2Proxy::OnStreamClose(H2Link& l, int32_t id, uint32_t code) {
  if (l.server) {
    auto it = pairs_.find(id);
    if (it == pairs_.end()) return 0;
    auto p = it->second;
    pairs_.erase(it);
    // Bytes that will never be passed on still count against the connections' windows.
    if (p->reqData.Size()) nghttp2_session_consume(l.session, id, p->reqData.Size());
    p->reqData.Clear();
    if (p->up) {
      if (p->respData.Size()) nghttp2_session_consume(p->up->session, p->uid, p->respData.Size());
      p->respData.Clear();
      if (p->uid > 0 && p->up->streams.count(p->uid)) {
        nghttp2_submit_rst_stream(p->up->session, NGHTTP2_FLAG_NONE, p->uid, NGHTTP2_CANCEL);
        p->up->Kick();
      }
    }
    bool ok = code == NGHTTP2_NO_ERROR && p->respDone;
    if (!ok) {
      Fail(*p, code != NGHTTP2_NO_ERROR ? "the client reset the stream (" + H2ErrorName(code) + ")"
                                        : "the stream ended before the response was complete");
    }
    Finish(*p, ok);
    ArmIdle();
    return 0;
  }
  auto it = l.streams.find(id);
  if (it == l.streams.end()) return 0;
  auto p = it->second;
  l.streams.erase(it);
  if (p->finished) return 0;
  if (code != NGHTTP2_NO_ERROR || !p->respEnded) {
    std::string why = code == NGHTTP2_REFUSED_STREAM
                          ? "the upstream refused the stream"
                          : "the upstream reset the stream (" + H2ErrorName(code) + ")";
    Fail(*p, why);
    if (p->respSubmitted) {
      ResetClient(*p, code == NGHTTP2_NO_ERROR ? uint32_t{NGHTTP2_INTERNAL_ERROR} : code);
    } else if (code == NGHTTP2_REFUSED_STREAM) {
      // Nothing reached the server: the client may try again.
      ResetClient(*p, NGHTTP2_REFUSED_STREAM);
    } else {
      Answer(*p, 502, why + "\n");
    }
  } else if (!p->reqEnded) {
    // Answered before the request ended: the rest of the request goes nowhere.
    p->discardReq = true;
    if (p->reqData.Size()) nghttp2_session_consume(client_->session, p->cid, p->reqData.Size());
    p->reqData.Clear();
    client_->Kick();
  }
  return 0;
}

void H2Proxy::StartRequest(const std::shared_ptr<H2Pair>& p) {
  Fields fields;
  for (auto& [k, v] : p->block) {
    if (k == ":method") {
      p->method = v;
    } else if (k == ":scheme") {
      p->scheme = v;
    } else if (k == ":authority") {
      p->authority = v;
    } else if (k == ":path") {
      p->path = v;
    } else if (k.empty() || k[0] != ':') {
      fields.emplace_back(k, v);
    }
  }
  p->block.clear();
  p->reqFields = std::move(fields);
  if (p->authority.empty()) p->authority = FieldValue(p->reqFields, "host");
  if (p->tooLarge) {
    eng_.Log("HTTP/2 request header list over " + std::to_string(eng_.opt.MaxHeaderBytes) +
             " bytes");
    Answer(*p, 431, "Request Header Fields Too Large\n");
    return;
  }
  std::string host, port;
  if (!SplitHostPort(p->authority, &host, &port)) {
    host = p->authority;
    if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
      host = host.substr(1, host.size() - 2);
    }
  }
  // Our leaf names the tunnel's host only; a client reusing the connection for another host is
  // sent to a connection of its own.
  if (base::ToLowerASCII(host) != host_) {
    eng_.Log("HTTP/2 request for " + p->authority + " inside the tunnel to " + host_);
    Answer(*p, 421, "Misdirected Request\n");
    return;
  }
  if (p->method == "CONNECT") {
    Answer(*p, 400, "CONNECT inside a tunnel\n");
    return;
  }
  std::string url = "https://" + p->authority;
  if (port.empty() && port_ != "443") url += ":" + port_;
  url += p->path;

  auto f = std::make_shared<Flow>();
  f->ID = eng_.nextFlowID.fetch_add(1) + 1;
  f->Start = base::Now();
  f->Conn.Client = s_.shared_from_this();
  f->Conn.Intercept = true;
  f->Req.Method = p->method;
  f->Req.URL = std::move(url);
  f->Req.Proto = "HTTP/2.0";
  f->Req.Header = ToHeader(p->reqFields);
  p->flow = f;
  std::string cl = FieldValue(p->reqFields, "content-length");
  if (!cl.empty()) {
    p->reqCap.Start(boost::optional<std::uint64_t>(std::strtoull(cl.c_str(), nullptr, 10)));
  }
  for (auto& a : eng_.Addons()) a->Requestheaders(*f);
  if (p->finished || !pairs_.count(p->cid)) return;
  if (f->Preset()) {
    f->Resp = f->Preset();
    Answer(*p, *f->Resp);
    return;
  }
  Route(p);
}

void H2Proxy::Route(const std::shared_ptr<H2Pair>& p) {
  for (auto& l : ups_) {
    if (!l->readEnded && !l->writeEnded && nghttp2_session_check_request_allowed(l->session)) {
      Submit(p, l);
      return;
    }
  }
  waiting_.push_back(p);
  if (!dialing_) {
    dialing_ = true;
    Spawn(Dial());
  }
}

void H2Proxy::Submit(const std::shared_ptr<H2Pair>& p, const std::shared_ptr<H2Link>& l) {
  NV nv;
  nv.Add(":method", p->method);
  nv.Add(":scheme", p->scheme.empty() ? "https" : p->scheme);
  nv.Add(":authority", p->authority);
  nv.Add(":path", p->path);
  for (auto& [k, v] : p->reqFields) {
    if (ConnectionSpecific(k) || base::EqualFoldASCII(k, "host")) continue;
    if (base::EqualFoldASCII(k, "te") && !base::EqualFoldASCII(base::TrimSpace(v), "trailers")) {
      continue;
    }
    nv.Add(k, v);
  }
  auto nva = nv.Get();
  nghttp2_data_provider body{};
  body.source.ptr = p.get();
  body.read_callback = CbReadRequest;
  bool no_body = p->reqEnded && p->reqData.Size() == 0 && p->reqTrailers.empty();
  int32_t id = nghttp2_submit_request(l->session, nullptr, nva.data(), nva.size(),
                                      no_body ? nullptr : &body, nullptr);
  if (id < 0) {
    std::string why = std::string("could not send the request upstream: ") + nghttp2_strerror(id);
    Fail(*p, why);
    Answer(*p, 502, why + "\n");
    return;
  }
  p->uid = id;
  p->up = l;
  l->streams[id] = p;
  l->Kick();
}

void H2Proxy::CallRequest(H2Pair& p, bool complete) {
  p.requestCalled = true;
  Flow& f = *p.flow;
  f.ReqStreamed = p.reqCap.streamed;
  if (complete && p.reqBytes > 0 && !p.reqCap.streamed) f.Req.Body = std::move(p.reqCap.data);
  for (auto& a : eng_.Addons()) a->Request(f);
}

void H2Proxy::RequestEnded(H2Pair& p) {
  if (p.reqEnded) return;
  p.reqEnded = true;
  if (p.flow && !p.requestCalled && !p.failed) CallRequest(p, true);
  if (p.up && p.uid > 0) {
    nghttp2_session_resume_data(p.up->session, p.uid);
    p.up->Kick();
  }
}

ssize_t H2Proxy::ReadRequest(H2Pair& p, uint8_t* buf, size_t len, uint32_t* flags) {
  size_t n = p.reqData.Take(buf, len);
  if (n > 0) {
    nghttp2_session_consume(client_->session, p.cid, n);
    client_->Kick();
  }
  if (p.reqData.Size() == 0 && p.reqEnded) {
    *flags |= NGHTTP2_DATA_FLAG_EOF;
    if (!p.reqTrailers.empty()) {
      NV nv;
      for (auto& [k, v] : p.reqTrailers) nv.Add(k, v);
      auto nva = nv.Get();
      if (nghttp2_submit_trailer(p.up->session, p.uid, nva.data(), nva.size()) == 0) {
        *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
      }
    }
    return static_cast<ssize_t>(n);
  }
  if (n == 0) return NGHTTP2_ERR_DEFERRED;
  return static_cast<ssize_t>(n);
}

void H2Proxy::Interim(H2Pair& p) {
  p.block.clear();
  if (p.finished || p.blockStatus == 101) return;
  NV nv;
  nv.Add(":status", std::to_string(p.blockStatus));
  auto nva = nv.Get();
  nghttp2_submit_headers(client_->session, NGHTTP2_FLAG_NONE, p.cid, nullptr, nva.data(),
                         nva.size(), nullptr);
  client_->Kick();
}

void H2Proxy::StartResponse(H2Pair& p, bool end) {
  Fields fields = std::move(p.block);
  p.block.clear();
  if (p.flow) {
    p.flow->Resp = Response{};
    p.flow->Resp->Status = p.blockStatus;
    p.flow->Resp->Header = ToHeader(fields);
  }
  std::string cl = FieldValue(fields, "content-length");
  if (!cl.empty()) {
    p.respCap.Start(boost::optional<std::uint64_t>(std::strtoull(cl.c_str(), nullptr, 10)));
  }
  if (p.finished) return;
  NV nv;
  nv.Add(":status", std::to_string(p.blockStatus));
  for (auto& [k, v] : fields) {
    if (!ConnectionSpecific(k)) nv.Add(k, v);
  }
  auto nva = nv.Get();
  nghttp2_data_provider body{};
  body.source.ptr = &p;
  body.read_callback = CbReadResponse;
  nghttp2_submit_response(client_->session, p.cid, nva.data(), nva.size(), end ? nullptr : &body);
  p.respSubmitted = true;
  if (end) p.respDone = true;
  client_->Kick();
}

void H2Proxy::ResponseEnded(H2Pair& p) {
  p.respEnded = true;
  if (p.respSubmitted && !p.finished) {
    nghttp2_session_resume_data(client_->session, p.cid);
    client_->Kick();
  }
}

ssize_t H2Proxy::ReadResponse(H2Pair& p, uint8_t* buf, size_t len, uint32_t* flags) {
  size_t n = p.respData.Take(buf, len);
  if (n > 0 && p.up && !p.local) {
    nghttp2_session_consume(p.up->session, p.uid, n);
    p.up->Kick();
  }
  if (p.respData.Size() == 0 && p.respEnded) {
    *flags |= NGHTTP2_DATA_FLAG_EOF;
    p.respDone = true;
    if (!p.respTrailers.empty()) {
      NV nv;
      for (auto& [k, v] : p.respTrailers) nv.Add(k, v);
      auto nva = nv.Get();
      if (nghttp2_submit_trailer(client_->session, p.cid, nva.data(), nva.size()) == 0) {
        *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
      }
    }
    return static_cast<ssize_t>(n);
  }
  if (n == 0) return NGHTTP2_ERR_DEFERRED;
  return static_cast<ssize_t>(n);
}

void H2Proxy::Answer(H2Pair& p, const Response& r) {
  p.local = true;
  if (p.reqData.Size()) nghttp2_session_consume(client_->session, p.cid, p.reqData.Size());
  p.reqData.Clear();
  std::string body = r.Body.value_or("");
  NV nv;
  nv.Add(":status", std::to_string(r.Status));
  for (const auto& [k, values] : r.Header.Fields()) {
    if (ConnectionSpecific(k) || base::EqualFoldASCII(k, "content-length")) continue;
    for (const auto& v : values) nv.Add(k, v);
  }
  nv.Add("content-length", std::to_string(body.size()));
  auto nva = nv.Get();
  p.respData.Clear();
  p.respData.Push(std::move(body));
  p.respEnded = true;
  p.respTrailers.clear();
  nghttp2_data_provider provider{};
  provider.source.ptr = &p;
  provider.read_callback = CbReadResponse;
  bool empty = p.respData.Size() == 0;
  nghttp2_submit_response(client_->session, p.cid, nva.data(), nva.size(),
                          empty ? nullptr : &provider);
  p.respSubmitted = true;
  if (empty) p.respDone = true;
  client_->Kick();
}

void H2Proxy::Answer(H2Pair& p, int status, std::string body) {
  Response r;
  r.Status = status;
  r.Header.Add("Content-Type", "text/plain; charset=utf-8");
  r.Body = std::move(body);
  Answer(p, r);
}

void H2Proxy::ResetClient(H2Pair& p, uint32_t code) {
  nghttp2_submit_rst_stream(client_->session, NGHTTP2_FLAG_NONE, p.cid, code);
  client_->Kick();
}

void H2Proxy::Fail(H2Pair& p, const std::string& msg) {
  if (p.failed || p.finished || !p.flow) return;
  p.failed = true;
  if (!p.requestCalled) CallRequest(p, false);
  s_.requestError(*p.flow, msg);
}

void H2Proxy::Finish(H2Pair& p, bool ok) {
  if (p.finished) return;
  p.finished = true;
  if (!p.flow) return;
  Flow& f = *p.flow;
  if (!p.requestCalled) CallRequest(p, false);
  if (f.Resp && !p.local) {
    f.RespStreamed = p.respCap.streamed;
    if (ok && !p.respCap.streamed) f.Resp->Body = std::move(p.respCap.data);
  }
  s_.done(f);
}

void H2Proxy::UpstreamGone(H2Link& l) {
  for (auto& [id, p] : l.streams) {
    if (p->finished || p->respEnded) continue;
    if (p->respSubmitted) {
      Fail(*p, "upstream closed the connection before the response was complete");
      ResetClient(*p, NGHTTP2_INTERNAL_ERROR);
    } else {
      Fail(*p, "upstream closed the connection before responding");
      Answer(*p, 502, "upstream closed the connection\n");
    }
  }
  std::erase_if(ups_, [&](const std::shared_ptr<H2Link>& u) { return u.get() == &l; });
  if (client_) client_->Kick();
}

void H2Proxy::ClientGone() {
  ending_ = true;
  idle_.reset();
  for (auto& [id, p] : pairs_) {
    if (p->up && p->uid > 0 && p->up->streams.count(p->uid)) {
      nghttp2_submit_rst_stream(p->up->session, NGHTTP2_FLAG_NONE, p->uid, NGHTTP2_CANCEL);
    }
    Fail(*p, "the client closed the connection");
    Finish(*p, false);
  }
  waiting_.clear();
  for (auto& l : ups_) {
    l->hardClose = true;
    nghttp2_session_terminate_session(l->session, NGHTTP2_NO_ERROR);
    l->Kick();
  }
}

void Session::closeNow() {
  if (current_) current_->Close();
  if (peer_) peer_->Close();
  if (h2_) h2_->Abort();
}

void Session::h2GoAway() { h2_->GoAway(); }

std::shared_ptr<Flow> Session::newFlow(Parser<true>& p, std::string url, bool intercept) {
  auto f = std::make_shared<Flow>();
  f->ID = eng_.nextFlowID.fetch_add(1) + 1;
  f->Start = base::Now();
  f->Conn.Client = shared_from_this();
  f->Conn.Intercept = intercept;
  f->Req.Method = p.method;
  f->Req.URL = std::move(url);
  f->Req.Proto = p.version == 10 ? "HTTP/1.0" : "HTTP/1.1";
  f->Req.Header = ToHeader(p.fields);
  return f;
}

awaitable<void> Session::Run() {
  current_ = client_.get();
  auto self = shared_from_this();
  for (auto& a : eng_.Addons()) a->ClientConnected(*this);
  beast::flat_buffer buf;
  co_await httpLoop(*client_, buf, nullptr);
  client_->Close();
  for (auto& a : eng_.Addons()) a->ClientDisconnected(*this);
  {
    std::lock_guard lock(eng_.mu);
    eng_.sessions.erase(self);
  }
  eng_.sessionsDone.notify_all();
}

awaitable<void> Session::httpLoop(Stream& cs, beast::flat_buffer& buf, Tunnel* tunnel) {
  while (!closed_) {
    Parser<true> p(eng_.opt.MaxHeaderBytes);
    idle_ = buf.size() == 0;
    if (eng_.shuttingDown && idle_) co_return;
    error_code ec;
    {
      Deadline idle(exec_, eng_.opt.ClientIdle, [this] {
        if (idle_) Close();
      });
      ec = co_await ReadHeader(cs, buf, p);
    }
    idle_ = false;
    if (ec) {
      bool quiet = ec == asio::error::eof || ec == asio::error::operation_aborted ||
                   ec == asio::error::connection_reset || ec == ssl::error::stream_truncated ||
                   closed_;
      if (!quiet) {
        eng_.Log("bad request: " + ec.message());
        co_await cs.WriteAll(SimpleResponse(400, "Bad Request", true));
      }
      co_return;
    }

    if (p.method == "CONNECT") {
      if (tunnel) {
        co_await cs.WriteAll(SimpleResponse(400, "CONNECT inside a tunnel", true));
        co_return;
      }
      co_await handleConnect(p, buf);
      co_return;
    }

    bool keep = false;
    std::string target = p.target;
    if (tunnel) {
      // Inside a tunnel: an origin-form request goes to the tunnel's own host.
      std::string scheme = tunnel->tls ? "https" : "http";
      std::string host_field = FieldValue(p.fields, "Host");
      if (host_field.empty()) host_field = HostPort(tunnel->host, tunnel->port);
      std::string url;
      if (!target.empty() && target.front() == '/') {
        std::string h, pt;
        url = scheme + "://" + host_field;
        std::string default_port = tunnel->tls ? "443" : "80";
        if (!SplitHostPort(host_field, &h, &pt) && tunnel->port != default_port) {
          url += ":" + tunnel->port;
        }
        url += target;
      } else {
        url = target;
      }
      keep = co_await exchange(cs, p, buf, scheme, tunnel->host, tunnel->port, url, tunnel);
    } else if (!target.empty() && target.front() == '/') {
      keep = co_await direct(cs, p, buf);
    } else {
      auto u = base::ParseUrl(target);
      if (!u || (u->scheme != "http" && u->scheme != "https") || u->host.empty()) {
        co_await cs.WriteAll(SimpleResponse(400, "Bad Request", true));
        co_return;
      }
      std::string host = base::ToLowerASCII(u->Hostname());
      std::string port = u->Port().empty() ? (u->scheme == "https" ? "443" : "80") : u->Port();
      if (eng_.IsSelf(host, PortNumber(port))) {
        keep = co_await direct(cs, p, buf);
      } else {
        keep = co_await exchange(cs, p, buf, u->scheme, host, port, target, nullptr);
      }
    }
    if (!keep || eng_.shuttingDown) co_return;
  }
}

// A request for the proxy itself: only AccessProxyServer runs, and no flow is made.
awaitable<bool> Session::direct(Stream& cs, Parser<true>& p, beast::flat_buffer& buf) {
  while (!p.is_done()) {
    auto ec = co_await ReadBodyPiece(cs, buf, p);
    if (ec) co_return false;
    p.body.clear();
  }
  Request req;
  req.Method = p.method;
  req.URL = p.target;
  req.Proto = p.version == 10 ? "HTTP/1.0" : "HTTP/1.1";
  req.Header = ToHeader(p.fields);
  std::optional<Response> answer;
  for (auto& a : eng_.Addons()) {
    answer = a->AccessProxyServer(req, *this);
    if (answer) break;
  }
  std::string text =
      answer ? ResponseText(*answer) : SimpleResponse(404, "404 page not found\n", false);
  auto ec = co_await cs.WriteAll(text);
  co_return !ec && p.keep_alive();
}

awaitable<void> Session::handleConnect(Parser<true>& p, beast::flat_buffer& buf) {
  std::string host, port;
  if (!SplitHostPort(p.target, &host, &port) || !PortNumber(port) || host.empty()) {
    co_await client_->WriteAll(SimpleResponse(400, "CONNECT needs host:port", true));
    co_return;
  }
  host = base::ToLowerASCII(host);
  bool intercept = false;
  if (eng_.opt.CertSource) {
    intercept = eng_.opt.Decider ? eng_.opt.Decider(*this, p.target) : true;
  }
  intercept_ = intercept;
  auto flow = newFlow(p, p.target, intercept);
  auto addons = eng_.Addons();
  for (auto& a : addons) a->Requestheaders(*flow);
  for (auto& a : addons) a->Request(*flow);
  struct DoneGuard {
    Session* s;
    Flow* f;
    ~DoneGuard() { s->done(*f); }
  } guard{this, flow.get()};

  if (flow->Preset()) {
    co_await client_->WriteAll(ResponseText(*flow->Preset()));
    co_return;
  }

  if (!intercept) {
    int status = 502;
    auto up = co_await dial("tcp", host, port, &status);
    if (!up) {
      for (auto& a : addons) a->HTTPConnectError(*flow, up.error().Message());
      co_await client_->WriteAll(SimpleResponse(status, up.error().Message() + "\n", true));
      co_return;
    }
    if (co_await client_->WriteAll(std::string("HTTP/1.1 200 Connection Established\r\n\r\n"))) {
      co_return;
    }
    peer_ = (*up)->stream.get();
    co_await relay(*client_, buf, *(*up)->stream, (*up)->buf);
    peer_ = nullptr;
    co_return;
  }

  if (co_await client_->WriteAll(std::string("HTTP/1.1 200 Connection Established\r\n\r\n"))) {
    co_return;
  }
  // Peek at the first bytes: a TLS record, or plain HTTP inside the tunnel.
  while (buf.size() < 5) {
    auto [ec, n] = co_await client_->ReadSome(buf.prepare(kReadSize));
    if (ec) co_return;
    buf.commit(n);
  }
  auto first = static_cast<const char*>(buf.data().data());
  Tunnel tunnel{host, port, first[0] == 0x16, flow};
  if (!tunnel.tls) {
    co_await httpLoop(*client_, buf, &tunnel);
    co_return;
  }
  size_t rec_len =
      5 + ((static_cast<unsigned char>(first[3]) << 8) | static_cast<unsigned char>(first[4]));
  while (buf.size() < rec_len) {
    auto [ec, n] = co_await client_->ReadSome(buf.prepare(kReadSize));
    if (ec) co_return;
    buf.commit(n);
  }
  Hello hello;
  std::string_view rec(static_cast<const char*>(buf.data().data()), buf.size());
  if (!ParseClientHello(rec, &hello)) {
    eng_.Log("tunnel to " + p.target + ": not a TLS ClientHello");
    co_return;
  }
  std::string leaf_host = hello.sni.empty() ? host : base::ToLowerASCII(hello.sni);
  auto ctx = eng_.LeafContext(leaf_host);
  if (!ctx) {
    eng_.Log("certificate for " + leaf_host + ": " + ctx.error().Message());
    co_return;
  }
  // A client that offers h2 gets the protocol the target chooses: the target is dialled now,
  // offered what the client offered of h2 and http/1.1, and its choice is made for the client.
  std::unique_ptr<Upstream> early;
  const unsigned char* alpn_mark = kAlpnH1;
  if (std::find(hello.alpn.begin(), hello.alpn.end(), "h2") != hello.alpn.end()) {
    std::vector<std::string> offer;
    for (const auto& a : hello.alpn) {
      if ((a == "h2" || a == "http/1.1") &&
          std::find(offer.begin(), offer.end(), a) == offer.end()) {
        offer.push_back(a);
      }
    }
    int status = 502;
    auto up = co_await dial("https", host, port, &status, offer);
    if (!up) {
      // The client still gets its handshake, so that its request is answered with the reason
      // and recorded; HTTP/1.1 when it offered that, else HTTP/2.
      eng_.Log("tunnel to " + p.target + ": " + up.error().Message());
      tunnel.earlyStatus = status;
      tunnel.earlyError = up.error().Message();
      bool h1 = std::find(offer.begin(), offer.end(), "http/1.1") != offer.end();
      alpn_mark = h1 ? kAlpnH1 : kAlpnH2;
    } else {
      early = std::move(*up);
      if (early->alpn == "h2") alpn_mark = kAlpnH2;
    }
  }
  // The TLS stream takes over the socket; the handshake starts from the bytes already read.
  auto& tcp_stream = static_cast<TcpStream&>(*client_);
  auto tls = std::make_unique<TlsStream>(std::move(tcp_stream.Lowest()), *ctx);
  SSL_set_ex_data(tls->Ssl().native_handle(), AlpnMarkIndex(),
                  const_cast<unsigned char*>(alpn_mark));
  current_ = tls.get();
  error_code hec;
  size_t used = 0;
  {
    Deadline d(exec_, eng_.opt.HandshakeTimeout, [t = tls.get()] { t->Close(); });
    std::tie(hec, used) =
        co_await tls->Ssl().async_handshake(ssl::stream_base::server, buf.data(), kUse);
  }
  buf.consume(used);
  if (hec) {
    // A client that refuses our certificate ends here; it is no exchange of its own.
    eng_.Log("TLS handshake with client for " + leaf_host + " failed: " + SSLErrorText(hec));
    current_ = client_.get();
    co_return;
  }
  beast::flat_buffer inner;
  if (buf.size()) {
    auto b = buf.data();
    asio::buffer_copy(inner.prepare(b.size()), b);
    inner.commit(b.size());
    buf.consume(b.size());
  }
  const unsigned char* chosen = nullptr;
  unsigned chosen_len = 0;
  SSL_get0_alpn_selected(tls->Ssl().native_handle(), &chosen, &chosen_len);
  if (chosen_len == 2 && std::memcmp(chosen, "h2", 2) == 0 && (early || tunnel.earlyStatus)) {
    H2Proxy proxy(*this, *tls, inner, std::move(early), host, port);
    proxy.FailFirstDial(tunnel.earlyStatus, tunnel.earlyError);
    h2_ = &proxy;
    co_await proxy.Run();
    h2_ = nullptr;
    current_ = client_.get();
    co_return;
  }
  // The target chose HTTP/1.1 (or nothing): its connection serves the tunnel's first request.
  if (early && early->alpn != "h2") eng_.PutIdle(std::move(early));
  early.reset();
  co_await httpLoop(*tls, inner, &tunnel);
  co_await tls->Finish();
  current_ = client_.get();
}

awaitable<base::Result<std::unique_ptr<Upstream>>> Session::dial(const std::string& scheme,
                                                                 const std::string& host,
                                                                 const std::string& port,
                                                                 int* status,
                                                                 std::vector<std::string> alpn) {
  std::string where = HostPort(host, port);
  tcp::resolver resolver(exec_);
  auto [rec, results] = co_await resolver.async_resolve(host, port, kUse);
  if (rec) co_return base::Fail("could not connect to " + where + ": " + Plain(rec));
  if (!remoteLoopback_ && eng_.opt.RefuseLocalTargetsForRemoteClients) {
    // Checked on the resolved addresses, so that no name can smuggle a local target in.
    for (const auto& r : results) {
      auto a = r.endpoint().address();
      bool local = IsLoopback(a) || IsLinkLocalOrUnspecified(a);
      for (const auto& l : eng_.localAddrs) local = local || l == a;
      if (local) {
        *status = 403;
        co_return base::Fail("the proxy does not forward requests from other devices to " + where +
                             ", an address of this computer or its local link");
      }
    }
  }
  tcp::socket sock(exec_);
  error_code cec;
  bool timed_out = false;
  {
    Deadline d(exec_, eng_.opt.DialTimeout, [&sock, &timed_out] {
      timed_out = true;
      error_code ignored;
      sock.close(ignored);
    });
    std::tie(cec, std::ignore) = co_await asio::async_connect(sock, results, kUse);
  }
  eng_.dials.fetch_add(1);
  if (cec) {
    if (timed_out) {
      *status = 504;
      co_return base::Fail("could not connect to " + where + ": timed out");
    }
    co_return base::Fail("could not connect to " + where + ": " + Plain(cec));
  }
  sock.set_option(tcp::no_delay(true));
  auto up = std::make_unique<Upstream>();
  up->key = scheme + "://" + where;
  if (scheme != "https" && scheme != "wss") {
    up->stream = std::make_unique<TcpStream>(std::move(sock));
    co_return up;
  }
  auto tls = std::make_unique<TlsStream>(std::move(sock), eng_.upstreamCtx);
  SSL* native = tls->Ssl().native_handle();
  error_code ip_ec;
  asio::ip::make_address(host, ip_ec);
  bool is_ip = !ip_ec;
  if (!is_ip) SSL_set_tlsext_host_name(native, host.c_str());
  if (eng_.opt.VerifyUpstream) {
    SSL_set_verify(native, SSL_VERIFY_PEER, nullptr);
    if (is_ip) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(native), host.c_str());
    } else {
      SSL_set1_host(native, host.c_str());
    }
  }
  if (alpn.empty()) alpn = {"http/1.1"};
  std::string wire;
  for (const auto& a : alpn) {
    wire += static_cast<char>(a.size());
    wire += a;
  }
  SSL_set_alpn_protos(native, reinterpret_cast<const unsigned char*>(wire.data()),
                      static_cast<unsigned>(wire.size()));
  error_code hec;
  {
    Deadline d(exec_, eng_.opt.HandshakeTimeout, [t = tls.get()] { t->Close(); });
    std::tie(hec) = co_await tls->Ssl().async_handshake(ssl::stream_base::client, kUse);
  }
  if (hec) {
    long verify = SSL_get_verify_result(native);
    if (eng_.opt.VerifyUpstream && verify != X509_V_OK) {
      co_return base::Fail("upstream certificate for " + host +
                           " is not trusted: " + X509_verify_cert_error_string(verify));
    }
    co_return base::Fail("TLS handshake with " + host + " failed: " + SSLErrorText(hec));
  }
  const unsigned char* chosen = nullptr;
  unsigned chosen_len = 0;
  SSL_get0_alpn_selected(native, &chosen, &chosen_len);
  if (chosen) up->alpn.assign(reinterpret_cast<const char*>(chosen), chosen_len);
  up->stream = std::move(tls);
  co_return up;
}

awaitable<bool> Session::exchange(Stream& cs, Parser<true>& p, beast::flat_buffer& buf,
                                  std::string scheme, std::string host, std::string port,
                                  std::string url, Tunnel* tunnel) {
  auto w = std::make_shared<ClientWatch>(exec_);
  bool keep = co_await exchangeWatched(cs, p, buf, std::move(scheme), std::move(host),
                                       std::move(port), std::move(url), tunnel, w);
  co_await endWatch(cs, *w);
  co_return keep && !w->gone;
}

void Session::startWatch(Stream& cs, beast::flat_buffer& buf,
                         const std::shared_ptr<ClientWatch>& w, Stream* up) {
  w->up = up;
  if (w->running || w->stop) return;
  w->running = true;
  asio::co_spawn(exec_, watchClient(cs, buf, w), asio::detached);
}

awaitable<void> Session::watchClient(Stream& cs, beast::flat_buffer& buf,
                                     std::shared_ptr<ClientWatch> w) {
  // A client that pipelines more than a request head's worth is no longer watched.
  while (!w->stop && buf.size() < eng_.opt.MaxHeaderBytes) {
    auto [ec, n] = co_await cs.ReadSome(buf.prepare(kReadSize));
    if (!ec) {
      buf.commit(n);
      continue;
    }
    if (!w->stop) {
      w->gone = true;
      if (w->up) w->up->Close();
    }
    break;
  }
  w->running = false;
  w->ended.cancel();
}

awaitable<void> Session::endWatch(Stream& cs, ClientWatch& w) {
  w.stop = true;
  w.up = nullptr;
  if (!w.running) co_return;
  // Only the watch reads the client now: cancelling its read touches nothing else.
  error_code ec;
  cs.Lowest().cancel(ec);
  while (w.running) {
    w.ended.expires_at(asio::steady_timer::time_point::max());
    co_await w.ended.async_wait(kUse);
  }
}

namespace {

// A body the parser refused, as opposed to one the connection cut short.
bool Malformed(const error_code& ec) {
  return ec.category() == make_error_code(http::error::bad_chunk).category() &&
         ec != http::error::partial_message && ec != http::error::end_of_stream;
}

}  // namespace

awaitable<bool> Session::exchangeWatched(Stream& cs, Parser<true>& p, beast::flat_buffer& buf,
                                         std::string scheme, std::string host, std::string port,
                                         std::string url, Tunnel* tunnel,
                                         std::shared_ptr<ClientWatch> w) {
  auto flow = newFlow(p, url, tunnel != nullptr);
  auto addons = eng_.Addons();
  struct DoneGuard {
    Session* s;
    Flow* f;
    ~DoneGuard() { s->done(*f); }
  } guard{this, flow.get()};

  for (auto& a : addons) a->Requestheaders(*flow);

  bool websocket = IsWebSocketUpgrade(p.fields);
  bool req_chunked = p.chunked();
  Capture req_cap{eng_.opt.StreamLargeBodies};
  req_cap.Start(p.content_length());
  bool has_body = req_chunked || (p.content_length() && *p.content_length() > 0);
  bool expect_continue = TokenIn(FieldValue(p.fields, "Expect"), "100-continue") && has_body;
  // Body bytes read before the upstream was written to, in the form they go out.
  std::string held;
  bool client_failed = false;  // the last body error was the client's, not the upstream's

  // Sends what was held, then reads the rest of the request body and passes each piece on.
  auto read_body = [&](Stream* up) -> awaitable<error_code> {
    if (up && !held.empty()) {
      if (auto wec = co_await up->WriteAll(asio::buffer(held))) co_return wec;
    }
    while (!p.is_done()) {
      auto ec = co_await ReadBodyPiece(cs, buf, p);
      if (ec) {
        client_failed = true;
        co_return ec;
      }
      if (!p.body.empty()) {
        req_cap.Add(p.body);
        if (up) {
          // Named first: g++ 12 mishandles temporaries of ?: inside co_await.
          std::string piece = req_chunked ? ChunkOf(p.body) : std::move(p.body);
          auto wec = co_await up->WriteAll(piece);
          if (wec) co_return wec;
        }
        p.body.clear();
      }
    }
    if (up && req_chunked) {
      if (auto wec = co_await up->WriteAll(LastChunk(p.trailers))) co_return wec;
    }
    co_return error_code{};
  };
  bool request_called = false;
  auto request_read = [&] {
    if (request_called) return;
    request_called = true;
    flow->ReqStreamed = req_cap.streamed;
    if (has_body && !req_cap.streamed) flow->Req.Body = std::move(req_cap.data);
    for (auto& a : addons) a->Request(*flow);
  };
  // A body the client malformed hears why; one it broke off has nobody left to hear it.
  auto body_failed = [&](error_code ec) -> awaitable<bool> {
    request_read();
    if (Malformed(ec)) {
      std::string msg = "malformed request body from the client: " + ec.message();
      requestError(*flow, msg);
      co_await cs.WriteAll(SimpleResponse(400, msg + "\n", true));
    } else {
      requestError(*flow, "the client closed the connection before the request body was complete");
    }
    co_return false;
  };
  auto client_left = [&] {
    request_read();
    requestError(*flow, std::string(kClientLeft));
    return false;
  };
  // The client is watched only once its request has been read whole.
  auto watch = [&](Stream* up) {
    if (p.is_done()) startWatch(cs, buf, w, up);
  };

  if (flow->Preset()) {
    if (co_await read_body(nullptr)) co_return false;
    request_read();
    flow->Resp = flow->Preset();
    auto ec = co_await cs.WriteAll(ResponseText(*flow->Resp));
    co_return !ec && p.keep_alive();
  }

  if (has_body && !expect_continue && !websocket) {
    while (!p.is_done() && held.size() < kHoldBody) {
      auto ec = co_await ReadBodyPiece(cs, buf, p);
      if (ec) co_return co_await body_failed(ec);
      if (!p.body.empty()) {
        req_cap.Add(p.body);
        held += req_chunked ? ChunkOf(p.body) : p.body;
        p.body.clear();
      }
    }
  }

  // The upstream: an idle pooled connection when the request can be sent again, else a new one.
  std::string up_scheme = websocket ? (scheme == "https" ? "https" : "http") : scheme;
  std::string key = up_scheme + "://" + HostPort(host, port);
  std::unique_ptr<Upstream> up;
  // Declared after `up`, so it forgets the peer before the peer goes.
  struct PeerReset {
    Stream*& peer;
    ~PeerReset() { peer = nullptr; }
  } peer_reset{peer_};
  bool replayable = !websocket && (!has_body || (p.is_done() && !expect_continue));
  if (replayable) up = eng_.TakeIdle(key, exec_);
  bool reused = up != nullptr;

  std::string head = p.method + " ";
  bool absolute = p.target.empty() || p.target.front() != '/';
  auto target_url = absolute ? base::ParseUrl(p.target) : base::Result<base::Url>(base::Url{});
  if (!absolute) {
    head += p.target;
  } else {
    head += target_url ? target_url->RequestURI() : "/";
  }
  head += " HTTP/1.1\r\n";
  Fields fwd = ForwardFields(p.fields, websocket);
  if (absolute && target_url && !target_url->host.empty()) {
    // An absolute-form target names the server: its authority is the Host, whatever the client
    // sent beside it.
    std::erase_if(fwd, [](const auto& f) { return base::EqualFoldASCII(f.first, "Host"); });
    fwd.insert(fwd.begin(), {"Host", target_url->host});
  } else if (!HasField(fwd, "Host")) {
    fwd.insert(fwd.begin(), {"Host", HostPort(host, port)});
  }
  AppendFields(head, fwd);
  if (req_chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else if (p.content_length()) {
    head += "Content-Length: " + std::to_string(*p.content_length()) + "\r\n";
  }
  head += "\r\n";
  bool own_continue = false;  // the proxy answered the expectation itself

  Parser<false> rp(eng_.opt.MaxHeaderBytes);
  if (p.method == "HEAD") rp.skip(true);
  for (int attempt = 0;; ++attempt) {
    if (!up && tunnel && tunnel->earlyStatus) {
      // The tunnel's own dial failed before its handshake: its first request hears why.
      std::string msg = std::exchange(tunnel->earlyError, std::string());
      int status = std::exchange(tunnel->earlyStatus, 0);
      request_read();
      requestError(*flow, msg);
      co_await cs.WriteAll(SimpleResponse(status, msg + "\n", true));
      co_return false;
    }
    if (!up) {
      int status = 502;
      auto dialed = co_await dial(up_scheme, host, port, &status);
      if (!dialed) {
        request_read();
        requestError(*flow, dialed.error().Message());
        co_await cs.WriteAll(SimpleResponse(status, dialed.error().Message() + "\n", true));
        co_return false;
      }
      up = std::move(*dialed);
    }
    peer_ = up->stream.get();
    client_failed = false;
    auto wec = co_await up->stream->WriteAll(head);
    if (!wec && expect_continue) {
      // Many servers never answer the expectation, and a client may wait for its 100 as long as
      // the proxy waits for the body: after a short wait the proxy answers the client itself and
      // passes the body on while the upstream's answer is still being read.
      bool answered = false;
      error_code hec;
      asio::steady_timer wake(exec_, kContinueWait);
      asio::co_spawn(
          exec_,
          [&]() -> awaitable<void> {
            hec = co_await ReadHeader(*up->stream, up->buf, rp);
            answered = true;
            wake.cancel();
          },
          asio::detached);
      co_await wake.async_wait(kUse);
      if (!answered) {
        own_continue = true;
        expect_continue = false;
        wec = co_await cs.WriteAll(std::string("HTTP/1.1 100 Continue\r\n\r\n"));
        if (!wec) wec = co_await read_body(up->stream.get());
        if (!wec) request_read();
        // The header read refers to this frame: end it and wait for it before going on.
        if (wec) {
          up->stream->Close();
        } else {
          watch(up->stream.get());
        }
        if (!answered) {
          wake.expires_at(asio::steady_timer::time_point::max());
          co_await wake.async_wait(kUse);
        }
      }
      if (!wec) wec = hec;
    } else if (!wec) {
      wec = co_await read_body(up->stream.get());
      if (!wec) request_read();
      if (!wec) {
        watch(up->stream.get());
        wec = co_await ReadHeader(*up->stream, up->buf, rp);
      }
    }
    if (wec && w->gone) co_return client_left();
    if (wec && client_failed) co_return co_await body_failed(wec);
    if (wec && reused && attempt == 0) {
      // A pooled connection the server had already closed: one fresh try with the same bytes.
      up.reset();
      reused = false;
      rp.~Parser<false>();
      new (&rp) Parser<false>(eng_.opt.MaxHeaderBytes);
      if (p.method == "HEAD") rp.skip(true);
      continue;
    }
    if (wec) {
      if (!p.is_done()) {
        request_read();
        std::string msg =
            "could not send the request to " + HostPort(host, port) + ": " + Plain(wec);
        requestError(*flow, msg);
        co_await cs.WriteAll(SimpleResponse(502, msg + "\n", true));
        co_return false;
      }
      std::string msg =
          wec == asio::error::eof || wec == ssl::error::stream_truncated ||
                  wec == asio::error::connection_reset
              ? "upstream closed the connection before responding"
              : "reading the response from " + HostPort(host, port) + " failed: " + Plain(wec);
      requestError(*flow, msg);
      co_await cs.WriteAll(SimpleResponse(502, msg + "\n", true));
      co_return false;
    }
    break;
  }

  // 1xx answers are passed on; 100 Continue lets the deferred body go.
  while (rp.status >= 100 && rp.status < 200 && rp.status != 101) {
    std::string interim = "HTTP/1.1 " + std::to_string(rp.status) + " " + rp.reason + "\r\n";
    AppendFields(interim, rp.fields);
    interim += "\r\n";
    bool repeat = own_continue && rp.status == 100;  // the client already had its 100
    if (!repeat && co_await cs.WriteAll(interim)) co_return client_left();
    if (expect_continue && rp.status == 100) {
      expect_continue = false;
      if (auto ec = co_await read_body(up->stream.get())) {
        if (client_failed) co_return co_await body_failed(ec);
        requestError(*flow, "could not send the request body to " + HostPort(host, port));
        co_return false;
      }
      request_read();
    }
    rp.~Parser<false>();
    new (&rp) Parser<false>(eng_.opt.MaxHeaderBytes);
    if (p.method == "HEAD") rp.skip(true);
    watch(up->stream.get());
    if (auto ec = co_await ReadHeader(*up->stream, up->buf, rp)) {
      if (w->gone) co_return client_left();
      requestError(*flow, "upstream closed the connection before responding");
      co_await cs.WriteAll(SimpleResponse(502, "upstream closed the connection\n", true));
      co_return false;
    }
  }
  bool body_unsent = expect_continue;  // a final answer came before the body was asked for
  if (body_unsent) request_read();

  flow->Resp = Response{};
  flow->Resp->Status = rp.status;
  flow->Resp->Header = ToHeader(rp.fields);

  if (rp.status == 101 && websocket) {
    co_await endWatch(cs, *w);
    if (w->gone) co_return client_left();
    std::string out = "HTTP/1.1 101 " + rp.reason + "\r\n";
    AppendFields(out, rp.fields);
    out += "\r\n";
    if (co_await cs.WriteAll(out)) co_return client_left();
    co_await relay(cs, buf, *up->stream, up->buf);
    peer_ = nullptr;
    co_return false;
  }

  bool client_keep = p.keep_alive() && !body_unsent;
  bool up_chunked = rp.chunked();
  bool no_body = rp.status == 204 || rp.status == 304 || p.method == "HEAD" ||
                 (rp.status >= 100 && rp.status < 200);
  bool close_delimited = !no_body && !up_chunked && !rp.content_length();
  bool to_client_chunked = up_chunked || (close_delimited && p.version >= 11);
  std::string out = "HTTP/1.1 " + std::to_string(rp.status) + " " + rp.reason + "\r\n";
  AppendFields(out, ForwardFields(rp.fields, false));
  if (p.method == "HEAD" || rp.status == 304) {
    std::string cl = FieldValue(rp.fields, "Content-Length");
    if (!cl.empty()) out += "Content-Length: " + cl + "\r\n";
  } else if (!no_body) {
    if (to_client_chunked) {
      out += "Transfer-Encoding: chunked\r\n";
    } else if (rp.content_length()) {
      out += "Content-Length: " + std::to_string(*rp.content_length()) + "\r\n";
    } else {
      client_keep = false;
    }
  }
  if (!client_keep) out += "Connection: close\r\n";
  out += "\r\n";
  watch(up->stream.get());
  if (co_await cs.WriteAll(out)) co_return client_left();

  Capture resp_cap{eng_.opt.StreamLargeBodies};
  resp_cap.Start(rp.content_length());
  while (!no_body && !rp.is_done()) {
    auto ec = co_await ReadBodyPiece(*up->stream, up->buf, rp);
    if (ec) {
      flow->RespStreamed = resp_cap.streamed;
      if (w->gone) co_return client_left();
      requestError(*flow, ec == http::error::partial_message || ec == asio::error::eof ||
                                  ec == ssl::error::stream_truncated
                              ? "upstream closed the connection before the response was complete"
                              : "reading the response from " + HostPort(host, port) +
                                    " failed: " + Plain(ec));
      // The head is out: the only way to tell the client is to cut the connection.
      co_return false;
    }
    if (!rp.body.empty()) {
      resp_cap.Add(rp.body);
      std::string piece = to_client_chunked ? ChunkOf(rp.body) : std::move(rp.body);
      auto wec = co_await cs.WriteAll(piece);
      rp.body.clear();
      if (wec) {
        flow->RespStreamed = resp_cap.streamed;
        co_return client_left();
      }
    }
  }
  // The upstream's answer is whole: a client leaving now no longer concerns it.
  w->up = nullptr;
  if (!no_body && to_client_chunked) {
    if (co_await cs.WriteAll(LastChunk(rp.trailers))) co_return client_left();
  }
  flow->RespStreamed = resp_cap.streamed;
  if (!no_body && !resp_cap.streamed) flow->Resp->Body = std::move(resp_cap.data);
  if (!no_body && !resp_cap.streamed && !flow->Resp->Body) flow->Resp->Body = std::string();
  if (rp.keep_alive() && !close_delimited) {
    peer_ = nullptr;
    eng_.PutIdle(std::move(up));
  }
  peer_ = nullptr;
  co_return client_keep;
}

awaitable<void> Session::pump(Stream& from, beast::flat_buffer& left, Stream& to, bool* failed) {
  if (left.size()) {
    auto d = left.data();
    std::string pending(static_cast<const char*>(d.data()), d.size());
    left.consume(d.size());
    if (co_await to.WriteAll(pending)) {
      *failed = true;
      from.Close();
      co_return;
    }
  }
  std::vector<char> chunk(kReadSize);
  while (true) {
    auto [ec, n] = co_await from.ReadSome(asio::buffer(chunk));
    if ((ec == asio::error::eof || ec == ssl::error::stream_truncated) && !*failed) {
      if (!to.IsTLS()) {
        to.ShutdownWrite();
      } else if (!endGrace_) {
        // TLS cannot pass a half-close on while the other direction reads: give that direction
        // a moment to end by itself, then end both.
        endGrace_ = std::make_unique<Deadline>(exec_, std::chrono::seconds(2), [&from, &to] {
          from.Close();
          to.Close();
        });
      }
      co_return;
    }
    if (ec) {
      *failed = true;
      to.Close();
      co_return;
    }
    if (co_await to.WriteAll(asio::buffer(chunk.data(), n))) {
      *failed = true;
      from.Close();
      co_return;
    }
  }
}

// Bytes both ways untouched until both directions end; no idle time-out.
awaitable<void> Session::relay(Stream& a, beast::flat_buffer& abuf, Stream& b,
                               beast::flat_buffer& bbuf) {
  bool failed = false;
  co_await (pump(a, abuf, b, &failed) && pump(b, bbuf, a, &failed));
  endGrace_.reset();
  if (!failed && a.IsTLS()) co_await a.Finish();
  if (!failed && b.IsTLS()) co_await b.Finish();
  b.Close();
}

// ---------------------------------------------------------------------------------------------

base::Result<std::shared_ptr<ssl::context>> Engine::Impl::LeafContext(const std::string& host) {
  auto cert = opt.CertSource->GetCert(host);
  if (!cert) return base::Fail(cert.error());
  const TLSCertificate& c = **cert;
  {
    std::lock_guard lock(mu);
    if (auto it = leafCtx.find(c.Serial); it != leafCtx.end()) return it->second;
  }
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
  SSL_CTX* native = ctx->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  const auto* p = reinterpret_cast<const unsigned char*>(c.ChainDER[0].data());
  if (SSL_CTX_use_certificate_ASN1(native, static_cast<int>(c.ChainDER[0].size()), p) != 1) {
    ERR_clear_error();
    return base::Fail("load leaf certificate");
  }
  for (size_t i = 1; i < c.ChainDER.size(); ++i) {
    p = reinterpret_cast<const unsigned char*>(c.ChainDER[i].data());
    X509* extra = d2i_X509(nullptr, &p, static_cast<long>(c.ChainDER[i].size()));
    if (!extra || SSL_CTX_add_extra_chain_cert(native, extra) != 1) {
      X509_free(extra);
      ERR_clear_error();
      return base::Fail("load root certificate");
    }
  }
  p = reinterpret_cast<const unsigned char*>(c.KeyDER.data());
  EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(c.KeyDER.size()));
  if (!key || SSL_CTX_use_PrivateKey(native, key) != 1) {
    EVP_PKEY_free(key);
    ERR_clear_error();
    return base::Fail("load leaf key");
  }
  EVP_PKEY_free(key);
  // The client gets the protocol its upstream chose (marked on the connection), else HTTP/1.1.
  SSL_CTX_set_alpn_select_cb(
      native,
      [](SSL* ssl, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
         unsigned int inlen, void*) -> int {
        auto* mark = static_cast<const unsigned char*>(SSL_get_ex_data(ssl, AlpnMarkIndex()));
        if (!mark) mark = kAlpnH1;
        unsigned char* sel = nullptr;
        if (SSL_select_next_proto(&sel, outlen, mark, 1 + mark[0], in, inlen) ==
            OPENSSL_NPN_NEGOTIATED) {
          *out = sel;
          return SSL_TLSEXT_ERR_OK;
        }
        return SSL_TLSEXT_ERR_NOACK;
      },
      nullptr);
  std::lock_guard lock(mu);
  if (auto it = leafCtx.find(c.Serial); it != leafCtx.end()) return it->second;
  if (leafCtx.size() >= 512 && !leafOrder.empty()) {
    leafCtx.erase(leafOrder.front());
    leafOrder.pop_front();
  }
  leafCtx.emplace(c.Serial, ctx);
  leafOrder.push_back(c.Serial);
  return ctx;
}

std::unique_ptr<Upstream> Engine::Impl::TakeIdle(const std::string& key,
                                                  const asio::any_io_executor& near) {
  std::lock_guard lock(mu);
  auto it = pool.find(key);
  if (it == pool.end()) return nullptr;
  auto& list = it->second;
  const auto* home = &asio::query(near, asio::execution::context);
  for (size_t i = list.size(); i-- > 0;) {
    auto ex = list[i]->stream->Lowest().get_executor();
    if (&asio::query(ex, asio::execution::context) == home) {
      std::rotate(list.begin() + i, list.begin() + i + 1, list.end());
      break;
    }
  }
  auto now = std::chrono::steady_clock::now();
  while (!it->second.empty()) {
    auto up = std::move(it->second.back());
    it->second.pop_back();
    if (now - up->idleSince > opt.UpstreamIdle || up->buf.size() > 0) {
      up->stream->Close();
      continue;
    }
    // A connection the server closed while idle reads as end of file at once.
    char probe;
    ssize_t n = ::recv(up->stream->Lowest().native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      up->stream->Close();
      continue;
    }
    if (n > 0 && dynamic_cast<TcpStream*>(up->stream.get())) {
      up->stream->Close();  // bytes nobody asked for
      continue;
    }
    return up;
  }
  return nullptr;
}

void Engine::Impl::PutIdle(std::unique_ptr<Upstream> up) {
  if (stopping || shuttingDown) return;
  up->idleSince = std::chrono::steady_clock::now();
  std::lock_guard lock(mu);
  auto& list = pool[up->key];
  if (static_cast<int>(list.size()) >= opt.MaxIdlePerHost) {
    list.front()->stream->Close();
    list.erase(list.begin());
  }
  list.push_back(std::move(up));
}

bool Engine::Impl::IsSelf(const std::string& host, int p) const {
  if (p != port) return false;
  if (host == "localhost" || host == listenHost) return true;
  error_code ec;
  auto a = asio::ip::make_address(host, ec);
  if (ec) return false;
  if (IsLoopback(a)) return true;
  for (const auto& l : localAddrs) {
    if (l == a) return true;
  }
  return false;
}

awaitable<void> Engine::Impl::Accept() {
  while (!stopping && !shuttingDown) {
    auto strand = asio::make_strand(*iocs[nextContext++ % iocs.size()]);
    auto [ec, sock] = co_await acceptor.async_accept(strand, kUse);
    if (ec) {
      if (!acceptor.is_open()) co_return;
      if (ec == asio::error::no_descriptors) {
        asio::steady_timer t(acceptStrand, std::chrono::milliseconds(50));
        co_await t.async_wait(kUse);
      }
      continue;
    }
    std::shared_ptr<Session> s;
    {
      std::lock_guard lock(mu);
      if (static_cast<int>(sessions.size()) >= opt.MaxConnections) {
        error_code ignored;
        sock.close(ignored);
        continue;
      }
      error_code ignored;
      sock.set_option(tcp::no_delay(true), ignored);
      s = std::make_shared<Session>(*this, std::move(sock));
      sessions.insert(s);
    }
    asio::co_spawn(strand, s->Run(), asio::detached);
  }
}

void Engine::Impl::Stop() {
  {
    std::lock_guard lock(mu);
    for (auto& [k, list] : pool) {
      for (auto& up : list) up->stream->Close();
    }
    pool.clear();
  }
  for (auto& c : iocs) c->stop();
}

Engine::Engine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Engine::~Engine() {
  Close();
  std::unique_lock lock(impl_->mu);
  impl_->stoppedCv.wait(lock, [&] { return !impl_->serving; });
}

base::Result<std::unique_ptr<Engine>> Engine::Create(Options options) {
  auto impl = std::make_unique<Impl>(std::move(options));
  std::string host, port;
  if (!SplitHostPort(impl->opt.ListenAddr, &host, &port)) {
    return base::Fail("listen address " + impl->opt.ListenAddr + " has no port");
  }
  error_code ec;
  auto address = host.empty() ? asio::ip::address(asio::ip::address_v4::any())
                              : asio::ip::make_address(host, ec);
  if (ec) return base::Fail("listen address " + impl->opt.ListenAddr + " is not an IP address");
  int port_number = port == "0" ? 0 : PortNumber(port);
  if (port != "0" && !port_number) return base::Fail("listen port " + port + " is not valid");
  tcp::endpoint ep(address, static_cast<unsigned short>(port_number));
  auto fail = [&](std::string_view op) {
    return base::Fail(base::Error("listen tcp " + impl->opt.ListenAddr + ": " + std::string(op) +
                                  ": " + ec.message())
                          .WithDetail(std::make_shared<OSError>(ec.value())));
  };
  impl->acceptor.open(ep.protocol(), ec);
  if (ec) return fail("socket");
  impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  impl->acceptor.bind(ep, ec);
  if (ec) return fail("bind");
  impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen");
  auto local = impl->acceptor.local_endpoint();
  impl->port = local.port();
  impl->listenHost = host;
  impl->addr = AddrText(local);
  impl->localAddrs = LocalAddresses();

  // Room for every client and its upstream.
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
    rlim_t want = static_cast<rlim_t>(impl->opt.MaxConnections) * 2 + 256;
    if (lim.rlim_cur < want) {
      lim.rlim_cur = std::min(want, lim.rlim_max);
      setrlimit(RLIMIT_NOFILE, &lim);
    }
  }

  impl->upstreamCtx = std::make_shared<ssl::context>(ssl::context::tls_client);
  SSL_CTX* native = impl->upstreamCtx->native_handle();
  SSL_CTX_set_default_verify_paths(native);
  for (const auto& pem : impl->opt.ExtraRootsPEM) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      X509_STORE_add_cert(SSL_CTX_get_cert_store(native), x);
      X509_free(x);
    }
    BIO_free(bio);
    ERR_clear_error();
  }
  return std::unique_ptr<Engine>(new Engine(std::move(impl)));
}

const std::string& Engine::Addr() const { return impl_->addr; }

void Engine::AddAddon(std::shared_ptr<Addon> addon) {
  std::lock_guard lock(impl_->mu);
  impl_->addons.push_back(std::move(addon));
}

uint64_t Engine::Dials() const { return impl_->dials.load(); }

base::Status Engine::Serve() {
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->stopped) return base::Fail(base::Error(ServerClosed));
    impl_->serving = true;
  }
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  for (auto& c : impl_->iocs) guards.push_back(asio::make_work_guard(*c));
  asio::co_spawn(impl_->acceptStrand, impl_->Accept(), asio::detached);
  std::vector<std::thread> threads;
  for (size_t i = 1; i < impl_->iocs.size(); ++i) {
    threads.emplace_back([c = impl_->iocs[i].get()] { c->run(); });
  }
  impl_->iocs[0]->run();
  for (auto& t : threads) t.join();
  {
    std::lock_guard lock(impl_->mu);
    impl_->serving = false;
    impl_->stopped = true;
    // Frames of sessions that never resumed go before the engine does.
    impl_->sessions.clear();
  }
  impl_->stoppedCv.notify_all();
  return base::Fail(base::Error(ServerClosed));
}

base::Status Engine::Shutdown(std::chrono::milliseconds deadline) {
  impl_->shuttingDown = true;
  asio::post(impl_->acceptStrand, [impl = impl_.get()] {
    error_code ec;
    impl->acceptor.close(ec);
  });
  auto until = std::chrono::steady_clock::now() + deadline;
  std::unique_lock lock(impl_->mu);
  for (auto& s : impl_->sessions) s->CloseIfIdle();
  bool ok = impl_->sessionsDone.wait_until(lock, until, [&] { return impl_->sessions.empty(); });
  if (!ok) return base::Fail("shutdown: exchanges still running when the deadline passed");
  if (!impl_->serving) {
    impl_->stopped = true;
    return base::Ok();
  }
  lock.unlock();
  impl_->stopping = true;
  impl_->Stop();
  return base::Ok();
}

void Engine::Close() {
  impl_->stopping = true;
  asio::post(impl_->acceptStrand, [impl = impl_.get()] {
    error_code ec;
    impl->acceptor.close(ec);
  });
  std::unique_lock lock(impl_->mu);
  if (!impl_->serving) {
    impl_->stopped = true;
    return;
  }
  for (auto& s : impl_->sessions) s->Close();
  // Each session ends its flows (and calls Done) once its sockets are closed.
  impl_->sessionsDone.wait_for(lock, std::chrono::seconds(5),
                               [&] { return impl_->sessions.empty(); });
  lock.unlock();
  impl_->Stop();
}

}  // namespace tavlen::mitm::engine
