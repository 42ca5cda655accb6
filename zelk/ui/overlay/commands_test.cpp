/*
 * Tests command building, the registry, chord dispatch, and the matching and ordering of palette
 * rows. Most dispatch tests drive a whole window through uitest::Driver, whose build function
 * registers a table on each frame. A changed table therefore needs another Frame() before its
 * chords work. The last two tests call the filter functions directly, without a window.
 */
#include "zelk/ui/overlay/commands.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/input/key.hpp"
#include "zelk/input/mod.hpp"
#include "zelk/ui/overlay/command_filter.hpp"
#include "zelk/ui/panes/titlebar.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using input::Key;
using input::kModCtrl;
using input::kModShift;
using input::kModSuper;

// Gives access to the concrete host's fields; the result is null if the context holds another kind
// of host.
std::shared_ptr<commandsHost> hostOf(uitest::Driver& d) {
  return std::dynamic_pointer_cast<commandsHost>(d.Ctx().CommandsPtr());
}

TEST(Commands, BuildersAndParseErrors) {
  CommandPtr c = Item("file.save", "Save")->Shortcut("Mod+S")->Detail("d")->Group("g");
  EXPECT_EQ(c->ID(), "file.save");
  EXPECT_EQ(c->DisplayTitle(), "Save");
  EXPECT_EQ(Cmd("x")->DisplayTitle(), "x");
  EXPECT_TRUE(c->enabled);
  const KeySeq before = c->shortcut;
  // A text that does not parse leaves the earlier shortcut in place.
  c->Shortcut("Mod+Nope");  // unchanged
  EXPECT_EQ(c->shortcut, before);
  // A bad chord drops the action too, so no alternative action is left without a key.
  c->Alt("Bogus+", [] {});
  EXPECT_FALSE(c->alt.Valid());
  EXPECT_FALSE(c->altRun);
  c->Shortcut("Mod+K Mod+S");
  EXPECT_TRUE(c->shortcut.Then.Valid());
  // Setting a single chord replaces the whole sequence, so the second chord from the line above
  // must be gone.
  c->ShortcutChord(MustParseChord("F5"));
  EXPECT_FALSE(c->shortcut.Then.Valid());
  CommandPtr s = Section("Files");
  EXPECT_EQ(s->ID(), "__section:Files");
  EXPECT_TRUE(IsSection(s));
  EXPECT_FALSE(s->enabled);
  EXPECT_FALSE(IsSection(nullptr));
  EXPECT_TRUE(Cmd("h")->Hidden(true)->hidden);
}

// The window stays the user's under any modal: a command marked to run over modals runs from
// its chord while a dialog, the file dialog or the palette is open (others stay the modal's),
// and the title bar's close button is live over the scrim; the close takes the modal away as
// Escape does before the window's close guard is asked.
TEST(Commands, TheWindowStaysReachableUnderModals) {
  enum class modal { dialog, files, palette };
  for (const modal m : {modal::dialog, modal::files, modal::palette}) {
    SCOPED_TRACE(m == modal::dialog ? "dialog" : m == modal::files ? "file dialog" : "palette");
    int quits = 0, others = 0, dismissed = 0;
    std::vector<CommandPtr> table = {
        Item("quit", "Quit")->Shortcut("Mod+Q")->OverModals()->Run([&] { quits++; }),
        Item("other", "Other")->Shortcut("Mod+J")->Run([&] { others++; }),
    };
    // A new driver for each modal keeps the counters and open dialogs of one round out of the
    // next.
    uitest::Driver d(
        [&](Ctx& ctx) {
          ctx.Commands()->Register(table);
          return Column(TitleBar({Text("Title")}), Spacer());
        },
        800, 600);
    // The first frame registers the table; the modal is opened after it, and a second frame runs
    // before keys are sent.
    d.Frame();
    switch (m) {
      case modal::dialog:
        d.Ctx().Dialogs()->ShowAction("Sure?", "Go on?", nullptr, [&] { dismissed++; });
        break;
      case modal::files: {
        FileDialogOpts o;
        o.Dir = ::testing::TempDir();
        o.OnCancel = [&] { dismissed++; };
        d.Ctx().Files()->Show(std::move(o));
        break;
      }
      case modal::palette:
        d.Ctx().Commands()->Show();
        break;
    }
    d.Frame();
    d.Key(input::Key::J, input::kModCtrl);
    EXPECT_EQ(others, 0) << "a plain command ran under the modal";
    d.Key(input::Key::Q, input::kModCtrl);
    EXPECT_EQ(quits, 1) << "the quit chord was held back";

    auto st = d.State<winCtrlState>("zelk-win-close");
    ASSERT_TRUE(st);
    // The state does not own the element, so it has to be locked before its frame is read for the
    // click position.
    auto el = st->el.lock();
    ASSERT_TRUE(el);
    d.Click(el->Frame.X + el->Frame.W / 2, el->Frame.Y + el->Frame.H / 2);
    EXPECT_EQ(d.Host().closes, 1) << "the scrim took the close button's click";
    EXPECT_EQ(d.ClosesAllowed(), 1);
    EXPECT_FALSE(d.Ctx().Dialogs()->Open());
    EXPECT_FALSE(d.Ctx().Files()->Open());
    EXPECT_FALSE(d.Ctx().Commands()->IsOpen());
    // The dialog and the file dialog report their dismissal through a callback. The palette is
    // given none here, so its count stays 0.
    EXPECT_EQ(dismissed, m == modal::palette ? 0 : 1) << "the modal went without its dismissal";
  }
}

TEST(Commands, RegisterReplacesInPlaceAndRunsById) {
  int ran = 0;
  std::vector<CommandPtr> table;
  uitest::Driver d([&](Ctx& ctx) {
    ctx.Commands()->Register(table);
    return Column();
  });
  CommandPtr a1 = Item("a", "A one");
  CommandPtr b = Item("b", "B");
  CommandPtr a2 = Item("a", "A two")->Run([&] { ran++; });
  // The null entry and the command with an empty id are skipped, and the second "a" takes the
  // place of the first, which leaves two entries.
  table = {a1, b, a2, nullptr, Cmd("")};
  d.Frame();
  auto host = hostOf(d);
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(host->cmds.size(), 2u);
  EXPECT_EQ(host->cmds[0], a2);
  EXPECT_EQ(host->cmds[1], b);
  EXPECT_TRUE(host->Run("a"));
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(host->Run("b"));  // no action
  EXPECT_FALSE(host->Run("missing"));
  // The host holds the same command object, so disabling it takes effect without another frame.
  a2->Enable(false);
  EXPECT_FALSE(host->Run("a"));
  EXPECT_EQ(ran, 1);
}

// The application: a focused text field that records the keys it gets, and a command table.
struct App {
  std::vector<CommandPtr> table;
  std::string typed;
  uitest::Driver d;
  App()
      : d([this](Ctx& ctx) {
          ctx.Commands()->Register(table);
          return Column(TextField("f", typed)
                            ->OnChange([this](const std::string& v) { typed = v; })
                            ->FocusNow(true));
        }) {
    d.Frame();
  }
  std::shared_ptr<commandsHost> host() { return hostOf(d); }
};

TEST(Commands, TwoChordSequences) {
  App app;
  int saved = 0, single = 0;
  app.table = {Item("save", "Save")->Shortcut("Mod+K Mod+S")->Run([&] { saved++; }),
               Item("k", "K alone")->Shortcut("Mod+K")->Run([&] { single++; })};
  // The constructor's frame ran with an empty table; this one registers the commands.
  app.d.Frame();
  // Three things want this chord: the sequence, the one-chord command and the palette's toggle.
  // The sequence is checked first.
  app.d.Key(Key::K, kModCtrl);
  EXPECT_FALSE(app.host()->Open);
  EXPECT_FALSE(app.host()->Pending().empty());
  app.d.Key(Key::S, kModCtrl);
  EXPECT_EQ(saved, 1);
  EXPECT_TRUE(app.host()->Pending().empty());
  // Any other key after the first chord is swallowed.
  app.d.Key(Key::K, kModCtrl);
  // Left completes no sequence, but it still ends the wait and is consumed.
  app.d.Key(Key::Left);
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(single, 0);  // the sequence wins over the single chord
  // With the palette open, Mod+K closes it.
  app.host()->Show();
  app.d.Frame();
  // No sequence starts while the palette is open, so the same chord now reaches the toggle.
  app.d.Key(Key::K, kModCtrl);
  EXPECT_FALSE(app.host()->Open);
  EXPECT_TRUE(app.host()->Pending().empty());
}

TEST(Commands, HiddenRunsDisabledPassesTheKeyOn) {
  App app;
  int hidden = 0, disabled = 0;
  app.table = {Item("h", "Hidden")->Shortcut("Mod+J")->Hide(true)->Run([&] { hidden++; }),
               Item("x", "Off")->Shortcut("A")->Enable(false)->Run([&] { disabled++; })};
  app.d.Frame();
  // Hiding concerns only the palette's rows; the shortcut lookup does not ask about it.
  app.d.Key(Key::J, kModCtrl);
  EXPECT_EQ(hidden, 1);
  // The disabled command's key reaches the field: Ctrl+A there selects all.
  app.typed = "abc";
  app.d.Frame();
  app.table.push_back(
      Item("sel", "Off too")->Shortcut("Mod+A")->Enable(false)->Run([&] { disabled++; }));
  // Registers the command just added, so the chord below really meets a disabled command and not
  // merely an unknown one.
  app.d.Frame();
  app.d.Key(Key::A, kModCtrl);
  EXPECT_EQ(disabled, 0);
  // The selection shows that the key was left in the list and got as far as the field.
  EXPECT_TRUE(app.d.State<TextInput>("f")->HasSelection());
}

TEST(Commands, PrimaryModifierMatching) {
  App app;
  int ctrl = 0, cmd = 0, plain = 0;
  app.table = {Item("c", "Ctrl")->Shortcut("Ctrl+E")->Run([&] { ctrl++; }),
               Item("m", "Cmd")->Shortcut("Cmd+R")->Run([&] { cmd++; }),
               Item("p", "Plain")->Shortcut("G")->Run([&] { plain++; })};
  app.d.Frame();
  // A shortcut written with Ctrl answers to Super, and below one written with Cmd answers to Ctrl.
  // A shortcut with no modifier answers to neither.
  app.d.Key(Key::E, kModSuper);
  EXPECT_EQ(ctrl, 1);
  app.d.Key(Key::R, kModCtrl);
  EXPECT_EQ(cmd, 1);
  app.d.Key(Key::G, kModCtrl);
  app.d.Key(Key::G, kModSuper);
  EXPECT_EQ(plain, 0);
  app.d.Key(Key::G, kModShift);  // Shift must agree too
  EXPECT_EQ(plain, 0);
  app.d.Key(Key::G);
  EXPECT_EQ(plain, 1);
}

// A dialog host that is always open.
class openDialogs final : public DialogHost {
 public:
  bool Open() override { return true; }
  layout::ElementPtr Layout(Ctx&) override { return nullptr; }
};

TEST(Commands, NothingIsTakenWhileADialogIsOpen) {
  // The factory is shared by the whole program. The driver is built while the replacement is in
  // place, and the saved factory goes back right after, so later tests do not get dialogs that are
  // always open.
  const HostFactory saved = Hosts();
  Hosts().NewDialogHost = [] { return std::make_shared<openDialogs>(); };
  int ran = 0;
  std::vector<CommandPtr> table = {Item("r", "Run")->Shortcut("Mod+R")->Run([&] { ran++; })};
  int keys = 0;
  uitest::Driver d([&](Ctx& ctx) {
    ctx.Dialogs();
    ctx.Commands()->Register(table);
    return Column();
  });
  Hosts() = saved;
  d.Frame();
  // Keys are put in the list and Dispatch is called by hand, so that what it leaves behind can be
  // counted before the frame ends.
  d.Keyboard().PressKey(Key::R, kModCtrl);
  d.Keyboard().PressKey(Key::K, kModCtrl);
  auto host = hostOf(d);
  // Dispatch looks for open dialogs only when it has a context.
  host->ctx = &d.Ctx();
  host->Dispatch(d.Keyboard());
  keys = static_cast<int>(d.Keyboard().Keys.size());
  d.Keyboard().EndFrame();
  // One key is a command's chord and the other the palette's toggle; both must be left for the
  // dialog.
  EXPECT_EQ(keys, 2);
  EXPECT_EQ(ran, 0);
  EXPECT_FALSE(host->Open);
}

TEST(Commands, Scoring) {
  // g and t earn 15 each, since "o " is skipped between them; 50 is added for matching the first
  // character and 40 - 10 = 30 for the length, which makes 110.
  EXPECT_EQ(subsequenceMatch("Go to Tab…", "gt", false).score, 110);
  // Again 15 each, but g is not the first character, so only 40 - 8 = 32 is added: 62.
  EXPECT_EQ(subsequenceMatch("tab.goto", "gt", false).score, 62);
  // The title's 110 beats the id's 62.
  EXPECT_EQ(matchScore("Go to Tab…", "tab.goto", "", "", "gt"),
            (std::pair<int64_t, bool>{110, true}));
  // The run grows from a to c, x at the start costs the bonus of 50, and four characters leave 36:
  // 96 in all.
  EXPECT_EQ(subsequenceMatch("xabc", "abc", false).score, 15 + 20 + 25 + 36);
  EXPECT_FALSE(subsequenceMatch("abc", "abd", false).matched);
  EXPECT_TRUE(subsequenceMatch("abc", "", false).matched);
  EXPECT_FALSE(matchScore("", "", "", "", "a").second);
  EXPECT_TRUE(equalFoldRune(U'é', U'É'));
  // Only case is folded; an accent still makes a different character.
  EXPECT_FALSE(equalFoldRune(U'e', U'é'));
  // The spaces around the query are trimmed; left in, the first one would have to match before é.
  auto [ranges, ok] = FuzzyMatch("Éclair open", " éclo ");
  EXPECT_TRUE(ok);
  // "Écl" is one range (É is two bytes), then "o".
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0], (std::pair<int64_t, int64_t>{0, 4}));
  EXPECT_EQ(ranges[1], (std::pair<int64_t, int64_t>{8, 9}));
  EXPECT_FALSE(FuzzyMatch("abc", "z").second);
  EXPECT_TRUE(FuzzyMatch("abc", "").first.empty());
}

TEST(Commands, FilterOrderHeadersAndTies) {
  const std::vector<CommandPtr> cmds = {
      Section("Files"),           Item("f.open", "Open file"),         Item("f.save", "Save file"),
      Section("Hidden"),          Item("h.one", "Secret")->Hide(true), Section("Tabs"),
      Item("t.next", "Next tab"), Item("t.prev", "Previous tab"),
  };
  // "Hidden" is missing from the rows because its only command is hidden, so its header has
  // nothing to stand above.
  std::vector<CommandPtr> rows = filterCommands(cmds, "");
  std::vector<std::string> ids;
  for (const CommandPtr& c : rows) ids.push_back(c->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"__section:Files", "f.open", "f.save", "__section:Tabs",
                                           "t.next", "t.prev"}));
  // Trimmed query; higher scores first within a section ("tab" runs together in "Previous tab").
  rows = filterCommands(cmds, "  tab ");
  ids.clear();
  for (const CommandPtr& c : rows) ids.push_back(c->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"__section:Tabs", "t.prev", "t.next"}));
  // Both titles have nine characters and end in "file", so both score 90 + 31 = 121 and the stable
  // sort decides.
  rows = filterCommands(cmds, "file");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1]->id, "f.open");  // equal scores: registration order
  EXPECT_EQ(rows[2]->id, "f.save");
  // The cursor never rests on a header.
  rows = filterCommands(cmds, "");
  // Row 0 is the "Files" header and row 3 the "Tabs" header, so each moves on by one; 99 is cut to
  // the last of the six rows.
  EXPECT_EQ(clampCursorToSelectable(rows, 0), 1);
  EXPECT_EQ(clampCursorToSelectable(rows, 3), 4);
  EXPECT_EQ(clampCursorToSelectable(rows, 99), 5);
  // With nothing to select the result is 0, which is still a header, so a caller has to check the
  // row before running it.
  EXPECT_EQ(clampCursorToSelectable({Section("x")}, 0), 0);
}

}  // namespace
}  // namespace zelk::ui
