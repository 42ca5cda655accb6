/*
 * Turns an HTTP request into a client snippet and shows it in a dialog. ShowCodeDialog makes one
 * codeDialogState that the dialog's callbacks share; regenerate fills the code and the secret note
 * from the request, its collection and the active environment, and layout draws them. Picking
 * another language runs regenerate again, which also replaces the editor. The Copy button reads
 * the stored code and not the editor, so both must come from the same run.
 */
#include "ui/container/code_dialog.hpp"

#include <utility>

#include "base/printable.hpp"
#include "base/strings.hpp"
#include "ui/langsrv/langsrv.hpp"
#include "zelk/highlight/highlighter.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/input/clipboard.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/paragraph.hpp"

namespace tavlen::ui::container {

namespace zui = zelk::ui;

// layout uses positions in this vector both to mark the selected entry and to read the picked one.
const std::vector<zui::SelectOption> kCodeLanguages = {
    {"Curl", std::string(codegen::kCurl)},
    {"Python", std::string(codegen::kPython)},
    {"Golang", std::string(codegen::kGolang)},
    {"Axios", std::string(codegen::kAxios)},
    {"Node Fetch", std::string(codegen::kNodeFetch)},
    {"Java OkHTTP", std::string(codegen::kJavaOkHttp)},
    {"Ruby Net", std::string(codegen::kRubyNet)},
    {".Net", std::string(codegen::kDotNet)},
};

// Works on a copy, so the caller's environment keeps its secret rows.
domain::Environment withoutSecrets(const domain::Environment& env) {
  domain::Environment out = env;
  std::erase_if(out.Spec.Values, [](const domain::KeyValue& kv) { return kv.Secret; });
  return out;
}

// Names pw and key give "{{pw}}, {{key}} are left as written"; a single name switches to "is" and
// "its value". Printable runs on each name because a key may hold characters that would garble the
// note.
std::string SecretNote(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  std::vector<std::string> shown;
  for (const std::string& n : names) shown.push_back(base::Printable("{{" + n + "}}"));
  const bool one = names.size() == 1;
  return "Secrets are kept out of snippets: " + base::Join(shown, ", ") + (one ? " is" : " are") +
         " left as written, escaped in a URL. Put in " + (one ? "its value" : "their values") +
         " before you run the snippet.";
}

// Without an HTTP part it returns early and leaves code, note and editor as they were.
void codeDialogState::regenerate() {
  if (!req || !req->Spec.HTTP) return;
  std::vector<domain::KeyValue> headers;
  std::optional<domain::Auth> auth;
  // If the collection is not found, headers stay empty and auth unset, as for a request outside
  // collections.
  if (!req->CollectionID.empty() && deps.Catalog != nullptr) {
    if (auto col = deps.Catalog->CollectionByID(req->CollectionID)) {
      headers = col->Spec.Headers;
      auth = col->Spec.Auth;
    }
  }
  std::vector<std::string> secrets;
  if (deps.ActiveEnv) {
    // Secret values never leave through a snippet or the clipboard: their rows are left out, so
    // their {{name}} stays as typed.
    if (auto env = deps.ActiveEnv()) {
      // The generator gets the filtered environment before it renders; the names below come from
      // the full one, since the filtered copy no longer has them.
      gen.OnActiveEnvironmentChange(withoutSecrets(*env));
      for (const domain::KeyValue& kv : env->Spec.Values) {
        if (kv.Secret) secrets.push_back(kv.Key);
      }
    }
  }
  std::string_view tmpl = codegen::TemplateFor(lang);
  if (tmpl.empty()) tmpl = codegen::TemplateFor(codegen::kCurl);
  // Points into the local auth, so it is valid only during this call; null means no collection
  // auth.
  const domain::Auth* from_collection = auth ? &*auth : nullptr;
  auto out = gen.generate(tmpl, *req->Spec.HTTP, headers, from_collection);
  // An error message takes the snippet's place, so it is shown and copied the same way.
  code = out ? *out : out.error().Message();
  secretNote = SecretNote(gen.PlaceholdersLeft(*req->Spec.HTTP, headers, from_collection, secrets));
  // Comes last because the new editor is built from the code just set.
  if (editor) editor->Close();
  editor = newEditor();
}

zui::EditorPtr codeDialogState::newEditor() {
  if (deps.Lang != nullptr) return deps.Lang->NewCodeViewer(lang, code);
  return zui::NewEditor(code, zelk::highlight::NewNoop());
}

// Both the Close action and OnDismiss end here; the null check lets a second call do nothing.
void codeDialogState::close() {
  if (editor) editor->Close();
  editor = nullptr;
}

zui::ViewPtr codeDialogState::layout(zui::Ctx& ctx) {
  const auto& th = *zelk::theme::Current();
  if (!editor) editor = newEditor();
  // A language not in the list shows as entry 0, Curl, matching the fallback in regenerate.
  int64_t selected = 0;
  for (size_t i = 0; i < kCodeLanguages.size(); ++i) {
    if (kCodeLanguages[i].Value == lang) selected = static_cast<int64_t>(i);
  }
  auto select = zui::Select("code-lang", kCodeLanguages)
                    ->Selected(selected)
                    ->Width(160)
                    ->OnSelectItem([this](int64_t i, const std::string&) {
                      if (i < 0 || i >= static_cast<int64_t>(kCodeLanguages.size())) return;
                      lang = kCodeLanguages[static_cast<size_t>(i)].Value;
                      regenerate();
                    });
  zui::Ctx* c = &ctx;
  auto copy =
      zui::Button("code-copy", "Copy")->IconStart(zelk::icons::ClipboardCopy)->OnClick([this, c] {
        zelk::input::Clipboard* clip = c->Clipboard();
        if (clip == nullptr) return;
        clip->Set(code);
        deps.Toast("Copied");
      });
  std::vector<zui::ViewPtr> kids{zui::Row(select, copy)->Gap(th.Spacing.S)};
  if (!secretNote.empty()) kids.push_back(zui::Paragraph(secretNote));
  if (editor) kids.push_back(zui::ViewOf(editor)->Grow(1));
  return zui::Column(std::move(kids))->Gap(th.Spacing.S)->Padding(th.Spacing.M)->Grow(1);
}

void ShowCodeDialog(zui::Ctx&, std::shared_ptr<const domain::Request> req, const Deps& deps) {
  if (!req || !req->Spec.HTTP) return;
  zui::DialogHost* host = deps.Dialogs ? deps.Dialogs() : nullptr;
  if (host == nullptr) return;
  auto st = std::make_shared<codeDialogState>();
  st->req = std::move(req);
  st->deps = deps;
  st->lang = std::string(codegen::kCurl);
  // Needs req, deps and lang already set, and runs before Show so the first layout has a snippet.
  st->regenerate();
  zui::DialogOpts o;
  o.Title = "Generate code";
  o.Width = 720;
  o.Height = 520;
  // The callbacks own st together, which keeps it alive after this function returns.
  o.Body = [st](zui::Ctx& ctx) { return st->layout(ctx); };
  zui::DialogAction closeAction;
  closeAction.Label = "Close";
  closeAction.OnClick = [st] { st->close(); };
  o.Actions = {closeAction};
  o.OnDismiss = [st] { st->close(); };
  host->Show(std::move(o));
}

// Enable is not looked at, so disabled rows are written too.
std::string FormatKeyValues(const std::vector<domain::KeyValue>& rows, const std::string& title) {
  std::string out;
  if (!title.empty()) out += "# --- " + title + " ---\n";
  for (const auto& kv : rows) {
    if (kv.Key.empty()) continue;
    out += kv.Key + ": " + kv.Value + "\n";
  }
  return out;
}

}  // namespace tavlen::ui::container
