/*
 * Checks the generated request snippets in two ways: as text, and by handing them to real
 * interpreters. Request and Generate feed the text tests, which compare snippets with golden files
 * or literal strings, while PreparedCopy and the dynamic variable test look at the request that
 * applyVariables returns, before it becomes a snippet. The SnippetRunTest fixture gives each of
 * its tests a temporary directory to run in, so a command that breaks out of a hostile value
 * leaves a file there for Pwned to find. Those tests need bash, python3, node and ruby, and a
 * missing one counts as a failure.
 */
#include "internal/codegen/rows_testing.hpp"
#include "internal/codegen/service.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"

namespace tavlen::codegen {
namespace {

using testing::Row;

// A text row carries value and leaves files empty; a file row does the reverse and may name
// several paths under one key.
domain::FormField Field(std::string type, std::string key, std::string value,
                        std::vector<std::string> files, bool on = true) {
  domain::FormField f;
  f.Type = std::move(type);
  f.Key = std::move(key);
  f.Value = std::move(value);
  f.Files = std::move(files);
  f.Enable = on;
  return f;
}

// Each name serves both as Body.Type and as the base name of a golden file, so a new kind needs
// eight more files, one per target.
const std::vector<std::string> kBodyKinds = {"none",     "json",   "text",
                                             "formData", "binary", "urlencoded"};

// One request per body kind, with a path parameter, an enabled and a disabled header.
domain::HTTPRequestSpec Request(std::string_view kind) {
  domain::HTTPRequestSpec s;
  s.Method = "POST";
  s.URL = "https://api.example.com/users/{id}?page=1";
  s.Request.emplace();
  // Fills {id} in the URL, which then reads /users/42?page=1 in a snippet.
  s.Request->PathParams = {Row("id", "42")};
  // X-Off is the disabled row; the exact text in CurlLayout would no longer match if its flag were
  // ignored.
  s.Request->Headers = {Row("Accept", "application/json"), Row("X-Off", "no", false)};
  domain::Body& b = s.Request->Body;
  b.Type = std::string(kind);
  if (kind == "json") b.Data = "{\"name\": \"Ada\"}";
  if (kind == "text") b.Data = "hello\nworld";
  if (kind == "formData") {
    // Covers a plain value, a single file, two files under one key and a disabled row.
    b.FormData.Fields = {Field("text", "name", "Ada", {}),
                         Field("file", "avatar", "", {"/tmp/avatar.png"}),
                         Field("file", "docs", "", {"/tmp/a.txt", "/tmp/b.txt"}),
                         Field("text", "skipped", "x", {}, false)};
  }
  if (kind == "binary") b.BinaryFilePath = "/tmp/data.bin";
  if (kind == "urlencoded") {
    b.URLEncoded = {Row("first", "1"), Row("second", "2"), Row("third", "3", false)};
  }
  return s;
}

// Each entry is a key of the table in Generate and also a directory name under testdata, so the
// three must change together.
const std::vector<std::string> kTargets = {"curl",       "python",  "golang",   "axios",
                                           "node-fetch", "dot-net", "ruby-net", "java-okhttp"};

// Picks the Service method by target name, so that tests can loop over kTargets. The target must
// be a key of ops, because the lookup result is used without a check. By default nothing is handed
// down from a collection: no headers and no auth.
base::Result<std::string> Generate(const Service& svc, std::string_view target,
                                   const domain::HTTPRequestSpec& spec,
                                   const std::vector<domain::KeyValue>& headers = {},
                                   const domain::Auth* auth = nullptr) {
  using Fn = base::Result<std::string> (Service::*)(
      const domain::HTTPRequestSpec&, const std::vector<domain::KeyValue>&, const domain::Auth*)
      const;
  // Built once, on the first call. std::less<> lets find take the string_view as it is, without
  // building a std::string first.
  static const std::map<std::string, Fn, std::less<>> ops = {
      {"curl", &Service::GenerateCurlCommand},
      {"python", &Service::GeneratePythonRequest},
      {"golang", &Service::GenerateGoRequest},
      {"axios", &Service::GenerateAxiosCommand},
      {"node-fetch", &Service::GenerateFetchCommand},
      {"dot-net", &Service::GenerateDotNetHttpClientCommand},
      {"ruby-net", &Service::GenerateRubyNetHttpCommand},
      {"java-okhttp", &Service::GenerateJavaOkHttpCommand},
  };
  return (svc.*ops.find(target)->second)(spec, headers, auth);
}

// For "curl" and "json" the path ends in testdata/curl/json.txt. The root is a macro fixed at
// build time, so the result doesn't depend on the working directory.
std::string GoldenPath(std::string_view target, std::string_view kind) {
  return std::string(TAVLEN_SOURCE_DIR) + "/internal/codegen/testdata/" + std::string(target) +
         "/" + std::string(kind) + ".txt";
}

// Every target for every body kind against testdata; TAVLEN_UPDATE_GOLDEN=1 rewrites the files.
TEST(SnippetTest, GoldenFiles) {
  Service svc;
  // Only the presence of the variable counts: TAVLEN_UPDATE_GOLDEN=0 rewrites the files too.
  const bool update = std::getenv("TAVLEN_UPDATE_GOLDEN") != nullptr;
  for (const std::string& target : kTargets) {
    for (const std::string& kind : kBodyKinds) {
      auto got = Generate(svc, target, Request(kind));
      // A snippet that can't be generated ends the whole test, as there is no text to go on with.
      // The EXPECT_EQ below doesn't, so one run reports every target and kind that differs.
      ASSERT_TRUE(got) << target << "/" << kind << ": " << got.error().Message();
      const std::string path = GoldenPath(target, kind);
      if (update) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Binary mode keeps the line ends as generated, so that a later run compares the same
        // bytes.
        std::ofstream(path, std::ios::binary) << *got;
        continue;
      }
      auto want = base::ReadFile(path);
      ASSERT_TRUE(want) << path;
      EXPECT_EQ(*got, *want) << target << "/" << kind;
    }
  }
}

// Pins the layout: each option on its own line, a backslash between lines and none after the last.
// The disabled rows X-Off and third must not leave an empty line behind.
TEST(SnippetTest, CurlLayout) {
  Service svc;
  auto spec = Request("urlencoded");
  auto got = svc.GenerateCurlCommand(spec, {}, nullptr);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got,
            "curl -X 'POST' 'https://api.example.com/users/42?page=1' \\\n"
            "  -H 'Accept: application/json' \\\n"
            "  --data-urlencode 'first=1' \\\n"
            "  --data-urlencode 'second=2'\n");
  spec = Request("none");
  // HEAD has to turn into --head, because curl given -X HEAD would still wait for a response body.
  spec.Method = "HEAD";
  got = svc.GenerateCurlCommand(spec, {}, nullptr);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got,
            "curl --head 'https://api.example.com/users/42?page=1' \\\n"
            "  -H 'Accept: application/json'\n");
}

TEST(SnippetTest, URLEncodedDisabledEntryLeftOutEverywhere) {
  Service svc;
  for (const std::string& target : kTargets) {
    auto got = Generate(svc, target, Request("urlencoded"));
    ASSERT_TRUE(got) << target;
    EXPECT_NE(got->find("first"), std::string::npos) << target;
    EXPECT_NE(got->find("second"), std::string::npos) << target;
    EXPECT_EQ(got->find("third"), std::string::npos) << target;
  }
}

TEST(SnippetTest, SyntaxErrorReplacesTheSnippet) {
  Service svc;
  auto got = svc.generate("line one\n{{ if .Method }}", Request("none"), {}, nullptr);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "template: code-template:2: unexpected EOF");
  // Blanks at both ends and the backslash left at the end are dropped, the space before that
  // backslash stays, and a single newline closes the text.
  auto trimmed = svc.generate("  \n text \\ \n\n", Request("none"), {}, nullptr);
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(*trimmed, "text \n");
}

// The headers of the prepared copy that are enabled, in order.
std::vector<std::pair<std::string, std::string>> Headers(const domain::HTTPRequestSpec& s) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& h : s.Request->Headers) {
    if (h.Enable) out.emplace_back(h.Key, h.Value);
  }
  return out;
}

TEST(SnippetTest, PreparedCopy) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  Service svc;
  domain::Environment env = domain::NewEnvironment("dev");
  // token is used by the auth cases and host by the URL of base().
  env.Spec.Values = {Row("token", "secret-1"), Row("host", "h.example")};
  svc.OnActiveEnvironmentChange(env);

  // Returns a fresh spec on each call, since the cases below overwrite its auth and headers. The
  // method stays unset to reach the GET default.
  auto base = [] {
    domain::HTTPRequestSpec s;
    s.URL = "https://{{host}}/x";
    s.Request.emplace();
    return s;
  };

  // An empty method is GET; placeholders of the environment are filled.
  auto plain = svc.applyVariables(base(), {}, nullptr);
  EXPECT_EQ(plain.Method, "GET");
  EXPECT_EQ(plain.URL, "https://h.example/x");

  // Inherited token auth: the collection's record keeps its placeholder.
  domain::Auth col_auth{.Type = "token", .TokenAuth = domain::TokenAuth{"{{token}}"}};
  auto inherit = base();
  inherit.Request->Auth.Type = "inherit";
  // The expected order matters: the collection's header comes first and the Authorization header
  // made from the auth follows it.
  auto prepared = svc.applyVariables(inherit, {Row("X-Col", "c")}, &col_auth);
  EXPECT_EQ(Headers(prepared), (Pairs{{"X-Col", "c"}, {"Authorization", "Bearer secret-1"}}));
  // The collection's auth is passed by pointer, so filling {{token}} in place would write the
  // secret into the collection's own record.
  EXPECT_EQ(col_auth.TokenAuth->Token, "{{token}}");

  // Each case starts from base() with its own auth and header rows. The basic values are base64
  // text: "user:pass" gives dXNlcjpwYXNz and "user:" gives dXNlcjo=, so the colon stays even when
  // the password is empty.
  struct Case {
    std::string name;
    domain::Auth auth;
    std::vector<domain::KeyValue> rows;
    Pairs want;
  } cases[] = {
      {"basic",
       {.Type = "basic", .BasicAuth = domain::BasicAuth{"user", "pass"}},
       {},
       {{"Authorization", "Basic dXNlcjpwYXNz"}}},
      // As curl sends "-u key:".
      {"basic without password",
       {.Type = "basic", .BasicAuth = domain::BasicAuth{"user", ""}},
       {},
       {{"Authorization", "Basic dXNlcjo="}}},
      {"basic without user name or password",
       {.Type = "basic", .BasicAuth = domain::BasicAuth{"", ""}},
       {},
       {}},
      {"exact name replaced and enabled",
       {.Type = "token", .TokenAuth = domain::TokenAuth{"t"}},
       {Row("Authorization", "old", false)},
       {{"Authorization", "Bearer t"}}},
      {"other case left, second header added",
       {.Type = "token", .TokenAuth = domain::TokenAuth{"t"}},
       {Row("authorization", "old")},
       {{"authorization", "old"}, {"Authorization", "Bearer t"}}},
      {"api key",
       {.Type = "apiKey", .APIKeyAuth = domain::APIKeyAuth{"X-Key", "{{token}}"}},
       {},
       {{"X-Key", "secret-1"}}},
      {"inherit without collection auth", {.Type = "inherit"}, {}, {}},
  };
  for (const Case& c : cases) {
    auto spec = base();
    spec.Request->Auth = c.auth;
    spec.Request->Headers = c.rows;
    // No collection auth is passed here, which is why the inherit case must end up without a
    // header.
    EXPECT_EQ(Headers(svc.applyVariables(spec, {}, nullptr)), c.want) << c.name;
  }
}

TEST(SnippetTest, DynamicVariablesOneValuePerSnippet) {
  Service svc;
  domain::Environment env = domain::NewEnvironment("dev");
  // The id value is itself a dynamic placeholder, so the URL reaches randomUUID4 once through the
  // environment and once directly.
  env.Spec.Values = {Row("id", "{{randomUUID4}}")};
  svc.OnActiveEnvironmentChange(env);
  domain::HTTPRequestSpec spec;
  spec.Method = "GET";
  spec.URL = "http://h/{{id}}/{{randomUUID4}}";
  spec.Request.emplace();
  auto first = svc.applyVariables(spec, {}, nullptr);
  auto parts = base::Split(first.URL, "/");
  ASSERT_EQ(parts.size(), 5u) << first.URL;
  EXPECT_EQ(parts[3], parts[4]);
  EXPECT_TRUE(base::IsUUID(parts[3])) << first.URL;
  // The value is shared within one prepared request only; a second call has to draw a new one.
  auto second = svc.applyVariables(spec, {}, nullptr);
  EXPECT_NE(second.URL, first.URL);
}

// ---------------------------------------------------------------------------------------------
// Hostile values: nothing in a value may run when a snippet is pasted.

const std::string kHostile = "a'b\"c $(touch pwned) `touch pwned2` #{x} ${x} \\n\\ end\nnext";

// Gives the tool at most 60 seconds. A failed run is recorded as a test failure and yields an
// empty result, so callers can go on to their own checks.
base::ProcessResult RunTool(const base::Command& cmd) {
  auto r = base::RunCommand(base::Context::Background().WithTimeout(std::chrono::seconds(60)), cmd);
  EXPECT_TRUE(r) << cmd.program << ": " << r.error().Message();
  return r ? *r : base::ProcessResult{};
}

class SnippetRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = base::TempDir::Make();
    // A fatal failure here makes gtest skip the test body, so the tests may use dir without
    // checking it.
    ASSERT_TRUE(d);
    dir.emplace(std::move(*d));
  }
  // Writes the bytes unchanged, replaces a file of the same name and returns the full path.
  std::string Write(std::string_view name, std::string_view text) {
    std::string path = dir->path() + "/" + std::string(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // kHostile tries both forms of command substitution, each with its own file: $(…) would create
  // pwned and the backquotes pwned2. Relative names land here because the tools run in this
  // directory.
  bool Pwned() const {
    return std::filesystem::exists(dir->path() + "/pwned") ||
           std::filesystem::exists(dir->path() + "/pwned2");
  }
  static bool Have(std::string_view program) { return base::LookPath(program).has_value(); }
  std::optional<base::TempDir> dir;
};

// Puts the same value into the query, a header and the text, urlencoded and form bodies at once;
// kind then decides which body a snippet shows.
domain::HTTPRequestSpec HostileRequest(std::string_view kind) {
  domain::HTTPRequestSpec s;
  s.Method = "POST";
  s.URL = "http://127.0.0.1:9/p?q={q}";
  s.Request.emplace();
  s.Request->QueryParams = {Row("q", kHostile)};
  s.Request->Headers = {Row("X-Evil", kHostile)};
  s.Request->Body.Type = std::string(kind);
  s.Request->Body.Data = kHostile;
  s.Request->Body.URLEncoded = {Row("k", kHostile)};
  s.Request->Body.FormData.Fields = {Field("text", "f", kHostile, {})};
  return s;
}

TEST_F(SnippetRunTest, CurlArgumentsArriveExactlyAndRunNothing) {
  Service svc;
  for (std::string kind : {"text", "json", "urlencoded", "formData"}) {
    auto snippet = svc.GenerateCurlCommand(HostileRequest(kind), {}, nullptr);
    ASSERT_TRUE(snippet);
    // A shell function named curl takes precedence over the program, so nothing is sent and the
    // arguments are printed as bash parsed them.
    const std::string script =
        "curl() { for a in \"$@\"; do printf '%s\\0' \"$a\"; done; }\n" + *snippet;
    base::ProcessResult r = RunTool(base::Command("bash", {"-c", script}, dir->path()));
    ASSERT_EQ(r.code, 0) << r.err;
    // kHostile contains a newline, so the arguments are separated by NUL, which no argument can
    // hold. The explicit length is needed because the literal alone would be taken as empty text.
    std::vector<std::string> args = base::Split(r.out, std::string_view("\0", 1));
    ASSERT_FALSE(args.empty());
    args.pop_back();  // after the last NUL
    // The URL as the send puts it on the wire.
    const std::string url = base::SendableURL("http://127.0.0.1:9/p?q=" + kHostile);
    std::vector<std::string> want = {"-X", "POST", url, "-H", "X-Evil: " + kHostile};
    // --data-raw and, for forms, --form-string take a value literally, where --data and -F would
    // give a leading @ the meaning of a file name.
    if (kind == "text" || kind == "json") want.insert(want.end(), {"--data-raw", kHostile});
    if (kind == "urlencoded") want.insert(want.end(), {"--data-urlencode", "k=" + kHostile});
    if (kind == "formData") want.insert(want.end(), {"--form-string", "f=" + kHostile});
    EXPECT_EQ(args, want) << kind;
    EXPECT_FALSE(Pwned()) << kind;
  }
}

TEST_F(SnippetRunTest, LiteralsReadBackExactly) {
  const FuncMap funcs = SnippetFuncs();
  // Calls one snippet function by its template name and returns the source literal it makes for v.
  auto literal = [&](const char* fn, const std::string& v) {
    return *funcs.at(fn)({Value(v)})->Text();
  };
  const std::string value = kHostile + "\t\x01\x7f\r \xc3\xa9 \\u0041";
  struct Case {
    const char* program;
    const char* fn;
    // Wraps the literal in a one-line program that prints it back. Java literals are read by
    // Python and Go literals by Node, so these cases need escapes that both languages of a pair
    // read alike.
    std::function<std::vector<std::string>(const std::string&)> args;
  } cases[] = {
      {"python3", "pyString",
       [](const std::string& lit) {
         // Writing encoded bytes to the buffer avoids the locale's encoding and newline
         // translation, either of which could change the output.
         return std::vector<std::string>{
             "-c", "import sys; sys.stdout.buffer.write((" + lit + ").encode('utf-8'))"};
       }},
      {"python3", "javaString",
       [](const std::string& lit) {
         return std::vector<std::string>{
             "-c", "import sys; sys.stdout.buffer.write((" + lit + ").encode('utf-8'))"};
       }},
      {"node", "jsString",
       [](const std::string& lit) {
         // process.stdout.write adds no newline, as console.log would, so the output can be
         // compared byte for byte.
         return std::vector<std::string>{"-e", "process.stdout.write(" + lit + ")"};
       }},
      {"node", "goString",
       [](const std::string& lit) {
         return std::vector<std::string>{"-e", "process.stdout.write(" + lit + ")"};
       }},
      {"ruby", "rubyString",
       [](const std::string& lit) {
         return std::vector<std::string>{"-e", "print(" + lit + ")"};
       }},
  };
  for (const Case& c : cases) {
    if (!Have(c.program)) {
      ADD_FAILURE() << c.program << " is not installed (scripts/setup installs it)";
      continue;
    }
    base::ProcessResult r =
        RunTool(base::Command(c.program, c.args(literal(c.fn, value)), dir->path()));
    EXPECT_EQ(r.code, 0) << c.fn << ": " << r.err;
    EXPECT_EQ(r.out, value) << c.fn;
    EXPECT_FALSE(Pwned()) << c.fn;
  }
}

// These commands only check syntax and run nothing. Four targets are covered, each with six body
// kinds in a plain and a hostile form, which makes 48 snippets.
TEST_F(SnippetRunTest, SnippetsCompile) {
  Service svc;
  struct Case {
    std::string target;
    std::string file;
    std::string program;
    std::vector<std::string> args;
  } cases[] = {
      {"python", "s.py", "python3", {"-m", "py_compile"}},
      {"axios", "s.js", "node", {"--check"}},
      {"node-fetch", "s.js", "node", {"--check"}},
      {"ruby-net", "s.rb", "ruby", {"-c"}},
  };
  for (const Case& c : cases) {
    if (!Have(c.program)) {
      ADD_FAILURE() << c.program << " is not installed (scripts/setup installs it)";
      continue;
    }
    for (const std::string& kind : kBodyKinds) {
      for (bool hostile : {false, true}) {
        auto snippet = Generate(svc, c.target, hostile ? HostileRequest(kind) : Request(kind));
        ASSERT_TRUE(snippet);
        // Copied for each run, since the file's path is appended; c.args must stay as it is for
        // the next snippet.
        std::vector<std::string> args = c.args;
        args.push_back(Write(c.file, *snippet));
        base::ProcessResult r = RunTool(base::Command(c.program, args, dir->path()));
        EXPECT_EQ(r.code, 0) << c.target << "/" << kind << (hostile ? " hostile" : "") << ": "
                             << r.err << r.out << "\n"
                             << *snippet;
      }
    }
  }
  EXPECT_FALSE(Pwned());
}

}  // namespace
}  // namespace tavlen::codegen
