#include "ui/update_flow.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "base/file.hpp"
#include "base/strings.hpp"
#include "internal/update/signing.hpp"
#include "internal/update/version.hpp"
#include "internal/version/agent_name.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/tar_archive.hpp"
#include "tests/support/test_servers.hpp"

namespace tavlen::ui {
namespace {

namespace ts = tavlen::testsupport;
using zelk::ui::ToastOpts;
using zelk::ui::ToastVariant;

// Records every notice the flow shows.
class RecordingToasts final : public zelk::ui::ToastHost {
 public:
  zelk::layout::ElementPtr Layout(zelk::ui::Ctx&) override { return nullptr; }
  void Show(std::string_view, ToastVariant, std::chrono::nanoseconds) override {}
  void Notify(ToastOpts opts) override {
    shown.push_back(opts);
    current = std::move(opts);
  }
  void Dismiss(std::string_view id) override {
    dismissed.emplace_back(id);
    if (current && current->ID == id) current.reset();
  }
  bool Showing(std::string_view id) const override { return current && current->ID == id; }

  std::vector<ToastOpts> shown;
  std::optional<ToastOpts> current;
  std::vector<std::string> dismissed;
};

// Homebrew runs, cleanups and installs without touching the system.
class FakePlatform final : public update::Platform {
 public:
  update::Method Detect() override { return method; }
  base::Status Install(const base::Context&, const std::string&, const std::string&) override {
    return base::Ok();
  }
  base::Status BrewUpgrade(const base::Context&, int fd) override {
    for (size_t done = 0; done < output.size();) {
      ssize_t n = ::write(fd, output.data() + done, output.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return brew_result;
  }
  std::string InstalledVersion() override { return installed; }
  base::Status Restart() override { return base::Ok(); }
  void Cleanup() override { ++cleanups; }

  update::Method method = update::Method::Homebrew;
  std::string output;
  base::Status brew_result = base::Ok();
  std::string installed = "V0.15.0";
  std::atomic<int> cleanups{0};
};

class UpdateFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto port = ts::ServerPort("http_server", "http");
    auto served = ts::ServeFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    if (!port || !served)
      GTEST_SKIP() << "the http_server fixture is not running (run through ctest)";
    port_ = *port;
    served_ = *served;
    folder_ = served_.path;
    tmp_.emplace(base::TempDir::Make("update-flow-test").value());
    ASSERT_TRUE(base::MkdirAll(tmp_->path() + "/downloads"));
    // Downloads land in TMPDIR; the next test must find the old one again, not this removed one.
    tmpdir_.emplace("TMPDIR", tmp_->path() + "/downloads");
    keys_ = update::GenerateKeyPair().value();
    restartRequested = false;

    bundle_ = tmp_->path() + "/opt/tavlen";
    ASSERT_TRUE(base::MkdirAll(bundle_ + "/bin"));
    ASSERT_TRUE(base::WriteFileAtomic(bundle_ + "/bin/tavlen", "#!/bin/sh\n", 0755));
    ASSERT_TRUE(base::WriteFileAtomic(bundle_ + "/VERSION", "v0.14.1\n"));

    deps_.client.FeedURL = URL("feed.json");
    deps_.client.UserAgent = tavlen::version::GetAgentName();
    deps_.publicKey = keys_.PublicKey;
    deps_.runningVersion = "v0.14.1";
    update::LinuxPlatform::Options o;
    o.executable = bundle_ + "/bin/tavlen";
    deps_.platform = std::make_shared<update::LinuxPlatform>(o);
    deps_.openURL = [this](const std::string& url) {
      opened_.push_back(url);
      return base::Ok();
    };
    deps_.toasts = [this] { return &toasts_; };
    deps_.config = [this] { return config_; };
    config_.Spec.General.CheckForUpdates = true;
    deps_.log = &log_;
    deps_.history = [this](const std::string& text, ToastVariant v) {
      history_.emplace_back(text, v);
    };
    deps_.showConsole = [this] { ++consoles_; };
    deps_.hasDirty = [this] { return dirty_; };
    deps_.confirmClose = [this](const std::string& title, const std::string& message,
                                std::function<void()> yes) {
      asked_.push_back(title + " / " + message);
      if (answer_yes_) yes();
    };
    deps_.closeWindow = [this] { ++closes_; };
  }

  std::string URL(std::string_view file) const { return served_.URL(file); }

  // Serves a signed v0.15.0 archive and the feed that lists it.
  void Publish(bool with_sig = true, bool with_asset = true, std::string digest = "",
               std::string query = "", size_t padding = 0) {
    const std::string asset = update::AssetName("v0.15.0");
    const std::string archive = folder_ + "/" + asset;
    ASSERT_TRUE(
        ts::WriteTarGz(archive, {{"tavlen-v0.15.0/", "", AE_IFDIR, 0755},
                                 {"tavlen-v0.15.0/bin/", "", AE_IFDIR, 0755},
                                 {"tavlen-v0.15.0/bin/tavlen", "#!/bin/sh\n", AE_IFREG, 0755},
                                 {"tavlen-v0.15.0/VERSION", "v0.15.0\n"},
                                 {"tavlen-v0.15.0/noise", Noise(padding)}}));
    ASSERT_TRUE(base::WriteFileAtomic(
        archive + ".sig", update::SignFile(keys_.PrivateKeyPEM, archive, asset).value()));
    std::string assets;
    if (with_asset) {
      assets += R"({"name":")" + asset + R"(","browser_download_url":")" + URL(asset) + query +
                R"(","size":1,"digest":")" + digest + R"("})";
    }
    if (with_sig) {
      if (!assets.empty()) assets += ",";
      assets += R"({"name":")" + asset + R"(.sig","browser_download_url":")" + URL(asset + ".sig") +
                R"("})";
    }
    ASSERT_TRUE(base::WriteFileAtomic(
        folder_ + "/feed.json",
        R"({"tag_name":"v0.15.0","html_url":"https://example.com/v0.15.0","assets":[)" + assets +
            "]}"));
  }

  // Bytes that gzip cannot shrink, so that a rate limit shows in the transfer.
  static std::string Noise(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 2463534242u;
    for (char& c : s) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    return s;
  }

  void Wake() {
    std::lock_guard lock(wake_mu_);
    ++wakes_;
    wake_cv_.notify_all();
  }
  std::function<void()> WakeFn() {
    return [this] { Wake(); };
  }

  // Calls reportUpdate the way frames would until the phase is reached.
  bool RunUntil(UpdateFlow& flow, updatePhase phase,
                std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      flow.reportUpdate();
      if (flow.state().phase == phase) {
        flow.reportUpdate();
        return true;
      }
      std::unique_lock lock(wake_mu_);
      wake_cv_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return false;
  }

  std::vector<std::string> Logged() {
    std::vector<std::string> out;
    for (const auto& e : log_.GetLogs()) out.push_back(e.Level + ": " + e.Message);
    return out;
  }
  std::vector<std::string> LeftInDownloads() {
    std::vector<std::string> names;
    auto entries = base::ReadDir(tmp_->path() + "/downloads");
    for (const auto& e : entries.value()) names.push_back(e.name);
    return names;
  }
  std::string RequestLog() {
    auto text = base::ReadFile(folder_ + "/requests.log");
    return text ? *text : "";
  }

  int port_ = 0;
  ts::ServedFolder served_;
  std::string folder_, bundle_;
  std::optional<base::TempDir> tmp_;
  std::optional<ts::ScopedEnv> tmpdir_;
  update::KeyPair keys_;
  UpdateDeps deps_;
  domain::GlobalConfig config_;
  logger::Logger log_;
  RecordingToasts toasts_;
  std::vector<std::string> opened_, asked_;
  std::vector<std::pair<std::string, ToastVariant>> history_;
  int consoles_ = 0, closes_ = 0;
  bool dirty_ = false, answer_yes_ = false;
  std::mutex wake_mu_;
  std::condition_variable wake_cv_;
  int wakes_ = 0;
};

std::vector<std::string> Labels(const ToastOpts& o) {
  std::vector<std::string> out;
  for (const auto& a : o.Actions) {
    out.push_back(a.Label + (a.Primary ? "*" : "") + (a.KeepOpen ? "+" : ""));
  }
  return out;
}

TEST_F(UpdateFlowTest, ChecksDownloadsInstallsAndRestarts) {
  Publish(true, true, "", "?rate=200000", 600000);
  UpdateFlow flow(deps_);
  flow.startUpdateCheck(WakeFn());
  ASSERT_TRUE(RunUntil(flow, phaseAvailable));
  ASSERT_TRUE(toasts_.current);
  EXPECT_EQ(toasts_.current->ID, "app-update");
  EXPECT_EQ(toasts_.current->Title, "Tavlen v0.15.0 is available");
  EXPECT_EQ(toasts_.current->Message, "You have v0.14.1.");
  EXPECT_EQ(Labels(*toasts_.current),
            (std::vector<std::string>{"Install latest*+", "See what's new+"}));
  toasts_.current->Actions[1].OnClick();
  EXPECT_EQ(opened_, std::vector<std::string>{"https://example.com/v0.15.0"});

  toasts_.current->Actions[0].OnClick();
  ASSERT_TRUE(RunUntil(flow, phaseInstalled));
  bool saw_percent = false;
  for (const auto& n : toasts_.shown) {
    if (n.Title != "Downloading Tavlen v0.15.0…") continue;
    if (n.Message.ends_with("% of 0.6 MB")) saw_percent = true;
    EXPECT_EQ(Labels(n), std::vector<std::string>{"Cancel"});
    EXPECT_TRUE(n.OnDismiss);
  }
  EXPECT_TRUE(saw_percent);
  ASSERT_TRUE(toasts_.current);
  EXPECT_EQ(toasts_.current->Title, "Tavlen v0.15.0 is installed");
  EXPECT_EQ(toasts_.current->Message, "Restart Tavlen to start using it.");
  EXPECT_EQ(toasts_.current->Variant, ToastVariant::Success);
  EXPECT_EQ(Labels(*toasts_.current), (std::vector<std::string>{"Restart now*", "Later"}));
  ASSERT_EQ(history_.size(), 1u);
  EXPECT_EQ(history_[0].first, "Tavlen v0.15.0 is installed");
  EXPECT_EQ(base::ReadFile(bundle_ + "/VERSION").value(), "v0.15.0\n");
  EXPECT_TRUE(LeftInDownloads().empty());
  // Progress woke the window once a percentage step at most, plus the phase changes.
  EXPECT_LE(wakes_, 101 + 4);

  // With an unsaved tab the restart asks first, and "No" changes nothing.
  dirty_ = true;
  toasts_.current->Actions[0].OnClick();
  EXPECT_EQ(asked_, std::vector<std::string>{
                        "Restart Tavlen? / Restarting will close unsaved tabs. Continue?"});
  EXPECT_FALSE(restartRequested);
  EXPECT_EQ(closes_, 0);
  dirty_ = false;
  toasts_.current->Actions[0].OnClick();
  EXPECT_TRUE(restartRequested);
  EXPECT_EQ(closes_, 1);
  // No second attempt in one run.
  flow.installUpdate();
  EXPECT_EQ(flow.state().phase, phaseInstalled);
}

TEST_F(UpdateFlowTest, UnsignedReleaseIsOfferedAsADownload) {
  Publish(/*with_sig=*/false);
  {
    UpdateFlow flow(deps_);
    flow.startUpdateCheck(WakeFn());
    ASSERT_TRUE(RunUntil(flow, phaseAvailable));
    EXPECT_EQ(flow.state().method, update::Method::Manual);
    ASSERT_TRUE(toasts_.current);
    EXPECT_EQ(toasts_.current->Message,
              "You have v0.14.1. Download it, then unpack it in place of this copy.");
    EXPECT_EQ(Labels(*toasts_.current), (std::vector<std::string>{"Download*", "See what's new+"}));
    toasts_.current->Actions[0].OnClick();
    EXPECT_EQ(opened_.back(), URL(update::AssetName("v0.15.0")));
  }
  Publish(false, /*with_asset=*/false);
  UpdateFlow flow(deps_);
  flow.startUpdateCheck(WakeFn());
  ASSERT_TRUE(RunUntil(flow, phaseAvailable));
  toasts_.current->Actions[0].OnClick();
  EXPECT_EQ(opened_.back(), "https://example.com/v0.15.0");
}

TEST_F(UpdateFlowTest, UnannouncedLengthReadsStarting) {
  Publish(true, true, "", "?nolength=1&rate=200000", 300000);
  UpdateFlow flow(deps_);
  flow.startUpdateCheck(WakeFn());
  ASSERT_TRUE(RunUntil(flow, phaseAvailable));
  flow.installUpdate();
  ASSERT_TRUE(RunUntil(flow, phaseInstalled));
  int downloading = 0;
  for (const auto& n : toasts_.shown) {
    if (n.Title.rfind("Downloading", 0) == 0) {
      ++downloading;
      EXPECT_EQ(n.Message, "Starting…");
    }
  }
  EXPECT_GE(downloading, 1);
}

TEST_F(UpdateFlowTest, CancelEndsSilently) {
  Publish(true, true, "", "?rate=50000", 600000);
  UpdateFlow flow(deps_);
  flow.startUpdateCheck(WakeFn());
  ASSERT_TRUE(RunUntil(flow, phaseAvailable));
  flow.installUpdate();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (flow.state().done == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  flow.reportUpdate();
  ASSERT_TRUE(toasts_.current);
  ASSERT_TRUE(toasts_.current->OnDismiss);
  toasts_.current->OnDismiss();  // closing the notice cancels too
  ASSERT_TRUE(RunUntil(flow, phaseFailed));
  EXPECT_FALSE(toasts_.current);
  EXPECT_EQ(toasts_.dismissed.back(), "app-update");
  EXPECT_TRUE(Logged().empty());
  EXPECT_TRUE(history_.empty());
  EXPECT_TRUE(LeftInDownloads().empty());
  EXPECT_EQ(base::ReadFile(bundle_ + "/VERSION").value(), "v0.14.1\n");
  flow.installUpdate();
  EXPECT_EQ(flow.state().phase, phaseFailed);
}

TEST_F(UpdateFlowTest, CorruptDownloadIsReported) {
  Publish(true, true, "sha256:" + std::string(64, '0'));
  UpdateFlow flow(deps_);
  flow.startUpdateCheck(WakeFn());
  ASSERT_TRUE(RunUntil(flow, phaseAvailable));
  flow.installUpdate();
  ASSERT_TRUE(RunUntil(flow, phaseFailed));
  const std::string asset = update::AssetName("v0.15.0");
  ASSERT_TRUE(toasts_.current);
  EXPECT_EQ(toasts_.current->Title, "Couldn't update Tavlen");
  EXPECT_EQ(toasts_.current->Message,
            asset + ": download is corrupt\nYou can download v0.15.0 and install it yourself.");
  EXPECT_EQ(toasts_.current->Variant, ToastVariant::Error);
  EXPECT_EQ(Labels(*toasts_.current), (std::vector<std::string>{"Download*", "Show console+"}));
  toasts_.current->Actions[1].OnClick();
  EXPECT_EQ(consoles_, 1);
  EXPECT_EQ(Logged(), std::vector<std::string>{"error: Updating Tavlen failed: " + asset +
                                               ": download is corrupt"});
  ASSERT_EQ(history_.size(), 1u);
  EXPECT_EQ(history_[0], std::make_pair(std::string("Updating Tavlen failed; see the Console"),
                                        ToastVariant::Error));
  EXPECT_TRUE(LeftInDownloads().empty());
}

TEST_F(UpdateFlowTest, NoCheckWhenOffOrADevelopmentBuild) {
  Publish();
  for (int round = 0; round < 2; ++round) {
    auto fake = std::make_shared<FakePlatform>();
    deps_.platform = fake;
    config_.Spec.General.CheckForUpdates = round != 0;
    deps_.runningVersion = round == 0 ? "v0.14.1" : "dev";
    UpdateFlow flow(deps_);
    flow.startUpdateCheck(WakeFn());
    flow.Close();
    EXPECT_EQ(fake->cleanups, 1);
    EXPECT_EQ(flow.state().phase, phaseIdle);
  }
  EXPECT_EQ(RequestLog(), "");

  deps_.runningVersion = "v0.14.1";
  config_.Spec.General.CheckForUpdates = true;
  deps_.client.FeedURL = ts::ServerURL("http", port_, "/status/500");
  UpdateFlow flow(deps_);
  flow.startUpdateCheck(WakeFn());
  std::unique_lock lock(wake_mu_);
  ASSERT_TRUE(wake_cv_.wait_for(lock, std::chrono::seconds(15), [&] { return wakes_ > 0; }));
  lock.unlock();
  flow.reportUpdate();
  EXPECT_EQ(Logged(),
            std::vector<std::string>{
                "info: Update check failed: checking for updates: 500 Internal Server Error"});
  EXPECT_TRUE(toasts_.shown.empty());
}

TEST_F(UpdateFlowTest, HomebrewOutputAndResults) {
  Publish();
  struct Case {
    const char* what;
    std::string output;
    base::Status result;
    std::string installed;
    std::string error;  // "" for success
    std::vector<std::string> logged;
  };
  std::vector<Case> cases = {
      {"success",
       "Updating tavlen\r\nDone\n",
       base::Ok(),
       "V0.15.0",
       "",
       {"info: brew: Updating tavlen", "info: brew: Done"}},
      {"line too long",
       "first\n" + std::string(70000, 'x') + "\nafter\n",
       base::Ok(),
       "v0.15.0",
       "",
       {"info: brew: first"}},
      {"exit status",
       "oops\n",
       base::Fail("exit status 1"),
       "v0.15.0",
       "brew upgrade failed: exit status 1",
       {"info: brew: oops"}},
      {"not there yet",
       "",
       base::Ok(),
       "v0.14.1",
       "the Homebrew cask is not at v0.15.0 yet; try again later",
       {}},
  };
  for (const Case& c : cases) {
    auto fake = std::make_shared<FakePlatform>();
    fake->output = c.output;
    fake->brew_result = c.result;
    fake->installed = c.installed;
    deps_.platform = fake;
    log_.ClearLogs();
    UpdateFlow flow(deps_);
    flow.startUpdateCheck(WakeFn());
    ASSERT_TRUE(RunUntil(flow, phaseAvailable)) << c.what;
    EXPECT_EQ(toasts_.current->Message,
              "You have v0.14.1. Tavlen was installed with Homebrew, so this runs brew upgrade "
              "--cask tavlen.");
    int wakes_before;
    {
      std::lock_guard lock(wake_mu_);
      wakes_before = wakes_;
    }
    flow.installUpdate();
    EXPECT_EQ(flow.state().phase, phaseInstalling);
    flow.reportUpdate();
    EXPECT_EQ(toasts_.current->Message,
              "Running brew upgrade --cask tavlen. The output is in the Console.");
    updatePhase want = c.error.empty() ? phaseInstalled : phaseFailed;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (flow.state().phase != want && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(flow.state().phase, want) << c.what;
    {
      std::lock_guard lock(wake_mu_);
      EXPECT_EQ(wakes_ - wakes_before, 1) << c.what;  // only the end; output lines wake nothing
    }
    flow.reportUpdate();
    auto logged = Logged();
    if (!c.error.empty()) {
      EXPECT_EQ(flow.state().err->Message(), c.error) << c.what;
      ASSERT_FALSE(logged.empty());
      logged.pop_back();  // "Updating Tavlen failed: …"
    }
    EXPECT_EQ(logged, c.logged) << c.what;
  }
}

TEST_F(UpdateFlowTest, OpensOnlyWebAddresses) {
  UpdateFlow flow(deps_);
  flow.openUpdateURL("file:///x");
  flow.openUpdateURL("-x");
  flow.openUpdateURL("javascript:alert(1)");
  flow.openUpdateURL("https://example.com/r");
  EXPECT_EQ(opened_, std::vector<std::string>{"https://example.com/r"});
  auto logged = Logged();
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0].rfind("error: opening file:///x: ", 0), 0u) << logged[0];
  EXPECT_EQ(logged[1].rfind("error: opening -x: ", 0), 0u) << logged[1];
}

TEST(UpdateNoticeTest, PercentAndAddresses) {
  EXPECT_EQ(pctOf(50, 200), 25);
  EXPECT_EQ(pctOf(5, 0), 0);
  EXPECT_EQ(pctOf(5, -1), 0);
  EXPECT_EQ(pctOf(199, 200), 99);
  updateState s;
  s.release.URL = "https://example.com/page";
  s.release.Assets = {{"a.tar.gz", "https://example.com/a", 0, ""}};
  EXPECT_EQ(s.downloadURL(), "https://example.com/page");
  s.asset = "a.tar.gz";
  EXPECT_EQ(s.downloadURL(), "https://example.com/a");
  s.phase = phaseDownloading;
  s.release.Version = "v1.0.0";
  s.done = 3 * 1048576 / 2;
  s.total = 3 * 1048576;
  auto n = noticeFor(s, "v0.9.0", {});
  ASSERT_TRUE(n);
  EXPECT_EQ(n->Message, "50% of 3.0 MB");
  s.phase = phaseIdle;
  EXPECT_FALSE(noticeFor(s, "v0.9.0", {}));
}

}  // namespace
}  // namespace tavlen::ui
