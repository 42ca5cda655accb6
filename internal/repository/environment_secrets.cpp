#include "base/file.hpp"
#include "internal/cookies/store.hpp"
#include "internal/repository/filesystem.hpp"
#include "internal/repository/local_secrets.hpp"

namespace tavlen::repository {

// Sealing and opening belong to the secret store, which plugs in through secrets_. Until it does,
// values are written and read as they stand.
base::Result<domain::Environment> FilesystemV2::sealEnvironment(
    const domain::Environment& env) const {
  return env;
}

void FilesystemV2::openEnvironment(domain::Environment& /*env*/) const {}

base::Result<std::string> localSecretsFile(std::string_view workspace,
                                           std::string_view environment_id) {
  // Secrets files are named after environment ids exactly as cookie jars are.
  TAVLEN_TRY(cookies::CheckEnvironmentID(environment_id));
  if (environment_id.empty()) return base::Fail("an environment without an id has no secrets file");
  std::string dir = base::JoinPath(base::JoinPath(workspace, ".state"), "secrets");
  return base::JoinPath(dir, std::string(environment_id) + ".yaml");
}

base::Status removeLocalSecrets(std::string_view workspace, std::string_view environment_id) {
  auto file = localSecretsFile(workspace, environment_id);
  if (!file) return base::Fail(file.error());
  if (auto removed = base::Remove(*file); !removed && !removed.error().Is(base::kNotExist)) {
    return removed;
  }
  return base::Ok();
}

}  // namespace tavlen::repository
