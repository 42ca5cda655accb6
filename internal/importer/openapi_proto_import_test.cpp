#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/file.hpp"
#include "internal/importer/importer.hpp"
#include "internal/repository/filesystem.hpp"

namespace tavlen::importer {
namespace {

using Words = std::vector<std::string>;
const std::string kData = std::string(TAVLEN_SOURCE_DIR) + "/internal/importer/testdata";

std::vector<std::string> Rows(const std::vector<domain::KeyValue>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.Key + "=" + r.Value + (r.Enable ? "" : " (off)"));
  return out;
}

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = repository::NewFilesystemV2(dir.path(), "ws");
    ASSERT_TRUE(made) << made.error().Message();
    repo = std::move(*made);
  }
  // The requests of the one collection on disk, by name.
  std::map<std::string, domain::Request> Requests(std::string* collection = nullptr) {
    auto cols = repo->LoadCollections();
    EXPECT_FALSE(cols.error);
    EXPECT_EQ(cols.items.size(), 1u);
    std::map<std::string, domain::Request> out;
    if (cols.items.empty()) return out;
    if (collection) *collection = cols.items[0].MetaData.Name;
    for (const auto& r : cols.items[0].Spec.Requests) out[r.MetaData.Name] = r;
    return out;
  }

  base::TempDir dir = base::TempDir::Make("importer").value();
  std::unique_ptr<repository::FilesystemV2> repo;
};

TEST_F(WorkspaceTest, OpenAPIOperationsBecomeRequests) {
  ASSERT_TRUE(ImportOpenAPISpec(base::ReadFile(kData + "/openapi.yaml").value(), *repo));
  std::string name;
  auto got = Requests(&name);
  EXPECT_EQ(name, "Pets");
  std::vector<std::string> names;
  for (const auto& [n, r] : got) names.push_back(r.Spec.HTTP->Method + " " + n);
  EXPECT_EQ(names,
            (Words{"POST Create a pet", "DELETE DELETE {id}", "GET GET {id}", "PATCH PATCH {id}",
                   "PUT PUT {id}", "GET listPets", "POST lists", "POST plantTree", "PUT xmlTree"}));

  const auto& list = *got["listPets"].Spec.HTTP;
  EXPECT_EQ(list.URL, "http://api.test//pets?limit=10");
  EXPECT_EQ(Rows(list.Request->QueryParams), (Words{"limit=10", "tag= (off)"}));
  EXPECT_EQ(Rows(list.Request->Headers), (Words{"X-Trace=1e+06"}));
  EXPECT_EQ(list.Request->Body.Type, "none");

  const auto& create = *got["Create a pet"].Spec.HTTP->Request;
  EXPECT_EQ(create.Body.Type, "json");
  EXPECT_EQ(create.Body.Data,
            "{\n  \"age\": 0,\n  \"name\": \"\",\n  \"note\": "
            "\"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\"\n}");
  EXPECT_EQ(Rows(create.Headers), (Words{"Content-Type=application/json"}));

  const auto& byId = *got["GET {id}"].Spec.HTTP;
  EXPECT_EQ(byId.URL, "http://api.test//pets/{id}");
  EXPECT_EQ(Rows(byId.Request->PathParams), (Words{"id=abc"}));

  const auto& put = got["PUT {id}"].Spec.HTTP->Request->Body;
  EXPECT_EQ(put.Type, "text");
  EXPECT_EQ(put.Data, "0");
  const auto& del = got["DELETE {id}"].Spec.HTTP->Request->Body;
  EXPECT_EQ(del.Type, "xml");
  EXPECT_EQ(del.Data, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root></root>");
  const auto& patch = got["PATCH {id}"].Spec.HTTP->Request->Body;
  EXPECT_EQ(patch.Type, "formData");
  EXPECT_TRUE(patch.FormData.Fields.empty());
  EXPECT_EQ(patch.Data, "{\n  \"file\": \"\"\n}");

  // A schema that contains itself ends: the cut-off value is null in JSON, nothing in XML.
  EXPECT_EQ(got["plantTree"].Spec.HTTP->Request->Body.Data,
            "{\n  \"children\": [\n    null\n  ],\n  \"label\": \"\",\n  \"parent\": null\n}");
  EXPECT_EQ(got["xmlTree"].Spec.HTTP->Request->Body.Data,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <label></label>\n"
            "  <children></children>\n  <parent></parent>\n</root>");
  auto lists = nlohmann::json::parse(got["lists"].Spec.HTTP->Request->Body.Data);
  ASSERT_TRUE(lists.is_array());
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0]["age"], 0);
}

TEST_F(WorkspaceTest, OpenAPIAsJSONImportsAlike) {
  auto strip = [](std::map<std::string, domain::Request> m) {
    for (auto& [n, r] : m) {
      r.MetaData.ID.clear();
      r.CollectionID.clear();
      auto& req = *r.Spec.HTTP->Request;
      for (auto* rows : {&req.Headers, &req.QueryParams, &req.PathParams}) {
        for (auto& row : *rows) row.ID.clear();
      }
    }
    return m;
  };
  ASSERT_TRUE(ImportOpenAPISpec(base::ReadFile(kData + "/openapi.yaml").value(), *repo));
  auto fromYAML = strip(Requests());
  auto other = base::TempDir::Make("importer-json").value();
  auto second = repository::NewFilesystemV2(other.path(), "ws").value();
  ASSERT_TRUE(ImportOpenAPISpec(base::ReadFile(kData + "/openapi.json").value(), *second));
  repo = std::move(second);
  EXPECT_EQ(strip(Requests()), fromYAML);
}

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
  EXPECT_EQ(name, "OpenAPI Import");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got["GET a"].Spec.HTTP->URL, "/a");
  const auto& body = got["Request 2"].Spec.HTTP->Request->Body;
  EXPECT_EQ(got["Request 2"].Spec.HTTP->URL, "b");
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
  std::string doc = "openapi: 3.0.0\ninfo: {title: Fan}\npaths:\n  /x:\n    post:\n"
                    "      requestBody:\n        content:\n          application/json:\n"
                    "            schema: {$ref: '#/components/schemas/L0'}\n"
                    "components:\n  schemas:\n";
  for (int level = 0; level < 10; ++level) {
    doc += "    L" + std::to_string(level) + ":\n      type: object\n      properties:\n";
    for (int p = 0; p < 10; ++p) {
      doc += "        p" + std::to_string(p) + ": ";
      doc += level == 9 ? "{type: string}\n"
                        : "{$ref: '#/components/schemas/L" + std::to_string(level + 1) + "'}\n";
    }
  }
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(ImportOpenAPISpec(doc, *repo));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_LT(FolderBytes(dir.path()), size_t{2} << 20);
  auto got = Requests();
  ASSERT_EQ(got.size(), 1u);
  auto body = nlohmann::json::parse(got.begin()->second.Spec.HTTP->Request->Body.Data);
  EXPECT_EQ(body["p0"]["p0"].size(), 10u);
  EXPECT_EQ(body["p9"], nullptr) << "the rest is elided as a cycle is";
}

// Shared component schemas used by several operations and several times in one: every example
// is complete.
TEST_F(WorkspaceTest, OpenAPISharedSchemasGiveCompleteExamples) {
  ASSERT_TRUE(ImportOpenAPISpec(R"(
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
                                *repo));
  auto got = Requests();
  const nlohmann::json pet = nlohmann::json::parse(R"({
    "category": {"id": 0, "name": ""}, "id": 0, "name": "doggie", "photoUrls": [""],
    "status": "", "tags": [{"id": 0, "name": ""}]})");
  EXPECT_EQ(nlohmann::json::parse(got["addPet"].Spec.HTTP->Request->Body.Data), pet);
  const nlohmann::json address = nlohmann::json::parse(R"({"city": "", "street": "", "zip": ""})");
  const nlohmann::json order = {
      {"complete", false},
      {"customer", {{"billing", address}, {"id", 0}, {"shipping", address}}},
      {"id", 0},
      {"pets", nlohmann::json::array({pet})}};
  EXPECT_EQ(nlohmann::json::parse(got["placeOrder"].Spec.HTTP->Request->Body.Data), order);
}

TEST_F(WorkspaceTest, MalformedOpenAPIIsNamed) {
  struct Case {
    std::string doc, contains;
  };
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
    ASSERT_FALSE(st) << c.doc;
    EXPECT_TRUE(st.error().Message().starts_with("failed to parse OpenAPI spec: "))
        << st.error().Message();
    EXPECT_NE(st.error().Message().find(c.contains), std::string::npos) << st.error().Message();
  }
  EXPECT_EQ(determineBodyType("text/xml; charset=utf-8"), "xml");
  EXPECT_EQ(determineBodyType("application/x-www-form-urlencoded"), "urlencoded");
  EXPECT_EQ(determineBodyType("APPLICATION/JSON"), "json");
  EXPECT_EQ(getDefaultBodyForType("urlencoded"), "");
  EXPECT_EQ(getDefaultBodyForType("json"), "{}");
}

// Server variables stay in the URL as written, where no request can send them; the import says
// so and saves nothing. An environment placeholder is filled when the request is sent.
TEST_F(WorkspaceTest, OpenAPIServerVariablesAreNamedNotSaved) {
  struct Case {
    std::string url, variable;
  };
  const std::vector<Case> cases = {
      {"https://{region}.api.example.com/v1", "{region}"},
      {"https://api.example.com/{basePath}", "{basePath}"},
      {"{scheme}://h", "{scheme}"},
      {"{{base}}/v1/{version", "{version"},
  };
  for (const Case& c : cases) {
    auto st = ImportOpenAPISpec(
        "openapi: 3.0.0\nservers:\n  - url: '" + c.url + "'\npaths:\n  /x:\n    get: {}\n", *repo);
    ASSERT_FALSE(st) << c.url;
    EXPECT_EQ(st.error().Message(),
              "the server URL \"" + c.url + "\" holds the server variable " + c.variable +
                  ", which the imported requests could not send: write the server's address "
                  "into the document's first server and import again");
  }
  auto cols = repo->LoadCollections();
  EXPECT_TRUE(cols.items.empty());

  ASSERT_TRUE(ImportOpenAPISpec(
      "openapi: 3.0.0\nservers:\n  - url: '{{base}}/v1'\npaths:\n  /x:\n    get: {}\n", *repo));
  EXPECT_EQ(Requests()["GET x"].Spec.HTTP->URL, "{{base}}/v1/x");
}

class ProtoImportTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    // Temporary files go to a folder of this test, so that a leftover shows.
    const char* old = std::getenv("TMPDIR");
    oldTmp = old ? old : "";
    setenv("TMPDIR", tmp.path().c_str(), 1);
  }
  void TearDown() override {
    auto left = base::ReadDir(tmp.path());
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->empty()) << "a temporary file was left behind";
    if (oldTmp.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", oldTmp.c_str(), 1);
    }
  }
  base::TempDir tmp = base::TempDir::Make("importer-tmp").value();
  std::string oldTmp;
};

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
  EXPECT_EQ(hello.LasSelectedMethod, "/greet.Greeter/SayHello");
  EXPECT_EQ(hello.ServerInfo.Address, "localhost:50051");
  EXPECT_FALSE(hello.ServerInfo.ServerReflection);
  EXPECT_EQ(hello.ServerInfo.ProtoFiles, (Words{"/protos/greet.proto"}));
  EXPECT_TRUE(hello.Settings.Insecure);
  EXPECT_EQ(hello.Settings.TimeoutMilliseconds, 30000);
  EXPECT_EQ(hello.Auth.Type, "none");
  EXPECT_EQ(hello.Body,
            "{\n  \"counts\": {\n    \"key_string\": 123\n  },\n  \"name\": \"string\"\n}");
  ASSERT_EQ(hello.Services.size(), 1u);
  EXPECT_EQ(hello.Services[0].Methods.size(), 2u);
  EXPECT_EQ(got["SayBye"].Spec.GRPC->Body, "{}");
  EXPECT_TRUE(got["SayBye"].Spec.GRPC->Services[0].Methods[1].IsStreamingServer);
}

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

  auto other = base::TempDir::Make("importer-empty").value();
  repo = repository::NewFilesystemV2(other.path(), "ws").value();
  ASSERT_TRUE(ImportProtoFile("syntax = \"proto3\";\nmessage Only {}\n", *repo, {""}));
  EXPECT_TRUE(Requests(&name).empty());
  EXPECT_EQ(name, "ProtoCollection");
}

// Ten levels of messages with six fields of the next each (it took 34 s and 2.4 GB and wrote
// 430 MB of request files).
TEST_F(ProtoImportTest, MessagesThatFanOutStopAtTheBudget) {
  std::string proto = "syntax = \"proto3\";\npackage h;\n";
  for (int level = 0; level < 10; ++level) {
    proto += "message L" + std::to_string(level) + " {";
    for (int f = 0; f < 6; ++f) {
      const std::string type = level == 9 ? "string" : "L" + std::to_string(level + 1);
      proto += " " + type + " f" + std::to_string(f) + " = " + std::to_string(f + 1) + ";";
    }
    proto += " }\n";
  }
  proto += "service H { rpc A(L0) returns (L0); rpc B(L0) returns (L0); }\n";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(ImportProtoFile(proto, *repo, {"fan.proto"}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_LT(FolderBytes(dir.path()), size_t{4} << 20);
  auto got = Requests();
  ASSERT_EQ(got.size(), 2u);
  auto body = nlohmann::json::parse(got["A"].Spec.GRPC->Body);
  EXPECT_EQ(body["f0"]["f0"].size(), 6u);
  EXPECT_EQ(body["f5"], nlohmann::json::object());
}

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
