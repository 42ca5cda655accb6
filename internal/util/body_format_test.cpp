/*
 * Checks body detection, the line-length test and the results of ApplyBodyFormat, from small
 * tables up to bodies at the size limit and nested a million deep. Many expected results have
 * empty Pretty and JSON fields, which mean that readers use the body itself. The size and nesting
 * tests build their input in code, because the exact byte counts decide which limit is met.
 */
#include "internal/util/body_format.hpp"

#include <gtest/gtest.h>

#include <string>

#include "internal/util/pretty_json.hpp"

namespace tavlen::util {
namespace {

// Rows whose body contradicts the type, such as <not json> under JSON, show that a type naming a
// kind settles the matter without the body.
TEST(DetectBodyKindTest, ContentTypeFirstThenTheBody) {
  struct Case {
    std::string content_type;
    std::string body;
    std::string_view want;
  } cases[] = {
      {" Application/JSON; charset=utf-8", "<not json>", kBodyKindJSON},
      {"application/problem+json", "", kBodyKindJSON},
      {"image/svg+xml", "{}", kBodyKindXML},
      {"text/xml", "", kBodyKindXML},
      {"text/html", "{\"a\":1}", kBodyKindHTML},
      {"text/plain; note=json", "x", kBodyKindText},  // only the part before ";" counts
      {"", "   \n\t ", kBodyKindText},
      {"", "", kBodyKindText},
      {"", "true", kBodyKindJSON},
      {"", " \xc2\xa0 [1, 2]\n", kBodyKindJSON},
      {"text/plain", "[1, 2]", kBodyKindJSON},  // a type naming no kind lets the body decide
      {"", "<html><body>unclosed", kBodyKindHTML},
      {"", "\n  <!DOCTYPE html><p>x", kBodyKindHTML},
      {"", "<note><to>Tove</to></note>", kBodyKindXML},
      {"", "<?xml version=\"1.0\"?>\n<root><html>inside</html></root>", kBodyKindHTML},
      {"", "<root><a>unclosed</root>", kBodyKindXML},  // the missing end tag is invented
      {"", "<root>", kBodyKindText},
      {"", "<a></b>", kBodyKindText},
      {"", "< not a tag", kBodyKindText},
      {"", "hello <b>world</b>", kBodyKindText},
      {"", "{\"a\":", kBodyKindText},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectBodyKind(c.content_type, c.body), c.want)
        << "content type " << c.content_type << ", body " << c.body;
  }
}

TEST(DetectBodyKindTest, HtmlSniffLooksOnlyAtTheFirstKilobyte) {
  // The tag starts at byte 1106, after 6 bytes of <root> and 1100 of filler, so it lies beyond the
  // 1024 bytes sniffed. In the early body it starts at 906 and is seen. Both bodies are
  // well-formed XML, so only the sniff tells them apart.
  std::string late = "<root>" + std::string(1100, 'x') + "<html></html></root>";
  EXPECT_EQ(DetectBodyKind("", late), kBodyKindXML);
  std::string early = "<root>" + std::string(900, 'x') + "<html></html></root>";
  EXPECT_EQ(DetectBodyKind("", early), kBodyKindHTML);
}

TEST(AlreadyFormattedTest, AverageLineLengthOfTheFirst64KiB) {
  // Without a line feed there is no average to take, and the answer is false.
  EXPECT_FALSE(AlreadyFormatted(std::string(300, 'a')));
  // The line feed counts towards the size: 200 bytes over 1 line is exactly the limit.
  EXPECT_TRUE(AlreadyFormatted(std::string(199, 'a') + "\n"));
  EXPECT_TRUE(AlreadyFormatted(std::string(199, 'a') + "\n"));
  EXPECT_FALSE(AlreadyFormatted(std::string(200, 'a') + "\n" + std::string(201, 'a')));  // 402/1
  EXPECT_TRUE(AlreadyFormatted(std::string(399, 'a') + "\n\n"));  // 401/2 = 200
  // Line feeds past 64 KiB do not count.
  std::string tail = std::string(70 * 1024, 'a') + std::string(2000, '\n');
  // The sample ends at byte 65,536, inside the 71,680 letters, so it holds no line feed at all.
  EXPECT_FALSE(AlreadyFormatted(tail));
}

// An array holding one string of the given total length, so the body is valid compact JSON.
std::string JSONArrayOfSize(size_t size) {
  // Brackets and quotes take 4 bytes. The size must be at least 4, or the unsigned subtraction
  // below wraps round to a huge count.
  std::string body = "[\"";
  body.append(size - 4, 'a');
  body += "\"]";
  return body;
}

TEST(ApplyBodyFormatTest, Cases) {
  std::string compact = R"({"id":1,"name":"x","tags":["a","b"],"deep":{"k":[1.0e10,-0]}})";
  compact.insert(compact.size() - 1, std::string(",\"pad\":\"") + std::string(200, 'p') + "\"");
  ASSERT_GT(compact.size(), 250u);
  // Taken from PrettyBody itself, so the row using it checks where the layout ends up, not how it
  // looks; rows with literal text check the looks.
  std::string compact_pretty = *PrettyBody(compact, kBodyKindJSON);

  std::string laid_out;
  // Each pass adds 80 bytes: a separator, 78 of quoted text and a line feed. The loop ends after
  // 128 passes at 10,240 bytes, and an average of 80 per line makes AlreadyFormatted true.
  while (laid_out.size() < 10 * 1024) {
    laid_out += laid_out.empty() ? "[" : ",";
    laid_out += "\"" + std::string(76, 'x') + "\"\n";
  }
  laid_out += "]";

  struct Case {
    std::string name;
    std::string content_type;
    std::string body;
    BodyFormat want;
  } cases[] = {
      {"compact JSON is indented",
       "application/json",
       compact,
       {"json", compact_pretty, compact_pretty, true}},
      // Empty fields stand for the body itself: a layout that changes nothing copies nothing.
      {"laid-out JSON is left alone", "application/json", laid_out, {"json", "", "", true}},
      {"laid-out JSON without a JSON type still ends as JSON",
       "text/plain",
       laid_out,
       {"json", "", "", true}},
      {"laid-out JSON under an HTML type is left alone too",
       "text/html",
       laid_out,
       {"json", "", "", true}},
      {"invalid JSON under a JSON type keeps the flag",
       "application/json",
       "{oops",
       {"json", "", "", true}},
      {"JSON laid out as the printer would is not copied",
       "application/json",
       "{\n    \"a\": 1\n}",
       {"json", "", "", true}},
      {"JSON under an HTML type ends as JSON",
       "text/html",
       "{\"a\":1}",
       {"json", "{\n    \"a\": 1\n}", "{\n    \"a\": 1\n}", true}},
      {"plain text", "text/plain", "hello", {"text", "", "", false}},
      {"laid-out text", "", "line one\nline two\n", {"text", "", "", false}},
      {"XML", "application/xml", "<a><b>1</b></a>", {"xml", "<a>\n    <b>1</b>\n</a>", "", false}},
      {"broken XML shows the body", "application/xml", "<a><b>", {"xml", "", "", false}},
      {"HTML falls back to tag indenting",
       "text/html",
       "<div><p>1 < 2</p></div>",
       {"html", "<div>\n    <p>\n        1\n        < 2</p>\n        </div>", "", false}},
      {"empty body", "application/json", "", {"json", "", "", true}},
  };
  for (const Case& c : cases) {
    // The defaulted equality compares all four fields, so a row also fails on a wrong kind or
    // flag.
    EXPECT_EQ(ApplyBodyFormat(c.content_type, c.body), c.want) << c.name;
  }
}

TEST(ApplyBodyFormatTest, ThirtyTwoMiBIsTheLastSizeThatIsLaidOut) {
  std::string at_limit = JSONArrayOfSize(kMaxFormatBytes);
  ASSERT_EQ(at_limit.size(), 33554432u);
  BodyFormat f = ApplyBodyFormat("application/json", at_limit);
  EXPECT_EQ(f.Kind, "json");
  EXPECT_TRUE(f.IsJSON);
  // One line feed and four spaces follow the opening bracket, and one line feed precedes the
  // closing one: 5 + 1 = 6.
  EXPECT_EQ(f.Pretty.size(), at_limit.size() + 6);  // "[\n    " ... "\n]"
  EXPECT_EQ(f.JSON, f.Pretty);

  // A single byte more and the valid JSON comes back without a layout, though its kind and flag
  // stay.
  std::string over = JSONArrayOfSize(kMaxFormatBytes + 1);
  f = ApplyBodyFormat("application/json", over);
  EXPECT_EQ(f, (BodyFormat{"json", "", "", true}));
  f = ApplyBodyFormat("text/plain", std::string(over.size(), 'x'));
  EXPECT_EQ(f, (BodyFormat{"text", "", "", false}));

  // Called directly because ApplyBodyFormat returns on its own size check before it gets to
  // PrettyBody.
  auto pretty = PrettyBody(over, kBodyKindJSON);
  ASSERT_FALSE(pretty);
  EXPECT_TRUE(pretty.error().Is(kBodyLeftUnformatted));
  EXPECT_EQ(pretty.error().Message(), "body left unformatted");
}

// The JSON rows are stopped by the laid-out size, before the depth limit of 10,000. The 2,000,000
// bytes of brackets may lay out to 33,048,576, and indentation alone drives the count past that at
// level 4,065.
TEST(ApplyBodyFormatTest, AMillionLevelsAreShownAsTheyCame) {
  auto nest = [](std::string_view open, std::string_view close) {
    std::string out;
    for (int i = 0; i < 1'000'000; ++i) out += open;
    for (int i = 0; i < 1'000'000; ++i) out += close;
    return out;
  };
  struct Case {
    const char* type;
    std::string body;
  } cases[] = {
      {"application/json", nest("[", "]")},
      {"application/json", nest("{\"a\":", "}")},
      {"application/xml", nest("<a>", "</a>")},
      {"text/html", nest("<div>", "</div>")},
  };
  for (const Case& c : cases) {
    BodyFormat f = ApplyBodyFormat(c.type, c.body);
    EXPECT_EQ(f.Pretty, "") << c.type;  // the body itself
    auto pretty = PrettyBody(c.body, DetectBodyKind(c.type, c.body));
    // Either outcome will do, an error or the same bytes, since ApplyBodyFormat turns both into
    // empty fields.
    EXPECT_TRUE(!pretty || *pretty == c.body) << c.type;
  }
}

TEST(ApplyBodyFormatTest, HostileNestingIsShownAsItCame) {
  // 20 KB of JSON nested 9,000 deep would indent to about 300 MB; 1.5 MB of nested markup to
  // hundreds of gigabytes.
  std::string deep_json =
      std::string(9000, '[') + "1" + std::string(9000, ']') + std::string(2000, ' ');
  // At 9,000 levels the depth limit is not reached, so the size limit has to stop this one.
  // Trimmed of its trailing spaces the body is 18,001 bytes, which allows 1,336,592 laid out; the
  // count passes that at level 817.
  BodyFormat json = ApplyBodyFormat("application/json", deep_json);
  EXPECT_EQ(json.Kind, "json");
  EXPECT_TRUE(json.IsJSON);
  EXPECT_EQ(json.Pretty, "");  // the body itself

  // 300,000 opening tags of five bytes each, none of them closed. The same text is then tried
  // under both markup types.
  std::string deep_html;
  while (deep_html.size() < 1500 * 1000) deep_html += "<div>";
  BodyFormat html = ApplyBodyFormat("text/html", deep_html);
  EXPECT_EQ(html.Kind, "html");
  EXPECT_EQ(html.Pretty, "");
  BodyFormat xml = ApplyBodyFormat("application/xml", deep_html);
  EXPECT_EQ(xml.Pretty, "");

  // Nesting a real document has is still laid out.
  std::string nested = std::string(60, '[') + "1" + std::string(60, ']');
  // The 121 bytes lay out to 14,641, far below the 1,050,512 allowed for a body of that size.
  auto pretty = PrettyJSON(nested);
  ASSERT_TRUE(pretty) << pretty.error().Message();
  EXPECT_EQ(ApplyBodyFormat("application/json", nested).Pretty, *pretty);
}

}  // namespace
}  // namespace tavlen::util
