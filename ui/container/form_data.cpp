/*
 * Builds the form-data field list and the binary file picker, and opens the file dialog for them
 * and for other callers. The pane's rows are made from the caller's form on every build; their
 * callbacks carry only a field ID, look the field up when they run, write to the form and then
 * report the change. Each picker fills in its own dialog options and passes through one opener,
 * which sets the rest and filters empty confirmations. Files picked for a body are first recorded
 * as the user's choice, then handed to the form or the caller.
 */
#include "ui/container/form_data.hpp"

#include <utility>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/format.hpp"
#include "ui/container/assist.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"
#include "zelk/ui/widgets/toggles.hpp"

namespace tavlen::ui::container {

namespace zui = zelk::ui;

namespace {

using PathsFunc = std::function<void(const std::vector<std::string>&)>;

// Callers choose only title, mode, multiple selection and filters; the remaining options are
// overwritten here, so every picker behaves alike. With no dialog to show, the request is dropped
// and onPaths never runs.
void openDialog(zui::FileDialogOpts opts, PathsFunc onPaths, const Deps& deps) {
  zui::FileDialog* dialog = deps.Files ? deps.Files() : nullptr;
  if (dialog == nullptr) return;
  opts.Dir.clear();
  opts.ShowSaveFilter = false;
  opts.AllowCreateFolder = false;
  opts.ShowHidden = false;
  opts.OnCancel = nullptr;
  // An empty confirmation stops here. PickFolder and pickSingleFile rely on that when they call
  // front() on the list without checking it.
  opts.OnConfirm = [onPaths = std::move(onPaths)](const std::vector<std::string>& paths) {
    if (!paths.empty() && onPaths) onPaths(paths);
  };
  dialog->Show(std::move(opts));
}

// The field with this ID, or null when it was removed meanwhile.
domain::FormField* fieldByID(domain::FormData* form, const std::string& id) {
  // A null form is normal input: live() returns it once the editor is gone. The returned pointer
  // aims into the Fields vector, so it must not be kept across an insertion or removal.
  if (form == nullptr) return nullptr;
  for (auto& f : form->Fields) {
    if (f.ID == id) return &f;
  }
  return nullptr;
}

// The user picked these files on this machine: sends may read them wherever the workspace lies.
void rememberChoice(const std::vector<std::string>& paths, const Deps& deps) {
  // Without a store nothing is recorded, yet the pick itself still goes ahead. Each path's result
  // is reported on its own, so a failure does not stop the paths after it.
  if (!deps.BodyFiles) return;
  for (const std::string& p : paths) deps.ShowError(deps.BodyFiles->Choose(p));
}

}  // namespace

void pickFiles(PathsFunc onPick, const Deps& deps) {
  zui::FileDialogOpts o;
  o.Title = "Choose file";
  o.Mode = zui::FileDialogOpen;
  // One file per dialog. A form field collects several through repeated picks, because the pane
  // appends what comes back.
  o.Multiple = false;
  openDialog(std::move(o), std::move(onPick), deps);
}

void PickProtoFiles(PathsFunc onPick, const Deps& deps) {
  zui::FileDialogOpts o;
  o.Title = "Add proto files";
  o.Mode = zui::FileDialogOpen;
  o.Multiple = true;
  o.Filters = {{"Proto", {".proto"}}};
  openDialog(std::move(o), std::move(onPick), deps);
}

void PickFolder(const std::string& title, std::function<void(const std::string&)> onPick,
                const Deps& deps) {
  zui::FileDialogOpts o;
  o.Title = title;
  o.Mode = zui::FileDialogFolder;
  o.Multiple = false;
  openDialog(
      std::move(o),
      [onPick = std::move(onPick)](const std::vector<std::string>& p) {
        if (onPick) onPick(p.front());
      },
      deps);
}

void pickSingleFile(const std::string& title, const std::vector<std::string>& exts,
                    std::function<void(const std::string&)> onPick, const Deps& deps) {
  zui::FileDialogOpts o;
  o.Title = title;
  o.Mode = zui::FileDialogOpen;
  o.Multiple = false;
  // With no extensions the filter list stays empty, instead of holding a "Files" entry that has
  // none.
  if (!exts.empty()) o.Filters = {{"Files", exts}};
  openDialog(
      std::move(o),
      [onPick = std::move(onPick)](const std::vector<std::string>& p) {
        if (onPick) onPick(p.front());
      },
      deps);
}

std::string formFileLabel(const std::vector<std::string>& files) {
  if (files.empty()) return "Choose file…";
  std::string label = base::BaseName(files.front());
  // Only the first file is named and the rest are counted: three files give 3 - 1, so the label
  // ends in "(+2)".
  if (files.size() >= 2) label += base::Sprintf(" (+%d)", files.size() - 1);
  return label;
}

zui::ViewPtr FormDataPane(const zelk::theme::Theme& th, const std::string& id,
                          domain::FormData* form, std::weak_ptr<void> alive,
                          std::function<void()> onChange, const Deps& deps) {
  if (form == nullptr) return zui::Column(std::vector<zui::ViewPtr>{});
  auto changed = [onChange] {
    if (onChange) onChange();
  };
  // The form, or null once its editor is gone.
  auto live = [form, alive]() -> domain::FormData* { return alive.expired() ? nullptr : form; };
  auto header =
      zui::Row(zui::Text("Form fields"), zui::Spacer(),
               zui::IconButton("form-add-" + id, zelk::icons::Plus)->OnClick([live, changed] {
                 domain::FormData* form = live();
                 if (form == nullptr) return;
                 domain::FormField f;
                 // The ID must be unique within the form: it is part of the row's widget IDs, and
                 // later callbacks search for the field by it.
                 f.ID = base::NewUUID();
                 f.Type = "text";
                 f.Enable = true;
                 form->Fields.push_back(std::move(f));
                 changed();
               }))
          ->Align(zelk::layout::Align::Center)
          ->PaddingXY(0, th.Spacing.S);
  std::vector<zui::ViewPtr> rows{header};
  const vars::Source src = VarSource(deps);
  // The order is fixed by the Selected call below, which uses 0 for text and 1 for file.
  // OnSelectItem turns the index back into the stored value through this same list.
  const std::vector<zui::SelectOption> types = {{"Text", "text"}, {"File", "file"}};
  for (const auto& field : form->Fields) {
    // Every callback finds its field again by ID when it runs: the list may have changed by then
    // (a dialog confirms frames later), and a removed field takes nothing.
    const std::string fid = field.ID;
    // Field edits in a row go through here. When the field or the editor is gone, neither the edit
    // nor the change report happens.
    auto edit = [live, fid, changed](const std::function<void(domain::FormField&)>& f) {
      if (domain::FormField* ff = fieldByID(live(), fid)) {
        f(*ff);
        changed();
      }
    };
    std::vector<zui::ViewPtr> row;
    row.push_back(
        zui::Checkbox("form-en-" + fid, "")->Check(field.Enable)->OnToggle([edit](bool on) {
          edit([on](domain::FormField& f) { f.Enable = on; });
        }));
    // Any stored type other than "file" is shown as Text, matching the branch further down that
    // picks the row's last input.
    row.push_back(zui::Select("form-type-" + fid, types)
                      ->Selected(field.Type == "file" ? 1 : 0)
                      ->Width(80)
                      ->OnSelectItem([edit, types](int64_t i, const std::string&) {
                        if (i < 0 || i >= static_cast<int64_t>(types.size())) return;
                        const std::string v = types[static_cast<size_t>(i)].Value;
                        // Only the type changes. Value and Files both stay in the field, so
                        // switching back brings the earlier content up again.
                        edit([v](domain::FormField& f) { f.Type = v; });
                      }));
    row.push_back(zui::TextField("form-key-" + fid, field.Key)
                      ->Placeholder("Key")
                      ->Width(120)
                      ->OnChange([edit](const std::string& v) {
                        edit([v](domain::FormField& f) { f.Key = v; });
                      }));
    if (field.Type == "file") {
      row.push_back(zui::Button("form-file-" + fid, formFileLabel(field.Files))
                        ->OnClick([edit, deps] {
                          pickFiles(
                              [edit, deps](const std::vector<std::string>& paths) {
                                // Runs before the field lookup, so the choice is recorded even if
                                // the field was deleted while the dialog was open.
                                rememberChoice(paths, deps);
                                // Capturing paths by reference is enough because edit calls this
                                // function before it returns.
                                edit([&paths](domain::FormField& f) {
                                  f.Files.insert(f.Files.end(), paths.begin(), paths.end());
                                });
                                // The confirmation comes from the dialog rather than from a widget
                                // of this pane, so a wake is requested to get the new label drawn.
                                deps.WakeNow();
                              },
                              deps);
                        })
                        ->Grow(1));
    } else {
      row.push_back(AssistField(zui::TextField("form-val-" + fid, field.Value)
                                    ->Placeholder("Value")
                                    ->OnChange([edit](const std::string& v) {
                                      edit([v](domain::FormField& f) { f.Value = v; });
                                    })
                                    ->Grow(1),
                                src));
    }
    row.push_back(
        zui::IconButton("form-del-" + fid, zelk::icons::Trash2)->OnClick([live, fid, changed] {
          domain::FormData* form = live();
          if (form == nullptr) return;
          // Erasing invalidates the iterator, so the loop has to end right after the removal. A
          // field that is already gone reports no change.
          for (auto it = form->Fields.begin(); it != form->Fields.end(); ++it) {
            if (it->ID == fid) {
              form->Fields.erase(it);
              changed();
              return;
            }
          }
        }));
    rows.push_back(zui::Row(std::move(row))->Gap(th.Spacing.S)->Align(zelk::layout::Align::Center));
  }
  auto list = zui::Column(std::move(rows))->Gap(th.Spacing.S);
  return zui::Column(zui::Scroll("form-scroll-" + id, list))->Grow(1);
}

// Keeps no state of its own: the button shows the file name and the caption the whole path, both
// from the path argument. A new pick becomes visible only when the caller stores it and builds the
// view again.
zui::ViewPtr BinaryFilePicker(const zelk::theme::Theme& th, const std::string& id,
                              const std::string& path,
                              std::function<void(const std::string&)> onPick, const Deps& deps) {
  const std::string label = path.empty() ? "Choose file…" : base::BaseName(path);
  auto button = zui::Button("binary-pick-" + id, label)
                    ->IconStart(zelk::icons::Upload)
                    ->OnClick([onPick, deps] {
                      pickSingleFile(
                          "Choose binary file", {},
                          [onPick, deps](const std::string& picked) {
                            // Recorded before onPick, so the path is already registered as chosen
                            // when the caller starts using it.
                            rememberChoice({picked}, deps);
                            if (onPick) onPick(picked);
                          },
                          deps);
                    });
  // Caption text is muted already.
  return zui::Column(button, zui::Caption(path))->Gap(th.Spacing.S);
}

}  // namespace tavlen::ui::container
