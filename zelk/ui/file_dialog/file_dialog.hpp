#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zelk/ui/core/focus.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/core/overlay.hpp"
#include "zelk/ui/file_dialog/file_list.hpp"
#include "zelk/ui/table/table.hpp"

namespace zelk::ui {

// The toolkit's modal file chooser: open files, select folders or name a file to save. One
// folder at a time is listed in a sortable table beside a sidebar of places. While open it is
// the focus scope's modal. Main thread only.
class fileDialog final : public FileDialog,
                         public Focusable,
                         public std::enable_shared_from_this<fileDialog> {
 public:
  fileDialog();

  bool Open() override { return open_; }
  void Show(FileDialogOpts opts) override;
  void Close() override;
  void Dismiss() override { cancel(); }
  layout::ElementPtr Layout(Ctx& ctx) override;

  // Focusable: Enter confirms, Escape cancels.
  void Blur() override {}
  bool CapturesTab() override { return false; }
  void Focus() override {}
  layout::ElementPtr FocusEl() override { return panel; }
  bool FocusOnClick() override { return false; }
  bool Focused() override { return open_; }
  void HandleKeys(const std::vector<input::KeyEvent>& keys) override;
  void HandleText(const std::vector<char32_t>&) override {}

  // --- Operations (open to the dialog's tests).
  void setDir(const std::string& d);
  void reload();
  void applyRows();
  std::vector<fileEntry> selectedEntries() const;
  std::optional<fileEntry> entryByPath(const std::string& path) const;
  bool canConfirm() const;
  void confirm();
  void activateRow(const std::string& rowID);
  void rowClick(const std::string& rowID);
  std::string saveTargetPath() const;
  std::string applySaveFilterExt(const std::string& path) const;
  void createFolder();
  void cancel();
  void finish(const std::vector<std::string>& paths);
  int64_t selectedPlace() const;
  void setSaveName(const std::string& name);
  void choosePlace(int64_t index);
  void setQuery(const std::string& q);
  void toggleSearch();
  const FileFilter* currentFilter() const;
  std::string title() const;

  ViewPtr body(Ctx& ctx);
  ViewPtr header(Ctx& ctx);
  ViewPtr sidebar(Ctx& ctx);
  ViewPtr mainPane(Ctx& ctx);
  ViewPtr breadcrumb(Ctx& ctx);
  ViewPtr footer(Ctx& ctx);

  // --- State.
  ScrimPtr scrim;
  TablePtr table;
  layout::ElementPtr panel;
  FileDialogOpts opts;
  std::string dir;
  std::string query;
  bool searchOpen = false;
  int64_t filterIdx = 0;
  bool showRecent = false;
  std::vector<fileEntry> entries;
  std::vector<filePlace> places;
  std::vector<std::string> recent;
  bool needFocus = false;
  std::string saveName;
  bool creatingFolder = false;
  std::string newFolderName;
  // Why the folder shown could not be listed; empty when it could.
  std::string listError;
  // Why the last new folder could not be made; shown by its field.
  std::string folderError;
  // The existing file a save would replace; a second confirm replaces it.
  std::string replaceTarget;

 private:
  void repaint() const;
  Ctx* ctx_ = nullptr;
  bool open_ = false;
};

std::shared_ptr<fileDialog> NewFileDialog();

}  // namespace zelk::ui
