#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "internal/gitx/remote.hpp"

// Git in the page tests reads a configuration of their own: a temporary HOME and global file with
// an identity, and no system file. Set before any thread starts.
int main(int argc, char** argv) {
  // The binary is its own askpass program, the way the application is.
  if (const char* askpass = getenv("TAVLEN_GIT_ASKPASS"); askpass && strcmp(askpass, "1") == 0) {
    return tavlen::gitx::AskPass(std::vector<std::string>(argv + 1, argv + argc), std::cout);
  }
  static auto home = base::TempDir::Make("pages-home");
  if (!home) return 2;
  std::string config = base::JoinPath(home->path(), ".gitconfig");
  if (!base::WriteFileAtomic(config, "[user]\n\tname = Test User\n\temail = test@example.test\n")) {
    return 2;
  }
  setenv("HOME", home->path().c_str(), 1);
  setenv("GIT_CONFIG_GLOBAL", config.c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
