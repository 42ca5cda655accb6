#include "ui/container/testcase/editor.hpp"
#include "ui/doc_tabs.hpp"

namespace tavlen::ui {

// The program's document editors, one factory per kind. Each editor, once built, adds its
// factory here; a kind left empty opens as "no editor for … documents".
EditorFactories defaultEditors() {
  EditorFactories f;
  f.TestCase = [](const container::TestCasePtr& tc,
                  container::Deps deps) -> std::unique_ptr<container::Container> {
    if (!tc) return nullptr;
    return testcase::Open(*tc, std::move(deps));
  };
  return f;
}

}  // namespace tavlen::ui
