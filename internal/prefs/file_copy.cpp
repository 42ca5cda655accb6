#include "internal/prefs/file_copy.hpp"

#include <unistd.h>

#include <cerrno>

#include "base/file.hpp"
#include "base/format.hpp"

namespace tavlen::prefs {

base::Result<std::string> KeepCopy(const std::string& path,
                                   const std::optional<std::string>& content) {
  constexpr int kMaxCopies = 100;
  for (int n = 1; n <= kMaxCopies; ++n) {
    std::string copy = n == 1 ? path + ".bak" : base::Sprintf("%s.bak.%d", path, n);
    if (!content) {
      if (::link(path.c_str(), copy.c_str()) == 0) return copy;
      if (errno == EEXIST) continue;
      return base::Fail(base::PathError("link", copy, errno));
    }
    if (base::Exists(copy)) {
      auto existing = base::ReadFile(copy);
      if (existing && *existing == *content) return copy;
      continue;
    }
    TAVLEN_TRY(base::WriteFileAtomic(copy, *content, base::kFileMode));
    return copy;
  }
  return base::Fail(base::Sprintf("no free name for a copy of %s", path));
}

}  // namespace tavlen::prefs
