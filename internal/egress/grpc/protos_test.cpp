/*
 * Checks how .proto files become a registry and how example request bodies are made from it, using
 * the testdata folder and files written to temporary folders. Apart from the path helpers' test,
 * each test goes through ResolveProtos, so name resolution, parsing and linking run for real. That
 * call has three outcomes, which the tests keep apart: an error, a null registry with a list of
 * missing imports, or a registry. Example bodies are compared as exact text or parsed back as
 * JSON.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "base/file.hpp"
#include "internal/egress/grpc/service.hpp"

namespace tavlen::egress::grpc {
namespace {

// Must be an absolute path: one case in BadInputGivesErrors expects the refusal that only a name
// starting with "/" gets.
const std::string kData = std::string(TAVLEN_SOURCE_DIR) + "/internal/egress/grpc/testdata";

// Keeps the order, so comparisons also check the order in which imports are reported.
std::vector<std::string> Names(const std::vector<MissingImport>& missing) {
  std::vector<std::string> out;
  for (const auto& m : missing) out.push_back(m.Name);
  return out;
}

// The absolute file name is first made relative to the import path that contains it, so the parser
// is asked for main.proto.
TEST(ProtoFilesTest, ImportsAcrossFoldersAndWellKnownFilesResolve) {
  auto r = ResolveProtos({kData + "/app/main.proto"}, {kData + "/app", kData + "/lib"});
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_TRUE(r->Registry);
  EXPECT_TRUE(r->Missing.empty());
  auto services = parseRegistryFiles(*r->Registry);
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0].Name, "Main");
  EXPECT_EQ(services[0].Methods[0].FullName, "/app.Main/Do");
  auto body = ExampleBodyForMethod(*r->Registry, "/app.Main/Do");
  ASSERT_TRUE(body) << body.error().Message();
  // Keys are sorted, so nanos comes before seconds whatever the order of declaration.
  EXPECT_EQ(*body, "{\n  \"at\": {\n    \"nanos\": 123,\n    \"seconds\": 123\n  }\n}");
}

// To ResolveProtos a missing import is a result, not an error: the registry is null and the names
// are listed. ResolveServerProtos turns the same list into an error, worded in the singular for
// one name and in the plural for two.
TEST(ProtoFilesTest, MissingImportsAreNamed) {
  struct Case {
    std::string file;
    std::vector<std::string> missing;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"missing_one.proto",
       {"common/gone.proto"},
       "app: missing proto dependency: common/gone.proto"},
      {"missing_two.proto",
       {"gone/first.proto", "gone/second.proto"},
       "app: missing proto dependencies: gone/first.proto, gone/second.proto"},
  };
  for (const Case& c : cases) {
    auto r = ResolveProtos({kData + "/app/" + c.file}, {kData + "/app", kData + "/lib"});
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_FALSE(r->Registry) << c.file;
    EXPECT_EQ(Names(r->Missing), c.missing) << c.file;

    domain::ServerInfo info;
    info.ProtoFiles = {kData + "/app/" + c.file};
    // Only lib is given; the file's own folder, app, is added by ServerImportPaths. Without that
    // the call would fail earlier, with the file residing in no import path.
    info.ImportPaths = {kData + "/lib"};
    auto server = ResolveServerProtos(info);
    ASSERT_FALSE(server);
    EXPECT_EQ(server.error().Message(), c.text);
    // The error carries the list itself as a detail, so a caller need not take the names out of
    // the text.
    const auto* detail = server.error().As<MissingImportsError>();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(Names(detail->Missing), c.missing);
  }
}

TEST(ProtoFilesTest, BadInputGivesErrors) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> paths;
    std::string contains;
  };
  const std::vector<Case> cases = {
      {{}, {}, "app: no *.proto files found"},
      {{kData + "/app/broken.proto"}, {kData + "/app"}, "broken.proto:7:1"},
      {{"nowhere.proto"}, {kData + "/app"}, "file not found: nowhere.proto"},
      {{kData + "/app/main.proto"}, {}, "absolute file paths"},
      {{kData + "/app/main.proto"}, {kData + "/lib"}, "does not reside in any import path"},
  };
  for (const Case& c : cases) {
    auto r = ResolveProtos(c.files, c.paths);
    ASSERT_FALSE(r) << c.contains;
    EXPECT_NE(r.error().Message().find(c.contains), std::string::npos) << r.error().Message();
  }
}

TEST(ProtoFilesTest, FilesPastTheParsersBoundsAreRefusedBeforeIt) {
  // The parser's memory grows with the square of the nesting: 12,000 levels took 2.3 GB.
  auto dir = base::TempDir::Make("grpc-bounds").value();
  const std::string file = base::JoinPath(dir.path(), "a.proto");
  // Leaves the brackets open. The depth check needs no balanced text, since it stops at the first
  // bracket past the limit.
  auto opened = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "message A {\n";
    return s;
  };
  auto nested = [&](int depth) { return opened(depth) + std::string(depth, '}'); };
  const std::string deep = "nested deeper than 100 levels";
  // With a limit of 100, 101 open brackets are the first refused. The kinds are added together: 60
  // curly and 41 square make 101, while the closed "(a)" counts for nothing. In the stray closer
  // case the 60 ")" match no open "(", so 60 + 41 is again 101; had they closed curly brackets,
  // only 41 would be left. The last text is 2,097,156 bytes, four over the limit.
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: parsed
  } cases[] = {
      {"12,000 levels", nested(12000), deep},
      {"30 levels", nested(30), ""},
      {"brackets in comments and strings",
       "// " + std::string(200, '{') + "\n/* " + std::string(200, '{') +
           " */\noption java_package = \"" + std::string(200, '{') + "\\\"\";\n" + nested(3),
       ""},
      {"a string ends at its line", "option java_package = \"x\n" + nested(101), deep},
      {"a comment ends at a NUL byte", "/* " + std::string(1, '\0') + nested(101), deep},
      {"every kind of bracket", "option (a) = " + std::string(60, '{') + std::string(41, '[') + "1",
       deep},
      {"stray closers of another kind", opened(60) + std::string(60, ')') + nested(41), deep},
      {"past 2 MiB", "// " + std::string(size_t{2} << 20, 'x') + "\n", "larger than 2097152 bytes"},
  };
  // Each case overwrites the same file; ResolveProtos builds its source tree and pool anew on
  // every call, so no earlier text is reused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::WriteFileAtomic(file, c.text));
    auto r = ResolveProtos({file}, {dir.path()});
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().Message();
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Message().find(c.error), std::string::npos) << r.error().Message();
  }
}

TEST(ProtoFilesTest, ServerImportPathsAndImportRoots) {
  // Given import paths come first, then the files' folders. The empty path is dropped, "a/", "a"
  // and the folder of a/x.proto become one entry, and y.proto adds ".".
  EXPECT_EQ(ServerImportPaths({"a/x.proto", "y.proto"}, {"", "a/", "a"}),
            (std::vector<std::string>{"a", "."}));
  EXPECT_EQ(ServerImportPaths({"/p/q/z.proto"}, {"/p//q/./"}), (std::vector<std::string>{"/p/q"}));

  // The import's folder is cut from the end of the given folder: /work/protos/google/api less
  // /google/api. If the folder does not end that way, or the import has no folder, it is returned
  // cleaned but otherwise whole.
  EXPECT_EQ(ImportRootFor("/work/protos/google/api", "google/api/annotations.proto"),
            "/work/protos");
  EXPECT_EQ(ImportRootFor("/work/protos", "google/api/annotations.proto"), "/work/protos");
  EXPECT_EQ(ImportRootFor("/work/protos", "common.proto"), "/work/protos");
  EXPECT_EQ(ImportRootFor("/work/protos/api/", "api/x.proto"), "/work/protos");
}

class ExampleTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests can dereference
  // registry unchecked.
  void SetUp() override {
    auto r = ResolveProtos({kData + "/app/examples.proto"}, {kData + "/app"});
    ASSERT_TRUE(r && r->Registry) << (r ? "missing imports" : r.error().Message());
    registry = r->Registry;
  }
  RegistryPtr registry;
};

// Covers the wrapping of samples: a repeated field gets one element, a map one entry whose key
// follows the key type (123456789 for 64-bit integers), and an enum the name of its first value.
TEST_F(ExampleTest, EveryFieldKindHasItsSample) {
  auto body = ExampleBodyForMethod(*registry, "/ex.Ex/Run");
  ASSERT_TRUE(body) << body.error().Message();
  EXPECT_EQ(*body, R"({
  "a": "string",
  "e": {
    "123456789": "E_FIRST"
  },
  "items": [
    {
      "name": "string"
    }
  ],
  "m": {
    "key_string": 123
  },
  "note": "string"
})");
  // The same method without the leading slash.
  auto bare = ExampleBodyForMethod(*registry, "ex.Ex/Run");
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, *body);
}

TEST_F(ExampleTest, MessagesThatContainThemselvesEnd) {
  auto body = ExampleBodyForMethod(*registry, "/ex.Ex/Deep");
  ASSERT_TRUE(body) << body.error().Message();
  auto j = nlohmann::json::parse(*body);
  EXPECT_EQ(j["d"], 123.456);
  EXPECT_EQ(j["flag"], true);
  EXPECT_EQ(j["raw"], "bytes");
  EXPECT_EQ(j["big"], 123);
  EXPECT_EQ(j["tree"]["label"], "string");
  // The tree's message is already open on the path, so each inner occurrence becomes {}, still
  // wrapped as its field requires: bare, in an array, or under a map key.
  EXPECT_EQ(j["tree"]["child"], nlohmann::json::object());
  EXPECT_EQ(j["tree"]["kids"], nlohmann::json::array({nlohmann::json::object()}));
  EXPECT_EQ(j["tree"]["by_name"]["key_string"], nlohmann::json::object());
  // Value's kind is a oneof: its first member alone, so Struct does not reach itself again.
  EXPECT_EQ(j["s"]["fields"]["key_string"], nlohmann::json({{"null_value", "NULL_VALUE"}}));
}

// Ten levels of messages with six fields of the next each: 6^8 values unbounded. The example
// stops at its budget, fast and small, with the rest written as {}.
TEST(ExampleBudgetTest, FieldsThatFanOutStopAtTheBudget) {
  std::string proto = "syntax = \"proto3\";\npackage h;\n";
  // L0 to L8 are expanded; with nine messages open, L9 is past the depth limit of 8 and is written
  // as {}. Each expanded message and each field costs one value, so L8 costs 7, L7 49, L6 301, L5
  // 1,813 and a whole L4 10,885. That exceeds the default budget of 10,000, so the cut falls
  // inside the first L4.
  for (int level = 0; level < 10; ++level) {
    proto += "message L" + std::to_string(level) + " {";
    for (int f = 0; f < 6; ++f) {
      const std::string type = level == 9 ? "string" : "L" + std::to_string(level + 1);
      proto += " " + type + " f" + std::to_string(f) + " = " + std::to_string(f + 1) + ";";
    }
    proto += " }\n";
  }
  proto += "service H { rpc Go(L0) returns (L0); }\n";
  auto dir = base::TempDir::Make("grpc-fan").value();
  const std::string file = dir.path() + "/fan.proto";
  ASSERT_TRUE(base::WriteFileAtomic(file, proto));
  auto r = ResolveProtos({file}, {dir.path()});
  ASSERT_TRUE(r && r->Registry);

  const auto start = std::chrono::steady_clock::now();
  auto body = ExampleBodyForMethod(*r->Registry, "/h.H/Go");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(body) << body.error().Message();
  EXPECT_LT(took, std::chrono::seconds(60)) << "a walk of every path, not of every message";
  // This bounds the finished text with its indentation, whereas the budget counts only values and
  // the bytes of field names.
  EXPECT_LT(body->size(), size_t{2} << 20);
  auto j = nlohmann::json::parse(*body);
  // Depth first: the budget is spent inside the first field, and nothing is written after it.
  EXPECT_EQ(j.size(), 1u);
  // Messages open at the cut keep what they already hold, so f0 is still an object; the budget
  // then refuses f1.
  EXPECT_TRUE(j["f0"].is_object());
}

TEST_F(ExampleTest, LookupsThatFindNoMethod) {
  struct Case {
    std::string path, text;
  };
  // The slash between service and method is looked up as a dot, so /ex/Ex finds the service ex.Ex.
  // A name that exists but is no method gets a different error from one that does not exist.
  const std::vector<Case> cases = {
      {"/ex.Ex/Nope", "app: failed to find descriptor: ex.Ex.Nope: not found"},
      {"ex.Small", "app: descriptor was not a method: message"},
      {"/ex/Ex", "app: descriptor was not a method: service"},
  };
  for (const Case& c : cases) {
    auto body = ExampleBodyForMethod(*registry, c.path);
    ASSERT_FALSE(body) << c.path;
    EXPECT_EQ(body.error().Message(), c.text);
  }
}

}  // namespace
}  // namespace tavlen::egress::grpc
