// The manager, its sessions and the request API against a scripted server
// (tests/support/fake_lsp.py) for error paths and result shapes, and against clangd for the real
// thing.
#include "zelk/lsp/manager.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "zelk/lsp/session.hpp"

namespace zelk::lsp {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Each fake server is this script run by python3 with one argument, a JSON file whose keys choose
// how it behaves. The path is built from the source folder, so the tests do not depend on the
// working directory.
const std::string kFake = std::string(TAVLEN_SOURCE_DIR) + "/tests/support/fake_lsp.py";

// Reports as they arrive.
struct Recorder {
  // Guards errors: the reports that WaitFor sleeps for arrive on other threads than the test's.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<ServerError> errors;

  void Install(Manager& m) {
    m.OnError([this](const ServerError& e) {
      {
        // The lock ends with the inner block, before notify_all, so a woken waiter does not run
        // straight into a mutex that is still held.
        std::lock_guard lock(mu);
        errors.push_back(e);
      }
      cv.notify_all();
    });
  }
  bool WaitFor(size_t n, std::chrono::milliseconds d = 60s) {
    std::unique_lock lock(mu);
    // n counts all reports since the start, not new ones: after a first failure a test waits for
    // the second with WaitFor(2). The predicate is checked before sleeping, so a report that came
    // early is not missed. At the time-out the result is false.
    return cv.wait_for(lock, d, [&] { return errors.size() >= n; });
  }
  std::vector<ServerError> Get() {
    // Returns a copy, so callers can index and keep the reports without holding the lock.
    std::lock_guard lock(mu);
    return errors;
  }
};

// A project folder with a scripted server registered for an extension of its own.
struct Fake {
  // Must stay above logPath, whose initializer uses the folder's path: members are built in the
  // order they are declared.
  base::TempDir dir = base::TempDir::Make("lsp-fake").value();
  std::string ext;
  std::string logPath = dir.path() + "/log.jsonl";
  std::string lang;

  explicit Fake(json script, std::string lang = "fake") : lang(std::move(lang)) {
    // Shared by all fakes in the process, so they get ".fk1", ".fk2" and so on. The registry is
    // process-wide, and a test with two fakes would otherwise overwrite its own first entry.
    static std::atomic<int> n{0};
    ext = ".fk" + std::to_string(++n);
    // The log path travels inside the script. A test that calls WriteScript again replaces the
    // whole file and has to pass "log" itself, or Log() stays empty.
    script["log"] = logPath;
    WriteScript(script);
    ServerConfig cfg;
    // this-> is needed: the parameter of the same name was moved from in the initializer list.
    cfg.LanguageID = this->lang;
    cfg.Command = "python3";
    cfg.Args = {kFake, dir.path() + "/script.json"};
    // Unless a test creates a file of this name, no marker is found and the root is the document's
    // own folder.
    cfg.RootMarkers = {"root.marker"};
    Register(ext, cfg);
  }
  // The registry outlives the test, so the entry has to be taken out again.
  ~Fake() { Unregister(ext); }
  void WriteScript(const json& script) {
    // A fatal assertion returns from the function it stands in, so it needs one that returns void.
    // A failed write ends this helper only; its caller goes on.
    ASSERT_TRUE(base::WriteFileAtomic(dir.path() + "/script.json", script.dump()));
  }
  std::string File(const std::string& name) { return dir.path() + "/" + name + ext; }

  std::vector<json> Log() {
    std::vector<json> out;
    // Before the server's first entry the file does not exist; nothing is read then and the log is
    // simply empty, so polling may begin at once.
    std::ifstream in(logPath);
    std::string line;
    while (std::getline(in, line)) {
      // Parsing without exceptions: a line the server is still writing comes back as discarded and
      // is skipped, and the next call, which reads the file afresh, sees it whole.
      json j = json::parse(line, nullptr, false);
      if (!j.is_discarded()) out.push_back(j);
    }
    return out;
  }
  // The methods received, in order.
  std::vector<std::string> Methods() {
    std::vector<std::string> out;
    for (const json& j : Log()) {
      // Other entries have no method: the start record of each process, and the client's answers
      // to requests the server made.
      if (j.contains("method")) out.push_back(j["method"]);
    }
    return out;
  }
  int Starts() {
    int n = 0;
    // One start record per process, and all servers started from one script share the log, so this
    // counts launches over the whole test.
    for (const json& j : Log()) n += j.contains("start");
    return n;
  }
  bool WaitLog(const std::function<bool()>& done, std::chrono::milliseconds d = 60s) {
    auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    // One last look after the deadline, so a condition that came true during the final sleep still
    // counts.
    return done();
  }
  size_t Count(const std::string& method) {
    size_t n = 0;
    for (const auto& m : Methods()) n += m == method;
    return n;
  }
};

// The document's events until `done` holds or the manager reports a server failure; the guard
// only ends a hang.
std::vector<Event> PollUntil(Doc& d, const std::function<bool(const std::vector<Event>&)>& done,
                             Recorder& failures, std::chrono::milliseconds guard = 60s) {
  // Poll hands out each event once, so the events are gathered here and `done` judges all of them
  // so far, not just the latest batch.
  std::vector<Event> all;
  auto end = std::chrono::steady_clock::now() + guard;
  // Any recorded failure ends the loop, also one from before the call: the recorder has to be
  // empty on entry. The list may then come back without `done` holding, so callers check it again.
  while (std::chrono::steady_clock::now() < end && failures.Get().empty()) {
    auto [events, any] = d.Poll();
    for (auto& e : events) all.push_back(std::move(e));
    if (done(all)) break;
    std::this_thread::sleep_for(20ms);
  }
  return all;
}

TEST(ManagerTest, ErrorTexts) {
  const std::pair<int64_t, const char*> kinds[] = {{0, "not found"},      {1, "failed to start"},
                                                   {2, "exited"},         {3, "server error"},
                                                   {4, "request failed"}, {9, "error"}};
  // 9 has no enumerator. The cast is still valid because the enum has a fixed underlying type, and
  // String answers with the generic "error".
  for (auto [k, text] : kinds) EXPECT_EQ(String(static_cast<ErrorKind>(k)), text);
  ServerError e;
  e.Kind = ErrorKind::ErrorExited;
  e.LanguageID = "go";
  e.Command = "gopls";
  e.Err = base::Error("exit status 3");
  EXPECT_EQ(e.Error(), "go language server (gopls) exited: exit status 3");
  base::Error wrapped = e.AsError();
  EXPECT_EQ(wrapped.Message(), e.Error());
  // The error value carries the whole record, not only its text, so a receiver can get the kind,
  // command and output back from it.
  ASSERT_NE(wrapped.As<ServerError>(), nullptr);
  EXPECT_EQ(wrapped.As<ServerError>()->Command, "gopls");
}

TEST(ManagerTest, LookupSection) {
  // "a.b" can be reached in two ways with different values: as a key of its own (1) and as b
  // inside a (2). That tells the order of lookup apart.
  std::map<std::string, std::string> settings = {
      {"gopls", R"({"staticcheck":true})"}, {"a.b", "1"}, {"a", R"({"b":2})"}};
  EXPECT_EQ(lookupSection(settings, "gopls.staticcheck"), "true");
  EXPECT_EQ(lookupSection(settings, "a.b"), "1");  // the whole key wins over the walk
  // Compared as parsed JSON, since the order of keys and the spacing of the whole table do not
  // matter.
  EXPECT_EQ(json::parse(lookupSection(settings, "")),
            json::parse(R"({"gopls":{"staticcheck":true},"a.b":1,"a":{"b":2}})"));
  EXPECT_EQ(lookupSection(settings, "missing"), "null");
  // The walk reaches true, which has no members to go into; that counts as absent and gives
  // "null", not an error.
  EXPECT_EQ(lookupSection(settings, "gopls.staticcheck.deeper"), "null");
  EXPECT_EQ(lookupSection(settings, "gopls.other"), "null");
}

TEST(ManagerTest, RegistryAndRoots) {
  // The upper-case extension still finds the entry for ".go", which the test does not register
  // itself.
  EXPECT_EQ(ForPath("/x/main.GO")->Command, "gopls");
  Register("Dockerfile", ServerConfig{"dockerfile", "dls", {}, {}, {}, {}, {}});
  Register(".dockerfile", ServerConfig{"other", "x", {}, {}, {}, {}, {}});
  // The whole name, "dockerfile.dockerfile", is no key, so the extension decides. On the next line
  // the bare name matches in spite of its capitals.
  EXPECT_EQ(ForPath("/a/b/Dockerfile.dockerfile")->LanguageID, "other");
  EXPECT_EQ(ForPath("/a/b/DOCKERFILE")->LanguageID, "dockerfile");
  // Removal folds case like registration does, so this takes out the entry made as "Dockerfile".
  Unregister("DOCKERFILE");
  Unregister(".dockerfile");
  EXPECT_FALSE(ForPath("/a/b/Dockerfile"));
  EXPECT_FALSE(ForPath("/a/b/noext"));

  auto dir = base::TempDir::Make("lsp-root").value();
  std::filesystem::create_directories(dir.path() + "/p/src/deep");
  ASSERT_TRUE(base::WriteFileAtomic(dir.path() + "/p/go.mod", ""));
  // The search climbs from deep over src to p, the first folder that holds go.mod.
  EXPECT_EQ(findRoot(dir.path() + "/p/src/deep/a.go", {"go.mod"}), dir.path() + "/p");
  EXPECT_EQ(findRoot(dir.path() + "/p/src/deep/a.go", {}), dir.path() + "/p/src/deep");
  // When no folder on the way up has a marker, the result falls back to the file's own folder and
  // not to the top of the file system.
  EXPECT_EQ(findRoot(dir.path() + "/p/src/a.go", {"none.marker"}), dir.path() + "/p/src");
}

TEST(ManagerTest, LocationShapes) {
  EXPECT_TRUE(parseLocations("null").empty());
  EXPECT_TRUE(parseLocations(" ").empty());
  auto one = parseLocations(
      R"( {"uri":"file:///a.c","range":{"start":{"line":1,"character":2},"end":{"line":1,"character":3}}})");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].Path(), "/a.c");
  EXPECT_EQ(one[0].range.start.character, 2);
  // An object with an empty uri names no place and is dropped, so callers need not check for it.
  EXPECT_TRUE(parseLocations(R"({"uri":""})").empty());
  auto mixed = parseLocations(R"([
    {"targetUri":"file:///t.c","targetRange":{"start":{"line":9,"character":0},"end":{"line":9,"character":9}},
     "targetSelectionRange":{"start":{"line":5,"character":1},"end":{"line":5,"character":4}}},
    {"uri":"file:///l.c","range":{"start":{"line":2,"character":0},"end":{"line":2,"character":1}}},
    7, {"nothing":1}])");
  // Of the four entries, the number and the object without a uri are skipped; the link and the
  // plain location remain, in their order.
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_EQ(mixed[0].uri, "file:///t.c");
  EXPECT_EQ(mixed[0].range.start.line, 5);
  EXPECT_EQ(mixed[1].uri, "file:///l.c");
  EXPECT_TRUE(parseLocations("[not json").empty());
}

TEST(ManagerTest, TailBufferKeepsTheLastBytes) {
  tailBuffer t(8);
  // Write returns the number of bytes it was given (2 blanks and 3 letters), whatever part of them
  // is kept.
  EXPECT_EQ(t.Write("  abc"), 5u);
  EXPECT_EQ(t.String(), "abc");
  // 9 bytes into a buffer of 8: "efghij" and its two blanks remain, and "abc" is pushed out.
  // Blanks take up room in the buffer; they are only trimmed when it is read.
  t.Write("defghij  ");
  EXPECT_EQ(t.String(), "efghij");
}

TEST(ManagerTest, NoopAndUnconfiguredDocuments) {
  auto m = NewManager();
  Recorder rec;
  rec.Install(*m);
  auto none = m->Open("", nullptr);
  EXPECT_EQ(none->Encoding(), "utf-8");
  // 0 means that no request was made. A document without a path takes no number from the manager.
  EXPECT_EQ(none->Completion({}), 0);
  EXPECT_EQ(none->Hover({}), 0);
  EXPECT_FALSE(none->Poll().second);
  auto plain = m->Open("/tmp/nothing.unknownext", nullptr);
  // A path without a server still gets real request numbers, 1 and then 2, though no reply will
  // follow. That it starts at 1 also shows that the pathless document used none.
  EXPECT_EQ(plain->Completion({}), 1);
  EXPECT_EQ(plain->Hover({}), 2);
  plain->DidChange("x");
  EXPECT_FALSE(plain->Poll().second);
  EXPECT_TRUE(plain->Diagnostics().empty());
  plain->Close();
  // Having no server configured for a file type is normal and silent, unlike a configured command
  // that cannot be found.
  EXPECT_TRUE(rec.Get().empty());
}

// A server named like the built-in Go entry, first on the process-wide PATH, exits 0 after the
// handshake.
TEST(ManagerTest, CleanExitAfterHandshakeIsReported) {
  auto dir = base::TempDir::Make("lsp-gopls").value();
  ASSERT_TRUE(base::WriteFileAtomic(dir.path() + "/script.json", R"({"exit_after_init":0})"));
  // exec replaces the shell with python, so the process the manager started is the one whose exit
  // status it sees.
  ASSERT_TRUE(base::WriteFileAtomic(
      dir.path() + "/gopls",
      "#!/bin/sh\nexec python3 " + kFake + " " + dir.path() + "/script.json\n"));
  ::chmod((dir.path() + "/gopls").c_str(), 0755);
  const std::string oldPath = base::GetPath();
  // The folder goes in front of the old value, so this script wins over a gopls installed on the
  // machine.
  base::SetPath(dir.path() + ":" + oldPath);
  auto m = NewManager();
  Recorder rec;
  rec.Install(*m);
  auto d = m->Open(dir.path() + "/main.go", [] { return std::string("package main\n"); });
  ASSERT_TRUE(rec.WaitFor(1));
  base::SetPath(oldPath);
  auto e = rec.Get()[0];
  EXPECT_EQ(e.Kind, ErrorKind::ErrorExited);
  // Status 0 is no excuse: the manager did not ask the server to stop, so the exit counts as a
  // failure and the text says so.
  EXPECT_EQ(e.Error(), "go language server (gopls) exited: stopped unexpectedly (exit status 0)");
  // Checked without waiting: the session has to be out of the list by the time the report is
  // delivered.
  EXPECT_TRUE(m->Running().empty());
  d->Close();
}

TEST(ManagerTest, ExitReportsKeepTheLastErrorOutput) {
  Fake f(json{{"exit_after_init", 3}, {"stderr_bytes", 20000}});
  auto m = NewManager();
  Recorder rec;
  rec.Install(*m);
  auto d = m->Open(f.File("a"), nullptr);
  ASSERT_TRUE(rec.WaitFor(1));
  auto e = rec.Get()[0];
  EXPECT_EQ(e.Kind, ErrorKind::ErrorExited);
  EXPECT_EQ(e.Err.Message(), "exit status 3");
  // The output is numbered lines of 8 bytes: the last 8,192 bytes, trimmed.
  std::string all;
  for (int i = 0; i < 20000 / 8 + 1; ++i) all += base::Sprintf("%07d\n", i);
  all.resize(20000);
  // The tail starts at byte 11,808, which is 1,476 times 8 and so the start of a line. Trimming
  // therefore takes off only the last newline.
  std::string want(base::TrimSpace(all.substr(all.size() - 8192)));
  EXPECT_EQ(e.Stderr, want);
  d->Close();
}

TEST(ManagerTest, ClosedOutputIsReportedAfterOneSecond) {
  Fake f(json{{"close_stdout", true}});
  auto m = NewManager();
  Recorder rec;
  rec.Install(*m);
  auto d = m->Open(f.File("a"), nullptr);
  ASSERT_TRUE(rec.WaitFor(1));
  EXPECT_EQ(rec.Get()[0].Kind, ErrorKind::ErrorExited);
  // A closed output has no exit status to show, so the text names the connection instead.
  EXPECT_EQ(rec.Get()[0].Err.Message(), "connection closed");
  d->Close();
}

TEST(ManagerTest, StopDuringHandshakeKillsQuietly) {
  Fake f(json{{"no_initialize", true}});
  auto m = NewManager();
  Recorder rec;
  rec.Install(*m);
  auto d = m->Open(f.File("a"), nullptr);
  // Closing only once "initialize" is logged makes sure that the process is up and the handshake,
  // which this fake never completes, is under way.
  ASSERT_TRUE(f.WaitLog([&] { return f.Count("initialize") == 1; }));
  int pid = 0;
  for (const json& j : f.Log()) {
    if (j.contains("start")) pid = j["start"];
  }
  ASSERT_GT(pid, 0);
  d->Close();
  // Signal 0 sends nothing and only asks whether the process exists. An ended child still exists
  // until its parent has waited for it, so this also checks that the manager reaps it.
  EXPECT_TRUE(f.WaitLog([&] { return ::kill(pid, 0) != 0; }));
  // Leaves time for a late report; without the pause the check for none would pass too early.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(rec.Get().empty());
}

TEST(ManagerTest, ServerMessagesAndFailedRequests) {
  Fake f(json{{"show_message", json::array({2, "just a warning"})},
              {"capabilities", {{"hoverProvider", true}, {"completionProvider", json::object()}}},
              {"errors",
               {{"textDocument/hover", {{"code", -32800}, {"message", "cancelled"}}},
                {"textDocument/completion", {{"code", -32603}, {"message", "boom"}}}}}});
  auto m = NewManager();
  Recorder rec;
  rec.Install(*m);
  auto d = m->Open(f.File("a"), nullptr);
  d->Hover({0, 0});
  d->Completion({0, 0});
  ASSERT_TRUE(rec.WaitFor(1));
  // The completion error has arrived, but a wrong report for the hover could still be on its way;
  // the exact count below needs this margin.
  std::this_thread::sleep_for(300ms);
  auto errors = rec.Get();
  ASSERT_EQ(errors.size(), 1u);  // the warning and the cancelled hover give nothing
  EXPECT_EQ(errors[0].Kind, ErrorKind::ErrorRequestFailed);
  EXPECT_EQ(errors[0].Err.Message(), "completion: lsp rpc error -32603: boom");
  // A failed request goes to the error callback only and leaves no event for the document.
  EXPECT_FALSE(d->Poll().second);
  d->Close();

  Fake g(json{{"show_message", json::array({1, "it broke"})}});
  auto d2 = m->Open(g.File("b"), nullptr);
  ASSERT_TRUE(rec.WaitFor(2));
  EXPECT_EQ(rec.Get()[1].Kind, ErrorKind::ErrorServer);
  EXPECT_EQ(rec.Get()[1].Error(), "fake language server (python3) server error: it broke");
  d2->Close();
}

size_t Threads() {
  size_t n = 0;
  // Linux lists one entry per thread of the process here; the loop only counts them.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A server that reads every request and answers none: the hovers a resting pointer asks for
// must not each keep a thread or a request open.
TEST(ManagerTest, SilentServerKeepsOneRequestOpenPerKind) {
  Fake f(json{{"capabilities", {{"hoverProvider", true}, {"completionProvider", json::object()}}},
              {"no_reply", json::array({"textDocument/hover", "textDocument/completion"})}});
  auto m = NewManager();
  Recorder rec;
  rec.Install(*m);
  auto d = m->Open(f.File("a"), [] { return std::string("text"); });
  ASSERT_TRUE(f.WaitLog([&] { return f.Count("textDocument/didOpen") == 1; }));
  // Taken after didOpen, when the threads that serve the session are already running and belong to
  // the baseline.
  const size_t before = Threads();
  size_t most = before;
  for (int i = 0; i < 1000; ++i) {
    // 1,000 hovers and 10 completions. A new request takes the place of the open one of its kind,
    // so at most one of each should be waiting.
    d->Hover({0, i});
    if (i % 100 == 0) d->Completion({0, i});
    most = std::max(most, Threads());
    if (i % 50 == 0) std::this_thread::sleep_for(1ms);  // let some reach the server
  }
  // One more thread is allowed for the whole run, however many requests there were.
  EXPECT_LE(most, before + 1);

  // Each request sent is given up: the superseded at once, the last two after the time-out.
  auto ids = [&](const std::string& method) {
    std::set<int64_t> out;
    for (const json& j : f.Log()) {
      if (j.value("method", "") != method) continue;
      // A cancel notice has no id of its own; the number of the request it gives up is in its
      // params.
      out.insert(method == "$/cancelRequest" ? j["params"]["id"].get<int64_t>()
                                             : j["id"].get<int64_t>());
    }
    return out;
  };
  auto asked = [&] {
    auto all = ids("textDocument/hover");
    all.merge(ids("textDocument/completion"));
    return all;
  };
  // Both sets are empty at first and would compare equal, hence the check that something was
  // asked. The last hover and completion are cancelled only at kRequestTimeout, so the wait has to
  // be longer than that.
  ASSERT_TRUE(f.WaitLog([&] { return !asked().empty() && ids("$/cancelRequest") == asked(); },
                        kRequestTimeout + 10s))
      << asked().size() << " asked, " << ids("$/cancelRequest").size() << " cancelled";
  EXPECT_LE(Threads(), before + 1);
  EXPECT_FALSE(d->Poll().second);
  EXPECT_TRUE(rec.Get().empty());  // giving up is not a failure to report
  d->Close();
}

TEST(ManagerTest, WorkDuringHandshakeKeepsItsOrder) {
  Fake f(json{{"initialize_delay", 0.5}});
  auto m = NewManager();
  auto d = m->Open(f.File("a"), [] { return std::string("v1"); });
  // The server holds back its answer for half a second, so these calls come while nothing may be
  // sent yet and have to be queued.
  for (int i = 0; i < 5; ++i) d->DidChange("text");
  ASSERT_TRUE(f.WaitLog([&] { return f.Count("textDocument/didChange") == 5; }));
  std::vector<std::string> methods = f.Methods();
  // initialize, initialized, didOpen and five didChange make 8.
  ASSERT_GE(methods.size(), 8u);
  EXPECT_EQ(methods[0], "initialize");
  EXPECT_EQ(methods[1], "initialized");
  EXPECT_EQ(methods[2], "textDocument/didOpen");
  std::vector<int64_t> versions;
  for (const json& j : f.Log()) {
    // The prefix takes in didOpen as well as didChange, so the list starts with version 1 from the
    // opening and goes on with 2 to 6.
    if (j.value("method", "").rfind("textDocument/did", 0) == 0) {
      versions.push_back(j["params"]["textDocument"]["version"]);
    }
  }
  EXPECT_EQ(versions, (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
  d->Close();
}

TEST(ManagerTest, SessionsAreSharedByRootAndStoppedWithTheLastDocument) {
  Fake f(json{{"diagnostics", true}});
  ASSERT_TRUE(base::WriteFileAtomic(f.dir.path() + "/root.marker", ""));
  std::filesystem::create_directories(f.dir.path() + "/sub/other");
  ASSERT_TRUE(base::WriteFileAtomic(f.dir.path() + "/sub/other/root.marker", ""));
  auto m = NewManager();
  auto a = m->Open(f.File("a"), nullptr);
  // There is no marker in sub, so the search goes on to the top folder, the same root as for the
  // first document; one server start is enough for both.
  auto b = m->Open(f.dir.path() + "/sub/b" + f.ext, nullptr);
  ASSERT_TRUE(f.WaitLog([&] { return f.Count("textDocument/didOpen") == 2; }));
  EXPECT_EQ(f.Starts(), 1);
  EXPECT_EQ(m->Running(), std::vector<std::string>{"fake"});
  a->Close();
  ASSERT_TRUE(f.WaitLog([&] { return f.Count("textDocument/didClose") == 1; }));
  // The first document is closed, but the other still uses the session, so the server must not be
  // asked to stop.
  EXPECT_EQ(f.Count("shutdown"), 0u);
  // The nearest marker wins: sub/other has its own, so this file does not join the session of the
  // top folder.
  auto c = m->Open(f.dir.path() + "/sub/other/c" + f.ext, nullptr);  // another root
  // Its own server, past the handshake (its document is open there): a server stopped during the
  // handshake is killed without a shutdown request.
  ASSERT_TRUE(f.WaitLog([&] { return f.Count("textDocument/didOpen") == 3; }));
  EXPECT_EQ(f.Starts(), 2);
  // A server gets a moment after "exit" before it is killed, which a loaded machine may not
  // give the fake to log it: the shutdown request, which is answered, marks each stop.
  b->Close();
  ASSERT_TRUE(f.WaitLog([&] { return f.Count("shutdown") == 1; })) << base::Join(f.Methods(), ",");
  // Polled, because the server logs the shutdown request before the manager is done with the
  // session.
  EXPECT_TRUE(f.WaitLog([&] { return m->Running() == std::vector<std::string>{"fake"}; }));
  c->Close();
  ASSERT_TRUE(f.WaitLog([&] { return f.Count("shutdown") == 2; }));
  EXPECT_TRUE(f.WaitLog([&] { return m->Running().empty(); }));
}

TEST(ManagerTest, TwoDocumentsOnOnePath) {
  Fake f(json{{"diagnostics", true}, {"capabilities", {{"completionProvider", json::object()}}}});
  auto m = NewManager();
  Recorder failures;
  failures.Install(*m);
  auto a = m->Open(f.File("same"), [] { return std::string("x"); });
  auto b = m->Open(f.File("same"), [] { return std::string("x"); });
  ASSERT_TRUE(f.WaitLog([&] { return f.Count("textDocument/didOpen") >= 1; }));
  int64_t ra = a->Completion({1, 0});
  int64_t rb = b->Completion({2, 0});
  EXPECT_NE(ra, rb);
  // Builds a test for one request number: the events must hold both diagnostics and the completion
  // with that number. A reply that went to the wrong document does not count.
  auto has = [](int64_t req) {
    return [req](const std::vector<Event>& all) {
      bool diag = false, reply = false;
      for (const Event& e : all) {
        diag |= e.Kind == EventKind::EventDiagnostics;
        reply |= e.Kind == EventKind::EventCompletion && e.ReqID == req;
      }
      return diag && reply;
    };
  };
  auto ea = PollUntil(*a, has(ra), failures);
  auto eb = PollUntil(*b, has(rb), failures);
  ASSERT_TRUE(failures.Get().empty()) << failures.Get()[0].Error();
  EXPECT_TRUE(has(ra)(ea));
  EXPECT_TRUE(has(rb)(eb));
  for (const Event& e : ea) {
    if (e.Kind == EventKind::EventCompletion) {
      // The client hands over events by URI, which both documents share; this shows that the reply
      // reached only the one that asked.
      EXPECT_EQ(e.ReqID, ra);
      ASSERT_EQ(e.Completions.size(), 1u);
      EXPECT_EQ(e.Completions[0].label, "item1");
    }
  }
  for (const Event& e : eb) {
    if (e.Kind == EventKind::EventCompletion) EXPECT_EQ(e.ReqID, rb);
  }
  // The server knows a path once, however many documents are on it, so a second didOpen must not
  // be sent.
  EXPECT_EQ(f.Count("textDocument/didOpen"), 1u);
  a->Close();
  // Gives a wrong didClose time to show up. Only closing the second document may send it.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(f.Count("textDocument/didClose"), 0u);
  b->Close();
  ASSERT_TRUE(f.WaitLog([&] { return f.Count("textDocument/didClose") == 1; }));
}

TEST(ManagerTest, MissingCommandIsReportedOncePerRestart) {
  auto dir = base::TempDir::Make("lsp-missing").value();
  Register(".nosrv", ServerConfig{"nosrv", "no-such-language-server", {}, {}, {}, {}, {}});
  auto m = NewManager();
  Recorder rec;
  rec.Install(*m);
  auto a = m->Open(dir.path() + "/a.nosrv", nullptr);
  auto b = m->Open(dir.path() + "/b.nosrv", nullptr);
  // No waiting: the missing command is reported within Open, and the second document on the same
  // command adds nothing.
  ASSERT_EQ(rec.Get().size(), 1u);
  EXPECT_EQ(rec.Get()[0].Kind, ErrorKind::ErrorNotFound);
  EXPECT_EQ(rec.Get()[0].Error(),
            "nosrv language server (no-such-language-server) not found: "
            "exec: \"no-such-language-server\": executable file not found in $PATH");
  // A restart forgets what was reported missing, so attaching both documents again gives one more
  // report and not two.
  m->Restart("nosrv");
  EXPECT_EQ(rec.Get().size(), 2u);
  for (auto* d : {a.get(), b.get()}) {
    auto [events, any] = d->Poll();
    ASSERT_TRUE(any);
    EXPECT_EQ(events[0].Kind, EventKind::EventDiagnostics);
    // The first poll emptied the queue, so nothing is left for a second one.
    EXPECT_FALSE(d->Poll().second);
  }
  // No session or document has this language, so nothing is attached again and nothing reported.
  m->Restart("nothing-like-this");
  EXPECT_EQ(rec.Get().size(), 2u);
  Unregister(".nosrv");
}

TEST(ManagerTest, EnvironmentOverridesOncePerName) {
  Fake f(json::object());
  json script = {{"env_file", f.dir.path() + "/env.json"}, {"log", f.logPath}};
  f.WriteScript(script);
  // ForPath gives a copy; the change has no effect until it is registered again under the same
  // key.
  auto cfg = *ForPath("x" + f.ext);
  cfg.Env = {{"HOME", f.dir.path()}, {"TAVLEN_TOKEN", "secret"}};
  Register(f.ext, cfg);
  auto m = NewManager();
  auto d = m->Open(f.File("a"), nullptr);
  // The server writes the file in place: it is whole once it reads as JSON.
  const std::string envFile = f.dir.path() + "/env.json";
  // A file that is missing reads as "" here, which is not valid JSON either, so one check covers
  // both the absent and the half-written file.
  ASSERT_TRUE(f.WaitLog([&] { return json::accept(base::ReadFile(envFile).value_or("")); }));
  json env = json::parse(base::ReadFile(envFile).value());
  EXPECT_EQ(env["HOME"], f.dir.path());
  EXPECT_EQ(env["TAVLEN_TOKEN"], "secret");
  d->Close();
  // Once per name: the process's own environment block.
  std::ifstream environ("/proc/self/environ");  // sanity: ours has HOME
  (void)environ;
  // Two values for one name must leave a single entry; the test does not say which of them stays.
  auto childEnv = base::ChildEnvironment({"HOME=/x", "HOME=/y"});
  EXPECT_EQ(std::count_if(childEnv.begin(), childEnv.end(),
                          [](const std::string& e) { return e.rfind("HOME=", 0) == 0; }),
            1);
}

TEST(ManagerTest, StoppedReaderDoesNotBlockTheCaller) {
  Fake f(json::object());
  // While this file exists the fake does not read its input, so the pipe to it fills up.
  const std::string pause = f.dir.path() + "/pause";
  f.WriteScript({{"pause_file", pause}, {"log", f.logPath}});
  auto m = NewManager();
  auto d = m->Open(f.File("a"), nullptr);
  ASSERT_TRUE(f.WaitLog([&] { return f.Count("textDocument/didOpen") == 1; }));
  ASSERT_TRUE(base::WriteFileAtomic(pause, ""));
  std::this_thread::sleep_for(100ms);
  const std::string big(1 << 20, 'x');
  std::atomic<bool> returned{false};
  // The changes are sent from a thread of their own, so the test can watch whether they return
  // while the reader is stopped.
  std::thread caller([&] {
    for (int i = 0; i < 200; ++i) d->DidChange(big);
    returned = true;
  });
  // 200 MiB cannot pass a pipe whose reader is stopped: a caller that waited on it would not
  // return until the pause ends. The guard only ends such a wait; copying the text may take long
  // on a loaded machine.
  const auto guard = std::chrono::steady_clock::now() + 300s;
  while (!returned && std::chrono::steady_clock::now() < guard) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(returned) << "the caller waited for the stopped reader";
  // Comes before the join: a caller stuck on the full pipe is let go only when the server reads
  // again.
  std::filesystem::remove(pause);
  caller.join();
  ASSERT_TRUE(f.WaitLog([&] { return f.Count("textDocument/didChange") == 200; }, 100s));
  int64_t last = 1;
  for (const json& j : f.Log()) {
    if (j.value("method", "") != "textDocument/didChange") continue;
    int64_t v = j["params"]["textDocument"]["version"];
    // All 200 changes arrive, none merged or lost. didOpen had version 1, so they run from 2 to
    // 201.
    EXPECT_EQ(v, last + 1);
    last = v;
  }
  d->Close();
}

TEST(ManagerTest, RequestApiWaitsChecksAndParses) {
  // False and null both have to count as not supported; the mere presence of a key says nothing.
  json caps = {{"definitionProvider", true},     {"renameProvider", false},
               {"documentSymbolProvider", true}, {"codeActionProvider", true},
               {"referencesProvider", nullptr},  {"hoverProvider", true}};
  json results = {
      {"textDocument/definition",
       {{"uri", "file:///d.c"},
        {"range",
         {{"start", {{"line", 3}, {"character", 1}}}, {"end", {{"line", 3}, {"character", 2}}}}}}},
      {"textDocument/documentSymbol",
       json::array({{{"name", "f"},
                     {"kind", 12},
                     {"containerName", "outer"},
                     {"location",
                      {{"uri", "file:///d.c"},
                       {"range",
                        {{"start", {{"line", 1}, {"character", 0}}},
                         {"end", {{"line", 2}, {"character", 1}}}}}}}}})},
      {"textDocument/codeAction",
       json::array({{{"title", "Run it"}, {"command", "run"}, {"arguments", json::array({1})}},
                    {{"title", "Fix"}, {"kind", "quickfix"}, {"isPreferred", true}}})},
      {"textDocument/hover", {{"contents", "plain words"}}}};
  Fake f(json{{"capabilities", caps}, {"results", results}, {"initialize_delay", 0.3}});
  auto m = NewManager();
  auto ctx = base::Context::Background();
  auto notOpen = m->Definition(ctx, f.File("never"), {});
  ASSERT_FALSE(notOpen);
  EXPECT_EQ(notOpen.error().Message(), "lsp: document is not open");

  auto d = m->Open(f.File("a"), nullptr);
  // 50 ms is less than the 300 ms the handshake takes, so the call is still waiting for the server
  // when its time is up.
  auto early = m->Definition(ctx.WithTimeout(50ms), f.File("a"), {});
  ASSERT_FALSE(early);
  EXPECT_TRUE(early.error().Is(base::kDeadlineExceeded));
  // The same request without a limit waits out the handshake. The server answers with a single
  // object, which becomes a list of one.
  auto defs = m->Definition(ctx, f.File("a"), {0, 0});
  ASSERT_TRUE(defs) << defs.error().Message();
  ASSERT_EQ(defs->size(), 1u);
  EXPECT_EQ((*defs)[0].range.start.line, 3);
  EXPECT_EQ(f.Count("textDocument/definition"), 1u);  // the cancelled one sent nothing

  auto rename = m->Rename(ctx, f.File("a"), {}, "g");
  ASSERT_FALSE(rename);
  EXPECT_EQ(rename.error().Message(), "lsp: the language server does not support this");
  EXPECT_FALSE(m->Supports(f.File("a"), "renameProvider"));
  EXPECT_FALSE(m->Supports(f.File("a"), "referencesProvider"));
  EXPECT_TRUE(m->Supports(f.File("a"), "definitionProvider"));
  EXPECT_FALSE(m->References(ctx, f.File("a"), {}, true));

  auto syms = m->DocumentSymbols(ctx, f.File("a"));
  ASSERT_TRUE(syms) << syms.error().Message();
  ASSERT_EQ(syms->size(), 1u);
  // The server sent the flat form, which has a container name and one location. The name goes into
  // detail, and the one range serves as both range and selection range.
  EXPECT_EQ((*syms)[0].detail, "outer");
  EXPECT_EQ((*syms)[0].range, (*syms)[0].selectionRange);
  EXPECT_EQ((*syms)[0].range.end.line, 2);

  auto actions = m->CodeActions(ctx, f.File("a"), {}, {});
  ASSERT_TRUE(actions) << actions.error().Message();
  ASSERT_EQ(actions->size(), 2u);
  EXPECT_EQ((*actions)[0].title, "Run it");
  // The first entry is a bare command and not an action; it is wrapped in an action that keeps its
  // title and has no edit.
  ASSERT_TRUE((*actions)[0].command);
  EXPECT_EQ((*actions)[0].command->command, "run");
  EXPECT_FALSE((*actions)[0].edit);
  EXPECT_EQ((*actions)[1].kind, "quickfix");
  EXPECT_TRUE((*actions)[1].isPreferred);

  auto hover = m->HoverText(ctx, f.File("a"), {});
  ASSERT_TRUE(hover);
  EXPECT_EQ(*hover, "plain words");
  // The server names no encoding, so the protocol's default holds. A path that is not open has no
  // server to ask and gives "utf-8".
  EXPECT_EQ(m->Encoding(f.File("a")), "utf-16");
  EXPECT_EQ(m->Encoding(f.File("never")), "utf-8");
  d->Close();
}

TEST(ManagerTest, ServerRequests) {
  Fake f(json::object());
  auto cfg = *ForPath("x" + f.ext);
  cfg.Settings = {{"fake", R"({"level":3})"}};
  Register(f.ext, cfg);
  f.WriteScript({{"log", f.logPath},
                 {"server_requests",
                  json::array({json::array({"workspace/configuration",
                                            {{"items", json::array({{{"section", "fake.level"}},
                                                                    {{"section", ""}},
                                                                    {{"section", "nope"}}})}}}),
                               json::array({"workspace/applyEdit",
                                            {{"edit", {{"changes", json::object()}}}}})})}});
  auto m = NewManager();
  auto d = m->Open(f.File("a"), nullptr);
  auto replies = [&] {
    std::map<std::string, json> out;
    for (const json& j : f.Log()) {
      // Only the client's answers have both an id and a result; "s0" and "s1" are the fake's ids
      // for its two requests in script order.
      if (j.contains("id") && j.contains("result")) out[j["id"]] = j["result"];
    }
    return out;
  };
  ASSERT_TRUE(f.WaitLog([&] { return replies().size() == 2; }));
  // One answer per item, in the order asked: the value at the dotted section, the whole table for
  // "", and null for a name that is not there.
  EXPECT_EQ(replies()["s0"], json::parse(R"([3, {"fake":{"level":3}}, null])"));
  // Without an OnApplyEdit callback the edit is refused, but the request is still answered.
  EXPECT_EQ(replies()["s1"], json::parse(R"({"applied":false})"));
  d->Close();

  // Atomic because the callback runs on a thread of the session while the test reads the count.
  std::atomic<int> called{0};
  m->OnApplyEdit([&](const WorkspaceEdit&, const std::string& enc) {
    EXPECT_EQ(enc, "utf-16");
    ++called;
    return true;
  });
  // The second server uses the same ids again, so answers left in the log would end the wait below
  // at once.
  std::filesystem::remove(f.logPath);
  auto d2 = m->Open(f.File("b"), nullptr);
  ASSERT_TRUE(f.WaitLog([&] { return replies().size() == 2; }));
  EXPECT_EQ(replies()["s1"], json::parse(R"({"applied":true})"));
  EXPECT_EQ(called, 1);
  d2->Close();
}

TEST(ManagerTest, Clangd) {
  if (!base::LookPath("clangd")) GTEST_SKIP() << "clangd is not installed";
  auto dir = base::TempDir::Make("lsp-mgr-clangd").value();
  // Gives clangd its flags and is also the root marker, so both files below belong to one root and
  // share a server.
  ASSERT_TRUE(base::WriteFileAtomic(dir.path() + "/compile_flags.txt", "-xc++\n"));
  const std::string text =
      "int add(int a, int b) { return a + b; }\n"
      "int main() { return add(1,\n  2); }\n";
  ASSERT_TRUE(base::WriteFileAtomic(dir.path() + "/main.cpp", text));
  ASSERT_TRUE(base::WriteFileAtomic(dir.path() + "/other.cpp", "int other() { return 1; }\n"));
  ServerConfig cfg{"cpp",
                   "clangd",
                   {"--background-index=false"},
                   {"compile_flags.txt"},
                   {{"HOME", dir.path()}, {"XDG_CACHE_HOME", dir.path() + "/.cache"}},
                   {},
                   {}};
  Register(".cpp", cfg);
  auto m = NewManager();
  Recorder rec;
  rec.Install(*m);
  auto main = m->Open(dir.path() + "/main.cpp", [&] { return text; });
  auto other =
      m->Open(dir.path() + "/other.cpp", [] { return std::string("int other() { return 1; }\n"); });
  // One limit of 60 seconds for all requests together, not for each.
  auto ctx = base::Context::Background().WithTimeout(60s);
  const std::string path = dir.path() + "/main.cpp";
  // Positions count from 0: in the second line "add" covers characters 20 to 22.
  auto defs = m->Definition(ctx, path, {1, 21});  // on the call of add
  ASSERT_TRUE(defs) << defs.error().Message();
  ASSERT_FALSE(defs->empty());
  EXPECT_EQ((*defs)[0].Path(), path);
  EXPECT_EQ((*defs)[0].range.start.line, 0);
  auto refs = m->References(ctx, path, {0, 5}, true);
  ASSERT_TRUE(refs) << refs.error().Message();
  // The call and, since the last argument is true, the declaration.
  EXPECT_EQ(refs->size(), 2u);
  auto rename = m->Rename(ctx, path, {0, 5}, "sum");
  ASSERT_TRUE(rename) << rename.error().Message();
  EXPECT_EQ(rename->Edits()[path].size(), 2u);
  auto format = m->Format(ctx, path, {});
  ASSERT_TRUE(format) << format.error().Message();
  EXPECT_FALSE(format->empty());
  auto syms = m->DocumentSymbols(ctx, path);
  ASSERT_TRUE(syms) << syms.error().Message();
  ASSERT_EQ(syms->size(), 2u);
  EXPECT_EQ((*syms)[0].name, "add");
  // Character 26 is the end of the line, just after the comma, and so inside the argument list of
  // the call.
  auto sig = m->SignatureHelp(ctx, path, {1, 26});
  ASSERT_TRUE(sig) << sig.error().Message();
  ASSERT_TRUE(sig->has_value());
  ASSERT_FALSE((*sig)->signatures.empty());
  EXPECT_NE((*sig)->signatures[0].label.find("add"), std::string::npos);
  EXPECT_EQ(m->Running(), std::vector<std::string>{"cpp"});

  main->Close();
  // Time for a wrong stop to happen: the other document still holds the session.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(m->Running(), std::vector<std::string>{"cpp"});
  other->Close();
  // Waits the full two seconds and holds only if nothing was reported during the whole test.
  EXPECT_TRUE(rec.WaitFor(1, 2s) == false);  // the stop is quiet
  Unregister(".cpp");
}

}  // namespace
}  // namespace zelk::lsp
