#include "internal/util/pretty_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tavlen::util {
namespace {

TEST(PrettyJSONTest, KeepsNumbersStringsAndOrderByteForByte) {
  const std::string body =
      R"({"z":1.0e10,"a":-0,"big":123456789012345678901234567890,"f":-1.50E-7,)"
      R"("s":"tab\t \"q\" \u00e9 caf)"
      "\xc3\xa9"
      R"( \/","nested":{"empty":{},"list":[],"x":[true,false,null,{"k":[1,[2]]}]}})";
  auto pretty = PrettyJSON(body);
  ASSERT_TRUE(pretty) << pretty.error().Message();
  EXPECT_EQ(*pretty,
            "{\n"
            "    \"z\": 1.0e10,\n"
            "    \"a\": -0,\n"
            "    \"big\": 123456789012345678901234567890,\n"
            "    \"f\": -1.50E-7,\n"
            "    \"s\": \"tab\\t \\\"q\\\" \\u00e9 caf\xc3\xa9 \\/\",\n"
            "    \"nested\": {\n"
            "        \"empty\": {},\n"
            "        \"list\": [],\n"
            "        \"x\": [\n"
            "            true,\n"
            "            false,\n"
            "            null,\n"
            "            {\n"
            "                \"k\": [\n"
            "                    1,\n"
            "                    [\n"
            "                        2\n"
            "                    ]\n"
            "                ]\n"
            "            }\n"
            "        ]\n"
            "    }\n"
            "}");
}

TEST(PrettyJSONTest, ReindentsLaidOutInputAndTrimsTheBody) {
  struct Case {
    std::string body;
    std::string want;
  } cases[] = {
      {" \n\t{ \"a\" :\r\n [ 1 ,\n2 ] , \"b\" : { } }\n\n ",
       "{\n    \"a\": [\n        1,\n        2\n    ],\n    \"b\": {}\n}"},
      {"  true ", "true"},
      {"\"only a string\"", "\"only a string\""},
      {"-12.5e+3", "-12.5e+3"},
      {"[ ]", "[]"},
      {"\xc2\xa0[1]\xc2\xa0", "[\n    1\n]"},  // Unicode blanks around the body go too
  };
  for (const Case& c : cases) {
    auto pretty = PrettyJSON(c.body);
    ASSERT_TRUE(pretty) << c.body << ": " << pretty.error().Message();
    EXPECT_EQ(*pretty, c.want) << c.body;
    EXPECT_TRUE(IsJSONBytes(c.want)) << c.want;
  }
}

TEST(PrettyJSONTest, RefusesInvalidJSON) {
  struct Case {
    std::string body;
    std::string error;  // empty: only that it fails
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"{\"a\":1", "unexpected end of JSON input"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"[1 2]", "invalid character '2' after array element"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"1 2", "invalid character '2' after top-level value"},
      {"01", "invalid character '1' after top-level value"},
      {"1.", "unexpected end of JSON input"},
      {".5", "invalid character '.' looking for beginning of value"},
      {"+1", "invalid character '+' looking for beginning of value"},
      {"1e", "unexpected end of JSON input"},
      {"-", "unexpected end of JSON input"},
      {"tru", "unexpected end of JSON input"},
      {"nul!", ""},
      {"\"a\nb\"", "invalid character '\\x0a' in string literal"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"\\u12G4\"", ""},
      {"{'a':1}", ""},
      {"NaN", ""},
      {"[1]]", ""},
  };
  for (const Case& c : cases) {
    auto pretty = PrettyJSON(c.body);
    ASSERT_FALSE(pretty) << c.body;
    if (!c.error.empty()) {
      EXPECT_EQ(pretty.error().Message(), c.error) << c.body;
    }
    EXPECT_FALSE(IsJSONBytes(c.body)) << c.body;
  }
}

TEST(PrettyJSONTest, DeepNestingIsRefusedWithoutCrashing) {
  std::string deep(10001, '[');
  deep.append(10001, ']');
  EXPECT_FALSE(IsJSONBytes(deep));
  EXPECT_FALSE(PrettyJSON(deep));
  std::string at_limit(10000, '[');
  at_limit.append(10000, ']');
  EXPECT_TRUE(IsJSONBytes(at_limit));
}

TEST(PrettyJSONTest, GivesUpALayoutThatWouldExplode) {
  // 18 KB of valid JSON whose indentation alone would take hundreds of megabytes.
  std::string deep(9000, '[');
  deep.append(9000, ']');
  EXPECT_TRUE(IsJSONBytes(deep));
  auto pretty = PrettyJSON(deep);
  ASSERT_FALSE(pretty);
  EXPECT_NE(pretty.error().Message().find("would exceed"), std::string::npos);
}

TEST(PrettyJSONTest, TheOutputIsSizedOnceAndExactly) {
  std::string body = R"({"list":[1,2,{"a":"b"}],"empty":{},"s":"x\"y"})";
  auto pretty = PrettyJSON(body);
  ASSERT_TRUE(pretty);
  EXPECT_EQ(pretty->capacity(), pretty->size());
}

}  // namespace
}  // namespace tavlen::util
