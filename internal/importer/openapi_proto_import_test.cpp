/*
 * Imports OpenAPI and proto documents into a repository on disk, then reads the saved collection
 * back and compares its requests with expected text. The fixture gives a test a temporary folder,
 * a repository in it and a sender. The importer writes through the repository, and the helper that
 * loads requests reads whatever the fixture's repository currently points to, so a test needing a
 * fresh workspace swaps that pointer first. Two OpenAPI tests go further and send the imported
 * requests to a running HTTP fixture server, checking what it echoes. The proto tests add a
 * private temporary directory that must be empty when the test body ends.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/file.hpp"
#include "base/strings.hpp"
#include "internal/importer/importer.hpp"
#include "internal/importer/test_sender.hpp"
#include "internal/repository/filesystem.hpp"
#include "tests/support/echo.hpp"
#include "tests/support/echo_meaning.hpp"
#include "tests/support/test_servers.hpp"

namespace tavlen::importer {
namespace {

using Words = std::vector<std::string>;
// TAVLEN_SOURCE_DIR has to be defined by the build. Building paths from it keeps the test data
// reachable whatever directory the tests are started in.
const std::string kData = std::string(TAVLEN_SOURCE_DIR) + "/internal/importer/testdata";

// Turns rows into text so that one comparison covers key, value, enabled state and order together.
// A disabled row with key "tag" and no value becomes "tag= (off)", while an enabled "limit" of 10
// becomes "limit=10".
std::vector<std::string> Rows(const std::vector<domain::KeyValue>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.Key + "=" + r.Value + (r.Enable ? "" : " (off)"));
  return out;
}

// Members are initialised in declaration order before SetUp runs, so the folder exists when the
// repository is opened on it. They are destroyed in reverse, so repo goes before dir; keep that
// order when adding members.
class WorkspaceTest : public ::testing::Test {
 protected:
  // A failed assertion here makes GoogleTest skip the test body, so tests can use repo without
  // checking it for null.
  void SetUp() override {
    auto made = repository::NewFilesystemV2(dir.path(), "ws");
    ASSERT_TRUE(made) << made.error().Message();
    repo = std::move(*made);
  }
  // The requests of the one collection on disk, by name.
  std::map<std::string, domain::Request> Requests(std::string* collection = nullptr) {
    // Loads from the repository instead of using anything the importer returned, so the checks
    // cover what was really saved.
    auto cols = repo->LoadCollections();
    EXPECT_FALSE(cols.error);
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns a map. The check for an empty list below therefore has to guard the access to
    // the first item.
    EXPECT_EQ(cols.items.size(), 1u);
    std::map<std::string, domain::Request> out;
    if (cols.items.empty()) return out;
    if (collection) *collection = cols.items[0].MetaData.Name;
    // The map sorts requests by name, and the expected name lists rely on that. Two requests with
    // the same name would collapse into one entry, the later one winning, which a check on the
    // map's size then reveals.
    for (const auto& r : cols.items[0].Spec.Requests) out[r.MetaData.Name] = r;
    return out;
  }

  // Kept for the whole test, since the repository works on this path.
  base::TempDir dir = base::TempDir::Make("importer").value();
  std::unique_ptr<repository::FilesystemV2> repo;
  testonly::Sender send;
  // A shorthand for the service inside send, so it must stay declared after it.
  egress::rest::Service& sender = send.service;
};

// Walks one document through the body kinds and parameter places. The list of names is compared
// first, so a renamed or dropped request appears as a difference in that list before the lookups
// by name below.
TEST_F(WorkspaceTest, OpenAPIOperationsBecomeRequests) {
  ASSERT_TRUE(ImportOpenAPISpec(base::ReadFile(kData + "/openapi.yaml").value(), *repo));
  std::string name;
  auto got = Requests(&name);
  EXPECT_EQ(name, "Pets");
  std::vector<std::string> names;
  // The method is put in front of the name. A request whose own name starts with its method
  // therefore reads doubled, as in "GET GET {id}".
  for (const auto& [n, r] : got) names.push_back(r.Spec.HTTP->Method + " " + n);
  // Byte order puts upper case before lower case, so "PUT {id}" comes before "listPets", and
  // "listPets" before "lists" because 'P' sorts below 's'.
  EXPECT_EQ(names,
            (Words{"POST Create a pet", "DELETE DELETE {id}", "GET GET {id}", "PATCH PATCH {id}",
                   "PUT PUT {id}", "GET listPets", "POST lists", "POST plantTree", "PUT xmlTree"}));

  const auto& list = *got["listPets"].Spec.HTTP;
  // The URL carries the enabled query row only: "limit=10" is in it, while the disabled "tag"
  // appears just in the rows checked next.
  EXPECT_EQ(list.URL, "http://api.test/pets?limit=10");
  EXPECT_EQ(Rows(list.Request->QueryParams), (Words{"limit=10", "tag= (off)"}));
  EXPECT_EQ(Rows(list.Request->Headers), (Words{"X-Trace=1e+06"}));
  EXPECT_EQ(list.Request->Body.Type, "none");

  const auto& create = *got["Create a pet"].Spec.HTTP->Request;
  EXPECT_EQ(create.Body.Type, "json");
  // Expects two-space indentation, members sorted by name, and the characters <, > and & written
  // as JSON escapes. The double backslash in the literal stands for one backslash in the body, so
  // "note" decodes to "<b>&</b>".
  EXPECT_EQ(create.Body.Data,
            "{\n  \"age\": 0,\n  \"name\": \"\",\n  \"note\": "
            "\"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\"\n}");
  EXPECT_EQ(Rows(create.Headers), (Words{"Content-Type=application/json"}));

  const auto& byId = *got["GET {id}"].Spec.HTTP;
  EXPECT_EQ(byId.URL, "http://api.test/pets/{id}");
  EXPECT_EQ(Rows(byId.Request->PathParams), (Words{"id=abc"}));

  const auto& put = got["PUT {id}"].Spec.HTTP->Request->Body;
  EXPECT_EQ(put.Type, "text");
  EXPECT_EQ(put.Data, "0");
  const auto& del = got["DELETE {id}"].Spec.HTTP->Request->Body;
  EXPECT_EQ(del.Type, "xml");
  EXPECT_EQ(del.Data, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root></root>");
  const auto& patch = got["PATCH {id}"].Spec.HTTP->Request->Body;
  EXPECT_EQ(patch.Type, "formData");
  // Must be an ASSERT, because the lines below index the first field.
  ASSERT_EQ(patch.FormData.Fields.size(), 1u);
  EXPECT_EQ(patch.FormData.Fields[0].Key, "file");
  EXPECT_EQ(patch.FormData.Fields[0].Type, "text");
  EXPECT_FALSE(patch.FormData.Fields[0].Enable) << "neither required nor given an example";
  EXPECT_EQ(patch.Data, "");

  // A schema that contains itself ends: the cut-off value is null in JSON, nothing in XML.
  EXPECT_EQ(got["plantTree"].Spec.HTTP->Request->Body.Data,
            "{\n  \"children\": [\n    null\n  ],\n  \"label\": \"\",\n  \"parent\": null\n}");
  EXPECT_EQ(got["xmlTree"].Spec.HTTP->Request->Body.Data,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <label></label>\n"
            "  <children></children>\n  <parent></parent>\n</root>");
  // Parsed instead of compared as text: what matters is that an array schema gives a list with one
  // example item.
  auto lists = nlohmann::json::parse(got["lists"].Spec.HTTP->Request->Body.Data);
  ASSERT_TRUE(lists.is_array());
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0]["age"], 0);
}

// Imports the YAML and the JSON form into separate repositories and compares the resulting maps
// whole, so a difference in any compared field fails the test, not just one in a field picked out
// here.
TEST_F(WorkspaceTest, OpenAPIAsJSONImportsAlike) {
  // Blanks the IDs, which may differ between two imports of the same content. The map is taken by
  // value, so the caller's copy keeps its IDs. A new kind of row that carries an ID needs clearing
  // here too, or the comparison will fail on it.
  auto strip = [](std::map<std::string, domain::Request> m) {
    for (auto& [n, r] : m) {
      r.MetaData.ID.clear();
      r.CollectionID.clear();
      auto& req = *r.Spec.HTTP->Request;
      // The braced list works because the four members share one type, which lets a single loop
      // clear them. Form fields are of a different type and get their own loop.
      for (auto* rows : {&req.Headers, &req.QueryParams, &req.PathParams, &req.Body.URLEncoded}) {
        for (auto& row : *rows) row.ID.clear();
      }
      for (auto& field : req.Body.FormData.Fields) field.ID.clear();
    }
    return m;
  };
  ASSERT_TRUE(ImportOpenAPISpec(base::ReadFile(kData + "/openapi.yaml").value(), *repo));
  // Taken before repo is replaced below, since Requests() reads from whatever repo holds at that
  // moment.
  auto fromYAML = strip(Requests());
  // A second workspace is used because Requests() expects exactly one collection.
  auto other = base::TempDir::Make("importer-json").value();
  auto second = repository::NewFilesystemV2(other.path(), "ws").value();
  ASSERT_TRUE(ImportOpenAPISpec(base::ReadFile(kData + "/openapi.json").value(), *second));
  repo = std::move(second);
  EXPECT_EQ(strip(Requests()), fromYAML);
}

// Covers the fallbacks for a sparse document: no info, no server, no operation names and a path
// without a leading slash.
TEST_F(WorkspaceTest, OpenAPISmallDocuments) {
  ASSERT_TRUE(ImportOpenAPISpec(R"(
openapi: "3.1.0"
paths:
  /a:
    get: {}
    head: {}
  b:
    post:
      requestBody:
        content:
          application/vnd.x:
            schema:
              type: string
              example: {"z": 1, "a": [true]}
)",
                                *repo));
  std::string name;
  auto got = Requests(&name);
  // The document has no title, so the collection gets this fixed name.
  EXPECT_EQ(name, "OpenAPI Import");
  // The paths declare get, head and post, yet two requests are expected: head gives none.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got["GET a"].Spec.HTTP->URL, "/a");
  // The path "b" has no slash to take a last segment from, so the request is numbered instead. The
  // number is 2 although post is the third operation in the document, so the skipped head does not
  // count.
  const auto& body = got["Request 2"].Spec.HTTP->Request->Body;
  EXPECT_EQ(got["Request 2"].Spec.HTTP->URL, "b");
  // The media type "application/vnd.x" does not mention JSON but still gives a JSON body. The
  // example is used as it stands, an object, although the schema says string, and its members come
  // out sorted: "a" before "z".
  EXPECT_EQ(body.Type, "json");
  EXPECT_EQ(body.Data, "{\n  \"a\": [\n    true\n  ],\n  \"z\": 1\n}");
}

// Every file under the folder, its size summed.
size_t FolderBytes(const std::string& dir) {
  size_t total = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) total += e.file_size();
  }
  return total;
}

// Ten levels of schemas with ten properties referring to the next: 10^8 values unbounded (it took
// 42 s and 4 GB and wrote 741 MB). The example stops at its budget.
TEST_F(WorkspaceTest, OpenAPISchemasThatFanOutStopAtTheBudget) {
  // The request body refers to L0, and the loop below defines L0 to L9, with the ten properties of
  // one level referring to the next.
  std::string doc =
      "openapi: 3.0.0\ninfo: {title: Fan}\npaths:\n  /x:\n    post:\n"
      "      requestBody:\n        content:\n          application/json:\n"
      "            schema: {$ref: '#/components/schemas/L0'}\n"
      "components:\n  schemas:\n";
  for (int level = 0; level < 10; ++level) {
    doc += "    L" + std::to_string(level) + ":\n      type: object\n      properties:\n";
    for (int p = 0; p < 10; ++p) {
      doc += "        p" + std::to_string(p) + ": ";
      // Level 9 ends the chain with plain strings. A reference from there would name L10, which is
      // not defined, and the import would fail on the reference before the budget came into play.
      doc += level == 9 ? "{type: string}\n"
                        : "{$ref: '#/components/schemas/L" + std::to_string(level + 1) + "'}\n";
    }
  }
  auto done = ImportOpenAPISpec(doc, *repo);
  // Running out of budget is not an error: the import succeeds and reports the cut in its notes.
  ASSERT_TRUE(done) << done.error().Message();
  EXPECT_EQ(done->Notes, (Words{ExampleBudgetNote()}));
  // The limit is 8 MiB, measured over the whole workspace folder so that any file the import
  // writes counts.
  EXPECT_LT(FolderBytes(dir.path()), size_t{8} << 20);
  auto got = Requests();
  ASSERT_EQ(got.size(), 1u);
  // Depth first: the budget is spent inside the first member, and nothing follows it.
  auto body = nlohmann::json::parse(got.begin()->second.Spec.HTTP->Request->Body.Data);
  // L0 has ten properties, but only p0 is left: the walk goes down through p0 and the budget is
  // gone before p1 is reached.
  EXPECT_EQ(body.size(), 1u);
  EXPECT_TRUE(body.contains("p0"));
}

// Shared component schemas used by several operations and several times in one: every example
// is complete.
TEST_F(WorkspaceTest, OpenAPISharedSchemasGiveCompleteExamples) {
  // Guards the line between recursion and reuse. Customer refers to Address twice, and Pet is used
  // both alone and inside Order. None of these is a cycle, so a check that ended a schema merely
  // because it had been seen before would leave gaps here.
  auto done = ImportOpenAPISpec(R"(
openapi: 3.0.3
info: {title: Store}
paths:
  /pets:
    post:
      operationId: addPet
      requestBody:
        content:
          application/json:
            schema: {$ref: '#/components/schemas/Pet'}
  /orders:
    post:
      operationId: placeOrder
      requestBody:
        content:
          application/json:
            schema: {$ref: '#/components/schemas/Order'}
components:
  schemas:
    Category:
      type: object
      properties: {id: {type: integer}, name: {type: string}}
    Tag:
      type: object
      properties: {id: {type: integer}, name: {type: string}}
    Address:
      type: object
      properties: {street: {type: string}, city: {type: string}, zip: {type: string}}
    Pet:
      type: object
      properties:
        id: {type: integer}
        name: {type: string, example: doggie}
        category: {$ref: '#/components/schemas/Category'}
        photoUrls: {type: array, items: {type: string}}
        tags: {type: array, items: {$ref: '#/components/schemas/Tag'}}
        status: {type: string}
    Customer:
      type: object
      properties:
        id: {type: integer}
        billing: {$ref: '#/components/schemas/Address'}
        shipping: {$ref: '#/components/schemas/Address'}
    Order:
      type: object
      properties:
        id: {type: integer}
        customer: {$ref: '#/components/schemas/Customer'}
        pets: {type: array, items: {$ref: '#/components/schemas/Pet'}}
        complete: {type: boolean}
)",
                                *repo);
  ASSERT_TRUE(done) << done.error().Message();
  EXPECT_TRUE(done->Notes.empty()) << "nothing was cut";
  auto got = Requests();
  // Shows the value for each type without an example: 0 for an integer, an empty string for a
  // string, and one item for an array. The name has an example, "doggie", which takes the place of
  // the empty string.
  const nlohmann::json pet = nlohmann::json::parse(R"({
    "category": {"id": 0, "name": ""}, "id": 0, "name": "doggie", "photoUrls": [""],
    "status": "", "tags": [{"id": 0, "name": ""}]})");
  // Comparing parsed values leaves indentation and member order out of the check.
  EXPECT_EQ(nlohmann::json::parse(got["addPet"].Spec.HTTP->Request->Body.Data), pet);
  const nlohmann::json address = nlohmann::json::parse(R"({"city": "", "street": "", "zip": ""})");
  // nlohmann reads a list of pairs that start with a string as an object. The pets value is
  // spelled out as an array so that it stays a list holding one pet.
  const nlohmann::json order = {
      {"complete", false},
      {"customer", {{"billing", address}, {"id", 0}, {"shipping", address}}},
      {"id", 0},
      {"pets", nlohmann::json::array({pet})}};
  EXPECT_EQ(nlohmann::json::parse(got["placeOrder"].Spec.HTTP->Request->Body.Data), order);
}

// Each document is paired with a piece of the error it must give. An empty piece means the
// document must import, which keeps the reference check from refusing too much.
TEST_F(WorkspaceTest, MalformedOpenAPIIsNamed) {
  struct Case {
    std::string doc, contains;
  };
  // Unquoted 3.0 is a number in YAML and appears bare in its message, while 2.0.0 is a string and
  // appears in quotes. The two components that refer to each other are used by no path, so
  // references are checked throughout the document. In the last case "~1" is the JSON Pointer
  // escape for a slash, so the reference finds the key "x/y".
  const std::vector<Case> cases = {
      {"openapi: [unclosed", "failed to parse OpenAPI spec: yaml: "},
      {"swagger: '2.0'\npaths: {}", "has no \"openapi\" version"},
      {"openapi: 2.0.0\npaths: {}", "unsupported OpenAPI version \"2.0.0\""},
      {"openapi: 3.0\npaths: {}", "unsupported OpenAPI version 3.0"},
      {"- 1\n- 2", "the document is not an object"},
      {"openapi: 3.0.0\npaths: []", "\"paths\" must be an object"},
      {"openapi: 3.0.0\ninfo: text", "\"info\" must be an object"},
      {"openapi: 3.0.0\npaths:\n  /x:\n    get:\n      parameters:\n        - $ref: "
       "'other.yaml#/p'",
       "reference \"other.yaml#/p\" is outside the document"},
      {"openapi: 3.0.0\npaths:\n  /x:\n    get:\n      parameters:\n        - $ref: "
       "'#/components/p'",
       "reference \"#/components/p\" points to nothing"},
      {"openapi: 3.0.0\ncomponents:\n  a:\n    $ref: '#/components/b'\n  b:\n    $ref: "
       "'#/components/a'",
       "never reaches a definition"},
      {"openapi: 3.0.0\nx: {$ref: '#/x~1y'}\n'x/y': 1", ""},
  };
  for (const Case& c : cases) {
    auto st = ImportOpenAPISpec(c.doc, *repo);
    if (c.contains.empty()) {
      EXPECT_TRUE(st) << c.doc << ": " << st.error().Message();
      continue;
    }
    // Stops here if the import succeeded, because the next lines read the error.
    ASSERT_FALSE(st) << c.doc;
    EXPECT_TRUE(st.error().Message().starts_with("failed to parse OpenAPI spec: "))
        << st.error().Message();
    EXPECT_NE(st.error().Message().find(c.contains), std::string::npos) << st.error().Message();
  }
  // A content type is matched without regard to letter case, and parameters such as the charset do
  // not affect the result.
  EXPECT_EQ(determineBodyType("text/xml; charset=utf-8"), "xml");
  EXPECT_EQ(determineBodyType("application/x-www-form-urlencoded"), "urlencoded");
  EXPECT_EQ(determineBodyType("APPLICATION/JSON"), "json");
  EXPECT_EQ(getDefaultBodyForType("urlencoded"), "");
  EXPECT_EQ(getDefaultBodyForType("json"), "{}");
}

// Server variables take their defaults (a first server with variables used to refuse the whole
// import); a variable the server does not give a default is named and nothing is saved.
TEST_F(WorkspaceTest, OpenAPIServerVariablesTakeTheirDefaults) {
  // The server is a YAML flow mapping placed directly after a list dash, so it has to stay on one
  // line. The url is the full request URL expected after substitution and joining.
  struct Case {
    std::string server, path, url;
  };
  // In the first case region becomes "eu" and basePath "v2", and the path "/x" is appended. In the
  // second the port default is a number, 8080, and must arrive as text, while the slash ending the
  // server URL is not doubled.
  const std::vector<Case> cases = {
      {"{url: 'https://{region}.api.example.com/{basePath}', variables: {region: {default: eu, "
       "enum: [eu, us]}, basePath: {default: v2}}}",
       "/x", "https://eu.api.example.com/v2/x"},
      {"{url: '{scheme}://h:{port}/', variables: {scheme: {default: http}, port: {default: 8080}}}",
       "/x", "http://h:8080/x"},
      // A default is not read again; an environment placeholder stays for the send.
      {"{url: '{{base}}/{v}', variables: {v: {default: '{w}'}, w: {default: no}}}", "/x",
       "{{base}}/{w}/x"},
  };
  // A fresh workspace for each case, because Requests() accepts one collection only.
  for (const Case& c : cases) {
    auto other = base::TempDir::Make("importer-vars").value();
    repo = repository::NewFilesystemV2(other.path(), "ws").value();
    auto done = ImportOpenAPISpec(
        "openapi: 3.0.0\nservers:\n  - " + c.server + "\npaths:\n  " + c.path + ":\n    get: {}\n",
        *repo);
    ASSERT_TRUE(done) << c.server << ": " << done.error().Message();
    auto got = Requests();
    ASSERT_EQ(got.size(), 1u) << c.server;
    EXPECT_EQ(got.begin()->second.Spec.HTTP->URL, c.url) << c.server;
  }

  struct Refused {
    std::string server, variable;
  };
  // Three ways to lack a default: no variables at all, a variable with only an enum, and a brace
  // that is never closed. In the last the reported name runs to the end of the URL, "{v", and the
  // default given for v does not help.
  const std::vector<Refused> refused = {
      {"{url: 'https://{region}.example.com'}", "{region}"},
      {"{url: 'https://h/{v}', variables: {v: {enum: [a]}}}", "{v}"},
      {"{url: 'https://h/{v', variables: {v: {default: a}}}", "{v"},
  };
  // The refused imports share one workspace, so the single check after the loop shows that none of
  // them saved a collection.
  auto empty = base::TempDir::Make("importer-refused").value();
  repo = repository::NewFilesystemV2(empty.path(), "ws").value();
  for (const Refused& c : refused) {
    auto done = ImportOpenAPISpec(
        "openapi: 3.0.0\nservers:\n  - " + c.server + "\npaths:\n  /x:\n    get: {}\n", *repo);
    ASSERT_FALSE(done) << c.server;
    EXPECT_NE(done.error().Message().find("holds the server variable " + c.variable +
                                          ", which has no default"),
              std::string::npos)
        << done.error().Message();
  }
  EXPECT_TRUE(repo->LoadCollections().items.empty());
}

// The base URL and each path are joined with exactly one slash ("//" used to stand before every
// path of a server URL ending in "/").
TEST_F(WorkspaceTest, OpenAPIBaseAndPathJoinWithOneSlash) {
  struct Case {
    std::string server, path, url;
  };
  const std::vector<Case> cases = {
      {"https://api.example.com/", "/v1/charges", "https://api.example.com/v1/charges"},
      {"https://api.example.com", "/v1/charges", "https://api.example.com/v1/charges"},
      {"https://h/base//", "/a", "https://h/base/a"},
      {"https://h/base", "a", "https://h/base/a"},
      {"https://h/", "/", "https://h/"},
      {"", "/a", "/a"},
  };
  for (const Case& c : cases) {
    auto other = base::TempDir::Make("importer-join").value();
    repo = repository::NewFilesystemV2(other.path(), "ws").value();
    std::string doc = "openapi: 3.0.0\n";
    // An empty server means the document has no servers entry at all, not one with an empty URL.
    if (!c.server.empty()) doc += "servers:\n  - url: '" + c.server + "'\n";
    // The fixed operationId gives the request the name "op" whatever the path is, so the lookup
    // below works for each case.
    doc += "paths:\n  '" + c.path + "':\n    get: {operationId: op}\n";
    ASSERT_TRUE(ImportOpenAPISpec(doc, *repo)) << c.server << " " << c.path;
    EXPECT_EQ(Requests()["op"].Spec.HTTP->URL, c.url) << c.server << " " << c.path;
  }
}

// One budget for the examples of the whole import: 400 operations over one large schema used to
// write 80 MB; past the budget nothing is written, not a null per property, and the cut is said
// once. A schema of 100,000 properties is read and cut the same way.
TEST_F(WorkspaceTest, OpenAPIExamplesShareOneBudgetPerImport) {
  // 400 operations over 1,000 properties ask for 400,000 integers, well past the shared budget, so
  // some operations must end up with little or nothing. The XML variant of the same schema is
  // offered next to the JSON one, but the bodies below must still parse as JSON.
  std::string doc = "openapi: 3.0.0\ninfo: {title: Big}\npaths:\n";
  for (int op = 0; op < 400; ++op) {
    doc += "  /r" + std::to_string(op) + ":\n    post:\n      operationId: op" +
           std::to_string(op) +
           "\n      requestBody:\n        content:\n          application/json:\n"
           "            schema: {$ref: '#/components/schemas/Wide'}\n"
           "          application/xml:\n            schema: {$ref: '#/components/schemas/Wide'}\n";
  }
  doc += "components:\n  schemas:\n    Wide:\n      type: object\n      properties:\n";
  for (int p = 0; p < 1000; ++p) {
    doc += "        property_" + std::to_string(p) + ": {type: integer}\n";
  }
  auto done = ImportOpenAPISpec(doc, *repo);
  ASSERT_TRUE(done) << done.error().Message();
  EXPECT_EQ(done->Notes, (Words{ExampleBudgetNote()}));
  EXPECT_LT(FolderBytes(dir.path()), size_t{16} << 20);
  auto got = Requests();
  ASSERT_EQ(got.size(), 400u);
  size_t members = 0;
  for (const auto& [name, r] : got) {
    const std::string& text = r.Spec.HTTP->Request->Body.Data;
    // Neither the property names nor the integer values contain "null", so finding it would mean a
    // cut property had been written out.
    EXPECT_EQ(text.find("null"), std::string::npos) << name;
    // With exceptions turned off, text that does not parse gives a discarded value. That is not an
    // object, so the next line fails and names the request.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << name << ": " << text.substr(0, 80);
    members += parsed.size();
  }
  // The lower bound shows that the budget is really spent on examples; the upper bound shows that
  // it is counted once over the 400 requests.
  EXPECT_GT(members, size_t{50'000});
  EXPECT_LE(members, kImportExampleValues);
  // The last operation comes after the budget has run out, and its body is an empty object, still
  // valid JSON.
  EXPECT_EQ(nlohmann::json::parse(got["op399"].Spec.HTTP->Request->Body.Data),
            nlohmann::json::object());

  std::string wide =
      "{\"openapi\": \"3.0.0\", \"paths\": {\"/w\": {\"post\": {\"operationId\": "
      "\"w\", \"requestBody\": {\"content\": {\"application/json\": {\"schema\": "
      "{\"type\": \"object\", \"properties\": {";
  // Puts a comma before each property except the first.
  for (int p = 0; p < 100'000; ++p) {
    wide += (p ? ", \"p" : "\"p") + std::to_string(p) + "\": {\"type\": \"string\"}";
  }
  // Closes the nine objects still open, from the properties out to the document itself.
  wide += "}}}}}}}}}";
  auto other = base::TempDir::Make("importer-wide").value();
  repo = repository::NewFilesystemV2(other.path(), "ws").value();
  auto wideDone = ImportOpenAPISpec(wide, *repo);
  ASSERT_TRUE(wideDone) << wideDone.error().Message();
  EXPECT_EQ(wideDone->Notes, (Words{ExampleBudgetNote()}));
  const std::string body = Requests()["w"].Spec.HTTP->Request->Body.Data;
  EXPECT_EQ(body.find("null"), std::string::npos);
  // The enclosing object takes one value of the budget and the properties take the rest. This
  // needs more properties than the budget allows, so raise the 100,000 above if
  // kImportExampleValues grows past it.
  EXPECT_EQ(nlohmann::json::parse(body).size(), kImportExampleValues - 1);
}

// URL-encoded and multipart bodies used to get the example as JSON text and no rows, so the
// sender sent an empty form. Now each property is a row with its example, and the sender sends
// the rows the document gave values or marked required.
TEST_F(WorkspaceTest, OpenAPIFormBodiesBecomeRowsTheSenderSends) {
  auto port = testsupport::ServerPort("http_server", "http");
  ASSERT_TRUE(port) << "the http_server fixture is not running: run the tests with ctest";
  // The raw string is split to insert the server's address, which ends in a slash just as the path
  // starts with one. Inside the raw string \r\n is left for YAML, whose double quotes turn it into
  // a real line break.
  const std::string doc = R"(
openapi: 3.0.0
servers:
  - url: ')" + testsupport::ServerURL("http", *port, "/") +
                          R"('
paths:
  /echo:
    post:
      operationId: charge
      requestBody:
        content:
          application/x-www-form-urlencoded:
            schema:
              type: object
              required: [currency, capture]
              properties:
                amount: {type: integer, example: 2000}
                currency: {type: string}
                description: {type: string, example: "Tea & cake\r\n"}
                capture: {type: boolean}
                metadata: {type: object, example: {order: 7}}
                statement: {type: string}
    put:
      operationId: upload
      requestBody:
        content:
          multipart/form-data:
            schema:
              $ref: '#/components/schemas/Upload'
components:
  schemas:
    Upload:
      type: object
      properties:
        title: {type: string, example: Report}
        file: {type: string, format: binary}
        pages: {type: integer, example: 3}
)";
  auto done = ImportOpenAPISpec(doc, *repo);
  ASSERT_TRUE(done) << done.error().Message();
  EXPECT_TRUE(done->Notes.empty());
  auto got = Requests();

  const domain::HTTPRequest& charge = *got["charge"].Spec.HTTP->Request;
  EXPECT_EQ(charge.Body.Type, "urlencoded");
  // The rows hold the content of a form, so the text body stays empty.
  EXPECT_EQ(charge.Body.Data, "");
  // Rows follow the order of the document. A row is on if it has an example or is required:
  // currency is empty but on, capture falls back to "false", and statement has neither and is off.
  // The object example of metadata becomes compact JSON text.
  EXPECT_EQ(Rows(charge.Body.URLEncoded),
            (Words{"amount=2000", "currency=", "description=Tea & cake\r\n", "capture=false",
                   "metadata={\"order\":7}", "statement= (off)"}));
  const domain::HTTPRequest& upload = *got["upload"].Spec.HTTP->Request;
  EXPECT_EQ(upload.Body.Type, "formData");
  std::vector<std::string> fields;
  for (const auto& f : upload.Body.FormData.Fields) {
    fields.push_back(f.Type + " " + f.Key + "=" + f.Value + (f.Enable ? "" : " (off)"));
  }
  // The binary file property has no example and is not required, so its row exists but is off, and
  // it is missing from the parts checked below.
  EXPECT_EQ(fields, (Words{"text title=Report", "file file= (off)", "text pages=3"}));

  // Hides the fixture member of the same name inside this test; the service is still reached
  // through sender. After a failed send it returns an empty echo, so the comparisons that follow
  // fail instead of reading a missing result.
  auto send = [&](const std::string& name) {
    auto res = sender.SendObject(&got[name], nullptr, nullptr);
    EXPECT_TRUE(res) << name << ": " << (res ? "" : res.error().Message());
    return res ? testsupport::ParseEcho(res->Body) : testsupport::Echo{};
  };
  const testsupport::Meaning form = testsupport::MeaningOf(send("charge"), {}, true);
  EXPECT_EQ(form.media_type, "application/x-www-form-urlencoded");
  std::vector<std::pair<std::string, std::string>> pairs = form.form;
  // Sorted so that the check does not depend on the order in which the pairs were sent. The
  // disabled statement row must not be among them.
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(pairs, (testsupport::Pairs{{"amount", "2000"},
                                       {"capture", "false"},
                                       {"currency", ""},
                                       {"description", "Tea & cake\r\n"},
                                       {"metadata", "{\"order\":7}"}}));
  const testsupport::Meaning parts = testsupport::MeaningOf(send("upload"), {}, true);
  EXPECT_EQ(parts.media_type, "multipart/form-data");
  EXPECT_EQ(parts.parts,
            (std::vector<testsupport::Part>{{"title", "", "Report"}, {"pages", "", "3"}}));
}

// A path item's own parameters were not read: the path kept "{bookId}" with no row to fill it and
// the send went to "/books/%7BbookId%7D"; security schemes were dropped without a word. They are
// read like an operation's own (the operation's win), and the schemes the program has are taken.
TEST_F(WorkspaceTest, OpenAPIPathParametersAndSecurity) {
  auto port = testsupport::ServerPort("http_server", "http");
  ASSERT_TRUE(port) << "the http_server fixture is not running: run the tests with ctest";
  // The word BASE in the test data stands for the server address, known only once the fixture's
  // port is. Each occurrence is replaced, so the word must not be used there for anything else.
  const std::string doc = base::ReplaceAll(base::ReadFile(kData + "/openapi_library.yaml").value(),
                                           "BASE", testsupport::ServerURL("http", *port, "/echo"));
  auto done = ImportOpenAPISpec(doc, *repo);
  ASSERT_TRUE(done) << done.error().Message();
  // The two schemes that were not taken come as one note with several lines, each naming the
  // operation concerned. This matches the "none" expected below as the authentication of
  // deleteBook.
  EXPECT_EQ(done->Notes, (Words{"Not everything in \u201cLibrary\u201d was imported:\n"
                                "- security scheme \u201coauth\u201d (oauth2): "
                                "\u201cdeleteBook\u201d\n"
                                "- security scheme \u201ccookieKey\u201d (apiKey cookie): "
                                "\u201cdeleteBook\u201d"}));
  auto cols = repo->LoadCollections();
  ASSERT_EQ(cols.items.size(), 1u);
  const domain::Collection& col = cols.items[0];
  EXPECT_EQ(col.Spec.Auth.Type, "token");
  auto got = Requests();
  const domain::HTTPRequest& get = *got["getBook"].Spec.HTTP->Request;
  EXPECT_EQ(Rows(get.PathParams), (Words{"bookId=42"}));
  EXPECT_EQ(Rows(get.QueryParams), (Words{"fields=title,author"}));
  EXPECT_EQ(Rows(get.Headers), (Words{"X-Trace=t-1 (off)"}));
  EXPECT_EQ(get.Auth.Type, "inherit");
  EXPECT_EQ(Rows(got["deleteBook"].Spec.HTTP->Request->PathParams), (Words{"bookId=42"}));
  EXPECT_EQ(got["deleteBook"].Spec.HTTP->Request->Auth.Type, "none");
  const domain::Auth& put = got["putBook"].Spec.HTTP->Request->Auth;
  EXPECT_EQ(put.Type, "apiKey");
  // The document can name the header but holds no key, so the value is left empty.
  EXPECT_EQ(put.APIKeyAuth, (domain::APIKeyAuth{"X-Api-Key", ""}));
  EXPECT_EQ(got["status"].Spec.HTTP->Request->Auth.Type, "none");

  // The request's authentication is "inherit", so the collection is passed along with it, unlike
  // in the form test.
  auto res = sender.SendObject(&got["getBook"], nullptr, &col);
  ASSERT_TRUE(res) << res.error().Message();
  const testsupport::Echo e = testsupport::ParseEcho(res->Body);
  // Checks the target up to the question mark, which shows that 42 replaced the placeholder. The
  // query is compared in parsed form, so how its comma is encoded does not matter.
  EXPECT_TRUE(e.target.starts_with("/echo/v1/books/42?")) << e.target;
  EXPECT_EQ(e.query, (testsupport::Pairs{{"fields", "title,author"}}));
}

// Points TMPDIR at a folder of its own for the length of a test. The variable belongs to the whole
// process, so the previous value is kept for TearDown to put back.
class ProtoImportTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    // Temporary files go to a folder of this test, so that a leftover shows.
    const char* old = std::getenv("TMPDIR");
    // Copied at once, because the pointer from getenv may stop being valid when setenv changes the
    // variable.
    oldTmp = old ? old : "";
    setenv("TMPDIR", tmp.path().c_str(), 1);
  }
  void TearDown() override {
    // The locals of the test body are already destroyed when this runs, so a temporary folder held
    // by one of them has gone out of scope before the listing. The check also covers imports that
    // failed, whose error paths have to clean up as well.
    auto left = base::ReadDir(tmp.path());
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->empty()) << "a temporary file was left behind";
    // An unset variable was stored as an empty string, so empty means the variable has to be
    // removed again.
    if (oldTmp.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", oldTmp.c_str(), 1);
    }
  }
  base::TempDir tmp = base::TempDir::Make("importer-tmp").value();
  std::string oldTmp;
};

// The proto text is the first argument, and the path is recorded in the requests as given. The
// import of empty.proto resolves although only this one text is passed in.
TEST_F(ProtoImportTest, OneServiceNamesTheCollection) {
  const std::string proto = R"(
syntax = "proto3";
package greet;
import "google/protobuf/empty.proto";
message Hello { string name = 1; map<string, int32> counts = 2; }
service Greeter {
  rpc SayHello(Hello) returns (Hello);
  rpc SayBye(google.protobuf.Empty) returns (stream Hello);
}
)";
  ASSERT_TRUE(ImportProtoFile(proto, *repo, {"/protos/greet.proto"}));
  std::string name;
  auto got = Requests(&name);
  EXPECT_EQ(name, "Greeter");
  ASSERT_EQ(got.size(), 2u);
  const auto& hello = *got["SayHello"].Spec.GRPC;
  // The full method name is package, service and method: "greet", "Greeter" and "SayHello" here.
  EXPECT_EQ(hello.LasSelectedMethod, "/greet.Greeter/SayHello");
  EXPECT_EQ(hello.ServerInfo.Address, "localhost:50051");
  EXPECT_FALSE(hello.ServerInfo.ServerReflection);
  EXPECT_EQ(hello.ServerInfo.ProtoFiles, (Words{"/protos/greet.proto"}));
  EXPECT_TRUE(hello.Settings.Insecure);
  EXPECT_EQ(hello.Settings.TimeoutMilliseconds, 30000);
  EXPECT_EQ(hello.Auth.Type, "none");
  // A map field gets one sample entry, with "key_string" as key and 123 for the int32 value.
  // Members are sorted by name, so counts precedes name although name has the lower field number.
  EXPECT_EQ(hello.Body,
            "{\n  \"counts\": {\n    \"key_string\": 123\n  },\n  \"name\": \"string\"\n}");
  ASSERT_EQ(hello.Services.size(), 1u);
  // Each request carries the description of the whole service, not just of its own method.
  EXPECT_EQ(hello.Services[0].Methods.size(), 2u);
  EXPECT_EQ(got["SayBye"].Spec.GRPC->Body, "{}");
  // Index 1 is SayBye because methods keep the order of the file; sorted by name it would come
  // first.
  EXPECT_TRUE(got["SayBye"].Spec.GRPC->Services[0].Methods[1].IsStreamingServer);
}

// With more than one service a method name alone may be ambiguous, so requests are named
// "Service.Method" and the collection gets a fixed name. Without a package the full method name
// has no dot: "/Beta/One".
TEST_F(ProtoImportTest, SeveralOrNoServices) {
  ASSERT_TRUE(ImportProtoFile(R"(
syntax = "proto3";
message M {}
service Beta { rpc Two(M) returns (M); rpc One(M) returns (M); }
service Alpha { rpc Get(M) returns (M); }
)",
                              *repo, {}));
  std::string name;
  auto got = Requests(&name);
  EXPECT_EQ(name, "ProtoCollection");
  std::vector<std::string> names;
  for (const auto& [n, r] : got) names.push_back(n);
  EXPECT_EQ(names, (Words{"Alpha.Get", "Beta.One", "Beta.Two"}));
  EXPECT_TRUE(got["Beta.One"].Spec.GRPC->ServerInfo.ProtoFiles.empty());
  EXPECT_EQ(got["Beta.One"].Spec.GRPC->LasSelectedMethod, "/Beta/One");

  // A file without a service used to give an empty collection without a word.
  auto other = base::TempDir::Make("importer-empty").value();
  // A fresh workspace, so that the final check for an empty repository is not met by the
  // collection imported above.
  repo = repository::NewFilesystemV2(other.path(), "ws").value();
  auto none = ImportProtoFile("syntax = \"proto3\";\nmessage Only {}\n", *repo, {""});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(),
            "the proto file declares no service: there is no method to import");
  EXPECT_TRUE(repo->LoadCollections().items.empty());
}

// Ten levels of messages with six fields of the next each (it took 34 s and 2.4 GB and wrote
// 430 MB of request files).
TEST_F(ProtoImportTest, MessagesThatFanOutStopAtTheBudget) {
  std::string proto = "syntax = \"proto3\";\npackage h;\n";
  for (int level = 0; level < 10; ++level) {
    proto += "message L" + std::to_string(level) + " {";
    for (int f = 0; f < 6; ++f) {
      // The last level uses strings, as there is no L10 to refer to. Field numbers in a proto file
      // start at 1, hence f + 1 below.
      const std::string type = level == 9 ? "string" : "L" + std::to_string(level + 1);
      proto += " " + type + " f" + std::to_string(f) + " = " + std::to_string(f + 1) + ";";
    }
    proto += " }\n";
  }
  proto += "service H { rpc A(L0) returns (L0); rpc B(L0) returns (L0); }\n";
  auto done = ImportProtoFile(proto, *repo, {"fan.proto"});
  ASSERT_TRUE(done) << done.error().Message();
  EXPECT_EQ(done->Notes, (Words{ExampleBudgetNote()}));
  EXPECT_LT(FolderBytes(dir.path()), size_t{12} << 20);
  auto got = Requests();
  ASSERT_EQ(got.size(), 2u);
  auto body = nlohmann::json::parse(got["A"].Spec.GRPC->Body);
  // L0 has six fields but only the first is present, because the budget was used up while
  // descending into it.
  EXPECT_EQ(body.size(), 1u) << "past the budget nothing is written";
  EXPECT_EQ(got["B"].Spec.GRPC->Body, "{}") << "the budget is the import's, not the method's";
}

// 400 methods over one message used to write 150 MB: the examples share the import's budget.
TEST_F(ProtoImportTest, ManyMethodsShareOneBudget) {
  // 400 methods over 400 string fields ask for 160,000 values. That product has to stay above
  // kImportExampleValues, or no note about a cut would be given.
  std::string proto = "syntax = \"proto3\";\npackage m;\nmessage Wide {";
  for (int f = 1; f <= 400; ++f)
    proto += " string field_" + std::to_string(f) + " = " + std::to_string(f) + ";";
  proto += " }\nservice S {";
  for (int m = 0; m < 400; ++m) proto += " rpc M" + std::to_string(m) + "(Wide) returns (Wide);";
  proto += " }\n";
  auto done = ImportProtoFile(proto, *repo, {"wide.proto"});
  ASSERT_TRUE(done) << done.error().Message();
  EXPECT_EQ(done->Notes, (Words{ExampleBudgetNote()}));
  auto got = Requests();
  ASSERT_EQ(got.size(), 400u);
  size_t fields = 0;
  // A method reached after the budget is spent still has to hold valid JSON, since parse throws on
  // anything else, and an empty object adds nothing to the sum.
  for (const auto& [name, r] : got) fields += nlohmann::json::parse(r.Spec.GRPC->Body).size();
  EXPECT_GT(fields, size_t{50'000});
  EXPECT_LE(fields, kImportExampleValues);
}

// Covers an import that cannot be found, a syntax error, an undefined type and text that is no
// proto at all. The cases share one repository, so the check after the loop covers them together.
TEST_F(ProtoImportTest, BadFilesSaveNothing) {
  struct Case {
    std::string proto, contains;
  };
  const std::vector<Case> cases = {
      {"syntax = \"proto3\";\nimport \"sibling.proto\";\nmessage M { Other o = 1; }\n",
       "error parsing proto file: app: missing proto dependency: sibling.proto"},
      {"syntax = \"proto3\";\nmessage M { string x = 1 }\n", "error parsing proto file: "},
      {"syntax = \"proto3\";\nmessage M { Unknown u = 1; }\n", "\"Unknown\" is not defined"},
      {"not a proto at all", "error parsing proto file: "},
  };
  for (const Case& c : cases) {
    auto st = ImportProtoFile(c.proto, *repo, {"x.proto"});
    ASSERT_FALSE(st) << c.proto;
    EXPECT_NE(st.error().Message().find(c.contains), std::string::npos) << st.error().Message();
  }
  EXPECT_TRUE(repo->LoadCollections().items.empty());
}

}  // namespace
}  // namespace tavlen::importer
