// The message bar's levels and the saved messages, over a TestApp's repository and the
// WebSocket peer of tests/support.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "internal/repository/repository.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/container/websocket/websocket.hpp"
#include "ui/testkit/editor_kit.hpp"
#include "zelk/theme/theme.hpp"

namespace tavlen::ui::container::websocket {
namespace {

using testkit::EditorKit;
using testkit::TestApp;

// A missing fixture fails the test but does not stop it here; port 1 stands in so that a
// well-formed URL still comes back.
std::string PeerURL(std::string_view path) {
  auto port = testsupport::ServerPort("ws_server", "ws");
  EXPECT_TRUE(port) << "the ws_server fixture is not running: run the tests with ctest";
  return "ws://127.0.0.1:" + std::to_string(port.value_or(1)) + std::string(path);
}

TEST(WsBarTest, NextLevelStepsOneWayAtATime) {
  // fit lists the needs known before the call, with 0 for a level not yet measured. built is the
  // level the bar was drawn at, and need is what it took there.
  struct Case {
    const char* name;
    std::array<float, 5> fit;
    int built;
    float width, need;
    int want;
  } cases[] = {
      {"fits, nothing wider known", {}, 0, 500, 400, 0},
      {"too narrow: the next level", {}, 0, 300, 400, 1},
      {"too narrow at 4 stays", {400, 380, 300, 200, 0}, 4, 100, 150, 4},
      {"wider: back over every level that fits", {400, 380, 300, 200, 0}, 4, 390, 150, 1},
      {"wider: all the way", {400, 380, 300, 200, 0}, 4, 1000, 150, 0},
      {"skips levels known not to fit", {400, 380, 300, 0, 0}, 0, 250, 400, 3},
      {"an unmeasured level is tried", {400, 0, 0, 0, 0}, 0, 250, 400, 1},
  };
  for (const auto& c : cases) {
    msgBar bar{.level = c.built, .fit = c.fit, .size = 14};
    EXPECT_EQ(nextBarLevel(bar, c.built, c.width, c.need), c.want) << c.name;
    // The call records the need of the built level whatever the result: in the cases built at 4,
    // fit[4] goes from 0 to 150.
    EXPECT_EQ(bar.fit[static_cast<size_t>(c.built)], c.need) << c.name;
  }
  EXPECT_EQ(formatLabel("json"), "JSON");
  EXPECT_EQ(formatLabel("binary"), "Binary");
  EXPECT_EQ(formatLabel("weird"), "Text");
}

// Fixture for tests that drive one Container through an EditorKit on a TestApp. Tests create a
// stored request, open it and then call the container's methods or its table's callbacks directly.
class WsSavedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App& app = t.Build();
    ASSERT_FALSE(app.initErr);
    kit = std::make_unique<EditorKit>(t);
  }
  // The container goes before the kit whose Deps it was opened with. Background threads are joined
  // last, while the TestApp is still alive.
  void TearDown() override {
    if (ed) ed->Close();
    ed.reset();
    kit.reset();
    base::JoinBackground();
  }
  // Opening again replaces ed and destroys the earlier container, so a reference from a former
  // call must not be used afterwards. One frame is drawn before the container is returned.
  Container& Open(const domain::Request& r, float width = 1400) {
    ed = Container::Open(r, kit->Deps());
    kit->Host(*ed, width, 700);
    kit->driver().Frame();
    return *ed;
  }
  // The request is in the repository when it is returned. Messages a test adds to its own copy
  // later reach the file only through UpdateRequest or the container's Save.
  domain::Request Stored(std::string url = "ws://127.0.0.1:1/") {
    domain::Request r = domain::NewWebSocketRequest("saved");
    r.Spec.WebSocket->URL = std::move(url);
    r.Spec.WebSocket->Headers.clear();
    EXPECT_TRUE(t.app().repo->CreateRequest(r, nullptr));
    return r;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& m : ed->spec().SavedMessages) out.push_back(m.Name);
    return out;
  }
  // The request's file in the workspace.
  std::string FileText() const {
    // Every .yaml file under the root that mentions the request's ID is appended, so a check sees
    // the text wherever the request is stored. Needs ed, which supplies the ID; a closed container
    // will do.
    std::string all;
    for (const auto& f : std::filesystem::recursive_directory_iterator(t.root())) {
      if (!f.is_regular_file() || f.path().extension() != ".yaml") continue;
      auto text = base::ReadFile(f.path().string());
      if (text && text->find(ed->req.ID()) != std::string::npos) all += *text;
    }
    return all;
  }

  // Declared first and so destroyed last, after the container and the kit that are built on it.
  TestApp t;
  std::unique_ptr<EditorKit> kit;
  std::unique_ptr<Container> ed;
};

TEST_F(WsSavedTest, KeepingNamesByCountAndRefusesOnlyAnEmptyDraft) {
  Container& e = Open(Stored());
  e.saveDraft();
  EXPECT_EQ(kit->report.toasts, std::vector<std::string>{"Write a message first"});
  EXPECT_TRUE(e.spec().SavedMessages.empty());
  // A refused save leaves the request unchanged, not merely the list empty.
  EXPECT_FALSE(e.Dirty());

  e.msgEd->SetText("   ");
  e.saveDraft();  // spaces are a message
  e.msgEd->SetText("second");
  e.saveDraft();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Message 1", "Message 2"}));
  EXPECT_EQ(e.spec().SavedMessages[0].Body, "   ");
  EXPECT_EQ(e.spec().SavedMessages[1].Format, "text");
  EXPECT_TRUE(base::IsUUID(e.spec().SavedMessages[0].ID));
  EXPECT_EQ(kit->report.toasts.back(), "Message saved; rename it in the Saved tab");
  EXPECT_EQ(e.saved->Rows.size(), 2u);

  // One message is left after this, so the next name is 1 + 1 = "Message 2", the same as the one
  // that stayed.
  e.deleteSaved(e.spec().SavedMessages[0].ID);
  e.saveDraft();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Message 2", "Message 2"}));
  const size_t before = e.spec().SavedMessages.size();
  e.deleteSaved("no such id");  // reloads and marks, removes nothing
  EXPECT_EQ(e.spec().SavedMessages.size(), before);
  EXPECT_TRUE(e.dirty);
}

TEST_F(WsSavedTest, RenameReachesTheFileOnlyOnSave) {
  domain::Request r = Stored();
  r.Spec.WebSocket->SavedMessages = {{.ID = "m-1", .Name = "first", .Body = "b", .Format = "text"}};
  // Puts "first" into the file, so that the checks after the unsaved rename have a known name to
  // find.
  ASSERT_TRUE(t.app().repo->UpdateRequest(r, nullptr));
  {
    Container& e = Open(r);
    e.saved->OnCellChange("m-1", "format", "JSON");  // only the name is edited
    EXPECT_FALSE(e.Dirty());
    e.saved->OnCellChange("m-1", "name", "dropped");
    EXPECT_TRUE(e.Dirty());
    // Closed without Save, so the rename to "dropped" must be lost.
    e.Close();
  }
  EXPECT_EQ(FileText().find("dropped"), std::string::npos);
  // Finding the old name also shows that FileText did read the request's file, without which the
  // check above would pass on an empty string.
  EXPECT_NE(FileText().find("first"), std::string::npos);

  // Opened from r, which still has the name "first"; the rename before lived only in the closed
  // container.
  Container& e = Open(r);
  e.saved->OnCellChange("m-1", "name", "Greeting");
  ASSERT_TRUE(e.Save());
  EXPECT_NE(FileText().find("Greeting"), std::string::npos) << FileText();
  EXPECT_FALSE(e.Dirty());
}

// A saved message's name and body from the file show escaped in the Saved tab; the name's cell
// committed as shown keeps the name and marks nothing.
TEST_F(WsSavedTest, NamesAndBodiesShowEscaped) {
  domain::Request r = Stored();
  r.Spec.WebSocket->SavedMessages = {
      {.ID = "m-1", .Name = "greet\u202e", .Body = "hi\x1b[2J", .Format = "text"}};
  Container& e = Open(r);
  ASSERT_EQ(e.saved->Rows.size(), 1u);
  // The cell holds the six plain characters of the escape, a backslash and then u202e, not the
  // right-to-left override itself. The escape character in the body is shown the same way.
  EXPECT_EQ(e.saved->Rows[0].cell("name"), "greet\\u202e");
  EXPECT_EQ(e.saved->Rows[0].cell("body"), "hi\\x1b[2J");
  // The shown form differs from the stored name, yet it must not be taken for a rename: that would
  // put the backslash text into the file.
  e.saved->OnCellChange("m-1", "name", "greet\\u202e");
  EXPECT_EQ(e.spec().SavedMessages[0].Name, "greet\u202e");
  EXPECT_FALSE(e.Dirty());
  e.saved->OnCellChange("m-1", "name", "Greeting");
  EXPECT_EQ(e.spec().SavedMessages[0].Name, "Greeting");
  EXPECT_TRUE(e.Dirty());
}

TEST_F(WsSavedTest, SendingASavedMessageLeavesTheDraftAlone) {
  domain::Request r = Stored(PeerURL("/echo"));
  r.Spec.WebSocket->SavedMessages = {{.ID = "m-1", .Name = "n", .Body = "kept hello", .Format = "text"}};
  Container& e = Open(r);
  e.msgEd->SetText("draft");
  // Makes the draft the editor's saved state, so that the Dirty check at the end would notice a
  // change made by sending.
  e.msgEd->MarkSaved();
  e.sendSaved("m-1");
  // Without a connection the message is refused with a toast.
  EXPECT_EQ(kit->report.toasts, std::vector<std::string>{"Connect first"});
  e.connect();
  // Waits for the end of connecting, not for success, so a failed connection reaches the next
  // assertion and prints its error.
  ASSERT_TRUE(kit->FramesUntil([&e] { return e.state != stateConnecting; }));
  ASSERT_EQ(e.state, stateConnected) << e.errText;
  e.sendSaved("m-1");
  // Looks for a received entry, since a sent one would not show that the text went to the peer and
  // came back.
  ASSERT_TRUE(kit->FramesUntil([&e] {
    for (const auto& en : e.log.entries) {
      if (en.ev.Dir == "received" && en.ev.Data == "kept hello") return true;
    }
    return false;
  }));
  EXPECT_EQ(std::string(e.msgEd->Bytes()), "draft");
  EXPECT_EQ(e.spec().MessageFormat, "text");
  EXPECT_FALSE(e.Dirty());
}

TEST_F(WsSavedTest, LoadingSwitchesTheFormatAndCanBeUndone) {
  domain::Request r = Stored();
  std::string longBody;
  // Ten rounds of 20 characters and twenty of 21 make 620, far more than the 201 code points
  // expected in the cell. The newlines and tabs check that the cell is put on one line.
  for (int i = 0; i < 30; ++i) longBody += "word" + std::to_string(i) + "\n\t  more words\n";
  r.Spec.WebSocket->SavedMessages = {
      {.ID = "j", .Name = "json", .Body = R"({"a": 1})", .Format = "json"},
      {.ID = "l", .Name = "long", .Body = longBody, .Format = "text"}};
  Container& e = Open(r);
  const std::string cell = e.saved->Rows[1].cell("body");
  EXPECT_EQ(cell.find('\n'), std::string::npos);
  EXPECT_EQ(base::utf8::RuneCount(cell), 201u);
  EXPECT_EQ(e.saved->Rows[0].cell("format"), "JSON");

  e.msgEd->SetText("earlier draft");
  // Moved off 0 so that the reset by loading can be seen.
  e.reqActive = 1;
  e.loadSavedIntoEditor("j");
  EXPECT_EQ(e.spec().MessageFormat, "json");
  EXPECT_EQ(std::string(e.msgEd->Bytes()), R"({"a": 1})");
  EXPECT_EQ(e.reqActive, 0);
  EXPECT_TRUE(e.Dirty());
  // Works although the format changed as well: the new JSON editor was given the earlier draft
  // before the saved body was set, so that draft is one undo step back.
  e.msgEd->Undo();
  EXPECT_EQ(std::string(e.msgEd->Bytes()), "earlier draft");

  // An unknown ID returns before the format, the text or the history is touched.
  e.loadSavedIntoEditor("missing");  // nothing
  EXPECT_EQ(std::string(e.msgEd->Bytes()), "earlier draft");
  e.deleteSaved("j");
  e.deleteSaved("l");
  EXPECT_TRUE(e.spec().SavedMessages.empty());
  EXPECT_TRUE(e.saved->Rows.empty());
}

TEST_F(WsSavedTest, FormatChoiceKeepsTheTextAndStartsAFreshHistory) {
  Container& e = Open(Stored());
  e.msgEd->SetText("{\"x\":1}");
  e.msgEd->MarkSaved();
  // Kept only to compare addresses; it must not be dereferenced once the format has changed.
  const auto* before = e.msgEd.get();
  e.setFormat("text");  // the current one: nothing
  EXPECT_EQ(e.msgEd.get(), before);
  EXPECT_FALSE(e.Dirty());
  e.setFormat("json");
  EXPECT_NE(e.msgEd.get(), before);
  EXPECT_EQ(std::string(e.msgEd->Bytes()), "{\"x\":1}");
  // The text is carried into a new editor as its starting content, so there is no earlier step to
  // undo.
  EXPECT_FALSE(e.msgEd->CanUndo());
  EXPECT_TRUE(e.dirty);
}

TEST_F(WsSavedTest, TheBarStepsDownAFrameAtATimeAndBackAtOnce) {
  Container& e = Open(Stored(), 1600);
  auto& d = kit->driver();
  // Lets the bar settle at the full width. Level 0 is measured here, and the way back further down
  // relies on that width being known.
  for (int i = 0; i < 10; ++i) d.Repaint();
  EXPECT_EQ(e.bar.level, 0);
  EXPECT_GT(e.bar.fit[0], 0);

  std::vector<int> seen;
  // Levels 1 to 4 have no measured width yet, so none can be skipped and each is tried in turn.
  // The resize draws a frame, which is why the first level seen is already 1.
  d.Resize(160, 700);  // a frame of its own
  seen.push_back(e.bar.level);
  for (int i = 0; i < 7; ++i) {
    d.Repaint();
    seen.push_back(e.bar.level);
  }
  // One level per frame, then level 4 holds.
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 4, 4, 4, 4}))
      << e.bar.fit[0] << " " << e.bar.fit[1] << " " << e.bar.fit[2] << " " << e.bar.fit[3] << " "
      << e.bar.fit[4];
  // By now all the widths are known, so a single pass can walk from level 4 back to 0.
  d.Resize(1600, 700);
  d.Repaint();
  EXPECT_EQ(e.bar.level, 0);

  // A new body text size measures afresh.
  e.bar.level = 3;
  // A renamed copy of the current theme, so the original stays registered unchanged and can be put
  // back at the end. The current theme is shared state that later tests in the process would see.
  zelk::theme::Theme bigger = *zelk::theme::Current();
  const std::string old = bigger.Name;
  bigger.Name = old + "-big";
  bigger.Typography.Body.Size += 4;
  zelk::theme::Register(bigger);
  ASSERT_TRUE(zelk::theme::Use(bigger.Name));
  d.Repaint();
  EXPECT_EQ(e.bar.size, bigger.Typography.Body.Size);
  EXPECT_EQ(e.bar.level, 0);
  zelk::theme::Use(old);
}

}  // namespace
}  // namespace tavlen::ui::container::websocket
