#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/yaml.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/test_case.hpp"
#include "internal/testrun/overrides.hpp"

// One self-contained document with test cases, the requests they use (and trigger), the
// collections of those requests trimmed to headers and auth, and optionally an environment.
namespace tavlen::testrun {

struct BundleOptions {
  std::optional<domain::Environment> Env;
  bool IncludeSecrets = false;
};

using CollectionLookup = std::function<std::optional<domain::Collection>(std::string_view id)>;

struct TestBundle {
  std::string Name;
  std::vector<domain::TestCase> TestCases;
  // Each holds only the used requests, in the order they were added.
  std::vector<domain::Collection> Collections;
  std::vector<domain::Request> Requests;
  std::optional<domain::Environment> Environment;
  std::vector<std::string> SecretsLeftOut;

  // apiVersion, kind "TestBundle", metadata (empty id, the name), spec; empty parts left out.
  base::yaml::Node ToYaml() const;
  std::string Marshal() const;
};

// Builds the bundle from copies; the first failure stops it.
base::Result<TestBundle> Bundle(std::string_view name, const std::vector<domain::TestCase>& cases,
                                RequestSource& source, const CollectionLookup& collections,
                                const BundleOptions& options);

}  // namespace tavlen::testrun
