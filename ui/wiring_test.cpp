// The services BuildApp wires in: the send service with the script executor, the capture proxy
// and its settings listener, and the request saved from a captured exchange.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/test_case.hpp"
#include "internal/logger/logger.hpp"
#include "tests/support/echo.hpp"
#include "tests/support/held_port.hpp"
#include "tests/support/process_tree.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/app.hpp"
#include "ui/container/code_editors.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/lsp/manager.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::TestApp;
using zelk::uitest::Driver;

template <class F>
bool eventually(F f, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return f();
}

// Waits for an event the program itself bounds (a start it gives up on, a close that kills):
// the verdict is the program's, never a limit chosen here for a quiet machine.
template <typename F>
void until(F f) {
  while (!f()) std::this_thread::sleep_for(20ms);
}

TEST(AppWiringTest, ProxySettingsApplyAtOnceAndAskForARestartOnlyWhileRunning) {
  TestApp t;
  App& app = t.Build();
  ASSERT_TRUE(app.mitm);
  auto count = [&] {
    size_t n = 0;
    for (const auto& item : app.notifs.items) {
      n += item.text == "Restart the proxy to apply its new settings" ? 1 : 0;
    }
    return n;
  };
  auto change = [&](auto edit) {
    domain::GlobalConfig c = t.prefs().GetGlobalConfig();
    edit(c.Spec.Proxy);
    ASSERT_TRUE(t.prefs().UpdateGlobalConfig(c));
  };

  // Stopped: a port change says nothing.
  change([](domain::ProxyConfig& p) { p.Port = 9191; });
  EXPECT_EQ(count(), 0u);

  mitm::Config cfg;
  cfg.ListenAddr = "127.0.0.1:0";  // the proxy binds a port of its choosing
  auto st = app.mitm->Start(cfg);
  ASSERT_TRUE(st) << st.error().Message();
  ASSERT_TRUE(app.mitm->Running());

  // The flow limit applies without a restart.
  change([](domain::ProxyConfig& p) { p.MaxFlows = 3; });
  EXPECT_EQ(count(), 0u);
  for (int i = 0; i < 5; ++i) app.mitm->Store().Add(mitm::Flow{});
  EXPECT_EQ(app.mitm->Store().Len(), 3u);

  change([](domain::ProxyConfig& p) { p.Port = 9292; });
  EXPECT_EQ(count(), 1u);
  change([](domain::ProxyConfig& p) { p.AllowLAN = !p.AllowLAN; });
  EXPECT_EQ(count(), 2u);
  // An unchanged group is no change.
  change([](domain::ProxyConfig&) {});
  EXPECT_EQ(count(), 2u);
  // Closing the window stops it.
  app.Close();
  EXPECT_FALSE(app.mitm->Running());
}

TEST(AppWiringTest, CapturedRequestIsSavedAndOpenedOrItsSaveErrorGivenBack) {
  TestApp t;
  App& app = t.Build();
  app.navIndex = navProxy;
  domain::Request captured = domain::NewHTTPRequest("List items");
  captured.Spec.HTTP->URL = "https://api.example.test/items";
  base::Status opened = app.openCaptured(captured);
  ASSERT_TRUE(opened) << opened.error().Message();
  EXPECT_EQ(app.navIndex, navRequests);
  ASSERT_EQ(app.ws->count(), 1);
  EXPECT_EQ(t.editors.log->live.back()->id, captured.MetaData.ID.empty()
                                                ? app.catalog->StandaloneRequests()[0]->MetaData.ID
                                                : captured.MetaData.ID);
  ASSERT_EQ(app.catalog->StandaloneRequests().size(), 1u);
  EXPECT_EQ(app.catalog->StandaloneRequests()[0]->Spec.HTTP->URL, "https://api.example.test/items");

  // The workspace folder gone and a file in its place: nothing is opened.
  auto dir = app.repo->WorkspaceDir();
  ASSERT_TRUE(dir);
  fs::remove_all(*dir);
  std::ofstream(*dir) << "not a folder";
  app.navIndex = navProxy;
  base::Status failed = app.openCaptured(domain::NewHTTPRequest("second"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message().rfind("couldn't save the request: ", 0), 0u)
      << failed.error().Message();
  EXPECT_EQ(app.navIndex, navProxy);
  EXPECT_EQ(app.ws->count(), 1);
}

TEST(AppWiringTest, PreRequestScriptOutputReachesTheConsoleThroughTheRealSend) {
  auto http = testsupport::ServerPort("http_server", "http");
  ASSERT_TRUE(http) << "the http_server fixture is not running: run the tests with ctest";
  logger::Clear();
  testsupport::HeldPort port;
  TestApp t;
  ASSERT_TRUE(t.UseLocalScripts(port.Number()));
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  until([&] {
    auto s = app.scripts->State().first;
    return s != scriptsrv::State::Starting && s != scriptsrv::State::Stopped;
  });
  ASSERT_EQ(app.scripts->State().first, scriptsrv::State::Running) << app.scripts->Status();

  domain::Request r = domain::NewHTTPRequest("echo");
  r.Spec.HTTP->URL = testsupport::ServerURL("http", *http, "/echo");
  r.Spec.HTTP->Request->PreRequest.Type = domain::kPreRequestPython;
  r.Spec.HTTP->Request->PreRequest.Script = "print('hello from the pre-request script')";
  ASSERT_TRUE(app.repo->CreateRequest(r, nullptr));
  ASSERT_TRUE(app.catalog->Load());
  sender::SendResult res = app.sender->Send(&r, nullptr);
  ASSERT_TRUE(res.ok()) << res.Err->Message();
  EXPECT_EQ(testsupport::ParseEcho(res.Response->Body).method, "GET");

  bool printed = false;
  for (const auto& e : logger::GetLogs()) {
    printed |= e.Level == logger::kLevelPrint && e.Source == logger::kSourceScript &&
               e.Message == "hello from the pre-request script";
  }
  EXPECT_TRUE(printed);
  // The console shows it behind the script's mark.
  app.console.Show();
  Driver d(app, 1200, 800);
  d.RunUntilIdle();
  d.Repaint();
  EXPECT_NE(d.FindText("script \u203a hello from the pre-request script"), nullptr);
  app.Close();
  logger::Clear();
}

// A script the kernel ends (here a SIGKILL of its own, as the out-of-memory killer sends) says
// how it ended, whole, in the send's error, the Timeline step and the console, beside the line
// it printed first; before the request, the request does not go out.
TEST(AppWiringTest, AScriptEndedByASignalSaysHowThroughTheRealSend) {
  auto http = testsupport::ServerPort("http_server", "http");
  ASSERT_TRUE(http) << "the http_server fixture is not running: run the tests with ctest";
  testsupport::HeldPort port;
  TestApp t;
  ASSERT_TRUE(t.UseLocalScripts(port.Number()));
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  until([&] {
    auto s = app.scripts->State().first;
    return s != scriptsrv::State::Starting && s != scriptsrv::State::Stopped;
  });
  ASSERT_EQ(app.scripts->State().first, scriptsrv::State::Running) << app.scripts->Status();
  const std::string ended = "WorkerError: the script's process was ended by signal 9 (SIGKILL)";
  for (const bool pre : {true, false}) {
    SCOPED_TRACE(pre ? "pre-request" : "post-request");
    logger::Clear();
    domain::Request r = domain::NewHTTPRequest(pre ? "before" : "after");
    r.Spec.HTTP->URL = testsupport::ServerURL("http", *http, "/echo");
    const std::string script =
        "import os, signal\nprint('got this far')\nos.kill(os.getpid(), signal.SIGKILL)";
    if (pre) {
      r.Spec.HTTP->Request->PreRequest.Type = domain::kPreRequestPython;
      r.Spec.HTTP->Request->PreRequest.Script = script;
    } else {
      r.Spec.HTTP->Request->PostRequest.Type = domain::kPostRequestPython;
      r.Spec.HTTP->Request->PostRequest.Script = script;
    }
    ASSERT_TRUE(app.repo->CreateRequest(r, nullptr));
    ASSERT_TRUE(app.catalog->Load());
    sender::SendResult res = app.sender->Send(&r, nullptr);
    ASSERT_TRUE(res.Response);
    const std::optional<base::Error> err = pre ? res.Err : res.Response->PostRequestError;
    ASSERT_TRUE(err);
    EXPECT_EQ(err->Message(), ended);
    EXPECT_EQ(res.Response->StatusCode, pre ? 0 : 200);
    const egress::TimelineStep& step =
        pre ? res.Response->Timeline.front() : res.Response->Timeline.back();
    EXPECT_EQ(step.Name, pre ? "Pre-request" : "Post-request");
    EXPECT_EQ(step.Detail,
              std::string("Python ") + (pre ? "pre" : "post") + "-request script\ngot this far");
    EXPECT_EQ(step.Err, ended);
    std::vector<std::string> printed;
    for (const auto& e : logger::GetLogs()) {
      if (e.Source == logger::kSourceScript) printed.push_back(e.Message);
    }
    EXPECT_EQ(printed, (std::vector<std::string>{"got this far", ended}));
  }
  app.Close();
  logger::Clear();
}

// A deleted workspace's answer is forgotten: a folder that later appears in its place with the
// same record (a fork) is asked about afresh.
TEST(AppWiringTest, ADeletedWorkspacesTrustIsForgotten) {
  TestApp t;
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  app.spaces->create("Mine");
  const std::string folder = t.dataDir() + "/Mine";
  auto mine = trust::Identify(folder);
  ASSERT_TRUE(mine);
  ASSERT_EQ(app.trust->Get(*mine), trust::Answer::Trusted);
  const std::string record = *base::ReadFile(folder + "/_workspace.yaml");
  ASSERT_TRUE(app.catalog->Load());
  auto w = app.catalog->WorkspaceByID(mine->ID);
  ASSERT_TRUE(w);
  app.spaces->remove(*w);
  ASSERT_FALSE(base::Exists(folder));

  ASSERT_TRUE(base::MkdirAll(folder));
  ASSERT_TRUE(base::WriteFileAtomic(folder + "/_workspace.yaml", record));
  auto back = trust::Identify(folder);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ID, mine->ID);
  EXPECT_EQ(app.trust->Get(*back), trust::Answer::None);
  EXPECT_EQ(trust::Store(t.configDir() + "/trusted-workspaces.yaml").Get(*back),
            trust::Answer::None);
  app.Close();
}

// A space folder copied beside a trusted one (cp -a Alpha "Alpha copy"): switching to the copy's
// row opens the copy's folder and its requests, gives it an id of its own, and its scripts are
// asked about rather than trusted as the original's are.
TEST(AppWiringTest, ACopiedSpaceOpensItselfAndIsAskedAbout) {
  TestApp t;
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  app.spaces->create("Alpha");
  const std::string original = t.dataDir() + "/Alpha";
  const std::string copy = t.dataDir() + "/Alpha copy";
  auto alpha = trust::Identify(original);
  ASSERT_TRUE(alpha);
  ASSERT_EQ(app.trust->Get(*alpha), trust::Answer::Trusted);
  auto write = [](const std::string& folder, const std::string& name) {
    domain::Request r = domain::NewHTTPRequest(name);
    ASSERT_TRUE(base::MkdirAll(folder + "/requests"));
    ASSERT_TRUE(base::WriteFileAtomic(folder + "/requests/" + name + ".yaml", *r.MarshalYaml()));
  };
  fs::copy(original, copy, fs::copy_options::recursive);
  write(original, "Only Alpha");
  write(copy, "Only Copy");
  ASSERT_TRUE(app.catalog->Load());

  std::string copyID;
  int named = 0;
  for (const auto& w : app.catalog->Workspaces()) {
    if (w->MetaData.Name != "Alpha") continue;
    ++named;
    if (w->MetaData.ID != alpha->ID) copyID = w->MetaData.ID;
  }
  ASSERT_EQ(named, 2);
  ASSERT_FALSE(copyID.empty()) << "the two rows share one id";
  std::vector<repository::SkippedFile> noted = app.catalog->DrainSkipped();
  ASSERT_EQ(noted.size(), 1u);
  EXPECT_TRUE(noted[0].Err.Is(repository::kCopiedWorkspace));

  app.switchWorkspace(copyID);
  EXPECT_EQ(app.catalog->ActiveWorkspaceID, copyID);
  EXPECT_EQ(*app.repo->WorkspaceDir(), copy);
  std::vector<std::string> names;
  for (const auto& r : app.catalog->StandaloneRequests()) names.push_back(r->MetaData.Name);
  EXPECT_EQ(names, std::vector<std::string>{"Only Copy"});
  auto opened = app.currentWorkspace();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->Folder, *base::RealPath(copy));
  EXPECT_EQ(opened->ID, copyID) << "the copy's record keeps the id it was given";
  EXPECT_EQ(app.trust->Get(*opened), trust::Answer::None) << "the copy took the original's trust";
  EXPECT_EQ(app.trust->Get(*alpha), trust::Answer::Trusted);
  EXPECT_EQ(trust::Identify(original)->ID, alpha->ID);
  ASSERT_TRUE(t.prefs().GetAppState().Spec.ActiveWorkspace);
  EXPECT_EQ(*t.prefs().GetAppState().Spec.ActiveWorkspace,
            (domain::ActiveWorkspace{copyID, "Alpha"}));
  // Told once: a later load notes nothing.
  ASSERT_TRUE(app.catalog->Load());
  EXPECT_TRUE(app.catalog->DrainSkipped().empty());
  app.Close();
}

// A start opens the folder of the space the app state names by id, which a copy opened last
// time does not share with its name; it makes (and trusts) no folder after the name instead.
TEST(AppWiringTest, AStartOpensTheLastOpenSpacesOwnFolder) {
  struct Case {
    const char* id;
    const char* name;
    const char* folder;
  } cases[] = {
      {"copy-id", "Alpha", "Alpha copy"},
      {"alpha-id", "Alpha", "Alpha"},
      {"beta-id", "Beta", "beta-repo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TestApp t;
    auto record = [&](const std::string& folder, const std::string& id, const std::string& name) {
      ASSERT_TRUE(base::MkdirAll(t.dataDir() + "/" + folder));
      ASSERT_TRUE(base::WriteFileAtomic(
          t.dataDir() + "/" + folder + "/_workspace.yaml",
          "apiVersion: v1\nkind: Workspace\nmetadata: {id: " + id + ", name: " + name + "}\n"));
    };
    record("Alpha", "alpha-id", "Alpha");
    record("Alpha copy", "copy-id", "Alpha");
    record("beta-repo", "beta-id", "Beta");
    domain::AppState state = t.prefs().GetAppState();
    state.Spec.ActiveWorkspace = domain::ActiveWorkspace{c.id, c.name};
    ASSERT_TRUE(t.prefs().UpdateAppState(state));
    App& app = t.Build();
    ASSERT_FALSE(app.initErr);
    EXPECT_EQ(*app.repo->WorkspaceDir(), t.dataDir() + "/" + c.folder);
    EXPECT_EQ(app.catalog->ActiveWorkspaceID, c.id);
    EXPECT_FALSE(base::Exists(t.dataDir() + "/Beta"));
    auto open = app.currentWorkspace();
    ASSERT_TRUE(open);
    EXPECT_EQ(app.trust->Get(*open), trust::Answer::None) << "a folder found here was trusted";
    app.Close();
  }
}

// Workspaces made on this machine are trusted from the start; one that was already there is
// asked about once per script run that finds it untrusted, not once per held-back script.
TEST(AppWiringTest, WorkspacesMadeHereAreTrustedOthersAreAskedAbout) {
  auto identify = [](const std::string& folder) {
    auto ws = trust::Identify(folder);
    EXPECT_TRUE(ws) << folder;
    return ws ? *ws : trust::Workspace{};
  };
  {
    TestApp fresh;
    // The settings are read first, as at the program's start; their first read looks for an
    // older version's files in the data folder.
    ASSERT_TRUE(fresh.prefs().Load());
    App& app = fresh.Build();
    ASSERT_FALSE(app.initErr);
    EXPECT_EQ(app.trust->Get(identify(fresh.dataDir() + "/Default Workspace")),
              trust::Answer::Trusted);
  }

  TestApp t;
  ASSERT_TRUE(base::MkdirAll(t.dataDir() + "/Default Workspace"));
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  const trust::Workspace open = identify(t.dataDir() + "/Default Workspace");
  EXPECT_EQ(app.trust->Get(open), trust::Answer::None) << "the folder was there before";
  app.spaces->create("Mine");
  EXPECT_EQ(app.trust->Get(identify(t.dataDir() + "/Mine")), trust::Answer::Trusted);
  fs::copy(t.dataDir() + "/Mine", t.dataDir() + "/Mine copy", fs::copy_options::recursive);
  const trust::Workspace copy = identify(t.dataDir() + "/Mine copy");
  EXPECT_EQ(app.trust->Get(copy), trust::Answer::None);

  Driver d(app, 1200, 800);
  d.Frame();
  zelk::ui::DialogHost* dialogs = d.Ctx().Dialogs();
  ASSERT_NE(dialogs, nullptr);
  auto shows = [&] {
    d.RunUntilIdle();
    d.Repaint();
    return dialogs->Open() && d.FindText("Run this workspace's scripts?") != nullptr;
  };
  // Scripts of a workspace that is not open any more ask nothing.
  app.trustAsk->Ask(copy);
  EXPECT_FALSE(shows());
  // Several held-back scripts: one question; closing it unanswered drops those asks.
  app.trustAsk->Ask(open);
  app.trustAsk->Ask(open);
  ASSERT_TRUE(shows());
  app.trustAsk->Ask(open);
  d.Key(zelk::input::Key::Escape);
  EXPECT_FALSE(shows()) << "the question came back without a new run";
  EXPECT_EQ(app.trust->Get(open), trust::Answer::None);
  // A later run asks again; the answer is kept in the configuration folder.
  app.trustAsk->Ask(open);
  ASSERT_TRUE(shows());
  const zelk::uitest::DrawnText* button = d.FindText("Trust and run scripts");
  ASSERT_NE(button, nullptr);
  d.Click(button->x + 4, button->top + button->size / 2);
  EXPECT_FALSE(shows());
  EXPECT_EQ(app.trust->Get(open), trust::Answer::Trusted);
  EXPECT_EQ(trust::Store(t.configDir() + "/trusted-workspaces.yaml").Get(open),
            trust::Answer::Trusted);
  app.Close();
}

// Runs held back by the trust question wait for it: one settle lets every run that asked go on,
// and a run whose context ends (the workspace left, the program quitting) stops waiting.
TEST(TrustAskTest, WaitingRunsGoOnOnceTheQuestionIsSettledOrTheirContextEnds) {
  auto ask = std::make_shared<TrustAsk>();
  trust::Workspace ws;
  ws.Name = "Shop";
  ws.Folder = "/shop";
  std::atomic<int> asked{0};
  ask->SetWake([&] { ++asked; });
  auto waitAsked = [&](int n) {
    while (asked.load() < n) std::this_thread::yield();
  };

  std::vector<std::thread> runs;
  for (int i = 0; i < 2; ++i) {
    runs.emplace_back([&] { ask->AskAndWait(base::Context::Background(), ws); });
  }
  waitAsked(2);
  ASSERT_TRUE(ask->Take());
  EXPECT_FALSE(ask->Take()) << "two runs, one question";
  ask->Settle();
  for (std::thread& r : runs) r.join();

  const base::Context ctx = base::Context::Background().WithCancel();
  std::thread run([&] { ask->AskAndWait(ctx, ws); });
  waitAsked(3);
  ctx.Cancel();
  run.join();
  // Already ended: no wait at all.
  ask->AskAndWait(ctx, ws);
}

// Quit while a send waits on the question: the send ends, unrun, and the window closes.
TEST(AppWiringTest, QuitEndsASendWaitingOnTheTrustQuestion) {
  testsupport::HeldPort port;
  TestApp t;
  ASSERT_TRUE(base::MkdirAll(t.dataDir() + "/Default Workspace"));
  ASSERT_TRUE(t.UseLocalScripts(port.Number()));
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  // The executor's start is over first: this is about the question, not a start cut short.
  until([&] {
    auto s = app.scripts->State().first;
    return s != scriptsrv::State::Starting && s != scriptsrv::State::Stopped;
  });
  std::atomic<bool> asked{false};
  app.trustAsk->SetWake([&] { asked = true; });
  domain::Request r = domain::NewHTTPRequest("scripted");
  r.Spec.HTTP->URL = "http://127.0.0.1:1/never";
  r.Spec.HTTP->Request->PreRequest.Type = domain::kPreRequestPython;
  r.Spec.HTTP->Request->PreRequest.Script = "print('ran')";
  ASSERT_TRUE(app.repo->CreateRequest(r, nullptr));
  std::optional<sender::SendResult> res;
  std::thread send([&] { res = app.sender->Send(&r, nullptr); });
  while (!asked) std::this_thread::yield();
  app.Close();
  send.join();
  ASSERT_TRUE(res);
  ASSERT_TRUE(res->Err);
  EXPECT_TRUE(res->Err->Is(trust::kNotTrusted)) << res->Err->Message();
}

// Request editors made from the window's dependencies open their scripts and bodies as documents
// of the language-server folder, served by the configured server, which stops with the window.
TEST(AppWiringTest, EditorsFromTheWindowGetLanguageServerDocuments) {
  TestApp t;
  const std::string log = t.root() + "/lsp-log.jsonl";
  std::ofstream(t.root() + "/lsp-script.json") << R"({"log": ")" << log << R"("})";
  domain::GlobalConfig c = t.prefs().GetGlobalConfig();
  for (auto& server : c.Spec.LanguageServers.Servers) {
    if (server.Language != "python") continue;
    server.Enabled = true;
    server.Command = "python3";
    server.Args = {std::string(TAVLEN_SOURCE_DIR) + "/tests/support/fake_lsp.py",
                   t.root() + "/lsp-script.json"};
  }
  ASSERT_TRUE(t.prefs().UpdateGlobalConfig(c));
  struct Unregister {
    ~Unregister() { zelk::lsp::Unregister(".py"); }
  } unregister;
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  container::Deps deps = app.deps();
  ASSERT_EQ(deps.Lang, app.lang.get());

  const std::string docs = t.root() + "/lsp-workspace/";
  auto script = container::NewScriptEditor("pre", "r1-pre", "print(1)\n", deps);
  EXPECT_EQ(script->Path.rfind(docs + "pre/r1-pre-", 0), 0u) << script->Path;
  auto body = container::NewBodyEditor("body-r1", "json", "{}", deps);
  EXPECT_EQ(body->Path.rfind(docs + "body-r1-", 0), 0u) << body->Path;
  script->AttachLSP();
  auto read = [&] {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The server's own script names it: running or not is read from the process list, so a
  // wait below ends when the server does, not after a time chosen for a quiet machine.
  const std::string serverMark = t.root() + "/lsp-script.json";
  auto serverRuns = [&] { return !testsupport::ProcessesNaming(serverMark).empty(); };
  // The first document reaches the server, or the service reports why it never will.
  for (std::string got = read(); got.find("textDocument/didOpen") == std::string::npos;
       got = read()) {
    for (const auto& n : app.lang->Drain()) {
      FAIL() << n.Title << ": " << n.Message << "\n" << n.Output << "\nserver log:\n" << got;
    }
    if (got.find("\"start\"") != std::string::npos && !serverRuns()) {
      FAIL() << "the server ended before a document reached it:\n" << got;
    }
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_NE(read().find("r1-pre-"), std::string::npos) << read();
  std::vector<std::string> running = app.lspManager->Running();
  EXPECT_NE(std::find(running.begin(), running.end(), "python"), running.end());

  // Closing the window stops the server. The close ends it itself (asked to exit, then killed
  // after a grace the client holds), so the wait has no limit of its own.
  script->Close();
  body->Close();
  app.Close();
  until([&] { return !serverRuns(); });
}

// The executor restarts once for each change of the scripting settings and for nothing else.
TEST(AppWiringTest, ScriptingChangesRestartTheExecutorOnce) {
  TestApp t;
  App& app = t.Build();
  const uint64_t atStart = app.scripts->Restarts();
  struct Change {
    const char* what;
    std::function<void(domain::GlobalConfig&)> edit;
    uint64_t restarts;
  };
  const std::vector<Change> changes = {
      {"theme", [](domain::GlobalConfig& c) { c.Spec.General.Theme = "light"; }, 0},
      {"port", [](domain::GlobalConfig& c) { c.Spec.Scripting.Port += 1; }, 1},
      {"port and theme",
       [](domain::GlobalConfig& c) {
         c.Spec.Scripting.Port += 1;
         c.Spec.General.Theme = "dark";
       },
       1},
      {"nothing", [](domain::GlobalConfig&) {}, 0},
      {"enabled", [](domain::GlobalConfig& c) { c.Spec.Scripting.Enabled = true; }, 1},
      {"disabled", [](domain::GlobalConfig& c) { c.Spec.Scripting.Enabled = false; }, 1},
  };
  uint64_t want = atStart;
  for (const Change& ch : changes) {
    SCOPED_TRACE(ch.what);
    domain::GlobalConfig c = t.prefs().GetGlobalConfig();
    ch.edit(c);
    ASSERT_TRUE(t.prefs().UpdateGlobalConfig(c));
    want += ch.restarts;
    EXPECT_EQ(app.scripts->Restarts(), want);
  }
}

// Scripting turned off, its port changed, and the program closed, each just after a start has
// spawned its server: no process of any server is left afterwards.
TEST(AppWiringTest, NoScriptServerOutlivesAChangeOrACloseDuringItsStart) {
  std::string root;
  {
    std::vector<testsupport::HeldPort> ports;  // every port a start was given, to the end
    TestApp t;
    root = t.root();
    App& app = t.Build();
    const std::string pidFile = root + "/executor/server.pid";
    auto edit = [&](const std::function<void(domain::ScriptingConfig&)>& change) {
      domain::GlobalConfig c = t.prefs().GetGlobalConfig();
      change(c.Spec.Scripting);
      ASSERT_TRUE(t.prefs().UpdateGlobalConfig(c));
    };
    auto enable = [&] {
      edit([&](domain::ScriptingConfig& s) {
        s.Enabled = true;
        s.UseDocker = true;
        s.Port = ports.emplace_back().Number();
      });
    };
    auto disable = [&] { edit([](domain::ScriptingConfig& s) { s.Enabled = false; }); };
    auto state = [&] { return app.scripts->State().first; };
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(round);
      enable();
      ASSERT_TRUE(eventually([&] { return base::Exists(pidFile); }, 120s)) << "no server spawned";
      if (round % 2 == 1) {
        edit([&](domain::ScriptingConfig& s) { s.Port = ports.emplace_back().Number(); });
        ASSERT_TRUE(eventually(
            [&] {
              return state() == scriptsrv::State::Running || state() == scriptsrv::State::Failed;
            },
            120s));
      }
      disable();
      ASSERT_TRUE(eventually(
          [&] { return state() == scriptsrv::State::Stopped && !base::Exists(pidFile); }, 120s));
    }
    enable();
    ASSERT_TRUE(eventually([&] { return base::Exists(pidFile); }, 120s)) << "no server spawned";
    app.Close();
  }
  std::set<pid_t> left;
  EXPECT_TRUE(eventually([&] { return (left = testsupport::ProcessesNaming(root)).empty(); }, 60s))
      << left.size() << " processes of the script servers are left, the first " << *left.begin();
}

// Every test run has a cookie jar of its own: a cookie one run receives is not sent by the next,
// the workspace's cookies are not sent by either, and the workspace's cookie files stay as they
// were.
TEST(AppWiringTest, TestRunsHaveIndependentCookieJars) {
  auto http = testsupport::ServerPort("http_server", "http");
  ASSERT_TRUE(http) << "the http_server fixture is not running: run the tests with ctest";
  TestApp t;
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  auto stored = [&](const std::string& name, const std::string& path) {
    domain::Request r = domain::NewHTTPRequest(name);
    r.Spec.HTTP->URL = testsupport::ServerURL("http", *http, path);
    EXPECT_TRUE(app.repo->CreateRequest(r, nullptr));
    return r;
  };
  domain::Request mine = stored("mine", "/set-cookie?mine=1");
  domain::Request theirs = stored("theirs", "/set-cookie?run=1");
  domain::Request echo = stored("echo", "/echo");
  ASSERT_TRUE(app.catalog->Load());

  // The workspace's own jar, filled by a send outside any run.
  sender::SendResult sent = app.sender->Send(&mine, nullptr);
  ASSERT_TRUE(sent.ok()) << sent.Err->Message();
  const std::string jar = *app.repo->WorkspaceDir() + "/.state/cookies";
  auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(jar)) {
      if (e.is_regular_file()) files[e.path().string()] = base::ReadFile(e.path().string()).value();
    }
    return files;
  };
  const auto before = snapshot();
  ASSERT_FALSE(before.empty());

  auto step = [](const std::string& id, const domain::Request& r) {
    domain::TestStep s;
    s.ID = id;
    s.Name = id;
    s.Request.ID = r.MetaData.ID;
    return s;
  };
  domain::TestCase tc = domain::NewTestCase("cookies");
  tc.Spec.Steps = {step("set", theirs), step("echo", echo)};
  auto cookiesSent = [&](const testrun::Run& run) {
    for (const auto& s : run.Steps) {
      if (s.StepID != "echo" || !s.Response) continue;
      EXPECT_EQ(s.Status, testrun::kPassed) << s.Message;
      return testsupport::ParseEcho(s.Response->Body).Values("Cookie");
    }
    ADD_FAILURE() << "no echo step";
    return std::vector<std::string>{};
  };
  testrun::Options all;
  EXPECT_EQ(cookiesSent(app.runner->Run(base::Context::Background(), tc, all)),
            std::vector<std::string>{"run=1"});
  testrun::Options echoOnly;
  echoOnly.Only = {"echo"};
  EXPECT_TRUE(cookiesSent(app.runner->Run(base::Context::Background(), tc, echoOnly)).empty());
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace tavlen::ui
