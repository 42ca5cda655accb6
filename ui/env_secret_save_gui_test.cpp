// The first save of an environment holding a secret before any key is set up, in the real
// window's frame through the real text engine and renderer under Xvfb: Ctrl+S opens the key
// dialogs, and the save runs once the key is set, however the dialog that shows the new key is
// closed, and a Ctrl+S pressed while the set-up the row's lock opened shows is that save;
// cancelling writes nothing. Screenshots: screenshots/env-secret-save-*.png.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "base/thread.hpp"
#include "internal/secret/manager.hpp"
#include "ui/app.hpp"
#include "ui/catalog.hpp"
#include "ui/container/env/editor.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/doc_tabs.hpp"
#include "ui/testkit/testkit.hpp"
#include "ui/testkit/window_gui.hpp"
#include "zelk/ui/file_dialog/file_dialog.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/uitest/dialogs.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"
#include "zelk/uitest/recording_text.hpp"

namespace tavlen::ui {
namespace {

using namespace std::chrono_literals;
namespace zui = zelk::ui;

// W x H points drawn at Scale pixels a point.
template <int W, int H, int Scale = 1>
class EnvSecretSaveGui : public testkit::WindowGui {
 public:
  EnvSecretSaveGui() : WindowGui(W, H, Scale) {}
  void SetUp() override {
    WindowGui::SetUp();
    if (HasFatalFailure()) return;  // no display: nothing to draw with
  }
  void TearDown() override {
    closeApp();
    WindowGui::TearDown();
  }

  void openApp() {
    closeApp();
    t = std::make_unique<testkit::TestApp>();
    t->programEditors = true;
    ASSERT_FALSE(t->Build().initErr);
    drive(t->app());
    settle();
  }
  void closeApp() {
    stop();
    t.reset();
  }
  App& app() { return t->app(); }
  void clickAt(const zelk::render::Rect& r) {
    d->Click(r.X + r.W / 2, r.Y + r.H / 2);
    settle();
  }
  void clickButton(const std::string& id) {
    auto st = d->State<zui::buttonState>(id);
    ASSERT_TRUE(st && st->el) << id;
    clickAt(st->el->Frame);
  }
  void clickText(const std::string& s) {
    text->drawn.clear();
    d->Repaint();
    for (const auto& t : text->drawn) {
      if (t.text != s) continue;
      d->Click(t.x + 4, t.top + 4);
      settle();
      return;
    }
    FAIL() << "no text " << s;
  }
  void typeInCell(zui::Table& tb, const std::string& rowID, const std::string& col,
                  const std::string& typed) {
    const zelk::render::Rect r = tb.cellRect(tb.currentColumns(), tb.visiblePos(rowID),
                                             static_cast<size_t>(tb.columnIndex(col)));
    d->Click(r.X + 5, r.Y + r.H / 2);
    ASSERT_EQ(tb.editingColID, col);
    d->Type(typed);
    d->Key(zelk::input::Key::Enter);
    settle();
  }
  std::string title() { return zelk::uitest::DialogTitle(*d); }
  bool clickAction(const std::string& label) {
    const bool clicked = zelk::uitest::ClickDialogAction(*d, label);
    settle();
    return clicked;
  }
  std::string shotName(const std::string& what) const {
    const std::string name = "env-secret-save-" + what + "-" + shotSize();
    return name;
  }
  int savedToasts() {
    int n = 0;
    for (const auto& item : app().notifs.items) n += item.text == "Environment saved" ? 1 : 0;
    return n;
  }

  // A new environment from the Environments page with a row typed into it; null when the editor
  // or its row is missing.
  env::Container* newEnvWithRow() {
    clickText("Envs");
    clickButton("env-new");
    auto* ed = dynamic_cast<env::Container*>(app().ws->Active());
    if (ed == nullptr) {
      ADD_FAILURE() << "New opens the environment in its editor";
      return nullptr;
    }
    zui::Table& tb = *ed->table;
    clickButton("env-add-" + ed->ID());
    EXPECT_EQ(tb.Rows.size(), 1u);
    if (tb.Rows.empty()) return nullptr;
    const std::string row = tb.Rows[0].ID;
    typeInCell(tb, row, "key", "token");
    typeInCell(tb, row, "value", "s3cret");
    return ed;
  }
  void ctrlS() {
    d->Key(zelk::input::Key::S, zelk::input::kModCtrl);
    settle();
  }
  // The save ran once: the row is stored sealed and the tab is clean.
  void savedOnce(env::Container* ed) {
    EXPECT_FALSE(ed->Dirty()) << "the save did not run";
    EXPECT_EQ(savedToasts(), 1);
    auto env = stored(ed->ID());
    ASSERT_TRUE(env);
    ASSERT_EQ(env->Spec.Values.size(), 1u);
    EXPECT_EQ(env->Spec.Values[0].Key, "token");
    EXPECT_TRUE(env->Spec.Values[0].Secret);
    EXPECT_EQ(env->Spec.Values[0].Value, "s3cret");
  }

  // A new environment from the Environments page, a row typed into it and marked secret while
  // no key is set up (as an environment brought in with secret rows has them), then Ctrl+S.
  // Returns the editor with the set-up dialog open.
  env::Container* newSecretThenCtrlS() {
    env::Container* ed = newEnvWithRow();
    if (ed == nullptr) return nullptr;
    zui::Table& tb = *ed->table;
    tb.Rows[0].cells()["sec"] = "1";
    EXPECT_FALSE(app().secrets->Configured());
    d->Key(zelk::input::Key::S, zelk::input::kModCtrl);
    settle();
    EXPECT_EQ(title(), "Set up a secret key");
    return ed;
  }
  // The environment as stored now, or nothing.
  std::optional<domain::Environment> stored(const std::string& id) {
    EXPECT_TRUE(app().catalog->Load());
    auto e = app().catalog->EnvironmentByID(id);
    if (!e) return std::nullopt;
    return *e;
  }

  // Each way of closing the new key's dialog lets the save that asked for the key run, once.
  void SavesOnceTheKeyIsSet() {
    struct Close {
      const char* name;
      bool escape;  // else the action's label
      const char* label;
    };
    const Close closes[] = {{"done", false, "Done"}, {"copy", false, "Copy"}, {"escape", true, ""}};
    bool shot = false;
    for (const Close& c : closes) {
      SCOPED_TRACE(c.name);
      openApp();
      env::Container* ed = newSecretThenCtrlS();
      ASSERT_NE(ed, nullptr);
      const std::string id = ed->ID();
      if (!shot) Shoot(*d, shotName("setup"));
      ASSERT_TRUE(clickAction("Generate key"));
      ASSERT_EQ(title(), "Your secret key");
      if (!shot) Shoot(*d, shotName("key"));
      shot = true;
      EXPECT_EQ(savedToasts(), 0) << "nothing is written while the key is shown";
      if (c.escape) {
        d->Key(zelk::input::Key::Escape);
        settle();
      } else {
        ASSERT_TRUE(clickAction(c.label));
      }
      EXPECT_EQ(title(), "");
      EXPECT_TRUE(app().secrets->Unlocked());
      EXPECT_FALSE(ed->Dirty()) << "the save ran without a second Ctrl+S";
      EXPECT_EQ(savedToasts(), 1);
      auto env = stored(id);
      ASSERT_TRUE(env);
      ASSERT_EQ(env->Spec.Values.size(), 1u);
      EXPECT_EQ(env->Spec.Values[0].Key, "token");
      EXPECT_TRUE(env->Spec.Values[0].Secret);
      EXPECT_EQ(env->Spec.Values[0].Value, "s3cret");
      d->Repaint();
      Shoot(*d, shotName(std::string("saved-") + c.name));
    }
  }

  // The row's lock clicked while no key is set up opens the set-up; one Ctrl+S pressed while a
  // key dialog shows is the save: it runs once the key is set, sealing the value.
  void LockThenOneCtrlSSaves() {
    for (const char* during : {"Set up a secret key", "Your secret key"}) {
      SCOPED_TRACE(during);
      openApp();
      env::Container* ed = newEnvWithRow();
      ASSERT_NE(ed, nullptr);
      zui::Table& tb = *ed->table;
      const std::string row = tb.Rows[0].ID;
      EXPECT_FALSE(app().secrets->Configured());
      const zelk::render::Rect lock = tb.cellRect(tb.currentColumns(), tb.visiblePos(row),
                                                  static_cast<size_t>(tb.columnIndex("sec")));
      clickAt(lock);
      ASSERT_EQ(title(), "Set up a secret key");
      const bool first = std::string(during) == "Set up a secret key";
      if (first) {
        ctrlS();
        // The question stays; the save waits for its answer.
        ASSERT_EQ(title(), "Set up a secret key");
        Shoot(*d, shotName("lock-setup"));
      }
      ASSERT_TRUE(clickAction("Generate key"));
      ASSERT_EQ(title(), "Your secret key");
      if (!first) {
        ctrlS();
        EXPECT_EQ(title(), "Your secret key");
      }
      ASSERT_TRUE(clickAction("Done"));
      EXPECT_EQ(title(), "");
      EXPECT_TRUE(app().secrets->Unlocked());
      savedOnce(ed);
      d->Repaint();
      if (first) Shoot(*d, shotName("lock-saved"));
    }
  }

  // Ctrl+S under the set-up the lock opened, then Cancel: both the lock and the save hear it; the
  // row's mark goes again and nothing is written.
  void LockThenCtrlSThenCancel() {
    openApp();
    env::Container* ed = newEnvWithRow();
    ASSERT_NE(ed, nullptr);
    zui::Table& tb = *ed->table;
    const std::string row = tb.Rows[0].ID;
    clickAt(tb.cellRect(tb.currentColumns(), tb.visiblePos(row),
                        static_cast<size_t>(tb.columnIndex("sec"))));
    ASSERT_EQ(title(), "Set up a secret key");
    EXPECT_EQ(tb.Rows[0].cells()["sec"], "1");
    ctrlS();
    ASSERT_TRUE(clickAction("Cancel"));
    EXPECT_EQ(title(), "");
    EXPECT_EQ(tb.Rows[0].cells()["sec"], "") << "the lock never heard the set-up was cancelled";
    EXPECT_FALSE(app().secrets->Configured());
    EXPECT_EQ(savedToasts(), 0);
    auto env = stored(ed->ID());
    ASSERT_TRUE(env);
    EXPECT_TRUE(env->Spec.Values.empty());
  }

  // Cancelling the set-up writes nothing and leaves the editor to be saved later.
  void CancelWritesNothing() {
    openApp();
    env::Container* ed = newSecretThenCtrlS();
    ASSERT_NE(ed, nullptr);
    ASSERT_TRUE(clickAction("Cancel"));
    EXPECT_EQ(title(), "");
    EXPECT_TRUE(ed->Dirty());
    EXPECT_EQ(savedToasts(), 0);
    auto env = stored(ed->ID());
    ASSERT_TRUE(env);
    EXPECT_TRUE(env->Spec.Values.empty());
  }

  // A Postman environment with a secret value imported from the Environments page while no key is
  // set up: the key is asked for first and the value is sealed; declined, nothing is written.
  // The file is chosen in the window's own file dialog.
  void ImportedSecretsAskForTheKey() {
    for (const bool accept : {true, false}) {
      SCOPED_TRACE(accept ? "key set up" : "cancelled");
      openApp();
      const std::string folder = t->root() + "/exports";
      ASSERT_TRUE(base::MkdirAll(folder, 0700));
      const std::string file = folder + "/staging.json";
      ASSERT_TRUE(base::WriteFileAtomic(
          file, R"({"name": "Staging", "values": [)"
                R"({"key": "base", "value": "https://staging", "enabled": true},)"
                R"({"key": "token", "value": "t0k-secret", "type": "secret", "enabled": true}]})"));
      clickText("Envs");
      clickButton("env-import");
      auto* fd = dynamic_cast<zui::fileDialog*>(d->Ctx().Files());
      ASSERT_NE(fd, nullptr);
      ASSERT_TRUE(fd->Open());
      fd->setDir(folder);
      fd->reload();
      settle();
      zui::Table& tb = *fd->table;
      ASSERT_GE(tb.visiblePos(file), 0) << "the file is not listed";
      clickAt(tb.cellRect(tb.currentColumns(), tb.visiblePos(file), 0));
      d->Key(zelk::input::Key::Enter);
      settle();
      EXPECT_FALSE(fd->Open());
      ASSERT_EQ(title(), "Set up a secret key");
      EXPECT_TRUE(app().catalog->AllEnvironments().empty()) << "written before the key was set";
      if (accept) Shoot(*d, shotName("import-setup"));
      if (!accept) {
        ASSERT_TRUE(clickAction("Cancel"));
        EXPECT_EQ(title(), "");
        ASSERT_TRUE(app().catalog->Load());
        EXPECT_TRUE(app().catalog->AllEnvironments().empty());
        continue;
      }
      ASSERT_TRUE(clickAction("Generate key"));
      ASSERT_EQ(title(), "Your secret key");
      ASSERT_TRUE(clickAction("Done"));
      EXPECT_EQ(title(), "");
      ASSERT_TRUE(app().catalog->Load());
      const auto envs = app().catalog->AllEnvironments();
      ASSERT_EQ(envs.size(), 1u);
      const domain::Environment& env = *envs[0];
      ASSERT_EQ(env.Spec.Values.size(), 2u);
      EXPECT_FALSE(env.Spec.Values[0].Secret);
      EXPECT_TRUE(env.Spec.Values[1].Secret);
      EXPECT_EQ(env.Spec.Values[1].Value, "t0k-secret");
      // Nowhere in the workspace in clear.
      for (const auto& e : std::filesystem::recursive_directory_iterator(t->root())) {
        if (!e.is_regular_file() || e.path() == file) continue;
        EXPECT_EQ(base::ReadFile(e.path().string()).value_or("").find("t0k-secret"),
                  std::string::npos)
            << e.path();
      }
      d->Repaint();
      Shoot(*d, shotName("imported"));
    }
  }

  std::unique_ptr<testkit::TestApp> t;
};

using EnvSecretSaveLargeGui = EnvSecretSaveGui<1200, 800>;
using EnvSecretSaveSmallGui = EnvSecretSaveGui<900, 600>;
// The window's minimum size.
using EnvSecretSaveMinimumGui = EnvSecretSaveGui<900, 560>;
// Desktop scale 2 (Xft.dpi 192) on a 1600x1000 pixel screen: 800x500 points.
using EnvSecretSaveScaledGui = EnvSecretSaveGui<800, 500, 2>;

TEST_F(EnvSecretSaveLargeGui, SavesOnceTheKeyIsSet) { SavesOnceTheKeyIsSet(); }
TEST_F(EnvSecretSaveLargeGui, CancelWritesNothing) { CancelWritesNothing(); }
TEST_F(EnvSecretSaveSmallGui, SavesOnceTheKeyIsSet) { SavesOnceTheKeyIsSet(); }
TEST_F(EnvSecretSaveMinimumGui, SavesOnceTheKeyIsSet) { SavesOnceTheKeyIsSet(); }
TEST_F(EnvSecretSaveScaledGui, SavesOnceTheKeyIsSet) { SavesOnceTheKeyIsSet(); }
TEST_F(EnvSecretSaveLargeGui, LockThenOneCtrlSSaves) { LockThenOneCtrlSSaves(); }
TEST_F(EnvSecretSaveLargeGui, LockThenCtrlSThenCancel) { LockThenCtrlSThenCancel(); }
TEST_F(EnvSecretSaveSmallGui, LockThenOneCtrlSSaves) { LockThenOneCtrlSSaves(); }
TEST_F(EnvSecretSaveMinimumGui, LockThenOneCtrlSSaves) { LockThenOneCtrlSSaves(); }
TEST_F(EnvSecretSaveScaledGui, LockThenOneCtrlSSaves) { LockThenOneCtrlSSaves(); }
TEST_F(EnvSecretSaveLargeGui, ImportedSecretsAskForTheKey) { ImportedSecretsAskForTheKey(); }
TEST_F(EnvSecretSaveSmallGui, ImportedSecretsAskForTheKey) { ImportedSecretsAskForTheKey(); }
TEST_F(EnvSecretSaveMinimumGui, ImportedSecretsAskForTheKey) { ImportedSecretsAskForTheKey(); }
TEST_F(EnvSecretSaveScaledGui, ImportedSecretsAskForTheKey) { ImportedSecretsAskForTheKey(); }

}  // namespace
}  // namespace tavlen::ui
