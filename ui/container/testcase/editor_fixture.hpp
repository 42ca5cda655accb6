/*
 * Builds a temporary workspace with stored collections and requests, and opens a single test case
 * editor over it. Init has to succeed first, because AddRequest and OpenCase use the repository
 * and catalog it creates. OpenCase then stores a case and wires the editor to vectors that record
 * what it reports, so a test can read them back in order. The driver loop of a window is replaced
 * by RunToEnd, which drains the editor by hand. Finish closes the editor and waits for its run
 * before letting it go.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/test_case.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/repository/filesystem.hpp"
#include "internal/testrun/new_sender.hpp"
#include "internal/testrun/runner.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/catalog.hpp"
#include "ui/container/testcase/editor.hpp"

// A temporary workspace with the real repository and catalog, the real test runner against the
// project's HTTP test server, and an editor opened over a stored test case.
namespace tavlen::testcase::testing {

inline domain::TestStep Step(std::string id, std::string ref) {
  domain::TestStep s;
  s.ID = std::move(id);
  s.Request.Ref = std::move(ref);
  return s;
}

inline domain::TestAssertion StatusIs(int64_t code) {
  domain::TestAssertion a;
  a.Target = "status";
  a.Op = "eq";
  a.Value = base::yaml::Node::Int(code);
  return a;
}

class EditorEnv {
 public:
  // The ASSERT macros return from this function only. A setup step that fails leaves the later
  // members empty, so a derived SetUp that goes on to use them has to check HasFatalFailure first.
  void Init() {
    auto t = base::TempDir::Make("testcase-editor");
    ASSERT_TRUE(t);
    tmp.emplace(std::move(*t));
    auto fs = repository::NewFilesystemV2(base::JoinPath(tmp->path(), "data"), "Work");
    ASSERT_TRUE(fs) << fs.error().Message();
    files = std::move(*fs);
    prefsStore.emplace(prefs::Folders{base::JoinPath(tmp->path(), "share"),
                                      base::JoinPath(tmp->path(), "legacy")});
    ASSERT_TRUE(prefsStore->Load());
    catalog.emplace(files.get(), &*prefsStore);
    // Without the server the port falls back to 1. The requests are still stored with that port,
    // and a test that needs real answers compares port with 1 to skip itself.
    port = testsupport::ServerPort("http_server", "http").value_or(1);

    auth = domain::NewCollection("Auth");
    ASSERT_TRUE(files->CreateCollection(auth));
    AddRequest("Login", "/echo", &auth);
    AddRequest("Slow", "/slow?ms=8000", &auth);
    users = domain::NewCollection("Users");
    ASSERT_TRUE(files->CreateCollection(users));
    AddRequest("Get user", "/echo/user", &users);
    AddRequest("Ping", "/echo/ping", nullptr);
    AddRequest("Health", "/echo/health", nullptr);
    AddRequest("Pause", "/slow?ms=300", nullptr);
    // The collections and requests went straight to the repository, so the catalog is loaded after
    // them to pick them up.
    ASSERT_TRUE(catalog->Load());

    source = std::make_unique<catalogSource>(&*catalog);
    testrun::Config cfg;
    cfg.NewSender = testrun::NewSender(
        [this](std::string_view id) { return source->RequestByID(id); },
        [this](std::string_view id) -> std::optional<domain::Collection> {
          auto c = catalog->CollectionByID(id);
          if (!c) return std::nullopt;
          return *c;
        },
        nullptr, nullptr, [] { return false; });
    cfg.Requests = source.get();
    runner = testrun::New(std::move(cfg));
  }

  void Finish() {
    if (editor) editor->Close();
    // A run's thread uses the runner until its Run returns.
    if (editor) WaitFinished();
    editor.reset();
  }

  // A null col stores the request outside any collection, so a step refers to it as "Ping" rather
  // than "Auth/Login".
  void AddRequest(const std::string& name, const std::string& path, domain::Collection* col) {
    domain::Request r = domain::NewHTTPRequest(name);
    r.Spec.HTTP->URL = testsupport::ServerURL("http", port, path);
    ASSERT_TRUE(files->CreateRequest(r, col));
  }

  // Stores the case and opens the editor on the catalog's copy.
  void OpenCase(domain::TestCase tc) {
    ASSERT_TRUE(files->CreateTestCase(tc));
    ASSERT_TRUE(catalog->Load());
    stored = tc;
    ui::container::Deps d;
    d.Repo = files.get();
    d.Catalog = &*catalog;
    // Read only here, so a test that wants an editor without a runner clears withRunner before
    // OpenCase.
    d.Tests = withRunner ? runner.get() : nullptr;
    // Looked up at each call, so a test may set activeEnv after the editor is open.
    d.ActiveEnv = [this] { return activeEnv; };
    d.Report.Dirty = [this](bool on) { dirtyReports.push_back(on); };
    d.Report.Title = [this](const std::string& t) { titles.push_back(t); };
    d.Report.Error = [this](const base::Error& e) { errors.push_back(e.Message()); };
    d.Report.Toast = [this](const std::string& t) { toasts.push_back(t); };
    d.Wake = [] {};
    editor = Open(tc, std::move(d));
    editor->stackedSplit = [] { return false; };
  }

  // Drains until the run has ended, or fails after the time.
  bool RunToEnd(std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (editor->running && std::chrono::steady_clock::now() < until) {
      // At 5 ms a turn the default limit of 20 seconds allows at most about 4000 drains.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      editor->drain();
      onDrain();
    }
    return !editor->running;
  }

  // Unlike RunToEnd this does not drain, so running can stay true after the run's thread is done.
  // That is why the queue's finished flag ends the wait too.
  void WaitFinished() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (editor->running && !editor->queue->finished &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Members are destroyed in reverse order, and this order counts: the editor goes before the
  // runner, the runner before the source and catalog it reads, and the folder on disk goes last.
  std::optional<base::TempDir> tmp;
  std::unique_ptr<repository::FilesystemV2> files;
  std::optional<prefs::Manager> prefsStore;
  std::optional<ui::Catalog> catalog;
  std::unique_ptr<catalogSource> source;
  std::unique_ptr<testrun::Runner> runner;
  int port = 1;
  domain::Collection auth, users;
  domain::TestCase stored;
  ui::container::EnvironmentPtr activeEnv;
  bool withRunner = true;
  std::shared_ptr<Container> editor;
  std::vector<bool> dirtyReports;
  std::vector<std::string> titles, errors, toasts;
  std::function<void()> onDrain = [] {};
};

class EditorFixture : public ::testing::Test, public EditorEnv {
 protected:
  void SetUp() override { Init(); }
  void TearDown() override { Finish(); }
};

}  // namespace tavlen::testcase::testing
