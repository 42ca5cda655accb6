#include "internal/mitm/service.hpp"

#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <future>
#include <unordered_map>

#include "base/file.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"
#include "internal/mitm/engine/engine.hpp"
#include "internal/mitm/sysproxy.hpp"

namespace tavlen::mitm {

// A few threads that run jobs off the engine's I/O threads: decoding up to the body limit and
// reading /proc must never hold one of them. A bounded pool refuses jobs once its queue is full;
// closing either runs what is queued or drops it. The threads start with the first job: a
// proxy that never runs costs none.
class WorkPool {
 public:
  WorkPool(int threads, size_t capacity, bool drain)
      : size_(threads), capacity_(capacity), drain_(drain) {}
  ~WorkPool() {
    std::vector<std::jthread> threads;
    {
      std::lock_guard lock(mu_);
      closing_ = true;
      if (!drain_) jobs_.clear();
      threads.swap(threads_);
    }
    cv_.notify_all();
    threads.clear();  // joins once the queue is empty
  }
  // False when the queue is full.
  bool Post(std::function<void()> job) {
    {
      std::lock_guard lock(mu_);
      if (closing_ || (capacity_ && jobs_.size() >= capacity_)) return false;
      jobs_.push_back(std::move(job));
      while (threads_.size() < static_cast<size_t>(size_)) {
        threads_.emplace_back([this] { run(); });
      }
    }
    cv_.notify_one();
    return true;
  }

 private:
  void run() {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  const int size_;
  const size_t capacity_;  // 0: unbounded
  const bool drain_;
  std::mutex mu_;  // guards jobs_, closing_ and threads_
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool closing_ = false;
  std::vector<std::jthread> threads_;
};

namespace {

std::string_view Trimmed(std::string_view s) { return base::TrimSpace(s); }

// One glob over the whole text: "*" any run without "/", "?" one such character, "[...]" a
// class with "^" and ranges. A malformed pattern matches nothing.
bool Glob(std::string_view pat, std::string_view s, bool* bad) {
  size_t p = 0, i = 0;
  size_t star_p = std::string_view::npos, star_i = 0;
  while (i < s.size() || p < pat.size()) {
    if (p < pat.size()) {
      char c = pat[p];
      if (c == '*') {
        star_p = p++;
        star_i = i;
        continue;
      }
      if (i < s.size() && s[i] != '/') {
        if (c == '?') {
          ++p;
          ++i;
          continue;
        }
        if (c == '[') {
          size_t q = p + 1;
          bool negate = q < pat.size() && pat[q] == '^';
          if (negate) ++q;
          bool matched = false;
          bool first = true;
          while (q < pat.size() && (pat[q] != ']' || first)) {
            char lo = pat[q];
            char hi = lo;
            if (q + 2 < pat.size() && pat[q + 1] == '-' && pat[q + 2] != ']') {
              hi = pat[q + 2];
              q += 2;
            }
            if (lo <= s[i] && s[i] <= hi) matched = true;
            ++q;
            first = false;
          }
          if (q >= pat.size()) {
            *bad = true;
            return false;
          }
          if (matched != negate) {
            p = q + 1;
            ++i;
            continue;
          }
        } else if (c == s[i]) {
          ++p;
          ++i;
          continue;
        }
      }
    }
    // Backtrack: let the last "*" take one more character (never a "/").
    if (star_p != std::string_view::npos && star_i < s.size() && s[star_i] != '/') {
      p = star_p + 1;
      i = ++star_i;
      continue;
    }
    return false;
  }
  return true;
}

// A malformed class anywhere makes the whole pattern match nothing, whatever the host.
bool WellFormed(std::string_view pat) {
  for (size_t p = 0; p < pat.size(); ++p) {
    if (pat[p] != '[') continue;
    size_t q = p + 1;
    if (q < pat.size() && pat[q] == '^') ++q;
    if (q < pat.size() && pat[q] == ']') ++q;
    while (q < pat.size() && pat[q] != ']') ++q;
    if (q >= pat.size()) return false;
    p = q;
  }
  return true;
}

}  // namespace

bool MatchHost(const std::vector<std::string>& patterns, std::string_view host) {
  std::string h = base::ToLowerASCII(host);
  for (const auto& raw : patterns) {
    std::string pat = base::ToLowerASCII(Trimmed(raw));
    if (pat.empty()) continue;
    bool special_rest = pat.size() > 2 && pat.find_first_of("*?[", 2) != std::string::npos;
    if (pat.rfind("*.", 0) == 0 && !special_rest) {
      std::string suffix = pat.substr(1);
      if (h.size() > suffix.size() &&
          h.compare(h.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return true;
      }
      continue;
    }
    if (pat.find_first_of("*?[") == std::string::npos) {
      if (h == pat) return true;
      std::string suffix = "." + pat;
      if (h.size() > suffix.size() &&
          h.compare(h.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return true;
      }
      continue;
    }
    if (!WellFormed(pat)) continue;
    bool bad = false;
    if (Glob(pat, h, &bad) && !bad) return true;
  }
  return false;
}

base::Error portError(std::string_view addr, const base::Error& err) {
  if (engine::ErrnoOf(err) != EADDRINUSE) return err;
  std::string port(addr);
  size_t colon = addr.rfind(':');
  if (colon != std::string_view::npos) port = std::string(addr.substr(colon + 1));
  return base::Error("port " + port + " is already in use; pick another port in proxy settings");
}

bool splitHostPort(std::string_view hp, std::string* host, std::string* port) {
  if (!hp.empty() && hp.front() == '[') {
    size_t close = hp.find(']');
    if (close == std::string_view::npos || close + 1 >= hp.size() || hp[close + 1] != ':') {
      return false;
    }
    std::string_view h = hp.substr(1, close - 1), p = hp.substr(close + 2);
    if (p.find_first_of("[]:") != std::string_view::npos) return false;
    *host = std::string(h);
    *port = std::string(p);
    return true;
  }
  size_t colon = hp.rfind(':');
  if (colon == std::string_view::npos || hp.find(':') != colon) return false;
  if (hp.find_first_of("[]") != std::string_view::npos) return false;
  *host = std::string(hp.substr(0, colon));
  *port = std::string(hp.substr(colon + 1));
  return true;
}

std::string hostOnly(std::string_view hp) {
  std::string host, port;
  if (splitHostPort(hp, &host, &port)) return base::ToLowerASCII(host);
  return base::ToLowerASCII(base::Trim(hp, "[]"));
}

int64_t contentLength(const base::Header* header) {
  if (!header) return 0;
  std::string v = header->Get("Content-Length");
  if (v.empty() || v.size() > 18) return 0;
  int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// What the engine holds as its certificate source: always the service's current CA, so a
// regenerated root takes effect at the next handshake.
class CARef : public engine::CertSource {
 public:
  explicit CARef(Service* s) : s_(s) {}
  base::Result<std::string> GetRootCA() override {
    auto ca = s_->CA();
    if (!ca) return base::Fail(ca.error());
    return (*ca)->CertDER();
  }
  base::Result<std::shared_ptr<const TLSCertificate>> GetCert(const std::string& host) override {
    auto ca = s_->CA();
    if (!ca) return base::Fail(ca.error());
    return (*ca)->GetCert(host);
  }

 private:
  Service* s_;
};

namespace {

std::string clientAddr(const engine::Flow& f) {
  return f.Conn.Client ? f.Conn.Client->RemoteAddr() : "";
}

// The request body decoded and cut to the limit, and whether either happened.
struct BodyCopy {
  std::string body;
  bool decoded = false;
  bool cut = false;
};
bool Encoded(const std::string& coding) {
  std::string c = base::ToLowerASCII(base::TrimSpace(coding));
  return !c.empty() && c != "identity";
}
// Takes the raw body: a body that needs no decoding and fits is kept without a copy.
BodyCopy DecodeCut(std::string raw, const std::string& coding, int64_t limit) {
  BodyCopy out;
  size_t max = limit > 0 ? static_cast<size_t>(limit) : SIZE_MAX;
  if (Encoded(coding)) {
    auto d = engine::DecodeBody(raw, coding, max);
    if (d) {
      out.body = std::move(d->Body);
      out.decoded = true;
      out.cut = d->Cut;
      return out;
    }
  }
  out.cut = raw.size() > max;
  if (out.cut) raw.resize(max);
  out.body = std::move(raw);
  return out;
}

}  // namespace

class CaptureAddon : public engine::Addon {
 public:
  explicit CaptureAddon(Service* s) : svc_(s) {}

  void Requestheaders(engine::Flow& f) override {
    Flow rec;
    rec.Start = f.Start;
    rec.Method = f.Req.Method;
    rec.Proto = f.Req.Proto;
    rec.ClientAddr = clientAddr(f);
    rec.ReqHeader = std::make_shared<const base::Header>(f.Req.Header);
    if (f.Req.Method == "CONNECT") {
      if (f.Conn.Intercept) return;  // each request inside becomes a flow of its own
      std::string host = hostOnly(f.Req.URL);
      rec.URL = f.Req.URL;
      rec.Scheme = "https";
      rec.Host = host;
      size_t colon = f.Req.URL.rfind(':');
      rec.Port = colon != std::string::npos && f.Req.URL.find(']', colon) == std::string::npos
                     ? f.Req.URL.substr(colon + 1)
                     : "443";
      rec.Kind = std::string(KindTunnel);
      rec.Tunnel = true;
      track(f, std::move(rec), host);
      return;
    }
    auto u = base::ParseUrl(f.Req.URL);
    std::string host = u ? hostOnly(u->host) : "";
    if (host == CertSiteHost) {
      f.SetResponse(svc_->certSiteResponse(f.Req));
      return;
    }
    std::string scheme = u ? u->scheme : "";
    if (base::EqualFoldASCII(f.Req.Header.Get("Upgrade"), "websocket")) {
      scheme = scheme == "https" ? "wss" : "ws";
      rec.Kind = std::string(KindWebSocket);
    }
    rec.URL = f.Req.URL;
    rec.Scheme = scheme;
    rec.Host = host;
    rec.Port = u && !u->Port().empty() ? u->Port() : (u && u->scheme == "https" ? "443" : "80");
    rec.Path = u ? u->RequestURI() : "";
    track(f, std::move(rec), host);
  }

  void Request(engine::Flow& f) override {
    std::optional<uint64_t> id;
    if (f.Tag) id = f.Tag;
    if (!id || !f.Req.Body) return;
    // A copy: the finishing takes the engine's body again at the end.
    BodyCopy b = DecodeCut(*f.Req.Body, f.Req.Header.Get("Content-Encoding"), svc_->bodyLimit());
    svc_->store_.Update(*id, [&](Flow& rec) {
      rec.ReqBody = SharedBytes(std::move(b.body));
      rec.ReqDecoded = b.decoded;
      rec.ReqCut = b.cut;
    });
  }

  void RequestError(engine::Flow& f, const std::string& m) override { remember(f, m); }
  void HTTPConnectError(engine::Flow& f, const std::string& m) override { remember(f, m); }

  void Done(engine::Flow& f) override {
    std::optional<uint64_t> id;
    std::optional<std::string> err;
    if (!f.Tag) return;
    id = f.Tag;
    // Errors are rare: most flows end without taking the lock.
    if (errCount_.load() > 0) {
      std::lock_guard lock(mu_);
      if (auto e = errs_.find(f.ID); e != errs_.end()) {
        err = std::move(e->second);
        errs_.erase(e);
        errCount_.fetch_sub(1);
      }
    }
    // The engine's flow ends with this call, and no later add-on reads its messages: they are
    // taken, not copied.
    Ended ended;
    ended.id = *id;
    ended.err = std::move(err);
    ended.req = std::move(f.Req);
    if (f.Resp) ended.resp = std::move(*f.Resp);
    ended.reqStreamed = f.ReqStreamed;
    ended.respStreamed = f.RespStreamed;
    // Decoding may take long and runs off the engine's threads; anything else is finished here,
    // without waking another thread.
    bool decode = (ended.req.Body && Encoded(ended.req.Header.Get("Content-Encoding"))) ||
                  (ended.resp && ended.resp->Body &&
                   Encoded(ended.resp->Header.Get("Content-Encoding")));
    if (!decode) {
      finish(ended);
      return;
    }
    auto later = std::make_shared<Ended>(std::move(ended));
    (void)svc_->finish_->Post([this, later] { finish(*later); });
  }

 private:
  void remember(engine::Flow& f, const std::string& m) {
    if (!f.Tag) return;
    std::lock_guard lock(mu_);
    auto [it, added] = errs_.insert_or_assign(f.ID, m);
    if (added) errCount_.fetch_add(1);
  }

  void track(engine::Flow& f, Flow rec, const std::string& host) {
    if (svc_->Paused()) return;
    if (!rec.Tunnel && svc_->ignored(host)) return;
    // A cached name goes in with the record; anything else is looked up off this thread.
    std::string ua = f.Req.Header.Get("User-Agent");
    std::optional<std::string> app;
    if (rec.ClientAddr.empty()) {
      app = uaProduct(ua);
    } else {
      app = svc_->apps_.cached(rec.ClientAddr);
    }
    if (app) rec.App = *app;
    std::string client = rec.ClientAddr;
    std::string proxy_end = f.Conn.Client ? f.Conn.Client->LocalAddr() : "";
    uint64_t id = svc_->store_.Add(std::move(rec));
    f.Tag = id;
    if (app) return;
    // One look-up per client address at a time: the flows that come while it runs (the next
    // requests of a kept connection) take its answer.
    {
      std::lock_guard lock(mu_);
      auto [it, first] = naming_.try_emplace(client);
      if (it->second.size() < kLookupQueue) it->second.push_back(id);
      if (!first) return;
    }
    // A full queue leaves the flows unnamed rather than delaying traffic.
    bool posted = svc_->lookups_->Post([this, client, ua = std::move(ua), proxy_end] {
      std::string name = svc_->apps_.lookup(client, ua, proxy_end);
      std::vector<uint64_t> named = takeNaming(client);
      if (name.empty()) return;
      for (uint64_t n : named) svc_->store_.Update(n, [&](Flow& f) { f.App = name; });
    });
    if (!posted) (void)takeNaming(client);
  }

  std::vector<uint64_t> takeNaming(const std::string& client) {
    std::lock_guard lock(mu_);
    auto it = naming_.find(client);
    if (it == naming_.end()) return {};
    std::vector<uint64_t> out = std::move(it->second);
    naming_.erase(it);
    return out;
  }

  // What the engine's flow held at its end.
  struct Ended {
    uint64_t id = 0;
    std::optional<std::string> err;
    engine::Request req;
    std::optional<engine::Response> resp;
    bool reqStreamed = false, respStreamed = false;
  };

  void finish(Ended& e) {
    const std::optional<std::string>& err = e.err;
    const engine::Response* resp = e.resp ? &*e.resp : nullptr;
    int64_t limit = svc_->bodyLimit();
    std::optional<BodyCopy> req_body;
    if (e.req.Body) {
      req_body = DecodeCut(std::move(*e.req.Body), e.req.Header.Get("Content-Encoding"), limit);
    }
    std::optional<BodyCopy> resp_body;
    int64_t resp_size = 0;
    if (e.resp && e.resp->Body) {
      resp_size = static_cast<int64_t>(e.resp->Body->size());
      resp_body =
          DecodeCut(std::move(*e.resp->Body), e.resp->Header.Get("Content-Encoding"), limit);
    }
    SharedHeader resp_header;
    if (resp) resp_header = std::make_shared<const base::Header>(std::move(e.resp->Header));
    base::Time end = base::Now();
    svc_->store_.Update(e.id, [&](Flow& f) {
      f.End = end;
      f.State = err ? StateError : StateDone;
      if (err) f.Error = *err;
      if (req_body) {
        f.ReqBody = SharedBytes(std::move(req_body->body));
        f.ReqDecoded = req_body->decoded;
        f.ReqCut = req_body->cut;
      } else if (e.reqStreamed) {
        f.ReqStreamed = true;
      }
      std::string path = f.Path.substr(0, f.Path.find_first_of("?#"));
      if (resp) {
        f.Status = resp->Status;
        f.RespHeader = resp_header;
        if (resp_body) {
          f.RespSize = resp_size;
          f.RespBody = SharedBytes(std::move(resp_body->body));
        } else if (e.respStreamed) {
          f.RespStreamed = true;
          f.RespSize = contentLength(f.RespHeader.get());
        }
        if (f.Kind.empty()) f.Kind = Classify(resp_header->Get("Content-Type"), path);
      } else if (f.Kind.empty()) {
        f.Kind = Classify("", path);
      }
      if (f.Kind == KindWebSocket && f.Status == 0 && !err) f.Status = 101;
    });
  }

  Service* svc_;
  std::mutex mu_;  // guards errs_ and naming_
  // The error of each tracked engine flow that has one, until its Done.
  std::unordered_map<uint64_t, std::string> errs_;
  std::atomic<size_t> errCount_{0};  // errs_.size(), read without the lock
  // The flows waiting for the look-up under way for their client address.
  std::unordered_map<std::string, std::vector<uint64_t>> naming_;
};

class ServerAddon : public engine::Addon {
 public:
  explicit ServerAddon(Service* s) : svc_(s) {}
  void ClientConnected(engine::ClientConn& c) override {
    std::lock_guard lock(svc_->mu_);
    svc_->conns_.insert(&c);
  }
  void ClientDisconnected(engine::ClientConn& c) override {
    std::lock_guard lock(svc_->mu_);
    svc_->conns_.erase(&c);
  }
  std::optional<engine::Response> AccessProxyServer(const engine::Request& req,
                                                    engine::ClientConn&) override {
    return svc_->certSiteResponse(req);
  }

 private:
  Service* svc_;
};

Service::Service(std::string ca_dir, ServiceOptions options)
    : caDir_(std::move(ca_dir)),
      options_(std::move(options)),
      finish_(std::make_unique<WorkPool>(2, 0, true)),
      lookups_(std::make_unique<WorkPool>(2, kLookupQueue, false)),
      capture_(std::make_shared<CaptureAddon>(this)),
      server_(std::make_shared<ServerAddon>(this)) {}

std::unique_ptr<Service> Service::NewService(std::string ca_dir, ServiceOptions options) {
  return std::unique_ptr<Service>(new Service(std::move(ca_dir), std::move(options)));
}

Service::~Service() {
  (void)Stop();
  finish_.reset();  // the last finishing updates land before the store goes
  lookups_.reset();
}

void Service::SetWake(std::function<void()> wake) {
  {
    std::lock_guard lock(mu_);
    wake_ = wake;
  }
  // One wake per frame: the page reads the store's version each frame it draws.
  store_.SetOnChange(std::move(wake), true);
}

void Service::notify() {
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    wake = wake_;
  }
  if (wake) wake();
}

base::Result<std::shared_ptr<mitm::CA>> Service::CA() {
  std::lock_guard lock(mu_);
  if (ca_) return ca_;
  if (!CAExists(caDir_)) return base::Fail("no CA generated");
  auto loaded = LoadCA(caDir_);
  if (!loaded) return base::Fail(loaded.error());
  ca_ = std::move(*loaded);
  return ca_;
}

base::Result<std::shared_ptr<mitm::CA>> Service::EnsureCA() {
  std::lock_guard lock(mu_);
  if (ca_) return ca_;
  auto made = LoadOrCreateCA(caDir_);
  if (!made) return base::Fail(made.error());
  ca_ = std::move(*made);
  return ca_;
}

base::Result<std::shared_ptr<mitm::CA>> Service::RegenerateCA() {
  auto made = CreateCA(caDir_);
  if (!made) return base::Fail(made.error());
  std::shared_ptr<mitm::CA> ca = std::move(*made);
  {
    std::lock_guard lock(mu_);
    ca_ = ca;
  }
  notify();
  return ca;
}

base::Status Service::DeleteCA() {
  std::lock_guard lock(mu_);
  if (running_) return base::Fail("stop the proxy first");
  ca_.reset();
  return RemoveCA(caDir_);
}

bool Service::Running() {
  std::lock_guard lock(mu_);
  return running_;
}

std::string Service::Addr() {
  std::lock_guard lock(mu_);
  return running_ ? addr_ : "";
}

std::vector<std::string> Service::ClientAddrs() {
  std::string addr = Addr();
  if (addr.empty()) return {};
  size_t colon = addr.rfind(':');
  if (colon == std::string::npos) return {addr};
  std::string host = hostOnly(addr.substr(0, colon) + ":0");
  std::string port = addr.substr(colon + 1);
  if (host != "0.0.0.0" && host != "::") return {addr};
  std::vector<std::string> out;
  auto lan = NetworkAddrs();
  for (const auto& a : lan) {
    out.push_back(a.find(':') != std::string::npos ? "[" + a + "]:" + port : a + ":" + port);
  }
  out.push_back("127.0.0.1:" + port);
  return out;
}

std::vector<std::string> Service::NetworkAddrs() const {
  return options_.LANAddrs ? options_.LANAddrs() : LANAddrs();
}

std::optional<base::Error> Service::LastError() {
  std::lock_guard lock(mu_);
  return lastErr_;
}

void Service::SetPaused(bool paused) {
  paused_.store(paused);
  notify();
}

void Service::SetIgnoreHosts(std::vector<std::string> patterns) {
  std::lock_guard lock(mu_);
  cfg_.IgnoreHosts = std::move(patterns);
  ignoreAny_.store(!cfg_.IgnoreHosts.empty());
}

bool Service::ignored(const std::string& host) {
  if (host == CertSiteHost || !ignoreAny_.load()) return false;
  // Matched under the lock rather than on a copy of the list: this runs for every exchange.
  std::lock_guard lock(mu_);
  return MatchHost(cfg_.IgnoreHosts, host);
}

int64_t Service::bodyLimit() { return bodyLimit_.load(std::memory_order_relaxed); }

base::Status Service::Start(Config cfg) {
  if (cfg.ListenAddr.empty()) cfg.ListenAddr = std::string(kDefaultListenAddr);
  if (cfg.MaxBodyBytes <= 0) cfg.MaxBodyBytes = kDefaultMaxBodyBytes;
  auto ca = EnsureCA();
  if (!ca) return base::Fail(base::Wrap(ca.error(), "create CA"));
  {
    std::lock_guard lock(mu_);
    if (running_) return base::Fail("proxy already running");
  }
  if (serveThread_.joinable()) serveThread_.join();  // an engine that ended by itself

  engine::Options o;
  o.ListenAddr = cfg.ListenAddr;
  o.StreamLargeBodies = cfg.MaxBodyBytes;
  o.CertSource = std::make_shared<CARef>(this);
  o.Decider = [this](const engine::ClientConn&, const std::string& host_port) {
    std::string host = hostOnly(host_port);
    return host == CertSiteHost || !ignored(host);
  };
  o.VerifyUpstream = true;
  const char* debug = std::getenv("TAVLEN_PROXY_DEBUG");
  o.Debug = debug && *debug;
  o.ExtraRootsPEM = options_.ExtraRootsPEM;
  o.Threads = options_.EngineThreads;
  // The ignore list of this start decides the first exchanges.
  {
    std::lock_guard lock(mu_);
    cfg_.IgnoreHosts = cfg.IgnoreHosts;
    ignoreAny_.store(!cfg.IgnoreHosts.empty());
    cfg_.MaxBodyBytes = cfg.MaxBodyBytes;
    bodyLimit_.store(cfg.MaxBodyBytes);
  }
  // One bind: the engine binds and reports the address, so no other program can take the port
  // between a probe and the engine.
  auto made = engine::Engine::Create(o);
  if (!made) return base::Fail(portError(cfg.ListenAddr, made.error()));
  std::shared_ptr<engine::Engine> eng = std::move(*made);
  eng->AddAddon(capture_);
  eng->AddAddon(server_);
  store_.SetLimits(cfg.MaxFlows, cfg.MaxMemoryBytes);
  {
    std::lock_guard lock(mu_);
    p_ = eng;
    addr_ = eng->Addr();
    cfg_ = cfg;
    running_ = true;
    lastErr_.reset();
  }
  auto result = std::make_shared<std::promise<base::Status>>();
  auto served = result->get_future();
  serveThread_ = std::thread([this, eng, result] {
    base::Status st = eng->Serve();
    result->set_value(st);
    {
      std::lock_guard lock(mu_);
      if (p_ == eng) {
        running_ = false;
        p_.reset();
        if (!st && !st.error().Is(engine::ServerClosed)) lastErr_ = st.error();
      }
    }
    notify();
  });
  if (served.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready) {
    base::Status st = served.get();
    if (!st && !st.error().Is(engine::ServerClosed)) {
      return base::Fail(portError(addr_, st.error()));
    }
  }
  notify();
  return base::Ok();
}

base::Status Service::Stop() {
  std::shared_ptr<engine::Engine> eng;
  std::set<engine::ClientConn*> conns;
  {
    std::lock_guard lock(mu_);
    eng = std::move(p_);
    p_.reset();
    running_ = false;
    conns = std::move(conns_);
    conns_.clear();
  }
  if (!eng) {
    if (serveThread_.joinable()) serveThread_.join();
    return base::Ok();
  }
  base::Status result = eng->Shutdown(std::chrono::seconds(1));
  if (!result) {
    eng->Close();
    result = base::Ok();
  }
  // The engine closed every client connection, keep-alive and tunnel ones included, and has
  // called every Done.
  if (serveThread_.joinable()) serveThread_.join();
  notify();
  return result;
}

}  // namespace tavlen::mitm
