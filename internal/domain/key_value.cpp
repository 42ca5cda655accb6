/*
 * Maps key/value rows to YAML and back, merges collection headers with request headers, and
 * flattens gRPC metadata into rows. The list converters apply the single-row ones to each entry,
 * and the run-time flags stay out of both directions.
 */
#include "internal/domain/key_value.hpp"

#include <unordered_set>

#include "base/strings.hpp"

namespace tavlen::domain {

using base::yaml::MapBuilder;
using base::yaml::Node;
using base::yaml::Reader;

Node KeyValueToYaml(const KeyValue& kv) {
  return MapBuilder()
      .Text("id", kv.ID)
      .Text("key", kv.Key)
      .Text("value", kv.Value)
      .Bool("enable", kv.Enable)
      .BoolIfTrue("secret", kv.Secret)
      .Build();
}

void ReadKeyValue(const Reader& r, KeyValue& kv) {
  r["id"] >> kv.ID;
  r["key"] >> kv.Key;
  r["value"] >> kv.Value;
  r["enable"] >> kv.Enable;
  r["secret"] >> kv.Secret;
}

Node KeyValuesToYaml(const std::vector<KeyValue>& rows) {
  Node list = Node::Sequence();
  list.items().reserve(rows.size());
  for (const KeyValue& kv : rows) list.items().push_back(KeyValueToYaml(kv));
  return list;
}

void ReadKeyValues(const Reader& r, std::vector<KeyValue>& rows) {
  r.ReadList(rows, [](const Reader& item, KeyValue& kv) { ReadKeyValue(item, kv); });
}

std::vector<KeyValue> MergeHeaders(const std::vector<KeyValue>& collection_headers,
                                   const std::vector<KeyValue>& request_headers) {
  if (collection_headers.empty()) return request_headers;
  // Only enabled request rows override. With collection rows Accept=a and X=1 enabled, and request
  // rows accept=b enabled and X=2 disabled, the result is X=1, accept=b.
  std::unordered_set<std::string> overridden;
  for (const KeyValue& h : request_headers) {
    // Keys are lower-cased here and in the lookup below; the two must stay alike or overrides
    // differing in case are missed.
    if (h.Enable) overridden.insert(base::ToLowerASCII(h.Key));
  }
  std::vector<KeyValue> out;
  for (const KeyValue& h : collection_headers) {
    if (h.Enable && !overridden.contains(base::ToLowerASCII(h.Key))) out.push_back(h);
  }
  for (const KeyValue& h : request_headers) {
    if (h.Enable) out.push_back(h);
  }
  return out;
}

std::vector<KeyValue> MetadataToKeyValue(
    const std::map<std::string, std::vector<std::string>>& metadata) {
  std::vector<KeyValue> out;
  out.reserve(metadata.size());
  // The map iterates in name order, so the rows come out sorted; values "a" and "b" under one name
  // become "a,b".
  for (const auto& [name, values] : metadata) {
    KeyValue kv;
    kv.Key = name;
    kv.Value = base::Join(values, ",");
    out.push_back(std::move(kv));
  }
  return out;
}

}  // namespace tavlen::domain
