/*
 * Runs a modal panel for opening files, choosing folders or naming a file to save. Show resets the
 * state and reads a folder into entries, applyRows turns these into table rows, and Layout builds
 * the panel from the current state while the dialog is open. Clicks and keys change that state
 * through small handlers, and confirm either moves into a folder, asks before replacing a file, or
 * ends in finish. A change of folder takes setDir followed by reload, since setDir alone reads
 * nothing. Closing comes before the caller's callback on both the confirm and the cancel path.
 */
#include "zelk/ui/file_dialog/file_dialog.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "base/format.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/input/keyboard.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/ui/widgets/navbar.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace zelk::ui {
namespace {

// Hidden cells that carry the values the size and date columns sort by.
constexpr const char* kSizeKey = "\x01size";
constexpr const char* kModKey = "\x01modified";

std::string sizeKey(const fileEntry& e) {
  // Zero-padded so byte order is numeric order; folders (no size) come first.
  return e.IsDir ? std::string() : base::Sprintf("%020d", e.Size);
}

// Flipping the top bit maps signed order to unsigned order: -1 becomes 9223372036854775807 and 0
// becomes 9223372036854775808. Twenty digits hold any 64-bit value, so the padded texts compare
// like the numbers.
std::string modKey(const fileEntry& e) {
  auto ns = e.ModTime.time_since_epoch().count();
  // Offset so that times before 1970 order before later ones as unsigned text.
  return base::Sprintf("%020d", static_cast<uint64_t>(ns) ^ (uint64_t{1} << 63));
}

TableColumn column(std::string id, std::string label, float width, const char* key) {
  TableColumn c;
  c.ID = std::move(id);
  c.Label = std::move(label);
  c.Kind = ColumnText;
  c.Width = width;
  c.Sortable = true;
  if (key != nullptr) {
    // Captures the pointer, not the text, so a key must live as long as the table. The constants
    // above do.
    c.SortKey = [key](const TableRow& r) { return r.cell(key); };
  }
  return c;
}

}  // namespace

fileDialog::fileDialog() : scrim(NewScrim()) {
  table = NewTable({column("name", "Name", 0, nullptr), column("size", "Size", 88, kSizeKey),
                    column("type", "Type", 88, nullptr),
                    column("modified", "Modified", 110, kModKey)},
                   {});
  // No row actions: the listing is read-only.
  table->Actions.clear();
  table->Selectable = true;
  table->Editable = false;
  table->MinHeight = 0;
  // The callbacks hold a plain pointer to the dialog, so the table must not call them once the
  // dialog is gone.
  table->OnRowActivate = [this](const std::string& id) { activateRow(id); };
  table->OnRowClick = [this](const std::string& id) { rowClick(id); };
}

// The dialog has to be owned by a shared pointer, because Layout calls shared_from_this.
std::shared_ptr<fileDialog> NewFileDialog() { return std::make_shared<fileDialog>(); }

void fileDialog::repaint() const {
  // No context is known before the first Layout, so a Show before that has nothing to mark.
  if (ctx_ != nullptr) ctx_->MarkNeedsPaint();
}

// Clears what the last use left behind, except the recent list, which carries over. The mode,
// filters and folder must be in place before reload reads them.
void fileDialog::Show(FileDialogOpts o) {
  opts = std::move(o);
  query.clear();
  searchOpen = false;
  showRecent = false;
  creatingFolder = false;
  filterIdx = 0;
  saveName.clear();
  newFolderName.clear();
  folderError.clear();
  replaceTarget.clear();
  needFocus = true;

  std::string start = opts.Dir.empty() ? defaultFileDialogDir() : opts.Dir;
  start = absFilePath(start);
  auto [entry, exists] = statFileEntry(start);
  // A start path that names a file opens its parent folder, and in save mode the file's name is
  // filled in. "/a/b.txt" gives folder "/a" and name "b.txt".
  if (exists && !entry.IsDir) {
    if (opts.Mode == FileDialogSave) saveName = entry.Name;
    start = parentPath(start);
  }
  dir = start;
  table->MultiSelect = opts.Multiple;
  table->SetFilter("");
  open_ = true;
  reload();
  repaint();
}

// Only hides the dialog. Telling the caller is left to cancel and finish.
void fileDialog::Close() {
  open_ = false;
  scrim->Hide();
  repaint();
}

void fileDialog::setDir(const std::string& d) {
  // Entering a folder leaves the recent list, or reload would go on showing that instead.
  showRecent = false;
  dir = d;
}

void fileDialog::reload() {
  listError.clear();
  entries.clear();
  if (showRecent) {
    for (const std::string& p : recent) {
      auto [e, exists] = statFileEntry(p);
      // A recent file that no longer exists is left out of the listing but stays in the recent
      // list.
      if (!exists) continue;
      if (!opts.ShowHidden && !e.Name.empty() && e.Name.front() == '.') continue;
      entries.push_back(std::move(e));
    }
  } else if (auto listed = readFileEntries(dir, opts.ShowHidden)) {
    entries = std::move(*listed);
  } else {
    // The entries stay empty and mainPane shows this text above the table.
    listError = "Cannot read this folder: " + listed.error().Message();
  }
  applyRows();
  repaint();
}

// Null when the index has no filter behind it, such as with an empty list. The pointer leads into
// opts, so it must not be kept across a Show.
const FileFilter* fileDialog::currentFilter() const {
  if (filterIdx < 0 || filterIdx >= static_cast<int64_t>(opts.Filters.size())) return nullptr;
  return &opts.Filters[static_cast<size_t>(filterIdx)];
}

void fileDialog::applyRows() {
  // Works on a copy, so that choosing another filter can bring hidden files back without reading
  // the folder again.
  std::vector<fileEntry> shown = entries;
  // In save mode the filter only supplies an extension, so the listing is left whole.
  if (opts.Mode == FileDialogOpen) {
    if (const FileFilter* f = currentFilter()) shown = filterFileEntries(shown, *f);
  }
  std::vector<TableRow> rows;
  rows.reserve(shown.size());
  for (const fileEntry& e : shown) {
    TableRow r;
    // The path is the row's identity: the selection and the row callbacks hand it back, and
    // entryByPath looks it up.
    r.ID = e.Path;
    r.Icon = e.IsDir ? icons::Folder : icons::File;
    TableCells& c = r.cells();
    c["name"] = e.Name;
    c["size"] = formatFileSize(e.Size, e.IsDir);
    c["type"] = formatFileType(e.Name, e.IsDir);
    c["modified"] = formatFileMod(e.ModTime);
    c[kSizeKey] = sizeKey(e);
    c[kModKey] = modKey(e);
    rows.push_back(std::move(r));
  }
  table->SetRows(std::move(rows));
  // The search text is applied again to the new rows, so it survives a change of folder.
  table->SetFilter(query);
}

// Looks in the current listing first and asks the file system only for other paths. Empty when the
// path does not exist.
std::optional<fileEntry> fileDialog::entryByPath(const std::string& path) const {
  for (const fileEntry& e : entries) {
    if (e.Path == path) return e;
  }
  auto [e, exists] = statFileEntry(path);
  if (!exists) return std::nullopt;
  return e;
}

std::vector<fileEntry> fileDialog::selectedEntries() const {
  // Only rows the search filter shows: a hidden selection is not the user's choice.
  std::set<std::string> shown;
  for (size_t i : table->visible) shown.insert(table->Rows[i].ID);
  std::vector<fileEntry> out;
  for (const std::string& id : table->SelectedIDs()) {
    // Such a row stays selected in the table and counts again once the search shows it.
    if (shown.count(id) == 0) continue;
    if (auto e = entryByPath(id)) out.push_back(std::move(*e));
  }
  return out;
}

bool fileDialog::canConfirm() const {
  switch (opts.Mode) {
    case FileDialogFolder:
      // With nothing selected, confirm takes the current folder, so there is always an answer.
      return true;
    case FileDialogSave:
      return !base::TrimSpace(saveName).empty();
    default: {
      // Mirrors confirm in open mode: one file is enough, and a single folder can be entered.
      // Several folders without a file do nothing there, so the button is off.
      std::vector<fileEntry> sel = selectedEntries();
      for (const fileEntry& e : sel) {
        if (!e.IsDir) return true;
      }
      return sel.size() == 1 && sel[0].IsDir;
    }
  }
}

std::string fileDialog::applySaveFilterExt(const std::string& path) const {
  if (opts.Mode != FileDialogSave) return path;
  const FileFilter* f = currentFilter();
  if (f == nullptr || f->Exts.empty()) return path;
  // A name with a dot anywhere is kept as typed, so "a.b" gets no second extension.
  if (lastPathElement(path).find('.') != std::string::npos) return path;
  std::string ext(base::TrimSpace(f->Exts.front()));
  if (ext.empty()) return path;
  // Filters may list extensions with or without the dot: "notes" becomes "notes.md" for both "md"
  // and ".md".
  if (ext.front() != '.') ext.insert(ext.begin(), '.');
  return path + ext;
}

std::string fileDialog::saveTargetPath() const {
  std::string name(base::TrimSpace(saveName));
  if (name.empty()) return "";
  // A name with a leading slash is taken as a full path; others are placed in the current folder.
  // The result is empty for a blank name, which confirm treats as nothing to do.
  std::string path = name.front() == '/' ? name : joinFilePath(dir, name);
  return absFilePath(applySaveFilterExt(path));
}

void fileDialog::setSaveName(const std::string& name) {
  saveName = name;
  // The question about replacing belongs to the old name, so a new name has to be asked about
  // again.
  replaceTarget.clear();
}

// Shared by the button, the Enter key, submitting a text field and activating a row in save mode.
void fileDialog::confirm() {
  if (!open_) return;
  switch (opts.Mode) {
    case FileDialogFolder: {
      std::vector<std::string> paths;
      for (const fileEntry& e : selectedEntries()) {
        if (e.IsDir) paths.push_back(e.Path);
      }
      if (paths.empty()) paths.push_back(dir);
      // The list has at least one path here, so this only drops extras and never adds an empty
      // one.
      if (!opts.Multiple) paths.resize(1);
      finish(paths);
      return;
    }
    case FileDialogSave: {
      std::string target = saveTargetPath();
      if (target.empty()) return;
      // An existing file is replaced only after the user was asked once.
      auto [e, exists] = statFileEntry(target);
      // The first confirm stores the target and returns, and the footer then shows the question
      // and "Replace". A second confirm with the same target passes this test and finishes.
      if (exists && !e.IsDir && replaceTarget != target) {
        replaceTarget = target;
        repaint();
        return;
      }
      // Typing the name of a folder enters it and clears the name instead of saving over it.
      if (exists && e.IsDir) {
        setDir(target);
        saveName.clear();
        replaceTarget.clear();
        reload();
        return;
      }
      finish({target});
      return;
    }
    default: {
      std::vector<fileEntry> sel = selectedEntries();
      std::vector<std::string> files;
      for (const fileEntry& e : sel) {
        if (!e.IsDir) files.push_back(e.Path);
      }
      // Files win over folders in a mixed selection, and the folders are dropped from the result.
      if (!files.empty()) {
        if (!opts.Multiple) files.resize(1);
        finish(files);
      } else if (sel.size() == 1 && sel[0].IsDir) {
        setDir(sel[0].Path);
        reload();
      }
    }
  }
}

// In folder mode activating a file does nothing, since neither branch below applies.
void fileDialog::activateRow(const std::string& rowID) {
  auto e = entryByPath(rowID);
  if (!e) return;
  if (e->IsDir) {
    setDir(e->Path);
    reload();
    return;
  }
  if (opts.Mode == FileDialogOpen) {
    finish({e->Path});
  } else if (opts.Mode == FileDialogSave) {
    // Setting the same name again would clear replaceTarget, and each activation of an existing
    // file would then ask once more without ever saving.
    if (saveName != e->Name) setSaveName(e->Name);
    confirm();
  }
}

void fileDialog::rowClick(const std::string& rowID) {
  if (opts.Mode != FileDialogSave) return;
  auto e = entryByPath(rowID);
  // As in activateRow, an unchanged name is not set again, so a click on the same file keeps a
  // pending question.
  if (e && !e->IsDir && saveName != e->Name) setSaveName(e->Name);
}

void fileDialog::createFolder() {
  std::string name(base::TrimSpace(newFolderName));
  if (name.empty()) return;
  // A leading slash does not choose another place: "/a/b" creates "b" in the current folder.
  if (name.front() == '/') name = lastPathElement(name);
  std::string path = joinFilePath(dir, name);
  // The process umask can narrow this mode further. A name that already exists or a missing parent
  // makes the call fail, and the name field stays open with the error.
  if (::mkdir(path.c_str(), 0755) != 0) {
    folderError = "Cannot create folder: " + std::string(std::strerror(errno));
    repaint();
    return;
  }
  creatingFolder = false;
  newFolderName.clear();
  folderError.clear();
  // Goes straight into the new folder, so that the next save or choice lands there.
  setDir(path);
  reload();
}

void fileDialog::cancel() {
  if (!open_) return;
  Close();
  if (opts.OnCancel) opts.OnCancel();
}

// The callback is copied before it is called, because a Show from inside it replaces opts and with
// it the function that is running.
void fileDialog::finish(const std::vector<std::string>& paths) {
  recent = rememberRecent(recent, paths);
  Close();
  // Closed first: the callback may show the dialog again.
  if (auto cb = opts.OnConfirm) cb(paths);
}

int64_t fileDialog::selectedPlace() const {
  for (size_t i = 0; i < places.size(); i++) {
    // While recent files are shown no folder place may be marked, even if dir still matches one.
    if (showRecent ? places[i].ID == "recent"
                   : (!places[i].Path.empty() && sameFilePath(places[i].Path, dir))) {
      return static_cast<int64_t>(i);
    }
  }
  // No place matches, for instance in a subfolder of one.
  return -1;
}

void fileDialog::choosePlace(int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(places.size())) return;
  const filePlace& p = places[static_cast<size_t>(index)];
  if (p.ID == "recent") {
    // dir keeps its value, so a relative save name or a new folder still goes to the folder shown
    // before.
    showRecent = true;
  } else if (!p.Path.empty()) {
    setDir(p.Path);
  } else {
    // A place without a path has nothing to list, so the current listing stays.
    return;
  }
  reload();
}

void fileDialog::setQuery(const std::string& q) {
  query = q;
  // Filters the rows already in the table; the folder is not read again.
  table->SetFilter(q);
}

void fileDialog::toggleSearch() {
  searchOpen = !searchOpen;
  // Closing the search drops its text, or rows would stay hidden with no field to show why.
  if (!searchOpen) setQuery("");
}

std::string fileDialog::title() const {
  if (!opts.Title.empty()) return opts.Title;
  switch (opts.Mode) {
    case FileDialogFolder:
      return opts.Multiple ? "Select Folders" : "Select Folder";
    case FileDialogSave:
      return "Save File";
    default:
      return opts.Multiple ? "Open Files" : "Open File";
  }
}

void fileDialog::HandleKeys(const std::vector<input::KeyEvent>& keys) {
  if (!open_) return;
  for (const input::KeyEvent& k : keys) {
    if (k.Key == input::Key::Enter) {
      confirm();
      // Stops at the first key that acts, as the dialog may be closed by then; the rest of the
      // batch is dropped.
      return;
    }
    if (k.Key == input::Key::Escape) {
      cancel();
      return;
    }
  }
}

ViewPtr fileDialog::header(Ctx& ctx) {
  const theme::Theme& th = *ctx.Theme();
  return Row(Spacer(), Text(title())->Style(Spec{}.TextColor(TokenForeground)), Spacer(),
             IconButton("fd-search-toggle", icons::Search)->OnClick([this] { toggleSearch(); }))
      ->Padding(th.Spacing.M)
      ->Gap(th.Spacing.M);
}

ViewPtr fileDialog::sidebar(Ctx& ctx) {
  const theme::Theme& th = *ctx.Theme();
  std::vector<NavItem> items;
  for (const filePlace& p : places) items.push_back({p.ID, p.Label, p.Icon});
  if (items.empty()) items.push_back({"home", "Home", icons::House});
  return Nav("fd-places", NavVertical, NavIconLabel, std::move(items))
      ->Width(180)
      ->NavBackground(th.ChromeMuted)
      ->Selected(selectedPlace())
      ->OnSelectItem([this](int64_t i, const std::string&) { choosePlace(i); });
}

ViewPtr fileDialog::breadcrumb(Ctx& ctx) {
  const theme::Theme& th = *ctx.Theme();
  std::vector<BreadcrumbSegment> segs;
  if (showRecent) {
    segs.push_back({"Recent", nullptr});
  } else {
    for (const std::string& p : pathCrumbs(dir)) {
      // The path is captured by value, since the list of crumbs is gone by the time of the click.
      segs.push_back({crumbLabel(p), [this, p] {
                        setDir(p);
                        reload();
                      }});
    }
  }
  return Breadcrumb("fd-crumbs", std::move(segs))
      ->Height(th.Metrics.ControlHeight)
      ->PaddingLeft(th.Spacing.S)
      ->PaddingRight(th.Spacing.S);
}

ViewPtr fileDialog::mainPane(Ctx& ctx) {
  const theme::Theme& th = *ctx.Theme();
  std::vector<ViewPtr> parts;
  // The search field takes the place of the breadcrumb, so only one of them is shown.
  if (searchOpen) {
    parts.push_back(TextField("fd-search", query)
                        ->Placeholder("Filter current folder\u2026")
                        ->IconStart(icons::Search)
                        ->Grow(1)
                        ->DefaultFocus()
                        ->OnChange([this](const std::string& q) { setQuery(q); })
                        ->OnSubmit([this](const std::string&) { confirm(); }));
  } else {
    parts.push_back(breadcrumb(ctx));
  }
  if (!listError.empty()) {
    parts.push_back(Caption(listError)->Style(Spec{}.TextColor(TokenError))->Padding(th.Spacing.S));
  }
  parts.push_back(ViewOf(table)->Grow(1));
  return Column(std::move(parts))->Grow(1)->Background(TokenSurface)->Padding(th.Spacing.XS);
}

ViewPtr fileDialog::footer(Ctx& ctx) {
  const theme::Theme& th = *ctx.Theme();
  std::vector<ViewPtr> parts;
  if (creatingFolder) {
    std::vector<ViewPtr> editor{
        TextField("fd-new-folder-name", newFolderName)
            ->Placeholder("New folder name")
            ->Grow(1)
            ->DefaultFocus()
            ->OnChange([this](const std::string& v) {
              newFolderName = v;
              folderError.clear();
            })
            ->OnSubmit([this](const std::string&) { createFolder(); }),
        Button("fd-new-folder-create", "Create")->Primary()->OnClick([this] { createFolder(); }),
        Button("fd-new-folder-cancel", "Cancel")->OnClick([this] {
          creatingFolder = false;
          newFolderName.clear();
          folderError.clear();
        })};
    if (!folderError.empty()) {
      // Position 1 puts the error right after the name field and before the buttons.
      editor.insert(editor.begin() + 1, Caption(folderError)->Style(Spec{}.TextColor(TokenError)));
    }
    parts.push_back(Row(std::move(editor))->Gap(th.Spacing.S)->Grow(1));
  }
  if (opts.Mode == FileDialogSave) {
    parts.push_back(TextField("fd-save-name", saveName)
                        ->Placeholder("File name")
                        ->Grow(1)
                        ->OnChange([this](const std::string& v) { setSaveName(v); })
                        ->OnSubmit([this](const std::string&) { confirm(); }));
  }
  if (!replaceTarget.empty()) {
    parts.push_back(Caption("\u201c" + lastPathElement(replaceTarget) +
                            "\u201d already exists. Replace it?")
                        ->Style(Spec{}.TextColor(TokenWarning)));
  }
  // In save mode the list is shown only on request, but the current filter's extension is added to
  // the name either way.
  if (!opts.Filters.empty() &&
      (opts.Mode == FileDialogOpen || (opts.Mode == FileDialogSave && opts.ShowSaveFilter))) {
    std::vector<SelectOption> options;
    for (size_t i = 0; i < opts.Filters.size(); i++) {
      const std::string& label = opts.Filters[i].Label;
      // The option's value is the filter's index as text, which OnChange parses back. Two filters
      // with the same label therefore stay distinct.
      options.push_back({label.empty() ? "Filter" : label, std::to_string(i)});
    }
    const int64_t sel = currentFilter() != nullptr ? filterIdx : 0;
    parts.push_back(Select("fd-filter", std::move(options))
                        ->Width(200)
                        ->Selected(sel)
                        ->OnChange([this](const std::string& v) {
                          auto idx = base::ParseInt(v, 10, 64);
                          if (!idx || *idx < 0 ||
                              *idx >= static_cast<int64_t>(opts.Filters.size())) {
                            return;
                          }
                          filterIdx = *idx;
                          // Another filter can change the extension and with it the target, so a
                          // pending question no longer fits.
                          replaceTarget.clear();
                          applyRows();
                        }));
  }
  if (opts.AllowCreateFolder && !creatingFolder) {
    parts.push_back(Button("fd-new-folder", "New Folder")->OnClick([this] {
      creatingFolder = true;
      newFolderName.clear();
      folderError.clear();
    }));
  }
  parts.push_back(Button("fd-cancel", "Cancel")->OnClick([this] { cancel(); }));
  std::string label = opts.Mode == FileDialogFolder ? "Select"
                      : opts.Mode == FileDialogSave ? "Save"
                                                    : "Open";
  if (!replaceTarget.empty()) label = "Replace";
  parts.push_back(Button("fd-open", label)->Primary()->Disabled(!canConfirm())->OnClick([this] {
    confirm();
  }));
  return Row(std::move(parts))->Gap(th.Spacing.S)->Padding(th.Spacing.M);
}

ViewPtr fileDialog::body(Ctx& ctx) {
  const theme::Theme& th = *ctx.Theme();
  return Column(header(ctx), HLine(th.Stroke.Thin, th.Border),
                Row(sidebar(ctx), VLine(th.Stroke.Thin, th.Border), mainPane(ctx))
                    ->Grow(1)
                    ->Align(layout::Align::Stretch),
                footer(ctx))
      ->Grow(1)
      ->Background(TokenChrome)
      ->Radius(th.Radius.Large)
      ->BorderColor(th.Border, th.Stroke.Thin);
}

layout::ElementPtr fileDialog::Layout(Ctx& ctx) {
  // Kept so that repaint can reach the context from handlers that run between layouts.
  ctx_ = &ctx;
  if (!open_) {
    scrim->Hide();
    // A closed dialog drops its panel and returns an empty element, so it takes no room in its
    // parent.
    panel.reset();
    return layout::New(layout::Box().Size(0, 0));
  }
  const theme::Theme& th = *ctx.Theme();
  const auto [vw, vh] = ctx.Viewport();
  const auto [w, h] = clampModalSize(th, vw, vh, 720, 480, 480, 320);
  // Must come before body, because the sidebar is built from places.
  places = listFilePlaces(recent);
  panel = layoutModalPanel(ctx, *scrim, body(ctx), w, h);
  if (FocusScope* focus = ctx.Focus()) {
    // Set on each layout while open, whereas the focus moves to the table only once after Show.
    // Otherwise each layout would pull it out of the text fields.
    focus->SetModal(shared_from_this());
    if (needFocus) {
      needFocus = false;
      focus->Focus(table);
    }
  }
  return layout::New(layout::Box().Size(0, 0));
}

}  // namespace zelk::ui
