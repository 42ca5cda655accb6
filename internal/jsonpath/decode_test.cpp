#include "internal/jsonpath/decode.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace tavlen::jsonpath {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

TEST(Decode, NumbersBecomeDoublesAndLastDuplicateWins) {
  auto v = Decode(
      R"( {"i": 2, "u": 18446744073709551615, "n": -3, "f": 0.5, "a": 1, "a": [true, null, "x"]} )");
  ASSERT_TRUE(v) << v.error().Message();
  for (const char* key : {"i", "u", "n", "f"}) EXPECT_TRUE((*v)[key].is_number_float()) << key;
  EXPECT_EQ((*v)["i"].get<double>(), 2.0);
  EXPECT_EQ((*v)["n"].get<double>(), -3.0);
  EXPECT_EQ((*v)["a"], json::parse(R"([true, null, "x"])"));
}

TEST(Decode, MalformedTextNamesWhereReadingStopped) {
  struct Case {
    std::string_view text, error;
  } cases[] = {
      {"", "invalid JSON: parse error at line 1, column 1"},
      {"{\"a\": 1,}", "invalid JSON: parse error at line 1, column 9"},
      {"[1, 2] x", "invalid JSON: parse error at line 1, column 8"},
      {"{\n  \"a\": tru\n}", "invalid JSON: parse error at line 3, column 0"},
      {"\"\xff\"", "invalid JSON: parse error at line 1, column 2"},
      {"1e999", "invalid JSON: number overflow"},
  };
  for (const Case& c : cases) {
    auto v = Decode(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_THAT(v.error().Message(), HasSubstr(c.error)) << c.text;
    EXPECT_THAT(v.error().Message(), ::testing::Not(HasSubstr("json.exception")));
  }
}

TEST(Decode, NestingIsBoundedAtTheLimit) {
  auto nest = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto ok = Decode(nest(kMaxJSONDepth));
  ASSERT_TRUE(ok) << ok.error().Message();

  auto deep = Decode(nest(kMaxJSONDepth + 1));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().Message(), "invalid JSON: nested deeper than 1000 levels");
}

}  // namespace
}  // namespace tavlen::jsonpath
