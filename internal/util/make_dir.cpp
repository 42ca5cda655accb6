#include "internal/util/make_dir.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/file.hpp"
#include "base/format.hpp"

namespace tavlen::util {

base::Status MakeDir(const std::string& path) {
  auto info = base::Stat(path);
  if (info) {
    if (info->is_dir) return base::Ok();
    return base::Fail(base::Sprintf("path exists but is not a directory: %s", path));
  }
  if (!info.error().Is(base::kNotExist)) return base::Fail(info.error());
  // std::filesystem creates with 0777 and leaves the umask in force, which base::MkdirAll does
  // not: it sets the mode it is given exactly.
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return base::Fail(base::PathError("mkdir", path, ec.value()));
  return base::Ok();
}

}  // namespace tavlen::util
