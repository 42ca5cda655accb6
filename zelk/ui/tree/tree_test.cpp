#include "zelk/ui/tree/tree.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zelk/input/key.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using std::chrono::milliseconds;

TreeNodePtr leaf(std::string label) {
  auto n = std::make_shared<TreeNode>();
  n->Label = std::move(label);
  n->Leaf = true;
  return n;
}

TreeNodePtr folder(std::string label, std::vector<TreeNodePtr> kids = {}) {
  auto n = std::make_shared<TreeNode>();
  n->Label = std::move(label);
  for (TreeNodePtr& k : kids) n->AddChild(std::move(k));
  return n;
}

std::vector<std::string> labels(const Tree& t) {
  std::vector<std::string> out;
  for (const TreeNodePtr& n : t.Rows()) out.push_back(n->Label);
  return out;
}

// The fake engine, also marking each label with a 1-point rectangle over its box, so that the
// clip a label was drawn under shows in the painted shapes.
class MarkingText : public uitest::FakeText {
 public:
  static constexpr render::Color kMark{0.123f, 0.456f, 0.789f, 1};
  float DrawStringTopAtWeight(render::DrawList& dl, std::string_view text, float x, float top,
                              render::Color c, int64_t weight, float size) override {
    const float w = FakeText::DrawStringTopAtWeight(dl, text, x, top, c, weight, size);
    dl.AddRect(x, top, w, 1, kMark);
    return w;
  }
};

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(theme::Use("zelk-dark"));
    theme::UseScrollbarMode(theme::kScrollbarsAlways);
  }
  void TearDown() override { theme::UseScrollbarMode(std::nullopt); }
  // A tree placed alone in a window of the given size, the pointer away from it. Labels are
  // marked, which also keeps fills of consecutive rows apart in the painted shapes.
  std::unique_ptr<uitest::Driver> drive(const TreePtr& t, float w = 300, float h = 200) {
    auto d = std::make_unique<uitest::Driver>([t](Ctx&) { return Column(ViewPtr(t)); }, w, h,
                                              &text);
    d->Mouse().SetPos(-100, -100);
    return d;
  }
  MarkingText text;
  // The last drawn text equal to s, or null.
  const uitest::DrawnText* find(std::string_view s) const {
    for (auto it = text.drawn.rbegin(); it != text.drawn.rend(); ++it) {
      if (it->text == s) return &*it;
    }
    return nullptr;
  }
  static int count(const uitest::Driver& d, render::Color c) {
    int n = 0;
    for (const uitest::Shape& s : d.Shapes()) n += s.colour == c ? 1 : 0;
    return n;
  }
  static std::vector<render::Rect> shapes(const uitest::Driver& d, render::Color c) {
    std::vector<render::Rect> out;
    for (const uitest::Shape& s : d.Shapes()) {
      if (s.colour == c) out.push_back(s.bounds);
    }
    return out;
  }
};

// --- Model.

TEST_F(TreeTest, ModelEmptyRootAndChildBookkeeping) {
  TreePtr t = NewTree(nullptr);
  ASSERT_TRUE(t->Root());
  EXPECT_TRUE(t->Rows().empty());
  EXPECT_TRUE(t->Root()->Expanded());
  EXPECT_EQ(t->Selected(), nullptr);

  auto f = folder("f", {leaf("a"), leaf("b")});
  const TreeNodePtr first = leaf("first"), last = leaf("last");
  f->InsertChild(-5, first);
  f->InsertChild(100, last);
  EXPECT_EQ(f->Children.front(), first);
  EXPECT_EQ(f->Children.back(), last);
  EXPECT_EQ(first->Parent(), f);
  EXPECT_TRUE(f->contains(first.get()));
  EXPECT_FALSE(f->contains(f.get()));
  f->InsertChild(0, nullptr);
  EXPECT_EQ(f->Children.size(), 4u);
  EXPECT_FALSE(f->RemoveChild(leaf("stranger")));
  EXPECT_TRUE(f->RemoveChild(first));
  EXPECT_EQ(first->Parent(), nullptr);
  // Adding through the tree makes a leaf a folder and expands it.
  auto l = leaf("was a leaf");
  t->AddChild(nullptr, l);
  t->AddChild(l, leaf("child"));
  EXPECT_FALSE(l->Leaf);
  EXPECT_EQ(labels(*t), (std::vector<std::string>{"was a leaf", "child"}));
  EXPECT_EQ(t->Rows()[1]->depth, 2);
}

TEST_F(TreeTest, ModelLoaderRunsOncePerFolderAndSkipsNulls) {
  std::map<std::string, int> calls;
  auto empty = folder("empty");
  auto prefilled = folder("prefilled");
  prefilled->Children.push_back(leaf("given"));  // filled directly: never loaded
  auto lazy = folder("lazy");
  auto file = leaf("file");
  TreePtr t = NewTree(folder("root"));
  t->Loader = [&](const TreeNodePtr& n) -> std::vector<TreeNodePtr> {
    calls[n->Label]++;
    if (n->Label == "lazy") return {nullptr, leaf("loaded"), nullptr};
    return {};
  };
  t->Root()->Children = {empty, prefilled, lazy, file};
  t->Rebuild();
  t->toggle(empty);
  EXPECT_TRUE(empty->Expanded());
  EXPECT_EQ(labels(*t), (std::vector<std::string>{"empty", "prefilled", "lazy", "file"}));
  t->toggle(empty);
  t->toggle(empty);
  EXPECT_EQ(calls["empty"], 1);
  t->SetExpanded(prefilled, true);
  t->SetExpanded(file, true);
  t->SetExpanded(lazy, true);
  EXPECT_EQ(calls.count("prefilled"), 0u);
  EXPECT_EQ(calls.count("file"), 0u);
  EXPECT_FALSE(file->Expanded());
  EXPECT_EQ(labels(*t), (std::vector<std::string>{"empty", "prefilled", "given", "lazy",
                                                  "loaded", "file"}));
  EXPECT_EQ(t->Rows()[4]->Parent(), lazy);
  EXPECT_EQ(t->Rows()[4]->depth, 2);
}

TEST_F(TreeTest, ModelFilterShowsMatchesWithTheirAncestors) {
  auto notes = leaf("my API notes");
  auto docs = folder("Docs", {notes, leaf("readme")});
  auto projects = folder("Projects", {docs});
  auto api = folder("api", {leaf("users"), leaf("orders")});
  auto misc = folder("misc", {leaf("other")});
  auto lazy = folder("lazy");
  auto school = leaf("ÉCOLE");
  TreePtr t = NewTree(folder("root", {projects, api, misc, lazy, school}));
  int loads = 0;
  t->Loader = [&](const TreeNodePtr&) -> std::vector<TreeNodePtr> {
    loads++;
    return {leaf("api from disk")};
  };
  t->SetFilter("api");
  EXPECT_EQ(labels(*t), (std::vector<std::string>{"Projects", "Docs", "my API notes", "api",
                                                  "lazy", "api from disk"}));
  EXPECT_TRUE(projects->Expanded() && docs->Expanded() && api->Expanded());
  EXPECT_FALSE(misc->Expanded());
  EXPECT_EQ(loads, 1);
  t->SetFilter("école");  // Unicode lower-casing
  EXPECT_EQ(labels(*t), (std::vector<std::string>{"ÉCOLE"}));
  // Cleared: what the filter opened stays open.
  t->SetFilter("");
  EXPECT_EQ(labels(*t),
            (std::vector<std::string>{"Projects", "Docs", "my API notes", "readme", "api",
                                      "users", "orders", "misc", "lazy", "api from disk",
                                      "ÉCOLE"}));
  t->SetFilter(" api");  // not trimmed
  EXPECT_EQ(labels(*t), (std::vector<std::string>{"Projects", "Docs", "my API notes"}));
}

TEST_F(TreeTest, ModelRemoveSelectionAndActive) {
  auto inner = leaf("inner");
  auto box = folder("box", {inner});
  auto a = leaf("a"), b = leaf("b");
  TreePtr t = NewTree(folder("root", {box, a, b}));
  t->toggle(box);
  t->Select(2);  // a
  t->SetActive(inner);
  EXPECT_FALSE(t->Remove(t->Root()));
  EXPECT_FALSE(t->Remove(nullptr));
  EXPECT_TRUE(t->Remove(a));
  EXPECT_EQ(t->SelectedIndex(), -1);
  EXPECT_FALSE(t->Remove(a));  // no parent any more
  EXPECT_TRUE(t->Remove(box));
  EXPECT_EQ(t->Active(), nullptr);
  EXPECT_EQ(labels(*t), (std::vector<std::string>{"b"}));

  // Selection is an index: expanding above it names the row now there.
  auto f = folder("f", {leaf("f1"), leaf("f2")});
  TreePtr u = NewTree(folder("root", {f, leaf("x"), leaf("y")}));
  u->Select(2);
  EXPECT_EQ(u->Selected()->Label, "y");
  u->toggle(f);
  EXPECT_EQ(u->Selected()->Label, "f2");
}

TEST_F(TreeTest, ModelRevealAndCollapseAll) {
  auto target = leaf("target");
  auto deep = folder("deep", {target});
  auto mid = folder("mid", {deep, folder("sibling", {leaf("s")})});
  std::vector<TreeNodePtr> top;
  for (int i = 0; i < 20; i++) top.push_back(leaf("row " + std::to_string(i)));
  top.push_back(mid);
  TreePtr t = NewTree(folder("root", top));
  auto d = drive(t, 300, 200);
  d->Frame();
  ASSERT_TRUE(t->Reveal(target));
  EXPECT_TRUE(mid->Expanded() && deep->Expanded());
  EXPECT_FALSE(mid->Children[1]->Expanded());
  EXPECT_EQ(t->Selected(), target);
  EXPECT_EQ(t->Active(), target);
  const float rowH = 28;
  const float targetTop = 22 * rowH;  // rows 0–19, mid, deep, target
  const float vh = t->contentViewport().H;
  EXPECT_FLOAT_EQ(t->ScrollY(), std::min(targetTop + rowH / 2 - vh / 2, t->ContentHeight() - vh));
  // Hidden by the filter: false, after expanding the way there.
  mid->expanded = deep->expanded = false;
  t->SetFilter("row 1");
  EXPECT_FALSE(t->Reveal(target));
  EXPECT_TRUE(mid->Expanded());
  EXPECT_FALSE(t->Reveal(leaf("not in the tree")));
  t->SetFilter("");

  // Collapsing all selects the top-level ancestor of a selection three levels deep.
  ASSERT_TRUE(t->Reveal(target));
  t->CollapseAll();
  EXPECT_EQ(t->Selected(), mid);
  EXPECT_FALSE(mid->Expanded() || deep->Expanded());
  EXPECT_TRUE(t->Root()->Expanded());
  EXPECT_EQ(t->HoverIndex(), -1);
  EXPECT_EQ(t->Rows().size(), 21u);
}

// --- Layout and painting.

TEST_F(TreeTest, LayoutRowMetricsAndIndentation) {
  auto inner = folder("inner", {leaf("deep leaf")});
  TreePtr t = NewTree(folder("root", {folder("top", {inner, leaf("leaf two")}), leaf("leaf")}));
  t->toggle(t->Root()->Children[0]);
  t->toggle(inner);
  auto d = drive(t);
  d->Frame();
  EXPECT_EQ(t->rowH, 28);  // body line 20 + S 8
  ASSERT_TRUE(find("top") && find("inner") && find("leaf"));
  EXPECT_EQ(find("top")->x, 56);
  EXPECT_EQ(find("leaf")->x, 56);  // a leaf keeps the chevron's space
  EXPECT_EQ(find("inner")->x, 70);
  EXPECT_EQ(find("leaf two")->x, 70);
  EXPECT_EQ(find("deep leaf")->x, 84);
  // Labels centred in their rows: 16-point lines in 28-point rows.
  EXPECT_EQ(find("top")->top, 6);
  EXPECT_EQ(find("inner")->top, 28 + 6);
  // Content: 5 rows; the widest is "deep leaf" at depth 3.
  EXPECT_EQ(t->ContentHeight(), 5 * 28);
  EXPECT_EQ(t->contentW, 3 * 14 + 8 + 14 + 14 + 6 + 90 + 8);
}

TEST_F(TreeTest, LayoutClassicBarsMakeRoomForEachOther) {
  std::vector<TreeNodePtr> rows;
  rows.push_back(leaf(std::string(40, 'w')));  // 400 points of label: wider than 300
  for (int i = 0; i < 4; i++) rows.push_back(leaf("r"));
  TreePtr t = NewTree(folder("root", rows));
  auto d = drive(t, 300, 200);
  d->Frame();
  // 5 rows (140) fit the height: only the horizontal bar, over the full width.
  Tree::metrics m = t->scrollMetrics();
  EXPECT_TRUE(m.hNeeded);
  EXPECT_FALSE(m.vNeeded);
  EXPECT_EQ(t->hbar.Box()->Frame.W, 300);
  EXPECT_EQ(t->hbar.Box()->Frame.Y, 188);
  // 7 rows (196) fit 200 but not the 188 left above the bar: both, each ending at the other.
  t->AddChild(nullptr, leaf("r"));
  t->AddChild(nullptr, leaf("r"));
  d->Frame();
  m = t->scrollMetrics();
  EXPECT_TRUE(m.hNeeded && m.vNeeded);
  EXPECT_EQ(t->vbar.Box()->Frame.H, 188);
  EXPECT_EQ(t->hbar.Box()->Frame.W, 288);
  EXPECT_EQ(t->contentViewport().W, 288);
  EXPECT_EQ(t->contentViewport().H, 188);
  // Scrolled to the end: content height minus the viewport's.
  d->Move(100, 100);
  d->Wheel(-10);
  EXPECT_EQ(t->ScrollY(), 7 * 28 - 188);
  d->Wheel(0, -20);
  EXPECT_EQ(t->ScrollX(), t->contentW - 288);

  // Overlay bars leave the whole host.
  t->SetScrollbars(theme::kScrollbarsOverlay);
  d->Frame();
  EXPECT_EQ(t->contentViewport().W, 300);
  EXPECT_EQ(t->contentViewport().H, 200);

  // Everything fits: no scrolling at all.
  TreePtr s = NewTree(folder("root", {leaf("a")}));
  auto ds = drive(s);
  ds->Move(50, 10);
  ds->Wheel(-5);
  EXPECT_EQ(s->ScrollY(), 0);
}

TEST_F(TreeTest, LayoutFillsActiveAlwaysAndSelectionOnlyWhenFocused) {
  TreePtr t = NewTree(folder("root", {leaf("a"), leaf("b"), leaf("c")}));
  auto d = drive(t);
  t->Select(1);
  t->SetActive(t->Rows()[2]);
  d->Frame();
  const render::Color sel = theme::Current()->Selected;
  auto fills = shapes(*d, sel);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].Y, 56);
  d->Focus().Focus(t);
  d->Frame();
  fills = shapes(*d, sel);
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0].Y, 28);
  EXPECT_EQ(fills[0].W, 300);
}

TEST_F(TreeTest, LayoutSlotsForVisibleRowsAndLabelClip) {
  std::vector<TreeNodePtr> rows;
  for (int i = 0; i < 30; i++) rows.push_back(leaf("label number " + std::to_string(i)));
  TreePtr t = NewTree(folder("root", rows));
  int leadCalls = 0;
  t->Leading = [&](const TreeNodePtr&) -> ViewPtr {
    leadCalls++;
    return Column()->Frame(20, 20);
  };
  t->Trailing = [](const TreeNodePtr& n) -> ViewPtr {
    if (n->Label != "label number 3") return nullptr;
    return Column()->Frame(40, 20);
  };
  uitest::Driver d([t](Ctx&) { return Column(ViewPtr(t)); }, 300, 200, &text);
  d.Mouse().SetPos(-100, -100);
  d.Frame();
  d.Frame();  // the frame the first one asked for: slots for the viewport it found
  // 200 / 28: rows 0–7 meet the viewport.
  EXPECT_EQ(t->leads.size(), 8u);
  EXPECT_EQ(t->slotFirst, 0);
  layout::ElementPtr lead = t->slotAt(t->leads, 0);
  ASSERT_TRUE(lead);
  EXPECT_EQ(lead->Frame.X, 8 + 14 + 14);  // depth 1: where the icon would be
  ASSERT_TRUE(find("label number 0"));
  EXPECT_EQ(find("label number 0")->x, lead->Frame.X + 20 + 6);
  layout::ElementPtr trail = t->slotAt(t->trails, 3);
  ASSERT_TRUE(trail);
  EXPECT_EQ(trail->Frame.X + trail->Frame.W, 300 - 12 - 8);  // short of the bar's gutter and padX
  EXPECT_FALSE(t->slotAt(t->trails, 2));
  // The label of row 3 is clipped short of its trailing view.
  bool clipped = false;
  for (const uitest::Shape& s : d.Shapes()) {
    if (!(s.colour == MarkingText::kMark) || s.bounds.Y < 3 * 28 || s.bounds.Y >= 4 * 28) continue;
    EXPECT_EQ(s.clip.X + s.clip.W, trail->Frame.X - 6);
    clipped = true;
  }
  EXPECT_TRUE(clipped);
  // Scrolled: slots start at the first row in view.
  t->SetScroll(0, 100);
  d.Frame();
  EXPECT_EQ(t->slotFirst, 3);
  EXPECT_EQ(t->slotAt(t->leads, 3)->Frame.Y, 3 * 28 - 100 + 4);  // centred in its row
  EXPECT_FALSE(t->slotAt(t->leads, 2));
}

// A label running past what shows of its row ends in an ellipsis there (or shows nothing where
// not even that fits), never a shorter word; scrolled sideways to the end, it shows whole.
// Top-level labels start at 56 and end 8 short of the tree's right edge: 236 of 300 points.
TEST_F(TreeTest, LayoutLabelPastItsRowEndsInAnEllipsis) {
  auto fits = leaf(std::string(23, 'f'));   // 230 points
  auto over = leaf(std::string(24, 'o'));   // 240
  auto along = leaf(std::string(30, 'l'));  // 300
  TreePtr t = NewTree(folder("root", {fits, over, along}));
  auto d = drive(t, 300, 200);
  // What the node's row draws as its label in a fresh frame, checked for cut texts.
  auto shown = [&](const TreeNodePtr& n) -> std::string {
    text.drawn.clear();
    d->Repaint();
    EXPECT_EQ(uitest::CutTexts(text.drawn), std::vector<std::string>{});
    for (const uitest::DrawnText& dt : text.drawn) {
      const TreeNodePtr& row = t->Rows()[static_cast<size_t>(dt.top / 28)];
      if (row == n) return dt.text;
    }
    return "(none)";
  };
  struct {
    const char* what;
    float width;
    float scrollX;
    const TreeNodePtr& node;
    std::string want;
  } cases[] = {
      {"fits its row", 300, 0, fits, std::string(23, 'f')},
      {"one rune over", 300, 0, over, std::string(22, 'o') + "\u2026"},
      {"far over", 300, 0, along, std::string(22, 'l') + "\u2026"},
      // Scrolled to the end (content 56 + 300 + 8): the widest label shows whole.
      {"scrolled to the end", 300, 64, along, std::string(30, 'l')},
      {"scrolled partway", 300, 30, along, std::string(25, 'l') + "\u2026"},
      // 11 points of room: the ellipsis alone; 6: nothing.
      {"room for the ellipsis only", 75, 0, along, "\u2026"},
      {"no room", 70, 0, along, "(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    d->Resize(c.width, 200);
    d->Frame();
    t->SetScroll(c.scrollX, 0);
    EXPECT_EQ(shown(c.node), c.want);
  }
  // A new label is cut afresh, not the last cut kept for the same room.
  d->Resize(300, 200);
  t->SetScroll(0, 0);
  along->Label = std::string(26, 'r');
  EXPECT_EQ(shown(along), std::string(22, 'r') + "\u2026");
  // A trailing view ends the row 6 short of its left edge (252): 190 points of label.
  t->Trailing = [&](const TreeNodePtr& n) -> ViewPtr {
    return n == along ? Column()->Frame(40, 20) : nullptr;
  };
  d->Frame();
  EXPECT_EQ(shown(along), std::string(18, 'r') + "\u2026");
}

TEST_F(TreeTest, LayoutZeroRowHeightNeverIndexesRows) {
  theme::Theme zero = *theme::Current();
  zero.Name = "zero-rows";
  zero.Metrics.TreeRowHeight = 0;
  zero.Typography.Body.LineHeight = 0;
  zero.Spacing.S = 0;
  theme::Register(zero);
  ASSERT_TRUE(theme::Use("zero-rows"));
  TreePtr t = NewTree(folder("root", {leaf("a"), folder("b", {leaf("c")})}));
  auto d = drive(t);
  d->Frame();
  d->Click(50, 50);
  d->Wheel(-3);
  d->Press(1);
  d->Release(1);
  EXPECT_EQ(t->rowAtY(10), -1);
  EXPECT_EQ(t->firstRow(), 0);
  ASSERT_TRUE(theme::Use("zelk-dark"));
}

// --- Mouse and keys.

TEST_F(TreeTest, InputHoverSelectsAndClicksToggleOrActivate) {
  auto f = folder("f", {leaf("f1")});
  auto a = leaf("a");
  TreePtr t = NewTree(folder("root", {f, a}));
  std::vector<std::string> activated;
  t->OnActivate = [&](const TreeNodePtr& n) { activated.push_back(n->Label); };
  auto d = drive(t);
  d->Move(100, 40);
  EXPECT_EQ(t->HoverIndex(), 1);
  EXPECT_EQ(t->SelectedIndex(), 1);
  d->Move(100, 150);  // below the rows
  EXPECT_EQ(t->HoverIndex(), -1);
  EXPECT_EQ(t->SelectedIndex(), 1);
  d->Click(250, 10);  // anywhere on a folder row toggles it
  EXPECT_TRUE(f->Expanded());
  EXPECT_EQ(labels(*t), (std::vector<std::string>{"f", "f1", "a"}));
  d->Click(20, 70);
  EXPECT_EQ(activated, (std::vector<std::string>{"a"}));
  d->DoubleClick(250, 10);  // no double-click behaviour: two toggles
  EXPECT_TRUE(f->Expanded());
  // Without OnDrop a press on one row and a release on another acts on the second.
  d->Move(100, 10);
  d->Press();
  d->Move(100, 70);
  d->Release();
  EXPECT_FALSE(t->dragging);
  EXPECT_EQ(activated, (std::vector<std::string>{"a", "a"}));
  // A press and release in one frame is still a click.
  d->Mouse().SetPos(100, 10);
  d->Mouse().SetButton(true);
  d->Mouse().SetButton(false);
  d->Frame();
  EXPECT_FALSE(f->Expanded());
}

TEST_F(TreeTest, InputContextMenu) {
  TreePtr t = NewTree(folder("root", {leaf("a"), leaf("b")}));
  std::vector<std::string> asked;
  bool none = false;
  t->ContextMenu = [&](const TreeNodePtr& n) -> std::vector<MenuItem> {
    asked.push_back(n ? n->Label : "<none>");
    if (none) return {};
    MenuItem rename;
    rename.Label = "Rename";
    return {rename};
  };
  auto d = drive(t);
  d->Move(100, 40);
  d->Move(100, 10);
  d->Press(1);
  d->Release(1);
  EXPECT_EQ(t->SelectedIndex(), 0);
  EXPECT_TRUE(t->menu->Open);
  EXPECT_EQ(d->Ctx().Overlays().size(), 1u);
  t->menu->Close();
  d->Move(100, 150);
  d->Press(1);
  d->Release(1);
  EXPECT_TRUE(t->menu->Open);
  t->menu->Close();
  none = true;
  d->Move(100, 40);
  d->Press(1);
  d->Release(1);
  EXPECT_FALSE(t->menu->Open);
  EXPECT_EQ(asked, (std::vector<std::string>{"a", "<none>", "b"}));
}

TEST_F(TreeTest, InputKeys) {
  auto sub = folder("sub", {leaf("s1")});
  auto f = folder("f", {sub, leaf("f2")});
  auto top = leaf("top");
  TreePtr t = NewTree(folder("root", {f, top}));
  std::vector<std::string> activated;
  t->OnActivate = [&](const TreeNodePtr& n) { activated.push_back(n->Label); };
  auto d = drive(t);
  d->Frame();
  d->Focus().Focus(t);
  d->Key(input::Key::Right);  // expands f
  EXPECT_EQ(labels(*t), (std::vector<std::string>{"f", "sub", "f2", "top"}));
  d->Key(input::Key::Right);  // expanded: next row
  EXPECT_EQ(t->Selected(), sub);
  d->Key(input::Key::Down);
  d->Key(input::Key::Left);  // a leaf: to its parent
  EXPECT_EQ(t->Selected(), f);
  d->Key(input::Key::Left);  // expanded folder: collapse
  EXPECT_FALSE(f->Expanded());
  for (input::Mod mod : {input::Mod{1}, input::Mod{2}, input::Mod{4}, input::Mod{8}}) {
    d->Key(input::Key::Down, mod);
    d->Key(input::Key::Right, mod);
  }
  EXPECT_EQ(t->Selected(), f);
  EXPECT_FALSE(f->Expanded());
  d->Key(input::Key::Down);
  d->Key(input::Key::Left);  // a top-level leaf: nothing
  EXPECT_EQ(t->Selected(), top);
  d->Key(input::Key::Down);  // the last row: stays
  EXPECT_EQ(t->Selected(), top);
  d->Key(input::Key::Enter);
  EXPECT_EQ(activated, (std::vector<std::string>{"top"}));
  d->Key(input::Key::Up);
  d->Key(input::Key::Enter);
  EXPECT_TRUE(f->Expanded());
  d->Key(input::Key::Up);
  EXPECT_EQ(t->Selected(), f);

  // The pointer resting over the tree does not undo arrow moves on the next passes.
  d->Move(100, 10);
  EXPECT_EQ(t->SelectedIndex(), 0);
  d->Key(input::Key::Down);
  d->Frame();
  d->Frame();
  EXPECT_EQ(t->SelectedIndex(), 1);
}

TEST_F(TreeTest, InputReleaseEndingAThumbDragIsNoClick) {
  std::vector<TreeNodePtr> rows;
  for (int i = 0; i < 20; i++) rows.push_back(folder("f" + std::to_string(i)));
  TreePtr t = NewTree(folder("root", rows));
  auto d = drive(t, 300, 200);
  d->Frame();
  d->Frame();
  ASSERT_TRUE(t->scrollMetrics().vNeeded);
  // Thumb at the top of the bar; dragged into the rows and released there.
  d->Drag(294, 5, 100, 60);
  EXPECT_GT(t->ScrollY(), 0);
  for (const TreeNodePtr& n : rows) EXPECT_FALSE(n->Expanded()) << n->Label;
}

// --- Drag and drop.

class TreeDrag : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    inner = folder("inner", {leaf("inner leaf")});
    box = folder("box", {inner});
    closed = folder("closed", {leaf("hidden")});
    a = leaf("a");
    b = leaf("b");
    t = NewTree(folder("root", {box, a, closed, b}));
    t->toggle(box);
    t->toggle(inner);
    // rows: box 0, inner 1, inner leaf 2, a 3, closed 4, b 5
    t->OnDrop = [this](const DropEvent& e) { drops.push_back(e); };
    d = drive(t, 300, 250);
    d->Frame();
  }
  TreeNodePtr inner, box, closed, a, b;
  TreePtr t;
  std::vector<DropEvent> drops;
  std::unique_ptr<uitest::Driver> d;
};

TEST_F(TreeDrag, StartsBeyondFourPoints) {
  d->Move(100, 3 * 28 + 10);
  d->Press();
  d->Move(104, 3 * 28 + 10);
  EXPECT_FALSE(t->dragging);
  d->Move(104.1f, 3 * 28 + 10);
  EXPECT_TRUE(t->dragging);
  EXPECT_EQ(t->dragNode, a);
  d->Release();
  EXPECT_FALSE(t->dragging);
  EXPECT_EQ(t->dragNode, nullptr);
  // Without OnDrop nothing drags.
  t->OnDrop = nullptr;
  d->Drag(100, 3 * 28 + 10, 100, 5 * 28 + 10);
  EXPECT_FALSE(t->dragging);
}

TEST_F(TreeDrag, PositionsIndicatorsAndReports) {
  const theme::Theme& th = *theme::Current();
  d->Move(100, 3 * 28 + 10);  // a
  d->Press();
  d->Move(100, 5 * 28 + 5);  // upper half of leaf b: before
  EXPECT_EQ(t->dragTargetIdx, 5);
  EXPECT_EQ(t->dragPos, DropBefore);
  EXPECT_TRUE(t->dragging && t->dragValid);
  auto lines = shapes(*d, th.Accent);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Y, 5 * 28);
  EXPECT_EQ(lines[0].H, 2);
  d->Move(100, 5 * 28 + 14);  // lower half (exactly half counts): after
  EXPECT_EQ(t->dragPos, DropAfter);
  lines = shapes(*d, th.Accent);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Y, 6 * 28 - 2);
  d->Move(100, 0 * 28 + 20);  // lower half of folder box: into, filled, no line
  EXPECT_EQ(t->dragPos, DropInto);
  EXPECT_TRUE(shapes(*d, th.Accent).empty());
  EXPECT_EQ(shapes(*d, th.ListActive).size(), 2u);  // the folder row and the drag image
  // The dragged row is filled with the hover colour and the image follows the pointer.
  d->Release();
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].Source, a);
  EXPECT_EQ(drops[0].Target, box);
  EXPECT_EQ(drops[0].Pos, DropInto);

  // Below the last row: the whole viewport framed, no target, into.
  d->Move(100, 3 * 28 + 10);
  d->Press();
  d->Move(100, 5 * 28 + 5);  // a drag starts over a row
  d->Move(100, 230);
  ASSERT_TRUE(t->dragging);
  EXPECT_EQ(t->dragTargetIdx, -1);
  // Four edges along the viewport (one shape: the same colour in a row).
  lines = shapes(*d, th.Accent);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].W, 300);
  EXPECT_EQ(lines[0].H, 250);
  d->Release();
  ASSERT_EQ(drops.size(), 2u);
  EXPECT_EQ(drops[1].Target, nullptr);
  EXPECT_EQ(drops[1].Pos, DropInto);
}

TEST_F(TreeDrag, NeverIntoItsOwnSubtree) {
  int asked = 0;
  t->CanDrop = [&](const DropEvent& e) {
    asked++;
    return e.Target != b;
  };
  d->Move(100, 10);  // box
  d->Press();
  d->Move(100, 2 * 28 + 5);  // inner leaf, inside box
  EXPECT_FALSE(t->dragValid);
  EXPECT_TRUE(shapes(*d, theme::Current()->Accent).empty());
  d->Release();
  EXPECT_TRUE(drops.empty());
  EXPECT_EQ(asked, 0);  // refused before CanDrop is asked
  // CanDrop refuses b.
  d->Move(100, 3 * 28 + 10);
  d->Press();
  d->Move(100, 5 * 28 + 5);
  EXPECT_FALSE(t->dragValid);
  d->Release();
  EXPECT_TRUE(drops.empty());
}

TEST_F(TreeDrag, RowsChangingBeforeTheReleaseAreCheckedAgain) {
  // box dragged to row 3 (a, valid); then the application collapses inner and expands... rows
  // shift so that row 3 becomes box's own descendant.
  d->Move(100, 10);
  d->Press();
  d->Move(100, 4 * 28 + 5);  // closed, before
  ASSERT_TRUE(t->dragValid);
  ASSERT_EQ(t->dragTargetIdx, 4);
  // The application adds rows inside box: row 4 is now inside the dragged folder.
  inner->AddChild(leaf("new 1"));
  inner->AddChild(leaf("new 2"));
  t->Rebuild();
  ASSERT_TRUE(box->contains(t->Rows()[4].get()));
  d->Release();
  EXPECT_TRUE(drops.empty());
}

TEST_F(TreeDrag, RestingOnAClosedFolderOpensIt) {
  d->Move(100, 3 * 28 + 10);
  d->Press();
  d->Move(100, 4 * 28 + 5);  // closed
  d->Advance(milliseconds(400));
  d->Move(100, 3 * 28 + 20);  // away (a), before the wait ends
  d->Move(100, 4 * 28 + 6);
  d->Advance(milliseconds(400));
  d->Move(100, 4 * 28 + 7);
  EXPECT_FALSE(closed->Expanded());  // the wait restarted
  d->Advance(milliseconds(250));
  d->Move(100, 4 * 28 + 8);
  EXPECT_TRUE(closed->Expanded());
  d->Release();
}

TEST_F(TreeDrag, MissedReleaseDropsWithoutReport) {
  d->Move(100, 3 * 28 + 10);
  d->Press();
  d->Move(100, 5 * 28 + 5);
  ASSERT_TRUE(t->dragging);
  // The button is up without a release seen.
  d->Mouse().Down = false;
  d->Frame();
  EXPECT_FALSE(t->dragging);
  EXPECT_TRUE(drops.empty());
}

}  // namespace
}  // namespace zelk::ui
