/*
 * Drives the Actions tab with simulated clicks and keys and checks what they leave in the
 * request's records. actionsHost owns the records, editor slots and flags that the layout points
 * into, and choose picks select items by their drawn text. Records can be checked right after an
 * input, while the tests lay out again with Frame or Repaint before reading widgets that depend on
 * a new value. PostSetProblem and PreviewPostSet are called directly with tables of cases, and the
 * trigger test runs over a real repository in a temporary directory.
 */
#include "ui/container/actions.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/repository/filesystem.hpp"
#include "ui/catalog.hpp"
#include "ui/container/variables_table.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/uitest/driver.hpp"

namespace tavlen::ui::container {
namespace {

namespace zui = zelk::ui;

// Opens the select that shows `current` and picks `label` from its menu.
void choose(zelk::uitest::Driver& d, const std::string& current, const std::string& label) {
  // Looks among the texts already drawn, so a frame must have run before. A failed assertion here
  // returns from this helper only; the calling test goes on.
  const auto* shown = d.FindText(current);
  ASSERT_NE(shown, nullptr) << current;
  d.Click(shown->x + 2, shown->top + 4);
  // Takes the lowest match on screen, because the same label may also be drawn higher up, outside
  // the menu.
  const zelk::uitest::DrawnText* item = nullptr;
  for (const auto& t : d.Texts()) {
    if (t.text == label && (item == nullptr || t.top > item->top)) item = &t;
  }
  ASSERT_NE(item, nullptr) << label;
  d.Click(item->x + 2, item->top + 4);
}

// The driver is the last member and so is destroyed first, while the state its layout reaches
// through this is still there.
struct actionsHost {
  domain::PreRequest pre;
  domain::PostRequest post;
  zui::EditorPtr preScript, postScript;
  int64_t selected = 0;
  zui::TablePtr vars;
  Deps deps;
  std::string preview;
  bool allowPython = true;
  int dirty = 0;
  std::unique_ptr<zelk::uitest::Driver> d;
  actionsHost() {
    zui::widgetStartup();
    d = std::make_unique<zelk::uitest::Driver>([this](zui::Ctx&) { return layout(); }, 900, 600);
  }
  // The slots own editors only if a Python page was shown, hence the null checks.
  ~actionsHost() {
    if (preScript) preScript->Close();
    if (postScript) postScript->Close();
  }
  zui::ViewPtr layout() {
    ActionsOpts o;
    o.ID = "r1";
    o.Selected = &selected;
    o.Deps = deps;
    o.Pre = &pre;
    o.Post = &post;
    // allowPython and the other members are read on each layout, so a test can change them between
    // frames.
    o.PreOpts = {"r1-pre", allowPython, false, {}, ""};
    o.PostOpts = {"r1-post", allowPython, true, HTTPPostFromOptions, "responseBody", 200};
    o.PreScript = &preScript;
    o.PostScript = &postScript;
    o.Preview = preview;
    o.Vars = vars;
    o.DefaultVarStatus = 200;
    // Counts reported edits, which lets a test tell a change made by the user from one made by the
    // layout itself.
    o.MarkDirty = [this] { dirty++; };
    return ActionsPane(*zelk::theme::Current(), o);
  }
};

TEST(Actions, PageIndexAndPythonWithoutTheOption) {
  actionsHost h;
  // Out of range on purpose: without a table there are two pages, so 2 is put back to 0 during the
  // first frame.
  h.selected = 2;
  h.pre.Type = "python";
  h.pre.Script = "print(1)";
  h.allowPython = false;
  h.d->Frame();
  EXPECT_EQ(h.selected, 0) << "no Extract page: back to Before";
  // "python" is not among the options now, so the type select falls back to its first label
  // although the record keeps its type.
  EXPECT_NE(h.d->FindText("None"), nullptr);
  ASSERT_TRUE(h.preScript) << "the script editor shows all the same";
  EXPECT_EQ(h.preScript->Bytes(), "print(1)");
  // Correcting the index and creating the editor are not edits.
  EXPECT_EQ(h.dirty, 0);

  // With a table there are three pages, and the same index 2 is now valid.
  h.vars = NewVariablesTable("vars-r1", nullptr);
  h.selected = 2;
  h.d->Repaint();
  EXPECT_EQ(h.selected, 2);
  const auto* add = h.d->FindText("Add");
  ASSERT_NE(add, nullptr);
  h.d->Click(add->x + 2, add->top + 4);
  ASSERT_EQ(h.vars->Rows.size(), 1u);
  // The new row takes its status from DefaultVarStatus, and adding it counts as one edit.
  EXPECT_EQ(h.vars->Rows[0].cell("status"), "200");
  EXPECT_EQ(h.dirty, 1);
  const auto* after = h.d->FindText("After");
  ASSERT_NE(after, nullptr);
  h.d->Click(after->x + 2, after->top + 4);
  EXPECT_EQ(h.selected, 1);
}

TEST(Actions, SwitchingAwayFromPythonKeepsTheSavedScript) {
  actionsHost h;
  h.pre.Type = "python";
  h.pre.Script = "old()";
  h.d->Frame();
  ASSERT_TRUE(h.preScript);
  // Changes the editor alone; the record still holds "old()" until a flush.
  h.preScript->SetText("new()");
  choose(*h.d, "Python", "None");
  EXPECT_EQ(h.pre.Type, "none");
  // The type is "none" by now, so this flush must leave the saved script as it is.
  FlushPreScript(&h.pre, h.preScript);
  EXPECT_EQ(h.pre.Script, "old()");
  // The editor stayed in its slot through the switch, so going back to Python and flushing brings
  // in the text set earlier.
  h.pre.Type = "python";
  FlushPreScript(&h.pre, h.preScript);
  EXPECT_EQ(h.pre.Script, "new()");
  // A null record and a null editor must both be accepted without effect.
  FlushPreScript(nullptr, h.preScript);
  FlushPostScript(&h.post, nullptr);

  h.post.Type = "python";
  h.selected = 1;
  h.d->Repaint();
  ASSERT_TRUE(h.postScript);
  h.postScript->SetText("x = 1");
  FlushPostScript(&h.post, h.postScript);
  EXPECT_EQ(h.post.Script, "x = 1");
}

TEST(Actions, SetEnvFormDefaultsAndPlaceholder) {
  actionsHost h;
  h.selected = 1;
  // Set directly and not through the select, so the default status is not filled in: the status
  // field starts empty, and typing "201" below gives exactly 201.
  h.post.Type = "setEnv";
  h.preview = "abc";
  h.d->Frame();
  // The layout itself filled in the empty source from DefaultFrom.
  EXPECT_EQ(h.post.PostRequestSet.From, "responseBody");
  auto path = h.d->State<zui::TextInput>("set-path-r1-post");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->cfg.Placeholder, "JSON Path");
  EXPECT_NE(h.d->FindText("Preview: abc"), nullptr);
  choose(*h.d, "Body", "Header");
  EXPECT_EQ(h.post.PostRequestSet.From, "responseHeader");
  // The placeholder is chosen while laying out, so the new source shows in it only after another
  // frame.
  h.d->Frame();
  EXPECT_EQ(h.d->State<zui::TextInput>("set-path-r1-post")->cfg.Placeholder, "Header / Key");

  auto status = h.d->State<zui::TextInput>("set-status-r1-post");
  ASSERT_TRUE(status);
  h.d->Click(status->host->Frame.X + 5, status->host->Frame.Y + 5);
  h.d->Type("201");
  EXPECT_EQ(h.post.PostRequestSet.StatusCode, 201);
  // The field now holds "201x", which does not parse as a whole; the earlier 201 is not kept.
  h.d->Type("x");
  EXPECT_EQ(h.post.PostRequestSet.StatusCode, 0) << "not a number: 0";
}

// The step a user sets up by choosing it and filling the key and path runs: the status starts
// at 200, and while something is missing the pane says what.
TEST(Actions, ChosenSetEnvironmentStepGetsTheDefaultStatusAndSaysWhatIsMissing) {
  actionsHost h;
  h.selected = 1;
  h.d->Frame();
  choose(*h.d, "None", "Set environment");
  EXPECT_EQ(h.post.Type, "setEnv");
  EXPECT_EQ(h.post.PostRequestSet.StatusCode, 200);
  h.d->Frame();
  // The record had 200 right after the choice; the field shows it once the form has been laid out.
  EXPECT_EQ(h.d->State<zui::TextInput>("set-status-r1-post")->value(), "200");
  EXPECT_NE(h.d->FindText("This step will not run: enter the environment key to set."), nullptr);

  auto target = h.d->State<zui::TextInput>("set-target-r1-post");
  h.d->Click(target->host->Frame.X + 5, target->host->Frame.Y + 5);
  h.d->Type("token");
  auto path = h.d->State<zui::TextInput>("set-path-r1-post");
  h.d->Click(path->host->Frame.X + 5, path->host->Frame.Y + 5);
  h.d->Type("$.token");
  h.d->Frame();
  // Only the key and path were typed: the status came from choosing the step and the source from
  // the form's default.
  EXPECT_TRUE(domain::DoablePostRequest(h.post));
  for (const auto& t : h.d->Texts()) EXPECT_EQ(t.text.find("will not run"), std::string::npos);

  // A status the user cleared is not put back, and the pane says it is missing.
  auto status = h.d->State<zui::TextInput>("set-status-r1-post");
  h.d->Click(status->host->Frame.X + 5, status->host->Frame.Y + 5);
  // The click lands near the left edge, so End moves the caret behind "200" before three
  // backspaces empty the field.
  h.d->Key(zelk::input::Key::End);
  for (int i = 0; i < 3; ++i) h.d->Key(zelk::input::Key::Backspace);
  h.d->Frame();
  EXPECT_EQ(h.post.PostRequestSet.StatusCode, 0);
  EXPECT_NE(h.d->FindText("This step will not run: enter the status code the response must "
                          "have, such as 200."),
            nullptr);

  // A stored step keeps its own status when chosen again.
  h.post.PostRequestSet.StatusCode = 201;
  // Going to "None" leaves PostRequestSet untouched, and choosing the step again fills in a status
  // only when it is 0 or less, so 201 survives.
  choose(*h.d, "Set environment", "None");
  choose(*h.d, "None", "Set environment");
  EXPECT_EQ(h.post.PostRequestSet.StatusCode, 201);
}

TEST(Actions, PostSetProblemNamesTheFirstMissingPart) {
  struct {
    std::string target;
    int64_t status;
    std::string from;
    std::string want;
  } cases[] = {
      {"t", 200, "responseBody", ""},
      {"", 200, "responseBody", "enter the environment key to set."},
      {"t", 0, "responseBody", "enter the status code the response must have, such as 200."},
      {"t", -1, "responseHeader", "enter the status code the response must have, such as 200."},
      {"t", 200, "", "choose where the value comes from."},
      {"t", 200, "elsewhere", "choose where the value comes from."},
  };
  // FromKey stays empty in all cases, and the first one still reports no problem: an empty path is
  // not counted as missing. The last case shows that an unknown source gets the same message as an
  // empty one.
  for (const auto& c : cases) {
    domain::PostRequestSet s;
    s.Target = c.target;
    s.StatusCode = c.status;
    s.From = c.from;
    EXPECT_EQ(PostSetProblem(s), c.want) << c.target << " " << c.status << " " << c.from;
  }
}

// Tab walks the set-environment fields in order, the source select included (a Tab stop without
// keys of its own); the navigation bar is not focusable and takes the pointer only.
TEST(Actions, TabWalksTheSetEnvironmentFields) {
  actionsHost h;
  h.selected = 1;
  h.post.Type = "setEnv";
  h.d->Frame();
  auto target = h.d->State<zui::TextInput>("set-target-r1-post");
  ASSERT_TRUE(target);
  // Only the first field is clicked; from here on focus moves by Tab alone.
  h.d->Click(target->host->Frame.X + 5, target->host->Frame.Y + 5);
  EXPECT_EQ(h.d->Focused(), target);
  h.d->Key(zelk::input::Key::Tab);
  EXPECT_EQ(h.d->Focused(), h.d->State<zui::TextInput>("set-status-r1-post"));
  h.d->Key(zelk::input::Key::Tab);
  EXPECT_EQ(h.d->Focused(), h.d->State<zui::selectState>("set-from-r1-post"));
  h.d->Key(zelk::input::Key::Tab);
  EXPECT_EQ(h.d->Focused(), h.d->State<zui::TextInput>("set-path-r1-post"));
  // Typed without a click, so the text reaches the record only if Tab really moved the input focus
  // to the path field.
  h.d->Type("$.id");
  EXPECT_EQ(h.post.PostRequestSet.FromKey, "$.id");
}

TEST(Actions, PreviewPostSetFollowsTheRule) {
  // Status stays empty, so PreviewPostSet treats this as an HTTP response and compares the status
  // code as such.
  egress::Response resp;
  resp.StatusCode = 200;
  resp.JSON = R"({"token":"abc","n":1})";
  resp.ResponseHeaders["X-Id"] = "7";
  cookies::HttpCookie sid;
  sid.Name = "sid";
  sid.Value = "s1";
  resp.Cookies = {sid};
  // Target is filled in for each case, so an empty result comes from the status, the source or the
  // key.
  auto set = [](std::string from, std::string key, int64_t status = 200) {
    domain::PostRequestSet s;
    s.Target = "t";
    s.StatusCode = status;
    s.From = std::move(from);
    s.FromKey = std::move(key);
    return s;
  };
  struct tc {
    domain::PostRequestSet s;
    std::string want;
  };
  const std::vector<tc> cases = {
      {set("responseBody", "$.token"), "abc"},
      {set("responseBody", "$.token", 201), ""},
      {set("responseHeader", "X-Id"), "7"},
      {set("responseCookie", "sid"), "s1"},
      {set("responseCookie", "nope"), ""},
      {set("responseBody", "$.token", 0), ""},  // not a valid rule
      {set("somewhere", "$.token"), ""},
  };
  // Empty results have different causes: 201 does not match the response's 200, "nope" is a valid
  // rule without a matching cookie, and "somewhere" is no known source.
  for (const auto& c : cases) {
    EXPECT_EQ(PreviewPostSet(c.s, &resp), c.want) << c.s.From << " " << c.s.FromKey;
  }
  EXPECT_EQ(PreviewPostSet(set("responseBody", "$.token"), nullptr), "");
}

class ActionsTrigger : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the requests are created before the catalog loads, so that Load finds
    // them. A failed assertion in SetUp keeps the test body from running.
    auto t = base::TempDir::Make("actions");
    ASSERT_TRUE(t);
    tmp.emplace(std::move(*t));
    auto fs = repository::NewFilesystemV2(base::JoinPath(tmp->path(), "data"), "Work");
    ASSERT_TRUE(fs) << fs.error().Message();
    repo = std::move(*fs);
    prefsStore.emplace(prefs::Folders{base::JoinPath(tmp->path(), "share"),
                                      base::JoinPath(tmp->path(), "legacy")});
    ASSERT_TRUE(prefsStore->Load());
    col = domain::NewCollection("Shop");
    ASSERT_TRUE(repo->CreateCollection(col));
    list = domain::NewHTTPRequest("List");
    // Created with a collection, so it is listed under "Shop"; the null collection below makes
    // "Ping" standalone.
    ASSERT_TRUE(repo->CreateRequest(list, &col));
    ping = domain::NewHTTPRequest("Ping");
    ASSERT_TRUE(repo->CreateRequest(ping, nullptr));
    catalog.emplace(repo.get(), &*prefsStore);
    ASSERT_TRUE(catalog->Load());
  }
  // Members are destroyed in reverse order: the catalog goes before the store and repository it
  // points to, and the directory goes after them.
  std::optional<base::TempDir> tmp;
  std::unique_ptr<repository::FilesystemV2> repo;
  std::optional<prefs::Manager> prefsStore;
  std::optional<ui::Catalog> catalog;
  domain::Collection col;
  domain::Request list, ping;
};

TEST_F(ActionsTrigger, PicksStoreIdsAndNoneClearsThem) {
  actionsHost h;
  h.deps.Catalog = &*catalog;
  auto opts = triggerOptions(h.deps);
  // "None", one collection request and one standalone request, in that order.
  ASSERT_EQ(opts.size(), 3u);
  EXPECT_EQ(opts[0].Label, "None");
  EXPECT_EQ(opts[0].Value, "");
  EXPECT_EQ(opts[1].Label, "Shop / List");
  EXPECT_EQ(opts[1].Value, list.MetaData.ID + "|" + col.MetaData.ID);
  EXPECT_EQ(opts[2].Label, "Ping");
  EXPECT_EQ(opts[2].Value, ping.MetaData.ID + "|");

  h.d->Frame();
  choose(*h.d, "None", "Trigger request");
  EXPECT_EQ(h.pre.Type, "triggerRequest");
  // Choosing the type stored only the type; the empty record is made by the layout of this frame.
  h.d->Frame();
  ASSERT_TRUE(h.pre.TriggerRequest) << "an empty record is made";
  EXPECT_EQ(h.pre.TriggerRequest->RequestID, "");
  EXPECT_NE(h.d->FindText("None"), nullptr);

  // Holding the old record keeps its address in use, so the later comparison of pointers cannot be
  // fooled by a reused one.
  auto before = h.pre.TriggerRequest;
  choose(*h.d, "None", "Ping");
  EXPECT_EQ(h.pre.TriggerRequest->RequestID, ping.MetaData.ID);
  EXPECT_EQ(h.pre.TriggerRequest->CollectionID, "");
  EXPECT_NE(h.pre.TriggerRequest, before) << "the shared part is replaced, not changed";
  choose(*h.d, "Ping", "Shop / List");
  EXPECT_EQ(h.pre.TriggerRequest->RequestID, list.MetaData.ID);
  EXPECT_EQ(h.pre.TriggerRequest->CollectionID, col.MetaData.ID);
  // The empty value has no bar to split at, so both ids end up empty, while the record itself
  // remains.
  choose(*h.d, "Shop / List", "None");
  EXPECT_EQ(h.pre.TriggerRequest->RequestID, "");
  EXPECT_EQ(h.pre.TriggerRequest->CollectionID, "");
  // One choice of the type and three picks make at least four reported edits.
  EXPECT_GE(h.dirty, 4);

  // A trigger that names a request no longer there shows "None" and keeps its ids.
  auto gone = std::make_shared<domain::TriggerRequest>();
  gone->RequestID = "gone";
  gone->CollectionID = "c";
  h.pre.TriggerRequest = gone;
  // Laying out must not write to the record: the ids stay until the user picks something else.
  h.d->Repaint();
  EXPECT_EQ(h.pre.TriggerRequest->RequestID, "gone");
  // Default Deps have no catalog, which leaves "None" alone.
  EXPECT_EQ(triggerOptions(Deps{}).size(), 1u);
}

}  // namespace
}  // namespace tavlen::ui::container
