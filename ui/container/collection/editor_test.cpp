/*
 * Runs the collection editor against a test application with a repository and a catalog. The
 * fixture's open() stores a collection, loads it back and hosts an editor over it; the tests then
 * change fields directly or through simulated input, save, and compare with what stored() loads
 * again. Widgets of a pane exist only while its tab is active, so tests that look at auth fields
 * set active to 2 or click the tab first.
 */
#include "ui/container/collection/editor.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "internal/repository/filesystem.hpp"
#include "ui/catalog.hpp"
#include "ui/container/kv_table.hpp"
#include "ui/container/title_row.hpp"
#include "ui/testkit/editor_kit.hpp"
#include "ui/testkit/testkit.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/menu.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/select.hpp"

namespace tavlen::collection {
namespace {

// The editor depends on the kit and the kit on the application, so they are built in that order
// and released in reverse. d is not owned; it refers to the driver that hosts the current editor.
class ColEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    app.Build();
    kit = std::make_unique<ui::testkit::EditorKit>(app);
  }
  void TearDown() override {
    // ed may be null here, since a test can close and reset its own editor.
    if (ed) ed->Close();
    ed.reset();
    kit.reset();
  }
  ui::App& a() { return app.app(); }
  // Goes through the repository and the catalog, so the editor opens on a record as loaded, not on
  // the one built here. The collection always has one header, X-Env. A failed ASSERT leaves only
  // this helper, not the calling test.
  void open(domain::Auth auth, std::string notes = "") {
    domain::Collection c = domain::NewCollection("Shop");
    c.Spec.Auth = std::move(auth);
    c.Spec.Notes = std::move(notes);
    domain::KeyValue h;
    h.ID = "h1";
    h.Key = "X-Env";
    h.Value = "{{env}}";
    h.Enable = true;
    c.Spec.Headers = {h};
    auto made = a().repo->CreateCollection(c);
    ASSERT_TRUE(made) << made.error().Message();
    colID = c.ID();
    ASSERT_TRUE(a().catalog->Load());
    auto stored = a().catalog->CollectionByID(colID);
    ASSERT_NE(stored, nullptr);
    auto made2 = Open(*stored, kit->Deps());
    // Open returns the interface, but what it builds is always this namespace's Container, so the
    // static cast holds. release() hands the ownership over to ed.
    ed.reset(static_cast<Container*>(made2.release()));
    d = &kit->Host(*ed);
    // A first frame, so that the driver has drawn text and laid-out widgets before a test uses
    // them.
    d->Frame();
  }
  // Loads the catalog again first, so the answer reflects what was written and not what the editor
  // holds. EXPECT is used because ASSERT cannot appear in a function that returns a value.
  domain::Collection stored() {
    EXPECT_TRUE(a().catalog->Load());
    auto c = a().catalog->CollectionByID(colID);
    return c ? *c : domain::Collection{};
  }
  // The shown label of the auth select.
  std::string authLabel() {
    // Returns the first option label found among the drawn texts, so it needs the Auth tab active
    // and the select's list closed; an open list would show several labels.
    d->Repaint();
    for (const auto& [label, type] : kAuthOptions) {
      if (d->FindText(label)) return label;
    }
    return "";
  }
  // Does what the select's callback does, without opening its list.
  void choose(const std::string& type) {
    ed->authType = type;
    ed->markDirty();
  }
  // The id is built as authPane builds it, prefix plus collection id. The repaint lays out the
  // current auth kind first, so its fields exist when their state is looked up.
  std::shared_ptr<zelk::ui::TextInput> field(const std::string& prefix) {
    d->Repaint();
    return d->State<zelk::ui::TextInput>(prefix + colID);
  }

  ui::testkit::TestApp app;
  std::unique_ptr<ui::testkit::EditorKit> kit;
  std::unique_ptr<Container> ed;
  zelk::uitest::Driver* d = nullptr;
  std::string colID;
};

TEST_F(ColEditor, AuthTypesShowAndSaveAsStored) {
  struct Case {
    std::string stored;
    int64_t index;
    std::string saved;
  };
  // The two index-0 rows differ on saving: an empty type is stored as "none", while "inherit"
  // shows as "None" but is kept.
  for (const Case& c : std::vector<Case>{{"", 0, "none"},
                                         {"inherit", 0, "inherit"},
                                         {"token", 1, "token"},
                                         {"apiKey", 3, "apiKey"}}) {
    SCOPED_TRACE(c.stored);
    domain::Auth auth;
    auth.Type = c.stored;
    open(auth);
    EXPECT_EQ(optionIndex(ed->authType), c.index);
    ed->active = 2;
    EXPECT_EQ(authLabel(), kAuthOptions[static_cast<size_t>(c.index)].first);
    // Nothing was edited, so the editor is marked dirty by hand before the save.
    ed->markDirty();
    ASSERT_TRUE(ed->Save());
    EXPECT_EQ(stored().Spec.Auth.Type, c.saved);
    // The next round's open() replaces ed without closing it, so each round closes its own.
    ed->Close();
    ed.reset();
  }
}

// Only the chosen kind's record reaches the file: a password replaced by a token is gone.
TEST_F(ColEditor, SavingKeepsOnlyTheChosenKindsRecord) {
  domain::Auth auth;
  auth.Type = "basic";
  auth.BasicAuth = domain::BasicAuth{"ada", "pw-1"};
  open(auth);
  choose("token");
  ed->token = "tok-9";
  ASSERT_TRUE(ed->Save());
  const domain::Auth got = stored().Spec.Auth;
  EXPECT_EQ(got.Type, "token");
  ASSERT_TRUE(got.TokenAuth);
  EXPECT_EQ(got.TokenAuth->Token, "tok-9");
  EXPECT_FALSE(got.BasicAuth);
  EXPECT_FALSE(got.APIKeyAuth);
  EXPECT_EQ(ed->user, "ada") << "the typed fields stay in the editor";
  // Searches every regular file of the workspace, not just the collection's record, so the old
  // password is also noticed if it was left in some other file.
  for (const auto& f : std::filesystem::recursive_directory_iterator(*a().repo->WorkspaceDir())) {
    if (!f.is_regular_file()) continue;
    const auto text = base::ReadFile(f.path().string());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("pw-1"), std::string::npos) << f.path();
  }
  // With "none" no branch of Save fills a record, so the token stored a moment ago must disappear
  // too.
  choose("none");
  ASSERT_TRUE(ed->Save());
  EXPECT_FALSE(stored().Spec.Auth.TokenAuth);
}

TEST_F(ColEditor, NotesEditsAndUndoFollowTheSavedText) {
  open(domain::Auth{}, "first");
  EXPECT_FALSE(ed->Dirty());
  d->Focus().Focus(ed->notes);
  d->Key(zelk::input::Key::End, zelk::input::kModCtrl);
  d->Type("!");
  EXPECT_TRUE(ed->Dirty()) << "notes alone make the editor dirty";
  // Typing in the notes does not set the dirty flag, so once undo restores the saved text nothing
  // else keeps the editor dirty.
  d->Key(zelk::input::Key::Z, zelk::input::kModCtrl);
  EXPECT_EQ(std::string(ed->notes->Bytes()), "first");
  EXPECT_FALSE(ed->Dirty()) << "undone back to the saved text";
  // Undo left the text at "first", so this save must store "first?".
  d->Type("?");
  ASSERT_TRUE(ed->Save());
  EXPECT_FALSE(ed->Dirty());
  EXPECT_EQ(stored().Spec.Notes, "first?");
  EXPECT_EQ(kit->report.toasts.back(), "Collection saved");
  EXPECT_EQ(kit->report.dirty.back(), false);
}

TEST_F(ColEditor, RenameWritesAtOnceAndKeepsPendingEdits) {
  open(domain::Auth{}, "n");
  ui::container::AddKVRow(*ed->headers, [this] { ed->markDirty(); });
  (*ed->headers->Rows.back().Cells)["key"] = "X-New";
  // Makes the same call as the title row's callback. It writes ed->col, whose headers are still
  // the stored ones; the new row exists only in the table until Save collects it.
  ui::container::RenameCollection(ed->col, "Store", ed->deps);
  EXPECT_EQ(ed->Title(), "Store");
  EXPECT_TRUE(ed->Dirty());
  const domain::Collection c = stored();
  EXPECT_EQ(c.MetaData.Name, "Store");
  EXPECT_EQ(c.Spec.Headers.size(), 1u) << "the pending header is not written by the rename";
  ASSERT_TRUE(ed->Save());
  // X-Env from open() and the added X-New.
  EXPECT_EQ(stored().Spec.Headers.size(), 2u);
  EXPECT_EQ(stored().MetaData.Name, "Store");
}

TEST_F(ColEditor, APIKeyFieldHighlightsKnownVariables) {
  auto env = std::make_shared<domain::Environment>(domain::NewEnvironment("Dev"));
  domain::KeyValue kv;
  kv.ID = "e1";
  kv.Key = "apiKey";
  kv.Value = "k";
  kv.Enable = true;
  env->Spec.Values = {kv};
  domain::Auth auth;
  auth.Type = "apiKey";
  auth.APIKeyAuth = domain::APIKeyAuth{"X-Key", "{{apiKey}} {{nope}}"};
  open(auth);
  // The auth fields are handed varSrc at each layout, so setting the environment before the Auth
  // tab is drawn is enough.
  ed->varSrc.Env = [env] { return env; };
  ed->active = 2;
  const auto value = field("col-apival-");
  ASSERT_NE(value, nullptr);
  ASSERT_TRUE(value->Highlight);
  const auto spans = value->Highlight(value->value());
  // One span for each variable: apiKey is in the environment and gets the Info colour, nope is not
  // and gets Warning.
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].Color, zelk::theme::Current()->Info);
  EXPECT_EQ(spans[1].Color, zelk::theme::Current()->Warning);
  EXPECT_NE(ed->headers->CellHighlight, nullptr) << "header values are assisted too";
}

TEST_F(ColEditor, BasicPasswordIsMaskedAndTabsSwitch) {
  domain::Auth auth;
  auth.Type = "basic";
  auth.BasicAuth = domain::BasicAuth{"ada", "pw-1"};
  open(auth);
  EXPECT_TRUE(d->FindText("Notes") && d->FindText("Headers") && d->FindText("Auth"));
  // Arrow keys on the strip are the toolkit's; a press picks a tab.
  const zelk::uitest::DrawnText* hdr = d->FindText("Headers");
  // Three units in from the text's corner, so the press lands on the label itself.
  d->Click(hdr->x + 3, hdr->top + 3);
  EXPECT_EQ(ed->active, 1);
  d->Repaint();
  EXPECT_NE(d->FindText("X-Env"), nullptr);
  const zelk::uitest::DrawnText* au = d->FindText("Auth");
  d->Click(au->x + 3, au->top + 3);
  EXPECT_EQ(ed->active, 2);
  const auto pass = field("col-pass-");
  ASSERT_NE(pass, nullptr);
  EXPECT_TRUE(pass->cfg.Password);
  // The stored password must not be drawn in clear anywhere in the frame.
  EXPECT_EQ(d->FindText("pw-1"), nullptr);
  EXPECT_FALSE(ed->Dirty()) << "switching tabs is not an edit";
}

}  // namespace
}  // namespace tavlen::collection
