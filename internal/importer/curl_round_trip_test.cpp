// Pasted curl commands, run by the installed curl against the echo server, must arrive with the
// same meaning when imported and sent, and when the import is turned into a snippet and run.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>

#include "base/file.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "internal/codegen/service.hpp"
#include "internal/egress/body_files.hpp"
#include "internal/importer/importer.hpp"
#include "internal/importer/test_sender.hpp"
#include "tests/support/echo.hpp"
#include "tests/support/echo_meaning.hpp"
#include "tests/support/test_servers.hpp"

namespace tavlen::importer {
namespace {

using testsupport::Echo;
using testsupport::MeaningOf;

std::optional<Echo> Ran(const base::Command& cmd, std::string_view what) {
  // Its end is the verdict, however long a busy machine takes; a hang meets the test's own
  // time-out.
  auto r = base::RunCommand(base::Context::Background(), cmd);
  EXPECT_TRUE(r && r->code == 0) << what << ": " << (r ? r->err + r->out : r.error().Message());
  if (!r || r->code != 0) return std::nullopt;
  // Python and node print the status first; the echo is the JSON after it.
  size_t json = r->out.find('{');
  EXPECT_NE(json, std::string::npos) << what << ": " << r->out;
  if (json == std::string::npos) return std::nullopt;
  return testsupport::ParseEcho(r->out.substr(json));
}

class CurlRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    auto http = testsupport::ServerPort("http_server", "http");
    ASSERT_TRUE(http) << "the http_server fixture is not running: run the tests with ctest";
    url = testsupport::ServerURL("http", *http, "/echo?from=curl");
    auto d = base::TempDir::Make();
    ASSERT_TRUE(d);
    dir.emplace(std::move(*d));
    // The files the commands upload lie in the test's folder, which stands for the workspace.
    sender.SetBodyFiles(std::make_shared<egress::BodyFiles>(
        "", [this] { return base::Result<std::string>(dir->path()); }));
  }

  std::string Write(std::string_view name, std::string_view text) const {
    std::string path = dir->path() + "/" + std::string(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::optional<Echo> Snippet(std::string_view target, const domain::HTTPRequestSpec& spec) {
    auto text = target == "curl"     ? snippets.GenerateCurlCommand(spec, {}, nullptr)
                : target == "python" ? snippets.GeneratePythonRequest(spec, {}, nullptr)
                                     : snippets.GenerateFetchCommand(spec, {}, nullptr);
    EXPECT_TRUE(text);
    if (!text) return std::nullopt;
    if (target == "curl") {
      return Ran(
          base::Command("sh", {"-c", std::string(base::TrimSpace(*text)) + " -sS"}, dir->path()),
          *text);
    }
    if (target == "python") {
      return Ran(base::Command("python3", {Write("s.py", *text)}, dir->path()), *text);
    }
    return Ran(base::Command("node", {Write("s.js", *text)}, dir->path()), *text);
  }

  std::string url;
  std::optional<base::TempDir> dir;
  codegen::Service snippets;
  testonly::Sender send;
  egress::rest::Service& sender = send.service;
};

struct Case {
  std::string args;                  // between "curl" and the URL; {DIR} is the test's folder
  std::vector<std::string> headers;  // compared by name, repeats joined
  bool typed = false;                // compare the content type's media type
};

TEST_F(CurlRoundTrip, ImportedCommandsArriveAsCurlSentThem) {
  Write("query.rq", "SELECT * WHERE { ?s ?p ?o }\n");
  Write("a.txt", "file text\n");
  Write("up.bin", std::string("\x00\x01\xff", 3));
  const std::vector<Case> cases = {
      // Options the import ignores consume their values instead of becoming the URL.
      {"--proxy-header 'X-Foo: bar' -H 'Authorization: Bearer SECRET' --happy-eyeballs-timeout-ms "
       "100 --retry 2 --alt-svc '' -sS",
       {"Authorization", "X-Foo"}},
      {"-u 'sk_test_KEY:'", {"Authorization"}},
      {"-u 'user:pa:ss' --compressed -k", {"Authorization"}},
      // A header given by hand wins over -u and --oauth2-bearer.
      {"-u 'ada:pw' -H 'Authorization: Bearer tok-abc'", {"Authorization"}},
      {"--oauth2-bearer T -H 'Authorization: Basic eDp5'", {"Authorization"}},
      {"-H 'Content-Type: application/sparql-query' --data-binary @{DIR}/query.rq", {}, true},
      {"-F 'name=Ada' -F 'doc=@{DIR}/a.txt' --form-string 'lit=@{DIR}/a.txt'", {}, true},
      {"-d 'a=1' -d 'b=2'", {}, true},
      {"--data-urlencode 'q=hello world' --data-urlencode 'x=a&b'", {}, true},
      {"-X PUT -H 'Content-Type: application/json' -d '{\"k\": [1, 2]}'", {}, true},
      {"-H 'Content-Type: text/plain' --data-raw '@{DIR}/a.txt'", {}, true},
      {"-G -d 'q=x' -d 'page=2'", {}},
      {"-H 'X-Empty;' -H 'X-Dup: 1' -H 'X-Dup: 2'", {"X-Empty", "X-Dup"}},
      {"-b 'session=abc; theme=dark' -A 'agent/1' -e 'http://ref.example/'",
       {"Cookie", "User-Agent", "Referer"}},
      {"--json '{\"a\": 1}'", {"Accept"}, true},
      {"-T {DIR}/up.bin", {}},
      {"-X DELETE -H 'Accept: application/json'", {"Accept"}},
      {"--request PATCH --data-binary '{\"a\": \"b\"}' -H 'Content-Type: application/json'",
       {},
       true},
      {"--get --data-urlencode 'q=a b&c' -H $'X-Tab: a\\tb'", {"X-Tab"}},
      {"-d '{\"raw\": true}'", {}},
  };
  for (const Case& c : cases) {
    const std::string args = base::ReplaceAll(c.args, "{DIR}", dir->path());
    const std::string command = "curl " + args + " '" + url + "'";
    std::vector<std::string> names = c.headers;
    names.push_back("Authorization");

    // Pasted commands are bash's ($'...' quoting).
    auto real = Ran(base::Command("bash", {"-c", command + " -sS"}, dir->path()), command);
    ASSERT_TRUE(real) << command;
    const testsupport::Meaning want = MeaningOf(*real, names, c.typed);

    auto imported = ParseCurl(command);
    ASSERT_TRUE(imported) << command << ": " << imported.error().Message();
    auto sent = sender.SendObject(&*imported, nullptr, nullptr);
    ASSERT_TRUE(sent) << command << ": " << sent.error().Message();
    EXPECT_EQ(MeaningOf(testsupport::ParseEcho(sent->Body), names, c.typed), want)
        << command << " / import and send";

    for (std::string_view target : {"curl", "python", "node-fetch"}) {
      auto got = Snippet(target, *imported->Spec.HTTP);
      if (!got) {
        ADD_FAILURE() << command << " / " << target;
        continue;
      }
      EXPECT_EQ(MeaningOf(*got, names, c.typed), want) << command << " / " << target;
    }
  }
}

}  // namespace
}  // namespace tavlen::importer
