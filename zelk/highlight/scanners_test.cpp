/*
 * Pins the exact token lists that the line and text scanners give for short inputs. A test hands
 * its scanner and a table to runCases, which scans each source, has show turn offsets into text
 * and compares the whole list, so a missing, extra or reordered token fails the case. The dotenv
 * and Dockerfile scanners are run through layered, and the last test feeds flatten spans directly.
 * No state passes between cases, so they can be added or moved freely.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "zelk/highlight/internal.hpp"

namespace zelk::highlight {
namespace {

using namespace detail;

// Tokens as (covered text, class), which reads better than offsets.
using Shown = std::vector<std::pair<std::string, int>>;

// Start and End are byte offsets with End exclusive: {0, 6, 1} over "SELECT id" becomes ("SELECT",
// 1). The order of the tokens is kept, so it is compared as well.
Shown show(std::string_view src, const Tokens& tokens) {
  Shown out;
  for (const Token& t : tokens) {
    out.emplace_back(std::string(src.substr(t.Start, t.End - t.Start)), t.Class);
  }
  return out;
}

// Text without a class is simply absent from want; an empty want therefore asserts that nothing in
// src is coloured.
struct Case {
  std::string src;
  Shown want;
};

// EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the streamed source
// tells which row of the table failed.
void runCases(Scanner scan, const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(show(c.src, scan(c.src)), c.want) << c.src;
}

TEST(Scanners, SQL) {
  const std::string line = "SELECT id FROM t -- note";
  // Checks raw offsets, which show would hide: FROM covers bytes 10 to 13, so its End is 14, and
  // the comment ends at 24, the length of the line.
  EXPECT_EQ(scanSQL(line), (Tokens{{0, 6, 1}, {10, 14, 1}, {17, 24, 3}}));
  // Keywords match in any case. A doubled quote is not joined: 'it''s' gives two touching strings.
  // An open string or block comment runs to the end of the text across line feeds, while a --
  // comment stops before the line feed, so the where after it is a keyword again.
  runCases(scanSQL, {
                        {"Select x1 from t", {{"Select", 1}, {"from", 1}}},
                        {"'it''s'", {{"'it'", 2}, {"'s'", 2}}},
                        {"\"Name\" `col`", {{"\"Name\"", 5}, {"`col`", 5}}},
                        {"a /* open\nselect", {{"/* open\nselect", 3}}},
                        {"3.14.15 + 2", {{"3.14.15", 4}, {"2", 4}}},
                        {"'unterminated\nselect", {{"'unterminated\nselect", 2}}},
                        {"x -- a\nwhere", {{"-- a", 3}, {"where", 1}}},
                    });
}

TEST(Scanners, Markdown) {
  // A heading's token takes in its indent, three spaces here; with four, the backticks no longer
  // open a fence. A fence closes only on its own kind of mark, so ~~~ leaves ``` open to the end
  // of the text. A list marker needs a space after it, and a link colours just its target,
  // parentheses included, unless that is empty.
  runCases(scanMarkdown,
           {
               {"   # Title\ntext", {{"   # Title", 1}}},
               {"> quoted", {{"> quoted", 3}}},
               {"    ```\ncode", {{"``", 2}}},  // no fence: inline code of the first two
               {"```\ncode\n~~~\nmore", {{"```\ncode\n~~~\nmore", 2}}},
               {"```go\nx\n```\nafter `c`", {{"```go\nx\n```", 2}, {"`c`", 2}}},
               {"use `code` here", {{"`code`", 2}}},
               {"a **bold** b", {{"**bold**", 5}}},
               {"a*b c", {}},
               {"see [text](http://x) end", {{"(http://x)", 5}}},
               {"[a]()", {}},
               {"1. item", {{"1.", 4}}},
               {"1.item", {}},
               {"- item *em*", {{"-", 4}, {"*em*", 5}}},
               {"* item", {{"*", 4}}},
               {"``", {{"``", 2}}},
           });
}

TEST(Scanners, Gitignore) {
  // A # starts a comment only in the first column. A backslash takes the next character with it,
  // so \* is an escape and not a wildcard, and at the end of the text it stands alone. A bracket
  // that is not closed gives no token.
  runCases(scanGitignore, {
                              {"!/build/*.o", {{"!", 1}, {"/", 18}, {"/", 18}, {"*", 17}}},
                              {"# comment\nfoo#bar", {{"# comment", 3}}},
                              {" # not a comment", {}},
                              {"a[0-9]?\\*", {{"[0-9]", 17}, {"?", 17}, {"\\*", 15}}},
                              {"a[b", {}},
                              {"x\\", {{"\\", 15}}},
                          });
}

TEST(Scanners, DotenvLayered) {
  // The layered step yields tokens that do not overlap: a quoted value comes out in pieces around
  // its variables.
  const auto scan = [](std::string_view s) { return layered(scanDotenv, s); };
  // In an unquoted value # opens a comment only after a space: b#c is one value, while "b #c"
  // splits into "b ", with its space, and the comment. A quoted value may span lines, and the next
  // key is still found after it. A lone $ stays part of the value.
  runCases(scan,
           {
               {"export KEY=\"a ${B} $C\" # note",
                {{"export", 1},
                 {"KEY", 14},
                 {"=", 17},
                 {"\"a ", 2},
                 {"${B}", 12},
                 {" ", 2},
                 {"$C", 12},
                 {"\"", 2},
                 {"# note", 3}}},
               {"A=b#c", {{"A", 14}, {"=", 17}, {"b#c", 2}}},
               {"A=b #c", {{"A", 14}, {"=", 17}, {"b ", 2}, {"#c", 3}}},
               {"A='x\ny' # c\nB=1",
                {{"A", 14}, {"=", 17}, {"'x\ny'", 2}, {"# c", 3}, {"B", 14}, {"=", 17}, {"1", 2}}},
               {"  # comment", {{"# comment", 3}}},
               {"KEY", {{"KEY", 14}}},
               {"A=\"open", {{"A", 14}, {"=", 17}, {"\"open", 2}}},
               {"A=$", {{"A", 14}, {"=", 17}, {"$", 2}}},
           });
}

TEST(Scanners, INI) {
  // The value picks the class: Yes is a constant, -42 and 1.5.2 are numbers, and a bare minus
  // falls back to a string. As in a#b, a comment mark inside a word does not start a comment. A
  // key without a value loses its surrounding blanks and the carriage return.
  runCases(scanINI,
           {
               {"enabled = Yes ; note", {{"enabled", 14}, {"=", 17}, {"Yes", 15}, {"; note", 3}}},
               {"n=-42", {{"n", 14}, {"=", 17}, {"-42", 4}}},
               {"v: 1.5.2", {{"v", 14}, {":", 17}, {"1.5.2", 4}}},
               {"v = -", {{"v", 14}, {"=", 17}, {"-", 2}}},
               {"url = a#b", {{"url", 14}, {"=", 17}, {"a#b", 2}}},
               {"[section] x", {{"[section]", 5}}},
               {"[open", {{"[open", 5}}},
               {"  lonely key  \r", {{"lonely key", 14}}},
               {"; c\n# d", {{"; c", 3}, {"# d", 3}}},
           });
}

TEST(Scanners, DockerfileLayered) {
  const auto scan = [](std::string_view s) { return layered(scanDockerfile, s); };
  // After a trailing backslash the next line continues the instruction, so "copy x" is not
  // coloured although COPY is an instruction; a comment line in between does not end the
  // continuation. AS counts only when a name follows it. Unlike in dotenv, a lone $ gets the
  // variable class.
  runCases(scan, {
                     {"FROM base:1.0 AS build", {{"FROM", 1}, {"AS", 1}}},
                     {"RUN a \\\n  copy x", {{"RUN", 1}}},
                     {"RUN a \\\n# note\n  copy x", {{"RUN", 1}, {"# note", 3}}},
                     {"COPY --from=build /a /b", {{"COPY", 1}, {"--from", 20}}},
                     {"ENV A=\"x $HOME\" B=${C}",
                      {{"ENV", 1}, {"\"x ", 2}, {"$HOME", 12}, {"\"", 2}, {"${C}", 12}}},
                     {"RUN echo 'a\\'b' $", {{"RUN", 1}, {"'a\\'b'", 2}, {"$", 12}}},
                     {"run x\nnotinstr y", {{"run", 1}}},
                     {"FROM x as", {{"FROM", 1}}},
                 });
}

TEST(Scanners, GoMod) {
  // A leading word that is no directive, such as x, is classed like a module path. A directive at
  // the end of the text needs no argument.
  runCases(scanGoMod,
           {
               {"require (", {{"require", 1}, {"(", 18}}},
               {"\tgithub.com/a/b v1.2.3 // indirect",
                {{"github.com/a/b", 21}, {"v1.2.3", 4}, {"// indirect", 3}}},
               {"replace a/b => c/d v0.1.0",
                {{"replace", 1}, {"a/b", 21}, {"=>", 17}, {"c/d", 21}, {"v0.1.0", 4}}},
               {"go 1.22", {{"go", 1}, {"1.22", 4}}},
               {"x \"quoted path\" `raw`", {{"x", 21}, {"\"quoted path\"", 2}, {"`raw`", 2}}},
               {"module m\nrequire", {{"module", 1}, {"m", 21}, {"require", 1}}},
           });
}

TEST(Scanners, Diff) {
  // File headers must be told apart before removed and added lines, since "--- a/x.go" also begins
  // with a minus. A hunk header ends at its second @@, leaving "func f()" plain; without that mark
  // the whole line is taken. Context and empty lines give no token.
  runCases(scanDiff, {
                         {"--- a/x.go\n+++ b/x.go", {{"--- a/x.go", 1}, {"+++ b/x.go", 1}}},
                         {"@@ -1,2 +1,3 @@ func f()", {{"@@ -1,2 +1,3 @@", 5}}},
                         {"@@ open", {{"@@ open", 5}}},
                         {"-gone\n+new\n same", {{"-gone", 6}, {"+new", 8}}},
                         {"\\ No newline at end of file", {{"\\ No newline at end of file", 9}}},
                         {"diff --git a/x b/x\n\n", {{"diff --git a/x b/x", 9}}},
                     });
}

TEST(Scanners, Proto) {
  // Names the user chose (M, id, A, B, C) stay plain. An open string ends at the line feed, unlike
  // in SQL, but an open block comment runs to the end.
  runCases(scanProto,
           {
               {"syntax = \"proto3\";", {{"syntax", 1}, {"=", 17}, {"\"proto3\"", 2}, {";", 18}}},
               {"message M { repeated int32 id = 1; } // c",
                {{"message", 1},
                 {"{", 18},
                 {"repeated", 1},
                 {"int32", 5},
                 {"=", 17},
                 {"1", 4},
                 {";", 18},
                 {"}", 18},
                 {"// c", 3}}},
               {"option x = true; /* open",
                {{"option", 1}, {"=", 17}, {"true", 15}, {";", 18}, {"/* open", 3}}},
               {"rpc A(B) returns (stream C);",
                {{"rpc", 1},
                 {"(", 18},
                 {")", 18},
                 {"returns", 1},
                 {"(", 18},
                 {"stream", 1},
                 {")", 18},
                 {";", 18}}},
               {"'open\nx", {{"'open", 2}}},
           });
}

TEST(Flatten, ShorterAndLaterSpansWin) {
  // A span is start, end, pattern, class. The inner span 3 to 5 is shorter, so it cuts the outer
  // one into 0 to 3 and 5 to 10, both keeping class 2.
  EXPECT_EQ(flatten({{0, 10, 0, 2}, {3, 5, 1, 15}}, 0, 10),
            (Tokens{{0, 3, 2}, {3, 5, 15}, {5, 10, 2}}));
  // Same length: the higher pattern wins, whatever the input order.
  EXPECT_EQ(flatten({{0, 4, 3, 10}, {0, 4, 1, 12}}, 0, 4), (Tokens{{0, 4, 10}}));
  // Neighbours of one class merge; class 0 still paints; clipping to the range.
  EXPECT_EQ(flatten({{0, 2, 0, 5}, {2, 4, 1, 5}, {6, 8, 0, 0}}, 1, 7),
            (Tokens{{1, 4, 5}, {6, 7, 0}}));
  // Uncovered bytes give no token at all, which differs from a span of class 0: that one does
  // appear in the list.
  EXPECT_TRUE(flatten({}, 0, 10).empty());
}

}  // namespace
}  // namespace zelk::highlight
