// The collection builder over a temporary workspace with the real repository and catalog: the
// naming dialog, one request per method with example bodies, the outcome's toast and tab, and
// names that are not plain file names.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "base/file.hpp"
#include "base/thread.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/container/grpc/grpc.hpp"
#include "ui/testkit/editor_kit.hpp"
#include "zelk/ui/overlay/dialog.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/select.hpp"

namespace tavlen::ui::container::grpc {
namespace {

using namespace std::chrono_literals;
using testkit::EditorKit;
using testkit::TestApp;

// Exercises the collection build from the naming dialog to the files in a temporary workspace. The
// fixture writes this schema to disk, opens an editor in a frame driver and records the
// collections it asks to open. A build starts from promptCreateCollection and Name, from
// createCollection directly, or from a click; Built then runs frames until the outcome is taken.
// Only after that are toasts, errors and opened collections read, while Stored loads the catalog
// again to see what was written. Tests that need particular services or hostile names put them
// into the request by hand.
constexpr const char* kCatalogProto = R"(syntax = "proto3";
package shop;
message ListRequest { int32 limit = 1; }
message ListReply { repeated string names = 1; }
message GetRequest { string name = 1; }
message Item { string name = 1; int64 price = 2; }
service Catalog {
  rpc List(ListRequest) returns (ListReply);
  rpc Get(GetRequest) returns (Item);
}
)";

// A listener that accepts and never answers; closing it ends the calls waiting on it.
class SilentServer {
 public:
  // accept is never called: the kernel completes connections into the listen backlog, so a client
  // connects and then waits for an answer.
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port passed to bind is 0 and the system picks a free one; getsockname below
    // reads back which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Every file under the folder.
std::set<std::string> Files(const std::string& root) {
  std::set<std::string> out;
  std::error_code ec;
  // With an error code the iterator does not throw on a folder it cannot open: it becomes the end
  // iterator, and the set stays empty.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file()) out.insert(it->path().string());
  }
  return out;
}

class GrpcCollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = testsupport::ServerPort("grpc_server", "plain");
    ASSERT_TRUE(p) << "the grpc_server fixture is not running: run the tests with ctest";
    plain = "127.0.0.1:" + std::to_string(*p);
    auto dir = base::TempDir::Make("grpc-build");
    ASSERT_TRUE(dir);
    tmp.emplace(std::move(*dir));
    catalogProto = tmp->path() + "/shop/catalog.proto";
    // The folder must exist before the schema file is written into it.
    std::filesystem::create_directories(tmp->path() + "/shop");
    ASSERT_TRUE(base::WriteFileAtomic(catalogProto, kCatalogProto));
    App& app = t.Build();
    ASSERT_FALSE(app.initErr);
    kit = std::make_unique<EditorKit>(t);
  }
  // Runs even when SetUp stopped at a failed assertion, so the editor may be null here. The editor
  // goes before the kit whose dependencies it holds.
  void TearDown() override {
    if (ed) ed->Close();
    ed.reset();
    kit.reset();
    // The limit is shared by the whole process; without this reset a test that shortened it would
    // change the ones after it.
    exampleLimit = std::chrono::milliseconds(5000);
  }
  Deps WithOpener() {
    Deps d = kit->Deps();
    d.OpenCollection = [this](const CollectionPtr& c) { opened.push_back(c); };
    // As the shell does: a saved workspace is read again.
    d.Report.Saved = [this, counted = d.Report.Saved] {
      if (counted) counted();
      ASSERT_TRUE(t.app().catalog->Load());
    };
    return d;
  }
  Container& Open(const domain::Request& r) {
    ed = Container::Open(r, WithOpener());
    ed->config = [] { return domain::GlobalConfig{}; };
    // The create-collection button is clicked with this tab active.
    ed->reqActive = 3;
    // Hosted and drawn once here, so the dialog host and the widgets exist before a test uses
    // them.
    kit->Host(*ed, 1200, 800);
    kit->driver().Frame();
    return *ed;
  }
  // Repaints first so that a dialog just asked for is seen. Null means no dialog is open, even
  // when a host exists.
  zelk::ui::dialogHost* Dialog() {
    kit->driver().Repaint();
    auto* h = dynamic_cast<zelk::ui::dialogHost*>(kit->driver().Ctx().Dialogs());
    return h && h->Open() ? h : nullptr;
  }
  // The naming dialog confirmed with Enter after typing text over the proposal (none: kept).
  void Name(std::optional<std::string> text) {
    auto& d = kit->driver();
    // A failed assertion leaves only this helper, not the calling test, which goes on with its own
    // checks.
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_EQ(Dialog()->opts.Title, "New collection from methods");
    if (text) {
      // Selects the whole proposal, so typed text replaces it instead of being appended. For an
      // empty text nothing would be typed, so Backspace clears the selection.
      d.Key(zelk::input::Key::A, zelk::input::kModCtrl);
      if (text->empty()) {
        d.Key(zelk::input::Key::Backspace);
      } else {
        d.Type(*text);
      }
    }
    d.Key(zelk::input::Key::Enter);
    d.Repaint();
  }
  // The flag is cleared inside collectionCreated, which finishes within the same frame, so toasts,
  // errors and opened collections are complete once this returns true.
  bool Built() {
    return kit->FramesUntil([this] { return !ed->creatingCollection; });
  }
  // Reflection is off and the schema file is given, so the methods come from the file and not from
  // the server.
  domain::Request Catalog() {
    domain::Request r = domain::NewGRPCRequest("source");
    auto& g = *r.Spec.GRPC;
    g.ServerInfo.Address = plain;
    g.ServerInfo.ServerReflection = false;
    g.ServerInfo.ProtoFiles = {catalogProto};
    g.Settings.Insecure = true;
    r.MetaData.Description = "the source";
    return r;
  }
  std::vector<domain::Request> Stored(const std::string& colID) {
    EXPECT_TRUE(t.app().catalog->Load());
    std::vector<domain::Request> out;
    for (const auto& r : t.app().catalog->AllRequests()) {
      if (r->CollectionID == colID) out.push_back(*r);
    }
    // Sorted by name so that tests can compare by index without relying on the catalog's order.
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.MetaData.Name < b.MetaData.Name; });
    return out;
  }

  TestApp t;
  std::unique_ptr<EditorKit> kit;
  std::unique_ptr<Container> ed;
  std::optional<base::TempDir> tmp;
  std::string plain, catalogProto;
  std::vector<CollectionPtr> opened;
};

TEST_F(GrpcCollectionTest, OneRequestPerMethodWithExamples) {
  Container& e = Open(Catalog());
  e.loadMethods();
  ASSERT_TRUE(kit->FramesUntil([&e] { return !e.loading; }));
  ASSERT_TRUE(e.errText.empty()) << e.errText;
  EXPECT_EQ(e.defaultCollectionName(), "Catalog");
  // Cleared here so that the check after the build can only fail if the build itself marked the
  // editor dirty.
  e.dirty = false;
  e.promptCreateCollection();
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Dialog()->inputValue, "Catalog");
  Name(std::nullopt);
  // The build may already have ended within the confirming frames: what it made shows it ran.
  ASSERT_TRUE(Built());
  // The outcome was taken by a frame; a second one in the inbox would mean the build ran twice.
  EXPECT_FALSE(e.resultCh->Take());
  EXPECT_TRUE(kit->report.errors.empty()) << kit->report.errors[0];
  ASSERT_EQ(kit->report.toasts.size(), 1u);
  EXPECT_EQ(kit->report.toasts[0], R"(Created "Catalog" with 2 requests)");
  EXPECT_EQ(kit->report.saved, 1);
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_TRUE(opened[0]);
  EXPECT_EQ(opened[0]->GetName(), "Catalog");
  // Compares pointers, not contents: the editor must hand over the catalog's object and not its
  // fallback copy.
  EXPECT_EQ(opened[0], t.app().catalog->CollectionByID(opened[0]->ID()))
      << "the catalog's copy is opened";

  auto reqs = Stored(opened[0]->ID());
  ASSERT_EQ(reqs.size(), 2u);
  struct Want {
    const char* name;
    const char* method;
    const char* body;
  };
  // In name order, to match Stored. With one service the names carry no prefix, and each body is
  // filled from the input message's fields: a string gives "string", an int32 gives 123.
  const Want want[] = {{"Get", "/shop.Catalog/Get", "{\n  \"name\": \"string\"\n}"},
                       {"List", "/shop.Catalog/List", "{\n  \"limit\": 123\n}"}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(reqs[i].MetaData.Name, want[i].name);
    EXPECT_EQ(reqs[i].MetaData.Description, "");
    EXPECT_NE(reqs[i].ID(), e.ID());
    EXPECT_EQ(reqs[i].CollectionID, opened[0]->ID());
    EXPECT_EQ(reqs[i].CollectionName, "Catalog");
    EXPECT_EQ(reqs[i].Spec.GRPC->LasSelectedMethod, want[i].method);
    EXPECT_EQ(reqs[i].Spec.GRPC->Body, want[i].body);
    EXPECT_EQ(reqs[i].Spec.GRPC->ServerInfo.ProtoFiles, std::vector<std::string>{catalogProto});
  }
  EXPECT_FALSE(e.dirty) << "a build leaves the editor's own request alone";

  // A second press while building starts nothing. Only a frame takes the outcome, so with no
  // frame between the presses the first build is still running at the second.
  e.createCollection("Again");
  EXPECT_TRUE(e.creatingCollection);
  e.createCollection("again");
  ASSERT_TRUE(Built());
  base::JoinBackground();  // a build the second press started would have ended by now
  kit->driver().Repaint();
  EXPECT_FALSE(e.resultCh->Take());
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1]->GetName(), "Again");
  EXPECT_EQ(kit->report.saved, 2);
  EXPECT_EQ(kit->report.toasts.back(), R"(Created "Again" with 2 requests)");
}

TEST_F(GrpcCollectionTest, NamesAndProposals) {
  domain::Request r = Catalog();
  auto& g = *r.Spec.GRPC;
  g.ServerInfo.Address = "";
  // No address and no services leaves only the fixed text. Empty dependencies are enough, as the
  // proposal is worked out from the request alone.
  EXPECT_EQ(Container::Open(r, Deps{})->defaultCollectionName(), "New Collection");
  g.Services = {{"Greeter", {}}};
  EXPECT_EQ(Container::Open(r, Deps{})->defaultCollectionName(), "Greeter");
  g.ServerInfo.Address = plain;
  g.ServerInfo.ServerReflection = true;
  // Both services have Add and Get, so unprefixed names would collide; two services also make the
  // proposal fall back to the address.
  g.Services = {{"a.Alpha", {{"/a.Alpha/Add", "Add"}, {"/a.Alpha/Get", "Get"}}},
                {"b.Zeta", {{"/b.Zeta/Add", "Add"}, {"/b.Zeta/Get", "Get"}}}};
  Container& e = Open(r);
  EXPECT_EQ(e.defaultCollectionName(), plain);

  // Blanks only: the proposal again.
  e.promptCreateCollection();
  // The blanks are trimmed to an empty name, and the default is then computed again.
  Name("   ");
  ASSERT_TRUE(Built());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]->GetName(), plain);
  std::vector<std::string> names;
  for (const auto& req : Stored(opened[0]->ID())) names.push_back(req.MetaData.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha.Add", "Alpha.Get", "Zeta.Add", "Zeta.Get"}));
  EXPECT_EQ(kit->report.toasts.back(), "Created \"" + plain + "\" with 4 requests");

  // A quote in the name is escaped in the toast.
  e.promptCreateCollection();
  Name(R"(Q"1)");
  ASSERT_TRUE(Built());
  EXPECT_EQ(kit->report.toasts.back(), R"(Created "Q\"1" with 4 requests)");

  // A service name from the server with a bidi override: offered escaped, and confirmed as
  // offered it is the service's own name.
  e.spec().Services = {{"a.Al\u202epha", {{"/a.Alpha/Add", "Add"}}}};
  e.promptCreateCollection();
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Dialog()->inputValue, "Al\\u202epha");
  Name(std::nullopt);
  ASSERT_TRUE(Built());
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.back()->GetName(), "Al\u202epha");

  // No methods: an empty collection.
  e.spec().Services = {{"a.Alpha", {}}};
  // The method loop has nothing to do, yet the collection itself is already written, so this is a
  // success with a count of 0.
  e.createCollection("Empty");
  ASSERT_TRUE(Built());
  EXPECT_EQ(kit->report.toasts.back(), R"(Created "Empty" with 0 requests)");
}

TEST_F(GrpcCollectionTest, AnExampleThatDoesNotComeBack) {
  SilentServer silent;
  // Set before the build starts, because the job reads the limit when it waits for an example.
  exampleLimit = 300ms;
  domain::Request r = Catalog();
  auto& g = *r.Spec.GRPC;
  g.ServerInfo.Address = silent.Address();
  g.ServerInfo.ServerReflection = true;
  // The call's own limit is an hour: waiting it out would never end here, so the build's end
  // shows the example's limit ended each wait, however busy the machine.
  g.Settings.TimeoutMilliseconds = 3600 * 1000;
  // Two methods, but only Add waits for its 300 ms: that failure stops the asking, and Get keeps
  // the default body at once.
  g.Services = {{"a.Alpha", {{"/a.Alpha/Add", "Add"}, {"/a.Alpha/Get", "Get"}}}};
  Container& e = Open(r);
  e.createCollection("Silent");
  ASSERT_TRUE(Built());
  EXPECT_TRUE(kit->report.errors.empty());
  ASSERT_EQ(opened.size(), 1u);
  for (const auto& req : Stored(opened[0]->ID())) {
    EXPECT_EQ(req.Spec.GRPC->Body, "{}") << req.MetaData.Name;
  }
  EXPECT_EQ(kit->report.toasts.back(), R"(Created "Silent" with 2 requests)");
}

TEST_F(GrpcCollectionTest, NamesThatAreNotFileNamesWriteNothingOutside) {
  const std::string root = t.root();
  // Taken before any build, so the later comparison shows every file that was added.
  const std::set<std::string> before = Files(root);
  domain::Request r = Catalog();
  auto& g = *r.Spec.GRPC;
  g.ServerInfo.Address = "127.0.0.1:1";
  g.ServerInfo.ServerReflection = true;
  g.Services = {{"a/../../x", {{"/a/../../x/M", "M"}}}};
  Container& e = Open(r);
  // The short name is what follows the last dot: "a/../../x" gives "/x", which the repository
  // refuses as a collection name.
  EXPECT_EQ(e.defaultCollectionName(), "/x");
  e.promptCreateCollection();
  Name(std::nullopt);
  ASSERT_TRUE(Built());
  // The refusal comes before any request is tried, so there is an error but no collection to open.
  ASSERT_EQ(kit->report.errors.size(), 1u);
  EXPECT_EQ(kit->report.errors[0].rfind("create collection: ", 0), 0u) << kit->report.errors[0];
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(kit->report.toasts.empty());
  EXPECT_EQ(Files(root), before) << "nothing written";

  // The second method's name climbs out of the folder. Ok is stored first, then the refused name
  // ends the build with a collection of one request.
  e.spec().Services = {{"evil.Svc", {{"/evil.Svc/Ok", "Ok"}, {"/evil.Svc/x", "../../evil"}}}};
  e.createCollection("Evil");
  ASSERT_TRUE(Built());
  ASSERT_EQ(kit->report.errors.size(), 2u);
  EXPECT_EQ(kit->report.errors[1].rfind("create request ../../evil: ", 0), 0u)
      << kit->report.errors[1];
  EXPECT_TRUE(kit->report.toasts.empty()) << "no toast after an error";
  ASSERT_EQ(opened.size(), 1u) << "the collection made so far opens";
  EXPECT_EQ(opened[0]->GetName(), "Evil");
  auto reqs = Stored(opened[0]->ID());
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].MetaData.Name, "Ok");
  // Every new file lies in the new collection's folder.
  for (const auto& f : Files(root)) {
    if (before.count(f) || !f.ends_with(".yaml")) continue;
    EXPECT_NE(f.find("/Evil/"), std::string::npos) << f;
  }
}

// Reload, choose a method, Load example, Invoke, Create collection… and its name through the
// harness. The toolkit's push buttons and its select take no keys: they get the pointer; the
// naming dialog is typed and confirmed with Enter.
TEST_F(GrpcCollectionTest, FromReloadToTheOpenedCollection) {
  domain::Request r = Catalog();
  // Switches from the schema file to reflection, so the services are those the running server
  // reports.
  r.Spec.GRPC->ServerInfo.ServerReflection = true;
  r.Spec.GRPC->ServerInfo.ProtoFiles.clear();
  Container& e = Open(r);
  auto& d = kit->driver();
  const std::string id = e.ID();
  auto click = [&d](const zelk::layout::ElementPtr& el) {
    ASSERT_TRUE(el);
    d.Click(el->Frame.X + el->Frame.W / 2, el->Frame.Y + el->Frame.H / 2);
    d.Repaint();
  };
  // Repaints before looking, so the element belongs to the current layout; null means the button
  // has no state, which click reports as a failure.
  auto button = [&d](const std::string& bid) {
    d.Repaint();
    auto st = d.State<zelk::ui::buttonState>(bid);
    return st ? st->el : nullptr;
  };
  click(button("grpc-load-" + id));
  ASSERT_TRUE(kit->FramesUntil([&e] { return !e.loading; }));
  ASSERT_TRUE(e.errText.empty()) << e.errText;

  auto select = d.State<zelk::ui::selectState>("grpc-method-" + id);
  ASSERT_TRUE(select);
  click(select->el);
  const zelk::uitest::DrawnText* row = nullptr;
  // There is no early exit, so the last match wins: text drawn later, such as an open list above
  // the page, is preferred.
  for (const auto& txt : d.Texts()) {
    if (txt.text == "/a.Alpha/Get") row = &txt;
  }
  ASSERT_NE(row, nullptr);
  d.Click(row->x + 4, row->top + 4);
  d.Repaint();
  ASSERT_EQ(e.spec().LasSelectedMethod, "/a.Alpha/Get");

  // The example button is reached with the first tab active; the fourth is chosen again below for
  // creating the collection.
  e.reqActive = 0;
  click(button("grpc-example-" + id));
  ASSERT_TRUE(kit->FramesUntil([&e] { return !e.exampleLoading; }));
  EXPECT_EQ(std::string(e.bodyEd->Bytes()), "{\n  \"name\": \"string\"\n}");
  click(button("grpc-send-" + id));
  ASSERT_TRUE(kit->FramesUntil([&e] { return !e.pending; }));
  ASSERT_TRUE(e.errText.empty()) << e.errText;
  // The greeting carries "string", the value from the example body, so the invoke sent the text
  // that Load example put in the editor.
  EXPECT_EQ(std::string(e.respEd->Bytes()), "{\n  \"message\": \"hello string\"\n}");

  e.reqActive = 3;
  click(button("grpc-mkcol-" + id));
  Name("Typed");
  ASSERT_TRUE(Built());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]->GetName(), "Typed");
  auto reqs = Stored(opened[0]->ID());
  EXPECT_EQ(reqs.size(), 8u);
  bool inWorkspace = false;
  for (const auto& f : Files(t.root())) {
    // Either file name will do: a single service gives "Get", several give "Alpha.Get".
    inWorkspace =
        inWorkspace || f.ends_with("/Typed/Get.yaml") || f.ends_with("/Typed/Alpha.Get.yaml");
  }
  EXPECT_TRUE(inWorkspace) << "the requests are files of the workspace";
}

}  // namespace
}  // namespace tavlen::ui::container::grpc
