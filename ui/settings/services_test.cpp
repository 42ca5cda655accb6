#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/file.hpp"
#include "base/format.hpp"
#include "base/process.hpp"
#include "tests/support/held_port.hpp"
#include "ui/langsrv/langsrv.hpp"
#include "ui/scriptsrv/service.hpp"
#include "ui/settings/panel.hpp"
#include "ui/settings/settings_testing.hpp"
#include "zelk/theme/theme.hpp"

namespace tavlen::settings {
namespace {

using namespace std::chrono_literals;
using testing::SettingsUI;

domain::GlobalConfig storedWith(const std::function<void(domain::GlobalConfigSpec&)>& f) {
  domain::GlobalConfig c = domain::NewDefaultGlobalConfig("/data");
  f(c.Spec);
  return c;
}

template <class F>
bool eventually(SettingsUI& ui, F f, std::chrono::milliseconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    ui.d.Repaint();
    if (f()) return true;
    std::this_thread::sleep_for(20ms);
  }
  ui.d.Repaint();
  return f();
}

TEST(SettingsScripting, StatusFollowsTheSavedGroup) {
  base::TempDir dir = std::move(*base::TempDir::Make("settings-exec"));
  auto service = scriptsrv::Service::NewForApp(dir.path() + "/executor");
  // Enabled only in the draft: the saved group says stopped, and Restart stays off.
  {
    SettingsUI ui({.scripts = service.get()});
    ui.show(catScripting);
    ui.toggle("enable");
    EXPECT_TRUE(ui.p->Draft().Spec.Scripting.Enabled);
    EXPECT_TRUE(ui.shows("Stopped · scripting is disabled"));
    EXPECT_TRUE(ui.d.State<zelk::ui::buttonState>("scripting-restart")->el);
    ui.clickButton("scripting-restart");
    EXPECT_EQ(service->State().first, scriptsrv::State::Stopped);
    // The switch swaps its rows in the next frame: the choice to run without a sandbox in
    // Docker mode, the token of a server started by hand otherwise. No container engine runs
    // here: the switch names the local sandbox, and no image is asked for.
    EXPECT_TRUE(ui.shows("Use the local sandbox"));
    EXPECT_FALSE(ui.shows("Docker")) << "a container engine is named where none runs";
    ui.toggle("allowUnsandboxed");
    EXPECT_TRUE(ui.p->Draft().Spec.Scripting.AllowUnsandboxed);
    ui.toggle("useDocker");
    ui.d.Frame();
    EXPECT_TRUE(ui.field("executablePath") && ui.field("executablePath")->host);
    ui.typeOver("token", "s3cret");
    ui.d.Key(zelk::input::Key::Enter);
    EXPECT_EQ(ui.p->Draft().Spec.Scripting.Token, "s3cret");
    EXPECT_FALSE(ui.d.State<zelk::ui::TextInput>("dockerImage") &&
                 ui.d.State<zelk::ui::TextInput>("dockerImage")->host && ui.shows("Docker image"));
  }
  // Saved on with an unknown language: the failure in the Error colour.
  {
    SettingsUI ui({.stored = storedWith([](auto& s) {
                     s.Scripting.Enabled = true;
                     s.Scripting.Language = "ruby";
                     s.Scripting.UseDocker = false;
                   }),
                   .scripts = service.get()});
    ui.show(catScripting);
    ui.clickButton("scripting-restart");
    ASSERT_TRUE(eventually(ui, [&] { return service->State().first == scriptsrv::State::Failed; }));
    ui.d.Repaint();  // the state may have changed after the last frame
    const auto* line = ui.firstLine("Failed · ");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(ui.shows("Failed · unknown scripting executor: ruby"));
    EXPECT_EQ(line->colour, zelk::theme::Current()->Error);
  }
  // Saved on with Python: Restart starts on the saved port, not the draft's.
  {
    const testsupport::HeldPort held;
    const int port = held.Number();
    SettingsUI ui({.stored = storedWith([port](auto& s) {
                     s.Scripting.Enabled = true;
                     s.Scripting.Language = "python";
                     // Docker mode: the local engine starts the server itself.
                     s.Scripting.UseDocker = true;
                     s.Scripting.Port = port;
                   }),
                   .scripts = service.get()});
    ui.show(catScripting);
    ui.typeOver("port", "1234");
    ui.d.Key(zelk::input::Key::Enter);
    EXPECT_EQ(ui.p->Draft().Spec.Scripting.Port, 1234);
    ui.clickButton("scripting-restart");
    // The restart first stops the running server: the status follows on a later frame, and a fast
    // machine may pass Starting between two frames.
    ASSERT_TRUE(eventually(ui, [&] {
      return ui.shows("Starting…") || service->State().first == scriptsrv::State::Running;
    }));
    if (ui.shows("Starting…")) {
      EXPECT_TRUE(ui.d.State<zelk::ui::buttonState>("scripting-restart"));
    }
    ASSERT_TRUE(eventually(ui, [&] { return service->State().first == scriptsrv::State::Running; }))
        << service->Status();
    ui.d.Repaint();
    EXPECT_TRUE(ui.shows(base::Sprintf("Running in the local sandbox · server on port %d", port)))
        << service->Status();
    service->Shutdown();
  }
}

// The switch and the rows under it name what Docker mode runs here: a container where an engine
// runs them, the local sandbox where none does; the stored key is the same either way.
TEST(SettingsScripting, TheSwitchNamesWhatRunsHere) {
  struct Case {
    bool containers;
    const char* label;
    bool image;
  };
  for (const Case& c :
       {Case{true, "Use Docker", true}, Case{false, "Use the local sandbox", false}}) {
    SCOPED_TRACE(c.label);
    auto service = scriptsrv::Service::New(
        [](const domain::ScriptingConfig&) -> base::Result<std::shared_ptr<scripting::Executor>> {
          return base::Fail("no executor in this test");
        },
        nullptr, [&c] { return c.containers; });
    SettingsUI ui({.scripts = service.get()});
    ui.show(catScripting);
    EXPECT_TRUE(ui.shows(c.label));
    EXPECT_EQ(ui.shows("Run the scripting engine in Docker"), c.containers);
    EXPECT_EQ(ui.shows("Docker image"), c.image);
    EXPECT_TRUE(ui.shows("Allow unsandboxed scripts"));
    ui.toggle("useDocker");
    ui.d.Frame();
    EXPECT_FALSE(ui.p->Draft().Spec.Scripting.UseDocker);
    EXPECT_TRUE(ui.shows("Executable path"));
    EXPECT_FALSE(ui.shows("Docker image"));
  }
}

struct LangRig {
  base::TempDir dir = base::TempDir::Make("settings-lsp").value();
  std::string oldPath = base::GetPath();
  std::shared_ptr<testing::RecordingServers> servers =
      std::make_shared<testing::RecordingServers>();
  std::shared_ptr<langsrv::Service> svc;
  LangRig() {
    std::filesystem::create_directories(dir.path() + "/bin");
    base::SetPath(dir.path() + "/bin:/usr/bin:/bin");
    svc = langsrv::Service::New(servers, dir.path() + "/docs", nullptr);
    svc->PathReady();
  }
  ~LangRig() { base::SetPath(oldPath); }
  // An npm that "installs" by writing an executable pyright-langserver into the PATH folder.
  void fakeNpm() {
    const std::string p = dir.path() + "/bin/npm";
    EXPECT_TRUE(
        base::WriteFileAtomic(p, "#!/bin/sh\nsleep 0.3\nprintf '#!/bin/sh\\nexit 0\\n' > '" +
                                     dir.path() + "/bin/pyright-langserver'\nchmod 755 '" +
                                     dir.path() + "/bin/pyright-langserver'\n"));
    ::chmod(p.c_str(), 0755);
  }
};

TEST(SettingsLanguageServers, InstallRunsAndTheStatusFollows) {
  LangRig rig;
  rig.fakeNpm();
  SettingsUI ui({.lang = rig.svc});
  ui.show(catLanguageServers);
  ASSERT_TRUE(ui.d.State<zelk::ui::buttonState>("lsp-install-python"));
  ui.clickButton("lsp-install-python");
  ASSERT_EQ(ui.installs, std::vector<std::string>{"python"});
  // The shell's callback starts the run; here the test does.
  const auto row = *langsrv::ByID("python");
  const auto inst = row.Installer();
  ASSERT_TRUE(inst);
  ASSERT_TRUE(rig.svc->Install(inst->Tool, inst->Args, row));
  ui.d.Repaint();
  EXPECT_TRUE(ui.shows("Installing…"));
  ASSERT_TRUE(eventually(ui, [&] { return !rig.svc->Installing("python"); }));
  std::this_thread::sleep_for(2100ms);  // the status's command look-up is cached for 2 seconds
  ASSERT_TRUE(eventually(ui, [&] { return ui.shows("Ready · "); }));
  EXPECT_TRUE(ui.shows("Ready · " + rig.dir.path() +
                       "/bin/pyright-langserver (starts when an "
                       "editor needs it)"));
  EXPECT_FALSE(ui.d.State<zelk::ui::buttonState>("lsp-install-python"));
}

TEST(SettingsLanguageServers, RowsStoreTrimmedAndSplitAndRestart) {
  LangRig rig;
  rig.fakeNpm();
  // Tall enough that every section is in view.
  SettingsUI ui({.lang = rig.svc, .height = 4000});
  ui.show(catLanguageServers);
  auto python = [&] { return *ui.p->Draft().Spec.LanguageServers.Server("python"); };
  // A changed command never offers Install, even when missing.
  ui.typeOver("lsp-command-python", "  my-pyright  ");
  EXPECT_EQ(python().Command, "my-pyright");
  EXPECT_EQ(ui.field("lsp-command-python")->value(), "  my-pyright  ");
  ui.d.Repaint();
  EXPECT_FALSE(ui.d.State<zelk::ui::buttonState>("lsp-install-python"));
  ui.typeOver("lsp-args-python", "--stdio --x");
  EXPECT_EQ(python().Args, (std::vector<std::string>{"--stdio", "--x"}));
  EXPECT_EQ(ui.field("lsp-args-python")->value(), "--stdio --x");
  ui.clickButton("lsp-restart-bash");
  EXPECT_EQ(rig.servers->restarts, std::vector<std::string>{"shellscript"});
}

}  // namespace
}  // namespace tavlen::settings
