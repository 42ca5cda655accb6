#pragma once

#include <string>

#include "base/context.hpp"
#include "base/result.hpp"

namespace tavlen::update {

// Unpacks a .tar.gz into dest (an existing folder given without symbolic links in its path):
// only regular files, folders and links, no entry outside dest, no write through a link,
// permissions kept without set-id and sticky bits, owners not kept. The context is checked between
// entries. Errors are the archive library's or name the refused entry.
base::Status ExtractArchive(const base::Context& ctx, const std::string& archive,
                            const std::string& dest);

}  // namespace tavlen::update
