/*
 * Drives the update flow end to end against a local HTTP server, with a throwaway installed copy
 * as the target. A typical test publishes a release into the served folder, adjusts the
 * dependencies, builds a flow from them and then calls reportUpdate in a loop as frames would.
 * Recording callbacks keep the notices, opened addresses, questions and history for the checks.
 * The flow copies its dependencies, so changes to deps_ must come before it is built. One long
 * test uses the real install rules, signing tool and release script.
 */
#include "ui/update_flow.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "base/file.hpp"
#include "base/process.hpp"
#include "base/strings.hpp"
#include "internal/update/signing.hpp"
#include "internal/update/version.hpp"
#include "internal/version/agent_name.hpp"
#include "internal/version/version.hpp"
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

// Any install method, and cleanups and installs that are only counted.
class FakePlatform final : public update::Platform {
 public:
  update::Method Detect() override { return method; }
  base::Status Install(const base::Context&, const std::string&, const std::string&) override {
    ++installs;
    return base::Ok();
  }
  std::string InstalledVersion() override { return "v0.14.1"; }
  base::Status Restart() override { return base::Ok(); }
  void Cleanup() override { ++cleanups; }

  update::Method method = update::Method::Homebrew;
  // Atomic because the flow calls Install and Cleanup on its own threads.
  std::atomic<int> installs{0};
  std::atomic<int> cleanups{0};
};

// Gives each test a served folder, a small installed copy at v0.14.1 and dependencies wired to the
// recording members. A flow is a local of the test body, so it is closed and its threads joined
// before the members its callbacks use are destroyed.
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
    // A process-wide flag: left set by an earlier test, it would upset the checks that no restart
    // was requested yet.
    restartRequested = false;

    // The folder layout of an installed copy. The platform gets its executable path below and so
    // works on this folder and not on the test program's.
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
      // Only records the question unless answer_yes_ is set; not calling yes is how the user's
      // "No" looks to the flow.
      asked_.push_back(title + " / " + message);
      if (answer_yes_) yes();
    };
    deps_.closeWindow = [this] { ++closes_; };
  }

  std::string URL(std::string_view file) const { return served_.URL(file); }

  // Serves a signed v0.15.0 archive and the feed that lists it.
  void Publish(bool with_sig = true, bool with_asset = true, std::string digest = "",
               std::string query = "", size_t padding = 0) {
    // The archive and its signature are written in every case; with_asset and with_sig only decide
    // what the feed lists. A failed ASSERT here ends this helper and not the calling test.
    const std::string asset = update::AssetName("v0.15.0");
    const std::string archive = folder_ + "/" + asset;
    // The files sit under one top folder named after the version, and VERSION inside is what the
    // tests later read back from the replaced copy. The padding makes the archive about that many
    // bytes larger.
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
      // The query is added to the archive's address only, so the rate and nolength switches affect
      // that transfer and leave the feed and the signature alone.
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
    // A xorshift generator: the start value must not be 0, which the three steps would map to 0
    // for ever. Being fixed, it gives the same bytes in every run.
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
    // Meant for phases that last, and the tests use it for available, installed and failed: a
    // phase that comes and goes between two looks would be missed, and the loop would run to its
    // limit.
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      flow.reportUpdate();
      if (flow.state().phase == phase) {
        // The phase may have changed after the report above, so one more makes toasts_ match it.
        flow.reportUpdate();
        return true;
      }
      std::unique_lock lock(wake_mu_);
      // The wait has no condition, so a wake that came just before it is missed; the loop then
      // goes on after about 20 ms. Polling also covers progress that causes no wake.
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
    // A missing log reads as empty, which the tests take as no request made.
    return text ? *text : "";
  }

  int port_ = 0;
  ts::ServedFolder served_;
  std::string folder_, bundle_;
  // Members are destroyed in reverse order, so TMPDIR gets its old value back before the folder it
  // pointed to is removed. Both are optional because SetUp creates them, after the skip check.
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

// Turns the buttons into short strings for comparison: * marks a primary one and + one that keeps
// the notice open, so "Install latest*+" is both.
std::vector<std::string> Labels(const ToastOpts& o) {
  std::vector<std::string> out;
  for (const auto& a : o.Actions) {
    out.push_back(a.Label + (a.Primary ? "*" : "") + (a.KeepOpen ? "+" : ""));
  }
  return out;
}

TEST_F(UpdateFlowTest, ChecksDownloadsInstallsAndRestarts) {
  // Incompressible padding and a rate limit stretch the download, so that progress notices with
  // percentages can be seen.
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
    // 600000 bytes of padding over 1048576 is 0.57, shown as 0.6.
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
  // The notice still shown is the installed one, and answer_yes_ is false, so yes is not called.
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

// A missing signature turns an in-place copy into a manual one. The button leads to the archive if
// the feed lists it and to the release page if not.
TEST_F(UpdateFlowTest, UnsignedReleaseIsOfferedAsADownload) {
  Publish(/*with_sig=*/false);
  {
    // The scope ends the first flow before the feed is rewritten for the second.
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

// Without a length total stays 0 and the percentage with it, so progress neither wakes the window
// nor changes the notice. RunUntil's polling picks up the phase.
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

// A cancel ends in phaseFailed like an error, but the notice is taken away and neither the log nor
// the history hears of it.
TEST_F(UpdateFlowTest, CancelEndsSilently) {
  Publish(true, true, "", "?rate=50000", 600000);
  UpdateFlow flow(deps_);
  flow.startUpdateCheck(WakeFn());
  ASSERT_TRUE(RunUntil(flow, phaseAvailable));
  flow.installUpdate();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits for the first bytes, so the cancel hits a running transfer and not one about to start.
  // The deadline keeps a stuck download from hanging the test.
  while (flow.state().done == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Makes the downloading notice the current one, as no frame has run since installUpdate.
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
  // The digest in the feed differs from the archive's, so the download fails before the install
  // phase.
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
  // RunUntil reports at least twice, yet the failure is entered once.
  ASSERT_EQ(history_.size(), 1u);
  EXPECT_EQ(history_[0], std::make_pair(std::string("Updating Tavlen failed; see the Console"),
                                        ToastVariant::Error));
  EXPECT_TRUE(LeftInDownloads().empty());
}

TEST_F(UpdateFlowTest, NoCheckWhenOffOrADevelopmentBuild) {
  Publish();
  // Round 0 is a release with checks off, round 1 a development build with checks on. Neither may
  // send a request, but cleanup runs in both.
  for (int round = 0; round < 2; ++round) {
    auto fake = std::make_shared<FakePlatform>();
    deps_.platform = fake;
    config_.Spec.General.CheckForUpdates = round != 0;
    deps_.runningVersion = round == 0 ? "v0.14.1" : "dev";
    UpdateFlow flow(deps_);
    flow.startUpdateCheck(WakeFn());
    // Joins the cleanup thread, so the count read next is final.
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
  // A failed check leaves the phase idle, where RunUntil would return at once, so this waits for
  // the wake instead. The predicate covers a wake that came before the wait began.
  std::unique_lock lock(wake_mu_);
  ASSERT_TRUE(wake_cv_.wait_for(lock, std::chrono::seconds(15), [&] { return wakes_ > 0; }));
  lock.unlock();
  flow.reportUpdate();
  EXPECT_EQ(Logged(),
            std::vector<std::string>{
                "info: Update check failed: checking for updates: 500 Internal Server Error"});
  EXPECT_TRUE(toasts_.shown.empty());
}

// No package manager updates this build: a copy that says it came from one is offered the
// download, and no notice ever names a package manager's command.
TEST_F(UpdateFlowTest, PackageManagerCopyIsOfferedTheDownload) {
  Publish();
  auto fake = std::make_shared<FakePlatform>();
  deps_.platform = fake;
  UpdateFlow flow(deps_);
  flow.startUpdateCheck(WakeFn());
  ASSERT_TRUE(RunUntil(flow, phaseAvailable));
  ASSERT_TRUE(toasts_.current);
  EXPECT_EQ(toasts_.current->Message,
            "You have v0.14.1. Updating through a package manager isn't available here. Download "
            "it, then unpack it in place of this copy.");
  EXPECT_EQ(Labels(*toasts_.current), (std::vector<std::string>{"Download*", "See what's new+"}));
  toasts_.current->Actions[0].OnClick();
  EXPECT_EQ(opened_.back(), URL(update::AssetName("v0.15.0")));
  // Taken before the refused install: the same text after Close, which joins the threads, shows
  // that no download was asked for.
  const std::string requests = RequestLog();
  flow.installUpdate();
  EXPECT_EQ(flow.state().phase, phaseAvailable);
  flow.Close();
  EXPECT_EQ(fake->installs, 0);
  EXPECT_EQ(RequestLog(), requests);

  // Goes through 3 methods times 5 phases, 15 notices in all. The error is set so that phaseFailed
  // yields a notice too; idle has none and is left out.
  updateState s;
  s.release.Version = "v0.15.0";
  s.err = base::Error("boom");
  for (auto method : {update::Method::Manual, update::Method::InPlace, update::Method::Homebrew}) {
    for (auto phase :
         {phaseAvailable, phaseDownloading, phaseInstalling, phaseInstalled, phaseFailed}) {
      s.method = method;
      s.phase = phase;
      auto n = noticeFor(s, "v0.14.1", {});
      ASSERT_TRUE(n);
      std::string text = base::ToLowerASCII(n->Title + "\n" + n->Message);
      for (const auto& a : n->Actions) text += "\n" + base::ToLowerASCII(a.Label);
      EXPECT_EQ(text.find("brew"), std::string::npos) << text;
    }
  }
}

// Runs a program for at most 120 seconds. If it can't be run or takes too long, the test is marked
// failed and code -1 is returned, so callers that require 0 stop there.
base::ProcessResult RunTool(const base::Command& cmd) {
  auto r = base::RunWithTimeout(cmd, std::chrono::seconds(120));
  EXPECT_TRUE(r) << cmd.program << ": " << r.error().Message();
  return r ? *r : base::ProcessResult{"", "", -1};
}

// Every file below root, as paths relative to it.
std::vector<std::string> FilesBelow(const std::string& root, const std::string& rel = "") {
  std::vector<std::string> out;
  auto entries = base::ReadDir(rel.empty() ? root : root + "/" + rel);
  // An unreadable folder becomes an entry of its own; an empty result would look like a folder
  // without files.
  if (!entries) return {"(unreadable) " + rel};
  for (const auto& e : *entries) {
    std::string path = rel.empty() ? e.name : rel + "/" + e.name;
    if (e.is_dir) {
      // Folders appear only through their files, so an empty one leaves no trace in the list.
      auto below = FilesBelow(root, path);
      out.insert(out.end(), below.begin(), below.end());
    } else {
      out.push_back(path);
    }
  }
  return out;
}

// A version that orders just before the given one: the patch number one lower, or a
// pre-release of it when the patch is 0.
std::string OneBefore(std::string version) {
  // v0.15.3 gives v0.15.2, and v0.15.0 gives v0.15.0-0, as semantic versioning orders a
  // pre-release before its release. stoi throws if no number follows the last dot.
  size_t dot = version.rfind('.');
  int patch = std::stoi(version.substr(dot + 1));
  if (patch == 0) return version + "-0";
  return version.substr(0, dot + 1) + std::to_string(patch - 1);
}

// The path of a user's copy end to end: laid out by the install rules, offered the release that
// the release script built and signed from the same tree, replaced in place, and started again.
TEST_F(UpdateFlowTest, InstalledCopyUpdatesItselfFromASignedRelease) {
  const std::string built = TAVLEN_BINARY_DIR, source = TAVLEN_SOURCE_DIR;
  const std::string root = tmp_->path() + "/home/.local/opt/tavlen";
  auto installed =
      RunTool(base::Command(TAVLEN_CMAKE_PROGRAM, {"--install", built, "--prefix", root}));
  ASSERT_EQ(installed.code, 0) << installed.out << installed.err;
  EXPECT_EQ(FilesBelow(root),
            (std::vector<std::string>{"VERSION", "bin/tavlen", "share/applications/tavlen.desktop",
                                      "share/icons/hicolor/256x256/apps/tavlen.png",
                                      "share/icons/hicolor/scalable/apps/tavlen.svg"}));
  const std::string release_version(version::kVersion);
  EXPECT_EQ(base::ReadFile(root + "/VERSION").value(), release_version + "\n");
  const std::string desktop = base::ReadFile(root + "/share/applications/tavlen.desktop").value();
  // The line breaks on both sides make an entry match a whole line: "Exec=tavlen" must not match a
  // longer command.
  for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nName=Tavlen\n",
                           "\nExec=tavlen\n", "\nIcon=tavlen\n"}) {
    EXPECT_NE(desktop.find(line), std::string::npos) << line << " in\n" << desktop;
  }

  // The installed copy is one version behind the tree's.
  const std::string running = OneBefore(release_version);
  // Only the VERSION file is made older; the program stays the one just installed.
  ASSERT_TRUE(base::WriteFileAtomic(root + "/VERSION", running + "\n"));
  update::LinuxPlatform::Options o;
  o.executable = root + "/bin/tavlen";
  deps_.platform = std::make_shared<update::LinuxPlatform>(o);
  ASSERT_EQ(deps_.platform->Detect(), update::Method::InPlace);

  const std::string key = tmp_->path() + "/release.pem";
  // The tool gets the path for the private key and prints the public key, which is trimmed and
  // handed to the client below.
  auto keygen = RunTool(base::Command(TAVLEN_SIGN_PROGRAM, {"keygen", key}));
  ASSERT_EQ(keygen.code, 0) << keygen.err;
  const std::string base_url = URL("");
  auto released =
      RunTool(base::Command(source + "/scripts/release",
                            {"--key", key, "--url", base_url, "--build", built, "--out", folder_}));
  ASSERT_EQ(released.code, 0) << released.out << released.err;
  const std::string asset = update::AssetName(release_version);
  EXPECT_TRUE(base::Exists(folder_ + "/" + asset + ".sig"));

  // Replaces the feed.json set in SetUp. The three changes here must precede the flow, which
  // copies deps_.
  deps_.client.FeedURL = URL("latest.json");
  deps_.publicKey = std::string(base::TrimSpace(keygen.out));
  deps_.runningVersion = running;
  UpdateFlow flow(deps_);
  flow.startUpdateCheck(WakeFn());
  ASSERT_TRUE(RunUntil(flow, phaseAvailable)) << base::Join(Logged(), "\n");
  EXPECT_EQ(flow.state().method, update::Method::InPlace);
  EXPECT_EQ(flow.state().asset, asset);
  ASSERT_TRUE(toasts_.current);
  EXPECT_EQ(toasts_.current->Title, "Tavlen " + release_version + " is available");
  toasts_.current->Actions[0].OnClick();  // "Install latest"
  ASSERT_TRUE(RunUntil(flow, phaseInstalled, std::chrono::seconds(60)))
      << (flow.state().err ? flow.state().err->Message() : "");
  toasts_.current->Actions[0].OnClick();  // "Restart now"
  EXPECT_TRUE(restartRequested);

  EXPECT_EQ(deps_.platform->InstalledVersion(), release_version);
  // Listed one level above the copy, to show that the swap left no files beside it.
  EXPECT_EQ(FilesBelow(tmp_->path() + "/home/.local/opt"),
            (std::vector<std::string>{"tavlen/VERSION", "tavlen/bin/tavlen",
                                      "tavlen/share/applications/tavlen.desktop",
                                      "tavlen/share/icons/hicolor/256x256/apps/tavlen.png",
                                      "tavlen/share/icons/hicolor/scalable/apps/tavlen.svg"}));
  EXPECT_TRUE(LeftInDownloads().empty());
  // The new copy can update itself again, and starts: -h runs it without a window.
  EXPECT_EQ(update::LinuxPlatform(o).Detect(), update::Method::InPlace);
  auto started = RunTool(base::Command(root + "/bin/tavlen", {"-h"}));
  EXPECT_EQ(started.code, 0) << started.err;
  EXPECT_EQ(started.err.rfind("Usage of " + root + "/bin/tavlen:\n", 0), 0u) << started.err;
}

// No check is started and none is needed: openUpdateURL works on its own and writes to the log
// directly.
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
  // 99.5 is cut to 99, not rounded to 100.
  EXPECT_EQ(pctOf(199, 200), 99);
  updateState s;
  s.release.URL = "https://example.com/page";
  s.release.Assets = {{"a.tar.gz", "https://example.com/a", 0, ""}};
  // No asset is chosen yet, so the page is used though the release lists one.
  EXPECT_EQ(s.downloadURL(), "https://example.com/page");
  s.asset = "a.tar.gz";
  EXPECT_EQ(s.downloadURL(), "https://example.com/a");
  s.phase = phaseDownloading;
  s.release.Version = "v1.0.0";
  // 1572864 of 3145728 bytes: 157286400 / 3145728 = 50, and 3145728 / 1048576 = 3.0.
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
