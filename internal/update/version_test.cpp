/*
 * Pins the version rules with tables of inputs and expected answers. Rows run through Newer or
 * IsRelease with a message naming the input, and a failed expectation does not stop the rows after
 * it. Archive names are compared as whole strings.
 */
#include "internal/update/version.hpp"

#include <gtest/gtest.h>

namespace tavlen::update {
namespace {

TEST(VersionTest, NewerOrdersNumbersThenPreReleasesBytewise) {
  struct Case {
    const char* current;
    const char* candidate;
    bool newer;
  } cases[] = {
      {"v1.0.0", "v1.0.0-beta", false},  // a release orders after its pre-releases
      {"v1.0.0-beta", "v1.0.0", true},
      {"v1.0.0", "v1.0.0", false},
      {"v1.9.9", "v1.10.0", true},             // numbers, not text
      {"v2.0.0-rc.9", "v2.0.0-rc.10", false},  // pre-releases compare as bytes
      {"v1.0.0-alpha", "v1.0.0-beta", true},
      {"v1.2.3", "v2.0.0", true},
      {"v2.0.0", "v1.99.99", false},
      {"dev", "v9.9.9", false},  // a development build never updates
      {"v1.0.0", "1.2.3", false},
      {"v0.14.1", "v0.15.0-rc-1", true},  // hyphens after the first belong to the pre-release
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Newer(c.current, c.candidate), c.newer) << c.current << " -> " << c.candidate;
  }
}

// v01.2.3 passes because the numbers are read in base 10, leading zero included. v-1.2.3 fails
// since its first hyphen leaves nothing in front for the three numbers, and 99999999999999999999
// does not fit in 64 bits.
TEST(VersionTest, IsReleaseAcceptsOnlyVThenThreeNumbers) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"v1.2.3", true},
      {"v01.2.3", true},
      {"v1.2.3-rc.1", true},
      {"v1.2.3-", true},
      {"v+1.2.3", true},
      {"1.2.3", false},
      {"V1.2.3", false},
      {"v1.2", false},
      {"v1.2.3.4", false},
      {"v1.x.3", false},
      {"v1.2.3+build", false},
      {"", false},
      {"v", false},
      {"v-1.2.3", false},
      {"v1..3", false},
      {"v99999999999999999999.0.0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRelease(c.text), c.ok) << c.text;
}

#if defined(__x86_64__)
// The expected names spell out amd64, so this is built for x86-64 alone.
TEST(VersionTest, AssetNameDropsOneLeadingV) {
  EXPECT_EQ(AssetName("v0.15.0"), "tavlen-linux-v0.15.0-amd64.tar.gz");
  EXPECT_EQ(AssetName("0.15.0"), "tavlen-linux-v0.15.0-amd64.tar.gz");
  // The pre-release goes into the name whole, hyphen included.
  EXPECT_EQ(AssetName("v1.0.0-rc.1"), "tavlen-linux-v1.0.0-rc.1-amd64.tar.gz");
}
#endif

}  // namespace
}  // namespace tavlen::update
