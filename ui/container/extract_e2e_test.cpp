/*
 * Sends HTTP requests to a local test server and checks that three things agree for each case: the
 * expected values, the previews and what the send wrote into the environment. Rules go through the
 * variables table into the request, and the previews are then worked out from the response of that
 * same send. The server has to be running already, as it is under ctest.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/domain/global_config.hpp"
#include "internal/sender/service.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/container/actions.hpp"
#include "ui/container/variables_table.hpp"

namespace tavlen::ui::container {
namespace {

// The last argument lands in the field that fits the source: "$.method" from the body becomes the
// JsonPath, while "X-Dup" from a header becomes the SourceKey.
domain::Variable rule(std::string id, std::string target, std::string from, std::string keyOrPath) {
  domain::Variable v;
  v.ID = std::move(id);
  v.TargetEnvVariable = std::move(target);
  v.From = std::move(from);
  (v.From == domain::kVariableFromBody ? v.JsonPath : v.SourceKey) = std::move(keyOrPath);
  v.Enable = true;
  return v;
}

// Flattens the rows by key, whether enabled or not; if a key occurs twice, the later row wins.
std::map<std::string, std::string> values(const domain::Environment& env) {
  std::map<std::string, std::string> out;
  for (const auto& kv : env.Spec.Values) out[kv.Key] = kv.Value;
  return out;
}

// Rules edited in the table and a set-environment step, sent through the send service to the test
// server: what the previews show is exactly what the send put into the environment.
TEST(ExtractVarsEndToEnd, PreviewsMatchWhatTheSendExtracts) {
  const auto port = testsupport::ServerPort("http_server", "http");
  ASSERT_TRUE(port) << "the http_server fixture is not running: run the tests with ctest";
  struct tc {
    std::string path;
    std::vector<domain::Variable> rules;
    domain::PostRequestSet set;
    std::map<std::string, std::string> want;  // target → value, also the previews
  };
  // Reads the same header as the rule in its case but under another target, so both ways of
  // extracting must give "one, two".
  domain::PostRequestSet header;
  header.Target = "dup";
  header.StatusCode = 200;
  header.From = "responseHeader";
  header.FromKey = "X-Dup";
  const std::vector<tc> cases = {
      {"/echo",
       {rule("m", "method", "body", "$.method"), rule("t", "target", "body", "$.target")},
       {},
       {{"method", "GET"}, {"target", "/echo"}}},
      {"/headers",
       {rule("h", "hdr", "header", "X-Dup")},
       header,
       {{"hdr", "one, two"}, {"dup", "one, two"}}},
      {"/set-cookie?sid=1", {rule("c", "sid", "cookies", "sid")}, {}, {{"sid", "1"}}},
  };
  domain::GlobalConfig config;
  config.Spec.General.HTTPVersion = "http/1.1";
  config.Spec.General.RequestTimeoutSec = 30;
  config.Spec.General.ResponseSizeMb = 10;
  auto sender = sender::New(nullptr, nullptr, nullptr, nullptr, [config] { return config; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto table = NewVariablesTable("vars-r1", nullptr);
    LoadVariables(*table, c.rules);
    domain::Request req = domain::NewHTTPRequest("r");
    req.Spec.HTTP->Method = "GET";
    req.Spec.HTTP->URL = testsupport::ServerURL("http", *port, c.path);
    req.Spec.HTTP->Request.emplace();
    req.Spec.HTTP->Request->Variables = DumpVariables(*table);
    // An empty target marks a case without a set-environment step.
    if (!c.set.Target.empty()) {
      req.Spec.HTTP->Request->PostRequest.Type = "setEnv";
      req.Spec.HTTP->Request->PostRequest.PostRequestSet = c.set;
    }
    // A new environment for each case, so values from an earlier send cannot count towards the
    // comparison.
    domain::Environment env = domain::NewEnvironment("dev");
    const sender::SendResult res = sender->Send(&req, &env);
    ASSERT_TRUE(res.ok()) << res.Err->Message();
    ASSERT_TRUE(res.Response);

    const auto rules = DumpVariables(*table);
    UpdateVariablePreviews(table.get(), rules, &*res.Response);
    std::map<std::string, std::string> previewed;
    // Rules and table rows are paired by index, which relies on the dump keeping the order of the
    // rows.
    for (size_t i = 0; i < rules.size(); ++i) {
      previewed[rules[i].TargetEnvVariable] = table->Rows[i].cell("preview");
    }
    if (!c.set.Target.empty()) previewed[c.set.Target] = PreviewPostSet(c.set, &*res.Response);
    // Comparing whole maps also catches extra keys, not just wrong or absent values.
    EXPECT_EQ(previewed, c.want);
    EXPECT_EQ(values(env), previewed) << "the environment holds exactly the previewed values";
  }
}

}  // namespace
}  // namespace tavlen::ui::container
