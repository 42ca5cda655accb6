// Screenshots of the gRPC editor through the real renderer, fed by the gRPC test server:
// screenshots/grpc_editor_response.png (a successful call on the Response tab),
// grpc_editor_settings_alert.png (the Settings tab with only a client certificate set),
// grpc_server_protos.png (proto files and an import path, the methods they describe) and
// grpc_missing_imports.png (the dialog for two imports that were not found).
#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.hpp"

#include "tests/support/test_servers.hpp"
#include "ui/container/grpc/grpc.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/testkit/editor_kit.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::ui::container::grpc {
namespace {

class GrpcEditorGui : public zelk::uitest::GalleryGui {
 protected:
  // The same size is passed to kit->Host below; change both together.
  GrpcEditorGui() : GalleryGui(1200, 640) {}
  // The base class goes first because host() later takes engine and sheet from it. A failed ASSERT
  // ends SetUp early and leaves kit null, and GoogleTest then skips the test body.
  void SetUp() override {
    GalleryGui::SetUp();
    zelk::ui::widgetStartup();
    ASSERT_TRUE(zelk::theme::Use("zelk-dark"));
    ASSERT_FALSE(t.Build().initErr);
    kit = std::make_unique<testkit::EditorKit>(t);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, hence the null check. The editor was opened with
    // the kit's Deps and the kit was built on t, so they go in the reverse order: editor, kit,
    // then t with the fixture.
    if (ed) ed->Close();
    ed.reset();
    kit.reset();
    GalleryGui::TearDown();
  }
  // Opens the request and draws it with the gallery's engine and icons. config is replaced by one
  // that returns default settings, so the split direction in the pictures does not depend on the
  // app's own configuration. The driver belongs to the kit, so it is returned by reference.
  zelk::uitest::Driver& host(const domain::Request& r) {
    ed = Container::Open(r, kit->Deps());
    ed->config = [] { return domain::GlobalConfig{}; };
    auto& d = kit->Host(*ed, 1200, 640, engine.get());
    d.Ctx().SetIcons(sheet.get());
    return d;
  }

  testkit::TestApp t;
  std::unique_ptr<testkit::EditorKit> kit;
  std::unique_ptr<Container> ed;
};

TEST_F(GrpcEditorGui, ResponseOfACallAndTheMutualTLSAlert) {
  auto port = testsupport::ServerPort("grpc_server", "plain");
  ASSERT_TRUE(port) << "the grpc_server fixture is not running";
  domain::Request r = domain::NewGRPCRequest("Echo metadata");
  auto& g = *r.Spec.GRPC;
  g.ServerInfo.Address = "127.0.0.1:" + std::to_string(*port);
  g.ServerInfo.ServerReflection = true;
  g.Settings.Insecure = true;
  // Listing the service by hand makes the selected method known to the editor without a
  // loadMethods() call.
  g.Services = {{"a.Echo", {{"/a.Echo/Metadata", "Metadata"}, {"/a.Echo/Slow", "Slow"}}}};
  g.LasSelectedMethod = "/a.Echo/Metadata";
  g.Body = "{}";
  g.Metadata = {{"m1", "x-a", "1", true}, {"m2", "x-echo", "shown", true}};
  auto& d = host(r);
  Container* e = ed.get();
  // Opens the Metadata tab, so the picture has the sent pairs next to the answer.
  e->reqActive = 1;
  e->Send();
  // The call finishes over later frames, so frames are run until pending clears; errText is
  // meaningful only after that.
  ASSERT_TRUE(kit->FramesUntil([e] { return !e->pending; }));
  ASSERT_TRUE(e->errText.empty()) << e->errText;
  d.RunUntilIdle(30);
  d.Repaint();
  Shoot(d, "grpc_editor_response");

  // Changed only now because the call above needed plain text. With TLS on and a certificate but
  // no key, the alert's condition holds.
  e->spec().Settings.Insecure = false;
  e->spec().Settings.ClientCertFile = "/etc/tavlen/client.pem";
  e->reqActive = 4;
  e->respActive = 1;
  d.RunUntilIdle(30);
  d.Repaint();
  // The alert sits below the form: scroll the tab to its end.
  d.Move(300, 400);
  // Each wheel step is followed by a repaint, so the next one acts on an updated layout.
  for (int i = 0; i < 10; ++i) {
    d.Wheel(-5);
    d.Repaint();
  }
  d.RunUntilIdle(30);
  d.Repaint();
  Shoot(d, "grpc_editor_settings_alert");
}

using GrpcServerGui = GrpcEditorGui;

TEST_F(GrpcServerGui, ProtoFilesAndTheMissingImportsDialog) {
  auto dir = base::TempDir::Make("grpc-gui");
  ASSERT_TRUE(dir);
  const std::string root = dir->path();
  std::filesystem::create_directories(root + "/protos/shop");
  std::filesystem::create_directories(root + "/vendor/acme/type");
  // catalog.proto imports this file as acme/type/money.proto, which is its path below vendor and
  // not below protos. It resolves through the import path set further down.
  ASSERT_TRUE(base::WriteFileAtomic(root + "/vendor/acme/type/money.proto",
                                    "syntax = \"proto3\";\npackage acme.type;\n"
                                    "message Money { string currency = 1; int64 units = 2; }\n"));
  ASSERT_TRUE(base::WriteFileAtomic(root + "/protos/shop/catalog.proto",
                                    "syntax = \"proto3\";\npackage shop;\n"
                                    "import \"acme/type/money.proto\";\n"
                                    "message Q { string name = 1; acme.type.Money price = 2; }\n"
                                    "service Catalog {\n  rpc List(Q) returns (Q);\n"
                                    "  rpc Get(Q) returns (Q);\n  rpc Put(Q) returns (Q);\n}\n"));
  // Neither import of this file is written anywhere under root, which is what brings up the
  // dialog.
  ASSERT_TRUE(base::WriteFileAtomic(root + "/protos/shop/orders.proto",
                                    "syntax = \"proto3\";\npackage shop;\n"
                                    "import \"google/type/date.proto\";\n"
                                    "import \"acme/audit/v1/entry.proto\";\n"
                                    "message O { string id = 1; }\n"));
  domain::Request r = domain::NewGRPCRequest("Catalog");
  auto& g = *r.Spec.GRPC;
  g.ServerInfo.Address = "localhost:50051";
  g.ServerInfo.ServerReflection = false;
  g.ServerInfo.ProtoFiles = {root + "/protos/shop/catalog.proto"};
  g.ServerInfo.ImportPaths = {root + "/vendor"};
  auto& d = host(r);
  ed->reqActive = 3;
  Container* e = ed.get();
  // Reads the methods from the proto files, as reflection is off, so no server has to listen at
  // the address.
  e->loadMethods();
  ASSERT_TRUE(kit->FramesUntil([e] { return !e->loading; }));
  ASSERT_TRUE(e->errText.empty()) << e->errText;
  d.RunUntilIdle(30);
  d.Repaint();
  Shoot(d, "grpc_server_protos");

  // ImportPaths still holds vendor, so the second load fails because of the files that are absent
  // and not for want of a search path.
  e->spec().ServerInfo.ProtoFiles = {root + "/protos/shop/orders.proto"};
  e->loadMethods();
  ASSERT_TRUE(kit->FramesUntil([e] { return !e->loading; }));
  ASSERT_EQ(e->statusText, "Missing proto dependencies");
  d.RunUntilIdle(30);
  d.Repaint();
  Shoot(d, "grpc_missing_imports");
}

}  // namespace
}  // namespace tavlen::ui::container::grpc
