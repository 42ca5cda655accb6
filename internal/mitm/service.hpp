#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "internal/mitm/apps.hpp"
#include "internal/mitm/ca.hpp"
#include "internal/mitm/store.hpp"

namespace tavlen::mitm {

namespace engine {
class Engine;
class ClientConn;
struct Request;
struct Response;
}  // namespace engine

class CertSiteWriter;

// The pseudo-host a device opens to reach the proxy's own certificate page; answered by the
// proxy, never forwarded or recorded.
inline constexpr std::string_view CertSiteHost = "tavlen-proxy.invalid";

inline constexpr int64_t kDefaultMaxBodyBytes = 10485760;
inline constexpr std::string_view kDefaultListenAddr = "127.0.0.1:9090";

struct Config {
  std::string ListenAddr;
  int MaxFlows = 0;
  int64_t MaxMemoryBytes = 0;
  int64_t MaxBodyBytes = 0;
  std::vector<std::string> IgnoreHosts;
};

// Construction options for tests and benchmarks only; never settings.
struct ServiceOptions {
  // Extra trusted roots for upstream certificates.
  std::vector<std::string> ExtraRootsPEM;
  // Stands in for LANAddrs.
  std::function<std::vector<std::string>()> LANAddrs;
  // The engine's I/O threads; 0 keeps its default.
  int EngineThreads = 0;
};

class CaptureAddon;
class ServerAddon;
class CARef;
class WorkPool;

// Queued application look-ups beyond this leave their flows unnamed.
inline constexpr size_t kLookupQueue = 1024;

// The capture proxy as the rest of the program sees it: the flow store, the certificate
// authority, and the engine it starts and stops. The UI thread calls every operation; the
// engine's threads call the add-ons. mu_ guards every field below it but paused_.
class Service {
 public:
  static std::unique_ptr<Service> NewService(std::string ca_dir, ServiceOptions options = {});
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Also becomes the store's change callback.
  void SetWake(std::function<void()> wake);
  mitm::Store& Store() { return store_; }
  const std::string& CADir() const { return caDir_; }
  // The held CA, else the pair on disk loaded and held; "no CA generated" when a file is missing.
  base::Result<std::shared_ptr<mitm::CA>> CA();
  base::Result<std::shared_ptr<mitm::CA>> EnsureCA();
  base::Result<std::shared_ptr<mitm::CA>> RegenerateCA();
  base::Status DeleteCA();
  bool Running();
  std::string Addr();
  std::vector<std::string> ClientAddrs();
  // This computer's LAN addresses (LANAddrs, or the test option standing in for it).
  std::vector<std::string> NetworkAddrs() const;
  std::optional<base::Error> LastError();
  void SetPaused(bool paused);
  bool Paused() const { return paused_.load(); }
  void SetIgnoreHosts(std::vector<std::string> patterns);
  base::Status Start(Config cfg);
  base::Status Stop();
  // The certificate page and its downloads (certsite.cpp); any thread.
  void ServeCertSite(CertSiteWriter& w, const engine::Request& req);

 private:
  friend class CaptureAddon;
  friend class ServerAddon;
  friend class CARef;
  Service(std::string ca_dir, ServiceOptions options);
  void notify();
  bool ignored(const std::string& host);
  int64_t bodyLimit();
  // ServeCertSite recorded into the answer the engine sends.
  engine::Response certSiteResponse(const engine::Request& req);

  const std::string caDir_;
  const ServiceOptions options_;
  mitm::Store store_;
  AppResolver apps_;
  std::unique_ptr<WorkPool> finish_;
  std::unique_ptr<WorkPool> lookups_;
  std::shared_ptr<CaptureAddon> capture_;
  std::shared_ptr<ServerAddon> server_;

  std::mutex mu_;
  std::shared_ptr<mitm::CA> ca_;
  std::shared_ptr<engine::Engine> p_;
  std::string addr_;
  Config cfg_;
  bool running_ = false;
  std::optional<base::Error> lastErr_;
  std::function<void()> wake_;
  std::set<engine::ClientConn*> conns_;
  std::thread serveThread_;

  std::atomic<bool> paused_{false};
  // cfg_.MaxBodyBytes, read by every exchange without the lock.
  std::atomic<int64_t> bodyLimit_{0};
  // cfg_.IgnoreHosts is not empty.
  std::atomic<bool> ignoreAny_{false};
};

// Whether the host matches any pattern: "*.d" for subdomains of d, a plain name for the name
// and its subdomains, else a glob over the whole host ("*", "?", "[...]"); malformed globs match
// nothing.
bool MatchHost(const std::vector<std::string>& patterns, std::string_view host);
// The address-in-use error as "port %s is already in use; pick another port in proxy
// settings"; any other error unchanged.
base::Error portError(std::string_view addr, const base::Error& err);
// "host:port" or "[v6]:port" into its parts (the port may be empty); false for anything else.
bool splitHostPort(std::string_view host_port, std::string* host, std::string* port);
// The host of "host:port" (or a bare host) without brackets, lower-cased.
std::string hostOnly(std::string_view host_port);
// A Content-Length of plain decimal digits; anything else gives 0.
int64_t contentLength(const base::Header* header);

}  // namespace tavlen::mitm
