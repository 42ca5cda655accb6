#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"
#include "internal/domain/test_case.hpp"
#include "internal/testrun/overrides.hpp"
#include "internal/testrun/runner.hpp"
#include "internal/testrun/validate.hpp"
#include "ui/container/container.hpp"
#include "ui/container/testcase/step_model.hpp"
#include "ui/vars/vars.hpp"
#include "zelk/highlight/highlighter.hpp"
#include "zelk/layout/element.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/table/table.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/ui/widgets/tabs.hpp"

namespace zelk::theme {
struct Theme;
}

namespace tavlen::testcase {

// The catalog as the test runner's request source: copies of its records, taken under its lock.
class catalogSource : public testrun::RequestSource {
 public:
  explicit catalogSource(ui::container::Catalog* catalog) : catalog_(catalog) {}
  std::vector<domain::Request> AllRequests() override;
  std::optional<domain::Request> RequestByID(std::string_view id) override;

 private:
  ui::container::Catalog* catalog_;
};

// The name a bundle is written under: ".yaml" added unless the name ends in ".yaml" or ".yml"
// (case as typed).
std::string bundlePath(const std::string& chosen);

// The choices of a step's request select, built once per layout and shared by every card: the
// options, and each request's id with the request and its collection's name.
struct requestChoices {
  struct entry {
    const domain::Request* req = nullptr;
    std::string collection;
    // The first option with this id.
    size_t index = 0;
  };
  // One list shared by every card's select.
  zelk::ui::SelectOptions options;
  std::unordered_map<std::string, entry> lookup;
  // Request ids by reference ("Coll/Name" or "Name"), to resolve a step as the runner would.
  std::unordered_map<std::string, std::vector<std::string>> byRef;
  bool catalog = false;
  // The records the pointers point into.
  std::vector<ui::container::CollectionPtr> keepCollections;
  std::vector<ui::container::RequestPtr> keepRequests;
};

// The choices of the assertion and capture rows, in the order shown.
const std::vector<zelk::ui::SelectOption>& assertTargets();
const std::vector<zelk::ui::SelectOption>& assertOperators();
const std::vector<zelk::ui::SelectOption>& valueTypes();
const std::vector<zelk::ui::SelectOption>& captureSources();
// The operator's label ("≥" for gte); an unknown operator as it is.
std::string operatorLabel(std::string_view op);

// The results pane's pieces.
// "<1ms", whole milliseconds below a second, else rounded to 10 ms in the duration text.
std::string formatDuration(base::Duration d);
// JSON indented by two blanks with every number, member and character as received; other bytes
// unchanged.
std::string prettyBody(std::string_view body);
// JSON colours for a valid JSON body as received, none otherwise.
std::unique_ptr<zelk::highlight::Highlighter> bodyHighlighter(std::string_view body);
// "header Content-Type contains json", "script: <name>".
std::string describe(const testrun::AssertionResult& a);
// An expected value of a result as the editor's typed value.
Value jsonValue(const nlohmann::json& v);
zelk::ui::ViewPtr headerLines(const zelk::theme::Theme& theme,
                              const std::map<std::string, std::string>& headers);
zelk::ui::ViewPtr assertionLine(const zelk::theme::Theme& theme,
                                const testrun::AssertionResult& a);
zelk::ui::ViewPtr resultsFrame(const zelk::theme::Theme& theme, zelk::ui::ViewPtr view);

// Shared by the cards of a frame and by the pick callbacks, which run after the frame.
using choicesPtr = std::shared_ptr<const requestChoices>;

// The icon and theme colour of a step status; no status reads as not run.
std::pair<zelk::icons::Icon, zelk::render::Color> statusLook(const zelk::theme::Theme& theme,
                                                             std::string_view status);
// The centred title and detail of an empty list.
zelk::ui::ViewPtr emptyView(const zelk::theme::Theme& theme, const std::string& title,
                            const std::string& detail);
// Card body pieces: a section header with its Add button, an empty list, a two-line compact row,
// and the header of a fold.
zelk::ui::ViewPtr section(const zelk::theme::Theme& theme, const std::string& addID,
                          const std::string& title, size_t count, const std::string& hint,
                          std::function<void()> onAdd, const std::string& hintCode);
zelk::ui::ViewPtr emptyRows(const zelk::theme::Theme& theme, const std::string& text);
zelk::ui::ViewPtr stacked(const zelk::theme::Theme& theme, std::vector<zelk::ui::ViewPtr> views);
zelk::ui::ViewPtr fold(const zelk::theme::Theme& theme, const std::string& id,
                       const std::string& title, const std::string& badge, bool open,
                       std::function<void()> onClick);

inline constexpr int kTabSteps = 0;
inline constexpr int kTabVariables = 1;
inline constexpr int kTabSettings = 2;
inline constexpr int kTabYAML = 3;

// A run event as the UI thread applies it: the records are the editor's own copies.
struct runEvent {
  testrun::EventKind kind = testrun::EventKind::StepStarted;
  std::optional<testrun::StepResult> step;
  std::optional<testrun::Run> run;
};

// What a run's thread shares with the editor: the queue and the wake-up. The thread holds it by
// reference count, never the editor, so a run that ends after Close touches nothing freed.
struct runQueue {
  std::mutex mu;
  std::vector<runEvent> events;
  std::function<void()> wake;
  // Set once the thread's Run has returned.
  std::atomic<bool> finished{false};
};

// The test case editor: edits a copy of a stored test case, checks it once per change, saves it,
// runs it on a thread of its own and shows the results. UI thread only.
class Container : public ui::container::Container,
                  public ui::container::TabIconer,
                  public ui::container::Exporter {
 public:
  // --- The editor contract.
  void Close() override;
  bool Dirty() override;
  std::string ID() override { return tc.MetaData.ID; }
  ui::container::Kind Kind() override { return std::string(ui::container::kKindTestCase); }
  zelk::ui::ViewPtr Layout(zelk::ui::Ctx& ctx) override;
  base::Status Save() override;
  void Send() override { start(std::nullopt); }
  std::string Title() override { return tc.MetaData.Name; }
  std::pair<zelk::icons::Icon, zelk::render::Color> TabIcon(
      const zelk::theme::Theme& theme) override;
  void Export() override;

  ~Container() override;

  // --- State, in the order the other views read it.
  domain::TestCase tc;
  ui::container::Deps deps;
  std::map<std::string, std::vector<stepPtr>> sections;
  std::string section = "steps";
  zelk::ui::TablePtr vars;
  int tab = kTabSteps;
  std::vector<zelk::ui::TabModel> editTabs;
  float cardW = 0;
  zelk::ui::EditorPtr yamlEd;
  std::string yamlBase;
  std::string yamlErr;
  bool dirty = false;
  std::vector<testrun::Problem> problems;
  bool checked = false;
  // The catalog's generation the last check saw.
  std::optional<uint64_t> checkedGeneration;
  std::shared_ptr<runQueue> queue;
  bool running = false;
  std::function<void()> cancel;
  std::optional<testrun::Run> run;
  std::map<std::string, std::shared_ptr<testrun::StepResult>> results;
  int64_t selected = -1;
  zelk::ui::EditorPtr respEd;
  std::string respFor;
  int64_t runSeq = 0;
  int detailTab = 0;
  std::vector<zelk::ui::TabModel> detailTabs;

  // Whether the panes stand stacked; the global setting unless a test sets it.
  std::function<bool()> stackedSplit;

  // --- Operations of the editor's views.
  void load(const domain::TestCase& c);
  std::pair<domain::TestCase, std::vector<testrun::Problem>> dump() const;
  base::Result<domain::TestCase> current();
  void check();
  bool yamlModified() const;
  void setTab(int index);
  bool applyYAML();
  void rename(const std::string& text);
  void markDirty();
  // Setup, steps, teardown, as they stand (missing sections are empty).
  std::vector<stepPtr>& steps(const std::string& name);
  // The problems Validate finds in a case, with the catalog as finder when there is one.
  std::vector<testrun::Problem> validate(const domain::TestCase& c);

  // --- The Steps tab and its cards.
  zelk::ui::ViewPtr editorPane(zelk::ui::Ctx& ctx, const zelk::theme::Theme& theme);
  zelk::ui::ViewPtr problemsView(const zelk::theme::Theme& theme);
  std::string describeProblem(const std::string& where, const std::string& message) const;
  // A problem's place in the words of the form: "Step 'Get user', assertion 1".
  std::string describePlace(const std::string& where) const;
  zelk::ui::ViewPtr variablesTab(const zelk::theme::Theme& theme);
  zelk::ui::ViewPtr settingsTab(const zelk::theme::Theme& theme);
  zelk::ui::ViewPtr yamlTab(const zelk::theme::Theme& theme);
  zelk::ui::ViewPtr stepsTab(zelk::ui::Ctx& ctx, const zelk::theme::Theme& theme);
  void addStep();
  void moveStep(size_t index, int delta);
  void removeStep(size_t index);
  void duplicateStep(size_t index);
  requestChoices requestOptions() const;
  // The choices every card of a frame shares, built again only when the catalog changes (or
  // gives no change signal).
  choicesPtr frameChoices();
  std::pair<zelk::ui::SelectOptions, int64_t> selectedRequest(
      const stepModel& step, const requestChoices& choices) const;
  // Picks the option's request for the step; unknown values change nothing.
  void chooseRequest(stepModel& step, const requestChoices& choices, const std::string& value);
  zelk::ui::ViewPtr stepCard(zelk::ui::Ctx& ctx, const zelk::theme::Theme& theme, size_t index,
                             const stepPtr& step, const choicesPtr& choices);
  zelk::layout::AfterLayoutFunc measure(zelk::ui::Ctx& ctx, zelk::layout::AfterLayoutFunc previous);
  zelk::ui::ViewPtr cardHeader(const zelk::theme::Theme& theme, size_t index, const stepPtr& step,
                               const choicesPtr& choices);
  zelk::ui::ViewPtr stepMenu(size_t index, size_t count, const stepPtr& step);
  zelk::ui::ViewPtr statusIcon(const zelk::theme::Theme& theme, const stepModel& step);
  zelk::ui::ViewPtr cardBody(zelk::ui::Ctx& ctx, const zelk::theme::Theme& theme,
                             const stepPtr& step);
  bool compact() const { return cardW > 0 && cardW < 620; }
  zelk::ui::ViewPtr assertions(const zelk::theme::Theme& theme, const stepPtr& step);
  zelk::ui::ViewPtr assertRow(const zelk::theme::Theme& theme, const stepPtr& step, size_t index,
                              const std::shared_ptr<assertModel>& a);
  zelk::ui::ViewPtr captures(const zelk::theme::Theme& theme, const stepPtr& step);
  // The environment, then the case's variables, then every step's captured names.
  ::tavlen::ui::vars::Source varSource();
  zelk::ui::ViewPtr execution(const zelk::theme::Theme& theme, const stepPtr& step);
  std::string execSummary(const stepModel& m) const;
  zelk::ui::ViewPtr overrides(zelk::ui::Ctx& ctx, const zelk::theme::Theme& theme,
                              const stepPtr& step);
  std::set<std::string> stepIDs() const;
  // The Settings tab's step timeout as typed, applied at the next build.
  std::optional<std::string> timeoutTyped;
  // The context of the frame being built; rows whose field hints change reach their inputs.
  zelk::ui::Ctx* frameCtx = nullptr;
  // Number of times the request choices were built; the benchmark and tests read it.
  int64_t choicesBuilt = 0;
  // What frameChoices keeps, and the catalog and generation it was built from.
  choicesPtr keptChoices;
  ui::container::Catalog* keptFrom = nullptr;
  std::optional<uint64_t> keptGeneration;

  // --- Results.
  zelk::ui::ViewPtr resultsPane(zelk::ui::Ctx& ctx, const zelk::theme::Theme& theme);
  zelk::ui::ViewPtr summary(const zelk::theme::Theme& theme);
  // The rows near the list's view, the first, the last and the focused one's; spacers for
  // the rest, so a long run builds a screenful a frame.
  std::vector<zelk::ui::ViewPtr> resultRows(zelk::ui::Ctx& ctx, const zelk::theme::Theme& theme,
                                            const std::string& listID);
  zelk::ui::ViewPtr resultRow(const zelk::theme::Theme& theme, size_t index,
                              const testrun::StepResult& r);
  std::string resultRowID(size_t index);
  zelk::ui::ViewPtr detail(zelk::ui::Ctx& ctx, const zelk::theme::Theme& theme);
  zelk::ui::ViewPtr checks(const zelk::theme::Theme& theme, const testrun::StepResult& r);
  // Steps of the "steps" section that failed or erred, in run order.
  std::vector<std::string> failedStepIDs() const;
  // Times the body viewer was rebuilt.
  int64_t bodyBuilds = 0;
  // The result rows the last frame built, in order.
  std::vector<size_t> resultsBuilt;

  // --- Export.
  void saveBundle(const domain::TestCase& c, const std::string& envID, bool includeSecrets);

  // --- Runs.
  void start(std::optional<std::vector<std::string>> only);
  void drain();
  void stop();

 private:
  friend std::unique_ptr<Container> Open(const domain::TestCase& stored,
                                         ui::container::Deps deps);
  Container() = default;
  zelk::ui::TablePtr newVarsTable();
  // Dialog callbacks may outlive the editor: they hold this token and do nothing once it is gone.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  zelk::ui::ViewPtr titleRow(const zelk::theme::Theme& theme);
  void closeSteps();

};

// The editor for a stored test case, which is never changed; the copy keeps its id.
// Callbacks of its tables, models and widgets hold the editor's address: they live no longer
// than the editor or the frame that built them.
std::unique_ptr<Container> Open(const domain::TestCase& stored, ui::container::Deps deps);

// The section names in run order.
inline const std::vector<std::string>& sectionNames() {
  static const std::vector<std::string> names{"setup", "steps", "teardown"};
  return names;
}

}  // namespace tavlen::testcase
