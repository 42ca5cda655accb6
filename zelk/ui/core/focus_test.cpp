/*
 * Drives a FocusScope by hand through whole frames, with fake widgets that record each focus
 * change, key batch and text they receive. The fixture's build registers items for a plain frame,
 * and route sends one frame's keyboard input; modal tests spell out the frame steps themselves,
 * since the order of BeginModal, Add and SetModal matters. Expectations are mostly on the name of
 * the focused fake and on what reached it.
 */
#include "zelk/ui/core/focus.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/input/mouse.hpp"

namespace zelk::ui {
namespace {

using input::Key;
using input::KeyEvent;
using input::Mod;

// Keeps received keys twice: keys is the flat sequence, keyCalls has one entry per HandleKeys
// call, which shows how events were batched. The element gets its frame directly, so no layout
// pass is needed for hit tests.
struct Fake : Focusable {
  explicit Fake(std::string n, render::Rect frame = {}) : name(std::move(n)) {
    el = layout::New(layout::Box());
    el->Frame = frame;
  }
  void Blur() override {
    blurs++;
    focused = false;
  }
  bool CapturesTab() override { return captures; }
  void Focus() override {
    focuses++;
    focused = true;
  }
  layout::ElementPtr FocusEl() override { return el; }
  bool FocusOnClick() override { return onClick; }
  bool Focused() override { return focused; }
  void HandleKeys(const std::vector<KeyEvent>& k) override {
    keyCalls.push_back(k);
    keys.insert(keys.end(), k.begin(), k.end());
  }
  void HandleText(const std::vector<char32_t>& t) override { text.append(t.begin(), t.end()); }

  std::string name;
  layout::ElementPtr el;
  bool captures = false;
  bool onClick = true;
  bool focused = false;
  int blurs = 0;
  int focuses = 0;
  std::vector<KeyEvent> keys;
  std::vector<std::vector<KeyEvent>> keyCalls;
  std::u32string text;
};

// A modal whose filter takes every Down key.
struct FilteringModal : Fake, KeyFilterer {
  FilteringModal() : Fake("modal") {}
  std::vector<KeyEvent> FilterKeys(std::vector<KeyEvent> in) override {
    std::vector<KeyEvent> out;
    for (const KeyEvent& e : in) {
      if (e.Key == Key::Down) {
        filtered++;
      } else {
        out.push_back(e);
      }
    }
    return out;
  }
  int filtered = 0;
};

// These are bit values and combine by addition: Mod{3} used below is Shift with Ctrl.
constexpr Mod kNone{0};
constexpr Mod kShift{1};
constexpr Mod kCtrl{2};
constexpr Mod kCmd{8};

input::Keyboard keys(std::vector<KeyEvent> k, std::u32string text = {}) {
  input::Keyboard kb;
  kb.Keys = std::move(k);
  kb.Chars.assign(text.begin(), text.end());
  return kb;
}

// Gives an empty string for no focus, and also for a focused widget that is not a Fake.
std::string focusedName(const FocusScope& s) {
  auto* f = dynamic_cast<Fake*>(s.Current().get());
  return f ? f->name : "";
}

class FocusTest : public ::testing::Test {
 protected:
  // One frame without a modal or a default focus, so finishBuild keeps a focus that is among the
  // items and clears any other.
  void build(const std::vector<std::shared_ptr<Fake>>& items) {
    scope.beginFrame();
    for (const auto& f : items) scope.Add(f);
    scope.finishBuild();
  }
  // Each call makes its own Keyboard, so no event carries over from one route to the next.
  void route(std::vector<KeyEvent> k, std::u32string text = {}) {
    input::Keyboard kb = keys(std::move(k), std::move(text));
    scope.Route(&kb);
  }
  FocusScope scope;
  // The three frames are stacked with gaps of 10 between them, so a point lies in at most one of
  // them.
  std::shared_ptr<Fake> a = std::make_shared<Fake>("a", render::Rect{0, 0, 100, 20});
  std::shared_ptr<Fake> b = std::make_shared<Fake>("b", render::Rect{0, 30, 100, 20});
  std::shared_ptr<Fake> c = std::make_shared<Fake>("c", render::Rect{0, 60, 100, 20});
};

TEST_F(FocusTest, TabAndShiftTabCycleAndWrap) {
  build({a, b, c});
  scope.Next();
  EXPECT_EQ(focusedName(scope), "a");
  scope.Focus(nullptr);
  scope.Prev();
  EXPECT_EQ(focusedName(scope), "c");
  route({{Key::Tab, kNone}});
  EXPECT_EQ(focusedName(scope), "a");
  route({{Key::Tab, kShift}});
  EXPECT_EQ(focusedName(scope), "c");
  // a loses focus to Focus(nullptr) and to the final Shift+Tab; c gains it from Prev and from that
  // same Shift+Tab.
  EXPECT_EQ(a->blurs, 2);
  EXPECT_EQ(c->focuses, 2);
}

TEST_F(FocusTest, PrevFromAWidgetOutsideTheItemsLandsOnTheLast) {
  auto stray = std::make_shared<Fake>("stray");
  build({a, b, c});
  scope.Focus(stray);  // focused, but not registered this frame
  scope.Prev();
  EXPECT_EQ(focusedName(scope), "c");
  scope.Focus(stray);
  scope.Next();
  EXPECT_EQ(focusedName(scope), "a");
}

TEST_F(FocusTest, TabCapturedByTheWidgetUnlessCtrlIsHeld) {
  b->captures = true;
  build({a, b, c});
  scope.Focus(b);
  route({{Key::Tab, kNone}});
  EXPECT_EQ(focusedName(scope), "b");
  ASSERT_EQ(b->keys.size(), 1u);
  // A captured Tab arrives as an ordinary key instead of moving the focus.
  EXPECT_EQ(b->keys[0].Key, Key::Tab);
  route({{Key::Tab, kCtrl}});
  EXPECT_EQ(focusedName(scope), "c");
  scope.Focus(b);
  // Ctrl overrides the capture and Shift sets the direction, so focus goes back from b to a. The
  // key count stays at 1 because a Tab that moves focus is not delivered.
  route({{Key::Tab, Mod{3}}});
  EXPECT_EQ(focusedName(scope), "a");
  EXPECT_EQ(b->keys.size(), 1u);
}

TEST_F(FocusTest, TextAndKeysOfTheFrameGoToTheWidgetAfterTheLastTab) {
  build({a, b, c});
  scope.Focus(a);
  // The two Tabs move a to b to c before anything is delivered, so c also receives the Left that
  // came first.
  route({{Key::Left, kNone}, {Key::Tab, kNone}, {Key::Tab, kNone}, {Key::Right, kNone}}, U"x");
  EXPECT_EQ(focusedName(scope), "c");
  EXPECT_EQ(c->text, U"x");
  EXPECT_EQ(c->keys, (std::vector<KeyEvent>{{Key::Left, kNone}, {Key::Right, kNone}}));
  EXPECT_TRUE(a->keys.empty());
  EXPECT_TRUE(b->keys.empty());
}

TEST_F(FocusTest, NothingFocusedOrAStaleFocusDropsTheInput) {
  build({a, b});
  // build leaves the focus empty here because no widget asked for it.
  route({{Key::Left, kNone}}, U"x");
  EXPECT_TRUE(a->keys.empty());
  EXPECT_TRUE(a->text.empty());
  EXPECT_EQ(scope.Current(), nullptr);
  // A Tab still starts navigation: the frame's input goes to the item it focused.
  route({{Key::Left, kNone}, {Key::Tab, kNone}}, U"x");
  EXPECT_EQ(focusedName(scope), "a");
  EXPECT_EQ(a->text, U"x");
  EXPECT_EQ(a->keys, (std::vector<KeyEvent>{{Key::Left, kNone}}));
  scope.Focus(std::make_shared<Fake>("stray"));
  // The stray is not an item, so routing starts from no target; with two items Prev computes (2 +
  // 0 - 1) % 2 = 1, which is b.
  route({{Key::Tab, kShift}});
  EXPECT_EQ(focusedName(scope), "b");
}

TEST_F(FocusTest, MousePressFocusesTheLastRegisteredItemUnderThePointer) {
  auto over = std::make_shared<Fake>("over", render::Rect{0, 0, 100, 100});
  auto noClick = std::make_shared<Fake>("noClick", render::Rect{0, 0, 100, 100});
  noClick->onClick = false;
  // The point (50, 40) lies in b, over and noClick. The search starts from the last one added,
  // skips noClick because it refuses clicks, and stops at over before reaching b.
  build({a, b, over, noClick});
  input::Mouse m;
  m.SetPos(50, 40);
  m.SetRightButton(true);
  scope.HandleMouse(&m);
  EXPECT_EQ(focusedName(scope), "over");
  EXPECT_EQ(scope.Modality(), Modality::Pointer);
  EXPECT_FALSE(scope.FocusVisible());

  // The edge counts as inside; a press outside every item leaves the focus.
  build({a, b});
  input::Mouse edge;
  // The bottom right corner of b: 0 + 100 and 30 + 20.
  edge.SetPos(100, 50);
  edge.SetButton(true);
  scope.HandleMouse(&edge);
  EXPECT_EQ(focusedName(scope), "b");
  input::Mouse outside;
  outside.SetPos(500, 500);
  outside.SetButton(true);
  scope.HandleMouse(&outside);
  EXPECT_EQ(focusedName(scope), "b");
}

TEST_F(FocusTest, KeepFocusSwitchesModalityWithoutMovingFocus) {
  build({a, b});
  scope.Focus(a);
  route({{Key::A, kNone}});  // keyboard modality
  ASSERT_TRUE(scope.FocusVisible());
  input::Mouse m;
  // The point is inside b, so only KeepFocus holds the focus on a.
  m.SetPos(10, 40);
  m.SetButton(true);
  m.KeepFocus = true;
  scope.HandleMouse(&m);
  EXPECT_EQ(focusedName(scope), "a");
  EXPECT_EQ(scope.Modality(), Modality::Pointer);
  // A shortcut with Cmd does not switch back; a plain letter after it does.
  route({{Key::K, kCmd}});
  EXPECT_EQ(scope.Modality(), Modality::Pointer);
  // Cmd+K is passed over, but the Shift+B after it counts as plain typing.
  route({{Key::K, kCmd}, {Key::B, kShift}});
  EXPECT_EQ(scope.Modality(), Modality::Keyboard);
}

TEST_F(FocusTest, ModalTrapsTabAndTakesEveryEscapeItself) {
  auto modal = std::make_shared<FilteringModal>();
  auto f1 = std::make_shared<Fake>("f1");
  auto f2 = std::make_shared<Fake>("f2");
  scope.beginFrame();
  scope.Add(a);
  scope.Add(b);
  // Splits the list: a and b stay behind the modal, f1 and f2 are its items and the only Tab
  // stops.
  scope.BeginModal();
  scope.Add(f1);
  scope.Add(f2);
  scope.SetModal(modal);
  scope.finishBuild();
  EXPECT_EQ(focusedName(scope), "f1");
  // Three steps over two items from f1: f2, f1, f2.
  route({{Key::Tab, kNone}, {Key::Tab, kNone}, {Key::Tab, kNone}});
  EXPECT_EQ(focusedName(scope), "f2");
  route({{Key::Escape, kNone}, {Key::Down, kNone}, {Key::Escape, kShift}, {Key::Up, kNone}}, U"q");
  // Two calls of one event each: every Escape is handed over by itself. The filter then takes
  // Down, which leaves Up and the text for f2.
  ASSERT_EQ(modal->keyCalls.size(), 2u);
  EXPECT_EQ(modal->keyCalls[0], (std::vector<KeyEvent>{{Key::Escape, kNone}}));
  EXPECT_EQ(modal->keyCalls[1], (std::vector<KeyEvent>{{Key::Escape, kShift}}));
  EXPECT_EQ(modal->filtered, 1);
  EXPECT_EQ(f2->keys, (std::vector<KeyEvent>{{Key::Up, kNone}}));
  EXPECT_EQ(f2->text, U"q");
}

TEST_F(FocusTest, ModalWithoutItemsGetsTextAndKeys) {
  auto modal = std::make_shared<Fake>("modal");
  scope.beginFrame();
  scope.Add(a);
  // The mark stands at 1, the end of the list, so the modal's range is empty and a is not part of
  // it.
  scope.BeginModal();
  scope.SetModal(modal);
  scope.finishBuild();
  EXPECT_EQ(focusedName(scope), "modal");
  route({{Key::Enter, kNone}}, U"hi");
  EXPECT_EQ(modal->text, U"hi");
  EXPECT_EQ(modal->keys, (std::vector<KeyEvent>{{Key::Enter, kNone}}));
  EXPECT_TRUE(a->keys.empty());
}

TEST_F(FocusTest, FinishBuildRepairsTheFocus) {
  build({a, b});
  scope.Focus(b);
  // b vanished and nobody asked for focus: b is blurred, nothing is focused.
  build({a});
  EXPECT_EQ(b->blurs, 1);
  EXPECT_EQ(scope.Current(), nullptr);

  // The first EnsureFocus of the frame is the default.
  scope.beginFrame();
  scope.Add(a);
  scope.Add(b);
  scope.EnsureFocus(b);
  scope.EnsureFocus(a);
  scope.finishBuild();
  EXPECT_EQ(focusedName(scope), "b");
}

TEST_F(FocusTest, ChangesCallTheCallbackOnce) {
  int changes = 0;
  scope.SetOnChange([&] { changes++; });
  build({a});
  scope.Focus(a);
  scope.Focus(a);
  // The second Focus names the widget already focused and returns before the callback; the build
  // did not count either, as the focus was empty before and after it.
  EXPECT_EQ(changes, 1);
  route({{Key::A, kNone}});  // already keyboard modality
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace zelk::ui
