/*
 * Surrounds one document editor with recorders and a paintable frame, so that a test drives it
 * over an application that is already built. Deps routes the editor's reports and wakes back into
 * the kit, Host makes the editor the root of a frame, and FramesUntil paints until a condition
 * holds. Most callbacks point at the kit itself, so it must stay alive while the editor can still
 * call them.
 */
#include "ui/testkit/editor_kit.hpp"

#include <fstream>
#include <thread>

#include "base/thread.hpp"
#include "internal/scripting/executor.hpp"
#include "tests/support/test_servers.hpp"
#include "zelk/ui/core/ctx.hpp"

namespace tavlen::ui::testkit {

container::Reporter RecordingReporter::Reporter() {
  container::Reporter r;
  r.Dirty = [this](bool d) { dirty.push_back(d); };
  r.Title = [this](const std::string& t) { titles.push_back(t); };
  r.Saved = [this] { ++saved; };
  r.Error = [this](const base::Error& e) { errors.push_back(e.Message()); };
  r.Toast = [this](const std::string& t) { toasts.push_back(t); };
  return r;
}

namespace {

// The script server of the executor_server fixture behind the send service's interface.
class fixtureScripts final : public sender::Scripts {
 public:
  explicit fixtureScripts(std::unique_ptr<scripting::PythonExecutor> exec)
      : exec_(std::move(exec)) {}
  base::Result<scripting::ExecResult> Execute(const base::Context& ctx, std::string_view script,
                                              const scripting::ExecParams& params) override {
    return exec_->Execute(ctx, script, params);
  }

 private:
  std::unique_ptr<scripting::PythonExecutor> exec_;
};

}  // namespace

EditorKit::EditorKit(TestApp& a) : app(a) {
  // The app's start-up jobs (the workspace read) end first: what a test joins later is its own.
  base::JoinBackground();
}

EditorKit::~EditorKit() {
  // No send outlives the services it uses.
  base::JoinBackground();
  driver_.reset();
}

container::Deps EditorKit::Deps() {
  container::Deps d = app.app().deps();
  d.Report = report.Reporter();
  // Captured as a shared pointer rather than through the kit, so a wake that arrives after the kit
  // has gone still finds a counter to raise.
  auto counter = wakes;
  d.Wake = [counter] { ++*counter; };
  d.Files = [this]() -> zelk::ui::FileDialog* { return &files; };
  // Looked up at each call because the bundle is usually taken before Host makes the driver; until
  // then the answer is null, and text sent to the clipboard below is dropped.
  d.Dialogs = [this]() -> zelk::ui::DialogHost* {
    return driver_ ? driver_->Ctx().Dialogs() : nullptr;
  };
  d.Clipboard = [this](const std::string& text) {
    if (driver_ && driver_->Ctx().Clipboard() != nullptr) driver_->Ctx().Clipboard()->Set(text);
  };
  return d;
}

// Settings are stored first, then the executor is initialised, and only after that does the send
// service get it: a failed Init returns with the service's executor unchanged but scripting
// already enabled in the settings.
base::Status EditorKit::EnableScripts() {
  auto port = testsupport::ServerPort("executor_server", "exec");
  if (!port) return base::Fail(base::Error("the executor_server fixture is not running"));
  std::ifstream in(testsupport::ServersDir() + "/executor_server.token");
  std::string token;
  std::getline(in, token);
  domain::GlobalConfig c = app.prefs().GetGlobalConfig();
  c.Spec.Scripting.Enabled = true;
  c.Spec.Scripting.UseDocker = false;
  c.Spec.Scripting.Port = *port;
  c.Spec.Scripting.Token = token;
  if (auto st = app.prefs().UpdateGlobalConfig(c); !st) return st;
  auto exec = std::make_unique<scripting::PythonExecutor>(c.Spec.Scripting);
  if (auto st = exec->Init(c.Spec.Scripting); !st) return st;
  scripts_ = std::make_unique<fixtureScripts>(std::move(exec));
  // The service gets a bare pointer while scripts_ keeps ownership.
  Sender().SetExecutor(scripts_.get());
  return base::Ok();
}

zelk::uitest::Driver& EditorKit::Host(container::Container& editor, float width, float height,
                                      zelk::shape::TextEngine* text) {
  // The frame keeps the editor's address, so it must not be painted once the editor is destroyed.
  // Calling Host again replaces the driver and invalidates earlier references to it.
  container::Container* ed = &editor;
  driver_ = std::make_unique<zelk::uitest::Driver>(
      [ed](zelk::ui::Ctx& ctx) { return ed->Layout(ctx); }, width, height, text);
  return *driver_;
}

// The condition is tested before the deadline, so one that already holds succeeds without a frame,
// even with a zero limit. Two clocks run: each pass moves the harness by 30 ms but sleeps 5 ms of
// real time, which lets background work proceed. The default 20 s therefore allows at most 4000
// passes, or 120 s of harness time.
bool EditorKit::FramesUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    if (driver_) {
      driver_->Advance(std::chrono::milliseconds(30));
      driver_->Repaint();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tavlen::ui::testkit
