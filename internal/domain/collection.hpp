#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/yaml.hpp"
#include "internal/domain/auth.hpp"
#include "internal/domain/key_value.hpp"
#include "internal/domain/metadata.hpp"
#include "internal/domain/request.hpp"

namespace tavlen::domain {

struct ColSpec {
  // The requests while loaded; each is a document of its own, so the list is written empty.
  std::vector<Request> Requests;
  // Merged into the headers of every request of the collection.
  std::vector<KeyValue> Headers;
  // Used by requests whose auth type is "inherit".
  domain::Auth Auth;
  std::string Notes;

  bool operator==(const ColSpec&) const = default;
};

// A named group of requests with shared headers, auth and notes.
struct Collection {
  std::string ApiVersion;
  std::string Kind;
  domain::MetaData MetaData;
  ColSpec Spec;

  const std::string& ID() const { return MetaData.ID; }
  const std::string& GetKind() const { return Kind; }
  const std::string& GetName() const { return MetaData.Name; }
  void SetName(std::string name) { MetaData.Name = std::move(name); }
  // The collection with an empty request list.
  base::Result<std::string> MarshalYaml() const;
  static base::Result<Collection> UnmarshalYaml(std::string_view text);

  // The duplicate "<name>(copy)" with fresh ids; its requests are copies that name it.
  Collection Clone() const;
  void AddRequest(Request req);
  // Removes the first request with the same id; nothing when there is none.
  void RemoveRequest(const Request& req);
  Request* FindRequestByID(std::string_view id);
  const Request* FindRequestByID(std::string_view id) const;

  bool operator==(const Collection&) const = default;
};

Collection NewCollection(std::string name);

// The written form: the request list is always empty.
base::yaml::Node CollectionToYaml(const Collection& col);
void ReadCollection(const base::yaml::Reader& r, Collection& col);
// The requests and headers, decoded while the document is read, for ReadCollection to take.
void AddCollectionLists(base::yaml::ListDecoders& lists);

}  // namespace tavlen::domain
