#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/file.hpp"
#include "internal/mitm/service.hpp"
#include "internal/prefs/manager.hpp"
#include "ui/pages/proxy.hpp"
#include "ui/pages/proxysetup.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/file_dialog/file_dialog.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::pages {
namespace {

namespace zui = zelk::ui;
using namespace std::chrono_literals;
using zelk::uitest::Driver;

mitm::SharedHeader headers(std::vector<std::pair<std::string, std::string>> fields) {
  auto h = std::make_shared<base::Header>();
  for (auto& [k, v] : fields) h->Add(k, v);
  return h;
}

mitm::Flow done(std::string kind, std::string body, std::string contentType) {
  mitm::Flow f;
  f.Method = "POST";
  f.Scheme = "http";
  f.Host = "api.test";
  f.Port = "80";
  f.Path = "/items?b=2&a=1&a=3";
  f.URL = "http://api.test/items?b=2&a=1&a=3";
  f.Proto = "HTTP/1.1";
  f.State = mitm::StateDone;
  f.Status = 200;
  f.Kind = std::move(kind);
  f.ReqHeader = headers({{"Content-Type", "application/json"}, {"Accept", "*/*"}});
  f.ReqBody = mitm::SharedBytes("{\"q\":1}");
  f.RespHeader = contentType.empty() ? headers({}) : headers({{"Content-Type", contentType}});
  f.RespSize = static_cast<int64_t>(body.size());
  f.RespBody = mitm::SharedBytes(std::move(body));
  f.Start = base::Time(std::chrono::seconds(1700000000));
  f.End = f.Start + 35ms;
  return f;
}

TEST(ProxyDetailTabs, RequestTabs) {
  mitm::Flow f = done("json", "{}", "application/json");
  EXPECT_EQ(requestTab(f, 0, "  ").text, "Accept: */*\nContent-Type: application/json\n");
  EXPECT_EQ(requestTab(f, 1, "  ").text, "a = 1\na = 3\nb = 2\n");
  EXPECT_EQ(requestTab(f, 2, "  ").text, "{\n  \"q\": 1\n}");
  EXPECT_EQ(requestTab(f, 2, "  ").hl, "json");
  EXPECT_EQ(requestTab(f, 3, "  ").text,
            "POST /items?b=2&a=1&a=3 HTTP/1.1\nAccept: */*\nContent-Type: application/json\n"
            "\n{\"q\":1}");
  for (const std::string url : {"http://api.test/items", "http://[::1/x?a=1", "http://a.test/?"}) {
    f.URL = url;
    EXPECT_EQ(requestTab(f, 1, "  ").text, "No query parameters.") << url;
  }
  f.ReqBody = mitm::SharedBytes(std::string("\xff\x00\xfe", 3));
  f.ReqHeader = headers({});
  EXPECT_EQ(requestTab(f, 3, "  ").text, "POST /items?b=2&a=1&a=3 HTTP/1.1\nNo headers.\n<3 B of binary data>");
  f.ReqStreamed = true;
  f.ReqBody = {};
  EXPECT_EQ(requestTab(f, 2, "  ").text,
            "The body was larger than the capture limit and was not kept.");
}

TEST(ProxyDetailTabs, ResponseBodies) {
  struct Case {
    std::string name;
    mitm::Flow f;
    std::string indent, text, hl;
    bool binary = false;
  };
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  const std::string utf8Image = "GIF89a all ascii";
  const std::vector<Case> cases = {
      {"json with a tab", done("json", "{\"a\":[1,2]}", "application/json"), "\t",
       "{\n\t\"a\": [\n\t\t1,\n\t\t2\n\t]\n}", "json"},
      {"json with two spaces", done("json", "{\"a\":1}", "application/json"), "  ",
       "{\n  \"a\": 1\n}", "json"},
      {"invalid json as it came", done("json", "{\"a\":", "application/json"), "  ", "{\"a\":",
       "json"},
      {"html keeps its bytes", done("html", "<p>hi</p>", "text/html"), "  ", "<p>hi</p>", "xml"},
      {"plain text", done("text", "hello", "text/plain"), "  ", "hello", ""},
      {"an image is never text", done("image", utf8Image, "image/png"), "  ",
       "Binary body, 16 B (image/png). Right-click \u203a Save\u2026 to keep it.", "", true},
      {"no content type", done("other", png, ""), "  ",
       "Binary body, 8 B (no content type). Right-click \u203a Save\u2026 to keep it.", "", true},
      {"empty", done("json", "", "application/json"), "  ", "No body.", ""},
  };
  for (const Case& c : cases) {
    const tabText t = responseTab(c.f, 1, c.indent);
    EXPECT_EQ(t.text, c.text) << c.name;
    EXPECT_EQ(t.hl, c.hl) << c.name;
    EXPECT_EQ(t.binary, c.binary) << c.name;
  }

  mitm::Flow bare = done("json", "{}", "");
  bare.RespHeader = nullptr;
  EXPECT_EQ(responseTab(bare, 0, "  ").text, "No headers.");
  EXPECT_EQ(responseTab(bare, 2, "  ").text, "HTTP/1.1 200 OK\nNo headers.\n{}");
  mitm::Flow streamed = done("json", "", "application/json");
  streamed.RespStreamed = true;
  streamed.RespSize = 20000000;
  EXPECT_EQ(responseTab(streamed, 1, "  ").text,
            "The body was larger than the capture limit and was not kept.");
  EXPECT_EQ(responseTab(streamed, 2, "  ").text,
            "HTTP/1.1 200 OK\nContent-Type: application/json\n");
}

TEST(ProxyDetailTabs, DefaultFileNames) {
  EXPECT_EQ(responseSaveName(done("json", "{}", ""), 1), "response.json");
  EXPECT_EQ(responseSaveName(done("json", "{}", ""), 2), "response.txt");
  EXPECT_EQ(responseSaveName(done("html", "", ""), 1), "response.html");
  EXPECT_EQ(responseSaveName(done("image", "", ""), 1), "response.txt");
}

TEST(ProxyDetailTabs, IsTextLooksAtTheFirstBytes) {
  const std::string ascii(4096, 'a');
  const std::string euro = "\xe2\x82\xac";
  struct Case {
    std::string name, body, kind;
    bool want;
  };
  for (const Case& c : std::vector<Case>{
           {"bad bytes only after 4,096", ascii + "\xff", "json", true},
           {"bad bytes within", "ab\xff" + ascii, "json", false},
           {"a character cut at 4,096", std::string(4095, 'a') + euro, "text", true},
           {"a cut character and bad bytes later", std::string(4095, 'a') + euro + "\xff", "text",
            false},
           {"a font", "abc", "font", false},
           {"media", "abc", "media", false},
           {"empty", "", "other", true},
       }) {
    EXPECT_EQ(isText(c.body, c.kind), c.want) << c.name;
  }
  EXPECT_EQ(printable("ok"), "ok");
  EXPECT_EQ(printable(std::string(1500, '\xff')), "<1.5 kB of binary data>");
}

class ProxyDetailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<base::TempDir>(std::move(*base::TempDir::Make("proxy-detail")));
    prefs_ = std::make_unique<prefs::Manager>(prefs::Folders{
        base::JoinPath(dir_->path(), "config"), base::JoinPath(dir_->path(), "legacy")});
    svc_ = mitm::Service::NewService(base::JoinPath(dir_->path(), "ca"));
    page_ = NewProxyPage(
        svc_.get(),
        [this] {
          ui::container::Deps deps;
          deps.Files = [this]() -> zui::FileDialog* { return d_->Ctx().Files(); };
          deps.Report.Toast = [this](const std::string& t) { toasts_.push_back(t); };
          return deps;
        },
        [this](const base::Error& e) { errors_.push_back(e.Message()); },
        [this](const std::string& t) { toasts_.push_back(t); }, nullptr, nullptr, nullptr,
        prefs_.get());
    d_ = std::make_unique<Driver>([this](zui::Ctx& c) { return page_->Layout(c); }, 1400, 1000);
  }
  void TearDown() override {
    page_->Close();
    d_.reset();
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end;) {
      {
        std::lock_guard lock(page_->setup->s->mu);
        if (!page_->setup->s->checking) break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  void frame() {
    d_->Advance(200ms);
    d_->Repaint();
  }
  std::string drawn() const {
    std::string out;
    for (const auto& t : d_->Texts()) out += t.text + " ";
    return out;
  }
  std::unique_ptr<base::TempDir> dir_;
  std::unique_ptr<prefs::Manager> prefs_;
  std::unique_ptr<mitm::Service> svc_;
  ProxyPtr page_;
  std::unique_ptr<Driver> d_;
  std::vector<std::string> errors_;
  std::vector<std::string> toasts_;
};

TEST_F(ProxyDetailTest, PanesFollowTheSelectedFlow) {
  frame();
  EXPECT_NE(d_->FindText("Select a request to see it here."), nullptr);
  EXPECT_NE(d_->FindText("The response shows here."), nullptr);
  ASSERT_NE(page_->reqEd, nullptr);  // the editors exist from the first frame
  ASSERT_NE(page_->respEd, nullptr);

  mitm::Flow open = done("", "", "");
  open.State = mitm::StateOpen;
  open.End = {};
  const uint64_t openID = svc_->Store().Add(open);
  page_->rowClicked(std::to_string(openID));
  frame();
  EXPECT_NE(d_->FindText("Waiting for the response\u2026"), nullptr);

  // The response arrives: both editors get the new record's texts.
  svc_->Store().Update(openID, [](mitm::Flow& f) {
    f.State = mitm::StateDone;
    f.Status = 200;
    f.Kind = "json";
    f.RespHeader = headers({{"Content-Type", "application/json"}});
    f.RespBody = mitm::SharedBytes("{\"ok\":true}");
    f.RespSize = 11;
    f.End = f.Start + 35ms;
  });
  const auto oldResp = page_->respEd;
  frame();
  EXPECT_NE(page_->respEd, oldResp);
  EXPECT_NE(d_->FindText("200 OK \u00b7 11 B \u00b7 35 ms"), nullptr);
  EXPECT_EQ(d_->FindText("200 OK \u00b7 11 B \u00b7 35 ms")->colour, zelk::theme::Current()->Success);

  // An unchanged record keeps the same editors.
  const auto req = page_->reqEd;
  const auto resp = page_->respEd;
  frame();
  frame();
  EXPECT_EQ(page_->reqEd, req);
  EXPECT_EQ(page_->respEd, resp);

  // Tabs are kept when another flow is selected.
  page_->reqTab = 1;
  page_->respTab = 2;
  mitm::Flow notFound = done("html", "<h1>no</h1>", "text/html");
  notFound.Status = 404;
  notFound.RespSize = 11;
  const uint64_t nf = svc_->Store().Add(notFound);
  page_->rowClicked(std::to_string(nf));
  frame();
  EXPECT_EQ(page_->reqTab, 1);
  EXPECT_EQ(page_->respTab, 2);
  EXPECT_EQ(std::string(page_->reqEd->Bytes()), "a = 1\na = 3\nb = 2\n");
  const auto* status = d_->FindText("404 Not Found \u00b7 11 B \u00b7 35 ms");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->colour, zelk::theme::Current()->ForegroundMuted);

  // A failed flow and a tunnel.
  mitm::Flow failed = done("", "", "");
  failed.State = mitm::StateError;
  failed.Error = "dial tcp 127.0.0.1:1: connection refused";
  page_->rowClicked(std::to_string(svc_->Store().Add(failed)));
  frame();
  const auto* err = d_->FindText("dial tcp 127.0.0.1:1: connection refused");
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->colour, zelk::theme::Current()->Error);
  mitm::Flow tunnel = done("tunnel", "", "");
  tunnel.Tunnel = true;
  tunnel.Method = "CONNECT";
  tunnel.URL = "api.test:443";
  page_->rowClicked(std::to_string(svc_->Store().Add(tunnel)));
  frame();
  EXPECT_NE(drawn().find("Passed through without decrypting, so there is nothing to show."),
            std::string::npos);
  EXPECT_EQ(d_->State<zui::dropdownState>("proxy-req-menu-menu"), nullptr);
}

TEST_F(ProxyDetailTest, SaveWritesTheBinaryBodysBytes) {
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  const uint64_t id = svc_->Store().Add(done("image", png, "image/png"));
  page_->rowClicked(std::to_string(id));
  page_->respTab = 1;
  frame();
  EXPECT_EQ(std::string(page_->respEd->Bytes()).rfind("Binary body, 16 B (image/png).", 0), 0u);
  ASSERT_TRUE(page_->respEd->ContextMenu) << drawn();
  auto items = page_->respEd->ContextMenu({});
  auto save = std::find_if(items.begin(), items.end(),
                           [](const zui::MenuItem& m) { return m.Label == "Save\u2026"; });
  ASSERT_NE(save, items.end());
  save->OnSelect();
  auto* fd = dynamic_cast<zui::fileDialog*>(d_->Ctx().Files());
  ASSERT_TRUE(fd && fd->Open());
  fd->setDir(dir_->path());
  fd->setSaveName("image.png");
  fd->confirm();
  EXPECT_EQ(*base::ReadFile(base::JoinPath(dir_->path(), "image.png")), png);

  // The next flow's Body tab is text: Save writes what the editor shows, not the old bytes.
  page_->rowClicked(std::to_string(svc_->Store().Add(done("json", R"({"a":1})", "application/json"))));
  frame();
  items = page_->respEd->ContextMenu({});
  save = std::find_if(items.begin(), items.end(),
                      [](const zui::MenuItem& m) { return m.Label == "Save\u2026"; });
  ASSERT_NE(save, items.end());
  save->OnSelect();
  fd = dynamic_cast<zui::fileDialog*>(d_->Ctx().Files());
  ASSERT_TRUE(fd && fd->Open());
  fd->setDir(dir_->path());
  fd->setSaveName("body.json");
  fd->confirm();
  EXPECT_EQ(*base::ReadFile(base::JoinPath(dir_->path(), "body.json")),
            std::string(page_->respEd->Bytes()));
}

}  // namespace
}  // namespace tavlen::pages
