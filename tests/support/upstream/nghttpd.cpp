#include "tests/support/upstream/nghttpd.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/file.hpp"
#include "base/process.hpp"
#include "tests/support/held_port.hpp"

namespace tavlen::testsupport {

namespace {

bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

std::string ToPEM(const Upstream::TLS& tls, bool key) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (key) {
    const auto* p = reinterpret_cast<const unsigned char*>(tls.keyDER.data());
    EVP_PKEY* k = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(tls.keyDER.size()));
    if (k) PEM_write_bio_PrivateKey(bio, k, nullptr, nullptr, 0, nullptr, nullptr);
    EVP_PKEY_free(k);
  } else {
    for (const auto& der : tls.chainDER) {
      const auto* p = reinterpret_cast<const unsigned char*>(der.data());
      X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
      if (x) PEM_write_bio_X509(bio, x);
      X509_free(x);
    }
  }
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

class Server : public Nghttpd {
 public:
  Server(base::Child child, HeldPort port) : child_(std::move(child)), port_(std::move(port)) {}
  int Port() const override { return port_.Number(); }
  int LogFd() const override { return child_.StdoutFd(); }

 private:
  base::Child child_;
  HeldPort port_;
};

// Starts the server on the held port and waits until it accepts there. A loaded machine may be
// slow to start it: the limit only guards against a hang.
base::Result<std::unique_ptr<Nghttpd>> Listening(const base::Command& cmd, HeldPort port,
                                                 bool log) {
  auto child = base::Child::Start(cmd, {.stdout_pipe = log});
  if (!child) return base::Fail(child.error());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!child->TryWait() && std::chrono::steady_clock::now() < end) {
    if (Accepts(port.Number())) {
      return std::unique_ptr<Nghttpd>(new Server(std::move(*child), std::move(port)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return base::Fail("nghttpd did not start listening");
}

}  // namespace

base::Result<std::unique_ptr<Nghttpd>> Nghttpd::Start(const Upstream::TLS& tls,
                                                      const std::string& docroot,
                                                      const std::string& dir, int workers) {
  std::string key = base::JoinPath(dir, "nghttpd-key.pem");
  std::string cert = base::JoinPath(dir, "nghttpd-cert.pem");
  if (auto s = base::WriteFileAtomic(key, ToPEM(tls, true)); !s) return base::Fail(s.error());
  if (auto s = base::WriteFileAtomic(cert, ToPEM(tls, false)); !s) return base::Fail(s.error());
  // Held from before the start: nghttpd alone may listen there, so a connection that is taken
  // is nghttpd's.
  HeldPort port;
  // The number is read before the port is handed on.
  base::Command cmd("nghttpd", {"-a", "127.0.0.1", "--echo-upload", "--trailer", "grpc-status: 0",
                                "-n", std::to_string(workers), "-d", docroot,
                                std::to_string(port.Number()), key, cert});
  return Listening(cmd, std::move(port), false);
}

base::Result<std::unique_ptr<Nghttpd>> Nghttpd::StartPlainLogged(const std::string& docroot) {
  HeldPort port;
  base::Command cmd("nghttpd", {"-a", "127.0.0.1", "--no-tls", "-v", "--echo-upload", "-d", docroot,
                                std::to_string(port.Number())});
  return Listening(cmd, std::move(port), true);
}

}  // namespace tavlen::testsupport
