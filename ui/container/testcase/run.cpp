#include "base/background.hpp"
#include "base/format.hpp"
#include "base/thread.hpp"
#include "base/time.hpp"
#include "internal/sender/service.hpp"
#include "ui/container/testcase/editor.hpp"

namespace tavlen::testcase {

void Container::start(std::optional<std::vector<std::string>> only) {
  if (running || deps.Tests == nullptr) return;
  auto c = current();
  if (!c) {
    deps.ShowError(base::Error(base::Sprintf("fix the YAML before running: %s", yamlErr)));
    return;
  }
  // One list decides and counts. On the YAML tab the last check saw another tab's state, so the
  // applied text is checked here afresh.
  std::vector<testrun::Problem> found;
  if (tab == kTabYAML) {
    found = dump().second;
    auto more = validate(*c);
    found.insert(found.end(), more.begin(), more.end());
  } else {
    checked = false;
    check();
    found = problems;
  }
  if (!found.empty()) {
    deps.ShowError(base::Error(
        base::Sprintf("the test case has %d problem(s); fix them before running", found.size())));
    return;
  }
  std::optional<domain::Environment> env = ui::container::ActiveEnvCopy(deps);
  // The run belongs to the workspace open now. Leaving it, or quit (which also joins the run
  // before the runner goes), ends the run and its teardown; a stop ends the steps only.
  sender::Owner owner = deps.Sender != nullptr ? deps.Sender->CurrentOwner() : sender::Owner{};
  const base::Context quit = owner.Context;
  base::Context ctx = quit.WithCancel();
  running = true;
  cancel = [ctx] { ctx.Cancel(); };
  ++runSeq;
  run = testrun::Run{};
  run->CaseName = c->MetaData.Name;
  run->Status = std::string(testrun::kRunning);
  run->Started = base::Now();
  if (env) run->EnvName = env->MetaData.Name;
  if (!only) results.clear();
  selected = -1;

  // The thread owns its case, environment and the queue; it never reaches the editor.
  testrun::Options opts;
  opts.Env = std::move(env);
  opts.Teardown = quit;
  opts.Owner = std::move(owner);
  if (only) opts.Only = *only;
  std::shared_ptr<runQueue> q = queue;
  q->finished = false;
  opts.OnEvent = [q](const testrun::Event& e) {
    runEvent ev{.kind = e.Kind, .step = e.Step};
    if (e.Run != nullptr) ev.run = *e.Run;
    {
      std::lock_guard lock(q->mu);
      q->events.push_back(std::move(ev));
    }
    if (q->wake) q->wake();
  };
  testrun::Runner* runner = deps.Tests;
  base::StartBackground("testcase-run",
                        [runner, ctx, tc = std::move(*c), opts = std::move(opts), q]() mutable {
                          runner->Run(ctx, tc, opts);
                          q->finished = true;
                        });
}

void Container::drain() {
  std::vector<runEvent> events;
  {
    std::lock_guard lock(queue->mu);
    events.swap(queue->events);
  }
  for (auto& ev : events) {
    switch (ev.kind) {
      case testrun::EventKind::StepStarted:
      case testrun::EventKind::StepFinished: {
        if (!ev.step || !run) break;
        const testrun::StepResult& step = *ev.step;
        results[step.Section + "/" + step.StepID] = std::make_shared<testrun::StepResult>(step);
        int64_t first = -1;
        for (size_t i = 0; i < run->Steps.size(); ++i) {
          auto& entry = run->Steps[i];
          if (entry.Section == step.Section && entry.StepID == step.StepID) {
            entry = step;
            if (first < 0) first = static_cast<int64_t>(i);
          }
        }
        if (first < 0) {
          run->Steps.push_back(step);
          first = static_cast<int64_t>(run->Steps.size()) - 1;
        }
        if (ev.kind == testrun::EventKind::StepFinished && step.Status != testrun::kPassed &&
            step.Status != testrun::kSkipped && selected < 0) {
          selected = first;
        }
        break;
      }
      case testrun::EventKind::RunFinished:
        if (ev.run) run = std::move(ev.run);
        running = false;
        cancel = nullptr;
        if (run && !run->Message.empty()) deps.ShowError(base::Error(run->Message));
        break;
    }
  }
}

void Container::stop() {
  if (cancel) cancel();
}

}  // namespace tavlen::testcase
