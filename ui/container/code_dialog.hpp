#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/codegen/service.hpp"
#include "internal/domain/key_value.hpp"
#include "internal/domain/request.hpp"
#include "ui/container/container.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/widgets/select.hpp"

// The "Generate code" dialog of the HTTP editor: the request as a snippet in one of eight client
// languages, with the collection's headers and auth and the active environment filled in. UI
// thread only.
namespace tavlen::ui::container {

// The languages of the select, in order (label, codegen key).
extern const std::vector<zelk::ui::SelectOption> kCodeLanguages;

// Made each time the dialog opens, dropped when it closes.
struct codeDialogState {
  std::shared_ptr<const domain::Request> req;
  Deps deps;
  std::string lang = "curl";
  std::string code;
  // Why the snippet still holds a secret's {{name}}; empty when it holds none.
  std::string secretNote;
  zelk::ui::EditorPtr editor;
  codegen::Service gen;

  zelk::ui::ViewPtr layout(zelk::ui::Ctx& ctx);
  void regenerate();
  zelk::ui::EditorPtr newEditor();
  void close();
};

// Nothing for no request or one without an HTTP part.
void ShowCodeDialog(zelk::ui::Ctx& ctx, std::shared_ptr<const domain::Request> req,
                    const Deps& deps);

// "# --- title ---", then "key: value" for each row with a key; every line ends with a newline.
std::string FormatKeyValues(const std::vector<domain::KeyValue>& rows, const std::string& title);

// The environment without its secret rows: a secret's {{name}} stays in the snippet.
domain::Environment withoutSecrets(const domain::Environment& env);

// What the dialog says of the secrets left as {{name}} in the snippet; empty for none.
std::string SecretNote(const std::vector<std::string>& names);

}  // namespace tavlen::ui::container
