#pragma once

#include <string_view>
#include <vector>

#include "ui/container/container.hpp"
#include "zelk/ui/editor/editor.hpp"

// The code editors every request editor uses: Python scripts around a send and request bodies,
// backed by language servers when the service is there, with variable completion and hovers.
namespace tavlen::ui::container {

// phase is "pre" or "post"; docID the request id followed by "-pre" or "-post".
zelk::ui::EditorPtr NewScriptEditor(std::string_view phase, std::string_view docID,
                                    std::string_view script, const Deps& deps);
// "json" and "xml" are highlighted; any other format is plain.
zelk::ui::EditorPtr NewBodyEditor(std::string_view docID, std::string_view format,
                                  std::string_view content, const Deps& deps,
                                  std::vector<zelk::ui::EditorOption> opts = {});

}  // namespace tavlen::ui::container
