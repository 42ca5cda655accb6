/*
 * Checks the font system against the embedded fonts' own tables, which FontTruth reads from the
 * same bytes with FreeType directly. The helpers at the top build a system, compare metrics and
 * assemble a font collection in memory. No font system is shared between tests, so face numbers
 * and the generation counter start from 0 in each new one. Some tests also load installed fonts
 * and expect DejaVu Sans, DejaVu Sans Mono and a face with Hebrew letters there.
 */
#include "zelk/shape/font_system.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "base/file.hpp"
#include "zelk/shape/embedded_fonts.hpp"
#include "zelk/shape/face_impl.hpp"
#include "zelk/shape/font_truth_test_support.hpp"

namespace zelk::shape {
namespace {

using truth::FixedTolerance;
using truth::FontTruth;

// A failure is only recorded here and null comes back, so a test has to ASSERT the pointer before
// using it.
std::unique_ptr<FontSystem> MustFonts(bool systemFonts, float scale) {
  auto fs = NewFontSystem(systemFonts, scale);
  if (!fs) ADD_FAILURE() << fs.error().Message();
  return fs ? std::move(*fs) : nullptr;
}

void ExpectSameMetrics(const Metrics& got, const Metrics& want) {
  EXPECT_EQ(got.Ascent, want.Ascent);
  EXPECT_EQ(got.Descent, want.Descent);
  EXPECT_EQ(got.LineHeight, want.LineHeight);
}

// Natural metrics of a face at whole pixels and scale, from the font's own tables.
void ExpectNaturalMetrics(const Metrics& got, const FontTruth& font, int pixels, float scale) {
  EXPECT_NEAR(got.Ascent, font.Points(font.Ascender(), pixels, scale), FixedTolerance(scale));
  // The font stores the descender as a negative number below the baseline, while Metrics holds a
  // positive distance, hence the sign change.
  EXPECT_NEAR(got.Descent, font.Points(-font.Descender(), pixels, scale), FixedTolerance(scale));
  // With no line factor set, three device pixels are added to the line: 3 points at scale 1, 1.5
  // points at scale 2.
  EXPECT_FLOAT_EQ(got.LineHeight, got.Ascent + got.Descent + 3 / scale);
}

std::string FontFile(std::string_view name) {
  return std::string(TAVLEN_SOURCE_DIR) + "/third_party/fonts/" + std::string(name);
}

std::string Bytes(EmbeddedFont font) {
  auto b = EmbeddedFontBytes(font);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Font files store numbers big-endian. The four bytes must already exist in the string, since
// nothing here grows it.
void PutBE32(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v >> 24);
  s[at + 1] = static_cast<char>(v >> 16);
  s[at + 2] = static_cast<char>(v >> 8);
  s[at + 3] = static_cast<char>(v);
}

// A font collection of whole font files: each file's table directory moves with the file, so
// its table offsets (from the start of the collection) grow by where the file starts.
std::string MakeCollection(const std::vector<std::string>& fonts) {
  std::string out = std::string("ttcf") + std::string("\x00\x01\x00\x00", 4);
  // 12 header bytes, then one 4-byte offset per font that the loop fills in: two fonts make 20
  // bytes, so the first font starts at 20.
  out.resize(12 + 4 * fonts.size());
  PutBE32(out, 8, static_cast<uint32_t>(fonts.size()));
  for (size_t i = 0; i < fonts.size(); ++i) {
    while (out.size() % 4 != 0) out.push_back('\0');
    auto base = static_cast<uint32_t>(out.size());
    PutBE32(out, 12 + 4 * i, base);
    std::string font = fonts[i];
    // Bytes 4 and 5 of a font file hold its table count. Without the unsigned char casts, a byte
    // of 0x80 or more could be sign-extended and spoil the sum.
    unsigned tables =
        (static_cast<unsigned char>(font[4]) << 8) | static_cast<unsigned char>(font[5]);
    for (unsigned t = 0; t < tables; ++t) {
      // Table records are 16 bytes each and follow a 12-byte header; the table's offset sits 8
      // bytes into its record, so at 20 for the first and 36 for the second.
      size_t rec = 12 + 16 * t + 8;
      uint32_t offset = (uint32_t{static_cast<unsigned char>(font[rec])} << 24) |
                        (uint32_t{static_cast<unsigned char>(font[rec + 1])} << 16) |
                        (uint32_t{static_cast<unsigned char>(font[rec + 2])} << 8) |
                        uint32_t{static_cast<unsigned char>(font[rec + 3])};
      PutBE32(font, rec, offset + base);
    }
    out += font;
  }
  return out;
}

TEST(FontSystemTest, CreationClampsScaleAndStartsAtDefaults) {
  auto fs = MustFonts(true, 0.5f);
  ASSERT_TRUE(fs);
  EXPECT_EQ(fs->Scale(), 1);
  EXPECT_EQ(fs->PixelSize(), 14 * 64);
  EXPECT_EQ(fs->MonoPixelSize(), 14 * 64);
  EXPECT_EQ(fs->TabCols(), 4);
  EXPECT_EQ(fs->FontGen(), 0u);

  FontFace* faces[] = {fs->Primary(), fs->PrimaryMedium(), fs->PrimaryStrong(), fs->Mono()};
  for (uint32_t id = 0; id < 4; ++id) {
    EXPECT_EQ(fs->FaceID(faces[id]), id);
    EXPECT_EQ(fs->Face(id), faces[id]);
    EXPECT_EQ(faces[id]->PixelSizeX(), 14);
  }
  EXPECT_EQ(fs->Face(4), nullptr);
  // The largest number probes the bounds check: comparing id + 1 with the size would wrap to 0 and
  // let it through.
  EXPECT_EQ(fs->Face(std::numeric_limits<uint32_t>::max()), nullptr);

  EXPECT_EQ(fs->Primary()->Family(), "Inter");
  EXPECT_EQ(fs->Primary()->Weight(), 400);
  EXPECT_EQ(fs->PrimaryMedium()->Weight(), 500);
  EXPECT_EQ(fs->PrimaryStrong()->Weight(), 600);
  EXPECT_EQ(fs->Mono()->Family(), "JetBrains Mono");
  EXPECT_TRUE(fs->Mono()->FixedWidth());
  EXPECT_FALSE(fs->Primary()->FixedWidth());
}

TEST(FontSystemTest, PixelSizesAreWholeDevicePixels) {
  struct Case {
    float scale;
    int pixels;
  } cases[] = {{1, 14}, {1.25f, 18}, {2, 28}, {std::nanf(""), 14}};
  // 14 × 1.25 is 17.5 and goes up to 18. A NaN scale fails every ordered comparison, yet has to
  // count as 1.
  for (const Case& c : cases) {
    auto fs = MustFonts(false, c.scale);
    ASSERT_TRUE(fs);
    EXPECT_EQ(fs->PixelSize(), c.pixels * 64) << c.scale;
    EXPECT_EQ(fs->MonoPixelSize(), c.pixels * 64) << c.scale;
    EXPECT_EQ(fs->Mono()->PixelSizeX(), c.pixels) << c.scale;
  }
}

// The label is a name of its own, not the file name: the Inter files are .otf while their labels
// end in .ttf.
TEST(FontSystemTest, EmbeddedFacesAreTheShippedFiles) {
  struct Case {
    EmbeddedFont font;
    const char* file;
    const char* label;
  } cases[] = {
      {EmbeddedFont::InterRegular, "Inter-Regular.otf", "Inter-Regular.ttf"},
      {EmbeddedFont::InterMedium, "Inter-Medium.otf", "Inter-Medium.ttf"},
      {EmbeddedFont::InterSemiBold, "Inter-SemiBold.otf", "Inter-SemiBold.ttf"},
      {EmbeddedFont::JetBrainsMonoRegular, "JetBrainsMono-Regular.ttf",
       "JetBrainsMono-Regular.ttf"},
  };
  for (const Case& c : cases) {
    auto file = base::ReadFile(FontFile(c.file));
    ASSERT_TRUE(file) << file.error().Message();
    EXPECT_TRUE(Bytes(c.font) == *file) << c.file;
    EXPECT_EQ(EmbeddedFontLabel(c.font), c.label);
  }
}

TEST(FontSystemTest, NaturalMetricsComeFromTheFace) {
  FontTruth inter(EmbeddedFont::InterRegular);
  FontTruth mono(EmbeddedFont::JetBrainsMonoRegular);
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(scale);
    auto fs = MustFonts(false, scale);
    ASSERT_TRUE(fs);
    // The expected size rounds half up and then truncates: 14 × 1.5 + 0.5 = 21.5 gives 21.
    int pixels = static_cast<int>(14 * scale + 0.5);
    ExpectNaturalMetrics(fs->Metrics(), inter, pixels, scale);
    ExpectNaturalMetrics(fs->MonoMetrics(), mono, pixels, scale);
  }
}

TEST(FontSystemTest, MetricsAtShortcutsToDefaultsAndComputesOtherSizes) {
  FontTruth inter(EmbeddedFont::InterRegular);
  FontTruth mono(EmbeddedFont::JetBrainsMonoRegular);
  auto fs = MustFonts(false, 2);
  ASSERT_TRUE(fs);
  ASSERT_EQ(fs->PixelSize(), 28 * 64);
  // At scale 2, 14.004 points are 28.008 pixels, which round to the default 28, so exactly the
  // default metrics must come back. Zero, negative and NaN sizes mean the default too.
  for (float size : {14.0f, 14.004f, 0.0f, -3.0f, std::nanf("")}) {
    SCOPED_TRACE(size);
    ExpectSameMetrics(fs->MetricsAt(size), fs->Metrics());
    ExpectSameMetrics(fs->MonoMetricsAt(size), fs->MonoMetrics());
  }
  Metrics at13 = fs->MetricsAt(13);
  ExpectNaturalMetrics(at13, inter, 26, 2);
  ExpectSameMetrics(fs->MetricsAt(13), at13);  // from the cache, and the same
  ExpectNaturalMetrics(fs->MonoMetricsAt(13), mono, 26, 2);
  // Computing another size leaves the defaults and the faces' own size alone for shaping.
  ExpectNaturalMetrics(fs->Metrics(), inter, 28, 2);
}

TEST(FontSystemTest, SetScaleChangesOnlyForANewScale) {
  FontTruth inter(EmbeddedFont::InterRegular);
  auto fs = MustFonts(false, 1);
  ASSERT_TRUE(fs);
  EXPECT_FALSE(fs->SetScale(1));
  // 0.25 and NaN both count as scale 1, which is already current, so neither is a change and the
  // generation stays at 0.
  EXPECT_FALSE(fs->SetScale(0.25f));
  EXPECT_FALSE(fs->SetScale(std::nanf("")));
  EXPECT_EQ(fs->FontGen(), 0u);

  EXPECT_TRUE(fs->SetScale(2));
  EXPECT_EQ(fs->FontGen(), 1u);
  EXPECT_EQ(fs->Scale(), 2);
  EXPECT_EQ(fs->PixelSize(), 28 * 64);
  EXPECT_EQ(fs->MonoPixelSize(), 28 * 64);
  for (FontFace* f : {fs->Primary(), fs->PrimaryMedium(), fs->PrimaryStrong(), fs->Mono()}) {
    EXPECT_EQ(f->PixelSizeX(), 28);
  }
  ExpectNaturalMetrics(fs->Metrics(), inter, 28, 2);
  EXPECT_FALSE(fs->SetScale(2));
  EXPECT_EQ(fs->FontGen(), 1u);

  // Only the UI size is set, so mono stays at 14 points. The next scale change starts from these
  // logical sizes: UI 20 pixels, mono trunc(14 × 1.5 + 0.5) = 21.
  FontConfig config;
  config.UI.Size = 13;
  ASSERT_TRUE(fs->SetFont(config));
  EXPECT_TRUE(fs->SetScale(1.5f));
  EXPECT_EQ(fs->PixelSize(), 20 * 64);  // trunc(13 × 1.5 + 0.5)
  EXPECT_EQ(fs->MonoPixelSize(), 21 * 64);
}

// An unchanged config still brings in new faces with new numbers, and old numbers are not reused:
// 0 to 3 from creation, 4 to 7 after the first round, 8 to 11 after the second.
TEST(FontSystemTest, SetFontDefaultsAndFreshFaceNumbers) {
  auto fs = MustFonts(false, 1);
  ASSERT_TRUE(fs);
  FontFace* oldPrimary = fs->Primary();
  for (uint32_t round = 1; round <= 2; ++round) {
    ASSERT_TRUE(fs->SetFont(FontConfig{}));
    EXPECT_EQ(fs->FontGen(), round);
    EXPECT_EQ(fs->PixelSize(), 14 * 64);
    EXPECT_EQ(fs->MonoPixelSize(), 14 * 64);
    EXPECT_EQ(fs->TabCols(), 4);
    uint32_t first = 4 * round;
    EXPECT_EQ(fs->FaceID(fs->Primary()), first);
    EXPECT_EQ(fs->FaceID(fs->PrimaryMedium()), first + 1);
    EXPECT_EQ(fs->FaceID(fs->PrimaryStrong()), first + 2);
    EXPECT_EQ(fs->FaceID(fs->Mono()), first + 3);
    EXPECT_EQ(fs->Face(first + 3), fs->Mono());
    EXPECT_EQ(fs->Face(first + 4), nullptr);
  }
  // Older faces stay registered: glyphs shaped before still name a live face.
  EXPECT_EQ(fs->Face(0), oldPrimary);
  EXPECT_EQ(oldPrimary->Family(), "Inter");
}

TEST(FontSystemTest, SetFontAppliesSizesSpacingLineFactorsAndTabs) {
  auto fs = MustFonts(false, 1);
  ASSERT_TRUE(fs);
  FontConfig config;
  config.UI.Size = 16;
  // A line factor replaces the fixed three-pixel gap with a multiple of ascent plus descent. Mono
  // sets none below and so keeps the gap.
  config.UI.LineHeight = 1.5f;
  config.UI.LetterSpacing = -0.5f;
  config.Mono.Size = 12;
  config.Mono.LetterSpacing = 1;
  config.TabWidth = 8;
  ASSERT_TRUE(fs->SetFont(config));
  EXPECT_EQ(fs->PixelSize(), 16 * 64);
  EXPECT_EQ(fs->MonoPixelSize(), 12 * 64);
  EXPECT_EQ(fs->Primary()->PixelSizeX(), 16);
  EXPECT_EQ(fs->PrimaryStrong()->PixelSizeX(), 16);
  EXPECT_EQ(fs->Mono()->PixelSizeX(), 12);
  EXPECT_EQ(fs->TabCols(), 8);
  EXPECT_EQ(fs->uiSpacing(), -0.5f);
  EXPECT_EQ(fs->monoSpacing(), 1);
  Metrics ui = fs->Metrics();
  EXPECT_FLOAT_EQ(ui.LineHeight, 1.5f * (ui.Ascent + ui.Descent));
  Metrics mono = fs->MonoMetrics();
  EXPECT_FLOAT_EQ(mono.LineHeight, mono.Ascent + mono.Descent + 3);
  // Sizes at or below 0 and a tab width at or below 0 mean the defaults.
  config.UI.Size = 0;
  config.Mono.Size = -2;
  config.TabWidth = 0;
  ASSERT_TRUE(fs->SetFont(config));
  EXPECT_EQ(fs->PixelSize(), 14 * 64);
  EXPECT_EQ(fs->MonoPixelSize(), 14 * 64);
  EXPECT_EQ(fs->TabCols(), 4);
}

TEST(FontSystemTest, SetFontWithAnUnusableFileFailsAndChangesNothing) {
  auto dir = base::TempDir::Make("zelk-shape");
  ASSERT_TRUE(dir);
  std::string missing = dir->path() + "/missing.ttf";
  std::string text = dir->path() + "/notes.ttf";
  ASSERT_TRUE(base::WriteFileAtomic(text, "not a font at all"));
  // A collection header that promises no faces: there is no face 0 to fall back to.
  std::string empty = dir->path() + "/empty.ttc";
  ASSERT_TRUE(
      base::WriteFileAtomic(empty, std::string("ttcf\x00\x01\x00\x00\x00\x00\x00\x00", 12)));

  struct Case {
    std::string path;
    bool mono;
    std::string reason;
  } cases[] = {
      {missing, false, "No such file"},
      {missing, true, "No such file"},
      {text, false, "parse font"},
      {empty, false, "font collection has no faces"},
      {empty, true, "font collection has no faces"},
  };
  // One font system serves all the cases, so anything a failed call left behind would also show in
  // the ones after it.
  auto fs = MustFonts(false, 1);
  ASSERT_TRUE(fs);
  FontFace* primary = fs->Primary();
  FontFace* mono = fs->Mono();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FontConfig config;
    // These values are valid and differ from the defaults: had they been applied before the bad
    // file was noticed, the PixelSize and TabCols checks below would fail.
    config.UI.Size = 20;
    config.TabWidth = 2;
    (c.mono ? config.Mono : config.UI).File = c.path;
    auto status = fs->SetFont(config);
    ASSERT_FALSE(status);
    EXPECT_THAT(status.error().Message(), ::testing::StartsWith("load font \"" + c.path + "\": "));
    EXPECT_THAT(status.error().Message(), ::testing::HasSubstr(c.reason));
    EXPECT_EQ(fs->FontGen(), 0u);
    EXPECT_EQ(fs->Primary(), primary);
    EXPECT_EQ(fs->Mono(), mono);
    EXPECT_EQ(fs->PixelSize(), 14 * 64);
    EXPECT_EQ(fs->TabCols(), 4);
    // No face number may be handed out either, even where only the mono file is bad and the UI
    // face can load.
    EXPECT_EQ(fs->Face(4), nullptr);
  }
  auto status = fs->SetFont([&] {
    FontConfig config;
    config.UI.File = missing;
    return config;
  }());
  ASSERT_FALSE(status);
  // The path prefix on the message must not hide the kind of error, so a caller can still
  // recognise a missing file.
  EXPECT_TRUE(status.error().Is(base::kNotExist));
}

// Needs DejaVu Sans and DejaVu Sans Mono among the installed fonts.
TEST(FontSystemTest, FamiliesComeFromInstalledFontsOrFallBackSilently) {
  auto fs = MustFonts(true, 1);
  ASSERT_TRUE(fs);
  FontConfig config;
  config.UI.Family = "DejaVu Sans";
  config.Mono.Family = "dejavu sans mono";  // names match without case
  ASSERT_TRUE(fs->SetFont(config));
  EXPECT_EQ(fs->Primary()->Family(), "DejaVu Sans");
  EXPECT_EQ(fs->Primary()->Weight(), 400);
  EXPECT_EQ(fs->Mono()->Family(), "DejaVu Sans Mono");
  EXPECT_EQ(fs->PrimaryMedium()->Family(), "Inter");  // medium and strong are always embedded
  EXPECT_EQ(fs->PrimaryStrong()->Family(), "Inter");

  // An unknown family is not an error: SetFont succeeds and the embedded face stands in, just as
  // for an empty name.
  config.UI.Family = "No Such Family Zq";
  config.Mono.Family = "";
  ASSERT_TRUE(fs->SetFont(config));
  EXPECT_EQ(fs->Primary()->Family(), "Inter");
  EXPECT_EQ(fs->Mono()->Family(), "JetBrains Mono");

  // A file wins over a family.
  config.UI.Family = "DejaVu Sans";
  config.UI.File = FontFile("JetBrainsMono-Regular.ttf");
  ASSERT_TRUE(fs->SetFont(config));
  EXPECT_EQ(fs->Primary()->Family(), "JetBrains Mono");

  // Without the system font index no family is installed.
  auto bare = MustFonts(false, 1);
  ASSERT_TRUE(bare);
  FontConfig dejavu;
  dejavu.UI.Family = "DejaVu Sans";
  ASSERT_TRUE(bare->SetFont(dejavu));
  EXPECT_EQ(bare->Primary()->Family(), "Inter");
}

TEST(FontSystemTest, CollectionIndexBeyondTheFacesGivesTheFirst) {
  auto dir = base::TempDir::Make("zelk-shape");
  ASSERT_TRUE(dir);
  std::string path = dir->path() + "/pair.ttc";
  ASSERT_TRUE(
      base::WriteFileAtomic(path, MakeCollection({Bytes(EmbeddedFont::InterRegular),
                                                  Bytes(EmbeddedFont::JetBrainsMonoRegular)})));
  auto library = FtLibrary::New();
  ASSERT_TRUE(library);
  struct Case {
    int index;
    const char* family;
  } cases[] = {{0, "Inter"}, {1, "JetBrains Mono"}, {2, "Inter"}, {-1, "Inter"}, {99, "Inter"}};
  // Only 0 and 1 exist in the pair, and 2 is the first index past the end. FreeType takes a
  // negative index as a mere probe of the file, so -1 has to be replaced before a usable face can
  // be opened.
  for (const Case& c : cases) {
    auto face = LoadFaceFile(*library, path, c.index);
    ASSERT_TRUE(face) << face.error().Message();
    EXPECT_EQ((*face)->Family(), c.family) << c.index;
  }

  auto fs = MustFonts(false, 1);
  ASSERT_TRUE(fs);
  FontConfig config;
  // Mono gets the first face of the pair although Inter is not fixed-width: a configured file is
  // taken as it is.
  config.Mono.File = path;
  ASSERT_TRUE(fs->SetFont(config));
  EXPECT_EQ(fs->Mono()->Family(), "Inter");
}

TEST(FontSystemTest, ResolveFacePrefersTheUIFaceThenFindsInstalledFonts) {
  auto fs = MustFonts(true, 1);
  ASSERT_TRUE(fs);
  EXPECT_EQ(fs->ResolveFace(U'a'), fs->Primary());

  // The script is state of the font system that steers later lookups until it is set again, so it
  // has to come before them.
  fs->SetScript(MakeScript('H', 'e', 'b', 'r'));
  FontFace* hebrew = fs->ResolveFace(U'א');
  ASSERT_NE(hebrew, nullptr);
  EXPECT_NE(hebrew, fs->Primary());
  EXPECT_TRUE(hebrew->HasGlyph(U'א'));
  uint32_t id = fs->FaceID(hebrew);
  EXPECT_GE(id, 4u);
  EXPECT_EQ(fs->Face(id), hebrew);
  EXPECT_EQ(fs->ResolveFace(U'ב'), hebrew);
  EXPECT_EQ(fs->FaceID(hebrew), id);  // registered once
  EXPECT_EQ(fs->Face(id + 1), nullptr);

  // Nothing covers the last private-use code point: the UI face draws its missing glyph.
  EXPECT_EQ(fs->ResolveFace(0x10FFFD), fs->Primary());

  // A configured UI face draws what it has, ahead of the query's families.
  FontConfig config;
  config.UI.Family = "DejaVu Sans";
  ASSERT_TRUE(fs->SetFont(config));
  fs->SetScript(kScriptLatin);
  EXPECT_EQ(fs->ResolveFace(U'a'), fs->Primary());
  EXPECT_EQ(fs->Primary()->Family(), "DejaVu Sans");
}

TEST(FontSystemTest, WithoutSystemFontsOnlyAddedFacesAnswer) {
  FontTruth inter(EmbeddedFont::InterRegular);
  FontTruth mono(EmbeddedFont::JetBrainsMonoRegular);
  auto fs = MustFonts(false, 1);
  ASSERT_TRUE(fs);
  // Without installed fonts the map has just the faces added to it, none with Hebrew letters, so
  // the UI face answers.
  EXPECT_EQ(fs->ResolveFace(U'א'), fs->Primary());
  // A character of the monospaced face that Inter lacks is found through "monospace".
  char32_t monoOnly = 0;
  // Glyph index 0 means the font lacks the character. The scan stops at the first character from
  // 0x2000 to 0x26FF that mono has and Inter lacks, so the test follows the fonts when they are
  // replaced.
  for (char32_t c = 0x2000; c < 0x2700 && monoOnly == 0; ++c) {
    if (mono.Glyph(c) != 0 && inter.Glyph(c) == 0) monoOnly = c;
  }
  ASSERT_NE(monoOnly, 0u);
  EXPECT_EQ(fs->ResolveFace(monoOnly), fs->Mono());
}

TEST(FontSystemTest, WeightAndMonoResolversPreferTheirFace) {
  auto fs = MustFonts(true, 1);
  ASSERT_TRUE(fs);
  weightFontmap strong(*fs, fs->PrimaryStrong());
  weightFontmap none(*fs, nullptr);
  monoFontmap mono(*fs);
  EXPECT_EQ(strong.ResolveFace(U'a'), fs->PrimaryStrong());
  EXPECT_EQ(none.ResolveFace(U'a'), fs->Primary());
  EXPECT_EQ(mono.ResolveFace(U'a'), fs->Mono());
  // The script is forwarded to the shared font system, so the direct lookup below runs with the
  // same setting and must return the same face.
  mono.SetScript(MakeScript('H', 'e', 'b', 'r'));
  FontFace* hebrew = mono.ResolveFace(U'א');
  EXPECT_EQ(hebrew, fs->ResolveFace(U'א'));
  EXPECT_NE(hebrew, fs->Mono());
}

// Two borders decide the face: below 500 regular, 500 to 599 medium, 600 and up strong. 499 and
// 599 sit just under them.
TEST(FontSystemTest, UiFaceForWeightPicksByClass) {
  auto fs = MustFonts(false, 1);
  ASSERT_TRUE(fs);
  struct Case {
    int64_t weight;
    FontFace* face;
  } cases[] = {{100, fs->Primary()},       {400, fs->Primary()},       {499, fs->Primary()},
               {500, fs->PrimaryMedium()}, {599, fs->PrimaryMedium()}, {600, fs->PrimaryStrong()},
               {900, fs->PrimaryStrong()}};
  for (const Case& c : cases) EXPECT_EQ(fs->uiFaceForWeight(c.weight), c.face) << c.weight;
}

TEST(FontSystemTest, PpemRoundsAndStaysInRange) {
  auto fs = MustFonts(false, 2);
  ASSERT_TRUE(fs);
  EXPECT_EQ(fs->ppem(13), 26);
  EXPECT_EQ(fs->ppem(13.3f), 27);
  EXPECT_EQ(fs->ppem(0), 1);
  EXPECT_EQ(fs->ppem(-4), 1);
  // NaN and infinity have no integer value, and casting them to an integer is undefined behaviour,
  // so the limits must apply first: NaN ends at 1, infinity at 65535.
  EXPECT_EQ(fs->ppem(std::nanf("")), 1);
  EXPECT_EQ(fs->ppem(std::numeric_limits<float>::infinity()), 65535);
}

}  // namespace
}  // namespace zelk::shape
