#include "ui/settings/panel.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.hpp"
#include "ui/settings/settings_testing.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/widgets/form.hpp"

namespace tavlen::settings {
namespace {

using testing::SettingsUI;

domain::GlobalConfig storedWith(const std::function<void(domain::GlobalConfigSpec&)>& f) {
  domain::GlobalConfig c = domain::NewDefaultGlobalConfig("/data");
  f(c.Spec);
  return c;
}

TEST(Settings, PrepareShowsWhatTheProgramAppliesAndSaveWritesIt) {
  SettingsUI ui({.stored = storedWith([](domain::GlobalConfigSpec& s) {
                   s.General.UIFontSize = 0;
                   s.Proxy.Port = 70000;
                   s.Proxy.MaxFlows = 0;
                   s.LanguageServers.Servers = {{"python", false, "", {}}};
                 })});
  const domain::GlobalConfig d = ui.p->Draft();
  EXPECT_EQ(d.Spec.General.UIFontSize, 14);
  EXPECT_EQ(d.Spec.Proxy.Port, 9090);
  EXPECT_EQ(d.Spec.Proxy.MaxFlows, 5000);
  EXPECT_FALSE(ui.p->Dirty());
  ASSERT_TRUE(ui.p->Save());
  domain::GlobalConfig back = domain::NewDefaultGlobalConfig("");
  ASSERT_TRUE(domain::UnmarshalGlobalConfig(ui.file(), back));
  EXPECT_EQ(back.Spec.General.UIFontSize, 14);
  EXPECT_EQ(back.Spec.Proxy.Port, 9090);
  // Saving without an edit writes every built-in server, the user's entry in its place.
  ASSERT_EQ(back.Spec.LanguageServers.Servers.size(), langsrv::Languages().size());
  for (size_t i = 0; i < langsrv::Languages().size(); i++) {
    EXPECT_EQ(back.Spec.LanguageServers.Servers[i].Language, langsrv::Languages()[i].ID);
  }
  const auto py = back.Spec.LanguageServers.Server("python");
  ASSERT_TRUE(py);
  EXPECT_FALSE(py->Enabled);
  EXPECT_EQ(py->Command, langsrv::ByID("python")->Command);
  // The file spells the two odd keys as the program reads them.
  EXPECT_NE(ui.file().find("useVerticalSplit:"), std::string::npos);
  EXPECT_NE(ui.file().find("FontSize:"), std::string::npos);
}

TEST(Settings, DefaultsThenCancelLeavesTheFileAndRestoresTheLook) {
  SettingsUI ui({.stored = storedWith([](domain::GlobalConfigSpec& s) {
                   s.General.Theme = "dark";
                   s.Editor.FontSize = 17;
                 })});
  const std::string before = ui.file();
  ui.p->category = catEditor;
  ui.p->LoadDefaults();
  EXPECT_TRUE(ui.p->Dirty());
  EXPECT_EQ(ui.p->category, catEditor);
  ASSERT_EQ(ui.looks.size(), 1u);
  EXPECT_EQ(ui.looks[0].Editor.FontSize, domain::GetDefaultGlobalConfig().Spec.Editor.FontSize);
  EXPECT_EQ(ui.looks[0].LanguageServers.Servers.size(), langsrv::Languages().size());
  ui.p->Cancel();
  EXPECT_EQ(ui.file(), before);
  ASSERT_EQ(ui.looks.size(), 2u);
  EXPECT_EQ(ui.looks[1], ui.prefs.GetGlobalConfig().Spec);
  EXPECT_EQ(ui.looks[1].Editor.FontSize, 17);
  ui.p->Prepare();
  EXPECT_EQ(ui.p->Draft().Spec.Editor.FontSize, 17);
}

TEST(Settings, FailedSaveReturnsTheStoresError) {
  SettingsUI ui;
  std::filesystem::remove(ui.configFile());
  std::filesystem::create_directories(ui.configFile());
  auto st = ui.p->Save();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message().rfind("failed to save global config: ", 0), 0u)
      << st.error().Message();
}

TEST(SettingsRows, SelectsShowTheirOptionAndKeepTheStoredText) {
  struct Case {
    int category;
    std::string select;
    std::function<void(domain::GlobalConfigSpec&)> store;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {catGeneral, "httpVersion", [](auto& s) { s.General.HTTPVersion = "http/3"; }, "HTTP/1.1"},
      {catGeneral, "httpVersion", [](auto& s) { s.General.HTTPVersion = "http/2"; }, "HTTP/2"},
      {catAppearance, "density", [](auto& s) { s.General.Density = "weird"; }, "Compact"},
      {catAppearance, "density", [](auto& s) { s.General.Density = ""; }, "Default"},
      {catAppearance, "theme", [](auto& s) { s.General.Theme = "no-such-theme"; },
       Panel::zelkThemeOptions()[0].Label},
      {catScripting, "language", [](auto& s) { s.Scripting.Language = "ruby"; }, "Python"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select);
    SettingsUI ui({.stored = storedWith(c.store)});
    ui.show(c.category);
    auto st = ui.d.State<zelk::ui::selectState>(c.select);
    ASSERT_TRUE(st && st->el);
    bool found = false;
    for (const auto& t : ui.d.Texts()) {
      if (t.text == c.shown && t.top >= st->el->Frame.Y && t.top <= st->el->Frame.Y + st->el->Frame.H) {
        found = true;
      }
    }
    EXPECT_TRUE(found) << c.shown;
  }
  // The unmatched texts go back to the file unchanged.
  SettingsUI ui({.stored = storedWith([](auto& s) {
                   s.General.HTTPVersion = "http/3";
                   s.General.Theme = "no-such-theme";
                 })});
  ASSERT_TRUE(ui.p->Save());
  EXPECT_NE(ui.file().find("httpVersion: http/3"), std::string::npos);
  EXPECT_NE(ui.file().find("theme: no-such-theme"), std::string::npos);
}

TEST(SettingsRows, NumbersTruncateAndHoldBackOutOfRange) {
  SettingsUI ui;
  ui.typeOver("timeout", "700");
  EXPECT_EQ(ui.p->Draft().Spec.General.RequestTimeoutSec, 70);  // "70" was in range
  ui.d.Key(zelk::input::Key::Enter);
  EXPECT_EQ(ui.p->Draft().Spec.General.RequestTimeoutSec, 600);
  EXPECT_TRUE(ui.p->Dirty());

  ui.show(catEditor);
  ui.typeOver("tabWidth", "12.9");
  ui.d.Key(zelk::input::Key::Enter);
  EXPECT_EQ(ui.p->Draft().Spec.Editor.TabWidth, 12);
  // The highlight limit shows what applies to a stored 0, and stays 0 until edited.
  EXPECT_EQ(ui.field("highlightLimit")->value(), "2048");
  EXPECT_EQ(ui.p->Draft().Spec.Editor.HighlightLimitKB, 0);
}

// Text typed into a number row that is not taken as typed says so under the row, whether it is
// kept out (the old value stays) or moved to a bound on Enter; a value taken clears the note.
TEST(SettingsRows, NumbersNotTakenAsTypedSaySoUnderTheirRow) {
  struct Case {
    int category;
    std::string id;
    std::string typed;
    bool enter;
    int64_t want;  // the draft's value after
    std::string note;
  };
  SettingsUI ui({.stored = storedWith([](auto& s) {
                   s.General.RequestTimeoutSec = 30;
                   s.General.ResponseSizeMb = 50;
                   s.General.UIFontSize = 14;
                 })});
  const std::vector<Case> cases = {
      {catGeneral, "responseSize", "abc", false, 50, "\u201cabc\u201d is not a number: kept 50"},
      {catGeneral, "timeout", "-5", false, 30, "-5 is under the least, 0: kept 30"},
      {catGeneral, "timeout", "-5", true, 0, "-5 is under the least, 0: set to 0"},
      // The first case left 12.
      {catGeneral, "responseSize", "", false, 12, "No number typed: kept 12"},
      // "20" was typed on the way to "200", and is what stays.
      {catAppearance, "uiFontSize", "200", false, 20, "200 is over the most, 22: kept 20"},
      {catAppearance, "uiFontSize", "200", true, 22, "200 is over the most, 22: set to 22"},
      {catEditor, "tabWidth", "3.5", true, 3, "3.5 is not a whole number: set to 3"},
  };
  auto value = [&](const std::string& id) {
    const domain::GlobalConfigSpec s = ui.p->Draft().Spec;
    if (id == "responseSize") return s.General.ResponseSizeMb;
    if (id == "timeout") return s.General.RequestTimeoutSec;
    if (id == "uiFontSize") return s.General.UIFontSize;
    return s.Editor.TabWidth;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " " + c.typed);
    ui.show(c.category);
    ui.typeOver(c.id, c.typed);
    if (c.enter) ui.d.Key(zelk::input::Key::Enter);
    ui.d.Repaint();
    EXPECT_EQ(value(c.id), c.want);
    EXPECT_FALSE(ui.p->AllTaken());
    ASSERT_TRUE(ui.p->Notes().contains(c.id));
    EXPECT_EQ(ui.p->Notes().at(c.id), c.note);
    EXPECT_TRUE(ui.shows(c.note)) << "the note is not under its row";
    // A value taken as typed clears the row's note.
    ui.typeOver(c.id, "12");
    ui.d.Repaint();
    EXPECT_EQ(value(c.id), 12);
    EXPECT_FALSE(ui.p->Notes().contains(c.id));
    EXPECT_FALSE(ui.shows(c.note));
  }
  EXPECT_TRUE(ui.p->AllTaken());
  // Another opening starts without notes.
  ui.typeOver("tabWidth", "x");
  EXPECT_FALSE(ui.p->AllTaken());
  ui.p->Prepare();
  EXPECT_TRUE(ui.p->AllTaken());
}

TEST(SettingsRows, PreviewRowsCallTheAppearanceCallbackOthersDoNot) {
  SettingsUI ui;
  ui.show(catEditor);
  ui.toggle("showMinimap");
  ASSERT_EQ(ui.looks.size(), 1u);
  EXPECT_TRUE(ui.looks[0].Editor.ShowMinimap);
  ui.show(catAppearance);
  const bool before = ui.p->Draft().Spec.General.UseHorizontalSplit;
  ui.toggle("horizontalSplit");
  EXPECT_EQ(ui.p->Draft().Spec.General.UseHorizontalSplit, !before);
  EXPECT_EQ(ui.looks.size(), 1u);

  ui.show(catData);
  EXPECT_FALSE(ui.p->PathWarn());
  ui.typeOver("workspacePath", "/elsewhere");
  EXPECT_TRUE(ui.p->PathWarn());
  EXPECT_EQ(ui.p->Draft().Spec.Data.WorkspacePath, "/elsewhere");
  EXPECT_EQ(ui.looks.size(), 1u);
}

TEST(SettingsProxy, HostsSplitAtCommasAndTheFormKeepsTheMargin) {
  SettingsUI ui({.stored = storedWith([](auto& s) { s.Proxy.MaxFlows = 50; })});
  ui.show(catProxy);
  EXPECT_EQ(ui.field("proxyMaxFlows")->value(), "50");
  ui.typeOver("proxyIgnore", " a.com , ,b.com,");
  EXPECT_EQ(ui.p->Draft().Spec.Proxy.IgnoreHosts, (std::vector<std::string>{"a.com", "b.com"}));
  // Typed one key a frame, the text stays as typed while focused...
  EXPECT_EQ(ui.field("proxyIgnore")->value(), " a.com , ,b.com,");
  // ...and reads joined once it is not.
  ui.d.Key(zelk::input::Key::Tab);
  ui.d.Frame();
  EXPECT_EQ(ui.field("proxyIgnore")->value(), "a.com, b.com");

  // Inset by M like General: no form of the dialog is flush against its edges.
  auto left = [&](const std::string& id) {
    auto in = ui.field(id);
    return in && in->host ? in->host->Frame.X : -1.0f;
  };
  auto proxyLabel = ui.d.FindText("Port");
  ASSERT_NE(proxyLabel, nullptr);
  const float proxyX = proxyLabel->x;
  ui.show(catGeneral);
  auto generalLabel = ui.d.FindText("HTTP version");
  ASSERT_NE(generalLabel, nullptr);
  EXPECT_FLOAT_EQ(generalLabel->x, proxyX);
  (void)left;
}

TEST(SettingsKeys, KeyboardOnlyOnGeneral) {
  SettingsUI ui;
  const bool follow = ui.p->Draft().Spec.General.FollowRedirects;
  // The category list takes no keys: Tab starts in the form.
  auto focusIs = [&](const std::string& id) {
    auto a = ui.d.State<zelk::ui::toggleState>(id);
    auto b = ui.d.State<zelk::ui::TextInput>(id);
    auto c = ui.d.State<zelk::ui::selectState>(id);
    const auto& f = ui.d.Focused();
    return (a && f == a) || (b && f == b) || (c && f == c);
  };
  auto tabTo = [&](const std::string& id) {
    for (int i = 0; i < 20 && !focusIs(id); i++) ui.d.Key(zelk::input::Key::Tab);
    return focusIs(id);
  };
  ASSERT_TRUE(tabTo("followRedirects"));
  ui.d.Type(" ");
  EXPECT_EQ(ui.p->Draft().Spec.General.FollowRedirects, !follow);
  ASSERT_TRUE(tabTo("timeout"));
  ui.field("timeout")->SelectAll();
  ui.d.Type("45");
  ui.d.Key(zelk::input::Key::Enter);
  EXPECT_EQ(ui.p->Draft().Spec.General.RequestTimeoutSec, 45);
  // The select is a Tab stop with no keys of its own: arrows and Enter leave it as it is.
  ASSERT_TRUE(tabTo("httpVersion"));
  ui.d.Key(zelk::input::Key::Down);
  ui.d.Key(zelk::input::Key::Enter);
  EXPECT_EQ(ui.p->Draft().Spec.General.HTTPVersion, "http/1.1");
}

}  // namespace
}  // namespace tavlen::settings

namespace tavlen::settings {
namespace {

// Through the harness with the panel in the dialog host: five edits on four pages, then "Save".
TEST(SettingsDialogFlow, EditsOnFourPagesAreSavedAndReopen) {
  SettingsUI ui({.height = 3000});
  ui.openDialog();
  auto nav = [&](int i) {
    ui.p->category = i;  // the category list is a navigation bar that a click drives
    ui.d.Repaint();
  };
  nav(catAppearance);
  const std::string theme = Panel::zelkThemeOptions().back().Value;
  ui.p->Draft();
  // Pick the last theme through the select's own callback path: click, then the menu row.
  ui.clickAt(ui.frame<zelk::ui::selectState>("theme"));
  auto st = ui.d.State<zelk::ui::selectState>("theme");
  ASSERT_TRUE(st && st->menu);
  st->menu->items.back().OnSelect();
  ui.d.Repaint();
  nav(catEditor);
  ui.typeOver("fontSize", "15");
  ui.d.Key(zelk::input::Key::Enter);
  nav(catLanguageServers);
  ui.typeOver("lsp-args-python", "--stdio --verbose");
  nav(catProxy);
  ui.typeOver("proxyPort", "8181");
  ui.d.Key(zelk::input::Key::Enter);
  ui.typeOver("proxyIgnore", "a.com, b.com");
  for (size_t i = 0; i < ui.host->opts.Actions.size(); i++) {
    if (ui.host->opts.Actions[i].Label == "Save") ui.clickButton("dlg-act-" + std::to_string(i));
  }
  ASSERT_TRUE(ui.saved && *ui.saved);
  domain::GlobalConfig back = domain::NewDefaultGlobalConfig("");
  ASSERT_TRUE(domain::UnmarshalGlobalConfig(ui.file(), back));
  EXPECT_EQ(back.Spec.General.Theme, theme);
  EXPECT_EQ(back.Spec.Editor.FontSize, 15);
  EXPECT_EQ(back.Spec.LanguageServers.Server("python")->Args,
            (std::vector<std::string>{"--stdio", "--verbose"}));
  EXPECT_EQ(back.Spec.LanguageServers.Servers.size(), langsrv::Languages().size());
  EXPECT_EQ(back.Spec.Proxy.Port, 8181);
  EXPECT_EQ(back.Spec.Proxy.IgnoreHosts, (std::vector<std::string>{"a.com", "b.com"}));
  // Reopening shows them.
  ui.p->Prepare();
  ui.openDialog();
  nav(catProxy);
  EXPECT_EQ(ui.field("proxyPort")->value(), "8181");
  EXPECT_EQ(ui.field("proxyIgnore")->value(), "a.com, b.com");
  nav(catLanguageServers);
  EXPECT_EQ(ui.field("lsp-args-python")->value(), "--stdio --verbose");
}

}  // namespace
}  // namespace tavlen::settings
