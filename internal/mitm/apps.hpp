#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tavlen::mitm {

// How long a cached name is believed: ports and process ids are reused, so an old answer may
// name the wrong program.
inline constexpr std::chrono::seconds kAppNameTTL{60};
// The address cache is dropped whole once it holds more entries than this.
inline constexpr size_t kMaxCachedAddrs = 4096;
// The processes found last, whose descriptors are read before the rest of /proc.
inline constexpr size_t kRecentPIDs = 8;

// Names the client behind a flow: the local process that owns the client end of the connection,
// "Device <ip>" for another machine, else the product of the User-Agent. Answers are cached by
// client address and by process id. Called from many threads; the lock is never held while
// /proc is read.
class AppResolver {
 public:
  using Clock = std::chrono::steady_clock;
  explicit AppResolver(std::function<Clock::time_point()> now = Clock::now);

  // The name for a flow's client address ("ip:port", may be empty) and User-Agent; the proxy's
  // end of the connection, when known, lets the kernel name the client's socket directly.
  std::string lookup(std::string_view client_addr, std::string_view user_agent,
                     std::string_view proxy_addr = {});
  // The cached answer for the address while it is fresh, without any look-up.
  std::optional<std::string> cached(std::string_view client_addr);
  // A name from the address alone: "Device <ip>" off this machine, else the local process's
  // name; empty when neither is found.
  std::string resolve(std::string_view client_addr, std::string_view proxy_addr = {});

  size_t cachedAddrs() const;
  size_t cachedPIDs() const;

 private:
  struct Entry {
    std::string name;
    Clock::time_point at;
  };
  bool fresh(const Entry& e) const { return now_() - e.at < kAppNameTTL; }

  std::function<Clock::time_point()> now_;
  mutable std::mutex mu_;  // guards both maps
  std::unordered_map<std::string, Entry> byAddr_;
  std::unordered_map<pid_t, Entry> byPID_;
  std::deque<pid_t> recent_;  // most recent first
};

// The process other than this one that holds the established loopback TCP socket whose local
// port is the given one (found through /proc/net/tcp{,6} and /proc/<pid>/fd), or 0. The likely
// processes are looked at first. Gives up after two seconds.
pid_t pidForPort(std::string_view port, const std::vector<pid_t>& likely = {});
// The same for the connection from the client's address to the proxy's, found by asking the
// kernel for that one socket (falling back on pidForPort when it cannot be asked).
pid_t pidForConn(std::string_view client_addr, std::string_view proxy_addr,
                 const std::vector<pid_t>& likely = {});
// The process other than this one that holds one of the sockets ("socket:[inode]"), the likely
// ones looked at first, or 0.
pid_t pidHolding(const std::unordered_set<std::string>& inodes, const std::vector<pid_t>& likely);
// The program name of a process: the last element of its executable's path (the bundle's name
// for a path inside "<name>.app/"), else its comm; empty when neither can be read.
std::string appForPID(pid_t pid);
// The product a User-Agent names: a browser's name for "Mozilla/" values, else the text before
// the first blank and "/".
std::string uaProduct(std::string_view user_agent);

}  // namespace tavlen::mitm
