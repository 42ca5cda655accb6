/*
 * Exercises the hover, press, release and focus-ring rules that widgets share. The smaller tests
 * call the interaction helpers directly or run minimal controls through a test driver, which
 * rebuilds the view on each frame, so lasting state sits in the widget store or in objects
 * declared before the driver. The last test runs a table of real controls through one page. Each
 * control is a builder, a point over its acting part and a shared counter, and must ignore a
 * release that ends another widget's drag yet answer its own click.
 */
#include "zelk/ui/core/interact.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zelk/icons/builtin.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/node.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/overlay/popover.hpp"
#include "zelk/ui/panes/splitter.hpp"
#include "zelk/ui/table/table.hpp"
#include "zelk/ui/tree/tree.hpp"
#include "zelk/ui/widgets/alert_card.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/disclosure.hpp"
#include "zelk/ui/widgets/display_widgets.hpp"
#include "zelk/ui/widgets/editable_label.hpp"
#include "zelk/ui/widgets/navbar.hpp"
#include "zelk/ui/widgets/segmented.hpp"
#include "zelk/ui/widgets/text.hpp"
#include "zelk/ui/widgets/text_field.hpp"
#include "zelk/ui/widgets/toggles.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

// A test control keeping hover and press flags in the widget store, acting through the
// press-and-release protocol, and counting the repaints its flags asked for.
struct ButtonState {
  bool hovered = false;
  bool pressed = false;
};

// Clicks are counted here while the hover and press flags live in the widget store under the id.
// The mouse handler captures this and the context's address, so a Probe has to be declared before
// its driver and outlive it.
struct Probe {
  int clicks = 0;
  bool disabled = false;
  ViewPtr view(Ctx& ctx, const std::string& id) {
    // The store returns the same object in later frames, which is how the flags survive the
    // rebuilt element and how a test can read them back by id.
    auto st = ctx.Widget<ButtonState>(id, [] { return std::make_shared<ButtonState>(); });
    // Runs on every build, so disabling the control clears its flags at the next frame without
    // waiting for a mouse event.
    suppressHoverPressIfDisabled(disabled, &st->hovered, &st->pressed);
    layout::ElementPtr e = layout::New(layout::Box().Size(100, 30));
    // The handler holds its own share of the state and a copy of the id, since both locals are
    // gone by the time the mouse event arrives.
    e->OnMouse = [this, st, c = &ctx, id](layout::Element& self, input::Mouse& m) {
      pressAndRelease(c, id, self, m, st->hovered, st->pressed, disabled, [this] { clicks++; });
    };
    return Raw(e);
  }
};

// A control that acts on a release alone (as a checkbox does), honouring the pointer capture.
struct ReleaseToggle {
  int toggles = 0;
  ViewPtr view(Ctx& ctx) {
    layout::ElementPtr e = layout::New(layout::Box().Size(100, 30));
    e->OnMouse = [this, c = &ctx](layout::Element& self, input::Mouse& m) {
      // The ownership question comes last, so it is asked just for a release inside the frame. It
      // is false while another control holds the pointer capture, and that alone keeps a foreign
      // drag from toggling.
      if (m.Released && self.Frame.Contains(m.X, m.Y) && c->ReleaseMine("toggle")) toggles++;
    };
    return Raw(e);
  }
};

TEST(Interact, StateForDisabledAndFocusRings) {
  EXPECT_EQ(interactStateFor(true, true, true, true).disabled, true);
  // All four inputs are true, yet disabled is the one flag that survives: it overrides hover,
  // press, focus and the ring.
  const interactState d = interactStateFor(true, true, true, true);
  EXPECT_FALSE(d.hovered || d.pressed || d.focused || d.focusVisible);

  // No focus scope: rings always show for a focused control.
  SetFrameResources(nullptr, nullptr, nullptr);
  EXPECT_TRUE(interactStateFor(false, false, true, false).focusVisible);
  EXPECT_FALSE(interactStateFor(false, false, false, false).focusVisible);

  // The disabled look only, whatever the stored flags say.
  const theme::Theme* th = theme::Current();
  const resolvedSpec r =
      resolveState(DefaultStyles().ButtonPrimary, th, interactStateFor(true, true, true, true));
  EXPECT_EQ(r.bg, th->ChromeMuted);
  EXPECT_EQ(r.fg, th->ForegroundDisabled);

  // Both flags start true, so the first call shows that an enabled control is left alone.
  bool hovered = true, pressed = true;
  suppressHoverPressIfDisabled(false, &hovered, &pressed);
  EXPECT_TRUE(hovered && pressed);
  // Just the hovered flag is handed over here, so pressed has to stay true: the helper clears what
  // it is given and nothing else.
  suppressHoverPressIfDisabled(true, &hovered);
  EXPECT_FALSE(hovered);
  EXPECT_TRUE(pressed);
}

TEST(Interact, RingAfterKeyboardFocusNotAfterAClick) {
  // The least a Focusable needs in order to take focus by Tab and by click. Focused() may stay
  // false because the checks below pass the focused flag to interactStateFor themselves.
  struct Item : Focusable {
    void Blur() override {}
    bool CapturesTab() override { return false; }
    void Focus() override {}
    layout::ElementPtr FocusEl() override { return el; }
    bool FocusOnClick() override { return true; }
    bool Focused() override { return false; }
    void HandleKeys(const std::vector<input::KeyEvent>&) override {}
    void HandleText(const std::vector<char32_t>&) override {}
    layout::ElementPtr el;
  };
  auto f = std::make_shared<Item>();
  uitest::Driver d([&](Ctx& ctx) {
    // The element is new in every frame while the Item stays the same object. FocusEl therefore
    // has to follow the current element, and focus is compared by the Item's pointer.
    f->el = layout::New(layout::Box().Size(100, 30));
    ctx.Focus()->Add(f);
    return Column(Raw(f->el));
  });
  d.Frame();
  d.Key(input::Key::Tab);
  EXPECT_EQ(d.Focused(), f);
  // The same arguments are used here and after the click. The answer flips from true to false
  // because the ring also depends on how focus last arrived, not just on the focused flag.
  EXPECT_TRUE(interactStateFor(false, false, true, false).focusVisible);
  d.Click(10, 10);
  EXPECT_EQ(d.Focused(), f);
  EXPECT_FALSE(interactStateFor(false, false, true, false).focusVisible);
}

TEST(Interact, HoverRepaintsOnlyOnEntryAndExit) {
  Probe p;
  uitest::Driver d([&](Ctx& ctx) { return Column(p.view(ctx, "b")); });
  // Starts the pointer off the control, so that the first move below is a real entry and the paint
  // count taken next is a clean baseline.
  d.Move(500, 500);
  const uint64_t paints = d.Loop().paints;
  // Twenty moves from x 10 to 29 stay inside the 100 wide control. Just the first one changes the
  // flag, so entry and the later exit make the two paints expected below.
  for (int i = 0; i < 20; i++) d.Move(10 + static_cast<float>(i), 10);
  d.Move(500, 500);
  EXPECT_EQ(d.Loop().paints - paints, 2u);

  bool flag = false;
  // Without a context there is nothing to repaint, but the flag still has to be updated.
  trackHover(nullptr, flag, true);
  EXPECT_TRUE(flag);
}

TEST(Interact, PressDragOffReleaseOutsideDoesNotClick) {
  Probe p;
  uitest::Driver d([&](Ctx& ctx) { return Column(p.view(ctx, "b")); });
  d.Click(10, 10);
  EXPECT_EQ(p.clicks, 1);
  // Pressed on the control and released at 400, 400, far outside its 100 by 30 box: the count
  // stays at 1 and both flags must end up cleared.
  d.Drag(10, 10, 400, 400);
  EXPECT_EQ(p.clicks, 1);
  auto st = d.State<ButtonState>("b");
  ASSERT_NE(st, nullptr);
  EXPECT_FALSE(st->pressed);
  EXPECT_FALSE(st->hovered);

  // A disabled control keeps no hover or press look.
  d.Move(10, 10);
  EXPECT_TRUE(st->hovered);
  // The pointer stays where it is and no mouse event follows. The single frame after this line has
  // to clear the hover through the build step.
  p.disabled = true;
  d.Frame();
  EXPECT_FALSE(st->hovered);
}

TEST(Interact, ReleaseAfterADragBegunElsewhereDoesNotAct) {
  Probe drag;
  ReleaseToggle toggle;
  // The two 30 high controls are stacked, so y 10 falls on the button and y 45 on the toggle.
  uitest::Driver d([&](Ctx& ctx) { return Column(drag.view(ctx, "b"), toggle.view(ctx)); });
  d.Drag(10, 10, 10, 45);  // begun on the button, ends over the toggle
  EXPECT_EQ(toggle.toggles, 0);
  // The same point with a click of its own does toggle, which proves that the zero above came from
  // the capture and not from a missed target.
  d.Click(10, 45);
  EXPECT_EQ(toggle.toggles, 1);
  EXPECT_TRUE(d.Ctx().PointerCapture().empty());
}


// --- Releases that end another widget's drag.

// A control that acts on a release, the point over its acting part (from its laid-out element)
// and the count of what it did.
struct releaseCase {
  const char* name;
  // Called in every frame with the same counter, so a builder may also inspect stored state and
  // raise the counter itself.
  std::function<ViewPtr(Ctx&, int& acts)> build;
  // Given the element as laid out in the latest frame, because positions are not known while
  // building.
  std::function<std::pair<float, float>(const layout::Element& el)> at;
};

// The table's parts, each found from its cells.
std::pair<float, float> centre(const render::Rect& r) { return {r.X + r.W / 2, r.Y + r.H / 2}; }

// Locates parts of a laid-out table through the table's own geometry methods, so the points follow
// its layout instead of fixed numbers. The results make sense after a frame has placed the host.
struct tableRig {
  TablePtr t;
  size_t colIndex(const std::string& id) const {
    for (size_t j = 0; j < t->Columns.size(); j++) {
      if (t->Columns[j].ID == id) return j;
    }
    // An unknown id falls back to the first column, so a mistyped id would aim at the checkbox
    // column without an error.
    return 0;
  }
  render::Rect cell(const std::string& id) const {
    return t->cellRect(t->currentColumns(), 0, colIndex(id));
  }
  // Takes the horizontal extent from the column's cell in row 0 and the vertical one from the top
  // of the table, as a header shares its column's x and width.
  render::Rect header(const std::string& id) const {
    const render::Rect c = cell(id);
    return {c.X, t->host->Frame.Y, c.W, t->headerH};
  }
};

// Builds one row with a column of each kind under test. The callbacks keep a reference to the
// counter, so it has to outlive the table.
std::shared_ptr<tableRig> releaseTable(int& acts) {
  auto rig = std::make_shared<tableRig>();
  auto column = [](std::string id, TableColumnKind kind, float w, bool sortable) {
    TableColumn c;
    c.ID = id;
    c.Label = std::move(id);
    c.Kind = kind;
    c.Width = w;
    c.Sortable = sortable;
    return c;
  };
  rig->t = NewTable({column("chk", ColumnCheckbox, 40, false), column("name", ColumnText, 120, true),
                     column("val", ColumnEditable, 120, false), column("on", ColumnToggle, 40, false),
                     column("sec", ColumnSecret, 120, false), column("act", ColumnActions, 60, false)},
                    {});
  TableRow r;
  r.ID = "r0";
  r.Cells = std::make_shared<TableCells>(
      TableCells{{"name", "first"}, {"val", "v"}, {"on", "1"}, {"sec", "hidden"}});
  rig->t->SetRows({r});
  rig->t->Selectable = true;
  Table& t = *rig->t;
  // Every callback raises the same counter: the test asks whether anything happened, not which
  // callback reported it.
  t.OnSelectionChange = [&acts] { acts++; };
  t.OnSortChange = [&acts](const std::string&, bool) { acts++; };
  t.OnCellChange = [&acts](const std::string&, const std::string&, const std::string&) { acts++; };
  t.OnDelete = [&acts](const std::string&) { acts++; };
  t.OnRowClick = [&acts](const std::string&) { acts++; };
  return rig;
}

// A table whose only effect of a release is read from its state (an edit begun, a cell
// revealed) besides its callbacks.
releaseCase tablePart(const char* name,
                      std::function<std::pair<float, float>(const tableRig&)> where) {
  // A shared pointer to a shared pointer, because the table is made at the first build, when the
  // counter is known. Both lambdas hold the outer pointer, so the one that finds the point sees
  // the table that the other has filled in.
  auto rig = std::make_shared<std::shared_ptr<tableRig>>();
  return releaseCase{
      name,
      [rig](Ctx&, int& acts) -> ViewPtr {
        if (!*rig) *rig = releaseTable(acts);
        Table& t = *(*rig)->t;
        // Beginning an edit or revealing a cell is read from the table's state. It shows up in the
        // counter at the next build, so a frame has to run between the release and the check.
        const int state = (t.editing() ? 1 : 0) + (t.revealedCell("r0", "sec") ? 1 : 0);
        // Written just while the counter is 0, so a count from the callbacks is not overwritten.
        if (state > 0 && acts == 0) acts = state;
        return ViewOf((*rig)->t)->Height(120);
      },
      [rig, where](const layout::Element&) { return where(**rig); }};
}

std::vector<releaseCase> releaseCases() {
  // Makes a finder for a fixed offset from the element's top left corner.
  auto at = [](float dx, float dy) {
    return [dx, dy](const layout::Element& el) {
      return std::pair<float, float>{el.Frame.X + dx, el.Frame.Y + dy};
    };
  };
  // Makes a finder for the centre of the i-th child; at() throws when the control has fewer
  // children.
  auto child = [](size_t i) {
    return [i](const layout::Element& el) { return centre(el.Children.at(i)->Frame); };
  };
  std::vector<NavItem> nav = {{"a", "Alpha", icons::Plus}, {"b", "Beta", icons::X}};
  std::vector<SegmentItem> seg = {{{}, "One", "1"}, {{}, "Two", "2"}, {{}, "Three", "3"}};
  return {
      {"button",
       [](Ctx&, int& acts) { return Button("rc-button", "Go")->OnClick([&acts] { acts++; }); },
       at(10, 10)},
      {"checkbox",
       [](Ctx&, int& acts) {
         return Checkbox("rc-check", "abc")->OnToggle([&acts](bool) { acts++; });
       },
       at(5, 8)},
      {"radio",
       [](Ctx&, int& acts) { return Radio("rc-radio", "abc")->OnClick([&acts] { acts++; }); },
       at(5, 8)},
      {"switch",
       [](Ctx&, int& acts) { return Switch("rc-switch")->OnToggle([&acts](bool) { acts++; }); },
       at(8, 8)},
      {"link", [](Ctx&, int& acts) { return Link("rc-link", "docs", [&acts] { acts++; }); },
       at(10, 8)},
      {"disclosure",
       [](Ctx&, int& acts) {
         return Disclosure("rc-disc", "Advanced", nullptr)->OnToggle([&acts](bool) { acts++; });
       },
       at(20, 10)},
      {"alert",
       [](Ctx&, int& acts) {
         return Alert("Saved", AlertInfo)->Dismissable([&acts] { acts++; })->Width(300);
       },
       at(30, 10)},
      {"editable label",
       [](Ctx& ctx, int& acts) {
         // Starting an edit is the effect looked for here, so the stored state is read instead of
         // a callback. The null check covers frames in which no state exists yet.
         auto st = ctx.peekWidget<editableLabelState>("rc-label");
         if (st && st->editing) acts = 1;
         return EditableLabel("rc-label", "Orders");
       },
       at(10, 10)},
      {"navigation bar",
       [nav](Ctx&, int& acts) {
         // Item 0 is the selected one and the point aims at child 1, so the click lands on an item
         // that is not yet selected.
         return Nav("rc-nav", NavHorizontal, NavIconLabel, nav)
             ->Selected(0)
             ->OnSelectItem([&acts](int64_t, const std::string&) { acts++; });
       },
       child(1)},
      {"segmented",
       [seg](Ctx&, int& acts) {
         // With a width of 300, the point at x 150 lies halfway along the control.
         return Segmented("rc-seg", seg)->Width(300)->OnSelectItem(
             [&acts](int64_t, const std::string&) { acts++; });
       },
       at(150, 10)},
      {"breadcrumb",
       [](Ctx&, int& acts) {
         // Just the first crumb has an action, and the point is aimed at it.
         return Breadcrumb("rc-crumb", {{"ab", [&acts] { acts++; }}, {"cd", nullptr}});
       },
       at(20, 10)},
      {"popover trigger",
       [](Ctx&, int& acts) {
         return Popover(Button("rc-pop-button", "Open"), Text("inside"))
             ->OnOpenChange([&acts](bool) { acts++; });
       },
       at(10, 10)},
      {"tree row",
       [](Ctx& ctx, int& acts) {
         // The model is kept in the widget store, so its activation callback is wired where it is
         // made and not again in each frame.
         auto tree = ctx.Widget<Tree>("rc-tree-model", [&acts] {
           auto leaf = std::make_shared<TreeNode>();
           leaf->Label = "leaf";
           leaf->Leaf = true;
           auto root = std::make_shared<TreeNode>();
           root->AddChild(leaf);
           TreePtr t = NewTree(root);
           t->OnActivate = [&acts](const TreeNodePtr&) { acts++; };
           return t;
         });
         return ViewOf(tree)->Height(60);
       },
       at(40, 8)},
      tablePart("table header checkbox", [](const tableRig& r) { return centre(r.header("chk")); }),
      tablePart("table sortable header", [](const tableRig& r) { return centre(r.header("name")); }),
      tablePart("table row checkbox", [](const tableRig& r) { return centre(r.cell("chk")); }),
      tablePart("table row click", [](const tableRig& r) { return centre(r.cell("name")); }),
      tablePart("table editable cell", [](const tableRig& r) { return centre(r.cell("val")); }),
      tablePart("table toggle",
                [](const tableRig& r) { return centre(r.t->toggleSlotRect(r.cell("on"))); }),
      tablePart("table eye", [](const tableRig& r) { return centre(r.t->eyeRect(r.cell("sec"))); }),
      tablePart("table row action",
                [](const tableRig& r) { return centre(r.t->actionSlot(r.cell("act"), 0)); }),
  };
}

// Every control that acts on a release, released over at the end of a drag begun in a text
// field, on a splitter's handle and on a scrollbar's thumb: none of them acts, while a click of
// its own still does.
TEST(Interact, NoControlActsOnTheReleaseOfAnotherWidgetsDrag) {
  widgetStartup();
  ASSERT_TRUE(theme::Use("zelk-dark"));
  // Keeps the scrollbar shown without hovering, so that there is a thumb to press at the scroll
  // area's right edge.
  theme::UseScrollbarMode(theme::kScrollbarsAlways);
  struct origin {
    const char* name;
    size_t index;  // of the page's first elements
    std::function<std::pair<float, float>(const render::Rect&)> press;
    int clicks = 1;  // a drag may follow a double or triple click too
  };
  // The indices follow the order of the page's column below: field, splitter, scroll area. The
  // splitter's first pane is 150 wide, so 150.5 lands on the handle just past it.
  const origin origins[] = {
      {"text field", 0, [](const render::Rect& f) { return std::pair{f.X + 12, f.Y + f.H / 2}; }},
      {"double click in a text field", 0,
       [](const render::Rect& f) { return std::pair{f.X + 12, f.Y + f.H / 2}; }, 2},
      {"triple click in a text field", 0,
       [](const render::Rect& f) { return std::pair{f.X + 12, f.Y + f.H / 2}; }, 3},
      {"splitter", 1, [](const render::Rect& f) { return std::pair{f.X + 150.5f, f.Y + 20}; }},
      {"scrollbar", 2, [](const render::Rect& f) { return std::pair{f.X + f.W - 3, f.Y + 8}; }},
  };
  for (const releaseCase& c : releaseCases()) {
    // Declared before the driver, whose builder holds a reference to it. It is not reset between
    // origins, so one stray action also fails the checks after it.
    int acts = 0;
    uitest::Driver d(
        [&](Ctx& ctx) {
          std::vector<ViewPtr> lines;
          // Forty lines in a 60 high area overflow it, which gives the scrollbar something to
          // scroll.
          for (int i = 0; i < 40; i++) lines.push_back(Text("line " + std::to_string(i)));
          return Column(TextField("rc-field", "some text to select")->Width(300),
                        Column(Splitter("rc-split", AxisHorizontal, Column(), Column())
                                   ->Sizes(150, 0))
                            ->Width(300)
                            ->Height(40),
                        Scroll("rc-scroll", Column(std::move(lines)))->Width(300)->Height(60),
                        Column(c.build(ctx, acts))->Width(500));
        },
        800, 600);
    // Elements are built afresh every frame: the target is looked up after the last one.
    auto target = [&]() -> const layout::Element& {
      return *d.Root()->Children.at(3)->Children.at(0);
    };
    d.Frame();
    for (const origin& o : origins) {
      d.Frame();
      const auto [tx, ty] = c.at(target());
      const auto [px, py] = o.press(d.Root()->Children.at(o.index)->Frame);
      d.Move(px, py);
      // Completes all clicks but the last, whose press is held for the drag. With 3 clicks there
      // are two full ones, then the press below.
      for (int i = 1; i < o.clicks; i++) {
        d.Press();
        d.Release();
      }
      d.Press();
      d.Move((px + tx) / 2, (py + ty) / 2);
      d.Move(tx, ty);
      // Proves that a drag is really under way. Without it the zero below would also hold if the
      // press had missed its origin.
      EXPECT_FALSE(d.Ctx().PointerCapture().empty()) << c.name << " after a drag on " << o.name;
      d.Release();
      // Lets the builders that read stored state report an action before the counter is checked.
      d.Frame();
      EXPECT_EQ(acts, 0) << c.name << " after a drag on " << o.name;
    }
    d.Frame();
    // Looked up again, since the drags may have changed the layout. The click that follows shows
    // that the point does reach the control's acting part.
    const auto [tx, ty] = c.at(target());
    d.Move(tx, ty);
    d.Press();
    d.Release();
    d.Frame();
    // At least one, as a single click may raise more than one callback.
    EXPECT_GE(acts, 1) << c.name << " clicked";
  }
  // Drops the override, so that the forced mode does not carry over into tests run later in the
  // same process.
  theme::UseScrollbarMode(std::nullopt);
}

}  // namespace
}  // namespace zelk::ui
