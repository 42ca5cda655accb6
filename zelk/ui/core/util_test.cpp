#include "zelk/ui/core/util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "zelk/shape/engine.hpp"
#include "zelk/ui/core/ctx.hpp"

namespace zelk::ui {
namespace {

using Lines = std::vector<std::string>;

class WrapTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto e = shape::NewEngine(false, 1);
    ASSERT_TRUE(e) << e.error().Message();
    engine = std::move(*e).release();
  }
  static void TearDownTestSuite() {
    delete engine;
    engine = nullptr;
  }
  float width(const std::string& s) { return engine->MeasureAtWeight(s, 400, 14).Width; }
  static shape::TextEngine* engine;
};
shape::TextEngine* WrapTest::engine = nullptr;

TEST_F(WrapTest, ParagraphsAndSpaces) {
  EXPECT_EQ(wrapText(nullptr, "one two\nthree", 14, 1), (Lines{"one two", "three"}));
  EXPECT_EQ(wrapText(engine, "alpha  beta", 14, 1000), (Lines{"alpha beta"}));
  EXPECT_EQ(wrapText(engine, "\n\n", 14, 100), (Lines{"", "", ""}));
  EXPECT_EQ(wrapText(engine, "  lead and trail  ", 14, 1000), (Lines{"lead and trail"}));
  // Greedy packing: the third word goes to a new line when the three do not fit.
  const float two = width("alpha beta");
  EXPECT_EQ(wrapText(engine, "alpha beta gamma", 14, two + 1), (Lines{"alpha beta", "gamma"}));
}

// The real engine, counting the bytes it is asked to measure or shape.
class countingText : public shape::TextEngine {
 public:
  explicit countingText(shape::TextEngine& e) : e_(e) {}
  shape::TextSize MeasureAtWeight(std::string_view t, int64_t w, float s) override {
    bytes += t.size();
    return e_.MeasureAtWeight(t, w, s);
  }
  shape::Line LineAtWeight(std::string_view t, int64_t w, float s) override {
    bytes += t.size();
    return e_.LineAtWeight(t, w, s);
  }
  std::shared_ptr<const std::vector<shape::ClusterAdvance>> ClusterAdvances(std::string_view t,
                                                                            int64_t w,
                                                                            float s) override {
    bytes += t.size();
    return e_.ClusterAdvances(t, w, s);
  }
  void NominalClusters(std::string_view t, int64_t w, float s,
                       std::vector<shape::ClusterAdvance>* out) override {
    e_.NominalClusters(t, w, s, out);
  }
  shape::TextSize MeasureMonoAt(std::string_view t, float s) override {
    return e_.MeasureMonoAt(t, s);
  }
  float DrawStringTopAtWeight(render::DrawList& dl, std::string_view t, float x, float top,
                              render::Color c, int64_t w, float s) override {
    return e_.DrawStringTopAtWeight(dl, t, x, top, c, w, s);
  }
  float DrawStringTopMonoAt(render::DrawList& dl, std::string_view t, float x, float top,
                            render::Color c, float s) override {
    return e_.DrawStringTopMonoAt(dl, t, x, top, c, s);
  }
  shape::TextSize MeasureMono(std::string_view t) override { return e_.MeasureMono(t); }
  shape::Metrics MetricsMono() const override { return e_.MetricsMono(); }
  shape::Line LineMonoTabs(std::string_view t, int64_t cols) override {
    return e_.LineMonoTabs(t, cols);
  }
  void DrawLineGlyphs(render::DrawList& dl, const shape::TintFunc& tint, float x, float top,
                      const shape::Line& line) override {
    e_.DrawLineGlyphs(dl, tint, x, top, line);
  }
  int64_t TabWidth() const override { return e_.TabWidth(); }
  uint64_t FontGen() const override { return e_.FontGen(); }
  size_t bytes = 0;

 private:
  shape::TextEngine& e_;
};

// A long token (base64, minified JSON) costs in proportion to its length: cut piece by piece,
// each cut measured the whole rest, and a 32 KB token stalled the window for seconds. The
// pieces still fit, join to the token, and the words around it keep their places.
TEST_F(WrapTest, LongTokenCostsItsLength) {
  std::string token;
  for (uint32_t x = 7; token.size() < 20000;) {
    x = x * 1664525 + 1013904223;
    const char* kinds[] = {"AV", "To", "é", "+/", "ij", "W.", "{\"k\":", "7"};
    token += kinds[(x >> 24) % 8];
  }
  const std::string text = "Failed: " + token + " end";
  const float maxW = 300;
  countingText counted(*engine);
  const Lines lines = wrapText(&counted, text, 14, maxW);
  EXPECT_LE(counted.bytes, 4 * text.size());
  ASSERT_GE(lines.size(), 20u);
  EXPECT_EQ(lines.front(), "Failed:");
  EXPECT_TRUE(lines.back().ends_with(" end")) << lines.back();
  std::string joined;
  for (size_t i = 1; i < lines.size(); i++) {
    EXPECT_TRUE(base::utf8::Valid(lines[i])) << i;
    EXPECT_LE(width(lines[i]), maxW) << i << ": " << lines[i];
    joined += lines[i];
  }
  EXPECT_EQ(joined, token + " end");
}

// The real engine, except that a word's clusters come from its whole line shaped at once.
class wholeLineText : public countingText {
 public:
  using countingText::countingText;
  std::shared_ptr<const std::vector<shape::ClusterAdvance>> ClusterAdvances(std::string_view t,
                                                                            int64_t w,
                                                                            float s) override {
    const shape::Line line = LineAtWeight(t, w, s);
    // The line counts an invalid byte as three; cluster offsets go back to the text's bytes.
    std::vector<int64_t> lineAt;
    std::vector<size_t> bytes;
    for (size_t at = 0, l = 0; at < t.size();) {
      size_t n = 0;
      std::string enc;
      base::utf8::Append(enc, base::utf8::Decode(t.substr(at), &n));
      lineAt.push_back(static_cast<int64_t>(l));
      bytes.push_back(at);
      l += enc.size();
      at += n;
    }
    std::vector<float> advance(bytes.size(), 0);
    std::vector<bool> starts(bytes.size(), false);
    for (const shape::Glyph& g : line.Glyphs) {
      const auto i = static_cast<size_t>(
          std::lower_bound(lineAt.begin(), lineAt.end(), g.ClusterByte) - lineAt.begin());
      advance[i] += g.Advance;
      starts[i] = true;
    }
    auto out = std::make_shared<std::vector<shape::ClusterAdvance>>();
    for (size_t i = 0; i < bytes.size(); i++) {
      if (starts[i]) out->push_back({bytes[i], advance[i]});
    }
    return out;
  }
};

// Long words are cut from their clusters shaped piece by piece; the lines are those of the
// words shaped whole, for every script, mark, joiner and invalid byte, at any width.
TEST_F(WrapTest, LongWordsCutAsIfShapedWhole) {
  auto repeat = [](std::string_view unit, size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += unit;
    return s;
  };
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"ascii", "Token: " + repeat("AVATAR.To.W,Ty'Yo+/9f", 6000) + " end"},
      {"combining marks", repeat("e\u0301a\u0308\u0323o\u0302\u0303", 6000)},
      {"emoji sequences",
       "x " + repeat("👩‍👩‍👧‍👦👍🏽🇩🇪❤️‍🔥", 6000)},
      {"arabic and hebrew", repeat("مرحبابالعالم", 6000) + " " + repeat("שָׁלוֹםעוֹלָם", 6000)},
      {"cjk", repeat("漢字かなカナ한국어", 6000)},
      {"mixed directions", repeat("abcمرحبا123שלום(x)", 6000)},
      {"invalid bytes", repeat("ab\xff\xfe"
                               "c\xe2\x82"
                               "d\xc3\x80\xc3",
                               6000)},
  };
  // With the installed fonts, so that every script has its own face.
  auto sys = shape::NewEngine(true, 1);
  ASSERT_TRUE(sys) << sys.error().Message();
  wholeLineText whole(**sys);
  for (const auto& [name, text] : cases) {
    for (float maxW : {0.f, 37.f, 300.f, 1000.f}) {
      EXPECT_EQ(wrapText(sys->get(), text, 14, maxW), wrapText(&whole, text, 14, maxW))
          << name << " at " << maxW;
    }
  }
}

TEST_F(WrapTest, CacheWrapsOnceUntilTextWidthOrFontsChange) {
  WrapCache cache;
  const auto first = cache.Lines(engine, "alpha beta gamma", 400, 14, 80);
  EXPECT_EQ(cache.Lines(engine, "alpha beta gamma", 400, 14, 80), first) << "not wrapped again";
  EXPECT_EQ(first->All(), wrapText(engine, "alpha beta gamma", 14, 80));
  EXPECT_NE(cache.Lines(engine, "alpha beta gamma", 400, 14, 1000), first);
  const auto wide = cache.Lines(engine, "alpha beta gamma", 400, 14, 1000);
  EXPECT_EQ(wide->All(), (Lines{"alpha beta gamma"}));
  EXPECT_NE(cache.Lines(engine, "alpha beta", 400, 14, 1000), wide);
  EXPECT_NE(cache.Lines(engine, "alpha beta", 600, 14, 1000), wide);
}

TEST_F(WrapTest, LongWordsAreCutAtCodePoints) {
  EXPECT_EQ(wrapText(engine, "abc de", 14, 0), (Lines{"a", "b", "c", "d", "e", ""}));

  // A word twice the width: pieces that fit, the last one joining the next word.
  const std::string word = "ééééééééééééééééééééé";  // two bytes a code point
  const float maxW = width(word) / 2;
  const Lines lines = wrapText(engine, word + " x", 14, maxW);
  ASSERT_GE(lines.size(), 2u);
  std::string joined;
  for (size_t i = 0; i + 1 < lines.size(); i++) {
    EXPECT_TRUE(base::utf8::Valid(lines[i])) << lines[i];
    EXPECT_LE(width(lines[i]), maxW);
    joined += lines[i];
  }
  EXPECT_TRUE(lines.back().ends_with(" x")) << lines.back();
  joined += lines.back().substr(0, lines.back().size() - 2);
  EXPECT_EQ(joined, word);

  // An invalid byte counts as one code point.
  const Lines bad = wrapText(engine,
                             "a\xff"
                             "b",
                             14, 0);
  EXPECT_EQ(bad, (Lines{"a", "\xff", "b", ""}));
}

// The real engine, except that its unshaped advances come out short by a factor, as a font's
// would whose contextual forms are wider than its characters' own glyphs: every line cut by
// estimate is then too wide once shaped and has to be cut again.
class shortNominalText : public countingText {
 public:
  shortNominalText(shape::TextEngine& e, float factor) : countingText(e), factor_(factor) {}
  void NominalClusters(std::string_view t, int64_t w, float s,
                       std::vector<shape::ClusterAdvance>* out) override {
    countingText::NominalClusters(t, w, s, out);
    for (shape::ClusterAdvance& c : *out) c.Advance *= factor_;
  }

 private:
  float factor_;
};

// Words over kEstimatedWord bytes are cut by estimate and each line is shaped when it is asked
// for. Whatever the script, the lines then fit (or hold one cluster), hold the text's bytes in
// order, and every cut inside a word falls where the word shaped whole starts a cluster.
class EstimatedWrapTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The installed fonts, so that every script has its own face.
    auto e = shape::NewEngine(true, 1);
    ASSERT_TRUE(e) << e.error().Message();
    sys = std::move(*e).release();
  }
  static void TearDownTestSuite() {
    delete sys;
    sys = nullptr;
  }
  static std::string repeat(std::string_view unit, size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += unit;
    return s;
  }
  // Each long word at least `bytes` long, the token `tokenBytes`.
  static std::vector<std::pair<std::string, std::string>> cases(size_t bytes = 6000,
                                                                size_t tokenBytes = 32768) {
    std::string token;
    for (uint32_t x = 7; token.size() < tokenBytes;) {
      x = x * 1664525 + 1013904223;
      token += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(x >> 24) & 63];
    }
    // Words separated by single spaces, so that every line is a piece of the text.
    return {
        {"token", "Token: " + token + " end"},
        {"kerning pairs", repeat("AVATAR.To.W,Ty'Yo+/9f", bytes)},
        {"combining marks", repeat("e\u0301a\u0308\u0323o\u0302\u0303", bytes) + " x"},
        {"emoji joiners",
         "x " + repeat("👩‍👩‍👧‍👦👍🏽🇩🇪❤️‍🔥", bytes)},
        {"cjk and jamo", repeat("漢字かなカナ한국어\u1112\u1161\u11AB", bytes)},
        {"arabic and hebrew", repeat("لامرحبابالعالم", bytes) + " " + repeat("שָׁלוֹםעוֹלָם", bytes)},
        {"devanagari", repeat("क्षत्रियनमस्ते", bytes)},
        {"mixed directions", repeat("abcمرحبا123שלום(x)", bytes)},
        {"invalid bytes", repeat("ab\xff\xfe"
                                 "c\xe2\x82"
                                 "d\xc3\x80\xc3",
                                 bytes)},
    };
  }
  // The checks above, on the lines of text at maxW.
  static void expectSound(const std::string& text, const Lines& lines, float maxW,
                          const std::string& what) {
    // Where each word's clusters start, shaped whole, and where it ends.
    std::vector<size_t> starts;
    for (size_t from = 0; from < text.size();) {
      const size_t to = std::min(text.find(' ', from), text.size());
      const auto c = sys->ClusterAdvances(std::string_view(text).substr(from, to - from), 400, 14);
      for (const shape::ClusterAdvance& a : *c) starts.push_back(from + a.Byte);
      starts.push_back(to);
      from = to + 1;
    }
    auto isStart = [&](size_t at) { return std::binary_search(starts.begin(), starts.end(), at); };
    size_t pos = 0;
    for (size_t i = 0; i < lines.size(); i++) {
      const std::string& l = lines[i];
      while (pos < text.size() && text[pos] == ' ') pos++;
      ASSERT_EQ(text.compare(pos, l.size(), l), 0) << what << ": line " << i << " out of place";
      const size_t end = pos + l.size();
      EXPECT_TRUE(isStart(end)) << what << ": line " << i << " parts a cluster at byte " << end;
      if (sys->MeasureAtWeight(l, 400, 14).Width > maxW) {
        // Only one cluster may stand alone past the width: one as shaped, or one character with
        // its marks and joined characters.
        const auto next = std::upper_bound(starts.begin(), starts.end(), pos);
        std::vector<shape::ClusterAdvance> graphemes;
        sys->NominalClusters(l, 400, 14, &graphemes);
        EXPECT_TRUE((next != starts.end() && *next == end) || graphemes.size() == 1)
            << what << ": line " << i << " is too wide: " << l;
      }
      pos = end;
    }
    while (pos < text.size() && text[pos] == ' ') pos++;
    EXPECT_EQ(pos, text.size()) << what << ": lines stop short of the text";
  }
  static shape::TextEngine* sys;
};
shape::TextEngine* EstimatedWrapTest::sys = nullptr;

TEST_F(EstimatedWrapTest, LinesFitAndKeepClustersWhole) {
  for (const auto& [name, text] : cases()) {
    for (float maxW : {0.f, 37.f, 300.f, 1000.f}) {
      const std::string what = name + " at " + std::to_string(static_cast<int>(maxW));
      WrappedLines wrapped(sys, text, 400, 14, maxW);
      EXPECT_GT(wrapped.Unchecked(), 0u) << what;
      const Lines lines = wrapped.All();
      EXPECT_EQ(wrapped.Unchecked(), 0u) << what;
      expectSound(text, lines, maxW, what);
      // Every word cut from its shaped clusters at once, as wrapText does.
      expectSound(text, wrapText(sys, text, 14, maxW), maxW, what + " shaped whole");
    }
  }
}

// With estimates short of the shaped widths, each line is cut again when it is checked, its rest
// moving to the next line; checked in any order, the lines end up as sound.
TEST_F(EstimatedWrapTest, LinesTooWideOnceShapedAreCutAgain) {
  shortNominalText shortText(*sys, 0.25f);
  for (const auto& [name, text] : cases()) {
    for (float maxW : {37.f, 300.f}) {
      const std::string what = name + " at " + std::to_string(static_cast<int>(maxW));
      WrappedLines inOrder(&shortText, text, 400, 14, maxW);
      const size_t estimated = inOrder.size();
      shortText.bytes = 0;
      const Lines lines = inOrder.All();
      EXPECT_GE(lines.size(), estimated) << what;
      // Lines were measured again as they were cut.
      EXPECT_GT(shortText.bytes, 3 * text.size() / 2) << what;
      expectSound(text, lines, maxW, what);

      WrappedLines backwards(&shortText, text, 400, 14, maxW);
      for (size_t i = backwards.size(); i-- > 0;) backwards.Line(i);
      for (size_t i = 0; i < backwards.size(); i += 7) backwards.Line(i);
      expectSound(text, backwards.All(), maxW, what + " checked backwards");
    }
  }
}

// Words up to kEstimatedWord bytes are cut from their shaped clusters at once, and their lines
// are as sound: a letter that takes another form at the start of a line (Arabic) may widen a
// piece past the width, so each piece is measured alone.
TEST_F(EstimatedWrapTest, ShorterLongWordsAreCutExactlyAndFit) {
  for (const auto& [name, text] : cases(3000, 3000)) {
    for (float maxW : {0.f, 37.f, 300.f}) {
      const std::string what = name + " at " + std::to_string(static_cast<int>(maxW));
      WrappedLines wrapped(sys, text, 400, 14, maxW);
      EXPECT_EQ(wrapped.Unchecked(), 0u) << what;
      expectSound(text, wrapped.All(), maxW, what);
    }
  }
}

// Showing the first lines of a long token shapes those lines, not the token.
TEST_F(EstimatedWrapTest, ShowingTheFirstLinesShapesOnlyThem) {
  const std::string text = cases()[0].second;
  countingText counted(*sys);
  WrappedLines wrapped(&counted, text, 400, 14, 300);
  ASSERT_GT(wrapped.size(), 500u);
  const size_t unchecked = wrapped.Unchecked();
  Lines first;
  for (size_t i = 0; i < 6; i++) first.push_back(wrapped.Line(i));
  EXPECT_LT(counted.bytes, 2000u);
  EXPECT_EQ(first.front(), "Token:");  // the token's own lines start on the second
  EXPECT_EQ(wrapped.Unchecked(), unchecked - 5);
  const Lines all = WrappedLines(sys, text, 400, 14, 300).All();
  EXPECT_EQ(first, Lines(all.begin(), all.begin() + 6));
}

TEST(SplitToFit, LongestPrefixNeverBelowOneCodePoint) {
  auto upTo = [](size_t n) { return [n](std::string_view s) { return s.size() <= n; }; };
  EXPECT_EQ(splitToFit("", upTo(5)), 0u);
  EXPECT_EQ(splitToFit("abcdef", upTo(3)), 3u);
  EXPECT_EQ(splitToFit("abcdef", upTo(0)), 1u);
  EXPECT_EQ(splitToFit("ééé", upTo(3)), 2u);  // never inside a code point
  EXPECT_EQ(splitToFit("\xff\xfe", upTo(1)), 1u);
}

TEST(Utilities, StartsWordClampAndRemove) {
  struct Case {
    const char* before;
    const char* after;
    bool want;
  };
  const std::vector<Case> words = {
      {" ", "x", true}, {"a", "x", false},      {" ", " ", false}, {"", "x", false},
      {"a ", "", true}, {"a\u3000", "b", true}, {"é", "b", false},
  };
  for (const Case& c : words) {
    EXPECT_EQ(startsWord(c.before, c.after), c.want) << '"' << c.before << "\" \"" << c.after;
  }

  EXPECT_EQ(clampf(5, 10, 0), 10);
  EXPECT_EQ(clampf(5, 0, 3), 3);
  EXPECT_EQ(clampf(std::nanf(""), 2, 7), 7);
  EXPECT_EQ(clampf(std::nanf(""), 9, 7), 9);
  EXPECT_EQ(f32min(1, 2), 1);
  EXPECT_EQ(f32max(std::nanf(""), 2), 2);

  std::vector<int> v = {1, 2, 3};
  EXPECT_EQ(removeAt(v, 1), (std::vector<int>{1, 3}));
  EXPECT_EQ(removeAt(v, 5), (std::vector<int>{1, 3}));
  EXPECT_EQ(removeAt(v, -1), (std::vector<int>{1, 3}));
}

TEST(Utilities, ClampToTheFramesViewport) {
  auto ctx = Ctx::New(nullptr, nullptr, nullptr);
  ctx->BeginFrame(nullptr, nullptr, 1000, 600);
  EXPECT_EQ(clampToViewport(900, 10, 300, 50), std::make_pair(700.f, 10.f));
  EXPECT_EQ(clampToViewport(900, 580, 1200, 50), std::make_pair(0.f, 550.f));
  ctx->BeginFrame(nullptr, nullptr, 0, 0);
  EXPECT_EQ(clampToViewport(900, 10, 300, 50), std::make_pair(900.f, 10.f));
}

}  // namespace
}  // namespace zelk::ui
