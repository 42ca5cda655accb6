#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/yaml.hpp"

namespace tavlen::domain {

inline constexpr std::string_view kPreRequestNone = "none";
inline constexpr std::string_view kPreRequestPython = "python";
inline constexpr std::string_view kPreRequestTriggerRequest = "triggerRequest";
inline constexpr std::string_view kPreRequestSSHTunnel = "sshTunnel";
inline constexpr std::string_view kPreRequestK8sTunnel = "k8sTunnel";

// Tunnel settings are document content only: read, written, copied and checked, never opened.
struct SShTunnel {
  std::string Host;
  int64_t Port = 0;
  std::string User;
  std::string Password;
  std::string KeyPath;
  int64_t LocalPort = 0;
  int64_t TargetPort = 0;
  std::vector<std::string> Flags;

  bool IsValid() const;
  bool operator==(const SShTunnel&) const = default;
};

struct KubernetesTunnel {
  std::string Target;
  std::string TargetType;
  int64_t LocalPort = 0;
  int64_t TargetPort = 0;

  bool IsValid() const;
  bool operator==(const KubernetesTunnel&) const = default;
};

struct TriggerRequest {
  std::string CollectionID;
  // "none" means no request was chosen.
  std::string RequestID;

  bool IsValid() const { return !CollectionID.empty() && !RequestID.empty(); }
  bool operator==(const TriggerRequest&) const = default;
};

// The action before a send. Copies of the record refer to the same tunnel and trigger parts, so
// those parts are immutable once made: to change one, put a new part in its place.
struct PreRequest {
  std::string Type;
  std::string Script;
  std::shared_ptr<const domain::SShTunnel> SShTunnel;
  std::shared_ptr<const domain::KubernetesTunnel> KubernetesTunnel;
  std::shared_ptr<const domain::TriggerRequest> TriggerRequest;

  // No member set at all.
  bool IsEmpty() const {
    return Type.empty() && Script.empty() && !SShTunnel && !KubernetesTunnel && !TriggerRequest;
  }
  // Compares the parts by value.
  bool operator==(const PreRequest& other) const;
};

// Whether the action will do anything.
bool DoablePreRequest(const PreRequest& pre);

base::yaml::Node PreRequestToYaml(const PreRequest& pre);
void ReadPreRequest(const base::yaml::Reader& r, PreRequest& pre);

}  // namespace tavlen::domain
