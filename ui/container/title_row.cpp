/*
 * Builds the title row and the Info pane of the editors and carries out the renames typed into a
 * title. A typed title goes through TypedName, which filters out entries that change nothing; the
 * rename then checks the file, changes the editor's record, reports the title, writes and reports
 * the save, stopping at the first failure. Edits in the Info pane go straight into the request and
 * are announced through onChange, with no write here.
 */
#include "ui/container/title_row.hpp"

#include <utility>

#include "base/printable.hpp"
#include "base/strings.hpp"
#include "internal/domain/request_name.hpp"
#include "internal/repository/repository.hpp"
#include "zelk/highlight/highlighter.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/chord.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/editable_label.hpp"
#include "zelk/ui/widgets/paragraph.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"

namespace tavlen::ui::container {

namespace zui = zelk::ui;

zui::ViewPtr SimpleTitleRow(const zelk::theme::Theme& th, const std::string& id,
                            const std::string& title,
                            std::function<void(const std::string&)> onSave,
                            std::vector<zui::ViewPtr> trailing) {
  auto label = zui::EditableLabel("title-" + id, ShownName(title))
                   ->Placeholder("Name")
                   ->OnSave(std::move(onSave))
                   ->Grow(1);
  auto buttons =
      zui::Row(std::move(trailing))->Gap(th.Spacing.S)->Align(zelk::layout::Align::Center);
  return zui::Row(label, buttons)
      ->Gap(th.Spacing.S)
      ->Justify(zelk::layout::Justify::SpaceBetween)
      ->Align(zelk::layout::Align::Center)
      ->PaddingTop(th.Spacing.XS)
      ->PaddingBottom(th.Spacing.S)
      ->PaddingLeft(th.Spacing.M)
      ->PaddingRight(th.Spacing.M);
}

std::string ShownName(const std::string& name) { return base::Printable(name); }

std::optional<std::string> TypedName(const std::string& current, const std::string& typed) {
  std::string name(base::TrimSpace(typed));
  // A label left untouched can hand back the escaped text it showed, so without the last
  // comparison a name with an escaped character would be replaced by its escaped form.
  if (name.empty() || name == current || name == ShownName(current)) return std::nullopt;
  return name;
}

void RenameCollection(domain::Collection& col, const std::string& name, const Deps& deps) {
  auto next = TypedName(col.MetaData.Name, name);
  if (!next) return;
  // A file changed elsewhere keeps its name too: the question comes before the rename.
  if (deps.Repo != nullptr) {
    if (auto st = deps.CheckUnchanged(); !st) {
      deps.ShowError(st);
      return;
    }
  }
  col.MetaData.Name = *next;
  deps.ReportTitle(*next);
  // Without a repository the rename ends here: the record and the title have changed, but Saved is
  // not called.
  if (deps.Repo == nullptr) return;
  if (auto st = deps.Repo->UpdateCollection(col); !st) {
    deps.ShowError(st);
    return;
  }
  // Saved is optional, and calling an empty std::function would throw.
  if (deps.Report.Saved) deps.Report.Saved();
}

void RenameEnvironment(domain::Environment& env, const std::string& name, const Deps& deps) {
  auto next = TypedName(env.MetaData.Name, name);
  if (!next) return;
  // A file changed elsewhere keeps its name too: the question comes before the rename.
  if (deps.Repo != nullptr) {
    if (auto st = deps.CheckUnchanged(); !st) {
      deps.ShowError(st);
      return;
    }
  }
  env.MetaData.Name = *next;
  deps.ReportTitle(*next);
  if (deps.Repo == nullptr) return;
  if (auto st = deps.Repo->UpdateEnvironment(env); !st) {
    deps.ShowError(st);
    return;
  }
  // The catalog keeps its own record: later edits of the editor's copy must not reach it.
  if (deps.Catalog != nullptr) {
    // This runs after the write, so a failed write leaves the catalog with the old name, and
    // before Saved, so that callback finds the catalog already updated.
    if (auto copy = CopyEnv(&env)) deps.Catalog->ReplaceEnvironment(*copy);
  }
  if (deps.Report.Saved) deps.Report.Saved();
}

std::string ChordLabel(std::string_view chord) { return zui::MustParseChord(chord).Label(); }

zui::NodePtr MutedParagraph(std::string text) {
  auto p = zui::Paragraph(std::move(text));
  p->spec = zui::merge(p->spec, zui::Spec{}.TextColor(zui::TokenForegroundMuted));
  return p;
}

namespace {

// On each layout, copies the field's current placeholder into the text input kept under the same
// id. The copy comes before the field's own layout so that this frame already uses it; while no
// such input exists there is nothing to update and the field is simply laid out.
struct livePlaceholder : zui::View {
  explicit livePlaceholder(zui::NodePtr f) : field(std::move(f)) {}
  zui::NodePtr field;
  zelk::layout::ElementPtr Layout(zui::Ctx& ctx) override {
    if (auto in = ctx.peekWidget<zui::TextInput>(field->id))
      in->cfg.Placeholder = field->placeholder;
    return field->Layout(ctx);
  }
};

}  // namespace

zui::ViewPtr LivePlaceholder(zui::NodePtr field) {
  return std::make_shared<livePlaceholder>(std::move(field));
}

// The change handler keeps the req pointer, so the request must outlive the view. stored is read
// only during this call, as its name is copied into the handler.
zui::ViewPtr InfoPane(const zelk::theme::Theme& th, const std::string& id, domain::Request* req,
                      const zui::EditorPtr& description, std::function<void()> onChange,
                      const domain::Request* stored) {
  const std::string storedName = domain::RequestInfoNameValue(stored);
  auto name =
      zui::TextField("info-name-" + id, ShownName(domain::RequestInfoNameValue(req)))
          ->Placeholder(domain::RequestAutoName(req))
          ->OnChange([req, storedName, onChange = std::move(onChange)](const std::string& v) {
            // An escaped name typed back, or left as the field showed it, is that name;
            // stored as typed it would read as another.
            std::string typed = v;
            // The request's name is read when the edit arrives, not when the pane was built, since
            // earlier edits may have changed it.
            if (const std::string now = domain::RequestInfoNameValue(req); v == ShownName(now)) {
              typed = now;
            } else if (!storedName.empty() && v == ShownName(storedName)) {
              typed = storedName;
            }
            const std::string before = req->MetaData.Name;
            domain::SetRequestInfoName(req, typed);
            // An edit that ends in the same name stays silent, and onChange may be empty.
            if (req->MetaData.Name != before && onChange) onChange();
          });
  std::vector<zui::ViewPtr> kids{zui::Muted("Name"), LivePlaceholder(name),
                                 zui::Muted("Description")->MarginTop(th.Spacing.S)};
  if (description) kids.push_back(zui::ViewOf(description)->Grow(1));
  return zui::Column(std::move(kids))->Gap(th.Spacing.S)->Grow(1);
}

zui::EditorPtr NewDescriptionEditor(std::string_view text) {
  auto ed = zui::NewEditor(text, zelk::highlight::NewNoop());
  // A null editor is passed on to the caller as it is; InfoPane leaves the editor out when it gets
  // one.
  if (ed) ed->SetMinimap(false);
  return ed;
}

}  // namespace tavlen::ui::container
