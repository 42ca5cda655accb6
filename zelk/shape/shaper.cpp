#include "zelk/shape/shaper.hpp"

#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"
#include "zelk/shape/face_impl.hpp"
#include "zelk/shape/run_shaper.hpp"

namespace zelk::shape {
namespace {

// Code ligatures of programming fonts are contextual alternates: all four go off for
// monospaced text, so every character keeps its own cell.
const hb_feature_t kMonoFeatures[] = {
    {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('c', 'a', 'l', 't'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('d', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
};

int64_t Utf8Len(char32_t r) {
  if (r < 0x80) return 1;
  if (r < 0x800) return 2;
  if (r < 0x10000) return 3;
  return 4;
}

// A font-unit distance at a 26.6 pixel size, rounded to 26.6.
int32_t Scaled(int32_t units, int32_t pixelSize, int upem) {
  int64_t v = int64_t{units} * pixelSize;
  int64_t half = upem / 2;
  return static_cast<int32_t>(v >= 0 ? (v + half) / upem : -((-v + half) / upem));
}

// The face resolvers of the three kinds of line: the monospaced face, or the UI face of a
// weight, each ahead of the fallbacks.
struct resolvers {
  explicit resolvers(FontSystem& fs)
      : fs(fs), mono(fs), strong(fs, fs.PrimaryStrong()), medium(fs, fs.PrimaryMedium()) {}
  FontResolver& For(bool isMono, int64_t weight) {
    if (isMono) return mono;
    if (weight >= 600) return strong;
    if (weight >= 500) return medium;
    return fs;
  }
  FontSystem& fs;
  monoFontmap mono;
  weightFontmap strong;
  weightFontmap medium;
};

// Code points past a piece's end that are shaped with it and not kept: a cut is trusted only
// where the shaper saw the text on both sides, and contextual lookups of real fonts look a few
// glyphs ahead at most.
constexpr size_t kLookahead = 64;

// Whether r stays in the cluster of what comes before it (prev; flags counts the regional
// indicators in a row before r), as extended grapheme clusters do, less the rare cases.
bool continuesCluster(hb_unicode_funcs_t* ucd, char32_t prev, char32_t r, size_t flags) {
  if (r == 0x200D || prev == 0x200D) return true;  // joiners hold emoji sequences together
  if ((r >= 0x1F3FB && r <= 0x1F3FF) || (r >= 0xE0020 && r <= 0xE007F)) return true;
  if ((r >= 0x1160 && r <= 0x11FF) || (r >= 0xD7B0 && r <= 0xD7FF)) return true;
  if (r >= 0x1F1E6 && r <= 0x1F1FF) return flags % 2 == 1;
  // A letter after a virama forms a conjunct with the consonant before it.
  if (hb_unicode_combining_class(ucd, prev) == HB_UNICODE_COMBINING_CLASS_VIRAMA &&
      hb_unicode_general_category(ucd, r) == HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER) {
    return true;
  }
  switch (hb_unicode_general_category(ucd, r)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    default:
      return false;
  }
}

// The text's code points and where each starts in its own bytes; an invalid byte is one point.
void decodeCodepoints(std::string_view text, ShapingScratch& s) {
  s.codepoints.clear();
  s.byteOffsets.clear();
  for (size_t at = 0; at < text.size();) {
    size_t w = 0;
    s.codepoints.push_back(base::utf8::Decode(text.substr(at), &w));
    s.byteOffsets.push_back(static_cast<int64_t>(at));
    at += w == 0 ? 1 : w;
  }
}

}  // namespace

std::unique_ptr<Shaper> NewShaper(FontSystem& fs) { return std::make_unique<Shaper>(fs); }

Line Shaper::ShapeLine(std::string_view text) { return shapeLineFaceAt(text, false, 400, 0); }
Line Shaper::ShapeLineMono(std::string_view text) { return shapeLineFaceAt(text, true, 400, 0); }
Line Shaper::ShapeLineFace(std::string_view text, bool mono) {
  return shapeLineFaceAt(text, mono, 400, 0);
}
Line Shaper::ShapeLineAt(std::string_view text, float size) {
  return shapeLineFaceAt(text, false, 400, size);
}
Line Shaper::ShapeLineAtWeight(std::string_view text, int64_t weight, float size) {
  return shapeLineFaceAt(text, false, weight, size);
}
Line Shaper::ShapeLineMonoAt(std::string_view text, float size) {
  return shapeLineFaceAt(text, true, 400, size);
}
Line Shaper::ShapeLineMonoTabs(std::string_view text, int64_t tabCols) {
  return shapeLine(text, true, 400, tabCols, 0);
}

float Shaper::Width(std::string_view text) { return ShapeLine(text).Width; }

TextSize Shaper::Measure(std::string_view text) {
  return {ShapeLine(text).Width, fs_.Metrics().LineHeight};
}

TextSize Shaper::MeasureMono(std::string_view text) {
  return {ShapeLineMono(text).Width, fs_.MonoMetrics().LineHeight};
}

TextSize Shaper::MeasureAt(std::string_view text, float size) {
  return MeasureAtWeight(text, 400, size);
}

TextSize Shaper::MeasureAtWeight(std::string_view text, int64_t weight, float size) {
  // Every weight is measured with the UI regular face's line height.
  return {ShapeLineAtWeight(text, weight, size).Width, fs_.MetricsAt(size).LineHeight};
}

TextSize Shaper::MeasureMonoAt(std::string_view text, float size) {
  return {ShapeLineMonoAt(text, size).Width, fs_.MonoMetricsAt(size).LineHeight};
}

Line Shaper::shapeLineFaceAt(std::string_view text, bool mono, int64_t weight, float size) {
  return shapeLine(text, mono, mono ? 400 : weight, 0, size);
}

Line Shaper::shapeLine(std::string_view text, bool mono, int64_t weight, int64_t tabCols,
                       float size) {
  Line line;
  line.LogicalSize = size;
  line.Weight = weight;
  line.Mono = mono;
  if (text.empty()) return line;

  std::vector<char32_t> runes;
  runes.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    size_t width = 0;
    runes.push_back(base::utf8::Decode(text.substr(at), &width));
    at += width;
  }

  std::vector<Glyph> glyphs;
  glyphs.reserve(runes.size());
  float pen = 0;
  size_t segStart = 0;
  int64_t segByte = 0;  // byte offset of the segment's first character
  int64_t byte = 0;     // byte offset of character i
  auto finish = [&](size_t end, bool tab) {
    if (end > segStart) {
      std::span<const char32_t> seg(runes.data() + segStart, end - segStart);
      pen += shapeSegment(seg, segByte, mono, weight, pen, size, &glyphs);
    }
    if (!tab) return;
    float cell = cellWidthAt(mono, weight, size);
    int64_t cols = tabCols >= 1 ? tabCols : fs_.TabCols();
    float stop = pen;
    // A cell of no width (letter spacing can cancel the advance) has no stops: the tab then
    // takes no room rather than dividing by zero.
    double column = cell > 0 ? std::trunc(static_cast<double>(pen) / cell) : NAN;
    if (std::isfinite(column) && std::abs(column) < 1e15) {
      int64_t k = static_cast<int64_t>(column) / cols;
      double next = (static_cast<double>(k) + 1) * static_cast<double>(cols);
      stop = static_cast<float>(next) * cell;
    }
    Glyph filler;
    filler.X = pen;
    filler.W = stop - pen;
    filler.Advance = stop - pen;
    filler.ClusterByte = byte;
    filler.ClusterLen = 1;
    filler.Blank = true;
    glyphs.push_back(filler);
    pen = stop;
  };
  for (size_t i = 0; i < runes.size(); ++i) {
    if (runes[i] == U'\t') {
      finish(i, true);
      segStart = i + 1;
      segByte = byte + 1;
    }
    byte += Utf8Len(runes[i]);
  }
  finish(runes.size(), false);

  line.Width = pen;
  line.Glyphs = SharedList<Glyph>(std::move(glyphs));
  line.Runes = SharedList<char32_t>(std::move(runes));
  return line;
}

float Shaper::shapeSegment(std::span<const char32_t> runes, int64_t byteOffset, bool mono,
                           int64_t weight, float pen, float size, std::vector<Glyph>* out) {
  if (runes.empty()) return 0;
  ShapingScratch& s = fs_.scratch();
  const int32_t pixelSize = runSize(mono, size);

  resolvers pick(fs_);

  const size_t n = runes.size();
  s.codepoints.assign(runes.begin(), runes.end());
  s.byteOffsets.resize(n + 1);
  s.byteOffsets[0] = 0;
  for (size_t i = 0; i < n; ++i) s.byteOffsets[i + 1] = s.byteOffsets[i] + Utf8Len(runes[i]);

  s.segment.Split(s.codepoints, kScriptLatin, pick.For(mono, weight), &s.runs);
  if (s.runs.empty()) return 0;

  std::span<const hb_feature_t> features;
  if (mono) features = kMonoFeatures;
  s.glyphs.clear();
  s.runGlyphs.clear();
  for (const TextRun& run : s.runs) {
    s.runGlyphs.push_back(s.glyphs.size());
    s.shaper.Shape(s.codepoints, run, pixelSize, features, &s.glyphs);
  }
  s.runGlyphs.push_back(s.glyphs.size());

  computeBidiOrdering(s.runs);
  s.order.resize(s.runs.size());
  for (size_t i = 0; i < s.runs.size(); ++i) s.order[s.runs[i].visual] = static_cast<int>(i);

  const zelk::shape::Metrics m = lineMetricsAt(mono, size);
  const float spacing = letterSpacing(mono);
  const auto ppem = static_cast<uint16_t>((pixelSize + 32) / 64);
  float x = pen;
  for (int r : s.order) {
    const TextRun& run = s.runs[r];
    const uint32_t faceID = fs_.FaceID(run.face);
    run.face->SetPixelSize(ppem, ppem);
    FontFace::Impl& face = run.face->impl();
    for (size_t k = s.runGlyphs[r]; k < s.runGlyphs[r + 1]; ++k) {
      const ShapedGlyph& sg = s.glyphs[k];
      const InkBox& ink = face.Ink(sg.gid);
      const int32_t inkWidth = Scaled(ink.width, pixelSize, face.upem);
      // OpenType heights point down from the top bearing (negative); the record keeps the
      // height of the ink as a positive size.
      const int32_t inkHeight = Scaled(-ink.height, pixelSize, face.upem);
      Glyph g;
      g.W = inkWidth > 0 ? toLogical(inkWidth) : toLogical(sg.xAdvance);
      g.H = inkHeight > 0 ? toLogical(inkHeight) : m.Ascent + m.Descent;
      // The shaper's y offset points up; lines grow downwards.
      g.Baseline = m.Ascent - toLogical(sg.yOffset);
      size_t i = sg.cluster < n ? sg.cluster : 0;
      g.ClusterByte = byteOffset + s.byteOffsets[i];
      g.ClusterLen = std::max<int64_t>(1, Utf8Len(runes[i]));
      g.Advance = toLogical(sg.xAdvance) + spacing;
      g.OffsetX = toLogical(sg.xOffset);
      g.BearingX = g.OffsetX + toLogical(Scaled(ink.xBearing, pixelSize, face.upem));
      g.Y = g.Baseline - toLogical(Scaled(ink.yBearing, pixelSize, face.upem));
      g.X = x;
      g.GID = sg.gid;
      g.FaceID = faceID;
      out->push_back(g);
      x += g.Advance;
    }
  }
  return x - pen;
}

void Shaper::ShapeClusters(std::string_view text, int64_t weight, float size,
                           std::vector<ClusterAdvance>* out, size_t chunk) {
  out->clear();
  if (text.empty()) return;
  // Tab stops follow the pen of the whole line.
  if (text.find('\t') != std::string_view::npos) {
    wholeLineClusters(text, weight, size, out);
    return;
  }
  chunk = std::max<size_t>(chunk, 1);
  ShapingScratch& s = fs_.scratch();
  decodeCodepoints(text, s);
  // The runs of the whole text: direction and script of neutral characters depend on text far
  // from them, so pieces never change the runs.
  resolvers pick(fs_);
  s.segment.Split(s.codepoints, kScriptLatin, pick.For(false, weight), &s.runs);

  const int32_t pixelSize = runSize(false, size);
  const float spacing = letterSpacing(false);
  // A piece shaped alone keeps the runs of the whole only when that is one left-to-right run of
  // the script a line starts with.
  const bool oneRun = s.runs.size() == 1 && !s.runs[0].rtl && s.runs[0].script == kScriptLatin;
  std::vector<float> advance;  // by code point of the piece; a cluster's on its first
  std::vector<uint8_t> start;  // by code point of the piece: 1 starts a cluster, 2 also unsafe
  for (const TextRun& run : s.runs) {
    const auto runEnd = static_cast<size_t>(run.end);
    for (auto a = static_cast<size_t>(run.start); a < runEnd;) {
      size_t want = chunk;
      while (true) {
        const size_t e = std::min(runEnd, a + want + kLookahead);
        TextRun piece = run;
        piece.start = static_cast<int>(a);
        piece.end = static_cast<int>(e);
        s.glyphs.clear();
        s.shaper.Shape(s.codepoints, piece, pixelSize, {}, &s.glyphs);
        advance.assign(e - a, 0.0f);
        start.assign(e - a, 0);
        for (const ShapedGlyph& g : s.glyphs) {
          const size_t c = g.cluster >= a && g.cluster < e ? g.cluster - a : 0;
          advance[c] += toLogical(g.xAdvance) + spacing;
          start[c] |= g.unsafeToBreak ? 3 : 1;
        }
        size_t cut = e;
        if (e < runEnd) {
          // The last cluster start within the piece where either side may be shaped alone.
          cut = a;
          for (size_t c = std::min(want, e - a - 1); c > 0; c--) {
            if (start[c] == 1) {
              cut = a + c;
              break;
            }
          }
          if (cut == a) {  // no safe cut: a longer piece
            want *= 2;
            continue;
          }
        }
        for (size_t c = a; c < cut; c++) {
          if (start[c - a] != 0) {
            out->push_back({static_cast<size_t>(s.byteOffsets[c]), advance[c - a],
                            oneRun && start[c - a] == 1});
          }
        }
        a = cut;
        break;
      }
    }
  }
}

void Shaper::NominalClusters(std::string_view text, int64_t weight, float size,
                             std::vector<ClusterAdvance>* out) {
  out->clear();
  if (text.empty()) return;
  ShapingScratch& s = fs_.scratch();
  decodeCodepoints(text, s);
  // The faces are those shaping would use, run by run.
  resolvers pick(fs_);
  s.segment.Split(s.codepoints, kScriptLatin, pick.For(false, weight), &s.runs);
  const int32_t pixelSize = runSize(false, size);
  const float spacing = letterSpacing(false);
  std::vector<int32_t>& advance = s.nominal;
  advance.assign(s.codepoints.size(), 0);
  for (const TextRun& r : s.runs) {
    s.shaper.NominalAdvances(
        s.codepoints, r, pixelSize,
        std::span<int32_t>(advance).subspan(static_cast<size_t>(r.start),
                                            static_cast<size_t>(r.end - r.start)));
  }
  hb_unicode_funcs_t* ucd = hb_unicode_funcs_get_default();
  size_t flags = 0;
  for (size_t i = 0; i < s.codepoints.size(); i++) {
    const char32_t r = s.codepoints[i];
    const float a = toLogical(advance[i]) + spacing;
    if (i > 0 && continuesCluster(ucd, s.codepoints[i - 1], r, flags)) {
      out->back().Advance += a;
    } else {
      out->push_back({static_cast<size_t>(s.byteOffsets[i]), a});
    }
    flags = r >= 0x1F1E6 && r <= 0x1F1FF ? flags + 1 : 0;
  }
}

void Shaper::wholeLineClusters(std::string_view text, int64_t weight, float size,
                               std::vector<ClusterAdvance>* out) {
  const Line line = ShapeLineAtWeight(text, weight, size);
  // The line counts an invalid byte as its replacement's three: map its offsets to the text's.
  std::vector<size_t> bytes;  // by the line's offset of each code point
  std::vector<int64_t> lineAt;
  for (size_t at = 0, l = 0; at < text.size();) {
    size_t w = 0;
    const char32_t r = base::utf8::Decode(text.substr(at), &w);
    lineAt.push_back(static_cast<int64_t>(l));
    bytes.push_back(at);
    l += static_cast<size_t>(Utf8Len(r));
    at += w == 0 ? 1 : w;
  }
  std::vector<float> advance(bytes.size(), 0.0f);
  std::vector<bool> starts(bytes.size(), false);
  for (const Glyph& g : line.Glyphs) {
    const auto it = std::lower_bound(lineAt.begin(), lineAt.end(), g.ClusterByte);
    if (it == lineAt.end() || *it != g.ClusterByte) continue;
    const auto i = static_cast<size_t>(it - lineAt.begin());
    advance[i] += g.Advance;
    starts[i] = true;
  }
  for (size_t i = 0; i < bytes.size(); i++) {
    if (starts[i]) out->push_back({bytes[i], advance[i]});
  }
}

float Shaper::cellWidthAt(bool mono, int64_t weight, float size) {
  ShapingScratch& s = fs_.scratch();
  static const uint32_t kCell[] = {U'm'};
  TextRun run;
  run.start = 0;
  run.end = 1;
  run.face = mono ? fs_.Mono() : fs_.uiFaceForWeight(weight);
  s.cell.clear();
  int32_t advance = s.shaper.Shape(kCell, run, runSize(mono, size), {}, &s.cell);
  return toLogical(advance) + letterSpacing(mono);
}

zelk::shape::Metrics Shaper::lineMetricsAt(bool mono, float size) {
  return mono ? fs_.MonoMetricsAt(size) : fs_.MetricsAt(size);
}

int32_t Shaper::runSize(bool mono, float size) const {
  if (size > 0) return fs_.ppem(size) * 64;
  return mono ? fs_.MonoPixelSize() : fs_.PixelSize();
}

float Shaper::letterSpacing(bool mono) const { return mono ? fs_.monoSpacing() : fs_.uiSpacing(); }

float Shaper::toLogical(int32_t v) const { return static_cast<float>(v) / 64 / fs_.Scale(); }

}  // namespace zelk::shape
