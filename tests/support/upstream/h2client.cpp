/*
 * Drives one HTTP/2 connection through a proxy tunnel without a thread of its own. The constructor
 * connects, tunnels and does the TLS handshake with blocking calls, then makes the socket
 * non-blocking for Pump. Start, Submit and Reset only queue work in the nghttp2 session; Pump
 * moves it through out_ to the TLS stream and feeds what it reads back to the session, whose
 * callbacks fill replies. Start must come before Submit and Reset, and Connected should hold
 * before Pump.
 */
#include "tests/support/upstream/h2client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace tavlen::testsupport {

H2Client::H2Client(int proxy_port, const std::string& host, int port, const std::string& root_pem,
                   std::vector<std::string> alpn) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(proxy_port));
  // Each early return leaves ssl_ null, which is how Connected reports the failure.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
  std::string target = host + ":" + std::to_string(port);
  std::string req = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
  if (::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
    return;
  }
  std::string head;
  // The proxy's reply is read byte by byte up to its blank line, so that no byte of the TLS stream
  // behind it is taken off the socket.
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd_, &c, 1, 0) == 1) head += c;
  if (head.rfind("HTTP/1.1 200", 0) != 0) return;
  ctx_ = SSL_CTX_new(TLS_client_method());
  SSL_CTX_load_verify_locations(ctx_, root_pem.c_str(), nullptr);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  ssl_ = SSL_new(ctx_);
  SSL_set_fd(ssl_, fd_);
  SSL_set_tlsext_host_name(ssl_, host.c_str());
  std::string wire;
  // ALPN wants each name behind a length byte: "h2" becomes the byte 2 followed by the two
  // letters.
  for (const auto& p : alpn) wire += static_cast<char>(p.size()) + p;
  if (!wire.empty()) {
    SSL_set_alpn_protos(ssl_, reinterpret_cast<const unsigned char*>(wire.data()),
                        static_cast<unsigned>(wire.size()));
  }
  if (SSL_connect(ssl_) != 1) {
    SSL_free(ssl_);
    ssl_ = nullptr;
    return;
  }
  const unsigned char* sel = nullptr;
  unsigned len = 0;
  SSL_get0_alpn_selected(ssl_, &sel, &len);
  alpn_.assign(reinterpret_cast<const char*>(sel), len);
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}
H2Client::~H2Client() {
  if (session_) nghttp2_session_del(session_);
  if (ssl_) SSL_free(ssl_);
  if (ctx_) SSL_CTX_free(ctx_);
  // SSL_set_fd leaves the socket in the caller's ownership, so SSL_free does not close it.
  if (fd_ >= 0) ::close(fd_);
}

// The callbacks get this as their user data and run inside Pump's nghttp2 calls, so replies
// changes only on the thread that pumps.
void H2Client::Start() {
  nghttp2_session_callbacks* cb;
  nghttp2_session_callbacks_new(&cb);
  nghttp2_session_callbacks_set_on_header_callback(
      cb, [](nghttp2_session*, const nghttp2_frame* f, const uint8_t* n, size_t nl,
             const uint8_t* v, size_t vl, uint8_t, void* ud) {
        auto* self = static_cast<H2Client*>(ud);
        Reply& r = self->replies[f->hd.stream_id];
        std::string name(reinterpret_cast<const char*>(n), nl);
        std::string value(reinterpret_cast<const char*>(v), vl);
        if (name == ":status") {
          r.status = std::stoi(value);
        } else if (r.status && self->headersDone_.count(f->hd.stream_id)) {
          r.trailers[name] = value;
        } else {
          r.headers[name] = value;
        }
        return 0;
      });
  nghttp2_session_callbacks_set_on_frame_recv_callback(
      cb, [](nghttp2_session*, const nghttp2_frame* f, void* ud) {
        auto* self = static_cast<H2Client*>(ud);
        // This runs after the header callbacks of the same frame, so fields of a later HEADERS
        // frame on the stream count as trailers.
        if (f->hd.type == NGHTTP2_HEADERS) self->headersDone_.insert(f->hd.stream_id);
        if (f->hd.type == NGHTTP2_GOAWAY) self->goaway = true;
        return 0;
      });
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
      cb, [](nghttp2_session*, uint8_t, int32_t id, const uint8_t* d, size_t n, void* ud) {
        auto* self = static_cast<H2Client*>(ud);
        Reply& r = self->replies[id];
        r.bytes += n;
        // bytes counts everything, while body stops growing at 4 MiB. The size is checked before
        // the append, so the last chunk may carry it a little past that.
        if (r.body.size() < (4u << 20)) r.body.append(reinterpret_cast<const char*>(d), n);
        return 0;
      });
  nghttp2_session_callbacks_set_on_stream_close_callback(
      cb, [](nghttp2_session*, int32_t id, uint32_t code, void* ud) {
        auto* self = static_cast<H2Client*>(ud);
        self->replies[id].closed = true;
        self->replies[id].reset = code;
        return 0;
      });
  nghttp2_option* opt;
  nghttp2_option_new(&opt);
  // Raises nghttp2's own limit on outgoing header blocks, so that a test can send very large ones.
  nghttp2_option_set_max_send_header_block_length(opt, 4 << 20);
  nghttp2_session_client_new2(&session_, cb, this, opt);
  // The session keeps its own copy of the options and callbacks, so both can go now.
  nghttp2_option_del(opt);
  nghttp2_session_callbacks_del(cb);
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, nullptr, 0);
}

int32_t H2Client::Submit(const std::string& method, const std::string& authority,
                         const std::string& path, Fields fields, std::optional<std::string> body) {
  // HTTP/2 requires the pseudo-header fields to come before the regular ones.
  std::vector<std::pair<std::string, std::string>> all = {
      {":method", method}, {":scheme", "https"}, {":authority", authority}, {":path", path}};
  all.insert(all.end(), fields.begin(), fields.end());
  std::vector<nghttp2_nv> nva;
  for (auto& [k, v] : all) {
    // These entries point into all. Without the no-copy flags nghttp2 copies names and values, so
    // all may go when Submit returns.
    nva.push_back({reinterpret_cast<uint8_t*>(k.data()), reinterpret_cast<uint8_t*>(v.data()),
                   k.size(), v.size(), NGHTTP2_NV_FLAG_NONE});
  }
  nghttp2_data_provider dp{};
  // The body and its read offset live on the heap because the callback runs during a later Pump.
  // No body means no provider, and the request ends with its headers; an empty body still gets a
  // provider, which reports the end on its first call.
  auto* src = body ? new std::pair<std::string, size_t>(*body, 0) : nullptr;
  dp.source.ptr = src;
  dp.read_callback = [](nghttp2_session*, int32_t, uint8_t* buf, size_t len, uint32_t* flags,
                        nghttp2_data_source* s, void*) -> ssize_t {
    auto* b = static_cast<std::pair<std::string, size_t>*>(s->ptr);
    // With room for 16384 bytes a call, a body of 40000 goes out as 16384, 16384 and 7232, and the
    // last call marks the end.
    size_t n = std::min(len, b->first.size() - b->second);
    std::memcpy(buf, b->first.data() + b->second, n);
    b->second += n;
    if (b->second == b->first.size()) {
      *flags |= NGHTTP2_DATA_FLAG_EOF;
      delete b;
    }
    return static_cast<ssize_t>(n);
  };
  return nghttp2_submit_request(session_, nullptr, nva.data(), nva.size(), body ? &dp : nullptr,
                                nullptr);
}

bool H2Client::Closed(const std::vector<int32_t>& ids) {
  for (int32_t id : ids) {
    // An id without a reply yet gets an empty entry here and counts as open.
    if (!replies[id].closed) return false;
  }
  return true;
}

void H2Client::Reset(int32_t id) {
  nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
}

// Each pass checks until, queues the session's frames, writes, then reads. The result is whether
// until holds, so a null until runs to the limit or the end of the connection and gives false.
bool H2Client::Pump(const std::function<bool()>& until, std::chrono::milliseconds limit,
                    double bytes_per_second) {
  auto start = std::chrono::steady_clock::now();
  uint64_t taken = 0;
  std::vector<char> buf(16 * 1024);
  while (std::chrono::steady_clock::now() - start < limit) {
    if (until && until()) return true;
    while (session_ && nghttp2_session_want_write(session_)) {
      const uint8_t* d;
      ssize_t n = nghttp2_session_mem_send(session_, &d);
      // The bytes at d stay valid only until the next call, so they are copied to out_, behind any
      // that WriteRaw put there.
      if (n <= 0) break;
      out_.append(reinterpret_cast<const char*>(d), static_cast<size_t>(n));
    }
    while (!out_.empty() && !eof) {
      int n = SSL_write(ssl_, out_.data(), static_cast<int>(std::min<size_t>(out_.size(), 16384)));
      if (n > 0) {
        out_.erase(0, static_cast<size_t>(n));
        continue;
      }
      int e = SSL_get_error(ssl_, n);
      if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ) {
        eof = true;
        break;
      }
      break;  // the socket is full: read meanwhile
    }
    if (eof) break;
    size_t want = buf.size();
    if (bytes_per_second > 0) {
      double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // At 1000 bytes a second, after 0.5 s with 300 bytes taken, 200 may be read now. Below one
      // byte the pass sleeps and starts over, so writing goes on meanwhile.
      double allowed = bytes_per_second * secs - static_cast<double>(taken);
      if (allowed < 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      want = std::min(want, static_cast<size_t>(allowed));
    }
    // Bytes OpenSSL has already decrypted do not show on the socket, so polling would wait for
    // nothing. POLLOUT is asked for only with output left, as a writable socket would otherwise
    // end every wait at once.
    if (SSL_pending(ssl_) == 0) {
      pollfd p{fd_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0};
      ::poll(&p, 1, 20);
    }
    int n = SSL_read(ssl_, buf.data(), static_cast<int>(want));
    if (n > 0) {
      taken += static_cast<uint64_t>(n);
      raw.append(buf.data(), static_cast<size_t>(std::min<int>(n, 4096)));
      // Without Start there is no session and the bytes only reach raw. A negative result is a
      // fatal session error: the loop ends, but eof stays false.
      if (session_ && nghttp2_session_mem_recv(session_, reinterpret_cast<uint8_t*>(buf.data()),
                                               static_cast<size_t>(n)) < 0) {
        break;
      }
      // Back to the top, so that answers the session queued, such as window updates, go out before
      // the next read.
      continue;
    }
    int e = SSL_get_error(ssl_, n);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
      eof = true;
      break;
    }
  }
  // Checked once more, as the last read may have met the condition just before the loop ended.
  return until && until();
}

}  // namespace tavlen::testsupport
