#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "internal/domain/global_config.hpp"
#include "ui/container/container.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/editor/editor.hpp"

// JSON bodies that hold {{variables}} where JSON expects a value: the body editor's Format button
// and the formatter that keeps the variables. UI thread only.
namespace tavlen::ui::container {

// The body editor with an optional control at its top-right corner and "Format" at its
// bottom-right corner.
zelk::ui::ViewPtr JSONBodyEditor(const std::string& id, const zelk::ui::EditorPtr& ed,
                                 zelk::ui::ViewPtr extra, const Deps& deps);
// Re-indents the editor's text as one undoable edit; invalid JSON is told as a toast.
void FormatJSONEditor(const zelk::ui::EditorPtr& ed, const Deps& deps);

// One tab when the editor setting asks for tabs, else tabWidth spaces (4 when unset).
std::string EditorIndentOf(const domain::EditorConfig& editor);
// The same read from the global configuration at each call.
std::string EditorIndent();

struct FormattedBody {
  std::string text;                // the unchanged body when err is set
  std::optional<base::Error> err;  // "body is not valid JSON: …", wrapping the reader's error
};
// The body indented by the unit, placeholders kept in their places; a blank body is unchanged.
FormattedBody FormatJSONBody(std::string_view body, std::string_view unit);

// Every {{…}} outside JSON strings replaced by a JSON string token; the replaced texts in order.
std::pair<std::string, std::vector<std::string>> maskPlaceholders(std::string_view text);
// The token of placeholder k: "\u0000tavlen-var-k\u0000" as JSON escapes, quotes included.
std::string placeholderSentinel(size_t k);

}  // namespace tavlen::ui::container
