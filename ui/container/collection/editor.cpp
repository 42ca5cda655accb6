/*
 * Builds the editor of one collection and writes it back. Open copies the stored record and
 * spreads it over widgets and plain string fields; Layout draws one of three panes from them on
 * each frame, and Save gathers them into a new record. Until a save succeeds, pending notes,
 * headers and auth values live outside col, which is why a rename can write col without them.
 * Edits to headers and auth go through markDirty, while the notes editor keeps its own modified
 * state.
 */
#include "ui/container/collection/editor.hpp"

#include "internal/repository/repository.hpp"
#include "ui/container/assist.hpp"
#include "ui/container/kv_pane.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/container/title_row.hpp"
#include "zelk/highlight/highlighter.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace tavlen::collection {

namespace zui = zelk::ui;
namespace container = ui::container;

// The index serves display only. A stored "inherit" gives 0 and shows as "None", yet authType
// keeps "inherit" and a save writes it back unless the user picks an option.
int64_t optionIndex(const std::string& type) {
  for (size_t i = 0; i < kAuthOptions.size(); i++) {
    if (kAuthOptions[i].second == type) return static_cast<int64_t>(i);
  }
  return 0;
}

std::unique_ptr<container::Container> Open(const domain::Collection& stored, Deps deps) {
  // The constructor is private and open only to this friend function, so std::make_unique cannot
  // be used here.
  std::unique_ptr<Container> c(new Container());
  c->col = *container::CopyCollection(&stored);
  c->deps = std::move(deps);
  // Callbacks keep this raw pointer. It stays valid after the return because the object is on the
  // heap and only its owning pointer moves.
  Container* self = c.get();
  // The order is fixed by Layout, which takes index 1 as Headers, 2 as Auth and anything else as
  // Notes.
  c->tabs = {{"Notes"}, {"Headers"}, {"Auth"}};
  c->notes = zui::NewEditor(c->col.Spec.Notes, zelk::highlight::NewNoop());
  c->notes->SetMinimap(false);
  c->headers =
      container::NewKVTable("col-hdr-" + c->col.MetaData.ID, [self] { self->markDirty(); });
  container::LoadKV(*c->headers, c->col.Spec.Headers);
  // Must read c->deps: the parameter was moved from above.
  c->varSrc = container::VarSource(c->deps);
  container::AssistKV(c->headers, c->varSrc);
  const domain::Auth& a = c->col.Spec.Auth;
  // An empty stored type becomes "none" here, so the next save writes "none" even if the auth was
  // not touched.
  c->authType = a.Type.empty() ? "none" : a.Type;
  // Each record present is loaded, whatever the type, so its values are there if the user switches
  // to that kind.
  if (a.TokenAuth) c->token = a.TokenAuth->Token;
  if (a.BasicAuth) {
    c->user = a.BasicAuth->Username;
    c->pass = a.BasicAuth->Password;
  }
  if (a.APIKeyAuth) {
    c->key = a.APIKeyAuth->Key;
    c->val = a.APIKeyAuth->Value;
  }
  return c;
}

void Container::Close() {
  if (notes) notes->Close();
}

std::pair<zelk::icons::Icon, zelk::render::Color> Container::TabIcon(
    const zelk::theme::Theme& theme) {
  return {zelk::icons::Folder, theme.Accent};
}

// The flag stays set until a save succeeds; setting a field back to its old value does not clear
// it.
void Container::markDirty() {
  dirty = true;
  deps.ReportDirty(true);
}

// Works on a copy of col, so parts without a widget here, such as the id, carry over. col and the
// dirty state change only after the repository has accepted the write; on an earlier error the
// editor still holds its edits and can save again.
base::Status Container::Save() {
  if (deps.Repo == nullptr) return tl::unexpected(base::Error("no repository to save to"));
  TAVLEN_TRY(deps.CheckUnchanged());
  domain::Collection next = col;
  next.Spec.Notes = std::string(notes->Bytes());
  next.Spec.Headers = container::DumpKV(*headers);
  domain::Auth& a = next.Spec.Auth;
  a.Type = authType;
  // Only the chosen kind's record is kept: a password replaced by a token must not stay in the
  // shared file.
  a.BasicAuth.reset();
  a.TokenAuth.reset();
  a.APIKeyAuth.reset();
  // "none", or a type not offered such as "inherit", matches no branch and is stored without any
  // record.
  if (authType == "basic") {
    a.BasicAuth = domain::BasicAuth{user, pass};
  } else if (authType == "token") {
    a.TokenAuth = domain::TokenAuth{token};
  } else if (authType == "apiKey") {
    a.APIKeyAuth = domain::APIKeyAuth{key, val};
  }
  if (base::Status st = deps.Repo->UpdateCollection(next); !st) return st;
  col = std::move(next);
  dirty = false;
  // Dirty() also asks the notes editor, so clearing the flag alone would leave the tab dirty after
  // a notes edit.
  notes->MarkSaved();
  deps.ReportDirty(false);
  if (deps.Report.Saved) deps.Report.Saved();
  deps.Toast("Collection saved");
  return {};
}

// Rebuilt on each layout, so a change of authType swaps the fields on the next one. The widget ids
// end in the collection id, which keeps them apart from those of another collection.
zui::ViewPtr Container::authPane(const zelk::theme::Theme& th) {
  const std::string& id = col.MetaData.ID;
  std::vector<zui::SelectOption> options;
  for (const auto& [label, type] : kAuthOptions) options.push_back({label, type});
  std::vector<zui::ViewPtr> parts;
  parts.push_back(zui::Select("col-auth-" + id, std::move(options))
                      ->Selected(optionIndex(authType))
                      ->OnSelectItem([this](int64_t i, const std::string&) {
                        // Checked before the cast below: a negative index would turn into a huge
                        // size_t.
                        if (i < 0 || i >= static_cast<int64_t>(kAuthOptions.size())) return;
                        authType = kAuthOptions[static_cast<size_t>(i)].second;
                        markDirty();
                      })
                      ->Width(180));
  // value points at a member of this container, not at a local, because the change callback runs
  // after this function has returned.
  auto field = [this](const std::string& prefix, const std::string& placeholder,
                      std::string* value) {
    return zui::TextField(prefix + col.MetaData.ID, *value)
        ->Placeholder(placeholder)
        ->OnChange([this, value](const std::string& text) {
          *value = text;
          markDirty();
        });
  };
  if (authType == "token") {
    parts.push_back(container::AssistField(field("col-token-", "Token", &token), varSrc)->Grow(1));
  } else if (authType == "basic") {
    parts.push_back(container::AssistField(field("col-user-", "Username", &user), varSrc));
    // The password is masked and is the one auth field that does not go through AssistField.
    parts.push_back(field("col-pass-", "Password", &pass)->Password(true));
  } else if (authType == "apiKey") {
    parts.push_back(container::AssistField(field("col-apikey-", "Header", &key), varSrc));
    parts.push_back(container::AssistField(field("col-apival-", "Value", &val), varSrc));
  }
  return zui::Column(std::move(parts))->Gap(th.Spacing.S)->Padding(th.Spacing.M)->Grow(1);
}

zui::ViewPtr Container::Layout(zui::Ctx& ctx) {
  const zelk::theme::Theme& th = ctx.Theme() ? *ctx.Theme() : *zelk::theme::Current();
  const std::string& id = col.MetaData.ID;
  // ShowError does nothing for a successful status, so the result of Save can be passed on as it
  // is.
  zui::NodePtr save = zui::Button("col-save-" + id, "Save")
                          ->Primary()
                          ->IconStart(zelk::icons::Save)
                          ->Disabled(!Dirty())
                          ->OnClick([this] { deps.ShowError(Save()); });
  // A rename acts on col at once and does not pass through Save, so pending edits stay pending and
  // the tab stays dirty.
  zui::ViewPtr title = container::SimpleTitleRow(
      th, id, col.MetaData.Name,
      [this](const std::string& text) { container::RenameCollection(col, text, deps); }, {save});
  zui::NodePtr strip = zui::Tabs("col-tabs-" + id, tabs)
                           ->Selected(active)
                           ->Closable(false)
                           ->OnSelectItem([this](int64_t i, const std::string&) { active = i; });
  zui::ViewPtr body;
  if (active == 1) {
    body = zui::Column(container::kvPane(
                           th, "hdr-add-col-" + id, "Headers",
                           "Local headers have higher priority than inherited "
                           "headers.",
                           headers, [this] { markDirty(); }, "", nullptr))
               ->Padding(th.Spacing.M)
               ->Grow(1);
  } else if (active == 2) {
    body = authPane(th);
  } else {
    body = zui::ViewOf(notes)->Grow(1);
  }
  return zui::Column(title, strip, zui::HLine(th.Stroke.Thin, th.Border), body)->Grow(1);
}

}  // namespace tavlen::collection
