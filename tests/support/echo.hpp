#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/encoding.hpp"
#include "base/strings.hpp"

// What the HTTP test server's /echo saw of a request. Only test binaries include this.
namespace tavlen::testsupport {

struct Echo {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> query;    // as the server decodes it
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order, repeats kept
  std::string body;                                          // the exact bytes
  bool chunked = false;

  // Values of every header line with the name (any case), in arrival order.
  std::vector<std::string> Values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : headers) {
      if (base::EqualFoldASCII(k, name)) out.push_back(v);
    }
    return out;
  }
  bool Has(std::string_view name) const { return !Values(name).empty(); }
};

// Reads the echo server's answer; a body that is not its JSON fails the calling test.
inline Echo ParseEcho(std::string_view response_body) {
  Echo e;
  auto j = nlohmann::json::parse(response_body, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << response_body.substr(0, 200);
  if (j.is_discarded()) return e;
  e.method = j.value("method", "");
  e.target = j.value("target", "");
  for (const auto& q : j.value("query", nlohmann::json::array())) e.query.emplace_back(q[0], q[1]);
  for (const auto& h : j["headers"]) e.headers.emplace_back(h[0], h[1]);
  e.body = base::Base64Decode(j.value("body", "")).value_or("<bad base64>");
  e.chunked = j.value("chunked", false);
  return e;
}

}  // namespace tavlen::testsupport
