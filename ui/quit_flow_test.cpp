// Quitting while requests wait on peers that never answer: the quit ends them instead of
// waiting for their time-outs.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "base/thread.hpp"
#include "internal/domain/graphql_request.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/websocket_request.hpp"
#include "tests/support/silent_listener.hpp"
#include "ui/app.hpp"
#include "ui/catalog.hpp"
#include "ui/doc_tabs.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui {
namespace {

using namespace std::chrono_literals;

// Opens three requests (HTTP, GraphQL and WebSocket) in one app, sends each to its own silent
// peer, and closes the app while they are pending. Background threads are counted across the
// process, so those left by earlier work are joined first. The count must be above zero before the
// close and exactly zero after it.
TEST(QuitFlow, QuitEndsSendsAndHandshakesThatNeverGetAnAnswer) {
  base::JoinBackground();
  testkit::TestApp t;
  t.programEditors = true;
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  // No time-out: a quit that waited for the network would never end, so its end is the verdict,
  // however busy the machine.
  ASSERT_TRUE(t.NoRequestTimeOut());

  struct kind {
    std::string name;
    domain::Request req;
    testsupport::SilentListener peer;
  };
  // Sized once and filled in place, so each listener stays where it was built while the URLs below
  // take its address.
  std::vector<kind> kinds(3);
  kinds[0].name = "HTTP";
  kinds[0].req = domain::NewHTTPRequest("http");
  kinds[0].req.Spec.HTTP->URL = "http://" + kinds[0].peer.Address() + "/slow";
  kinds[1].name = "GraphQL";
  kinds[1].req = domain::NewGraphQLRequest("gql");
  kinds[1].req.Spec.GraphQL->URL = "http://" + kinds[1].peer.Address() + "/graphql";
  kinds[2].name = "WebSocket";
  kinds[2].req = domain::NewWebSocketRequest("ws");
  kinds[2].req.Spec.WebSocket->URL = "ws://" + kinds[2].peer.Address() + "/socket";

  zelk::uitest::Driver d(app, 1200, 800);
  for (kind& k : kinds) {
    ASSERT_NE(k.peer.Port(), 0) << k.name << ": no listener";
    ASSERT_TRUE(app.repo->CreateRequest(k.req, nullptr)) << k.name;
  }
  // The requests were written through the repo, so the catalog is loaded before they are opened by
  // ID.
  ASSERT_TRUE(app.catalog->Load());
  for (kind& k : kinds) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(app.openItem("Request", k.req.ID()));
    d.Frame();
    ASSERT_NE(app.ws->Active(), nullptr);
    app.ws->Active()->Send();
    // Checked before the next request is opened, so that the close meets three exchanges under
    // way, not sends that have yet to start.
    ASSERT_TRUE(k.peer.Reached()) << "the request never reached its peer";
  }
  // Without this, the zero expected at the end could hold with nothing ever running.
  ASSERT_GT(base::BackgroundThreads(), 0u);

  const auto started = std::chrono::steady_clock::now();
  app.Close();
  const auto took = std::chrono::steady_clock::now() - started;
  // The duration is only recorded; no limit is asserted on it.
  RecordProperty(
      "quit_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_EQ(base::BackgroundThreads(), 0u);
}

}  // namespace
}  // namespace tavlen::ui
