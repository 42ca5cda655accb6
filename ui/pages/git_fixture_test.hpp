#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "base/strings.hpp"
#include "internal/gitx/fixture_test.hpp"
#include "ui/pages/git.hpp"
#include "zelk/ui/overlay/dialog.hpp"
#include "zelk/ui/panes/splitter.hpp"
#include "zelk/uitest/driver.hpp"

// The Git page over a real dialog host with recording window callbacks, and readers of built
// views, for the page's action tests.
namespace tavlen::pages::testing {

namespace zui = zelk::ui;
using gitx::testing::G;
using gitx::testing::TempRepo;
using gitx::testing::Write;

// Every node of a built view, depth first.
inline void walk(const zui::ViewPtr& v, std::vector<zui::Node*>& out) {
  if (auto* split = dynamic_cast<zui::splitView*>(v.get())) {
    for (const auto& p : split->panes) walk(p, out);
    return;
  }
  auto* n = dynamic_cast<zui::Node*>(v.get());
  if (n == nullptr) return;
  out.push_back(n);
  for (const auto& c : n->children) walk(c, out);
  if (n->child) walk(n->child, out);
  if (n->inner) walk(n->inner, out);
}

inline zui::Node* byID(const zui::ViewPtr& v, const std::string& id) {
  std::vector<zui::Node*> all;
  walk(v, all);
  for (zui::Node* n : all) {
    if (n->id == id) return n;
  }
  return nullptr;
}

// The texts of a view joined by spaces (wrapped lines read as one sentence again).
inline std::string textOf(const zui::ViewPtr& v) {
  std::vector<zui::Node*> all;
  walk(v, all);
  std::vector<std::string> parts;
  for (zui::Node* n : all) {
    if (!n->text.empty()) parts.push_back(n->text);
  }
  return base::Join(parts, " ");
}

// A button's label.
inline std::string labelOf(const zui::Node* n) { return n->child ? textOf(n->child) : n->text; }

// The page over a real dialog host, with the window's callbacks recorded.
class GitActions : public ::testing::Test {
 protected:
  void SetUp() override {
    host = zui::NewDialogHost();
    GitDeps d;
    d.Dir = [this]() -> base::Result<std::string> { return dir; };
    d.Dialogs = [this]() -> zui::DialogHost* { return host.get(); };
    d.Error = [this](const base::Error& e) { errors.push_back(e.Message()); };
    d.Toast = [this](const std::string& t) { toasts.push_back(t); };
    d.Wake = [] {};
    d.HasDirty = [this] { return dirty; };
    d.Reload = [this] { ++reloads; };
    d.DataDir = [this] { return dataDir; };
    d.Workspaces = [this] { return known; };
    d.Cloned = [this](const domain::Workspace& w) { cloned.push_back(w); };
    page = NewGitPage(std::move(d));
    page->keys = keychain::NewMemory();
    dir = repo.path;
  }
  void TearDown() override { page->Close(); }

  void settle() {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end;) {
      page->applyPending();
      if (!page->loading && page->busy.empty() && !page->changes.loading) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "the page never settled";
  }
  void refresh() {
    page->Refresh();
    settle();
    ASSERT_TRUE(page->snap);
  }
  // The open dialog's body, built as a frame would.
  zui::ViewPtr body() {
    if (!drv) drv = std::make_unique<zelk::uitest::Driver>([](zui::Ctx&) { return zui::Column(); });
    return host->opts.Body ? host->opts.Body(drv->Ctx()) : nullptr;
  }
  // Presses a button of the open dialog the way the host does: close, then run.
  void press(const std::string& label) {
    ASSERT_TRUE(host->Open()) << "no dialog for " << label;
    for (const auto& a : host->opts.Actions) {
      if (a.Label == label) {
        auto run = a.OnClick;
        host->Close();
        if (run) run();
        return;
      }
    }
    FAIL() << "no button " << label << " in " << host->opts.Title;
  }
  void dismiss() {
    auto run = host->opts.OnDismiss;
    host->Close();
    if (run) run();
  }
  zui::ViewPtr bar() { return page->commitBar(drv ? drv->Ctx() : (body(), drv->Ctx())); }
  std::string headOf(const std::string& path) {
    return std::string(base::TrimSpace(G(path, {"rev-parse", "HEAD"})));
  }

  TempRepo repo;
  std::string dir;
  std::string dataDir;
  std::vector<domain::Workspace> known;
  std::shared_ptr<zui::dialogHost> host;
  std::unique_ptr<Git> page;
  std::unique_ptr<zelk::uitest::Driver> drv;
  std::vector<std::string> errors;
  std::vector<std::string> toasts;
  std::vector<domain::Workspace> cloned;
  bool dirty = false;
  int reloads = 0;
};

}  // namespace tavlen::pages::testing
