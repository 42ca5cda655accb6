#include <cstdio>

#include "internal/version/version.hpp"

int main() {
  std::printf("%.*s %.*s\n", static_cast<int>(tavlen::version::kProductName.size()),
              tavlen::version::kProductName.data(), static_cast<int>(tavlen::version::kVersion.size()),
              tavlen::version::kVersion.data());
  return 0;
}
