#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/file.hpp"
#include "base/process.hpp"
#include "tests/support/echo.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/container/code_dialog.hpp"

namespace tavlen::ui::container {
namespace {

// The curl snippet run by bash with the real curl: header and body reach the test server byte
// for byte, and text that a shell would expand stays text.
TEST(CodeDialogEndToEnd, CurlSnippetRunsSafelyAndExactly) {
  const auto port = testsupport::ServerPort("http_server", "http");
  ASSERT_TRUE(port) << "the http_server fixture is not running: run the tests with ctest";
  ASSERT_TRUE(base::LookPath("curl")) << "curl is needed";
  auto dir = base::TempDir::Make("codesnippet");
  ASSERT_TRUE(dir);

  const std::string header = "a $(touch pwned) `touch pwned2` it's";
  const std::string body = R"J({"q": "say \"hi\"", "s": "it's $(touch pwned3)"})J";
  auto req = std::make_shared<domain::Request>(domain::NewHTTPRequest("r"));
  req->Spec.HTTP->Method = "POST";
  req->Spec.HTTP->URL = testsupport::ServerURL("http", *port, "/echo");
  req->Spec.HTTP->Request.emplace();
  domain::KeyValue h;
  h.Key = "X-Odd";
  h.Value = header;
  h.Enable = true;
  req->Spec.HTTP->Request->Headers = {h};
  req->Spec.HTTP->Request->Body.Type = "json";
  req->Spec.HTTP->Request->Body.Data = body;

  codeDialogState st;
  st.req = req;
  st.regenerate();
  st.close();
  const std::string script = dir->path() + "/snippet.sh";
  ASSERT_TRUE(base::WriteFileAtomic(script, st.code));
  base::Command cmd("bash", {script}, dir->path());
  // Its end is the verdict, however long a busy machine takes.
  auto run = base::RunCommand(base::Context::Background(), cmd);
  ASSERT_TRUE(run) << run.error().Message();
  ASSERT_EQ(run->code, 0) << run->err << "\n" << st.code;
  const testsupport::Echo echo = testsupport::ParseEcho(run->out);
  EXPECT_EQ(echo.method, "POST");
  EXPECT_EQ(echo.Values("X-Odd"), std::vector<std::string>{header});
  EXPECT_EQ(echo.body, body);
  for (const char* f : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_FALSE(base::Exists(dir->path() + "/" + f)) << f << "\n" << st.code;
  }
}

}  // namespace
}  // namespace tavlen::ui::container
