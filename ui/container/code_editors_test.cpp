/*
 * Checks the two editor factories from both sides: with no language service, and with a script
 * editor routed through a langsrv::Service to a Python server. depsWithEnv supplies the one
 * variable, apiToken, that both tests expect in completion. The first test polls the editor's
 * tokens through a driver to learn whether the text was highlighted; the second asks the server
 * for a hover, then types into a hosted editor.
 */
#include "ui/container/code_editors.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/context.hpp"
#include "base/file.hpp"
#include "tests/support/scoped_env.hpp"
#include "ui/langsrv/langsrv.hpp"
#include "zelk/highlight/highlighter.hpp"
#include "zelk/lsp/manager.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui::container {
namespace {

using namespace std::chrono_literals;

// The lambda holds the environment by shared_ptr, so it outlives this function. Every other field
// of Deps stays empty, Lang included, until a test sets it.
Deps depsWithEnv() {
  auto env = std::make_shared<domain::Environment>();
  domain::KeyValue kv;
  kv.ID = "1";
  kv.Key = "apiToken";
  kv.Value = "abc";
  kv.Enable = true;
  env->Spec.Values = {kv};
  Deps d;
  d.ActiveEnv = [env] { return env; };
  return d;
}

// Whether the editor's highlighter classified any of its text, given frames and time (the
// highlighter may work on a thread of its own).
bool highlighted(const zelk::ui::EditorPtr& ed) {
  zelk::uitest::Driver d([ed](zelk::ui::Ctx&) { return zelk::ui::Column(ed); }, 600, 300);
  const auto end = std::chrono::steady_clock::now() + 2s;
  // Returns at the first classified token, so a coloured case ends early. A case expected to stay
  // plain has to wait out the full two seconds.
  while (std::chrono::steady_clock::now() < end) {
    d.Ctx().Invalidate();
    d.Frame();
    for (const auto& t : ed->tokens) {
      if (t.Class != zelk::highlight::ClassNone) return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(CodeEditors, PlainEditorsHighlightByFormat) {
  zelk::ui::widgetStartup();
  const Deps deps = depsWithEnv();
  const std::string body = "{\"name\": \"{{apiToken}}\", \"n\": 1, \"ok\": true}";
  struct Case {
    std::string format;
    std::string content;
    bool coloured;
  };
  // The last case repeats the JSON body with an empty format, so a difference in colour can come
  // only from the format, not from the content.
  const std::vector<Case> cases = {
      {"json", body, true},
      {"xml", "<a x=\"1\"><b>text</b></a>", true},
      {"yaml", "name: {{apiToken}}\nn: 1", false},
      {"", body, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    zelk::ui::EditorPtr ed = NewBodyEditor("r1-body", c.format, c.content, deps);
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(std::string(ed->Bytes()), c.content);
    EXPECT_EQ(highlighted(ed), c.coloured);
    ASSERT_TRUE(ed->Suggest);
    // The cursor offset 5 is the end of the five bytes "{{api".
    EXPECT_EQ(std::get<0>(ed->Suggest("{{api", 5)).at(0).Label, "apiToken");
    // The XML case holds no variable, so its hover check is skipped. In the JSON body the name
    // starts at byte 12.
    const size_t at = c.content.find("apiToken");
    if (at != std::string::npos) {
      const auto card = ed->HoverInfo(c.content, static_cast<int64_t>(at));
      ASSERT_TRUE(card.has_value()) << "hover comes from the source";
      EXPECT_EQ(card->Title, "apiToken · env");
    }
  }
  zelk::ui::EditorPtr script = NewScriptEditor("pre", "r1-pre", "x = 1  # {{apiToken}}\n", deps);
  ASSERT_NE(script, nullptr);
  EXPECT_TRUE(highlighted(script)) << "Python is highlighted";
  // Byte 12 is the "p" of apiToken, whose name starts at 11, so the hover is asked from inside the
  // name.
  EXPECT_EQ(script->HoverInfo(std::string(script->Bytes()), 12)->Body, "abc");
}

// The script editor of the language-server service talks to a real Python server, and the
// variable completion still answers "{{".
TEST(CodeEditors, ScriptEditorThroughTheService) {
  zelk::ui::widgetStartup();
  auto tmp = base::TempDir::Make("codeeditors");
  ASSERT_TRUE(tmp);
  testsupport::ScopedEnv home("HOME", tmp->path());
  testsupport::ScopedEnv cfg("XDG_CONFIG_HOME", tmp->path() + "/config");
  auto svc = langsrv::Service::New(langsrv::ManagerServers(zelk::ui::DefaultLSP()),
                                   tmp->path() + "/ws", nullptr);
  domain::LanguageServerConfig py;
  py.Language = "python";
  py.Enabled = true;
  py.Command = "pylsp";
  svc->Apply({py});
  Deps deps = depsWithEnv();
  // Lang is a plain pointer. The editor is declared after svc and so is destroyed before it.
  deps.Lang = svc.get();
  zelk::ui::EditorPtr ed = NewScriptEditor("pre", "r9-pre", "import os\nos.\n", deps);
  ASSERT_NE(ed, nullptr);
  EXPECT_NE(ed->Path.find("pre"), std::string::npos) << ed->Path;
  ed->AttachLSP();
  ASSERT_TRUE(ed->lsp) << "the service gives a language-server document";
  auto ctx = base::Context::Background().WithTimeout(90s);
  auto hover = zelk::ui::DefaultLSP()->HoverText(ctx, ed->Path, {0, 8});
  ASSERT_TRUE(hover) << hover.error().Message();
  EXPECT_FALSE(hover->empty()) << "the server answered about the os module";

  zelk::uitest::Driver d([ed](zelk::ui::Ctx&) -> zelk::ui::ViewPtr { return ed; }, 600, 300);
  d.Frame();
  d.Focus().Focus(ed);
  // The script ends in a line break, so the caret lands on an empty third line and the typed text
  // does not join "os.".
  d.Key(zelk::input::Key::End, zelk::input::kModCtrl);
  for (char c : std::string("x = '{{")) d.Type(std::string(1, c));
  ASSERT_TRUE(ed->lspUI.compOpen) << ed->Bytes();
  ASSERT_FALSE(ed->lspUI.compItems.empty());
  EXPECT_EQ(ed->lspUI.compItems[0].Label, "apiToken");
  ed->Close();
  zelk::ui::DefaultLSP()->Restart("python");
}

}  // namespace
}  // namespace tavlen::ui::container
