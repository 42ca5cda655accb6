#include "internal/egress/http_client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/background.hpp"
#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "internal/cookies/http_cookie.hpp"
#include "internal/egress/errors.hpp"

namespace tavlen::egress {
namespace {

using Clock = std::chrono::steady_clock;

// How much of a redirect's body is read before the connection is given up instead.
constexpr size_t kRedirectBodySlurp = 2 << 10;
// The most a declared Content-Length reserves ahead of the bytes: a larger body grows past it as
// it arrives, so a length the server only claims never takes more memory than this.
constexpr uint64_t kMaxBodyReserve = uint64_t{64} << 20;
// libcurl hands the body over in pieces of this size (its default is 16 KiB).
constexpr long kReceiveBufferBytes = 256 << 10;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The trust store of every verified send. Each new handle would otherwise build a TLS context
// and parse the whole CA bundle again, which costs several times a loopback send; the store is
// loaded once per process and again only when the bundle (or the folder) changes. The openssl
// variables SSL_CERT_FILE and SSL_CERT_DIR name the user's own bundle and folder, as they do for
// every other openssl program; otherwise libcurl's defaults apply.
struct StoreDeleter {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
using SharedStore = std::shared_ptr<X509_STORE>;

struct TrustPaths {
  std::string file;
  std::string dir;
  bool operator==(const TrustPaths&) const = default;
};

TrustPaths CurrentTrustPaths(CURL* h) {
  TrustPaths p;
  const char* env_file = std::getenv("SSL_CERT_FILE");
  const char* env_dir = std::getenv("SSL_CERT_DIR");
  char* def = nullptr;
  if (env_file && *env_file) {
    p.file = env_file;
  } else if (curl_easy_getinfo(h, CURLINFO_CAINFO, &def) == CURLE_OK && def) {
    p.file = def;
  }
  def = nullptr;
  if (env_dir && *env_dir) {
    p.dir = env_dir;
  } else if (curl_easy_getinfo(h, CURLINFO_CAPATH, &def) == CURLE_OK && def) {
    p.dir = def;
  }
  return p;
}

// Null when the bundle cannot be read: libcurl then loads it itself and reports the failure.
SharedStore LoadStore(const TrustPaths& paths) {
  SharedStore store(X509_STORE_new(), StoreDeleter{});
  if (!store) return nullptr;
  const bool loaded =
      !paths.file.empty() && X509_STORE_load_file(store.get(), paths.file.c_str()) == 1;
  // The folder is looked up by hash at verification time, as libcurl does with it.
  if (loaded && !paths.dir.empty() && base::StampOf(paths.dir)) {
    X509_STORE_load_path(store.get(), paths.dir.c_str());
  }
  ERR_clear_error();
  if (!loaded) return nullptr;
  // The flags libcurl gives the store it builds itself for a verified send.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

SharedStore SharedTrustStore(CURL* h) {
  static std::mutex mu;
  static TrustPaths cached_paths;
  static std::optional<base::FileStamp> cached_file;
  static std::optional<base::FileStamp> cached_dir;
  static SharedStore cached;
  static bool have = false;
  TrustPaths paths = CurrentTrustPaths(h);
  const std::optional<base::FileStamp> file = base::StampOf(paths.file);
  const std::optional<base::FileStamp> dir = base::StampOf(paths.dir);
  std::lock_guard lock(mu);
  if (!have || paths != cached_paths || file != cached_file || dir != cached_dir) {
    cached = LoadStore(paths);
    cached_paths = std::move(paths);
    cached_file = file;
    cached_dir = dir;
    have = true;
  }
  return cached;
}

CURLcode OnSslContext(CURL*, void* ssl_ctx, void* data) {
  // The context takes its own reference; the send holds the store until it ends.
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(data));
  return CURLE_OK;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

bool IsTokenByte(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool ValidHeaderName(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return IsTokenByte(c); });
}

// CR and LF would end the header line early and let a value write headers of its own.
bool ValidHeaderValue(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

std::string_view TrimLWS(std::string_view s) { return base::Trim(s, " \t"); }

// "Get", "Post": how errors name the request's method.
std::string ErrorOp(std::string_view method) {
  if (method.empty()) return "Get";
  return std::string(1, method[0]) + base::ToLowerASCII(method.substr(1));
}

// The URL as errors show it: a password is never printed.
std::string ErrorURL(const base::Url& url) {
  if (!url.user || !url.user->password) return url.String();
  base::Url u = url;
  u.user->password = "x";
  return base::ReplaceAll(u.String(), ":x@", ":***@");
}

base::Error URLError(std::string_view op, std::string_view url, const base::Error& cause) {
  return base::Errorf("%s %q: %w", op, url, cause);
}

std::string JoinHostPort(std::string_view host, long port) {
  std::string h(host);
  if (h.find(':') != std::string::npos) h = "[" + h + "]";
  return h + ":" + std::to_string(port);
}

std::string SockaddrText(const sockaddr* sa) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
    return JoinHostPort(buf, ntohs(in->sin_port));
  }
  if (sa->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf);
    return JoinHostPort(buf, ntohs(in6->sin6_port));
  }
  return "";
}

bool IsIPLiteral(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

bool DomainOrSubdomain(std::string_view sub, std::string_view parent) {
  if (sub == parent) return true;
  return sub.size() > parent.size() && sub.ends_with(parent) &&
         sub[sub.size() - parent.size() - 1] == '.';
}

std::string EffectivePort(const base::Url& url) {
  std::string port = url.Port();
  if (!port.empty()) return port;
  return url.scheme == "https" ? "443" : "80";
}

bool IsRedirectStatus(int64_t code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

bool IsCredential(const std::string& name, const std::vector<std::string>& auth_headers) {
  return name == "Authorization" || name == "Www-Authenticate" || name == "Cookie" ||
         name == "Cookie2" ||
         std::find(auth_headers.begin(), auth_headers.end(), name) != auth_headers.end();
}

std::string RefererFor(const base::Url& last, const base::Url& next) {
  if (last.scheme == "https" && next.scheme == "http") return "";
  base::Url u = last;
  u.user.reset();
  return u.String();
}

// Headers that say something about one connection; HTTP/2 forbids them in a request.
bool ConnectionSpecific(const std::string& name) {
  return name == "Connection" || name == "Keep-Alive" || name == "Proxy-Connection" ||
         name == "Upgrade" || name == "Transfer-Encoding";
}

// Written from the request itself, never from its header map.
bool FromRequestOnly(const std::string& name) {
  return name == "Host" || name == "Content-Length" || name == "Transfer-Encoding" ||
         name == "Trailer";
}

Header WithoutConnectionHeaders(Header h) {
  for (const char* name : {"Connection", "Keep-Alive", "Proxy-Connection", "Upgrade"}) h.Del(name);
  return h;
}

// Quit ends a transfer whatever its peer does: the sockets it has open are shut down, which
// wakes libcurl's wait at once, and the progress check ends the rest (a name still resolving).
// Shared with the quit's callback, which may run while the transfer returns.
struct Abort {
  std::mutex mu;
  std::vector<curl_socket_t> fds;  // guarded by mu
  bool aborted = false;            // guarded by mu

  void Stop() {
    std::lock_guard lock(mu);
    aborted = true;
    for (curl_socket_t fd : fds) ::shutdown(fd, SHUT_RDWR);
  }
  bool Stopped() {
    std::lock_guard lock(mu);
    return aborted;
  }
};

// One exchange of request and response, shared with libcurl's callbacks.
struct Hop {
  std::shared_ptr<Abort> abort;
  // The request's own context, watched by the progress callback for its deadline.
  base::Context cancel = base::Context::Background();
  CURL* easy = nullptr;
  const ClientTrace* trace = nullptr;
  int64_t header_limit = 0;
  int64_t body_limit = 0;
  bool follow_redirects = true;
  bool need_h2 = false;
  // A HEAD: the declared length is of a body that does not come.
  bool no_body = false;
  // libcurl decodes the body, so its length is not the declared one.
  bool decoding = false;
  const std::string* upload = nullptr;
  size_t upload_pos = 0;

  int64_t header_bytes = 0;
  bool header_overflow = false;
  int64_t status = 0;
  std::vector<std::pair<std::string, std::string>> fields;
  bool headers_done = false;
  bool discard_body = false;
  size_t discarded = 0;
  // The transfer was ended on purpose; the write error that follows is no failure.
  bool stopped_reading = false;
  bool truncated = false;
  std::string body;
  // Memory ran out while the response was held: the body bytes held then, which were let go.
  bool out_of_memory = false;
  size_t held_when_out = 0;

  bool opened_socket = false;
  Moment last_write{};
  // When the first response line arrived, on the same clock as last_write: curl's own timings
  // count from a start a little after ours, and mixing the two made waiting times negative.
  Moment first_byte{};
  uint16_t tls_version = 0;
  std::string alpn;
  bool alpn_refused = false;
};

int64_t ParseStatus(std::string_view line) {
  // "HTTP/1.1 200 OK", "HTTP/2 200"
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos || line.size() < sp + 4) return 0;
  int64_t code = 0;
  for (size_t i = sp + 1; i < sp + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

// A body of known length is read into one buffer reserved once.
void ReserveBody(Hop& hop) {
  if (hop.no_body || hop.status < 200 || hop.status == 204 || hop.status == 304) return;
  std::string_view length;
  for (const auto& [name, value] : hop.fields) {
    if (base::EqualFoldASCII(name, "Content-Length")) length = value;
    // The decoded body has another length than the one declared.
    if (hop.decoding && base::EqualFoldASCII(name, "Content-Encoding") &&
        !base::EqualFoldASCII(value, "identity")) {
      return;
    }
  }
  if (length.empty() || length.size() > 19 ||
      !std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return;
  }
  uint64_t want = std::min<uint64_t>(std::stoull(std::string(length)), kMaxBodyReserve);
  if (hop.body_limit > 0) want = std::min(want, static_cast<uint64_t>(hop.body_limit));
  try {
    hop.body.reserve(static_cast<size_t>(want));
  } catch (const std::bad_alloc&) {
    // The body grows as it arrives instead, and fails there if it cannot.
  }
}

bool HasLocation(const Hop& hop) {
  for (const auto& [name, value] : hop.fields) {
    if (base::EqualFoldASCII(name, "Location") && !value.empty()) return true;
  }
  return false;
}

size_t onHeader(char* data, size_t size, size_t n, void* p) {
  auto* hop = static_cast<Hop*>(p);
  const size_t len = size * n;
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    if (hop->first_byte == Moment{}) hop->first_byte = Clock::now();
    // A new response: an interim 1xx one is replaced by the next.
    hop->fields.clear();
    hop->header_bytes = 0;
    hop->headers_done = false;
    hop->status = ParseStatus(line);
  } else if (hop->headers_done) {
    return len;  // trailers
  }
  hop->header_bytes += static_cast<int64_t>(len);
  if (hop->header_limit > 0 && hop->header_bytes > hop->header_limit) {
    hop->header_overflow = true;
    return 0;
  }
  std::string_view text = base::TrimRight(line, "\r\n");
  if (text.empty()) {
    hop->headers_done = true;
    hop->discard_body = hop->follow_redirects && IsRedirectStatus(hop->status) && HasLocation(*hop);
    if (!hop->discard_body) ReserveBody(*hop);
    return len;
  }
  if (text.starts_with("HTTP/")) return len;
  if ((text[0] == ' ' || text[0] == '\t') && !hop->fields.empty()) {
    hop->fields.back().second += " ";
    hop->fields.back().second += TrimLWS(text);
    return len;
  }
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return len;
  hop->fields.emplace_back(std::string(text.substr(0, colon)),
                           std::string(TrimLWS(text.substr(colon + 1))));
  return len;
}

size_t onBody(char* data, size_t size, size_t n, void* p) {
  auto* hop = static_cast<Hop*>(p);
  const size_t len = size * n;
  if (hop->discard_body) {
    hop->discarded += len;
    if (hop->discarded > kRedirectBodySlurp) {
      hop->stopped_reading = true;
      return 0;
    }
    return len;
  }
  if (hop->body_limit > 0 && hop->body.size() + len > static_cast<uint64_t>(hop->body_limit)) {
    hop->body.append(data, static_cast<size_t>(hop->body_limit) - hop->body.size());
    hop->truncated = true;
    hop->stopped_reading = true;
    return 0;
  }
  hop->body.append(data, len);
  return len;
}

// Ends the transfer from a callback when memory ran out: no exception may pass through libcurl.
size_t OutOfMemory(Hop* hop) {
  hop->out_of_memory = true;
  hop->held_when_out = hop->body.size();
  std::string().swap(hop->body);
  return 0;
}

size_t OnHeader(char* data, size_t size, size_t n, void* p) {
  try {
    return onHeader(data, size, n, p);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return OutOfMemory(static_cast<Hop*>(p));
}

// A decoded body grows far beyond the bytes on the wire: a small gzip response may need more
// memory than there is before it reaches the guard.
size_t OnBody(char* data, size_t size, size_t n, void* p) {
  try {
    return onBody(data, size, n, p);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return OutOfMemory(static_cast<Hop*>(p));
}

size_t OnRead(char* buf, size_t size, size_t n, void* p) {
  auto* hop = static_cast<Hop*>(p);
  if (!hop->upload) return 0;
  size_t k = std::min(size * n, hop->upload->size() - hop->upload_pos);
  std::memcpy(buf, hop->upload->data() + hop->upload_pos, k);
  hop->upload_pos += k;
  return k;
}

int OnSeek(void* p, curl_off_t offset, int origin) {
  auto* hop = static_cast<Hop*>(p);
  if (origin != SEEK_SET || !hop->upload || offset < 0 ||
      static_cast<uint64_t>(offset) > hop->upload->size()) {
    return CURL_SEEKFUNC_FAIL;
  }
  hop->upload_pos = static_cast<size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

curl_socket_t OnOpenSocket(void* p, curlsocktype, curl_sockaddr* addr) {
  auto* hop = static_cast<Hop*>(p);
  hop->opened_socket = true;
  if (hop->trace && hop->trace->ConnectStart) {
    hop->trace->ConnectStart(Clock::now(), "tcp", SockaddrText(&addr->addr));
  }
  std::lock_guard lock(hop->abort->mu);
  if (hop->abort->aborted) return CURL_SOCKET_BAD;
  const curl_socket_t fd = socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
  if (fd != CURL_SOCKET_BAD) hop->abort->fds.push_back(fd);
  return fd;
}

// Closed under the lock that Stop takes, so that Stop never shuts down a number reused by then.
int OnCloseSocket(void* p, curl_socket_t fd) {
  auto* abort = static_cast<Abort*>(p);
  std::lock_guard lock(abort->mu);
  std::erase(abort->fds, fd);
  return ::close(fd);
}

int OnProgress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* hop = static_cast<Hop*>(p);
  // Deadlines are noticed only when asked; asking ends the context, which stops the abort.
  if (hop->cancel.Done()) hop->abort->Stop();
  return hop->abort->Stopped() ? 1 : 0;
}

// Called once the connection (and its TLS) is ready and before the request goes out.
int OnPrereq(void* p, char*, char*, int, int) {
  auto* hop = static_cast<Hop*>(p);
  const curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(hop->easy, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info &&
      info->backend == CURLSSLBACKEND_OPENSSL && info->internals) {
    auto* ssl = static_cast<SSL*>(info->internals);
    hop->tls_version = static_cast<uint16_t>(SSL_version(ssl));
    const unsigned char* proto = nullptr;
    unsigned int proto_len = 0;
    SSL_get0_alpn_selected(ssl, &proto, &proto_len);
    hop->alpn.assign(reinterpret_cast<const char*>(proto), proto ? proto_len : 0);
  }
  // An HTTP/2-only transport never falls back: stop before the request is written.
  if (hop->need_h2 && hop->alpn != "h2") {
    hop->alpn_refused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// "connect to 127.0.0.1 port 80 failed: Connection refused": the one place libcurl reports an
// attempt that failed before another one succeeded.
void NoteConnectFailure(Hop* hop, std::string_view text) {
  if (!hop->trace || !hop->trace->ConnectDone) return;
  constexpr std::string_view kPrefix = "connect to ";
  if (!text.starts_with(kPrefix)) return;
  std::string_view rest = text.substr(kPrefix.size());
  size_t port_at = rest.find(" port ");
  size_t failed_at = rest.find(" failed: ");
  if (port_at == std::string_view::npos || failed_at == std::string_view::npos ||
      failed_at < port_at) {
    return;
  }
  std::string_view host = rest.substr(0, port_at);
  std::string_view port = rest.substr(port_at + 6, failed_at - port_at - 6);
  std::string_view reason = base::TrimRight(rest.substr(failed_at + 9), "\r\n");
  long port_number = std::strtol(std::string(port).c_str(), nullptr, 10);
  hop->trace->ConnectDone(Clock::now(), "tcp", JoinHostPort(host, port_number), reason);
}

int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* p) {
  auto* hop = static_cast<Hop*>(p);
  switch (type) {
    case CURLINFO_HEADER_OUT:
    case CURLINFO_DATA_OUT:
      hop->last_write = Clock::now();
      break;
    case CURLINFO_TEXT:
      NoteConnectFailure(hop, std::string_view(data, size));
      break;
    default:
      break;
  }
  return 0;
}

// user: the URL's credentials, sent as basic auth unless the request carries its own.
base::Result<SlistPtr> WireHeaders(const Header& header, const std::optional<base::UserInfo>& user,
                                   bool http2, bool post_mode) {
  curl_slist* list = nullptr;
  auto append = [&list](const std::string& line) {
    if (curl_slist* next = curl_slist_append(list, line.c_str())) list = next;
  };
  for (const auto& [name, values] : header.Fields()) {
    if (!ValidHeaderName(name)) {
      curl_slist_free_all(list);
      return base::Fail(base::Error(base::Sprintf("net/http: invalid header field name %q", name),
                                    kInvalidRequest));
    }
    for (const std::string& v : values) {
      if (!ValidHeaderValue(v)) {
        curl_slist_free_all(list);
        // The value is left out of the message: it may be a secret.
        return base::Fail(base::Error(
            base::Sprintf("net/http: invalid header field value for %q", name), kInvalidRequest));
      }
    }
  }
  for (const auto& [name, values] : header.Fields()) {
    if (values.empty() || FromRequestOnly(name)) continue;
    if (http2 && ConnectionSpecific(name)) continue;
    size_t count = name == "User-Agent" ? 1 : values.size();
    for (size_t i = 0; i < count; ++i) {
      std::string_view v = TrimLWS(values[i]);
      // libcurl drops "Name:" with nothing after it; "Name;" sends an empty value.
      append(v.empty() ? name + ";" : name + ": " + std::string(v));
    }
  }
  if (user && !header.Has("Authorization")) {
    std::string cred = user->username + ":" + user->password.value_or("");
    append("Authorization: Basic " + base::Base64Encode(cred));
  }
  // libcurl's own defaults that the request did not ask for.
  if (!header.Has("Accept")) append("Accept:");
  if (!header.Has("Expect")) append("Expect:");
  if (post_mode && !header.Has("Content-Type")) append("Content-Type:");
  return SlistPtr(list);
}

base::Error CurlError(CURLcode rc, const char* detail, base::Duration timeout) {
  std::string text = detail && *detail ? std::string(detail) : curl_easy_strerror(rc);
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      if (timeout.count() > 0) {
        return base::Error(base::Sprintf("Client.Timeout of %v exceeded: %s", timeout, text),
                           kTimeout);
      }
      return base::Error(text, kTimeout);
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
      return base::Error(text, kConnectFailed);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return base::Error(text, kTLSFailed);
    case CURLE_RECV_ERROR:
      // libcurl's own bound on a response's header bytes (300 KiB in 7.88), below any setting.
      if (text.starts_with("Too large response headers")) return base::Error(text, kHeaderTooLarge);
      return base::Error(text);
    default:
      return base::Error(text);
  }
}

// What libcurl would refuse in the host part with no word of which part: a port past 65535, or a
// colon outside brackets before the port.
std::optional<std::string> HostFault(const base::Url& url) {
  const std::string port = url.Port();
  if (!port.empty() && (port.size() > 5 || std::stoi(port) > 65535)) {
    return base::Sprintf("invalid port %q in the URL: ports go up to 65535", port);
  }
  const std::string name = url.Hostname();
  if (!url.host.starts_with('[') && name.find(':') != std::string::npos) {
    return base::Sprintf("invalid host %q in the URL: more than one colon", url.host);
  }
  return std::nullopt;
}

// The request's URL without user info and fragment: what libcurl is told to fetch. A query taken
// raw from a Location header may still hold bytes a request target cannot carry.
std::string CurlURL(const base::Url& url) {
  return base::SendableURL(url.scheme + "://" + url.host + url.RequestURI());
}

}  // namespace

std::string CookiePair(const cookies::HttpCookie& c) {
  std::string name = c.Name;
  std::replace(name.begin(), name.end(), '\n', '-');
  std::replace(name.begin(), name.end(), '\r', '-');
  std::string value;
  for (unsigned char b : c.Value) {
    if (b >= 0x20 && b < 0x7f && b != '"' && b != ';' && b != '\\') value += static_cast<char>(b);
  }
  if (value.find_first_of(" ,") != std::string::npos) value = "\"" + value + "\"";
  return name + "=" + value;
}

void AddCookies(Header& header, const std::vector<cookies::HttpCookie>& jar_cookies) {
  std::vector<std::string> parts;
  for (const std::string& v : header.Values("Cookie")) {
    if (!v.empty()) parts.push_back(v);
  }
  for (const auto& c : jar_cookies) parts.push_back(CookiePair(c));
  header.Set("Cookie", base::Join(parts, "; "));
}

bool SendsCredentialsTo(const base::Url& origin, const base::Url& to) {
  if (base::ToLowerASCII(origin.scheme) != base::ToLowerASCII(to.scheme) ||
      EffectivePort(origin) != EffectivePort(to)) {
    return false;
  }
  const std::string from_host = base::ToLowerASCII(origin.Hostname());
  const std::string to_host = base::ToLowerASCII(to.Hostname());
  // An address has no names below it: "10.0.0.1" is not inside "0.0.1".
  if (IsIPLiteral(from_host) || IsIPLiteral(to_host)) return from_host == to_host;
  return DomainOrSubdomain(to_host, from_host);
}

bool ValidMethod(std::string_view method) {
  return !method.empty() &&
         std::all_of(method.begin(), method.end(), [](char c) { return IsTokenByte(c); });
}

namespace {

// Why an exchange that was stopped on purpose ended.
base::Error StopCause(const base::Context& quit, const base::Context& own) {
  if (quit.Done()) return base::Error("the program is quitting", base::kCanceled);
  if (auto err = own.Err(); err && err->Is(base::kDeadlineExceeded)) {
    return base::Error("the send's deadline passed", base::kDeadlineExceeded);
  }
  return base::Error("the send was cancelled", base::kCanceled);
}

}  // namespace

base::Result<IncomingResponse> Do(const HTTPClient& client, const OutgoingRequest& request,
                                  const ClientTrace* trace) {
  GlobalInit();
  const Clock::time_point started = Clock::now();
  const std::string first_method = request.Method.empty() ? "GET" : request.Method;
  const std::string op = ErrorOp(first_method);
  if (!ValidMethod(first_method)) {
    return base::Fail(
        base::Error(base::Sprintf("net/http: invalid method %q", first_method), kInvalidRequest));
  }

  const Transport& transport = client.Transport;
  const bool insecure = transport.TLS && transport.TLS->InsecureSkipVerify;
  // Both outlive the handle: closing its connections may still call back and report.
  char errbuf[CURL_ERROR_SIZE] = {};
  Hop hop;

  EasyPtr easy(curl_easy_init());
  if (!easy) return base::Fail("HTTP client: libcurl could not make a transfer handle");
  CURL* h = easy.get();
  hop.easy = h;
  hop.trace = trace;
  hop.header_limit = transport.MaxResponseHeaderBytes > 0 ? transport.MaxResponseHeaderBytes
                                                          : kDefaultMaxHeaderBytes;
  hop.body_limit = client.MaxBodyBytes;
  hop.follow_redirects = client.FollowRedirects;
  // hop is declared before the handle: its abort outlives the sockets the handle closes.
  hop.abort = std::make_shared<Abort>();
  // Children, so that their callbacks go with them: a long-lived parent keeps none per send.
  const base::Context quit = base::BackgroundContext().WithCancel();
  quit.OnDone([abort = hop.abort] { abort->Stop(); });
  hop.cancel = request.Context.WithCancel();
  hop.cancel.OnDone([abort = hop.abort] { abort->Stop(); });

  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A name still resolving at quit is left to its thread instead of waited for.
  curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, OnCloseSocket);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, hop.abort.get());
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Direct connections only: proxies of the environment are not used.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  if (transport.MaxIdleConns > 0) {
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, static_cast<long>(transport.MaxIdleConns));
  }
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, insecure ? 0L : 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, insecure ? 0L : 2L);
  // The send's TLS context takes its own reference to the store.
  SharedStore trust;
  if (insecure) {
    // Nothing is verified: no bundle to parse.
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  } else if ((trust = SharedTrustStore(h))) {
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, trust.get());
  }
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, OnRead);
  curl_easy_setopt(h, CURLOPT_READDATA, &hop);
  curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, OnSeek);
  curl_easy_setopt(h, CURLOPT_SEEKDATA, &hop);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &hop);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, OnPrereq);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &hop);
  if (trace) {
    // The debug stream is the only report of when the request was written.
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &hop);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  }

  // The headers every redirect starts from, before the jar adds its cookies.
  Header initial = request.Header;
  // The request's own cookies by name: a response that sets one of them replaces it.
  std::map<std::string, std::vector<cookies::HttpCookie>> own_cookies;
  const bool track_own_cookies = client.Jar && initial.Has("Cookie");
  if (track_own_cookies) {
    for (auto& c : cookies::ReadCookies(initial.Values("Cookie"))) {
      own_cookies[c.Name].push_back(std::move(c));
    }
  }

  base::Url url = request.URL;
  std::string method = first_method;
  const std::string* body = request.Body && !request.Body->empty() ? &*request.Body : nullptr;
  Header header = initial;
  IncomingResponse out;
  int redirects = 0;

  for (;;) {
    if (url.scheme != "http" && url.scheme != "https") {
      return base::Fail(
          URLError(op, ErrorURL(url),
                   base::Error(base::Sprintf("unsupported protocol scheme %q", url.scheme),
                               kInvalidRequest)));
    }
    if (url.host.empty()) {
      return base::Fail(URLError(op, ErrorURL(url),
                                 base::Error("http: no Host in request URL", kInvalidRequest)));
    }
    if (auto fault = HostFault(url)) {
      return base::Fail(URLError(op, ErrorURL(url), base::Error(*fault, kInvalidRequest)));
    }
    if (client.Jar) {
      auto jar_cookies = client.Jar->Cookies(url);
      if (!jar_cookies.empty()) AddCookies(header, jar_cookies);
    }
    const bool http2 = transport.HTTP2Only;
    if (redirects == 0) out.RequestHeader = http2 ? WithoutConnectionHeaders(header) : header;

    const bool head = method == "HEAD";
    const bool post_mode = body || method == "POST" || method == "PUT" || method == "PATCH";
    // The request URL's own user goes back with a chain that returns to its origin, as the
    // request's Authorization row does.
    const std::optional<base::UserInfo>& user =
        !url.user && SendsCredentialsTo(request.URL, url) ? request.URL.user : url.user;
    auto wire = WireHeaders(header, user, http2, post_mode);
    if (!wire) return base::Fail(URLError(op, ErrorURL(url), wire.error()));

    const std::string target = CurlURL(url);
    curl_easy_setopt(h, CURLOPT_URL, target.c_str());
    long version = CURL_HTTP_VERSION_1_1;
    if (http2) {
      version =
          url.scheme == "https" ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE;
    }
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, version);
    curl_easy_setopt(h, CURLOPT_NOBODY, head ? 1L : 0L);
    if (post_mode) {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(body ? body->size() : 0));
    } else if (!head) {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, wire->get());
    // Decoded here only when the request leaves the encoding to us.
    const bool want_gzip = !header.Has("Accept-Encoding") && !header.Has("Range") && !head;
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, want_gzip ? "gzip" : nullptr);

    long timeout_ms = 0;
    if (client.Timeout.count() > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(started + client.Timeout -
                                                                        Clock::now());
      if (left.count() <= 0) {
        return base::Fail(URLError(
            op, ErrorURL(url),
            base::Error(base::Sprintf("Client.Timeout of %v exceeded", client.Timeout), kTimeout)));
      }
      timeout_ms = static_cast<long>(left.count());
    }
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);

    // Fresh per-hop state; the settings stay.
    hop.upload = body;
    hop.upload_pos = 0;
    hop.header_bytes = 0;
    hop.header_overflow = false;
    hop.status = 0;
    hop.fields.clear();
    hop.headers_done = false;
    hop.discard_body = false;
    hop.discarded = 0;
    hop.stopped_reading = false;
    hop.truncated = false;
    hop.body.clear();
    hop.out_of_memory = false;
    hop.held_when_out = 0;
    hop.opened_socket = false;
    hop.last_write = Moment{};
    hop.first_byte = Moment{};
    hop.need_h2 = http2 && url.scheme == "https";
    hop.no_body = head;
    hop.decoding = want_gzip;
    hop.alpn.clear();
    hop.alpn_refused = false;
    errbuf[0] = '\0';

    const Moment hop_start = Clock::now();
    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && hop.stopped_reading)) {
      base::Error cause("");
      if (hop.abort->Stopped()) {
        cause = StopCause(quit, hop.cancel);
      } else if (hop.out_of_memory) {
        cause = base::Error(
            hop.headers_done
                ? base::Sprintf("the response body cannot be held in memory: memory ran out "
                                "after %d bytes",
                                hop.held_when_out)
                : std::string("the response headers cannot be held in memory"),
            kResponseTooLarge);
      } else if (hop.header_overflow) {
        cause = base::Error(
            base::Sprintf("net/http: server response headers exceeded %d bytes; aborted",
                          hop.header_limit),
            kHeaderTooLarge);
      } else if (hop.alpn_refused) {
        cause = base::Error(
            base::Sprintf("http2: unexpected ALPN protocol %q; want %q", hop.alpn, "h2"),
            kTLSFailed);
      } else {
        cause = CurlError(rc, errbuf, client.Timeout);
      }
      return base::Fail(URLError(op, ErrorURL(url), cause));
    }

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (trace) {
      curl_off_t lookup = 0, connect = 0, appconnect = 0, pretransfer = 0, first_byte = 0;
      curl_easy_getinfo(h, CURLINFO_NAMELOOKUP_TIME_T, &lookup);
      curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect);
      curl_easy_getinfo(h, CURLINFO_APPCONNECT_TIME_T, &appconnect);
      curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
      curl_easy_getinfo(h, CURLINFO_STARTTRANSFER_TIME_T, &first_byte);
      char* ip = nullptr;
      long port = 0;
      curl_easy_getinfo(h, CURLINFO_PRIMARY_IP, &ip);
      curl_easy_getinfo(h, CURLINFO_PRIMARY_PORT, &port);
      const std::string addr = ip && *ip ? JoinHostPort(ip, port) : "";
      auto at = [&](curl_off_t us) { return hop_start + std::chrono::microseconds(us); };
      // A hop on a connection kept from an earlier one has no dial moments of its own.
      if (hop.opened_socket) {
        const std::string host = url.Hostname();
        if (!IsIPLiteral(host)) {
          if (trace->DNSStart) trace->DNSStart(hop_start, host);
          if (trace->DNSDone) trace->DNSDone(at(lookup), "");
        }
        if (trace->ConnectDone) trace->ConnectDone(at(connect), "tcp", addr, "");
        if (url.scheme == "https") {
          if (trace->TLSHandshakeStart) trace->TLSHandshakeStart(at(connect));
          if (trace->TLSHandshakeDone) trace->TLSHandshakeDone(at(appconnect), hop.tls_version, "");
        }
      }
      if (trace->GotConn) trace->GotConn(addr, !hop.opened_socket);
      if (trace->WroteRequest) {
        trace->WroteRequest(hop.last_write != Moment{} ? hop.last_write : at(pretransfer), "");
      }
      if (first_byte > 0 && trace->GotFirstResponseByte) {
        trace->GotFirstResponseByte(hop.first_byte != Moment{} ? hop.first_byte : at(first_byte));
      }
    }

    Header response_header;
    for (auto& [name, value] : hop.fields) response_header.Add(name, std::move(value));
    if (client.Jar) {
      auto set = cookies::ReadSetCookies(response_header.Values("Set-Cookie"));
      if (!set.empty()) client.Jar->SetCookies(url, set);
    }

    const std::string location = response_header.Get("Location");
    if (!client.FollowRedirects || !IsRedirectStatus(status) || location.empty()) {
      if (want_gzip) {
        std::string encoding = response_header.Get("Content-Encoding");
        if (!encoding.empty() && !base::EqualFoldASCII(encoding, "identity")) {
          // The body was decoded: these described the bytes on the wire.
          response_header.Del("Content-Encoding");
          response_header.Del("Content-Length");
        }
      }
      out.StatusCode = status;
      out.Header = std::move(response_header);
      out.Body = std::move(hop.body);
      out.BodyTruncated = hop.truncated;
      out.URL = url;
      return out;
    }

    auto ref = base::ParseUrl(location);
    if (!ref) {
      return base::Fail(
          URLError(op, ErrorURL(url),
                   base::Errorf("failed to parse Location header %q: %v", location, ref.error())));
    }
    base::Url next = url.ResolveReference(*ref);
    if (redirects >= kMaxRedirects) {
      return base::Fail(
          URLError(op, location,
                   base::Error(base::Sprintf("stopped after %d redirects", kMaxRedirects),
                               kTooManyRedirects)));
    }
    ++redirects;

    if (status == 301 || status == 302 || status == 303) {
      if (method != "GET" && method != "HEAD") method = "GET";
      body = nullptr;
    }

    if (track_own_cookies) {
      bool changed = false;
      for (const auto& c : cookies::ReadSetCookies(response_header.Values("Set-Cookie"))) {
        changed |= own_cookies.erase(c.Name) > 0;
      }
      if (changed) {
        std::vector<std::string> pairs;
        for (const auto& [name, list] : own_cookies) {
          for (const auto& c : list) pairs.push_back(c.Name + "=" + c.Value);
        }
        std::sort(pairs.begin(), pairs.end());
        if (pairs.empty()) {
          initial.Del("Cookie");
        } else {
          initial.Set("Cookie", base::Join(pairs, "; "));
        }
      }
    }
    // Every hop starts again from the request's own headers, so credentials dropped on the way
    // go out again once the chain is back at their origin.
    const bool credentials = SendsCredentialsTo(request.URL, next);
    Header next_header;
    for (const auto& [name, values] : initial.Fields()) {
      if (!credentials && IsCredential(name, request.AuthHeaders)) continue;
      for (const auto& v : values) next_header.Add(name, v);
    }
    std::string referer = RefererFor(url, next);
    if (!referer.empty() && !next_header.Has("Referer")) next_header.Set("Referer", referer);
    header = std::move(next_header);
    url = std::move(next);
  }
}

}  // namespace tavlen::egress
