// The file dialog in save mode over a temporary folder, with its places, breadcrumb, listing and
// filter, rendered through the real renderer and saved as screenshots/file_dialog.png in the
// build folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "base/file.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/file_dialog/file_dialog.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace zelk::ui {
namespace {

// Gives the shot a fixed frame of 900 by 600, whatever the dialog's own content needs.
class FileDialogGalleryGui : public uitest::GalleryGui {
 protected:
  FileDialogGalleryGui() : GalleryGui(900, 600) {}
};

TEST_F(FileDialogGalleryGui, SaveMode) {
  ASSERT_TRUE(theme::Use("zelk-dark"));
  auto tmp = base::TempDir::Make("fdgallery");
  ASSERT_TRUE(tmp);
  const std::string home = tmp->path();
  // Copied into a string because the setenv below may invalidate the pointer getenv returned. An
  // empty optional records that HOME was unset, so the end of the test can tell unset from set but
  // empty.
  std::optional<std::string> oldHome;
  if (const char* h = std::getenv("HOME")) oldHome = h;
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  // listFilePlaces leaves out standard folders that are not on disk, so these must exist to appear
  // in the sidebar. The two nested ones give the Documents listing folder rows as well as files.
  for (const char* sub : {"Desktop", "Documents", "Downloads", "Documents/api", "Documents/specs"}) {
    ASSERT_TRUE(base::MkdirAll(home + "/" + sub));
  }
  // The sizes cover both units small files get: 912 shows as "912 B", while 2300 / 1024 shows as
  // "2.2 KB" and 150000 / 1024 as "146.5 KB".
  struct File {
    const char* name;
    size_t bytes;
  } files[] = {{"Documents/orders.json", 2300},
               {"Documents/users.json", 912},
               {"Documents/README.md", 150000},
               {"Documents/notes.txt", 40}};
  for (const File& f : files) {
    ASSERT_TRUE(base::WriteFileAtomic(home + "/" + f.name, std::string(f.bytes, 'x')));
  }

  HandFrames h = Frames();
  auto fd = std::dynamic_pointer_cast<fileDialog>(h.ctx->FilesPtr());
  ASSERT_TRUE(fd);
  FileDialogOpts o;
  o.Mode = FileDialogSave;
  o.Dir = home + "/Documents";
  // A filter with no extensions lets every entry through in filterFileEntries.
  o.Filters = {{"JSON", {"json"}}, {"All files", {}}};
  o.ShowSaveFilter = true;
  o.AllowCreateFolder = true;
  fd->Show(o);
  fd->setSaveName("collection");
  auto body = [](Ctx&) -> ViewPtr { return Spacer(); };
  h.Build(body);
  // The first tree is dropped; the picture is of the second frame after Show.
  layout::ElementPtr root = h.Build(body);
  Shoot(*root, "file_dialog");

  // The environment belongs to the whole process, so later tests in the same run would otherwise
  // see the temporary home.
  if (oldHome) {
    ::setenv("HOME", oldHome->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace zelk::ui
