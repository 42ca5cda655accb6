// The document folder, document paths and the editors over them; the Python suite runs the real
// Python language server (third_party/fetched/pyright, from scripts/fetch-third-party) on Debian's
// nodejs through the real manager.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <typeinfo>

#include "base/context.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "executor/type_stub.hpp"
#include "tests/support/scoped_env.hpp"
#include "ui/langsrv/langsrv.hpp"
#include "zelk/highlight/highlighter.hpp"

namespace tavlen::langsrv {
namespace {

using namespace std::chrono_literals;
using testsupport::ScopedEnv;

// Shows whether a file was touched: ino changes when another file takes over the name, mtime when
// bytes are written in place.
struct FileStamp {
  ino_t ino = 0;
  timespec mtime{};
  mode_t mode = 0;
};

// stat follows links, and the mask drops the file type bits so that mode compares directly with
// values such as 0755. A failed stat is a test failure and leaves zeros.
FileStamp StampOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_ino, st.st_mtim, st.st_mode & 07777};
}

// Any read failure gives "<missing>", so a content check fails with a readable message instead of
// an exception.
std::string Read(const std::string& path) { return base::ReadFile(path).value_or("<missing>"); }

// typeid on the dereferenced pointers compares the dynamic types, so this asks whether the
// editor's highlighter is the same class that NewNoop makes.
bool Plain(const zelk::ui::EditorPtr& ed) {
  auto noop = zelk::highlight::NewNoop();
  return ed->Path.empty() && typeid(*ed->hl) == typeid(*noop);
}

// A service over a recording-free manager stand-in: the document tests never reach a server.
struct NoServers final : Servers {
  void Register(const std::string&, zelk::lsp::ServerConfig) override {}
  void Unregister(const std::string&) override {}
  void Restart(const std::string&) override {}
  std::vector<std::string> Running() override { return {}; }
  // The callbacks are dropped, so no server error or activity ever reaches the service through
  // this object.
  void OnError(std::function<void(const zelk::lsp::ServerError&)>) override {}
  void OnActivity(std::function<void()>) override {}
};

TEST(LangDocsTest, FreshFolderGetsTheFilesWithTheirModes) {
  auto tmp = base::TempDir::Make("langdocs").value();
  // The parent "a" does not exist either, so writeWorkspace has to create both levels.
  const std::string dir = tmp.path() + "/a/lsp-workspace";
  ASSERT_TRUE(writeWorkspace(dir));
  EXPECT_EQ(StampOf(dir).mode, 0755u);
  EXPECT_EQ(StampOf(dir + "/pre").mode, 0755u);
  EXPECT_EQ(StampOf(dir + "/post").mode, 0755u);
  EXPECT_EQ(Read(dir + "/tavlen.pyi"), executor::TypeStub());
  // The text is spelled out rather than taken from workspaceFiles(), so a change to the constant
  // also has to be made here.
  EXPECT_EQ(Read(dir + "/pyrightconfig.json"),
            "{\n"
            "  \"typeCheckingMode\": \"basic\",\n"
            "  \"reportMissingImports\": \"warning\",\n"
            "  \"reportMissingModuleSource\": \"none\",\n"
            "  \"executionEnvironments\": [\n"
            "    {\"root\": \"pre\", \"extraPaths\": [\".\"]},\n"
            "    {\"root\": \"post\", \"extraPaths\": [\".\"]}\n"
            "  ]\n"
            "}\n");
  // For the two stubs only the lines that set the globals' types are checked here; the loop below
  // compares the full bytes.
  const std::string pre = Read(dir + "/pre/__builtins__.pyi");
  EXPECT_NE(pre.find("from tavlen import Request\n"), std::string::npos) << pre;
  EXPECT_NE(pre.find("response: None\n"), std::string::npos) << pre;
  const std::string post = Read(dir + "/post/__builtins__.pyi");
  EXPECT_NE(post.find("from tavlen import Request, Response\n"), std::string::npos) << post;
  EXPECT_NE(post.find("response: Response\n\"\"\"The response.\"\"\""), std::string::npos) << post;
  ASSERT_EQ(workspaceFiles().size(), 4u);
  for (const auto& [name, bytes] : workspaceFiles()) {
    EXPECT_EQ(StampOf(dir + "/" + name).mode, 0644u) << name;
    EXPECT_EQ(Read(dir + "/" + name), bytes) << name;
  }
}

TEST(LangDocsTest, RunsAgainRewritingOnlyWhatDiffers) {
  auto tmp = base::TempDir::Make("langdocs").value();
  const std::string dir = tmp.path() + "/ws";
  ASSERT_TRUE(writeWorkspace(dir));
  std::map<std::string, FileStamp> before;
  // Taken after the first run, so these stamps are what a run that writes nothing must leave
  // unchanged.
  for (const auto& [name, bytes] : workspaceFiles()) before[name] = StampOf(dir + "/" + name);
  std::this_thread::sleep_for(20ms);  // a rewrite would show in the modification time
  ASSERT_TRUE(writeWorkspace(dir));
  for (const auto& [name, bytes] : workspaceFiles()) {
    FileStamp now = StampOf(dir + "/" + name);
    EXPECT_EQ(now.ino, before[name].ino) << name;
    EXPECT_EQ(now.mtime.tv_sec, before[name].mtime.tv_sec) << name;
    EXPECT_EQ(now.mtime.tv_nsec, before[name].mtime.tv_nsec) << name;
  }

  // A hand edit is put right; a leftover root stub goes, and its absence next time is no error.
  ASSERT_TRUE(base::WriteFileAtomic(dir + "/tavlen.pyi", "def log(): ...\n", 0600));
  // This name at the root is in staleFiles(), unlike the files of the same name in pre and post.
  ASSERT_TRUE(base::WriteFileAtomic(dir + "/__builtins__.pyi", "request: int\n"));
  ASSERT_TRUE(writeWorkspace(dir));
  EXPECT_EQ(Read(dir + "/tavlen.pyi"), executor::TypeStub());
  // The edit above left mode 0600. Because the bytes differed, the file was written again, and
  // that write sets 0644.
  EXPECT_EQ(StampOf(dir + "/tavlen.pyi").mode, 0644u);
  EXPECT_FALSE(base::Exists(dir + "/__builtins__.pyi"));
  // Repairing one file must not replace its neighbours, so the inode from the first run is still
  // there.
  EXPECT_EQ(StampOf(dir + "/pyrightconfig.json").ino, before["pyrightconfig.json"].ino);
  EXPECT_TRUE(writeWorkspace(dir));
}

TEST(LangDocsTest, FailuresAreJoinedWhileTheRestIsWritten) {
  auto tmp = base::TempDir::Make("langdocs").value();
  const std::string dir = tmp.path() + "/ws";
  ASSERT_TRUE(base::MkdirAll(dir));
  // A plain file named pre makes creating the parent folder of pre/__builtins__.pyi fail, which is
  // the first of the two failures expected below.
  ASSERT_TRUE(base::WriteFileAtomic(dir + "/pre", "not a folder"));
  // A folder where the stale file sits cannot be removed as a file.
  ASSERT_TRUE(base::MkdirAll(dir + "/__builtins__.pyi/x"));
  auto st = writeWorkspace(dir);
  ASSERT_FALSE(st);
  const std::string msg = st.error().Message();
  // The joined message has one line per failure, so one newline means two failures: the blocked
  // pre folder and the stale entry that would not go.
  auto lines = std::count(msg.begin(), msg.end(), '\n') + 1;
  EXPECT_EQ(lines, 2) << msg;
  EXPECT_NE(msg.find(dir + "/pre"), std::string::npos) << msg;
  // The order follows writeWorkspace, which goes through the files to write before the files to
  // remove.
  EXPECT_LT(msg.find(dir + "/pre"), msg.find("__builtins__.pyi")) << msg;
  EXPECT_EQ(Read(dir + "/tavlen.pyi"), executor::TypeStub());
  // Index 3 is pyrightconfig.json. It comes after the failing entry in the list, so its presence
  // shows that the loop went on.
  EXPECT_EQ(Read(dir + "/pyrightconfig.json"), workspaceFiles()[3].second);
  EXPECT_TRUE(base::Exists(dir + "/post/__builtins__.pyi"));

  // The service still starts and reports it once as the Python server failing to start.
  auto svc = Service::New(std::make_shared<NoServers>(), dir, nullptr);
  svc->PathReady();
  auto notices = svc->Drain();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].Message.find("preparing workspace " + dir + ": "), std::string::npos)
      << notices[0].Message;

  // A folder that cannot be made stops at once.
  auto blocked = writeWorkspace(dir + "/pre/ws");
  ASSERT_FALSE(blocked);
  // dir/pre is a plain file, so the first MkdirAll fails and its error is returned alone, before
  // anything is collected.
  EXPECT_EQ(blocked.error().Message().find('\n'), std::string::npos);
}

TEST(LangDocsTest, FolderFollowsTheConfigurationVariables) {
  auto tmp = base::TempDir::Make("langdocs").value();
  {
    // Each case has its own block, so its ScopedEnv objects end before the next case sets the same
    // variables.
    ScopedEnv xdg("XDG_CONFIG_HOME", tmp.path() + "/xdg");
    ScopedEnv home("HOME", tmp.path() + "/home");
    EXPECT_EQ(workspaceDir(), tmp.path() + "/xdg/tavlen/lsp-workspace");
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", tmp.path() + "/home");
    EXPECT_EQ(workspaceDir(), tmp.path() + "/home/.config/tavlen/lsp-workspace");
  }
  {
    // With neither variable there is no configuration folder to name, so workspaceDir turns to
    // TMPDIR.
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv tmpdir("TMPDIR", tmp.path());
    EXPECT_EQ(workspaceDir(), tmp.path() + "/lsp-workspace");
    // No writeWorkspace has run here: asking for the path was enough for privateDirIn to create
    // the folder, with its own mode 0700.
    EXPECT_EQ(StampOf(tmp.path() + "/lsp-workspace").mode, 0700u);
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv tmpdir("TMPDIR", std::nullopt);
    // This works on the real /tmp. The plain name comes back when /tmp/lsp-workspace does not
    // exist yet, or is a folder of this user that group and others cannot write to.
    EXPECT_EQ(workspaceDir(), "/tmp/lsp-workspace");
  }
}

// Each case puts something under the shared name and checks whether workspaceDir accepts it or
// makes a fresh folder beside it.
TEST(LangDocsTest, SharedFallbackIsUsedOnlyWhenItIsOurs) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;  // nothing: no folder yet
    // True when the shared path itself must come back, false when a new folder with a random
    // ending must.
    bool ours;
  };
  // The deciding bits are 022: 0755 & 022 is 0 and passes, 0777 & 022 is 022 and 0770 & 022 is
  // 020, so both are refused. Those two modes are set with chmod because the umask would trim a
  // mode given to mkdir.
  const std::vector<Case> cases = {
      {"missing", nullptr, true},
      {"ours 0700", [](const std::string& d) { ::mkdir(d.c_str(), 0700); }, true},
      {"ours 0755", [](const std::string& d) { ::mkdir(d.c_str(), 0755); }, true},
      {"mode 0777", [](const std::string& d) { ::mkdir(d.c_str(), 0), ::chmod(d.c_str(), 0777); },
       false},
      {"group-writable",
       [](const std::string& d) { ::mkdir(d.c_str(), 0), ::chmod(d.c_str(), 0770); }, false},
      {"another user's",
       [](const std::string& d) {
         ::mkdir(d.c_str(), 0755);
         // Giving a folder to another user needs root. A failed ASSERT leaves only this lambda, so
         // the checks in the loop still run afterwards.
         ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0) << "the test needs to run as root";
       },
       false},
      {"a plain file", [](const std::string& d) { ASSERT_TRUE(base::WriteFileAtomic(d, "x")); },
       false},
      {"a link to our folder",
       [](const std::string& d) {
         ::mkdir((d + "-target").c_str(), 0700);
         // The target would pass every test on its own. The case is refused only because lstat
         // looks at the link and not at the folder behind it.
         ASSERT_EQ(::symlink((d + "-target").c_str(), d.c_str()), 0);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tmp = base::TempDir::Make("langdocs").value();
    const std::string shared = tmp.path() + "/lsp-workspace";
    if (c.make) c.make(shared);
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv tmpdir("TMPDIR", tmp.path());
    const std::string got = workspaceDir();
    if (c.ours) {
      EXPECT_EQ(got, shared);
      // An accepted folder may have mode 0700 or 0755, so only the write bits of group and others
      // are checked.
      EXPECT_EQ(StampOf(got).mode & 022, 0u);
      continue;
    }
    // rfind with position 0 tests for a prefix. It is an ASSERT because the checks below make
    // sense only for a freshly made folder.
    ASSERT_EQ(got.rfind(tmp.path() + "/lsp-workspace-", 0), 0u) << got;
    // The 7 extra characters are the dash and the six that mkdtemp fills in.
    EXPECT_EQ(got.size(), shared.size() + 7);
    struct stat st {};
    // lstat again, so that a link to a folder would not pass as a folder.
    ASSERT_EQ(::lstat(got.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    // The replacement has to be usable too, not merely present.
    EXPECT_TRUE(writeWorkspace(got));
  }
}

// The order of the members matters: dir is built from tmp and svc from dir. They are destroyed in
// reverse, after the destructor's body has closed the editors, so the service and the folder
// outlive every open editor.
struct EditorsFixture {
  base::TempDir tmp = base::TempDir::Make("langeditors").value();
  std::string dir = tmp.path() + "/lsp-workspace";
  std::shared_ptr<Service> svc = Service::New(std::make_shared<NoServers>(), dir, nullptr);
  std::vector<zelk::ui::EditorPtr> editors;

  ~EditorsFixture() {
    for (auto& e : editors) e->Close();
  }
  // Hands back the same pointer, so a call that makes an editor can be wrapped in Keep and still
  // be assigned.
  zelk::ui::EditorPtr Keep(zelk::ui::EditorPtr e) {
    editors.push_back(e);
    return e;
  }
};

// One counter serves everything: the two editors take 1 and 2, and the two direct docPath calls
// take 3 and 4 although their folder and extension differ.
TEST(LangEditorsTest, DocumentPathsCountEveryDocumentOfTheRun) {
  EditorsFixture f;
  auto a = f.Keep(f.svc->NewScriptEditor("pre", "a1-pre", "request.url"));
  auto b = f.Keep(f.svc->NewScriptEditor("pre", "a1-pre", ""));
  EXPECT_EQ(a->Path, f.dir + "/pre/a1-pre-1.py");
  EXPECT_EQ(b->Path, f.dir + "/pre/a1-pre-2.py");
  EXPECT_EQ(a->Bytes(), "request.url");
  EXPECT_EQ(f.svc->docPath("post", "a1-post", ".py"), f.dir + "/post/a1-post-3.py");
  // With an empty sub the file lies directly in the folder. The two spaces and the é each become
  // one underscore, giving body_my__ and then the number.
  EXPECT_EQ(f.svc->docPath("", "body my é", ".json"), f.dir + "/body_my__-4.json");

  // Another service counts on its own.
  auto other = Service::New(std::make_shared<NoServers>(), f.dir, nullptr);
  EXPECT_EQ(other->docPath("pre", "x", ".py"), f.dir + "/pre/x-1.py");
}

TEST(LangEditorsTest, SanitizeKeepsNamesSafeForPaths) {
  struct Case {
    std::string in, want;
  };
  // Underscores are counted per character: "../" gives three, and "日本" gives two although it is
  // six bytes long. The literal with \xfe is split before "b" because b is a hex digit and would
  // otherwise be read as part of the escape.
  const std::vector<Case> cases = {
      {"body my é", "body_my__"},
      {"Req_01-pre", "Req_01-pre"},
      {"../etc/passwd", "___etc_passwd"},
      {"日本", "__"},
      {"a\xff\xfe"
       "b",
       "a__b"},              // each invalid byte on its own
      {"x\xe2\x82", "x__"},  // a cut-off sequence: two invalid bytes
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize(c.in), c.want) << c.in;
}

TEST(LangEditorsTest, BodyAndCodeEditorsGetDocumentsOnlyForKnownKinds) {
  EditorsFixture f;
  bool applied = false;
  // Sets a flag when the option is run, which shows that NewBodyEditor passes its options on for
  // document editors and plain editors alike.
  zelk::ui::EditorOption mark = [&](zelk::ui::Editor&) { applied = true; };

  struct BodyCase {
    std::string format, ext;  // ext empty: a plain editor
  };
  // "JSON" is expected to be plain because the format is compared case-sensitively.
  for (const BodyCase& c : std::vector<BodyCase>{
           {"json", ".json"}, {"xml", ".xml"}, {"text", ""}, {"", ""}, {"JSON", ""}}) {
    SCOPED_TRACE(c.format);
    // Reset for each format, or the first success would hide a later editor that ignored the
    // option.
    applied = false;
    auto e = f.Keep(f.svc->NewBodyEditor("body-r1", c.format, "{}", {mark}));
    EXPECT_TRUE(applied);
    EXPECT_EQ(e->Bytes(), "{}");
    if (c.ext.empty()) {
      EXPECT_TRUE(Plain(e)) << e->Path;
    } else {
      // Only the start and the end of the path are checked, since the number between them depends
      // on how many documents came before.
      EXPECT_EQ(e->Path.rfind(f.dir + "/body-r1-", 0), 0u) << e->Path;
      EXPECT_EQ(e->Path.substr(e->Path.size() - c.ext.size()), c.ext);
    }
  }

  struct CodeCase {
    std::string generator, ext;
  };
  // The extension takes two lookups, generator to language and language to row: axios and
  // node-fetch both become javascript and so .js. "cobol" has no language and gives a plain
  // editor.
  for (const CodeCase& c : std::vector<CodeCase>{{"curl", ".sh"},
                                                 {"python", ".py"},
                                                 {"golang", ".go"},
                                                 {"axios", ".js"},
                                                 {"node-fetch", ".js"},
                                                 {"java-okhttp", ".java"},
                                                 {"ruby-net", ".rb"},
                                                 {"dot-net", ".cs"},
                                                 {"cobol", ""}}) {
    SCOPED_TRACE(c.generator);
    auto e = f.Keep(f.svc->NewCodeViewer(c.generator, "echo hi"));
    EXPECT_EQ(e->Bytes(), "echo hi");
    if (c.ext.empty()) {
      EXPECT_TRUE(Plain(e)) << e->Path;
      continue;
    }
    const std::string name = e->Path.substr(f.dir.size());
    ASSERT_EQ(e->Path.substr(0, f.dir.size()), f.dir);
    EXPECT_EQ(name.rfind("/codegen-", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - c.ext.size()), c.ext) << name;
    // The search starts at 1 to skip the leading slash. Finding no other one means the document is
    // not in a subfolder.
    EXPECT_EQ(name.find('/', 1), std::string::npos) << name;
  }
  // Plain editors take no number.
  auto documents = std::count_if(f.editors.begin(), f.editors.end(),
                                 [](const auto& e) { return !e->Path.empty(); });
  // The two body documents and eight code documents above make ten, so this one is number 11. Had
  // the plain editors taken numbers too, it would be higher.
  auto curl = f.Keep(f.svc->NewCodeViewer("curl", "curl x"));
  EXPECT_EQ(curl->Path, f.dir + "/codegen-" + std::to_string(documents + 1) + ".sh");

  // Opening documents writes nothing: the folder holds only the prepared files.
  for (auto& e : f.editors) e->AttachLSP();
  // Only the top level is listed, and the names are compared in order, so this relies on ReadDir
  // returning them sorted.
  auto root = base::ReadDir(f.dir).value();
  std::vector<std::string> names;
  for (const auto& e : root) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"post", "pre", "pyrightconfig.json", "tavlen.pyi"}));
}

// ---- With the Python language server.

std::string PyrightDir() {
  // TAVLEN_PYRIGHT points the suite at another copy of the server; otherwise the one fetched into
  // the source tree is used.
  const char* d = std::getenv("TAVLEN_PYRIGHT");
  return d != nullptr ? d : std::string(TAVLEN_SOURCE_DIR) + "/third_party/fetched/pyright";
}

// Waits for the document's events until pred accepts one, polling as the editor's frame would,
// or until failed() says the server failed; a limit only where an unanswered request is asked
// again. The server's own limits end a wait that would otherwise never end.
template <typename Pred>
bool PollUntil(zelk::ui::Editor& ed, Pred pred, const std::function<bool()>& failed,
               std::optional<std::chrono::seconds> limit = std::nullopt) {
  // Without a limit this end is already reached, but the loop condition then never looks at it.
  auto end = std::chrono::steady_clock::now() + limit.value_or(0s);
  while (!limit || std::chrono::steady_clock::now() < end) {
    // An editor without a client has no events, so the wait goes on until failed() or the limit
    // ends it.
    if (ed.lsp) {
      auto [events, any] = ed.lsp->Poll();
      for (const auto& ev : events) {
        // Events behind the accepted one in the same batch are not looked at.
        if (pred(ev)) return true;
      }
    }
    // Asked after the events, so an answer that is already there wins over a failure reported at
    // the same time.
    if (failed()) return false;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A request the server leaves unanswered past the client's time-out (a server still starting up
// on a busy machine) is dropped without an event: it is asked again, as a user types again.
std::vector<std::string> CompletionLabels(zelk::ui::Editor& ed, zelk::lsp::Position pos,
                                          const std::function<bool()>& failed) {
  std::vector<std::string> labels;
  bool broke = false;
  // The callers' failed() drains the service's notices, so it reports a given failure only once.
  // broke remembers it: without that, PollUntil would stop on the failure and the outer loop would
  // see none and ask again.
  auto failedOnce = [&] { return broke || (broke = failed()); };
  while (!failedOnce()) {
    // Each round gets a new id, and the check on ReqID ignores a late answer to an earlier round.
    int64_t id = ed.lsp->Completion(pos);
    if (PollUntil(
            ed,
            [&](const zelk::lsp::Event& ev) {
              if (ev.Kind != zelk::lsp::EventKind::EventCompletion || ev.ReqID != id) return false;
              for (const auto& it : ev.Completions) labels.push_back(it.label);
              return true;
            },
            failedOnce, 12s)) {
      // Any answer ends the loop, even one with no items, so an empty result can mean either no
      // completions or a failed server.
      break;
    }
  }
  return labels;
}

// The document's first non-empty diagnostics.
std::vector<zelk::lsp::Diagnostic> WaitDiagnostics(zelk::ui::Editor& ed,
                                                   const std::function<bool()>& failed) {
  // No limit is passed, so the document must contain something to report: for a script without
  // problems this would wait until the server fails.
  std::vector<zelk::lsp::Diagnostic> got;
  PollUntil(
      ed,
      [&](const zelk::lsp::Event& ev) {
        if (ev.Kind != zelk::lsp::EventKind::EventDiagnostics) return false;
        got = ed.lsp->Diagnostics();
        // An empty publication does not end the wait, since the event says only that the list was
        // updated.
        return !got.empty();
      },
      failed);
  return got;
}

// Waits for the reply itself instead of polling events. A failure is returned as text, so the
// caller's find fails and prints the reason.
std::string Hover(const zelk::ui::Editor& ed, zelk::lsp::Position pos) {
  auto ctx = base::Context::Background().WithTimeout(90s);
  auto text = zelk::ui::DefaultLSP()->HoverText(ctx, ed.Path, pos);
  return text ? *text : "error: " + text.error().Message();
}

// One server for the whole suite, started as a user's install would provide it: a
// pyright-langserver on PATH, found by the Python row's default command.
class LangPyrightTest : public ::testing::Test {
 protected:
  // A failure here would only have the suite's tests skipped: each test reports it instead.
  static void SetUpTestSuite() {
    // Checked first, so a missing server is reported before the PATH or any variable is touched.
    const std::string server = PyrightDir() + "/langserver.index.js";
    if (!base::Exists(server)) {
      setupError_ = new std::string(
          server + " is missing: run scripts/fetch-third-party to fetch the Python server");
      return;
    }
    tmp_ = new base::TempDir(base::TempDir::Make("langpyright").value());
    const std::string bin = tmp_->path() + "/bin";
    // exec replaces the shell with node, so the process that was started is the server itself.
    // "$@" passes the arguments through unchanged, and mode 0755 makes the script executable.
    if (!base::MkdirAll(bin) ||
        !base::WriteFileAtomic(bin + "/pyright-langserver",
                               "#!/bin/sh\nexec node '" + server + "' \"$@\"\n", 0755)) {
      setupError_ = new std::string("cannot write the server's launcher in " + bin);
      return;
    }
    // The old value is saved for the tear-down and also kept behind the new entry, because the
    // launcher finds node through PATH.
    oldPath_ = new std::string(base::GetPath());
    base::SetPath(bin + ":" + *oldPath_);
    env_ = new std::vector<std::unique_ptr<ScopedEnv>>();
    // These must be set before workspaceDir() is called below, which reads them. They keep the
    // suite's files inside the temporary folder and away from the user's own configuration.
    env_->push_back(std::make_unique<ScopedEnv>("HOME", tmp_->path()));
    env_->push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", tmp_->path() + "/config"));
    env_->push_back(std::make_unique<ScopedEnv>("TMPDIR", tmp_->path()));
    svc_ = new std::shared_ptr<Service>(
        Service::New(ManagerServers(zelk::ui::DefaultLSP()), workspaceDir(), nullptr));
    (*svc_)->Apply({});
  }
  // Undoes only what the set-up did.
  static void TearDownTestSuite() {
    // Runs even when the set-up stopped early, which is why the pointers are treated as possibly
    // null below. Deleting a null pointer does nothing.
    zelk::ui::DefaultLSP()->Restart("python");
    delete svc_;
    // A null oldPath_ means the set-up never changed PATH, so there is nothing to restore.
    if (oldPath_ != nullptr) base::SetPath(*oldPath_);
    delete oldPath_;
    delete env_;
    delete tmp_;
    delete setupError_;
    // SetUp takes a non-null setupError_ as a failed set-up, so no deleted pointer may stay behind
    // if the suite is run again in the same process.
    svc_ = nullptr;
    oldPath_ = nullptr;
    env_ = nullptr;
    tmp_ = nullptr;
    setupError_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test dereferences an svc_
    // that was never made.
    if (setupError_ != nullptr) FAIL() << *setupError_;
  }
  void TearDown() override {
    for (auto& e : editors_) e->Close();
  }
  // Whether the service has reported a failure of the server; each one is a test failure.
  bool ServerFailed() {
    bool any = false;
    // Drain hands over each notice once. A second call after a failure therefore returns false
    // unless something new was reported.
    for (const auto& n : (*svc_)->Drain()) {
      ADD_FAILURE() << "the language server failed: " << n.Title << ": " << n.Message << "\n"
                    << n.Output;
      any = true;
    }
    return any;
  }
  // Attaches the editor to the server and keeps it for TearDown to close. The service is shared,
  // so document numbers go on from test to test and the same name never gives the same path.
  zelk::ui::EditorPtr Script(const char* sub, const char* name, const char* text) {
    auto e = (*svc_)->NewScriptEditor(sub, name, text);
    e->AttachLSP();
    editors_.push_back(e);
    return e;
  }

  // Static pointers, because the set-up and tear-down of a suite are static functions, and so that
  // the tear-down decides in which order the objects end.
  static base::TempDir* tmp_;
  static std::string* oldPath_;
  static std::shared_ptr<Service>* svc_;
  static std::vector<std::unique_ptr<ScopedEnv>>* env_;
  static std::string* setupError_;
  // Not static: each test has its own list and closes only its own editors.
  std::vector<zelk::ui::EditorPtr> editors_;
};
base::TempDir* LangPyrightTest::tmp_ = nullptr;
std::string* LangPyrightTest::oldPath_ = nullptr;
std::shared_ptr<Service>* LangPyrightTest::svc_ = nullptr;
std::vector<std::unique_ptr<ScopedEnv>>* LangPyrightTest::env_ = nullptr;
std::string* LangPyrightTest::setupError_ = nullptr;

TEST_F(LangPyrightTest, PreScriptCompletesTheRequest) {
  // The path follows from the XDG_CONFIG_HOME that the suite's set-up put in place.
  EXPECT_EQ((*svc_)->dir(), tmp_->path() + "/config/tavlen/lsp-workspace");
  auto ed = Script("pre", "a1-pre", "import tavlen\nrequest.");
  ASSERT_TRUE(ed->lsp);
  auto labels = CompletionLabels(*ed, {1, 8}, [this] { return ServerFailed(); });
  for (const char* want : {"url", "method", "headers", "json"}) {
    EXPECT_NE(std::find(labels.begin(), labels.end(), want), labels.end())
        << want << " not offered; got " << labels.size() << " items";
  }
}

TEST_F(LangPyrightTest, HoverShowsTheStubsDocumentation) {
  auto pre = Script("pre", "a1-pre", "import tavlen\nrequest.url\ntavlen.log('x')\n");
  std::string h = Hover(*pre, {1, 2});
  EXPECT_NE(h.find("request: Request"), std::string::npos) << h;
  EXPECT_NE(h.find("The request about to be sent."), std::string::npos) << h;
  h = Hover(*pre, {2, 8});
  EXPECT_NE(h.find("to the request timeline, like print"), std::string::npos) << h;

  auto post = Script("post", "a1-post", "response.ok\n");
  // Character 3 lies inside "response", which in a post script has the documentation from the stub
  // in post.
  h = Hover(*post, {0, 3});
  EXPECT_NE(h.find("The response."), std::string::npos) << h;
}

TEST_F(LangPyrightTest, ResponseIsFlaggedOnlyBeforeTheRequestIsSent) {
  // The second line's unknown name makes the post script publish something to wait for.
  auto pre = Script("pre", "a1-pre", "x = response.status_code\n");
  auto post = Script("post", "a1-post", "x = response.status_code\ny = not_defined\n");
  auto preDiags = WaitDiagnostics(*pre, [this] { return ServerFailed(); });
  ASSERT_FALSE(preDiags.empty());
  // The only line of the pre script is flagged because response is None there.
  EXPECT_EQ(preDiags[0].range.start.line, 0);
  auto postDiags = WaitDiagnostics(*post, [this] { return ServerFailed(); });
  ASSERT_FALSE(postDiags.empty());
  for (const auto& d : postDiags) {
    EXPECT_EQ(d.range.start.line, 1) << d.message;
  }
}

// Without a server on PATH the editor still highlights, and the one "not found" waits for the
// PATH repair before it is shown.
TEST(LangEditorsTest, NoServerStillGivesAHighlightedEditor) {
  auto tmp = base::TempDir::Make("langnoserver").value();
  const std::string old = base::GetPath();
  // PATH is now a single folder without a server in it, so looking up the server's command finds
  // nothing.
  base::SetPath(tmp.path());
  zelk::ui::DefaultLSP()->Restart("python");  // forget earlier "not found" reports
  auto svc = Service::New(ManagerServers(zelk::ui::DefaultLSP()), tmp.path() + "/ws", nullptr);
  svc->Apply({});
  auto ed = svc->NewScriptEditor("pre", "r1-pre", "import tavlen\nrequest.url\n");
  ed->AttachLSP();
  EXPECT_FALSE(Plain(ed));
  bool colored = false;
  // Tokens are fetched by polling, so this waits for the first non-empty set. The bound of 60
  // seconds turns a highlighter that never delivers into a failed test instead of a hang.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !colored && std::chrono::steady_clock::now() < end;) {
    if (auto toks = ed->hl->Poll()) colored = !toks->empty();
    if (!colored) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(colored);
  // The missing server is held back until PathReady, so nothing may be shown yet.
  EXPECT_TRUE(svc->Drain().empty());
  svc->PathReady();
  std::vector<Notice> notices;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       notices.empty() && std::chrono::steady_clock::now() < end;) {
    notices = svc->Drain();
    if (notices.empty()) std::this_thread::sleep_for(20ms);
  }
  // PATH is restored and the editor closed before the ASSERTs, because a failed ASSERT returns at
  // once and would leave the changed PATH to later tests.
  base::SetPath(old);
  ed->Close();
  ASSERT_EQ(notices.size(), 1u);
  // Missing has to be set before the next line reads through it.
  ASSERT_TRUE(notices[0].Missing);
  EXPECT_EQ(notices[0].Missing->ID, "python");
  // The notice came out with the earlier Drain and must not be raised a second time.
  EXPECT_TRUE(svc->Drain().empty());
  zelk::ui::DefaultLSP()->Restart("python");  // later documents may look for the server again
}

}  // namespace
}  // namespace tavlen::langsrv
