// Screenshots of the response view through the real renderer, fed by the test server:
// screenshots/response_body.png (a pretty JSON body with the tab strip and "Raw"),
// response_timeline.png (the steps with the second one selected and its detail card),
// response_cookies.png (received cookies of a Set-Cookie response), response_highlight_off.png
// (the notice over a 3 MiB JSON body) and response_error.png (the error panel).

#include <gtest/gtest.h>

#include <string>

#include "base/file.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/container/response_host_test.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::ui::container {
namespace {

namespace zui = zelk::ui;
using testhost::Fetch;
using testhost::ResponseHost;

class ResponseGui : public zelk::uitest::GalleryGui {
 protected:
  ResponseGui() : GalleryGui(900, 560) {}
  void SetUp() override {
    GalleryGui::SetUp();
    zui::widgetStartup();
    ASSERT_TRUE(zelk::theme::Use("zelk-dark"));
  }
  // Mirrors the fixture's 900 by 560 surface and hands the driver the fixture's engine and icon
  // sheet before any frame runs. The layout lambda holds the host by reference, so the host has to
  // outlive the driver it returns; the tests declare the host first.
  std::unique_ptr<zelk::uitest::Driver> drive(ResponseHost& h) {
    auto d = std::make_unique<zelk::uitest::Driver>([&h](zui::Ctx& ctx) { return h.Layout(ctx); },
                                                    900, 560, engine.get());
    d->Ctx().SetIcons(sheet.get());
    d->RunUntilIdle(30);
    return d;
  }
  // Gives an empty string when the server's port is not known, which the first test turns into a
  // clear failure before it fetches anything.
  static std::string url(const std::string& path) {
    auto port = testsupport::ServerPort("http_server", "http");
    return port ? testsupport::ServerURL("http", *port, path) : "";
  }
};

TEST_F(ResponseGui, BodyTimelineAndCookies) {
  ASSERT_FALSE(url("/echo").empty()) << "the http_server fixture is not running";
  auto echo = Fetch(url("/echo?shot=1"));
  ASSERT_TRUE(echo) << echo.error().Message();
  ResponseHost h;
  h.Show(*echo);
  auto d = drive(h);
  Shoot(*d, "response_body");

  h.tab = 1;
  // ResponseHost::Show never touches the timeline state. Its steps arrive when the Timeline tab is
  // laid out, so a frame must run before they are counted or selected.
  d->Repaint();
  ASSERT_GE(h.timeline.steps.size(), 2u);
  h.timeline.selectStep(1);
  d->RunUntilIdle(10);
  d->Repaint();
  EXPECT_EQ(h.timeline.detailTitle, (*echo)->Timeline[1].Name);
  Shoot(*d, "response_timeline");

  auto cookies = Fetch(url("/set-cookie?sid=1&theme=dark"));
  ASSERT_TRUE(cookies) << cookies.error().Message();
  h.Show(*cookies);
  h.tab = 2;
  d->RunUntilIdle(10);
  d->Repaint();
  EXPECT_EQ(h.cookies.received->Rows.size(), 2u);
  Shoot(*d, "response_cookies");
}

TEST_F(ResponseGui, HighlightOffNoticeAndErrorPanel) {
  auto folder = testsupport::ServeFolder("response-gui-large");
  ASSERT_TRUE(folder) << "the http_server fixture is not running";
  // Each element adds 15 bytes, so the loop ends at 3145710 bytes at most. The resize to 3145727
  // therefore only pads with spaces and cannot cut an element, and the closing bracket brings the
  // body to exactly 3 MiB of valid JSON.
  std::string body = "[0";
  while (body.size() < 3 * 1024 * 1024 - 32) body += ",{\"n\":12345678}";
  body.resize(3 * 1024 * 1024 - 1, ' ');
  body += "]";
  ASSERT_TRUE(base::WriteFileAtomic(folder->path + "/big.json", body));
  auto resp = Fetch(folder->URL("big.json"));
  ASSERT_TRUE(resp) << resp.error().Message();
  ResponseHost h;
  h.Show(*resp);
  auto d = drive(h);
  d->Repaint();
  EXPECT_TRUE(h.body->HighlightOversize());
  Shoot(*d, "response_highlight_off");

  Deps deps;
  // The error panel needs no response or host, so it gets a driver of its own. The lambda reads
  // deps by reference, hence their declaration before it.
  zelk::uitest::Driver e(
      [&](zui::Ctx& ctx) {
        return zui::Column(ErrorView("err", *zelk::theme::Current(), ctx,
                                     "dial tcp 127.0.0.1:1: connect: connection refused", deps))
            ->Grow(1)
            ->Background(zui::TokenSurface);
      },
      900, 560, engine.get());
  e.Ctx().SetIcons(sheet.get());
  e.RunUntilIdle(10);
  Shoot(e, "response_error");
}

}  // namespace
}  // namespace tavlen::ui::container
