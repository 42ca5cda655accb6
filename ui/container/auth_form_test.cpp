/*
 * Tests the auth form mostly through a drawn instance: a host owns the record, the state and a
 * driver whose callback rebuilds the form, and the tests click, type or change the host and then
 * look at drawn text and stored values. A small in-memory catalog serves the inherited line. The
 * load and flush functions are also tested alone, since they need no drawing. The host draws once
 * while it is constructed, so changes made to it afterwards need a repaint or an input event
 * before they show.
 */
#include "ui/container/auth_form.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui::container {
namespace {

namespace zui = zelk::ui;

// Collections by id; nothing else.
struct collectionsCatalog : Catalog {
  std::vector<CollectionPtr> cols;
  std::vector<CollectionPtr> AllCollections() const override { return cols; }
  std::vector<EnvironmentPtr> AllEnvironments() const override { return {}; }
  std::vector<RequestPtr> AllRequests() const override { return {}; }
  // An unknown id gives null, which is how the "gone" case below reaches the form's default line.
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
  std::vector<RequestPtr> StandaloneRequests() const override { return {}; }
};

// Stands in for a request editor. The driver's callback captures this, so a host must stay at the
// address where it was constructed.
struct authHost {
  domain::Auth auth;
  AuthState state;
  // Read anew whenever the form is built, so a test can set it after construction.
  Catalog* catalog = nullptr;
  int changes = 0;
  std::unique_ptr<zelk::uitest::Driver> d;
  explicit authHost(std::string type, bool inherit = true) {
    zui::widgetStartup();
    auth.Type = std::move(type);
    state.AllowInherit = inherit;
    d = std::make_unique<zelk::uitest::Driver>([this](zui::Ctx&) {
      return AuthForm(*zelk::theme::Current(), "r1", &auth, &state, catalog, [this] { changes++; });
    });
    // The first frame creates the field states that tests look up, and already normalises the
    // type.
    d->Frame();
  }
  // Opens the kind select and picks the label.
  void choose(const std::string& label) {
    auto sel = d->State<zui::selectState>("auth-type-r1");
    ASSERT_TRUE(sel);
    // The closed select is found by the label it shows, and clicking that text opens the menu.
    const auto* shown = d->FindText(selectedLabel());
    ASSERT_NE(shown, nullptr);
    d->Click(shown->x + 2, shown->top + 4);
    const zelk::uitest::DrawnText* item = nullptr;
    for (const auto& t : d->Texts()) {
      // The wanted label can be on screen more than once, for example when it is also the current
      // choice; the lowest one is taken as the menu item.
      if (t.text == label && (item == nullptr || t.top > item->top)) item = &t;
    }
    ASSERT_NE(item, nullptr) << label;
    d->Click(item->x + 2, item->top + 4);
  }
  std::string selectedLabel() const {
    for (const auto& o : authOptions(state.AllowInherit)) {
      if (o.Value == auth.Type) return o.Label;
    }
    // Mirrors the form's own fallback to the first option, so the select can be found even when
    // the type matches none.
    return authOptions(state.AllowInherit)[0].Label;
  }
};

TEST(AuthForm, NormalisesNoneWithoutAChange) {
  for (const std::string type : {"", "None", "NONE", "none"}) {
    authHost h(type);
    EXPECT_EQ(h.auth.Type, "none") << type;
    EXPECT_EQ(h.state.Type, "none");
    // The type was rewritten during the first frame, yet no change may be reported for it.
    EXPECT_EQ(h.changes, 0);
  }
}

TEST(AuthForm, UnknownAndInheritWithoutTheOption) {
  authHost grpc("inherit", false);
  EXPECT_NE(grpc.d->FindText("None"), nullptr) << "no Inherit option: the first one shows";
  // The body follows the stored type and not the select, so the inherited line is drawn even
  // though the select shows "None".
  EXPECT_NE(grpc.d->FindText("Inherited: None (no auth configured in collection)"), nullptr);

  authHost oauth("oauth2");
  EXPECT_NE(oauth.d->FindText("Inherit"), nullptr);
  // None of these field states exists, so an unknown type gets the select and no inputs.
  for (const char* id : {"auth-user-r1", "auth-pass-r1", "auth-token-r1", "auth-key-r1"}) {
    EXPECT_FALSE(oauth.d->State<zui::TextInput>(id)) << id;
  }
}

TEST(AuthForm, InheritedLineNamesTheCollectionsKind) {
  collectionsCatalog cat;
  auto token = std::make_shared<domain::Collection>(domain::NewCollection("Tok"));
  token->Spec.Auth.Type = "token";
  auto empty = std::make_shared<domain::Collection>(domain::NewCollection("Empty"));
  cat.cols = {token, empty};
  struct tc {
    std::string colID;
    bool withCatalog;
    std::string line;
  };
  const std::vector<tc> cases = {
      {token->MetaData.ID, true, "Inherited: Bearer"},
      {empty->MetaData.ID, true, "Inherited: None"},
      {token->MetaData.ID, false, "Inherited: None (no auth configured in collection)"},
      {"gone", true, "Inherited: None (no auth configured in collection)"},
      {"", true, "Inherited: None (no auth configured in collection)"},
  };
  for (const auto& c : cases) {
    authHost h("inherit");
    h.state.CollectionID = c.colID;
    h.catalog = c.withCatalog ? &cat : nullptr;
    // The id and the catalog were set after the constructor's frame, so the form has to be built
    // again.
    h.d->Repaint();
    EXPECT_NE(h.d->FindText(c.line), nullptr) << c.line;
  }
  EXPECT_EQ(authKindLabel("apiKey"), "API Key");
  EXPECT_EQ(authKindLabel("digest"), "digest");
}

TEST(AuthForm, TextsSurviveKindSwitchesAndFlushKeepsOnePart) {
  authHost h("basic");
  auto user = h.d->State<zui::TextInput>("auth-user-r1");
  ASSERT_TRUE(user);
  h.d->Click(user->host->Frame.X + 5, user->host->Frame.Y + 5);
  h.d->Type("ada");
  EXPECT_EQ(h.state.User, "ada");
  // How many changes the typing reports is left open; the kind switch below must add exactly one.
  EXPECT_GE(h.changes, 1);
  const int before = h.changes;
  h.choose("Bearer");
  EXPECT_EQ(h.auth.Type, "token");
  EXPECT_EQ(h.changes, before + 1);
  // Set directly in the state, which is where the form keeps texts; the record's own token part is
  // not touched by it.
  h.state.Token = "t-1";
  h.choose("Basic");
  EXPECT_EQ(h.auth.Type, "basic");
  ASSERT_TRUE(h.d->State<zui::TextInput>("auth-user-r1"));
  // The field was not drawn while "Bearer" was selected, so "ada" has to come back from the state.
  EXPECT_EQ(h.d->State<zui::TextInput>("auth-user-r1")->value(), "ada");
  h.choose("Bearer");

  domain::Auth out = FlushAuth(h.state);
  EXPECT_EQ(out.Type, "token");
  ASSERT_TRUE(out.TokenAuth);
  EXPECT_EQ(out.TokenAuth->Token, "t-1");
  // The state still holds "ada" at this point, but the flush goes by the type and leaves that part
  // out.
  EXPECT_FALSE(out.BasicAuth);
  EXPECT_FALSE(out.APIKeyAuth);
}

TEST(AuthForm, LoadAndFlushRoundTrip) {
  struct tc {
    std::string type;
    // Which parts the flushed record is expected to have.
    bool basic, token, key;
  };
  const std::vector<tc> cases = {
      {"basic", true, false, false},    {"token", false, true, false},
      {"apiKey", false, false, true},   {"none", false, false, false},
      {"inherit", false, false, false}, {"", false, false, false},
  };
  // Carries all three parts at once and only its type changes per case, so the load must fill
  // every text and the flush alone decides what is dropped.
  domain::Auth full;
  full.BasicAuth = domain::BasicAuth{"u", "p"};
  full.TokenAuth = domain::TokenAuth{"t"};
  full.APIKeyAuth = domain::APIKeyAuth{"X-Key", "v"};
  for (const auto& c : cases) {
    full.Type = c.type;
    AuthState st;
    LoadAuthState(full, st);
    EXPECT_EQ(st.User, "u");
    EXPECT_EQ(st.Token, "t");
    EXPECT_EQ(st.Val, "v");
    domain::Auth out = FlushAuth(st);
    EXPECT_EQ(out.Type, c.type);
    EXPECT_EQ(out.BasicAuth.has_value(), c.basic) << c.type;
    EXPECT_EQ(out.TokenAuth.has_value(), c.token) << c.type;
    EXPECT_EQ(out.APIKeyAuth.has_value(), c.key) << c.type;
  }
  // A record without a kind's part leaves that text as it was.
  AuthState st;
  st.Token = "kept";
  domain::Auth basic;
  basic.Type = "basic";
  basic.BasicAuth = domain::BasicAuth{"a", "b"};
  LoadAuthState(basic, st);
  EXPECT_EQ(st.Token, "kept");
}

TEST(AuthForm, PasswordMasksAndOffersNoCompletion) {
  authHost h("basic");
  auto env = std::make_shared<domain::Environment>(domain::NewEnvironment("dev"));
  domain::KeyValue kv;
  kv.Key = "token";
  kv.Value = "v";
  kv.Enable = true;
  env->Spec.Values = {kv};
  h.state.Vars.Env = [env] { return env; };
  // Fields copy the source when they are built, so the ones from the first frame know nothing of
  // this environment.
  h.d->Repaint();
  auto pass = h.d->State<zui::TextInput>("auth-pass-r1");
  auto user = h.d->State<zui::TextInput>("auth-user-r1");
  ASSERT_TRUE(pass);
  ASSERT_TRUE(user);
  EXPECT_TRUE(pass->cfg.Password);
  EXPECT_FALSE(pass->Suggest);
  EXPECT_TRUE(user->Suggest);
  h.d->Click(pass->host->Frame.X + 5, pass->host->Frame.Y + 5);
  h.d->Type("{{to");
  EXPECT_FALSE(pass->SuggestOpen());
  // The template is kept as typed; only the completion is missing.
  EXPECT_EQ(h.state.Pass, "{{to");
  h.d->Click(user->host->Frame.X + 5, user->host->Frame.Y + 5);
  h.d->Type("{{to");
  // The same "{{to" that offered nothing in the password field matches "token" here, which shows
  // that the environment itself is in reach.
  EXPECT_TRUE(user->SuggestOpen());
}

}  // namespace
}  // namespace tavlen::ui::container
