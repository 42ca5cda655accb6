#pragma once

#include <memory>
#include <string>

#include "base/result.hpp"
#include "tests/support/upstream/upstream.hpp"

namespace tavlen::testsupport {

// nghttpd (HTTP/2 only) over TLS on 127.0.0.1, with the given leaf: the files of `docroot`,
// POST and PUT bodies sent back, and the trailer "grpc-status: 0" on every response. The server
// is killed with the object.
class Nghttpd {
 public:
  // `dir` holds the key and certificate files written for the server.
  static base::Result<std::unique_ptr<Nghttpd>> Start(const Upstream::TLS& tls,
                                                      const std::string& docroot,
                                                      const std::string& dir, int workers = 1);
  // nghttpd without TLS (prior knowledge) on 127.0.0.1, as above, that prints every frame and
  // header it receives (-v) to the pipe LogFd() reads: what a request carried on the wire.
  static base::Result<std::unique_ptr<Nghttpd>> StartPlainLogged(const std::string& docroot);
  virtual ~Nghttpd() = default;
  virtual int Port() const = 0;
  // The read end of the frame log; -1 when the server logs nothing.
  virtual int LogFd() const = 0;
};

}  // namespace tavlen::testsupport
