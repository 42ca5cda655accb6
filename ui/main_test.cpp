#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "internal/gitx/remote.hpp"

// The window tests start git with this binary as its askpass program, the way the application
// does; in that mode it answers and ends before any test runs.
int main(int argc, char** argv) {
  if (const char* askpass = getenv("TAVLEN_GIT_ASKPASS"); askpass && strcmp(askpass, "1") == 0) {
    return tavlen::gitx::AskPass(std::vector<std::string>(argv + 1, argv + argc), std::cout);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
