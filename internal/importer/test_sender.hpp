#pragma once

// The importer tests' one way to send what they imported to the test servers.
#include <memory>

#include "internal/cookies/store.hpp"
#include "internal/egress/rest/service.hpp"
#include "tests/support/send_config.hpp"

namespace tavlen::importer::testonly {

// A sender with a cookie jar of its own.
struct Sender {
  Sender() { service.SetCookieStore(jar.get()); }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  std::unique_ptr<cookies::Store> jar = cookies::NewMemoryStore();
  egress::rest::Service service{[] { return testsupport::SendConfig(); }};
};

}  // namespace tavlen::importer::testonly
