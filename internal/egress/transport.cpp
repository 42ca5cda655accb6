#include "internal/egress/transport.hpp"

#include <algorithm>

namespace tavlen::egress {

Transport NewHTTP2Transport(std::optional<TLSConfig> tls, int64_t frame_size) {
  Transport t;
  t.HTTP2Only = true;
  t.TLS = tls;
  if (frame_size > 0) t.MaxReadFrameSize = std::min(frame_size, kMaxHTTP2FrameSize);
  return t;
}

}  // namespace tavlen::egress
