// In the real window's frame through the real text engine and renderer under Xvfb: an "&" typed
// into a query parameter's value is written escaped into the URL, so a second edit writes every
// parameter once, the fragment stays after the query, and the server gets the value as typed; a
// token pasted already encoded goes out as pasted; a space typed into a value goes out escaped
// while the row and the file keep it; the Code dialog shows the URL as sent and names a secret it
// left as {{name}}.
// Screenshots: screenshots/query-params-*.png.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/thread.hpp"
#include "internal/domain/url_params.hpp"
#include "tests/support/echo.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/app.hpp"
#include "ui/catalog.hpp"
#include "ui/container/http/http.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/doc_tabs.hpp"
#include "ui/testkit/testkit.hpp"
#include "ui/testkit/window_gui.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/uitest/dialogs.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/gallery_gui.hpp"
#include "zelk/uitest/recording_text.hpp"

namespace tavlen::ui {
namespace {

namespace zui = zelk::ui;

// W x H points drawn at Scale pixels a point.
template <int W, int H, int Scale = 1>
class QueryParamsGui : public testkit::ServedAppGui {
 public:
  QueryParamsGui() : ServedAppGui(W, H, Scale) {}
  void shoot(const std::string& what) {
    const std::string name = "query-params-" + what + "-" + shotSize();
    settle();
    Shoot(*d, name);
  }
  // Click into the value cell of the row with the key, go to its end, type, Enter.
  void typeAfter(zui::Table& tb, const std::string& key, const std::string& typed) {
    std::string rowID;
    for (const auto& r : tb.Rows) {
      if (r.cell("key") == key) rowID = r.ID;
    }
    ASSERT_FALSE(rowID.empty()) << key;
    auto cell = [&] {
      return tb.cellRect(tb.currentColumns(), tb.visiblePos(rowID),
                         static_cast<size_t>(tb.columnIndex("value")));
    };
    // In a short window the table shows a row or two: the wheel over it brings the row in.
    const zelk::render::Rect view = tb.bodyViewport();
    auto middle = [&] { return cell().Y + cell().H / 2; };
    for (int notch = 0; notch < 20; ++notch) {
      const float dy = middle() < view.Y ? 1.0f : middle() > view.Y + view.H ? -1.0f : 0.0f;
      if (dy == 0) break;
      d->Move(view.X + view.W / 2, view.Y + view.H / 2);
      d->Wheel(dy);
      settle();
    }
    const zelk::render::Rect r = cell();
    ASSERT_GE(r.Y + r.H / 2, view.Y) << "the wheel shows the row";
    ASSERT_LE(r.Y + r.H / 2, view.Y + view.H) << "the wheel shows the row";
    d->Click(r.X + 5, r.Y + r.H / 2);
    ASSERT_EQ(tb.editingColID, "value");
    d->Key(zelk::input::Key::End);
    d->Type(typed);
    d->Key(zelk::input::Key::Enter);
    settle();
  }
  static std::string rows(const zui::Table& tb) {
    std::string out;
    for (const auto& r : tb.Rows) out += r.cell("key") + "=" + r.cell("value") + ";";
    return out;
  }

  // A request with the URL and rows for its query, stored and opened in its editor; null when
  // the editor does not open.
  container::httpc::Container* openRequest(const std::string& name, const std::string& url) {
    domain::Request req = domain::NewHTTPRequest(name);
    req.Spec.HTTP->URL = url;
    req.Spec.HTTP->Request->QueryParams =
        domain::ParseQueryParams(domain::CutURL(url).query.value_or(""));
    if (!app().repo->CreateRequest(req, nullptr) || !app().catalog->Load()) {
      ADD_FAILURE() << "the request is stored and read";
      return nullptr;
    }
    app().ws->OpenRequest(app().catalog->RequestByID(req.ID()));
    settle();
    auto* ed = dynamic_cast<container::httpc::Container*>(app().ws->Active());
    EXPECT_NE(ed, nullptr) << "the request opens in its editor";
    return ed;
  }
  // Clicks the button with the id where the user would, in its middle.
  void press(const std::string& id) {
    auto b = d->State<zui::buttonState>(id);
    ASSERT_TRUE(b && b->el) << id;
    d->Click(b->el->Frame.X + b->el->Frame.W / 2, b->el->Frame.Y + b->el->Frame.H / 2);
    settle();
  }
  // Send, then what the echo server saw.
  void send(container::httpc::Container* ed, testsupport::Echo& seen) {
    press("http-send-" + ed->ID());
    ASSERT_TRUE(until([&] { return ed->haveResult && !ed->pending; })) << "the send ends";
    ASSERT_TRUE(ed->lastResp) << ed->errText;
    seen = testsupport::ParseEcho(ed->lastResp->Body);
  }
  // Ctrl+S, then the stored URL with " key=value" for each of its query rows.
  std::string saveAndRead(container::httpc::Container* ed) {
    d->Key(zelk::input::Key::S, zelk::input::kModCtrl);
    settle();
    EXPECT_FALSE(ed->Dirty());
    std::string stored;
    for (const auto& r : app().repo->LoadRequests().items) {
      if (r.ID() != ed->req.ID()) continue;
      stored = r.Spec.HTTP->URL;
      for (const auto& kv : r.Spec.HTTP->Request->QueryParams)
        stored += " " + kv.Key + "=" + kv.Value;
    }
    return stored;
  }
  using Pairs = std::vector<std::pair<std::string, std::string>>;

  // The user types "&b" after the value a, then edits the next parameter: the URL holds each
  // parameter once, the "&" escaped, the fragment last; the server reads q as a&b.
  void TypeAnAmpersandIntoAValue() {
    const std::string base = testsupport::ServerURL("http", *port, "/echo");
    auto* ed = openRequest("Search", base + "?q=a&x=1#top");
    ASSERT_NE(ed, nullptr);
    zui::Table& tb = *ed->queryParams;
    ASSERT_EQ(rows(tb), "q=a;x=1;");

    typeAfter(tb, "q", "&b");
    EXPECT_EQ(rows(tb), "q=a&b;x=1;");
    EXPECT_EQ(ed->req.Spec.HTTP->URL, base + "?q=a%26b&x=1#top");
    EXPECT_NE(shown().find("q=a%26b&x=1#top"), std::string::npos) << "the URL field shows it";
    shoot("typed");

    typeAfter(tb, "x", "2");
    EXPECT_EQ(rows(tb), "q=a&b;x=12;");
    EXPECT_EQ(ed->req.Spec.HTTP->URL, base + "?q=a%26b&x=12#top") << "b is written once";

    testsupport::Echo e;
    ASSERT_NO_FATAL_FAILURE(send(ed, e));
    EXPECT_EQ(e.target, "/echo?q=a%26b&x=12");
    shoot("sent");

    // Saved and opened again, the rows read as typed.
    EXPECT_EQ(saveAndRead(ed), base + "?q=a%26b&x=12#top q=a&b x=12");
  }

  // Into empty values the user types a signature pasted already encoded and a text holding
  // "&", and sends: the signature goes as typed and reads as "abc==" at the server, the "&" is
  // escaped and reads as itself. Saved, the file keeps the URL and the rows as typed.
  void TypeAnEncodedTokenAndAnAmpersand() {
    const std::string base = testsupport::ServerURL("http", *port, "/echo");
    auto* ed = openRequest("Signed", base + "?sig=&q=");
    ASSERT_NE(ed, nullptr);
    zui::Table& tb = *ed->queryParams;
    ASSERT_EQ(rows(tb), "sig=;q=;");

    typeAfter(tb, "sig", "abc%3D%3D");
    typeAfter(tb, "q", "a&b");
    EXPECT_EQ(rows(tb), "sig=abc%3D%3D;q=a&b;");
    EXPECT_EQ(ed->req.Spec.HTTP->URL, base + "?sig=abc%3D%3D&q=a%26b");
    EXPECT_NE(shown().find("sig=abc%3D%3D&q=a%26b"), std::string::npos) << "the URL field shows it";
    shoot("encoded-typed");

    testsupport::Echo e;
    ASSERT_NO_FATAL_FAILURE(send(ed, e));
    EXPECT_EQ(e.target, "/echo?sig=abc%3D%3D&q=a%26b");
    EXPECT_EQ(e.query, (Pairs{{"sig", "abc=="}, {"q", "a&b"}}));
    shoot("encoded-sent");

    EXPECT_EQ(saveAndRead(ed), base + "?sig=abc%3D%3D&q=a%26b sig=abc%3D%3D q=a&b");
  }

  // The user types " world" after hello and sends: the row and the URL keep the space, the
  // server reads "hello world", and the saved file holds the URL as typed.
  void TypeASpaceIntoAValue() {
    const std::string base = testsupport::ServerURL("http", *port, "/echo");
    auto* ed = openRequest("Greet", base + "?q=hello");
    ASSERT_NE(ed, nullptr);
    zui::Table& tb = *ed->queryParams;

    typeAfter(tb, "q", " world");
    EXPECT_EQ(rows(tb), "q=hello world;");
    EXPECT_EQ(ed->req.Spec.HTTP->URL, base + "?q=hello world");
    testsupport::Echo e;
    ASSERT_NO_FATAL_FAILURE(send(ed, e));
    EXPECT_EQ(e.target, "/echo?q=hello%20world");
    EXPECT_EQ(e.query, (Pairs{{"q", "hello world"}}));
    EXPECT_EQ(rows(tb), "q=hello world;") << "the row shows what was typed";
    shoot("space-sent");

    EXPECT_EQ(saveAndRead(ed), base + "?q=hello world q=hello world");
  }

  // The URL takes a phrase from the environment and a secret's {{name}}: the Code button opens
  // the snippet with the URL as the send puts it on the wire, and the dialog says that the
  // secret was left for the user to fill in.
  void CodeDialogNamesTheSecretItLeft() {
    domain::Environment dev = domain::NewEnvironment("Dev");
    dev.SetKey("apiKey", "");
    dev.SetKey("phrase", "hello world");
    ASSERT_TRUE(app().repo->CreateEnvironment(dev));
    const std::string base = testsupport::ServerURL("http", *port, "/echo");
    auto* ed = openRequest("Search", base + "?q={{phrase}}&key={{apiKey}}");
    ASSERT_NE(ed, nullptr);
    // As a teammate's file reads here: the row is a secret whose value this copy does not hold.
    dev.Spec.Values[0].Secret = true;
    dev.Spec.Values[0].Unset = true;
    app().catalog->ReplaceEnvironment(dev);
    ASSERT_TRUE(app().catalog->SetActiveEnv(dev.ID()));
    settle();

    press("http-code-" + ed->ID());
    ASSERT_EQ(zelk::uitest::DialogTitle(*d), "Generate code");
    const std::string text = shown();
    EXPECT_NE(text.find("Secrets are kept out of snippets: {{apiKey}} is left as written, "
                        "escaped in a URL. Put in its value before you run the snippet."),
              std::string::npos)
        << all();
    EXPECT_NE(text.find("/echo?q=hello%20world&key=%7B%7BapiKey%7D%7D"), std::string::npos)
        << all();
    shoot("code-secret");
    EXPECT_TRUE(zelk::uitest::ClickDialogAction(*d, "Close"));
    settle();
    EXPECT_EQ(zelk::uitest::DialogTitle(*d), "");
  }
};

using QueryParamsLargeGui = QueryParamsGui<1200, 800>;
using QueryParamsSmallGui = QueryParamsGui<900, 600>;
// The window's minimum size.
using QueryParamsMinimumGui = QueryParamsGui<900, 560>;
// Desktop scale 2 (Xft.dpi 192) on a 1600x1000 pixel screen: 800x500 points.
using QueryParamsScaledGui = QueryParamsGui<800, 500, 2>;

TEST_F(QueryParamsLargeGui, TypeAnAmpersandIntoAValue) { TypeAnAmpersandIntoAValue(); }
TEST_F(QueryParamsSmallGui, TypeAnAmpersandIntoAValue) { TypeAnAmpersandIntoAValue(); }
TEST_F(QueryParamsMinimumGui, TypeAnAmpersandIntoAValue) { TypeAnAmpersandIntoAValue(); }
TEST_F(QueryParamsScaledGui, TypeAnAmpersandIntoAValue) { TypeAnAmpersandIntoAValue(); }
TEST_F(QueryParamsLargeGui, TypeAnEncodedTokenAndAnAmpersand) {
  TypeAnEncodedTokenAndAnAmpersand();
}
TEST_F(QueryParamsSmallGui, TypeAnEncodedTokenAndAnAmpersand) {
  TypeAnEncodedTokenAndAnAmpersand();
}
TEST_F(QueryParamsMinimumGui, TypeAnEncodedTokenAndAnAmpersand) {
  TypeAnEncodedTokenAndAnAmpersand();
}
TEST_F(QueryParamsScaledGui, TypeAnEncodedTokenAndAnAmpersand) {
  TypeAnEncodedTokenAndAnAmpersand();
}
TEST_F(QueryParamsLargeGui, TypeASpaceIntoAValue) { TypeASpaceIntoAValue(); }
TEST_F(QueryParamsSmallGui, TypeASpaceIntoAValue) { TypeASpaceIntoAValue(); }
TEST_F(QueryParamsMinimumGui, TypeASpaceIntoAValue) { TypeASpaceIntoAValue(); }
TEST_F(QueryParamsScaledGui, TypeASpaceIntoAValue) { TypeASpaceIntoAValue(); }
TEST_F(QueryParamsLargeGui, CodeDialogNamesTheSecretItLeft) { CodeDialogNamesTheSecretItLeft(); }
TEST_F(QueryParamsSmallGui, CodeDialogNamesTheSecretItLeft) { CodeDialogNamesTheSecretItLeft(); }
TEST_F(QueryParamsMinimumGui, CodeDialogNamesTheSecretItLeft) { CodeDialogNamesTheSecretItLeft(); }
TEST_F(QueryParamsScaledGui, CodeDialogNamesTheSecretItLeft) { CodeDialogNamesTheSecretItLeft(); }

}  // namespace
}  // namespace tavlen::ui
