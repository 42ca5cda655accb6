#include "ui/pages/gititems.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlen::pages {
namespace {

using zelk::highlight::Token;

TEST(GitItems, ItemForNamesPathsByLayoutAndHeader) {
  const std::string request = "kind: Request\nmetadata:\n  id: r-1\n  name: List users\n";
  const std::string collection = "kind: Collection\nmetadata:\n  id: c-1\n  name: Users\n";
  struct Case {
    std::string path;
    std::string content;
    gitItem want;
  };
  const std::vector<Case> cases = {
      {"_workspace.yaml", "kind: Workspace\nmetadata:\n  id: w\n  name: Shop\n",
       {"Workspace", "w", "Shop", "Workspace", ""}},
      {"_workspace.yaml", "", {"", "", "_workspace", "Workspace", ""}},
      // A collection by its metadata name, else by its folder.
      {"collections/users/_collection.yaml", collection, {"Collection", "c-1", "Users", "Collection", ""}},
      {"collections/users/_collection.yaml", "kind: Collection\nmetadata:\n  id: c-1\n",
       {"Collection", "c-1", "users", "Collection", ""}},
      {"collections/users/list.yaml", "kind: Request\nmetadata:\n  id: r-2\n",
       {"Request", "r-2", "list", "Request", "users"}},
      {"collections/users/list.yaml", request, {"Request", "r-1", "List users", "Request", "users"}},
      {"requests/ping.yaml", "", {"", "", "ping", "Request", ""}},
      {"envs/dev.yaml", "kind: Environment\nmetadata:\n  id: e\n",
       {"Environment", "e", "dev", "Environment", ""}},
      {"testcases/smoke.yaml", "", {"", "", "smoke", "Test case", ""}},
      {"protofiles/api.yaml", "", {"", "", "api", "Proto file", ""}},
      // Outside the layout: plain files named by their whole path, headers never read.
      {"requests/x.yml", request, {"", "", "requests/x.yml", "File", ""}},
      {"envs/a/b.yaml", request, {"", "", "envs/a/b.yaml", "File", ""}},
      {"notes/readme.md", request, {"", "", "notes/readme.md", "File", ""}},
      {"collections/users/deep/x.yaml", request, {"", "", "collections/users/deep/x.yaml", "File", ""}},
      // Unreadable content keeps the names of the path and has no ID.
      {"requests/bad.yaml", "kind: [unclosed\n", {"", "", "bad", "Request", ""}},
      {"requests/list.yaml", "- a\n- b\n", {"", "", "list", "Request", ""}},
      {"requests/typed.yaml", "kind: Request\nmetadata:\n  id: [1, 2]\n", {"", "", "typed", "Request", ""}},
      // Other keys are ignored.
      {"requests/extra.yaml", "kind: Request\nspec: {url: x}\nmetadata:\n  id: q\n  other: 1\n",
       {"Request", "q", "extra", "Request", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(itemFor(c.path, c.content), c.want) << c.path << " / " << c.content;
  }
}

TEST(GitItems, LabelAndIcon) {
  EXPECT_EQ(label(itemFor("collections/users/list.yaml", "")), "users / list");
  EXPECT_EQ(label(itemFor("requests/ping.yaml", "")), "ping");
  const std::vector<std::pair<std::string, std::string>> icons = {
      {"requests/a.yaml", "send"},        {"testcases/a.yaml", "flask-conical"},
      {"_workspace.yaml", "boxes"},       {"collections/a/_collection.yaml", "folder"},
      {"protofiles/a.yaml", "file-code"}, {"envs/a.yaml", "folder-plus"},
      {"a.txt", "file"},
  };
  for (const auto& [path, name] : icons) EXPECT_EQ(icon(itemFor(path, "")).Name, name) << path;
}

TEST(GitItems, DiffTokensColourEachLine) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<Token> want;
  };
  const std::string full =
      "diff --git a/x b/x\n"   // 0..18
      "--- a/x\n"              // 19..26
      "+++ b/x\n"              // 27..34
      "@@ -1 +1 @@\n"          // 35..46
      " same\n"                // 47..52
      "-old\n"                 // 53..57
      "+new\n"                 // 58..62
      "\\ No newline at end of file";  // 63..
  const std::vector<Case> cases = {
      {"a whole file",
       full,
       {{0, 18, 9}, {19, 26, 9}, {27, 34, 9}, {35, 46, 5}, {53, 57, 6}, {58, 62, 8}, {63, 90, 9}}},
      // Without a "diff " line the file lines read as removed and added.
      {"no header", "--- a\n+++ b\n", {{0, 5, 6}, {6, 11, 8}}},
      // "diff " after a hunk starts a new header; empty lines never get a token.
      {"second file",
       "@@ x\n+a\n\ndiff --git a/y b/y\n\n--- a/y\n@@ y\n-b",
       {{0, 4, 5}, {5, 7, 8}, {9, 27, 9}, {29, 36, 9}, {37, 41, 5}, {42, 44, 6}}},
      {"empty", "", {}},
      {"context only", " a\n b\n", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diffTokens(c.text), c.want) << c.name;
  }
}

// The header lines name the files and show them escaped; the changed lines are the file's text.
TEST(GitItems, DiffShownEscapesTheNamesOfItsHeaders) {
  struct Case {
    std::string name;
    std::string text;
    std::string shown;
  };
  const std::string rlo = "\u202e";
  const std::vector<Case> cases = {
      {"a new file",
       "diff --git a/x" + rlo + "y b/x" + rlo + "y\nnew file mode 100644\n--- /dev/null\n+++ b/x" +
           rlo + "y\n@@ -0,0 +1 @@\n+a" + rlo + "b\n",
       "diff --git a/x\\u202ey b/x\\u202ey\nnew file mode 100644\n--- /dev/null\n+++ "
       "b/x\\u202ey\n@@ -0,0 +1 @@\n+a" +
           rlo + "b\n"},
      {"a rename, then a binary file",
       "diff --git a/p b/q\u2066\nrename from p\nrename to q\u2066\n@@ -1 +1 @@\n-old\r\n+new\r\n"
       "diff --git a/i" +
           rlo + ".png b/i" + rlo + ".png\nBinary files a/i" + rlo + ".png and b/i" + rlo +
           ".png differ",
       "diff --git a/p b/q\\u2066\nrename from p\nrename to q\\u2066\n@@ -1 +1 @@\n-old\r\n+new\r\n"
       "diff --git a/i\\u202e.png b/i\\u202e.png\nBinary files a/i\\u202e.png and b/i\\u202e.png "
       "differ"},
      {"lines without a header", "--- a" + rlo + "\n+++ b\n", "--- a" + rlo + "\n+++ b\n"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(diffShown(c.text), c.shown) << c.name;
}

TEST(GitItems, StaticHighlighterAnswersOnce) {
  staticHighlighter h({{0, 3, 8}});
  h.Update("abc");
  auto first = h.Poll();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, (std::vector<Token>{{0, 3, 8}}));
  EXPECT_FALSE(h.Poll().has_value());
}

}  // namespace
}  // namespace tavlen::pages
