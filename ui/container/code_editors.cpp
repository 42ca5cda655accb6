/*
 * Builds the editors for scripts and request bodies. Both come from the language service in Deps
 * when there is one, and otherwise from a plain editor with a built-in highlighter; either way the
 * result goes through AssistEditor with the variable source made from deps.
 */
#include "ui/container/code_editors.hpp"

#include <utility>

#include "ui/container/assist.hpp"
#include "ui/langsrv/langsrv.hpp"
#include "zelk/highlight/highlighter.hpp"

namespace tavlen::ui::container {

zelk::ui::EditorPtr NewScriptEditor(std::string_view phase, std::string_view docID,
                                    std::string_view script, const Deps& deps) {
  zelk::ui::EditorPtr ed = deps.Lang != nullptr
                               ? deps.Lang->NewScriptEditor(phase, docID, script)
                               : zelk::ui::NewEditor(script, zelk::highlight::NewPython());
  return AssistEditor(std::move(ed), VarSource(deps));
}

zelk::ui::EditorPtr NewBodyEditor(std::string_view docID, std::string_view format,
                                  std::string_view content, const Deps& deps,
                                  std::vector<zelk::ui::EditorOption> opts) {
  zelk::ui::EditorPtr ed;
  if (deps.Lang != nullptr) {
    ed = deps.Lang->NewBodyEditor(docID, format, content, std::move(opts));
  } else {
    std::unique_ptr<zelk::highlight::Highlighter> hl;
    // The match is exact, so any other format, "JSON" in capitals included, gets an editor without
    // highlighting.
    if (format == "json") {
      hl = zelk::highlight::NewJSON();
    } else if (format == "xml") {
      hl = zelk::highlight::NewXML();
    } else {
      hl = zelk::highlight::NewNoop();
    }
    ed = zelk::ui::NewEditor(content, std::move(hl), std::move(opts));
  }
  return AssistEditor(std::move(ed), VarSource(deps));
}

}  // namespace tavlen::ui::container
