#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
#include "zelk/ui/editor.hpp"
#include "zelk/ui/table.hpp"
#include "zelk/ui/tabs.hpp"

namespace zelk::theme {
struct Theme;
}

namespace tavlen::testcase {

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

  // --- Runs.
  void start(std::optional<std::vector<std::string>> only);
  void drain();
  void stop();

 private:
  friend std::unique_ptr<Container> Open(const domain::TestCase& stored,
                                         ui::container::Deps deps);
  Container() = default;
  zelk::ui::TablePtr newVarsTable();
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
