/*
 * Writes a set of test case files into a temporary workspace, loads them through the filesystem
 * repository and checks what becomes of each. One table drives the whole test: it gives the files
 * to write, then the skipped files to expect. The load must give the readable documents, and an
 * error listing the other files in table order, so the file names begin with rising letters. Each
 * skipped file must carry either the fixed message of the early format or an error of its own.
 */
#include "internal/repository/legacy_test_case.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file.hpp"
#include "internal/repository/filesystem.hpp"

namespace tavlen::repository {
namespace {

// Repeats the wording of kLegacyTestCase as literal text, so a change of the message there fails
// here until both agree.
constexpr const char* kLegacyMessage =
    "this test case was made by an early preview of test cases, in a format that is no longer "
    "read; create it again in Tests";

TEST(LegacyTestCaseTest, OldFormatFilesAreToldApartFromBrokenOnes) {
  auto tmp = base::TempDir::Make("tavlen-legacy");
  ASSERT_TRUE(tmp);
  auto repo = NewFilesystemV2(tmp->path(), "Work");
  ASSERT_TRUE(repo);
  std::string dir = *(*repo)->EntityPath("TestCase");

  struct Case {
    const char* file;
    const char* text;
    bool loads;
    bool legacy;  // when it does not load: reported with the fixed message
  };
  // An early-format mark counts only when the kind is TestCase, the YAML parses and the steps are
  // mappings: g, h, i and j each break one of these and keep their own error.
  const std::vector<Case> cases = {
      {"a-current.yaml",
       "kind: TestCase\nmetadata: {id: t1, name: current}\nspec: {steps: [{request: {id: r1}}]}\n",
       true, false},
      {"b-run-naked.yaml", "kind: TestCase\nspec:\n  steps:\n    - runNaked: true\n", false, true},
      {"c-collection-ref.yaml",
       "kind: TestCase\nspec: {steps: [{request: {collection: Shop, name: Get}, assert: [x]}]}\n",
       false, true},
      {"d-assert-map.yaml",
       "kind: TestCase\nspec: {steps: [{request: {id: r}, assert: {status: 200}}]}\n", false, true},
      {"e-hooks.yaml", "kind: TestCase\nspec: {steps: [{before: x}]}\n", false, true},
      // Broken files of the current format keep their own error.
      {"f-broken.yaml", "kind: TestCase\nspec: {steps: [{name: no request}]}\n", false, false},
      {"g-other-kind.yaml", "kind: Request\nspec: {steps: [{runNaked: true}]}\n", false, false},
      {"h-no-kind.yaml", "spec: {steps: [{runNaked: true}]}\n", false, false},
      {"i-bad-yaml.yaml", "kind: TestCase\nspec: {steps: [\n", false, false},
      {"j-step-not-mapping.yaml", "kind: TestCase\nspec: {steps: [text, {runNaked: true}]}\n",
       false, false},
      // An old file that still reads as the current format loads without a word.
      {"k-old-but-readable.yaml",
       "kind: TestCase\nmetadata: {id: t2, name: old}\n"
       "spec: {steps: [{request: {id: r, collection: Shop}}]}\n",
       true, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(base::WriteFileAtomic(base::JoinPath(dir, c.file), c.text));
  }

  auto loaded = (*repo)->LoadTestCases();
  std::vector<std::string> names;
  for (const auto& tc : loaded.items) names.push_back(tc.GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"current", "old"}));

  // The skipped list has no entry for files that loaded, so next moves on only for the others:
  // b-run-naked.yaml, second in the table, is skipped[0].
  auto skipped = SkippedFiles(loaded.error);
  size_t next = 0;
  for (const Case& c : cases) {
    if (c.loads) continue;
    // Stops the test before the index below runs past a list that is too short.
    ASSERT_LT(next, skipped.size());
    const SkippedFile& f = skipped[next++];
    EXPECT_EQ(f.Path, base::JoinPath(dir, c.file));
    EXPECT_EQ(isLegacyTestCase(f.Path), c.legacy) << c.file;
    if (c.legacy) {
      EXPECT_EQ(f.Err.Message(), kLegacyMessage) << c.file;
      EXPECT_TRUE(f.Err.Is(kLegacyTestCase));
    } else {
      EXPECT_FALSE(f.Err.Is(kLegacyTestCase)) << c.file;
      EXPECT_NE(f.Err.Message(), kLegacyMessage);
    }
  }
  // Catches skipped files beyond those the table expects.
  EXPECT_EQ(next, skipped.size());
  // The error of the whole load must show the replaced message too, not just the entry of the
  // file.
  EXPECT_NE(loaded.error->Message().find(std::string("b-run-naked.yaml: ") + kLegacyMessage),
            std::string::npos);
  EXPECT_FALSE(isLegacyTestCase(base::JoinPath(dir, "missing.yaml")));
}

}  // namespace
}  // namespace tavlen::repository
