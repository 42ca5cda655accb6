/*
 * Exports the open test case, with the requests it sends, as one YAML bundle. `Export` takes a
 * snapshot of the case and shows a dialog for the environment and the secrets switch; its confirm
 * button passes both to `saveBundle`, which builds the bundle and asks for a path before writing.
 * The dialogs outlive the functions that open them, so their callbacks own their data through
 * shared or moved captures and test a weak copy of `life_` before they touch the container.
 * Failures go to `ShowError`, while a missing catalog or dialog host ends the export silently.
 */
#include "base/file.hpp"
#include "base/format.hpp"
#include "base/printable.hpp"
#include "internal/testrun/bundle.hpp"
#include "ui/container/testcase/editor.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/widgets/alert_card.hpp"
#include "zelk/ui/widgets/form.hpp"
#include "zelk/ui/widgets/paragraph.hpp"

namespace tavlen::testcase {

namespace zui = zelk::ui;

// Returns copies, so the bundler works on values of its own and not on the catalog's shared
// objects.
std::vector<domain::Request> catalogSource::AllRequests() {
  std::vector<domain::Request> out;
  for (const auto& r : catalog_->AllRequests()) out.push_back(*r);
  return out;
}

std::optional<domain::Request> catalogSource::RequestByID(std::string_view id) {
  auto r = catalog_->RequestByID(id);
  // An unknown ID becomes an empty optional, which leaves it to the bundler to deal with the
  // missing request.
  if (!r) return std::nullopt;
  return *r;
}

// Makes sure the name ends in a YAML extension, adding one and never replacing what is there:
// "flow.yml" stays, "flow" becomes "flow.yaml" and "v1.2" becomes "v1.2.yaml". Only the last path
// part is looked at, so a dot in a folder name does not count.
std::string bundlePath(const std::string& chosen) {
  std::string base = base::BaseName(chosen);
  auto dot = base.rfind('.');
  std::string ext = dot == std::string::npos ? "" : base.substr(dot);
  if (ext == ".yaml" || ext == ".yml") return chosen;
  return chosen + ".yaml";
}

namespace {

// State shared by the dialog's body, its field callbacks and its confirm button. An empty `envID`
// stands for no environment.
struct exportChoice {
  std::string envID;
  bool secrets = false;
};

}  // namespace

void Container::Export() {
  if (deps.Catalog == nullptr || !deps.Dialogs) return;
  // Yields nothing when the text on the YAML tab cannot be applied; `yamlErr` then holds the
  // reason shown to the user.
  auto c = current();
  if (!c) {
    deps.ShowError(base::Error(base::Sprintf("fix the YAML before exporting: %s", yamlErr)));
    return;
  }
  zui::DialogHost* host = deps.Dialogs();
  if (host == nullptr) return;
  // The first option has an empty value, so it matches the initial `envID` and is preselected when
  // no environment is active.
  std::vector<zui::SelectOption> envs{{"No environment", ""}};
  for (const auto& e : deps.Catalog->AllEnvironments())
    envs.push_back({base::Printable(e->MetaData.Name), e->MetaData.ID});
  auto choice = std::make_shared<exportChoice>();
  if (deps.ActiveEnv) {
    if (auto active = deps.ActiveEnv()) choice->envID = active->MetaData.ID;
  }
  std::weak_ptr<int> alive = life_;
  // A snapshot taken when the dialog opens: edits made to the case after that do not reach the
  // exported file.
  auto exported = std::make_shared<domain::TestCase>(std::move(*c));
  zui::DialogOpts opts;
  opts.Title = "Export test case";
  opts.Width = 560;
  opts.Height = 340;
  // The body reads `choice` anew whenever it is built, so the selection and the warning below
  // follow what the user has just changed.
  opts.Body = [choice, envs](zui::Ctx& ctx) -> zui::ViewPtr {
    const zelk::theme::Theme* th = ctx.Theme() ? ctx.Theme() : zelk::theme::Current();
    const auto& sp = th->Spacing;
    int64_t selected = 0;
    // Turns the chosen ID into the index the select field needs. With options none, dev and prod,
    // the ID of prod gives 2; with no match it stays 0.
    for (size_t i = 0; i < envs.size(); ++i) {
      if (envs[i].Value == choice->envID) selected = static_cast<int64_t>(i);
    }
    std::vector<zui::FormItem> rows;
    rows.push_back(zui::FormSelect("tc-export-env", "Environment",
                                   "The environment whose values the file carries.", envs, selected,
                                   [choice](const std::string& v) { choice->envID = v; }));
    rows.push_back(zui::FormSwitch("tc-export-secrets", "Include secret values",
                                   "Off: secret values are left out of the file.", choice->secrets,
                                   [choice](bool on) { choice->secrets = on; }));
    std::vector<zui::ViewPtr> parts{
        zui::Paragraph("One file with the test case and the requests it sends, for a "
                       "command-line runner. This build has no runner: run the test case from "
                       "its editor."),
        zui::Form("tc-export-form", std::move(rows))};
    // The warning needs an environment too, since without one there are no environment secrets to
    // write.
    if (choice->secrets && !choice->envID.empty()) {
      parts.push_back(
          zui::Alert("Secret values will be written to the file in plain text.", zui::AlertWarning));
    }
    return zui::Column(std::move(parts))
        ->Gap(sp.M)
        ->PaddingLeft(sp.M)
        ->PaddingRight(sp.M)
        ->PaddingTop(sp.S)
        ->PaddingBottom(sp.S);
  };
  opts.Actions = {zui::DialogAction{.Label = "Cancel"},
                  zui::DialogAction{.Label = "Export", .Primary = true, .OnClick = [this, alive,
                                                                                     choice,
                                                                                     exported] {
                                      // Has to come first: once the token is gone, `this` may no
                                      // longer be used.
                                      if (alive.expired()) return;
                                      saveBundle(*exported, choice->envID, choice->secrets);
                                    }}};
  host->Show(std::move(opts));
}

// Builds the bundle before asking for a path, so a case that cannot be bundled reports its error
// without a file dialog. Nothing is written until the user confirms.
void Container::saveBundle(const domain::TestCase& c, const std::string& envID,
                           bool includeSecrets) {
  if (deps.Catalog == nullptr) return;
  testrun::BundleOptions opts;
  opts.IncludeSecrets = includeSecrets;
  if (!envID.empty()) {
    if (auto env = deps.Catalog->EnvironmentByID(envID)) {
      // The bundle options get their own copy of the environment. With an empty or unknown ID,
      // `opts.Env` stays unset.
      opts.Env = ui::container::CopyEnv(env.get());
    }
  }
  // True only if secrets were asked for and an environment was found; it decides whether the file
  // is readable by its owner alone.
  bool secretMode = includeSecrets && opts.Env.has_value();
  catalogSource source(deps.Catalog);
  ui::container::Catalog* catalog = deps.Catalog;
  auto bundle = testrun::Bundle(
      c.MetaData.Name, {c}, source,
      [catalog](std::string_view id) -> std::optional<domain::Collection> {
        auto col = catalog->CollectionByID(id);
        if (!col) return std::nullopt;
        return *col;
      },
      opts);
  if (!bundle) {
    deps.ShowError(bundle.error());
    return;
  }
  // Text and count are taken now and handed to the callback by value, because `bundle` is gone by
  // the time the user picks a path.
  std::string text = bundle->Marshal();
  size_t leftOut = bundle->SecretsLeftOut.size();
  zui::FileDialog* files = deps.Files ? deps.Files() : nullptr;
  if (files == nullptr) return;
  std::weak_ptr<int> alive = life_;
  zui::FileDialogOpts f;
  f.Title = "Export test case";
  f.Mode = zui::FileDialogSave;
  f.Filters = {{"YAML files", {".yaml", ".yml"}}};
  f.ShowSaveFilter = true;
  f.AllowCreateFolder = true;
  f.OnConfirm = [this, alive, text = std::move(text), secretMode,
                 leftOut](const std::vector<std::string>& paths) {
    // An empty list of paths means there is nothing to write to.
    if (alive.expired() || paths.empty()) return;
    std::string path = bundlePath(paths.front());
    // Through a temporary file in the same folder: a failed write keeps the old file, and a
    // bundle with secrets is never readable by others, not even for a moment.
    auto st = base::WriteFileAtomic(path, text, secretMode ? 0600 : 0644);
    // On failure the user sees the error and no success message.
    if (!st) {
      deps.ShowError(st.error());
      return;
    }
    std::string msg = "Exported " + base::BaseName(path);
    // The count appears only if something was left out, as in "Exported flow.yaml (2 secret
    // value(s) left out)", so the user knows the file is incomplete.
    if (leftOut > 0) msg += base::Sprintf(" (%d secret value(s) left out)", leftOut);
    deps.Toast(msg);
  };
  files->Show(std::move(f));
}

}  // namespace tavlen::testcase
