/*
 * Reads a YAML document file into a typed record and writes configs and workspaces back. A load
 * streams the file through the parser, which hands the long lists to decoders registered for the
 * record type; a Reader then fills the record from the remaining nodes and the same decoders. The
 * bytes can be digested on the way, so the digest belongs to exactly the content that was decoded.
 * Saving replaces the file in one step.
 */
#include "internal/repository/yaml_file.hpp"

#include "base/file.hpp"
#include "base/yaml.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/proto_file.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/test_case.hpp"
#include "internal/repository/content_digest.hpp"

namespace tavlen::repository {
namespace {

using base::yaml::Reader;

// LoadFromYaml picks among these overloads by the type of its record, so a new record type needs
// one here as well as an instance further down.
void readRecord(const Reader& r, Dummy& d) { domain::ReadMetaData(r["metadata"], d.MetaData); }
void readRecord(const Reader& r, domain::TestCase& v) { domain::ReadTestCase(r, v); }
void readRecord(const Reader& r, domain::Preferences& v) { domain::ReadPreferences(r, v); }
void readRecord(const Reader& r, domain::Config& v) { domain::ReadConfig(r, v); }
void readRecord(const Reader& r, domain::Workspace& v) { domain::ReadWorkspace(r, v); }
void readRecord(const Reader& r, domain::Environment& v) { domain::ReadEnvironment(r, v); }
void readRecord(const Reader& r, domain::Request& v) { domain::ReadRequest(r, v); }
void readRecord(const Reader& r, domain::Collection& v) { domain::ReadCollection(r, v); }
void readRecord(const Reader& r, domain::ProtoFile& v) { domain::ReadProtoFile(r, v); }

// The long lists of a record, decoded while its document is read.
template <class T>
void addLists(base::yaml::ListDecoders&) {}
// A type without a specialization takes the empty template above and registers no decoders.
template <>
void addLists<domain::Request>(base::yaml::ListDecoders& lists) {
  domain::AddRequestLists(lists);
}
template <>
void addLists<domain::Environment>(base::yaml::ListDecoders& lists) {
  domain::AddEnvironmentLists(lists);
}
template <>
void addLists<domain::Collection>(base::yaml::ListDecoders& lists) {
  domain::AddCollectionLists(lists);
}
// Only the metadata is wanted, but of any kind of document: the rows are decoded and dropped
// rather than held whole as nodes, and their errors are not the reader's.
template <>
void addLists<Dummy>(base::yaml::ListDecoders& lists) {
  domain::AddRequestLists(lists);
  domain::AddEnvironmentLists(lists);
  domain::AddCollectionLists(lists);
}

}  // namespace

template <class T>
base::Result<T> LoadFromYaml(const std::string& path, size_t maxBytes, std::string* digest) {
  // Read piece by piece, and the long lists item by item: a large document is held whole neither
  // as text nor as nodes beside its record.
  auto file = base::RegularFileReader::Open(path, maxBytes);
  if (!file) return base::Fail(file.error());
  // Used twice, by the parser and later by the Reader, so it must live until the record is filled.
  base::yaml::ListDecoders lists;
  addLists<T>(lists);
  ContentDigest seen;
  // Both the parser and the loop after it read through this function, so every byte enters the
  // digest once and in file order. Only the bytes really got are added, not the whole buffer.
  auto read = [&file, &seen, digest](char* buf, size_t n) {
    auto got = file->Read(buf, n);
    if (got && digest != nullptr) seen.Add(std::string_view(buf, *got));
    return got;
  };
  auto root = base::yaml::ParseStream(read, &lists);
  if (!root) return base::Fail(root.error());
  // Done before the empty document returns below, so an empty file gets a digest too. A parse
  // failure leaves the caller's text untouched, while a decode failure further down comes after it
  // was set.
  if (digest != nullptr) {
    // The parser may stop before the end; the digest covers the whole file.
    char rest[4096];
    for (;;) {
      auto got = read(rest, sizeof rest);
      if (!got) return base::Fail(got.error());
      // A read of zero bytes marks the end of the file.
      if (*got == 0) break;
    }
    *digest = seen.Text();
  }
  T out{};
  // An empty file has a null root, which is not an error, unlike a root that is a list or a plain
  // text.
  if (root->IsNull()) return out;
  base::yaml::DecodeErrors errors;
  Reader r(*root, errors, &lists);
  if (!root->IsMapping()) {
    r.Fail("expected a mapping");
  } else {
    readRecord(r, out);
  }
  // Decoding reports into errors instead of stopping, so the record may be half filled here; it is
  // dropped and the first error returned.
  if (errors.first) return base::Fail(*errors.first);
  return out;
}

// The template's body is only in this source file, so a type without an instance here compiles
// elsewhere but fails to link.
template base::Result<Dummy> LoadFromYaml<Dummy>(const std::string&, size_t, std::string*);
template base::Result<domain::TestCase> LoadFromYaml<domain::TestCase>(const std::string&, size_t,
                                                                       std::string*);
template base::Result<domain::Preferences> LoadFromYaml<domain::Preferences>(const std::string&,
                                                                             size_t, std::string*);
template base::Result<domain::Config> LoadFromYaml<domain::Config>(const std::string&, size_t,
                                                                   std::string*);
template base::Result<domain::Workspace> LoadFromYaml<domain::Workspace>(const std::string&, size_t,
                                                                         std::string*);
template base::Result<domain::Environment> LoadFromYaml<domain::Environment>(const std::string&,
                                                                             size_t, std::string*);
template base::Result<domain::Request> LoadFromYaml<domain::Request>(const std::string&, size_t,
                                                                     std::string*);
template base::Result<domain::Collection> LoadFromYaml<domain::Collection>(const std::string&,
                                                                           size_t, std::string*);
template base::Result<domain::ProtoFile> LoadFromYaml<domain::ProtoFile>(const std::string&, size_t,
                                                                         std::string*);

base::Status SaveToYaml(const std::string& path, const domain::Config& config) {
  return base::WriteFileAtomic(path, base::yaml::Emit(domain::ConfigToYaml(config)),
                               base::kFileMode);
}

base::Status SaveToYaml(const std::string& path, const domain::Workspace& workspace) {
  auto data = workspace.MarshalYaml();
  // Checked before the write, so a workspace that gives no YAML leaves the file on disk as it was.
  if (!data) return base::Fail(data.error());
  return base::WriteFileAtomic(path, *data, base::kFileMode);
}

}  // namespace tavlen::repository
