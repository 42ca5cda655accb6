#include "internal/repository/filesystem.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/format.hpp"
#include "internal/cookies/store.hpp"
#include "internal/domain/request_name.hpp"
#include "internal/gitx/fixture_test.hpp"
#include "internal/repository/path_element.hpp"
#include "internal/repository/yaml_file.hpp"

namespace tavlen::repository {
namespace {

using domain::Collection;
using domain::Environment;
using domain::ProtoFile;
using domain::Request;
using domain::TestCase;
using domain::Workspace;

std::string Read(const std::string& path) {
  auto text = base::ReadFile(path);
  EXPECT_TRUE(text) << path;
  return text ? *text : "";
}

void Write(const std::string& path, const std::string& content) {
  ASSERT_TRUE(base::MkdirAll(base::DirName(path)));
  ASSERT_TRUE(base::WriteFileAtomic(path, content));
}

// Every file (with its content) and folder below root, to show that nothing changed.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::string rel = std::filesystem::relative(e.path(), root).string();
    out[rel] = e.is_directory() ? "<dir>" : Read(e.path().string());
  }
  return out;
}

// The names of the folder's entries.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> out;
  auto entries = base::ReadDir(dir);
  if (!entries) return out;
  for (const auto& e : *entries) out.insert(e.name);
  return out;
}

ProtoFile NewProtoFile(std::string name) {
  ProtoFile pf;
  pf.ApiVersion = "v1";
  pf.Kind = "ProtoFile";
  pf.MetaData.ID = base::NewUUID();
  pf.MetaData.Name = std::move(name);
  pf.Spec.Path = "/protos/shop.proto";
  pf.Spec.Package = "shop.v1";
  pf.Spec.Services = {"Orders"};
  return pf;
}

std::string RequestYaml(const std::string& id, const std::string& name) {
  return "apiVersion: v1\nkind: Request\nmetadata:\n  id: " + id + "\n  name: " + name +
         "\n  type: http\nspec:\n  http:\n    method: GET\n    url: https://example.com/" + name +
         "\n";
}

// One kind of document for a table of cases: where its files live, the text of one, and how a
// caller loads and saves it, keeping the records it loaded as an editor does.
struct KindCase {
  const char* kind;
  std::string folder;                       // below the workspace
  std::map<std::string, std::string> also;  // other files the kind needs, below the workspace
  std::function<std::string(const std::string& id, const std::string& name)> text;
  // Loads the kind and keeps the records: their ids in the order loaded, and the load's error.
  std::function<LoadResult<std::string>(FilesystemV2&)> load;
  // Gives the i-th record kept the name and the mark (a text its file then holds), and saves it.
  std::function<base::Status(FilesystemV2&, size_t i, const std::string& name,
                             const std::string& mark)>
      save;
  std::function<base::Status(FilesystemV2&, size_t i)> remove;
  // For a collection: its file inside the folder that has its name; the folder has no extension.
  std::string inner;
};

template <class T>
LoadResult<std::string> Keep(LoadResult<T> loaded, std::vector<T>& kept) {
  LoadResult<std::string> out{{}, loaded.error};
  for (const T& d : loaded.items) out.items.push_back(d.ID());
  kept = std::move(loaded.items);
  return out;
}

base::Status Missing(size_t i) { return base::Fail(base::Sprintf("no record %d was loaded", i)); }

std::string DocumentYaml(const std::string& kind, const std::string& id, const std::string& name) {
  return "apiVersion: v1\nkind: " + kind + "\nmetadata:\n  id: " + id + "\n  name: " + name + "\n";
}

// A kind whose records are kept in kept as the load gave them: mark puts the mark into one, update
// and remove are the repository's operations on it.
template <class T>
KindCase Kind(const char* kind, std::string folder, std::map<std::string, std::string> also,
              std::function<std::string(const std::string&, const std::string&)> text,
              std::shared_ptr<std::vector<T>> kept,
              std::function<LoadResult<std::string>(FilesystemV2&)> load,
              std::function<void(T&, const std::string&)> mark,
              std::function<base::Status(FilesystemV2&, T&)> update,
              std::function<base::Status(FilesystemV2&, const T&)> remove, std::string inner = "") {
  return {kind,
          std::move(folder),
          std::move(also),
          std::move(text),
          std::move(load),
          [=](FilesystemV2& r, size_t i, const std::string& name, const std::string& m) {
            if (i >= kept->size()) return Missing(i);
            T& doc = (*kept)[i];
            doc.SetName(name);
            mark(doc, m);
            return update(r, doc);
          },
          [=](FilesystemV2& r, size_t i) {
            if (i >= kept->size()) return Missing(i);
            return remove(r, (*kept)[i]);
          },
          std::move(inner)};
}

std::function<std::string(const std::string&, const std::string&)> Yaml(std::string kind) {
  return [kind](const std::string& id, const std::string& name) {
    return DocumentYaml(kind, id, name);
  };
}

void MarkURL(Request& req, const std::string& mark) {
  req.Spec.HTTP->URL = "https://example.com/" + mark;
}

// Every kind the folders of a workspace hold as files of their own.
std::vector<KindCase> FileKinds() {
  auto requests = std::make_shared<std::vector<Request>>();
  auto inShop = std::make_shared<std::vector<Request>>();
  auto shop = std::make_shared<std::vector<Collection>>();
  auto envs = std::make_shared<std::vector<Environment>>();
  auto protos = std::make_shared<std::vector<ProtoFile>>();
  auto tests = std::make_shared<std::vector<TestCase>>();
  std::vector<KindCase> cases;
  cases.push_back(Kind<Request>(
      "standalone request", "requests", {}, RequestYaml, requests,
      [=](FilesystemV2& r) { return Keep(r.LoadRequests(), *requests); }, MarkURL,
      [](FilesystemV2& r, Request& req) { return r.UpdateRequest(req, nullptr); },
      [](FilesystemV2& r, const Request& req) { return r.DeleteRequest(req, nullptr); }));
  cases.push_back(Kind<Request>(
      "collection request", "collections/Shop",
      {{"collections/Shop/_collection.yaml", DocumentYaml("Collection", "shop-id", "Shop")}},
      RequestYaml, inShop,
      [=](FilesystemV2& r) {
        LoadResult<std::string> out = Keep(r.LoadCollections(), *shop);
        *inShop = shop->empty() ? std::vector<Request>{} : (*shop)[0].Spec.Requests;
        out.items.clear();
        for (const Request& req : *inShop) out.items.push_back(req.ID());
        return out;
      },
      MarkURL, [=](FilesystemV2& r, Request& req) { return r.UpdateRequest(req, &(*shop)[0]); },
      [=](FilesystemV2& r, const Request& req) { return r.DeleteRequest(req, &(*shop)[0]); }));
  cases.push_back(Kind<Environment>(
      "environment", "envs", {}, Yaml("Environment"), envs,
      [=](FilesystemV2& r) { return Keep(r.LoadEnvironments(), *envs); },
      [](Environment& env, const std::string& mark) {
        domain::KeyValue kv;
        kv.Key = mark;
        kv.Enable = true;
        env.Spec.Values = {kv};
      },
      [](FilesystemV2& r, Environment& env) { return r.UpdateEnvironment(env); },
      [](FilesystemV2& r, const Environment& env) { return r.DeleteEnvironment(env); }));
  cases.push_back(Kind<ProtoFile>(
      "proto file", "protofiles", {}, Yaml("ProtoFile"), protos,
      [=](FilesystemV2& r) { return Keep(r.LoadProtoFiles(), *protos); },
      [](ProtoFile& pf, const std::string& mark) { pf.Spec.Package = mark; },
      [](FilesystemV2& r, ProtoFile& pf) { return r.UpdateProtoFile(pf); },
      [](FilesystemV2& r, const ProtoFile& pf) { return r.DeleteProtoFile(pf); }));
  cases.push_back(Kind<TestCase>(
      "test case", "testcases", {}, Yaml("TestCase"), tests,
      [=](FilesystemV2& r) { return Keep(r.LoadTestCases(), *tests); },
      [](TestCase& tc, const std::string& mark) { tc.Spec.Description = mark; },
      [](FilesystemV2& r, TestCase& tc) { return r.UpdateTestCase(tc); },
      [](FilesystemV2& r, const TestCase& tc) { return r.DeleteTestCase(tc); }));
  return cases;
}

// A collection, whose folder holds its file.
KindCase CollectionKind() {
  auto cols = std::make_shared<std::vector<Collection>>();
  return Kind<Collection>(
      "collection", "collections", {}, Yaml("Collection"), cols,
      [=](FilesystemV2& r) { return Keep(r.LoadCollections(), *cols); },
      [](Collection& col, const std::string& mark) { col.Spec.Notes = mark; },
      [](FilesystemV2& r, Collection& col) { return r.UpdateCollection(col); },
      [](FilesystemV2& r, const Collection& col) { return r.DeleteCollection(col); },
      "_collection.yaml");
}

// Writing any file longer than the limit fails with EFBIG, even for root.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, handler_);
  }

 private:
  struct rlimit old_ {};
  void (*handler_)(int) = nullptr;
};

class FilesystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = base::TempDir::Make("tavlen-repo");
    ASSERT_TRUE(dir);
    tmp_.emplace(std::move(*dir));
    data_ = base::JoinPath(tmp_->path(), "data");
    ws_ = base::JoinPath(data_, "Work");
    repo_ = Open();
    ASSERT_TRUE(repo_);
  }

  std::unique_ptr<FilesystemV2> Open(const std::string& workspace = "Work") {
    auto repo = NewFilesystemV2(data_, workspace);
    EXPECT_TRUE(repo) << repo.error().Message();
    return repo ? std::move(*repo) : nullptr;
  }

  std::string Path(const std::string& rel) const { return base::JoinPath(ws_, rel); }

  // Loads every kind once, which also makes the kind folders.
  void LoadAll() {
    repo_->LoadRequests();
    repo_->LoadCollections();
    repo_->LoadEnvironments();
    repo_->LoadProtoFiles();
    repo_->LoadTestCases();
  }

  std::optional<base::TempDir> tmp_;
  std::string data_;
  std::string ws_;
  std::unique_ptr<FilesystemV2> repo_;
};

// ---- names ----

TEST_F(FilesystemTest, CreatePicksTheNextFreeNameForEveryKind) {
  struct Case {
    const char* kind;
    std::function<base::Status(std::string&)> create;  // creates "Login", gives the name chosen
    std::string folder;
    std::string ext;
  };
  Collection col = domain::NewCollection("Shop");
  ASSERT_TRUE(repo_->CreateCollection(col));
  std::vector<Case> cases = {
      {"standalone request",
       [&](std::string& name) {
         Request r = domain::NewHTTPRequest("Login");
         auto s = repo_->CreateRequest(r, nullptr);
         name = r.GetName();
         return s;
       },
       Path("requests"), ".yaml"},
      {"collection request",
       [&](std::string& name) {
         Request r = domain::NewGRPCRequest("Login");
         auto s = repo_->CreateRequest(r, &col);
         name = r.GetName();
         return s;
       },
       Path("collections/Shop"), ".yaml"},
      {"environment",
       [&](std::string& name) {
         Environment e = domain::NewEnvironment("Login");
         auto s = repo_->CreateEnvironment(e);
         name = e.GetName();
         return s;
       },
       Path("envs"), ".yaml"},
      {"proto file",
       [&](std::string& name) {
         ProtoFile p = NewProtoFile("Login");
         auto s = repo_->CreateProtoFile(p);
         name = p.GetName();
         return s;
       },
       Path("protofiles"), ".yaml"},
      {"test case",
       [&](std::string& name) {
         TestCase t = domain::NewTestCase("Login");
         auto s = repo_->CreateTestCase(t);
         name = t.GetName();
         return s;
       },
       Path("testcases"), ".yaml"},
      {"collection",
       [&](std::string& name) {
         Collection c = domain::NewCollection("Login");
         auto s = repo_->CreateCollection(c);
         name = c.GetName();
         return s;
       },
       Path("collections"), ""},
      {"workspace",
       [&](std::string& name) {
         Workspace w = domain::NewWorkspace("Login");
         auto s = repo_->CreateWorkspace(w);
         name = w.GetName();
         return s;
       },
       data_, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
      std::string name;
      auto created = c.create(name);
      ASSERT_TRUE(created) << c.kind << ": " << created.error().Message();
      names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Login", "Login_1", "Login_2"})) << c.kind;
    for (const std::string& n : names) {
      EXPECT_TRUE(base::Exists(base::JoinPath(c.folder, n + c.ext))) << c.kind << " " << n;
    }
  }
  EXPECT_TRUE(base::Exists(Path("collections/Login_1/_collection.yaml")));
  EXPECT_TRUE(base::Exists(base::JoinPath(data_, "Login_2/_workspace.yaml")));
}

TEST_F(FilesystemTest, UpdateWithoutRenameRewritesOnlyItsOwnFile) {
  Request first = domain::NewHTTPRequest("Login");
  Request second = domain::NewHTTPRequest("Login");
  ASSERT_TRUE(repo_->CreateRequest(first, nullptr));
  ASSERT_TRUE(repo_->CreateRequest(second, nullptr));
  ASSERT_EQ(second.GetName(), "Login_1");
  std::string login = Read(Path("requests/Login.yaml"));

  second.Spec.HTTP->URL = "https://example.com/changed";
  ASSERT_TRUE(repo_->UpdateRequest(second, nullptr));
  EXPECT_EQ(Read(Path("requests/Login.yaml")), login);
  auto loaded = LoadFromYaml<Request>(Path("requests/Login_1.yaml"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Spec.HTTP->URL, "https://example.com/changed");
  EXPECT_EQ(Names(Path("requests")), (std::set<std::string>{"Login.yaml", "Login_1.yaml"}));
}

// What a load or write saw of each file, and what the file holds now, for every kind a tab edits.
TEST_F(FilesystemTest, DigestsTellAFileChangedOrDeletedSinceItWasReadOrWritten) {
  Write(Path("requests/Ping.yaml"), RequestYaml("req-1", "Ping"));
  Write(Path("collections/Shop/_collection.yaml"),
        "apiVersion: v1\nkind: Collection\nmetadata:\n  id: col-1\n  name: Shop\n");
  Write(Path("collections/Shop/List.yaml"), RequestYaml("req-2", "List"));
  Write(Path("envs/Dev.yaml"),
        "apiVersion: v1\nkind: Environment\nmetadata:\n  id: env-1\n  name: Dev\n");
  Write(Path("testcases/Smoke.yaml"),
        "apiVersion: v1\nkind: TestCase\nmetadata:\n  id: tc-1\n  name: Smoke\n");
  EXPECT_FALSE(repo_->KnownDigest("req-1")) << "nothing read yet";
  LoadAll();
  struct Case {
    const char* id;
    const char* file;
  };
  const Case cases[] = {{"req-1", "requests/Ping.yaml"},
                        {"col-1", "collections/Shop/_collection.yaml"},
                        {"req-2", "collections/Shop/List.yaml"},
                        {"env-1", "envs/Dev.yaml"},
                        {"tc-1", "testcases/Smoke.yaml"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto known = repo_->KnownDigest(c.id);
    ASSERT_TRUE(known);
    EXPECT_EQ(repo_->StoredDigest(c.id), known) << "unchanged since the load";
    // The same length and a different byte still differ.
    std::string text = Read(Path(c.file));
    text.back() = ' ';
    Write(Path(c.file), text);
    auto changed = repo_->StoredDigest(c.id);
    ASSERT_TRUE(changed);
    EXPECT_NE(*changed, *known);
    EXPECT_FALSE(changed->empty());
    EXPECT_EQ(repo_->KnownDigest(c.id), known) << "reading it again is not a load";
    ASSERT_TRUE(base::Remove(Path(c.file)));
    EXPECT_EQ(repo_->StoredDigest(c.id), std::string()) << "a deleted file";
  }
  EXPECT_FALSE(repo_->StoredDigest("no-such-id"));

  // A write is what the repository saw last.
  Request made = domain::NewHTTPRequest("Made");
  ASSERT_TRUE(repo_->CreateRequest(made, nullptr));
  auto written = repo_->KnownDigest(made.ID());
  ASSERT_TRUE(written);
  EXPECT_EQ(repo_->StoredDigest(made.ID()), written);
  made.Spec.HTTP->URL = "https://example.com/changed";
  ASSERT_TRUE(repo_->UpdateRequest(made, nullptr));
  EXPECT_NE(repo_->KnownDigest(made.ID()), written);
  EXPECT_EQ(repo_->StoredDigest(made.ID()), repo_->KnownDigest(made.ID()));
  // A rename moves the file, not its bytes' record.
  auto beforeRename = repo_->KnownDigest(made.ID());
  made.MetaData.Name = "Renamed";
  ASSERT_TRUE(repo_->UpdateRequest(made, nullptr));
  EXPECT_EQ(repo_->StoredDigest(made.ID()), repo_->KnownDigest(made.ID()));
  EXPECT_NE(repo_->KnownDigest(made.ID()), beforeRename);
}

TEST_F(FilesystemTest, RenameReplacesAnEarlierCopyButNotAnotherDocument) {
  Request req = domain::NewHTTPRequest("Draft");
  ASSERT_TRUE(repo_->CreateRequest(req, nullptr));
  // An earlier copy of the same request under the new name, and another request's file.
  Write(Path("requests/Final.yaml"), RequestYaml(req.ID(), "Final"));
  Write(Path("requests/Taken.yaml"), RequestYaml("other-id", "Taken"));

  req.SetName("Final");
  ASSERT_TRUE(repo_->UpdateRequest(req, nullptr));
  EXPECT_EQ(req.GetName(), "Final");
  EXPECT_EQ(Names(Path("requests")), (std::set<std::string>{"Final.yaml", "Taken.yaml"}));

  req.SetName("Taken");
  ASSERT_TRUE(repo_->UpdateRequest(req, nullptr));
  EXPECT_EQ(req.GetName(), "Taken_1");
  EXPECT_EQ(Names(Path("requests")), (std::set<std::string>{"Taken.yaml", "Taken_1.yaml"}));
  EXPECT_EQ(Read(Path("requests/Taken.yaml")), RequestYaml("other-id", "Taken"));
  auto stored = LoadFromYaml<Request>(Path("requests/Taken_1.yaml"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->ID(), req.ID());
  EXPECT_EQ(stored->GetName(), "Taken_1");
}

TEST_F(FilesystemTest, RenamingACollectionOntoAnotherGivesItTheNextName) {
  Collection a = domain::NewCollection("A");
  Collection b = domain::NewCollection("B");
  ASSERT_TRUE(repo_->CreateCollection(a));
  ASSERT_TRUE(repo_->CreateCollection(b));
  Request in_a = domain::NewHTTPRequest("Get");
  ASSERT_TRUE(repo_->CreateRequest(in_a, &a));

  a.SetName("B");
  ASSERT_TRUE(repo_->UpdateCollection(a));
  EXPECT_EQ(a.GetName(), "B_1");
  EXPECT_EQ(Names(Path("collections")), (std::set<std::string>{"B", "B_1"}));
  EXPECT_TRUE(base::Exists(Path("collections/B_1/Get.yaml")));
  auto stored = LoadFromYaml<Collection>(Path("collections/B_1/_collection.yaml"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->GetName(), "B_1");
  EXPECT_EQ(stored->ID(), a.ID());
}

TEST_F(FilesystemTest, RenamingAnEnvironmentLeavesItsStateFiles) {
  Environment env = domain::NewEnvironment("Dev");
  // A secret value whose sealed text only the secrets file holds: saves keep the file.
  domain::KeyValue token;
  token.ID = "3f2b6a8e-0000-4000-8000-000000000001";
  token.Key = "token";
  token.Secret = true;
  token.Unset = true;
  env.Spec.Values = {token};
  ASSERT_TRUE(repo_->CreateEnvironment(env));
  Write(Path(".state/cookies/" + env.ID() + ".json"), "[]");
  Write(Path(".state/secrets/" + env.ID() + ".yaml"), token.ID + ": enc:v1:AAAA\n");
  Write(Path(".state/.gitignore"), "*\n");
  auto before = Tree(Path(".state"));

  env.SetName("Staging");
  ASSERT_TRUE(repo_->UpdateEnvironment(env));
  EXPECT_EQ(Names(Path("envs")), (std::set<std::string>{"Staging.yaml"}));
  EXPECT_EQ(Tree(Path(".state")), before);
}

TEST_F(FilesystemTest, UpdatesOfUnknownIDsFailAndWriteNothing) {
  // Known to nothing: never loaded or created by this repository.
  Request req = domain::NewHTTPRequest("R");
  Environment env = domain::NewEnvironment("E");
  ProtoFile pf = NewProtoFile("P");
  TestCase tc = domain::NewTestCase("T");
  Workspace ws = domain::NewWorkspace("W");
  LoadAll();
  auto before = Tree(data_);

  struct Case {
    std::function<base::Status()> update;
    std::string message;
  };
  std::vector<Case> cases = {
      {[&] { return repo_->UpdateRequest(req, nullptr); }, "request with ID " + req.ID()},
      {[&] { return repo_->UpdateEnvironment(env); }, "environment with ID " + env.ID()},
      {[&] { return repo_->UpdateProtoFile(pf); }, "proto file with ID " + pf.ID()},
      {[&] { return repo_->UpdateTestCase(tc); }, "test case with ID " + tc.ID()},
      {[&] { return repo_->UpdateWorkspace(ws); }, "workspace with ID " + ws.ID()},
  };
  for (const Case& c : cases) {
    auto updated = c.update();
    ASSERT_FALSE(updated) << c.message;
    EXPECT_EQ(updated.error().Message(), c.message + " not found");
  }
  EXPECT_EQ(Tree(data_), before);

  // A collection is written all the same, into the folder of its name.
  Collection col = domain::NewCollection("Fresh");
  ASSERT_TRUE(repo_->UpdateCollection(col));
  auto stored = LoadFromYaml<Collection>(Path("collections/Fresh/_collection.yaml"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->ID(), col.ID());

  // But never over another collection's file.
  Collection stranger = domain::NewCollection("Fresh");
  auto clash = repo_->UpdateCollection(stranger);
  ASSERT_FALSE(clash);
  EXPECT_NE(clash.error().Message().find("holds another document"), std::string::npos);
  stored = LoadFromYaml<Collection>(Path("collections/Fresh/_collection.yaml"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->ID(), col.ID());
}

TEST_F(FilesystemTest, UpdateIntoTheWrongCollectionLeavesTheOtherRequestAlone) {
  Collection a = domain::NewCollection("A");
  Collection b = domain::NewCollection("B");
  ASSERT_TRUE(repo_->CreateCollection(a));
  ASSERT_TRUE(repo_->CreateCollection(b));
  Request in_a = domain::NewHTTPRequest("Login");
  Request in_b = domain::NewHTTPRequest("Login");
  ASSERT_TRUE(repo_->CreateRequest(in_a, &a));
  ASSERT_TRUE(repo_->CreateRequest(in_b, &b));
  std::string b_file = Read(Path("collections/B/Login.yaml"));

  auto wrong = repo_->UpdateRequest(in_a, &b);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(Read(Path("collections/B/Login.yaml")), b_file);
}

TEST_F(FilesystemTest, CreatingATestCaseWithAKnownIDGivesItANewOne) {
  TestCase first = domain::NewTestCase("Smoke");
  ASSERT_TRUE(repo_->CreateTestCase(first));
  TestCase copy = first;
  copy.ApiVersion.clear();
  copy.Kind.clear();
  ASSERT_TRUE(repo_->CreateTestCase(copy));
  EXPECT_NE(copy.ID(), first.ID());
  EXPECT_TRUE(base::IsUUID(copy.ID()));
  EXPECT_EQ(copy.ApiVersion, "v1");
  EXPECT_EQ(copy.Kind, "TestCase");
  EXPECT_EQ(copy.GetName(), "Smoke_1");

  TestCase no_id = domain::NewTestCase("Bare");
  no_id.MetaData.ID.clear();
  ASSERT_TRUE(repo_->CreateTestCase(no_id));
  EXPECT_TRUE(base::IsUUID(no_id.ID()));
}

// ---- moves ----

TEST_F(FilesystemTest, MoveRequestTakesTheNextFreeNameInTheTarget) {
  Collection a = domain::NewCollection("A");
  Collection b = domain::NewCollection("B");
  ASSERT_TRUE(repo_->CreateCollection(a));
  ASSERT_TRUE(repo_->CreateCollection(b));
  Request in_a = domain::NewHTTPRequest("Login");
  Request in_b = domain::NewHTTPRequest("Login");
  ASSERT_TRUE(repo_->CreateRequest(in_a, &a));
  ASSERT_TRUE(repo_->CreateRequest(in_b, &b));
  std::string b_file = Read(Path("collections/B/Login.yaml"));

  ASSERT_TRUE(repo_->MoveRequest(in_a, &a, &b));
  EXPECT_EQ(in_a.GetName(), "Login_1");
  EXPECT_EQ(in_a.CollectionID, b.ID());
  EXPECT_EQ(in_a.CollectionName, "B");
  EXPECT_EQ(Names(Path("collections/A")), (std::set<std::string>{"_collection.yaml"}));
  EXPECT_EQ(Names(Path("collections/B")),
            (std::set<std::string>{"_collection.yaml", "Login.yaml", "Login_1.yaml"}));
  EXPECT_EQ(Read(Path("collections/B/Login.yaml")), b_file);

  // Out to the standalone requests and back: the id follows, later updates find it.
  ASSERT_TRUE(repo_->MoveRequest(in_a, &b, nullptr));
  EXPECT_TRUE(base::Exists(Path("requests/Login_1.yaml")));
  EXPECT_EQ(in_a.CollectionID, "");
  in_a.SetName("Renamed");
  ASSERT_TRUE(repo_->UpdateRequest(in_a, nullptr));
  EXPECT_EQ(Names(Path("requests")), (std::set<std::string>{"Renamed.yaml"}));
}

TEST_F(FilesystemTest, MoveRequestToWhereItIsChangesNothing) {
  Collection a = domain::NewCollection("A");
  ASSERT_TRUE(repo_->CreateCollection(a));
  Request in_a = domain::NewHTTPRequest("Login");
  Request standalone = domain::NewHTTPRequest("Solo");
  ASSERT_TRUE(repo_->CreateRequest(in_a, &a));
  ASSERT_TRUE(repo_->CreateRequest(standalone, nullptr));
  auto before = Tree(data_);
  Collection same_a = a;  // another record of the same collection
  ASSERT_TRUE(repo_->MoveRequest(in_a, &a, &same_a));
  ASSERT_TRUE(repo_->MoveRequest(standalone, nullptr, nullptr));
  EXPECT_EQ(Tree(data_), before);
  EXPECT_EQ(in_a.GetName(), "Login");
}

TEST_F(FilesystemTest, AFailedMoveKeepsTheRequestStored) {
  LoadAll();
  Collection a = domain::NewCollection("A");
  ASSERT_TRUE(repo_->CreateCollection(a));
  Request req = domain::NewHTTPRequest("Login");
  ASSERT_TRUE(repo_->CreateRequest(req, &a));
  const Request original = req;

  // The target cannot be written: the source stays where it was.
  Collection missing = domain::NewCollection("Gone");  // no folder on disk
  auto before = Tree(data_);
  ASSERT_FALSE(repo_->MoveRequest(req, &a, &missing));
  EXPECT_EQ(Tree(data_), before);
  EXPECT_EQ(req, original);

  // The source cannot be removed (the record names a file that is not there): the written target
  // is taken back, so the request is not stored twice.
  Collection b = domain::NewCollection("B");
  ASSERT_TRUE(repo_->CreateCollection(b));
  before = Tree(data_);
  Request wrong_source = req;
  auto moved = repo_->MoveRequest(wrong_source, &b, nullptr);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().Message().rfind("failed to delete entity: ", 0), 0u)
      << moved.error().Message();
  EXPECT_EQ(Tree(data_), before);
  EXPECT_EQ(wrong_source, req);
}

// ---- loads ----

TEST_F(FilesystemTest, FilesSharingAnIDAreNeverLost) {
  // A request copied by hand, and a collection folder copied with its request.
  Write(Path("requests/A.yaml"), RequestYaml("same", "A"));
  Write(Path("requests/B.yaml"), RequestYaml("same", "B"));
  Write(Path("collections/One/_collection.yaml"),
        "apiVersion: v1\nkind: Collection\nmetadata:\n  id: col\n  name: One\n");
  Write(Path("collections/Two/_collection.yaml"),
        "apiVersion: v1\nkind: Collection\nmetadata:\n  id: col\n  name: Two\n");
  Write(Path("collections/One/R.yaml"), RequestYaml("same-r", "R"));
  Write(Path("collections/Two/R.yaml"), RequestYaml("same-r", "R"));
  // An environment that shares an id with a request of another folder.
  Write(Path("envs/E.yaml"),
        "apiVersion: v1\nkind: Environment\nmetadata:\n  id: same\n  name: E\n");
  const std::string b_file = Read(Path("requests/B.yaml"));
  const std::string two_r_file = Read(Path("collections/Two/R.yaml"));

  auto requests = repo_->LoadRequests();
  ASSERT_EQ(requests.items.size(), 2u);
  Request a = requests.items[0];
  Request b = requests.items[1];
  EXPECT_EQ(a.ID(), "same");  // the first keeps its id, the later one gets a fresh one
  EXPECT_TRUE(base::IsUUID(b.ID()));
  auto collections = repo_->LoadCollections();
  ASSERT_EQ(collections.items.size(), 2u);
  Collection one = collections.items[0];
  Collection two = collections.items[1];
  EXPECT_NE(one.ID(), two.ID());
  ASSERT_EQ(two.Spec.Requests.size(), 1u);
  Request two_r = two.Spec.Requests[0];
  EXPECT_NE(one.Spec.Requests[0].ID(), two_r.ID());
  auto envs = repo_->LoadEnvironments();
  ASSERT_EQ(envs.items.size(), 1u);
  EXPECT_NE(envs.items[0].ID(), "same");

  // Saving A rewrites A only; loading wrote nothing.
  a.Spec.HTTP->URL = "https://example.com/a-edited";
  ASSERT_TRUE(repo_->UpdateRequest(a, nullptr));
  EXPECT_EQ(Names(Path("requests")), (std::set<std::string>{"A.yaml", "B.yaml"}));
  EXPECT_EQ(Read(Path("requests/B.yaml")), b_file);
  EXPECT_EQ(Read(Path("collections/Two/R.yaml")), two_r_file);
  // Renaming A onto B's name takes the next free name, as for any other document.
  a.SetName("B");
  ASSERT_TRUE(repo_->UpdateRequest(a, nullptr));
  EXPECT_EQ(a.GetName(), "B_1");
  EXPECT_EQ(Read(Path("requests/B.yaml")), b_file);
  // The copies save to their own files under their new ids.
  b.Spec.HTTP->URL = "https://example.com/b-edited";
  ASSERT_TRUE(repo_->UpdateRequest(b, nullptr));
  two_r.Spec.HTTP->URL = "https://example.com/r-edited";
  ASSERT_TRUE(repo_->UpdateRequest(two_r, &two));
  two.SetName("Renamed");
  ASSERT_TRUE(repo_->UpdateCollection(two));
  EXPECT_TRUE(base::Exists(Path("collections/One/_collection.yaml")));
  EXPECT_TRUE(base::Exists(Path("collections/Renamed/_collection.yaml")));

  // After a reload every file is listed, each under its own id.
  auto repo = Open();
  auto reloaded = repo->LoadRequests();
  ASSERT_EQ(reloaded.items.size(), 2u);
  EXPECT_EQ(reloaded.items[0].GetName(), "B");
  EXPECT_EQ(reloaded.items[0].Spec.HTTP->URL, "https://example.com/b-edited");
  EXPECT_EQ(reloaded.items[1].GetName(), "B_1");
  EXPECT_EQ(reloaded.items[1].Spec.HTTP->URL, "https://example.com/a-edited");
  EXPECT_NE(reloaded.items[0].ID(), reloaded.items[1].ID());
  auto recols = repo->LoadCollections();
  ASSERT_EQ(recols.items.size(), 2u);
  ASSERT_EQ(recols.items[1].Spec.Requests.size(), 1u);
  EXPECT_EQ(recols.items[1].Spec.Requests[0].Spec.HTTP->URL, "https://example.com/r-edited");
  EXPECT_EQ(recols.items[0].Spec.Requests[0].Spec.HTTP->URL, "https://example.com/R");
}

// ---- files named otherwise than their documents ----

// A folder of its own for a case of a table: <data>/Work with the kind folders made, so that a
// load has nothing to create, and the repository over it.
struct CaseWorkspace {
  std::string data;
  std::string ws;
  std::string folder;  // the case's
  std::unique_ptr<FilesystemV2> repo;
};

// Runs body for each case in a workspace of its own.
void ForEachKind(const std::string& root, const std::vector<KindCase>& cases,
                 const std::function<void(const KindCase&, CaseWorkspace&)>& body) {
  for (size_t n = 0; n < cases.size(); ++n) {
    const KindCase& c = cases[n];
    SCOPED_TRACE(c.kind);
    CaseWorkspace w;
    w.data = base::JoinPath(root, "case-" + std::to_string(n));
    w.ws = base::JoinPath(w.data, "Work");
    w.folder = base::JoinPath(w.ws, c.folder);
    for (const char* folder : {"requests", "collections", "envs", "protofiles", "testcases"}) {
      ASSERT_TRUE(base::MkdirAll(base::JoinPath(w.ws, folder)));
    }
    for (const auto& [rel, text] : c.also) Write(base::JoinPath(w.ws, rel), text);
    auto repo = NewFilesystemV2(w.data, "Work");
    ASSERT_TRUE(repo);
    w.repo = std::move(*repo);
    body(c, w);
  }
}

// A file renamed by hand while the program was closed (or written by another tool) holds a
// document of another name: saves go into that file, a rename in the program renames it, no second
// file is ever made, and the load writes nothing.
TEST_F(FilesystemTest, EveryKindIsSavedIntoTheFileItWasReadFrom) {
  std::vector<KindCase> cases = FileKinds();
  cases.push_back(CollectionKind());
  ForEachKind(tmp_->path(), cases, [&](const KindCase& c, CaseWorkspace& w) {
    const std::string& folder = w.folder;
    const std::string ext = c.inner.empty() ? ".yaml" : "";
    auto fileOf = [&](const std::string& stem) {
      const std::string entry = base::JoinPath(folder, stem + ext);
      return c.inner.empty() ? entry : base::JoinPath(entry, c.inner);
    };
    const std::set<std::string> others = Names(folder);
    auto only = [&](const std::string& stem) {
      std::set<std::string> names = others;
      names.insert(stem + ext);
      return names;
    };
    Write(fileOf("renamed-by-hand"), c.text("doc-1", "New Request_2"));
    const auto before = Tree(w.data);
    LoadResult<std::string> loaded = c.load(*w.repo);
    EXPECT_FALSE(loaded.error) << loaded.error->Message();
    ASSERT_EQ(loaded.items, std::vector<std::string>{"doc-1"});
    EXPECT_EQ(Tree(w.data), before) << "a load only reads";

    for (const std::string mark : {"first-save", "second-save"}) {
      auto saved = c.save(*w.repo, 0, "New Request_2", mark);
      ASSERT_TRUE(saved) << saved.error().Message();
      EXPECT_EQ(Names(folder), only("renamed-by-hand"));
      EXPECT_NE(Read(fileOf("renamed-by-hand")).find(mark), std::string::npos) << mark;
    }
    auto renamed = c.save(*w.repo, 0, "Final", "renamed");
    ASSERT_TRUE(renamed) << renamed.error().Message();
    EXPECT_EQ(Names(folder), only("Final"));
    const std::string text = Read(fileOf("Final"));
    EXPECT_NE(text.find("name: Final"), std::string::npos) << text;
    EXPECT_NE(text.find("renamed"), std::string::npos) << text;
    EXPECT_NE(text.find("id: doc-1"), std::string::npos) << text;

    // Started again: the one document, saved where it is.
    auto again = NewFilesystemV2(w.data, "Work");
    ASSERT_TRUE(again);
    loaded = c.load(**again);
    EXPECT_FALSE(loaded.error);
    EXPECT_EQ(loaded.items, std::vector<std::string>{"doc-1"});
    ASSERT_TRUE(c.save(**again, 0, "Final", "after-start"));
    EXPECT_EQ(Names(folder), only("Final"));
    EXPECT_NE(Read(fileOf("Final")).find("after-start"), std::string::npos);
  });
}

// Two files hold one id (a copy made by hand, or a file renamed by hand beside the one an earlier
// save wrote under the document's name): each load lists both and notes the second in the same
// words, naming the first; each is saved into its own file, the second under the id it was listed
// with; a later start finds two documents and nothing to note.
TEST_F(FilesystemTest, TwoFilesOfOneIDAreNotedAndEachIsSavedIntoItsOwn) {
  const std::vector<KindCase> cases = FileKinds();
  ForEachKind(tmp_->path(), cases, [&](const KindCase& c, CaseWorkspace& w) {
    const std::string& folder = w.folder;
    std::set<std::string> names = Names(folder);
    names.insert({"New Request_2.yaml", "renamed-by-hand.yaml"});
    const std::string first = base::JoinPath(folder, "New Request_2.yaml");
    const std::string second = base::JoinPath(folder, "renamed-by-hand.yaml");
    Write(first, c.text("doc-1", "New Request_2"));
    Write(second, c.text("doc-1", "New Request_2"));
    const auto before = Tree(w.data);

    std::vector<std::string> ids;
    std::string note;
    for (int load = 0; load < 2; ++load) {
      LoadResult<std::string> loaded = c.load(*w.repo);
      ASSERT_EQ(loaded.items.size(), 2u);
      EXPECT_EQ(loaded.items[0], "doc-1");
      EXPECT_NE(loaded.items[1], "doc-1");
      EXPECT_FALSE(loaded.items[1].empty());
      if (load == 1) {
        EXPECT_EQ(loaded.items, ids) << "the second keeps its fresh id";
      }
      ids = loaded.items;
      const std::vector<SkippedFile> noted = SkippedFiles(loaded.error);
      ASSERT_EQ(noted.size(), 1u);
      EXPECT_TRUE(noted[0].Listed);
      EXPECT_TRUE(noted[0].Err.Is(kSharedDocumentID));
      EXPECT_EQ(noted[0].Path, second);
      EXPECT_NE(noted[0].Err.Message().find(first), std::string::npos) << noted[0].Err.Message();
      if (load == 1) {
        EXPECT_EQ(noted[0].Err.Message(), note) << "told in the same words";
      }
      note = noted[0].Err.Message();
    }
    EXPECT_EQ(Tree(w.data), before) << "loads only read";

    const std::string firstText = Read(first);
    // The second is listed by its file's name.
    auto saved = c.save(*w.repo, 1, "renamed-by-hand", "second-edit");
    ASSERT_TRUE(saved) << saved.error().Message();
    EXPECT_EQ(Read(first), firstText);
    const std::string secondText = Read(second);
    EXPECT_NE(secondText.find("second-edit"), std::string::npos) << secondText;
    EXPECT_NE(secondText.find("id: " + ids[1]), std::string::npos) << secondText;
    saved = c.save(*w.repo, 0, "New Request_2", "first-edit");
    ASSERT_TRUE(saved) << saved.error().Message();
    EXPECT_EQ(Read(second), secondText);
    EXPECT_NE(Read(first).find("first-edit"), std::string::npos);
    EXPECT_EQ(Names(folder), names);

    auto again = NewFilesystemV2(w.data, "Work");
    ASSERT_TRUE(again);
    LoadResult<std::string> loaded = c.load(**again);
    EXPECT_FALSE(loaded.error) << loaded.error->Message();
    EXPECT_EQ(loaded.items, ids);
  });
}

// A copy of a document file made by hand ("X copy.yaml" beside "X.yaml"; its name sorts first)
// holds the original's id: the original keeps it, the copy is listed under an id of its own, and
// saving both leaves the id in the original's file. Deleting the copy leaves the original as it
// was, under its id.
TEST_F(FilesystemTest, TheOriginalKeepsItsIDOverACopyMadeByHand) {
  const std::vector<KindCase> cases = FileKinds();
  ForEachKind(tmp_->path(), cases, [&](const KindCase& c, CaseWorkspace& w) {
    const std::string original = base::JoinPath(w.folder, "New Request_1.yaml");
    const std::string copy = base::JoinPath(w.folder, "New Request_1 copy.yaml");
    Write(original, c.text("doc-1", "New Request_1"));
    Write(copy, Read(original));
    // Loaded again, and at a later start.
    auto later = NewFilesystemV2(w.data, "Work");
    ASSERT_TRUE(later);
    for (FilesystemV2* repo : {w.repo.get(), w.repo.get(), later->get()}) {
      LoadResult<std::string> loaded = c.load(*repo);
      ASSERT_EQ(loaded.items.size(), 2u);
      EXPECT_NE(loaded.items[0], "doc-1") << "the copy took the id";
      EXPECT_EQ(loaded.items[1], "doc-1");
      const std::vector<SkippedFile> noted = SkippedFiles(loaded.error);
      ASSERT_EQ(noted.size(), 1u);
      EXPECT_EQ(noted[0].Path, copy);
      EXPECT_NE(noted[0].Err.Message().find(original), std::string::npos);
    }
    auto saved = c.save(**later, 0, "New Request_1 copy", "copy-edit");
    ASSERT_TRUE(saved) << saved.error().Message();
    saved = c.save(**later, 1, "New Request_1", "original-edit");
    ASSERT_TRUE(saved) << saved.error().Message();
    EXPECT_NE(Read(original).find("id: doc-1"), std::string::npos) << Read(original);
    EXPECT_EQ(Read(copy).find("id: doc-1"), std::string::npos) << Read(copy);

    ASSERT_TRUE(base::Remove(copy));
    LoadResult<std::string> loaded = c.load(**later);
    EXPECT_FALSE(loaded.error);
    EXPECT_EQ(loaded.items, std::vector<std::string>{"doc-1"});
  });
}

// Of two files holding one id, the one git tracks keeps it, though made first the other was; with
// no git to tell, the one made first keeps it. The other is listed by its file's name, so that its
// row and tab are told apart from the original's; so is a copied collection folder.
TEST_F(FilesystemTest, TheFileGitTracksKeepsASharedID) {
  using gitx::testing::G;
  Write(Path("requests/A.yaml"), RequestYaml("doc-1", "Ping"));
  Write(Path("requests/B.yaml"), RequestYaml("doc-1", "Ping"));
  auto loaded = repo_->LoadRequests();
  ASSERT_EQ(loaded.items.size(), 2u);
  EXPECT_EQ(loaded.items[0].ID(), "doc-1") << "made first";
  EXPECT_EQ(loaded.items[0].GetName(), "Ping");
  EXPECT_NE(loaded.items[1].ID(), "doc-1");
  EXPECT_EQ(loaded.items[1].GetName(), "B");

  G(ws_, {"init", "--quiet", "-b", "main"});
  G(ws_, {"add", "requests/B.yaml"});
  G(ws_, {"-c", "user.name=Tester", "-c", "user.email=tester@example.com", "commit", "--quiet",
          "-m", "B"});
  loaded = Open()->LoadRequests();
  ASSERT_EQ(loaded.items.size(), 2u);
  EXPECT_NE(loaded.items[0].ID(), "doc-1") << "the untracked file took the id";
  EXPECT_EQ(loaded.items[0].GetName(), "A");
  EXPECT_EQ(loaded.items[1].ID(), "doc-1");
  EXPECT_EQ(loaded.items[1].GetName(), "Ping");

  Write(Path("collections/Shop/_collection.yaml"), DocumentYaml("Collection", "shop-id", "Shop"));
  Write(Path("collections/Shop/Buy.yaml"), RequestYaml("buy-id", "Buy"));
  ASSERT_TRUE(base::MkdirAll(Path("collections/Copy of Shop")));
  for (const char* file : {"_collection.yaml", "Buy.yaml"}) {
    Write(Path(std::string("collections/Copy of Shop/") + file),
          Read(Path(std::string("collections/Shop/") + file)));
  }
  auto cols = Open()->LoadCollections();
  ASSERT_EQ(cols.items.size(), 2u);
  EXPECT_EQ(cols.items[1].ID(), "shop-id");
  EXPECT_EQ(cols.items[1].GetName(), "Shop");
  ASSERT_EQ(cols.items[1].Spec.Requests.size(), 1u);
  EXPECT_EQ(cols.items[1].Spec.Requests[0].ID(), "buy-id");
  EXPECT_NE(cols.items[0].ID(), "shop-id");
  EXPECT_EQ(cols.items[0].GetName(), "Copy of Shop");
  ASSERT_EQ(cols.items[0].Spec.Requests.size(), 1u);
  EXPECT_NE(cols.items[0].Spec.Requests[0].ID(), "buy-id");
}

// A request named "Ping" kept in "Old.yaml", copied by hand to "Ping.yaml": the copy goes by its
// file's name, which is the original's name, so its label says it is the copy until it is saved
// under an id of its own. Nothing of the mark reaches a file; the loads that follow mark nothing.
TEST_F(FilesystemTest, ACopyNamedAsItsOriginalIsMarkedUntilSaved) {
  for (const std::string folder : {"requests", "collections/Shop"}) {
    SCOPED_TRACE(folder);
    const std::string original = Path(folder + "/Old.yaml");
    const std::string copy = Path(folder + "/Ping.yaml");
    const std::string id = "doc-" + std::to_string(folder.size());
    if (folder != "requests") {
      Write(Path(folder + "/_collection.yaml"), DocumentYaml("Collection", "shop-id", "Shop"));
    }
    Write(original, RequestYaml(id, "Ping"));
    Write(copy, Read(original));
    // One clock tick may stamp both files: the original is made older.
    std::filesystem::last_write_time(
        original, std::filesystem::last_write_time(copy) - std::chrono::hours(1));
    auto repo = Open();
    auto requests = [&](FilesystemV2& r) {
      if (folder == "requests") return r.LoadRequests().items;
      auto cols = r.LoadCollections().items;
      return cols.empty() ? std::vector<Request>{} : cols[0].Spec.Requests;
    };
    for (int load = 0; load < 2; ++load) {
      std::vector<Request> loaded = requests(*repo);
      ASSERT_EQ(loaded.size(), 2u);
      EXPECT_EQ(loaded[0].ID(), id) << "the copy took the id";
      EXPECT_EQ(domain::RequestDisplayName(&loaded[0]), "Ping");
      EXPECT_NE(loaded[1].ID(), id);
      EXPECT_EQ(loaded[1].GetName(), "Ping");
      EXPECT_EQ(domain::RequestDisplayName(&loaded[1]), "Ping (copy)");
    }

    Request saved = requests(*repo)[1];
    Collection shop;
    shop.MetaData.ID = "shop-id";
    shop.MetaData.Name = "Shop";
    ASSERT_TRUE(repo->UpdateRequest(saved, folder == "requests" ? nullptr : &shop));
    EXPECT_EQ(domain::RequestDisplayName(&saved), "Ping");
    EXPECT_EQ(Read(copy).find("copy"), std::string::npos) << Read(copy);
    EXPECT_NE(Read(copy).find("name: Ping\n"), std::string::npos) << Read(copy);
    EXPECT_NE(Read(copy).find("id: " + saved.ID()), std::string::npos) << Read(copy);
    auto later = Open();
    for (FilesystemV2* r : {repo.get(), later.get()}) {
      std::vector<Request> loaded = requests(*r);
      ASSERT_EQ(loaded.size(), 2u);
      for (const Request& q : loaded) EXPECT_EQ(domain::RequestDisplayName(&q), "Ping") << q.ID();
    }
  }
}

// The record's name is also the name of another document's file: a delete removes the file the
// document was read from, never the other one.
TEST_F(FilesystemTest, ADeleteRemovesTheFileTheDocumentWasReadFrom) {
  const std::vector<KindCase> cases = FileKinds();
  ForEachKind(tmp_->path(), cases, [&](const KindCase& c, CaseWorkspace& w) {
    const std::string& folder = w.folder;
    std::set<std::string> names = Names(folder);
    names.insert("Login.yaml");
    Write(base::JoinPath(folder, "Login.yaml"), c.text("other-id", "Login"));
    Write(base::JoinPath(folder, "renamed-by-hand.yaml"), c.text("doc-1", "Login"));
    const std::string other = Read(base::JoinPath(folder, "Login.yaml"));
    ASSERT_EQ(c.load(*w.repo).items, (std::vector<std::string>{"other-id", "doc-1"}));

    auto removed = c.remove(*w.repo, 1);
    ASSERT_TRUE(removed) << removed.error().Message();
    EXPECT_EQ(Names(folder), names);
    EXPECT_EQ(Read(base::JoinPath(folder, "Login.yaml")), other);
  });
}

TEST_F(FilesystemTest, AMoveTakesTheFileTheRequestWasReadFrom) {
  Write(Path("requests/Ping.yaml"), RequestYaml("other-id", "Ping"));
  Write(Path("requests/renamed-by-hand.yaml"), RequestYaml("doc-1", "Ping"));
  Write(Path("collections/Shop/_collection.yaml"), DocumentYaml("Collection", "shop-id", "Shop"));
  const std::string other = Read(Path("requests/Ping.yaml"));
  auto cols = repo_->LoadCollections();
  ASSERT_EQ(cols.items.size(), 1u);
  auto reqs = repo_->LoadRequests();
  ASSERT_EQ(reqs.items.size(), 2u);
  Request moved = reqs.items[1];
  ASSERT_EQ(moved.ID(), "doc-1");

  ASSERT_TRUE(repo_->MoveRequest(moved, nullptr, &cols.items[0]));
  EXPECT_EQ(Names(Path("requests")), (std::set<std::string>{"Ping.yaml"}));
  EXPECT_EQ(Read(Path("requests/Ping.yaml")), other);
  EXPECT_EQ(Names(Path("collections/Shop")),
            (std::set<std::string>{"_collection.yaml", "Ping.yaml"}));

  // Back out beside the other Ping: the next free name.
  ASSERT_TRUE(repo_->MoveRequest(moved, &cols.items[0], nullptr));
  EXPECT_EQ(moved.GetName(), "Ping_1");
  EXPECT_EQ(Names(Path("requests")), (std::set<std::string>{"Ping.yaml", "Ping_1.yaml"}));
  EXPECT_EQ(Read(Path("requests/Ping.yaml")), other);
  EXPECT_EQ(Names(Path("collections/Shop")), (std::set<std::string>{"_collection.yaml"}));
}

// A teammate's rename arrives through a real git merge while the program runs: the reload that
// follows finds the request in its new file, saves go there, and git sees that one file changed.
TEST_F(FilesystemTest, ARenameMergedFromATeammateIsSavedIntoTheRenamedFile) {
  using gitx::testing::G;
  LoadAll();
  Request req = domain::NewHTTPRequest("New Request");
  ASSERT_TRUE(repo_->CreateRequest(req, nullptr));
  auto commit = [](const std::string& dir, const std::string& message) {
    G(dir, {"-c", "user.name=Tester", "-c", "user.email=tester@example.com", "commit", "--quiet",
            "-m", message});
  };
  G(ws_, {"init", "--quiet", "-b", "main"});
  G(ws_, {"add", "-A"});
  commit(ws_, "first");
  auto mate = base::TempDir::Make("teammate");
  ASSERT_TRUE(mate);
  G(mate->path(), {"clone", "--quiet", ws_, "."});
  G(mate->path(), {"mv", "requests/New Request.yaml", "requests/renamed-by-hand.yaml"});
  commit(mate->path(), "rename");
  G(ws_, {"pull", "--quiet", "--no-rebase", mate->path(), "main"});
  ASSERT_EQ(Names(Path("requests")), (std::set<std::string>{"renamed-by-hand.yaml"}));

  auto loaded = repo_->LoadRequests();
  EXPECT_FALSE(loaded.error) << loaded.error->Message();
  ASSERT_EQ(loaded.items.size(), 1u);
  Request mine = loaded.items[0];
  EXPECT_EQ(mine.ID(), req.ID());
  for (const std::string mark : {"first-save", "second-save"}) {
    mine.Spec.HTTP->URL = "https://example.com/" + mark;
    ASSERT_TRUE(repo_->UpdateRequest(mine, nullptr));
    EXPECT_EQ(Names(Path("requests")), (std::set<std::string>{"renamed-by-hand.yaml"}));
  }
  EXPECT_EQ(G(ws_, {"status", "--porcelain"}), " M requests/renamed-by-hand.yaml\n");
  EXPECT_NE(Read(Path("requests/renamed-by-hand.yaml")).find("second-save"), std::string::npos);

  mine.SetName("Final");
  ASSERT_TRUE(repo_->UpdateRequest(mine, nullptr));
  EXPECT_EQ(Names(Path("requests")), (std::set<std::string>{"Final.yaml"}));
}

TEST_F(FilesystemTest, NamesOfTheFolderFilesAreRefusedBeforeAnythingIsWritten) {
  LoadAll();
  Request stored = domain::NewHTTPRequest("Stored");
  ASSERT_TRUE(repo_->CreateRequest(stored, nullptr));
  const auto before = Tree(ws_);
  for (const char* name : {"_workspace", "_collection", "_Workspace", "_COLLECTION"}) {
    SCOPED_TRACE(name);
    Request req = domain::NewHTTPRequest(name);
    auto created = repo_->CreateRequest(req, nullptr);
    ASSERT_FALSE(created);
    EXPECT_TRUE(created.error().Is(kBadPathElement));
    EXPECT_NE(
        created.error().Message().find(".yaml\" is the name of a workspace's or collection's"),
        std::string::npos)
        << created.error().Message();
    Environment env = domain::NewEnvironment(name);
    EXPECT_FALSE(repo_->CreateEnvironment(env));
    TestCase tc;
    tc.MetaData.Name = name;
    EXPECT_FALSE(repo_->CreateTestCase(tc));
    ProtoFile pf = NewProtoFile(name);
    EXPECT_FALSE(repo_->CreateProtoFile(pf));
    Request renamed = stored;
    renamed.SetName(name);
    EXPECT_FALSE(repo_->UpdateRequest(renamed, nullptr));
    Collection col;
    col.MetaData.ID = "c";
    col.MetaData.Name = "Col";
    EXPECT_FALSE(repo_->MoveRequest(renamed, nullptr, &col));
    EXPECT_EQ(Tree(ws_), before);
  }
  // The words inside a longer name are fine.
  Request fine = domain::NewHTTPRequest("_workspace notes");
  EXPECT_TRUE(repo_->CreateRequest(fine, nullptr));
}

TEST_F(FilesystemTest, FilesThatAreNotRegularFilesAreSkipped) {
  ASSERT_TRUE(repo_->LoadRequests().items.empty());
  Write(Path("requests/a.yaml"), RequestYaml("id-a", "a"));
  ASSERT_EQ(::symlink("/dev/zero", Path("requests/zero.yaml").c_str()), 0);
  ASSERT_EQ(::mkfifo(Path("requests/fifo.yaml").c_str(), 0644), 0);
  // Sparse: 40 MB long without taking the disk space.
  Write(Path("requests/huge.yaml"), "");
  ASSERT_EQ(::truncate(Path("requests/huge.yaml").c_str(), 40 * 1000 * 1000), 0);
  Write(Path("requests/z.yaml"), RequestYaml("id-z", "z"));
  ASSERT_EQ(::symlink(Path("requests/z.yaml").c_str(), Path("requests/zz-link.yaml").c_str()), 0);

  auto loaded = repo_->LoadRequests();
  ASSERT_EQ(loaded.items.size(), 3u);  // a, z, and the link to a regular file
  EXPECT_EQ(loaded.items[0].GetName(), "a");
  auto files = SkippedFiles(loaded.error);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].Path, Path("requests/fifo.yaml"));
  EXPECT_TRUE(files[0].Err.Is(base::kNotRegularFile)) << files[0].Err.Message();
  EXPECT_EQ(files[1].Path, Path("requests/huge.yaml"));
  EXPECT_TRUE(files[1].Err.Is(base::kFileTooLarge)) << files[1].Err.Message();
  EXPECT_EQ(files[2].Path, Path("requests/zero.yaml"));
  // A link out of the workspace is refused before anything is opened.
  EXPECT_TRUE(files[2].Err.Is(base::kOutsideFolder)) << files[2].Err.Message();
  // The link to a document of the folder reads that document again: listed, and told.
  EXPECT_EQ(files[3].Path, Path("requests/zz-link.yaml"));
  EXPECT_TRUE(files[3].Listed);
  EXPECT_TRUE(files[3].Err.Is(kSharedDocumentID)) << files[3].Err.Message();
}

// The configured limit holds for every kind a load reads: a file one byte over it is skipped as
// too large, one at the limit is read.
TEST_F(FilesystemTest, DocumentsOverTheSetLimitAreSkippedUnread) {
  const std::string small = RequestYaml("id-small", "small");
  repo_->SetMaxDocumentBytes(small.size());
  std::string over = small + "#";
  Write(Path("requests/small.yaml"), small);
  Write(Path("requests/over.yaml"), over);
  Write(Path("envs/over.yaml"), over);
  Write(Path("protofiles/over.yaml"), over);
  Write(Path("testcases/over.yaml"), over);
  Write(Path("collections/C/_collection.yaml"), "metadata: {id: col-c, name: C}\n");
  Write(Path("collections/C/over.yaml"), over);
  Write(Path("collections/D/_collection.yaml"), over);

  struct Case {
    const char* what;
    std::optional<base::Error> err;
    size_t items;
    std::vector<std::string> skipped;
  } cases[] = {
      {"requests", repo_->LoadRequests().error, 0, {"requests/over.yaml"}},
      {"envs", repo_->LoadEnvironments().error, 0, {"envs/over.yaml"}},
      {"protofiles", repo_->LoadProtoFiles().error, 0, {"protofiles/over.yaml"}},
      {"testcases", repo_->LoadTestCases().error, 0, {"testcases/over.yaml"}},
      {"collections",
       repo_->LoadCollections().error,
       0,
       {"collections/C/over.yaml", "collections/D/_collection.yaml"}},
  };
  for (const Case& c : cases) {
    auto files = SkippedFiles(c.err);
    ASSERT_EQ(files.size(), c.skipped.size()) << c.what;
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(files[i].Path, Path(c.skipped[i])) << c.what;
      EXPECT_TRUE(files[i].Err.Is(base::kFileTooLarge)) << c.what << ": " << files[i].Err.Message();
    }
  }
  auto requests = repo_->LoadRequests();
  ASSERT_EQ(requests.items.size(), 1u);
  EXPECT_EQ(requests.items[0].GetName(), "small");

  // Raised again, the same files are read.
  repo_->SetMaxDocumentBytes(kMaxDocumentBytes);
  EXPECT_EQ(repo_->LoadRequests().items.size(), 2u);
  // Read, and listed: the file holds the id of the request it was made from.
  auto envs = repo_->LoadEnvironments();
  EXPECT_EQ(envs.items.size(), 1u);
  for (const SkippedFile& f : SkippedFiles(envs.error)) EXPECT_TRUE(f.Listed) << f.Err.Message();
}

// A shared workspace whose links lead elsewhere: another workspace of the same data folder and a
// folder of the user's outside it.
TEST_F(FilesystemTest, LinksOutOfTheWorkspaceAreNeitherReadNorWrittenThrough) {
  const std::string other = base::JoinPath(data_, "Other");
  const std::string home = base::JoinPath(tmp_->path(), "home");
  Write(base::JoinPath(home, "id.yaml"), RequestYaml("id-home", "home"));
  Write(base::JoinPath(home, "c/_collection.yaml"), "metadata: {id: c-home, name: c}\n");
  Write(base::JoinPath(other, ".state/cookies/_none.json"), "[]");
  Write(base::JoinPath(other, ".state/.gitignore"), "*\n");
  Write(base::JoinPath(other, "envs/e.yaml"), "metadata: {id: e-other, name: e}\n");
  Write(Path("requests/own.yaml"), RequestYaml("id-own", "own"));
  auto link = [&](const std::string& target, const std::string& rel) {
    ASSERT_TRUE(base::MkdirAll(base::DirName(Path(rel))));
    ASSERT_EQ(::symlink(target.c_str(), Path(rel).c_str()), 0) << rel;
  };
  link(base::JoinPath(home, "id.yaml"), "requests/stolen.yaml");
  link("own.yaml", "requests/alias.yaml");  // inside: still a document
  link(base::JoinPath(home, "c"), "collections/c");
  link("../Other/envs", "envs");
  link("../Other/.state", ".state");
  const auto homeBefore = Tree(home);
  const auto otherBefore = Tree(other);

  auto requests = repo_->LoadRequests();
  ASSERT_EQ(requests.items.size(), 2u);
  EXPECT_EQ(requests.items[0].GetName(), "own");
  auto skipped = SkippedFiles(requests.error);
  ASSERT_EQ(skipped.size(), 2u);
  // The link inside reads own.yaml's document first: own.yaml is listed as its copy, and told.
  EXPECT_EQ(skipped[0].Path, Path("requests/own.yaml"));
  EXPECT_TRUE(skipped[0].Listed);
  EXPECT_TRUE(skipped[0].Err.Is(kSharedDocumentID)) << skipped[0].Err.Message();
  EXPECT_EQ(skipped[1].Err.Message(), Path("requests/stolen.yaml") + " is a link to " +
                                          base::JoinPath(home, "id.yaml") + ", outside " + ws_);

  auto collections = repo_->LoadCollections();
  EXPECT_TRUE(collections.items.empty());
  skipped = SkippedFiles(collections.error);
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_TRUE(skipped[0].Err.Is(base::kOutsideFolder));
  EXPECT_NE(skipped[0].Err.Message().find(Path("collections/c") + " is a link"), std::string::npos);

  const std::string envsLink = Path("envs") + " is a link to ../Other/envs, outside " + ws_;
  auto envs = repo_->LoadEnvironments();
  EXPECT_TRUE(envs.items.empty());
  ASSERT_TRUE(envs.error);
  EXPECT_EQ(envs.error->Message(), envsLink);

  // Saves fail naming the link, and write nothing anywhere.
  Environment env = domain::NewEnvironment("Dev");
  auto created = repo_->CreateEnvironment(env);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().Message(), envsLink);
  Collection col = domain::NewCollection("c");
  Request req = domain::NewHTTPRequest("r");
  ASSERT_FALSE(repo_->CreateRequest(req, &col));
  ASSERT_FALSE(repo_->UpdateCollection(col));

  // The app state of this workspace is not the other workspace's.
  auto store = cookies::NewStore([&] { return base::Result<std::string>(ws_); }, nullptr);
  auto jar = store->For("");
  ASSERT_FALSE(jar);
  EXPECT_EQ(jar.error().Message(),
            Path(".state") + " is a link to ../Other/.state, outside " + ws_);

  EXPECT_EQ(Tree(home), homeBefore);
  EXPECT_EQ(Tree(other), otherBefore);
}

TEST_F(FilesystemTest, ADeleteWhoseStateLinksOutChangesNothing) {
  Environment env = domain::NewEnvironment("Dev");
  ASSERT_TRUE(repo_->CreateEnvironment(env));
  const std::string other = base::JoinPath(data_, "Other");
  Write(base::JoinPath(other, ".state/cookies/" + env.ID() + ".json"), "[]");
  ASSERT_EQ(::symlink("../Other/.state", Path(".state").c_str()), 0);
  const auto before = Tree(data_);
  auto st = repo_->DeleteEnvironment(env);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "failed to delete cookie jar: " + Path(".state") +
                                      " is a link to ../Other/.state, outside " + ws_);
  EXPECT_EQ(Tree(data_), before);
}

// Rows as a request, environment or collection file holds them, enable written as given.
std::string Rows(const std::string& indent, int count, const std::string& bad_enable = "") {
  std::string out;
  for (int i = 0; i < count; ++i) {
    std::string enable = i == count - 2 && !bad_enable.empty() ? bad_enable : "true";
    out += indent + "- id: r" + std::to_string(i) + "\n" + indent + "  key: K" + std::to_string(i) +
           "\n" + indent + "  value: 'v " + std::to_string(i) + "'\n" + indent +
           "  enable: " + enable + "\n";
  }
  return out;
}

// The error of the file's read, empty when it was read.
template <class T>
std::string ExpectReadAsItsText(const std::string& path, const std::string& text) {
  SCOPED_TRACE(text.substr(0, 300));
  Write(path, text);
  auto from_file = LoadFromYaml<T>(path);
  auto from_text = T::UnmarshalYaml(text);
  EXPECT_EQ(bool(from_file), bool(from_text));
  if (from_file && from_text) {
    EXPECT_EQ(*from_file, *from_text);
    return "";
  }
  if (!from_file && !from_text) {
    EXPECT_EQ(from_file.error().Message(), from_text.error().Message());
  }
  return from_file ? "" : from_file.error().Message();
}

// A file read with its rows decoded while it is parsed gives the record, or the first error, that
// its whole text gives.
TEST_F(FilesystemTest, DocumentsWithManyRowsReadAsTheirWholeText) {
  std::string request_head =
      "apiVersion: v1\nkind: Request\nmetadata:\n  id: r\n  name: Big\n  type: http\n";
  for (const std::string& bad : {std::string(), std::string("maybe")}) {
    std::string http =
        "spec:\n  http:\n    method: GET\n    url: https://example.com\n"
        "    request:\n      headers:\n" +
        Rows("      ", 3000, bad) + "      queryParams:\n" + Rows("      ", 50) +
        "      body:\n        type: form\n        urlEncoded:\n" + Rows("        ", 20, bad) +
        "      variables: []\n";
    auto bad_row = [&bad](const std::string& field) {
      return bad.empty() ? "" : "field \"" + field + "\": expected true or false, found \"maybe\"";
    };
    std::string read = ExpectReadAsItsText<Request>(Path("requests/big.yaml"), request_head + http);
    EXPECT_EQ(read.substr(0, read.find(" (line")),
              bad_row("spec.http.request.headers[2998].enable"));
    // An error before the rows is the one reported.
    EXPECT_EQ(ExpectReadAsItsText<Request>(Path("requests/big.yaml"),
                                           "apiVersion: [v1]\nkind: Request\n" + http),
              "field \"apiVersion\": expected text, found a list (line 1)");
    ExpectReadAsItsText<Request>(
        Path("requests/ws.yaml"),
        request_head + "spec:\n  websocket:\n    headers:\n" + Rows("    ", 100, bad));
    ExpectReadAsItsText<Environment>(
        Path("environments/big.yaml"),
        "apiVersion: v1\nkind: Environment\nmetadata:\n  id: e\n  name: Big\nspec:\n  values:\n" +
            Rows("    ", 2000, bad));
    read = ExpectReadAsItsText<Collection>(
        Path("collections/Big/_collection.yaml"),
        "apiVersion: v1\nkind: Collection\nmetadata:\n  id: c\n  name: Big\nspec:\n  requests:\n"
        "  - metadata: {id: a, name: A, type: http}\n    spec:\n      http:\n        request:\n"
        "          headers:\n" +
            Rows("          ", 30) +
            "  - metadata: {id: b, name: B, type: http}\n    spec:\n      http:\n        request:\n"
            "          headers:\n" +
            Rows("          ", 30, bad) + "  headers:\n" + Rows("  ", 500, bad));
    EXPECT_EQ(read.substr(0, read.find(" (line")),
              bad_row("spec.requests[1].spec.http.request.headers[28].enable"));
    // The metadata of any document is read whatever its rows hold.
    for (auto [path, id] : {std::pair{"requests/ws.yaml", "r"},
                            std::pair{"environments/big.yaml", "e"},
                            std::pair{"collections/Big/_collection.yaml", "c"}}) {
      auto dummy = LoadFromYaml<Dummy>(Path(path));
      ASSERT_TRUE(dummy) << path << ": " << dummy.error().Message();
      EXPECT_EQ(dummy->MetaData.ID, id);
    }
  }
}

TEST_F(FilesystemTest, ABrokenFileIsSkippedAndNamedBesideTheGoodOnes) {
  ASSERT_TRUE(repo_->LoadRequests().items.empty());
  Write(Path("requests/a.yaml"), RequestYaml("id-a", "a"));
  Write(Path("requests/b.yaml"), "metadata: [not, a, mapping\n");
  Write(Path("requests/c.yaml"), RequestYaml("id-c", "c"));
  Write(Path("requests/notes.txt"), "not a document");

  auto loaded = repo_->LoadRequests();
  ASSERT_EQ(loaded.items.size(), 2u);
  EXPECT_EQ(loaded.items[0].ID(), "id-a");
  EXPECT_EQ(loaded.items[1].ID(), "id-c");
  ASSERT_TRUE(loaded.error);
  auto files = SkippedFiles(loaded.error);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Path, Path("requests/b.yaml"));
  EXPECT_EQ(loaded.error->Message(),
            "could not read " + Path("requests/b.yaml") + ": " + files[0].Err.Message());
  // Found again through any wrapping.
  EXPECT_EQ(SkippedFiles(base::Wrap(*loaded.error, "loading the catalog")).size(), 1u);
  EXPECT_TRUE(SkippedFiles(base::Error("other")).empty());
  // Standalone requests come back as read, without defaults.
  EXPECT_FALSE(loaded.items[0].Spec.HTTP->Request.has_value());
}

TEST_F(FilesystemTest, SkippedFilesOfSeveralCollectionsAreGatheredInOrder) {
  Write(Path("collections/A/_collection.yaml"), "metadata: {id: col-a, name: A}\n");
  Write(Path("collections/A/bad.yaml"), "spec: {http: {method: [x]}}\n");
  Write(Path("collections/A/good.yaml"), "metadata: {name: good}\n");
  Write(Path("collections/B/_collection.yaml"), "metadata: {id: [broken]}\n");
  Write(Path("collections/B/never.yaml"), RequestYaml("id-never", "never"));
  Write(Path("collections/C/x.yaml"), RequestYaml("id-x", "x"));  // no _collection.yaml
  Write(Path("collections/.hidden/_collection.yaml"), "metadata: {id: col-h, name: .hidden}\n");
  Write(Path("collections/loose.yaml"), RequestYaml("id-loose", "loose"));

  auto loaded = repo_->LoadCollections();
  ASSERT_EQ(loaded.items.size(), 2u);
  EXPECT_EQ(loaded.items[0].GetName(), ".hidden");
  const Collection& a = loaded.items[1];
  EXPECT_EQ(a.ID(), "col-a");
  ASSERT_EQ(a.Spec.Requests.size(), 1u);
  // Requests of a collection get their defaults, an id among them.
  EXPECT_TRUE(base::IsUUID(a.Spec.Requests[0].ID()));
  EXPECT_EQ(a.Spec.Requests[0].MetaData.Type, "http");
  EXPECT_EQ(a.Spec.Requests[0].CollectionID, "");
  auto files = SkippedFiles(loaded.error);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].Path, Path("collections/A/bad.yaml"));
  EXPECT_EQ(files[1].Path, Path("collections/B/_collection.yaml"));

  // The requests of the broken collection were never read, so their ids are unknown.
  Request never;
  never.MetaData.ID = "id-never";
  never.MetaData.Name = "never";
  Collection b;
  b.MetaData.Name = "B";
  EXPECT_FALSE(repo_->UpdateRequest(never, &b));
}

TEST_F(FilesystemTest, WorkspacesListOnlyFoldersWithAWorkspaceFile) {
  Workspace ws = domain::NewWorkspace("Work");
  ASSERT_TRUE(SaveToYaml(base::JoinPath(ws_, "_workspace.yaml"), ws));
  Write(base::JoinPath(data_, "NoFile/requests/x.yaml"), RequestYaml("x", "x"));
  Write(base::JoinPath(data_, ".clone-123/_workspace.yaml"), "metadata: {id: h, name: hidden}\n");
  Write(base::JoinPath(data_, "plain.yaml"), "metadata: {id: p, name: plain}\n");
  Write(base::JoinPath(data_, "config.yaml"), "kind: Config\n");

  auto loaded = repo_->LoadWorkspaces();
  EXPECT_FALSE(loaded.error);
  ASSERT_EQ(loaded.items.size(), 1u);
  EXPECT_EQ(loaded.items[0], ws);

  Write(base::JoinPath(data_, "Broken/_workspace.yaml"), "metadata: {name: [x]}\n");
  loaded = repo_->LoadWorkspaces();
  EXPECT_EQ(loaded.items.size(), 1u);
  auto files = SkippedFiles(loaded.error);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Path, base::JoinPath(data_, "Broken/_workspace.yaml"));
}

TEST_F(FilesystemTest, TheDefaultWorkspaceFolderIsListedWithoutARecord) {
  // The active "Work" folder has no record and stays unlisted; the first start's folder is
  // listed under the app state's id, in folder order, without a file being written.
  std::string def = base::JoinPath(data_, "Default Workspace");
  Write(base::JoinPath(def, "envs/e.yaml"), "metadata: {id: e, name: e}\n");
  Workspace alpha = domain::NewWorkspace("Alpha");
  ASSERT_TRUE(base::MkdirAll(base::JoinPath(data_, "Alpha"), base::kDirMode));
  ASSERT_TRUE(SaveToYaml(base::JoinPath(data_, "Alpha/_workspace.yaml"), alpha));
  auto loaded = repo_->LoadWorkspaces();
  EXPECT_FALSE(loaded.error);
  ASSERT_EQ(loaded.items.size(), 2u);
  EXPECT_EQ(loaded.items[0], alpha);
  EXPECT_EQ(loaded.items[1].ID(), "default");
  EXPECT_EQ(loaded.items[1].GetName(), "Default Workspace");
  EXPECT_EQ(loaded.items[1].Kind, "Workspace");
  EXPECT_FALSE(base::Exists(base::JoinPath(def, "_workspace.yaml")));

  // A record elsewhere holding its id (the space renamed while the folder came back) wins.
  Workspace renamed = domain::NewWorkspace("Home");
  renamed.MetaData.ID = "default";
  ASSERT_TRUE(base::MkdirAll(base::JoinPath(data_, "Home"), base::kDirMode));
  ASSERT_TRUE(SaveToYaml(base::JoinPath(data_, "Home/_workspace.yaml"), renamed));
  loaded = repo_->LoadWorkspaces();
  ASSERT_EQ(loaded.items.size(), 2u);
  EXPECT_EQ(loaded.items[0], alpha);
  EXPECT_EQ(loaded.items[1], renamed);
  ASSERT_TRUE(base::RemoveAll(base::JoinPath(data_, "Home")));

  // Its own record, once there, is read like any other.
  Workspace named = domain::NewWorkspace("Default Workspace");
  ASSERT_TRUE(SaveToYaml(base::JoinPath(def, "_workspace.yaml"), named));
  loaded = repo_->LoadWorkspaces();
  ASSERT_EQ(loaded.items.size(), 2u);
  EXPECT_EQ(loaded.items[1], named);
}

TEST_F(FilesystemTest, KindFoldersAreMadeOnLoadAndMetadataFilesAreNotDocuments) {
  EXPECT_TRUE(Names(ws_).empty());
  EXPECT_FALSE(repo_->LoadRequests().error);
  EXPECT_FALSE(repo_->LoadCollections().error);
  EXPECT_FALSE(repo_->LoadEnvironments().error);
  EXPECT_FALSE(repo_->LoadProtoFiles().error);
  EXPECT_FALSE(repo_->LoadTestCases().error);
  EXPECT_EQ(Names(ws_),
            (std::set<std::string>{"collections", "envs", "protofiles", "requests", "testcases"}));

  Write(Path("envs/_collection.yaml"), "metadata: {id: x, name: x}\n");
  Write(Path("envs/_workspace.yaml"), "metadata: {id: y, name: y}\n");
  Write(Path("envs/empty.yaml"), "");
  // The kind inside a document is not checked against its folder.
  Write(Path("envs/odd.yaml"), "kind: Request\nmetadata: {id: odd, name: odd}\n");
  auto envs = repo_->LoadEnvironments();
  EXPECT_FALSE(envs.error);
  ASSERT_EQ(envs.items.size(), 2u);
  EXPECT_EQ(envs.items[0].ID(), "");
  EXPECT_EQ(envs.items[0].GetName(), "");
  EXPECT_EQ(envs.items[1].ID(), "odd");
}

// ---- the faults ----

TEST_F(FilesystemTest, StandaloneRequestsWithoutIDNeverOverwriteEachOther) {
  ASSERT_TRUE(repo_->LoadRequests().items.empty());
  Write(Path("requests/One.yaml"), "metadata: {name: One}\nspec: {http: {url: /one}}\n");
  Write(Path("requests/Two.yaml"), "metadata: {name: Two}\nspec: {http: {url: /two}}\n");
  Write(Path("requests/empty.yaml"), "");
  auto loaded = repo_->LoadRequests();
  ASSERT_EQ(loaded.items.size(), 3u);
  Request one = loaded.items[0];
  Request two = loaded.items[1];
  EXPECT_TRUE(base::IsUUID(one.ID()));
  EXPECT_TRUE(base::IsUUID(two.ID()));
  EXPECT_NE(one.ID(), two.ID());
  EXPECT_TRUE(base::IsUUID(loaded.items[2].ID()));

  // Renaming One to Two's name must not rename One's file onto Two's.
  std::string two_file = Read(Path("requests/Two.yaml"));
  one.SetName("Two");
  ASSERT_TRUE(repo_->UpdateRequest(one, nullptr));
  EXPECT_EQ(one.GetName(), "Two_1");
  EXPECT_EQ(Read(Path("requests/Two.yaml")), two_file);
  EXPECT_FALSE(base::Exists(Path("requests/One.yaml")));

  // Each one's later save goes to its own file.
  two.Spec.HTTP->URL = "/two-changed";
  ASSERT_TRUE(repo_->UpdateRequest(two, nullptr));
  auto stored_two = LoadFromYaml<Request>(Path("requests/Two.yaml"));
  ASSERT_TRUE(stored_two);
  EXPECT_EQ(stored_two->Spec.HTTP->URL, "/two-changed");
  auto stored_one = LoadFromYaml<Request>(Path("requests/Two_1.yaml"));
  ASSERT_TRUE(stored_one);
  EXPECT_EQ(stored_one->Spec.HTTP->URL, "/one");
}

TEST_F(FilesystemTest, AnInterruptedWriteLeavesThePreviousFileWhole) {
  Request req = domain::NewHTTPRequest("Big");
  ASSERT_TRUE(repo_->CreateRequest(req, nullptr));
  std::string before = Read(Path("requests/Big.yaml"));

  req.Spec.HTTP->Request->Body.Type = "json";
  req.Spec.HTTP->Request->Body.Data = std::string(4096, 'x');
  base::Status updated;
  {
    FileSizeLimit limit(before.size() + 100);
    updated = repo_->UpdateRequest(req, nullptr);
  }
  ASSERT_FALSE(updated);
  EXPECT_EQ(Read(Path("requests/Big.yaml")), before);
  EXPECT_EQ(Names(Path("requests")), (std::set<std::string>{"Big.yaml"}));  // no leftovers
  ASSERT_TRUE(repo_->UpdateRequest(req, nullptr));
  EXPECT_NE(Read(Path("requests/Big.yaml")), before);
}

TEST_F(FilesystemTest, ASwitchOfWorkspaceForgetsTheStoredNames) {
  Request req = domain::NewHTTPRequest("Login");
  ASSERT_TRUE(repo_->CreateRequest(req, nullptr));
  Workspace other = domain::NewWorkspace("Other");
  ASSERT_TRUE(repo_->CreateWorkspace(other));

  // Back to the same workspace: nothing is forgotten.
  repo_->SetActiveWorkspace("Work");
  req.Spec.HTTP->URL = "/still-known";
  ASSERT_TRUE(repo_->UpdateRequest(req, nullptr));

  repo_->SetActiveWorkspace("Other");
  ASSERT_EQ(*repo_->WorkspaceDir(), base::JoinPath(data_, "Other"));
  Write(base::JoinPath(data_, "Other/requests/Login.yaml"), RequestYaml("theirs", "Login"));
  auto before = Tree(data_);
  req.SetName("Renamed");
  auto updated = repo_->UpdateRequest(req, nullptr);
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().Message(), "request with ID " + req.ID() + " not found");
  EXPECT_EQ(Tree(data_), before);

  // Workspaces live in the data folder and stay known across the switch.
  other.SetName("Other Renamed");
  ASSERT_TRUE(repo_->UpdateWorkspace(other));
  EXPECT_TRUE(base::Exists(base::JoinPath(data_, "Other Renamed/_workspace.yaml")));
  // UpdateWorkspace leaves the active name alone.
  EXPECT_EQ(*repo_->WorkspaceDir(), base::JoinPath(data_, "Other"));
}

TEST_F(FilesystemTest, NamesThatAreNotOnePathElementChangeNothing) {
  Collection col = domain::NewCollection("Shop");
  ASSERT_TRUE(repo_->CreateCollection(col));
  Request req = domain::NewHTTPRequest("Login");
  ASSERT_TRUE(repo_->CreateRequest(req, &col));
  Environment env = domain::NewEnvironment("Dev");
  ASSERT_TRUE(repo_->CreateEnvironment(env));
  Workspace ws = domain::NewWorkspace("Work");
  ASSERT_TRUE(SaveToYaml(base::JoinPath(ws_, "_workspace.yaml"), ws));
  ASSERT_FALSE(repo_->LoadWorkspaces().error);
  // A document whose name, read from the file, points outside its folder.
  Write(Path("protofiles/evil.yaml"), "metadata: {id: evil-id, name: ../../escape}\n");
  auto protos = repo_->LoadProtoFiles();
  ASSERT_EQ(protos.items.size(), 1u);
  Write(base::JoinPath(tmp_->path(), "escape.yaml"), "outside");

  for (const std::string& bad :
       std::vector<std::string>{"../x", "a/b", ".", "..", "", std::string("a\0b", 3), "/abs"}) {
    SCOPED_TRACE(bad);
    auto before = Tree(tmp_->path());
    std::vector<std::pair<std::string, base::Status>> results;
    auto run = [&](std::string what, base::Status s) { results.emplace_back(what, s); };
    {
      Request r = domain::NewHTTPRequest(bad);
      run("create request", repo_->CreateRequest(r, nullptr));
      Request moved = req;
      moved.SetName(bad);
      run("rename request", repo_->UpdateRequest(moved, &col));
      run("delete request", repo_->DeleteRequest(moved, &col));
      run("move request", repo_->MoveRequest(moved, &col, nullptr));
      Collection bad_col = domain::NewCollection(bad);
      Request in_bad = domain::NewHTTPRequest("x");
      run("create in collection", repo_->CreateRequest(in_bad, &bad_col));
      run("move to collection", repo_->MoveRequest(req, &col, &bad_col));
      run("create collection", repo_->CreateCollection(bad_col));
      run("update collection", repo_->UpdateCollection(bad_col));
      run("delete collection", repo_->DeleteCollection(bad_col));
      Collection renamed_col = col;
      renamed_col.SetName(bad);
      run("rename collection", repo_->UpdateCollection(renamed_col));
      Environment e = domain::NewEnvironment(bad);
      run("create environment", repo_->CreateEnvironment(e));
      Environment renamed_env = env;
      renamed_env.SetName(bad);
      run("rename environment", repo_->UpdateEnvironment(renamed_env));
      run("delete environment", repo_->DeleteEnvironment(renamed_env));
      Environment bad_id = env;
      bad_id.MetaData.ID = bad.empty() ? "../x" : bad;
      run("delete environment by id", repo_->DeleteEnvironment(bad_id));
      ProtoFile p = NewProtoFile(bad);
      run("create proto file", repo_->CreateProtoFile(p));
      ProtoFile evil = protos.items[0];
      evil.SetName("fine");
      run("rename from a bad stored name", repo_->UpdateProtoFile(evil));
      run("delete proto file", repo_->DeleteProtoFile(protos.items[0]));
      TestCase t = domain::NewTestCase(bad);
      run("create test case", repo_->CreateTestCase(t));
      Workspace w = domain::NewWorkspace(bad);
      run("create workspace", repo_->CreateWorkspace(w));
      run("delete workspace", repo_->DeleteWorkspace(w));
      Workspace renamed_ws = ws;
      renamed_ws.SetName(bad);
      run("rename workspace", repo_->UpdateWorkspace(renamed_ws));
    }
    for (const auto& [what, status] : results) {
      EXPECT_FALSE(status) << what;
    }
    EXPECT_EQ(Tree(tmp_->path()), before);
  }
}

TEST_F(FilesystemTest, AnActiveWorkspaceNameThatIsNotOnePathElementIsRefused) {
  auto before = Tree(tmp_->path());
  for (const char* bad : {"..", "a/b", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(NewFilesystemV2(data_, bad));
    repo_->SetActiveWorkspace(bad);
    auto dir = repo_->WorkspaceDir();
    ASSERT_FALSE(dir);
    EXPECT_TRUE(dir.error().Is(kBadPathElement));
    EXPECT_TRUE(repo_->LoadRequests().error);
    Request r = domain::NewHTTPRequest("x");
    EXPECT_FALSE(repo_->CreateRequest(r, nullptr));
    EXPECT_FALSE(repo_->ReadLegacyPreferences());
  }
  EXPECT_EQ(Tree(tmp_->path()), before);
}

// ---- deletes ----

TEST_F(FilesystemTest, DeletesRemoveTheStateFilesOfAnEnvironment) {
  Environment env = domain::NewEnvironment("Dev");
  ASSERT_TRUE(repo_->CreateEnvironment(env));
  // Without cookie jar or secrets file.
  ASSERT_TRUE(repo_->DeleteEnvironment(env));
  EXPECT_TRUE(Names(Path("envs")).empty());

  Environment with_state = domain::NewEnvironment("Prod");
  ASSERT_TRUE(repo_->CreateEnvironment(with_state));
  Write(Path(".state/cookies/" + with_state.ID() + ".json"), "[]");
  Write(Path(".state/secrets/" + with_state.ID() + ".yaml"), "{}\n");
  Write(Path(".state/cookies/_none.json"), "[]");
  ASSERT_TRUE(repo_->DeleteEnvironment(with_state));
  EXPECT_EQ(Names(Path(".state/cookies")), (std::set<std::string>{"_none.json"}));
  EXPECT_TRUE(Names(Path(".state/secrets")).empty());

  // An environment without id does not own the jar of sends without an environment.
  Write(Path("envs/bare.yaml"), "metadata: {name: bare}\n");
  auto envs = repo_->LoadEnvironments();
  ASSERT_EQ(envs.items.size(), 1u);
  ASSERT_TRUE(repo_->DeleteEnvironment(envs.items[0]));
  EXPECT_EQ(Names(Path(".state/cookies")), (std::set<std::string>{"_none.json"}));
}

TEST_F(FilesystemTest, DeletingAMissingFileFailsAndKeepsTheID) {
  Request req = domain::NewHTTPRequest("Gone");
  ASSERT_TRUE(repo_->CreateRequest(req, nullptr));
  ASSERT_TRUE(base::Remove(Path("requests/Gone.yaml")));
  auto deleted = repo_->DeleteRequest(req, nullptr);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().Message().rfind("failed to delete entity: ", 0), 0u);
  EXPECT_TRUE(deleted.error().Is(base::kNotExist));
  // Still known: an update writes it again.
  ASSERT_TRUE(repo_->UpdateRequest(req, nullptr));
  EXPECT_TRUE(base::Exists(Path("requests/Gone.yaml")));

  ASSERT_TRUE(repo_->DeleteRequest(req, nullptr));
  EXPECT_FALSE(repo_->UpdateRequest(req, nullptr));

  // Folders: a collection or workspace that is not there is no failure.
  Collection col = domain::NewCollection("Never");
  EXPECT_TRUE(repo_->DeleteCollection(col));
  Workspace ws = domain::NewWorkspace("Never");
  EXPECT_TRUE(repo_->DeleteWorkspace(ws));
}

TEST_F(FilesystemTest, DeletingCollectionsAndWorkspacesRemovesTheirFolders) {
  Collection col = domain::NewCollection("Shop");
  ASSERT_TRUE(repo_->CreateCollection(col));
  Request req = domain::NewHTTPRequest("Get");
  ASSERT_TRUE(repo_->CreateRequest(req, &col));
  ASSERT_TRUE(repo_->DeleteCollection(col));
  EXPECT_FALSE(base::Exists(Path("collections/Shop")));
  EXPECT_TRUE(base::Exists(Path("collections")));

  Workspace ws = domain::NewWorkspace("Old");
  ASSERT_TRUE(repo_->CreateWorkspace(ws));
  Write(base::JoinPath(data_, "Old/requests/x.yaml"), RequestYaml("x", "x"));
  ASSERT_TRUE(repo_->DeleteWorkspace(ws));
  EXPECT_FALSE(base::Exists(base::JoinPath(data_, "Old")));
  EXPECT_TRUE(base::Exists(ws_));
}

// A collection's folder renamed outside: the collection and its requests are written and deleted
// where the load found them, never in a folder remade under the collection's name.
TEST_F(FilesystemTest, ACollectionIsWrittenInTheFolderItWasReadFrom) {
  Collection col = domain::NewCollection("Shop");
  ASSERT_TRUE(repo_->CreateCollection(col));
  Request req = domain::NewHTTPRequest("Get");
  ASSERT_TRUE(repo_->CreateRequest(req, &col));
  ASSERT_TRUE(base::Rename(Path("collections/Shop"), Path("collections/Shop v2")));

  // Before a load: the folder it knows is gone, and nothing is made in its place.
  auto gone = repo_->UpdateRequest(req, &col);
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().Message().find("renamed or removed outside"), std::string::npos);
  EXPECT_FALSE(base::Exists(Path("collections/Shop")));

  auto loaded = repo_->LoadCollections();
  ASSERT_EQ(loaded.items.size(), 1u);
  Collection found = loaded.items[0];
  EXPECT_EQ(found.ID(), col.ID());
  EXPECT_EQ(found.GetName(), "Shop") << "the name stays what its file says";
  ASSERT_TRUE(repo_->UpdateCollection(found));
  ASSERT_TRUE(repo_->UpdateRequest(req, &found));
  EXPECT_FALSE(base::Exists(Path("collections/Shop")));
  EXPECT_TRUE(base::Exists(Path("collections/Shop v2/Get.yaml")));
  ASSERT_TRUE(repo_->DeleteCollection(found));
  EXPECT_FALSE(base::Exists(Path("collections/Shop v2")));
}

// Two folders holding one collection id: the load lists both and notes the second, which keeps
// the same fresh id at every load, so that what is open on it is still found.
TEST_F(FilesystemTest, TwoFoldersOfOneCollectionIDAreNotedAndKeepTheirIDs) {
  Collection col = domain::NewCollection("Shop");
  ASSERT_TRUE(repo_->CreateCollection(col));
  ASSERT_TRUE(base::MkdirAll(Path("collections/Shop copy")));
  Write(Path("collections/Shop copy/_collection.yaml"),
        *base::ReadFile(Path("collections/Shop/_collection.yaml")));
  std::vector<std::string> ids;
  for (int load = 0; load < 2; ++load) {
    auto loaded = repo_->LoadCollections();
    ASSERT_EQ(loaded.items.size(), 2u);
    const std::vector<SkippedFile> noted = SkippedFiles(loaded.error);
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_TRUE(noted[0].Listed);
    EXPECT_EQ(noted[0].Path, Path("collections/Shop copy/_collection.yaml"));
    std::vector<std::string> now;
    for (const auto& c : loaded.items) now.push_back(c.ID());
    if (load == 1) EXPECT_EQ(now, ids) << "the copy keeps its fresh id";
    ids = now;
  }
  EXPECT_EQ(ids[0], col.ID());
  EXPECT_NE(ids[1], col.ID());
}

// A workspace folder copied beside its original (cp -a Alpha "Alpha copy"): both are listed, the
// copy under a fresh id that stays the same at every load and is noted once per load until the
// copy is opened; opening it opens its own folder, writes the fresh id into its record and
// leaves the original alone.
TEST_F(FilesystemTest, ACopiedWorkspaceFolderIsAWorkspaceOfItsOwn) {
  Workspace alpha = domain::NewWorkspace("Alpha");
  ASSERT_TRUE(repo_->CreateWorkspace(alpha));
  const std::string original = base::JoinPath(data_, "Alpha");
  Write(base::JoinPath(original, "requests/Only Alpha.yaml"), RequestYaml("r-alpha", "Only Alpha"));
  const std::string record = Read(base::JoinPath(original, "_workspace.yaml"));
  const std::string copy = base::JoinPath(data_, "Alpha copy");
  std::filesystem::copy(original, copy, std::filesystem::copy_options::recursive);
  Write(base::JoinPath(copy, "requests/Only Copy.yaml"), RequestYaml("r-copy", "Only Copy"));

  std::string fresh;
  for (int load = 0; load < 2; ++load) {
    auto loaded = repo_->LoadWorkspaces();
    ASSERT_EQ(loaded.items.size(), 2u);
    EXPECT_EQ(loaded.items[0].ID(), alpha.ID()) << "the original keeps its id";
    EXPECT_EQ(loaded.items[1].GetName(), "Alpha");
    ASSERT_NE(loaded.items[1].ID(), alpha.ID());
    ASSERT_FALSE(loaded.items[1].ID().empty());
    if (load == 1) EXPECT_EQ(loaded.items[1].ID(), fresh) << "the copy keeps its fresh id";
    fresh = loaded.items[1].ID();
    const std::vector<SkippedFile> noted = SkippedFiles(loaded.error);
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_TRUE(noted[0].Listed);
    EXPECT_TRUE(noted[0].Err.Is(kCopiedWorkspace));
    EXPECT_EQ(noted[0].Path, base::JoinPath(copy, "_workspace.yaml"));
    EXPECT_NE(noted[0].Err.Message().find("\"Alpha copy\" is a copy of the folder \"Alpha\""),
              std::string::npos)
        << noted[0].Err.Message();
  }

  Workspace opened = alpha;
  opened.MetaData.ID = fresh;
  ASSERT_TRUE(repo_->OpenWorkspace(opened));
  EXPECT_EQ(*repo_->WorkspaceDir(), copy);
  auto requests = repo_->LoadRequests();
  ASSERT_EQ(requests.items.size(), 2u);
  EXPECT_EQ(requests.items[1].GetName(), "Only Copy");
  Request made = domain::NewHTTPRequest("New Request");
  ASSERT_TRUE(repo_->CreateRequest(made, nullptr));
  EXPECT_TRUE(base::Exists(base::JoinPath(copy, "requests/New Request.yaml")));
  EXPECT_FALSE(base::Exists(base::JoinPath(original, "requests/New Request.yaml")));
  auto stored = LoadFromYaml<Workspace>(base::JoinPath(copy, "_workspace.yaml"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->ID(), fresh);
  EXPECT_EQ(stored->GetName(), "Alpha");
  EXPECT_EQ(Read(base::JoinPath(original, "_workspace.yaml")), record);

  // From now on two workspaces, nothing to note, and a new repository finds the same.
  auto loaded = repo_->LoadWorkspaces();
  EXPECT_FALSE(loaded.error);
  auto again = Open()->LoadWorkspaces();
  EXPECT_FALSE(again.error);
  ASSERT_EQ(again.items.size(), 2u);
  EXPECT_EQ(again.items[0].ID(), alpha.ID());
  EXPECT_EQ(again.items[1].ID(), fresh);

  // Opening the original again opens its folder.
  ASSERT_TRUE(repo_->OpenWorkspace(alpha));
  EXPECT_EQ(*repo_->WorkspaceDir(), original);
}

// Which of two folders holding one workspace id keeps it: the folder named as its record over
// a copy that sorts first, and the open folder over both (the one the app state names).
TEST_F(FilesystemTest, TheOriginalOfACopiedWorkspaceKeepsItsID) {
  struct Case {
    const char* copy;    // the copy's folder
    const char* active;  // the folder open when listing
    const char* keeps;   // the folder that keeps the id
  } cases[] = {
      {"Alpha copy", "Work", "Alpha"},
      {"0 Alpha", "Work", "Alpha"},
      {"0 Alpha", "0 Alpha", "0 Alpha"},
      {"Alpha copy", "Alpha copy", "Alpha copy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.copy) + " open " + c.active);
    const std::string root = base::JoinPath(tmp_->path(), std::string("keep-") + c.copy + c.active);
    Write(base::JoinPath(root, "Alpha/_workspace.yaml"),
          "apiVersion: v1\nkind: Workspace\nmetadata: {id: alpha-id, name: Alpha}\n");
    std::filesystem::copy(base::JoinPath(root, "Alpha"), base::JoinPath(root, c.copy),
                          std::filesystem::copy_options::recursive);
    auto repo = NewFilesystemV2(root, c.active);
    ASSERT_TRUE(repo);
    auto loaded = (*repo)->LoadWorkspaces();
    std::set<std::string> ids;
    for (const Workspace& w : loaded.items) ids.insert(w.ID());
    EXPECT_EQ(ids.size(), loaded.items.size()) << "two rows share an id";
    const std::vector<SkippedFile> noted = SkippedFiles(loaded.error);
    ASSERT_EQ(noted.size(), 1u);
    const std::string other = std::string(c.keeps) == "Alpha" ? c.copy : "Alpha";
    EXPECT_EQ(noted[0].Path, base::JoinPath(root, other + "/_workspace.yaml"));
    Workspace kept = domain::NewWorkspace("Alpha");
    kept.MetaData.ID = "alpha-id";
    ASSERT_TRUE((*repo)->OpenWorkspace(kept));
    EXPECT_EQ(*(*repo)->WorkspaceDir(), base::JoinPath(root, c.keeps));
  }
}

// A folder copied in while the program runs: the folder listed with the id before keeps it, even
// when the copy would take it at a first listing.
TEST_F(FilesystemTest, AWorkspaceCopiedInLaterLeavesTheListedOneItsID) {
  Write(base::JoinPath(data_, "Beta/_workspace.yaml"),
        "apiVersion: v1\nkind: Workspace\nmetadata: {id: beta-id, name: Renamed}\n");
  ASSERT_EQ(repo_->LoadWorkspaces().items.size(), 1u);
  std::filesystem::copy(base::JoinPath(data_, "Beta"), base::JoinPath(data_, "Renamed"),
                        std::filesystem::copy_options::recursive);
  auto loaded = repo_->LoadWorkspaces();
  ASSERT_EQ(loaded.items.size(), 2u);
  EXPECT_EQ(loaded.items[0].ID(), "beta-id");
  EXPECT_NE(loaded.items[1].ID(), "beta-id");
  Workspace beta = loaded.items[0];
  ASSERT_TRUE(repo_->OpenWorkspace(beta));
  EXPECT_EQ(*repo_->WorkspaceDir(), base::JoinPath(data_, "Beta"));
}

// The folder a start opens for the workspace the app state names by id and name.
TEST_F(FilesystemTest, AStartFindsTheNamedWorkspacesFolderByItsID) {
  Write(base::JoinPath(data_, "Alpha/_workspace.yaml"),
        "kind: Workspace\nmetadata: {id: alpha-id, name: Alpha}\n");
  Write(base::JoinPath(data_, "Alpha copy/_workspace.yaml"),
        "kind: Workspace\nmetadata: {id: copy-id, name: Alpha}\n");
  Write(base::JoinPath(data_, "beta-repo/_workspace.yaml"),
        "kind: Workspace\nmetadata: {id: beta-id, name: Beta}\n");
  Write(base::JoinPath(data_, "a-beta/_workspace.yaml"),
        "kind: Workspace\nmetadata: {id: beta2-id, name: Beta}\n");
  ASSERT_TRUE(base::MkdirAll(base::JoinPath(data_, "Default Workspace")));
  struct Case {
    const char* id;
    const char* name;
    const char* folder;
  } cases[] = {
      {"alpha-id", "Alpha", "Alpha"},
      {"copy-id", "Alpha", "Alpha copy"},
      {"beta-id", "Beta", "beta-repo"},  // no folder "Beta" is made
      {"default", "Default Workspace", "Default Workspace"},
      {"gone-id", "Alpha", "Alpha"},
      {"gone-id", "Gone", "Gone"},
      {"", "Alpha", "Alpha"},
      {"alpha-id", "../x", "../x"},  // refused later, when the repository opens it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindWorkspaceFolder(data_, c.id, c.name), c.folder) << c.id << " " << c.name;
  }
  EXPECT_FALSE(base::Exists(base::JoinPath(data_, "Beta")));
  EXPECT_FALSE(base::Exists(base::JoinPath(data_, "Gone")));
}

// A folder copied or cloned in under another name than its workspace's: deleting the workspace
// removes that folder, never the one its name points at, which holds another workspace.
TEST_F(FilesystemTest, DeletingAWorkspaceRemovesOnlyItsOwnFolder) {
  Write(base::JoinPath(data_, "team-repo/_workspace.yaml"),
        "kind: Workspace\nmetadata: {id: team, name: Team}\n");
  Write(base::JoinPath(data_, "Team/_workspace.yaml"),
        "kind: Workspace\nmetadata: {id: other, name: Other}\n");
  Write(base::JoinPath(data_, "Team/envs/keep.yaml"), "metadata: {id: k, name: keep}\n");
  auto loaded = repo_->LoadWorkspaces();
  ASSERT_FALSE(loaded.error);
  std::optional<Workspace> team;
  for (const Workspace& w : loaded.items) {
    if (w.ID() == "team") team = w;
  }
  ASSERT_TRUE(team);
  ASSERT_TRUE(repo_->DeleteWorkspace(*team));
  EXPECT_FALSE(base::Exists(base::JoinPath(data_, "team-repo")));
  EXPECT_TRUE(base::Exists(base::JoinPath(data_, "Team/envs/keep.yaml")));

  // A record the repository never read, named after the other's folder, is refused.
  Workspace stranger = domain::NewWorkspace("Team");
  auto refused = repo_->DeleteWorkspace(stranger);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message().find("holds another workspace"), std::string::npos)
      << refused.error().Message();
  EXPECT_TRUE(base::Exists(base::JoinPath(data_, "Team/envs/keep.yaml")));
}

// ---- legacy and round trip ----

TEST_F(FilesystemTest, LegacyConfigIsWrittenOnceAndThenRead) {
  auto first = repo_->GetLegacyConfig();
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(first->ApiVersion, "v1");
  EXPECT_EQ(first->Kind, "Config");
  EXPECT_EQ(first->MetaData, (domain::MetaData{"", "config"}));
  EXPECT_EQ(first->Spec.ActiveWorkspace, (domain::ActiveWorkspace{"default", "Default Workspace"}));
  EXPECT_FALSE(first->Spec.SelectedEnvironment);
  std::string path = base::JoinPath(data_, "config.yaml");
  ASSERT_TRUE(base::Exists(path));
  EXPECT_EQ(base::Stat(path)->mode, 0644u);

  Write(path, "spec: {activeWorkspace: {id: w1, name: Work}}\n");
  auto second = repo_->GetLegacyConfig();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Spec.ActiveWorkspace, (domain::ActiveWorkspace{"w1", "Work"}));

  Write(path, "spec: {activeWorkspace: [x]}\n");
  EXPECT_FALSE(repo_->GetLegacyConfig());

  EXPECT_FALSE(repo_->ReadLegacyPreferences());
  Write(Path("preferences/preferences.yaml"), "spec: {darkMode: true}\n");
  auto prefs = repo_->ReadLegacyPreferences();
  ASSERT_TRUE(prefs);
  EXPECT_TRUE(prefs->Spec.DarkMode);
}

TEST_F(FilesystemTest, AWorkspaceOfEveryKindReadsBackTheSame) {
  Workspace ws = domain::NewWorkspace("Second");
  ASSERT_TRUE(repo_->CreateWorkspace(ws));
  repo_->SetActiveWorkspace("Second");

  Collection col = domain::NewCollection("Shop");
  col.Spec.Notes = "Orders and\nitems";
  domain::KeyValue header;
  header.ID = base::NewUUID();
  header.Key = "X-Tenant";
  header.Value = "{{tenant}}";
  header.Enable = true;
  col.Spec.Headers = {header};
  ASSERT_TRUE(repo_->CreateCollection(col));
  std::vector<Request> col_requests = {
      domain::NewHTTPRequest("List"), domain::NewGRPCRequest("Get"),
      domain::NewGraphQLRequest("Query"), domain::NewWebSocketRequest("Stream")};
  for (Request& r : col_requests) {
    r.SetDefaultValues();  // what a load of a collection fills in
    ASSERT_TRUE(repo_->CreateRequest(r, &col));
  }
  Request solo = domain::NewHTTPRequest("Solo");
  solo.Spec.HTTP->Method = "POST";
  ASSERT_TRUE(repo_->CreateRequest(solo, nullptr));
  Environment env = domain::NewEnvironment("Dev");
  env.SetKey("base", "https://dev.example.com");
  ASSERT_TRUE(repo_->CreateEnvironment(env));
  ProtoFile pf = NewProtoFile("Shop proto");
  ASSERT_TRUE(repo_->CreateProtoFile(pf));
  TestCase tc = domain::NewTestCase("Smoke");
  tc.Spec.Description = "checks the list";
  domain::TestStep step;
  step.ID = "s1";
  step.Request.ID = col_requests[0].ID();
  tc.Spec.Steps = {step};
  ASSERT_TRUE(repo_->CreateTestCase(tc));

  auto fresh = Open("Second");
  ASSERT_TRUE(fresh);
  auto workspaces = fresh->LoadWorkspaces();
  EXPECT_FALSE(workspaces.error);
  ASSERT_EQ(workspaces.items.size(), 1u);
  EXPECT_EQ(workspaces.items[0], ws);

  auto cols = fresh->LoadCollections();
  EXPECT_FALSE(cols.error);
  ASSERT_EQ(cols.items.size(), 1u);
  Collection want = col;
  want.Spec.Requests = col_requests;
  // Loaded in file-name order.
  std::sort(want.Spec.Requests.begin(), want.Spec.Requests.end(),
            [](const Request& a, const Request& b) { return a.GetName() < b.GetName(); });
  EXPECT_EQ(cols.items[0], want);

  auto requests = fresh->LoadRequests();
  ASSERT_EQ(requests.items.size(), 1u);
  EXPECT_EQ(requests.items[0], solo);
  auto envs = fresh->LoadEnvironments();
  ASSERT_EQ(envs.items.size(), 1u);
  EXPECT_EQ(envs.items[0], env);
  auto protos = fresh->LoadProtoFiles();
  ASSERT_EQ(protos.items.size(), 1u);
  EXPECT_EQ(protos.items[0], pf);
  auto tests = fresh->LoadTestCases();
  EXPECT_FALSE(tests.error);
  ASSERT_EQ(tests.items.size(), 1u);
  EXPECT_EQ(tests.items[0], tc);

  // The fresh repository knows every id it loaded.
  Request renamed = requests.items[0];
  renamed.SetName("Solo 2");
  EXPECT_TRUE(fresh->UpdateRequest(renamed, nullptr));
  Collection renamed_col = cols.items[0];
  renamed_col.SetName("Shop 2");
  EXPECT_TRUE(fresh->UpdateCollection(renamed_col));
  EXPECT_EQ(Names(base::JoinPath(data_, "Second/collections/Shop 2")).size(), 5u);
}

TEST_F(FilesystemTest, ConcurrentCreatesNeverShareAName) {
  constexpr int kThreads = 8;
  constexpr int kEach = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < kEach; ++i) {
        Request r = domain::NewHTTPRequest("Same");
        EXPECT_TRUE(repo_->CreateRequest(r, nullptr));
      }
    });
  }
  // Switches in the middle wait for the operations under way; each create lands whole in one
  // workspace or the other.
  repo_->SetActiveWorkspace("Elsewhere");
  repo_->SetActiveWorkspace("Work");
  for (auto& t : threads) t.join();
  size_t total = 0;
  for (const char* ws : {"Work", "Elsewhere"}) {
    repo_->SetActiveWorkspace(ws);
    auto loaded = repo_->LoadRequests();
    EXPECT_FALSE(loaded.error);
    total += loaded.items.size();
  }
  EXPECT_EQ(total, static_cast<size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace tavlen::repository
