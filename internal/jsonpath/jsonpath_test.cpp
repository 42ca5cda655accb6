/*
 * Runs expressions through the public entry points and compares the results and error messages,
 * without touching the parser or the node types directly. The larger tests loop over a table of
 * expressions with the expected JSON or message, many of them against the shared kDocument. Get
 * starts from JSON text, while Query and Path::Evaluate are given nlohmann values here, so both
 * ways into a Document are exercised. The limit tests at the end build inputs that are very deep
 * or match very often, and check which limit answers.
 */
#include "internal/jsonpath/jsonpath.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace tavlen::jsonpath {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// An API response with nested arrays of objects, missing members and nulls.
constexpr std::string_view kDocument = R"({
  "data": {
    "users": [
      {"id": 1, "name": "Ada", "email": "ada@example.com", "roles": ["admin", "dev"], "age": 36,
       "active": true, "address": {"city": "Oslo", "zip": "0150"}},
      {"id": 2, "name": "Bo", "email": "bo@example.org", "roles": ["dev"], "age": 28,
       "active": false, "address": {"city": "Bergen", "zip": "5003"}},
      {"id": 3, "name": "Cy", "roles": [], "age": 41, "active": true, "address": null}
    ],
    "orders": [
      {"id": "o-1", "user": 1, "total": 25.5, "created": "2024-03-01T10:00:00Z",
       "items": [{"sku": "A1", "qty": 2}, {"sku": "B2", "qty": 1}]},
      {"id": "o-2", "user": 3, "total": 9.99, "created": "2024-05-20T08:30:00Z", "items": []}
    ]
  },
  "meta": {"page": 1, "total": 3, "next": null}
})";

// The same null is read through both entry points: Get folds it into an empty optional, Query
// keeps it as a json null inside a filled one.
TEST(JsonPathGetQuery, NullMemberIsNoValueForGetButFoundForQuery) {
  // The result has three states: an error, no value, and a value. The assertion on got rules out
  // the first before has_value tells the other two apart.
  auto got = Get(R"({"a": null})", "$.a");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_FALSE(got->has_value());

  auto queried = Query(json::parse(R"({"a": null})"), "$.a");
  ASSERT_TRUE(queried) << queried.error().Message();
  ASSERT_TRUE(queried->has_value());
  EXPECT_TRUE((*queried)->is_null());
}

// A plain path names one value, so a miss is an evaluation error. With two items, index 2 is the
// first one past the end, and -1 is refused as well: only slice bounds count from the end.
TEST(JsonPathGetQuery, MissingValueIsAnErrorForGetAndNotFoundForQuery) {
  struct Case {
    std::string_view doc, expr, error;
  } cases[] = {
      {R"({"a": 1})", "$.b", "unknown key b"},
      {R"({"items": [1, 2]})", "$.items[-1]", "index -1 out of bounds"},
      {R"({"items": [1, 2]})", "$.items[2]", "index 2 out of bounds"},
  };
  for (const Case& c : cases) {
    auto got = Get(c.doc, c.expr);
    ASSERT_FALSE(got) << c.expr;
    // The whole message is compared, so Get must pass an evaluation error on without adding a
    // prefix.
    EXPECT_EQ(got.error().Message(), c.error);

    auto queried = Query(json::parse(c.doc), c.expr);
    ASSERT_TRUE(queried) << c.expr << ": " << queried.error().Message();
    // Query reports the same miss as a success holding nothing; the text of the error is lost to
    // its caller.
    EXPECT_FALSE(queried->has_value()) << c.expr;
  }
}

// The wildcard turns the path into a list path, so having nothing to match is a result and not a
// miss.
TEST(JsonPathGetQuery, WildcardOverEmptyArrayIsAnEmptyList) {
  auto got = Get(R"({"items": []})", "$.items[*].id");
  ASSERT_TRUE(got) << got.error().Message();
  // An empty list is still a value. Only null becomes nullopt in Get, and the dereference below
  // relies on that.
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(**got, json::array());
}

TEST(JsonPathGetQuery, NumbersComeBackAsDoubles) {
  // 18446744073709551615 is the largest unsigned 64-bit integer, which a double can only hold
  // rounded. The array literal collects the three reads into one result.
  auto got = Get(R"({"n": 2, "big": 18446744073709551615, "neg": -7})", "[$.n, $.big, $.neg]");
  ASSERT_TRUE(got) << got.error().Message();
  // The type has to be asked for, since nlohmann compares numbers by value and 2 == 2.0 would hold
  // for an integer as well.
  for (const json& v : **got) EXPECT_TRUE(v.is_number_float()) << v.dump();
  EXPECT_EQ((**got)[0].get<double>(), 2.0);
}

TEST(JsonPathGetQuery, CompileErrorComesBeforeTheDocumentIsDecoded) {
  // Both arguments are bad, so the message shows which one was looked at first: Get compiles
  // before it decodes.
  auto bad_both = Get("not json", "$.a[");
  ASSERT_FALSE(bad_both);
  EXPECT_THAT(bad_both.error().Message(), HasSubstr("invalid expression"));

  // Here the expression compiles and decoding fails. Column 9 is the closing brace, the first
  // character that cannot follow the trailing comma in column 8.
  auto bad_json = Get("{\"a\": 1,}", "$.a");
  ASSERT_FALSE(bad_json);
  EXPECT_THAT(bad_json.error().Message(), HasSubstr("invalid JSON"));
  EXPECT_THAT(bad_json.error().Message(), HasSubstr("line 1, column 9"));

  // Query hides evaluation failures but not this one: an expression that does not compile is an
  // error whatever the value is.
  auto query = Query(json::object(), "$.a[");
  ASSERT_FALSE(query);
  EXPECT_THAT(query.error().Message(), HasSubstr("invalid expression"));
}

TEST(JsonPathGetQuery, QueryReadsValuesWithIntegerNumbers) {
  // Values built by callers keep nlohmann's integer types; operators and indexes accept them.
  json value = {{"n", 3}, {"items", {10, 20, 30}}, {"u", 2u}};
  struct Case {
    std::string_view expr, want;
  } cases[] = {
      {"$.n > 2", "true"},    {"$.items[$.u]", "30"}, {"$.items[?(@ >= 20)]", "[20, 30]"},
      {"$.n == 3.0", "true"}, {"$.n + $.u", "5"},
  };
  // In "$.items[$.u]" the unsigned 2 serves as an index and picks 30, and in "$.n + $.u" a signed
  // 3 and an unsigned 2 add up to 5.
  for (const Case& c : cases) {
    auto got = Query(value, c.expr);
    ASSERT_TRUE(got && got->has_value()) << c.expr;
    // Sums come back as doubles while the parsed expectation is an integer; the comparison works
    // because nlohmann compares 5.0 and 5 by value.
    EXPECT_EQ(**got, json::parse(c.want)) << c.expr << " gave " << (*got)->dump();
  }
}

// One compiled Path is reused on documents of different sizes, so nothing from one evaluation may
// remain for the next.
TEST(JsonPathCompile, CompiledPathEvaluatesOnManyDocuments) {
  auto path = Compile("$.items[?(@.n > 1)].n");
  ASSERT_TRUE(path) << path.error().Message();
  EXPECT_EQ(path->Text(), "$.items[?(@.n > 1)].n");
  for (int size = 0; size < 4; ++size) {
    // The explicit empty array matters for size 0: without it doc would have no array for the
    // filter to run over.
    json doc = {{"items", json::array()}};
    // The double braces append an object with one member n, so the elements carry n = 0, 1, ...
    // size - 1.
    for (int i = 0; i < size; ++i) doc["items"].push_back({{"n", i}});
    auto got = path->Evaluate(doc);
    ASSERT_TRUE(got) << got.error().Message();
    // The filter drops n = 0 and n = 1, leaving size - 2 elements: 1 for size 3, and 0 for sizes 0
    // to 2, where max keeps the expectation from going negative before the cast to an unsigned
    // type.
    EXPECT_EQ(got->size(), static_cast<size_t>(std::max(0, size - 2)));
  }
}

// The error tables below use this struct too; there want is the exact message and is not parsed as
// JSON.
struct PathCase {
  std::string_view expr;
  std::string_view want;  // JSON of the result
};

// Some rows pin rules that are easy to miss. Descents and wildcards visit members in key order, so
// "$..id" lists orders before users although the text has users first. A filter path that itself
// gives a list counts as true even when empty, so "@.roles[?(@ == 'admin')]" keeps all three users
// and len(...) > 0 is needed to keep Ada alone. The slice [-2::-1] starts at index 1 and walks
// down to 0, giving ids 2 and 1. Entries that give the same member name overwrite each other, so
// {#1: ...} ends with Cy's name and age.
TEST(JsonPathDocument, PathsSelectFromANestedDocument) {
  const PathCase cases[] = {
      // Plain paths name one value.
      {"$.data.users[0].name", R"("Ada")"},
      {"$['data']['users'][1]['email']", R"("bo@example.org")"},
      {R"($["data"].users.1.name)", R"("Bo")"},
      {"$.data.users[0].roles", R"(["admin", "dev"])"},
      {"data.users[2].id", "3"},
      {"$", std::string_view(kDocument)},
      {"@.meta.total", "3"},
      {"$.data.users[(len(@) - 1)].name", R"("Cy")"},
      {"$.data.users[$.meta.page].name", R"("Bo")"},
      // Wildcards, descent, slices, unions and filters give lists and skip what is missing.
      {"$.data.users[*].name", R"(["Ada", "Bo", "Cy"])"},
      {"$.data.users.*.id", "[1, 2, 3]"},
      {"$.data.users[*].email", R"(["ada@example.com", "bo@example.org"])"},
      {"$.data.users[*].address.city", R"(["Oslo", "Bergen"])"},
      {"$.data.users[0].address.*", R"(["Oslo", "0150"])"},
      {"$..id", R"(["o-1", "o-2", 1, 2, 3])"},
      {"$..[0].id", R"(["o-1", 1])"},
      {"$..items[*].sku", R"(["A1", "B2"])"},
      {"$.data..city", R"(["Oslo", "Bergen"])"},
      {"$.meta..*", "[null, 1, 3]"},
      {"$.data.orders[*].items[*].sku", R"(["A1", "B2"])"},
      {"$.data.users[0:2].id", "[1, 2]"},
      {"$.data.users[-1:].name", R"(["Cy"])"},
      {"$.data.users[:-1].name", R"(["Ada", "Bo"])"},
      {"$.data.users[::-1].id", "[3, 2, 1]"},
      {"$.data.users[::2].id", "[1, 3]"},
      {"$.data.users[-2::-1].id", "[2, 1]"},
      {"$.data.users[5:10]", "[]"},
      {"$.data.users[::0]", "[]"},
      {"$.data.users[$.meta.page:].id", "[2, 3]"},
      {"$.data.users[null:-2].id", "[1]"},
      {"$.data.users['a':].id", "[]"},
      {"$.data.users[0,2].name", R"(["Ada", "Cy"])"},
      {"$.data.users[2, 0, 9].id", "[3, 1]"},
      {"$.data.users[0]['name', 'age', 'nope']", R"(["Ada", 36])"},
      {"$.data.users[0, 1:].id", "[1, 2, 3]"},
      {"$.data.users[?(@.age > 30)].name", R"(["Ada", "Cy"])"},
      {"$.data.users[?@.age < 30].name", R"(["Bo"])"},
      {"$.data.users[?(!@.active)].name", R"(["Bo"])"},
      {"$.data.users[?(@.active && 'dev' in @.roles)].id", "[1]"},
      {"$.data.users[?(@.age > 30 || @.name == 'Bo')].id", "[1, 2, 3]"},
      {R"($.data.users[?(@.email =~ 'example\\.org$')].name)", R"(["Bo"])"},
      {R"($.data.users[?(@.name !~ `^[AB]`)].name)", R"(["Cy"])"},
      {"$.data.users[?(@.address.city == 'Oslo')].id", "[1]"},
      {"$.data.users[?(@.email)].id", "[1, 2]"},
      {"$.data.users[?(@.age * 2 > 80)].id", "[3]"},
      {"$.data.users[?(@.age % 2 == 0)].id", "[1, 2]"},
      {"$.data.users[?(len(@.roles) == 0)].name", R"(["Cy"])"},
      {"$.data.users[?(@.name == 'Nobody')]", "[]"},
      {"$.data.users[?(@.id == $.data.orders[1].user)].name", R"(["Cy"])"},
      {"$.data.users[?(@.roles[?(@ == 'admin')])].name", R"(["Ada", "Bo", "Cy"])"},
      {"$.data.users[?(len(@.roles[?(@ == 'admin')]) > 0)].name", R"(["Ada"])"},
      {"$.data.orders[?(len(@.items) == 0)].id", R"(["o-2"])"},
      {"$.data.orders[?(date(@.created) > date('2024-04-01'))].id", R"(["o-2"])"},
      {"$..[?(@.qty >= 2)].sku", R"(["A1"])"},
      {"$..users[?(@.roles[0] == 'dev')].name", R"(["Bo"])"},
      {"$.data[?(@[0].id == 'o-1')][1].id", R"(["o-2"])"},
      {"$.data[?(len(@) == 3)][1].name", R"(["Bo"])"},
      // The expression language around paths.
      {"$.meta.total * 2", "6"},
      {"len($.data.users)", "3"},
      {"len($..id)", "5"},
      {"len('åäö')", "3"},
      {"$.data.users[0].name + ' <' + $.data.users[0].email + '>'", R"("Ada <ada@example.com>")"},
      {"'page ' + $.meta.page", R"("page 1")"},
      {"$.meta.missing ?? 'none'", R"("none")"},
      {"$.meta.next ?? 0", "0"},
      {"$.meta.page ?? 0", "1"},
      {"$.meta.page == 1 ? 'first' : 'later'", R"("first")"},
      {"$.data.orders[0].total - $.data.orders[1].total > 15", "true"},
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"2 ** 10", "1024"},
      {"-2 ** 2", "-4"},
      {"2 ** 3 ** 2", "512"},
      {"7 / 2", "3.5"},
      {"7 % 4", "3"},
      {"10 - 2 - 3", "5"},
      {"-$.meta.page", "-1"},
      {"'b' > 'a'", "true"},
      {"null == null", "true"},
      {"[1, 'x', [true]] == [1, 'x', [true]]", "true"},
      {"1 == '1'", "false"},
      {"!0", "true"},
      {"!''", "true"},
      {"!'x'", "false"},
      {"'x' in {'x': 1}", "true"},
      {"'ell' in 'hello'", "true"},
      {"3 in [1, 2]", "false"},
      {"'a\\u00e9\\ud83d\\ude00\\n'", "\"a\u00e9\U0001F600\\n\""},
      {"1.5e3", "1500"},
      {"true && false || true", "true"},
      // Objects built from paths, with placeholders naming the members.
      {R"({"first": $.data.users[0].name, "count": len($.data.users)})",
       R"({"first": "Ada", "count": 3})"},
      {"{}", "{}"},
      {"{#0: $.data.users[*].name}", R"({"0": "Ada", "1": "Bo", "2": "Cy"})"},
      {"{'user-' + #0: $.data.users[?(@.active)].email}", R"({"user-0": "ada@example.com"})"},
      {"{#: $.data.users[0:2].address.*}",
       R"({"0 city": "Oslo", "0 zip": "0150", "1 city": "Bergen", "1 zip": "5003"})"},
      {"{#1: $.data.users[*]['name', 'age']}", R"({"name": "Cy", "age": 41})"},
      {"{#0: $.data..sku}",
       R"({"[\"orders\"][0][\"items\"][0]": "A1", "[\"orders\"][0][\"items\"][1]": "B2"})"},
      {"{#0 + '/' + #1: $.data.orders[*].items[*].qty}", R"({"0/0": 2, "0/1": 1})"},
      {"{#: $.meta..*}", R"({" page": 1, " total": 3, " next": null})"},
      {"{#: $.data.orders..items..qty}", R"({"[0] [0]": 2, "[0] [1]": 1})"},
      {"{#0: @.data.orders[?(@.total > 10)].id, 'n': 1}", R"({"0": "o-1", "n": 1})"},
  };
  // nlohmann's parser keeps whole numbers as integers, so the Query half of the loop also covers
  // converting them.
  json doc = json::parse(kDocument);
  for (const PathCase& c : cases) {
    auto got = Get(kDocument, c.expr);
    ASSERT_TRUE(got) << c.expr << ": " << got.error().Message();
    // No row may expect a bare null, because Get would report it as no value and stop here.
    ASSERT_TRUE(got->has_value()) << c.expr;
    // Comparing parsed values ignores the order of object members and whether a number is an
    // integer or a double, but the order of array elements counts.
    EXPECT_EQ(**got, json::parse(c.want)) << c.expr << " gave " << (*got)->dump();

    // Query on a value decoded elsewhere agrees with Get.
    auto queried = Query(doc, c.expr);
    ASSERT_TRUE(queried && queried->has_value()) << c.expr;
    EXPECT_EQ(**queried, json::parse(c.want)) << c.expr;
  }
}

// These expressions all compile and fail only on the document. In "[$.meta.nothing]" the failure
// of the inner path is wrapped as an invalid key. "{#0: $.meta.page}" has no wildcard-like step,
// so its match carries no keys, and "{#3: ...}" asks for a fourth key where the path gives one.
// The pattern ('(' + '') is computed, so its bad syntax shows up at evaluation, whereas a literal
// '(' is refused when compiling.
TEST(JsonPathDocument, EvaluationErrorsNameWhatWasWrong) {
  const PathCase cases[] = {
      {"$.data.users[0].nickname", "unknown key nickname"},
      {"$.data.users[3]", "index 3 out of bounds"},
      {"$.data.users[-1]", "index -1 out of bounds"},
      {"$.data.users.name",
       R"(could not select value, invalid key: expected an integer index for an array, got a string "name")"},
      {"$.data['users'][1.5]",
       "could not select value, invalid key: expected an integer index for an array, got a number "
       "1.5"},
      {"$.data[1]",
       "could not select value, invalid key: expected a string key for an object, got a number 1"},
      {"$.data.users[$.meta.nothing]", "could not select value, invalid key: unknown key nothing"},
      {"$.data.users[0].id[0]", "cannot select index 0 from a number"},
      {"$.meta.page.x", "cannot select key x from a number"},
      {"$.meta.next.x", "cannot select key x from null"},
      {"$.data.users[0].name.first", "cannot select key first from a string"},
      {"$.data.users[0].active.x", "cannot select key x from a boolean"},
      {"nothing", "unknown key nothing"},
      {"$.meta.page - 'a'", "operator - expects numbers, got a number and a string"},
      {"$.data.users + 1", "operator + expects numbers or strings, got an array and a number"},
      {"$.data.users[0].name < 3",
       "operator < expects two numbers or two strings, got a string and a number"},
      {"-'a'", "operator - expects a number, got a string"},
      {"1 in 2", "operator in expects an array, an object or a string on its right, got a number"},
      {"{#0: $.meta.page}", "placeholder #0 is not available"},
      {"{#3: $.data.users[*].id}", "placeholder #3 is not available"},
      {"len(3)", "len expects a string, an array or an object, got a number"},
      {"$.meta.page =~ 'x'", "operator =~ expects a string, got a number"},
      {"'abc' =~ $.meta.page", "operator =~ expects a string pattern, got a number"},
      {"'abc' =~ ('(' + '')", R"x(invalid regular expression "(": missing ): ()x"},
  };
  for (const PathCase& c : cases) {
    auto got = Get(kDocument, c.expr);
    // The inner check keeps the failure message from dereferencing an empty optional, which is
    // what Get gives for a null result.
    ASSERT_FALSE(got) << c.expr << " gave " << (got->has_value() ? (*got)->dump() : "nothing");
    EXPECT_EQ(got.error().Message(), c.want) << c.expr;
  }
  auto date = Get(kDocument, "date('yesterday')");
  ASSERT_FALSE(date);
  // Only the leading "date: " is checked, not the wording that follows it.
  EXPECT_THAT(date.error().Message(), HasSubstr("date: "));
}

TEST(JsonPathCompile, MalformedExpressionsAreRefusedWithTheirPosition) {
  const PathCase cases[] = {
      {"", "invalid expression: empty"},
      {"   ", "invalid expression: empty"},
      {"$.",
       R"(invalid expression: unexpected end, expected a key or "*" after "." at position 3)"},
      {"$.a.-",
       R"(invalid expression: unexpected "-", expected a key or "*" after "." at position 5)"},
      {"$[", "invalid expression: unexpected end, expected a value at position 3"},
      {"$[]", "invalid expression: empty brackets at position 2"},
      {"$[0", R"(invalid expression: unexpected end, expected "," or "]" at position 4)"},
      {"$[*", R"(invalid expression: unexpected end, expected "]" after "*" at position 4)"},
      {"$.a[?(@.b ==)]",
       R"x(invalid expression: unexpected ")", expected a value at position 13)x"},
      {"$.a]", R"(invalid expression: unexpected "]" at position 4)"},
      {"$.a b", R"(invalid expression: unexpected "b" at position 5)"},
      {"$ .a", R"(invalid expression: unexpected "." at position 3)"},
      {"$..",
       R"(invalid expression: unexpected end, expected a key, "*" or "[" after ".." at position 4)"},
      {"'abc", "invalid expression: unterminated string at position 1"},
      {"`abc", "invalid expression: unterminated string at position 1"},
      {R"('\q')", R"(invalid expression: invalid escape \q at position 3)"},
      {R"('\ud800')", "invalid expression: invalid \\u escape (lone surrogate) at position 8"},
      {R"('\u12')", "invalid expression: invalid \\u escape at position 4"},
      {"1e999", "invalid expression: number out of range at position 1"},
      {"1 +", "invalid expression: unexpected end, expected a value at position 4"},
      {"a ? b",
       R"(invalid expression: unexpected end, expected ":" of the conditional at position 6)"},
      {"(1", R"x(invalid expression: unexpected end, expected ")" at position 3)x"},
      {"[1, 2", R"(invalid expression: unexpected end, expected "," or "]" at position 6)"},
      {"{'a' 1}",
       R"(invalid expression: unexpected "1", expected ":" after the key at position 6)"},
      {"{'a': 1", R"(invalid expression: unexpected end, expected "," or "}" at position 8)"},
      {"$.a = 1", R"(invalid expression: unexpected "=" at position 5)"},
      {"$.a =~ '('",
       R"x(invalid expression: invalid regular expression "(": missing ): ( at position 5)x"},
      {"$.a =~ 1", "invalid expression: operator =~ expects a string pattern at position 5"},
      {"foo(1)", "invalid expression: unknown function foo at position 1"},
      {"len(1, 2)", "invalid expression: len takes 1 argument, got 2 at position 1"},
      {"len()", "invalid expression: len takes 1 argument, got 0 at position 1"},
      {"#0",
       "invalid expression: placeholder # is only allowed in the key of an object entry at "
       "position 1"},
      {"{'a': #}",
       "invalid expression: placeholder # is only allowed in the key of an object "
       "entry at position 7"},
      {"{#0: 1}",
       "invalid expression: unexpected \"1\", expected a path starting with $ or @ (the key uses "
       "placeholders) at position 6"},
      {"\xff", "invalid expression: not valid UTF-8"},
  };
  for (const PathCase& c : cases) {
    auto valid = Valid(c.expr);
    ASSERT_FALSE(valid) << c.expr;
    EXPECT_EQ(valid.error().Message(), c.want) << c.expr;
    // The document "{}" is valid, so an error can only come from the expression, and it must read
    // the same as the one from Valid.
    auto got = Get("{}", c.expr);
    ASSERT_FALSE(got) << c.expr;
    EXPECT_EQ(got.error().Message(), c.want) << c.expr;
  }
  EXPECT_TRUE(Valid("$.data.users[?(@.age > 30)].name"));
  // A bare name compiles as a key of the root. Valid sees no document, so whether the key exists
  // plays no part.
  EXPECT_TRUE(Valid("status"));
}

// Each input nests 100,000 levels by another construct of the grammar, so every recursive route in
// the parser has to respect the limit of 256, including those without brackets.
TEST(JsonPathLimits, DeepNestingIsRefusedNotOverflowed) {
  const std::string n(100000, '[');
  // The expressions are built at run time, so the struct owns them as std::string; a string_view
  // would dangle once the temporary was gone.
  struct Case {
    std::string expr;
  } cases[] = {
      {n},
      {"$" + n},
      {std::string(100000, '(') + "1" + std::string(100000, ')')},
      {std::string(100000, '!') + "1"},
      {std::string(100000, '-') + "$.a"},
      {"2" +
       [] {
         // ** groups to the right (2 ** 3 ** 2 is 512), so each further operator lies one level
         // deeper inside the right operand.
         std::string s;
         for (int i = 0; i < 100000; ++i) s += "**2";
         return s;
       }()},
      {"1" +
       [] {
         // + groups to the left, so the parser could read this in a loop without recursing. The
         // tree still gains a level per operator, since a Binary is one higher than its taller
         // side, and evaluation recurses along it.
         std::string s;
         for (int i = 0; i < 100000; ++i) s += " + 1";
         return s;
       }()},
      {[] {
        std::string s;
        // Each round opens an object as the value of the entry before it.
        for (int i = 0; i < 100000; ++i) s += "{'a': ";
        return s;
      }()},
      {[] {
        std::string s = "$";
        // Each round opens a filter inside the filter before it, so path and expression parsing
        // take turns going deeper.
        for (int i = 0; i < 100000; ++i) s += "[?(@";
        return s;
      }()},
  };
  for (const Case& c : cases) {
    auto valid = Valid(c.expr);
    // Only the first 20 characters are printed, as the expressions run to hundreds of thousands.
    ASSERT_FALSE(valid) << c.expr.substr(0, 20);
    EXPECT_THAT(valid.error().Message(), HasSubstr("nested deeper than 256 levels"))
        << c.expr.substr(0, 20);
  }

  // Long but flat paths are fine.
  std::string flat = "$";
  // The steps of one path are kept in a vector and not as nested nodes, so 100,000 of them add no
  // depth and the expression must compile.
  for (int i = 0; i < 100000; ++i) flat += ".a";
  auto got = Get(R"({"a": {"a": 1}})", flat);
  ASSERT_FALSE(got);
  // Two steps reach the number 1 and the third cannot select from it. Getting this message proves
  // that the path was compiled and then evaluated.
  EXPECT_EQ(got.error().Message(), "cannot select key a from a number");
}

// Covers arrays and objects separately, as a decoder handles each in its own way.
TEST(JsonPathLimits, DeepDocumentsAreRefusedByTheDecoder) {
  for (std::string_view open : {"[", "{\"a\":"}) {
    std::string text;
    // Nothing is ever closed, so the text is also incomplete. The expected message therefore
    // requires the decoder to give up at the depth limit and not at the end of the text.
    for (int i = 0; i < 1'000'000; ++i) text += open;
    auto got = Get(text, "$");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), "invalid JSON: nested deeper than 1000 levels");
  }
}

TEST(JsonPathLimits, ExplodingQueriesStopWithAnError) {
  // "..*" twice over a 1000-deep chain matches half a million subtrees of 300 values on average.
  std::string chain = std::string(999, '[') + std::string(999, ']');
  // The chain is 999 arrays inside one another, just within the decoder's 1000 levels, so the
  // error has to come from the evaluation.
  auto got = Get(chain, "$..*..*");
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().Message(), HasSubstr("narrow the path"));

  // Further descents multiply the matches again, so the evaluation must stop while it is still
  // collecting them, not after the list is complete.
  got = Get(chain, "$..*..*..*..*");
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().Message(), HasSubstr("narrow the path"));

  // The same first descent is cheap when only counted, because len does not copy the matched
  // subtrees. Of the 999 arrays all but the root are matches, hence 998.
  got = Get(chain, "len($..*)");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(**got, 998);
}

TEST(JsonPathLimits, HostileDescentsStopAtTheByteBudget) {
  // Each took gigabytes: the locations and links of every node the descents visited, or the
  // location of every match written out whole.
  const std::string budget = "query builds more than 64 MiB; narrow the path";
  // Gives depth arrays inside one another, the innermost empty. nested(1000) is the deepest text
  // the decoder still accepts.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // 999 nested objects under keys of 1,000 bytes: every location is as long as its depth.
  std::string long_keys;
  // A location at depth d takes roughly d times 1,000 bytes as text. Summed over 999 levels that
  // is about 500 MB, although the document itself is only about 1 MB.
  for (int i = 0; i < 999; ++i) long_keys += "{\"" + std::string(1000, 'k') + "\":";
  long_keys += "0" + std::string(999, '}');
  struct Case {
    std::string expr;
    std::string doc;
  } cases[] = {
      {"{#:$..*..*..*..*..*..*..*..*..*}", nested(30)},
      {"{#:$..*..*..*}", nested(1000)},
      {"{#0: $..*}", long_keys},
  };
  // In the first case each "..*" moves at least one level down, so a match is a choice of 9 out of
  // the 29 levels below the root: 10,015,005 matches from a text of 60 characters.
  for (const Case& c : cases) {
    auto got = Get(c.doc, c.expr);
    ASSERT_FALSE(got) << c.expr;
    EXPECT_EQ(got.error().Message(), budget) << c.expr;
  }

  // Deeper than the decoder allows, through a value the caller built.
  json deep = json::array();
  json* inner = &deep;
  // emplace_back returns the new element, which becomes the array to extend next. The pointer
  // stays valid because each array receives just one element and never has to move it.
  for (int i = 0; i < 2000; ++i) inner = &inner->emplace_back(json::array());
  auto path = Compile("{#:$..*..*..*}");
  ASSERT_TRUE(path);
  // The 1000-level limit belongs to decoding text. A value passed in directly skips it, so here
  // the byte budget is the only thing left to stop the query.
  auto got = path->Evaluate(deep);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), budget);

  // Without placeholders the matches alone are counted.
  got = Compile("$..*..*..*..*..*..*..*..*..*")->Evaluate(json::parse(nested(30)));
  ASSERT_FALSE(got);
  // The expression selects the same ten million matches as the first case above, but with no keys
  // to keep, and must still run into the same limit.
  EXPECT_EQ(got.error().Message(), budget);
}

TEST(JsonPathLimits, DescentWalksValuesDeeperThanTheDecoderAllows) {
  // A caller may hand Query a value deeper than any decoded one; the walk must not recurse.
  json deep = json::array();
  json* inner = &deep;
  for (int i = 0; i < 100000; ++i) {
    inner->push_back(json::array());
    // Moves to the array just added, so the loop ends 100,000 levels below the root.
    inner = &inner->back();
  }
  // The innermost array gets an object with the single member x, the only place in the value where
  // the query can match.
  inner->push_back({{"x", 7}});
  // Converting the value and walking it both have to cope with this depth. The result is tiny, so
  // the byte budget must not be used up by the levels passed on the way.
  auto got = Query(deep, "$..x");
  ASSERT_TRUE(got && got->has_value());
  // The one match still comes back inside a list, because a descent gives a list however many
  // matches it finds.
  EXPECT_EQ(**got, json::array({7}));
}

}  // namespace
}  // namespace tavlen::jsonpath
