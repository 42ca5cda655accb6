/*
 * Runs the Postman collection and environment imports against a real filesystem repository in a
 * temporary directory. Each import writes through a recorder that notes what is saved and in which
 * order, then forwards to the real repository; the tests read the result back from that repository
 * directly. Expected notes and error messages are compared as text, so a change of wording in the
 * importer shows up here. One test also sends the imported requests to a local echo server, and
 * therefore needs that server running.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/file.hpp"
#include "base/strings.hpp"
#include "internal/importer/importer.hpp"
#include "internal/importer/test_sender.hpp"
#include "internal/repository/filesystem.hpp"
#include "internal/secret/manager.hpp"
#include "tests/support/echo.hpp"
#include "tests/support/test_servers.hpp"

namespace tavlen::importer {
namespace {

using Words = std::vector<std::string>;
const std::string kData = std::string(TAVLEN_SOURCE_DIR) + "/internal/importer/testdata";

// Gives a fixture as text, for tests that alter it before the import or place it in a table of
// cases. Tests of the FromFile functions pass a path under kData instead.
std::string Fixture(std::string_view name) {
  return base::ReadFile(kData + "/" + std::string(name)).value();
}

// The real repository, with the order of the saved documents noted and, when asked, a failure
// injected at the nth request save.
class Recorder : public repository::RepositoryV2 {
 public:
  explicit Recorder(repository::RepositoryV2& real) : r(real) {}
  std::vector<std::string> saved;
  // Counts down by one at each request save, and the save that finds it at 0 fails. With 1, the
  // first save passes and leaves 0, the second fails and leaves -1, and the ones after it pass
  // again. The default of -1 starts below 0 and so does not trigger.
  int failAtRequest = -1;

  base::Status CreateCollection(domain::Collection& c) override {
    // Noted before the real call, so the list shows saves that were attempted: a collection the
    // repository goes on to refuse is listed as well.
    saved.push_back("collection " + c.MetaData.Name);
    return r.CreateCollection(c);
  }
  base::Status CreateRequest(domain::Request& q, const domain::Collection* c) override {
    // Returns before the name is noted, so an injected failure leaves no entry in the list. The
    // decrement happens on each call, whether or not it fails.
    if (failAtRequest-- == 0) return base::Fail("disk full");
    saved.push_back(q.MetaData.Name);
    return r.CreateRequest(q, c);
  }
  base::Status CreateEnvironment(domain::Environment& e) override {
    saved.push_back("environment " + e.MetaData.Name);
    return r.CreateEnvironment(e);
  }
  // From here on calls are passed through without a note. A test that expects an empty list
  // therefore learns about collections, requests and environments, not about these other
  // documents.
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
  base::Status OpenWorkspace(const domain::Workspace& w) override { return r.OpenWorkspace(w); }
  base::Status UpdateCollection(domain::Collection& c) override { return r.UpdateCollection(c); }
  base::Status UpdateEnvironment(domain::Environment& e) override { return r.UpdateEnvironment(e); }
  base::Status UpdateProtoFile(domain::ProtoFile& p) override { return r.UpdateProtoFile(p); }
  base::Status UpdateRequest(domain::Request& q, const domain::Collection* c) override {
    return r.UpdateRequest(q, c);
  }
  base::Status UpdateTestCase(domain::TestCase& t) override { return r.UpdateTestCase(t); }
  base::Status UpdateWorkspace(domain::Workspace& w) override { return r.UpdateWorkspace(w); }

 private:
  // Not owned: the repository given to the constructor has to outlive the recorder.
  repository::RepositoryV2& r;
};

// Gives each test a fresh directory and workspace, so no test sees documents saved by another.
// Tests import through rec and read back through fs; both reach the same repository, so what is
// read is what the import really stored.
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
  // Reads through fs and leaves the recorder's list alone. Requests are keyed by name across all
  // collections, so of two requests with equal names the later one stays; tests that check the
  // size of the map rely on distinct names in their fixtures. Each call reads again and returns
  // its own copy.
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

  // The order of these three members matters, as they are destroyed in reverse: the recorder goes
  // first, then the repository it refers to, and the directory that holds the files last.
  base::TempDir dir = base::TempDir::Make("importer").value();
  std::unique_ptr<repository::FilesystemV2> fs;
  std::unique_ptr<Recorder> rec;
};

// A v2.1 collection document with the given members after its info.
std::string V21(std::string_view members) {
  // The members are pasted in as raw JSON text, without outer braces and without a check. Passing
  // "item": [] gives a document with an info object and an empty item list, and passing broken
  // text gives a broken document, which some tests want.
  return R"({"info": {"name": "C", "schema": )"
         R"("https://schema.getpostman.com/json/collection/v2.1.0/collection.json"}, )" +
         std::string(members) + "}";
}

// Puts key, value and state into one string, so a single comparison covers the content and order
// of the rows. An enabled row reads limit=5, a disabled one old=x (off).
std::vector<std::string> Rows(const std::vector<domain::KeyValue>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.Key + "=" + r.Value + (r.Enable ? "" : " (off)"));
  return out;
}

// Request names and notes show folders differently. The notes give the full path, such as Nested >
// Inner folder, while the request in that folder is saved as Inner folder > Deep, without the
// outermost folder.
TEST_F(ImportTest, PostmanCollectionFlattensFoldersAndInheritsTheAPIKey) {
  auto done = ImportPostmanCollectionFromFile(kData + "/postman_collection.json", *rec);
  ASSERT_TRUE(done) << done.error().Message();
  // The order is part of the check: the collection comes before its requests, and the environment
  // made from its variables comes last.
  EXPECT_EQ(rec->saved, (Words{"collection Shop API", "List users", "Create user",
                               "Inner folder > Deep", "Health", "environment Shop API"}));
  EXPECT_EQ(done->Notes,
            (Words{"Not everything in \u201cShop API\u201d was imported:\n"
                   "- folders (their requests were kept, named with the folder path): "
                   "\u201cUsers\u201d, \u201cNested\u201d, \u201cNested > Inner folder\u201d, "
                   "\u201cEmpty folder\u201d\n"
                   "- scripts: \u201cHealth\u201d\n"
                   "The collection's variables became the environment \u201cShop API\u201d: "
                   "choose it to use them."}));
  Loaded got = Load();
  ASSERT_EQ(got.collections.size(), 1u);
  ASSERT_EQ(got.requests.size(), 4u);
  const auto& list = *got.requests["List users"].Spec.HTTP;
  EXPECT_EQ(list.Method, "GET");
  EXPECT_EQ(list.URL, "{{base}}/users?page=1");
  EXPECT_EQ(Rows(list.Request->Headers), (Words{"Accept=application/json"}));
  // The query stays in the URL text, as page=1 does above, and no parameter row is made beside it,
  // so the parameter is not held in two places.
  EXPECT_TRUE(list.Request->QueryParams.empty());
  const auto& create = *got.requests["Create user"].Spec.HTTP->Request;
  EXPECT_EQ(create.Body.Type, "json");
  // Compared as one string, so the spacing of the raw body counts too, and the last placeholder
  // has to keep its dollar sign while the other two stand without one.
  EXPECT_EQ(
      create.Body.Data,
      "{\"id\": \"{{randomUUID4}}\", \"at\": \"{{unixTimestamp}}\", \"x\": \"{{$randomInt}}\"}");
  const auto& inner = *got.requests["Inner folder > Deep"].Spec.HTTP;
  EXPECT_EQ(inner.Method, "DELETE");
  EXPECT_EQ(inner.URL, "http://deep");
  const auto& health = got.requests["Health"].Spec.HTTP->Request->Body;
  EXPECT_EQ(health.Type, "formData");
  ASSERT_EQ(health.FormData.Fields.size(), 1u);
  EXPECT_EQ(health.FormData.Fields[0].Key + "=" + health.FormData.Fields[0].Value, "a=1");
  // The collection holds the key; every request inherits it.
  EXPECT_EQ(got.collections[0].Spec.Auth.Type, "apiKey");
  EXPECT_EQ(got.collections[0].Spec.Auth.APIKeyAuth, (domain::APIKeyAuth{"X-Api-Key", "s3cret"}));
  for (const auto& [name, r] : got.requests) {
    EXPECT_EQ(r.Spec.HTTP->Request->Auth.Type, "inherit") << name;
  }
}

// Folders inside folders used to become one made-up GET request each, their own requests lost;
// bodies of the modes that are not read arrived as empty JSON bodies without a word. Form bodies
// are taken but for their file fields; file and GraphQL bodies are named.
TEST_F(ImportTest, PostmanNestedFoldersAndUnreadBodyModes) {
  auto done = ImportPostmanCollectionFromFile(kData + "/postman_nested_modes.json", *rec);
  ASSERT_TRUE(done) << done.error().Message();
  // Requests of nested folders appear at the point where the folder stands, ahead of the top-level
  // requests that follow it. The folder called Empty adds no entry here, but it is still named in
  // the notes.
  EXPECT_EQ(rec->saved, (Words{"collection Museum", "Search", "Objects > Get object",
                               "Objects > Images > Upload image", "Objects > Tag object",
                               "Replace object", "Query", "Note", "Second form"}));
  EXPECT_EQ(done->Notes,
            (Words{"Not everything in \u201cMuseum\u201d was imported:\n"
                   "- folders (their requests were kept, named with the folder path): "
                   "\u201cCollection\u201d, \u201cCollection > Objects\u201d, "
                   "\u201cCollection > Objects > Images\u201d, "
                   "\u201cCollection > Objects > Images > Empty\u201d\n"
                   "- form-data file fields: \u201cObjects > Images > Upload image\u201d\n"
                   "- bodies of the mode \u201cfile\u201d (those requests have no body): "
                   "\u201cReplace object\u201d\n"
                   "- bodies of the mode \u201cgraphql\u201d (those requests have no body): "
                   "\u201cQuery\u201d"}));
  Loaded got = Load();
  ASSERT_EQ(got.collections.size(), 1u);
  ASSERT_EQ(got.requests.size(), 8u);
  struct Want {
    std::string name, method, url, bodyType, bodyData;
  };
  // Two kinds of empty body are told apart. The file and GraphQL requests, which the notes name as
  // having no body, are stored with the type none, while Get object has the type json with no
  // data. Form rows are not held in the data string, so it is empty for both form types.
  const std::vector<Want> wants = {
      {"Objects > Get object", "GET", "{{base}}/objects/1", "json", ""},
      {"Objects > Images > Upload image", "POST", "{{base}}/objects/1/images", "formData", ""},
      {"Objects > Tag object", "POST", "{{base}}/objects/1/tags", "urlencoded", ""},
      {"Replace object", "PUT", "{{base}}/objects/1", "none", ""},
      {"Query", "POST", "{{base}}/graphql", "none", ""},
      {"Note", "POST", "{{base}}/notes", "json", "{\"note\": 1}"},
  };
  for (const Want& w : wants) {
    // Has to come before the lookup below: operator[] on a map inserts a default request for a
    // name that is not there, and the test would go on with that one instead of reporting the
    // missing name.
    ASSERT_EQ(got.requests.count(w.name), 1u) << w.name;
    const auto& spec = *got.requests[w.name].Spec.HTTP;
    EXPECT_EQ(spec.Method, w.method) << w.name;
    EXPECT_EQ(spec.URL, w.url) << w.name;
    EXPECT_EQ(spec.Request->Body.Type, w.bodyType) << w.name;
    EXPECT_EQ(spec.Request->Body.Data, w.bodyData) << w.name;
  }

  // A collection of raw bodies only says nothing.
  auto plain = ImportPostmanCollection(
      V21(R"("item": [{"name": "r", "request": {"body": {"mode": "raw", "raw": "x"}}}])"), *rec);
  ASSERT_TRUE(plain) << plain.error().Message();
  EXPECT_TRUE(plain->Notes.empty());
}

// The string form of a URL refused the whole file; folders, auth, variables and scripts went
// without a word, and a URL without a scheme was sent as one with an empty scheme. What the
// program can hold is taken, what it cannot is named in one message, and the requests, sent
// with the environment the variables became, arrive as they were meant.
TEST_F(ImportTest, PostmanTakesWhatItCanAndNamesTheRest) {
  auto port = testsupport::ServerPort("http_server", "http");
  ASSERT_TRUE(port) << "the http_server fixture is not running: run the tests with ctest";
  const std::string local = "127.0.0.1:" + std::to_string(*port);
  // The server's port is not fixed, so the fixture carries the word PORT in its place. The result
  // has to match the address built above, since the expected URLs and the baseUrl variable are
  // made from that.
  const std::string text =
      base::ReplaceAll(Fixture("postman_v21_library.json"), "PORT", std::to_string(*port));
  auto done = ImportPostmanCollection(text, *rec);
  ASSERT_TRUE(done) << done.error().Message();
  EXPECT_EQ(rec->saved, (Words{"collection Library", "List books", "Admin > Purge", "Search",
                               "By query key", "Upload", "Graph", "Note", "environment Library"}));
  EXPECT_EQ(done->Notes,
            (Words{"Not everything in \u201cLibrary\u201d was imported:\n"
                   "- scripts: the collection, folder \u201cBooks\u201d, \u201cUpload\u201d\n"
                   "- folders (their requests were kept, named with the folder path): "
                   "\u201cBooks\u201d, \u201cBooks > Admin\u201d\n"
                   "- auth of the type \u201coauth2\u201d: \u201cAdmin > Purge\u201d\n"
                   "- API keys sent in the query: \u201cBy query key\u201d\n"
                   "- form-data file fields: \u201cUpload\u201d\n"
                   "- bodies of the mode \u201cgraphql\u201d (those requests have no body): "
                   "\u201cGraph\u201d\n"
                   "The collection's variables became the environment \u201cLibrary\u201d: "
                   "choose it to use them."}));

  Loaded got = Load();
  ASSERT_EQ(got.collections.size(), 1u);
  const domain::Collection& col = got.collections[0];
  // The collection's own token. The requests Graph and Note are expected to inherit it, and
  // sending Note below shows it arriving as a Bearer header.
  EXPECT_EQ(col.Spec.Auth.Type, "token");
  EXPECT_EQ(col.Spec.Auth.TokenAuth->Token, "col-tok");
  auto envs = fs->LoadEnvironments();
  ASSERT_EQ(envs.items.size(), 1u);
  const domain::Environment& env = envs.items[0];
  // A disabled variable is kept, marked off, and the rows stay in order. The two enabled ones are
  // what {{baseUrl}} and {{limit}} resolve to when the requests are sent.
  EXPECT_EQ(Rows(env.Spec.Values), (Words{"baseUrl=http://" + local, "limit=5", "old=x (off)"}));

  struct Want {
    std::string name, url, auth, bodyType;
    Words body;
  };
  // Auth that could not be taken becomes none, not inherit. That covers the oauth2 request and the
  // one with its key in the query. With inherit, the collection's token would be sent in place of
  // the auth the export asked for.
  const std::vector<Want> wants = {
      {"List books", "{{baseUrl}}/echo/books?limit={{limit}}", "basic", "json", {}},
      {"Admin > Purge", "http://" + local + "/echo/purge?all=1", "none", "json", {}},
      {"Search",
       "http://" + local + "/echo/search",
       "apiKey",
       "urlencoded",
       {"q=dune", "x=y (off)"}},
      {"By query key", "{{baseUrl}}/echo/q", "none", "json", {}},
      {"Upload", "{{baseUrl}}/echo/upload", "none", "formData", {"title=Dune"}},
      {"Graph", "{{baseUrl}}/graphql", "inherit", "none", {}},
      {"Note", "{{baseUrl}}/echo/note", "inherit", "xml", {}},
  };
  for (const Want& w : wants) {
    ASSERT_EQ(got.requests.count(w.name), 1u) << w.name;
    const auto& spec = *got.requests[w.name].Spec.HTTP;
    EXPECT_EQ(spec.URL, w.url) << w.name;
    EXPECT_EQ(spec.Request->Auth.Type, w.auth) << w.name;
    EXPECT_EQ(spec.Request->Body.Type, w.bodyType) << w.name;
    // Joins both kinds of form rows into one list, so that one expected value serves either type.
    // URL-encoded rows come first and carry the off mark; form-data fields are added as plain key
    // and value.
    Words body = Rows(spec.Request->Body.URLEncoded);
    for (const auto& f : spec.Request->Body.FormData.Fields) body.push_back(f.Key + "=" + f.Value);
    EXPECT_EQ(body, w.body) << w.name;
  }
  EXPECT_EQ(Rows(got.requests["Search"].Spec.HTTP->Request->Headers), (Words{"X-Off=1 (off)"}));

  // Sent with the environment, each reaches the echo server as written.
  testonly::Sender send;
  // A reference into send, which also owns the cookie jar the service uses, so send has to stay in
  // scope for as long as requests go out.
  egress::rest::Service& sender = send.service;
  struct Sent {
    std::string name, target, authorization;
    std::string body;
  };
  // Shows what the stored values turn into on the wire. List books is stored with limit={{limit}}
  // and arrives as limit=5 from the environment. Search holds the rows q=dune and x=y, the second
  // one disabled, and its body arrives as q=dune alone.
  const std::vector<Sent> sends = {
      {"List books", "/echo/books?limit=5", "Basic YWRhOnB3", ""},
      {"Admin > Purge", "/echo/purge?all=1", "", ""},
      {"Search", "/echo/search", "", "q=dune"},
      {"Note", "/echo/note", "Bearer col-tok", "<note/>"},
  };
  for (const Sent& s : sends) {
    auto res = sender.SendObject(&got.requests[s.name], &env, &col);
    ASSERT_TRUE(res) << s.name << ": " << res.error().Message();
    const testsupport::Echo e = testsupport::ParseEcho(res->Body);
    EXPECT_EQ(e.target, s.target) << s.name;
    // An empty expectation means that the header is absent, not that it is present with an empty
    // value: the list of values has to be empty, not hold one empty string.
    EXPECT_EQ(e.Values("Authorization"), s.authorization.empty() ? Words{} : Words{s.authorization})
        << s.name;
    EXPECT_EQ(e.body, s.body) << s.name;
  }
  // Sent once more to look at headers that the table has no column for: the API key goes out under
  // its own header name, and the disabled X-Off header is left out.
  auto search = sender.SendObject(&got.requests["Search"], &env, &col);
  ASSERT_TRUE(search);
  const testsupport::Echo e = testsupport::ParseEcho(search->Body);
  EXPECT_EQ(e.Values("X-Key"), (Words{"k1"}));
  EXPECT_FALSE(e.Has("X-Off"));
}

TEST_F(ImportTest, PostmanReadFailures) {
  // The same fixture serves twice. It is refused as it stands, and below, with just the version in
  // its text changed, it imports, which shows that the refusal comes from the version and not from
  // the string URL.
  auto v20 = ImportPostmanCollection(Fixture("postman_v20_string_url.json"), *rec);
  ASSERT_FALSE(v20);
  EXPECT_EQ(v20.error().Message(),
            "it seems like you are using v2 of the collection. Please export it as v2.1 and try "
            "again");

  // The string form of a URL is the schema's own: a v2.1 file that uses it imports.
  std::string v21 = base::ReplaceAll(Fixture("postman_v20_string_url.json"), "v2.0.0", "v2.1.0");
  auto stringURL = ImportPostmanCollection(v21, *rec);
  ASSERT_TRUE(stringURL) << stringURL.error().Message();
  EXPECT_EQ(Load().requests["One"].Spec.HTTP->URL, "http://old/one");
  // The import above succeeded, so its traces are removed from both the recorder and the disk.
  // Without this the checks further down, that nothing was saved, would fail on the leftovers.
  rec->saved.clear();
  ASSERT_TRUE(fs->DeleteCollection(Load().collections.at(0)));

  struct Case {
    std::string text, contains;
  };
  // Each case puts one value of the wrong type at a different depth. The message names the path by
  // field names without list positions, so an item inside an item inside an item reads
  // collection.item.item.item.
  const std::vector<Case> cases = {
      {V21(R"("item": [{"request": {"url": 5}}])"),
       "cannot unmarshal number into field collection.item.request.url of type object"},
      {V21(R"("item": [{"name": 5}])"), "cannot unmarshal number into field collection.item.name"},
      {V21(R"("item": [{"request": {"header": [{"key": true}]}}])"),
       "cannot unmarshal bool into field collection.item.request.header.key"},
      {V21(R"("item": [], "auth": {"type": "apikey", "apikey": {}})"),
       "cannot unmarshal object into field collection.auth.apikey of type array"},
      {V21(R"("item": [{"item": [{"item": {}}]}])"),
       "cannot unmarshal object into field collection.item.item.item of type array"},
  };
  for (const Case& c : cases) {
    auto st = ImportPostmanCollection(c.text, *rec);
    ASSERT_FALSE(st) << c.text;
    EXPECT_NE(st.error().Message().find(c.contains), std::string::npos) << st.error().Message();
    EXPECT_EQ(st.error().Causes().size(), 1u) << "the reader's error stays inspectable";
    // These documents name the v2.1 format, so a wrong type inside them is reported as a fault of
    // the collection and not as the sign that tells a caller to try the next importer.
    EXPECT_FALSE(st.error().Is(kNotPostmanCollection)) << c.text;
  }
  // A broken export that names the format is still a collection's error.
  auto truncated = ImportPostmanCollection(V21(R"("item": [)").substr(0, 120), *rec);
  ASSERT_FALSE(truncated);
  EXPECT_TRUE(truncated.error().Message().starts_with("error parsing JSON: ["))
      << truncated.error().Message();
  EXPECT_FALSE(truncated.error().Is(kNotPostmanCollection));
  EXPECT_TRUE(rec->saved.empty());
  EXPECT_TRUE(Load().collections.empty());

  auto missing = ImportPostmanCollectionFromFile(kData + "/nowhere.json", *rec);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("error reading file: "));
  // The two file readers differ here: a failed read of a collection keeps the underlying error as
  // a cause, while for an environment, below, the message is all there is.
  EXPECT_EQ(missing.error().Causes().size(), 1u);
  auto missingEnv = ImportPostmanEnvironmentFromFile(kData + "/nowhere.json", *rec);
  ASSERT_FALSE(missingEnv);
  EXPECT_TRUE(missingEnv.error().Message().starts_with("error reading file: "));
  EXPECT_TRUE(missingEnv.error().Causes().empty());
}

// Any JSON object used to read cleanly and became an empty collection, so an OpenAPI document
// never reached its own import. What is no v2.1 collection is refused, saving nothing.
TEST_F(ImportTest, PostmanRefusesWhatIsNoV21Collection) {
  struct Case {
    std::string name, text, message;
    bool other_importer;  // refused as no collection at all: the caller tries the next importer
  };
  // The last two cases mark the boundary. Old Postman formats are refused too, but with advice to
  // export again, and without the kNotPostmanCollection mark, since no other importer could read
  // them better. Text that is not JSON at all, such as the YAML case, does carry the mark.
  const std::vector<Case> cases = {
      {"OpenAPI as JSON", R"({"openapi": "3.0.0", "info": {"title": "T"}, "paths": {}})",
       "not a Postman collection: info.schema names no v2.1 collection format", true},
      {"environment", Fixture("postman_environment.json"),
       "not a Postman collection: info.schema names no v2.1 collection format", true},
      {"globals", R"({"id": "g", "values": [], "_postman_variable_scope": "globals"})",
       "not a Postman collection: info.schema names no v2.1 collection format", true},
      {"run report", R"({"id": "r", "name": "Run", "results": [], "collection_id": "c"})",
       "not a Postman collection: info.schema names no v2.1 collection format", true},
      {"info without schema", R"({"info": {"name": "N"}, "item": []})",
       "not a Postman collection: info.schema names no v2.1 collection format", true},
      {"v2.1 without items",
       R"({"info": {"schema": "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"}})",
       "not a Postman collection: it has no item list", true},
      {"array", "[1, 2]", "not a Postman collection: the document is a JSON array", true},
      {"YAML", "openapi: 3.0.0\ninfo:\n  title: T\n", "error parsing JSON: [json.exception", true},
      {"v1 collection", R"({"id": "c", "name": "Old", "order": ["r"], "requests": [{"id": "r"}]})",
       "this is a v1 Postman collection. Please export it as v2.1 and try again", false},
      {"v2.0 collection",
       R"({"info": {"schema": "https://schema.getpostman.com/json/collection/v2.0.0/collection.json"}, "item": []})",
       "it seems like you are using v2 of the collection. Please export it as v2.1 and try again",
       false},
  };
  for (const Case& c : cases) {
    auto st = ImportPostmanCollection(c.text, *rec);
    ASSERT_FALSE(st) << c.name;
    // Compares the start alone, because the parser adds its own details after the opening bracket
    // in the YAML case.
    EXPECT_TRUE(st.error().Message().starts_with(c.message))
        << c.name << ": " << st.error().Message();
    EXPECT_EQ(st.error().Is(kNotPostmanCollection), c.other_importer) << c.name;
  }
  EXPECT_TRUE(rec->saved.empty());
  EXPECT_TRUE(Load().collections.empty());
}

// Reading items recurses once per folder; the old reader also built a path string per level and
// crashed at 12,000 levels. Deep documents are refused by the parser's depth check, at once.
TEST_F(ImportTest, PostmanDeepNestingIsRefusedWithoutRecursion) {
  // Each folder adds two levels of JSON, an object and its item array, on top of the two that hold
  // the outermost list. So 400 folders nest 802 levels deep, under the limit of 1000, while 12,000
  // folders make 24,002.
  auto nested = [](int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
      open += R"({"name": "f", "item": [)";
      close += "]}";
    }
    return V21(R"("item": [)" + open + close + "]");
  };
  // The larger size is about 25 MB of text, at 25 characters for each folder. It has to end in the
  // same message as the smaller one, not in an exhausted stack.
  for (int levels : {12'000, 1'000'000}) {
    auto st = ImportPostmanCollection(nested(levels), *rec);
    ASSERT_FALSE(st) << levels;
    EXPECT_EQ(st.error().Message(),
              "error parsing JSON: the document nests deeper than 1000 levels");
  }
  EXPECT_TRUE(rec->saved.empty());
  // Folders a few hundred deep still import; folders without requests make none.
  auto deep = ImportPostmanCollection(nested(400), *rec);
  ASSERT_TRUE(deep) << deep.error().Message();
  EXPECT_EQ(rec->saved, (Words{"collection C"}));
}

TEST_F(ImportTest, PostmanEdges) {
  // Nothing is rolled back: the collection and the first request stay.
  rec->failAtRequest = 1;
  // The fixture's first request, List users, takes the counter from 1 to 0, and the second, Create
  // user, meets the 0 and fails. The collection was saved before either of them.
  auto st = ImportPostmanCollectionFromFile(kData + "/postman_collection.json", *rec);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "error saving request: disk full");
  EXPECT_EQ(Load().requests.count("List users"), 1u);

  // An API key without its value is still the collection's, for the user to fill in.
  rec->failAtRequest = -1;
  auto only = ImportPostmanCollection(V21(R"("item": [{"name": "only"}],
          "auth": {"type": "apikey", "apikey": [{"key": "key", "value": "X-K"}]})"),
                                      *rec);
  ASSERT_TRUE(only) << only.error().Message();
  EXPECT_EQ(Load().requests["only"].Spec.HTTP->Request->Auth.Type, "inherit");
  // The directory now holds two collections, the partly imported one from above and this one, so
  // the right one is picked by its name. The loop binds to a member of the returned object, which
  // keeps the whole object alive until the loop ends.
  for (const auto& c : Load().collections) {
    if (c.MetaData.Name == "C") {
      EXPECT_EQ(c.Spec.Auth.APIKeyAuth, (domain::APIKeyAuth{"X-K", ""}));
    }
  }
}

// Values the export marks secret were written in clear into the environment's file. They are
// sealed as every secret is, and without a usable key nothing is written at all.
TEST_F(ImportTest, PostmanEnvironment) {
  const std::string root = dir.path();
  // Lists the files under the test directory that contain the secret's text. The whole tree is
  // searched and not just the environment's file, so a copy left anywhere else in it is found as
  // well.
  auto clear = [&] {
    std::vector<std::string> holding;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      if (base::ReadFile(e.path().string()).value_or("").find("t0k") != std::string::npos) {
        holding.push_back(e.path().string());
      }
    }
    return holding;
  };
  // No key is set up yet, so the save is refused. The disk is checked instead of the recorder,
  // which notes an environment before the real repository gets to refuse it.
  auto refused = ImportPostmanEnvironmentFromFile(kData + "/postman_environment.json", *rec);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            "error saving environment: cannot save secret \"token\": no secret key configured");
  EXPECT_TRUE(fs->LoadEnvironments().items.empty());
  EXPECT_EQ(clear(), Words{});

  // Uses a keychain held in memory, so the test does not depend on the keychain of the machine it
  // runs on, and places the manager's file inside the test directory.
  auto manager = secret::Manager::New(secret::NewOSStore(keychain::NewMemory()),
                                      dir.path() + "/secret-key.yaml");
  // The key has to be imported before the next line, which moves the manager into the repository
  // and leaves this pointer empty.
  ASSERT_TRUE(manager->Import("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", secret::kModeOS));
  fs->SetSecrets(std::shared_ptr<secret::Manager>(std::move(manager)));
  ASSERT_TRUE(ImportPostmanEnvironmentFromFile(kData + "/postman_environment.json", *rec));
  auto loaded = fs->LoadEnvironments();
  ASSERT_EQ(loaded.items.size(), 1u);
  const domain::Environment& env = loaded.items[0];
  EXPECT_EQ(env.MetaData.Name, "Staging");
  EXPECT_NE(env.MetaData.ID, "5d1f0f8e-0000-0000-0000-000000000000");
  // Loading gives the secret back in readable form, and it keeps its disabled state. Together with
  // the search of the files below, this shows that the value is sealed on disk and opened again on
  // reading.
  EXPECT_EQ(Rows(env.Spec.Values),
            (Words{"base=https://staging", "token=t0k (off)", "trace={{randomUUID4}} (off)"}));
  std::vector<bool> secret;
  for (const auto& kv : env.Spec.Values) secret.push_back(kv.Secret);
  // Only the middle row, the token, carries the secret mark, so plain values are not sealed along
  // with it.
  EXPECT_EQ(secret, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(clear(), Words{}) << "a secret was written in clear";

  // Type errors in an environment follow the same pattern as those in a collection, with a path
  // that starts at environment. A string is refused even where its word would suggest a boolean.
  auto bad = ImportPostmanEnvironment("{\"values\": [{\"enabled\": \"yes\"}]}", *rec);
  ASSERT_FALSE(bad);
  EXPECT_EQ(
      bad.error().Message(),
      "error parsing JSON: json: cannot unmarshal string into field environment.values.enabled "
      "of type bool");
}

}  // namespace
}  // namespace tavlen::importer
