#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tavlen::repository {

// <workspace>/.state/secrets/<environment id>.yaml; refuses an id that is not one file name.
base::Result<std::string> localSecretsFile(std::string_view workspace,
                                           std::string_view environment_id);
// The sealed texts of the environment's secret values by value id; a missing file is empty.
base::Result<std::map<std::string, std::string>> readLocalSecrets(std::string_view workspace,
                                                                  std::string_view environment_id);
// Writes the map (0600, through a temporary file and a rename, in the 0700 "secrets" folder of
// the private state folder); an empty map removes the file.
base::Status writeLocalSecrets(std::string_view workspace, std::string_view environment_id,
                               const std::map<std::string, std::string>& secrets);
// Removes the secrets file of the environment; a missing file is no failure.
base::Status removeLocalSecrets(std::string_view workspace, std::string_view environment_id);

}  // namespace tavlen::repository
