#pragma once

#include <cstddef>
#include <string>

#include "base/result.hpp"
#include "internal/domain/legacy_config.hpp"
#include "internal/domain/metadata.hpp"
#include "internal/domain/workspace.hpp"

namespace tavlen::repository {

// The metadata of any document, read to learn which entity a file holds.
struct Dummy {
  domain::MetaData MetaData;
};

// The largest document file read unless the caller says otherwise, as large as the largest body a
// request may hold.
inline constexpr size_t kMaxDocumentBytes = 32 * 1024 * 1024;

// Reads the whole file and decodes it into a new record of type T. Reading is lenient: keys the
// record does not know are ignored, missing keys keep the record's zero values, an empty file is
// an empty record, and the kind written in the document is not checked. The read or decode
// failure is returned as it is; a path that is not a regular file (a device, a FIFO, a link to
// one) or a file over maxBytes is a read failure, found without reading. Instances: Dummy,
// domain::TestCase, Preferences, Config, Workspace, Environment, Request, Collection and ProtoFile.
// digest, when given, receives the ContentDigest text of the bytes read.
template <class T>
base::Result<T> LoadFromYaml(const std::string& path, size_t maxBytes = kMaxDocumentBytes,
                             std::string* digest = nullptr);

// Writes the record as YAML (mode 0644) through a temporary file and a rename; the failure is
// returned as it is.
base::Status SaveToYaml(const std::string& path, const domain::Config& config);
base::Status SaveToYaml(const std::string& path, const domain::Workspace& workspace);

}  // namespace tavlen::repository
