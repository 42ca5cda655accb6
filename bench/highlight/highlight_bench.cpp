/*
 * Times syntax highlighting of generated source text in six languages: the first result, the
 * result after a one-character edit, and the result after the visible range moves. Most benchmarks
 * create a highlighter from the language table, hand it text and spin in await until its result
 * arrives, so only one request is under way at a time. Others record the memory a highlighter
 * adds, run the parser and classifier directly on the calling thread, or start pygmentize for
 * comparison. The first benchmark argument picks the language by its position in a table.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/context.hpp"
#include "base/process.hpp"
#include "zelk/highlight/highlighter.hpp"
#include "zelk/highlight/treesitter.hpp"

namespace {

using zelk::highlight::Edit;
using zelk::highlight::Highlighter;
using zelk::highlight::RangeHighlighter;
using zelk::highlight::Tokens;

struct Language {
  const char* name;  // pygmentize's lexer name
  const char* ext;
  zelk::highlight::Factory factory;
  // Returns the i-th piece of source, newline included. The number goes into the text so that the
  // pieces differ.
  std::string (*line)(int i);
};

std::string jsonLine(int i) {
  return "  {\"id\": " + std::to_string(i) + ", \"name\": \"item " + std::to_string(i) +
         "\", \"ok\": true, \"tags\": [\"a\", \"b\"], \"score\": 1.5},\n";
}
std::string yamlLine(int i) {
  return "key_" + std::to_string(i) + ": {name: \"item\", count: " + std::to_string(i) +
         ", on: true}  # note\n";
}
std::string bashLine(int i) {
  return "if [ \"$x\" -gt " + std::to_string(i) + " ]; then echo \"value ${name} $(date)\"; fi\n";
}

std::string goLine(int i) {
  return "func f" + std::to_string(i) + "(a int) string { return fmt.Sprintf(\"%d\", a+" +
         std::to_string(i) + ") } // n\n";
}
// Two lines per call, unlike the other generators, so a Python text has twice as many lines as
// pieces.
std::string pythonLine(int i) {
  return "def f" + std::to_string(i) + "(a):\n    return f\"{a}\" + str(" + std::to_string(i) +
         ")  # n\n";
}
std::string typescriptLine(int i) {
  return "export function f" + std::to_string(i) + "(a: number): string { return `${a}` + " +
         std::to_string(i) + "; } // n\n";
}

// The order matters: the benchmarks pick entries by index 0 to 5, and BM_InlineParseAndClassify
// counts on json at 0, go at 3 and typescript at 5.
const Language kLanguages[] = {
    {"json", ".json", &zelk::highlight::NewJSON, jsonLine},
    {"yaml", ".yaml", &zelk::highlight::NewYAML, yamlLine},
    {"bash", ".sh", &zelk::highlight::NewBash, bashLine},
    {"go", ".go", &zelk::highlight::NewGo, goLine},
    {"python", ".py", &zelk::highlight::NewPython, pythonLine},
    {"typescript", ".ts", &zelk::highlight::NewTypeScript, typescriptLine},
};

// Wraps the pieces so that the whole parses: Go needs a package clause, and JSON an array whose
// closing {} follows the last piece's trailing comma. The names are compared as std::string
// because == on two char pointers would compare addresses.
std::string source(const Language& lang, int lines = 10'000) {
  std::string text = std::string(lang.name) == "json" ? "[\n" : "";
  if (std::string(lang.name) == "go") text = "package p\n\n";
  for (int i = 0; i < lines; ++i) text += lang.line(i);
  if (std::string(lang.name) == "json") text += "  {}\n]\n";
  return text;
}

// Has no time limit, so call it only after a request that will produce a result. Yielding instead
// of sleeping keeps a sleep interval out of the measured time.
Tokens await(Highlighter& h) {
  for (;;) {
    if (auto r = h.Poll()) return *r;
    std::this_thread::yield();
  }
}

// Each pass makes and destroys its own highlighter, so both are part of the figure. Wall-clock
// time is used because the work happens on a worker thread, which this thread's CPU time would
// miss.
void BM_FirstResult(benchmark::State& state) {
  const Language& lang = kLanguages[state.range(0)];
  const std::string text = source(lang);
  state.SetLabel(lang.name);
  for (auto _ : state) {
    auto h = lang.factory();
    h->Update(text);
    benchmark::DoNotOptimize(await(*h));
  }
}
BENCHMARK(BM_FirstResult)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Types and removes one character in the middle, alternately; each waits for its result. With
// state.range(1) set, the editor's visible window (60 lines around the edit) is classified, as
// the editor asks for; else the whole text.
void BM_EditToResult(benchmark::State& state) {
  const Language& lang = kLanguages[state.range(0)];
  const std::string text = source(lang);
  state.SetLabel(std::string(lang.name) + (state.range(1) ? " window" : " whole"));
  auto h = lang.factory();
  // The first byte of a line near the middle, which is why the edit's start column below is 0.
  const int64_t pos = static_cast<int64_t>(text.find('\n', text.size() / 2)) + 1;
  if (state.range(1)) {
    // size / 10,000 is the average length of a piece, and 30 of them go on either side: a text of
    // 800,000 bytes gives 80 * 30 = 2,400 bytes each way.
    const int64_t window = static_cast<int64_t>(text.size() / 10'000 * 30);
    // Set before the first Update, so that result already covers just the window. The cast to a
    // reference throws if the highlighter has no range support.
    dynamic_cast<RangeHighlighter&>(*h).SetRange(pos - window, pos + window);
  }
  h->Update(text);
  // Waits out the first full parse; otherwise the first timed pass would include it.
  await(*h);
  int64_t row = 0;
  // Counts the newlines before pos, which gives the zero-based row.
  for (int64_t i = 0; i < pos; ++i) row += text[i] == '\n';
  // Both versions of the text exist before the loop, so no string is edited while the clock runs.
  std::string with = text;
  with.insert(static_cast<size_t>(pos), " ");
  bool inserted = false;
  for (auto _ : state) {
    Edit e;
    e.StartByte = pos;
    e.Start = {row, 0};
    // The edit must describe the step from the text the highlighter holds to the one it is given.
    // An insertion has its old end at the start and its new end one byte on; a removal is the
    // reverse. inserted tracks which text is current.
    if (!inserted) {
      e.OldEndByte = pos;
      e.NewEndByte = pos + 1;
      e.OldEnd = {row, 0};
      e.NewEnd = {row, 1};
      h->UpdateEdit(with, e);
    } else {
      e.OldEndByte = pos + 1;
      e.NewEndByte = pos;
      e.OldEnd = {row, 1};
      e.NewEnd = {row, 0};
      h->UpdateEdit(text, e);
    }
    inserted = !inserted;
    benchmark::DoNotOptimize(await(*h));
  }
}
BENCHMARK(BM_EditToResult)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A visible window of about 60 lines moving between two places.
void BM_RangeToResult(benchmark::State& state) {
  const Language& lang = kLanguages[state.range(0)];
  const std::string text = source(lang);
  state.SetLabel(lang.name);
  auto h = lang.factory();
  auto* ranged = dynamic_cast<RangeHighlighter*>(h.get());
  h->Update(text);
  await(*h);
  const int64_t window = static_cast<int64_t>(text.size() / 10'000 * 60);
  int64_t lo = static_cast<int64_t>(text.size() / 3);
  for (auto _ : state) {
    ranged->SetRange(lo, lo + window);
    benchmark::DoNotOptimize(await(*h));
    // Switches between a third and a half of the way in, so no pass asks for the range it already
    // has. For 800,000 bytes these are 266,666 and 400,000, far more than the 4,800-byte window
    // apart.
    lo = lo == static_cast<int64_t>(text.size() / 3) ? static_cast<int64_t>(text.size() / 2)
                                                     : static_cast<int64_t>(text.size() / 3);
  }
}
BENCHMARK(BM_RangeToResult)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The second number in statm is the resident size in pages: with 4,096-byte pages, 1,000 pages
// make 4,000 KiB.
long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Resident memory that one highlighter adds with a 2 MiB text (tree, copies, tokens).
void BM_Memory2MiB(benchmark::State& state) {
  const Language& lang = kLanguages[state.range(0)];
  std::string text = source(lang, 30'000);
  // The cut may fall within a line, so the text can end in broken syntax. The min matters for
  // languages whose text is shorter than 2 MiB: resize would pad it with NUL bytes.
  text.resize(std::min<size_t>(text.size(), 2u << 20));
  state.SetLabel(lang.name);
  for (auto _ : state) {
    const long before = residentKiB();
    auto h = lang.factory();
    h->Update(text);
    const Tokens tokens = await(*h);
    // Read while the highlighter and the tokens are both alive, so both are counted.
    state.counters["KiB"] = static_cast<double>(residentKiB() - before);
    state.counters["tokens"] = static_cast<double>(tokens.size());
  }
}
// One pass only: a second could reuse memory freed by the first and show too little growth.
BENCHMARK(BM_Memory2MiB)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same work on the calling thread, without the worker's hand-over: a full parse plus the
// whole-text classification, then a one-character edit with an incremental reparse plus the
// visible window. Separates the parser's and classifier's cost from scheduling on a busy machine.
void BM_InlineParseAndClassify(benchmark::State& state) {
  using namespace zelk::highlight::detail;
  struct Inline {
    const char* name;
    langFunc lang;
    classifyFunc classify;
  };
  // Static, so the queries are compiled once and not in the timed loop, and so the lambdas below
  // can use them without a capture.
  static const auto goQuery = *compileQuery(tree_sitter_go, builtinQuery({"go"}));
  static const auto tsQuery =
      *compileQuery(tree_sitter_typescript, builtinQuery({"javascript", "typescript"}));
  const Inline all[] = {
      {"json", tree_sitter_json, classifyJSON},
      {"go", tree_sitter_go, [](rangeWalker& w, TSNode r) { classifyQuery(*goQuery, w, r); }},
      {"typescript", tree_sitter_typescript,
       [](rangeWalker& w, TSNode r) { classifyQuery(*tsQuery, w, r); }},
  };
  const Inline& in = all[state.range(0)];
  // Turns an index into all into one into kLanguages: 0 stays 0, 1 becomes 3 and 2 becomes 5.
  // Change it together with either table.
  const int langIndex = state.range(0) == 0 ? 0 : state.range(0) == 1 ? 3 : 5;
  const std::string text = source(kLanguages[langIndex]);
  const bool edit = state.range(1) != 0;
  state.SetLabel(std::string(in.name) + (edit ? " edit+window" : " parse+whole"));
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, in.lang());
  TSTree* base = ts_parser_parse_string(parser, nullptr, text.data(), text.size());
  const uint32_t pos = static_cast<uint32_t>(text.find('\n', text.size() / 2) + 1);
  std::string with = text;
  with.insert(pos, " ");
  for (auto _ : state) {
    TSTree* tree;
    rangeWalker w;
    if (!edit) {
      tree = ts_parser_parse_string(parser, nullptr, text.data(), text.size());
      w.lo = 0;
      // No upper bound, so the whole text is classified.
      w.hi = INT64_MAX;
      w.src = text;
    } else {
      // Works on a copy because ts_tree_edit changes the tree it is given; base must still match
      // the unedited text for the next pass.
      tree = ts_tree_copy(base);
      TSInputEdit e{pos, pos, pos + 1, {0, pos}, {0, pos}, {0, pos + 1}};
      ts_tree_edit(tree, &e);
      // The edited old tree lets the parser reuse the parts that did not change. The result keeps
      // its own hold on what it shares, so the old tree can be deleted straight after.
      TSTree* next = ts_parser_parse_string(parser, tree, with.data(), with.size());
      ts_tree_delete(tree);
      tree = next;
      const int64_t window = static_cast<int64_t>(text.size() / 10'000 * 30);
      w.lo = pos - window;
      w.hi = pos + window;
      // Must be the text this tree was parsed from, as the nodes hold byte offsets into it.
      w.src = with;
    }
    in.classify(w, ts_tree_root_node(tree));
    benchmark::DoNotOptimize(w.toks.data());
    ts_tree_delete(tree);
  }
  ts_tree_delete(base);
  ts_parser_delete(parser);
}
BENCHMARK(BM_InlineParseAndClassify)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The peer: Debian's pygmentize on the same file, process start included.
void BM_Pygmentize(benchmark::State& state) {
  const Language& lang = kLanguages[state.range(0)];
  state.SetLabel(lang.name);
  const std::string program = "/usr/bin/pygmentize";
  if (!std::filesystem::exists(program)) {
    state.SkipWithError("pygmentize missing (scripts/setup --bench)");
    return;
  }
  const std::string path =
      (std::filesystem::temp_directory_path() / (std::string("tavlen-bench") + lang.ext)).string();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // pygmentize opens it.
  std::ofstream(path) << source(lang);
  const base::Context ctx = base::Context::Background();
  for (auto _ : state) {
    auto out =
        base::CommandOutput(ctx, base::Command(program, {"-f", "null", "-l", lang.name, path}));
    if (!out) {
      state.SkipWithError("pygmentize failed");
      return;
    }
  }
}
BENCHMARK(BM_Pygmentize)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
