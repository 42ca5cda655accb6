/*
 * Checks the URI helpers against tables of literal cases: percent-encoding and decoding of paths,
 * byte offsets turned into positions, and workspace edits grouped by path. The tests share no
 * state, and the tables stream the failing case's input into the message.
 */
#include "zelk/lsp/uri.hpp"

#include <gtest/gtest.h>

namespace zelk::lsp {
namespace {

TEST(URITest, PathsAndURIs) {
  struct Case {
    const char* path;
    const char* uri;
  } cases[] = {
      {"/a b", "file:///a%20b"},
      {"/x/y.go", "file:///x/y.go"},
      {"rel/p", "file:///rel/p"},
      {"", "file:///"},
      {"/q?#%!(é)", "file:///q%3F%23%25%21%28%C3%A9%29"},
      {"/keep-_.~$&+,:;=@", "file:///keep-_.~$&+,:;=@"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pathToURI(c.path), c.uri) << c.path;
  }
  EXPECT_EQ(URIToPath("file:///a%20b"), "/a b");
  EXPECT_EQ(URIToPath(pathToURI("/q?#%!(é)")), "/q?#%!(é)");
  // The scheme matches in any letter case, and the host is dropped from the path.
  EXPECT_EQ(URIToPath("FILE://host/p/q"), "/p/q");
  EXPECT_EQ(URIToPath("a b"), "a b");
  EXPECT_EQ(URIToPath("untitled:Untitled-1"), "untitled:Untitled-1");
  EXPECT_EQ((Location{"file:///x%20y", {}}.Path()), "/x y");
}

TEST(URITest, PositionsInEachEncoding) {
  struct Case {
    std::string text;
    int64_t offset;
    Position utf8, utf16, utf32;
  } cases[] = {
      {"é", 2, {0, 2}, {0, 1}, {0, 1}},
      {"x\n😀", 6, {1, 4}, {1, 2}, {1, 1}},
      {"ab", -3, {0, 0}, {0, 0}, {0, 0}},
      {"a\nbc", 99, {1, 2}, {1, 2}, {1, 2}},
      {"a\r\nb", 3, {1, 0}, {1, 0}, {1, 0}},
      {"a\rb", 3, {0, 3}, {0, 3}, {0, 3}},
      {"\xff\xfe"
       "a",
       3,
       {0, 3},
       {0, 3},
       {0, 3}},
      {"😀x", 2, {0, 2}, {0, 2}, {0, 2}},  // inside a sequence: each byte counts one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PositionAt(c.text, c.offset, "utf-8"), c.utf8) << c.text << " @" << c.offset;
    EXPECT_EQ(PositionAt(c.text, c.offset, "utf-16"), c.utf16) << c.text << " @" << c.offset;
    EXPECT_EQ(PositionAt(c.text, c.offset, "utf-32"), c.utf32) << c.text << " @" << c.offset;
    // An encoding name that is not recognised must give the UTF-16 result.
    EXPECT_EQ(PositionAt(c.text, c.offset, "other"), c.utf16) << c.text;
  }
}

TEST(URITest, WorkspaceEditFlattening) {
  WorkspaceEdit edit;
  edit.changes["file:///p/a.go"] = {TextEdit{{{0, 0}, {0, 1}}, "first"}};
  // "%61" decodes to "a", so this URI and the one above share one path and their edits must land
  // in one list.
  edit.changes["file:///p/%61.go"] = {TextEdit{{{1, 0}, {1, 1}}, "same path"}};
  edit.documentChanges = {
      R"({"textDocument":{"uri":"file:///p/a.go","version":3},"edits":[
          {"range":{"start":{"line":2,"character":0},"end":{"line":2,"character":0}},
           "newText":"doc"}]})",
      R"({"kind":"create","uri":"file:///p/new.go"})",
      R"({"textDocument":{"uri":""},"edits":[{"newText":"no uri"}]})",
      R"(not json)",
  };
  auto edits = edit.Edits();
  ASSERT_EQ(edits.size(), 1u);
  auto& list = edits["/p/a.go"];
  ASSERT_EQ(list.size(), 3u);
  // Index 2 is the document edit because both `changes` entries come first; the last three raw
  // entries add nothing.
  EXPECT_EQ(list[2].newText, "doc");
  EXPECT_EQ(list[2].range.start.line, 2);
}

}  // namespace
}  // namespace zelk::lsp
