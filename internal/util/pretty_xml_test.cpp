#include "internal/util/pretty_xml.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tavlen::util {
namespace {

TEST(PrettyXMLTest, LaysOutOneElementPerLine) {
  struct Case {
    std::string body;
    std::string want;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a='1' b=\"x &amp; y\"><a>hi</a><b/><c></c>"
       "<!-- note --><d><e>&unknown; &#65; &bogus</e></d></r>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<r a='1' b=\"x &amp; y\">\n"
       "    <a>hi</a>\n"
       "    <b/>\n"
       "    <c></c>\n"
       "    <!-- note -->\n"
       "    <d>\n"
       "        <e>&unknown; &#65; &bogus</e>\n"
       "    </d>\n"
       "</r>"},
      // White space that only laid out the source goes; white space as content stays.
      {"<r>\n  <a> </a>\n  <b>x</b>\n</r>\n", "<r>\n    <a> </a>\n    <b>x</b>\n</r>"},
      // Mixed content keeps its text where it stood.
      {"<p>one <b>two</b> three</p>", "<p>one \n    <b>two</b> three\n</p>"},
      {"<r><![CDATA[<raw> & ]]></r>", "<r><![CDATA[<raw> & ]]></r>"},
      {"<!DOCTYPE note [<!ELEMENT note (#PCDATA)>]><note>x</note>",
       "<!DOCTYPE note [<!ELEMENT note (#PCDATA)>]>\n<note>x</note>"},
  };
  for (const Case& c : cases) {
    auto pretty = PrettyXML(c.body);
    ASSERT_TRUE(pretty) << c.body << ": " << pretty.error().Message();
    EXPECT_EQ(*pretty, c.want) << c.body;
  }
}

TEST(PrettyXMLTest, LenientReaderAcceptsCommonMistakes) {
  struct Case {
    std::string body;
    std::string want;
  } cases[] = {
      {"<input type=text disabled>", ""},  // unclosed at the end: refused below
      {"<form><input type=text disabled></form>",
       "<form>\n    <input type=\"text\" disabled></input>\n</form>"},
      {"<ul><li>a<li>b</ul>", "<ul>\n    <li>a\n        <li>b</li>\n    </li>\n</ul>"},
      {"<p>caf&eacute; &amp &#xZZ;</p>", "<p>caf&eacute; &amp &#xZZ;</p>"},
  };
  for (const Case& c : cases) {
    auto pretty = PrettyXML(c.body);
    if (c.want.empty()) {
      EXPECT_FALSE(pretty) << c.body;
      continue;
    }
    ASSERT_TRUE(pretty) << c.body << ": " << pretty.error().Message();
    EXPECT_EQ(*pretty, c.want) << c.body;
    EXPECT_TRUE(IsXMLBytes(c.body)) << c.body;
  }
}

TEST(PrettyXMLTest, RefusesWhatIsNotMarkup) {
  struct Case {
    std::string body;
    std::string error;  // empty: only that it fails
  } cases[] = {
      {"<a>", "XML syntax error on line 1: unexpected EOF"},
      {"<a>\n</b>", "XML syntax error on line 2: unexpected end element </b>"},
      {"</a>", "XML syntax error on line 1: unexpected end element </a>"},
      {"<a>1 < 2</a>", "XML syntax error on line 1: expected element name after <"},
      {"<a>\x01</a>", "XML syntax error on line 1: illegal character code U+0001"},
      {"<a>\xff</a>", "XML syntax error on line 1: invalid UTF-8"},
      {"<a>]]></a>", ""},
      {"<a b=\"1></a>", ""},
      {"<a b=/>", ""},
      {"<a><!-- open", ""},
      {"<a><![CDATA[x</a>", ""},
      {"<?xml", ""},
      {"<? x?>", ""},
      {"<a></a junk>", ""},
      {"<a/ >", ""},
  };
  for (const Case& c : cases) {
    auto pretty = PrettyXML(c.body);
    ASSERT_FALSE(pretty) << c.body;
    if (!c.error.empty()) {
      EXPECT_EQ(pretty.error().Message(), c.error) << c.body;
    }
    EXPECT_FALSE(IsXMLBytes(c.body)) << c.body;
  }
}

TEST(PrettyHTMLTest, FallsBackToTagIndenting) {
  EXPECT_EQ(PrettyHTML("<html><body><p>x</p></body></html>"),
            "<html>\n    <body>\n        <p>x</p>\n    </body>\n</html>");
  // Not XML (a bare "<" in text), so every tag and text run gets a line.
  EXPECT_EQ(PrettyHTML("<!DOCTYPE html><div><br>a < b</div>"),
            "<!DOCTYPE html>\n<div>\n    <br>\n    a\n    < b</div>");
}

TEST(IndentTagsTest, Cases) {
  struct Case {
    std::string body;
    std::string want;
  } cases[] = {
      {"<div><br>hi</div>", "<div>\n    <br>\n    hi\n</div>"},
      {"<div><img src=x/><hr/><!-- c --><?pi x?><p>t</p></div>",
       "<div>\n    <img src=x/>\n    <hr/>\n    <!-- c -->\n    <?pi x?>\n    <p>\n        t\n    "
       "</p>\n</div>"},
      {"</p></p><a>", "</p>\n</p>\n<a>"},   // depth never drops below 0
      {"<a>text <b", "<a>\n    text\n<b"},  // an unclosed tag is written as it stands
      {"  <A>\n\n</A>\n\n", "<A>\n</A>"},
      {"<BR><META charset=x><Input>", "<BR>\n<META charset=x>\n<Input>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IndentTags(c.body), c.want) << c.body;
  }
}

// Layouts several times larger than their body but within the limit are measured first and then
// written; they must come out as any other layout does.
TEST(PrettyXMLTest, DeepButBoundedLayoutsAreWrittenWhole) {
  auto indent = [](int depth) { return std::string(static_cast<size_t>(depth) * 4, ' '); };
  constexpr int kDepth = 200;
  std::string xml, want;
  for (int d = 0; d < kDepth; ++d) xml += "<a>";
  for (int d = 0; d < kDepth; ++d) xml += "</a>";
  for (int d = 0; d + 1 < kDepth; ++d) want += indent(d) + "<a>\n";
  want += indent(kDepth - 1) + "<a></a>";
  for (int d = kDepth - 2; d >= 0; --d) want += "\n" + indent(d) + "</a>";
  ASSERT_GT(want.size(), 4 * xml.size() + (64 << 10));
  auto pretty = PrettyXML(xml);
  ASSERT_TRUE(pretty) << pretty.error().Message();
  EXPECT_EQ(*pretty, want);

  std::string html, tags;
  for (int d = 0; d < 300; ++d) {
    html += "<div>";
    tags += (d ? "\n" : "") + indent(d) + "<div>";
  }
  ASSERT_GT(tags.size(), 4 * html.size() + (64 << 10));
  EXPECT_EQ(IndentTags(html), tags);
  EXPECT_EQ(PrettyHTML(html), tags);
}

TEST(IsVoidHTMLTagTest, NameEndsAtBlankSlashOrBracket) {
  for (std::string_view tag : {"<br>", "<BR/>", "<img\tsrc=x>", "<wbr>", "<input\n>", "<meta"}) {
    EXPECT_TRUE(IsVoidHTMLTag(tag)) << tag;
  }
  for (std::string_view tag : {"<brr>", "<div>", "</br>", "<>", "<b r>"}) {
    EXPECT_FALSE(IsVoidHTMLTag(tag)) << tag;
  }
}

}  // namespace
}  // namespace tavlen::util
