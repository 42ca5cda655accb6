/*
 * Serves plain pages about the running process over HTTP on the loopback address. The page
 * functions build their text from /proc, the allocator, library version calls and the command line
 * handed in; diagnosticsRespond picks one from the request's method, target and Host without
 * touching a socket, so it works without a server too. Server runs one thread that accepts
 * connections, reads a request, sends what diagnosticsRespond returns and reads again while the
 * connection is kept alive. The command line and port are set before that thread starts and only
 * read afterwards, so they need no lock.
 */
#include "app/entry/diagnostics.hpp"

#include <GLFW/glfw3.h>
#include <curl/curl.h>
#include <dirent.h>
#include <malloc.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "internal/version/version.hpp"

namespace tavlen::entry {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

constexpr std::string_view kPrefix = "/debug/pprof/";

// The profiles of the platform this server stands in for; there is no such profiler here.
constexpr std::string_view kUnavailable[] = {"profile", "trace",  "symbol", "heap",
                                             "goroutine", "allocs", "block",  "mutex",
                                             "threadcreate"};

// Returns "" when the file cannot be opened. threadsPage relies on this for a thread that ends
// between the directory listing and the read.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string indexPage() {
  std::string out =
      "<html>\n<head><title>/debug/pprof/</title></head>\n<body>\n/debug/pprof/<br>\n<br>\n"
      "<ul>\n";
  // The links are relative and resolve under /debug/pprof/ because that path ends in a slash. Each
  // name here needs its own branch in diagnosticsRespond, or its link leads to 404.
  for (std::string_view name : {"cmdline", "threads", "memory", "build"}) {
    out += "<li><a href=\"";
    out += name;
    out += "\">";
    out += name;
    out += "</a></li>\n";
  }
  out += "</ul>\n</body>\n</html>\n";
  return out;
}

// Puts a NUL between arguments and none after the last, so {"a", "b"} gives three bytes and an
// empty list gives an empty body.
std::string cmdlinePage(const std::vector<std::string>& cmdline) {
  std::string out;
  for (size_t i = 0; i < cmdline.size(); ++i) {
    if (i > 0) out += '\0';
    out += cmdline[i];
  }
  return out;
}

std::string threadsPage() {
  std::string out = "id\tname\tstate\tcpu_seconds\n";
  long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) ticks = 100;
  DIR* dir = opendir("/proc/self/task");
  // Without /proc the page is still valid: just the header row.
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::string stat = readFile(std::string("/proc/self/task/") + e->d_name + "/stat");
    // A thread name may itself hold spaces and parentheses, so it runs from the first '(' to the
    // last ')': "12 (a) b) S" gives the name "a) b" and the state "S". Splitting on spaces would
    // shift every later field.
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::string name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    rest >> state;
    // After the state: fields 4 to 13, then utime and stime (fields 14 and 15).
    std::string skip;
    for (int i = 0; i < 10; ++i) rest >> skip;
    unsigned long long utime = 0, stime = 0;
    rest >> utime >> stime;
    char cpu[32];
    // Clock ticks become seconds: 250 ticks at 100 per second print as "2.50".
    std::snprintf(cpu, sizeof cpu, "%.2f", static_cast<double>(utime + stime) / ticks);
    out += std::string(e->d_name) + "\t" + name + "\t" + state + "\t" + cpu + "\n";
  }
  closedir(dir);
  return out;
}

std::string memoryPage() {
  std::string out;
  std::istringstream status(readFile("/proc/self/status"));
  for (std::string line; std::getline(status, line);) {
    // rfind with position 0 matches only at the start of the line, which makes it a prefix test.
    // The lines are passed on as the kernel words them, unit included.
    if (line.rfind("VmRSS:", 0) == 0 || line.rfind("VmHWM:", 0) == 0 ||
        line.rfind("VmSize:", 0) == 0) {
      out += line + "\n";
    }
  }
  // The struct keyword is needed because a function of the same name hides the type.
  struct mallinfo2 mi = mallinfo2();
  out += "malloc_arena:\t" + std::to_string(mi.arena) + " bytes\n";
  out += "malloc_in_use:\t" + std::to_string(mi.uordblks) + " bytes\n";
  out += "malloc_free:\t" + std::to_string(mi.fordblks) + " bytes\n";
  out += "malloc_mmapped:\t" + std::to_string(mi.hblkhd) + " bytes\n";
  return out;
}

std::string buildPage() {
  std::string out = "version\t";
  out += tavlen::version::kVersion;
  out += "\ncompiler\tg++ " __VERSION__ "\n";
#ifdef TAVLEN_BUILD_TYPE
  // The macro has to expand to a string literal, since it is joined to its neighbours at compile
  // time.
  out += "build_type\t" TAVLEN_BUILD_TYPE "\n";
#endif
  out += std::string("libcurl\t") + curl_version_info(CURLVERSION_NOW)->version + "\n";
  out += std::string("openssl\t") + OpenSSL_version(OPENSSL_VERSION) + "\n";
  // GLFW allows this call before glfwInit, so the page does not depend on the window having been
  // set up.
  out += std::string("glfw\t") + glfwGetVersionString() + "\n";
  return out;
}

DiagnosticsResponse text(int status, std::string body) {
  DiagnosticsResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

}  // namespace

DiagnosticsResponse diagnosticsRespond(std::string_view method, std::string_view target,
                                       std::string_view host, uint16_t port,
                                       const std::vector<std::string>& cmdline) {
  std::string portText = std::to_string(port);
  // The Host test comes before all others, so a request under a foreign name learns nothing about
  // methods or paths. The match is exact and includes the port: on port 6060 "localhost:6060"
  // passes, while "localhost", "localhost:6061" and an empty Host get 403.
  if (host != "localhost:" + portText && host != "127.0.0.1:" + portText) {
    return text(403, "403 forbidden: unexpected Host\n");
  }
  if (method != "GET" && method != "HEAD") return text(405, "405 method not allowed\n");
  // Without a '?' find returns npos and substr keeps the whole target; "/debug/pprof/?debug=1"
  // becomes "/debug/pprof/".
  std::string_view path = target.substr(0, target.find('?'));
  // The prefix includes its final slash, so "/debug/pprof" alone is a 404.
  if (path.rfind(kPrefix, 0) != 0) return text(404, "404 page not found\n");
  std::string_view name = path.substr(kPrefix.size());
  if (name.empty()) {
    DiagnosticsResponse r = text(200, indexPage());
    r.contentType = "text/html; charset=utf-8";
    return r;
  }
  if (name == "cmdline") return text(200, cmdlinePage(cmdline));
  if (name == "threads") return text(200, threadsPage());
  if (name == "memory") return text(200, memoryPage());
  if (name == "build") return text(200, buildPage());
  // A known profile name gets 501 with a pointer to the index, which tells it apart from a
  // mistyped name, answered with 404 below.
  for (std::string_view u : kUnavailable) {
    if (name == u) {
      return text(501, std::string(name) + " is not available in this program; see " +
                           std::string(kPrefix) + "\n");
    }
  }
  return text(404, "404 page not found\n");
}

namespace {

class Server final : public DiagnosticsServer {
 public:
  explicit Server(std::vector<std::string> cmdline)
      : cmdline_(std::move(cmdline)), acceptor_(ioc_) {}

  ~Server() override {
    // The acceptor is closed on the thread that uses it, as asio objects must not be used from two
    // threads at once. Stopping the context abandons connections still open instead of waiting for
    // them. If Listen failed there is no thread, the posted handler never runs and the join is
    // skipped.
    asio::post(ioc_, [this] {
      beast::error_code ignored;
      acceptor_.close(ignored);
      ioc_.stop();
    });
    if (thread_.joinable()) thread_.join();
  }

  uint16_t Port() const override { return port_; }

  base::Status Listen(uint16_t port) {
    tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
    beast::error_code ec;
    acceptor_.open(ep.protocol(), ec);
    // Each step runs only while ec is clear, so the first failure is the one reported. Address
    // reuse lets a restart bind while old connections on the port linger in TIME_WAIT.
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(ep, ec);
    // Names the step in the error text; a failure to open the socket or set its option is reported
    // as "bind" too.
    const char* op = "bind";
    if (!ec) {
      op = "listen";
      acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
      return base::Fail("listen tcp 127.0.0.1:" + std::to_string(port) + ": " + op + ": " +
                        lowerFirst(ec.message()));
    }
    // With port 0 the system picks a free port, so the real number is read back from the socket.
    port_ = acceptor_.local_endpoint().port();
    // The first accept must be pending before the thread starts: run() returns at once when the
    // context has no work.
    accept();
    thread_ = std::thread([this] { ioc_.run(); });
    return base::Ok();
  }

 private:
  // System messages start with a capital: "Address already in use" becomes "address already in
  // use". Only ASCII letters are changed.
  static std::string lowerFirst(std::string s) {
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
    return s;
  }

  void accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;  // closed
      serve(std::make_shared<beast::tcp_stream>(std::move(socket)));
      accept();
    });
  }

  // State of one request and its answer. The asynchronous read and write refer to it, so their
  // handlers share ownership until both are done.
  struct Exchange {
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    http::response<http::string_body> res;
  };

  void serve(std::shared_ptr<beast::tcp_stream> stream) {
    auto ex = std::make_shared<Exchange>();
    // Renewed for every request; reading it and writing its answer share these 30 seconds, so an
    // idle kept-alive connection is dropped as well.
    stream->expires_after(std::chrono::seconds(30));
    http::async_read(*stream, ex->buffer, ex->req,
                     [this, stream, ex](beast::error_code ec, size_t) {
                       // Covers the peer closing, a malformed request and the time-out; dropping
                       // the last reference to the stream closes the socket.
                       if (ec) return;
                       DiagnosticsResponse r = diagnosticsRespond(
                           std::string_view(ex->req.method_string()),
                           std::string_view(ex->req.target()),
                           std::string_view(ex->req[http::field::host]), port_, cmdline_);
                       // The version goes first because keep_alive below reads it to decide which
                       // Connection header is needed.
                       ex->res.version(ex->req.version());
                       ex->res.result(static_cast<unsigned>(r.status));
                       ex->res.set(http::field::content_type, r.contentType);
                       ex->res.set("X-Content-Type-Options", "nosniff");
                       if (r.status == 405) ex->res.set(http::field::allow, "GET, HEAD");
                       bool head = ex->req.method() == http::verb::head;
                       size_t length = r.body.size();
                       if (!head) ex->res.body() = std::move(r.body);
                       // HEAD announces the length of the body it leaves out.
                       ex->res.content_length(length);
                       ex->res.keep_alive(ex->req.keep_alive());
                       bool keep = ex->res.keep_alive();
                       http::async_write(*stream, ex->res,
                                         [this, stream, ex, keep](beast::error_code wec, size_t) {
                                           if (wec || !keep) {
                                             beast::error_code ignored;
                                             stream->socket().shutdown(tcp::socket::shutdown_send,
                                                                       ignored);
                                             return;
                                           }
                                           serve(stream);
                                         });
                     });
  }

  std::vector<std::string> cmdline_;
  // Declared before acceptor_, which is built on it and has to be destroyed first.
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace

base::Result<std::unique_ptr<DiagnosticsServer>> StartDiagnostics(
    uint16_t port, std::vector<std::string> cmdline) {
  auto server = std::make_unique<Server>(std::move(cmdline));
  // On failure the half-built server is destroyed here and only the error reaches the caller.
  if (auto st = server->Listen(port); !st) return base::Fail(st.error());
  return std::unique_ptr<DiagnosticsServer>(std::move(server));
}

}  // namespace tavlen::entry
