#include "ui/doc_tabs.hpp"

namespace tavlen::ui {

// The program's document editors, one factory per kind. Each editor, once built, adds its
// factory here; a kind left empty opens as "no editor for … documents".
EditorFactories defaultEditors() {
  EditorFactories f;
  return f;
}

}  // namespace tavlen::ui
