/*
 * Pins down how paths and names resolve to highlighters and comment markers. The path cases call
 * the internal lookup directly and compare factories, so they build no highlighter; one further
 * test goes through ForPath to see that the factory is really run. The name and comment tests use
 * the public functions and rely on the built-in entries alone, since nothing here registers a
 * name.
 */
#include <gtest/gtest.h>

#include "zelk/highlight/internal.hpp"

namespace zelk::highlight {
namespace {

using detail::factoryForPath;

TEST(Registry, FactoryForPath) {
  struct Case {
    const char* path;
    Factory want;
  };
  // A null want means no table entry. "archive.tar.gz" is judged by ".gz" alone and "Makefile.bak"
  // by ".bak", while "DATA.JSON" and "q.SQL" check that case is ignored.
  const Case cases[] = {
      {"", nullptr},
      {"notes", nullptr},
      {"archive.tar.gz", nullptr},
      {"a.d/b", nullptr},
      {"Makefile", &NewMake},
      {"src/GNUmakefile", &NewMake},
      {"Makefile.bak", nullptr},
      {"config/.env.local", &NewDotenv},
      {"app.env", &NewDotenv},
      {"DATA.JSON", &NewJSON},
      {"x.jsx", &NewJavaScript},
      {"x.tsx", &NewTSX},
      {"x.ts", &NewTypeScript},
      {"proj/go.mod", &NewGoMod},
      {"dir/.gitignore", &NewGitignore},
      {"my.gitignore", &NewGitignore},
      {"Dockerfile", &NewDockerfile},
      {"build.dockerfile", &NewDockerfile},
      {"a/b.proto", &NewProto},
      {"x.c++", &NewCPP},
      {"fix.patch", &NewDiff},
      {"Gemfile", &NewRuby},
      {".editorconfig", &NewINI},
      {"setup.cfg", &NewINI},
      {"q.SQL", &NewSQL},
      {"README.md", &NewMarkdown},
      {"dir.yaml/", nullptr},  // the extension is taken after the last slash
  };
  // The path is streamed so that a failure names its row.
  for (const Case& c : cases) EXPECT_EQ(factoryForPath(c.path), c.want) << c.path;
}

// Covers the edges of the split: a leading dot, a name without a dot, a dot in a directory, and
// the empty path, whose base is ".".
TEST(Registry, BaseAndExtension) {
  EXPECT_EQ(detail::baseAndExtension(".gitignore"),
            (std::pair<std::string, std::string>{".gitignore", ".gitignore"}));
  EXPECT_EQ(detail::baseAndExtension("src/Makefile"),
            (std::pair<std::string, std::string>{"makefile", ""}));
  EXPECT_EQ(detail::baseAndExtension("a.d/b"), (std::pair<std::string, std::string>{"b", ""}));
  EXPECT_EQ(detail::baseAndExtension(""), (std::pair<std::string, std::string>{".", ""}));
}

// The temporary unique_ptr lives to the end of the full expression, so the raw pointer is still
// valid when the cast result is compared.
TEST(Registry, ForPathRunsTheFactory) {
  EXPECT_NE(dynamic_cast<Noop*>(ForPath("notes").get()), nullptr);
  EXPECT_NE(dynamic_cast<SizeLimited*>(ForPath("q.sql").get()), nullptr);
}

TEST(Registry, ByName) {
  EXPECT_EQ(ByName("JSON"), std::optional<Factory>(&NewJSON));
  EXPECT_EQ(ByName("c#"), std::optional<Factory>(&NewCSharp));
  EXPECT_EQ(ByName("Shell"), std::optional<Factory>(&NewBash));
  EXPECT_EQ(ByName("go.mod"), std::optional<Factory>(&NewGoMod));
  // Short forms that work as file extensions are not registered as names, and neither is the empty
  // string.
  for (const char* missing : {"js", "ts", "py", "yml", "sh", ""}) {
    EXPECT_FALSE(ByName(missing).has_value()) << missing;
  }
}

TEST(Registry, CommentFor) {
  struct Case {
    const char* path;
    Comment want;
  };
  // "x.TSX" checks case folding, "src/makefile" the match by base name, and "data.json" an
  // extension that has a highlighter but no comment entry.
  const Case cases[] = {
      {"server.go", {"//", "/*", "*/"}},
      {"style.css", {"", "/*", "*/"}},
      {"Dockerfile", {"#", "", ""}},
      {"data.json", {}},
      {"", {}},
      {"x.TSX", {"//", "/*", "*/"}},
      {"q.sql", {"--", "", ""}},
      {"page.html", {"", "<!--", "-->"}},
      {"a.ini", {";", "", ""}},
      {"paper.tex", {"%", "", ""}},
      {".vimrc.vim", {"\"", "", ""}},
      {"src/makefile", {"#", "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(CommentFor(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace zelk::highlight
