#pragma once

// The settings sends in tests start from: a first start's, without reading the user's
// configuration.
#include "internal/domain/global_config.hpp"

namespace tavlen::testsupport {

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

}  // namespace tavlen::testsupport
