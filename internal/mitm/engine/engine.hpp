#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/header.hpp"
#include "base/result.hpp"
#include "base/time.hpp"

// The intercepting HTTP and HTTPS proxy engine: accepts clients, forwards absolute-form requests,
// opens CONNECT tunnels (relayed untouched or decrypted with leaves from a certificate source),
// relays WebSocket sessions, and calls add-on hooks at fixed points of every exchange. Asio, Beast
// and OpenSSL stay inside the .cpp files.
namespace tavlen::mitm::engine {

// Serve's result once Shutdown or Close stopped the engine.
inline constexpr base::ErrorKind ServerClosed{"server closed"};

// The errno behind an operating-system error (EADDRINUSE from Create, say).
struct OSError : base::ErrorDetail {
  explicit OSError(int e) : Errno(e) {}
  int Errno;
};
// The errno carried by the error or any error it wraps; 0 when none.
int ErrnoOf(const base::Error& error);

// What the engine needs to present a host's certificate: DER of the leaf then the root, the
// shared leaf key as PKCS#8 DER, and the leaf's serial in hexadecimal (an identity for caches).
struct TLSCertificate {
  std::vector<std::string> ChainDER;
  std::string KeyDER;
  std::string Serial;
};

// Where leaves come from. Asked on every handshake, so a regenerated root takes effect at once.
class CertSource {
 public:
  virtual ~CertSource() = default;
  virtual base::Result<std::string> GetRootCA() = 0;  // DER
  virtual base::Result<std::shared_ptr<const TLSCertificate>> GetCert(const std::string& host) = 0;
};

// One client connection of the proxy.
class ClientConn {
 public:
  virtual ~ClientConn() = default;
  // "ip:port", IPv6 in brackets.
  virtual const std::string& RemoteAddr() const = 0;
  // This proxy's end of the connection, "ip:port" as the client addressed it.
  virtual const std::string& LocalAddr() const = 0;
  // Cuts the connection, its keep-alive and any tunnel. Thread-safe and idempotent.
  virtual void Close() = 0;
};

// The connection a flow came on and what was decided for its CONNECT.
struct ConnContext {
  std::shared_ptr<ClientConn> Client;
  bool Intercept = false;  // the CONNECT tunnel this flow is inside is decrypted
};

struct Request {
  std::string Method;
  std::string URL;    // absolute; "host:port" for CONNECT
  std::string Proto;  // "HTTP/1.1"
  base::Header Header;
  std::optional<std::string> Body;  // none while unread, when streamed, or for no body
};

struct Response {
  int Status = 0;
  base::Header Header;
  std::optional<std::string> Body;
};

// One exchange as the engine sees it. The hooks of one flow run one at a time; they may read it
// and, inside Requestheaders only, answer it with SetResponse.
class Flow {
 public:
  uint64_t ID = 0;
  base::Time Start{};
  ConnContext Conn;
  Request Req;
  // Absent for failures and tunnels.
  std::optional<Response> Resp;
  bool ReqStreamed = false;
  bool RespStreamed = false;
  // Free for an add-on to mark the flow with (the capture service keeps its record's id here),
  // so that later hooks need no look-up of their own.
  uint64_t Tag = 0;

  // Answers the request without contacting any server; honoured only inside Requestheaders.
  void SetResponse(Response response) { preset_ = std::move(response); }
  const std::optional<Response>& Preset() const { return preset_; }

 private:
  std::optional<Response> preset_;
};

// Hooks, called in registration order on the connection's own strand; never under an engine
// lock. Per flow: Requestheaders, Request, any RequestError or HTTPConnectError, then Done once.
class Addon {
 public:
  virtual ~Addon() = default;
  virtual void ClientConnected(ClientConn&) {}
  // After every Done of the connection.
  virtual void ClientDisconnected(ClientConn&) {}
  virtual void Requestheaders(Flow&) {}
  // The whole request body has been read (Req.Body set unless streamed).
  virtual void Request(Flow&) {}
  virtual void RequestError(Flow&, const std::string& /*message*/) {}
  virtual void HTTPConnectError(Flow&, const std::string& /*message*/) {}
  // A request for the proxy itself; return a response to answer it (else 404).
  virtual std::optional<Response> AccessProxyServer(const engine::Request&, ClientConn&) {
    return std::nullopt;
  }
  virtual void Done(Flow&) {}
};

// Whether a CONNECT to host:port is decrypted.
using InterceptDecider = std::function<bool(const ClientConn&, const std::string& host_port)>;

struct Options {
  std::string ListenAddr = "127.0.0.1:0";
  // Bodies above this many bytes are passed on without a copy and marked streamed.
  int64_t StreamLargeBodies = 10 << 20;
  std::shared_ptr<mitm::engine::CertSource> CertSource;
  InterceptDecider Decider;  // none: decrypt every CONNECT when a CertSource is set
  bool VerifyUpstream = true;
  // Extra trusted roots for upstream certificates, PEM (tests).
  std::vector<std::string> ExtraRootsPEM;
  // Clients not on loopback may not reach loopback, link-local or this machine's addresses.
  bool RefuseLocalTargetsForRemoteClients = true;
  size_t MaxHeaderBytes = 1 << 20;
  std::chrono::milliseconds DialTimeout{30000};
  std::chrono::milliseconds HandshakeTimeout{10000};
  std::chrono::milliseconds ClientIdle{120000};
  std::chrono::milliseconds UpstreamIdle{90000};
  // As many as the busy clients of one host: a smaller pool closes connections that the next
  // exchanges dial again (a TLS handshake each for HTTPS).
  int MaxIdlePerHost = 64;
  int MaxConnections = 4096;
  int Threads = 0;     // 0: the hardware's count, at least 2
  bool Debug = false;  // log lines on stderr; never bodies, Authorization or Cookie values
};

struct Decoded {
  std::string Body;
  bool Cut = false;  // stopped at max_out
};
// Undoes a Content-Encoding list ("gzip, br" is undone in reverse); empty or "identity" gives the
// body back. Any other coding, or a corrupt body, is an error.
base::Result<Decoded> DecodeBody(std::string_view raw, std::string_view content_encoding,
                                 size_t max_out);

class Engine {
 public:
  // Binds the listen address at once (SO_REUSEADDR, never SO_REUSEPORT).
  static base::Result<std::unique_ptr<Engine>> Create(Options options);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The bound address, "ip:port" with the real port.
  const std::string& Addr() const;
  void AddAddon(std::shared_ptr<Addon> addon);
  // Blocks until Shutdown or Close, then returns ServerClosed.
  base::Status Serve();
  // Stops accepting, closes idle keep-alive clients, waits for exchanges in flight; fails when
  // the deadline passes first. Any thread.
  base::Status Shutdown(std::chrono::milliseconds deadline);
  // Aborts every connection; every open flow still gets its Done. Any thread.
  void Close();

  // Upstream connections dialled so far.
  uint64_t Dials() const;

  struct Impl;

 private:
  explicit Engine(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavlen::mitm::engine
