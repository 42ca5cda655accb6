// A request that fails, in the real window's frame through the real text engine and renderer under
// Xvfb, at 1200x800, 900x600, the minimum size and desktop scale 2 on a 1600x1000 screen: the user
// sends a request to a closed port on 127.0.0.1, or connects a WebSocket to one, and reads why it
// failed in the response pane without scrolling, on every tab that shows the error; the pane's
// empty states before the send show their words whole as well, and no picture is drawn over a
// text. Screenshots: screenshots/response-error-<step>-<w>x<h>[-scale2-1600x1000].png in the
// build folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/thread.hpp"
#include "tests/support/held_port.hpp"
#include "ui/app.hpp"
#include "ui/catalog.hpp"
#include "ui/testkit/testkit.hpp"
#include "ui/testkit/window_gui.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"
#include "zelk/uitest/recording_text.hpp"

namespace tavlen::ui {
namespace {

using namespace std::chrono_literals;

// W x H points drawn at Scale pixels a point.
template <int W, int H, int Scale = 1>
class ResponseErrorGui : public testkit::WindowGui {
 public:
  ResponseErrorGui() : WindowGui(W, H, Scale) {}
  void SetUp() override {
    WindowGui::SetUp();
    if (HasFatalFailure()) return;  // no display: nothing to draw with
    t.programEditors = true;
    ASSERT_FALSE(t.Build().initErr);
    // Held, and nobody listens there: the connection is refused at once.
    port = std::to_string(closedPort.Number());
    const std::string closed = "127.0.0.1:" + port;
    domain::Request http = domain::NewHTTPRequest("Refused call");
    http.Spec.HTTP->URL = "http://" + closed + "/orders";
    ASSERT_TRUE(app().repo->CreateRequest(http, nullptr));
    domain::Request ws = domain::NewWebSocketRequest("Refused feed");
    ws.Spec.WebSocket->URL = "ws://" + closed + "/feed";
    ASSERT_TRUE(app().repo->CreateRequest(ws, nullptr));
    ASSERT_TRUE(app().catalog->Load());
    app().rebuildTrees();
    drive(app());
    settle();
  }
  void TearDown() override {
    stop();
    WindowGui::TearDown();
  }
  App& app() { return t.app(); }
  // The sentence reads whole in the pane as it is, without a scroll: its wrapped lines are drawn
  // one after the other and none is cut.
  void readsWhole(const std::string& step, const std::string& sentence) {
    std::string shown;
    std::vector<std::string> cut;
    for (const auto& t : texts()) {
      if (t.text.size() < 4 || sentence.find(t.text) == std::string::npos) continue;
      shown += (shown.empty() ? "" : " ") + t.text;
      whole(t, &cut);
    }
    EXPECT_NE(shown.find(sentence), std::string::npos)
        << step << ": \"" << sentence << "\" is not in view; the pane shows \"" << shown << "\"";
    for (const std::string& c : cut) ADD_FAILURE() << step << ": cut: " << c;
  }
  // The screenshot of the step, and no icon or picture drawn over a text.
  void shoot(const std::string& step) {
    settle();
    Shoot(*d, "response-error-" + step + "-" + shotSize());
    noIconsOverTexts(step);
  }

  testsupport::HeldPort closedPort;
  testkit::TestApp t;
  std::string port;
};

// The HTTP request: its empty Cookies and Timeline tabs before the send, then the refused send's
// reason on the Response, Headers and Cookies tabs, each read without a scroll.
template <class F>
void RefusedSendSaysWhy(F& f) {
  f.clickLast("Refused call");
  f.clickLast("Cookies");
  f.readsWhole("empty Cookies tab", "No response yet");
  f.readsWhole("empty Cookies tab",
               "Cookies the server sets show up here after you send the request.");
  f.readsWhole("empty Cookies tab", "Manage cookies");
  f.shoot("http-cookies-empty");
  f.clickLast("Timeline");
  f.readsWhole("empty Timeline tab", "No timeline yet. Send a request to see steps.");
  f.shoot("http-timeline-empty");
  f.clickLast("Response");

  f.clickLast("Send");
  ASSERT_TRUE(f.until([&] { return f.findLast("Request failed") != nullptr; }))
      << "the send to a closed port did not fail";
  const std::vector<std::string> reason = {"Get \"http://127.0.0.1:" + f.port +
                                               "/orders\": Failed to connect to 127.0.0.1 port " +
                                               f.port,
                                           "Couldn't connect to server"};
  f.readsWithoutScrolling("Response tab", "Request failed", reason);
  f.shoot("http");
  f.clickLast("Headers");
  f.readsWithoutScrolling("Headers tab", "Request failed", reason);
  f.clickLast("Cookies");
  f.readsWithoutScrolling("Cookies tab", "Request failed", reason);
  f.shoot("http-cookies");
  f.clickLast("Timeline");
  f.shoot("http-timeline");
}

// The WebSocket: a refused connection says why on the Messages tab.
template <class F>
void RefusedConnectionSaysWhy(F& f) {
  f.clickLast("Refused feed");
  f.clickLast("Connect");
  ASSERT_TRUE(f.until([&] { return f.findLast("Connection failed") != nullptr; }))
      << "the connection to a closed port did not fail";
  f.readsWithoutScrolling("Messages tab", "Connection failed",
                          {"dial tcp 127.0.0.1:" + f.port + ": Connection refused"});
  f.shoot("ws");
}

using ResponseErrorLargeGui = ResponseErrorGui<1200, 800>;
using ResponseErrorSmallGui = ResponseErrorGui<900, 600>;
using ResponseErrorMinimumGui = ResponseErrorGui<900, 560>;
// Desktop scale 2 (Xft.dpi 192) on a 1600x1000 pixel screen: the work area caps the window at
// 800x500 points, under the minimum.
using ResponseErrorScaledScreenGui = ResponseErrorGui<800, 500, 2>;

TEST_F(ResponseErrorLargeGui, RefusedSendSaysWhy) { RefusedSendSaysWhy(*this); }
TEST_F(ResponseErrorSmallGui, RefusedSendSaysWhy) { RefusedSendSaysWhy(*this); }
TEST_F(ResponseErrorMinimumGui, RefusedSendSaysWhy) { RefusedSendSaysWhy(*this); }
TEST_F(ResponseErrorScaledScreenGui, RefusedSendSaysWhy) { RefusedSendSaysWhy(*this); }
TEST_F(ResponseErrorLargeGui, RefusedConnectionSaysWhy) { RefusedConnectionSaysWhy(*this); }
TEST_F(ResponseErrorSmallGui, RefusedConnectionSaysWhy) { RefusedConnectionSaysWhy(*this); }
TEST_F(ResponseErrorMinimumGui, RefusedConnectionSaysWhy) { RefusedConnectionSaysWhy(*this); }
TEST_F(ResponseErrorScaledScreenGui, RefusedConnectionSaysWhy) { RefusedConnectionSaysWhy(*this); }

}  // namespace
}  // namespace tavlen::ui
