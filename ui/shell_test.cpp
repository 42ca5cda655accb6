// The window's frame around the pages: the tips shown without tabs, the About dialog, and the
// console and notifications reached from the footer and from notices.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "internal/logger/logger.hpp"
#include "ui/app.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/input/key.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui {
namespace {

namespace fs = std::filesystem;
using testkit::TestApp;
using zelk::uitest::Driver;

void click(Driver& d, const std::string& text) {
  const auto* t = d.FindText(text);
  ASSERT_NE(t, nullptr) << text;
  d.Click(t->x + 2, t->top + 2);
  d.Repaint();
}

// The drawn words in order with single blanks: a wrapped paragraph is drawn line by line.
bool shows(const Driver& d, const std::string& text) {
  std::string all;
  for (const auto& t : d.Texts()) {
    if (!all.empty()) all += ' ';
    all += t.text;
  }
  return all.find(text) != std::string::npos;
}

int countText(const Driver& d, const std::string& text) {
  int n = 0;
  for (const auto& t : d.Texts()) n += t.text == text ? 1 : 0;
  return n;
}

class EmptyWorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.Build();
    ASSERT_FALSE(t.app().initErr);
  }
  TestApp t;
};

TEST_F(EmptyWorkspaceTest, TipsTeachTheChordsAndTwoOfThemAct) {
  App& app = t.app();
  int settings = 0;
  app.ws->onSettings = [&] { ++settings; };
  Driver d(app, 1200, 800);
  d.Repaint();
  for (const char* text :
       {"Tavlen", "Show All Commands", "Save", "Ctrl+S", "Send / Invoke", "Ctrl+Enter",
        "Open Settings", "Ctrl+,", "Open a request or environment"}) {
    EXPECT_NE(d.FindText(text), nullptr) << text;
  }
  // The fake engine's letters are wide: the last tip's label and chord overrun its row, and the
  // chord gives way rather than lying over the label.
  const std::string_view label = "Open a request or environment";
  const auto* open = d.FindText(label);
  ASSERT_NE(open, nullptr);
  if (const auto* chord = d.FindText("Double-click")) {
    EXPECT_GE(chord->x,
              open->x + zelk::uitest::FakeText::kAdvance * static_cast<float>(label.size()))
        << "over the label";
  }
  // The palette's chord as its host labels it.
  EXPECT_NE(d.FindText(d.Ctx().Commands()->ToggleLabel()), nullptr);

  for (const char* inert : {"Save", "Send / Invoke", "Open a request or environment"}) {
    click(d, inert);
    EXPECT_FALSE(d.Ctx().Commands()->IsOpen()) << inert;
    EXPECT_FALSE(d.Ctx().Dialogs()->Open()) << inert;
  }
  EXPECT_EQ(settings, 0);
  click(d, "Open Settings");
  EXPECT_EQ(settings, 1);
  click(d, "Show All Commands");
  EXPECT_TRUE(d.Ctx().Commands()->IsOpen());
}

TEST_F(EmptyWorkspaceTest, AnOpenTabReplacesTheTipsUntilTheLastCloses) {
  App& app = t.app();
  auto shop = t.SeedShop();
  ASSERT_TRUE(shop) << shop.error().Message();
  ASSERT_TRUE(app.catalog->Load());
  Driver d(app, 1200, 800);
  d.Repaint();
  ASSERT_NE(d.FindText("Show All Commands"), nullptr);
  app.ws->OpenRequest(app.catalog->RequestByID(shop->loose.MetaData.ID));
  d.Repaint();
  EXPECT_EQ(d.FindText("Show All Commands"), nullptr);
  app.ws->CloseByID(shop->loose.MetaData.ID);
  d.Repaint();
  EXPECT_NE(d.FindText("Show All Commands"), nullptr);
}

TEST(AboutTest, OneDialogWhoseLinkOpensTheSiteAndLogsAFailure) {
  logger::Clear();
  TestApp t;
  App& app = t.Build();
  Driver d(app, 1200, 800);
  d.Repaint();
  app.openAbout(d.Ctx());
  app.openAbout(d.Ctx());
  d.Repaint();
  EXPECT_EQ(countText(d, "About Tavlen"), 1);
  EXPECT_NE(d.FindText("Version v0.14.1"), nullptr);
  EXPECT_TRUE(shows(d, "Tavlen is a desktop client for testing HTTP, gRPC and GraphQL APIs."));
  const std::string site = TAVLEN_WEBSITE_URL;

  // Reached with Tab, a typed space or line feed opens the site like a click.
  for (int i = 0; i < 5 && !std::dynamic_pointer_cast<zelk::ui::linkState>(d.Focused()); ++i) {
    d.Key(zelk::input::Key::Tab);
  }
  ASSERT_TRUE(std::dynamic_pointer_cast<zelk::ui::linkState>(d.Focused()));
  d.Type(" ");
  d.Type("\n");
  EXPECT_EQ(t.openedURLs, (std::vector<std::string>{site, site}));
  d.Repaint();
  EXPECT_TRUE(d.Ctx().Dialogs()->Open());

  t.openFailure = "no browser";
  click(d, site);
  std::vector<logger::Log> logs = logger::GetLogs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].Level, "error");
  EXPECT_EQ(logs[0].Message, "opening " + site + ": no browser");
  EXPECT_TRUE(d.Ctx().Dialogs()->Open());
  EXPECT_NE(d.FindText("About Tavlen"), nullptr);

  click(d, "Close");
  EXPECT_FALSE(d.Ctx().Dialogs()->Open());
  logger::Clear();
}

TEST(ConsoleWiringTest, SkippedFilesReachTheConsoleAndTheHistory) {
  logger::Clear();
  TestApp t;
  App& app = t.Build();
  auto dir = app.repo->WorkspaceDir();
  ASSERT_TRUE(dir);
  fs::create_directories(*dir + "/envs");
  std::ofstream(*dir + "/envs/broken.yaml") << "metadata: [unclosed\n";
  ASSERT_TRUE(app.catalog->Load());
  Driver d(app, 1200, 800);
  d.Repaint();
  d.Repaint();
  ASSERT_NE(d.FindText("1 file could not be read"), nullptr);
  EXPECT_FALSE(app.console.IsVisible());
  click(d, "Show console");
  EXPECT_TRUE(app.console.IsVisible());
  d.RunUntilIdle();
  d.Repaint();
  bool found = false;
  for (const auto& txt : d.Texts()) {
    if (txt.text.find("] WARN: Skipped ") != std::string::npos) found = true;
  }
  EXPECT_TRUE(found) << "no skipped-file line in the console";
  EXPECT_NE(d.FindText("1 warning"), nullptr);

  // The footer's button closes it again.
  click(d, "Console");
  EXPECT_FALSE(app.console.IsVisible());

  // The history: the notice's line, then a toast, listed newest first in the popover.
  app.toast("Environment saved");
  ASSERT_EQ(app.notifs.items.size(), 2u);
  EXPECT_EQ(app.notifs.items[0].text, "1 file could not be read; see the Console");
  EXPECT_EQ(app.notifs.items[0].kind, zelk::ui::ToastVariant::Warning);
  d.RunUntilIdle();
  click(d, "Notifications");
  EXPECT_TRUE(app.notifsOpen);
  d.Repaint();
  EXPECT_TRUE(
      shows(d, "Notifications Environment saved 1 file could not be read; see the Console"));
  d.Key(zelk::input::Key::Escape);
  EXPECT_FALSE(app.notifsOpen);
  logger::Clear();
}

// The notice comes with the first frame, before the toast host has laid anything out, so it must
// be timed on the window's clock whatever that reads when the window opens: a machine booted a
// minute ago or days ago. Its 15 seconds are then the window's, and its button still works.
TEST(ConsoleWiringTest, SkippedFilesNoticeKeepsTheWindowClockAtAnyReading) {
  using namespace std::chrono_literals;
  for (const std::chrono::hours start : {0h, 10h}) {
    SCOPED_TRACE(::testing::Message() << "clock at " << start.count() << " h");
    for (const bool clickIt : {false, true}) {
      logger::Clear();
      TestApp t;
      App& app = t.Build();
      auto dir = app.repo->WorkspaceDir();
      ASSERT_TRUE(dir);
      fs::create_directories(*dir + "/envs");
      std::ofstream(*dir + "/envs/broken.yaml") << "metadata: [unclosed\n";
      ASSERT_TRUE(app.catalog->Load());
      Driver d(app, 1200, 800);
      d.SetNow(zelk::ui::TimePoint() + start);
      d.Repaint();
      d.Repaint();
      EXPECT_TRUE(d.Ctx().Toasts()->Showing("skipped-files"));
      EXPECT_TRUE(shows(d, "1 file could not be read"));
      d.Advance(14999ms);
      d.Repaint();
      ASSERT_TRUE(d.Ctx().Toasts()->Showing("skipped-files"));
      if (!clickIt) {
        d.Advance(1ms);
        d.Repaint();
        EXPECT_FALSE(d.Ctx().Toasts()->Showing("skipped-files"));
        EXPECT_FALSE(shows(d, "1 file could not be read"));
        continue;
      }
      click(d, "Show console");
      EXPECT_TRUE(app.console.IsVisible());
      d.RunUntilIdle();
      d.Repaint();
      EXPECT_TRUE(shows(d, "] WARN: Skipped ")) << "no skipped-file line in the console";
      ASSERT_EQ(app.notifs.items.size(), 1u);
      EXPECT_EQ(app.notifs.items[0].text, "1 file could not be read; see the Console");
    }
  }
  logger::Clear();
}

}  // namespace
}  // namespace tavlen::ui
