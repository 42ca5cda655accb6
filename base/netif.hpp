#pragma once

#include <string>
#include <vector>

namespace base {

// A network interface as getifaddrs lists it, addresses as text, in order.
struct NetInterface {
  std::string Name;
  bool Up = false;
  bool Loopback = false;
  std::vector<std::string> Addrs;
};

// This computer's interfaces with their IPv4 and IPv6 addresses; none when they cannot be listed.
std::vector<NetInterface> Interfaces();

}  // namespace base
