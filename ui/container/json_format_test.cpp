/*
 * Runs the formatter as a whole through FormatJSONBody, then its masking step and its indent
 * choice on their own. The tables pair a body with the exact expected text, so spacing,
 * placeholder positions and number spelling are all pinned. The error cases also check that the
 * caller gets its own body back. The last test compares a body free of placeholders with
 * util::PrettyJSON directly.
 */
#include "ui/container/json_format.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/util/pretty_json.hpp"

namespace tavlen::ui::container {
namespace {

// Each placeholder in this table is shorter than its 26-byte token, so FormatJSONBody writes it
// back over the pretty text in place. In the case with quotes and braces, the lone } inside f("}",
// 1) is followed by a quote, so the search for "}}" runs on to the real end.
TEST(JSONFormat, KeepsPlaceholdersInTheirPlaces) {
  struct tc {
    std::string name, body, want;
  };
  const std::vector<tc> cases = {
      {"bare value", R"({"a":{{x}}})", "{\n  \"a\": {{x}}\n}"},
      {"bare key", R"({ {{k}}:1})", "{\n  {{k}}: 1\n}"},
      {"inside a string", R"({"a":"x{{y}}z"})", "{\n  \"a\": \"x{{y}}z\"\n}"},
      {"two in one object", R"({"a":{{x}},"b":[{{y}}, 2]})",
       "{\n  \"a\": {{x}},\n  \"b\": [\n    {{y}},\n    2\n  ]\n}"},
      {"quotes and braces inside", R"({"a":{{f("}", 1)}}})", "{\n  \"a\": {{f(\"}\", 1)}}\n}"},
      {"empty containers", R"({"a":{},"b":[ ]})", "{\n  \"a\": {},\n  \"b\": []\n}"},
      {"numbers byte-exact", R"([1.0e10,-0,123456789012345678901])",
       "[\n  1.0e10,\n  -0,\n  123456789012345678901\n]"},
      {"escaped quote before a brace", R"({"a":"\"{{x}}"})", "{\n  \"a\": \"\\\"{{x}}\"\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = FormatJSONBody(c.body, "  ");
    ASSERT_FALSE(out.err) << out.err->Message();
    EXPECT_EQ(out.text, c.want);
  }
}

TEST(JSONFormat, InvalidAndBlankBodiesStayUnchanged) {
  struct tc {
    std::string name, body;
    bool err;
  };
  // The swallowing case has its first "}}" at the very end of the body, so {{x}, "b": 2}} becomes
  // one placeholder. What remains is an object without its closing brace, which the reader
  // rejects.
  const std::vector<tc> cases = {
      {"unclosed placeholder", R"({"a":{{x})", true},
      // "{{{k}}" takes its "{{" from the object's own brace, so the body reads invalid.
      {"placeholder glued to the brace", R"({{{k}}: 1})", true},
      {"single closing brace swallows the rest", R"({"a":{{x}, "b": 2}})", true},
      {"blanks", " \n\t ", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = FormatJSONBody(c.body, "  ");
    // Holds for blank bodies too: the text returned is the body as given, not the trimmed view the
    // formatter works on.
    EXPECT_EQ(out.text, c.body);
    EXPECT_EQ(out.err.has_value(), c.err);
    if (out.err) {
      EXPECT_EQ(out.err->Message().rfind("body is not valid JSON: ", 0), 0u) << out.err->Message();
      // A message longer than the prefix shows that the reader's own error was wrapped into it.
      EXPECT_GT(out.err->Message().size(), std::string("body is not valid JSON: ").size());
    }
  }
  // With a blank written apart, the same key works.
  auto spaced = FormatJSONBody(R"({ {{k}}: 1 })", "  ");
  ASSERT_FALSE(spaced.err);
  EXPECT_EQ(spaced.text, "{\n  {{k}}: 1\n}");
}

TEST(JSONFormat, MasksOnlyOutsideStrings) {
  auto [masked, found] = maskPlaceholders(R"({"s":"{{a}}", {{b}}: {{c}}, "t": "{{"})");
  EXPECT_EQ(found, (std::vector<std::string>{"{{b}}", "{{c}}"}));
  EXPECT_EQ(masked, std::string(R"({"s":"{{a}}", )") + placeholderSentinel(0) + ": " +
                        placeholderSentinel(1) + R"(, "t": "{{"})");
  EXPECT_EQ(placeholderSentinel(12), "\"\\u0000tavlen-var-12\\u0000\"");
}

TEST(JSONFormat, IndentFollowsTheEditorSettings) {
  struct tc {
    std::string indentation;
    int64_t tabWidth;
    std::string want;
  };
  // Width is ignored for tabs. Anything other than "tabs" means spaces, and a width of 0 or -3
  // fails the test for a positive width and falls back to 4.
  const std::vector<tc> cases = {
      {"tabs", 2, "\t"},
      {"spaces", 2, "  "},
      {"spaces", 0, "    "},
      {"", -3, "    "},
  };
  for (const auto& c : cases) {
    domain::EditorConfig e;
    e.Indentation = c.indentation;
    e.TabWidth = c.tabWidth;
    EXPECT_EQ(EditorIndentOf(e), c.want) << c.indentation << " " << c.tabWidth;
  }
  auto tabbed = FormatJSONBody(R"({"a":[1]})", "\t");
  ASSERT_FALSE(tabbed.err);
  EXPECT_EQ(tabbed.text, "{\n\t\"a\": [\n\t\t1\n\t]\n}");
}

TEST(JSONFormat, MatchesPrettyJSONWithoutPlaceholders) {
  const std::string body = R"({"a":[1,{"b":null,"c":"\u00e9"}],"d":true})";
  auto mine = FormatJSONBody(body, "    ");
  // Called without a unit, so the comparison also pins PrettyJSON's default indent to the four
  // spaces passed above.
  auto plain = util::PrettyJSON(body);
  ASSERT_FALSE(mine.err);
  ASSERT_TRUE(plain);
  EXPECT_EQ(mine.text, *plain);
}

}  // namespace
}  // namespace tavlen::ui::container
