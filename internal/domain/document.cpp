#include "internal/domain/document.hpp"

#include <string>

#include "base/format.hpp"

namespace tavlen::domain {

base::Status DecodeDocument(std::string_view text, std::string_view kind,
                            const std::function<void(const base::yaml::Reader&)>& read) {
  auto root = base::yaml::Parse(text);
  if (!root) return base::Fail(root.error());
  if (root->IsNull()) return base::Fail(base::Errorf("empty document, expected a %s", kind));
  if (!root->IsMapping()) {
    return base::Fail(
        base::Errorf("line %d: expected a %s document (a mapping)", root->line(), kind));
  }
  base::yaml::DecodeErrors errors;
  base::yaml::Reader r(*root, errors);
  std::string found;
  base::yaml::Reader kind_field = r["kind"];
  kind_field >> found;
  if (errors.first) return base::Fail(*errors.first);
  if (!found.empty() && found != kind) {
    kind_field.Fail(base::Sprintf("expected %q, found %q", kind, found));
    return base::Fail(*errors.first);
  }
  read(r);
  if (errors.first) return base::Fail(*errors.first);
  return base::Ok();
}

}  // namespace tavlen::domain
