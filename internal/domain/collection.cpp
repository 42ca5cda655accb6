/*
 * Builds, copies, searches and converts collections to and from YAML. Writing and reading are not
 * mirror images: the written request list is always empty, while a list found in a document is
 * decoded, so a collection's requests don't survive a write and read through this code alone.
 * Request lookups compare ids in list order, and the first match wins.
 */
#include "internal/domain/collection.hpp"

#include "base/encoding.hpp"
#include "internal/domain/document.hpp"

namespace tavlen::domain {

using base::yaml::MapBuilder;
using base::yaml::Node;
using base::yaml::Reader;

Collection NewCollection(std::string name) {
  Collection col;
  col.ApiVersion = kDocumentApiVersion;
  col.Kind = kKindCollection;
  col.MetaData.ID = base::NewUUID();
  col.MetaData.Name = std::move(name);
  return col;
}

Collection Collection::Clone() const {
  Collection out;
  out.ApiVersion = ApiVersion;
  out.Kind = Kind;
  // Set before the loop below, which stamps this new id and name on the copied requests. A
  // collection named Users becomes Users(copy), with no space.
  out.MetaData.ID = base::NewUUID();
  out.MetaData.Name = MetaData.Name + "(copy)";
  out.Spec.Headers = Spec.Headers;
  if (!Spec.Auth.IsEmpty()) out.Spec.Auth = Spec.Auth.Clone();
  out.Spec.Notes = Spec.Notes;
  out.Spec.Requests.reserve(Spec.Requests.size());
  for (const Request& req : Spec.Requests) {
    Request copy = req.Clone();
    copy.CollectionID = out.MetaData.ID;
    copy.CollectionName = out.MetaData.Name;
    out.Spec.Requests.push_back(std::move(copy));
  }
  return out;
}

// Appends the request as given: ids are not checked for duplicates, and its CollectionID and
// CollectionName are not set here.
void Collection::AddRequest(Request req) { Spec.Requests.push_back(std::move(req)); }

void Collection::RemoveRequest(const Request& req) {
  for (auto it = Spec.Requests.begin(); it != Spec.Requests.end(); ++it) {
    if (it->ID() == req.ID()) {
      // The erase invalidates the iterator, and req may itself refer into this list, so neither is
      // used afterwards.
      Spec.Requests.erase(it);
      return;
    }
  }
}

// The pointer refers into the request vector, so adding or removing a request can invalidate it.
Request* Collection::FindRequestByID(std::string_view id) {
  for (Request& req : Spec.Requests) {
    if (req.ID() == id) return &req;
  }
  return nullptr;
}

const Request* Collection::FindRequestByID(std::string_view id) const {
  return const_cast<Collection*>(this)->FindRequestByID(id);
}

Node CollectionToYaml(const Collection& col) {
  return MapBuilder()
      .Text("apiVersion", col.ApiVersion)
      .Text("kind", col.Kind)
      .Value("metadata", MetaDataToYaml(col.MetaData))
      .Value("spec", MapBuilder()
                         .Value("requests", Node::Sequence())
                         .Value("headers", KeyValuesToYaml(col.Spec.Headers))
                         .Value("auth", AuthToYaml(col.Spec.Auth))
                         .Text("notes", col.Spec.Notes)
                         .Build())
      .Build();
}

void ReadCollection(const Reader& r, Collection& col) {
  r["apiVersion"] >> col.ApiVersion;
  r["kind"] >> col.Kind;
  ReadMetaData(r["metadata"], col.MetaData);
  Reader spec = r["spec"];
  // A request list written into the file by hand is read rather than dropped.
  spec["requests"].ReadList(col.Spec.Requests, ReadRequest);
  ReadKeyValues(spec["headers"], col.Spec.Headers);
  ReadAuth(spec["auth"], col.Spec.Auth);
  spec["notes"] >> col.Spec.Notes;
}

void AddCollectionLists(base::yaml::ListDecoders& lists) {
  // These paths and element readers must match the ones ReadCollection uses.
  lists.Add<Request>({"spec", "requests"}, ReadRequest);
  lists.Add<KeyValue>({"spec", "headers"}, ReadKeyValue);
}

base::Result<std::string> Collection::MarshalYaml() const {
  return base::yaml::Emit(CollectionToYaml(*this));
}

base::Result<Collection> Collection::UnmarshalYaml(std::string_view text) {
  Collection col;
  auto status =
      DecodeDocument(text, kKindCollection, [&col](const Reader& r) { ReadCollection(r, col); });
  // A failed decode returns the error alone; the partly filled col is dropped.
  if (!status) return base::Fail(status.error());
  return col;
}

}  // namespace tavlen::domain
