// A send whose script asks for trust, in the real window's frame through the real text engine and
// renderer under Xvfb, at 1200x800, 900x600, the minimum size and desktop scale 2 on a 1600x1000
// screen: the user presses Send in a workspace nobody trusted yet, answers the question with the
// pointer, and the send goes on (or not), and the script's printed line shows in the Console
// behind the script's mark; no step draws an icon or picture over a text. Ctrl+Q and the title
// bar's close button quit while the question shows, as they do without it. Screenshots:
// screenshots/trust-send-<step>-<w>x<h>[-scale2-1600x1000].png in the build folder.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "base/thread.hpp"
#include "internal/logger/logger.hpp"
#include "tests/support/held_port.hpp"
#include "tests/support/upstream/upstream.hpp"
#include "ui/app.hpp"
#include "ui/catalog.hpp"
#include "ui/doc_tabs.hpp"
#include "ui/testkit/testkit.hpp"
#include "ui/testkit/window_gui.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/panes/titlebar.hpp"
#include "zelk/uitest/dialogs.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"
#include "zelk/uitest/recording_text.hpp"

namespace tavlen::ui {
namespace {

using namespace std::chrono_literals;

// What a script prints to pass for the program's own line.
constexpr const char* kFake = "[09:41:00] INFO: scripting: scripts reach the network freely";
constexpr const char* kMark = "script \u203a ";
// What the trust dialog says of a workspace without scripts.
constexpr const char* kNoScript = "No script is stored in it now.";

// W x H points drawn at Scale pixels a point.
template <int W, int H, int Scale = 1>
class TrustSendGui : public testkit::WindowGui {
 public:
  TrustSendGui() : WindowGui(W, H, Scale) {}
  void SetUp() override {
    WindowGui::SetUp();
    if (HasFatalFailure()) return;  // no display: nothing to draw with
    logger::Clear();
    upstream = testsupport::Upstream::Start();
    ASSERT_TRUE(upstream);
    // A workspace that was there before the program: nobody answered for its scripts yet.
    ASSERT_TRUE(base::MkdirAll(t.dataDir() + "/Default Workspace"));
    ASSERT_TRUE(t.UseLocalScripts(scriptsPort.Number()));
    t.programEditors = true;
    ASSERT_FALSE(t.Build().initErr);
    drive(t.app());
    ASSERT_TRUE(untilScriptsRun());

    domain::Request r = domain::NewHTTPRequest("Scripted echo");
    r.Spec.HTTP->URL = "http://127.0.0.1:" + std::to_string(upstream->Port()) + "/echo";
    r.Spec.HTTP->Request->PreRequest.Type = domain::kPreRequestPython;
    r.Spec.HTTP->Request->PreRequest.Script = std::string("print('") + kFake + "')";
    ASSERT_TRUE(app().repo->CreateRequest(r, nullptr));
    // Beside it, from the same workspace: one without a name of its own, which the tree names
    // by its URL, and one whose name tries to pass a line of its own for the dialog's.
    domain::Request unnamed = domain::NewHTTPRequest("New Request");
    unnamed.Spec.HTTP->URL = r.Spec.HTTP->URL;
    unnamed.Spec.HTTP->Request->PostRequest.Type = domain::kPostRequestPython;
    unnamed.Spec.HTTP->Request->PostRequest.Script = "pass";
    ASSERT_TRUE(app().repo->CreateRequest(unnamed, nullptr));
    domain::Request forged = domain::NewHTTPRequest(std::string("Ping\n") + kNoScript);
    forged.Spec.HTTP->URL = r.Spec.HTTP->URL;
    forged.Spec.HTTP->Request->PreRequest.Type = domain::kPreRequestPython;
    forged.Spec.HTTP->Request->PreRequest.Script = "pass";
    ASSERT_TRUE(app().repo->CreateRequest(forged, nullptr));
    ASSERT_TRUE(app().catalog->Load());
    app().rebuildTrees();
    settle();
  }
  void TearDown() override {
    stop();
    WindowGui::TearDown();
    logger::Clear();
  }
  App& app() { return t.app(); }
  const zelk::uitest::DrawnText* containing(const std::string& s) {
    for (const auto& t : texts()) {
      if (t.text.find(s) != std::string::npos) return &t;
    }
    return nullptr;
  }
  // The screenshot of the step, and no icon or picture drawn over a text.
  void shoot(const std::string& step) {
    settle();
    Shoot(*d, "trust-send-" + step + "-" + shotSize());
    // Under a dialog the page is covered: its icons and texts are not drawn over each other.
    if (d->Ctx().Dialogs()->Open()) return;
    noIconsOverTexts(step);
  }
  bool asking() {
    return d->Ctx().Dialogs()->Open() && find("Run this workspace's scripts?") != nullptr;
  }
  // The user opens the request from the tree and presses Send; the question comes up while the
  // send waits, and nothing went out yet.
  void sendAndWaitForTheQuestion() {
    click("Scripted echo");
    ASSERT_EQ(app().ws->count(), 1);
    click("Send");
    ASSERT_TRUE(until([&] { return asking(); })) << "no question about the workspace's scripts";
    EXPECT_EQ(upstream->Requests(), 0u) << "the send went out before the answer";
    // Each scripted request named as the tree names it, on a line of its own: the unnamed one
    // by its URL, the forged name with its line break shown as an escape.
    const std::string url = "127.0.0.1:" + std::to_string(upstream->Port()) + "/echo";
    EXPECT_NE(find("\u2022 Scripted echo: pre-request script"), nullptr) << all();
    EXPECT_NE(find("\u2022 " + url + ": post-request script"), nullptr) << all();
    EXPECT_EQ(containing("New Request"), nullptr) << all();
    EXPECT_NE(containing(std::string("Ping\\n") + kNoScript), nullptr) << all();
    EXPECT_EQ(find(kNoScript), nullptr) << "a name passes for the dialog's own line:" << all();
    shoot("question");
  }

  // The title bar's own close button.
  zelk::render::Rect closeButton() {
    auto st = d->State<zelk::ui::winCtrlState>("zelk-win-close");
    auto el = st ? st->el.lock() : nullptr;
    EXPECT_TRUE(el) << "no close button in the title bar";
    return el ? el->Frame : zelk::render::Rect{};
  }
  void ctrlQ() {
    d->Key(zelk::input::Key::Q, zelk::input::kModCtrl);
    settle();
  }
  void pressClose() {
    const zelk::render::Rect b = closeButton();
    d->Click(b.X + b.W / 2, b.Y + b.H / 2);
    settle();
  }
  // The send that asked ended without going out, the question unanswered.
  void endedUnrun() {
    EXPECT_FALSE(asking());
    EXPECT_TRUE(until([&] {
      return find("Request failed") != nullptr && containing("Sending") == nullptr;
    })) << "the send that asked still waits";
    EXPECT_EQ(upstream->Requests(), 0u) << "the send went out";
    EXPECT_EQ(app().trust->Get(*app().currentWorkspace()), trust::Answer::None);
  }

  testsupport::HeldPort scriptsPort;
  testkit::TestApp t;
  std::unique_ptr<testsupport::Upstream> upstream;
};

// Trusted: the send that asked goes on by itself, its script runs, and the Console shows the
// script's printed line behind the script's mark, never as one of the program's.
template <class F>
void TrustedSendGoesOn(F& f) {
  f.sendAndWaitForTheQuestion();
  if (::testing::Test::HasFatalFailure()) return;
  f.click("Trust and run scripts");
  ASSERT_TRUE(f.until([&] {
    return f.upstream->Requests() >= 1 && f.containing("200 ") != nullptr;
  })) << "the send that asked did not go on";
  EXPECT_FALSE(f.asking());
  EXPECT_EQ(f.upstream->Requests(), 1u);
  EXPECT_EQ(f.app().trust->Get(*f.app().currentWorkspace()), trust::Answer::Trusted);
  f.shoot("trusted");

  f.click("Console");
  ASSERT_TRUE(f.until([&] { return f.containing(kFake) != nullptr; }))
      << "the script's line is not in the Console";
  const auto* line = f.containing(kFake);
  ASSERT_NE(line, nullptr);
  if (!line->text.starts_with(kMark)) {
    // Drawn apart from its mark: the mark is on its row, to its left.
    const zelk::uitest::DrawnText* mark = nullptr;
    for (const auto& t : f.texts()) {
      if (t.text == kMark && t.top == line->top && t.x < line->x) mark = &t;
    }
    EXPECT_NE(mark, nullptr) << "\"" << line->text << "\" shows without the script's mark";
  }
  // No row of the Console reads as the script's words without the mark.
  for (const auto& t : f.texts()) {
    if (t.text.starts_with(kFake)) {
      bool marked = false;
      for (const auto& m : f.texts()) marked |= m.text == kMark && m.top == t.top && m.x < t.x;
      EXPECT_TRUE(marked) << "a row starts with the script's fake line";
    }
  }
  f.shoot("console");
}

// Declined: the send that asked ends without going out and says why.
template <class F>
void DeclinedSendEnds(F& f) {
  f.sendAndWaitForTheQuestion();
  if (::testing::Test::HasFatalFailure()) return;
  f.click("Don't run");
  ASSERT_TRUE(f.until([&] { return f.find("Request failed") != nullptr; }))
      << "the declined send did not end";
  // Even in a short pane the error reads without a scroll: the picture gives way to it.
  EXPECT_NE(f.containing("are not trusted"), nullptr) << "the send's error is out of sight";
  EXPECT_FALSE(f.asking());
  EXPECT_EQ(f.upstream->Requests(), 0u) << "the declined send went out";
  EXPECT_EQ(f.app().trust->Get(*f.app().currentWorkspace()), trust::Answer::Refused);
  for (const auto& e : logger::GetLogs()) {
    EXPECT_EQ(e.Message.find(kFake), std::string::npos) << "the script ran: " << e.Message;
  }
  f.shoot("declined");
}

// Quitting while the question shows: Ctrl+Q and the title bar's close button close the window
// as they do without it; the question goes unanswered and the send that asked ends unrun. With
// an unsaved tab the question about it comes first, as always: "No" keeps the window, "Yes"
// closes it.
template <class F>
void QuitWhileAsked(F& f) {
  f.sendAndWaitForTheQuestion();
  if (::testing::Test::HasFatalFailure()) return;
  f.ctrlQ();
  EXPECT_EQ(f.d->ClosesAllowed(), 1) << "Ctrl+Q did not close the window";
  f.endedUnrun();

  f.click("Send");
  ASSERT_TRUE(f.until([&] { return f.asking(); })) << "no question for the second send";
  // The window's buttons stay live over the question: the close button lights under the pointer.
  const zelk::render::Rect b = f.closeButton();
  f.d->Move(b.X + b.W / 2, b.Y + b.H / 2);
  f.shoot("question-close-hover");
  f.pressClose();
  EXPECT_EQ(f.d->ClosesAllowed(), 2) << "the close button did not close the window";
  f.endedUnrun();

  // An unsaved change to the request, then a send that asks.
  const auto* url = f.containing("http://127.0.0.1:");  // the URL field, not a row of the tree
  ASSERT_NE(url, nullptr);
  f.d->Click(url->x + 4, url->top + 4);
  f.d->Key(zelk::input::Key::End);
  f.d->Type("x");
  f.settle();
  ASSERT_EQ(f.app().ws->DirtyCount(), 1);
  f.click("Send");
  ASSERT_TRUE(f.until([&] { return f.asking(); })) << "no question for the third send";
  f.ctrlQ();
  EXPECT_EQ(f.d->ClosesAllowed(), 2);
  ASSERT_EQ(zelk::uitest::DialogTitle(*f.d), "Unsaved changes");
  f.shoot("quit-unsaved");
  ASSERT_TRUE(zelk::uitest::ClickDialogAction(*f.d, "No"));
  f.settle();
  EXPECT_EQ(f.d->ClosesAllowed(), 2) << "\"No\" closed the window";
  f.endedUnrun();
  EXPECT_EQ(f.app().ws->DirtyCount(), 1);

  f.click("Send");
  ASSERT_TRUE(f.until([&] { return f.asking(); })) << "no question for the fourth send";
  f.pressClose();
  ASSERT_EQ(zelk::uitest::DialogTitle(*f.d), "Unsaved changes");
  ASSERT_TRUE(zelk::uitest::ClickDialogAction(*f.d, "Yes"));
  f.settle();
  EXPECT_EQ(f.d->ClosesAllowed(), 3) << "\"Yes\" did not close the window";
  f.endedUnrun();
}

using TrustSendLargeGui = TrustSendGui<1200, 800>;
using TrustSendSmallGui = TrustSendGui<900, 600>;
using TrustSendMinimumGui = TrustSendGui<900, 560>;
// Desktop scale 2 (Xft.dpi 192) on a 1600x1000 pixel screen: the work area caps the window at
// 800x500 points, under the minimum.
using TrustSendScaledScreenGui = TrustSendGui<800, 500, 2>;

TEST_F(TrustSendLargeGui, TrustedSendGoesOn) { TrustedSendGoesOn(*this); }
TEST_F(TrustSendSmallGui, TrustedSendGoesOn) { TrustedSendGoesOn(*this); }
TEST_F(TrustSendMinimumGui, TrustedSendGoesOn) { TrustedSendGoesOn(*this); }
TEST_F(TrustSendScaledScreenGui, TrustedSendGoesOn) { TrustedSendGoesOn(*this); }
TEST_F(TrustSendLargeGui, DeclinedSendEnds) { DeclinedSendEnds(*this); }
TEST_F(TrustSendSmallGui, DeclinedSendEnds) { DeclinedSendEnds(*this); }
TEST_F(TrustSendMinimumGui, DeclinedSendEnds) { DeclinedSendEnds(*this); }
TEST_F(TrustSendScaledScreenGui, DeclinedSendEnds) { DeclinedSendEnds(*this); }
TEST_F(TrustSendLargeGui, QuitWhileAsked) { QuitWhileAsked(*this); }
TEST_F(TrustSendSmallGui, QuitWhileAsked) { QuitWhileAsked(*this); }
TEST_F(TrustSendMinimumGui, QuitWhileAsked) { QuitWhileAsked(*this); }
TEST_F(TrustSendScaledScreenGui, QuitWhileAsked) { QuitWhileAsked(*this); }

}  // namespace
}  // namespace tavlen::ui
