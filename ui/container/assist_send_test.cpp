/*
 * Drives the whole path from keystrokes to an HTTP request: a URL field and a header table are
 * drawn by a test driver, templates are completed from the keyboard, and the resulting texts go
 * into a request that is really sent. The fixture server echoes what it received, which shows
 * whether the sender put in the environment's values. The fields must hold the unexpanded
 * templates up to the send, so both stages are checked separately.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/domain/global_config.hpp"
#include "internal/sender/service.hpp"
#include "tests/support/echo.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/container/assist.hpp"
#include "ui/container/kv_table.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/widgets/text_field.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui::container {
namespace {

// Templates completed from the keyboard in a URL field and a header value cell reach the server
// with the active environment's values.
TEST(AssistEndToEnd, CompletedTemplatesArriveSubstituted) {
  const auto port = testsupport::ServerPort("http_server", "http");
  ASSERT_TRUE(port) << "the http_server fixture is not running: run the tests with ctest";
  zelk::ui::widgetStartup();

  auto env = std::make_shared<domain::Environment>(domain::NewEnvironment("dev"));
  auto row = [](std::string key, std::string value) {
    domain::KeyValue kv;
    // The ID is copied from the key before the key is moved away; swapped, the ID would come out
    // empty.
    kv.ID = key;
    kv.Key = std::move(key);
    kv.Value = std::move(value);
    kv.Enable = true;
    return kv;
  };
  env->Spec.Values = {row("base", testsupport::ServerURL("http", *port, "")),
                      row("token", "t-123")};
  Deps deps;
  // The closure shares ownership of the environment, so the field, the table and the later send
  // all read the same object.
  deps.ActiveEnv = [env] { return env; };
  const vars::Source src = VarSource(deps);

  std::string url;
  zelk::ui::TablePtr headers = NewKVTable("h", nullptr);
  LoadKV(*headers, {row("X-Token", "")});
  AssistKV(headers, src);
  zelk::uitest::Driver d([&](zelk::ui::Ctx&) {
    // The field is built from url and writes back into it, so the captured string carries the
    // typed text from one build to the next.
    return zelk::ui::Column(
        AssistURLField(zelk::ui::TextField("url", url), src)->OnChange([&](const std::string& v) {
          url = v;
        }),
        zelk::ui::ViewOf(headers));
  });
  d.Frame();
  const auto field = d.State<zelk::ui::TextInput>("url");
  ASSERT_NE(field, nullptr);
  d.Click(field->host->Frame.X + 5, field->host->Frame.Y + 5);
  d.Type("{{ba");
  ASSERT_TRUE(field->SuggestOpen());
  // Enter accepts the offered name and closes the braces, turning "{{ba" into "{{base}}" with the
  // caret behind it, so "/echo" lands after the template.
  d.Key(zelk::input::Key::Enter);
  d.Type("/echo");
  EXPECT_EQ(url, "{{base}}/echo");

  const zelk::render::Rect cell = headers->cellRect(
      headers->currentColumns(), 0, static_cast<size_t>(headers->columnIndex("value")));
  d.Click(cell.X + 5, cell.Y + cell.H / 2);
  d.Type("Bearer {{tok");
  ASSERT_TRUE(headers->editField->SuggestOpen());
  d.Key(zelk::input::Key::Enter);
  // The first Enter only takes the completion; this second one ends the edit and stores the text
  // in the row.
  d.Key(zelk::input::Key::Enter);
  EXPECT_EQ(headers->Rows[0].cell("value"), "Bearer {{token}}");

  domain::Request req = domain::NewHTTPRequest("r");
  req.Spec.HTTP->Method = "GET";
  req.Spec.HTTP->URL = url;
  req.Spec.HTTP->Request.emplace();
  req.Spec.HTTP->Request->Headers = DumpKV(*headers);
  domain::GlobalConfig config;
  config.Spec.General.HTTPVersion = "http/1.1";
  config.Spec.General.RequestTimeoutSec = 30;
  config.Spec.General.ResponseSizeMb = 10;
  auto sender = sender::New(nullptr, nullptr, nullptr, nullptr, [config] { return config; });
  domain::Environment active = *deps.ActiveEnv();
  const sender::SendResult res = sender->Send(&req, &active);
  ASSERT_TRUE(res.ok()) << res.Err->Message();
  ASSERT_TRUE(res.Response);
  EXPECT_EQ(res.Response->StatusCode, 200);
  const testsupport::Echo echo = testsupport::ParseEcho(res.Response->Body);
  EXPECT_EQ(echo.target, "/echo");
  // "Bearer {{token}}" with token set to "t-123" arrives as "Bearer t-123".
  EXPECT_EQ(echo.Values("X-Token"), (std::vector<std::string>{"Bearer t-123"}));
}

}  // namespace
}  // namespace tavlen::ui::container
