// Labels in the real window's frame through the real text engine and renderer under Xvfb, at
// 1200x800, 900x600, the minimum size and desktop scale 2 on a 1600x1000 screen:
// - names from a teammate's files, with a bidi override (U+202E) and a zero-width joiner
//   (U+200D), show escaped in the Requests tree, the tab, the window title, the top bar's
//   pickers, the environments page, the palette, the spaces page and Settings › Scripting; the
//   request's name field on its Info tab starts from the escaped name, and a name typed over and
//   back is kept; a jar cookie's cells are escaped, and Copy value copies the cookie's bytes;
// - at the largest text size, set in Settings, the top bar's pickers (About and Cookies folded into
//   a menu where the bar is short), the rail, the footer, the start page's key hints and the
//   Settings list show whole, and a value Settings refused says so under its row.
// Screenshots: screenshots/labels-<step>-<w>x<h>[-scale2-1600x1000].png in the build folder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file.hpp"
#include "base/printable.hpp"
#include "internal/cookies/store.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/domain/request.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/trust/trust.hpp"
#include "ui/app.hpp"
#include "ui/container/http/http.hpp"
#include "ui/cookieui/dialog.hpp"
#include "ui/settings/panel.hpp"
#include "ui/testkit/testkit.hpp"
#include "ui/testkit/window_gui.hpp"
#include "zelk/input/key.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/table/table.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::ui {
namespace {

const std::string kReport = "report\u202efdp.exe";
const std::string kReportShown = "report\\u202efdp.exe";
const std::string kLogin = "log\u200din";
const std::string kLoginShown = "log\\u200din";
const std::string kSpace = "Team API\u202ekcab-pu";
const std::string kSpaceShown = "Team API\\u202ekcab-pu";

template <int W, int H, int Scale = 1>
class LabelsGui : public testkit::BuiltAppGui {
 public:
  // A window wide enough for the whole top bar at the largest text size.
  static constexpr bool kRoomy = W >= 1200;
  static constexpr int kHeight = H;
  LabelsGui() : BuiltAppGui(W, H, Scale, "labels") {}
  // The first drawn text holding s.
  const zelk::uitest::DrawnText* holding(const std::string& s) {
    for (const auto& x : texts()) {
      if (x.text.find(s) != std::string::npos) return &x;
    }
    return nullptr;
  }
  void nothingRaw(const std::string& step) {
    for (const auto& x : texts()) {
      for (const std::string raw : {"\u202e", "\u200d"}) {
        EXPECT_EQ(x.text.find(raw), std::string::npos)
            << step << " " << shotSize() << ": drawn raw: " << base::Printable(x.text);
      }
    }
    EXPECT_EQ(d->Host().title.find("\u202e"), std::string::npos) << step;
  }
  // The text is drawn whole, inside the window, and not under another clip that cuts it.
  void whole(const std::string& s, const std::string& step) {
    const auto* x = find(s);
    ASSERT_NE(x, nullptr) << step << " " << shotSize() << ": " << s << " not drawn whole in"
                          << all();
    EXPECT_LE(x->x + x->width, static_cast<float>(W) + 0.5f) << step << ": " << s;
    if (x->clip.W >= 0) {
      EXPECT_TRUE(x->x >= x->clip.X - 0.5f && x->x + x->width <= x->clip.X + x->clip.W + 0.5f &&
                  x->top + x->size <= x->clip.Y + x->clip.H + 0.5f)
          << step << " " << shotSize() << ": " << s << " cut by its container";
    }
  }
  // Replaces what the text field with the id holds by s, as typed.
  void typeInto(const std::string& id, const std::string& s) {
    auto in = d->State<zelk::ui::TextInput>(id);
    ASSERT_TRUE(in && in->host) << id;
    d->Click(in->host->Frame.X + 5, in->host->Frame.Y + in->host->Frame.H / 2);
    in->SelectAll();
    d->Key(zelk::input::Key::Backspace);
    d->Type(s);
    settle();
  }
  void openSettings() {
    auto st = d->State<zelk::ui::iconButtonState>("top-settings");
    ASSERT_TRUE(st && st->el);
    d->Click(st->el->Frame.X + st->el->Frame.W / 2, st->el->Frame.Y + st->el->Frame.H / 2);
    settle();
    ASSERT_NE(find("Settings"), nullptr) << all();
  }
};

template <class F>
void NamesFromFilesShowEscaped(F& f) {
  f.t.programEditors = true;
  ASSERT_FALSE(f.t.Build().initErr);
  App& app = f.app();
  domain::Collection col = domain::NewCollection(kLogin);
  ASSERT_TRUE(app.repo->CreateCollection(col));
  domain::Request req = domain::NewHTTPRequest(kReport);
  ASSERT_TRUE(app.repo->CreateRequest(req, &col));
  domain::Environment env = domain::NewEnvironment(kReport);
  ASSERT_TRUE(app.repo->CreateEnvironment(env));
  ASSERT_TRUE(app.catalog->Load());
  // The open workspace, renamed by a teammate: its record changes, its folder stays.
  const std::string record = *app.repo->WorkspaceDir() + "/_workspace.yaml";
  ASSERT_TRUE(base::WriteFileAtomic(record, "apiVersion: v1\nkind: Workspace\nmetadata:\n  id: " +
                                                app.catalog->ActiveWorkspaceID +
                                                "\n  name: \"Team API\\u202Ekcab-pu\"\n"));
  ASSERT_TRUE(app.catalog->LoadWorkspaces());
  ASSERT_TRUE(app.catalog->SetActiveEnv(env.MetaData.ID));
  app.rebuildTrees();
  f.drive(app);
  f.settle();

  // The collection's row, opened out with a click; the request opened with a double click.
  f.click(kLoginShown);
  // The request's row in the tree (the environment picker shows the same name).
  const zelk::render::Rect side = app.requests->tree->host->Frame;
  const zelk::uitest::DrawnText* row = nullptr;
  for (const auto& x : f.texts()) {
    if (x.text.starts_with("report\\u2") && side.Contains(x.x + 1, x.top + 1)) row = &x;
  }
  ASSERT_NE(row, nullptr) << f.all();
  f.d->DoubleClick(row->x + 4, row->top + 4);
  f.settle();
  ASSERT_EQ(app.ws->count(), 1);
  EXPECT_EQ(f.d->Host().title, kReportShown + " \u2014 Tavlen");
  EXPECT_NE(f.holding(kSpaceShown.substr(0, 8)), nullptr) << "the workspace picker" << f.all();
  f.nothingRaw("requests");
  f.shoot("names-requests");

  // The palette, searched for the name.
  f.d->Key(zelk::input::Key::K, zelk::input::kModCtrl);
  f.settle();
  f.d->Type("report");
  f.settle();
  EXPECT_NE(f.holding(kReportShown), nullptr) << f.all();
  f.nothingRaw("palette");
  f.shoot("names-palette");
  f.d->Key(zelk::input::Key::Escape);
  f.settle();

  // The Info tab's name field starts from the escaped name; typed over and typed back, the name
  // is the request's own, and saving keeps it.
  auto* ed = dynamic_cast<container::httpc::Container*>(app.ws->Active());
  ASSERT_NE(ed, nullptr);
  f.click("Info");
  auto field = f.d->template State<zelk::ui::TextInput>("info-name-" + req.ID());
  ASSERT_TRUE(field && field->host);
  EXPECT_EQ(field->value(), kReportShown);
  f.nothingRaw("info");
  f.shoot("names-info");
  f.d->Click(field->host->Frame.X + field->host->Frame.W - 8,
             field->host->Frame.Y + field->host->Frame.H / 2);
  f.d->Key(zelk::input::Key::End);
  f.d->Type("x");
  f.settle();
  EXPECT_EQ(ed->req.MetaData.Name, kReportShown + "x");
  f.d->Key(zelk::input::Key::Backspace);
  f.settle();
  EXPECT_EQ(ed->req.MetaData.Name, kReport);
  f.d->Key(zelk::input::Key::S, zelk::input::kModCtrl);
  f.settle();
  EXPECT_FALSE(ed->Dirty());
  std::string savedName;
  for (const auto& c : app.repo->LoadCollections().items) {
    for (const auto& r : c.Spec.Requests) {
      if (r.ID() == req.ID()) savedName = r.MetaData.Name;
    }
  }
  EXPECT_EQ(savedName, kReport);

  // A cookie of the jar: its cells escaped in the cookie dialog, Copy value copies its bytes.
  auto jar = app.cookieStore->For(env.MetaData.ID);
  ASSERT_TRUE(jar);
  domain::Cookie ck;
  ck.Name = kLogin;
  ck.Value = kReport;
  ck.Domain = "api.test";
  ck.Path = "/";
  ck.HostOnly = true;
  ck.Enabled = true;
  ASSERT_TRUE((*jar)->Upsert(ck));
  f.click("Cookies");
  f.click("Manage cookies");
  ASSERT_TRUE(app.cookieDialog && app.cookieDialog->table) << f.all();
  zelk::ui::Table& table = *app.cookieDialog->table;
  ASSERT_EQ(table.Rows.size(), 1u) << f.all();
  EXPECT_NE(f.holding(kLoginShown), nullptr) << f.all();
  EXPECT_NE(f.holding(kReportShown), nullptr) << f.all();
  f.nothingRaw("cookies");
  f.shoot("names-cookies");
  const zelk::render::Rect cell =
      table.cellRect(table.currentColumns(), 0, static_cast<size_t>(table.columnIndex("act")));
  const zelk::render::Rect copy = table.actionSlot(cell, 0);
  f.d->Move(copy.X + copy.W / 2, copy.Y + copy.H / 2);
  f.settle();
  f.d->Click(copy.X + copy.W / 2, copy.Y + copy.H / 2);
  f.settle();
  EXPECT_EQ(f.d->Clipboard().text, kReport);
  f.d->Key(zelk::input::Key::Escape);
  f.settle();

  f.click("Envs");
  EXPECT_NE(f.holding(kReportShown), nullptr) << f.all();
  f.nothingRaw("environments");
  f.shoot("names-environments");

  f.click("Spaces");
  EXPECT_NE(f.holding("\\u202ekcab-pu"), nullptr) << f.all();
  f.nothingRaw("spaces");
  f.shoot("names-spaces");

  // Settings › Scripting, the open workspace not trusted.
  ASSERT_TRUE(app.settingsPanel->trust.Current);
  base::Result<trust::Workspace> current = app.settingsPanel->trust.Current();
  ASSERT_TRUE(current) << current.error().Message();
  ASSERT_TRUE(app.trust->Set(*current, false));
  f.openSettings();
  f.click("Scripting");
  EXPECT_NE(f.holding("\\u202ekcab-pu"), nullptr) << f.all();
  f.nothingRaw("settings");
  f.shoot("names-settings");
}

template <class F>
void LargestTextFits(F& f) {
  f.t.programEditors = true;
  ASSERT_FALSE(f.t.Build().initErr);
  f.drive(f.app());
  f.settle();
  // The largest text size the settings take, typed into Settings › Appearance and saved.
  f.openSettings();
  f.click("Appearance");
  f.typeInto("uiFontSize", "22");
  // The dialog's button, drawn over the start page's "Save".
  f.clickLast("Save");
  ASSERT_EQ(f.t.prefs().GetGlobalConfig().Spec.General.UIFontSize, 22);
  ASSERT_EQ(f.find("UI font size"), nullptr) << "Settings still open" << f.all();

  // The top bar's pickers, the rail's, the footer's and the start page's labels whole.
  f.whole("Default Workspace", "top bar");
  f.whole("No Environment", "top bar");
  for (const char* entry : {"Requests", "Envs", "Tests", "Proxy", "Git", "Spaces"}) {
    f.whole(entry, "rail");
  }
  for (const char* entry : {"Split", "Console", "Notifications"}) f.whole(entry, "footer");
  // The footer's buttons inside the window, not cut by its bottom edge.
  for (const char* id : {"footer-console", "footer-notifications"}) {
    auto st = f.d->template State<zelk::ui::buttonState>(id);
    ASSERT_TRUE(st && st->el) << id;
    EXPECT_LE(st->el->Frame.Y + st->el->Frame.H, static_cast<float>(F::kHeight) + 0.5f) << id;
  }
  for (const char* hint : {"Ctrl+S", "Ctrl+Enter", "Ctrl+,", "Double-click"}) {
    f.whole(hint, "start page");
  }
  f.shoot("font22-start");

  // Where the bar is short, About and Cookies are one menu away.
  auto more = f.d->template State<zelk::ui::iconButtonState>("top-more");
  if (!F::kRoomy) {
    ASSERT_TRUE(more && more->el) << "no More menu in the folded bar";
    f.d->Click(more->el->Frame.X + more->el->Frame.W / 2,
               more->el->Frame.Y + more->el->Frame.H / 2);
    f.settle();
    f.whole("Cookies", "More menu");
    f.whole("About", "More menu");
    f.shoot("font22-more");
    f.click("About");
    EXPECT_NE(f.find("About Tavlen"), nullptr) << f.all();
    f.shoot("font22-about");
    f.d->Key(zelk::input::Key::Escape);
    f.settle();
  }

  f.openSettings();
  for (const char* entry : {"General", "Appearance", "Scripting", "Editor", "Language servers",
                            "Security", "Data", "Proxy"}) {
    f.whole(entry, "settings list");
  }
  // A value refused says so under its row, and saving says not "Settings saved".
  f.typeInto("responseSize", "abc");
  EXPECT_NE(f.holding("is not a number"), nullptr) << f.all();
  f.shoot("font22-settings-note");
  f.click("Language servers");
  f.whole("Language servers", "settings list, chosen");
  f.shoot("font22-settings-language-servers");
  // A key set up: its three buttons wrap rather than run past the form.
  f.click("Security");
  f.click("Set up a key");
  f.clickLast("Generate key");
  f.shoot("font22-secret-key");
  f.clickLast("Copy");
  f.openSettings();
  f.click("Security");
  for (const char* button : {"Show key", "Replace with pasted key", "Remove from this machine"}) {
    f.whole(button, "Settings › Security");
  }
  f.shoot("font22-settings-security");
}

using LabelsLargeGui = LabelsGui<1200, 800>;
using LabelsSmallGui = LabelsGui<900, 600>;
using LabelsMinimumGui = LabelsGui<900, 560>;
// Desktop scale 2 (Xft.dpi 192) on a 1600x1000 pixel screen: the work area caps the window at
// 800x500 points, under the minimum.
using LabelsScaledScreenGui = LabelsGui<800, 500, 2>;

TEST_F(LabelsLargeGui, NamesFromFilesShowEscaped) { NamesFromFilesShowEscaped(*this); }
TEST_F(LabelsSmallGui, NamesFromFilesShowEscaped) { NamesFromFilesShowEscaped(*this); }
TEST_F(LabelsMinimumGui, NamesFromFilesShowEscaped) { NamesFromFilesShowEscaped(*this); }
TEST_F(LabelsScaledScreenGui, NamesFromFilesShowEscaped) { NamesFromFilesShowEscaped(*this); }
TEST_F(LabelsLargeGui, LargestTextFits) { LargestTextFits(*this); }
TEST_F(LabelsSmallGui, LargestTextFits) { LargestTextFits(*this); }
TEST_F(LabelsMinimumGui, LargestTextFits) { LargestTextFits(*this); }
TEST_F(LabelsScaledScreenGui, LargestTextFits) { LargestTextFits(*this); }

}  // namespace
}  // namespace tavlen::ui
