#include "internal/trust/trust.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "base/file.hpp"
#include "internal/domain/workspace.hpp"
#include "internal/repository/yaml_file.hpp"

namespace tavlen::trust {
namespace {

class TrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = base::TempDir::Make();
    ASSERT_TRUE(made);
    dir.emplace(std::move(*made));
    config = dir->path() + "/config";
    list = config + "/trusted-workspaces.yaml";
  }

  // A workspace folder with a record of that id.
  std::string Space(const std::string& name, const std::string& id) {
    const std::string folder = dir->path() + "/data/" + name;
    EXPECT_TRUE(base::MkdirAll(folder));
    domain::Workspace ws = domain::NewWorkspace(name);
    ws.MetaData.ID = id;
    EXPECT_TRUE(repository::SaveToYaml(folder + "/_workspace.yaml", ws));
    return folder;
  }

  Workspace Must(const std::string& folder) {
    auto ws = Identify(folder);
    EXPECT_TRUE(ws) << (ws ? "" : ws.error().Message());
    return ws ? *ws : Workspace{};
  }

  std::optional<base::TempDir> dir;
  std::string config;
  std::string list;
};

TEST_F(TrustTest, AnswersAreKeptInTheUsersOwnFileByRealFolderAndID) {
  const std::string shop = Space("Shop", "id-shop");
  {
    Store store(list);
    EXPECT_EQ(store.Get(Must(shop)), Answer::None);
    ASSERT_TRUE(store.Set(Must(shop), true));
  }
  struct stat st {};
  ASSERT_EQ(::stat(list.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Store store(list);  // a new start reads the file
  const Workspace ws = Must(shop);
  EXPECT_EQ(ws.ID, "id-shop");
  EXPECT_EQ(ws.Name, "Shop");
  EXPECT_EQ(store.Get(ws), Answer::Trusted);
  ASSERT_EQ(store.Trusted().size(), 1u);
  EXPECT_EQ(store.Trusted()[0].Folder, *base::RealPath(shop));

  // The same folder reached through a link is the same workspace.
  ASSERT_EQ(::symlink(shop.c_str(), (dir->path() + "/link").c_str()), 0);
  EXPECT_EQ(store.Get(Must(dir->path() + "/link")), Answer::Trusted);
  EXPECT_EQ(store.Get(Must(shop + "/../Shop/")), Answer::Trusted);

  // A copy with the same id in another folder, and another workspace put into the trusted
  // folder, are both asked about again.
  const std::string copy = Space("Shop copy", "id-shop");
  EXPECT_EQ(store.Get(Must(copy)), Answer::None);
  domain::Workspace other = domain::NewWorkspace("Shop");
  other.MetaData.ID = "id-other";
  ASSERT_TRUE(repository::SaveToYaml(shop + "/_workspace.yaml", other));
  EXPECT_EQ(store.Get(Must(shop)), Answer::None);
  // A folder without a record is told apart by its folder alone.
  ASSERT_TRUE(base::Remove(shop + "/_workspace.yaml"));
  EXPECT_EQ(Must(shop).ID, "");
  EXPECT_EQ(store.Get(Must(shop)), Answer::None);
}

TEST_F(TrustTest, NothingInTheWorkspaceGrantsTrust) {
  const std::string shared = Space("Shared", "id-shared");
  const std::string mine = Space("Mine", "id-mine");
  Store store(list);
  ASSERT_TRUE(store.Set(Must(mine), true));
  const Workspace ws = Must(shared);

  // A trust list of its own, and a record that claims trust, change nothing.
  std::string forged = "workspaces:\n  - folder: '" + ws.Folder +
                       "'\n    id: id-shared\n    name: Shared\n    trusted: true\n";
  ASSERT_TRUE(base::WriteFileAtomic(shared + "/trusted-workspaces.yaml", forged));
  ASSERT_TRUE(base::WriteFileAtomic(shared + "/_workspace.yaml",
                                    "apiVersion: v1\nkind: Workspace\nmetadata:\n  id: id-shared\n"
                                    "  name: Shared\ntrusted: true\n"));
  EXPECT_EQ(Store(list).Get(Must(shared)), Answer::None);

  // A record that is a link to a trusted workspace's record does not borrow its id.
  ASSERT_TRUE(base::Remove(shared + "/_workspace.yaml"));
  ASSERT_EQ(::symlink((mine + "/_workspace.yaml").c_str(), (shared + "/_workspace.yaml").c_str()),
            0);
  EXPECT_FALSE(Identify(shared));

  // A record that cannot be read is no workspace to trust, nor a crash.
  ASSERT_TRUE(base::Remove(shared + "/_workspace.yaml"));
  ASSERT_TRUE(base::WriteFileAtomic(shared + "/_workspace.yaml", std::string(200000, '[')));
  EXPECT_FALSE(Identify(shared));
}

TEST_F(TrustTest, RefusalIsRememberedAndCanBeChanged) {
  const std::string shop = Space("Shop", "id-shop");
  Store store(list);
  ASSERT_TRUE(store.Set(Must(shop), false));
  EXPECT_EQ(Store(list).Get(Must(shop)), Answer::Refused);
  EXPECT_TRUE(store.Trusted().empty());
  ASSERT_TRUE(store.Set(Must(shop), true));
  ASSERT_TRUE(store.Set(Must(shop), false));  // revoked
  EXPECT_EQ(Store(list).Get(Must(shop)), Answer::Refused);
  EXPECT_TRUE(Store(list).Trusted().empty());
}

TEST_F(TrustTest, AListThatCannotBeReadTrustsNothing) {
  const std::string shop = Space("Shop", "id-shop");
  const Workspace ws = Must(shop);
  for (const std::string& text :
       {std::string("workspaces: [unclosed\n"), std::string("- just\n- a list\n"),
        std::string(1000000, '['),
        "workspaces:\n  - folder: '" + ws.Folder + "'\n    trusted: true\n",  // no id
        std::string("workspaces:\n  - id: id-shop\n    trusted: true\n"),     // no folder
        "workspaces:\n  - folder: '" + ws.Folder + "'\n    id: id-shop\n    trusted: yes-ish\n"}) {
    SCOPED_TRACE(text.substr(0, 60));
    ASSERT_TRUE(base::MkdirAll(config));
    ASSERT_TRUE(base::WriteFileAtomic(list, text));
    Store store(list);
    EXPECT_NE(store.Get(ws), Answer::Trusted);
    EXPECT_TRUE(store.Trusted().empty());
  }
  // Answering writes a sound list in its place.
  Store store(list);
  ASSERT_TRUE(store.Set(ws, true));
  EXPECT_EQ(Store(list).Get(ws), Answer::Trusted);
}

TEST_F(TrustTest, AnswersFromBeforeFolderKeysStillHold) {
  const std::string shop = Space("Shop", "id-shop");
  const std::string blog = Space("Blog", "id-blog");
  const Workspace ws = Must(shop);
  ASSERT_TRUE(base::MkdirAll(config));
  ASSERT_TRUE(base::WriteFileAtomic(list, "workspaces:\n  - folder: " + ws.Folder +
                                              "\n    id: id-shop\n    name: Shop\n"
                                              "    trusted: true\n  - folder: " +
                                              Must(blog).Folder +
                                              "\n    id: id-blog\n    name: Blog\n"
                                              "    trusted: false\n"));
  Store store(list);
  EXPECT_EQ(store.Get(ws), Answer::Trusted);
  EXPECT_EQ(store.Get(Must(blog)), Answer::Refused);
  // An answer given now keys the folder and keeps holding after a restart.
  ASSERT_TRUE(store.Set(Must(blog), true));
  EXPECT_EQ(Store(list).Get(Must(blog)), Answer::Trusted);
  EXPECT_EQ(Store(list).Get(ws), Answer::Trusted);
  ASSERT_EQ(Store(list).Trusted().size(), 2u);

  // Once read, an old answer knows its folder: a copy put in the folder's place is asked about.
  ASSERT_TRUE(base::RemoveAll(shop));
  Space("Shop", "id-shop");
  EXPECT_EQ(Store(list).Get(Must(shop)), Answer::None);
}

// A trusted workspace's folder goes, and a repository or a copy with the same id (a fork, a
// backup) arrives at the same path: no answer about the old one holds for it.
TEST_F(TrustTest, ANewRepositoryAtAnOldPathIsAskedAgain) {
  struct Case {
    const char* name;
    bool keyedFirst;    // the old answer was given with a key (else: from before keys)
    bool deletedHere;   // deleted through the program (else: removed outside it)
    bool adoptedAfter;  // the new one was cloned in through the program
  };
  const Case cases[] = {
      {"removed outside, cloned in", true, false, true},
      {"answer from before keys, cloned in", false, false, true},
      {"deleted here, put there outside", true, true, false},
      {"deleted here, cloned in", true, true, true},
      {"removed outside, put there outside", true, false, false},
      {"answer from before keys, put there outside", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::RemoveAll(dir->path() + "/data"));
    ASSERT_TRUE(base::RemoveAll(config));
    const std::string shop = Space("Shop", "id-shop");
    const Workspace old = Must(shop);
    // A copy of the same workspace elsewhere, answered for on its own.
    const std::string copy = Space("Shop copy", "id-shop");
    {
      Store store(list);
      if (c.keyedFirst) {
        ASSERT_TRUE(store.Adopted(shop));
        ASSERT_TRUE(store.Set(old, true));
      } else {
        ASSERT_TRUE(base::MkdirAll(config));
        ASSERT_TRUE(base::WriteFileAtomic(list, "workspaces:\n  - folder: " + old.Folder +
                                                    "\n    id: id-shop\n    trusted: true\n"));
      }
      ASSERT_TRUE(store.Set(Must(copy), true));
      ASSERT_EQ(store.Get(old), Answer::Trusted);
    }
    ASSERT_TRUE(base::RemoveAll(shop));
    if (c.deletedHere) ASSERT_TRUE(Store(list).ForgetGone("id-shop"));
    Space("Shop", "id-shop");
    if (c.adoptedAfter) ASSERT_TRUE(Store(list).Adopted(shop));
    Store store(list);
    EXPECT_EQ(store.Get(Must(shop)), Answer::None);
    EXPECT_EQ(store.Get(Must(copy)), Answer::Trusted) << "the copy keeps its own answer";
    ASSERT_EQ(store.Trusted().size(), 1u);
    EXPECT_EQ(store.Trusted()[0].Folder, Must(copy).Folder);
  }
}

// The answer belongs to the folder itself: edits keep it, a move or a rename takes it along (a
// space renamed in the program moves its folder), and what is put at the old path is asked about.
TEST_F(TrustTest, AnswerFollowsItsFolderThroughEditsAndMoves) {
  const std::string shop = Space("Shop", "id-shop");
  if (Must(shop).Disk.find('@') == std::string::npos) {
    GTEST_SKIP() << "this file system keeps no birth time: answers stay with their paths";
  }
  ASSERT_TRUE(Store(list).Set(Must(shop), true));

  // Edited: files come and go, the record is written again under another name.
  ASSERT_TRUE(base::WriteFileAtomic(shop + "/requests.yaml", "x"));
  ASSERT_TRUE(base::MkdirAll(shop + "/collections/users"));
  ASSERT_TRUE(base::Remove(shop + "/requests.yaml"));
  domain::Workspace renamed = domain::NewWorkspace("Shop 2");
  renamed.MetaData.ID = "id-shop";
  ASSERT_TRUE(repository::SaveToYaml(shop + "/_workspace.yaml", renamed));
  EXPECT_EQ(Store(list).Get(Must(shop)), Answer::Trusted);

  // Moved, then a copy with the same id put where it was.
  const std::string moved = dir->path() + "/data/Shop 2";
  ASSERT_TRUE(base::Rename(shop, moved));
  Space("Shop", "id-shop");
  {
    Store store(list);
    EXPECT_EQ(store.Get(Must(shop)), Answer::None);
    EXPECT_EQ(store.Get(Must(moved)), Answer::Trusted);
    ASSERT_EQ(store.Trusted().size(), 1u);
    EXPECT_EQ(store.Trusted()[0].Folder, Must(moved).Folder);
  }
  // The answer now names the new folder: it holds there after a restart, and answering for the
  // copy leaves it be.
  Store store(list);
  ASSERT_TRUE(store.Set(Must(shop), false));
  EXPECT_EQ(Store(list).Get(Must(moved)), Answer::Trusted);
  EXPECT_EQ(Store(list).Get(Must(shop)), Answer::Refused);
  // Revoked from the list, it stays revoked where it is.
  ASSERT_TRUE(store.Set(store.Trusted().at(0), false));
  EXPECT_EQ(Store(list).Get(Must(moved)), Answer::Refused);
  EXPECT_TRUE(Store(list).Trusted().empty());
}

// The identity kept with an answer names the file system: a folder elsewhere with the same inode
// and birth time (a byte copy of a disk image mounted elsewhere) is asked about, and where no
// birth time is kept a folder made again at the path under a reused inode is too.
TEST_F(TrustTest, IdentityTellsTheFileSystemAndAFolderMadeAgain) {
  const std::string shop = *base::RealPath(Space("Shop", "id-shop"));
  struct Case {
    const char* name;
    base::FileIdentity trusted;
    std::string folder;  // of the folder asked about; empty: the trusted one's path
    base::FileIdentity asked;
    Answer want;
  };
  const std::string elsewhere = dir->path() + "/mnt/Shop";
  const std::vector<Case> cases = {
      {"moved on its disk", {1, 5, 7}, elsewhere, {1, 5, 7}, Answer::Trusted},
      {"same inode and birth on another disk", {1, 5, 7}, elsewhere, {2, 5, 7}, Answer::None},
      {"same inode and birth, another disk at the path", {1, 5, 7}, "", {2, 5, 7}, Answer::None},
      {"no birth time, edited", {1, 5, 0, 10}, "", {1, 5, 0, 10}, Answer::Trusted},
      {"no birth time, made again under the inode", {1, 5, 0, 10}, "", {1, 5, 0, 11}, Answer::None},
      {"no birth time, moved", {1, 5, 0, 10}, elsewhere, {1, 5, 0, 10}, Answer::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store(dir->path() + "/" + c.name + ".yaml");
    ASSERT_TRUE(store.Set(Workspace{shop, "id-shop", "Shop", DiskIdentity(c.trusted)}, true));
    const Workspace asked{c.folder.empty() ? shop : c.folder, "id-shop", "Shop",
                          DiskIdentity(c.asked)};
    EXPECT_EQ(store.Get(asked), c.want);
  }
}

// An answer kept before the device was part of the identity ("inode@birth") holds for the folder
// at its own path, and then keeps the whole identity; found anywhere else it is asked again, as
// a byte copy on another disk would be.
TEST_F(TrustTest, AnAnswerKeptWithoutTheDeviceHoldsOnlyAtItsPath) {
  const std::string shop = *base::RealPath(Space("Shop", "id-shop"));
  auto disk = base::IdentityOf(shop);
  ASSERT_TRUE(disk);
  if (disk->born_ns == 0) GTEST_SKIP() << "this file system keeps no birth time";
  const std::string kept = std::to_string(disk->ino) + "@" + std::to_string(disk->born_ns);
  auto write = [&] {
    ASSERT_TRUE(base::MkdirAll(config));
    ASSERT_TRUE(base::WriteFileAtomic(
        list, "workspaces:\n  - folder: " + shop + "\n    id: id-shop\n    key: k1\n    disk: \"" +
                  kept + "\"\n    name: Shop\n    trusted: true\nfolders:\n  - folder: " + shop +
                  "\n    key: k1\n"));
  };
  write();
  base::FileIdentity copied = *disk;
  copied.dev += 1;
  EXPECT_EQ(Store(list).Get(
                Workspace{dir->path() + "/mnt/Shop", "id-shop", "Shop", DiskIdentity(copied)}),
            Answer::None);
  EXPECT_EQ(Store(list).Get(Must(shop)), Answer::Trusted);
  auto text = base::ReadFile(list);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(Must(shop).Disk), std::string::npos) << *text;
  // Kept whole, the answer follows the folder's moves from now on.
  const std::string moved = dir->path() + "/data/Shop 2";
  ASSERT_TRUE(base::Rename(shop, moved));
  EXPECT_EQ(Store(list).Get(Must(moved)), Answer::Trusted);
  // Moved before the answer was brought up to date, the folder is asked about again.
  ASSERT_TRUE(base::Rename(moved, shop));
  write();
  ASSERT_TRUE(base::Rename(shop, moved));
  EXPECT_EQ(Store(list).Get(Must(moved)), Answer::None);
}

TEST_F(TrustTest, GateRunsOnlyTrustedWorkspacesAndAsksOnceAnswerIsMissing) {
  const std::string shop = Space("Shop", "id-shop");
  auto store = std::make_shared<Store>(list);
  std::string folder = shop;
  std::vector<Workspace> asked;
  auto check = Gate(store, [&](const base::Context&, const Workspace& ws) { asked.push_back(ws); });
  auto gate = [&] { return check(base::Context::Background(), folder); };

  base::Status st = gate();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(kNotTrusted));
  EXPECT_EQ(st.error().Message(),
            "scripts of workspace \"Shop\" are not trusted yet; answer the question about them, "
            "then try again");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].Same(Must(shop)));

  ASSERT_TRUE(store->Set(asked[0], false));
  st = gate();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "scripts of workspace \"Shop\" are not trusted; trust it under Settings > Scripting "
            "to run them");
  EXPECT_EQ(asked.size(), 1u) << "a refusal is not asked again";

  ASSERT_TRUE(store->Set(asked[0], true));
  EXPECT_TRUE(gate());

  // No workspace folder, or none at all: nothing runs.
  folder = dir->path() + "/missing";
  EXPECT_FALSE(gate());
  folder.clear();
  EXPECT_FALSE(gate());
}

// The run that asked reads the answer the user gave while it waited: trusted, it goes on;
// refused or left unanswered, it ends saying why.
TEST_F(TrustTest, GateGoesOnWithTheAnswerGivenWhileTheRunWaited) {
  const std::string shop = Space("Shop", "id-shop");
  struct Case {
    const char* name;
    std::optional<bool> answer;  // none: the question closed unanswered
    std::string err;             // empty: the run goes on
  };
  const std::vector<Case> cases = {
      {"trusted", true, ""},
      {"refused", false,
       "scripts of workspace \"Shop\" are not trusted; trust it under Settings > Scripting to "
       "run them"},
      {"unanswered", std::nullopt,
       "scripts of workspace \"Shop\" are not trusted yet; answer the question about them, "
       "then try again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = std::make_shared<Store>(dir->path() + "/" + c.name + ".yaml");
    int asked = 0;
    auto gate = Gate(store, [&](const base::Context&, const Workspace& ws) {
      ++asked;
      if (c.answer) ASSERT_TRUE(store->Set(ws, *c.answer));
    });
    base::Status st = gate(base::Context::Background(), shop);
    EXPECT_EQ(asked, 1);
    if (c.err.empty()) {
      EXPECT_TRUE(st) << st.error().Message();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), c.err);
    }
  }
}

}  // namespace
}  // namespace tavlen::trust
