// Where the editor's methods come from: the Server tab, the method and example loaders, and the
// dialog that asks for the folders of imports that were not found.
#include "base/strings.hpp"
#include "internal/sender/service.hpp"
#include "ui/container/form_data.hpp"
#include "ui/container/grpc/grpc.hpp"
#include "ui/container/title_row.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/list_editors.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/segmented.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace tavlen::ui::container::grpc {

namespace zui = zelk::ui;

namespace {

// Builds the Server tab and runs the two background loads that fill the editor from it, one for
// the method list and one for an example body. A load flushes the editors, copies the request and
// environment, and queues a job on those copies, whose outcome comes back as a result through
// resultCh. The tab's buttons and pickers write to spec(), mark the request dirty and, where a
// file or folder was added, start the method load again. Imports that could not be resolved lead
// to a dialog, then a folder picker, then another load, so the loop can repeat until the imports
// are found.
zui::ViewPtr serverSection(const zelk::theme::Theme& th, const std::string& title,
                           const std::string& note, zui::ViewPtr content) {
  return zui::Column(zui::Text(title)->Weight(th.Typography.BodyStrong.Weight),
                     zui::Paragraph(note)
                         ->Size(th.Typography.Caption.Size)
                         ->Style(zui::Spec{}.TextColor(zui::TokenForegroundMuted)),
                     std::move(content))
      ->Gap(th.Spacing.XS)
      ->Padding(th.Spacing.M)
      ->Background(zui::TokenSurface)
      ->Border(zui::TokenBorder, th.Stroke.Thin)
      ->Radius(th.Radius.Medium);
}

}  // namespace

// Starts at most one listing at a time: a call made while one is running, or after the container
// is closed, does nothing. It does not check that an address or proto files are present;
// loadChosenSource does that for its own callers.
void Container::loadMethods() {
  if (loading || closed_) return;
  // Metadata and auth typed since the last save reach the reflection call; the dirty state is
  // left alone.
  flush();
  // Set before the job is queued, so the tab shows the loading text at once and a second press is
  // turned away.
  loading = true;
  // The status line belongs to a call in flight.
  if (!pending) statusText = "Loading methods\u2026";
  // Taken after flush(), or the copies would lack what was just typed. env is optional, and an
  // absent one is passed on as a null pointer.
  auto [copy, env] = jobCopies();
  sender::Service* svc = deps.Sender;
  // The job captures the service pointer and its own copies, not the container, so edits made
  // meanwhile cannot change a running load. The service itself must outlive the job. The lambda is
  // mutable because the service takes the request copy by non-const pointer.
  RunQueued<result>("grpc-methods", resultCh,
                    [svc, copy = std::move(copy), env = std::move(env)](Inbox<result>&) mutable {
                      result r;
                      // Marks the result as a method listing, since example results travel through
                      // the same channel.
                      r.fromLoader = true;
                      if (svc == nullptr) {
                        r.err = base::Error("no send service");
                        return r;
                      }
                      auto got = svc->LoadGRPCServices(&copy, env ? &*env : nullptr);
                      if (got) {
                        r.services = std::move(*got);
                      } else if (const auto* m =
                                     got.error().As<egress::grpc::MissingImportsError>()) {
                        // Unresolved imports are kept apart from r.err because the user can repair
                        // them by locating folders, while other failures are reported as errors.
                        r.missing = m->Missing;
                      } else {
                        r.err = got.error();
                      }
                      return r;
                    });
}

// Checks that the chosen source has something to load from and shows a toast if not. An address of
// spaces only counts as empty. The Reload button and the pickers call loadMethods directly and
// skip these checks.
void Container::loadChosenSource() {
  const domain::ServerInfo& info = spec().ServerInfo;
  if (info.ServerReflection && base::TrimSpace(info.Address).empty()) {
    deps.Toast("No server address: enter one to ask the server for its methods");
    return;
  }
  if (!info.ServerReflection && info.ProtoFiles.empty()) {
    deps.Toast("No .proto files: add one under Server, or switch to reflection");
    return;
  }
  loadMethods();
}

// Has its own flag, so an example and a method listing may be in flight together. The method must
// be chosen first, as the example is built for the method named in the request copy.
void Container::loadExample() {
  if (exampleLoading || closed_) return;
  if (spec().LasSelectedMethod.empty()) {
    deps.Toast("Choose a method to load its example");
    return;
  }
  flush();
  exampleLoading = true;
  auto [copy, env] = jobCopies();
  sender::Service* svc = deps.Sender;
  RunQueued<result>("grpc-example", resultCh,
                    [svc, copy = std::move(copy), env = std::move(env)](Inbox<result>&) mutable {
                      result r;
                      if (svc == nullptr) {
                        r.exampleErr = base::Error("no send service");
                        return r;
                      }
                      auto got = svc->GRPCExampleBody(&copy, env ? &*env : nullptr);
                      if (got) {
                        r.exampleBody = std::move(*got);
                      } else {
                        // Example failures use their own field, so they can be told apart from a
                        // failed listing on the shared channel.
                        r.exampleErr = got.error();
                      }
                      return r;
                    });
}

void Container::showMissingImports(const std::vector<egress::grpc::MissingImport>& missing) {
  // The host is looked up at each call and may be absent. The same list is then shown as one plain
  // error.
  zui::DialogHost* host = deps.Dialogs ? deps.Dialogs() : nullptr;
  if (host == nullptr) {
    deps.ShowError(egress::grpc::MissingImportsError(missing).AsError());
    return;
  }
  zui::DialogOpts o;
  o.Title = "Missing proto dependencies";
  o.Severity = zui::SeverityWarning;
  o.Width = 560;
  // A fixed 200 for the frame and text plus 44 for each import: one import gives 244, two give
  // 288. A longer list can still be scrolled.
  o.Height = 200 + 44 * static_cast<float>(missing.size());
  o.Actions = {zui::DialogAction{.Label = "Close", .OnClick = [] {}}};
  // The dialog host keeps this function and may call it after the container is gone, so it holds a
  // weak reference to life_ and draws an empty column once that has expired. The list is captured
  // by value because the caller's vector need not last as long as the dialog.
  o.Body = [this, missing, alive = std::weak_ptr<int>(life_)](zui::Ctx& ctx) -> zui::ViewPtr {
    if (alive.expired()) return zui::Column(std::vector<zui::ViewPtr>{});
    const zelk::theme::Theme& th =
        ctx.Theme() != nullptr ? *ctx.Theme() : *zelk::theme::Current();
    std::vector<zui::ViewPtr> rows;
    rows.push_back(MutedParagraph(
        "These imports were not found. Point Tavlen at the folder each one lives in."));
    for (const auto& m : missing) {
      const std::string name = m.Name;
      rows.push_back(
          zui::Row(zui::Icon(zelk::icons::FileQuestionMark, th.Metrics.IconSizeSM, th.ForegroundMuted),
                   zui::Text(name)->Ellipsis(zui::EllipsisMiddle)->Tooltip(name)->Grow(1),
                   zui::Button("grpc-locate-" + name, "Locate\u2026")
                       ->OnClick([this, name] { locateImport(name); }))
              ->Gap(th.Spacing.S));
    }
    return zui::Scroll("grpc-missing-scroll",
                       zui::Column(std::move(rows))->Gap(th.Spacing.S)->Padding(th.Spacing.M));
  };
  host->Show(std::move(o));
}

void Container::locateImport(const std::string& name) {
  // The dialog is closed before the picker opens. If the chosen folder leaves other imports
  // unresolved, the next load brings up a new list.
  if (zui::DialogHost* host = deps.Dialogs ? deps.Dialogs() : nullptr) host->Close();
  PickFolder("Locate " + name,
             [this, name, alive = std::weak_ptr<int>(life_)](const std::string& folder) {
               if (alive.expired()) return;
               domain::ServerInfo& info = spec().ServerInfo;
               // The import name is relative to a root, so the chosen folder is turned into that
               // root: for acme/type/money.proto, choosing deps/acme/type adds deps. A root
               // already in the list is not added twice.
               info.ImportPaths =
                   appendUnique(info.ImportPaths, egress::grpc::ImportRootFor(folder, name));
               markDirty();
               loadMethods();
             },
             deps);
}

// Widget ids end in the container's id, which keeps the widgets of several open editors apart.
// Drawing reads s, while the callbacks call spec() again when they run, since they fire after this
// function has returned.
std::vector<zui::ViewPtr> Container::serverTab(const zelk::theme::Theme& th, const std::string& id,
                                               domain::GRPCRequestSpec& s) {
  std::vector<zui::ViewPtr> col;
  auto source =
      zui::Segmented("grpc-source-" + id,
                     {zui::SegmentItem{zelk::icons::Radar, "Server reflection", "reflection"},
                      zui::SegmentItem{zelk::icons::FileCode, "Proto files", "protos"}})
          ->Selected(s.ServerInfo.ServerReflection ? 0 : 1)
          ->OnSelectItem([this](int64_t, const std::string& value) {
            // Only the choice is stored. Methods loaded from the other source stay listed until
            // the next load.
            spec().ServerInfo.ServerReflection = value == "reflection";
            markDirty();
          });
  col.push_back(zui::Row(zui::Text("Methods from"), source)->Gap(th.Spacing.M));

  int64_t nMethods = 0;
  // Methods are counted over all services, so a listing of services without methods still reads as
  // nothing loaded and keeps Create collection disabled.
  for (const auto& svc : s.Services) nMethods += static_cast<int64_t>(svc.Methods.size());
  std::string summary;
  if (loading) {
    summary = "Loading methods\u2026";
  } else if (nMethods == 0) {
    summary = "No methods loaded yet";
  } else {
    summary = plural(nMethods, "method") + " in " +
              plural(static_cast<int64_t>(s.Services.size()), "service");
  }
  auto reload = zui::Button("grpc-load-" + id, "Reload methods")
                    ->IconStart(zelk::icons::RefreshCw)
                    ->Disabled(loading)
                    ->OnClick([this] { loadMethods(); });
  auto mkcol = zui::Button("grpc-mkcol-" + id,
                           creatingCollection ? "Creating\u2026" : "Create collection\u2026")
                   ->IconStart(zelk::icons::FolderPlus)
                   ->Tooltip("Make a collection with one request per method")
                   ->Disabled(nMethods == 0 || loading || creatingCollection)
                   ->OnClick([this] { promptCreateCollection(); });
  col.push_back(zui::Row(MutedParagraph(summary)->Grow(1), reload, mkcol)->Gap(th.Spacing.S));

  if (s.ServerInfo.ServerReflection) {
    col.push_back(MutedParagraph(
        "Tavlen asks the server for its services, so no proto files are needed. The server "
        "must have gRPC reflection enabled."));
  } else {
    auto protos = zui::PathList("grpc-protos-" + id, s.ServerInfo.ProtoFiles)
                      ->PathIcon(zelk::icons::FileCode)
                      ->AddLabel("Add proto files\u2026")
                      ->PathEmptyText("No proto files yet")
                      ->OnPaths([this](const std::vector<std::string>& paths) {
                        // The widget hands over the whole new list, which replaces the old one.
                        // Unlike adding, this path starts no load.
                        spec().ServerInfo.ProtoFiles = paths;
                        markDirty();
                      })
                      ->OnAdd([this] {
                        PickProtoFiles(
                            [this, alive = std::weak_ptr<int>(life_)](
                                const std::vector<std::string>& paths) {
                              // The picker may answer after the container has been closed, so the
                              // weak reference is checked before this is used.
                              if (alive.expired()) return;
                              auto& files = spec().ServerInfo.ProtoFiles;
                              for (const auto& p : paths) files = appendUnique(files, p);
                              markDirty();
                              loadMethods();
                            },
                            deps);
                      });
    col.push_back(serverSection(th, "Proto files", "The .proto files that define the service.",
                                protos));
    auto imports = zui::PathList("grpc-imports-" + id, s.ServerInfo.ImportPaths)
                       ->PathIcon(zelk::icons::Folder)
                       ->AddLabel("Add import path\u2026")
                       ->PathEmptyText("None")
                       ->OnPaths([this](const std::vector<std::string>& paths) {
                         spec().ServerInfo.ImportPaths = paths;
                         markDirty();
                       })
                       ->OnAdd([this] {
                         PickFolder(
                             "Add import path",
                             [this, alive = std::weak_ptr<int>(life_)](
                                 const std::string& folder) {
                               if (alive.expired()) return;
                               auto& paths = spec().ServerInfo.ImportPaths;
                               // Here the folder is added exactly as picked, whereas Locate first
                               // works out the root from the import's name.
                               paths = appendUnique(paths, folder);
                               markDirty();
                               loadMethods();
                             },
                             deps);
                       });
    col.push_back(serverSection(th, "Import paths",
                                "Only needed when your proto files import others that live "
                                "elsewhere. Each proto file's own folder is always searched.",
                                imports));
  }
  return {zui::Scroll("grpc-server-scroll-" + id, zui::Column(std::move(col))->Gap(th.Spacing.M))
              ->Grow(1)};
}

}  // namespace tavlen::ui::container::grpc
