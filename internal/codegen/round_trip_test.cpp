// Each snippet is run by its real interpreter against the echo server, and what arrived is compared
// with what the program's own send delivers for the same request.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"
#include "internal/codegen/rows_testing.hpp"
#include "internal/codegen/service.hpp"
#include "internal/cookies/store.hpp"
#include "internal/egress/body_files.hpp"
#include "internal/egress/rest/service.hpp"
#include "tests/support/echo.hpp"
#include "tests/support/echo_meaning.hpp"
#include "tests/support/send_config.hpp"
#include "tests/support/test_servers.hpp"

namespace tavlen::codegen {
namespace {

using testing::Row;
using testsupport::Echo;
using testsupport::Meaning;
using testsupport::MeaningOf;

// Where Debian installs node modules; scripts/setup installs axios and form-data there.
constexpr std::string_view kDebianNodeModules = "/usr/share/nodejs";

domain::FormField Text(std::string key, std::string value) {
  domain::FormField f;
  f.Type = "text";
  f.Key = std::move(key);
  f.Value = std::move(value);
  f.Enable = true;
  return f;
}

domain::FormField File(std::string key, std::string path) {
  domain::FormField f;
  f.Type = "file";
  f.Key = std::move(key);
  f.Files = {std::move(path)};
  f.Enable = true;
  return f;
}

domain::GlobalConfig Config() { return testsupport::SendConfig(); }

class SnippetRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    auto http = testsupport::ServerPort("http_server", "http");
    ASSERT_TRUE(http) << "the http_server fixture is not running: run the tests with ctest";
    port = *http;
    auto d = base::TempDir::Make();
    ASSERT_TRUE(d);
    dir.emplace(std::move(*d));
    sender.SetCookieStore(store.get());
    // The files the requests upload lie in the test's folder, which stands for the workspace.
    sender.SetBodyFiles(std::make_shared<egress::BodyFiles>(
        "", [this] { return base::Result<std::string>(dir->path()); }));
  }

  std::string URL(std::string_view path_and_query) const {
    return testsupport::ServerURL("http", port, path_and_query);
  }

  std::string Write(std::string_view name, std::string_view text) const {
    std::string path = dir->path() + "/" + std::string(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // What the echo server saw of the program's own send.
  std::optional<Echo> Send(const domain::HTTPRequestSpec& spec) {
    domain::Request r = domain::NewHTTPRequest("round trip");
    *r.Spec.HTTP = spec;
    auto res = sender.SendObject(&r, nullptr, nullptr);
    EXPECT_TRUE(res) << (res ? "" : res.error().Message());
    if (!res) return std::nullopt;
    return testsupport::ParseEcho(res->Body);
  }

  // What the echo server saw when the snippet of the target ran.
  std::optional<Echo> Run(std::string_view target, const domain::HTTPRequestSpec& spec) {
    auto snippet = target == "curl"     ? codegen.GenerateCurlCommand(spec, {}, nullptr)
                   : target == "python" ? codegen.GeneratePythonRequest(spec, {}, nullptr)
                   : target == "ruby"   ? codegen.GenerateRubyNetHttpCommand(spec, {}, nullptr)
                   : target == "axios"  ? codegen.GenerateAxiosCommand(spec, {}, nullptr)
                                        : codegen.GenerateFetchCommand(spec, {}, nullptr);
    EXPECT_TRUE(snippet) << target;
    if (!snippet) return std::nullopt;
    base::Command cmd;
    if (target == "curl") {
      cmd =
          base::Command("sh", {"-c", std::string(base::TrimSpace(*snippet)) + " -sS"}, dir->path());
    } else if (target == "python") {
      cmd = base::Command("python3", {Write("s.py", *snippet)}, dir->path());
    } else if (target == "ruby") {
      cmd = base::Command("ruby", {Write("s.rb", *snippet)}, dir->path());
    } else if (target == "axios") {
      // axios prints a parsed body as an object dump; the echo is read back from its text.
      const std::string hook =
          Write("text-data.js", "require(\"axios\").defaults.transformResponse = [(d) => d];\n");
      cmd = base::Command("node", {"--require", hook, Write("s.js", *snippet)}, dir->path());
      // Debian's node modules (axios, form-data) live outside node's own search path.
      cmd.env = {"NODE_PATH=" + std::string(kDebianNodeModules)};
    } else {
      cmd = base::Command("node", {Write("s.js", *snippet)}, dir->path());
    }
    // Its end is the verdict, however long a busy machine takes; a hang meets the test's own
    // time-out.
    auto r = base::RunCommand(base::Context::Background(), cmd);
    EXPECT_TRUE(r && r->code == 0)
        << target << ": " << (r ? r->err + r->out : r.error().Message()) << "\n"
        << *snippet;
    if (!r || r->code != 0) return std::nullopt;
    // Python and node print the status first; the echo is the JSON after it.
    size_t json = r->out.find('{');
    EXPECT_NE(json, std::string::npos) << target << ": " << r->out;
    if (json == std::string::npos) return std::nullopt;
    return testsupport::ParseEcho(r->out.substr(json));
  }

  int port = 0;
  std::optional<base::TempDir> dir;
  Service codegen;
  std::unique_ptr<cookies::Store> store = cookies::NewMemoryStore();
  egress::rest::Service sender{[] { return Config(); }};
};

// The snippet targets whose runtime is installed here; a missing one is named once.
std::vector<std::string_view> Targets() {
  std::vector<std::string_view> out = {"curl", "python", "node-fetch"};
  if (base::LookPath("ruby")) {
    out.push_back("ruby");
  } else {
    ADD_FAILURE() << "ruby is not installed: run scripts/setup";
  }
  if (std::filesystem::exists(std::string(kDebianNodeModules) + "/axios") &&
      std::filesystem::exists(std::string(kDebianNodeModules) + "/form-data")) {
    out.push_back("axios");
  } else {
    ADD_FAILURE() << "axios and form-data are not installed: run scripts/setup";
  }
  return out;
}

struct Case {
  std::string name;
  std::function<void(domain::HTTPRequestSpec&)> fill;
  // Content-Type is compared for form bodies (every client sets it) and where the case sets it.
  bool typed = false;
  // Targets whose library cannot send the case as written.
  std::vector<std::string_view> unable = {};
};

TEST_F(SnippetRoundTrip, SnippetsDeliverWhatTheSendDelivers) {
  const std::string secret = Write("secret.txt", "SECRET-FILE-CONTENT");
  // -F reads ";" and "," in a path as its end: the snippet quotes them.
  const std::string upload = Write("up;load,x.bin", std::string("bin\0ary", 7));
  const std::vector<std::string_view> targets = Targets();
  const std::vector<Case> cases = {
      {"JSON text that is no strict JSON goes out as written",
       [](auto& s) {
         s.Request->Headers = {Row("Content-Type", "application/json")};
         s.Request->Body.Type = "json";
         s.Request->Body.Data = "{\"count\": {{count}}, \"x\": 1}x";
       },
       true},
      {"a text body starting with @ is text, never a file read",
       [&](auto& s) {
         s.Request->Headers = {Row("Content-Type", "text/plain")};
         s.Request->Body.Type = "text";
         s.Request->Body.Data = "@" + secret;
       },
       true},
      {"a text-only form stays multipart, in order",
       [&](auto& s) {
         s.Request->Body.Type = "formData";
         s.Request->Body.FormData.Fields = {Text("b", "2"), Text("a", "1"),
                                            Text("at", "@" + secret), Text("b", "3")};
       },
       true},
      {"file and text parts keep their order",
       [&](auto& s) {
         s.Request->Headers = {Row("Content-Type", "multipart/form-data")};
         s.Request->Body.Type = "formData";
         s.Request->Body.FormData.Fields = {Text("first", "1"), File("doc", upload),
                                            Text("last", "<" + secret)};
       },
       true},
      {"repeated URL-encoded keys all arrive, in order",
       [&](auto& s) {
         s.Request->Body.Type = "urlencoded";
         s.Request->Body.URLEncoded = {Row("foo", "bar"), Row("foo", ""), Row("foo", "baz"),
                                       Row("k@y=&", "@" + secret), Row("off", "x", false)};
       },
       true},
      {"repeated headers and an empty one",
       [](auto& s) {
         s.Request->Headers = {Row("X-Dup", "one"), Row("X-Empty", ""), Row("X-Dup", "two"),
                               Row("x-dup", "three"), Row("X-Off", "no", false)};
       }},
      {"carriage returns, quotes and interpolation marks in a text body stay",
       [](auto& s) {
         s.Request->Headers = {Row("Content-Type", "text/plain"), Row("X-Q", "a \"#{b}\" 'c' \\")};
         s.Request->Body.Type = "text";
         s.Request->Body.Data = "line 1\r\nline 2\r\n#{1 + 1} ${x} \"q\" '\\' \t\x01 caf\xc3\xa9\r";
       },
       true},
      {"a multipart body written by hand keeps its CRLFs",
       [](auto& s) {
         s.Request->Headers = {Row("Content-Type", "multipart/form-data; boundary=XyZ")};
         s.Request->Body.Type = "text";
         s.Request->Body.Data =
             "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XyZ--\r\n";
       },
       true},
      // fetch's FormData turns every line break of a value into CRLF, as its standard says.
      {"form values with carriage returns",
       [](auto& s) {
         s.Request->Body.Type = "formData";
         s.Request->Body.FormData.Fields = {Text("note", "a\r\nb\r"), Text("n", "#{x}")};
       },
       true,
       {"node-fetch"}},
      {"the request's own form Content-Type gives way to the form's, as in the send",
       [](auto& s) {
         s.Request->Headers = {
             Row("Content-Type", "application/x-www-form-urlencoded; charset=utf-8")};
         s.Request->Body.Type = "urlencoded";
         s.Request->Body.URLEncoded = {Row("a", "1\r\n2"), Row("b", "x y")};
       },
       true},
      {"a form without rows sends no body and keeps the request's Content-Type",
       [](auto& s) {
         s.Method = "PUT";
         s.Request->Headers = {Row("Content-Type", "application/x-www-form-urlencoded")};
         s.Request->Body.Type = "urlencoded";
       },
       true},
      {"an API key as the user name with no password",
       [](auto& s) {
         s.Request->Auth.Type = "basic";
         s.Request->Auth.BasicAuth = domain::BasicAuth{"sk_test_KEY", ""};
       }},
  };
  for (const Case& c : cases) {
    domain::HTTPRequestSpec spec;
    spec.Method = "POST";
    spec.URL = URL("/echo?q=1&q=2");
    spec.Request.emplace();
    c.fill(spec);
    std::vector<std::string> names = {"Authorization"};
    for (const auto& h : spec.Request->Headers) {
      if (!base::EqualFoldASCII(h.Key, "Content-Type")) names.push_back(h.Key);
    }
    auto sent = Send(spec);
    ASSERT_TRUE(sent) << c.name;
    const Meaning want = MeaningOf(*sent, names, c.typed);
    EXPECT_EQ(sent->body.find("SECRET-FILE-CONTENT"), std::string::npos) << c.name;
    for (std::string_view target : targets) {
      if (std::find(c.unable.begin(), c.unable.end(), target) != c.unable.end()) continue;
      auto got = Run(target, spec);
      if (!got) {
        ADD_FAILURE() << c.name << " / " << target;
        continue;
      }
      EXPECT_EQ(MeaningOf(*got, names, c.typed), want) << c.name << " / " << target;
      // A URL-encoded body's type has no parameter to differ in: it is compared whole.
      if (spec.Request->Body.Type == "urlencoded") {
        EXPECT_EQ(got->Values("Content-Type"), sent->Values("Content-Type"))
            << c.name << " / " << target;
      }
      EXPECT_EQ(got->body.find("SECRET-FILE-CONTENT"), std::string::npos)
          << c.name << " / " << target;
    }
  }
}

// A URL with a space, text past ASCII, a pattern curl would expand, an escape typed by hand and a
// secret left as its {{name}} reaches the server from every snippet as from the program's own
// send; the header keeps the secret's {{name}} as written.
TEST_F(SnippetRoundTrip, SnippetsSendTheURLAsTheSendDoes) {
  const std::vector<std::string_view> targets = Targets();
  domain::HTTPRequestSpec spec;
  spec.Method = "GET";
  spec.URL =
      URL("/echo/a b?q=hello world&n=caf\xc3\xa9 \"<>|&k={{apiKey}}&f[id]=1&sig=abc%3D%3D&p=5%");
  spec.Request.emplace();
  spec.Request->Headers = {Row("X-Key", "{{apiKey}}")};
  EXPECT_EQ(codegen.PlaceholdersLeft(spec, {}, nullptr, {"other", "apiKey", "q"}),
            std::vector<std::string>{"apiKey"});
  auto sent = Send(spec);
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->target,
            "/echo/a%20b?q=hello%20world&n=caf%C3%A9%20%22%3C%3E%7C&k=%7B%7BapiKey%7D%7D&f[id]=1&"
            "sig=abc%3D%3D&p=5%25");
  for (std::string_view target : targets) {
    auto got = Run(target, spec);
    if (!got) {
      ADD_FAILURE() << target;
      continue;
    }
    // Python's client escapes the brackets the send leaves raw; the server reads both alike.
    std::string got_target = base::ReplaceAll(got->target, "%5B", "[");
    got_target = base::ReplaceAll(got_target, "%5D", "]");
    EXPECT_EQ(got_target, sent->target) << target;
    EXPECT_EQ(got->query, sent->query) << target;
    EXPECT_EQ(got->Values("X-Key"), std::vector<std::string>{"{{apiKey}}"}) << target;
  }
}

}  // namespace
}  // namespace tavlen::codegen
