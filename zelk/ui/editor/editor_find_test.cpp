#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "zelk/input/key.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/editor/editor_testing.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using input::Key;
using input::kModCtrl;
using input::kModShift;
using input::Mod;
using std::chrono::milliseconds;
using P = std::pair<int64_t, int64_t>;

// The shared focused editor with the find bar's helpers.
struct Fixture : EditorFixture {
  using EditorFixture::EditorFixture;
  // Opens the bar (with the replace row when asked) and sets the fields.
  void open(std::string_view query, bool replace = false, std::string_view repl = "") {
    e->OpenFind(replace);
    e->search.repl->load(repl);
    e->search.query->load(query);
    e->runPendingSearch();
    d.Frame();
  }
  std::vector<matchRange> matches() const { return e->search.matches; }
  std::pair<std::string, bool> counter() const { return e->findCountText(); }
  float cx(const render::Rect& r) const { return r.X + r.W / 2; }
  float cy(const render::Rect& r) const { return r.Y + r.H / 2; }
};

TEST(FindReplace, TemplatesAndGroups) {
  struct Case {
    std::string pattern, repl, want;
  };
  const std::vector<Case> cases{
      {R"((\w+) (\w+))", "$2 $1", "world hello"},
      {R"((\w+) (\w+))", "$1x", "hellox"},
      {R"((\w+) (\w+))", "${1}-${2}", "hello-world"},
      {R"((\w+) (\w+))", R"(a\tb)", "a\tb"},
      {R"((\w+) (\w+))", R"(a\nb\\c\d)", "a\nb\\c\\d"},
      {R"((\w+) (\w+))", "a$$b", "a$b"},
      {R"((\w+) (\w+))", "[$&]", "[hello world]"},
      {R"((\w+) (\w+))", "<$7>", "<>"},
      {R"((?P<first>\w+) (\w+))", "$first!", "hello!"},
      {R"((?P<first>\w+) (\w+))", "$nope.", "."},
      {R"((\w+) (x)?(\w+))", "[$2]", "[]"},
      {R"((\w+) (\w+))", "$", "$"},
  };
  for (const Case& c : cases) {
    Fixture f("hello world");
    f.e->search.regex = true;
    f.open(c.pattern, true, c.repl);
    f.e->doReplaceAll();
    EXPECT_EQ(f.text(), c.want) << c.pattern << " / " << c.repl;
    // A single replace of the same match gives the same text.
    Fixture g("hello world");
    g.e->search.regex = true;
    g.open(c.pattern, true, c.repl);
    g.e->doReplace();
    EXPECT_EQ(g.text(), c.want) << "one: " << c.pattern << " / " << c.repl;
  }
}

// A single Replace once matched again on the text cut at the match, so "\B" failed there and the
// group expanded to nothing.
TEST(FindReplace, ReplaceOneSeesTheCharacterBeforeTheMatch) {
  for (bool all : {false, true}) {
    Fixture f("ab");
    f.e->search.regex = true;
    f.open(R"(\B(b))", true, "[$1]");
    ASSERT_EQ(f.matches(), (std::vector<matchRange>{{1, 2}}));
    all ? f.e->doReplaceAll() : f.e->doReplace();
    EXPECT_EQ(f.text(), "a[b]") << all;
  }
  Fixture g("x\nfoo foo");
  g.e->search.regex = true;
  g.open("^(foo)", true, "<$1>");
  g.e->doReplace();
  EXPECT_EQ(g.text(), "x\n<foo> foo");
}

TEST(FindReplace, PreserveCase) {
  struct Case {
    std::string matched, repl, want;
  };
  const std::vector<Case> cases{
      {"FOO", "bar", "BAR"}, {"Foo", "bar", "Bar"}, {"fOO", "bar", "bar"},
      {"foo", "BaR", "bar"}, {"123", "bar", "bar"}, {"Foo", "", ""},
      {"Éa", "élan", "Élan"}, {"ÉCOLE", "été", "ÉTÉ"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchCase(c.matched, c.repl), c.want) << c.matched << " / " << c.repl;
  }
  Fixture f("FOO Foo fOO foo");
  f.e->search.preserveCase = true;
  f.open("foo", true, "bar");
  f.e->doReplaceAll();
  EXPECT_EQ(f.text(), "BAR Bar bar bar");
}

TEST(FindCounter, States) {
  Fixture f("abc abc abc");
  f.e->search.regex = true;
  f.open("(");
  EXPECT_EQ(f.counter(), (std::pair<std::string, bool>{"Invalid regex", true}));
  EXPECT_TRUE(f.matches().empty());
  f.e->searchStep(1);  // nothing to step to
  EXPECT_EQ(f.e->Selection(), (P{0, 0}));
  f.e->search.query->load("zzz");
  EXPECT_EQ(f.counter(), (std::pair<std::string, bool>{"No results", true}));
  f.e->search.query->load("");
  EXPECT_EQ(f.counter(), (std::pair<std::string, bool>{"", false}));
  f.e->search.query->load("b");
  EXPECT_EQ(f.counter(), (std::pair<std::string, bool>{"1 of 3", false}));
  EXPECT_EQ(f.e->FindMatches(), (P{1, 3}));
}

TEST(FindOpen, SeedsFromTheSelectionOrSearchesInIt) {
  Fixture f("foo bar foo\nfoo baz");
  f.e->SetSelection(8, 11);
  f.key(Key::F, kModCtrl);
  EXPECT_TRUE(f.e->FindFocused());
  EXPECT_EQ(f.e->FindQuery(), "foo");
  EXPECT_EQ(f.e->Selection(), (P{8, 11}));  // not moved
  EXPECT_EQ(f.e->FindMatches(), (P{2, 3}));
  EXPECT_EQ(f.e->search.query->selRange(), (P{0, 3}));
  EXPECT_EQ(f.e->search.query->undoDepth(), 1u);

  // A selection over lines searches inside it and leaves the query alone.
  f.key(Key::Escape);
  EXPECT_FALSE(f.e->searchOpen());
  f.e->SetSelection(4, 15);
  f.key(Key::F, kModCtrl);
  EXPECT_EQ(f.e->FindQuery(), "foo");
  EXPECT_TRUE(f.e->search.inSel);
  EXPECT_EQ(f.matches(), (std::vector<matchRange>{{8, 11}, {12, 15}}));

  // Replace again with a query: the focus moves to the replace field.
  f.key(Key::Escape);
  f.e->SetSelection(0, 0);
  f.key(Key::H, kModCtrl);
  EXPECT_EQ(f.e->search.focus, kFindQuery);
  EXPECT_TRUE(f.e->search.replaceMode);
  f.key(Key::H, kModCtrl);
  EXPECT_EQ(f.e->search.focus, kFindRepl);
  EXPECT_TRUE(f.e->search.repl->Focused());
  EXPECT_FALSE(f.e->search.query->Focused());
}

TEST(FindPattern, OptionsShapeThePattern) {
  Fixture f("a.b AXB A.B");
  f.open("a.b");
  EXPECT_EQ(f.matches(), (std::vector<matchRange>{{0, 3}, {8, 11}}));  // literal, any case
  f.e->Run("find.toggleCase");
  EXPECT_EQ(f.matches(), (std::vector<matchRange>{{0, 3}}));  // plain bytes
  f.e->Run("find.toggleRegex");
  EXPECT_EQ(f.matches(), (std::vector<matchRange>{{0, 3}}));
  f.e->Run("find.toggleCase");
  EXPECT_EQ(f.matches().size(), 3u);

  // Whole word for "-foo": a boundary after it only.
  Fixture g("--foo -foox");
  g.e->search.wholeWord = true;
  g.open("-foo");
  EXPECT_EQ(g.matches(), (std::vector<matchRange>{{1, 5}}));
  g.e->search.regex = true;
  g.e->search.query->load("fo+");
  EXPECT_EQ(g.matches(), (std::vector<matchRange>{{2, 5}}));

  // Empty matches are dropped; the search moves on over them.
  Fixture h("axb");
  h.e->search.regex = true;
  h.open("x*");
  EXPECT_EQ(h.matches(), (std::vector<matchRange>{{1, 2}}));
  Fixture u("éaéb");
  u.e->search.regex = true;
  u.open("a*");
  EXPECT_EQ(u.matches(), (std::vector<matchRange>{{2, 3}}));
}

TEST(FindCap, TwelveThousandHits) {
  std::string text;
  for (int i = 0; i < 12000; i++) text += "ab\n";
  Fixture f(text);
  f.e->SetSelection(1, 1);
  f.open("b", true, "c");
  EXPECT_EQ(f.counter(), (std::pair<std::string, bool>{"1 of 10000+", false}));
  EXPECT_EQ(f.matches().size(), 10000u);
  for (int i = 0; i < 2; i++) f.e->searchStep(1);
  EXPECT_EQ(f.counter().first, "3 of 10000+");
  f.e->searchStep(-1);
  f.e->searchStep(-1);
  f.e->searchStep(-1);
  EXPECT_EQ(f.e->FindMatches(), (P{10000, 10000}));  // wrapped to the last held match

  f.e->SetSelection(7, 4);
  const size_t undo = f.e->undo.size();
  f.e->doReplaceAll();
  EXPECT_EQ(f.text().find('b'), std::string::npos);
  EXPECT_EQ(f.e->undo.size(), undo + 1);
  f.e->search.focused = false;  // Undo goes to the find field while it has the keyboard
  f.e->Undo();
  EXPECT_EQ(f.text(), text);
  EXPECT_EQ(f.e->Selection(), (P{4, 7}));
  EXPECT_EQ(f.e->Caret(), 4);
}

TEST(FindStep, WrapsAtBothEnds) {
  Fixture f("x foo foo foo y");
  f.open("foo");
  f.e->SetSelection(14, 14);  // after the last match
  f.e->searchStep(1);
  EXPECT_EQ(f.e->Selection(), (P{2, 5}));
  f.e->SetSelection(0, 0);  // before the first
  f.e->searchStep(-1);
  EXPECT_EQ(f.e->Selection(), (P{10, 13}));
  f.e->searchStep(-1);
  EXPECT_EQ(f.e->Selection(), (P{6, 9}));
  f.e->searchStep(1);
  f.e->searchStep(1);
  EXPECT_EQ(f.e->Selection(), (P{2, 5}));
}

TEST(FindInSelection, RangeFollowsEdits) {
  Fixture f("aa\nfoo\nfoo\nfoo");
  f.e->SetSelection(3, 10);
  f.e->OpenFind(false);
  f.e->search.query->load("foo");
  ASSERT_TRUE(f.e->search.inSel);
  EXPECT_EQ(f.matches(), (std::vector<matchRange>{{3, 6}, {7, 10}}));
  f.e->search.focused = false;  // the text has the keyboard
  f.e->SetSelection(0, 0);
  f.d.Type("xy");  // before the range: both ends move
  EXPECT_EQ((P{f.e->search.selLo, f.e->search.selHi}), (P{5, 12}));
  EXPECT_EQ(f.matches(), (std::vector<matchRange>{{5, 8}, {9, 12}}));
  f.e->SetSelection(8, 8);
  f.d.Type("foo");  // inside: the end moves
  EXPECT_EQ((P{f.e->search.selLo, f.e->search.selHi}), (P{5, 15}));
  EXPECT_EQ(f.matches().size(), 3u);
  f.e->Replace(0, 14, "");  // across the start: the end never drops below the start
  EXPECT_EQ((P{f.e->search.selLo, f.e->search.selHi}), (P{5, 5}));
  f.e->toggleInSelection();
  EXPECT_FALSE(f.e->search.inSel);
  f.e->toggleInSelection();  // no selection: stays off
  EXPECT_FALSE(f.e->search.inSel);
}

TEST(FindSchedule, LongTextsWaitForAPause) {
  for (int64_t extra : {0, 1}) {
    std::string text(static_cast<size_t>(262144 + extra), 'a');
    text.replace(0, 3, "foo");
    Fixture f(text);
    f.open("foo");
    f.e->search.focused = false;
    f.e->SetSelection(10, 13);
    f.d.Type("foo");  // the same length in the end
    if (extra == 0) {
      EXPECT_EQ(f.matches().size(), 2u);
      EXPECT_FALSE(f.e->search.pending);
      continue;
    }
    EXPECT_TRUE(f.e->search.pending);
    EXPECT_EQ(f.matches().size(), 1u);  // the old list until the pause
    EXPECT_EQ(f.e->findWake().second, true);
    f.d.Advance(milliseconds(119));
    f.d.Frame();
    EXPECT_TRUE(f.e->search.pending);
    f.d.Advance(milliseconds(1));
    f.d.Frame();
    EXPECT_FALSE(f.e->search.pending);
    EXPECT_EQ(f.matches().size(), 2u);
    EXPECT_EQ(f.e->Caret(), 13);  // edits do not select

    // "…" while a query change waits on a text with no hit.
    f.e->search.query->load("zzz");
    f.d.Advance(milliseconds(120));
    f.d.Frame();
    EXPECT_EQ(f.counter(), (std::pair<std::string, bool>{"No results", true}));
    f.e->search.query->load("zz");
    EXPECT_EQ(f.counter(), (std::pair<std::string, bool>{"…", false}));
  }
}

TEST(FindBar, TabOrder) {
  Fixture f("foo");
  f.open("foo");
  f.e->focusFind(kFindClose, false);
  f.key(Key::Tab);
  EXPECT_EQ(f.e->search.focus, kFindChevron);
  f.key(Key::Tab, kModShift);
  EXPECT_EQ(f.e->search.focus, kFindClose);
  f.e->toggleReplaceRow();
  f.e->focusFind(kFindChevron, false);
  f.key(Key::Tab, kModShift);
  EXPECT_EQ(f.e->search.focus, kFindReplaceAll);
  f.key(Key::Tab, kModShift);
  f.key(Key::Tab, kModShift);
  f.key(Key::Tab, kModShift);
  EXPECT_EQ(f.e->search.focus, kFindRepl);
  EXPECT_TRUE(f.e->search.repl->Focused());
  // Hiding the row while the focus is on it moves it to the query field.
  f.e->toggleReplaceRow();
  EXPECT_EQ(f.e->search.focus, kFindQuery);
  EXPECT_TRUE(f.e->search.query->Focused());

  Fixture r("foo", {WithReadOnly()});
  r.open("foo", true);
  EXPECT_FALSE(r.e->search.replaceMode);
  r.e->focusFind(kFindClose, false);
  r.key(Key::Tab);
  EXPECT_EQ(r.e->search.focus, kFindQuery);
}

TEST(FindBar, KeysOnControlsAndFields) {
  Fixture f("foo foo foo");
  f.open("foo");
  EXPECT_EQ(f.e->FindMatches(), (P{1, 3}));
  f.key(Key::Enter);  // the query field's Enter steps
  EXPECT_EQ(f.e->Selection(), (P{4, 7}));
  EXPECT_FALSE(f.e->search.caseSens);
  f.e->focusFind(kFindCase, false);
  f.key(Key::Enter);
  EXPECT_TRUE(f.e->search.caseSens);
  f.key(Key::Space);
  EXPECT_FALSE(f.e->search.caseSens);
  f.e->focusFind(kFindQuery, true);
  f.d.Type("x");  // typed into the field, replacing its selected text
  EXPECT_EQ(f.e->FindQuery(), "x");
  EXPECT_EQ(f.counter(), (std::pair<std::string, bool>{"No results", true}));
  f.key(Key::Escape);
  EXPECT_FALSE(f.e->searchOpen());
  EXPECT_TRUE(f.e->search.matches.empty());
  EXPECT_EQ(f.e->FindQuery(), "x");  // kept for the next open
}

TEST(FindBar, MousePressesAndGeometry) {
  Fixture f("foo foo foo\n\nbar");
  f.open("foo");
  const findGeom g = f.e->findGeometry();
  const render::Rect v = f.e->viewport->Frame;
  // Right-aligned, as far from the viewport's right edge as from its top.
  EXPECT_NEAR(v.X + v.W - (g.bar.X + g.bar.W), g.bar.Y - v.Y, 0.01);
  EXPECT_EQ(g.hitAt(f.cx(g.r[kFindCase]), f.cy(g.r[kFindCase])), kFindCase);
  EXPECT_EQ(g.hitAt(f.cx(g.r[kFindQuery]) - 40, f.cy(g.r[kFindQuery])), kFindQuery);
  EXPECT_EQ(g.hitAt(g.bar.X + 1, g.bar.Y + 1), kFindBar);
  EXPECT_EQ(g.hitAt(g.bar.X - 1, g.bar.Y + 1), kFindNone);

  // A press on next steps; a press in the text gives the keyboard back and keeps the bar.
  f.d.Click(f.cx(g.r[kFindNext]), f.cy(g.r[kFindNext]));
  EXPECT_EQ(f.e->Selection(), (P{4, 7}));
  EXPECT_TRUE(f.e->FindFocused());
  f.d.Click(f.e->gutterW + f.e->textPad + 5, f.e->lineH + 4);
  EXPECT_FALSE(f.e->FindFocused());
  EXPECT_TRUE(f.e->searchOpen());
  EXPECT_FALSE(f.e->search.query->Focused());
  EXPECT_EQ(f.e->Caret(), 12);
  f.d.Type("z");
  EXPECT_EQ(f.text(), "foo foo foo\nz\nbar");
  f.d.Click(f.cx(g.r[kFindQuery]), f.cy(g.r[kFindQuery]));
  EXPECT_TRUE(f.e->FindFocused());
  EXPECT_TRUE(f.e->search.query->Focused());

  // A narrow viewport: the field keeps 150 and the bar starts at the viewport's left edge.
  Fixture n("foo", {WithoutGutter()}, 300, 200);
  n.open("foo");
  const findGeom ng = n.e->findGeometry();
  EXPECT_EQ(ng.r[kFindQuery].W, 150);
  EXPECT_EQ(ng.bar.X, n.e->viewport->Frame.X);
  EXPECT_GT(ng.bar.X + ng.bar.W, n.e->viewport->Frame.X + n.e->viewport->Frame.W);
}

TEST(FindBar, EditOperationsGoToTheFocusedField) {
  Fixture f("one two");
  f.e->SetSelection(0, 3);
  f.e->OpenFind(false);  // the query "one", all selected
  f.d.Clipboard().text = "";
  EXPECT_TRUE(f.e->Copy());
  EXPECT_EQ(f.d.Clipboard().text, "one");
  f.d.Clipboard().text = "two";
  f.e->Paste();
  EXPECT_EQ(f.e->FindQuery(), "two");
  EXPECT_EQ(f.text(), "one two");
  EXPECT_EQ(f.e->FindMatches(), (P{1, 1}));
  f.e->SelectAll();
  f.e->Cut();
  EXPECT_EQ(f.e->FindQuery(), "");
  EXPECT_EQ(f.e->Selection(), (P{4, 7}));  // the match the query found, text untouched
  EXPECT_EQ(f.text(), "one two");
  // With the keyboard back in the text they act on the text again.
  f.e->search.focused = false;
  f.e->SelectAll();
  EXPECT_EQ(f.e->Selection(), (P{0, 7}));
}

// A right press on the text leaves the keyboard in the find field, so every row of the menu it
// opens, Undo and Redo too, acts on the field and leaves the document alone.
TEST(FindBar, ContextMenuUndoGoesToTheFocusedField) {
  Fixture f("one two");
  f.type("x");
  f.e->OpenFind(false);
  f.d.Type("tw");
  ASSERT_EQ(f.e->FindQuery(), "tw");
  f.d.Move(f.x(1), f.y(0));
  f.d.Press(1);
  f.d.Release(1);
  ASSERT_TRUE(f.e->menu.isOpen());
  ASSERT_TRUE(f.e->search.query->Focused());
  auto row = [&](const std::string& label) -> const MenuItem& {
    for (const MenuItem& it : f.e->menu.menu->items) {
      if (it.Label == label) return it;
    }
    ADD_FAILURE() << label;
    static const MenuItem none;
    return none;
  };
  EXPECT_FALSE(row("Undo").Disabled);
  EXPECT_TRUE(row("Redo").Disabled);  // the document has none, nor has the field
  row("Undo").OnSelect();
  EXPECT_NE(f.e->FindQuery(), "tw");
  EXPECT_EQ(f.text(), "xone two");
  EXPECT_TRUE(f.e->CanRedo());
  f.e->Redo();
  EXPECT_EQ(f.e->FindQuery(), "tw");
  EXPECT_EQ(f.text(), "xone two");
  // With the keyboard back in the text they act on the text again.
  f.e->search.focused = false;
  EXPECT_TRUE(f.e->CanUndo());
  f.e->Undo();
  EXPECT_EQ(f.text(), "one two");
}

TEST(FindBar, TooltipsAfterARest) {
  Fixture f("foo");
  f.open("foo");
  const findGeom g = f.e->findGeometry();
  f.d.Move(f.cx(g.r[kFindNext]), f.cy(g.r[kFindNext]));
  EXPECT_EQ(f.d.FindText("Next Match (Enter)"), nullptr);
  ASSERT_TRUE(f.d.Wake().has_value());
  f.d.Advance(milliseconds(500));
  f.d.Frame();
  const uitest::DrawnText* tip = f.d.FindText("Next Match (Enter)");
  ASSERT_NE(tip, nullptr);
  EXPECT_GT(tip->top, g.bar.Y + g.bar.H);
  EXPECT_EQ(f.e->findTip(kFindChevron), "Toggle Replace (Ctrl+H)");
  EXPECT_EQ(f.e->findTip(kFindQuery), "");
}

TEST(FindBar, PaintsMatchesAndErrorColours) {
  Fixture f("foo foo");
  f.open("foo");
  const theme::Theme& th = *theme::Current();
  auto quads = [&](render::Color c) {
    int n = 0;
    for (const uitest::Shape& s : f.d.Quads()) n += s.colour == c ? 1 : 0;
    return n;
  };
  EXPECT_EQ(quads(th.SearchMatchActive), 3);  // one per glyph
  EXPECT_EQ(quads(th.SearchMatch), 3);
  ASSERT_NE(f.d.FindText("1 of 2"), nullptr);
  EXPECT_EQ(f.d.FindText("1 of 2")->colour, th.TextDim);
  f.d.Type("x");
  ASSERT_NE(f.d.FindText("No results"), nullptr);
  EXPECT_EQ(f.d.FindText("No results")->colour, th.ErrorForeground);
  EXPECT_EQ(f.e->search.query->embed.bg, th.ErrorSurface);
  EXPECT_EQ(quads(th.SearchMatch), 0);
}

}  // namespace
}  // namespace zelk::ui
