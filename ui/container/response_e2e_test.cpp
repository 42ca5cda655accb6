#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/file.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/container/response_host_test.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui::container {
namespace {

namespace zui = zelk::ui;
using testhost::Fetch;
using testhost::ResponseHost;

std::string serverURL(const std::string& path) {
  auto port = testsupport::ServerPort("http_server", "http");
  return port ? testsupport::ServerURL("http", *port, path) : "";
}

// Responses of the test server through the send service, shown as the request editors show them;
// the tabs and "Raw" driven from the keyboard.
TEST(ResponseViewEndToEnd, EchoBodyTimelineAndKeyboard) {
  const std::string url = serverURL("/echo");
  ASSERT_FALSE(url.empty()) << "the http_server fixture is not running: run the tests with ctest";
  zui::widgetStartup();
  auto resp = Fetch(url);
  ASSERT_TRUE(resp) << resp.error().Message();
  ASSERT_EQ((*resp)->BodyKind, "json");
  ASSERT_FALSE((*resp)->Pretty.empty());
  ASSERT_FALSE((*resp)->Timeline.empty());

  ResponseHost h;
  h.Show(*resp);
  zelk::uitest::Driver d([&](zui::Ctx& ctx) { return h.Layout(ctx); }, 1000, 700);
  d.Frame();
  EXPECT_EQ(h.body->Bytes(), (*resp)->Pretty);

  // Tab focuses the strip; the arrows then move between the tabs.
  d.Key(zelk::input::Key::Tab);
  EXPECT_EQ(h.tab, 0);
  d.Key(zelk::input::Key::Right);
  EXPECT_EQ(h.tab, 1);
  EXPECT_NE(d.FindText("Steps"), nullptr);
  EXPECT_EQ(h.timeline.Selected, 0);
  EXPECT_EQ(h.timeline.steps, (*resp)->Timeline);
  d.Key(zelk::input::Key::Right);
  EXPECT_EQ(h.tab, 2);
  d.Key(zelk::input::Key::Left);
  d.Key(zelk::input::Key::Left);
  EXPECT_EQ(h.tab, 0);

  // Tab reaches "Raw"; Space turns it on and the editor shows the body bytes themselves.
  d.Key(zelk::input::Key::Tab);
  d.Type(" ");
  EXPECT_TRUE(h.raw);
  d.Frame();
  EXPECT_EQ(h.body->Bytes().data(), (*resp)->Body.data()) << "the raw body is shown uncopied";
  d.Type(" ");
  EXPECT_FALSE(h.raw);
}

TEST(ResponseViewEndToEnd, SetCookieResponseInTheCookiesTab) {
  const std::string url = serverURL("/set-cookie?sid=1");
  ASSERT_FALSE(url.empty()) << "the http_server fixture is not running: run the tests with ctest";
  zui::widgetStartup();
  auto resp = Fetch(url);
  ASSERT_TRUE(resp) << resp.error().Message();
  ResponseHost h;
  h.tab = 2;
  h.Show(*resp);
  zelk::uitest::Driver d([&](zui::Ctx& ctx) { return h.Layout(ctx); }, 1000, 700);
  d.Frame();
  ASSERT_EQ(h.cookies.received->Rows.size(), 1u);
  EXPECT_EQ(h.cookies.received->Rows[0].ID, "ck-0");
  EXPECT_EQ(h.cookies.received->Rows[0].cell("name"), "sid");
  EXPECT_EQ(h.cookies.received->Rows[0].cell("value"), "1");
  EXPECT_NE(d.FindText("Received (1)"), nullptr);
  h.SetRaw(true);
  d.Repaint();
  EXPECT_TRUE(h.cookies.raw->Bytes().starts_with("Set-Cookie: sid=1")) << h.cookies.raw->Bytes();

  // The raw view is the header as it came: attributes the reader does not know stay, and
  // names keep their spelling.
  auto odd = Fetch(serverURL("/set-cookie?Pref=dark%3B%20priority%3DHigh%3B%20Partitioned%3B%20"
                             "secure&b=2"));
  ASSERT_TRUE(odd) << odd.error().Message();
  h.Show(*odd);
  d.Repaint();
  EXPECT_EQ(h.cookies.raw->Bytes(),
            "Set-Cookie: Pref=dark; priority=High; Partitioned; secure; Path=/\n"
            "Set-Cookie: b=2; Path=/\n");
}

TEST(ResponseViewEndToEnd, LargeJSONFileShowsTheHighlightNotice) {
  auto folder = testsupport::ServeFolder("response-view-large");
  ASSERT_TRUE(folder) << "the http_server fixture is not running: run the tests with ctest";
  zui::widgetStartup();
  // Exactly 3 MiB of valid JSON, so the body is sniffed as JSON.
  std::string body = "[0";
  while (body.size() < 3 * 1024 * 1024 - 32) body += ",{\"n\":12345678}";
  body.resize(3 * 1024 * 1024 - 1, ' ');
  body += "]";
  ASSERT_TRUE(base::WriteFileAtomic(folder->path + "/big.json", body));
  auto resp = Fetch(folder->URL("big.json"));
  ASSERT_TRUE(resp) << resp.error().Message();
  ASSERT_EQ((*resp)->Body.size(), body.size());
  ASSERT_FALSE((*resp)->Pretty.empty());
  ResponseHost h;
  h.raw = true;
  h.Show(*resp);
  zelk::uitest::Driver d([&](zui::Ctx& ctx) { return h.Layout(ctx); }, 1000, 700);
  // The body has one size, the status line's; the laid-out text is longer and names none.
  const std::string bodySize = FormatBytes(static_cast<int64_t>(body.size()));
  const std::string limit = FormatBytes(HighlightLimitBytes());
  const std::regex size(R"(\d+(\.\d)? ?[kKMGT]?i?B\b)");
  for (bool raw : {true, false}) {
    SCOPED_TRACE(raw ? "raw" : "laid out");
    h.SetRaw(raw);
    d.RunUntilIdle(50);
    d.Repaint();
    ASSERT_TRUE(h.body->HighlightOversize());
    bool notice = false;
    for (const auto& t : d.Texts()) {
      notice |= t.text.find("the text shown is over the " + limit + " limit") != std::string::npos;
      for (std::sregex_iterator it(t.text.begin(), t.text.end(), size), end; it != end; ++it) {
        EXPECT_TRUE(it->str() == bodySize || it->str() == limit)
            << it->str() << " in \"" << t.text << "\"; the body is " << bodySize;
      }
    }
    EXPECT_TRUE(notice);
  }
}

}  // namespace
}  // namespace tavlen::ui::container
