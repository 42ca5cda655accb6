#include "internal/mitm/sysproxy.hpp"

#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/process.hpp"
#include "base/strings.hpp"
#include "internal/mitm/service.hpp"

namespace tavlen::mitm {

namespace {

// One gsettings value with its quotes stripped; none when the tool is missing or fails.
std::optional<std::string> gsetting(const std::string& schema, const std::string& key) {
  base::Command cmd("gsettings", {"get", schema, key});
  cmd.stderr_mode = base::StderrMode::kDiscard;
  auto r = base::RunWithTimeout(cmd, std::chrono::seconds(2));
  if (!r || r->code != 0 || r->canceled) return std::nullopt;
  std::string_view v = base::TrimSpace(r->out);
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') v = v.substr(1, v.size() - 2);
  return std::string(v);
}

int parsePort(std::string_view text) {
  text = base::TrimSpace(text);
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  int p = std::stoi(std::string(text));
  return p <= 65535 ? p : 0;
}

// "http://user:pw@host:port/", the scheme, the credentials, the path and the port optional.
base::Result<SystemProxy> fromEnv(const std::string& name, std::string_view value) {
  std::string_view v = base::TrimSpace(value);
  std::string_view scheme;
  if (size_t sep = v.find("://"); sep != std::string_view::npos) {
    scheme = v.substr(0, sep);
    v = v.substr(sep + 3);
  }
  v = v.substr(0, v.find_first_of("/?#"));
  if (size_t at = v.rfind('@'); at != std::string_view::npos) v = v.substr(at + 1);
  SystemProxy sp;
  sp.Enabled = true;
  std::string host, port;
  if (splitHostPort(v, &host, &port)) {
    sp.Port = parsePort(port);
    if (sp.Port == 0) return base::Fail(name + ": bad port in " + std::string(value));
  } else {
    host = std::string(base::Trim(v, "[]"));
    sp.Port = base::EqualFoldASCII(scheme, "https") ? 443 : 80;
  }
  if (host.empty()) return base::Fail(name + ": no host in " + std::string(value));
  sp.Host = base::ToLowerASCII(host);
  return sp;
}

bool linkLocal(const in_addr& a) {
  const auto* b = reinterpret_cast<const unsigned char*>(&a);
  return b[0] == 169 && b[1] == 254;
}

}  // namespace

bool SystemProxy::PointsTo(int port) const {
  if (!Enabled || Port != port) return false;
  if (Host == "127.0.0.1" || Host == "localhost" || Host == "::1") return true;
  for (const auto& a : LANAddrs()) {
    if (Host == a) return true;
  }
  return false;
}

base::Result<SystemProxy> ReadSystemProxy() {
  if (auto mode = gsetting("org.gnome.system.proxy", "mode"); mode && *mode == "manual") {
    auto host = gsetting("org.gnome.system.proxy.https", "host");
    auto port = gsetting("org.gnome.system.proxy.https", "port");
    if (host && port) {
      SystemProxy sp;
      sp.Enabled = true;
      sp.Host = *host;
      sp.Port = parsePort(*port);
      return sp;
    }
  }
  for (const char* name : {"https_proxy", "HTTPS_PROXY"}) {
    const char* v = std::getenv(name);
    if (v && !base::TrimSpace(v).empty()) return fromEnv(name, v);
  }
  return SystemProxy{};
}

std::vector<std::string> LANAddrsOf(const std::vector<NetInterface>& interfaces) {
  std::vector<std::string> out;
  for (const auto& iface : interfaces) {
    if (!iface.Up || iface.Loopback) continue;
    for (const auto& text : iface.Addrs) {
      in_addr a4{};
      in6_addr a6{};
      if (inet_pton(AF_INET, text.c_str(), &a4) != 1) {
        if (inet_pton(AF_INET6, text.c_str(), &a6) != 1 || !IN6_IS_ADDR_V4MAPPED(&a6)) continue;
        std::memcpy(&a4, &a6.s6_addr[12], 4);
      }
      if (linkLocal(a4)) continue;
      char buf[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &a4, buf, sizeof buf);
      out.push_back(buf);
    }
  }
  return out;
}

std::vector<std::string> LANAddrs() { return LANAddrsOf(Interfaces()); }

}  // namespace tavlen::mitm
