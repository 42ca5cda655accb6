/*
 * Folds the flat list from getifaddrs, which repeats an interface for each of its addresses, into
 * one record per interface name.
 */
#include "base/netif.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

namespace base {

std::vector<NetInterface> Interfaces() {
  std::vector<NetInterface> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // Looked up afresh for each entry, because push_back may move the records and leave an older
    // pointer dangling.
    NetInterface* iface = nullptr;
    for (auto& o : out) {
      if (o.Name == i->ifa_name) iface = &o;
    }
    if (!iface) {
      out.push_back(NetInterface{i->ifa_name, (i->ifa_flags & IFF_UP) != 0,
                                 (i->ifa_flags & IFF_LOOPBACK) != 0, {}});
      iface = &out.back();
    }
    // An entry may carry no address; the interface is already in the result by then, with its
    // flags.
    if (!i->ifa_addr) continue;
    char buf[INET6_ADDRSTRLEN] = {};
    if (i->ifa_addr->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, buf, sizeof buf);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr, buf,
                sizeof buf);
    } else {
      continue;
    }
    iface->Addrs.push_back(buf);
  }
  freeifaddrs(list);
  return out;
}

}  // namespace base
