/*
 * Holds one WebSocket request as a value type, with the functions that convert it to and from
 * YAML. Messages and settings are nested value types with member-wise equality, so comparing two
 * specs reaches down into them.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/yaml.hpp"
#include "internal/domain/auth.hpp"
#include "internal/domain/key_value.hpp"
#include "internal/domain/last_used_environment.hpp"
#include "internal/domain/pre_request.hpp"

namespace tavlen::domain {

inline constexpr std::string_view kMessageFormatText = "text";
inline constexpr std::string_view kMessageFormatJSON = "json";
inline constexpr std::string_view kMessageFormatBinary = "binary";

struct WebSocketMessage {
  std::string ID;
  std::string Name;
  std::string Body;
  std::string Format;

  bool operator==(const WebSocketMessage&) const = default;
};

// 0 and false leave the connection's defaults.
struct WebSocketSettings {
  int64_t ConnectTimeoutSec = 0;
  int64_t PingIntervalSec = 0;
  bool Compression = false;

  bool operator==(const WebSocketSettings&) const = default;
};

// A WebSocket request has no post-request action and no extraction rules.
struct WebSocketRequestSpec {
  std::string URL;
  std::vector<KeyValue> Headers;
  // The type is written with its namespace because the member takes the same name inside the
  // struct.
  domain::Auth Auth;
  std::vector<std::string> Subprotocols;
  std::string Message;
  std::string MessageFormat;
  std::vector<WebSocketMessage> SavedMessages;
  WebSocketSettings Settings;
  domain::LastUsedEnvironment LastUsedEnvironment;
  domain::PreRequest PreRequest;

  // New lists and a new trigger part; the tunnel parts stay shared.
  WebSocketRequestSpec Clone() const;
  // Returns a copy, so replacing its members leaves the spec alone; its TriggerRequest pointer
  // still refers to the spec's own object.
  domain::PreRequest GetPreRequest() const { return PreRequest; }

  // A new field joins this comparison by itself, but the YAML functions list their fields by hand
  // and must be extended.
  bool operator==(const WebSocketRequestSpec&) const = default;
};

base::yaml::Node WebSocketRequestSpecToYaml(const WebSocketRequestSpec& spec);
void ReadWebSocketRequestSpec(const base::yaml::Reader& r, WebSocketRequestSpec& spec);

}  // namespace tavlen::domain
