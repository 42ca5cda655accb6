#pragma once

#include <cstdint>
#include <optional>

namespace tavlen::egress {

// The one TLS setting the clients offer.
struct TLSConfig {
  bool InsecureSkipVerify = false;
};

// How an HTTP client reaches servers. A fresh transport per send: nothing is shared between
// sends, so no connection outlives one.
struct Transport {
  // HTTP/2 only (negotiated over TLS, prior knowledge for plain http); otherwise HTTP/1.1 only,
  // and HTTP/2 is not offered in the TLS handshake.
  bool HTTP2Only = false;
  // None: the library's defaults, certificates verified.
  std::optional<TLSConfig> TLS;
  // Idle connections kept within one send; 0: no limit of its own.
  int64_t MaxIdleConns = 0;
  // Limit of a response's header bytes; 0: the default of 10 MiB.
  int64_t MaxResponseHeaderBytes = 0;
  // Largest HTTP/2 frame read; 0: the library's default. libcurl has no setting for it: it
  // always advertises the protocol's smallest maximum (16 KiB), which is stricter than any value.
  int64_t MaxReadFrameSize = 0;
};

// The largest frame HTTP/2 allows.
inline constexpr int64_t kMaxHTTP2FrameSize = 16777215;

// An HTTP/2-only transport with the given TLS configuration; its frame size is the smaller of
// frame_size and kMaxHTTP2FrameSize (0 keeps the default). No idle or header limit of its own.
Transport NewHTTP2Transport(std::optional<TLSConfig> tls, int64_t frame_size);

}  // namespace tavlen::egress
