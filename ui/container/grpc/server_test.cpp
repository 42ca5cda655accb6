// The Server tab and the loaders: methods by reflection from the gRPC test server or from .proto
// files in a temporary folder, the missing-imports dialog and Locate…, and example bodies.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base/file.hpp"
#include "tests/support/held_relay.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/container/grpc/grpc.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/testkit/editor_kit.hpp"
#include "zelk/ui/overlay/dialog.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/uitest/dialogs.hpp"

namespace tavlen::ui::container::grpc {
namespace {

using namespace std::chrono_literals;
using testkit::EditorKit;
using testkit::TestApp;

// Drives the Server tab through a real editor, clicking by widget id or drawn text and reading
// both the screen and the container's fields. The fixture starts each test with fresh proto files
// on disk, and the gRPC listings come from the test server's two ports. Loads run in the
// background, so a test starts one, checks the loading state at once, and then lets Loaded draw
// frames until the result has been applied. File pickers are recorded instead of shown, and a test
// answers them by calling their OnConfirm or OnCancel.
constexpr const char* kCatalogProto = R"(syntax = "proto3";
package shop;
import "acme/type/money.proto";
message ListRequest { int32 limit = 1; }
message Item {
  string name = 1;
  acme.type.Money price = 2;
}
message ListReply { repeated Item items = 1; }
message GetRequest { string name = 1; }
service Catalog {
  rpc List(ListRequest) returns (ListReply);
  rpc Get(GetRequest) returns (Item);
}
)";
// Its path under an import root must be acme/type/money.proto, the name the catalog imports. It is
// written below deps, away from the catalog, so the catalog resolves only once deps is an import
// path.
constexpr const char* kMoneyProto = R"(syntax = "proto3";
package acme.type;
message Money {
  string currency = 1;
  int64 units = 2;
}
)";
// Neither import is ever written to disk, so loading this file reports exactly two missing names.
constexpr const char* kBrokenProto = R"(syntax = "proto3";
package broken;
import "x/one.proto";
import "y/two.proto";
message M { string s = 1; }
)";

// Flattens each service to one line such as "Alpha: Add Get". The order is kept as it came, so
// comparing the lines checks the sorting too.
std::vector<std::string> Names(const std::vector<domain::GRPCService>& services) {
  std::vector<std::string> out;
  for (const auto& s : services) {
    std::string line = s.Name + ":";
    for (const auto& m : s.Methods) line += " " + m.Name;
    out.push_back(line);
  }
  return out;
}

// Proto files in a temporary folder, the editor over a TestApp, the harness's dialog host and
// the recording file dialog.
class GrpcServerTest : public ::testing::Test {
 protected:
  // The ports come from servers that ctest starts beforehand. The app has to be built before the
  // EditorKit is made over it.
  void SetUp() override {
    auto p = testsupport::ServerPort("grpc_server", "plain");
    auto a = testsupport::ServerPort("grpc_server", "authed");
    ASSERT_TRUE(p && a) << "the grpc_server fixture is not running: run the tests with ctest";
    plainPort = *p;
    plain = "127.0.0.1:" + std::to_string(*p);
    authed = "127.0.0.1:" + std::to_string(*a);
    auto dir = base::TempDir::Make("grpc-protos");
    ASSERT_TRUE(dir);
    tmp.emplace(std::move(*dir));
    const std::string root = tmp->path();
    catalog = root + "/shop/catalog.proto";
    broken = root + "/broken/broken.proto";
    deps = root + "/deps";
    std::filesystem::create_directories(root + "/shop");
    std::filesystem::create_directories(root + "/broken");
    std::filesystem::create_directories(deps + "/acme/type");
    ASSERT_TRUE(base::WriteFileAtomic(catalog, kCatalogProto));
    ASSERT_TRUE(base::WriteFileAtomic(deps + "/acme/type/money.proto", kMoneyProto));
    ASSERT_TRUE(base::WriteFileAtomic(broken, kBrokenProto));
    ASSERT_FALSE(t.Build().initErr);
    kit = std::make_unique<EditorKit>(t);
  }
  // Editors are closed and destroyed before the kit, whose Deps they were opened with.
  void TearDown() override {
    for (auto& e : eds) e->Close();
    eds.clear();
    kit.reset();
  }
  // The returned reference stays valid when more editors are opened, because the vector holds
  // pointers and growing it does not move the containers.
  Container& Open(domain::Request r) {
    eds.push_back(Container::Open(r, kit->Deps()));
    Container& e = *eds.back();
    e.config = [] { return domain::GlobalConfig{}; };  // side by side: the tab gets the height
    // Tab 3 is the Server tab, so its widgets are laid out by the frame drawn below.
    e.reqActive = 3;
    kit->Host(e, 1200, 800);
    kit->driver().Frame();
    return e;
  }
  domain::Request Request(bool reflection, std::vector<std::string> protos = {}) {
    domain::Request r = domain::NewGRPCRequest("r");
    auto& g = *r.Spec.GRPC;
    g.ServerInfo.Address = plain;
    g.ServerInfo.ServerReflection = reflection;
    g.ServerInfo.ProtoFiles = std::move(protos);
    g.Settings.Insecure = true;
    g.Settings.TimeoutMilliseconds = 5000;
    return r;
  }
  // Waits for both flags, so it serves listings and examples alike. True means only that the loads
  // have ended; whether they succeeded has to be checked through errText or the toasts.
  bool Loaded(Container& e) {
    return kit->FramesUntil([&e] { return !e.loading && !e.exampleLoading; });
  }
  // Repaints first so that a dialog just opened or closed is taken into account. Gives null both
  // when there is no host and when the host shows nothing.
  zelk::ui::dialogHost* Dialog() {
    kit->driver().Repaint();
    auto* h = dynamic_cast<zelk::ui::dialogHost*>(kit->driver().Ctx().Dialogs());
    return h && h->Open() ? h : nullptr;
  }
  // Clicks the button kept under id; false when it is not laid out.
  bool Press(const std::string& id) {
    auto& d = kit->driver();
    d.Move(1, 799);
    d.Repaint();
    zelk::layout::ElementPtr el;
    // The two kinds of button keep different state types, so the id is tried as each in turn.
    if (auto st = d.State<zelk::ui::buttonState>(id)) {
      el = st->el;
    } else if (auto ib = d.State<zelk::ui::iconButtonState>(id)) {
      el = ib->el;
    }
    if (!el) return false;
    // Away first: a tooltip of what the pointer rested on may cover the target.
    d.Move(1, 799);
    d.Repaint();
    // Clicks the middle of the laid-out frame. The true returned afterwards says that a click was
    // sent, not that the button was enabled.
    d.Click(el->Frame.X + el->Frame.W / 2, el->Frame.Y + el->Frame.H / 2);
    d.Repaint();
    return true;
  }
  // Whether the text is drawn, perhaps wrapped over several lines.
  bool Drawn(const std::string& text) {
    kit->driver().Repaint();
    std::string all;
    // Joining the pieces with spaces restores a paragraph that was wrapped between words. Separate
    // neighbouring texts are joined as well, so the text looked for should be distinctive.
    for (const auto& t : kit->driver().Texts()) all += t.text + " ";
    return all.find(text) != std::string::npos;
  }

  // Declared first and therefore destroyed last, after the kit that refers to it.
  TestApp t;
  std::unique_ptr<EditorKit> kit;
  std::vector<std::unique_ptr<Container>> eds;
  std::optional<base::TempDir> tmp;
  // Kept as a number besides the address because the relay in LoadExample takes a port.
  int plainPort = 0;
  std::string plain, authed, catalog, broken, deps;
};

TEST_F(GrpcServerTest, ReflectionListsTheServersMethods) {
  Container& e = Open(Request(true));
  const std::string id = e.ID();
  EXPECT_TRUE(Drawn("No methods loaded yet"));
  EXPECT_TRUE(Drawn("Tavlen asks the server for its services, so no proto files are needed. "
                    "The server must have gRPC reflection enabled."));
  ASSERT_TRUE(Press("grpc-load-" + id));
  // The flag is set by the press itself, so it can be checked before any result has been taken in.
  EXPECT_TRUE(e.loading);
  EXPECT_TRUE(Drawn("Loading methods\u2026"));
  ASSERT_TRUE(Loaded(e));
  ASSERT_TRUE(e.errText.empty()) << e.errText;
  // Sorted by service, then by method; the reflection service itself is left out.
  EXPECT_EQ(Names(e.spec().Services),
            (std::vector<std::string>{"Alpha: Add Get", "Echo: Fail Metadata Slow Stream",
                                      "Zeta: Add Get"}));
  // Two methods in Alpha, four in Echo and two in Zeta.
  EXPECT_TRUE(Drawn("8 methods in 3 services"));
  ASSERT_EQ(e.methods.size(), 8u);
  // The select uses the full path with the package, while the service's Name above is the short
  // one.
  EXPECT_EQ(e.methods[0].Label, "/a.Alpha/Add");
  EXPECT_EQ(e.methods[7].Value, "/b.Zeta/Get");
  EXPECT_TRUE(e.Dirty());
  EXPECT_EQ(e.statusText, "Ready");

  // Switching the source marks dirty and loads nothing: the summary and the list stay.
  e.dirty = false;
  ASSERT_TRUE(Drawn("Proto files"));
  // While reflection is chosen the section of the same title is not drawn, so this text is the
  // segment's label. The small offset puts the click inside it.
  const auto* protos = kit->driver().FindText("Proto files");
  kit->driver().Click(protos->x + 4, protos->top + 4);
  kit->driver().Repaint();
  EXPECT_FALSE(e.spec().ServerInfo.ServerReflection);
  EXPECT_TRUE(e.dirty);
  EXPECT_FALSE(e.loading);
  EXPECT_TRUE(Drawn("8 methods in 3 services"));
  EXPECT_EQ(e.methods.size(), 8u);
  EXPECT_TRUE(Drawn("No proto files yet"));
}

TEST_F(GrpcServerTest, MissingImportsAreLocatedOneFolderAtATime) {
  Container& e = Open(Request(false, {broken}));
  e.loadMethods();
  ASSERT_TRUE(Loaded(e));
  EXPECT_EQ(e.statusText, "Missing proto dependencies");
  auto* dlg = Dialog();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->opts.Title, "Missing proto dependencies");
  EXPECT_EQ(dlg->opts.Severity, zelk::ui::SeverityWarning);
  EXPECT_EQ(dlg->opts.Width, 560);
  // Two missing imports: 200 + 2 * 44.
  EXPECT_EQ(dlg->opts.Height, 288);
  EXPECT_TRUE(Drawn("x/one.proto"));
  EXPECT_TRUE(Drawn("y/two.proto"));
  ASSERT_TRUE(zelk::uitest::ClickDialogAction(kit->driver(), "Close"));
  EXPECT_EQ(Dialog(), nullptr);

  // The catalog alone misses its money type, kept in a sibling folder.
  e.spec().ServerInfo.ProtoFiles = {catalog};
  e.loadMethods();
  ASSERT_TRUE(Loaded(e));
  ASSERT_NE(Dialog(), nullptr);
  // One missing import now: 200 + 44.
  EXPECT_EQ(Dialog()->opts.Height, 244);
  EXPECT_TRUE(Drawn("acme/type/money.proto"));
  ASSERT_TRUE(Press("grpc-locate-acme/type/money.proto"));
  EXPECT_EQ(Dialog(), nullptr) << "Locate… closes the dialog";
  ASSERT_EQ(kit->files.shows.size(), 1u);
  EXPECT_EQ(kit->files.shows[0].Title, "Locate acme/type/money.proto");
  e.dirty = false;
  // The folder holding the file is confirmed, and the import's own acme/type is taken off its end,
  // which leaves deps.
  kit->files.shows[0].OnConfirm({deps + "/acme/type"});
  EXPECT_EQ(e.spec().ServerInfo.ImportPaths, std::vector<std::string>{deps});
  EXPECT_TRUE(e.dirty);
  // Confirming the folder starts the load without a press on Reload.
  EXPECT_TRUE(e.loading);
  ASSERT_TRUE(Loaded(e));
  ASSERT_TRUE(e.errText.empty()) << e.errText;
  EXPECT_EQ(Names(e.spec().Services), std::vector<std::string>{"Catalog: Get List"});
  EXPECT_TRUE(Drawn("2 methods in 1 service"));

  // A folder that does not end with the import's folder is added as it is, cleaned.
  e.locateImport("acme/type/money.proto");
  ASSERT_EQ(kit->files.shows.size(), 2u);
  kit->files.shows[1].OnConfirm({tmp->path() + "/other/./place/"});
  // The new folder goes after deps, without the "./" and the trailing slash. It does not exist on
  // disk, and it is added all the same.
  EXPECT_EQ(e.spec().ServerInfo.ImportPaths,
            (std::vector<std::string>{deps, tmp->path() + "/other/place"}));
  ASSERT_TRUE(Loaded(e));
}

TEST_F(GrpcServerTest, WithoutADialogHostTheErrorIsShown) {
  // This editor is opened with altered Deps and outside the fixture's list, so the test closes it
  // itself.
  Deps d = kit->Deps();
  d.Dialogs = nullptr;
  auto e = Container::Open(Request(false, {broken}), d);
  e->showMissingImports({{"x/one.proto"}, {"y/two.proto"}});
  ASSERT_EQ(kit->report.errors.size(), 1u);
  // All names go into one message, in the order given.
  EXPECT_EQ(kit->report.errors[0], "app: missing proto dependencies: x/one.proto, y/two.proto");
  e->Close();
}

TEST_F(GrpcServerTest, AddingFilesAndFolders) {
  Container& e = Open(Request(false));
  const std::string id = e.ID();
  EXPECT_TRUE(Drawn("No proto files yet"));
  EXPECT_TRUE(Drawn("None"));
  // One use of a picker: the button to press, the answer to give, and both lists expected
  // afterwards. loads also stands for the dirty flag, as a confirmed answer sets both and a
  // cancelled one neither.
  struct Step {
    const char* name;
    std::function<void()> press;
    std::vector<std::string> confirm;  // empty: cancelled
    std::vector<std::string> protos, imports;
    bool loads;
  };
  // The steps share one editor and build on each other, so their order matters. Picking the same
  // file again leaves the list at one entry but still loads, which reads the file anew.
  std::vector<Step> steps = {
      {"cancelled proto dialog", [&] { Press("grpc-protos-" + id + "-add"); }, {}, {}, {}, false},
      {"a proto file", [&] { Press("grpc-protos-" + id + "-add"); }, {catalog}, {catalog}, {},
       true},
      {"the same file again", [&] { Press("grpc-protos-" + id + "-add"); }, {catalog}, {catalog},
       {}, true},
      {"cancelled folder dialog", [&] { Press("grpc-imports-" + id + "-add"); }, {}, {catalog},
       {}, false},
      {"an import path", [&] { Press("grpc-imports-" + id + "-add"); }, {deps}, {catalog}, {deps},
       true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    e.dirty = false;
    const size_t shown = kit->files.shows.size();
    s.press();
    // Each press must open exactly one picker, so back() below is the one this step asked for.
    ASSERT_EQ(kit->files.shows.size(), shown + 1);
    auto& opts = kit->files.shows.back();
    if (!s.confirm.empty()) {
      opts.OnConfirm(s.confirm);
    } else if (opts.OnCancel) {
      opts.OnCancel();
    }
    // The lists are compared before the load has ended, since they change as soon as the picker is
    // answered.
    EXPECT_EQ(e.spec().ServerInfo.ProtoFiles, s.protos);
    EXPECT_EQ(e.spec().ServerInfo.ImportPaths, s.imports);
    EXPECT_EQ(e.dirty, s.loads);
    EXPECT_EQ(e.loading, s.loads);
    ASSERT_TRUE(Loaded(e));
    // Until the import path is added the catalog misses its money type.
    if (Dialog()) ASSERT_TRUE(zelk::uitest::ClickDialogAction(kit->driver(), "Close"));
  }
  EXPECT_EQ(kit->files.shows[0].Title, "Add proto files");
  // Index 3 is the fourth step, the cancelled folder dialog, because cancelled pickers are
  // recorded too.
  EXPECT_EQ(kit->files.shows[3].Title, "Add import path");
  EXPECT_EQ(Names(e.spec().Services), std::vector<std::string>{"Catalog: Get List"});

  // Removing a row hands back the shorter list.
  e.dirty = false;
  ASSERT_TRUE(Press("grpc-imports-" + id + "-rm-0"));
  EXPECT_TRUE(e.spec().ServerInfo.ImportPaths.empty());
  EXPECT_TRUE(e.dirty);
  // Removing a path only stores the shorter list; a reload is left to the user.
  EXPECT_FALSE(e.loading);
}

TEST_F(GrpcServerTest, LoadExample) {
  domain::Request r = Request(true);
  r.Spec.GRPC->Body = "typed";
  Container& e = Open(r);
  // The example button sits on the first tab, not on the Server tab that Open selects.
  e.reqActive = 0;
  const std::string id = e.ID();
  ASSERT_TRUE(Press("grpc-example-" + id));
  EXPECT_EQ(kit->report.toasts, std::vector<std::string>{"Choose a method to load its example"});
  EXPECT_FALSE(e.exampleLoading);

  // Never listed in this run: the send service loads the services first. The server answers
  // through a relay that holds the load until the button has been seen to say so.
  testsupport::HeldRelay relay(plainPort);
  ASSERT_NE(relay.Port(), 0);
  // Sends the editor through the relay, which holds back the answer until Release, so the loading
  // text cannot be missed on a fast machine.
  e.spec().ServerInfo.Address = "127.0.0.1:" + std::to_string(relay.Port());
  e.spec().LasSelectedMethod = "/a.Alpha/Get";
  ASSERT_TRUE(Press("grpc-example-" + id));
  EXPECT_TRUE(e.exampleLoading);
  EXPECT_TRUE(Drawn("Loading\u2026"));
  e.loadExample();  // a second press while loading starts nothing
  relay.Release();
  ASSERT_TRUE(Loaded(e));
  // Still only the toast from the first press: neither the repeated call nor the finished example
  // adds one.
  EXPECT_EQ(kit->report.toasts.size(), 1u);
  // Get takes a request with one string field, name, and the example fills it with a placeholder.
  EXPECT_EQ(std::string(e.bodyEd->Bytes()), "{\n  \"name\": \"string\"\n}");
  EXPECT_TRUE(e.Dirty());
  e.bodyEd->Undo();
  EXPECT_EQ(std::string(e.bodyEd->Bytes()), "typed") << "one undo brings the typed body back";
  // The channel is empty, so the second loadExample call queued no job of its own.
  EXPECT_FALSE(e.resultCh->Take()) << "one example, one result";

  // A method the server does not have: a toast, the body stays.
  e.spec().LasSelectedMethod = "/a.Alpha/Nope";
  e.loadExample();
  ASSERT_TRUE(Loaded(e));
  ASSERT_EQ(kit->report.toasts.size(), 2u);
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // server's wording open.
  EXPECT_EQ(kit->report.toasts[1].rfind("Could not load an example: ", 0), 0u);
  EXPECT_EQ(std::string(e.bodyEd->Bytes()), "typed");
}

// Choosing "(load methods)" in the method select loads from the chosen source, or says what is
// missing to load from.
TEST_F(GrpcServerTest, ChoosingLoadMethodsLoadsOrSaysWhatIsMissing) {
  // Works on the editor opened last, as Open hosts each new one in the same window. The asserts
  // inside return from the lambda only, so the test goes on after a failure here.
  auto choose = [this] {
    auto& d = kit->driver();
    d.Repaint();
    const auto* shown = d.FindText("(load methods)");
    ASSERT_NE(shown, nullptr);
    d.Click(shown->x + 4, shown->top + 4);
    const zelk::uitest::DrawnText* item = nullptr;
    for (const auto& t : d.Texts()) {
      // With the list open the same words are drawn twice, in the closed select and as an item
      // below it. The lowest one is the item.
      if (t.text == "(load methods)" && (item == nullptr || t.top > item->top)) item = &t;
    }
    ASSERT_NE(item, nullptr);
    d.Click(item->x + 4, item->top + 4);
  };
  Container& protos = Open(Request(false));
  choose();
  EXPECT_FALSE(protos.loading);
  EXPECT_EQ(kit->report.toasts,
            std::vector<std::string>{"No .proto files: add one under Server, or switch to reflection"});

  domain::Request noAddress = Request(true);
  noAddress.Spec.GRPC->ServerInfo.Address.clear();
  Container& bare = Open(noAddress);
  choose();
  EXPECT_FALSE(bare.loading);
  ASSERT_EQ(kit->report.toasts.size(), 2u);
  EXPECT_EQ(kit->report.toasts[1],
            "No server address: enter one to ask the server for its methods");

  Container& reflection = Open(Request(true));
  choose();
  EXPECT_TRUE(reflection.loading);
  ASSERT_TRUE(Loaded(reflection));
  EXPECT_EQ(reflection.methods.size(), 8u);
  // The count stays at two: a source that can be loaded from gives no toast.
  EXPECT_EQ(kit->report.toasts.size(), 2u);
}

TEST_F(GrpcServerTest, MetadataTypedSinceTheLastSaveReachesTheListing) {
  domain::Request r = Request(true);
  r.Spec.GRPC->ServerInfo.Address = authed;
  Container& e = Open(r);
  e.loadMethods();
  ASSERT_TRUE(Loaded(e));
  EXPECT_EQ(e.statusText, "Request failed") << "the server lists nothing without its token";
  // A failed listing leaves the request as it was saved.
  EXPECT_FALSE(e.Dirty());

  // The row is added first so that back() below is the new one and no existing row is overwritten.
  AddKVRow(*e.meta, nullptr);
  auto rows = DumpKV(*e.meta);
  rows.back().Key = "x-token";
  rows.back().Value = "open";
  // The token is put into the metadata table and nothing is saved, so it can reach the server only
  // through the flush in loadMethods.
  LoadKV(*e.meta, rows);
  e.loadMethods();
  ASSERT_TRUE(Loaded(e));
  ASSERT_TRUE(e.errText.empty()) << e.errText;
  EXPECT_EQ(e.spec().Services.size(), 3u);
}

}  // namespace
}  // namespace tavlen::ui::container::grpc
