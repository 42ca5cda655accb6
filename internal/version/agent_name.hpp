#pragma once

#include <string>

#include "internal/version/version.hpp"

namespace tavlen::version {

// The user agent of every protocol client: "Tavlen/v0.14.1".
inline std::string GetAgentName() {
  std::string name(kProductName);
  name += '/';
  name += kVersion;
  return name;
}

}  // namespace tavlen::version
