// The requests page in the real window's frame, painted through the real text engine and
// renderer under Xvfb: screenshots/tavlen-requests-*.png in the build folder.

#include <gtest/gtest.h>

#include <fstream>

#include "ui/app.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/hosts.hpp"
#include "zelk/ui/panes/titlebar.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/menu_button.hpp"
#include "zelk/uitest/dialogs.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"
#include "zelk/uitest/recording_text.hpp"

namespace tavlen::ui {
namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 800;

class RequestsFlowGui : public zelk::uitest::GalleryGui {
 protected:
  RequestsFlowGui() : GalleryGui(kWidth, kHeight) {}
};

TEST_F(RequestsFlowGui, TreeSearchMenuAndCurlDialog) {
  testkit::TestApp t;
  App& app = t.Build();
  ASSERT_FALSE(app.initErr);
  auto shop = t.SeedShop();
  ASSERT_TRUE(shop);
  domain::Collection users = domain::NewCollection("Users");
  ASSERT_TRUE(app.repo->CreateCollection(users));
  for (auto r :
       {domain::NewHTTPRequest("List users"), domain::NewGRPCRequest("Get user"),
        domain::NewGraphQLRequest("User query"), domain::NewWebSocketRequest("User feed")}) {
    ASSERT_TRUE(app.repo->CreateRequest(r, &users));
  }
  ASSERT_TRUE(app.catalog->Load());
  app.requests->Rebuild();
  for (const auto& n : app.requests->tree->Root()->Children) {
    if (!n->Leaf) app.requests->tree->SetExpanded(n, true);
  }
  zelk::uitest::Driver d(app, kWidth, kHeight, engine.get());
  d.Ctx().SetIcons(sheet.get());
  d.Repaint();
  d.RunUntilIdle();
  d.Repaint();
  Shoot(d, "tavlen-requests-tree");

  app.requests->query = "user";
  app.requests->Rebuild();
  d.Repaint();
  Shoot(d, "tavlen-requests-search");

  // The context menu of the first row.
  app.requests->query.clear();
  app.requests->Rebuild();
  d.Repaint();
  const auto& rows = app.requests->tree->Rows();
  ASSERT_FALSE(rows.empty());
  float y = app.requests->tree->host->Frame.Y + 8;
  d.Move(app.requests->tree->host->Frame.X + 40, y);
  d.Press(1);
  d.Release(1);
  d.Repaint();
  Shoot(d, "tavlen-requests-menu");
  d.Key(zelk::input::Key::Escape);
  d.Repaint();

  d.Clipboard().Set(
      "curl -X POST https://api.example.test/v1/users -H 'Content-Type: application/json' -d "
      "'{\"name\":\"Ada\"}'");
  app.requests->importCurl("", "");
  d.Repaint();
  d.RunUntilIdle();
  d.Repaint();
  EXPECT_TRUE(d.Ctx().Dialogs()->Open());
  Shoot(d, "tavlen-requests-curl");
}

// An import that leaves something out says so in one message that stays until read: a Postman
// collection with a folder, a script and a GraphQL body dropped on the window is imported, and
// the message names each with its requests, at the usual sizes, the window's minimum and desktop
// scale 2; OK closes it. Screenshots: tavlen-import-note-*.png.
class ImportNoteGui : public zelk::uitest::GalleryGui {
 protected:
  ImportNoteGui(int width, int height) : GalleryGui(width, height) {}

  void DropAndShoot(float w, float h, const std::string& name) {
    SCOPED_TRACE(name);
    testkit::TestApp t;
    App& app = t.Build();
    ASSERT_FALSE(app.initErr);
    const std::string file = t.root() + "/forms.json";
    std::ofstream(file) << R"json({"info": {"name": "Forms", "schema":
      "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},
      "item": [
        {"name": "Graph", "item": [{"name": "Ask", "request": {"method": "POST",
          "body": {"mode": "graphql", "graphql": {"query": "{ a }"}},
          "url": "https://api.example.test/graphql"}}]},
        {"name": "Upload", "event": [{"listen": "test", "script": {"exec": ["pm.test()"]}}],
         "request": {"method": "POST", "url": "https://api.example.test/upload"}}]})json";
    app.navIndex = navRequests;
    zelk::uitest::RecordingText text(engine.get());
    zelk::uitest::Driver d(app, w, h, &text);
    d.Ctx().SetIcons(sheet.get());
    d.Repaint();
    d.RunUntilIdle();
    d.Mouse().Drop({file});
    d.Repaint();
    d.RunUntilIdle();
    d.Repaint();
    bool imported = false;
    for (const auto& n : app.requests->tree->Root()->Children) imported |= n->Label == "Forms";
    EXPECT_TRUE(imported);
    EXPECT_EQ(zelk::uitest::DialogTitle(d), "Import");
    // The dialog wraps its lines: the drawn lines are joined.
    text.drawn.clear();
    d.Repaint();
    std::string shown;
    for (const auto& line : text.drawn) shown += line.text + " ";
    for (const char* part :
         {"Not everything in \u201cForms\u201d was imported:",
          "- folders (their requests were kept, named with the folder path): \u201cGraph\u201d",
          "- bodies of the mode \u201cgraphql\u201d (those requests have no body): \u201cAsk\u201d",
          "- scripts: \u201cUpload\u201d"}) {
      EXPECT_NE(shown.find(part), std::string::npos) << part << " is not on screen: " << shown;
    }
    Shoot(d, name);
    EXPECT_TRUE(zelk::uitest::ClickDialogAction(d, "OK"));
    d.Repaint();
    EXPECT_EQ(zelk::uitest::DialogTitle(d), "");
  }
};

class ImportNoteAtScale1Gui : public ImportNoteGui {
 protected:
  ImportNoteAtScale1Gui() : ImportNoteGui(kWidth, kHeight) {}
};

TEST_F(ImportNoteAtScale1Gui, DroppedImportShowsWhatWasLeftOut) {
  for (const auto [w, h] : {std::pair{1200.f, 800.f}, {900.f, 600.f}, {900.f, 560.f}}) {
    DropAndShoot(w, h,
                 "tavlen-import-note-" + std::to_string(static_cast<int>(w)) + "x" +
                     std::to_string(static_cast<int>(h)));
  }
}

// A 1600 x 1000 pixel screen at desktop scale 2 (Xft.dpi 192): 800 x 500 points.
class ImportNoteAtScale2Gui : public ImportNoteGui {
 protected:
  ImportNoteAtScale2Gui() : ImportNoteGui(1600, 1000) {}
};

TEST_F(ImportNoteAtScale2Gui, DroppedImportShowsWhatWasLeftOut) {
  ASSERT_TRUE(engine->SetScale(2));
  renderer->ResizeLogical(1600, 1000, 800, 500);
  DropAndShoot(800, 500, "tavlen-import-note-scale2-1600x1000");
}

bool inside(const zelk::render::Rect& r, float w, float h) {
  return r.X >= 0 && r.Y >= 0 && r.X + r.W <= w && r.Y + r.H <= h;
}

// The window as a new user meets it, at the usual sizes and at the window's minimum (900 x 560,
// set where the program opens its window): the "New" menu opens whole inside the window below its
// button, the title bar's window buttons stay inside the window, and the HTTP editor's row fits.
// Screenshots: tavlen-fit-<w>x<h>-*.png.
TEST_F(RequestsFlowGui, NewMenuAndWindowButtonsFitTheWindow) {
  for (const auto [w, h] : {std::pair{1200.f, 800.f}, {900.f, 600.f}, {900.f, 560.f}}) {
    const std::string size =
        std::to_string(static_cast<int>(w)) + "x" + std::to_string(static_cast<int>(h));
    SCOPED_TRACE(size);
    testkit::TestApp t;
    t.programEditors = true;
    App& app = t.Build();
    ASSERT_FALSE(app.initErr);
    zelk::uitest::Driver d(app, w, h, engine.get());
    d.Ctx().SetIcons(sheet.get());
    d.Repaint();
    d.RunUntilIdle();
    d.Repaint();
    Shoot(d, "tavlen-fit-" + size + "-window");

    for (const char* id : {"zelk-win-min", "zelk-win-max", "zelk-win-close"}) {
      auto st = d.State<zelk::ui::winCtrlState>(id);
      ASSERT_TRUE(st) << id;
      auto el = st->el.lock();
      ASSERT_TRUE(el) << id;
      EXPECT_TRUE(inside(el->Frame, w, h))
          << id << " at " << el->Frame.X << " width " << el->Frame.W;
    }

    auto button = d.State<zelk::ui::buttonState>("req-new");
    ASSERT_TRUE(button && button->el);
    const zelk::render::Rect b = button->el->Frame;
    d.Click(b.X + b.W - 4, b.Y + b.H / 2);  // the chevron
    d.Repaint();
    auto menu = d.State<zelk::ui::dropdownState>("req-new-menu")->menu;
    ASSERT_TRUE(menu->Open);
    const zelk::render::Rect m = menu->host->Frame;
    Shoot(d, "tavlen-fit-" + size + "-new-menu");
    EXPECT_TRUE(inside(m, w, h)) << m.X << "," << m.Y << " " << m.W << "x" << m.H;
    EXPECT_GE(m.Y, b.Y + b.H) << "the menu is not below its button";
    EXPECT_FLOAT_EQ(m.H, menu->contentHeight()) << "the menu scrolls";
    // Every row can be chosen without scrolling: the last one makes a collection.
    ASSERT_EQ(menu->items.back().Label, "Collection");
    d.Click(m.X + 20, m.Y + m.H - 8);
    d.RunUntilIdle();
    EXPECT_FALSE(menu->Open);
    d.Key(zelk::input::Key::Escape);
    d.RunUntilIdle();

    // The button's main part makes an HTTP request: its Send button keeps its label whole, clear
    // of the Code button beside it.
    d.Click(b.X + 10, b.Y + b.H / 2);
    d.RunUntilIdle();
    d.Repaint();
    Shoot(d, "tavlen-fit-" + size + "-http");
    ASSERT_TRUE(app.ws->Active());
    const std::string id = app.ws->Active()->ID();
    auto send = d.State<zelk::ui::buttonState>("http-send-" + id);
    auto code = d.State<zelk::ui::buttonState>("http-code-" + id);
    ASSERT_TRUE(send && send->el && code && code->el) << id;
    const zelk::render::Rect sf = send->el->Frame, cf = code->el->Frame;
    EXPECT_LE(sf.X + sf.W, cf.X) << "Send runs under Code";
    EXPECT_GE(sf.W + 0.5f, send->el->Style.MinWidth) << "Send is narrower than its label";
    EXPECT_TRUE(inside(cf, w, h));
    auto save = d.State<zelk::ui::buttonState>("http-save-" + id);
    ASSERT_TRUE(save && save->el);
    EXPECT_TRUE(inside(save->el->Frame, w, h))
        << "Save ends at " << save->el->Frame.X + save->el->Frame.W;
  }
}

}  // namespace
}  // namespace tavlen::ui
