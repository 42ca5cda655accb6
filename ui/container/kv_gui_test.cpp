// Screenshots of the key-value tables and the variable assists through the real renderer:
// screenshots/kv_secret_table.png (plain, masked, revealed and locked rows), kv_url_field.png
// (a URL field's three template colours with the completion popup open) and
// kv_secret_hover.png (the hover card over a secret's template).

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ui/container/assist.hpp"
#include "ui/container/fixtures_catalog.hpp"
#include "ui/container/kv_pane.hpp"
#include "ui/container/kv_table.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/widgets/text_field.hpp"
#include "zelk/uitest/gallery_gui.hpp"

namespace tavlen::ui::container {
namespace {

using namespace std::chrono_literals;

// Holds the default canvas of 1200 by 420. The second test gives its driver a narrower 900 by 420.
class KVGui : public zelk::uitest::GalleryGui {
 protected:
  KVGui() : GalleryGui(1200, 420) {}
};

// Rows start enabled; a test that needs a disabled one clears Enable afterwards. The id must not
// be empty where a test asks about the row later, since LoadKV would replace it with a generated
// one.
domain::KeyValue kv(std::string id, std::string key, std::string value, bool secret = false) {
  domain::KeyValue r;
  r.ID = std::move(id);
  r.Key = std::move(key);
  r.Value = std::move(value);
  r.Enable = true;
  r.Secret = secret;
  return r;
}

// The names the templates below can resolve: base and user are plain, token is secret. A name such
// as nope is left out, which makes it an unknown variable in the URL test.
std::shared_ptr<domain::Environment> environment() {
  auto env = std::make_shared<domain::Environment>();
  env->Spec.Values = {kv("1", "base", "https://api.example.com"),
                      kv("2", "token", "s3cret-token", true), kv("3", "user", "ada")};
  return env;
}

TEST_F(KVGui, SecretTable) {
  zelk::ui::widgetStartup();
  ASSERT_TRUE(zelk::theme::Use("zelk-dark"));
  // Captured by reference in s.Revealed, so it has to outlive the table; being declared first, it
  // is destroyed after it.
  std::set<std::string> revealed = {"api"};
  SecretsUI s;
  s.Revealed = [&](const std::string& id) { return revealed.contains(id); };
  s.Locked = [](const std::string& id) { return id == "db"; };
  zelk::ui::TablePtr t = NewSecretKVTable("env", nullptr, s);
  domain::KeyValue off = kv("off", "legacyHost", "old.example.com");
  off.Enable = false;
  // One row for each state in the picture: a plain value holding a template, a masked secret, a
  // revealed secret, a locked secret and a disabled row.
  LoadKV(*t, {kv("host", "host", "{{base}}/v1"), kv("tok", "token", "s3cret-token", true),
              kv("api", "apiKey", "k-9f2c41", true),
              kv("db", "dbPassword", "AAAAsealedtext==", true), off});
  Deps deps;
  auto env = environment();
  // The lambda holds its own shared pointer, so the environment lives as long as deps or a copy of
  // it does.
  deps.ActiveEnv = [env] { return env; };
  AssistKV(t, VarSource(deps));
  // The headers pane of a request in a collection with headers, one of them disabled.
  fixtures::Collections cat;
  auto col = std::make_shared<domain::Collection>();
  col->MetaData.ID = "c1";
  domain::KeyValue debug = kv("h2", "X-Debug", "1");
  debug.Enable = false;
  // HeadersPane lists enabled headers alone, so X-Env and Accept appear in the inherited block and
  // X-Debug does not.
  col->Spec.Headers = {kv("h1", "X-Env", "{{env}}"), debug, kv("h3", "Accept", "application/json")};
  cat.cols = {col};
  zelk::ui::TablePtr hdr = NewKVTable("r1", nullptr);
  LoadKV(*hdr, {kv("a", "Authorization", "Bearer {{token}}")});
  AssistKV(hdr, VarSource(deps));
  // The tables are built once outside this lambda, so building the view again does not reset their
  // rows. The lambda refers to t, hdr and cat, and the driver is declared after them so that it
  // goes first.
  zelk::uitest::Driver d(
      [&](zelk::ui::Ctx&) {
        const zelk::theme::Theme& th = *zelk::theme::Current();
        return zelk::ui::Row(
                   zelk::ui::Column(zelk::ui::ViewOf(t))->Width(560),
                   zelk::ui::Column(HeadersPane(th, "r1", hdr, nullptr, "c1", &cat))->Width(560))
            ->Align(zelk::layout::Align::Start)
            ->Gap(16)
            ->Padding(16)
            ->Background(zelk::ui::TokenSurface);
      },
      1200, 420, engine.get());
  d.Ctx().SetIcons(sheet.get());
  d.RunUntilIdle(5);
  // The picture alone would not fail on a wrong mask, so the three secrets are checked by id: tok
  // and db are not in the revealed set, api is.
  EXPECT_TRUE(t->Masked("tok", "value"));
  EXPECT_FALSE(t->Masked("api", "value"));
  EXPECT_TRUE(t->Masked("db", "value"));
  Shoot(d, "kv_secret_table");  // with the inherited headers beside it
}

TEST_F(KVGui, URLFieldAndSecretHover) {
  zelk::ui::widgetStartup();
  ASSERT_TRUE(zelk::theme::Use("zelk-dark"));
  Deps deps;
  auto env = environment();
  deps.ActiveEnv = [env] { return env; };
  const vars::Source src = VarSource(deps);
  // Gives the field three kinds of template: {{base}} is in the environment, {id} has single
  // braces, and {{nope}} names no variable there.
  std::string url = "{{base}}/users/{id}/{{nope}}";
  std::string header = "Bearer {{token}}";
  zelk::uitest::Driver d(
      [&](zelk::ui::Ctx&) {
        // Both strings live outside the builder and OnChange writes them back, so the next build
        // gets the typed text instead of the initial one.
        return zelk::ui::Column(AssistURLField(zelk::ui::TextField("url", url), src)
                                    ->OnChange([&](const std::string& v) { url = v; })
                                    ->Width(560),
                                AssistField(zelk::ui::TextField("hdr", header), src)
                                    ->OnChange([&](const std::string& v) { header = v; })
                                    ->Width(560)
                                    ->MarginTop(200))
            ->Padding(16)
            ->Background(zelk::ui::TokenSurface);
      },
      900, 420, engine.get());
  d.Ctx().SetIcons(sheet.get());
  d.RunUntilIdle(5);
  // The state is looked up by the field's id and exists only after the view has run, hence the
  // RunUntilIdle before it.
  const auto field = d.State<zelk::ui::TextInput>("url");
  ASSERT_NE(field, nullptr);
  const zelk::render::Rect f = field->host->Frame;
  // A click near the right edge gives the field the focus, and End then puts the caret after the
  // last character wherever the click landed.
  d.Click(f.X + f.W - 4, f.Y + f.H / 2);
  d.Key(zelk::input::Key::End);
  // The unclosed "{{" at the caret is what opens the completion popup; the URL now ends in
  // {{nope}}?q={{.
  d.Type("?q={{");
  ASSERT_TRUE(field->SuggestOpen());
  d.RunUntilIdle(5);
  Shoot(d, "kv_url_field");

  d.Key(zelk::input::Key::Escape);
  const auto hdr = d.State<zelk::ui::TextInput>("hdr");
  ASSERT_NE(hdr, nullptr);
  const zelk::render::Rect h = hdr->host->Frame;
  // Over "token" inside the template.
  for (float px = h.X + 4; px < h.X + h.W; px += 4) {
    const int64_t off = hdr->offsetAtX(px);
    // In "Bearer {{token}}" the braces take offsets 7 and 8 and the name runs from 9 to 13, so 10
    // to 12 lies well inside it. The scan stops at the first such pixel; if none matched, the
    // pointer would never move and the hover check below would fail.
    if (off >= 10 && off <= 12) {
      d.Move(px, h.Y + h.H / 2);
      break;
    }
  }
  // The card needs the pointer to rest for a while, so time is moved on before a new frame is
  // asked for.
  d.Advance(1500ms);
  d.Ctx().Invalidate();
  d.RunUntilIdle(5);
  EXPECT_TRUE(hdr->hover.shown);
  Shoot(d, "kv_secret_hover");
}

}  // namespace
}  // namespace tavlen::ui::container
