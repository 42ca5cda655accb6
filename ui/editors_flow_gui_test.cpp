// Screenshots of the environment and collection editors through the real renderer:
// screenshots/editors_env.png (plain, masked, revealed and locked rows with both banners),
// editors_collection_auth.png (Basic with the masked password) and
// editors_collection_headers.png.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/secret/manager.hpp"
#include "ui/app.hpp"
#include "ui/catalog.hpp"
#include "ui/container/collection/editor.hpp"
#include "ui/container/env/editor.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/testkit/editor_kit.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::ui {
namespace {

// Hosts a single editor, without the application's window around it, on an 1100 by 520 canvas. The
// text engine and icon sheet come from the base fixture.
class EditorsFlowGui : public zelk::uitest::GalleryGui {
 protected:
  EditorsFlowGui() : GalleryGui(1100, 520) {}
  void SetUp() override {
    GalleryGui::SetUp();
    // The application is built first, since the kit is constructed on top of it.
    t.Build();
    kit = std::make_unique<testkit::EditorKit>(t);
  }
  void TearDown() override {
    // Host was given raw pointers to the base fixture's engine and icon sheet, so the kit goes
    // while that fixture is still set up.
    kit.reset();
    GalleryGui::TearDown();
  }
  domain::KeyValue row(std::string id, std::string key, std::string value, bool secret = false) {
    domain::KeyValue kv;
    kv.ID = std::move(id);
    kv.Key = std::move(key);
    kv.Value = std::move(value);
    kv.Enable = true;
    kv.Secret = secret;
    // Marks a secret that has no value yet: the "cloud" row, secret with an empty value, gets
    // true, while an empty plain row stays false.
    kv.Unset = secret && kv.Value.empty();
    return kv;
  }
  zelk::uitest::Driver& host(container::Container& ed) {
    zelk::uitest::Driver& d = kit->Host(ed, 1100, 520, engine.get());
    // The icons belong to the driver's context, which exists once Host has returned; they are set
    // before the frames that follow draw the editor.
    d.Ctx().SetIcons(sheet.get());
    d.RunUntilIdle(5);
    return d;
  }

  testkit::TestApp t;
  std::unique_ptr<testkit::EditorKit> kit;
};

TEST_F(EditorsFlowGui, EnvironmentRowsAndBanners) {
  zelk::ui::widgetStartup();
  ASSERT_TRUE(zelk::theme::Use("zelk-dark"));
  App& app = t.app();
  // "dbPassword" holds sealed text that this machine's key does not open.
  ASSERT_TRUE(app.secrets->Generate(secret::kModeOS));
  domain::Environment e = domain::NewEnvironment("Staging");
  e.Spec.Values = {row("host", "baseUrl", "https://staging.example.com"),
                   row("tok", "token", "s3cret-token", true),
                   row("api", "apiKey", "k-9f2c41", true),
                   row("db", "dbPassword", "enc:v1:c2VhbGVkIGVsc2V3aGVyZSwgbm90IGhlcmU=", true),
                   row("cloud", "cloudKey", "", true)};
  ASSERT_TRUE(app.repo->CreateEnvironment(e));
  // The row was written through the repository, so the catalog has to load before the lookup by ID
  // below can find it.
  ASSERT_TRUE(app.catalog->Load());
  auto ed = env::Open(*app.catalog->EnvironmentByID(e.ID()), kit->Deps());
  auto* c = static_cast<env::Container*>(ed.get());
  // Both sets hold row IDs, not keys: "db" stands for dbPassword and "cloud" for cloudKey.
  ASSERT_EQ(c->locked, (std::set<std::string>{"db"}));
  ASSERT_EQ(c->unset, (std::set<std::string>{"cloud"}));
  // Revealed before the editor is hosted, so the picture shows one opened secret beside the masked
  // ones.
  c->toggleReveal("api");
  zelk::uitest::Driver& d = host(*ed);
  EXPECT_TRUE(c->table->Masked("tok", "value"));
  EXPECT_FALSE(c->table->Masked("api", "value"));
  EXPECT_TRUE(c->table->Masked("db", "value"));
  Shoot(d, "editors_env");
  ed->Close();
}

TEST_F(EditorsFlowGui, CollectionAuthAndHeaders) {
  zelk::ui::widgetStartup();
  ASSERT_TRUE(zelk::theme::Use("zelk-dark"));
  App& app = t.app();
  domain::Collection col = domain::NewCollection("Shop API");
  col.Spec.Auth.Type = "basic";
  col.Spec.Auth.BasicAuth = domain::BasicAuth{"ada", "correct-horse"};
  col.Spec.Headers = {row("h1", "X-Env", "{{env}}"), row("h2", "Accept", "application/json")};
  ASSERT_TRUE(app.repo->CreateCollection(col));
  ASSERT_TRUE(app.catalog->Load());
  auto ed = collection::Open(*app.catalog->CollectionByID(col.ID()), kit->Deps());
  auto* c = static_cast<collection::Container*>(ed.get());
  // Tab 2 is Auth and tab 1 is Headers. The index is written directly, before hosting, so the
  // first picture already shows Auth.
  c->active = 2;
  zelk::uitest::Driver& d = host(*ed);
  Shoot(d, "editors_collection_auth");
  c->active = 1;
  // Writing the field does not come from an input event, so a repaint is asked for before the
  // second picture.
  d.Repaint();
  d.RunUntilIdle(5);
  Shoot(d, "editors_collection_headers");
  ed->Close();
}

}  // namespace
}  // namespace tavlen::ui
