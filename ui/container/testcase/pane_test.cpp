/*
 * Tests the test case editor by laying it out in a test driver, clicking and typing into it, and
 * reading both the drawn texts and the editor's own fields. One group covers the problem list and
 * its wording, the settings controls, the variables and the refusal to leave invalid YAML. The
 * other exports bundles into a temporary folder, with dialogs recorded instead of shown, and
 * checks file names, modes, toasts and secrets. A test opens a case before it touches the editor,
 * and repaints after a change before it reads texts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "base/file.hpp"
#include "base/format.hpp"
#include "ui/container/testcase/editor.hpp"
#include "ui/container/testcase/editor_fixture.hpp"
#include "zelk/input/key.hpp"
#include "zelk/ui/text_input/text_input.hpp"
#include "zelk/ui/widgets/toggles.hpp"
#include "zelk/uitest/driver.hpp"
#include "zelk/uitest/fakes.hpp"

namespace tavlen::testcase {
namespace {

using namespace std::chrono_literals;
using testing::EditorFixture;
using testing::Step;

// Adds a driver to the shared fixture. It is made on demand by Drive(), because some tests call
// the editor's methods without drawing it.
class EditorPane : public EditorFixture {
 protected:
  // Needs an open case, since the layout callback reaches through editor.
  void Drive() {
    d = std::make_unique<zelk::uitest::Driver>(
        [this](zelk::ui::Ctx& ctx) { return editor->Layout(ctx); }, 1600, 1000);
    d->RunUntilIdle();
  }
  // Lets pending work settle before drawing, so the texts read afterwards reflect a change made
  // directly on the editor.
  void Paint() {
    d->RunUntilIdle();
    d->Repaint();
  }
  // Ends every text with a newline, so that a search for "\n10\n" matches a whole text and not a
  // part of "100".
  std::string AllText() {
    std::string out;
    for (const auto& t : d->Texts()) out += t.text + "\n";
    return out;
  }
  // Counts texts, not occurrences: a text that holds the part twice adds one.
  size_t Count(const std::string& part) {
    size_t n = 0;
    for (const auto& t : d->Texts()) n += t.text.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  std::unique_ptr<zelk::uitest::Driver> d;
};

TEST_F(EditorPane, ProblemsListUpToFive) {
  OpenCase(domain::NewTestCase("Problems"));
  Drive();
  // Up to five problems get a line each. Beyond that four are listed and a fifth line counts the
  // rest: 8 problems show 4 lines and "4 more", 6 show 4 lines and "2 more".
  struct Case {
    size_t problems;
    size_t lines;
    std::string more;
  } cases[] = {{0, 0, ""}, {3, 3, ""}, {5, 5, ""}, {8, 4, "\u2026 and 4 more"},
               {6, 4, "\u2026 and 2 more"}};
  for (const auto& c : cases) {
    editor->problems.clear();
    for (size_t i = 0; i < c.problems; ++i) {
      editor->problems.push_back({base::Sprintf("variables[%d]", i), "broken"});
    }
    Paint();
    EXPECT_EQ(Count("broken"), c.lines) << c.problems;
    if (!c.more.empty()) EXPECT_NE(AllText().find(c.more), std::string::npos) << AllText();
  }
  // The six problems of the last case are still set, so a count of zero shows that the tab hides
  // them and not that there are none.
  editor->setTab(kTabYAML);
  Paint();
  EXPECT_EQ(Count("broken"), 0u) << "hidden on the YAML tab";
}

TEST_F(EditorPane, DescribeProblem) {
  domain::TestCase tc = domain::NewTestCase("Names");
  tc.Spec.Setup = {Step("s0", "Auth/Login")};
  // A name of blanks counts as no name, so the messages below call this step 'Auth/Login'.
  tc.Spec.Setup[0].Name = "  ";
  tc.Spec.Steps = {Step("", "")};
  tc.Spec.Steps[0].Name = "Echo";
  OpenCase(tc);
  // Paths count from zero and the wording from one, so assert[12] reads as assertion 13. A place
  // without a step behind it is called by its number, as steps[3] becomes Step 4, and an operator
  // without a label stays in quotes, as "zz" does.
  struct Case {
    std::string where, message, want;
  } cases[] = {
      {"steps[0].assert[0]", "eq needs a value (check for null with op: type, value: null)",
       "Step 'Echo', assertion 1: 'equals' needs an expected value (to check for null, choose "
       "'type is' and null)"},
      {"setup[0].capture[1]", "cookie needs a key", "Setup step 'Auth/Login', capture 2: "
                                                     "'Cookie' needs a name"},
      {"setup[0]", "id \"s0\" is already used by steps[0]",
       "Setup step 'Auth/Login': the step id \"s0\" is already used by Step 'Echo'"},
      {"steps[0].timeout", "\"5 sec\" is not a duration such as 500ms or 10s",
       "Step 'Echo', timeout: \"5 sec\" is not a duration such as 500ms or 10s"},
      {"steps[0].assert[12]", "gte needs a number", "Step 'Echo', assertion 13: '\u2265' needs "
                                                    "a number"},
      {"steps[0].with.headers[0]", "key is required",
       "Step 'Echo', header override 1: the name is missing"},
      {"steps[0].request", "id or ref is required", "Step 'Echo', request: choose a request"},
      {"steps[3]", "id is required", "Step 4: the step id is missing"},
      {"teardown[0].assert[0]", "body needs a path",
       "Teardown step 1, assertion 1: 'Body (JSON)' needs a JSON path"},
      {"variables[2]", "from needs osEnv", "Variable 3: the OS variable's name is missing"},
      {"variables[1]", "variable \"user\" is declared twice",
       "Variable 2: the name \"user\" is used twice"},
      {"metadata", "name is required", "Test case: the test case needs a name"},
      {"steps[0].assert[0]", "zz needs a number", "Step 'Echo', assertion 1: \"zz\" needs a "
                                                  "number"},
      // Places and messages the form has no words for stay as they are.
      {"setup[00]x", "bad", "setup[00]x: bad"},
      {"setup[0]x", "bad", "setup[0]x: bad"},
      {"steps[0].assert[x]", "bad", "Step 'Echo', .assert[x]: bad"},
      {"", "kind is \"Request\", want \"TestCase\"", "kind is \"Request\", want \"TestCase\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editor->describeProblem(c.where, c.message), c.want) << c.where;
  }
}

TEST_F(EditorPane, StepTimeoutTakesOnlyDurations) {
  OpenCase(domain::NewTestCase("Settings"));
  editor->setTab(kTabSettings);
  Drive();
  std::string id = "tc-timeout-" + editor->ID();
  // Fetches the state anew on each call, so nothing is held across frames.
  auto field = [&] { return d->State<zelk::ui::TextInput>(id); };
  ASSERT_TRUE(field()) << "the field keeps its state under its id";
  // The frame is taken once and used again for the second click further down, which relies on the
  // field staying where it is.
  auto f = field()->host->Frame;
  d->Click(f.X + 5, f.Y + f.H / 2);
  // The text has to stay as typed after each key, also while it has no unit yet. The newlines
  // around it keep "1" from matching inside "10".
  for (auto [key, shown] : {std::pair{"1", "1"}, {"0", "10"}, {"s", "10s"}}) {
    d->Type(key);
    d->Frame();
    d->Repaint();
    EXPECT_NE(AllText().find(std::string("\n") + shown + "\n"), std::string::npos) << shown;
  }
  EXPECT_EQ(editor->tc.Spec.Options.Timeout, 10s);
  EXPECT_TRUE(editor->Dirty());
  // The save clears the dirty mark, so the next entry can show that it changes nothing.
  ASSERT_TRUE(editor->Save());

  // "1x" changes nothing and leaves the case clean.
  d->Key(zelk::input::Key::A, zelk::input::kModCtrl);
  // The old text is selected, so this key replaces it and the field passes through "1" on its way
  // to "1x".
  d->Type("1");
  d->Type("x");
  d->Frame();
  EXPECT_EQ(editor->tc.Spec.Options.Timeout, 10s);
  EXPECT_FALSE(editor->Dirty());
  d->Key(zelk::input::Key::A, zelk::input::kModCtrl);
  d->Type("90s");
  d->Frame();
  EXPECT_EQ(editor->tc.Spec.Options.Timeout, 90s);
  // Leaving the field shows the stored form.
  d->Key(zelk::input::Key::Tab);
  Paint();
  EXPECT_NE(AllText().find("\n1m30s\n"), std::string::npos) << AllText();
  d->Click(f.X + 5, f.Y + f.H / 2);
  d->Key(zelk::input::Key::A, zelk::input::kModCtrl);
  // An emptied field stores zero, whereas "1x" above left the old value alone.
  d->Key(zelk::input::Key::Backspace);
  d->Frame();
  EXPECT_EQ(editor->tc.Spec.Options.Timeout, 0s);
}

// Each settings control changes the case and marks it dirty; a save makes it clean again.
TEST_F(EditorPane, SettingsSwitchesAndTagsMarkTheCaseDirty) {
  OpenCase(domain::NewTestCase("Settings"));
  editor->setTab(kTabSettings);
  Drive();
  // Finds the switch through its widget state and clicks the middle of its frame. An ASSERT that
  // fails in here leaves the lambda and not the test, so the checks after act() still run.
  auto clickSwitch = [&](const std::string& prefix) {
    auto sw = d->State<zelk::ui::switchState>(prefix + editor->ID());
    ASSERT_TRUE(sw && sw->el) << prefix;
    auto f = sw->el->Frame;
    d->Click(f.X + f.W / 2, f.Y + f.H / 2);
  };
  // Enter commits the tag. The text input has an ID of its own, the one of the tag control with
  // "-in" at the end.
  auto addTag = [&](const std::string& tag) {
    auto in = d->State<zelk::ui::TextInput>("tc-tags-" + editor->ID() + "-in");
    ASSERT_TRUE(in && in->host);
    auto f = in->host->Frame;
    d->Click(f.X + 5, f.Y + f.H / 2);
    d->Type(tag);
    d->Key(zelk::input::Key::Enter);
  };
  struct Case {
    std::string name;
    std::function<void()> act;
    std::function<bool()> changed;
  } cases[] = {
      {"continue", [&] { clickSwitch("tc-continue-"); },
       [&] { return editor->tc.Spec.Options.ContinueOnFailure; }},
      {"persist", [&] { clickSwitch("tc-persist-"); },
       [&] { return editor->tc.Spec.Options.PersistEnv; }},
      {"tag", [&] { addTag("smoke"); },
       [&] { return editor->tc.Spec.Tags == std::vector<std::string>{"smoke"}; }},
  };
  // The cases share one editor and run in order. Each later one starts clean because the one
  // before it ended with a save, and checking changed() before act() proves that the action made
  // the difference.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(editor->Dirty());
    ASSERT_FALSE(c.changed());
    c.act();
    Paint();
    EXPECT_TRUE(c.changed());
    EXPECT_TRUE(editor->Dirty());
    ASSERT_TRUE(editor->Save());
    Paint();
  }
}

TEST_F(EditorPane, VariablesAddAndYAMLErrors) {
  OpenCase(domain::NewTestCase("Vars"));
  editor->setTab(kTabVariables);
  Drive();
  EXPECT_FALSE(editor->Dirty());
  const auto* add = d->FindText("Add");
  ASSERT_TRUE(add);
  d->Click(add->x + 2, add->top + 4);
  Paint();
  EXPECT_EQ(editor->vars->Rows.size(), 1u);
  EXPECT_TRUE(editor->Dirty());

  editor->setTab(kTabYAML);
  // Appending one line to the valid base text leaves the extra field as the sole error.
  editor->yamlEd->SetText(editor->yamlBase + "extra: 1\n");
  // This switch has to be refused: the tab stays on YAML and the error is shown there, so the
  // edited text is not lost.
  editor->setTab(kTabSteps);
  Paint();
  EXPECT_EQ(editor->tab, kTabYAML);
  EXPECT_NE(AllText().find("unknown field \"extra\""), std::string::npos) << AllText();
}

// Keeps each dialog instead of showing it.
class recordingDialogs : public zelk::ui::DialogHost {
 public:
  // Reports no open dialog and lays out nothing, so a recorded dialog has no effect on the pane.
  // Tests draw its body themselves.
  bool Open() override { return false; }
  zelk::layout::ElementPtr Layout(zelk::ui::Ctx&) override { return nullptr; }
  void Show(zelk::ui::DialogOpts opts) override { shown.push_back(std::move(opts)); }
  std::vector<zelk::ui::DialogOpts> shown;
};

// Prepares two environments and a case with two steps, and exports into a folder of its own. The
// catalog's copy of "Dev" holds two secrets that its stored file lacks, which lets the tests tell
// an export with secrets from one without.
class Export : public EditorPane {
 protected:
  void SetUp() override {
    EditorPane::SetUp();
    env = domain::NewEnvironment("Dev");
    env.Spec.Values = {{.Key = "base", .Value = "http://x", .Enable = true},
                       {.Key = "token", .Value = "t0ps3cret", .Enable = true, .Secret = true},
                       {.Key = "pass", .Value = "hunter2", .Enable = true, .Secret = true}};
    // The stored copy keeps just the first value, which is not secret. Its metadata is copied back
    // after the create, so the full copy put into the catalog later has the same ID.
    domain::Environment plain = env;
    plain.Spec.Values.resize(1);
    ASSERT_TRUE(files->CreateEnvironment(plain));
    env.MetaData = plain.MetaData;
    domain::Environment other = domain::NewEnvironment("Another");
    ASSERT_TRUE(files->CreateEnvironment(other));
    // Loading has to come before the full environment is put in place, or the copy without secrets
    // would take its place again.
    ASSERT_TRUE(catalog->Load());
    domain::TestCase tc = domain::NewTestCase("smoke");
    tc.Spec.Steps = {Step("login", "Auth/Login"), Step("ping", "Ping")};
    OpenCase(tc);
    // The catalog holds secrets unsealed in memory.
    catalog->ReplaceEnvironment(env);
    editor->deps.Dialogs = [this]() -> zelk::ui::DialogHost* { return &dialogs; };
    editor->deps.Files = [this]() -> zelk::ui::FileDialog* { return &fileDialog; };
    out = base::JoinPath(tmp->path(), "out");
    ASSERT_TRUE(base::MkdirAll(out));
  }
  // Shows the dialog's body in a harness frame.
  std::string DialogText() {
    // Draws the body of the latest dialog in a driver as large as the export dialog. There must be
    // a recorded dialog, as back() is called on the list.
    zelk::uitest::Driver body([this](zelk::ui::Ctx& ctx) { return dialogs.shown.back().Body(ctx); },
                              560, 340);
    body.Repaint();
    std::string all;
    for (const auto& t : body.Texts()) all += t.text + "\n";
    return all;
  }
  // Opens the export with the choices made in the form, presses Export and confirms the path.
  std::string ExportTo(const std::string& name, const std::string& envID, bool secrets) {
    // The checks use EXPECT with an early return, because ASSERT does not compile in a function
    // that returns a string.
    editor->Export();
    EXPECT_EQ(dialogs.shown.size(), 1u);
    if (dialogs.shown.empty()) return "";
    // Passes the wanted choices straight to the save instead of clicking through the recorded
    // dialog.
    editor->saveBundle(editor->dump().first, envID, secrets);
    dialogs.shown.clear();
    EXPECT_FALSE(fileDialog.shows.empty());
    if (fileDialog.shows.empty()) return "";
    // Copied before the list is cleared, since its callback is still to be called. With both lists
    // emptied, the next call can expect exactly one dialog again.
    auto opts = fileDialog.shows.back();
    fileDialog.shows.clear();
    std::string path = base::JoinPath(out, name);
    // Confirms the path as given. For a name without an extension the export adds one, so callers
    // have to append it to the returned path.
    opts.OnConfirm({path});
    return path;
  }
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    // lstat looks at the entry itself, so a symlink does not report the mode of its target. A
    // missing file gives 0, which matches none of the expected modes.
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
  }

  domain::Environment env;
  recordingDialogs dialogs;
  zelk::uitest::RecordingFileDialog fileDialog;
  std::string out;
};

TEST_F(Export, DialogChoicesAndWarning) {
  // Two environments exist, so finding "Dev" in the body depends on this choice.
  activeEnv = catalog->EnvironmentByID(env.MetaData.ID);
  editor->Export();
  ASSERT_EQ(dialogs.shown.size(), 1u);
  const auto& dlg = dialogs.shown[0];
  EXPECT_EQ(dlg.Title, "Export test case");
  EXPECT_EQ(dlg.Width, 560);
  EXPECT_EQ(dlg.Height, 340);
  std::string text = DialogText();
  EXPECT_NE(text.find("Dev"), std::string::npos) << "the active environment is chosen";
  // It names no program this build lacks, and says there is no runner here.
  std::string flat = text;
  // The text is drawn in separate lines that may split a phrase. Joined by spaces, it can be
  // searched as a whole.
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  EXPECT_EQ(flat.find("tavlen-cli"), std::string::npos) << text;
  EXPECT_EQ(flat.find("--env-file"), std::string::npos) << text;
  EXPECT_NE(flat.find("no runner"), std::string::npos) << text;
  EXPECT_EQ(text.find("Secret values will be written"), std::string::npos);
  ASSERT_EQ(dlg.Actions.size(), 2u);
  EXPECT_EQ(dlg.Actions[0].Label, "Cancel");
  EXPECT_EQ(dlg.Actions[1].Label, "Export");
  EXPECT_TRUE(dlg.Actions[1].Primary);
  // Without an active environment: "No environment", and the switch alone warns of nothing.
  activeEnv = nullptr;
  // dlg refers to an element of this vector and must not be used after the clear.
  dialogs.shown.clear();
  editor->Export();
  // The test engine's wide glyphs elide the select's label before its chevron.
  text = DialogText();
  EXPECT_NE(text.find("No environ"), std::string::npos) << text;
  EXPECT_FALSE(editor->Dirty()) << "an export neither saves nor marks the case";
}

TEST_F(Export, FileNames) {
  // A lower-case .yaml or .yml at the end is kept; anything else gets .yaml appended, such as
  // ci.txt or a.Yml. The dot in dir.d/x belongs to the folder and does not count as an extension.
  struct Case {
    std::string in, want;
  } cases[] = {{"smoke", "smoke.yaml"},     {"run.yml", "run.yml"},   {"ci.txt", "ci.txt.yaml"},
               {"a.Yml", "a.Yml.yaml"},     {"b.YAML", "b.YAML.yaml"}, {"c.yaml", "c.yaml"},
               {"dir.d/x", "dir.d/x.yaml"}};
  for (const auto& c : cases) EXPECT_EQ(bundlePath(c.in), c.want);
}

TEST_F(Export, ModesToastsAndSafeReplacement) {
  // No environment: 0644 and no count.
  std::string path = ExportTo("smoke", "", true);
  EXPECT_EQ(path + ".yaml", base::JoinPath(out, "smoke.yaml"));
  EXPECT_EQ(Mode(path + ".yaml"), 0644u);
  EXPECT_EQ(toasts.back(), "Exported smoke.yaml");
  auto text = base::ReadFile(path + ".yaml");
  ASSERT_TRUE(text);
  auto doc = base::yaml::Parse(*text);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->Find("kind")->scalar(), "TestBundle");
  const auto* spec = doc->Find("spec");
  ASSERT_TRUE(spec && spec->Find("testCases"));
  EXPECT_EQ(spec->Find("testCases")->items().size(), 1u);
  // The key is absent altogether, not present with an empty value.
  EXPECT_EQ(spec->Find("environment"), nullptr);

  // The environment without its secrets: 0644, two left out.
  ExportTo("dev.yaml", env.MetaData.ID, false);
  std::string dev = base::JoinPath(out, "dev.yaml");
  EXPECT_EQ(Mode(dev), 0644u);
  // token and pass are the two; base is not secret and is not counted.
  EXPECT_EQ(toasts.back(), "Exported dev.yaml (2 secret value(s) left out)");
  EXPECT_EQ(base::ReadFile(dev)->find("hunter2"), std::string::npos);

  // With secrets: 0600, also over the existing 0644 file, nothing else left in the folder.
  ExportTo("dev.yaml", env.MetaData.ID, true);
  EXPECT_EQ(Mode(dev), 0600u);
  EXPECT_NE(base::ReadFile(dev)->find("hunter2"), std::string::npos);
  std::vector<std::string> names;
  // Directory order is unspecified, hence the sort. A temporary file left behind would appear as a
  // third name.
  for (const auto& e : std::filesystem::directory_iterator(out)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dev.yaml", "smoke.yaml"}));

  // A symlink at the target is replaced; the file it pointed to is untouched.
  std::string victim = base::JoinPath(out, "victim.txt");
  ASSERT_TRUE(base::WriteFileAtomic(victim, "keep", 0644));
  std::string link = base::JoinPath(out, "link.yaml");
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  // Writing through the link would change victim.txt and leave the link in place; the checks below
  // look for both.
  ExportTo("link.yaml", env.MetaData.ID, true);
  EXPECT_EQ(*base::ReadFile(victim), "keep");
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(editor->Dirty());
}

TEST_F(Export, BrokenYAMLOpensNoDialog) {
  editor->setTab(kTabYAML);
  // The bracket is not closed, so the text does not parse. The export has to stop with an error
  // before it asks for a dialog.
  editor->yamlEd->SetText("spec: [\n");
  editor->Export();
  EXPECT_TRUE(dialogs.shown.empty());
  ASSERT_FALSE(errors.empty());
  EXPECT_TRUE(errors.back().starts_with("fix the YAML before exporting: ")) << errors.back();
}

}  // namespace
}  // namespace tavlen::testcase
