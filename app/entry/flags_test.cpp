#include <gtest/gtest.h>

#include <sstream>

#include "app/entry/flags.hpp"

namespace tavlen::entry {
namespace {

const std::string kUsage = "Usage of tavlen:\n  -pprof\n    \tenable pprof\n";

TEST(FlagsTest, AcceptedForms) {
  struct Case {
    std::vector<std::string> args;
    bool pprof;
  };
  const Case cases[] = {
      {{}, false},
      {{"-pprof"}, true},
      {{"--pprof"}, true},
      {{"-pprof=true"}, true},
      {{"-pprof=1"}, true},
      {{"-pprof=t"}, true},
      {{"-pprof=TRUE"}, true},
      {{"-pprof=True"}, true},
      {{"--pprof=false"}, false},
      {{"-pprof", "-pprof=0"}, false},
      {{"-pprof=f"}, false},
      // "--" and the first plain argument end the flags; what follows is left alone.
      {{"--", "-pprof"}, false},
      {{"file.yaml", "-pprof"}, false},
      {{"-", "-pprof"}, false},
      {{"-pprof", "--", "-x"}, true},
      {{"-pprof", "word", "-x"}, true},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    ParsedFlags got = ParseFlags(c.args, "tavlen", err);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_FALSE(got.exitCode.has_value()) << joined;
    EXPECT_EQ(got.flags.pprof, c.pprof) << joined;
    EXPECT_EQ(err.str(), "") << joined;
  }
}

TEST(FlagsTest, ErrorsAndHelpEndTheProcess) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {{"-h"}, 0, kUsage},
      {{"-help"}, 0, kUsage},
      {{"--help"}, 0, kUsage},
      {{"-pprof", "--h"}, 0, kUsage},
      {{"-x"}, 2, "flag provided but not defined: -x\n" + kUsage},
      {{"--verbose=1"}, 2, "flag provided but not defined: -verbose\n" + kUsage},
      {{"-pprof=x"}, 2, "invalid boolean value \"x\" for -pprof: parse error\n" + kUsage},
      {{"-pprof="}, 2, "invalid boolean value \"\" for -pprof: parse error\n" + kUsage},
      {{"-pprof=yes"}, 2, "invalid boolean value \"yes\" for -pprof: parse error\n" + kUsage},
      {{"---pprof"}, 2, "bad flag syntax: ---pprof\n" + kUsage},
      {{"-=1"}, 2, "bad flag syntax: -=1\n" + kUsage},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    ParsedFlags got = ParseFlags(c.args, "tavlen", err);
    ASSERT_TRUE(got.exitCode.has_value()) << c.args[0];
    EXPECT_EQ(*got.exitCode, c.code) << c.args[0];
    EXPECT_EQ(err.str(), c.err) << c.args[0];
  }
}

TEST(FlagsTest, UsageNamesTheProgramAsStarted) {
  EXPECT_EQ(Usage("/opt/tavlen/bin/tavlen"),
            "Usage of /opt/tavlen/bin/tavlen:\n  -pprof\n    \tenable pprof\n");
}

}  // namespace
}  // namespace tavlen::entry
