/*
 * Builds and runs the editor for one test case, holding the same content in two forms: step models
 * plus a variables table, and YAML text. `load` spreads a case into the models and table, and
 * `dump` gathers them back into a case for checking, saving and the YAML tab. The YAML text
 * becomes part of the form only through `applyYAML`, so saving and leaving that tab both go
 * through it first. Edits set `dirty` and clear `checked`; the next `Layout` then validates once,
 * after draining the run events.
 */
#include "ui/container/testcase/editor.hpp"

#include <chrono>

#include "base/encoding.hpp"
#include "base/format.hpp"
#include "base/printable.hpp"
#include "base/strings.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/repository/repository.hpp"
#include "ui/container/title_row.hpp"
#include "zelk/highlight/highlighter.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/chord.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/panes/splitter.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/editable_label.hpp"
#include "zelk/ui/widgets/text.hpp"

namespace tavlen::testcase {

namespace zui = zelk::ui;

// The variables table has to exist before `load`, which writes its rows into it. The id is set
// explicitly because `dump` copies it into each case that `Save` hands to the repository.
std::unique_ptr<Container> Open(const domain::TestCase& stored, ui::container::Deps deps) {
  std::unique_ptr<Container> c(new Container());
  c->tc = stored.Clone();
  c->tc.MetaData.ID = stored.MetaData.ID;
  c->deps = std::move(deps);
  c->queue = std::make_shared<runQueue>();
  // Read from `c->deps`, as the parameter was moved from two lines earlier.
  c->queue->wake = c->deps.Wake;
  // The order must match `kTabSteps` to `kTabYAML`, since `tab` is an index: "YAML" is the fourth
  // title, index 3.
  for (const char* title : {"Steps", "Variables", "Settings", "YAML"}) {
    c->editTabs.push_back(zui::TabModel{.Title = title});
  }
  for (const char* title : {"Checks", "Body", "Headers"}) {
    c->detailTabs.push_back(zui::TabModel{.Title = title});
  }
  c->vars = c->newVarsTable();
  c->load(c->tc);
  return c;
}

// Close may have run already; the sections are then empty and the editor pointers null, so those
// steps do nothing the second time.
Container::~Container() { Close(); }

zui::TablePtr Container::newVarsTable() {
  auto column = [](std::string id, std::string label, zui::TableColumnKind kind, float width) {
    zui::TableColumn c;
    c.ID = std::move(id);
    c.Label = std::move(label);
    c.Kind = kind;
    c.Width = width;
    c.Locked = kind == zui::ColumnActions;
    return c;
  };
  zui::TableAction del;
  del.Icon = zelk::icons::Trash2;
  del.Tooltip = "Delete";
  // The delete action is stored in the table it acts on. A shared pointer captured there would
  // make the table own itself and never be freed.
  std::weak_ptr<zui::Table> tableRef;
  auto t = zui::NewTable({column("key", "Name", zui::ColumnEditable, 0),
                          column("value", "Value", zui::ColumnEditable, 0),
                          column("osenv", "Or from OS variable", zui::ColumnEditable, 200),
                          column("act", "", zui::ColumnActions, 40)},
                         {});
  // Must come before the lambda below, which captures `tableRef` by value; assigned later, its
  // copy would stay empty and no row would be removed.
  tableRef = t;
  del.OnClick = [this, tableRef](const std::string& row) {
    if (auto t = tableRef.lock()) t->RemoveRow(row);
    markDirty();
  };
  t->Actions = {del};
  t->OnCellChange = [this](const std::string&, const std::string&, const std::string&) {
    markDirty();
  };
  t->HighlightSelected = false;
  t->CollapseEmpty = true;
  return t;
}

void Container::closeSteps() {
  for (auto& [name, list] : sections) {
    for (auto& m : list) m->close();
  }
  sections.clear();
}

// Replaces all step models and rows, so references to earlier ones end here. `dirty` is left
// alone: opening a case keeps it false, while `applyYAML` sets it itself.
void Container::load(const domain::TestCase& c) {
  closeSteps();
  auto onChange = [this] {
    markDirty();
  };
  auto fill = [&](const std::string& name, const std::vector<domain::TestStep>& list) {
    // A section gets a map entry only when it has a step, so readers must cope with a missing
    // name.
    for (const auto& s : list) sections[name].push_back(loadStep(onChange, s));
  };
  fill("setup", c.Spec.Setup);
  fill("steps", c.Spec.Steps);
  fill("teardown", c.Spec.Teardown);
  std::vector<zui::TableRow> rows;
  for (const auto& v : c.Spec.Variables) {
    auto cells = std::make_shared<zui::TableCells>();
    (*cells)["key"] = v.Key;
    (*cells)["value"] = v.Value;
    (*cells)["osenv"] = v.From ? v.From->OsEnv : "";
    // The row id is fresh and unrelated to the variable's name, so rows with equal or empty names
    // stay distinct when one is deleted.
    rows.push_back(zui::TableRow{.ID = base::NewUUID(), .Cells = cells});
  }
  vars->SetRows(std::move(rows));
  checked = false;
}

std::vector<stepPtr>& Container::steps(const std::string& name) { return sections[name]; }

// Description, options and tags come from `tc`, whereas variables and steps come from the table
// and models. The second result holds what the step models themselves report while being turned
// into steps.
std::pair<domain::TestCase, std::vector<testrun::Problem>> Container::dump() const {
  domain::TestCase out;
  out.ApiVersion = "v1";
  out.Kind = "TestCase";
  out.MetaData.ID = tc.MetaData.ID;
  out.MetaData.Name = tc.MetaData.Name;
  out.Spec.Description = tc.Spec.Description;
  out.Spec.Options = tc.Spec.Options;
  out.Spec.Tags = tc.Spec.Tags;
  for (const auto& row : vars->Rows) {
    std::string key(base::TrimSpace(row.cell("key")));
    std::string os(base::TrimSpace(row.cell("osenv")));
    const std::string& value = row.cell("value");
    // Name and OS variable are trimmed but the value is not: " id " becomes "id", while a value of
    // one blank stays and keeps its row. Only a row with all three empty is dropped.
    if (key.empty() && value.empty() && os.empty()) continue;
    domain::TestVariable v{.Key = key, .Value = value};
    if (!os.empty()) v.From = domain::TestVariableSource{os};
    out.Spec.Variables.push_back(std::move(v));
  }
  std::vector<testrun::Problem> found;
  auto build = [&](const std::string& name, std::vector<domain::TestStep>& into) {
    // `find` rather than `[]`, which would insert a section and cannot be used in a const method.
    auto it = sections.find(name);
    if (it == sections.end()) return;
    for (size_t i = 0; i < it->second.size(); ++i) {
      // Places count from zero, so the second main step is reported under "steps[1]".
      into.push_back(it->second[i]->dump(base::Sprintf("%s[%d]", name, i), found));
    }
  };
  build("setup", out.Spec.Setup);
  build("steps", out.Spec.Steps);
  build("teardown", out.Spec.Teardown);
  return {std::move(out), std::move(found)};
}

// On the YAML tab the text must reach the models before `dump` reads them. Form problems are
// discarded here, so they do not block a save.
base::Result<domain::TestCase> Container::current() {
  if (tab == kTabYAML && !applyYAML()) return base::Fail(yamlErr);
  return dump().first;
}

std::vector<testrun::Problem> Container::validate(const domain::TestCase& c) {
  if (deps.Catalog == nullptr) return testrun::Validate(c);
  // One index of the catalog per check: looking each step up through copies of every request
  // cost steps × requests copies.
  testrun::RequestIndex index;
  for (const auto& r : deps.Catalog->AllRequests()) index.Add(r->ID(), testrun::RefOf(*r));
  return testrun::Validate(
      c, [&index](std::string_view id, std::string_view ref) { return index.Check(id, ref); });
}

void Container::check() {
  // A reload of the catalog can add or remove the requests the steps name: check again then.
  std::optional<uint64_t> generation =
      deps.Catalog == nullptr ? std::nullopt : deps.Catalog->Generation();
  // With a generation of 8 against a remembered 7, the case is checked again even though nothing
  // was edited. Without a generation, only `checked` decides.
  if (generation && generation != checkedGeneration) checked = false;
  if (checked) return;
  checked = true;
  checkedGeneration = generation;
  // The form may lag behind the text being typed, so the earlier problems stay. `setTab` clears
  // `checked`, which brings the check back on leaving.
  if (tab == kTabYAML) return;
  auto [c, found] = dump();
  auto more = validate(c);
  found.insert(found.end(), more.begin(), more.end());
  problems = std::move(found);
}

bool Container::yamlModified() const {
  return yamlEd != nullptr && yamlEd->Bytes() != yamlBase;
}

// The flag alone is not enough: typed YAML sets it only once applied, and the body editors are
// asked for their own modified state.
bool Container::Dirty() {
  if (dirty) return true;
  if (tab == kTabYAML && yamlModified()) return true;
  for (const auto& [name, list] : sections) {
    for (const auto& m : list) {
      if (m->body && m->body->Modified()) return true;
    }
  }
  return false;
}

void Container::markDirty() {
  dirty = true;
  checked = false;
  deps.ReportDirty(true);
}

// `dirty`, `tc` and the body editors' saved marks change only after the repository accepts the
// case, so a failed update leaves the edits marked as unsaved.
base::Status Container::Save() {
  auto c = current();
  if (!c) return base::Fail(base::Sprintf("the YAML has an error: %s", yamlErr));
  if (deps.Repo == nullptr) return base::Fail("no workspace to save to");
  TAVLEN_TRY(deps.CheckUnchanged());
  domain::TestCase saved = std::move(*c);
  if (auto st = deps.Repo->UpdateTestCase(saved); !st) return st;
  tc = std::move(saved);
  dirty = false;
  for (auto& [name, list] : sections) {
    for (auto& m : list) {
      if (m->body) m->body->MarkSaved();
    }
  }
  if (tab == kTabYAML && yamlEd) yamlBase = std::string(yamlEd->Bytes());
  deps.ReportDirty(false);
  deps.ReportTitle(tc.MetaData.Name);
  if (deps.Report.Saved) deps.Report.Saved();
  deps.Toast("Test case saved");
  return base::Ok();
}

// Leaving the YAML tab needs text that applies; otherwise the tab stays and `yamlErr` tells why.
// Entering it writes the text afresh from the form, and a marshalling error leaves the current tab
// in place.
void Container::setTab(int index) {
  if (index == tab) return;
  if (tab == kTabYAML && !applyYAML()) return;
  if (index == kTabYAML) {
    auto text = dump().first.MarshalYaml();
    if (!text) {
      deps.ShowError(text.error());
      return;
    }
    yamlBase = *text;
    yamlErr.clear();
    if (yamlEd) yamlEd->Close();
    yamlEd = zui::NewEditor(yamlBase, zelk::highlight::NewNoop());
  }
  tab = index;
  checked = false;
}

// True means the form matches the text, including when there was nothing to apply. Comparison is
// by bytes, so a change in spacing alone reloads the models and marks the case dirty.
bool Container::applyYAML() {
  if (!yamlEd) return true;
  std::string text(yamlEd->Bytes());
  if (text == yamlBase) return true;
  auto read = domain::TestCase::UnmarshalYamlStrict(text);
  if (!read) {
    yamlErr = read.error().Message();
    return false;
  }
  if (read->Kind != "TestCase") {
    yamlErr = base::Sprintf("kind must be %s", "TestCase");
    return false;
  }
  // Id and name always come from the editor, so changing either in the YAML has no effect; the
  // name changes through `rename`.
  read->MetaData.ID = tc.MetaData.ID;
  read->MetaData.Name = tc.MetaData.Name;
  tc = std::move(*read);
  load(tc);
  // The applied text becomes the new base, so a second call returns early instead of rebuilding
  // the models.
  yamlBase = std::move(text);
  yamlErr.clear();
  dirty = true;
  checked = false;
  deps.ReportDirty(true);
  return true;
}

void Container::rename(const std::string& text) {
  std::optional<std::string> typed = ui::container::TypedName(tc.MetaData.Name, text);
  // No value means there is no new name to take, and the case stays as it was. A new name reaches
  // the repository only with the next `Save`.
  if (!typed) return;
  const std::string name = std::move(*typed);
  tc.MetaData.Name = name;
  dirty = true;
  checked = false;
  deps.ReportDirty(true);
  deps.ReportTitle(name);
}

std::pair<zelk::icons::Icon, zelk::render::Color> Container::TabIcon(
    const zelk::theme::Theme& theme) {
  return {zelk::icons::FlaskConical, theme.Accent};
}

zui::ViewPtr Container::titleRow(const zelk::theme::Theme& theme) {
  const auto& sp = theme.Spacing;
  auto label = zui::EditableLabel("tc-title-" + ID(), ui::container::ShownName(tc.MetaData.Name))
                   ->Placeholder("Name")
                   ->OnSave([this](const std::string& text) { rename(text); })
                   ->Grow(1);
  ui::container::EnvironmentPtr env = deps.ActiveEnv ? deps.ActiveEnv() : nullptr;
  auto caption = zui::Caption(
      "Env: " + (env ? base::Printable(env->MetaData.Name) : std::string("No environment")));
  auto exportButton = zui::IconButton("tc-export-" + ID(), zelk::icons::FileDown)
                          ->Tooltip("Export as a test bundle")
                          ->OnClick([this] { Export(); });
  auto save = zui::Button("tc-save-" + ID(), "Save")
                  ->IconStart(zelk::icons::Save)
                  ->Hint(zui::MustParseChord("Mod+S").Label())
                  ->Disabled(!Dirty())
                  ->OnClick([this] {
                    deps.ShowError(Save());
                  });
  zui::NodePtr action;
  if (running) {
    action = zui::Button("tc-stop-" + ID(), "Stop")
                 ->IconStart(zelk::icons::CircleStop)
                 ->OnClick([this] {
                   stop();
                 });
  } else {
    action = zui::Button("tc-run-" + ID(), "Run")
                 ->Primary()
                 ->IconStart(zelk::icons::Play)
                 ->Hint(zui::MustParseChord("Mod+Enter").Label())
                 ->Disabled(deps.Tests == nullptr)
                 ->OnClick([this] {
                   Send();
                 });
  }
  auto actions = zui::Row(caption, exportButton, save, action)
                     ->Gap(sp.S)
                     ->Align(zelk::layout::Align::Center);
  return zui::Row(label, actions)
      ->Gap(sp.S)
      ->Justify(zelk::layout::Justify::SpaceBetween)
      ->Align(zelk::layout::Align::Center)
      ->PaddingTop(sp.XS)
      ->PaddingBottom(sp.S)
      ->PaddingLeft(sp.M)
      ->PaddingRight(sp.M);
}

zui::ViewPtr Container::Layout(zui::Ctx& ctx) {
  frameCtx = &ctx;
  // Comes before anything is built, so `running`, the results and the Run or Stop button reflect
  // the events queued so far.
  drain();
  if (running) {
    auto [wait, set] = ctx.AnimationWait();
    // Keeps frames coming during a run without delaying an earlier one: a pending wait of 200 ms
    // is cut to 50, one of 16 ms is kept.
    if (!set || wait > std::chrono::milliseconds(50)) ctx.Animate(std::chrono::milliseconds(50));
  }
  check();
  const zelk::theme::Theme* theme = ctx.Theme();
  if (theme == nullptr) theme = zelk::theme::Current();
  bool stacked = stackedSplit ? stackedSplit()
                              : prefs::GetGlobalConfig().Spec.General.UseHorizontalSplit;
  auto editor = editorPane(ctx, *theme);
  auto results = resultsPane(ctx, *theme);
  auto split = zui::Splitter("tc-split-" + ID(), stacked ? zui::AxisVertical : zui::AxisHorizontal,
                             editor, results)
                   ->Percents(55, 45)
                   ->HandleOnHover()
                   ->Grow(1);
  return zui::Column(titleRow(*theme), zui::HLine(theme->Stroke.Thin, theme->Border), split)
      ->Grow(1);
}

// Cancels the run first, then drops the token so that late dialog callbacks do nothing, and only
// then closes the models and editors.
void Container::Close() {
  if (cancel) cancel();
  life_.reset();
  closeSteps();
  if (yamlEd) {
    yamlEd->Close();
    yamlEd.reset();
  }
  if (respEd) {
    respEd->Close();
    respEd.reset();
  }
}

}  // namespace tavlen::testcase
