// The GraphQL editor against the project's HTTP test server, the real repository of a TestApp and
// the real send service.
#include "ui/container/graphql/graphql.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/thread.hpp"
#include "tests/support/silent_listener.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/testkit/editor_kit.hpp"
#include "zelk/theme/theme.hpp"

namespace tavlen::ui::container::graphql {
namespace {

using namespace std::chrono_literals;

// Checks the GraphQL editor by real sends to a local server and by direct calls to its outcome
// handler. A test opens a request through the fixture, which owns the editor and closes it in
// TearDown, then edits through the editor widgets or urlChanged. After Send, Handled runs frames
// until the pending flag clears, and the status text, error text and last response are read. The
// remaining tests need no server answer: they look at the dirty state, saving, completion and a
// close during a send.
std::string URL(std::string_view path) {
  auto port = testsupport::ServerPort("http_server", "http");
  EXPECT_TRUE(port) << "the http_server fixture is not running: run the tests with ctest";
  // EXPECT_TRUE records a failure but does not leave the function, so a missing port still reaches
  // this line; port 1 then merely lets a URL be formed.
  return testsupport::ServerURL("http", port.value_or(1), path);
}

class GraphQLEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App& app = t.Build();
    ASSERT_FALSE(app.initErr);
    kit = std::make_unique<testkit::EditorKit>(t);
  }
  // The editors hold dependencies taken from the kit, so they are closed and destroyed before the
  // kit goes.
  void TearDown() override {
    for (auto& e : eds) e->Close();
    eds.clear();
    kit.reset();
  }
  // The vector holds pointers, so a returned reference stays valid when another editor is added;
  // it ends with eds.clear().
  Container& Open(const domain::Request& r) {
    eds.push_back(Container::Open(r, kit->Deps()));
    eds.back()->config = [] { return domain::GlobalConfig{}; };
    return *eds.back();
  }
  // Waits on the pending flag and not on a text, so a failed send ends the wait just as an answer
  // does.
  bool Handled(Container& e) {
    kit->Host(e);
    return kit->FramesUntil([&e] { return !e.pending; });
  }

  testkit::TestApp t;
  std::unique_ptr<testkit::EditorKit> kit;
  std::vector<std::unique_ptr<Container>> eds;
};

// Starts from an HTTP request and swaps its part: the HTTP part is emptied and the GraphQL part
// created before its fields are set, since writing through an empty optional is undefined.
domain::Request GQL(std::string url, std::string query, std::string vars) {
  domain::Request r = domain::NewHTTPRequest("q");
  r.MetaData.Type = "graphql";
  r.Spec.HTTP.reset();
  r.Spec.GraphQL.emplace();
  r.Spec.GraphQL->URL = std::move(url);
  r.Spec.GraphQL->Query = std::move(query);
  r.Spec.GraphQL->Variables = std::move(vars);
  return r;
}

TEST_F(GraphQLEditorTest, ARequestWithoutItsPartGetsTheSampleAndSavesIt) {
  domain::Request r = domain::NewHTTPRequest("bare");
  r.MetaData.Type = "graphql";
  r.Spec.HTTP.reset();
  ASSERT_TRUE(t.app().repo->CreateRequest(r, nullptr));
  Container& e = Open(r);
  const domain::GraphQLRequestSpec& g = *e.req.Spec.GraphQL;
  // "/graphql" has 8 characters. A URL shorter than that would wrap the subtraction and make
  // substr throw, which also fails the test.
  EXPECT_EQ(g.URL.substr(g.URL.size() - 8), "/graphql");
  EXPECT_EQ(g.URL.rfind("https://", 0), 0u);
  EXPECT_EQ(g.Variables, "{}");
  EXPECT_TRUE(g.Query.empty());
  EXPECT_TRUE(g.Headers.empty());
  EXPECT_TRUE(g.Auth.Type.empty());
  EXPECT_EQ(e.Kind(), "request-graphql");
  auto [icon, color] = e.TabIcon(*zelk::theme::Current());
  EXPECT_EQ(icon.Name, "req-gql");
  EXPECT_EQ(color, zelk::theme::Current()->Accent);
  EXPECT_EQ(e.TabTooltip(), g.URL);
  ASSERT_TRUE(e.Save());
  // Loading again after the save makes the checks below read what was stored and not the editor's
  // working copy.
  ASSERT_TRUE(t.app().catalog->Load());
  auto stored = t.app().catalog->RequestByID(r.ID());
  ASSERT_TRUE(stored && stored->Spec.GraphQL);
  EXPECT_EQ(stored->Spec.GraphQL->URL, g.URL);
  EXPECT_EQ(stored->Spec.GraphQL->Variables, "{}");
}

TEST_F(GraphQLEditorTest, SendsQueryAndVariablesAndShowsTheOutcome) {
  Container& e = Open(GQL(URL("/graphql"), "", "{}"));
  // The request was opened with an empty query, so finding this text in the echoed body proves
  // that Send takes the editors' current text.
  e.queryEd->SetText("query Item($id: Int) { item(id: $id) { name } }");
  e.varsEd->SetText(R"({"id": 7})");
  e.Send();
  EXPECT_EQ(e.statusText, "Sending\u2026");
  ASSERT_TRUE(Handled(e));
  ASSERT_TRUE(e.errText.empty()) << e.errText;
  EXPECT_NE(e.lastResp->Body.find("item(id: $id)"), std::string::npos) << e.lastResp->Body;
  EXPECT_NE(e.lastResp->Body.find(R"("id": 7)"), std::string::npos) << e.lastResp->Body;
  // rfind with position 0 is a prefix test: the code is fixed, while the time and size after it
  // vary from run to run.
  EXPECT_EQ(e.statusText.rfind("200  ", 0), 0u) << e.statusText;

  // An answer holding "errors" is a success too.
  e.queryEd->SetText("query { fail }");
  e.Send();
  ASSERT_TRUE(Handled(e));
  EXPECT_TRUE(e.errText.empty()) << e.errText;
  EXPECT_NE(e.lastResp->Body.find("errors"), std::string::npos);

  // A closed port: the failure, the error view's text, and the Timeline keeps the failure's steps.
  e.urlChanged("http://127.0.0.1:1/graphql");
  e.Send();
  ASSERT_TRUE(Handled(e));
  EXPECT_EQ(e.statusText, "Request failed");
  EXPECT_FALSE(e.errText.empty());
  // A failure may come without a response, so the steps are compared only when there is one.
  if (e.lastResp) EXPECT_TRUE(timelineStepsEqual(e.timeline.steps, e.lastResp->Timeline));
}

TEST_F(GraphQLEditorTest, StatusLineAndTheResponsesOwnError) {
  Container& e = Open(GQL("http://x/graphql", "{ a }", "{}"));
  egress::Response r;
  r.StatusCode = 201;
  r.TimePassed = 1500ms;
  r.Body = std::string(15000, 'x');
  r.Error = base::Error("carried, not consulted");
  // handle is called directly, without a send. 1500 ms becomes "1.5s" and 15000 bytes "15 kB", so
  // sizes count in thousands; the error inside the response leaves errText empty because only the
  // second argument decides failure.
  e.handle(r, std::nullopt);
  EXPECT_EQ(e.statusText, "201  1.5s  15 kB");
  EXPECT_TRUE(e.errText.empty());
  EXPECT_EQ(std::string(e.respEd->Bytes()).size(), 15000u);

  // Raw without a response only flips the flag; that is the toggle's own business here.
  e.handle(std::nullopt, base::Error("dial failed"));
  EXPECT_EQ(e.statusText, "Request failed");
  EXPECT_EQ(e.errText, "dial failed");
  EXPECT_EQ(std::string(e.respEd->Bytes()).size(), 15000u) << "the body view stays";
}

TEST_F(GraphQLEditorTest, DirtyFollowsTheFieldsAndTheEditors) {
  Container& e = Open(GQL("http://x/graphql", "{ a }", "{}"));
  EXPECT_FALSE(e.Dirty());
  e.queryEd->SetText("{ b }");
  EXPECT_TRUE(e.Dirty());
  // Undo brings back the opened text, and the editor is no longer dirty: a text edit is not
  // latched, unlike the URL edit below.
  e.queryEd->Undo();
  EXPECT_FALSE(e.Dirty());
  e.urlChanged("http://y/graphql");
  EXPECT_TRUE(e.Dirty());
  // One entry in all: the query edit and its undo reported nothing, and the URL edit reported true
  // once.
  EXPECT_EQ(kit->report.dirty, std::vector<bool>{true});
  e.queryEd->SetText("{ c }");
  e.queryEd->Undo();
  EXPECT_TRUE(e.Dirty()) << "the URL edit set dirty";
}

TEST_F(GraphQLEditorTest, CompletionNeverOffersTheRequestsOwnVariables) {
  domain::Environment env = domain::NewEnvironment("Dev");
  env.Spec.Values = {{.ID = "1", .Key = "host", .Value = "h", .Enable = true}};
  ASSERT_TRUE(t.app().repo->CreateEnvironment(env));
  // The environment was written through the repository, so the catalog loads it before it is made
  // active by its ID.
  ASSERT_TRUE(t.app().catalog->Load());
  ASSERT_TRUE(t.app().catalog->SetActiveEnv(env.MetaData.ID));
  domain::Request r = GQL("http://x/graphql", "", "{}");
  r.Spec.GraphQL->VariablesList = {
      domain::Variable{.ID = "v", .TargetEnvVariable = "ownVar", .From = "body", .Enable = true}};
  Container& e = Open(r);
  std::vector<std::string> names;
  for (const auto& entry : e.varSrc.Entries()) names.push_back(entry.Name);
  EXPECT_NE(std::find(names.begin(), names.end(), "host"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "ownVar"), names.end());
  // Saving keeps the list as it was loaded.
  e.flush();
  EXPECT_EQ(e.req.Spec.GraphQL->VariablesList, r.Spec.GraphQL->VariablesList);
}

TEST_F(GraphQLEditorTest, ClosingDuringASendReturnsAtOnce) {
  // A peer that takes the connection and never answers, and no time-out: a close that waited
  // for the send would never return, so its return is the verdict, however busy the machine.
  ASSERT_TRUE(t.NoRequestTimeOut());
  testsupport::SilentListener peer;
  ASSERT_NE(peer.Port(), 0);
  Container& e = Open(GQL("http://" + peer.Address() + "/graphql", "{ a }", "{}"));
  // Jobs of earlier tests in this process (the workspace reads) are not this send's.
  base::JoinBackground();
  e.Send();
  ASSERT_TRUE(peer.Reached()) << "the send never reached the peer";
  e.Close();
  // Destroys the editor while its send is still running, so the job must not depend on the editor
  // being alive.
  eds.clear();
  peer.Close();  // the send ends on the peer's reset
  // The join before Send emptied the count, so 1 is this send alone. Its late result must not wake
  // the window either, hence the zero wakes.
  EXPECT_EQ(base::JoinBackground(), 1u);
  EXPECT_EQ(kit->wakes->load(), 0);
}

}  // namespace
}  // namespace tavlen::ui::container::graphql
