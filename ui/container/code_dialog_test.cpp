/*
 * Checks the snippet dialog, its note on secrets and the key-value formatter. Several tests go
 * through the generate helper, which takes a fresh codeDialogState through regenerate and close
 * and returns the text; those that need a context, layout or clicks use a uitest Driver.
 * oneCollection and recordingDialogs take the place of the catalog and the dialog host in Deps,
 * which reaches them by plain pointer, so each must outlive the calls that use it.
 */
#include "ui/container/code_dialog.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/widgets/button.hpp"
#include "zelk/ui/widgets/select.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui::container {
namespace {

namespace zui = zelk::ui;

// The row is not secret unless a test sets that itself.
domain::KeyValue kv(std::string key, std::string value, bool enable = true) {
  domain::KeyValue r;
  r.Key = std::move(key);
  r.Value = std::move(value);
  r.Enable = enable;
  return r;
}

// Only the lookup by ID matters to regenerate; the rest of the interface answers with empty
// results.
struct oneCollection : Catalog {
  CollectionPtr col;
  std::vector<CollectionPtr> AllCollections() const override { return {col}; }
  std::vector<EnvironmentPtr> AllEnvironments() const override { return {}; }
  std::vector<RequestPtr> AllRequests() const override { return {}; }
  CollectionPtr CollectionByID(std::string_view id) const override {
    // The null check lets a test leave col unset; an ID that doesn't match gives null as well.
    return col && col->MetaData.ID == id ? col : nullptr;
  }
  EnvironmentPtr EnvironmentByID(std::string_view) const override { return nullptr; }
  base::Status Load() override { return base::Ok(); }
  void ReplaceEnvironment(const domain::Environment&) override {}
  RequestPtr RequestByID(std::string_view) const override { return nullptr; }
  std::vector<RequestPtr> StandaloneRequests() const override { return {}; }
};

// Records the dialog it was asked to show.
struct recordingDialogs : zui::DialogHost {
  // Keeps the options whole, callbacks included, so a test can run them after Show has returned.
  std::vector<zui::DialogOpts> shown;
  bool Open() override { return false; }
  zelk::layout::ElementPtr Layout(zui::Ctx&) override { return nullptr; }
  void Show(zui::DialogOpts o) override { shown.push_back(std::move(o)); }
};

// Request is optional and gets its value here, so tests may set headers, auth and body through it
// straight away.
std::shared_ptr<domain::Request> httpRequest(std::string method, std::string url) {
  auto r = std::make_shared<domain::Request>(domain::NewHTTPRequest("r"));
  r->Spec.HTTP->Method = std::move(method);
  r->Spec.HTTP->URL = std::move(url);
  r->Spec.HTTP->Request.emplace();
  return r;
}

std::string generate(const std::shared_ptr<domain::Request>& req, const std::string& lang,
                     Deps deps = {}) {
  codeDialogState st;
  st.req = req;
  st.deps = std::move(deps);
  st.lang = lang;
  st.regenerate();
  // Closing drops only the editor; the code stays in the state and can still be returned.
  st.close();
  return st.code;
}

TEST(CodeDialog, OpensOnCurlWithTitleSizeAndClose) {
  zui::widgetStartup();
  recordingDialogs dialogs;
  Deps deps;
  deps.Dialogs = [&] { return &dialogs; };
  auto req = httpRequest("GET", "https://api.example.com/items");
  // The driver is here for its context; the recorded dialog's body is never laid out.
  zelk::uitest::Driver d([](zui::Ctx&) { return zui::Spacer(); });
  ShowCodeDialog(d.Ctx(), req, deps);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  // This refers into the vector, so it stays valid only while nothing more is recorded; the size
  // check below confirms that before the reference is used again.
  const auto& o = dialogs.shown[0];
  EXPECT_EQ(o.Title, "Generate code");
  EXPECT_EQ(o.Width, 720);
  EXPECT_EQ(o.Height, 520);
  ASSERT_EQ(o.Actions.size(), 1u);
  EXPECT_EQ(o.Actions[0].Label, "Close");
  EXPECT_TRUE(o.OnDismiss);

  // Nothing for no request or one without an HTTP part.
  ShowCodeDialog(d.Ctx(), nullptr, deps);
  // A default request has no HTTP part, so the second early return is the one reached.
  auto grpc = std::make_shared<domain::Request>();
  ShowCodeDialog(d.Ctx(), grpc, deps);
  EXPECT_EQ(dialogs.shown.size(), 1u);
  // The action still holds the dialog state, so it can close the editor although ShowCodeDialog
  // returned long before.
  o.Actions[0].OnClick();
}

TEST(CodeDialog, SnippetsOfTheGenerator) {
  auto head = httpRequest("HEAD", "https://api.example.com/h");
  const std::string curl = generate(head, "curl");
  // HEAD is written as curl's own flag and not as a method given with -X.
  EXPECT_NE(curl.find("--head"), std::string::npos) << curl;
  EXPECT_EQ(curl.find("-X"), std::string::npos) << curl;
  // Compares the whole text, so the fallback must give the very same snippet as asking for curl.
  EXPECT_EQ(generate(head, "no-such-language"), curl) << "an unknown language uses curl";

  auto form = httpRequest("POST", "https://api.example.com/up");
  form->Spec.HTTP->Request->Body.Type = "urlencoded";
  // One enabled and one disabled field show in each language that the disabled one is left out.
  form->Spec.HTTP->Request->Body.URLEncoded = {kv("keep_me", "1"), kv("drop_me", "2", false)};
  for (const auto& lang : kCodeLanguages) {
    const std::string code = generate(form, lang.Value);
    EXPECT_NE(code.find("keep_me"), std::string::npos) << lang.Value;
    EXPECT_EQ(code.find("drop_me"), std::string::npos) << lang.Value << "\n" << code;
  }

  auto files = httpRequest("POST", "https://api.example.com/up");
  files->Spec.HTTP->Request->Body.Type = "formData";
  domain::FormField f;
  f.ID = "f";
  f.Type = "file";
  f.Key = "docs";
  f.Files = {"/tmp/a.txt", "/tmp/b.txt"};
  f.Enable = true;
  files->Spec.HTTP->Request->Body.FormData.Fields = {f};
  const std::string multi = generate(files, "curl");
  size_t count = 0;
  // Counts the form flags; searching on from at + 1 steps past the last match. One field with two
  // files must give two flags, both under the name docs[].
  for (size_t at = multi.find("-F"); at != std::string::npos; at = multi.find("-F", at + 1)) {
    count++;
  }
  EXPECT_EQ(count, 2u) << multi;
  EXPECT_NE(multi.find("docs[]"), std::string::npos) << multi;

  auto xml = httpRequest("POST", "https://api.example.com/x");
  xml->Spec.HTTP->Request->Body.Type = "xml";
  // The marker is plain text that would be found if any language wrote the xml body out.
  xml->Spec.HTTP->Request->Body.Data = "<a>body-marker</a>";
  for (const auto& lang : kCodeLanguages) {
    EXPECT_EQ(generate(xml, lang.Value).find("body-marker"), std::string::npos) << lang.Value;
  }
}

TEST(CodeDialog, InheritedAuthFromTheCollection) {
  oneCollection cat;
  auto col = std::make_shared<domain::Collection>(domain::NewCollection("Shop"));
  col->Spec.Auth.Type = "token";
  col->Spec.Auth.TokenAuth = domain::TokenAuth{"col-token-9"};
  cat.col = col;
  Deps deps;
  deps.Catalog = &cat;
  auto req = httpRequest("GET", "https://api.example.com/items");
  // The ID links the request to the collection; without it regenerate doesn't ask the catalog, and
  // there is no auth to inherit.
  req->CollectionID = col->MetaData.ID;
  req->Spec.HTTP->Request->Auth.Type = "inherit";
  for (const auto& lang : kCodeLanguages) {
    EXPECT_NE(generate(req, lang.Value, deps).find("Bearer col-token-9"), std::string::npos)
        << lang.Value;
  }
  // Changes the collection the catalog already holds; regenerate looks it up afresh on each run,
  // so the next snippets must carry no auth header.
  col->Spec.Auth = domain::Auth{};
  col->Spec.Auth.Type = "none";
  for (const auto& lang : kCodeLanguages) {
    EXPECT_EQ(generate(req, lang.Value, deps).find("Authorization"), std::string::npos)
        << lang.Value;
  }
}

TEST(CodeDialog, SecretValuesStayAsTemplates) {
  auto env = std::make_shared<domain::Environment>(domain::NewEnvironment("dev"));
  domain::KeyValue tok = kv("token", "s3cret-value");
  tok.Secret = true;
  // One secret and one plain row in the same environment: {{host}} must be filled in while
  // {{token}} stays.
  env->Spec.Values = {tok, kv("host", "api.example.com")};
  Deps deps;
  deps.ActiveEnv = [env] { return env; };
  auto req = httpRequest("GET", "https://{{host}}/me");
  req->Spec.HTTP->Request->Headers = {kv("Authorization", "Bearer {{token}}")};
  const std::string code = generate(req, "curl", deps);
  EXPECT_NE(code.find("https://api.example.com/me"), std::string::npos) << code;
  EXPECT_NE(code.find("{{token}}"), std::string::npos) << code;
  EXPECT_EQ(code.find("s3cret-value"), std::string::npos) << code;
}

// A secret kept out of the snippet is named wherever its {{name}} is left, Basic auth included,
// where it is hidden in base64; an unused secret and a plain variable are not.
TEST(CodeDialog, SecretsLeftInTheSnippetAreNamed) {
  auto env = std::make_shared<domain::Environment>(domain::NewEnvironment("dev"));
  std::vector<domain::KeyValue> rows = {kv("pw", "p"), kv("key", "k"), kv("unused", "u"),
                                        kv("na\u202eme", "n"), kv("host", "api.example.com")};
  // Rows 0 to 3 become secret; host, at index 4, stays plain and so is filled in.
  for (size_t i = 0; i < 4; ++i) rows[i].Secret = true;
  // A locked secret must be named in the note like the others.
  rows[1].Locked = true;
  env->Spec.Values = rows;
  Deps deps;
  deps.ActiveEnv = [env] { return env; };
  auto req = httpRequest("GET", "https://{{host}}/me?k={{key}}");
  req->Spec.HTTP->Request->Auth.Type = "basic";
  req->Spec.HTTP->Request->Auth.BasicAuth = domain::BasicAuth{"ada", "{{pw}}"};
  codeDialogState st;
  st.req = req;
  st.deps = deps;
  st.regenerate();
  st.close();
  // pw comes before key, as in the environment's rows, and the unused secret does not appear.
  EXPECT_EQ(st.secretNote,
            "Secrets are kept out of snippets: {{pw}}, {{key}} are left as written, escaped in a "
            "URL. Put in their values before you run the snippet.");
  // %7B and %7D are the URL forms of { and }, so {{key}} in the query becomes %7B%7Bkey%7D%7D.
  EXPECT_NE(st.code.find("https://api.example.com/me?k=%7B%7Bkey%7D%7D"), std::string::npos)
      << st.code;

  // The same state is used again, so this also shows that regenerate replaces the old note instead
  // of adding to it.
  req->Spec.HTTP->Request->Auth = domain::Auth{};
  req->Spec.HTTP->URL = "https://{{host}}/me";
  req->Spec.HTTP->Request->Headers = {kv("X-N", "{{na\u202eme}}")};
  st.regenerate();
  st.close();
  EXPECT_EQ(st.secretNote,
            "Secrets are kept out of snippets: {{na\\u202eme}} is left as written, escaped in a "
            "URL. Put in its value before you run the snippet.");
  // With no placeholder left the note must become empty, which also takes its paragraph out of the
  // layout.
  req->Spec.HTTP->Request->Headers.clear();
  st.regenerate();
  st.close();
  EXPECT_EQ(st.secretNote, "");
}

TEST(CodeDialog, CopyCopiesTheCodeOrTheError) {
  zui::widgetStartup();
  auto req = httpRequest("GET", "https://api.example.com/items");
  auto st = std::make_shared<codeDialogState>();
  st->req = req;
  std::vector<std::string> toasts;
  // The toasts the dialog sends through Deps land in this list, so it counts the successful
  // copies.
  st->deps.Report.Toast = [&](const std::string& m) { toasts.push_back(m); };
  st->regenerate();
  zelk::uitest::Driver d([&](zui::Ctx& ctx) { return st->layout(ctx); }, 720, 480);
  d.Frame();
  // Keyboard: Tab reaches the language select, then Copy (the toolkit's selects and buttons are
  // Tab stops without keys of their own).
  d.Key(zelk::input::Key::Tab);
  EXPECT_EQ(d.Focused(), d.State<zui::selectState>("code-lang"));
  d.Key(zelk::input::Key::Tab);
  EXPECT_EQ(d.Focused(), d.State<zui::buttonState>("code-copy"));

  const auto* copy = d.FindText("Copy");
  ASSERT_NE(copy, nullptr);
  // The small offsets put the click inside the label and not on its edge.
  d.Click(copy->x + 2, copy->top + 4);
  EXPECT_EQ(d.Clipboard().text, st->code);
  EXPECT_EQ(toasts, std::vector<std::string>{"Copied"});
  // A generator error is shown and copied like a snippet.
  st->code = "generator error: template: bad";
  d.Click(copy->x + 2, copy->top + 4);
  EXPECT_EQ(d.Clipboard().text, "generator error: template: bad");
  EXPECT_EQ(toasts.size(), 2u);
  // Without a clipboard the click handler returns before the toast, so the count stays at 2.
  d.RemoveClipboard();
  d.Click(copy->x + 2, copy->top + 4);
  EXPECT_EQ(toasts.size(), 2u) << "no clipboard: no toast";
  st->close();
}

TEST(CodeDialog, FormatKeyValues) {
  // The row without a key is dropped, while the disabled row b is kept.
  EXPECT_EQ(FormatKeyValues({kv("a", "1"), kv("", "2"), kv("b", "3", false)}, "Trailers"),
            "# --- Trailers ---\na: 1\nb: 3\n");
  // No title and no rows give an empty string, without a heading line.
  EXPECT_EQ(FormatKeyValues({}, ""), "");
  EXPECT_EQ(FormatKeyValues({kv("k", "v")}, ""), "k: v\n");
}

}  // namespace
}  // namespace tavlen::ui::container
