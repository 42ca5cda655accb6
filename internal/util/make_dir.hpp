#pragma once

#include <string>

#include "base/result.hpp"

namespace tavlen::util {

// Creates the folder with its missing parents (0777 before the process's umask) when it is
// missing; an existing folder is left alone, any other existing file is an error.
base::Status MakeDir(const std::string& path);

}  // namespace tavlen::util
