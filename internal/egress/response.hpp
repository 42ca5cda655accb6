#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/duration.hpp"
#include "base/error.hpp"
#include "internal/cookies/http_cookie.hpp"
#include "internal/cookies/jar.hpp"
#include "internal/domain/key_value.hpp"
#include "internal/egress/timeline_step.hpp"

namespace tavlen::egress {

// One test a script reported.
struct TestResult {
  std::string Name;
  bool Passed = false;
  // Empty when it passed.
  std::string Error;

  bool operator==(const TestResult&) const = default;
};

// The result of one send of any protocol. Built by one thread and handed over whole.
struct Response {
  // HTTP status; the gRPC code for a gRPC call; 0 when no HTTP answer arrived.
  int64_t StatusCode = 0;
  // Canonical header name to its values joined with ", ".
  std::map<std::string, std::string> ResponseHeaders;
  // The headers of the request as it went out (its first hop), values joined with ", ".
  std::map<std::string, std::string> RequestHeaders;
  std::vector<cookies::HttpCookie> Cookies;
  // The Set-Cookie header values as they were received, in order.
  std::vector<std::string> SetCookieHeaders;
  std::vector<cookies::Event> CookieEvents;
  std::vector<cookies::HttpCookie> SentCookies;
  std::vector<domain::KeyValue> RequestMetadata;
  std::vector<domain::KeyValue> ResponseMetadata;
  std::vector<domain::KeyValue> Trailers;
  // Counted by the gRPC client only; readers take the length of Body when it is 0.
  int64_t Size = 0;
  std::optional<base::Error> Error;
  // The gRPC status code. The name is part of the stored and exchanged form: keep its spelling.
  int64_t StatueCode = 0;
  // Name of the gRPC status code; empty for the other protocols.
  std::string Status;
  std::string Body;
  base::Duration TimePassed{0};
  bool IsJSON = false;
  std::string JSON;
  std::string Pretty;
  std::string BodyKind;
  // A failed post-request step; the send itself still counts as successful.
  std::optional<base::Error> PostRequestError;
  std::vector<TestResult> ScriptTests;
  std::vector<TimelineStep> Timeline;
  // The body stopped at the memory guard: Body holds only its first bytes.
  bool BodyTruncated = false;

  // StatusCode, or the gRPC code when StatusCode is 0.
  int64_t EffectiveStatusCode() const { return StatusCode != 0 ? StatusCode : StatueCode; }
  // The JSON text that queries read: JSON, or the body itself when formatting left it as it came
  // (JSON and Pretty are empty then, so a large body is held once).
  const std::string& JSONText() const { return JSON.empty() && IsJSON ? Body : JSON; }
};

}  // namespace tavlen::egress
