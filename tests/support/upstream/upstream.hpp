#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A test upstream on 127.0.0.1, plain or TLS, one thread per connection. Routes (any method):
//   /echo...            200, the request body back; X-Method, X-Target and X-Header-Names (the
//                       received names, in order and case) describe the request; with
//                       ?encoding=E the answer carries Content-Encoding: E
//   /echo-json          the request as JSON (method, target, headers, base64 body), as
//                       tests/support/echo.hpp reads it
//   /discard            reads the body without keeping it; answers its length
//   /large?bytes=N      N bytes with a Content-Length, written in 64 KiB pieces (&chunked=1:
//                       in chunks, with no Content-Length)
//   /chunked            "hello world" chunked, with the trailer "X-Trailer: yes"
//   /sse?n=N&ms=M       N server-sent events, M milliseconds apart
//   /status/N           that status and no body
//   /continue           answers Expect: 100-continue, then echoes
//   /close-after-read   reads the request, closes without an answer
//   /half?bytes=N       announces N bytes, sends half, closes
//   /close-delimited    a body ended by closing the connection
//   /ws                 WebSocket echo
// HEAD gets the headers of GET /large with no body.
namespace tavlen::testsupport {

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); 0 when it is missing.
long StatusKiB(const char* field);

// What a large transfer both ways through a proxy gave back.
struct BothWays {
  uint64_t downloaded = 0;   // body bytes of the download
  std::string uploadAnswer;  // /discard's answer to the upload
  std::string error;         // empty when both exchanges completed
};
// Over one connection to the plain-HTTP proxy on 127.0.0.1:proxyPort, downloads /large with
// `bytes` bytes from the upstream on 127.0.0.1:upstreamPort, then uploads as many to its
// /discard; neither body is ever held whole in memory.
BothWays TransferBothWays(int proxyPort, int upstreamPort, uint64_t bytes);

class Upstream {
 public:
  struct TLS {
    std::vector<std::string> chainDER;  // leaf first
    std::string keyDER;                 // PKCS#8
  };
  static std::unique_ptr<Upstream> Start(std::optional<TLS> tls = std::nullopt);
  virtual ~Upstream() = default;
  virtual int Port() const = 0;
  // Requests read so far.
  virtual uint64_t Requests() const = 0;
  // Connections accepted so far.
  virtual uint64_t Connections() const = 0;
};

}  // namespace tavlen::testsupport
