// Screenshots of the HTTP editor through the real renderer, fed by the test server:
// screenshots/http_editor_side.png (a 2xx JSON response beside a request with query and path
// rows) and http_editor_stacked_error.png (the panes stacked, the Headers tab after a failed
// send showing the error view); http_body_cut_<w>x<h>.png (a body past the memory guard, its
// status line marked).
#include <gtest/gtest.h>

#include "internal/egress/http_send.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/container/http/http.hpp"
#include "ui/container/kv_table.hpp"
#include "zelk/ui/splitter.hpp"
#include "ui/testkit/editor_kit.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/styles.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::ui::container::httpc {
namespace {

class HttpPanesGui : public zelk::uitest::GalleryGui {
 protected:
  HttpPanesGui() : GalleryGui(1200, 640) {}
  void SetUp() override {
    GalleryGui::SetUp();
    zelk::ui::widgetStartup();
    ASSERT_TRUE(zelk::theme::Use("zelk-dark"));
    ASSERT_FALSE(t.Build().initErr);
    kit = std::make_unique<testkit::EditorKit>(t);
  }
  void TearDown() override {
    if (ed) ed->Close();
    ed.reset();
    kit.reset();
    GalleryGui::TearDown();
  }
  zelk::uitest::Driver& host(const domain::Request& r) {
    ed = Container::Open(r, kit->Deps());
    ed->config = [this] { return cfg; };
    auto& d = kit->Host(*ed, 1200, 640, engine.get());
    d.Ctx().SetIcons(sheet.get());
    return d;
  }

  testkit::TestApp t;
  std::unique_ptr<testkit::EditorKit> kit;
  std::unique_ptr<Container> ed;
  domain::GlobalConfig cfg;
};

TEST_F(HttpPanesGui, ResponseBesideTheRequestThenStackedWithAnError) {
  auto port = testsupport::ServerPort("http_server", "http");
  ASSERT_TRUE(port) << "the http_server fixture is not running";
  domain::Request r = domain::NewHTTPRequest("Items");
  r.Spec.HTTP->Method = "POST";
  Container* e = nullptr;
  auto& d = host(r);
  e = ed.get();
  e->urlChanged(nullptr, testsupport::ServerURL("http", *port, "/echo/{shop}/items?limit=10&sort=name"));
  auto path = DumpKV(*e->pathParams);
  ASSERT_EQ(path.size(), 1u);
  path[0].Value = "north";
  LoadKV(*e->pathParams, path);
  e->Send();
  ASSERT_TRUE(kit->FramesUntil([e] { return !e->pending; }));
  ASSERT_FALSE(e->respErr) << e->errText;
  d.RunUntilIdle(30);
  d.Repaint();
  Shoot(d, "http_editor_side");

  // Stacked, a send to a closed port, the Headers tab.
  cfg.Spec.General.UseHorizontalSplit = true;
  e->urlChanged(nullptr, "http://127.0.0.1:1/items");
  e->Send();
  ASSERT_TRUE(kit->FramesUntil([e] { return !e->pending; }));
  ASSERT_TRUE(e->respErr);
  e->respActive = 1;
  d.RunUntilIdle(30);
  d.Repaint();
  EXPECT_EQ(d.State<zelk::ui::splitState>("http-split-" + e->ID())->axis, zelk::ui::AxisVertical);
  Shoot(d, "http_editor_stacked_error");
}

// The editor at the two sizes, the body stopping at a test-sized memory guard: the status line
// says the body was cut.
class BodyCutGui : public zelk::uitest::GalleryGui,
                   public ::testing::WithParamInterface<std::pair<int, int>> {
 protected:
  BodyCutGui() : GalleryGui(GetParam().first, GetParam().second) {}
  void SetUp() override {
    GalleryGui::SetUp();
    zelk::ui::widgetStartup();
    ASSERT_TRUE(zelk::theme::Use("zelk-dark"));
    ASSERT_FALSE(t.Build().initErr);
    kit = std::make_unique<testkit::EditorKit>(t);
    egress::ResponseBodyGuard = int64_t{1} << 20;
  }
  void TearDown() override {
    egress::ResponseBodyGuard = egress::kMaxResponseBodyBytes;
    if (ed) ed->Close();
    ed.reset();
    kit.reset();
    GalleryGui::TearDown();
  }

  testkit::TestApp t;
  std::unique_ptr<testkit::EditorKit> kit;
  std::unique_ptr<Container> ed;
};

TEST_P(BodyCutGui, TheStatusLineMarksACutBody) {
  auto port = testsupport::ServerPort("http_server", "http");
  ASSERT_TRUE(port) << "the http_server fixture is not running";
  domain::Request r = domain::NewHTTPRequest("Big");
  r.Spec.HTTP->URL.clear();
  ed = Container::Open(r, kit->Deps());
  Container* e = ed.get();
  auto& d = kit->Host(*e, static_cast<float>(width), static_cast<float>(height), engine.get());
  d.Ctx().SetIcons(sheet.get());
  e->urlChanged(nullptr, testsupport::ServerURL("http", *port, "/large?bytes=3145728"));
  e->Send();
  ASSERT_TRUE(kit->FramesUntil([e] { return e->haveResult && !e->pending; }));
  ASSERT_FALSE(e->respErr) << e->errText;
  d.RunUntilIdle(30);
  d.Repaint();
  EXPECT_EQ(e->statusText, statusLineText(200, e->respStatus, e->respDur, 1048576, true));
  EXPECT_TRUE(e->statusText.ends_with("(body cut)")) << e->statusText;
  Shoot(d, "http_body_cut_" + std::to_string(width) + "x" + std::to_string(height));
}

INSTANTIATE_TEST_SUITE_P(Sizes, BodyCutGui,
                         ::testing::Values(std::pair{1200, 800}, std::pair{900, 600}));

}  // namespace
}  // namespace tavlen::ui::container::httpc
