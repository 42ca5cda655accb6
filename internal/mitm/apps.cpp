#include "internal/mitm/apps.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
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

// Whether one of the process's descriptors is one of the sockets; false when its descriptors
// cannot be read (another user's process, or gone).
bool holdsSocket(const std::string& pid_dir, const std::unordered_set<std::string>& inodes) {
  std::string fd_dir = pid_dir + "/fd";
  DIR* fds = opendir(fd_dir.c_str());
  if (!fds) return false;
  bool found = false;
  while (dirent* fe = readdir(fds)) {
    if (fe->d_name[0] == '.') continue;
    char link[64];
    std::string path = fd_dir + "/" + fe->d_name;
    ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    if (n <= 0 || std::strncmp(link, "socket:[", 8) != 0) continue;
    if (inodes.count(std::string(link, static_cast<size_t>(n)))) {
      found = true;
      break;
    }
  }
  closedir(fds);
  return found;
}

// An address of a "host:port" text for sock_diag: the family, the address in network order,
// and the port.
struct Endpoint {
  int family = 0;
  unsigned char addr[16] = {};
  uint16_t port = 0;
};
bool endpointOf(std::string_view text, Endpoint* out) {
  std::string host, port;
  if (!splitHostPort(text, &host, &port) || port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  int p = std::stoi(port);
  if (p < 1 || p > 65535) return false;
  out->port = static_cast<uint16_t>(p);
  if (inet_pton(AF_INET, host.c_str(), out->addr) == 1) {
    out->family = AF_INET;
  } else if (inet_pton(AF_INET6, host.c_str(), out->addr) == 1) {
    out->family = AF_INET6;
  } else {
    return false;
  }
  return true;
}

// The inode of the established TCP socket from `local` to `remote`, asked of the kernel for that
// one socket (reading /proc/net/tcp walks every socket of the machine). Empty when there is none;
// nullopt when the kernel cannot be asked.
std::optional<std::string> socketInode(const Endpoint& local, const Endpoint& remote) {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  timeval tv{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  struct {
    nlmsghdr nlh;
    inet_diag_req_v2 req;
  } msg{};
  msg.nlh.nlmsg_len = sizeof msg;
  msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.nlh.nlmsg_flags = NLM_F_REQUEST;
  msg.req.sdiag_family = static_cast<uint8_t>(local.family);
  msg.req.sdiag_protocol = IPPROTO_TCP;
  msg.req.idiag_states = ~0u;
  msg.req.id.idiag_sport = htons(local.port);
  msg.req.id.idiag_dport = htons(remote.port);
  size_t n = local.family == AF_INET ? 4 : 16;
  std::memcpy(msg.req.id.idiag_src, local.addr, n);
  std::memcpy(msg.req.id.idiag_dst, remote.addr, n);
  msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof msg)) {
    ::close(fd);
    return std::nullopt;
  }
  alignas(nlmsghdr) char buf[8192];
  ssize_t got = ::recv(fd, buf, sizeof buf, 0);
  ::close(fd);
  if (got < static_cast<ssize_t>(sizeof(nlmsghdr))) return std::nullopt;
  auto* h = reinterpret_cast<nlmsghdr*>(buf);
  if (!NLMSG_OK(h, static_cast<size_t>(got))) return std::nullopt;
  if (h->nlmsg_type == NLMSG_ERROR) {
    auto* e = static_cast<nlmsgerr*>(NLMSG_DATA(h));
    // No such socket; any other refusal means the kernel cannot answer this way.
    if (e->error == -ENOENT) return std::string();
    return std::nullopt;
  }
  if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;
  auto* m = static_cast<inet_diag_msg*>(NLMSG_DATA(h));
  if (m->idiag_inode == 0) return std::string();
  return "socket:[" + std::to_string(m->idiag_inode) + "]";
}

}  // namespace

pid_t pidForConn(std::string_view client_addr, std::string_view proxy_addr,
                 const std::vector<pid_t>& likely) {
  Endpoint client, proxy;
  if (!endpointOf(client_addr, &client) || !endpointOf(proxy_addr, &proxy) ||
      client.family != proxy.family) {
    return 0;
  }
  auto inode = socketInode(client, proxy);
  if (!inode) {
    std::string host, port;
    (void)splitHostPort(client_addr, &host, &port);
    return pidForPort(port, likely);
  }
  if (inode->empty()) return 0;
  return pidHolding({*inode}, likely);
}

pid_t pidForPort(std::string_view port_text, const std::vector<pid_t>& likely) {
  std::string pt = std::string(base::TrimSpace(port_text));
  if (pt.empty() || pt.size() > 5 || pt.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  int port = std::stoi(pt);
  if (port < 1 || port > 65535) return 0;
  auto inodes = socketInodes(port);
  if (inodes.empty()) return 0;
  return pidHolding(inodes, likely);
}

pid_t pidHolding(const std::unordered_set<std::string>& inodes, const std::vector<pid_t>& likely) {
  const pid_t self = getpid();
  // A client that connected before usually connects again: its descriptors are read first, and
  // the whole of /proc only when none of them holds the socket.
  for (pid_t pid : likely) {
    if (pid > 0 && pid != self && holdsSocket("/proc/" + std::to_string(pid), inodes)) return pid;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  pid_t found = 0;
  while (dirent* e = readdir(proc)) {
    if (std::chrono::steady_clock::now() > deadline) break;
    std::string_view name = e->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
    pid_t pid = static_cast<pid_t>(std::stol(std::string(name)));
    if (pid == self) continue;
    if (holdsSocket("/proc/" + std::string(name), inodes)) {
      found = pid;
      break;
    }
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

std::string AppResolver::lookup(std::string_view client_addr, std::string_view user_agent,
                                std::string_view proxy_addr) {
  if (client_addr.empty()) return uaProduct(user_agent);
  if (auto hit = cached(client_addr)) return *hit;
  std::string name = resolve(client_addr, proxy_addr);
  if (name.empty()) name = uaProduct(user_agent);
  std::lock_guard lock(mu_);
  if (byAddr_.size() > kMaxCachedAddrs) byAddr_.clear();
  byAddr_[std::string(client_addr)] = Entry{name, now_()};
  return name;
}

std::string AppResolver::resolve(std::string_view client_addr, std::string_view proxy_addr) {
  std::string host, port;
  if (!splitHostPort(client_addr, &host, &port)) return "";
  if (!parseIP(host)) return "";
  if (!loopbackIP(host)) return "Device " + host;
  std::vector<pid_t> likely;
  {
    std::lock_guard lock(mu_);
    likely.assign(recent_.begin(), recent_.end());
  }
  pid_t pid = proxy_addr.empty() ? pidForPort(port, likely)
                                 : pidForConn(client_addr, proxy_addr, likely);
  if (pid <= 0) return "";
  {
    std::lock_guard lock(mu_);
    std::erase(recent_, pid);
    recent_.push_front(pid);
    if (recent_.size() > kRecentPIDs) recent_.pop_back();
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
