/*
 * Times a piece table on about 100 MB of generated source, and two syntax scanners on 2 MiB of
 * repeated text. The file's path and its contents are each obtained once and kept for the whole
 * process; the piece-table benchmarks share the contents, while the line-counting peer gets the
 * path.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/generated_file.hpp"
#include "zelk/highlight/internal.hpp"
#include "zelk/text/piece_table.hpp"

namespace {

// About 100 MB of source in 2.5 M lines, a few of them 20 KB long.
const std::string& sourceFile() {
  static const std::string path =
      tavlen::bench::GeneratedFile("tavlen-bench-100mb.txt", 95'000'000, 110'000'000, [] {
        std::string text;
        // The text comes to about 96.5 million bytes, so this one reservation covers it without
        // reallocating.
        text.reserve(101'000'000);
        for (int i = 0; i < 2'500'000; ++i) {
          // True for five values of i, from 0 to 2,000,000. These lines consist only of x and get
          // their line break separately below.
          if (i % 500'000 == 0) {
            text.append(20'000, 'x');
          } else {
            text += "    value_" + std::to_string(i) + " = compute(a, b) + 4;\n";
          }
          if (i % 500'000 == 0) text += '\n';
        }
        return text;
      });
  return path;
}

const std::string& sourceText() {
  static const std::string text = tavlen::bench::ReadWholeFile(sourceFile());
  return text;
}

void BM_NewAndLineCount100MB(benchmark::State& state) {
  const std::string& text = sourceText();
  for (auto _ : state) {
    // Construction and the first line count are timed together, so the cost is included whichever
    // of the two does the work.
    auto table = zelk::text::PieceTable::New(text);
    benchmark::DoNotOptimize(table.LineCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_NewAndLineCount100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same without the copy: the table shares the caller's buffer.
void BM_NewSharedAndLineCount100MB(benchmark::State& state) {
  // The only copy of the text is made here, before timing starts.
  auto text = std::make_shared<const std::string>(sourceText());
  for (auto _ : state) {
    auto table = zelk::text::PieceTable::NewShared(text);
    benchmark::DoNotOptimize(table.LineCount());
  }
}
BENCHMARK(BM_NewSharedAndLineCount100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer on the same file in the same run (process start included).
void BM_WcLines100MB(benchmark::State& state) { tavlen::bench::WcLines(state, sourceFile()); }
BENCHMARK(BM_WcLines100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Imitates typing in the middle of the text: pos moves on with every insert, so each x lands right
// after the previous one. The count before the loop keeps the first pass over the text out of the
// timing.
void insertThenRead(benchmark::State& state, const std::string& text) {
  auto table = zelk::text::PieceTable::New(text);
  benchmark::DoNotOptimize(table.LineCount());
  int64_t pos = static_cast<int64_t>(text.size() / 2);
  for (auto _ : state) {
    table.Insert(pos++, "x");
    // Asks for a line position after every edit, so work that an insert puts off is still
    // measured.
    benchmark::DoNotOptimize(table.LineStart(table.LineCount() / 2));
  }
}

void BM_InsertThenRead100MB(benchmark::State& state) { insertThenRead(state, sourceText()); }
BENCHMARK(BM_InsertThenRead100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InsertThenRead2MB(benchmark::State& state) {
  // The shortened copy is a temporary that lives until the call returns.
  insertThenRead(state, sourceText().substr(0, 2 << 20));
}
BENCHMARK(BM_InsertThenRead2MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Appends whole units, then cuts to exactly 2,097,152 bytes, so the text may end in the middle of
// a unit. The unit must not be empty, or the loop would never end.
std::string repeatTo2MiB(const std::string& unit) {
  std::string out;
  while (out.size() < (2u << 20)) out += unit;
  out.resize(2u << 20);
  return out;
}

// Quotes and comments are closed within the unit, so each repetition starts outside them.
void BM_ScanSQL2MiB(benchmark::State& state) {
  const std::string text = repeatTo2MiB(
      "SELECT id, name, 'it''s' FROM users u -- who\nWHERE u.age > 42 AND u.name LIKE \"x\";\n"
      "/* block\ncomment */ INSERT INTO t (a, b) VALUES (1.5, 'two');\n");
  for (auto _ : state) benchmark::DoNotOptimize(zelk::highlight::detail::scanSQL(text));
}
BENCHMARK(BM_ScanSQL2MiB)->Unit(benchmark::kMillisecond);

// The code fence is opened and closed inside the unit; left open, it would turn every second
// repetition into fenced code.
void BM_ScanMarkdown2MiB(benchmark::State& state) {
  const std::string text = repeatTo2MiB(
      "# Heading\n\nSome *emphasis*, **strong**, `code` and a [link](http://x.y).\n"
      "- item one\n1. item two\n> quote\n```\nfenced code\n```\n");
  for (auto _ : state) benchmark::DoNotOptimize(zelk::highlight::detail::scanMarkdown(text));
}
BENCHMARK(BM_ScanMarkdown2MiB)->Unit(benchmark::kMillisecond);

}  // namespace
