#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "base/format.hpp"
#include "bench/support/text_engine.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/request.hpp"
#include "internal/importer/importer.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/repository/filesystem.hpp"
#include "ui/catalog.hpp"
#include "ui/doc_tabs.hpp"
#include "ui/pages/requests.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/driver.hpp"

namespace {

namespace zui = zelk::ui;
using tavlen::pages::Requests;

constexpr int kCollections = 50;
constexpr int kRequestsPerCollection = 40;
constexpr int kImported = 2000;

const char* const kNames[] = {"List users",     "Get user",     "Create order", "Update invoice",
                              "Delete session", "Search items", "Refresh token"};
const char* const kMethods[] = {"GET", "GET", "POST", "PUT", "DELETE", "GET", "POST"};

// A data folder, its repository and preferences, the catalog over them, the document tabs with
// nothing open, and the requests page with its side pane shown in a 1600 × 1000 window drawn with
// the real text engine.
struct pageFixture {
  std::optional<base::TempDir> dir;
  std::unique_ptr<tavlen::repository::FilesystemV2> repo;
  std::unique_ptr<tavlen::prefs::Manager> prefs;
  std::unique_ptr<tavlen::ui::Catalog> cat;
  std::unique_ptr<tavlen::ui::Workspace> ws;
  std::unique_ptr<Requests> page;
  std::unique_ptr<zelk::uitest::Driver> d;
  std::string error;

  pageFixture(const pageFixture&) = delete;
  pageFixture& operator=(const pageFixture&) = delete;
  explicit pageFixture(const char* name) {
    zui::widgetStartup();
    auto made = base::TempDir::Make(name);
    if (!made) {
      error = made.error().Message();
      return;
    }
    dir.emplace(std::move(*made));
    auto r = tavlen::repository::NewFilesystemV2(base::JoinPath(dir->path(), "data"), "Bench");
    if (!r) {
      error = r.error().Message();
      return;
    }
    repo = std::move(*r);
    prefs = std::make_unique<tavlen::prefs::Manager>(tavlen::prefs::Folders{
        base::JoinPath(dir->path(), "share"), base::JoinPath(dir->path(), "legacy")});
    if (auto st = prefs->Load(); !st) error = st.error().Message();
  }
  bool ok() const { return error.empty(); }

  // The catalog read, then the page and the driver made (the page's tree built once).
  void open() {
    cat = std::make_unique<tavlen::ui::Catalog>(repo.get(), prefs.get());
    if (auto st = cat->Load(); !st) {
      error = st.error().Message();
      return;
    }
    ws = std::make_unique<tavlen::ui::Workspace>(
        [] { return tavlen::ui::container::Deps{}; },
        [](const std::string&, const std::string&, std::function<void()>) {},
        tavlen::ui::EditorFactories{});
    newPage();
  }
  void newPage() {
    d.reset();
    page =
        tavlen::pages::NewRequestsPage(repo.get(), cat.get(), ws.get(), nullptr, nullptr, nullptr);
    page->SideOpen = true;
    Requests* p = page.get();
    d = std::make_unique<zelk::uitest::Driver>([p](zui::Ctx& c) { return p->Layout(c); }, 1600,
                                               1000, &tavlen::bench::textEngine());
  }
  std::vector<std::string> collectionIDs() const {
    std::vector<std::string> ids;
    for (const auto& c : cat->AllCollections()) ids.push_back(c->MetaData.ID);
    return ids;
  }
};

// 2,000 HTTP requests in 50 collections of 40, written once per process through the repository.
void seed(pageFixture& f) {
  int n = 0;
  for (int c = 0; c < kCollections; ++c) {
    auto col = tavlen::domain::NewCollection(base::Sprintf("Collection %d", c));
    if (auto st = f.repo->CreateCollection(col); !st) {
      f.error = st.error().Message();
      return;
    }
    for (int i = 0; i < kRequestsPerCollection; ++i, ++n) {
      auto req = tavlen::domain::NewHTTPRequest(base::Sprintf("%s %d", kNames[n % 7], n));
      req.Spec.HTTP->Method = kMethods[n % 7];
      req.Spec.HTTP->URL = base::Sprintf("{{base}}/v1/items/%d", n);
      if (auto st = f.repo->CreateRequest(req, &col); !st) {
        f.error = st.error().Message();
        return;
      }
    }
  }
}

pageFixture& Seeded() {
  static pageFixture f("tavlen-bench-requests-page");
  static const bool done = [] {
    if (f.ok()) seed(f);
    if (f.ok()) f.open();
    return true;
  }();
  (void)done;
  return f;
}

bool ready(benchmark::State& state, const pageFixture& f) {
  if (f.ok()) return true;
  state.SkipWithError(f.error.c_str());
  return false;
}

// A fresh page over the loaded catalog (its constructor builds the tree) and its first frame:
// the side pane's layout and paint with every collection collapsed.
void BM_RequestsPageRebuildAndFirstFrame(benchmark::State& state) {
  pageFixture& f = Seeded();
  if (!ready(state, f)) return;
  for (auto _ : state) {
    state.PauseTiming();
    f.d.reset();
    f.page.reset();
    state.ResumeTiming();
    f.newPage();
    f.d->Frame();
  }
  state.counters["rows"] = static_cast<double>(f.page->tree->Rows().size());
}
BENCHMARK(BM_RequestsPageRebuildAndFirstFrame)->Unit(benchmark::kMillisecond);

// Rebuild alone on a page already shown, as after a change to the workspace.
void BM_RequestsPageRebuild(benchmark::State& state) {
  pageFixture& f = Seeded();
  if (!ready(state, f)) return;
  f.newPage();
  f.d->Frame();
  for (auto _ : state) f.page->Rebuild();
}
BENCHMARK(BM_RequestsPageRebuild)->Unit(benchmark::kMillisecond);

// One letter typed into "req-search" and the frame it makes; "user" is typed a letter per
// iteration, then taken back between iterations.
void BM_RequestsPageSearchKeystroke(benchmark::State& state) {
  pageFixture& f = Seeded();
  if (!ready(state, f)) return;
  f.newPage();
  f.d->Frame();
  // Tab to the search field: the first stop where a typed letter reaches the query.
  for (int i = 0; i < 20 && f.page->query.empty(); ++i) {
    f.d->Key(zelk::input::Key::Tab);
    f.d->Type("u");
  }
  if (f.page->query != "u") {
    state.SkipWithError("no search field");
    return;
  }
  f.d->Key(zelk::input::Key::Backspace);
  const std::string letters = "user";
  size_t at = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (at == letters.size()) {
      for (size_t i = 0; i < at; ++i) f.d->Key(zelk::input::Key::Backspace);
      at = 0;
    }
    state.ResumeTiming();
    f.d->Type(letters.substr(at++, 1));
  }
  state.counters["rows"] = static_cast<double>(f.page->tree->Rows().size());
}
BENCHMARK(BM_RequestsPageSearchKeystroke)->Unit(benchmark::kMillisecond);

// Every collection of a freshly built tree expanded (each loads its 40 requests) and the frame
// showing them.
void BM_RequestsPageExpandAll(benchmark::State& state) {
  pageFixture& f = Seeded();
  if (!ready(state, f)) return;
  f.newPage();
  f.d->Frame();
  const std::vector<std::string> ids = f.collectionIDs();
  for (auto _ : state) {
    state.PauseTiming();
    f.page->tree->CollapseAll();
    f.page->Rebuild();
    f.d->Repaint();
    state.ResumeTiming();
    f.page->expandCollections(ids);
    f.d->Repaint();
  }
  state.counters["rows"] = static_cast<double>(f.page->tree->Rows().size());
}
BENCHMARK(BM_RequestsPageExpandAll)->Unit(benchmark::kMillisecond);

// A collection file of 2,000 requests in 50 folders, each with a header and a JSON body.
std::string postmanCollection() {
  std::string out =
      R"({"info":{"name":"Imported","schema":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},"item":[)";
  for (int c = 0; c < kImported / kRequestsPerCollection; ++c) {
    if (c > 0) out += ",";
    out += base::Sprintf(R"({"name":"Folder %d","item":[)", c);
    for (int i = 0; i < kRequestsPerCollection; ++i) {
      const int n = c * kRequestsPerCollection + i;
      if (i > 0) out += ",";
      out += base::Sprintf(
          R"({"name":"%s %d","request":{"method":"%s","header":[{"key":"Accept","value":"application/json"}],)"
          R"("body":{"mode":"raw","raw":"{\"id\": %d, \"note\": \"item %d\"}"},)"
          R"("url":{"raw":"{{base}}/v1/items/%d?page=%d"}}})",
          kNames[n % 7], n, kMethods[n % 7], n, n, n, n % 17);
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

struct importFile {
  std::optional<base::TempDir> dir;
  std::string path;
};

importFile& ImportFile() {
  static importFile f = [] {
    importFile f;
    auto made = base::TempDir::Make("tavlen-bench-postman");
    if (!made) return f;
    f.dir.emplace(std::move(*made));
    f.path = base::JoinPath(f.dir->path(), "collection.json");
    if (!base::WriteFileAtomic(f.path, postmanCollection())) f.path.clear();
    return f;
  }();
  return f;
}

// The importer alone: the file read, parsed and written as one collection of 2,000 requests into
// an empty workspace (a new one per iteration).
void BM_PostmanImport2000(benchmark::State& state) {
  const importFile& file = ImportFile();
  if (file.path.empty()) {
    state.SkipWithError("no collection file");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto f = std::make_unique<pageFixture>("tavlen-bench-import");
    if (!ready(state, *f)) return;
    state.ResumeTiming();
    if (auto st = tavlen::importer::ImportPostmanCollectionFromFile(file.path, *f->repo); !st) {
      state.SkipWithError(st.error().Message().c_str());
      return;
    }
    state.PauseTiming();
    f.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PostmanImport2000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The workspace the importer leaves (one collection of 2,000 requests) under a page already shown.
pageFixture& Imported() {
  static pageFixture f("tavlen-bench-imported");
  static const bool done = [] {
    const importFile& file = ImportFile();
    if (f.ok() && file.path.empty()) f.error = "no collection file";
    if (!f.ok()) return true;
    if (auto st = tavlen::importer::ImportPostmanCollectionFromFile(file.path, *f.repo); !st) {
      f.error = st.error().Message();
      return true;
    }
    f.open();
    if (f.ok()) f.d->Frame();
    return true;
  }();
  (void)done;
  return f;
}

// The page's Rebuild over the imported workspace and the frame that shows it.
void BM_RequestsPageRebuildAfterImport(benchmark::State& state) {
  pageFixture& f = Imported();
  if (!ready(state, f)) return;
  for (auto _ : state) {
    f.page->Rebuild();
    f.d->Repaint();
  }
  state.counters["requests"] = static_cast<double>(f.cat->AllRequests().size());
}
BENCHMARK(BM_RequestsPageRebuildAfterImport)->Unit(benchmark::kMillisecond);

// All the page does once the importer returns: the catalog read again from disk, the tree
// rebuilt and the frame.
void BM_RequestsPageRefreshAfterImport(benchmark::State& state) {
  pageFixture& f = Imported();
  if (!ready(state, f)) return;
  for (auto _ : state) {
    if (auto st = f.cat->Load(); !st) {
      state.SkipWithError(st.error().Message().c_str());
      return;
    }
    f.page->Rebuild();
    f.d->Repaint();
  }
}
BENCHMARK(BM_RequestsPageRefreshAfterImport)->Unit(benchmark::kMillisecond);

}  // namespace
