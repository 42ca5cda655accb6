#include "internal/mitm/apps.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <unordered_set>

#include "base/file.hpp"
#include "base/strings.hpp"
#include "internal/mitm/service.hpp"

namespace tavlen::mitm {

namespace {

bool loopbackIP(const std::string& host) {
  in_addr a4{};
  if (inet_pton(AF_INET, host.c_str(), &a4) == 1) {
    return reinterpret_cast<const unsigned char*>(&a4)[0] == 127;
  }
  in6_addr a6{};
  if (inet_pton(AF_INET6, host.c_str(), &a6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&a6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127;
  }
  return false;
}

bool parseIP(const std::string& host) {
  in_addr a4{};
  in6_addr a6{};
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

// One hexadecimal word of /proc/net/tcp as the kernel printed it (a 32-bit value in host
// order), back into the address's bytes.
bool hexWord(std::string_view hex, unsigned char out[4]) {
  if (hex.size() != 8) return false;
  uint32_t v = 0;
  for (char c : hex) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  std::memcpy(out, &v, 4);
  return true;
}

// Whether a local_address field ("0100007F:1F90" or 32 hex digits and a port) is loopback at
// the port.
bool loopbackAt(std::string_view field, int port) {
  size_t colon = field.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view addr = field.substr(0, colon), p = field.substr(colon + 1);
  char* end = nullptr;
  std::string ps(p);
  long got = std::strtol(ps.c_str(), &end, 16);
  if (ps.empty() || *end != '\0' || got != port) return false;
  if (addr.size() == 8) {
    unsigned char b[4];
    return hexWord(addr, b) && b[0] == 127;
  }
  if (addr.size() != 32) return false;
  in6_addr a6{};
  for (int w = 0; w < 4; ++w) {
    if (!hexWord(addr.substr(w * 8, 8), &a6.s6_addr[w * 4])) return false;
  }
  if (IN6_IS_ADDR_LOOPBACK(&a6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127;
}

// Inodes of established sockets whose local end is loopback at the port.
std::unordered_set<std::string> socketInodes(int port) {
  std::unordered_set<std::string> out;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      auto f = base::Fields(line);
      // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
      if (f.size() < 10 || f[3] != "01") continue;
      if (loopbackAt(f[1], port) && f[9] != "0") out.insert("socket:[" + f[9] + "]");
    }
  }
  return out;
}

}  // namespace

pid_t pidForPort(std::string_view port_text) {
  std::string pt = std::string(base::TrimSpace(port_text));
  if (pt.empty() || pt.size() > 5 || pt.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  int port = std::stoi(pt);
  if (port < 1 || port > 65535) return 0;
  auto inodes = socketInodes(port);
  if (inodes.empty()) return 0;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  const pid_t self = getpid();
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  pid_t found = 0;
  while (dirent* e = readdir(proc)) {
    if (std::chrono::steady_clock::now() > deadline) break;
    std::string_view name = e->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
    pid_t pid = static_cast<pid_t>(std::stol(std::string(name)));
    if (pid == self) continue;
    std::string fd_dir = "/proc/" + std::string(name) + "/fd";
    DIR* fds = opendir(fd_dir.c_str());
    if (!fds) continue;  // another user's process, or gone
    while (dirent* fe = readdir(fds)) {
      if (fe->d_name[0] == '.') continue;
      char link[64];
      std::string path = fd_dir + "/" + fe->d_name;
      ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
      if (n <= 0 || std::strncmp(link, "socket:[", 8) != 0) continue;
      if (inodes.count(std::string(link, static_cast<size_t>(n)))) {
        found = pid;
        break;
      }
    }
    closedir(fds);
    if (found) break;
  }
  closedir(proc);
  return found;
}

std::string appForPID(pid_t pid) {
  if (pid <= 0) return "";
  std::string base = "/proc/" + std::to_string(pid);
  std::string path;
  char buf[4096];
  ssize_t n = readlink((base + "/exe").c_str(), buf, sizeof buf - 1);
  if (n > 0) {
    path.assign(buf, static_cast<size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() &&
        path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
      path.resize(path.size() - kDeleted.size());
    }
  } else {
    auto comm = base::ReadFile(base + "/comm");
    if (!comm) return "";
    path = std::string(base::TrimSpace(*comm));
  }
  if (path.empty()) return "";
  if (size_t app = path.find(".app/"); app != std::string::npos) path.resize(app);
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string uaProduct(std::string_view ua) {
  ua = base::TrimSpace(ua);
  if (ua.empty()) return "";
  if (ua.rfind("Mozilla/", 0) == 0) {
    static constexpr std::pair<std::string_view, std::string_view> kMarkers[] = {
        {"Edg/", "Edge"},          {"OPR/", "Opera"},   {"Firefox/", "Firefox"},
        {"Chrome/", "Chrome"},     {"Safari/", "Safari"},
    };
    for (const auto& [marker, name] : kMarkers) {
      if (ua.find(marker) != std::string_view::npos) return std::string(name);
    }
    return "Browser";
  }
  std::string_view product = ua.substr(0, ua.find(' '));
  return std::string(product.substr(0, product.find('/')));
}

AppResolver::AppResolver(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

std::optional<std::string> AppResolver::cached(std::string_view client_addr) {
  if (client_addr.empty()) return std::nullopt;
  std::lock_guard lock(mu_);
  auto it = byAddr_.find(std::string(client_addr));
  if (it == byAddr_.end() || !fresh(it->second)) return std::nullopt;
  return it->second.name;
}

std::string AppResolver::lookup(std::string_view client_addr, std::string_view user_agent) {
  if (client_addr.empty()) return uaProduct(user_agent);
  if (auto hit = cached(client_addr)) return *hit;
  std::string name = resolve(client_addr);
  if (name.empty()) name = uaProduct(user_agent);
  std::lock_guard lock(mu_);
  if (byAddr_.size() > kMaxCachedAddrs) byAddr_.clear();
  byAddr_[std::string(client_addr)] = Entry{name, now_()};
  return name;
}

std::string AppResolver::resolve(std::string_view client_addr) {
  std::string host, port;
  if (!splitHostPort(client_addr, &host, &port)) return "";
  if (!parseIP(host)) return "";
  if (!loopbackIP(host)) return "Device " + host;
  pid_t pid = pidForPort(port);
  if (pid <= 0) return "";
  {
    std::lock_guard lock(mu_);
    auto it = byPID_.find(pid);
    if (it != byPID_.end() && fresh(it->second)) return it->second.name;
  }
  std::string name = appForPID(pid);
  if (name.empty()) return "";
  std::lock_guard lock(mu_);
  byPID_[pid] = Entry{name, now_()};
  return name;
}

size_t AppResolver::cachedAddrs() const {
  std::lock_guard lock(mu_);
  return byAddr_.size();
}

size_t AppResolver::cachedPIDs() const {
  std::lock_guard lock(mu_);
  return byPID_.size();
}

}  // namespace tavlen::mitm
