#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/domain/http_request.hpp"
#include "ui/container/container.hpp"
#include "zelk/ui/core/node.hpp"

namespace zelk::theme {
struct Theme;
}

// The form-data and binary bodies of the HTTP editor, and the small pickers over the program's
// file dialog. Dialog confirmations arrive in a later frame, so callbacks find their field again
// by its ID rather than holding a reference into the list. UI thread only.
namespace tavlen::ui::container {

// form lives in an editor that a reload may free while a file dialog is open: alive is the
// editor's guard, and once it expires the pane's callbacks do nothing.
zelk::ui::ViewPtr FormDataPane(const zelk::theme::Theme& th, const std::string& id,
                               domain::FormData* form, std::weak_ptr<void> alive,
                               std::function<void()> onChange, const Deps& deps);
zelk::ui::ViewPtr BinaryFilePicker(const zelk::theme::Theme& th, const std::string& id,
                                   const std::string& path,
                                   std::function<void(const std::string&)> onPick,
                                   const Deps& deps);

// "Choose file": the chosen paths, when there is one.
void pickFiles(std::function<void(const std::vector<std::string>&)> onPick, const Deps& deps);
// "Add proto files": several files, the ".proto" filter.
void PickProtoFiles(std::function<void(const std::vector<std::string>&)> onPick, const Deps& deps);
// A folder: the first chosen path.
void PickFolder(const std::string& title, std::function<void(const std::string&)> onPick,
                const Deps& deps);
// One file, filtered by the extensions when any are given: the first chosen path.
void pickSingleFile(const std::string& title, const std::vector<std::string>& exts,
                    std::function<void(const std::string&)> onPick, const Deps& deps);

// "one.png", "one.png (+1)", or "Choose file…" for no files.
std::string formFileLabel(const std::vector<std::string>& files);

}  // namespace tavlen::ui::container
