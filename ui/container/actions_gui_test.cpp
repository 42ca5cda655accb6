// Screenshots of the Actions tab and the auth form through the real renderer:
// screenshots/actions_before.png (the trigger picker open over the workspace's requests),
// actions_after.png (a set-environment step with its preview), actions_extract.png (extraction
// rules with the previews of an /echo response of the test server) and auth_kinds.png (the
// Basic, Bearer, API Key and Inherit forms side by side).

#include <gtest/gtest.h>

#include <string>

#include "internal/domain/global_config.hpp"
#include "internal/sender/service.hpp"
#include "tests/support/test_servers.hpp"
#include "ui/container/actions.hpp"
#include "ui/container/auth_form.hpp"
#include "ui/container/variables_table.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::ui::container {
namespace {

namespace zui = zelk::ui;

// Two collections' worth of requests for the picker.
struct listCatalog : Catalog {
  // Filled directly by the tests: cols and loose back the two lists that triggerOptions reads. The
  // environment and single-request lookups answer with nothing.
  std::vector<CollectionPtr> cols;
  std::vector<RequestPtr> loose;
  std::vector<CollectionPtr> AllCollections() const override { return cols; }
  std::vector<EnvironmentPtr> AllEnvironments() const override { return {}; }
  std::vector<RequestPtr> AllRequests() const override { return {}; }
  // The auth test hands its forms a collection id, so this lookup does search, with null for an
  // unknown id.
  CollectionPtr CollectionByID(std::string_view id) const override {
    for (const auto& c : cols) {
      if (c->MetaData.ID == id) return c;
    }
    return nullptr;
  }
  EnvironmentPtr EnvironmentByID(std::string_view) const override { return nullptr; }
  base::Status Load() override { return base::Ok(); }
  void ReplaceEnvironment(const domain::Environment&) override {}
  RequestPtr RequestByID(std::string_view) const override { return nullptr; }
  std::vector<RequestPtr> StandaloneRequests() const override { return loose; }
};

class ActionsGui : public zelk::uitest::GalleryGui {
 protected:
  ActionsGui() : GalleryGui(900, 480) {}
  // The theme has to be chosen before a layout runs, since the layouts dereference Current().
  void SetUp() override {
    GalleryGui::SetUp();
    zui::widgetStartup();
    ASSERT_TRUE(zelk::theme::Use("zelk-dark"));
  }
  // Everything a layout points into. One page serves several drivers in turn, so its records,
  // editors and table carry over from one picture to the next.
  struct page {
    domain::PreRequest pre;
    domain::PostRequest post;
    zui::EditorPtr preScript, postScript;
    int64_t selected = 0;
    zui::TablePtr vars;
    Deps deps;
    std::string preview;
  };
  // The layout keeps a reference to p, so the page must outlive the returned driver; in the test p
  // is declared first and so destroyed last.
  std::unique_ptr<zelk::uitest::Driver> drive(page& p) {
    auto d = std::make_unique<zelk::uitest::Driver>(
        [&p](zui::Ctx&) {
          ActionsOpts o;
          o.ID = "r1";
          o.Selected = &p.selected;
          o.Deps = p.deps;
          o.Pre = &p.pre;
          o.Post = &p.post;
          o.PreOpts = {"r1-pre", true, false, {}, ""};
          // DefaultStatus is left at 0, so choosing the step here would not fill in a status; the
          // test sets 200 itself.
          o.PostOpts = {"r1-post", true, true, HTTPPostFromOptions, "responseBody"};
          o.PreScript = &p.preScript;
          o.PostScript = &p.postScript;
          o.Preview = p.preview;
          o.Vars = p.vars;
          o.DefaultVarStatus = 200;
          return zui::Column(ActionsPane(*zelk::theme::Current(), o))
              ->Padding(16)
              ->Grow(1)
              ->Background(zui::TokenSurface);
        },
        900, 480, engine.get());
    d->Ctx().SetIcons(sheet.get());
    // Runs the layout before returning, so that callers can read widget frames and take a picture
    // at once.
    d->RunUntilIdle(10);
    return d;
  }
};

TEST_F(ActionsGui, BeforeAfterAndExtract) {
  listCatalog cat;
  auto shop = std::make_shared<domain::Collection>(domain::NewCollection("Shop"));
  for (const char* n : {"List orders", "Buy", "Refund"}) {
    shop->Spec.Requests.push_back(domain::NewHTTPRequest(n));
  }
  cat.cols = {shop};
  // With this the picker has five entries: "None", three requests labelled "Shop / ..." and the
  // standalone "Ping".
  cat.loose = {std::make_shared<domain::Request>(domain::NewHTTPRequest("Ping"))};
  page p;
  p.deps.Catalog = &cat;
  p.vars = NewVariablesTable("vars-r1", nullptr);
  p.pre.Type = "triggerRequest";
  auto d = drive(p);
  // The id is "trigger-" plus the pane id "r1-pre". The picker exists because the type set above
  // makes PreRequestPane build it.
  auto picker = d->State<zui::selectState>("trigger-r1-pre");
  ASSERT_TRUE(picker && picker->el);
  const auto& f = picker->el->Frame;
  // Clicks the middle of the select, since the menu has to be open before the picture is taken.
  d->Click(f.X + f.W / 2, f.Y + f.H / 2);
  d->RunUntilIdle(10);
  ASSERT_TRUE(picker->menu && picker->menu->Open);
  Shoot(*d, "actions_before");

  p.selected = 1;
  p.post.Type = "setEnv";
  p.post.PostRequestSet.Target = "orderId";
  p.post.PostRequestSet.StatusCode = 200;
  p.post.PostRequestSet.FromKey = "$.id";
  // The pane prints this text as it is; it is not computed from a response, nor compared with the
  // "$.id" path.
  p.preview = "ord-1042";
  auto after = drive(p);
  Shoot(*after, "actions_after");

  const auto port = testsupport::ServerPort("http_server", "http");
  // Without the fixture there is no port to dereference, so the test stops here, after the first
  // two pictures.
  ASSERT_TRUE(port) << "the http_server fixture is not running";
  domain::Request req = domain::NewHTTPRequest("r");
  req.Spec.HTTP->Method = "GET";
  req.Spec.HTTP->URL = testsupport::ServerURL("http", *port, "/echo");
  req.Spec.HTTP->Request.emplace();
  domain::GlobalConfig config;
  config.Spec.General.HTTPVersion = "http/1.1";
  config.Spec.General.RequestTimeoutSec = 30;
  config.Spec.General.ResponseSizeMb = 10;
  // The config callback owns a copy, so later changes to the local config would not reach the
  // sender.
  auto sender = sender::New(nullptr, nullptr, nullptr, nullptr, [config] { return config; });
  domain::Environment env = domain::NewEnvironment("dev");
  auto res = sender->Send(&req, &env);
  ASSERT_TRUE(res.ok() && res.Response);
  // Puts path in JsonPath for a body rule and in SourceKey otherwise: rule 5 stores "Content-Type"
  // as its key. The choice tests v.From, because from has already been moved away.
  auto rule = [](std::string id, std::string target, std::string from, std::string path,
                 int64_t status) {
    domain::Variable v;
    v.ID = std::move(id);
    v.TargetEnvVariable = std::move(target);
    v.From = std::move(from);
    (v.From == "body" ? v.JsonPath : v.SourceKey) = std::move(path);
    v.OnStatusCode = status;
    v.Enable = true;
    return v;
  };
  // The first rule reads back the method of the GET sent above, which is the value checked below.
  std::vector<domain::Variable> rules = {
      rule("1", "method", "body", "$.method", 200), rule("2", "target", "body", "$.target", 0),
      rule("3", "chunked", "body", "$.chunked", 0), rule("4", "missing", "body", "$.nothing", 404),
      rule("5", "type", "header", "Content-Type", 0)};
  // Rows first, previews second: the previews go into rows that must already exist, and both calls
  // get the same rules so that rows and rules correspond.
  LoadVariables(*p.vars, rules);
  UpdateVariablePreviews(p.vars.get(), rules, &*res.Response);
  p.selected = 2;
  auto extract = drive(p);
  EXPECT_EQ(p.vars->Rows[0].cell("preview"), "GET");
  Shoot(*extract, "actions_extract");
}

TEST_F(ActionsGui, AuthKinds) {
  listCatalog cat;
  auto col = std::make_shared<domain::Collection>(domain::NewCollection("Shop"));
  // Gives the collection an auth of its own, so the Inherit form has something to inherit.
  col->Spec.Auth.Type = "token";
  cat.cols = {col};
  struct form {
    domain::Auth auth;
    AuthState state;
  };
  // Sized once and not grown afterwards, as the layout hands out pointers to its elements.
  std::vector<form> forms(4);
  const char* types[] = {"basic", "token", "apiKey", "inherit"};
  for (size_t i = 0; i < forms.size(); ++i) {
    forms[i].auth.Type = types[i];
    forms[i].state.AllowInherit = true;
    forms[i].state.CollectionID = col->MetaData.ID;
  }
  // The sample values go into the form states; the auth records get only their type.
  forms[0].state.User = "ada";
  forms[0].state.Pass = "s3cret";
  forms[1].state.Token = "{{token}}";
  forms[2].state.Key = "X-Api-Key";
  forms[2].state.Val = "{{apiKey}}";
  // Captures by reference; forms and cat are declared earlier and so outlive the driver.
  zelk::uitest::Driver d(
      [&](zui::Ctx&) {
        std::vector<zui::ViewPtr> cols;
        for (size_t i = 0; i < forms.size(); ++i) {
          // The ids "a0" to "a3" keep the widgets of the four forms apart within one layout.
          cols.push_back(zui::Column(AuthForm(*zelk::theme::Current(), "a" + std::to_string(i),
                                              &forms[i].auth, &forms[i].state, &cat, nullptr))
                             ->Grow(1));
        }
        return zui::Row(std::move(cols))
            ->Gap(16)
            ->Padding(16)
            ->Align(zelk::layout::Align::Start)
            ->Grow(1)
            ->Background(zui::TokenSurface);
      },
      900, 480, engine.get());
  d.Ctx().SetIcons(sheet.get());
  d.RunUntilIdle(10);
  Shoot(d, "auth_kinds");
}

}  // namespace
}  // namespace tavlen::ui::container
