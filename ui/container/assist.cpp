/*
 * Connects a variable source to widgets by installing small callbacks that pass the text, and the
 * caret or offset, on to the source's highlight, suggest and hover functions. Each callback holds
 * its own copy of the source, so a widget keeps working after the caller's object is gone. Null
 * widgets are handed back or skipped, and the node and editor helpers return the pointer they were
 * given so that calls can be chained.
 */
#include "ui/container/assist.hpp"

#include <utility>

#include "ui/container/kv_table.hpp"
#include "ui/container/response_view.hpp"

namespace tavlen::ui::container {

vars::Source VarSource(const Deps& deps, ExtraEntries extra) {
  vars::Source src;
  // Copies the callback and not its result, so the environment is looked up again at each use.
  src.Env = deps.ActiveEnv;
  src.Extra = std::move(extra);
  return src;
}

std::vector<vars::Entry> EnvEntries(const zelk::ui::Table& table) {
  return vars::FromKeys(DumpKV(table));
}

zelk::ui::NodePtr AssistField(zelk::ui::NodePtr field, const vars::Source& src) {
  if (!field) return field;
  field->Highlight([src](const std::string& text) { return src.Highlight(text); });
  field->Suggest(
      [src](const std::string& text, int64_t caret) { return src.Suggest(text, caret); });
  field->HoverInfo(
      [src](const std::string& text, int64_t offset) { return src.HoverAt(text, offset); });
  return field;
}

zelk::ui::NodePtr AssistURLField(zelk::ui::NodePtr field, const vars::Source& src) {
  if (!field) return field;
  AssistField(field, src);
  // Has to come after AssistField: this highlighter takes the place of the plain one, and in the
  // other order path parameters would lose their marks.
  field->Highlight([src](const std::string& text) { return src.HighlightURL(text); });
  return field;
}

zelk::ui::EditorPtr AssistEditor(zelk::ui::EditorPtr ed, const vars::Source& src) {
  if (!ed) return ed;
  ed->Suggest = [src](const std::string& text, int64_t caret) { return src.Suggest(text, caret); };
  ed->HoverInfo = [src](const std::string& text, int64_t offset) {
    return src.HoverAt(text, offset);
  };
  StyleCodeEditor(ed);
  return ed;
}

void AssistKV(const zelk::ui::TablePtr& table, const vars::Source& src) {
  if (!table) return;
  table->CellHighlight = [src](const std::string&, const std::string& colID,
                               const std::string& text) -> std::vector<zelk::ui::TextSpan> {
    if (colID != "value") return {};
    return src.Highlight(text);
  };
  table->CellSuggest =
      [src](const std::string&, const std::string& colID, const std::string& text,
            int64_t caret) -> std::tuple<std::vector<zelk::ui::Suggestion>, int64_t, int64_t> {
    // An empty list with the range 0 to 0 means there is nothing to offer and nothing to replace.
    if (colID != "value") return {std::vector<zelk::ui::Suggestion>(), int64_t{0}, int64_t{0}};
    return src.Suggest(text, caret);
  };
  table->CellHoverInfo = [src](const std::string&, const std::string& colID,
                               const std::string& text,
                               int64_t pos) -> std::optional<zelk::ui::HoverCard> {
    if (colID != "value") return std::nullopt;
    return src.HoverAt(text, pos);
  };
}

}  // namespace tavlen::ui::container
