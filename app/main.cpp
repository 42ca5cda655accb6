#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "internal/gitx/remote.hpp"
#include "internal/version/version.hpp"

int main(int argc, char** argv) {
  // git starts this program to ask for a user name or token: answer and leave before anything
  // else (no window, no configuration, no flags).
  if (const char* askpass = std::getenv("TAVLEN_GIT_ASKPASS");
      askpass && std::strcmp(askpass, "1") == 0) {
    return tavlen::gitx::AskPass(std::vector<std::string>(argv + 1, argv + argc), std::cout);
  }
  std::printf("%.*s %.*s\n", static_cast<int>(tavlen::version::kProductName.size()),
              tavlen::version::kProductName.data(),
              static_cast<int>(tavlen::version::kVersion.size()), tavlen::version::kVersion.data());
  return 0;
}
