#include "tests/support/upstream/upstream.hpp"

#include <openssl/ssl.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <algorithm>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "base/encoding.hpp"

namespace tavlen::testsupport {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

// Reads the rest of a message's body in pieces without keeping it; returns its length.
template <class Stream, class Parser>
uint64_t DrainBody(Stream& s, beast::flat_buffer& buf, Parser& p) {
  std::vector<char> tmp(256 * 1024);
  uint64_t total = 0;
  while (!p.is_done()) {
    p.get().body().data = tmp.data();
    p.get().body().size = tmp.size();
    boost::system::error_code ec;
    http::read(s, buf, p, ec);
    if (ec && ec != http::error::need_buffer) throw boost::system::system_error(ec);
    total += tmp.size() - p.get().body().size;
  }
  return total;
}

std::string Param(const std::string& target, const std::string& name) {
  auto q = target.find('?');
  if (q == std::string::npos) return "";
  std::string query = target.substr(q + 1);
  size_t pos = 0;
  while (pos <= query.size()) {
    size_t amp = query.find('&', pos);
    std::string part = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return "";
}

class Server : public Upstream {
 public:
  explicit Server(std::optional<TLS> tls) : acceptor_(ioc_) {
    if (tls) {
      ctx_ = std::make_unique<ssl::context>(ssl::context::tls_server);
      auto* native = ctx_->native_handle();
      const auto* p = reinterpret_cast<const unsigned char*>(tls->chainDER[0].data());
      SSL_CTX_use_certificate_ASN1(native, static_cast<int>(tls->chainDER[0].size()), p);
      for (size_t i = 1; i < tls->chainDER.size(); ++i) {
        p = reinterpret_cast<const unsigned char*>(tls->chainDER[i].data());
        SSL_CTX_add_extra_chain_cert(
            native, d2i_X509(nullptr, &p, static_cast<long>(tls->chainDER[i].size())));
      }
      p = reinterpret_cast<const unsigned char*>(tls->keyDER.data());
      EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(tls->keyDER.size()));
      SSL_CTX_use_PrivateKey(native, key);
      EVP_PKEY_free(key);
    }
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(ep.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen(1024);
    port_ = acceptor_.local_endpoint().port();
    accepter_ = std::thread([this] { acceptLoop(); });
  }

  ~Server() override {
    stopping_ = true;
    boost::system::error_code ec;
    // Shutting the listening socket down wakes the blocked accept; it is closed once that
    // thread is gone.
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    accepter_.join();
    acceptor_.close(ec);
    {
      std::lock_guard lock(mu_);
      for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : threads_) t.join();
  }

  int Port() const override { return port_; }
  uint64_t Requests() const override { return requests_.load(); }
  uint64_t Connections() const override { return connections_.load(); }

 private:
  void acceptLoop() {
    while (!stopping_) {
      boost::system::error_code ec;
      tcp::socket sock(ioc_);
      acceptor_.accept(sock, ec);
      if (ec) {
        if (stopping_) return;
        continue;
      }
      connections_.fetch_add(1);
      std::lock_guard lock(mu_);
      int fd = sock.native_handle();
      fds_.insert(fd);
      threads_.emplace_back([this, s = std::move(sock), fd]() mutable {
        serveSocket(std::move(s));
        std::lock_guard lock(mu_);
        fds_.erase(fd);
      });
    }
  }

  void serveSocket(tcp::socket sock) {
    try {
      sock.set_option(tcp::no_delay(true));
      if (ctx_) {
        beast::ssl_stream<tcp::socket> s(std::move(sock), *ctx_);
        s.handshake(ssl::stream_base::server);
        serve(s);
      } else {
        serve(sock);
      }
    } catch (const std::exception&) {
      // The peer went away or the server stops.
    }
  }

  template <class Stream>
  void serve(Stream& s) {
    beast::flat_buffer buf;
    while (true) {
      http::request_parser<http::string_body> p;
      p.body_limit(boost::none);
      p.header_limit(4 << 20);
      http::read_header(s, buf, p);
      requests_.fetch_add(1);
      auto& req = p.get();
      std::string target(req.target());
      std::string path = target.substr(0, target.find('?'));

      if (beast::websocket::is_upgrade(req) && path == "/ws") {
        http::read(s, buf, p);
        beast::websocket::stream<Stream&> ws(s);
        ws.accept(p.release());
        beast::flat_buffer msg;
        while (true) {
          ws.read(msg);
          ws.text(ws.got_text());
          ws.write(msg.data());
          msg.consume(msg.size());
        }
      }
      if (path == "/continue" && beast::iequals(req[http::field::expect], "100-continue")) {
        http::response<http::empty_body> cont{http::status::continue_, 11};
        http::write(s, cont);
      }
      if (path == "/discard") {
        // Counts the body without keeping it.
        http::request_parser<http::buffer_body> bp(std::move(p));
        uint64_t total = DrainBody(s, buf, bp);
        http::response<http::string_body> counted{http::status::ok, 11};
        counted.body() = std::to_string(total);
        counted.prepare_payload();
        http::write(s, counted);
        continue;
      }
      http::read(s, buf, p);
      if (path == "/close-after-read") return;

      http::response<http::string_body> res{http::status::ok, req.version()};
      res.set(http::field::server, "TavlenUpstream");
      if (path == "/large" || req.method() == http::verb::head) {
        size_t n = std::stoull(Param(target, "bytes").empty() ? "0" : Param(target, "bytes"));
        if (req.method() == http::verb::head) n = 1234;
        bool chunked = Param(target, "chunked") == "1";
        http::response<http::empty_body> head{http::status::ok, 11};
        head.set(http::field::content_type, "application/octet-stream");
        if (chunked) {
          head.chunked(true);
        } else {
          head.content_length(n);
        }
        http::response_serializer<http::empty_body> sr(head);
        http::write_header(s, sr);
        if (req.method() == http::verb::head) continue;
        std::string piece(64 * 1024, '\0');
        size_t sent = 0;
        while (sent < n) {
          size_t k = std::min(piece.size(), n - sent);
          for (size_t i = 0; i < k; ++i) piece[i] = static_cast<char>('a' + (sent + i) % 26);
          if (chunked) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", k);
            asio::write(s, asio::buffer(std::string(size)));
          }
          asio::write(s, asio::buffer(piece.data(), k));
          if (chunked) asio::write(s, asio::buffer(std::string("\r\n")));
          sent += k;
        }
        if (chunked) asio::write(s, asio::buffer(std::string("0\r\n\r\n")));
        if (!req.keep_alive()) return;
        continue;
      }
      if (path == "/half") {
        size_t n = std::stoull(Param(target, "bytes"));
        std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(n) + "\r\n\r\n";
        asio::write(s, asio::buffer(head));
        asio::write(s, asio::buffer(std::string(n / 2, 'h')));
        return;
      }
      if (path == "/close-delimited") {
        std::string text = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end";
        asio::write(s, asio::buffer(text));
        return;
      }
      if (path == "/chunked" || path == "/sse") {
        bool sse = path == "/sse";
        std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n";
        head += sse ? "Content-Type: text/event-stream\r\n" : "Trailer: X-Trailer\r\n";
        head += "\r\n";
        asio::write(s, asio::buffer(head));
        auto chunk = [&](const std::string& d) {
          char size[32];
          std::snprintf(size, sizeof size, "%zx\r\n", d.size());
          asio::write(s, asio::buffer(std::string(size) + d + "\r\n"));
        };
        if (sse) {
          int n = std::stoi(Param(target, "n").empty() ? "3" : Param(target, "n"));
          int ms = std::stoi(Param(target, "ms").empty() ? "100" : Param(target, "ms"));
          for (int i = 0; i < n; ++i) {
            if (i) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            chunk("data: event " + std::to_string(i) + "\n\n");
          }
          asio::write(s, asio::buffer(std::string("0\r\n\r\n")));
        } else {
          chunk("hello ");
          chunk("world");
          asio::write(s, asio::buffer(std::string("0\r\nX-Trailer: yes\r\n\r\n")));
        }
        if (!req.keep_alive()) return;
        continue;
      }
      if (path.rfind("/status/", 0) == 0) {
        res.result(static_cast<unsigned>(std::stoi(path.substr(8))));
        res.prepare_payload();
        http::write(s, res);
        if (!req.keep_alive()) return;
        continue;
      }
      if (path == "/echo-json") {
        // The shape tests/support/echo.hpp reads.
        nlohmann::json j;
        j["method"] = std::string(req.method_string());
        j["target"] = target;
        j["headers"] = nlohmann::json::array();
        for (const auto& f : req) {
          j["headers"].push_back({std::string(f.name_string()), std::string(f.value())});
        }
        j["body"] = base::Base64Encode(req.body());
        j["chunked"] = req.chunked();
        res.set(http::field::content_type, "application/json");
        res.body() = j.dump();
        res.prepare_payload();
        http::write(s, res);
        if (!req.keep_alive()) return;
        continue;
      }
      // /echo and anything else
      std::string names;
      for (const auto& f : req) {
        if (!names.empty()) names += ",";
        names += std::string(f.name_string());
      }
      res.set("X-Method", std::string(req.method_string()));
      res.set("X-Target", target);
      res.set("X-Header-Names", names);
      res.set(http::field::content_type, "application/octet-stream");
      if (std::string enc = Param(target, "encoding"); !enc.empty()) {
        res.set(http::field::content_encoding, enc);
      }
      res.body() = std::move(req.body());
      res.prepare_payload();
      http::write(s, res);
      if (!req.keep_alive()) return;
    }
  }

  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::unique_ptr<ssl::context> ctx_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> requests_{0};
  std::atomic<uint64_t> connections_{0};
  std::thread accepter_;
  std::mutex mu_;  // guards threads_ and fds_
  std::vector<std::thread> threads_;
  std::set<int> fds_;
};

}  // namespace

std::unique_ptr<Upstream> Upstream::Start(std::optional<TLS> tls) {
  return std::make_unique<Server>(std::move(tls));
}

long StatusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return 0;
}

BothWays TransferBothWays(int proxyPort, int upstreamPort, uint64_t bytes) {
  BothWays out;
  std::string url = "http://127.0.0.1:" + std::to_string(upstreamPort);
  try {
    asio::io_context ioc;
    tcp::socket s(ioc);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                            static_cast<unsigned short>(proxyPort)));
    beast::flat_buffer buf;
    asio::write(s, asio::buffer("GET " + url + "/large?bytes=" + std::to_string(bytes) +
                                " HTTP/1.1\r\nHost: x\r\n\r\n"));
    http::response_parser<http::buffer_body> down;
    down.body_limit(boost::none);
    http::read_header(s, buf, down);
    out.downloaded = DrainBody(s, buf, down);

    asio::write(s, asio::buffer("POST " + url + "/discard HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                std::to_string(bytes) + "\r\n\r\n"));
    std::string piece(256 * 1024, 'u');
    for (uint64_t sent = 0; sent < bytes; sent += piece.size()) {
      asio::write(s, asio::buffer(piece.data(), std::min<uint64_t>(piece.size(), bytes - sent)));
    }
    http::response_parser<http::string_body> up;
    http::read(s, buf, up);
    out.uploadAnswer = up.get().body();
  } catch (const boost::system::system_error& e) {
    out.error = e.code().message();
  }
  return out;
}

}  // namespace tavlen::testsupport
