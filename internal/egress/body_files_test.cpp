#include "internal/egress/body_files.hpp"

#include <gtest/gtest.h>

#include "base/file.hpp"

namespace tavlen::egress {
namespace {

// A file the user picked while one workspace was open is read for that workspace only: another
// workspace whose request names the same path is refused, also after a restart.
TEST(BodyFilesTest, AChoiceHoldsOnlyForTheWorkspaceItWasMadeIn) {
  auto dir = base::TempDir::Make();
  ASSERT_TRUE(dir);
  const std::string list = base::JoinPath(dir->path(), "config/picked-files.yaml");
  const std::string shop = base::JoinPath(dir->path(), "data/Shop");
  const std::string blog = base::JoinPath(dir->path(), "data/Blog");
  const std::string key = base::JoinPath(dir->path(), "home/id_key");
  ASSERT_TRUE(base::MkdirAll(shop));
  ASSERT_TRUE(base::MkdirAll(blog));
  ASSERT_TRUE(base::MkdirAll(base::DirName(key)));
  ASSERT_TRUE(base::WriteFileAtomic(key, "PRIVATE"));
  std::string open = shop;
  auto active = [&open] { return base::Result<std::string>(open); };

  BodyFiles files(list, active);
  ASSERT_TRUE(files.Choose(key));
  struct Case {
    std::string workspace;
    bool allowed;
  };
  const Case cases[] = {
      {shop, true},
      {base::JoinPath(dir->path(), "data/../data/Shop"), true},  // the same folder
      {blog, false},
      {"", false},  // no workspace open
  };
  for (const bool restart : {false, true}) {
    std::optional<BodyFiles> restarted;
    const BodyFiles* reader = restart ? &restarted.emplace(list, active) : &files;
    for (const Case& c : cases) {
      open = c.workspace;
      auto got = reader->Read(key);
      if (c.allowed) {
        ASSERT_TRUE(got) << c.workspace << ": " << got.error().Message();
        EXPECT_EQ(*got, "PRIVATE");
      } else {
        ASSERT_FALSE(got) << c.workspace;
        EXPECT_TRUE(got.error().Is(kFileNotChosen)) << got.error().Message();
      }
    }
  }

  // Picked again in the other workspace, it is read there too.
  open = blog;
  ASSERT_TRUE(files.Choose(key));
  EXPECT_TRUE(files.Read(key));
  open = shop;
  EXPECT_TRUE(files.Read(key));

  // A list from before choices were kept per workspace allows nothing.
  ASSERT_TRUE(base::WriteFileAtomic(list, "files:\n  - " + *base::RealPath(key) + "\n"));
  for (const std::string& ws : {shop, blog}) {
    open = ws;
    EXPECT_FALSE(BodyFiles(list, active).Read(key)) << ws;
  }
}

}  // namespace
}  // namespace tavlen::egress
