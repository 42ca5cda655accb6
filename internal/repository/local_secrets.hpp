#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tavlen::repository {

// <workspace>/.state/secrets/<environment id>.yaml; refuses an id that is not one file name.
base::Result<std::string> localSecretsFile(std::string_view workspace,
                                           std::string_view environment_id);
// Removes the secrets file of the environment; a missing file is no failure.
base::Status removeLocalSecrets(std::string_view workspace, std::string_view environment_id);

}  // namespace tavlen::repository
