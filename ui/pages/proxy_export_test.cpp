#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/context.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "internal/mitm/service.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/repository/filesystem.hpp"
#include "tests/support/echo.hpp"
#include "tests/support/held_port.hpp"
#include "tests/support/upstream/upstream.hpp"
#include "ui/pages/proxy.hpp"
#include "ui/pages/proxysetup.hpp"
#include "zelk/ui/file_dialog/file_dialog.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::pages {
namespace {

namespace zui = zelk::ui;
using namespace std::chrono_literals;
using zelk::uitest::Driver;

// The page over a running proxy in front of the test upstream, with OpenRequest saving into a
// real workspace as the window does.
class ProxyExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { upstream_ = testsupport::Upstream::Start().release(); }
  static void TearDownTestSuite() { delete upstream_; }

  void SetUp() override {
    dir_ = std::make_unique<base::TempDir>(std::move(*base::TempDir::Make("proxy-export")));
    prefs_ = std::make_unique<prefs::Manager>(prefs::Folders{
        base::JoinPath(dir_->path(), "config"), base::JoinPath(dir_->path(), "legacy")});
    svc_ = mitm::Service::NewService(base::JoinPath(dir_->path(), "ca"));
    auto repo = repository::NewFilesystemV2(base::JoinPath(dir_->path(), "data"), "ws");
    ASSERT_TRUE(repo);
    repo_ = std::move(*repo);
    page_ = NewProxyPage(
        svc_.get(),
        [this] {
          ui::container::Deps deps;
          deps.Files = [this]() -> zui::FileDialog* { return d_ ? d_->Ctx().Files() : nullptr; };
          return deps;
        },
        [this](const base::Error& e) { errors_.push_back(e.Message()); },
        [this](const std::string& t) { toasts_.push_back(t); }, nullptr,
        [this](domain::Request req) -> base::Status {
          if (failOpen_) return base::Fail("couldn't save the request: disk full");
          auto st = repo_->CreateRequest(req, nullptr);
          if (!st) return base::Fail(base::Wrap(st.error(), "couldn't save the request"));
          return base::Ok();
        },
        nullptr, prefs_.get());
    d_ = std::make_unique<Driver>([this](zui::Ctx& c) { return page_->Layout(c); }, 1400, 900);
  }
  void TearDown() override {
    d_.reset();
    if (svc_->Running()) (void)svc_->Stop();
    page_->Close();
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end;) {
      {
        std::lock_guard lock(page_->setup->s->mu);
        if (!page_->setup->s->checking) break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  void startProxy() {
    auto cfg = prefs_->GetGlobalConfig();
    cfg.Spec.Proxy.Port = heldPort_.Number();
    ASSERT_TRUE(prefs_->UpdateGlobalConfig(cfg));
    page_->Start();
    ASSERT_TRUE(svc_->Running());
    port_ = static_cast<int>(cfg.Spec.Proxy.Port);
  }
  base::ProcessResult run(const std::string& program, std::vector<std::string> args) {
    base::Command cmd(program, std::move(args));
    cmd.env = {"http_proxy=", "https_proxy=", "HTTP_PROXY=", "HTTPS_PROXY=", "NO_PROXY=",
               "no_proxy="};
    auto r = base::RunCommand(base::Context::Background(), cmd);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : base::ProcessResult{};
  }
  // curl through the proxy; waits for the flow to finish and returns it.
  mitm::FlowRef capture(std::vector<std::string> args) {
    const size_t before = svc_->Store().Len();
    std::vector<std::string> all = {"-sS", "--max-time", "20", "-o", "/dev/null", "-x",
                                    "http://127.0.0.1:" + std::to_string(port_)};
    all.insert(all.end(), args.begin(), args.end());
    run("curl", all);
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end;) {
      auto snap = svc_->Store().Snapshot();
      if (snap.size() > before && snap.back()->State != mitm::StateOpen) return snap.back();
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no finished flow";
    return nullptr;
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(upstream_->Port()) + path;
  }
  uint64_t add(mitm::Flow f) { return svc_->Store().Add(std::move(f)); }
  void rebuild() {
    page_->dirty = true;
    page_->lastRebuild = {};
    d_->Advance(200ms);
    d_->Repaint();
  }
  zui::fileDialog* files() { return dynamic_cast<zui::fileDialog*>(d_->Ctx().Files()); }

  static testsupport::Upstream* upstream_;
  testsupport::HeldPort heldPort_;
  std::unique_ptr<base::TempDir> dir_;
  std::unique_ptr<prefs::Manager> prefs_;
  std::unique_ptr<mitm::Service> svc_;
  std::unique_ptr<repository::FilesystemV2> repo_;
  ProxyPtr page_;
  std::unique_ptr<Driver> d_;
  std::vector<std::string> errors_;
  std::vector<std::string> toasts_;
  bool failOpen_ = false;
  int port_ = 0;
};
testsupport::Upstream* ProxyExportTest::upstream_ = nullptr;

mitm::Flow handMade(std::string host, mitm::State state, bool tunnel = false) {
  mitm::Flow f;
  f.Method = tunnel ? "CONNECT" : "POST";
  f.Scheme = tunnel ? "https" : "http";
  f.Host = std::move(host);
  f.Port = "80";
  f.Path = "/p";
  f.URL = tunnel ? f.Host + ":443" : "http://" + f.Host + "/p";
  f.Proto = "HTTP/1.1";
  f.State = state;
  f.Status = state == mitm::StateDone ? 200 : 0;
  f.Tunnel = tunnel;
  f.Kind = tunnel ? "tunnel" : (state == mitm::StateDone ? "json" : "");
  f.Start = base::Time(std::chrono::seconds(1700000000));
  if (state != mitm::StateOpen) f.End = f.Start + 10ms;
  return f;
}

TEST_F(ProxyExportTest, ExportWritesTheShownFinishedFlowsPrivately) {
  add(handMade("a.test", mitm::StateDone));
  add(handMade("b.test", mitm::StateDone));
  add(handMade("a.test", mitm::StateOpen));
  add(handMade("a.test", mitm::StateDone, true));
  add(handMade("a.test", mitm::StateDone));
  page_->scope = {scopeKind::Host, "a.test"};
  rebuild();
  ASSERT_EQ(page_->shown.size(), 4u);

  struct Case {
    std::string typed, written;
  };
  const std::string out = dir_->path();
  for (const Case& c : std::vector<Case>{
           {"traffic", "traffic.har"},
           {"traffic.json", "traffic.json"},
           {"traffic.", "traffic."},
       }) {
    page_->ExportHAR();
    auto* fd = files();
    ASSERT_NE(fd, nullptr);
    ASSERT_TRUE(fd->Open());
    EXPECT_EQ(fd->opts.Title, "Export HAR");
    fd->setDir(out);
    fd->filterIdx = 1;  // "All files": the dialog adds no extension of its own
    fd->setSaveName(c.typed);
    fd->confirm();
    const std::string path = base::JoinPath(out, c.written);
    auto text = base::ReadFile(path);
    ASSERT_TRUE(text) << c.typed;
    auto har = nlohmann::json::parse(*text);
    ASSERT_EQ(har["log"]["entries"].size(), 2u) << c.typed;
    for (const auto& e : har["log"]["entries"]) {
      EXPECT_EQ(e["request"]["url"], "http://a.test/p");
    }
    EXPECT_EQ(har["log"]["creator"]["version"], "v0.14.1");
    EXPECT_EQ(base::Stat(path)->mode & 0777, 0600u) << c.typed;
    EXPECT_EQ(toasts_.back(), "Exported " + c.written);
  }

  // An existing file is replaced, after the dialog's own question.
  ASSERT_TRUE(base::WriteFileAtomic(base::JoinPath(out, "old.har"), "old"));
  page_->ExportHAR();
  files()->setDir(out);
  files()->setSaveName("old.har");
  files()->confirm();
  files()->confirm();
  EXPECT_NE(base::ReadFile(base::JoinPath(out, "old.har"))->find("\"entries\""),
            std::string::npos);

  // Cancelled: nothing is written.
  page_->ExportHAR();
  files()->setDir(out);
  files()->setSaveName("cancelled");
  files()->cancel();
  EXPECT_FALSE(base::Stat(base::JoinPath(out, "cancelled.har")));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ProxyExportTest, NoFileDialogWritesNothing) {
  add(handMade("a.test", mitm::StateDone));
  rebuild();
  page_->deps.Container = nullptr;
  page_->ExportHAR();
  page_->deps.Container = [] { return ui::container::Deps{}; };
  page_->ExportHAR();
  EXPECT_TRUE(toasts_.empty());
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ProxyExportTest, CopiedCommandReplaysTheRequest) {
  startProxy();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string body;
  };
  std::string binary("\x00\xff\xfe{\x01", 5);
  const std::string binFile = base::JoinPath(dir_->path(), "body.bin");
  ASSERT_TRUE(base::WriteFileAtomic(binFile, binary));
  for (const Case& c : std::vector<Case>{
           {"json", {"-H", "Content-Type: application/json", "-H", "X-Trace: it's 1", "--data-raw",
                     "{\"a\": [1, 2]}", url("/echo-json?q=1")},
            "{\"a\": [1, 2]}"},
           {"binary", {"-X", "PUT", "-H", "X-Trace: bin", "--data-binary", "@" + binFile,
                       url("/echo-json")},
            binary},
       }) {
    auto f = capture(c.args);
    ASSERT_NE(f, nullptr) << c.name;
    page_->rowClicked(std::to_string(f->ID));
    page_->CopyCurl(d_->Ctx());
    EXPECT_EQ(toasts_.back(), "Copied as cURL") << c.name;
    const std::string cmd = d_->Clipboard().Get();
    auto r = run("bash", {"-c", cmd + " -sS --max-time 20"});
    ASSERT_EQ(r.code, 0) << c.name << ": " << r.err << "\n" << cmd;
    auto echo = testsupport::ParseEcho(r.out);
    EXPECT_EQ(echo.method, f->Method) << c.name;
    EXPECT_EQ(echo.body, c.body) << c.name;
    EXPECT_EQ(echo.Values("X-Trace"), f->ReqHeader->Values("X-Trace")) << c.name;
  }
}

TEST_F(ProxyExportTest, OpenInTavlenSavesANewRequest) {
  startProxy();
  auto f = capture({"-H", "Content-Type: application/json", "--data-raw", "{\"id\":7}",
                    url("/echo?x=1")});
  ASSERT_NE(f, nullptr);
  page_->rowClicked(std::to_string(f->ID));
  page_->OpenInTavlen();
  EXPECT_TRUE(toasts_.empty());
  EXPECT_TRUE(errors_.empty());
  auto loaded = repo_->LoadRequests();
  ASSERT_EQ(loaded.items.size(), 1u);
  const auto* http = loaded.items[0].Spec.GetHTTP();
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->Method, "POST");
  EXPECT_EQ(http->URL.substr(0, http->URL.find('?')), url("/echo"));
  ASSERT_TRUE(http->Request.has_value());
  EXPECT_EQ(http->Request->Body.Data, "{\"id\":7}");
  bool typed = false;
  for (const auto& h : http->Request->Headers) {
    typed = typed || (h.Key == "Content-Type" && h.Value == "application/json");
  }
  EXPECT_TRUE(typed);
}

TEST_F(ProxyExportTest, CopyAndOpenWithoutAUsableSelectionOrBody) {
  mitm::Flow binary = handMade("a.test", mitm::StateDone);
  binary.ReqBody = mitm::SharedBytes(std::string("\xff\xfe", 2));
  mitm::Flow cut = handMade("a.test", mitm::StateDone);
  cut.ReqBody = mitm::SharedBytes("{\"partial\":");
  cut.ReqCut = true;
  const uint64_t tunnelID = add(handMade("a.test", mitm::StateDone, true));
  const uint64_t binID = add(binary);
  const uint64_t cutID = add(cut);

  struct Case {
    std::string name;
    uint64_t sel;
    std::string copyToast, openToast;
    bool saved;
  };
  for (const Case& c : std::vector<Case>{
           {"nothing selected", 0, "Select a request first", "Select a request first", false},
           {"a tunnel", tunnelID, "Select a request first", "Select a request first", false},
           {"a binary body", binID, "Copied as cURL", "Opened without its binary body", true},
           {"a cut body", cutID,
            "Copied as cURL without its body: it was cut at the capture limit",
            "Opened without its body: it was cut at the capture limit", true},
       }) {
    page_->selID = c.sel;
    d_->Clipboard().Set("");
    toasts_.clear();
    const size_t before = repo_->LoadRequests().items.size();
    page_->CopyCurl(d_->Ctx());
    page_->OpenInTavlen();
    EXPECT_EQ(toasts_, (std::vector<std::string>{c.copyToast, c.openToast})) << c.name;
    auto after = repo_->LoadRequests().items;
    EXPECT_EQ(after.size(), before + (c.saved ? 1 : 0)) << c.name;
    if (c.saved) {
      EXPECT_EQ(after.back().Spec.GetHTTP()->Request->Body.Data, "") << c.name;
    }
    if (c.sel == cutID) EXPECT_EQ(d_->Clipboard().Get().find("partial"), std::string::npos);
    if (c.sel == binID) EXPECT_NE(d_->Clipboard().Get().find("base64 -d"), std::string::npos);
  }

  // No clipboard: nothing is copied and nothing is said.
  page_->selID = binID;
  d_->RemoveClipboard();
  toasts_.clear();
  page_->CopyCurl(d_->Ctx());
  EXPECT_TRUE(toasts_.empty());

  // An error of OpenRequest reaches Error.
  failOpen_ = true;
  page_->OpenInTavlen();
  EXPECT_EQ(errors_, (std::vector<std::string>{"couldn't save the request: disk full"}));
}

}  // namespace
}  // namespace tavlen::pages
