/*
 * Refuses a name or id that cannot be one file name, with kBadPathElement set on the error so that
 * callers can tell this refusal from other failures.
 */
#include "internal/repository/path_element.hpp"

#include "base/format.hpp"

namespace tavlen::repository {

base::Status CheckPathElement(std::string_view what, std::string_view name) {
  // Dots are refused only as the whole name: "..a" and "a.b" pass, "a/b" does not.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return base::Fail(base::Error(
        base::Sprintf("invalid %s %q: it must be one file name, not empty, \".\" or \"..\", "
                      "and without \"/\"",
                      what, name),
        kBadPathElement));
  }
  return base::Ok();
}

}  // namespace tavlen::repository
