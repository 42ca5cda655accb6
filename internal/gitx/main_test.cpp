#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/file.hpp"

// Git in the tests reads a configuration of their own: a temporary HOME and global file with an
// identity, and no system file. Set before any thread starts.
int main(int argc, char** argv) {
  static auto home = base::TempDir::Make("gitx-home");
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
