#include "base/header.hpp"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(HeaderTest, NamesAreCanonicalAndValuesKeepTheirOrder) {
  Header h;
  h.Add("x-api-key", "1");
  h.Add("X-API-KEY", "2");
  h.Add("content-type", "text/plain");
  EXPECT_EQ(h.Values("X-Api-Key"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(h.Get("x-api-key"), "1");
  EXPECT_EQ(h.Joined().at("X-Api-Key"), "1, 2");
  EXPECT_TRUE(h.Has("Content-Type"));

  h.Set("x-api-key", "3");
  EXPECT_EQ(h.Values("X-Api-Key"), (std::vector<std::string>{"3"}));
  h.Del("CONTENT-TYPE");
  EXPECT_FALSE(h.Has("Content-Type"));
  // A name that is no token stays as it was written.
  h.Add("bad name", "v");
  EXPECT_EQ(h.Fields().count("bad name"), 1u);
}

}  // namespace
}  // namespace base
