/*
 * Checks that Decode gives the values and error texts of the nlohmann reader, with numbers as
 * doubles, and that the trees it builds survive moves, conversions and comparison. Hand-written
 * cases pin down single rules. A table of texts is then run through both Decode and Reference, and
 * the two results are compared by their dumps or messages. The Document tests build trees from
 * library values, so that integer kinds, which Decode does not produce, are covered too.
 */
#include "internal/jsonpath/decode.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tavlen::jsonpath {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

TEST(Decode, NumbersBecomeDoublesAndLastDuplicateWins) {
  auto d = Decode(
      R"( {"i": 2, "u": 18446744073709551615, "n": -3, "f": 0.5, "a": 1, "a": [true, null, "x"]} )");
  ASSERT_TRUE(d) << d.error().Message();
  json value = ToJson(d->root());
  json* v = &value;
  // ToJson keeps the kind of each node, so an integer or unsigned node would show here as a
  // non-float. 18446744073709551615 is the largest unsigned 64-bit value and takes a path of its
  // own in the decoder.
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

// The message is spelled out with its number, so a change of kMaxJSONDepth has to change this text
// as well.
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

namespace tavlen::jsonpath {
namespace {

// What the library's own reader makes of the text, numbers as doubles: the contract the fast
// path must keep, including for what it refuses and hands on.
base::Result<json> Reference(std::string_view text) {
  json v;
  try {
    v = json::parse(text);
  } catch (const json::exception& e) {
    std::string_view what = e.what();
    // Library messages start with a bracketed tag, which Decode drops, so it is cut here too or no
    // message would match.
    what.remove_prefix(what.find("] ") + 2);
    return base::Fail("invalid JSON: " + std::string(what));
  }
  // Scalars are replaced in place and no container grows or shrinks, so the pointers on the stack
  // stay valid.
  std::vector<json*> stack{&v};
  while (!stack.empty()) {
    json* j = stack.back();
    stack.pop_back();
    if (j->is_number()) *j = j->get<double>();
    if (j->is_structured()) {
      for (json& child : *j) stack.push_back(&child);
    }
  }
  return v;
}

TEST(Decode, ValuesAndErrorsAreThoseOfTheLibraryReader) {
  std::string members = "{";
  // Counts down from 39 to 0 over 25 names, so k0 to k14 come twice: k14 is written as 39 and
  // later as 14, and 14 must win. Forty members are also past the 16 up to which MakeObject sorts
  // by insertion.
  for (int i = 40; i-- > 0;) members += "\"k" + std::to_string(i % 25) + "\": " + std::to_string(i) + ",";
  members.back() = '}';
  const std::string texts[] = {
      "\xEF\xBB\xBF{\"bom\": 1}",
      "[18446744073709551616, -9223372036854775809, 123456789012345678901234567890]",
      "[18446744073709551615, -9223372036854775808, 9007199254740993]",
      "[-0, -0.0, 0e5, 1e-400, -1e-400, 1.7976931348623157e308, 5e-324]",
      "[0.1, 1.5e3, 1E+2, -12.75e-2, 100000000000000000000000]",
      R"({"b": 1, "a": 2, "b": 3, "c": {"z": [], "y": {}}, "a": null})",
      members,
      R"(["\u0000", "\ud83d\ude00", "caf\u00e9", "\"\\\/\b\f\n\r\t", "日本"])",
      "  \n\t[true, false, null]  \r\n",
      R"("\ud800")",
      R"("\udc00")",
      R"("\ud800\u0041")",
      R"("\uZZZZ")",
      "\"a\x01\"",
      "[1,]",
      "{\"a\" 1}",
      "[1 2]",
      "01",
      "1.",
      "-",
      "nul",
      "[\"\xC3\x28\"]",
      "\xff",
      "1e400",
      "-1e400",
      "[] []",
  };
  for (const std::string& text : texts) {
    auto got = Decode(text);
    auto want = Reference(text);
    ASSERT_EQ(static_cast<bool>(got), static_cast<bool>(want))
        << text << ": " << (got ? std::string("decoded") : got.error().Message());
    if (want) {
      // Comparing dumps is stricter than comparing values: 0.0 and -0.0 are equal as numbers but
      // print differently.
      EXPECT_EQ(ToJson(got->root()).dump(), want->dump()) << text;
    } else {
      EXPECT_EQ(got.error().Message(), want.error().Message()) << text;
    }
  }
}

TEST(Decode, ReadsOnlyTheTextItIsGiven) {
  // The fast reader may look past the end when that stays on the same page; what lies there
  // must not change the value.
  struct Case {
    // The full bytes in memory; only the first size of them are handed to Decode.
    std::string_view whole;
    size_t size;
    std::string_view want;
  } cases[] = {
      {"123456", 2, "12.0"},     {"1.5e10", 3, "1.5"},        {"truex", 4, "true"},
      {"[1]2", 3, "[1.0]"},      {"\"ab\"cd\"", 4, "\"ab\""}, {"nullnull", 4, "null"},
      {"-0.25e3", 5, "-0.25"},
  };
  for (const Case& c : cases) {
    // A view's substr copies nothing, so the rest of whole still lies directly behind the text.
    auto d = Decode(c.whole.substr(0, c.size));
    ASSERT_TRUE(d) << c.whole << ": " << d.error().Message();
    EXPECT_EQ(ToJson(d->root()).dump(), c.want) << c.whole;
  }
  // The closing bracket is the very next byte, yet the text given ends before it and must be
  // refused.
  EXPECT_FALSE(Decode(std::string_view("[1,2]").substr(0, 4)));
}

TEST(Document, NodesStayValidWhenTheDocumentMoves) {
  auto d = Decode(R"({"items": [{"id": 1}, {"id": 2}], "name": "n"})");
  ASSERT_TRUE(d);
  const Node* items = d->root().Find("items");
  ASSERT_NE(items, nullptr);
  // The move hands over the pointer to the arena, not its contents. Only the root node sits inside
  // the Document itself, so the addresses compared below are those of nodes under it.
  Document moved = std::move(*d);
  // Destroys the moved-from document, so anything it still owned would be gone before the checks.
  d = base::Fail("gone");
  EXPECT_EQ(&moved.root().Find("items")->items()[1], &items->items()[1]);
  EXPECT_EQ(items->items()[1].Find("id")->number(), 2.0);
  EXPECT_EQ(moved.root().Find("name")->string(), "n");
  EXPECT_EQ(moved.root().Find("missing"), nullptr);
}

TEST(Document, ConversionsAndEqualityDoNotRecurse) {
  json deep = json::array();
  json* inner = &deep;
  for (int i = 0; i < 100000; ++i) {
    // Pushing onto a null value turns it into an array, so each round adds two levels, an array
    // and an object, for 200000 in all.
    inner->push_back(json::object());
    inner = &inner->back()["a"];
  }
  *inner = 7;
  Document a = FromJson(deep);
  Document b = FromJson(deep);
  EXPECT_TRUE(Equal(a.root(), b.root()));
  // The library's own comparison recurses; the value goes round and is compared here.
  json back = ToJson(a.root());
  EXPECT_TRUE(Equal(FromJson(back).root(), b.root()));
  b = FromJson(json::array());
  EXPECT_FALSE(Equal(a.root(), b.root()));
}

TEST(Document, EqualityComparesNumbersByValueAndObjectsByMembers) {
  struct Case {
    json a, b;
    bool equal;
  } cases[] = {
      {1, 1.0, true},
      {2u, 2, true},
      {json::parse(R"({"a": 1, "b": [1, "x"]})"), json::parse(R"({"b": [1.0, "x"], "a": 1})"), true},
      {json::parse(R"({"a": 1})"), json::parse(R"({"a": 1, "b": 1})"), false},
      {json::parse(R"({"a": 1})"), json::parse(R"({"b": 1})"), false},
      {json::parse("[1, 2]"), json::parse("[2, 1]"), false},
      {"1", 1, false},
      {nullptr, false, false},
      {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Equal(FromJson(c.a).root(), FromJson(c.b).root()), c.equal)
        << c.a.dump() << " vs " << c.b.dump();
    // Holds the expectation itself to the library's comparison, so a wrong entry in the table
    // cannot pass unnoticed.
    EXPECT_EQ(c.a == c.b, c.equal) << "the library disagrees: " << c.a.dump();
  }
}

}  // namespace
}  // namespace tavlen::jsonpath
