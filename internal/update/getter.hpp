#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"

namespace tavlen::update {

// What arrived before the body of the final response (after any redirects).
struct ResponseHead {
  int StatusCode = 0;
  std::string Status;          // "403 Forbidden"
  int64_t ContentLength = -1;  // -1 when the server announced none
};

// Takes one response: its head once, then its body in chunks. Returning false from either ends
// the transfer early, which is not an error; an error from OnBody fails the transfer with it.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  virtual bool OnHead(const ResponseHead& head) = 0;
  virtual base::Result<bool> OnBody(std::string_view chunk) = 0;
};

// One GET bound to a context: the only network operation the update component needs.
class Getter {
 public:
  virtual ~Getter() = default;
  virtual base::Status Get(const base::Context& context, const std::string& url,
                           const std::vector<std::pair<std::string, std::string>>& headers,
                           ResponseSink& sink) = 0;
};

// The default getter: proxies from the environment, certificates verified, at most 10 redirects,
// http and https only (redirects too), no time-out but the context's.
std::unique_ptr<Getter> NewDefaultGetter();

}  // namespace tavlen::update
