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
#include "ui/testkit/editor_kit.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/overlay/dialog.hpp"
#include "zelk/ui/overlay/toast.hpp"
#include "zelk/ui/panes/splitter.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/ui/widgets/toggles.hpp"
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

bool overlaps(const zelk::render::Rect& a, const zelk::render::Rect& b) {
  return a.X < b.X + b.W && b.X < a.X + a.W && a.Y < b.Y + b.H && b.Y < a.Y + a.H;
}

std::string rect(const zelk::render::Rect& r) {
  return std::to_string(r.X) + "," + std::to_string(r.Y) + " " + std::to_string(r.W) + "x" +
         std::to_string(r.H);
}

// Within the pane, the rows of every column follow each other and the pane's own rows end
// inside it: nothing is laid over its neighbour.
void expectRowsApart(const zelk::layout::Element& el, const std::string& what, int depth = 0) {
  const auto& st = el.Style;
  const bool column =
      st.Disp == zelk::layout::Display::Flex && st.Dir == zelk::layout::FlexDirection::Column;
  const zelk::layout::Element* prev = nullptr;
  for (const auto& c : el.Children) {
    if (!c || c->Overlay || c->Style.Pos != zelk::layout::Position::Flow) continue;
    if (column && prev != nullptr && c->Frame.H > 0 && prev->Frame.H > 0) {
      EXPECT_LE(prev->Frame.Y + prev->Frame.H, c->Frame.Y + 0.5f)
          << what << " depth " << depth << ": " << rect(prev->Frame) << " runs into "
          << rect(c->Frame);
    }
    // A row squeezed below its content draws that content past its frame.
    if (!el.Clip && el.ScrollOffset == 0 && c->Frame.H > 0 && el.Frame.H > 0) {
      EXPECT_LE(c->Frame.Y + c->Frame.H, el.Frame.Y + el.Frame.H + 0.5f)
          << what << " depth " << depth << ": " << rect(c->Frame) << " sticks out of "
          << rect(el.Frame);
    }
    if (c->Frame.H > 0) prev = c.get();
    expectRowsApart(*c, what, depth + 1);
  }
}

void expectPaneRowsApart(const zelk::layout::Element& pane, const std::string& what) {
  expectRowsApart(pane, what);
  const zelk::layout::Element* col = &pane;
  while (col->Children.size() == 1) col = col->Children[0].get();
  for (const auto& row : col->Children) {
    EXPECT_LE(row->Frame.Y + row->Frame.H, pane.Frame.Y + pane.Frame.H + 0.5f)
        << what << " row " << rect(row->Frame) << " past the pane " << rect(pane.Frame);
  }
}

// The editor with the response below the request, as a user reads cookies and edits a body at
// the usual window sizes: the panes' rows never overlap. Then the Code dialog with a notice
// of the language servers: the notice keeps off the Close button, and the dialog's content keeps
// its margin. Screenshots: http_stacked_<w>x<h>_{cookies,body,code}.png.
class HttpFitGui : public zelk::uitest::GalleryGui,
                   public ::testing::WithParamInterface<std::pair<int, int>> {
 protected:
  HttpFitGui() : GalleryGui(1200, 800) {}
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
  testkit::TestApp t;
  std::unique_ptr<testkit::EditorKit> kit;
  std::unique_ptr<Container> ed;
  domain::GlobalConfig cfg;
};

TEST_P(HttpFitGui, StackedPanesAndTheCodeDialogFit) {
  const auto [w, h] = GetParam();
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  auto port = testsupport::ServerPort("http_server", "http");
  ASSERT_TRUE(port) << "the http_server fixture is not running";
  domain::Request r = domain::NewHTTPRequest("Cookies");
  r.Spec.HTTP->Method = "POST";
  ed = Container::Open(r, kit->Deps());
  cfg.Spec.General.UseHorizontalSplit = true;
  ed->config = [this] { return cfg; };
  Container* e = ed.get();
  auto& d = kit->Host(*e, static_cast<float>(w), static_cast<float>(h), engine.get());
  d.Ctx().SetIcons(sheet.get());
  e->urlChanged(nullptr,
                testsupport::ServerURL("http", *port, "/set-cookie?session=abc&theme=dark"));
  d.Repaint();
  auto click = [&](const zelk::render::Rect& f) {
    d.Click(f.X + f.W / 2, f.Y + f.H / 2);
    d.Repaint();
  };
  auto send = d.State<zelk::ui::buttonState>("http-send-" + e->ID());
  ASSERT_TRUE(send && send->el);
  click(send->el->Frame);
  ASSERT_TRUE(kit->FramesUntil([e] { return e->haveResult && !e->pending; }));
  ASSERT_FALSE(e->respErr) << e->errText;
  d.Repaint();
  auto split = d.State<zelk::ui::splitState>("http-split-" + e->ID());
  ASSERT_TRUE(split && split->panes.size() == 2);
  EXPECT_EQ(split->axis, zelk::ui::AxisVertical);

  // The Cookies tab of the response, chosen with the pointer.
  e->respActive = 2;
  d.Repaint();
  d.Repaint();
  Shoot(d, "http_stacked_" + size + "_cookies");
  auto raw = d.State<zelk::ui::toggleState>("http-resp-" + e->ID() + "-raw");
  ASSERT_TRUE(raw && raw->el);
  expectPaneRowsApart(*split->panes[1], "response");
  EXPECT_LE(raw->el->Frame.Y + raw->el->Frame.H,
            split->panes[1]->Frame.Y + split->panes[1]->Frame.H);
  // The pointer reaches "Raw" over the cookie tables: the cookies as received.
  click(raw->el->Frame);
  EXPECT_TRUE(e->respRaw);
  Shoot(d, "http_stacked_" + size + "_cookies_raw");
  click(raw->el->Frame);
  EXPECT_FALSE(e->respRaw);

  // The Body tab of the request with its type select.
  e->reqActive = 1;
  d.Repaint();
  d.Repaint();
  Shoot(d, "http_stacked_" + size + "_body");
  expectPaneRowsApart(*split->panes[0], "request");
  expectPaneRowsApart(*split->panes[1], "response");

  // The Code dialog, and a language server's notice over it.
  auto code = d.State<zelk::ui::buttonState>("http-code-" + e->ID());
  ASSERT_TRUE(code && code->el);
  click(code->el->Frame);
  ASSERT_TRUE(d.Ctx().Dialogs()->Open());
  zelk::ui::ToastOpts n;
  n.ID = "lsp-install-python";
  n.Title = "Language server stopped";
  n.Message = "The Python language server exited; completions are off until it restarts.";
  n.Variant = zelk::ui::ToastVariant::Warning;
  d.Ctx().Toasts()->Notify(n);
  d.Ctx().Toasts()->Show("Copied the snippet of this request to the clipboard as curl",
                         zelk::ui::ToastVariant::Success, std::chrono::seconds(30));
  d.Repaint();
  d.Repaint();
  Shoot(d, "http_stacked_" + size + "_code");
  auto* host = dynamic_cast<zelk::ui::dialogHost*>(d.Ctx().Dialogs());
  auto* toasts = dynamic_cast<zelk::ui::toastHost*>(d.Ctx().Toasts());
  ASSERT_TRUE(host && host->panel && toasts);
  auto close = d.State<zelk::ui::buttonState>("dlg-act-0");
  ASSERT_TRUE(close && close->el);
  // No card lies over the dialog: beside it where there is room, else held until it goes.
  std::vector<zelk::render::Rect> cards = toasts->painted;
  for (const auto& entry : toasts->notices) {
    if (entry.el) cards.push_back(entry.el->Frame);
  }
  EXPECT_EQ(cards.size(), toasts->held ? 0u : 2u);
  for (const auto& c : cards) {
    EXPECT_FALSE(overlaps(c, host->panel->Frame)) << "a toast over the dialog at " << rect(c);
  }
  // The content keeps the dialog's margin on the left as on the right.
  const auto& th = *zelk::theme::Current();
  const zelk::render::Rect panel = host->panel->Frame;
  auto lang = d.State<zelk::ui::selectState>("code-lang");
  ASSERT_TRUE(lang && lang->el);
  EXPECT_GE(lang->el->Frame.X, panel.X + th.Spacing.M);
  auto copy = d.State<zelk::ui::buttonState>("code-copy");
  ASSERT_TRUE(copy && copy->el);
  EXPECT_GE(copy->el->Frame.Y,
            panel.Y + th.Typography.Subtitle.LineHeight + 2 * th.Spacing.M + th.Spacing.M);
  click(close->el->Frame);
  EXPECT_FALSE(d.Ctx().Dialogs()->Open());
  d.Repaint();
  EXPECT_FALSE(toasts->held);
  EXPECT_EQ(toasts->painted.size(), 1u) << "the toast shows once the dialog is gone";
}

INSTANTIATE_TEST_SUITE_P(Sizes, HttpFitGui,
                         ::testing::Values(std::pair{1200, 800}, std::pair{900, 600},
                                           std::pair{600, 420}));

}  // namespace
}  // namespace tavlen::ui::container::httpc
