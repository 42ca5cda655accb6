#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/yaml.hpp"
#include "internal/domain/auth.hpp"
#include "internal/domain/key_value.hpp"
#include "internal/domain/post_request.hpp"
#include "internal/domain/pre_request.hpp"
#include "internal/domain/variable.hpp"

namespace tavlen::domain {

inline constexpr std::string_view kDefaultGRPCAddress = "localhost:8090";

// Where the server is and how its schema is found.
struct ServerInfo {
  std::string Address;
  bool ServerReflection = false;
  std::vector<std::string> ProtoFiles;
  std::vector<std::string> ImportPaths;

  bool operator==(const ServerInfo&) const = default;
};

struct GRPCSettings {
  bool Insecure = false;
  // 0 or less: the client's default.
  int64_t TimeoutMilliseconds = 0;
  std::string NameOverride;
  int64_t MaxReceiveMessageSizeMB = 0;
  int64_t MaxSendMessageSizeMB = 0;
  std::string RootCertFile;
  std::string ClientCertFile;
  std::string ClientKeyFile;

  bool operator==(const GRPCSettings&) const = default;
};

struct GRPCMethod {
  std::string FullName;
  std::string Name;
  bool IsStreamingClient = false;
  bool IsStreamingServer = false;

  bool operator==(const GRPCMethod&) const = default;
};

struct GRPCService {
  std::string Name;
  std::vector<GRPCMethod> Methods;

  bool operator==(const GRPCService&) const = default;
};

struct GRPCRequestSpec {
  // The full name of the chosen method.
  std::string LasSelectedMethod;
  std::vector<KeyValue> Metadata;
  domain::Auth Auth;
  domain::ServerInfo ServerInfo;
  GRPCSettings Settings;
  // The request message as JSON text.
  std::string Body;
  std::vector<GRPCService> Services;
  std::vector<Variable> Variables;
  domain::PreRequest PreRequest;
  domain::PostRequest PostRequest;

  // New lists; the pre-request record's tunnel and trigger parts stay shared.
  GRPCRequestSpec Clone() const { return *this; }
  domain::PreRequest GetPreRequest() const { return PreRequest; }
  domain::PostRequest GetPostRequest() const { return PostRequest; }
  // Whether some method of some listed service has exactly this full name.
  bool HasMethod(std::string_view full_name) const;

  bool operator==(const GRPCRequestSpec&) const = default;
};

base::yaml::Node GRPCRequestSpecToYaml(const GRPCRequestSpec& spec);
void ReadGRPCRequestSpec(const base::yaml::Reader& r, GRPCRequestSpec& spec);

}  // namespace tavlen::domain
