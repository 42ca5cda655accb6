#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"

namespace tavlen::prefs {

// Keeps a copy of a settings file that could not be used, beside it, before anything replaces
// it: "<file>.bak", or "<file>.bak.2", ... when that name holds something else. With the content
// that was read the copy is written; without it (the file could not be read) it is hard-linked.
// A copy with the same content is reused. Gives the copy's path.
base::Result<std::string> KeepCopy(const std::string& path,
                                   const std::optional<std::string>& content);

}  // namespace tavlen::prefs
