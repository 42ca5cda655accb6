// The workspace is read off the UI thread: the window draws while a big workspace loads, quit
// stops the read, a switch never shows a mix of two workspaces, and files over the size limit
// are skipped with the usual notice.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "base/format.hpp"
#include "base/thread.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/request.hpp"
#include "internal/domain/workspace.hpp"
#include "internal/repository/filesystem.hpp"
#include "ui/app.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui {
namespace {

using testkit::TestApp;
using zelk::uitest::Driver;

constexpr int kLoadCollections = 10;
constexpr int kLoadRequestsPerCollection = 20;

// Fills the named workspace of the data folder with collections of requests, one of them with
// a body of bodyBytes; false when the repository refused something.
bool seedWorkspace(const std::string& dataDir, const std::string& workspace,
                   const std::string& prefix, int collections, int perCollection,
                   size_t bodyBytes = 0) {
  auto repo = repository::NewFilesystemV2(dataDir, workspace);
  if (!repo) return false;
  for (int c = 0; c < collections; ++c) {
    auto col = domain::NewCollection(base::Sprintf("%s %d", prefix, c));
    if (!(*repo)->CreateCollection(col)) return false;
    for (int r = 0; r < perCollection; ++r) {
      auto req = domain::NewHTTPRequest(base::Sprintf("%s %d.%d", prefix, c, r));
      req.Spec.HTTP->URL = base::Sprintf("https://example.test/%d/%d", c, r);
      if (!(*repo)->CreateRequest(req, &col)) return false;
    }
  }
  if (bodyBytes > 0) {
    auto big = domain::NewHTTPRequest(prefix + " big");
    big.Spec.HTTP->Request->Body.Type = "text";
    std::string body;
    while (body.size() < bodyBytes)
      body += "line of a large body, " + std::to_string(body.size()) + "\n";
    big.Spec.HTTP->Request->Body.Data = std::move(body);
    if (!(*repo)->CreateRequest(big, nullptr)) return false;
  }
  return true;
}

bool drawsLoadText(const Driver& d, std::string_view text) {
  for (const auto& t : d.Texts()) {
    if (t.text.find(text) != std::string::npos) return true;
  }
  return false;
}

// Frames, as the window's loop runs them, until the read is shown (at most 60 s).
int framesUntilRead(App& app, Driver& d, bool* sawProgress = nullptr) {
  int frames = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (app.loading && std::chrono::steady_clock::now() < until) {
    d.Repaint();
    ++frames;
    if (sawProgress && drawsLoadText(d, "Loading the workspace")) *sawProgress = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  d.Repaint();
  return frames;
}

TEST(WorkspaceLoadTest, FramesKeepComingWhileABigWorkspaceLoads) {
  TestApp t;
  ASSERT_TRUE(seedWorkspace(t.dataDir(), "Default Workspace", "Orders", kLoadCollections,
                            kLoadRequestsPerCollection, 8 << 20));
  t.loadInBackground = true;
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  // Build returned with the read under way and the lists still empty.
  ASSERT_TRUE(app.loading);
  Driver d(app, 1200, 800);
  d.Frame();
  EXPECT_TRUE(drawsLoadText(d, "Commands"));
  bool sawProgress = drawsLoadText(d, "Loading the workspace");
  int frames = framesUntilRead(app, d, &sawProgress);
  ASSERT_FALSE(app.loading) << "the read never finished";
  EXPECT_GE(frames, 2);
  EXPECT_TRUE(sawProgress);
  EXPECT_FALSE(drawsLoadText(d, "Loading the workspace"));
  ASSERT_FALSE(app.initErr);
  EXPECT_EQ(app.catalog->AllCollections().size(), static_cast<size_t>(kLoadCollections));
  EXPECT_EQ(app.catalog->AllRequests().size(),
            static_cast<size_t>(kLoadCollections * kLoadRequestsPerCollection + 1));
  // The side list shows what was read.
  EXPECT_TRUE(drawsLoadText(d, "Orders 0")) << "no collection in the side list";
}

TEST(WorkspaceLoadTest, QuitStopsAndJoinsTheRead) {
  TestApp t;
  ASSERT_TRUE(seedWorkspace(t.dataDir(), "Default Workspace", "Orders", kLoadCollections,
                            kLoadRequestsPerCollection));
  t.loadInBackground = true;
  App& app = t.Build();
  ASSERT_TRUE(app.loading);
  std::shared_ptr<WorkspaceLoad> load = app.loading;
  app.Close();
  EXPECT_TRUE(load->stop.stop_requested());
  EXPECT_EQ(base::BackgroundThreads(), 0u);
  // Nothing of a stopped read is shown.
  EXPECT_TRUE(app.catalog->AllCollections().empty());
}

// A switch while the first workspace is still read: the read's lists are of the other
// workspace, or of both, and are never shown.
TEST(WorkspaceLoadTest, ASwitchDuringTheReadShowsOnlyTheNewWorkspace) {
  TestApp t;
  ASSERT_TRUE(seedWorkspace(t.dataDir(), "Default Workspace", "Orders", kLoadCollections,
                            kLoadRequestsPerCollection));
  {
    auto repo = repository::NewFilesystemV2(t.dataDir(), "Default Workspace");
    ASSERT_TRUE(repo);
    domain::Workspace other = domain::NewWorkspace("Other");
    ASSERT_TRUE((*repo)->CreateWorkspace(other));
    ASSERT_EQ(other.MetaData.Name, "Other");
  }
  ASSERT_TRUE(seedWorkspace(t.dataDir(), "Other", "Billing", 2, 3));
  t.loadInBackground = true;
  App& app = t.Build();
  Driver d(app, 1200, 800);
  d.Frame();
  domain::Workspace other;
  other.MetaData.Name = "Other";
  for (const auto& w : app.catalog->Workspaces()) {
    if (w->MetaData.Name == "Other") other = *w;
  }
  app.doSwitchWorkspace(other);
  framesUntilRead(app, d);
  ASSERT_FALSE(app.loading);
  ASSERT_FALSE(app.initErr);
  auto collections = app.catalog->AllCollections();
  ASSERT_EQ(collections.size(), 2u);
  for (const auto& c : collections) EXPECT_TRUE(c->MetaData.Name.starts_with("Billing"));
  for (const auto& r : app.catalog->AllRequests()) {
    EXPECT_TRUE(r->MetaData.Name.starts_with("Billing")) << r->MetaData.Name;
  }
}

TEST(WorkspaceLoadTest, FilesOverTheSizeLimitAreSkippedWithTheNotice) {
  TestApp t;
  domain::GlobalConfig c = t.prefs().GetGlobalConfig();
  c.Spec.Data.MaxDocumentMb = 1;
  ASSERT_TRUE(t.prefs().UpdateGlobalConfig(c));
  ASSERT_TRUE(seedWorkspace(t.dataDir(), "Default Workspace", "Orders", 2, 3, 2 << 20));
  t.loadInBackground = true;
  App& app = t.Build();
  Driver d(app, 1200, 800);
  d.Frame();
  framesUntilRead(app, d);
  d.Repaint();
  ASSERT_FALSE(app.initErr);
  EXPECT_EQ(app.catalog->AllRequests().size(), 6u);
  ASSERT_NE(d.Ctx().Toasts(), nullptr);
  EXPECT_TRUE(d.Ctx().Toasts()->Showing("skipped-files"));
  EXPECT_TRUE(drawsLoadText(d, "1 file could not be read"));
  ASSERT_FALSE(app.notifs.items.empty());
  EXPECT_EQ(app.notifs.items[0].text, "1 file could not be read; see the Console");

  // The limit follows the settings: raised, the next load reads the file.
  c = t.prefs().GetGlobalConfig();
  c.Spec.Data.MaxDocumentMb = 4;
  ASSERT_TRUE(t.prefs().UpdateGlobalConfig(c));
  ASSERT_TRUE(app.catalog->Load());
  EXPECT_EQ(app.catalog->AllRequests().size(), 7u);
}

}  // namespace
}  // namespace tavlen::ui
