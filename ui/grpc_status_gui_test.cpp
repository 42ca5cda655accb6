// A gRPC call that the server ends with NotFound, in the real window's frame through the real text
// engine and renderer under Xvfb, at 1200x800, 900x600, the minimum size and desktop scale 2 on a
// 1600x1000 screen: the user invokes the method against the gRPC test server on 127.0.0.1 and reads
// the server's message and its rich details in the response pane and on its status line, without
// scrolling; the Trailers tab shows the binary trailers in base64. Screenshots:
// screenshots/grpc-status-<step>-<w>x<h>[-scale2-1600x1000].png in the build folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/encoding.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/app.hpp"
#include "ui/catalog.hpp"
#include "ui/testkit/testkit.hpp"
#include "ui/testkit/window_gui.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/recording_text.hpp"

namespace tavlen::ui {
namespace {

const std::string kRawTrailer("\x00\x01\xff\n", 4);

// W x H points drawn at Scale pixels a point.
template <int W, int H, int Scale = 1>
class GrpcStatusGui : public testkit::WindowGui {
 public:
  GrpcStatusGui() : WindowGui(W, H, Scale) {}
  void SetUp() override {
    WindowGui::SetUp();
    if (HasFatalFailure()) return;  // no display: nothing to draw with
    auto port = testsupport::ServerPort("grpc_server", "plain");
    ASSERT_TRUE(port) << "the grpc_server fixture is not running: run the tests with ctest";
    t.programEditors = true;
    ASSERT_FALSE(t.Build().initErr);
    domain::Request r = domain::NewGRPCRequest("Missing shelf");
    auto& g = *r.Spec.GRPC;
    g.ServerInfo.Address = "127.0.0.1:" + std::to_string(*port);
    g.ServerInfo.ServerReflection = true;
    g.Settings.Insecure = true;
    g.Services = {{"a.Echo", {{"/a.Echo/Fail", "Fail"}}}};
    g.LasSelectedMethod = "/a.Echo/Fail";
    g.Body = R"({"code": 5, "message": "no such thing", "trailerBin": ")" +
             base::Base64Encode(kRawTrailer) +
             R"(", "detailTypes": ["type.googleapis.com/google.rpc.ErrorInfo"]})";
    ASSERT_TRUE(app().repo->CreateRequest(r, nullptr));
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
  // The first drawn text that starts with s.
  const zelk::uitest::DrawnText* startingWith(const std::string& s) {
    for (const auto& t : texts()) {
      if (t.text.rfind(s, 0) == 0) return &t;
    }
    return nullptr;
  }
  // No drawn text holds a control byte: binary values are never drawn as they came.
  void noControlBytes(const std::string& step) {
    for (const auto& t : texts()) {
      const bool control = std::any_of(t.text.begin(), t.text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 && c != '\t';
      });
      EXPECT_FALSE(control) << step << ": a control byte is drawn in \"" << t.text << "\"";
    }
  }
  void shoot(const std::string& step) {
    settle();
    Shoot(*d, "grpc-status-" + step + "-" + shotSize());
    noIconsOverTexts(step);
  }

  testkit::TestApp t;
};

template <class F>
void TheServersMessageShows(F& f) {
  f.clickLast("Missing shelf");
  f.clickLast("Invoke");
  ASSERT_TRUE(f.until([&] { return f.startingWith("NotFound  ") != nullptr; }))
      << "the call did not end:" << f.all();
  const auto* status = f.startingWith("NotFound  ");
  const std::string line = status->text;
  EXPECT_NE(line.find("no such thing"), std::string::npos)
      << "the status line says what the server said: " << line;
  EXPECT_EQ(status->colour, zelk::theme::Current()->Error) << line;
  f.readsWithoutScrolling(
      "Response tab", line,
      {"NotFound: no such thing", "Detail: type.googleapis.com/google.rpc.ErrorInfo"});
  f.noControlBytes("Response tab");
  f.shoot("response");

  f.clickLast("Trailers");
  const std::string trailer = "x-raw-bin: " + base::Base64Encode(kRawTrailer);
  EXPECT_NE(f.shown().find(trailer), std::string::npos) << f.all();
  EXPECT_NE(f.shown().find("grpc-status-details-bin: "), std::string::npos) << f.all();
  f.noControlBytes("Trailers tab");
  f.shoot("trailers");
}

using GrpcStatusLargeGui = GrpcStatusGui<1200, 800>;
using GrpcStatusSmallGui = GrpcStatusGui<900, 600>;
using GrpcStatusMinimumGui = GrpcStatusGui<900, 560>;
// Desktop scale 2 (Xft.dpi 192) on a 1600x1000 pixel screen: the work area caps the window at
// 800x500 points, under the minimum.
using GrpcStatusScaledScreenGui = GrpcStatusGui<800, 500, 2>;

TEST_F(GrpcStatusLargeGui, TheServersMessageShows) { TheServersMessageShows(*this); }
TEST_F(GrpcStatusSmallGui, TheServersMessageShows) { TheServersMessageShows(*this); }
TEST_F(GrpcStatusMinimumGui, TheServersMessageShows) { TheServersMessageShows(*this); }
TEST_F(GrpcStatusScaledScreenGui, TheServersMessageShows) { TheServersMessageShows(*this); }

}  // namespace
}  // namespace tavlen::ui
