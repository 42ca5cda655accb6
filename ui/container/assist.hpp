#pragma once

#include <functional>
#include <vector>

#include "ui/container/container.hpp"
#include "ui/vars/vars.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/table/table.hpp"

// Attaching a variable source to the places a template may be typed: text fields, URL fields,
// code editors and the value cells of key-value tables.
namespace tavlen::ui::container {

using ExtraEntries = std::function<std::vector<vars::Entry>()>;

// The active environment of the editor's deps and the extra entries (either may be empty).
vars::Source VarSource(const Deps& deps, ExtraEntries extra = nullptr);
// The enabled named rows of a table being edited, as "env" entries.
std::vector<vars::Entry> EnvEntries(const zelk::ui::Table& table);

// Colours, completion and hover cards of the source on a text field node.
zelk::ui::NodePtr AssistField(zelk::ui::NodePtr field, const vars::Source& src);
// As AssistField, with path parameters marked as well.
zelk::ui::NodePtr AssistURLField(zelk::ui::NodePtr field, const vars::Source& src);
// Completion and hover cards on a code editor (its own highlighter colours it) and the shared
// code-editor style; none gives none.
zelk::ui::EditorPtr AssistEditor(zelk::ui::EditorPtr ed, const vars::Source& src);
// The three assists on the table's "value" cells only; nothing for no table.
void AssistKV(const zelk::ui::TablePtr& table, const vars::Source& src);

}  // namespace tavlen::ui::container
