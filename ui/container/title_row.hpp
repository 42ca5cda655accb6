#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/request.hpp"
#include "ui/container/container.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/editor/editor.hpp"

namespace zelk::theme {
struct Theme;
}

// The small pieces several editors and pages share: an editor's title row, renames from it, the
// muted hint paragraph and the Info tab of the request editors. UI thread only.
namespace tavlen::ui::container {

// The item's name, shown as ShownName shows it, as an editable label ("title-" + id) beside the
// editor's buttons.
zelk::ui::ViewPtr SimpleTitleRow(const zelk::theme::Theme& th, const std::string& id,
                                 const std::string& title,
                                 std::function<void(const std::string&)> onSave,
                                 std::vector<zelk::ui::ViewPtr> trailing);

// A name as a label or a field to edit it shows it: escaped (base::Printable), so that no
// character in it turns it around or hides part of it.
std::string ShownName(const std::string& name);
// The trimmed name typed over the current one, or none when it changes nothing: blank, the
// current name, or the current name as ShownName showed it in the field.
std::optional<std::string> TypedName(const std::string& current, const std::string& typed);

// Renames the editor's own copy and writes it. Blank names and the current name change nothing;
// a failed write is shown and leaves the new name on the copy and the tab.
void RenameCollection(domain::Collection& col, const std::string& name, const Deps& deps);
// The catalog gets a copy of the written record, never the editor's own.
void RenameEnvironment(domain::Environment& env, const std::string& name, const Deps& deps);

// The key hint of a button for a chord such as "Mod+Enter", in the platform's spelling.
std::string ChordLabel(std::string_view chord);

// A wrapped paragraph in the muted text colour; callers add sizes and growth.
zelk::ui::NodePtr MutedParagraph(std::string text);

// A text field whose placeholder may change between frames (an automatic name, the chosen
// source): the toolkit's field keeps the first one it was given.
zelk::ui::ViewPtr LivePlaceholder(zelk::ui::NodePtr field);

// The request's name field and its description editor. The field shows the name as ShownName
// shows it; its text is taken as typed, save the escaped form of the request's name or of the
// name stored for it (the request as last read or saved), which stands for that name.
zelk::ui::ViewPtr InfoPane(const zelk::theme::Theme& th, const std::string& id,
                           domain::Request* req, const zelk::ui::EditorPtr& description,
                           std::function<void()> onChange, const domain::Request* stored = nullptr);

// A plain editor without highlighting or minimap.
zelk::ui::EditorPtr NewDescriptionEditor(std::string_view text);

}  // namespace tavlen::ui::container
