#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct ssl_st;
struct ssl_ctx_st;
struct nghttp2_session;

namespace tavlen::testsupport {

// An HTTP/2 client through an HTTP proxy on 127.0.0.1, driven by hand so that a test can reset
// streams, read slowly or send garbage: CONNECT, TLS trusting `root_pem` (a file), then an
// nghttp2 session. One thread uses it at a time.
class H2Client {
 public:
  struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers, trailers;
    std::string body;  // the first 4 MiB
    uint64_t bytes = 0;
    uint32_t reset = 0;  // the error code of a stream that did not end cleanly
    bool closed = false;
  };
  using Fields = std::vector<std::pair<std::string, std::string>>;

  // An empty `alpn` offers none.
  H2Client(int proxy_port, const std::string& host, int port, const std::string& root_pem,
           std::vector<std::string> alpn = {"h2"});
  ~H2Client();
  H2Client(const H2Client&) = delete;
  H2Client& operator=(const H2Client&) = delete;

  bool Connected() const { return ssl_ != nullptr; }
  // The protocol the handshake chose; empty for none.
  const std::string& Alpn() const { return alpn_; }

  // Starts the session: the preface and SETTINGS go out with the next Pump.
  void Start();
  // A request on a new stream; its id.
  int32_t Submit(const std::string& method, const std::string& authority, const std::string& path,
                 Fields fields = {}, std::optional<std::string> body = std::nullopt);
  void Reset(int32_t id);
  // Whether every one of the streams has closed.
  bool Closed(const std::vector<int32_t>& ids);
  // Bytes straight onto the TLS stream, past the session.
  void WriteRaw(const std::string& bytes) { out_ += bytes; }

  // Runs the connection until `until` holds, the peer closes, or the time is up. A read rate
  // above 0 caps how fast bytes are taken from the socket.
  bool Pump(const std::function<bool()>& until, std::chrono::milliseconds limit,
            double bytes_per_second = 0);

  std::map<int32_t, Reply> replies;
  bool goaway = false;
  bool eof = false;
  std::string raw;  // the first bytes of each read (for frame checks without a session)

 private:
  int fd_ = -1;
  ssl_ctx_st* ctx_ = nullptr;
  ssl_st* ssl_ = nullptr;
  nghttp2_session* session_ = nullptr;
  std::string alpn_;
  std::string out_;
  std::set<int32_t> headersDone_;
};

}  // namespace tavlen::testsupport
