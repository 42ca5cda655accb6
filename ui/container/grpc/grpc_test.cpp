// The gRPC request editor's model and its invocations against the project's gRPC test server,
// the real repository of a TestApp and the real send service.
#include "ui/container/grpc/grpc.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/thread.hpp"
#include "tests/support/silent_listener.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/container/response_view.hpp"
#include "ui/container/variables_table.hpp"
#include "ui/testkit/editor_kit.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"

namespace tavlen::ui::container::grpc {
namespace {

using namespace std::chrono_literals;
using testkit::EditorKit;
using testkit::TestApp;

std::string Cert(std::string_view name) {
  return testsupport::ServersDir() + "/" + std::string(name);
}

// Reflection is on, so the methods can be listed from the server itself, and Insecure is set to
// suit the plain port; the TLS test turns it off again.
domain::Request GRPC(std::string name, std::string address, std::string method,
                     std::string body = "{}") {
  domain::Request r = domain::NewGRPCRequest(std::move(name));
  auto& g = *r.Spec.GRPC;
  g.ServerInfo.Address = std::move(address);
  g.ServerInfo.ServerReflection = true;
  g.Settings.Insecure = true;
  g.LasSelectedMethod = std::move(method);
  g.Body = std::move(body);
  return r;
}

// Both services have a method Get, so only the full path tells the two options apart.
std::vector<domain::GRPCService> TwoServices() {
  return {{"a.Alpha", {{"/a.Alpha/Add", "Add"}, {"/a.Alpha/Get", "Get"}}},
          {"b.Zeta", {{"/b.Zeta/Get", "Get"}}}};
}

// Joins label and value so that one comparison checks both; the placeholder, whose value is empty,
// reads "(load methods)=".
std::vector<std::string> Labels(const std::vector<zelk::ui::SelectOption>& options) {
  std::vector<std::string> out;
  for (const auto& o : options) out.push_back(o.Label + "=" + o.Value);
  return out;
}

TEST(GrpcEditorModelTest, OpeningAndTheMethodList) {
  const zelk::theme::Theme& th = *zelk::theme::Current();
  domain::Request bare = domain::NewGRPCRequest("bare");
  // Removing the spec takes Open through the branch that creates an empty one.
  bare.Spec.GRPC.reset();
  // The spaces around the address are deliberate: the tooltip checked at the end shows it trimmed.
  domain::Request stored = GRPC("stored", " 127.0.0.1:9 ", "/a.Alpha/Get");
  stored.Spec.GRPC->Services = TwoServices();
  domain::Request gone = stored;
  gone.Spec.GRPC->LasSelectedMethod = "/a.Alpha/Gone";
  struct Case {
    const char* name;
    domain::Request req;
    std::vector<std::string> options;
    int64_t selected;
  };
  const std::vector<std::string> three = {"/a.Alpha/Add=/a.Alpha/Add", "/a.Alpha/Get=/a.Alpha/Get",
                                          "/b.Zeta/Get=/b.Zeta/Get"};
  std::vector<Case> cases = {
      {"no gRPC spec", bare, {"(load methods)="}, 0},
      {"stored services", stored, three, 1},
      {"a method no longer listed", gone, three, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Default Deps are enough to open an editor, since nothing is sent or saved here.
    auto ed = Container::Open(c.req, Deps{});
    ASSERT_TRUE(ed->req.Spec.GRPC);
    EXPECT_EQ(Labels(ed->methods), c.options);
    EXPECT_EQ(optionIndex(ed->methods, ed->spec().LasSelectedMethod), c.selected);
    EXPECT_EQ(ed->statusText, "Ready");
    EXPECT_EQ(ed->Kind(), "request-grpc");
    auto [icon, color] = ed->TabIcon(th);
    EXPECT_EQ(icon.Name, "req-grpc");
    EXPECT_EQ(color, th.Success);
    // Filling the editors and tables from the record must not count as an edit.
    EXPECT_FALSE(ed->Dirty());
    ASSERT_EQ(ed->reqTabs.size(), 7u);
    EXPECT_EQ(ed->reqTabs[3].Title, "Server");
    ASSERT_EQ(ed->respTabs.size(), 4u);
    EXPECT_EQ(ed->respTabs[2].Title, "Trailers");
    EXPECT_FALSE(ed->authState.AllowInherit);
    ed->Close();
  }
  EXPECT_FALSE(bare.Spec.GRPC) << "the stored record is never touched";
  auto ed = Container::Open(stored, Deps{});
  EXPECT_EQ(ed->TabTooltip(), "127.0.0.1:9 /a.Alpha/Get");
  ed->Close();
}

TEST(GrpcEditorModelTest, TextsAndNumbers) {
  egress::Response empty;
  // Both headings appear even when there is no metadata at all.
  EXPECT_EQ(formatMeta(empty), "# --- Request Metadata ---\n\n# --- Response Metadata ---\n");
  egress::Response r;
  // The row without a key is left out of the text, while the response row whose last field is
  // false is still printed.
  r.RequestMetadata = {{"", "x-a", "1", true}, {"", "", "no key", true}};
  r.ResponseMetadata = {{"", "x-b", "2", false}};
  r.Status = "NotFound";
  r.TimePassed = 1204ms;
  EXPECT_EQ(formatMeta(r),
            "# --- Request Metadata ---\nx-a: 1\n\n# --- Response Metadata ---\nx-b: 2\n");
  // No error is set, so no message follows the size, although the status name is NotFound.
  EXPECT_EQ(grpcStatusLine(r), "NotFound  1.204s  0 B");
  r.Body = std::string(1500, 'x');
  EXPECT_EQ(grpcStatusLine(r), "NotFound  1.204s  1.5 kB");
  r.Size = 20;
  EXPECT_EQ(grpcStatusLine(r), "NotFound  1.204s  20 B") << "the client's count wins";

  // Negative numbers tell truncation from rounding down: -2.9 becomes -2, where a floor would give
  // -3.
  for (auto [in, want] : std::vector<std::pair<double, int64_t>>{
           {250.9, 250}, {1500.7, 1500}, {-0.5, 0}, {-2.9, -2}, {0, 0}, {3.6e6, 3600000}}) {
    EXPECT_EQ(settingInt(in), want) << in;
  }
  EXPECT_EQ(plural(1, "method"), "1 method");
  EXPECT_EQ(plural(0, "request"), "0 requests");
  EXPECT_EQ(plural(12, "method"), "12 methods");
  EXPECT_EQ(appendUnique({"a", "b"}, "a"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(appendUnique({"a"}, ""), (std::vector<std::string>{"a"}));
  // Paths are compared as plain text, so "a" and "a/" count as two entries.
  EXPECT_EQ(appendUnique({"a"}, "a/"), (std::vector<std::string>{"a", "a/"}));
  EXPECT_EQ(shortName("helloworld.Greeter"), "Greeter");
  EXPECT_EQ(shortName("Greeter"), "Greeter");
  // The cut is made at the last dot whatever the string holds, here the second dot of the second
  // "..".
  EXPECT_EQ(shortName("a/../../x"), "/x");
}

// The editor in a built TestApp, laid out in a harness frame, against the gRPC test server.
class GrpcEditorTest : public ::testing::Test {
 protected:
  // The three ports belong to one server fixture. A fatal assertion here keeps the test body from
  // running without them.
  void SetUp() override {
    auto p = testsupport::ServerPort("grpc_server", "plain");
    auto tl = testsupport::ServerPort("grpc_server", "tls");
    auto m = testsupport::ServerPort("grpc_server", "mtls");
    ASSERT_TRUE(p && tl && m) << "the grpc_server fixture is not running: run the tests with ctest";
    plain = "127.0.0.1:" + std::to_string(*p);
    tls = "127.0.0.1:" + std::to_string(*tl);
    mtls = "127.0.0.1:" + std::to_string(*m);
    App& app = t.Build();
    ASSERT_FALSE(app.initErr);
    kit = std::make_unique<EditorKit>(t);
  }
  // The editor is closed before the kit goes: Close cancels a call still running, and joining
  // first could wait for that call to end. The check for null covers a test that has already
  // destroyed its editor.
  void TearDown() override {
    if (ed) ed->Close();
    ed.reset();
    kit.reset();  // joins the jobs still running
  }
  // The returned reference lasts until the next Open or the tear-down, as ed owns the editor.
  Container& Open(const domain::Request& r) {
    ed = Container::Open(r, kit->Deps());
    kit->Host(*ed);
    return *ed;
  }
  // Frames until the invocation's result has been handled.
  bool Invoked() {
    return kit->FramesUntil([this] { return !ed->pending; });
  }
  // Builds the status line directly and reads the colour from its node, so no frame has to be
  // drawn. A node of another type records a failure and gives a default colour.
  zelk::render::Color StatusColour() {
    auto node = std::dynamic_pointer_cast<zelk::ui::Node>(ed->statusLine(*zelk::theme::Current()));
    EXPECT_TRUE(node);
    return node ? node->spec.fg.lit : zelk::render::Color{};
  }

  TestApp t;
  std::unique_ptr<EditorKit> kit;
  std::unique_ptr<Container> ed;
  std::string plain, tls, mtls;
};

TEST_F(GrpcEditorTest, InvokeShowsMessageMetadataAndTrailers) {
  const zelk::theme::Theme& th = *zelk::theme::Current();
  domain::Request r = GRPC("echo", plain, "/a.Echo/Metadata");
  r.Spec.GRPC->Metadata = {{"m1", "x-a", "1", true}};
  // This rule takes x-echo-header from the response metadata; its preview is checked at the end
  // against the value sent as x-echo.
  r.Spec.GRPC->Variables = {domain::Variable{.ID = "v1",
                                             .TargetEnvVariable = "echoed",
                                             .From = "metadata",
                                             .SourceKey = "x-echo-header",
                                             .Enable = true}};
  Container& e = Open(r);
  // A row typed since opening goes out with the call.
  AddKVRow(*e.meta, nullptr);
  auto rows = DumpKV(*e.meta);
  // Filling the last row and loading the whole list again stands in for typing. The spec still
  // lacks the row, so it reaches the server only if Send flushes the table.
  rows.back().Key = "x-echo";
  rows.back().Value = "e1";
  LoadKV(*e.meta, rows);
  e.Send();
  EXPECT_EQ(e.statusText, "Invoking\u2026");
  ASSERT_TRUE(Invoked());
  ASSERT_TRUE(e.errText.empty()) << e.errText;
  ASSERT_TRUE(e.lastResp);
  // Time and size vary between runs, so the expected line is built from the response itself.
  EXPECT_EQ(e.statusText,
            "OK  " + StatusDuration(e.lastResp->TimePassed) + "  " + FormatBytes(e.lastResp->Size));
  EXPECT_EQ(StatusColour(), th.ForegroundMuted) << "never the success colour";
  EXPECT_NE(std::string(e.respEd->Bytes()).find("\"x-a\": \"1\""), std::string::npos)
      << e.respEd->Bytes();

  // rfind with position 0 tests for a prefix. Only the start of the text is fixed; the server's
  // own headers may follow in any order, so the echoed one is searched for separately.
  const std::string md(e.respMetaEd->Bytes());
  EXPECT_EQ(
      md.rfind("# --- Request Metadata ---\nx-a: 1\nx-echo: e1\n\n# --- Response Metadata ---\n",
               0),
      0u)
      << md;
  EXPECT_NE(md.find("x-echo-header: e1\n"), std::string::npos) << md;
  const std::string tr(e.respTrailEd->Bytes());
  EXPECT_EQ(tr.rfind("# --- Trailers ---\n", 0), 0u) << tr;
  EXPECT_NE(tr.find("x-echo-trailer: e1\n"), std::string::npos) << tr;
  const zelk::ui::TableRow* rule = nullptr;
  // Rows are found by ID, and the pointer stays null if the rule has gone missing.
  for (const auto& row : e.vars->Rows) {
    if (row.ID == "v1") rule = &row;
  }
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->cell("preview"), "e1");
  EXPECT_FALSE(e.timeline.steps.empty());
}

TEST_F(GrpcEditorTest, StatusesOtherThanOKAreResponses) {
  const zelk::theme::Theme& th = *zelk::theme::Current();
  struct Case {
    const char* name;
    std::string address, method, body, prefix, message, timeline;
  };
  const std::string closed = "127.0.0.1:1";
  // Each prefix is the status name with the two spaces that follow it on the status line. An empty
  // timeline text means that the timeline is not checked. In the last case the JSON gives the
  // server a real line break, which must come back as a backslash and an n.
  std::vector<Case> cases = {
      {"not found", plain, "/a.Echo/Fail", R"({"code": 5, "message": "no such shelf"})",
       "NotFound  ", "no such shelf", "no such shelf"},
      {"closed port", closed, "/a.Alpha/Get", "{}", "Unavailable  ", "failed to connect", ""},
      {"rich details", plain, "/a.Echo/Fail",
       R"({"code": 3, "message": "bad\nshelf", "detailTypes": ["type.example/a.Bad", ""]})",
       "InvalidArgument  ", "bad\\nshelf", ""},
  };
  // The listing keeps the server's descriptors for the request, so the call to the closed port
  // is described without the server.
  Container& e = Open(GRPC("c", plain, ""));
  e.loadMethods();
  // The listing has to end first, for the case with the closed port depends on what it fetched.
  ASSERT_TRUE(kit->FramesUntil([&e] { return !e.loading; }));
  ASSERT_TRUE(e.errText.empty()) << e.errText;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e.spec().ServerInfo.Address = c.address;
    e.spec().LasSelectedMethod = c.method;
    e.spec().Settings.TimeoutMilliseconds = 3000;
    // The body goes through the editor, because Send flushes and would overwrite a value set in
    // the spec; address, method and time-out have no editor here and are set directly.
    e.bodyEd->SetText(c.body);
    e.Send();
    ASSERT_TRUE(Invoked());
    // A status other than OK is a completed call, so errText stays empty; the red colour checked
    // below comes from callErr.
    EXPECT_TRUE(e.errText.empty()) << e.errText;
    EXPECT_EQ(e.statusText.rfind(c.prefix, 0), 0u) << e.statusText;
    // The status line says what the server said, after the size, on one line.
    EXPECT_NE(e.statusText.find("  0 B \u00b7 " + c.message), std::string::npos) << e.statusText;
    EXPECT_EQ(e.statusText.find('\n'), std::string::npos) << e.statusText;
    EXPECT_EQ(StatusColour(), th.Error);
    // So does the Response tab, in place of the empty body.
    EXPECT_EQ(e.callErr.rfind(c.prefix.substr(0, c.prefix.size() - 2) + ": ", 0), 0u) << e.callErr;
    EXPECT_NE(e.callErr.find(c.message), std::string::npos) << e.callErr;
    if (!c.timeline.empty()) {
      // One step that mentions the message is enough; which step it is does not matter.
      bool told = false;
      for (const auto& s : e.timeline.steps) {
        told = told || s.Err.find(c.timeline) != std::string::npos;
      }
      EXPECT_TRUE(told) << "the status message is on the timeline";
    }
  }
  // The rich status's details, one a line, the one without a type named so.
  EXPECT_EQ(e.callErr,
            "InvalidArgument: bad\\nshelf\nDetail: type.example/a.Bad\nDetail: (no type)");

  // A call that then ends well clears it.
  e.spec().LasSelectedMethod = "/a.Alpha/Get";
  e.bodyEd->SetText(R"({"name": "x"})");
  e.Send();
  ASSERT_TRUE(Invoked());
  // handle clears callErr before it looks at the new result, so the report of the last failing
  // case must be gone.
  EXPECT_TRUE(e.callErr.empty()) << e.callErr;
  EXPECT_EQ(StatusColour(), th.ForegroundMuted);
}

TEST_F(GrpcEditorTest, AFailureThenASuccess) {
  const zelk::theme::Theme& th = *zelk::theme::Current();
  // The body is cut off after the colon and is not valid JSON, so the send ends in an error and
  // not in a gRPC status.
  Container& e = Open(GRPC("get", plain, "/a.Alpha/Get", R"({"name": )"));
  e.Send();
  ASSERT_TRUE(Invoked());
  EXPECT_EQ(e.statusText, "Request failed");
  EXPECT_FALSE(e.errText.empty());
  EXPECT_EQ(StatusColour(), th.Error);
  e.bodyEd->SetText(R"({"name": "x"})");
  // Works only because the failure cleared pending; otherwise Send would return at once.
  e.Send();
  ASSERT_TRUE(Invoked());
  EXPECT_TRUE(e.errText.empty()) << e.errText;
  EXPECT_EQ(StatusColour(), th.ForegroundMuted);
  // The reply is shown indented by two spaces, not as it came over the wire.
  EXPECT_EQ(std::string(e.respEd->Bytes()), "{\n  \"message\": \"hello x\"\n}");
}

TEST_F(GrpcEditorTest, OneInvocationAtATimeAndALoadDoesNotEndIt) {
  // The call sleeps for 1.5 seconds, which leaves the method listing time to finish while it is
  // still running.
  Container& e = Open(GRPC("slow", plain, "/a.Echo/Slow", R"({"millis": 1500})"));
  e.Send();
  ASSERT_TRUE(e.pending);
  // A second press flushes nothing and starts nothing.
  e.bodyEd->SetText(R"({"millis": 1})");
  e.Send();
  // The spec still holds the first body, which shows that the second Send returned before its
  // flush.
  EXPECT_EQ(e.spec().Body, R"({"millis": 1500})");

  // A method listing that ends during the call leaves the call its status and its button.
  e.loadMethods();
  EXPECT_TRUE(e.loading);
  ASSERT_TRUE(kit->FramesUntil([&e] { return !e.loading; }));
  EXPECT_TRUE(e.pending);
  EXPECT_EQ(e.statusText, "Invoking\u2026");
  EXPECT_FALSE(e.methods.empty());
  // The server's list has replaced the "(load methods)" entry even though a call was under way.
  EXPECT_EQ(e.methods[0].Value, "/a.Alpha/Add");
  kit->driver().Frame();
  auto wake = kit->driver().Wake();
  ASSERT_TRUE(wake);
  // While a job runs, receive asks for a frame every 30 ms; without that the result would wait for
  // the next input event.
  EXPECT_LE(*wake, 30ms);

  ASSERT_TRUE(Invoked());
  EXPECT_TRUE(e.errText.empty()) << e.errText;
  EXPECT_EQ(e.statusText.rfind("OK  ", 0), 0u) << e.statusText;
  // The answer belongs to the slow call, so neither the second press nor the listing replaced it.
  EXPECT_NE(std::string(e.respEd->Bytes()).find("slept"), std::string::npos);

  // A load that fails during a call is reported on its own and leaves the call alone.
  e.spec().ServerInfo.ServerReflection = false;
  // With reflection off and no proto files there is no source for the listing, so the load must
  // fail.
  e.spec().ServerInfo.ProtoFiles.clear();
  e.Send();
  e.loadMethods();
  ASSERT_TRUE(kit->FramesUntil([&e] { return !e.loading; }));
  // This call may be over before the load fails, since the body is now the one with 1 ms. The
  // error then goes to errText and not to ShowError, so these checks hold only while the call is
  // pending.
  if (e.pending) {
    EXPECT_EQ(e.statusText, "Invoking\u2026");
    ASSERT_EQ(kit->report.errors.size(), 1u);
    EXPECT_NE(kit->report.errors[0].find("no server reflection or proto files found"),
              std::string::npos)
        << kit->report.errors[0];
  }
  ASSERT_TRUE(Invoked());
}

TEST_F(GrpcEditorTest, AFailedLoadWithoutACallShowsTheError) {
  domain::Request r = GRPC("r", plain, "");
  r.Spec.GRPC->ServerInfo.ServerReflection = false;
  // The services are stored beforehand so that there is a list for the failed load to leave in
  // place.
  r.Spec.GRPC->Services = TwoServices();
  Container& e = Open(r);
  e.loadMethods();
  EXPECT_EQ(e.statusText, "Loading methods\u2026");
  ASSERT_TRUE(kit->FramesUntil([&e] { return !e.loading; }));
  EXPECT_EQ(e.statusText, "Request failed");
  EXPECT_EQ(e.errText, "no server reflection or proto files found");
  EXPECT_EQ(e.methods.size(), 3u) << "the earlier list stays";
  // Only a listing that brought services marks the request as changed.
  EXPECT_FALSE(e.Dirty());
}

TEST_F(GrpcEditorTest, CallSettingsReachTheTLSPorts) {
  struct Case {
    const char* name;
    std::string address, root, cert, key;
    bool ok;
  };
  // Each port is tried without and with what it needs: the TLS port needs the test root, and the
  // mTLS port needs a client certificate and key as well.
  std::vector<Case> cases = {
      {"system roots only", tls, "", "", "", false},
      {"the test root", tls, Cert("cert.pem"), "", "", true},
      {"client certificate port without one", mtls, Cert("cert.pem"), "", "", false},
      {"client certificate and key", mtls, Cert("cert.pem"), Cert("client_cert.pem"),
       Cert("client_key.pem"), true},
  };
  Container& e = Open(GRPC("tls", tls, "/a.Alpha/Get", R"({"name": "tls"})"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One editor serves all the cases, so each case sets every setting it depends on and inherits
    // nothing from the one before.
    auto& st = e.spec().Settings;
    st.Insecure = false;
    st.TimeoutMilliseconds = 5000;
    st.RootCertFile = c.root;
    st.ClientCertFile = c.cert;
    st.ClientKeyFile = c.key;
    e.spec().ServerInfo.Address = c.address;
    e.Send();
    ASSERT_TRUE(Invoked());
    // A refused connection may show up as an error or as a status such as Unavailable, so success
    // needs both an empty errText and an OK line.
    const bool ok = e.errText.empty() && e.statusText.rfind("OK  ", 0) == 0;
    EXPECT_EQ(ok, c.ok) << e.statusText << " " << e.errText;
  }
}

TEST_F(GrpcEditorTest, SaveAndTheRawToggle) {
  domain::Request r = GRPC("saved", plain, "/a.Alpha/Get");
  // The record has to exist before Save; the editor at the end shows what happens when it does
  // not.
  ASSERT_TRUE(t.app().repo->CreateRequest(r, nullptr));
  Container& e = Open(r);
  e.applyBodyEditor(true);
  EXPECT_TRUE(e.respRaw);
  EXPECT_FALSE(e.Dirty()) << "toggling Raw without a response changes only the toggle";
  EXPECT_FALSE(e.lastResp);

  e.spec().ServerInfo.Address = "127.0.0.1:7";
  // The address was set directly in the spec, which marks nothing, so the test does what a form
  // callback would do.
  e.markDirty();
  ASSERT_TRUE(e.Save());
  EXPECT_FALSE(e.Dirty());
  EXPECT_EQ(kit->report.toasts, std::vector<std::string>{"Request saved"});
  // Loading the catalogue again makes the check read the stored record and not the editor's
  // working copy.
  ASSERT_TRUE(t.app().catalog->Load());
  auto stored = t.app().catalog->RequestByID(r.ID());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Spec.GRPC->ServerInfo.Address, "127.0.0.1:7");

  // An id the repository does not hold: the error comes back and the editor stays dirty.
  auto lost = Container::Open(GRPC("lost", plain, ""), kit->Deps());
  lost->markDirty();
  auto st = lost->Save();
  ASSERT_FALSE(st);
  EXPECT_TRUE(lost->Dirty());
  // Still the one toast of the first save: a failed save must not announce success.
  EXPECT_EQ(kit->report.toasts.size(), 1u);
  lost->Close();
}

TEST_F(GrpcEditorTest, TheButtonCancelsACallWithoutATimeOut) {
  // The call would sleep for 600000 ms, ten minutes, and a time-out of 0 sets no limit, so only
  // the cancel can end it within the minute allowed below.
  domain::Request r = GRPC("slow", plain, "/a.Echo/Slow", R"({"millis": 600000})");
  r.Spec.GRPC->Settings.TimeoutMilliseconds = 0;
  Container& e = Open(r);
  auto& d = kit->driver();
  e.Send();
  ASSERT_TRUE(e.pending);
  // At once: the send's job has yet to start the call, which the cancel must end all the same.
  d.Frame();
  // FindText looks at what was drawn last, so the frame is painted again before the button is
  // looked for.
  d.Repaint();
  const auto* cancel = d.FindText("Cancel");
  ASSERT_NE(cancel, nullptr) << "during a call the button cancels it";
  const auto start = std::chrono::steady_clock::now();
  // Two units inside the text's corner, so the click lands on the button and not on its edge.
  d.Click(cancel->x + 2, cancel->top + 2);
  ASSERT_TRUE(kit->FramesUntil([&e] { return !e.pending; }, 60s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << "the call ran its ten minutes";
  // The cancelled call comes back as a response with its own status, which also clears pending and
  // brings the Invoke button back.
  EXPECT_EQ(e.statusText.rfind("Canceled", 0), 0u) << e.statusText;
  d.Frame();
  d.Repaint();
  EXPECT_NE(d.FindText("Invoke"), nullptr);
}

TEST_F(GrpcEditorTest, ClosingDuringACallReturnsAtOnce) {
  // A peer that takes the connections and never answers, and no time-out: a close that waited
  // for the call or the method list would never return, so its return is the verdict, however
  // busy the machine.
  ASSERT_TRUE(t.NoRequestTimeOut());
  testsupport::SilentListener peer;
  ASSERT_NE(peer.Port(), 0);
  Container& e = Open(GRPC("slow", peer.Address(), "/a.Echo/Slow", R"({"millis": 6000})"));
  e.Send();
  e.loadMethods();
  // Waits until the peer has been reached, so that Close meets work already under way and not a
  // job still in the queue.
  ASSERT_TRUE(peer.Reached()) << "the call never reached the peer";
  e.Close();
  // The destructor calls Close a second time, which returns at once. TearDown then finds no
  // editor.
  ed.reset();                             // the shell destroys a closed editor at once
  peer.Close();                           // the call and the listing end on the peer's reset
  // The two jobs are the call and the method listing; both had outlived the editor.
  EXPECT_EQ(base::JoinBackground(), 2u);  // the late results touched nothing on their way out
}

}  // namespace
}  // namespace tavlen::ui::container::grpc
