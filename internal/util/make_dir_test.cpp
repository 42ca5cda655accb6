#include "internal/util/make_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/file.hpp"

namespace tavlen::util {
namespace {

TEST(MakeDirTest, CreatesMissingParentsUnderTheUmask) {
  auto tmp = base::TempDir::Make();
  ASSERT_TRUE(tmp);
  std::string path = base::JoinPath(tmp->path(), "a/b/c");
  mode_t old = ::umask(022);
  auto made = MakeDir(path);
  ::umask(old);
  ASSERT_TRUE(made) << made.error().Message();
  auto info = base::Stat(path);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->is_dir);
  EXPECT_EQ(info->mode, 0755u);
  // An existing folder is left alone.
  EXPECT_TRUE(MakeDir(path));
}

TEST(MakeDirTest, RefusesAPathThatIsAFile) {
  auto tmp = base::TempDir::Make();
  ASSERT_TRUE(tmp);
  std::string file = base::JoinPath(tmp->path(), "f");
  ASSERT_TRUE(base::WriteFileAtomic(file, "x"));
  auto made = MakeDir(file);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().Message(), "path exists but is not a directory: " + file);
  // Below a file the status query fails for another reason, which is passed on.
  auto below = MakeDir(base::JoinPath(file, "sub"));
  ASSERT_FALSE(below);
  EXPECT_NE(below.error().Message().find("Not a directory"), std::string::npos);
}

}  // namespace
}  // namespace tavlen::util
