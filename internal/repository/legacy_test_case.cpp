#include "internal/repository/legacy_test_case.hpp"

#include "base/file.hpp"
#include "base/yaml.hpp"
#include "internal/repository/skipped_files.hpp"

namespace tavlen::repository {
namespace {

using base::yaml::Node;

// A step of the early format: a request naming its collection, assertions as one mapping, or
// the hooks that format had.
bool isLegacyStep(const Node& step) {
  if (const Node* request = step.Find("request"); request && request->IsMapping()) {
    if (request->Find("collection")) return true;
  }
  if (const Node* assert = step.Find("assert"); assert && assert->IsMapping()) return true;
  return step.Find("before") || step.Find("after") || step.Find("runNaked");
}

}  // namespace

bool isLegacyTestCase(const std::string& path) {
  auto text = base::ReadFile(path);
  if (!text) return false;
  auto root = base::yaml::Parse(*text);
  if (!root || !root->IsMapping()) return false;
  const Node* kind = root->Find("kind");
  if (!kind || !kind->IsScalar() || kind->scalar() != "TestCase") return false;
  const Node* spec = root->Find("spec");
  if (!spec || spec->IsNull()) return false;
  if (!spec->IsMapping()) return false;
  const Node* steps = spec->Find("steps");
  if (!steps || steps->IsNull()) return false;
  if (!steps->IsSequence()) return false;
  // The probe reads every step as a mapping: one that is not makes the file unreadable as that
  // format too.
  for (const Node& step : steps->items()) {
    if (!step.IsMapping() && !step.IsNull()) return false;
  }
  for (const Node& step : steps->items()) {
    if (step.IsMapping() && isLegacyStep(step)) return true;
  }
  return false;
}

std::optional<base::Error> markLegacyTestCases(std::optional<base::Error> err) {
  std::vector<SkippedFile> files = SkippedFiles(err);
  if (files.empty()) return err;
  for (SkippedFile& f : files) {
    if (!f.Listed && isLegacyTestCase(f.Path)) f.Err = base::Error(kLegacyTestCase);
  }
  return SkippedFilesError::Make(std::move(files));
}

}  // namespace tavlen::repository
