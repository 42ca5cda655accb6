#pragma once

#include <string>
#include <vector>

#include "base/netif.hpp"
#include "base/result.hpp"

namespace tavlen::mitm {

// The desktop's HTTPS proxy setting. The program only reads it.
struct SystemProxy {
  bool Enabled = false;
  std::string Host;
  int Port = 0;

  // Whether HTTPS traffic is sent to this computer at the port: loopback by name or address, or
  // one of LANAddrs.
  bool PointsTo(int port) const;
};

// The GNOME proxy settings (org.gnome.system.proxy, mode 'manual') through gsettings; when
// gsettings is missing or fails, or the mode is not manual, https_proxy and then HTTPS_PROXY.
// None of them gives an empty setting and no error; an environment value without a host or
// with a bad port is an error.
base::Result<SystemProxy> ReadSystemProxy();

using base::Interfaces;
using base::NetInterface;
// The IPv4 addresses (IPv4-mapped ones included, written dotted) of interfaces that are up and
// not loopback, never 169.254/16, in the order given.
std::vector<std::string> LANAddrsOf(const std::vector<NetInterface>& interfaces);
// LANAddrsOf this computer's interfaces.
std::vector<std::string> LANAddrs();

}  // namespace tavlen::mitm
