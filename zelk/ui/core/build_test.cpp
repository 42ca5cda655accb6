#include "zelk/ui/core/build.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/input/keyboard.hpp"
#include "zelk/input/mouse.hpp"
#include "zelk/ui/core/chord.hpp"
#include "zelk/ui/core/ctx.hpp"
#include "zelk/ui/core/focus.hpp"

namespace zelk::ui {
namespace {

using input::Key;
using input::KeyEvent;

// An inert focusable: it ignores keys and text and carries a name by which the tests tell which
// item holds the focus.
struct Item : Focusable {
  explicit Item(std::string n) : name(std::move(n)) {}
  void Blur() override {}
  bool CapturesTab() override { return false; }
  void Focus() override {}
  layout::ElementPtr FocusEl() override { return nullptr; }
  bool FocusOnClick() override { return false; }
  bool Focused() override { return false; }
  void HandleKeys(const std::vector<KeyEvent>&) override {}
  void HandleText(const std::vector<char32_t>&) override {}
  std::string name;
};

// A modal host with its own focusable items: while open it adds a panel overlay and becomes the
// scope's modal.
template <class Host>
struct ModalHost : Host, Item, std::enable_shared_from_this<ModalHost<Host>> {
  explicit ModalHost(std::string n, std::vector<std::string> itemNames) : Item(std::move(n)) {
    for (auto& i : itemNames) items.push_back(std::make_shared<Item>(i));
  }
  bool Open() { return open; }
  layout::ElementPtr Layout(Ctx& ctx) override {
    if (open) {
      layout::ElementPtr panel = layout::New(layout::Box().Size(100, 50));
      panel->Overlay = true;
      ctx.Overlay(panel);
      // Items added between BeginModal and SetModal are the ones Tab cycles while the host is
      // open; the body's own items a and b stay out of reach.
      ctx.Focus()->BeginModal();
      for (auto& i : items) ctx.Focus()->Add(i);
      // shared_from_this needs a host already owned by a shared_ptr, which is why the fixture
      // creates both hosts with make_shared.
      ctx.Focus()->SetModal(this->shared_from_this());
    }
    return layout::New(layout::Box());
  }
  bool open = false;
  std::vector<std::shared_ptr<Item>> items;
};

struct Dialogs : ModalHost<DialogHost> {
  using ModalHost::ModalHost;
  bool Open() override { return open; }
};

// A palette that also takes its toggle chord out of the keyboard and counts registrations.
struct Palette : ModalHost<CommandsHost> {
  using ModalHost::ModalHost;
  // Runs from Ctx::BeginFrame, so the count covers one build. After two builds it reads 1, where a
  // count carried over would read 2.
  void beginFrame() override { registered = 0; }
  // The predicate flips the state once per matching event, so two presses in the same batch cancel
  // out. Events that do not match stay in the keyboard.
  void Dispatch(input::Keyboard& kb) override {
    std::erase_if(kb.Keys, [&](const KeyEvent& e) {
      if (!toggle.Matches(e.Key, e.Mods)) return false;
      open = !open;
      return true;
    });
  }
  Chord toggle = MustParseChord("Mod+K");
  int registered = 0;
};

// Hands out the same element on each build, so a test can recognise it by pointer. A null tip is
// harmless, because Ctx::Overlay ignores null elements.
struct Body : View {
  layout::ElementPtr Layout(Ctx& ctx) override {
    builds++;
    for (auto& i : items) ctx.Focus()->Add(i);
    if (auto* p = dynamic_cast<Palette*>(ctx.Commands())) p->registered++;
    ctx.Overlay(tip);
    return el;
  }
  int builds = 0;
  layout::ElementPtr el = layout::New(layout::Box());
  layout::ElementPtr tip;
  std::vector<std::shared_ptr<Item>> items;
};

// The member initialisers create the hosts and the scope before the constructor body runs, so the
// factories have something to return when the context asks.
class BuildTest : public ::testing::Test {
 protected:
  BuildTest() {
    // The factories must be in place before Ctx::New, which calls them right away and keeps the
    // hosts it gets.
    Hosts().NewDialogHost = [this] { return dialogs; };
    Hosts().NewCommandsHost = [this] { return palette; };
    ctx = Ctx::New(nullptr, scope, nullptr);
    body->items = {std::make_shared<Item>("a"), std::make_shared<Item>("b")};
  }
  // The lambdas hold this fixture's address, so they must be replaced before the fixture goes
  // away; a later context would otherwise call into a destroyed object.
  ~BuildTest() override { Hosts() = DefaultHosts(); }

  layout::ElementPtr build() {
    return BuildFrame(
        *ctx, [this](Ctx&) { return body; }, &mouse, &keyboard, 400, 300);
  }
  // Gives an empty string when nothing is focused or the current focusable is not an Item.
  std::string focused() const {
    auto* i = dynamic_cast<Item*>(scope->Current().get());
    return i ? i->name : "";
  }

  std::shared_ptr<Dialogs> dialogs =
      std::make_shared<Dialogs>("dialog", std::vector<std::string>{"d1", "d2"});
  std::shared_ptr<Palette> palette =
      std::make_shared<Palette>("palette", std::vector<std::string>{"p1", "p2"});
  std::shared_ptr<FocusScope> scope = NewFocusScope();
  std::unique_ptr<Ctx> ctx;
  std::shared_ptr<Body> body = std::make_shared<Body>();
  input::Mouse mouse;
  input::Keyboard keyboard;
};

TEST_F(BuildTest, WithoutOverlaysTheApplicationsElementIsTheRoot) {
  layout::ElementPtr root = build();
  EXPECT_EQ(root, body->el);
  EXPECT_EQ(root->Frame, (render::Rect{0, 0, 400, 300}));
}

// The body function returns null, so BuildFrame supplies a growing box of its own. Two children
// are expected: that box at the full 400 by 300, and the dialog's panel.
TEST_F(BuildTest, NoViewGivesAnEmptyBoxUnderTheOverlays) {
  dialogs->open = true;
  layout::ElementPtr root = BuildFrame(
      *ctx, [](Ctx&) { return ViewPtr(); }, &mouse, &keyboard, 400, 300);
  ASSERT_EQ(root->Children.size(), 2u);
  EXPECT_EQ(root->Children[0]->Frame, (render::Rect{0, 0, 400, 300}));
  EXPECT_TRUE(root->Children[1]->Overlay);
}

TEST_F(BuildTest, DialogAndPaletteOpenMakeThePaletteTheModal) {
  dialogs->open = true;
  palette->open = true;
  build();
  EXPECT_EQ(scope->Modal(), palette);
  EXPECT_EQ(focused(), "p1");
  // Focus starts on p1, so three Tabs give p2, wrap to p1, and give p2 again.
  for (const char* want : {"p2", "p1", "p2"}) {
    keyboard.PressKey(Key::Tab, {});
    scope->Route(&keyboard);
    keyboard.EndFrame();
    EXPECT_EQ(focused(), want);
  }
  // Closing the palette through its chord leaves the dialog as the modal of the next build.
  keyboard.PressKey(Key::K, input::kModCtrl);
  // Ctrl+K satisfies the parsed Mod+K chord. The event is taken out of the keyboard and open turns
  // false, but the scope's modal changes only with the next build.
  ctx->Commands()->Dispatch(keyboard);
  EXPECT_TRUE(keyboard.Keys.empty());
  build();
  EXPECT_EQ(scope->Modal(), dialogs);
  EXPECT_EQ(focused(), "d1");
}

TEST_F(BuildTest, TwoBuildsInOnePassRegisterNothingTwice) {
  body->tip = layout::New(layout::Box());
  body->tip->Overlay = true;
  dialogs->open = true;
  build();
  // The second BeginFrame clears the overlays of the first build, so the tree has three children
  // again: the body's element, the tip and the dialog's panel.
  layout::ElementPtr root = build();
  EXPECT_EQ(body->builds, 2);
  EXPECT_EQ(palette->registered, 1);
  // The widget's overlay comes before the dialog's panel, once each.
  ASSERT_EQ(root->Children.size(), 3u);
  EXPECT_EQ(root->Children[0], body->el);
  EXPECT_EQ(root->Children[1], body->tip);
  EXPECT_EQ(ctx->Overlays().size(), 2u);
  // Tab cycles the dialog's two items, not duplicates of them.
  for (const char* want : {"d2", "d1"}) {
    keyboard.PressKey(Key::Tab, {});
    scope->Route(&keyboard);
    keyboard.EndFrame();
    EXPECT_EQ(focused(), want);
  }
}

// Calls compose directly, without a context: an empty list returns the very same pointer, while
// two overlays give a growing box with three children.
TEST(Compose, KeepsTheRootWithoutOverlaysElseWrapsInOrder) {
  layout::ElementPtr root = layout::New(layout::Box());
  EXPECT_EQ(compose(root, {}), root);
  layout::ElementPtr o1 = layout::New(layout::Box());
  layout::ElementPtr o2 = layout::New(layout::Box());
  layout::ElementPtr box = compose(root, {o1, o2});
  EXPECT_EQ(box->Children, (std::vector<layout::ElementPtr>{root, o1, o2}));
  EXPECT_EQ(box->Style.Grow, 1);
}

}  // namespace
}  // namespace zelk::ui
