// The editor's language-server features: positions in the negotiated encoding against the
// scripted server (tests/support/fake_lsp.py), diagnostics spans and squiggles, the completion
// popup's rules and the hover tooltip, driven through the headless harness.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "base/process.hpp"
#include "zelk/lsp/client.hpp"
#include "zelk/lsp/manager.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using input::Key;
using std::chrono::milliseconds;

const std::string kFake = std::string(TAVLEN_SOURCE_DIR) + "/tests/support/fake_lsp.py";

// A scripted server registered on an extension of its own for a temporary project.
struct FakeServer {
  base::TempDir dir = base::TempDir::Make("editor-lsp").value();
  std::string ext;
  explicit FakeServer(const std::string& scriptJSON) {
    static std::atomic<int> n{0};
    ext = ".efk" + std::to_string(++n);
    std::ofstream(dir.path() + "/script.json") << scriptJSON;
    std::ofstream(dir.path() + "/root.marker") << "";
    lsp::ServerConfig cfg;
    cfg.LanguageID = "fake";
    cfg.Command = "python3";
    cfg.Args = {kFake, dir.path() + "/script.json"};
    cfg.RootMarkers = {"root.marker"};
    lsp::Register(ext, cfg);
  }
  ~FakeServer() { lsp::Unregister(ext); }
  std::string file() const { return dir.path() + "/a" + ext; }
  std::string log() const {
    std::ifstream in(dir.path() + "/log.jsonl");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// What the language servers reported as failing while a fixture lived.
struct ServerErrors {
  std::mutex mu;
  std::vector<std::string> texts;
};

struct Fixture {
  explicit Fixture(std::string_view text, std::string path = "")
      : e(path.empty() ? NewEditor(text, highlight::NewNoop()) : NewEditorFor(path, text)),
        d([this](Ctx&) -> ViewPtr { return e; }, 800, 600) {
    DefaultLSP()->OnError([errors = errors](const lsp::ServerError& err) {
      std::lock_guard lock(errors->mu);
      errors->texts.push_back(err.Error());
    });
    d.Frame();
    d.Focus().Focus(e);
    d.Frame();
  }
  ~Fixture() { DefaultLSP()->OnError(nullptr); }
  void repaint() {
    d.Ctx().MarkNeedsPaint();
    d.Frame();
  }
  // Frames in real time until the condition holds (server replies arrive on their own threads)
  // or a server reports a failure; a limit only where the wait is for nothing to happen. The
  // servers' own limits (a minute to start) end a wait that would otherwise never end.
  bool until(const std::function<bool()>& ok, std::optional<milliseconds> limit = std::nullopt) {
    const auto end = std::chrono::steady_clock::now() + limit.value_or(milliseconds(0));
    while (!limit || std::chrono::steady_clock::now() < end) {
      d.Ctx().MarkNeedsPaint();
      d.Frame();
      if (ok()) return true;
      {
        std::lock_guard lock(errors->mu);
        if (!errors->texts.empty()) {
          ADD_FAILURE() << "the language server failed: " << errors->texts.front();
          return false;
        }
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const Suggestion& s : e->lspUI.compItems) out.push_back(s.Label);
    return out;
  }
  std::shared_ptr<ServerErrors> errors = std::make_shared<ServerErrors>();
  EditorPtr e;
  uitest::Driver d;
};

lsp::Diagnostic diag(int64_t l0, int64_t c0, int64_t l1, int64_t c1, int64_t sev,
                     std::string msg = "bad") {
  lsp::Diagnostic d;
  d.range = {{l0, c0}, {l1, c1}};
  d.severity = sev;
  d.message = std::move(msg);
  return d;
}

TEST(EditorLSPPositions, EncodingsBothWays) {
  // "a", a character above U+FFFF (4 bytes), "b".
  const std::string text =
      "a\xF0\x9F\x98\x80"
      "b\n";
  struct Case {
    const char* enc;
    int64_t outChar;  // the position of the offset after the wide character
  };
  for (const Case& c : {Case{"utf-8", 5}, Case{"utf-16", 3}, Case{"utf-32", 2}}) {
    SCOPED_TRACE(c.enc);
    FakeServer s(std::string(R"({"capabilities": {"positionEncoding": ")") + c.enc +
                 R"("}, "log": ")" + "LOG" + R"("})");
    // The log path is only known now.
    std::ofstream(s.dir.path() + "/script.json")
        << R"({"capabilities": {"positionEncoding": ")" << c.enc << R"("}, "log": ")"
        << s.dir.path() << R"(/log.jsonl"})";
    Fixture f(text, s.file());
    ASSERT_TRUE(f.until([&] { return f.e->LSPEncoding() == c.enc; })) << f.e->LSPEncoding();
    EXPECT_EQ(f.e->lspPos(5).character, c.outChar);
    EXPECT_EQ(f.e->LSPPosition(5).character, c.outChar);
    // Coming back, the wide character is skipped as one.
    EXPECT_EQ(f.e->OffsetOfLSP({0, c.outChar}), 5);
    EXPECT_EQ(f.e->OffsetOfLSP({0, 1}), 1);
    // Past the end of the line: that line's end.
    EXPECT_EQ(f.e->OffsetOfLSP({0, 99}), 6);
    // A diagnostic over the wide character covers its four bytes.
    f.e->SetDiagnostics({diag(0, 1, 0, c.outChar, 1)});
    ASSERT_EQ(f.e->lspUI.diagSpans.size(), 1u);
    EXPECT_EQ(f.e->lspUI.diagSpans[0].lo, 1);
    EXPECT_EQ(f.e->lspUI.diagSpans[0].hi, 5);
    // "." after the wide character asks at the character position of the encoding.
    f.e->SetSelection(5, 5);
    f.d.Type(".");
    ASSERT_TRUE(
        f.until([&] { return s.log().find("textDocument/completion") != std::string::npos; }));
    EXPECT_NE(s.log().find("\"character\": " + std::to_string(c.outChar + 1)), std::string::npos)
        << s.log();
  }
}

TEST(EditorLSPDiagnostics, SpansSeveritiesAndSquiggles) {
  Fixture f("abcdef\nghijkl\nmnopqr\nst\n");
  const theme::Theme& th = *theme::Current();
  f.e->SetDiagnostics({
      diag(0, 2, 0, 2, 1),  // empty: one character
      diag(1, 4, 1, 1, 2),  // reversed
      diag(2, 0, 2, 6, 0),  // no severity: error colour
      diag(3, 0, 3, 2, 4),  // hint: warning colour
  });
  const auto& sp = f.e->lspUI.diagSpans;
  ASSERT_EQ(sp.size(), 4u);
  EXPECT_EQ(sp[0].lo, 2);
  EXPECT_EQ(sp[0].hi, 3);
  EXPECT_EQ(sp[1].lo, 8);
  EXPECT_EQ(sp[1].hi, 11);
  f.repaint();
  auto dots = [&](render::Color c) {
    int n = 0;
    for (const uitest::Shape& s : f.d.Quads()) {
      if (s.colour == c && s.bounds.W == 2 && s.bounds.H == 2) n++;
    }
    return n;
  };
  // Cells are 10 wide: 10 / 3 = 3 dots for one character, 30 / 3 = 10 for three.
  // One squiggle per glyph, 10 wide: 3 dots each.
  EXPECT_EQ(dots(th.Error), 3 + 6 * 3);
  EXPECT_EQ(dots(th.Warning), 3 * 3 + 2 * 3);

  // One diagnostic over three lines underlines all three.
  f.e->SetDiagnostics({diag(0, 4, 2, 2, 1)});
  f.repaint();
  std::set<float> rows;
  for (const uitest::Shape& s : f.d.Quads()) {
    if (s.colour == th.Error && s.bounds.W == 2)
      rows.insert(std::floor((s.bounds.Y - 3) / f.e->lineH));
  }
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(f.e->Diagnostics().size(), 1u);
}

std::vector<lsp::CompletionItem> items(std::initializer_list<const char*> labels) {
  std::vector<lsp::CompletionItem> out;
  for (const char* l : labels) {
    lsp::CompletionItem it;
    it.label = l;
    out.push_back(it);
  }
  return out;
}

TEST(EditorLSPCompletion, FilterKeysScrollAndAccept) {
  Fixture f("x = os.pa");
  f.e->SetSelection(9, 9);
  f.e->lspUI.compAnchor = 7;
  auto its = items({"path", "Pathsep", "pardir", "name"});
  its[2].filterText = "zzz";  // filtered by its filter text, not its label
  its[0].insertText = "path()";
  f.e->setCompletions(its);
  EXPECT_TRUE(f.e->lspUI.compOpen);
  EXPECT_EQ(f.labels(), (std::vector<std::string>{"path", "Pathsep"}));
  // Accept replaces the anchor to the caret in one undo step.
  f.d.Key(Key::Enter);
  EXPECT_EQ(f.e->Bytes(), "x = os.path()");
  EXPECT_FALSE(f.e->lspUI.compOpen);
  f.e->Undo();
  EXPECT_EQ(f.e->Bytes(), "x = os.pa");

  // A reply whose items all fail the filter closes the popup.
  f.e->setCompletions(items({"a"}));
  f.e->setCompletions(items({"name"}));
  EXPECT_FALSE(f.e->lspUI.compOpen);

  // Twelve items: Down from the 8th scrolls by one; Up from the first wraps to the 12th.
  f.e->lspUI.compAnchor = 9;
  f.e->setCompletions(
      items({"i1", "i2", "i3", "i4", "i5", "i6", "i7", "i8", "i9", "i10", "i11", "i12"}));
  ASSERT_EQ(f.e->lspUI.compItems.size(), 12u);
  for (int i = 0; i < 7; i++) f.d.Key(Key::Down);
  EXPECT_EQ(f.e->lspUI.compSel, 7);
  EXPECT_EQ(f.e->lspUI.compFirst, 0);
  f.d.Key(Key::Down);
  EXPECT_EQ(f.e->lspUI.compFirst, 1);
  for (int i = 0; i < 8; i++) f.d.Key(Key::Up);
  EXPECT_EQ(f.e->lspUI.compSel, 0);
  f.d.Key(Key::Up);
  EXPECT_EQ(f.e->lspUI.compSel, 11);
  EXPECT_EQ(f.e->lspUI.compFirst, 4);  // items 5 to 12
  f.repaint();
  EXPECT_NE(f.d.FindText("i5"), nullptr);
  EXPECT_NE(f.d.FindText("i12"), nullptr);
  EXPECT_EQ(f.d.FindText("i4"), nullptr);
  // Escape closes and forgets the request number.
  f.e->lspUI.compReqID = 42;
  f.d.Key(Key::Escape);
  EXPECT_FALSE(f.e->lspUI.compOpen);
  EXPECT_EQ(f.e->lspUI.compReqID, 0);
}

TEST(EditorLSPCompletion, DetailWidthAndPopupInWindow) {
  Fixture f("ab");
  f.e->SetSelection(2, 2);
  f.e->lspUI.compAnchor = 2;
  auto its = items({"one", "two"});
  its[0].detail = std::string(17, 'd');  // 170 wide: shown
  its[1].detail = std::string(18, 'e');  // 180 wide: hidden
  f.e->setCompletions(its);
  f.repaint();
  EXPECT_NE(f.d.FindText(std::string(17, 'd')), nullptr);
  EXPECT_EQ(f.d.FindText(std::string(18, 'e')), nullptr);
  const render::Rect r = f.e->completionRect();
  EXPECT_EQ(r.W, 340);
  EXPECT_EQ(r.H, 44);
  f.d.Resize(400, 300);
  f.e->lspUI.compAnchor = 2;
  const render::Rect r2 = f.e->completionRect();
  EXPECT_LE(r2.X + r2.W, 400);
}

TEST(EditorLSPCompletion, ApplicationSuggestions) {
  Fixture f("let v = ");
  f.e->SetSelection(8, 8);
  f.e->Suggest = [](const std::string& text,
                    int64_t caret) -> std::tuple<std::vector<Suggestion>, int64_t, int64_t> {
    if (caret < 1 || text[static_cast<size_t>(caret - 1)] != '$') return {{}, 0, 0};
    return {{{"token", "env", "{{token}}"}, {"host", "", "{{host}}"}}, caret - 1, caret};
  };
  f.d.Type("$");
  ASSERT_TRUE(f.e->lspUI.compOpen);
  EXPECT_TRUE(f.e->lspUI.compApp);
  f.d.Key(Key::Down);
  f.d.Key(Key::Tab);
  EXPECT_EQ(f.e->Bytes(), "let v = {{host}}");
  // Typing past the trigger closes the application's popup; Backspace asks again.
  f.e->SetText("let v = $");
  f.e->SetSelection(9, 9);
  f.d.Type("x");
  EXPECT_FALSE(f.e->lspUI.compOpen);
  f.d.Key(Key::Backspace);
  EXPECT_TRUE(f.e->lspUI.compOpen);
  // An invalid range is ignored.
  f.e->Suggest = [](const std::string&,
                    int64_t) -> std::tuple<std::vector<Suggestion>, int64_t, int64_t> {
    return {{{"a", "", ""}}, 5, 2};
  };
  f.d.Key(Key::Escape);
  EXPECT_FALSE(f.e->suggestAfterEdit());
  EXPECT_FALSE(f.e->lspUI.compOpen);
}

// Braces close themselves as they are typed; the application still hears the typing.
TEST(EditorLSPCompletion, ApplicationSuggestionsAfterAutoClosedBraces) {
  Fixture f("x = ");
  f.e->SetSelection(4, 4);
  f.e->Suggest = [](const std::string& text,
                    int64_t caret) -> std::tuple<std::vector<Suggestion>, int64_t, int64_t> {
    if (caret < 2 || text.substr(static_cast<size_t>(caret - 2), 2) != "{{") return {{}, 0, 0};
    return {{{"token", "env", "token"}}, caret, caret};
  };
  f.d.Type("{");
  EXPECT_FALSE(f.e->lspUI.compOpen);
  f.d.Type("{");
  EXPECT_EQ(f.e->Bytes(), "x = {{}}");
  ASSERT_TRUE(f.e->lspUI.compOpen);
  f.d.Key(Key::Enter);
  EXPECT_EQ(f.e->Bytes(), "x = {{token}}");
}

TEST(EditorLSPCompletion, EditLeavingExtraCursorsClosesThePopup) {
  Fixture f("a\nb");
  f.e->Suggest = [](const std::string& text,
                    int64_t caret) -> std::tuple<std::vector<Suggestion>, int64_t, int64_t> {
    if (caret < 1 || text[static_cast<size_t>(caret - 1)] != '$') return {{}, 0, 0};
    return {{{"token", "env", "{{token}}"}}, caret - 1, caret};
  };
  f.e->SetSelection(1, 1);
  f.d.Type("$");
  ASSERT_TRUE(f.e->lspUI.compOpen);
  // A cursor added while the popup shows: the next edit types at both and closes it.
  f.e->AddCursorAt(4);
  f.d.Type("x");
  EXPECT_EQ(f.e->Bytes(), "a$x\nbx");
  EXPECT_FALSE(f.e->lspUI.compOpen);
}

TEST(EditorLSPCompletion, TriggersAndLateReply) {
  FakeServer s("{}");
  std::ofstream(s.dir.path() + "/script.json")
      << R"({"results": {"textDocument/completion": [{"label": "path"}, {"label": "pardir"},
             {"label": "name"}]}, "pause_file": ")"
      << s.dir.path() << R"(/pause"})";
  Fixture f("import os\nos", s.file());
  f.e->SetSelection(12, 12);
  ASSERT_TRUE(f.until([&] { return !f.e->LSPEncoding().empty() && f.e->lsp != nullptr; }));
  // Typing a word alone never opens the popup.
  f.d.Type("x");
  f.until([] { return false; }, milliseconds(300));
  EXPECT_FALSE(f.e->lspUI.compOpen);
  f.d.Key(Key::Backspace);
  f.d.Type(".");
  ASSERT_TRUE(f.until([&] { return f.e->lspUI.compOpen; }));
  EXPECT_EQ(f.labels(), (std::vector<std::string>{"path", "pardir", "name"}));
  // Letters re-request while open and the list follows the word.
  f.d.Type("p");
  ASSERT_TRUE(f.until([&] { return f.e->lspUI.compItems.size() == 2; }));
  f.d.Type("a");
  const int64_t before = f.e->lspUI.compReqID;
  f.d.Type("t");
  EXPECT_NE(f.e->lspUI.compReqID, before);
  ASSERT_TRUE(f.until([&] { return f.labels() == std::vector<std::string>{"path"}; }));
  // A space closes it.
  f.d.Type(" ");
  EXPECT_FALSE(f.e->lspUI.compOpen);
  // A paste of several characters closes it.
  f.d.Type(".");
  ASSERT_TRUE(f.until([&] { return f.e->lspUI.compOpen; }));
  f.e->HandleText({U'a', U'b'});
  EXPECT_FALSE(f.e->lspUI.compOpen);

  // A reply that arrives after Escape does not open the popup again.
  f.d.Type(".");
  ASSERT_TRUE(f.until([&] { return f.e->lspUI.compOpen; }));
  std::ofstream(s.dir.path() + "/pause") << "";
  f.until([] { return false; }, milliseconds(100));
  f.d.Type("p");
  EXPECT_TRUE(f.e->lspUI.compOpen);
  f.d.Key(Key::Escape);
  std::filesystem::remove(s.dir.path() + "/pause");
  f.until([] { return false; }, milliseconds(1500));
  EXPECT_FALSE(f.e->lspUI.compOpen);

  // An auto-closed pair is not typing: the popup stays open.
  f.d.Type(".");
  ASSERT_TRUE(f.until([&] { return f.e->lspUI.compOpen; }));
  f.d.Type("(");
  EXPECT_TRUE(f.e->lspUI.compOpen);
  EXPECT_EQ(f.e->Bytes().substr(f.e->Bytes().size() - 3), ".()");
}

TEST(EditorLSPHover, RestMoveGutterAndLines) {
  Fixture f("alpha beta\ngamma\n");
  f.e->HoverInfo = [](const std::string&, int64_t off) -> std::optional<HoverCard> {
    return HoverCard{"Title " + std::to_string(off), "body", 0, 0};
  };
  const float x = f.e->gutterW + f.e->textPad + 21, y = 8;
  f.d.Move(x, y);
  f.d.Advance(milliseconds(499));
  f.repaint();
  EXPECT_EQ(f.d.FindText("Title 2"), nullptr);
  EXPECT_TRUE(f.e->lspHoverWake().second);
  EXPECT_EQ(f.e->lspHoverWake().first, milliseconds(1));
  f.d.Advance(milliseconds(1));
  f.repaint();
  const uitest::DrawnText* t = f.d.FindText("Title 2");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->x, x + 12 + 8);
  // Any movement hides it and restarts the wait.
  f.d.Move(x + 1, y);
  f.d.Advance(milliseconds(400));
  f.repaint();
  EXPECT_EQ(f.d.FindText("Title 2"), nullptr);
  // A late server reply is shown where the hover was triggered.
  f.e->setHoverText("late text");
  f.repaint();
  const uitest::DrawnText* late = f.d.FindText("late text");
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->x, x + 12 + 8);
  // The gutter shows nothing.
  f.d.Move(5, y);
  f.d.Advance(milliseconds(600));
  f.repaint();
  f.d.Advance(milliseconds(600));
  f.repaint();
  EXPECT_EQ(f.d.FindText("Title 0"), nullptr);
  EXPECT_FALSE(f.e->lspUI.hovRequested);
}

TEST(EditorLSPHover, HoverDocLinesAndFences) {
  std::string twenty = "\n\n";
  for (int i = 1; i <= 20; i++) twenty += "line " + std::to_string(i) + "\n";
  hoverDocResult d = hoverDoc(twenty);
  ASSERT_EQ(d.lines.size(), 8u);
  EXPECT_EQ(d.lines[0].text, "line 1");

  d = hoverDoc("```nosuchlang\ndef f(): pass\n```\ntext  \n");
  EXPECT_EQ(d.lang, "nosuchlang");
  EXPECT_EQ(d.code, "def f(): pass\n");
  ASSERT_EQ(d.lines.size(), 2u);
  EXPECT_TRUE(d.lines[0].code);
  EXPECT_EQ(d.lines[1].text, "text");

  // A language without a highlighter falls back to the file's own.
  Fixture f("x = 1\n", "/tmp/a.py");
  f.d.Move(f.e->gutterW + f.e->textPad + 11, 8);
  f.e->setHoverText("```nosuchlang\ndef f(): pass\n```\n");
  ASSERT_NE(f.e->lspUI.hoverCode, nullptr);
  ASSERT_TRUE(f.until([&] { return f.e->lspUI.hoverCode && f.e->lspUI.hoverCode->done; }));
  EXPECT_FALSE(f.e->lspUI.hoverCode->toks.empty());
}

}  // namespace
}  // namespace zelk::ui

namespace zelk::ui {
namespace {

// A real server registered for an extension while the test runs.
struct Registered {
  std::string ext;
  Registered(std::string e, lsp::ServerConfig cfg) : ext(std::move(e)) {
    lsp::Register(ext, std::move(cfg));
  }
  ~Registered() { lsp::Unregister(ext); }
};

TEST(EditorLSPRealServers, ClangdDiagnosticSpanPastWideCharacters) {
  if (!base::LookPath("clangd")) GTEST_SKIP() << "clangd is not installed";
  auto dir = base::TempDir::Make("editor-clangd").value();
  std::ofstream(dir.path() + "/compile_flags.txt") << "-std=c++17\n";
  lsp::ServerConfig cfg;
  cfg.LanguageID = "cpp";
  cfg.Command = "clangd";
  cfg.Args = {"--background-index=false", "--log=error"};
  cfg.RootMarkers = {"compile_flags.txt"};
  Registered reg(".cpp", cfg);
  // 45 ASCII bytes, then a comment holding a 2-byte and a 4-byte character: the identifier
  // starts at byte 58 and UTF-16 unit 55.
  std::string line =
      "int main() { return" + std::string(26, ' ') + "/* \xC3\xA9\xF0\x9F\x98\x80 */ ";
  ASSERT_EQ(line.size(), 58u);
  line += "undefined_name; }";
  const std::string text = "// test\n" + line + "\n";
  const std::string path = dir.path() + "/main.cpp";
  std::ofstream(path) << text;
  Fixture f(text, path);
  ASSERT_TRUE(f.until([&] { return !f.e->lspUI.diagSpans.empty(); }));
  EXPECT_EQ(f.e->LSPEncoding(), "utf-16");
  const int64_t ls = f.e->pt.LineStart(1);
  bool found = false;
  for (const lsp::Diagnostic& d : f.e->Diagnostics()) {
    if (d.message.find("undefined_name") == std::string::npos) continue;
    EXPECT_EQ(d.range.start.character, 55);
    EXPECT_EQ(d.range.end.character, 69);
  }
  for (const diagSpan& s : f.e->lspUI.diagSpans) {
    if (s.msg.find("undefined_name") == std::string::npos) continue;
    found = true;
    EXPECT_EQ(s.lo - ls, 58);
    EXPECT_EQ(s.hi - ls, 72);
  }
  EXPECT_TRUE(found);
  // The squiggle lies under the identifier's glyphs.
  f.repaint();
  const theme::Theme& th = *theme::Current();
  float minX = 1e9, maxX = 0;
  for (const uitest::Shape& s : f.d.Quads()) {
    if (s.colour == th.Error && s.bounds.W == 2 && s.bounds.H == 2) {
      minX = std::min(minX, s.bounds.X);
      maxX = std::max(maxX, s.bounds.X);
    }
  }
  const float x0 = f.e->gutterW + f.e->textPad;
  EXPECT_GE(minX, x0 + f.e->xInRow(ls + 58));
  EXPECT_LT(maxX, x0 + f.e->xInRow(ls + 72));
  EXPECT_GT(maxX - minX, (f.e->xInRow(ls + 72) - f.e->xInRow(ls + 58)) * 0.8f);
  f.e->Close();
}

// Far above what a real server takes on a busy machine: a test ends with a failure, not a hang,
// when one never answers.
constexpr auto kServerGuard = std::chrono::minutes(3);

// Asks until the answer is in, again each time the client has given the request up, as a user
// types or rests again when nothing came: a server still starting up on a loaded machine can
// answer past the client's time-out, and a late answer is dropped without an event.
bool AskUntilAnswered(Fixture& f, const std::function<void(int)>& ask,
                      const std::function<bool()>& answered) {
  const auto end = std::chrono::steady_clock::now() + kServerGuard;
  for (int attempt = 0; std::chrono::steady_clock::now() < end; ++attempt) {
    ask(attempt);
    if (f.until(answered, std::chrono::duration_cast<milliseconds>(lsp::kRequestTimeout))) {
      return true;
    }
    if (::testing::Test::HasFailure()) return false;
  }
  return false;
}

TEST(EditorLSPRealServers, PylspCompletionAndHover) {
  if (!base::LookPath("pylsp")) GTEST_SKIP() << "pylsp is not installed";
  auto dir = base::TempDir::Make("editor-pylsp").value();
  std::ofstream(dir.path() + "/setup.py") << "";
  lsp::ServerConfig cfg;
  cfg.LanguageID = "python";
  cfg.Command = "pylsp";
  cfg.RootMarkers = {"setup.py"};
  Registered reg(".py", cfg);
  const std::string text =
      "import os\n\ndef greet():\n    \"\"\"Say hello to the world.\"\"\"\n\n\ngreet()\nos";
  const std::string path = dir.path() + "/a.py";
  std::ofstream(path) << text;
  Fixture f(text, path);
  f.e->SetSelection(f.e->pt.Len(), f.e->pt.Len());
  ASSERT_TRUE(f.until([&] { return f.e->lsp != nullptr; }));
  // An answer without items closes the list and forgets the request.
  ASSERT_TRUE(AskUntilAnswered(
      f,
      [&](int attempt) {
        if (attempt > 0) f.d.Key(Key::Backspace);
        f.d.Type(".");
      },
      [&] { return f.e->lspUI.compOpen || f.e->lspUI.compReqID == 0; }))
      << "the server did not answer the completion request";
  ASSERT_TRUE(f.e->lspUI.compOpen) << "the server's completion answer held nothing for os.";
  const auto labels = f.labels();
  EXPECT_NE(std::find(labels.begin(), labels.end(), "path"), labels.end());
  f.d.Key(Key::Escape);

  // A 500 ms rest over the call shows the function's text.
  const float x = f.e->gutterW + f.e->textPad + 15;
  const float y = f.e->lineH * 6 + f.e->lineH / 2;
  ASSERT_TRUE(AskUntilAnswered(
      f,
      [&](int attempt) {
        f.d.Move(x + static_cast<float>(attempt % 2), y);  // a move starts a new rest
        f.d.Advance(milliseconds(500));
        f.d.Frame();
        EXPECT_TRUE(f.e->lspUI.hovRequested);
      },
      [&] { return f.e->lspUI.hoverText.find("Say hello") != std::string::npos; }))
      << "hover text: " << f.e->lspUI.hoverText;
  f.e->Close();
}

}  // namespace
}  // namespace zelk::ui
