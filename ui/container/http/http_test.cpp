// The HTTP request editor's model and send cycle against the project's HTTP test server, the
// real repository of a TestApp and the real send service.
#include "ui/container/http/http.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/thread.hpp"
#include "tests/support/silent_listener.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/container/response_view.hpp"
#include "ui/testkit/editor_kit.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace tavlen::ui::container::httpc {
namespace {

using namespace std::chrono_literals;
using testkit::EditorKit;
using testkit::TestApp;

// The expectation does not stop the test, so port 1 stands in for a missing server and the later
// send fails instead of an empty optional being read.
std::string EchoURL(std::string_view path) {
  auto port = testsupport::ServerPort("http_server", "http");
  EXPECT_TRUE(port) << "the http_server fixture is not running: run the tests with ctest";
  return testsupport::ServerURL("http", port.value_or(1), path);
}

domain::Request HTTP(std::string name, std::string method, std::string url) {
  domain::Request r = domain::NewHTTPRequest(std::move(name));
  r.Spec.HTTP->Method = std::move(method);
  r.Spec.HTTP->URL = std::move(url);
  return r;
}

// The editor in a built TestApp with the shop seeded, laid out in a harness frame.
class HttpEditorTest : public ::testing::Test {
 protected:
  // The catalog is loaded after the shop is seeded so that it holds the seeded requests, and the
  // kit comes last because it is built on the finished app. The ASSERTs stop here, so no test body
  // runs on a half-built fixture.
  void SetUp() override {
    App& app = t.Build();
    ASSERT_FALSE(app.initErr);
    auto shop = t.SeedShop();
    ASSERT_TRUE(shop);
    ASSERT_TRUE(app.catalog->Load());
    kit = std::make_unique<EditorKit>(t);
  }
  // The editor goes before the kit, since it was opened with the kit's Deps.
  void TearDown() override {
    if (ed) ed->Close();
    ed.reset();
    kit.reset();  // joins the sends still running
  }
  // The reference points into ed. Another call replaces ed and destroys the editor it held, so a
  // reference from an earlier call must not be used afterwards.
  Container& Open(const domain::Request& r) {
    ed = Container::Open(r, kit->Deps());
    kit->Host(*ed);
    return *ed;
  }
  // Frames until the send's result has been handled.
  bool Received() {
    // Frames are needed because a finished send stays in the inbox until Layout takes it; waiting
    // without drawing would leave pending set.
    return kit->FramesUntil([this] { return !ed->pending; });
  }
  // Whether the echo carries exactly this request body.
  bool Echoed(std::string_view body) {
    // The server reports the body as Base64 inside JSON, so this compares encoded text. It relies
    // on the server writing one space after the colon.
    return ed->lastResp && ed->lastResp->Body.find("\"body\": \"" + base::Base64Encode(body) +
                                                   "\"") != std::string::npos;
  }

  TestApp t;
  std::unique_ptr<EditorKit> kit;
  std::unique_ptr<Container> ed;
};

// Opens requests with missing or unusual parts and checks what the editor filled in and how its
// tab looks. Empty Deps are enough, since nothing is saved or sent.
TEST(HttpEditorModelTest, OpeningFillsWhatTheStoredRequestLacks) {
  const zelk::theme::Theme& th = *zelk::theme::Current();
  const zelk::render::Color muted = th.ForegroundMuted;
  struct Case {
    const char* name;
    domain::Request req;
    std::string method, icon;
    zelk::render::Color color;
    std::string tooltip;
  };
  // Copied into the table below with no HTTP spec at all; the original is checked again at the
  // end.
  domain::Request bare = domain::NewHTTPRequest("bare");
  bare.Spec.HTTP.reset();
  // Loses the request part but keeps POST and the URL. The spaces around the URL show that the
  // tooltip trims it, and the cases without a URL show that the tooltip is then empty, method
  // included.
  domain::Request noPart = HTTP("", "POST", " https://h/x ");
  noPart.Spec.HTTP->Request.reset();
  std::vector<Case> cases = {
      {"no HTTP part", bare, "GET", "req-get", th.Categorical[3], ""},
      {"no request part", noPart, "POST", "req-post", th.Categorical[5], "POST https://h/x"},
      {"unknown method", HTTP("p", "PURGE", "http://a/"), "PURGE", "req-unk", muted,
       "PURGE http://a/"},
      {"trace", HTTP("t", "TRACE", ""), "TRACE", "req-trc", muted, ""},
  };
  // PURGE has no badge of its own and falls back to the unknown icon in the muted colour. TRACE
  // has an icon but shares that colour.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ed = Container::Open(c.req, Deps{});
    ASSERT_TRUE(ed->req.Spec.HTTP);
    ASSERT_TRUE(ed->req.Spec.HTTP->Request);
    EXPECT_EQ(ed->req.Spec.HTTP->Method, c.method);
    EXPECT_EQ(ed->ID(), c.req.ID());
    EXPECT_EQ(ed->Kind(), "request-http");
    auto [icon, color] = ed->TabIcon(th);
    EXPECT_EQ(icon.Name, c.icon);
    EXPECT_EQ(color, c.color);
    EXPECT_EQ(ed->TabTooltip(), c.tooltip);
    EXPECT_EQ(ed->statusText, "Ready");
    // Filling in missing parts must not count as an edit, or a request would ask to be saved just
    // for having been opened.
    EXPECT_FALSE(ed->Dirty());
    ASSERT_EQ(ed->reqTabs.size(), 6u);
    EXPECT_EQ(ed->reqTabs[4].Title, "Actions");
    ASSERT_EQ(ed->respTabs.size(), 4u);
    EXPECT_EQ(ed->respTabs[3].Title, "Timeline");
    ed->Close();
  }
  // The stored record is never touched.
  EXPECT_FALSE(bare.Spec.HTTP);
}

TEST(HttpEditorModelTest, StatusLineTimesAndColours) {
  struct Dur {
    base::Duration d;
    const char* want;
  };
  using std::chrono::microseconds;
  using std::chrono::milliseconds;
  // Times are rounded to whole milliseconds before they are written: 999400 microseconds give
  // 999ms, 999600 round up to 1000 and read 1s, 400 vanish into 0s and 500 round up to 1ms. Larger
  // units split off first, so 7261250 ms is 2h, then 1m, then 1.25s.
  for (const Dur& c : std::vector<Dur>{{milliseconds(2000), "2s"},
                                       {microseconds(999400), "999ms"},
                                       {microseconds(999600), "1s"},
                                       {microseconds(400), "0s"},
                                       {microseconds(500), "1ms"},
                                       {milliseconds(1500), "1.5s"},
                                       {milliseconds(90500), "1m30.5s"},
                                       {milliseconds(7261250), "2h1m1.25s"},
                                       {base::Duration(0), "0s"}}) {
    EXPECT_EQ(StatusDuration(c.d), c.want) << c.d.count();
  }
  // An empty status leaves three spaces in a row, one after the code and two before the time.
  // Sizes use decimal units: 1234 bytes read 1.2 kB and 1048576 read 1.0 MB.
  EXPECT_EQ(statusLineText(200, "", milliseconds(245), 1234), "200   245ms  1.2 kB");
  EXPECT_EQ(statusLineText(0, " OK\t", milliseconds(3), 5), "0 OK  3ms  5 B");
  EXPECT_EQ(statusLineText(200, "OK", milliseconds(3), 1048576, true),
            "200 OK  3ms  1.0 MB  (body cut)");

  const zelk::theme::Theme& th = *zelk::theme::Current();
  // statusLine returns a general view, so the colour has to be read from the node behind it. If
  // the cast fails the test is marked failed and a default colour comes back, which avoids a null
  // access.
  auto colourOf = [&](Container& c) {
    auto node = std::dynamic_pointer_cast<zelk::ui::Node>(c.statusLine(th));
    EXPECT_TRUE(node);
    return node ? node->spec.fg.lit : zelk::render::Color{};
  };
  auto ed = Container::Open(HTTP("r", "GET", "http://x/"), Deps{});
  EXPECT_EQ(colourOf(*ed), th.ForegroundMuted);
  struct Result {
    int64_t code, grpcCode;
    bool fail;
    std::string status;
    zelk::render::Color color;
  };
  // The rows run in order on one editor, so state carries over from row to row. With StatusCode 0
  // the effective code comes from StatueCode, here 5. The last row passes a response with code 200
  // together with an error: the error wins, and the 5 from the row before must survive.
  for (const Result& c :
       std::vector<Result>{{200, 0, false, "200   245ms  1.2 kB", th.Success},
                           {404, 0, false, "404   245ms  1.2 kB", th.ForegroundMuted},
                           {0, 5, false, "5   245ms  1.2 kB", th.ForegroundMuted},
                           {200, 0, true, "Request failed", th.Error}}) {
    egress::Response r;
    r.StatusCode = c.code;
    r.StatueCode = c.grpcCode;
    r.TimePassed = milliseconds(245);
    r.Body = std::string(1234, 'x');
    std::optional<base::Error> err;
    if (c.fail) err = base::Error("dial tcp: connection refused");
    ed->handleResult(r, err);
    EXPECT_EQ(ed->statusText, c.status);
    EXPECT_EQ(colourOf(*ed), c.color) << c.status;
  }
  EXPECT_EQ(ed->respCode, 5) << "a failure keeps the last success's code";
  ed->Close();
}

// Covers the whole send cycle: pending is set at once, a second press is ignored, and the result
// changes nothing until a frame takes it. The server's 400 ms delay leaves time to look at the
// pending state.
TEST_F(HttpEditorTest, OneSendAtATimeAndTheResultWaitsForLayout) {
  domain::Request r = HTTP("echo", "POST", EchoURL("/echo?delay_ms=400"));
  r.Spec.HTTP->Request->Body.Type = "json";
  r.Spec.HTTP->Request->Body.Data = R"({"n":1})";
  Container& e = Open(r);
  e.Send();
  EXPECT_TRUE(e.pending);
  EXPECT_EQ(e.statusText, "Sending\u2026");
  // Layout asks for another frame while a send is pending, which is the wake of at most 30 ms
  // checked next.
  kit->driver().Frame();
  auto wake = kit->driver().Wake();
  ASSERT_TRUE(wake);
  EXPECT_LE(*wake, 30ms);

  // A second press while pending flushes nothing and starts nothing.
  e.bodyEd->SetText(R"({"n":2})");
  e.Send();
  // Had the second press reached flush, the working copy would now hold the new text with n 2.
  EXPECT_EQ(e.req.Spec.HTTP->Request->Body.Data, R"({"n":1})");

  // The result arrives and waits: no Layout, no change.
  auto end = std::chrono::steady_clock::now() + 10s;
  // Watches the wake count without drawing a frame, so the result can arrive but cannot be taken.
  // The deadline ends the loop if the send never finishes, and the check after it then fails.
  while (kit->wakes->load() == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(kit->wakes->load(), 1);
  // Gives a result that wrongly bypassed Layout time to show itself before pending is checked.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(e.pending);
  EXPECT_EQ(e.statusText, "Sending\u2026");

  kit->driver().Frame();
  EXPECT_FALSE(e.pending);
  // The server saw the body from the first press, although the body editor already shows the later
  // text.
  EXPECT_TRUE(Echoed(R"({"n":1})")) << e.lastResp->Body;
  // Three spaces follow the code because this response's status text is empty.
  EXPECT_EQ(e.statusText.rfind("200   ", 0), 0u) << e.statusText;
  EXPECT_NE(e.respEd->Bytes().find("/echo?delay_ms=400"), std::string::npos);

  // No second result follows.
  std::this_thread::sleep_for(600ms);
  // The pause is longer than the server's 400 ms delay, so a second send started by the second
  // press would have raised the count to 2 by now.
  EXPECT_EQ(kit->wakes->load(), 1);
  EXPECT_FALSE(e.resultCh->Take());
  kit->driver().Frame();
  // With pending cleared, the editor no longer asks for quick frames; a later wake or none at all
  // is fine.
  EXPECT_FALSE(kit->driver().Wake().has_value() && *kit->driver().Wake() <= 30ms);
}

// Runs a success, a failure and another success on one editor, to show which parts of the response
// side a failure replaces and which it leaves alone.
TEST_F(HttpEditorTest, AFailureKeepsTheLastResponse) {
  domain::Request r = HTTP("echo", "GET", EchoURL("/echo"));
  // X-B is stored before X-A on purpose: the header text further down must list them by name, not
  // in table order.
  r.Spec.HTTP->Request->Headers = {{.ID = "h1", .Key = "X-B", .Value = "2", .Enable = true},
                                   {.ID = "h2", .Key = "X-A", .Value = "1", .Enable = true}};
  // Reads the method out of the echoed JSON, so after the first send the preview of this row must
  // be GET.
  r.Spec.HTTP->Request->Variables = {domain::Variable{.ID = "v1",
                                                      .TargetEnvVariable = "m",
                                                      .From = "body",
                                                      .JsonPath = "$.method",
                                                      .Enable = true}};
  Container& e = Open(r);
  e.Send();
  ASSERT_TRUE(Received());
  ASSERT_FALSE(e.respErr) << e.errText;
  EXPECT_EQ(e.respCode, 200);
  // Copied, because the same text is compared again after the failed send.
  const std::string echoed(e.respEd->Bytes());
  EXPECT_NE(echoed.find("/echo"), std::string::npos);
  EXPECT_TRUE(e.cookies.have);
  const zelk::ui::TableRow* rule = nullptr;
  for (const auto& row : e.vars->Rows) {
    if (row.ID == "v1") rule = &row;
  }
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->cell("preview"), "GET");
  ASSERT_FALSE(e.timeline.steps.empty());
  // A copy, since the failed send may replace the timeline's own steps.
  const auto successSteps = e.timeline.steps;

  const std::string hdrs(e.respHdrEd->Bytes());
  EXPECT_EQ(hdrs.rfind("# --- Request Headers ---\n", 0), 0u) << hdrs;
  // The blank line between the two sections is part of the match. The request section thus ends at
  // split, and the response title starts two characters later.
  const size_t split = hdrs.find("\n\n# --- Response Headers ---\n");
  ASSERT_NE(split, std::string::npos) << hdrs;
  EXPECT_EQ(hdrs.back(), '\n');
  // Each section in byte order of the names.
  for (auto [from, to] : {std::pair<size_t, size_t>{0, split}, {split + 2, hdrs.size()}}) {
    std::vector<std::string> names;
    // Steps over the section's title line, which would otherwise be taken for a header name.
    size_t pos = hdrs.find('\n', from) + 1;
    while (pos < to) {
      size_t nl = hdrs.find('\n', pos);
      names.push_back(hdrs.substr(pos, hdrs.find(':', pos) - pos));
      // Moves to the next line. The newline checked at the end of the text is what brings pos
      // exactly to the end of the last section.
      pos = nl + 1;
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << hdrs;
    EXPECT_FALSE(names.empty());
  }
  EXPECT_LT(hdrs.find("X-A: 1\n"), hdrs.find("X-B: 2\n"));

  // A closed port: the failure is shown, the echo stays in the response editor.
  e.req.Spec.HTTP->URL = "http://127.0.0.1:1/";
  // Writing the URL straight into req is enough, because flush does not touch the URL.
  e.Send();
  ASSERT_TRUE(Received());
  EXPECT_TRUE(e.respErr);
  EXPECT_EQ(e.statusText, "Request failed");
  EXPECT_FALSE(e.errText.empty());
  EXPECT_EQ(std::string(e.respEd->Bytes()), echoed);
  // Still the code of the earlier success; the status text alone tells that the last send failed.
  EXPECT_EQ(e.respCode, 200);
  // The timeline shows the failure's steps when it carried a response, else the last ones.
  if (e.lastResp) {
    EXPECT_TRUE(timelineStepsEqual(e.timeline.steps, e.lastResp->Timeline));
  } else {
    EXPECT_TRUE(timelineStepsEqual(e.timeline.steps, successSteps));
  }

  // A success after it clears the error.
  e.req.Spec.HTTP->URL = EchoURL("/echo");
  e.Send();
  ASSERT_TRUE(Received());
  EXPECT_FALSE(e.respErr);
  EXPECT_TRUE(e.errText.empty());
}

// The script adds a header that the request does not have. The server echoes the headers it
// received, so finding the name in the response body proves that the script's change was part of
// what was sent.
TEST_F(HttpEditorTest, PreRequestScriptRunsOnTheExecutor) {
  ASSERT_TRUE(kit->EnableScripts());
  domain::Request r = HTTP("scripted", "GET", EchoURL("/echo"));
  r.Spec.HTTP->Request->PreRequest.Type = "python";
  r.Spec.HTTP->Request->PreRequest.Script = "request.headers['X-From-Script'] = 'yes'\n";
  Container& e = Open(r);
  // The editor is made at opening because the type is python and the script is not empty. Send
  // then flushes the script from this editor.
  ASSERT_TRUE(e.preScript);
  e.Send();
  ASSERT_TRUE(Received());
  ASSERT_FALSE(e.respErr) << e.errText;
  EXPECT_NE(e.lastResp->Body.find("X-From-Script"), std::string::npos) << e.lastResp->Body;
}

TEST_F(HttpEditorTest, ClosingDuringASendReturnsAtOnce) {
  // A peer that takes the connection and never answers, and no time-out: a close that waited
  // for the send would never return, so its return is the verdict, however busy the machine.
  ASSERT_TRUE(t.NoRequestTimeOut());
  testsupport::SilentListener peer;
  ASSERT_NE(peer.Port(), 0);
  Container& e = Open(HTTP("stalled", "GET", "http://" + peer.Address() + "/"));
  e.Send();
  // Close has to come while the request is really under way. Without this wait it could run before
  // the connection was made, and the test would prove nothing.
  ASSERT_TRUE(peer.Reached()) << "the send never reached the peer";
  e.Close();
  ed.reset();                             // the shell destroys a closed editor at once
  peer.Close();                           // the send ends on the peer's reset
  EXPECT_EQ(base::JoinBackground(), 1u);  // the late result touched nothing on its way out
  // No wake came from the late result, so a closed editor does not cause another frame.
  EXPECT_EQ(kit->wakes->load(), 0);
}

// Saves with the keyboard in a real document tab, compares what was stored with the working copy,
// then checks that a failed save leaves the editor dirty.
TEST_F(HttpEditorTest, SaveThroughTheDocumentTabs) {
  App& app = t.app();
  // Replaces the app's factory so that the tab's editor reports to the kit, where its toasts and
  // dirty changes can be read. Deps is taken by value, so the change stays with this editor.
  app.ws->factories.HTTPRequest = [this](const RequestPtr& r, Deps d) {
    d.Report = kit->report.Reporter();
    return std::unique_ptr<container::Container>(Container::Open(*r, std::move(d)));
  };
  RequestPtr ping;
  for (const auto& r : app.catalog->StandaloneRequests()) {
    if (r->MetaData.Name == "Ping") ping = r;
  }
  ASSERT_TRUE(ping);
  zelk::uitest::Driver d(app, 1200, 800);
  d.Frame();
  app.ws->OpenRequest(ping);
  d.Frame();
  // The tab hands back a general container; a null cast would mean that the factory above was not
  // the one used.
  auto* e = dynamic_cast<Container*>(app.ws->Active());
  ASSERT_NE(e, nullptr);
  e->bodyEd->SetText("hello");
  e->descEd->SetText("about it");
  // Sets the flag on top of the two edited texts, so the save has to clear each of the three
  // things that Dirty looks at.
  e->markDirty();
  ASSERT_TRUE(e->Dirty());

  d.Key(zelk::input::Key::S, zelk::input::kModCtrl);
  d.Frame();
  EXPECT_FALSE(e->Dirty());
  EXPECT_FALSE(e->bodyEd->Modified());
  EXPECT_FALSE(e->descEd->Modified());
  EXPECT_EQ(kit->report.saved, 1);
  EXPECT_EQ(kit->report.toasts, std::vector<std::string>{"Request saved"});
  ASSERT_FALSE(kit->report.dirty.empty());
  EXPECT_FALSE(kit->report.dirty.back());
  // Reads the data back from the repository, so the comparison is with what was written and not
  // with what the catalog held before.
  ASSERT_TRUE(app.catalog->Load());
  auto stored = app.catalog->RequestByID(ping->ID());
  ASSERT_TRUE(stored);
  domain::Request want = e->req;
  // Both sides get their default values, so a field that one side left empty and the other filled
  // with its default does not count as a difference.
  want.SetDefaultValues();
  domain::Request got = *stored;
  got.SetDefaultValues();
  EXPECT_EQ(got.Spec, want.Spec);
  EXPECT_EQ(got.Spec.HTTP->Request->Body.Data, "hello");
  EXPECT_EQ(got.MetaData.Description, "about it");

  // An id the repository does not hold: the error comes back unchanged, nothing else happens.
  auto lost = Container::Open(HTTP("lost", "GET", "http://x/"), kit->Deps());
  lost->markDirty();
  auto st = lost->Save();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "request with ID " + lost->ID() + " not found");
  EXPECT_TRUE(lost->Dirty());
  // The one toast is from the successful save above; both editors report to the same place.
  EXPECT_EQ(kit->report.toasts.size(), 1u);
  lost->Close();
}

// The file a request was written to: the one under the data folder that names its id.
std::string RequestFile(const std::string& dataDir, const std::string& id) {
  // Looks inside the files because the id is searched for in their text, not in their names. The
  // first match is returned, files that cannot be read are passed over, and an empty string means
  // that none matched.
  for (const auto& f : std::filesystem::recursive_directory_iterator(dataDir)) {
    if (!f.is_regular_file() || f.path().extension() != ".yaml") continue;
    auto text = base::ReadFile(f.path().string());
    if (text && text->find(id) != std::string::npos) return f.path().string();
  }
  return "";
}

// A request saved by an earlier version, opened and saved again, keeps its file byte for byte:
// its rows, as typed or as the URL writes them, stand for the URL's pieces as they are. Rows
// out of line with the URL give way to it, and the URL keeps its text.
TEST_F(HttpEditorTest, AnOldRequestOpenedAndSavedKeepsItsFile) {
  struct Case {
    const char* name;
    const char* query;
    std::vector<std::pair<std::string, std::string>> rows;
    std::vector<std::pair<std::string, std::string>> shown = {};  // when not the rows
  };
  // A row is kept when it stands for its piece of the URL, either as written there or as typed:
  // for q=a%26b both a%26b and a&b do. In the last case the row holds abc%3D%3D while the URL
  // holds abc%253D%253D. An escape typed into a row is not escaped again, so the two differ and
  // the URL's piece is shown.
  const Case cases[] = {
      {"rows as the URL writes them",
       "q=a%26b&k%3D=1&p=100%25&s=%2F%3D",
       {{"q", "a%26b"}, {"k%3D", "1"}, {"p", "100%25"}, {"s", "%2F%3D"}}},
      {"rows as typed", "q=a%26b&k%3D=1&p=100%25", {{"q", "a&b"}, {"k=", "1"}, {"p", "100%"}}},
      {"typed escapes", "sig=abc%3D%3D&t=x%2541", {{"sig", "abc%3D%3D"}, {"t", "x%2541"}}},
      {"a \"%\" typed into the URL bar", "a=100%", {{"a", "100%"}}},
      {"typed escapes the URL holds escaped again",
       "sig=abc%253D%253D",
       {{"sig", "abc%3D%3D"}},
       {{"sig", "abc%253D%253D"}}},
  };
  App& app = t.app();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    domain::Request req =
        HTTP("Old " + std::to_string(++n), "GET", EchoURL("/echo?") + c.query + "#f");
    req.Spec.HTTP->Request->Headers.clear();  // rows without ids get theirs when opened
    for (const auto& [key, value] : c.rows) {
      domain::KeyValue kv;
      // The id is given up front because a row without one would get a new id on opening, and the
      // saved file would then differ.
      kv.ID = base::NewUUID();
      kv.Key = key;
      kv.Value = value;
      kv.Enable = true;
      req.Spec.HTTP->Request->QueryParams.push_back(kv);
    }
    ASSERT_TRUE(app.repo->CreateRequest(req, nullptr));
    const std::string file = RequestFile(t.dataDir(), req.ID());
    ASSERT_FALSE(file.empty());
    // Taken before the editor opens the request, as the baseline for the byte comparison.
    const auto before = base::ReadFile(file);
    ASSERT_TRUE(before);
    ASSERT_TRUE(app.catalog->Load());
    auto stored = app.catalog->RequestByID(req.ID());
    ASSERT_TRUE(stored);

    Container& e = Open(*stored);
    std::vector<std::pair<std::string, std::string>> shown;
    for (const domain::KeyValue& kv : DumpKV(*e.queryParams)) shown.emplace_back(kv.Key, kv.Value);
    EXPECT_EQ(shown, c.shown.empty() ? c.rows : c.shown);
    ASSERT_TRUE(e.Save());
    const auto after = base::ReadFile(file);
    ASSERT_TRUE(after);
    if (c.shown.empty()) {
      EXPECT_EQ(*after, *before);
    } else {
      // The replaced rows may change the file here, so the comparison covers just the URL, which
      // must keep its text including the fragment.
      ASSERT_TRUE(app.catalog->Load());
      EXPECT_EQ(app.catalog->RequestByID(req.ID())->Spec.HTTP->URL, req.Spec.HTTP->URL);
    }
    // Ends this editor before the next case opens its own.
    ed->Close();
    ed.reset();
  }
}

}  // namespace
}  // namespace tavlen::ui::container::httpc
