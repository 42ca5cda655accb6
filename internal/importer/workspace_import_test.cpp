#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/file.hpp"
#include "base/strings.hpp"
#include "internal/importer/importer.hpp"
#include "internal/repository/filesystem.hpp"

namespace tavlen::importer {
namespace {

using Words = std::vector<std::string>;
const std::string kData = std::string(TAVLEN_SOURCE_DIR) + "/internal/importer/testdata";

std::string Fixture(std::string_view name) {
  return base::ReadFile(kData + "/" + std::string(name)).value();
}

// The real repository, with the order of the saved documents noted and, when asked, a failure
// injected at the nth request save.
class Recorder : public repository::RepositoryV2 {
 public:
  explicit Recorder(repository::RepositoryV2& real) : r(real) {}
  std::vector<std::string> saved;
  int failAtRequest = -1;

  base::Status CreateCollection(domain::Collection& c) override {
    saved.push_back("collection " + c.MetaData.Name);
    return r.CreateCollection(c);
  }
  base::Status CreateRequest(domain::Request& q, const domain::Collection* c) override {
    if (failAtRequest-- == 0) return base::Fail("disk full");
    saved.push_back(q.MetaData.Name);
    return r.CreateRequest(q, c);
  }
  base::Status CreateEnvironment(domain::Environment& e) override {
    saved.push_back("environment " + e.MetaData.Name);
    return r.CreateEnvironment(e);
  }
  base::Status CreateProtoFile(domain::ProtoFile& p) override { return r.CreateProtoFile(p); }
  base::Status CreateTestCase(domain::TestCase& t) override { return r.CreateTestCase(t); }
  base::Status CreateWorkspace(domain::Workspace& w) override { return r.CreateWorkspace(w); }
  base::Status DeleteCollection(const domain::Collection& c) override {
    return r.DeleteCollection(c);
  }
  base::Status DeleteEnvironment(const domain::Environment& e) override {
    return r.DeleteEnvironment(e);
  }
  base::Status DeleteProtoFile(const domain::ProtoFile& p) override { return r.DeleteProtoFile(p); }
  base::Status DeleteRequest(const domain::Request& q, const domain::Collection* c) override {
    return r.DeleteRequest(q, c);
  }
  base::Status DeleteTestCase(const domain::TestCase& t) override { return r.DeleteTestCase(t); }
  base::Status DeleteWorkspace(const domain::Workspace& w) override { return r.DeleteWorkspace(w); }
  repository::LoadResult<domain::Collection> LoadCollections() override {
    return r.LoadCollections();
  }
  repository::LoadResult<domain::Environment> LoadEnvironments() override {
    return r.LoadEnvironments();
  }
  repository::LoadResult<domain::ProtoFile> LoadProtoFiles() override { return r.LoadProtoFiles(); }
  repository::LoadResult<domain::Request> LoadRequests() override { return r.LoadRequests(); }
  repository::LoadResult<domain::TestCase> LoadTestCases() override { return r.LoadTestCases(); }
  repository::LoadResult<domain::Workspace> LoadWorkspaces() override { return r.LoadWorkspaces(); }
  base::Status MoveRequest(domain::Request& q, const domain::Collection* from,
                           const domain::Collection* to) override {
    return r.MoveRequest(q, from, to);
  }
  void SetActiveWorkspace(std::string name) override { r.SetActiveWorkspace(std::move(name)); }
  base::Status UpdateCollection(domain::Collection& c) override { return r.UpdateCollection(c); }
  base::Status UpdateEnvironment(domain::Environment& e) override { return r.UpdateEnvironment(e); }
  base::Status UpdateProtoFile(domain::ProtoFile& p) override { return r.UpdateProtoFile(p); }
  base::Status UpdateRequest(domain::Request& q, const domain::Collection* c) override {
    return r.UpdateRequest(q, c);
  }
  base::Status UpdateTestCase(domain::TestCase& t) override { return r.UpdateTestCase(t); }
  base::Status UpdateWorkspace(domain::Workspace& w) override { return r.UpdateWorkspace(w); }

 private:
  repository::RepositoryV2& r;
};

class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = repository::NewFilesystemV2(dir.path(), "ws");
    ASSERT_TRUE(made) << made.error().Message();
    fs = std::move(*made);
    rec = std::make_unique<Recorder>(*fs);
  }

  // Everything read back from disk: the one collection and its requests by name.
  struct Loaded {
    std::vector<domain::Collection> collections;
    std::map<std::string, domain::Request> requests;
  };
  Loaded Load() {
    Loaded out;
    auto cols = fs->LoadCollections();
    EXPECT_FALSE(cols.error) << cols.error->Message();
    out.collections = cols.items;
    for (const auto& c : out.collections) {
      for (const auto& r : c.Spec.Requests) out.requests[r.MetaData.Name] = r;
    }
    return out;
  }

  base::TempDir dir = base::TempDir::Make("importer").value();
  std::unique_ptr<repository::FilesystemV2> fs;
  std::unique_ptr<Recorder> rec;
};

std::vector<std::string> Rows(const std::vector<domain::KeyValue>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.Key + "=" + r.Value + (r.Enable ? "" : " (off)"));
  return out;
}

TEST_F(ImportTest, PostmanCollectionFlattensFoldersAndSharesTheAPIKey) {
  ASSERT_TRUE(ImportPostmanCollectionFromFile(kData + "/postman_collection.json", *rec));
  EXPECT_EQ(rec->saved,
            (Words{"collection Shop API", "List users", "Create user", "Inner folder", "Health"}));
  Loaded got = Load();
  ASSERT_EQ(got.collections.size(), 1u);
  ASSERT_EQ(got.requests.size(), 4u);
  const auto& list = *got.requests["List users"].Spec.HTTP;
  EXPECT_EQ(list.Method, "GET");
  EXPECT_EQ(list.URL, "{{base}}/users?page=1");
  EXPECT_EQ(Rows(list.Request->Headers), (Words{"Accept=application/json"}));
  EXPECT_TRUE(list.Request->QueryParams.empty());
  const auto& create = *got.requests["Create user"].Spec.HTTP->Request;
  EXPECT_EQ(create.Body.Type, "json");
  EXPECT_EQ(
      create.Body.Data,
      "{\"id\": \"{{randomUUID4}}\", \"at\": \"{{unixTimestamp}}\", \"x\": \"{{$randomInt}}\"}");
  const auto& inner = *got.requests["Inner folder"].Spec.HTTP;
  EXPECT_EQ(inner.Method, "GET");
  EXPECT_EQ(inner.URL, "https://example.com");
  EXPECT_EQ(got.requests["Health"].Spec.HTTP->Request->Body.Type, "json");
  EXPECT_EQ(got.requests["Health"].Spec.HTTP->Request->Body.Data, "");
  for (const auto& [name, r] : got.requests) {
    const auto& auth = r.Spec.HTTP->Request->Auth;
    EXPECT_EQ(auth.Type, "apiKey") << name;
    EXPECT_EQ(auth.APIKeyAuth, (domain::APIKeyAuth{"X-Api-Key", "s3cret"})) << name;
  }
}

TEST_F(ImportTest, PostmanReadFailures) {
  auto v20 = ImportPostmanCollection(Fixture("postman_v20_string_url.json"), *rec);
  ASSERT_FALSE(v20);
  EXPECT_EQ(v20.error().Message(),
            "it seems like you are using v2 of the collection. Please export it as v2.1 and try "
            "again");

  std::string v21 = base::ReplaceAll(Fixture("postman_v20_string_url.json"), "v2.0.0", "v2.1.0");
  struct Case {
    std::string text, contains;
  };
  const std::vector<Case> cases = {
      {v21,
       "error parsing JSON: json: cannot unmarshal string into field "
       "collection.item.request.url of type object"},
      {"{\"info\": []}",
       "error parsing JSON: json: cannot unmarshal array into field "
       "collection.info of type object"},
      {"{\"item\": [{\"name\": 5}]}", "cannot unmarshal number into field collection.item.name"},
      {"{\"item\": [{\"request\": {\"header\": [{\"key\": true}]}}]}",
       "cannot unmarshal bool into field collection.item.request.header.key"},
      {"{\"auth\": {\"type\": \"apikey\", \"apikey\": {}}}",
       "cannot unmarshal object into field collection.auth.apikey of type array"},
      {"[1, 2]", "error parsing JSON: json: cannot unmarshal array into a collection"},
      {"{\"info\": ", "error parsing JSON: [json.exception.parse_error"},
      {[] {
         // A million folders, one in the other.
         std::string deep;
         for (int i = 0; i < 1'000'000; ++i) deep += "{\"item\":[";
         for (int i = 0; i < 1'000'000; ++i) deep += "]}";
         return deep;
       }(),
       "error parsing JSON: folders nested deeper than 256 levels"},
  };
  for (const Case& c : cases) {
    auto st = ImportPostmanCollection(c.text, *rec);
    ASSERT_FALSE(st) << c.text.substr(0, 80);
    EXPECT_NE(st.error().Message().find(c.contains), std::string::npos) << st.error().Message();
    EXPECT_EQ(st.error().Causes().size(), 1u) << "the reader's error stays inspectable";
  }
  EXPECT_TRUE(rec->saved.empty());
  EXPECT_TRUE(Load().collections.empty());

  auto missing = ImportPostmanCollectionFromFile(kData + "/nowhere.json", *rec);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("error reading file: "));
  EXPECT_EQ(missing.error().Causes().size(), 1u);
  auto missingEnv = ImportPostmanEnvironmentFromFile(kData + "/nowhere.json", *rec);
  ASSERT_FALSE(missingEnv);
  EXPECT_TRUE(missingEnv.error().Message().starts_with("error reading file: "));
  EXPECT_TRUE(missingEnv.error().Causes().empty());
}

TEST_F(ImportTest, PostmanEdges) {
  // An OpenAPI document reads as a collection without name and items; the repository refuses the
  // empty name, so the caller goes on to the OpenAPI import instead of keeping an empty collection.
  auto unnamed = ImportPostmanCollection("{\"openapi\": \"3.0.0\", \"paths\": {}}", *rec);
  ASSERT_FALSE(unnamed);
  EXPECT_TRUE(unnamed.error().Message().starts_with("error saving collection: invalid name \"\""))
      << unnamed.error().Message();
  EXPECT_TRUE(Load().collections.empty());

  // Nothing is rolled back: the collection and the first request stay.
  rec->failAtRequest = 1;
  auto st = ImportPostmanCollectionFromFile(kData + "/postman_collection.json", *rec);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "error saving request: disk full");
  EXPECT_EQ(Load().requests.count("List users"), 1u);

  // An API key without its value leaves the default auth.
  rec->failAtRequest = -1;
  ASSERT_TRUE(ImportPostmanCollection(
      R"({"info": {"name": "K"}, "item": [{"name": "only"}],
          "auth": {"type": "apikey", "apikey": [{"key": "key", "value": "X-K"}]}})",
      *rec));
  EXPECT_EQ(Load().requests["only"].Spec.HTTP->Request->Auth.Type, "none");
}

TEST_F(ImportTest, PostmanEnvironment) {
  ASSERT_TRUE(ImportPostmanEnvironmentFromFile(kData + "/postman_environment.json", *rec));
  auto envs = fs->LoadEnvironments();
  ASSERT_EQ(envs.items.size(), 1u);
  EXPECT_EQ(envs.items[0].MetaData.Name, "Staging");
  EXPECT_NE(envs.items[0].MetaData.ID, "5d1f0f8e-0000-0000-0000-000000000000");
  EXPECT_EQ(Rows(envs.items[0].Spec.Values),
            (Words{"base=https://staging", "token=t0k (off)", "trace={{randomUUID4}} (off)"}));

  auto bad = ImportPostmanEnvironment("{\"values\": [{\"enabled\": \"yes\"}]}", *rec);
  ASSERT_FALSE(bad);
  EXPECT_EQ(
      bad.error().Message(),
      "error parsing JSON: json: cannot unmarshal string into field environment.values.enabled "
      "of type bool");
}

}  // namespace
}  // namespace tavlen::importer
