// A table cell still being typed into, in every editor with a table, in the real window's frame
// through the real text engine and renderer under Xvfb: Ctrl+S writes what the cell shows,
// Ctrl+Enter sends it to a real server, and Ctrl+W, the tab's close box and Ctrl+Q ask about it as
// an unsaved change and close without a crash.
// Screenshots: screenshots/cell-edit-*.png.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/thread.hpp"
#include "tests/support/echo.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/app.hpp"
#include "ui/catalog.hpp"
#include "ui/container/collection/editor.hpp"
#include "ui/container/env/editor.hpp"
#include "ui/container/graphql/graphql.hpp"
#include "ui/container/grpc/grpc.hpp"
#include "ui/container/http/http.hpp"
#include "ui/container/testcase/editor.hpp"
#include "ui/container/testcase/step_model.hpp"
#include "ui/container/websocket/websocket.hpp"
#include "ui/doc_tabs.hpp"
#include "ui/testkit/testkit.hpp"
#include "ui/testkit/window_gui.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/tabs.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::ui {
namespace {

namespace zui = zelk::ui;
using zelk::input::Key;
using zelk::input::kModCtrl;

domain::KeyValue typedRow(const std::string& key) {
  domain::KeyValue kv;
  kv.Key = key;
  kv.Enable = true;
  return kv;
}

// The value of the row with the key, or "(none)".
std::string valueOf(const std::vector<domain::KeyValue>& rows, const std::string& key) {
  for (const auto& kv : rows) {
    if (kv.Key == key) return kv.Value;
  }
  return "(none)";
}

// One editor's table: how its document is made, where the table shows, what the file holds.
struct cellCase {
  const char* name;
  // Makes the document with a row keyed "k" (value empty) and opens its tab; returns its id.
  std::function<std::string(App&, const std::string& echo)> open;
  // The texts to click, in order, that show the table (the editor's tab).
  std::vector<const char*> show;
  // The id of a button to click then (a step card's opener); none: no button.
  std::function<std::string(container::Container*)> opener;
  std::function<zui::Table*(container::Container*)> table;
  // The row k's value in the document's file.
  std::function<std::string(App&, const std::string& id)> stored;
  // What the HTTP server must see of the typed value after Ctrl+Enter; none: nothing is sent.
  std::function<bool(const testsupport::Echo&)> sent;
  // Where the pane that scrolls the table ends (above the response or the results), as a share
  // of the window's height.
  float paneEnd;
};

std::string openRequest(App& a, domain::Request req) {
  EXPECT_TRUE(a.repo->CreateRequest(req, nullptr));
  EXPECT_TRUE(a.catalog->Load());
  a.ws->OpenRequest(a.catalog->RequestByID(req.ID()));
  return req.ID();
}

std::optional<domain::Request> storedRequest(App& a, const std::string& id) {
  for (auto& r : a.repo->LoadRequests().items) {
    if (r.ID() == id) return r;
  }
  return std::nullopt;
}

domain::Request httpRequest(const std::string& url) {
  domain::Request req = domain::NewHTTPRequest("Typed");
  req.Spec.HTTP->URL = url;
  return req;
}

const std::vector<cellCase>& cellCases() {
  static const std::vector<cellCase> cases = {
      {"query",
       [](App& a, const std::string& echo) {
         domain::Request req = httpRequest(echo + "?k=");
         req.Spec.HTTP->Request->QueryParams = {typedRow("k")};
         return openRequest(a, req);
       },
       {},
       nullptr,
       [](container::Container* c) {
         return dynamic_cast<container::httpc::Container&>(*c).queryParams.get();
       },
       [](App& a, const std::string& id) {
         auto r = storedRequest(a, id);
         return r ? valueOf(r->Spec.HTTP->Request->QueryParams, "k") : "(gone)";
       },
       [](const testsupport::Echo& e) {
         return e.query == std::vector<std::pair<std::string, std::string>>{{"k", "typed"}};
       },
       0.5f},
      {"path",
       [](App& a, const std::string& echo) {
         domain::Request req = httpRequest(echo + "/{k}");
         req.Spec.HTTP->Request->PathParams = {typedRow("k")};
         return openRequest(a, req);
       },
       {},
       nullptr,
       [](container::Container* c) {
         return dynamic_cast<container::httpc::Container&>(*c).pathParams.get();
       },
       [](App& a, const std::string& id) {
         auto r = storedRequest(a, id);
         return r ? valueOf(r->Spec.HTTP->Request->PathParams, "k") : "(gone)";
       },
       [](const testsupport::Echo& e) { return e.target == "/echo/typed"; },
       0.5f},
      {"headers",
       [](App& a, const std::string& echo) {
         domain::Request req = httpRequest(echo);
         req.Spec.HTTP->Request->Headers = {typedRow("X-Typed")};
         return openRequest(a, req);
       },
       {"Headers"},
       nullptr,
       [](container::Container* c) {
         return dynamic_cast<container::httpc::Container&>(*c).headers.get();
       },
       [](App& a, const std::string& id) {
         auto r = storedRequest(a, id);
         return r ? valueOf(r->Spec.HTTP->Request->Headers, "X-Typed") : "(gone)";
       },
       [](const testsupport::Echo& e) {
         return e.Values("X-Typed") == std::vector<std::string>{"typed"};
       },
       0.5f},
      {"form",
       [](App& a, const std::string& echo) {
         domain::Request req = httpRequest(echo);
         req.Spec.HTTP->Method = "POST";
         req.Spec.HTTP->Request->Body.Type = std::string(domain::kBodyURLEncoded);
         req.Spec.HTTP->Request->Body.URLEncoded = {typedRow("k")};
         return openRequest(a, req);
       },
       {"Body"},
       nullptr,
       [](container::Container* c) {
         return dynamic_cast<container::httpc::Container&>(*c).urlEncoded.get();
       },
       [](App& a, const std::string& id) {
         auto r = storedRequest(a, id);
         return r ? valueOf(r->Spec.HTTP->Request->Body.URLEncoded, "k") : "(gone)";
       },
       [](const testsupport::Echo& e) { return e.body == "k=typed"; },
       0.5f},
      {"metadata",
       [](App& a, const std::string&) {
         domain::Request req = domain::NewGRPCRequest("Typed");
         req.Spec.GRPC->Metadata = {typedRow("k")};
         return openRequest(a, req);
       },
       {"Metadata"},
       nullptr,
       [](container::Container* c) {
         return dynamic_cast<container::grpc::Container&>(*c).meta.get();
       },
       [](App& a, const std::string& id) {
         auto r = storedRequest(a, id);
         return r ? valueOf(r->Spec.GRPC->Metadata, "k") : "(gone)";
       },
       nullptr,
       0.5f},
      {"graphql-headers",
       [](App& a, const std::string&) {
         domain::Request req = domain::NewGraphQLRequest("Typed");
         req.Spec.GraphQL->Headers = {typedRow("k")};
         return openRequest(a, req);
       },
       {"Headers"},
       nullptr,
       [](container::Container* c) {
         return dynamic_cast<container::graphql::Container&>(*c).headers.get();
       },
       [](App& a, const std::string& id) {
         auto r = storedRequest(a, id);
         return r ? valueOf(r->Spec.GraphQL->Headers, "k") : "(gone)";
       },
       nullptr,
       0.5f},
      {"websocket-headers",
       [](App& a, const std::string&) {
         domain::Request req = domain::NewWebSocketRequest("Typed");
         req.Spec.WebSocket->Headers = {typedRow("k")};
         return openRequest(a, req);
       },
       {"Headers"},
       nullptr,
       [](container::Container* c) {
         return dynamic_cast<container::websocket::Container&>(*c).headers.get();
       },
       [](App& a, const std::string& id) {
         auto r = storedRequest(a, id);
         return r ? valueOf(r->Spec.WebSocket->Headers, "k") : "(gone)";
       },
       nullptr,
       0.5f},
      {"collection-headers",
       [](App& a, const std::string&) {
         domain::Collection col = domain::NewCollection("Typed");
         col.Spec.Headers = {typedRow("k")};
         EXPECT_TRUE(a.repo->CreateCollection(col));
         EXPECT_TRUE(a.catalog->Load());
         a.ws->OpenCollection(a.catalog->CollectionByID(col.ID()));
         return col.ID();
       },
       {"Headers"},
       nullptr,
       [](container::Container* c) {
         return dynamic_cast<collection::Container&>(*c).headers.get();
       },
       [](App& a, const std::string& id) -> std::string {
         for (auto& col : a.repo->LoadCollections().items) {
           if (col.ID() == id) return valueOf(col.Spec.Headers, "k");
         }
         return "(gone)";
       },
       nullptr,
       1.0f},
      {"environment",
       [](App& a, const std::string&) {
         domain::Environment env = domain::NewEnvironment("Typed");
         env.Spec.Values = {typedRow("k")};
         EXPECT_TRUE(a.repo->CreateEnvironment(env));
         EXPECT_TRUE(a.catalog->Load());
         a.ws->OpenEnv(a.catalog->EnvironmentByID(env.ID()));
         return env.ID();
       },
       {},
       nullptr,
       [](container::Container* c) { return dynamic_cast<env::Container&>(*c).table.get(); },
       [](App& a, const std::string& id) -> std::string {
         for (auto& env : a.repo->LoadEnvironments().items) {
           if (env.ID() == id) return valueOf(env.Spec.Values, "k");
         }
         return "(gone)";
       },
       nullptr,
       1.0f},
      {"test-case-variables",
       [](App& a, const std::string&) {
         domain::TestCase tc = domain::NewTestCase("Typed");
         tc.Spec.Variables = {domain::TestVariable{"k", "", std::nullopt}};
         EXPECT_TRUE(a.repo->CreateTestCase(tc));
         EXPECT_TRUE(a.catalog->Load());
         a.ws->OpenTestCase(a.catalog->TestCaseByID(tc.ID()));
         return tc.ID();
       },
       {"Variables"},
       nullptr,
       [](container::Container* c) { return dynamic_cast<testcase::Container&>(*c).vars.get(); },
       [](App& a, const std::string& id) -> std::string {
         for (auto& tc : a.repo->LoadTestCases().items) {
           if (tc.ID() != id) continue;
           for (const auto& v : tc.Spec.Variables) {
             if (v.Key == "k") return v.Value;
           }
           return "(none)";
         }
         return "(gone)";
       },
       nullptr,
       1.0f},
      {"test-step-headers",
       [](App& a, const std::string&) {
         domain::TestCase tc = domain::NewTestCase("Typed");
         domain::TestStep step;
         step.ID = "get";
         step.Name = "Get it";
         step.Request.Ref = "Typed";
         step.With = domain::TestStepOverrides{};
         step.With->Headers = {domain::TestKeyValue{"k", ""}};
         tc.Spec.Steps = {step};
         EXPECT_TRUE(a.repo->CreateTestCase(tc));
         EXPECT_TRUE(a.catalog->Load());
         a.ws->OpenTestCase(a.catalog->TestCaseByID(tc.ID()));
         return tc.ID();
       },
       {},
       [](container::Container* c) {
         auto& steps = dynamic_cast<testcase::Container&>(*c).sections["steps"];
         return steps.empty() ? std::string() : "tc-open-" + steps[0]->key;
       },
       [](container::Container* c) {
         auto& steps = dynamic_cast<testcase::Container&>(*c).sections["steps"];
         return steps.empty() ? nullptr : steps[0]->headers.get();
       },
       [](App& a, const std::string& id) -> std::string {
         for (auto& tc : a.repo->LoadTestCases().items) {
           if (tc.ID() != id) continue;
           if (tc.Spec.Steps.empty() || !tc.Spec.Steps[0].With) return "(none)";
           for (const auto& h : tc.Spec.Steps[0].With->Headers) {
             if (h.Key == "k") return h.Value;
           }
           return "(none)";
         }
         return "(gone)";
       },
       nullptr,
       0.5f},
  };
  return cases;
}

// W x H points drawn at Scale pixels a point.
template <int W, int H, int Scale = 1>
class CellEditGui : public testkit::ServedAppGui {
 public:
  CellEditGui() : ServedAppGui(W, H, Scale) {}
  void shoot(const std::string& what) {
    settle();
    Shoot(*d, "cell-edit-" + what + "-" + shotSize());
  }

  // Opens the case's document, shows its table and types "typed" into row k's value, leaving
  // the cell in edit; returns the document's id.
  std::string typeIntoCell(const cellCase& c) {
    const std::string id = c.open(app(), testsupport::ServerURL("http", *port, "/echo"));
    settle();
    container::Container* ed = app().ws->Active();
    EXPECT_NE(ed, nullptr);
    if (ed == nullptr || ed->ID() != id) return id;
    for (const char* label : c.show) click(label);
    if (c.opener) {
      auto b = d->State<zui::iconButtonState>(c.opener(ed));
      EXPECT_TRUE(b && b->el) << c.opener(ed);
      if (!b || !b->el) return id;
      d->Click(b->el->Frame.X + b->el->Frame.W / 2, b->el->Frame.Y + b->el->Frame.H / 2);
      settle();
    }
    zui::Table* table = c.table(ed);
    EXPECT_NE(table, nullptr);
    if (table == nullptr) return id;
    zui::Table& tb = *table;
    std::string rowID;
    for (const auto& r : tb.Rows) {
      if (r.cell("key") == "k" || r.cell("key") == "X-Typed") rowID = r.ID;
    }
    EXPECT_FALSE(rowID.empty()) << "no row k";
    if (rowID.empty()) return id;
    auto cell = [&] {
      return tb.cellRect(tb.currentColumns(), tb.visiblePos(rowID),
                         static_cast<size_t>(tb.columnIndex("value")));
    };
    // In a short window the pane shows part of the table, or none of it: the wheel brings the
    // row in, over the table where it shows, else over the pane beside the window's edge.
    const float winH = static_cast<float>(H) * c.paneEnd;
    for (int notch = 0; notch < 40; ++notch) {
      const zelk::render::Rect view = tb.bodyViewport();
      const float top = std::max(view.Y, 0.0f);
      const float bottom = std::min(view.Y + view.H, winH - 40);
      const float mid = cell().Y + cell().H / 2;
      const float dy = mid < top ? 1.0f : mid > bottom ? -1.0f : 0.0f;
      if (dy == 0) break;
      const float y = top < bottom ? (top + bottom) / 2 : std::clamp(view.Y, 40.0f, winH - 40);
      d->Move(view.X + view.W / 2, y);
      d->Wheel(dy);
      settle();
    }
    const zelk::render::Rect r = cell();
    d->Click(r.X + 5, r.Y + r.H / 2);
    EXPECT_EQ(tb.editingColID, "value") << "the click edits the value";
    d->Type("typed");
    settle();
    EXPECT_TRUE(tb.editing()) << "the cell is still in edit";
    return id;
  }

  // Whether the question about unsaved changes shows.
  bool asked() {
    return d->Ctx().Dialogs()->Open() && shown().find("unsaved") != std::string::npos;
  }

  // The tab's close box.
  void clickCloseBox(int index) {
    auto st = d->State<zui::tabsState>("workspace-tabs");
    ASSERT_TRUE(st && st->el);
    const zui::tabGeom g =
        zui::tabGeometry(*st->el, app().ws->tabs, true, st->scrollX, d->Ctx().Text());
    ASSERT_LT(static_cast<size_t>(index), g.extents.size());
    const zelk::render::Rect x = g.extents[static_cast<size_t>(index)].close;
    d->Click(x.X + x.W / 2, x.Y + x.H / 2);
    settle();
  }

  // Ctrl+S with the cell in edit writes what it shows; the tab is clean and the value stays.
  void SaveTakesTheCell() {
    for (const cellCase& c : cellCases()) {
      SCOPED_TRACE(c.name);
      const std::string id = typeIntoCell(c);
      if (HasFailure()) return;
      d->Key(Key::S, kModCtrl);
      settle();
      EXPECT_EQ(c.stored(app(), id), "typed");
      ASSERT_NE(app().ws->Active(), nullptr);
      EXPECT_FALSE(app().ws->Active()->Dirty()) << "no unsaved dot";
      if (std::string(c.name) == "query" || std::string(c.name) == "environment") {
        shoot(std::string("saved-") + c.name);
      }
      app().ws->CloseAll();
      settle();
    }
  }

  // Ctrl+Enter with the cell in edit sends what it shows.
  void SendTakesTheCell() {
    for (const cellCase& c : cellCases()) {
      if (!c.sent) continue;
      SCOPED_TRACE(c.name);
      typeIntoCell(c);
      if (HasFailure()) return;
      auto* ed = dynamic_cast<container::httpc::Container*>(app().ws->Active());
      ASSERT_NE(ed, nullptr);
      d->Key(Key::Enter, kModCtrl);
      ASSERT_TRUE(until([&] { return ed->haveResult && !ed->pending; })) << "the send ends";
      ASSERT_TRUE(ed->lastResp) << ed->errText;
      const testsupport::Echo e = testsupport::ParseEcho(ed->lastResp->Body);
      EXPECT_TRUE(c.sent(e)) << ed->lastResp->Body;
      app().ws->CloseAll();
      settle();
    }
  }

  enum class closeBy { ctrlW, closeBox, ctrlQ };

  // Closing with the cell in edit asks about the typed value; yes closes the tab (Ctrl+Q: the
  // window) and frames go on without touching the editor gone. No keeps the tab, which then
  // saves the value.
  void ClosingAsksAboutTheCell(closeBy how) {
    for (const cellCase& c : cellCases()) {
      SCOPED_TRACE(c.name);
      for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        const std::string id = typeIntoCell(c);
        if (HasFailure()) return;
        const int closes = d->ClosesAllowed();
        switch (how) {
          case closeBy::ctrlW:
            d->Key(Key::W, kModCtrl);
            break;
          case closeBy::closeBox:
            clickCloseBox(0);
            break;
          case closeBy::ctrlQ:
            d->Key(Key::Q, kModCtrl);
            break;
        }
        settle();
        ASSERT_TRUE(asked()) << "the typed value counts as unsaved" << all();
        ASSERT_EQ(app().ws->count(), 1) << "nothing closed before the answer";
        EXPECT_EQ(d->ClosesAllowed(), closes);
        if (!yes) {
          if (std::string(c.name) == "environment") {
            shoot(std::string("asked-") + (how == closeBy::ctrlQ ? "quit" : "close"));
          }
          click("No");
          ASSERT_FALSE(d->Ctx().Dialogs()->Open());
          d->Key(Key::S, kModCtrl);
          settle();
          EXPECT_EQ(c.stored(app(), id), "typed") << "the tab kept the value";
          app().ws->CloseAll();
          settle();
          continue;
        }
        click("Yes");
        settle();
        if (how == closeBy::ctrlQ) {
          EXPECT_EQ(d->ClosesAllowed(), closes + 1) << "the window closes";
          app().closing = false;
          app().ws->CloseAll();
        }
        EXPECT_EQ(app().ws->count(), 0);
        EXPECT_EQ(c.stored(app(), id), "") << "closed without saving";
        settle();
      }
    }
  }

  // The crash's own steps: type, Ctrl+S, Ctrl+W with the cell in edit. The save took the value,
  // so the tab closes unasked.
  void SaveThenCloseKeepsTheCell() {
    for (const cellCase& c : cellCases()) {
      SCOPED_TRACE(c.name);
      const std::string id = typeIntoCell(c);
      if (HasFailure()) return;
      d->Key(Key::S, kModCtrl);
      d->Key(Key::W, kModCtrl);
      settle();
      EXPECT_FALSE(d->Ctx().Dialogs()->Open());
      EXPECT_EQ(app().ws->count(), 0);
      EXPECT_EQ(c.stored(app(), id), "typed");
    }
  }
};

using CellEditLargeGui = CellEditGui<1200, 800>;
using CellEditSmallGui = CellEditGui<900, 600>;
// The window's minimum size.
using CellEditMinimumGui = CellEditGui<900, 560>;
// Desktop scale 2 (Xft.dpi 192) on a 1600x1000 pixel screen: 800x500 points.
using CellEditScaledGui = CellEditGui<800, 500, 2>;

TEST_F(CellEditLargeGui, SaveTakesTheCell) { SaveTakesTheCell(); }
TEST_F(CellEditLargeGui, SendTakesTheCell) { SendTakesTheCell(); }
TEST_F(CellEditLargeGui, CtrlWAsksAboutTheCell) { ClosingAsksAboutTheCell(closeBy::ctrlW); }
TEST_F(CellEditLargeGui, CloseBoxAsksAboutTheCell) { ClosingAsksAboutTheCell(closeBy::closeBox); }
TEST_F(CellEditLargeGui, CtrlQAsksAboutTheCell) { ClosingAsksAboutTheCell(closeBy::ctrlQ); }
TEST_F(CellEditLargeGui, SaveThenCloseKeepsTheCell) { SaveThenCloseKeepsTheCell(); }
// The other sizes: the steps whose window changes are shot.
TEST_F(CellEditSmallGui, SaveTakesTheCell) { SaveTakesTheCell(); }
TEST_F(CellEditSmallGui, CtrlWAsksAboutTheCell) { ClosingAsksAboutTheCell(closeBy::ctrlW); }
TEST_F(CellEditMinimumGui, SaveTakesTheCell) { SaveTakesTheCell(); }
TEST_F(CellEditMinimumGui, CtrlQAsksAboutTheCell) { ClosingAsksAboutTheCell(closeBy::ctrlQ); }
TEST_F(CellEditScaledGui, SaveTakesTheCell) { SaveTakesTheCell(); }
TEST_F(CellEditScaledGui, CloseBoxAsksAboutTheCell) { ClosingAsksAboutTheCell(closeBy::closeBox); }

}  // namespace
}  // namespace tavlen::ui
