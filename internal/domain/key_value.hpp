#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/yaml.hpp"

namespace tavlen::domain {

// A row of an environment, a header, parameter or metadata table, or url-encoded fields.
struct KeyValue {
  std::string ID;
  std::string Key;
  std::string Value;
  bool Enable = false;
  bool Secret = false;
  // Run-time only, never written: the secret value is still sealed (Locked) or stored nowhere in
  // this copy of the workspace (Unset).
  bool Locked = false;
  bool Unset = false;

  // Enabled and holding a readable value: only such rows are substituted or handed to scripts.
  bool Usable() const { return Enable && !Locked && !Unset; }
  // Holding a readable value, enabled or not.
  bool Available() const { return !Locked && !Unset; }

  bool operator==(const KeyValue&) const = default;
};

base::yaml::Node KeyValueToYaml(const KeyValue& kv);
void ReadKeyValue(const base::yaml::Reader& r, KeyValue& kv);
base::yaml::Node KeyValuesToYaml(const std::vector<KeyValue>& rows);
void ReadKeyValues(const base::yaml::Reader& r, std::vector<KeyValue>& rows);

// The headers sent for a request of a collection: enabled collection headers whose key (in any
// case) the request does not set, then the enabled request headers. Without collection headers the
// request's list comes back as it is, disabled rows included.
std::vector<KeyValue> MergeHeaders(const std::vector<KeyValue>& collection_headers,
                                   const std::vector<KeyValue>& request_headers);

// gRPC metadata (name to values) as rows without id, not enabled, values joined by ",".
std::vector<KeyValue> MetadataToKeyValue(
    const std::map<std::string, std::vector<std::string>>& metadata);

}  // namespace tavlen::domain
