#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "zelk/shape/shaper.hpp"

namespace {

using zelk::shape::FontSystem;
using zelk::shape::NewFontSystem;
using zelk::shape::Shaper;

constexpr int kLines = 10000;
constexpr size_t kLineRunes = 80;

// Words of what the program shows: requests, headers, JSON, and text in several scripts. One
// line in eight carries a right-to-left word, so the bidirectional pass runs as well.
const char* const kWords[] = {
    "GET",
    "POST",
    "/api/v2/users",
    "?page=3&limit=50",
    "Content-Type:",
    "application/json",
    "Authorization:",
    "Bearer",
    "{\"id\":",
    "42,",
    "\"name\":",
    "\"Grüße\",",
    "200",
    "OK",
    "—",
    "naïve",
    "café",
    "données",
    "über",
    "Übermäßig",
    "привет",
    "мир",
    "γειά",
    "σου",
    "token=abc123",
    "e.g.",
    "(x)",
    "[1, 2, 3]",
    "€100",
    "50%",
    "it's",
    "•",
    "timeout",
    "retry",
    "ms",
};
const char* const kRTLWords[] = {"שלום", "עולם", "בדיקה"};

uint32_t Next(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// Exactly kLineRunes code points; the line number at the front keeps every line distinct.
std::vector<std::string> MakeLines() {
  std::vector<std::string> lines;
  lines.reserve(kLines);
  uint32_t state = 7;
  for (int i = 0; i < kLines; ++i) {
    std::string line = std::to_string(i) + " ";
    bool rtl = i % 8 == 0;
    while (base::utf8::RuneCount(line) < kLineRunes) {
      if (rtl && Next(state) % 4 == 0) {
        line += kRTLWords[Next(state) % std::size(kRTLWords)];
      } else {
        line += kWords[Next(state) % std::size(kWords)];
      }
      line += ' ';
    }
    std::string cut;
    size_t runes = 0;
    for (size_t at = 0; at < line.size() && runes < kLineRunes; ++runes) {
      size_t width = 0;
      base::utf8::Decode(std::string_view(line).substr(at), &width);
      cut.append(line, at, width);
      at += width;
    }
    lines.push_back(std::move(cut));
  }
  return lines;
}

std::unique_ptr<FontSystem> MakeFonts() {
  auto fs = NewFontSystem(true, 1);
  if (!fs) std::abort();
  return std::move(*fs);
}

// Steady state: fallback faces found and glyph extents known, as after the first frames.
void BM_ShapeLines(benchmark::State& state, bool mono) {
  const std::vector<std::string> lines = MakeLines();
  auto fs = MakeFonts();
  Shaper shaper(*fs);
  for (const std::string& line : lines) shaper.ShapeLineFace(line, mono);
  for (auto _ : state) {
    for (const std::string& line : lines) {
      benchmark::DoNotOptimize(shaper.ShapeLineFace(line, mono));
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

// First pass over the lines with a new font system: fallback lookups and glyph extents are found
// along the way.
void BM_ShapeLinesCold(benchmark::State& state) {
  const std::vector<std::string> lines = MakeLines();
  for (auto _ : state) {
    state.PauseTiming();
    auto fs = MakeFonts();
    Shaper shaper(*fs);
    state.ResumeTiming();
    for (const std::string& line : lines) {
      benchmark::DoNotOptimize(shaper.ShapeLine(line));
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

BENCHMARK_CAPTURE(BM_ShapeLines, UI, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShapeLines, Mono, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeLinesCold)->Unit(benchmark::kMillisecond);

}  // namespace
