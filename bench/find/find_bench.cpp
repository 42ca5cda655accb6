/*
 * Times the editor's search over a generated text of about 100 MB beside grep, and rg where it is
 * found, on the same file, and separately times a replace-all. The text file is made through
 * bigFile; bigEditor loads it once into a static editor that the search benchmarks share, while
 * the peer tools get its path. Because that editor keeps its state between benchmarks, search sets
 * all three options and the query before it measures. The replace-all works on a smaller text in
 * its own editor and undoes each edit outside the timing.
 */
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/process.hpp"
#include "bench/support/generated_file.hpp"
#include "zelk/highlight/highlighter.hpp"
#include "zelk/ui/editor/editor.hpp"

namespace {

// Prose-like lines of numbered words, about the given size.
std::string proseText(size_t size) {
  static const char* words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot",
                                "golf", "hotel", "india", "juliet", "kilo", "lima"};
  std::string text;
  text.reserve(size + 200);
  for (size_t i = 0; text.size() < size; i++) {
    text += "item_" + std::to_string(i) + " ";
    for (size_t w = 0; w < 8; w++) {
      text += words[(i * 7 + w * 3) % 12];
      text += w == 7 ? "\n" : " ";
    }
  }
  return text;
}

const std::string& bigFile() {
  static const std::string path = tavlen::bench::GeneratedFile(
      "tavlen-bench-find-100mb.txt", 95'000'000, 110'000'000, [] { return proseText(100'000'000); });
  return path;
}

// One editor over the 100 MB text for all searches, with the bar open.
zelk::ui::Editor& bigEditor() {
  // Static, so the text is read into memory once. The first benchmark to ask for it does so before
  // its timing loop.
  static const zelk::ui::EditorPtr e = [] {
    auto text = std::make_shared<const std::string>(tavlen::bench::ReadWholeFile(bigFile()));
    auto ed = zelk::ui::NewEditor(text, zelk::highlight::NewNoop(),
                                  {zelk::ui::WithSharedContent()});
    ed->OpenFind(false);
    return ed;
  }();
  return *e;
}

// The first search for a query with the given options, as when the debounce runs out.
void search(benchmark::State& state, const std::string& query, bool caseSens, bool word,
            bool regex) {
  zelk::ui::Editor& e = bigEditor();
  e.search.caseSens = caseSens;
  e.search.wholeWord = word;
  e.search.regex = regex;
  e.search.query->load(query);
  for (auto _ : state) {
    e.search.reSet = false;  // compile again, as for a new query
    e.runSearch(0);
    benchmark::DoNotOptimize(e.search.matches.size());
  }
  state.counters["matches"] = static_cast<double>(e.search.matches.size());
  state.counters["bad"] = e.search.badRegex ? 1 : 0;
}

// A peer tool over the same file in the same run, process start included. grep -c exits 1
// when nothing matched, which is a result here.
void peer(benchmark::State& state, const std::string& program, std::vector<std::string> args) {
  // The file goes last, after the options and the pattern, as grep and rg expect.
  args.push_back(bigFile());
  const base::Context ctx = base::Context::Background();
  for (auto _ : state) {
    auto r = base::RunCommand(ctx, base::Command(program, args));
    if (!r || r->code > 1) {
      state.SkipWithError((program + " failed").c_str());
      return;
    }
    // rg -c prints nothing when no line matches, so empty output is read as 0. The tools count
    // matching lines, while the editor's counter holds single matches.
    state.counters["count"] = std::stod(r->out.empty() ? "0" : r->out);
  }
}

bool haveRipgrep() {
  for (const char* dir : {"/usr/bin/rg", "/usr/local/bin/rg"}) {
    if (std::filesystem::exists(dir)) return true;
  }
  return false;
}

// In the text a number is followed by a space, so the trailing x makes this match nowhere and the
// whole text has to be scanned.
const std::string kPlain = "item_99999999x";
const std::string kRegex = R"(ITEM_12345\d\d golf)";
const std::string kWord = "item_424242";

void BM_FindPlainNoMatch100MB(benchmark::State& s) { search(s, kPlain, true, false, false); }
void BM_GrepFixed100MB(benchmark::State& s) { peer(s, "grep", {"-c", "-F", kPlain}); }
void BM_FindRegexIgnoreCase100MB(benchmark::State& s) { search(s, kRegex, false, false, true); }
void BM_GrepIgnoreCaseRegex100MB(benchmark::State& s) {
  // The digits are spelled out as ranges because \d is not part of POSIX extended expressions.
  peer(s, "grep", {"-c", "-i", "-E", "ITEM_12345[0-9][0-9] golf"});
}
void BM_FindWholeWord100MB(benchmark::State& s) { search(s, kWord, true, true, false); }
void BM_GrepWord100MB(benchmark::State& s) { peer(s, "grep", {"-c", "-w", kWord}); }
void BM_RgFixed100MB(benchmark::State& s) { peer(s, "rg", {"-c", "-F", kPlain}); }
void BM_RgIgnoreCaseRegex100MB(benchmark::State& s) { peer(s, "rg", {"-c", "-i", kRegex}); }
void BM_RgWord100MB(benchmark::State& s) { peer(s, "rg", {"-c", "-w", kWord}); }

#define FIND_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)
FIND_BENCH(BM_FindPlainNoMatch100MB);
FIND_BENCH(BM_GrepFixed100MB);
FIND_BENCH(BM_FindRegexIgnoreCase100MB);
FIND_BENCH(BM_GrepIgnoreCaseRegex100MB);
FIND_BENCH(BM_FindWholeWord100MB);
FIND_BENCH(BM_GrepWord100MB);

// Replace all of 50,000 matches in about 10 MB, its one undo record included; undone between
// runs.
void BM_ReplaceAll50kIn10MB(benchmark::State& state) {
  std::string text = proseText(10'000'000);
  const size_t step = text.size() / 50'000;
  // The replaced piece and the new word both have 6 bytes, so the length stays the same and later
  // offsets do not shift. With a step of 200 the last one starts at 9,999,800, inside the text.
  for (size_t i = 0; i < 50'000; i++) text.replace(i * step, 6, "needle");
  auto e = zelk::ui::NewEditor(text, zelk::highlight::NewNoop());
  e->OpenFind(true);
  e->search.caseSens = true;
  e->search.repl->load("pin");
  e->search.query->load("needle");
  e->runSearch(0);
  int64_t replaced = 0;
  for (auto _ : state) {
    const int64_t before = e->pt.Len();
    e->doReplaceAll();
    // Each replacement turns 6 bytes into 3, so a text shorter by 150,000 bytes means 50,000
    // replacements.
    replaced = (before - e->pt.Len()) / 3;
    state.PauseTiming();
    e->Undo();
    state.ResumeTiming();
  }
  state.counters["replaced"] = static_cast<double>(replaced);
  e->Close();
}
BENCHMARK(BM_ReplaceAll50kIn10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// ripgrep beside grep only where it is installed.
const bool registeredRipgrep = [] {
  // This runs during static initialization, before the framework starts, so the rg benchmarks are
  // registered in time or not at all.
  if (!haveRipgrep()) return false;
  for (auto [name, fn] : {std::pair{"BM_RgFixed100MB", &BM_RgFixed100MB},
                          std::pair{"BM_RgIgnoreCaseRegex100MB", &BM_RgIgnoreCaseRegex100MB},
                          std::pair{"BM_RgWord100MB", &BM_RgWord100MB}}) {
    benchmark::RegisterBenchmark(name, fn)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
  }
  return true;
}();

}  // namespace
