#pragma once

// The importer tests' one way to send what they imported to the test servers.
#include <memory>

#include "internal/cookies/store.hpp"
#include "internal/domain/global_config.hpp"
#include "internal/egress/rest/service.hpp"

namespace tavlen::importer::testonly {

// The settings a first start has, without reading the user's configuration.
inline domain::GlobalConfig SendConfig() {
  domain::GlobalConfig c;
  auto& g = c.Spec.General;
  g.HTTPVersion = "http/1.1";
  g.RequestTimeoutSec = 30;
  g.ResponseSizeMb = 10;
  g.FollowRedirects = true;
  g.VaidateTLSCertificates = true;
  return c;
}

// A sender with a cookie jar of its own.
struct Sender {
  Sender() { service.SetCookieStore(jar.get()); }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  std::unique_ptr<cookies::Store> jar = cookies::NewMemoryStore();
  egress::rest::Service service{[] { return SendConfig(); }};
};

}  // namespace tavlen::importer::testonly
