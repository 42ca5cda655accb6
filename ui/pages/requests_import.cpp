/*
 * Brings files and curl commands into the workspace. Files come from the open dialog or from a
 * drop on the window; both go through importPath, which picks the importer by extension and
 * content and writes to the repository without touching the tree. The callers then reload once and
 * show the import's notes. Curl text takes another path: a dialog collects it, saveCurl parses it,
 * and createAndOpen writes, refreshes and opens the result.
 */
#include "base/file.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "internal/importer/importer.hpp"
#include "ui/container/title_row.hpp"
#include "ui/pages/requests.hpp"
#include "zelk/input/clipboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/ui/core/node.hpp"

namespace tavlen::pages {

namespace zui = zelk::ui;

namespace {

std::string lastElement(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The last path element is taken first so that a dot in a directory name does not count:
// "/x.json/readme" gives "readme", with no dot, and is refused, while "/x/API.JSON" gives ".json"
// and "a.json.bak" gives ".bak".
bool importableExt(const std::string& path) {
  std::string name = lastElement(path);
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = base::ToLowerASCII(name.substr(dot));
  return ext == ".json" || ext == ".yaml" || ext == ".yml" || ext == ".proto";
}

void Requests::importFile() {
  zui::FileDialog* dialog = files ? files() : nullptr;
  if (dialog == nullptr) return;
  zui::FileDialogOpts o;
  o.Title = "Import collection";
  o.Mode = zui::FileDialogOpen;
  o.Multiple = false;
  o.Filters = {zui::FileFilter{"JSON", {".json"}}, zui::FileFilter{"YAML", {".yaml", ".yml"}},
               zui::FileFilter{"Proto", {".proto"}}};
  o.OnConfirm = [this](const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    auto done = importPath(paths[0]);
    if (!done) {
      fail(done.error());
      return;
    }
    refresh();
    tell(*done);
  };
  dialog->Show(std::move(o));
}

base::Result<importer::ImportReport> Requests::importPath(const std::string& path) {
  if (base::ToLowerASCII(path).ends_with(".proto")) {
    auto content = base::ReadFile(path);
    if (!content) return base::Fail(content.error());
    // The path goes along with the content, and the created gRPC requests list it as their proto
    // file.
    return importer::ImportProtoFile(*content, *repo, {path});
  }
  auto content = base::ReadFile(path);
  if (!content) return base::Fail(base::Wrap(content.error(), "error reading file"));
  // The extension does not tell a Postman collection from an OpenAPI document, so the content
  // decides.
  auto postman = importer::ImportPostmanCollection(*content, *repo);
  // A collection's own error is the one to show; anything else is offered to the OpenAPI import,
  // whose error then says what it found.
  if (postman || !postman.error().Is(importer::kNotPostmanCollection)) return postman;
  return importer::ImportOpenAPISpec(*content, *repo);
}

// Files that are tried are taken out of Dropped even when they fail, so the next frame does not
// try them again; the rest go back in their order. Each failure is reported by itself and does not
// stop the others. One refresh serves the batch, and the notes follow it.
void Requests::TakeDroppedFiles(zui::Ctx& ctx) {
  zelk::input::Mouse* mouse = ctx.Mouse();
  if (mouse == nullptr || mouse->Dropped.empty()) return;
  std::vector<std::string> kept;
  std::vector<importer::ImportReport> imported;
  for (const auto& path : mouse->Dropped) {
    if (!importableExt(path)) {
      kept.push_back(path);
      continue;
    }
    auto done = importPath(path);
    if (!done) {
      fail(base::Errorf("import %s: %w", lastElement(path), done.error()));
    } else {
      imported.push_back(std::move(*done));
    }
  }
  mouse->Dropped = std::move(kept);
  if (imported.empty()) return;
  refresh();
  for (const importer::ImportReport& report : imported) tell(report);
}

// The dialog host is preferred; Toast is used when there is none.
void Requests::tell(const importer::ImportReport& report) const {
  if (report.Notes.empty()) return;
  // One message, kept until read: it may name many requests.
  const std::string message = base::Join(report.Notes, "\n\n");
  if (zui::DialogHost* host = dialogs ? dialogs() : nullptr) {
    host->ShowWarning("Import", message, nullptr);
  } else if (Toast) {
    Toast(message);
  }
}

void Requests::importCurl(const std::string& nodeKind, const std::string& nodeID) {
  zui::DialogHost* host = dialogs ? dialogs() : nullptr;
  if (host == nullptr) return;
  zui::EditorPtr ed =
      zui::NewEditor("", std::make_unique<zelk::highlight::Noop>(), {zui::WithSoftWrap(true)});
  ed->SetMinimap(false);
  // Shared by pointer so that copies of the Body closure see the same flag. The clipboard and the
  // focus are reached through ctx, so they are handled on the first frame; later frames must not
  // overwrite what the user has typed.
  auto first = std::make_shared<bool>(true);
  zui::DialogOpts o;
  o.Title = "Import curl command";
  o.Width = 640;
  o.Height = 400;
  o.Body = [ed, first](zui::Ctx& ctx) -> zui::ViewPtr {
    if (*first) {
      *first = false;
      if (zelk::input::Clipboard* clip = ctx.Clipboard()) {
        std::string text = clip->Get();
        if (importer::IsCurlCommand(text)) ed->SetText(base::TrimSpace(text));
      }
      if (ctx.Focus() != nullptr) ctx.Focus()->Focus(ed);
    }
    const zelk::theme::Theme* th = ctx.Theme();
    float s = th != nullptr ? th->Spacing.S : 8;
    float m = th != nullptr ? th->Spacing.M : 12;
    return zui::Column(
               ui::container::MutedParagraph(
                   "Paste a curl command, such as one copied from API docs or a browser's Copy as "
                   "cURL."),
               zui::ViewOf(ed)->Grow(1))
        ->Grow(1)
        ->Gap(s)
        ->Padding(m);
  };
  o.Actions = {
      zui::DialogAction{.Label = "Cancel", .OnClick = [ed] { ed->Close(); }},
      zui::DialogAction{.Label = "Import",
                        .Primary = true,
                        .OnClick =
                            [this, ed, nodeKind, nodeID] {
                              // The text is copied out before the editor is closed.
                              std::string text(ed->Bytes());
                              ed->Close();
                              saveCurl(text, nodeKind, nodeID);
                            }},
  };
  // Each way out of the dialog closes the editor: Cancel, Import and dismissal.
  o.OnDismiss = [ed] { ed->Close(); };
  host->Show(std::move(o));
}

void Requests::saveCurl(const std::string& text, const std::string& nodeKind,
                        const std::string& nodeID) {
  auto parsed = importer::ParseCurl(text);
  if (!parsed) {
    fail(parsed.error());
    return;
  }
  domain::Request req = std::move(*parsed);
  CollectionPtr col = collectionFor(nodeKind, nodeID);
  if (col) {
    req.CollectionID = col->MetaData.ID;
    req.CollectionName = col->MetaData.Name;
  }
  createAndOpen(std::move(req), col);
}

// A request stands for its collection, so a curl import asked on a1 inside A lands in A. A
// standalone request, an unknown id or empty arguments give null, meaning the top level.
CollectionPtr Requests::collectionFor(const std::string& nodeKind,
                                      const std::string& nodeID) const {
  if (nodeKind == "Collection") return cat->CollectionByID(nodeID);
  if (nodeKind == "Request") {
    RequestPtr req = cat->RequestByID(nodeID);
    if (req && !req->CollectionID.empty()) return cat->CollectionByID(req->CollectionID);
  }
  return nullptr;
}

std::vector<zui::MenuItem> Requests::importMenuItems() {
  std::vector<zui::MenuItem> items;
  items.push_back(zui::MenuItem{.Label = "From file\u2026", .OnSelect = [this] { importFile(); }});
  items.push_back(zui::MenuItem{.Label = "From curl command\u2026",
                                .OnSelect = [this] { importCurl("", ""); }});
  return items;
}

}  // namespace tavlen::pages
