/*
 * Checks the image widget from its plain size and hash functions up to whole frames run by a
 * Driver. The frame tests change a variable that the build lambda captures by reference, call
 * Invalidate and run another Frame. They then look up the imageState by node id, where the
 * counters for reads, decodes, parses and rasters tell repeated work from reused results.
 */
#include "zelk/ui/widgets/image.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "zelk/render/atlas.hpp"
#include "zelk/render/png_test_support.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/core/styles.hpp"
#include "zelk/uitest/driver.hpp"

namespace zelk::ui {
namespace {

using uitest::Driver;

// A w × h PNG of one colour.
std::string png(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  // Four bytes a pixel with full alpha, so a 4 × 2 picture has 32 bytes before encoding.
  std::vector<uint8_t> px;
  for (int i = 0; i < w * h; i++) px.insert(px.end(), {r, g, b, 255});
  return render::EncodeTestPNG(w, h, px);
}

// The fill is currentColor, so the tint shows in the raster. The document's size of 12 differs
// from the 24 it is framed at, which tells the intrinsic size from the raster size.
constexpr std::string_view kSVG =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="12" height="12" viewBox="0 0 12 12">)"
    R"(<rect x="1" y="1" width="10" height="10" fill="currentColor"/></svg>)";

TEST(ImageNode, SizeTableAndFits) {
  imageState known;
  known.intrinsicW = 200;
  known.intrinsicH = 100;
  // Keeps the 200 × 100 of the good state, so the square and 48 × 48 results below prove that the
  // error flag outweighs a size still stored.
  imageState failed = known;
  failed.decodeErr = true;
  Spec none, w128, h50, both;
  w128.width = 128;
  w128.hasW = true;
  h50.height = 50;
  h50.hasH = true;
  both = w128;
  both.height = 50;
  both.hasH = true;
  using P = std::pair<float, float>;
  EXPECT_EQ(imageLayoutSize(known, w128), (P{128, 64}));
  EXPECT_EQ(imageLayoutSize(known, h50), (P{100, 50}));
  EXPECT_EQ(imageLayoutSize(known, none), (P{200, 100}));
  EXPECT_EQ(imageLayoutSize(known, both), (P{128, 50}));
  EXPECT_EQ(imageLayoutSize(failed, w128), (P{128, 128}));
  EXPECT_EQ(imageLayoutSize(failed, h50), (P{50, 50}));
  EXPECT_EQ(imageLayoutSize(failed, none), (P{48, 48}));
  EXPECT_EQ(imageLayoutSize(failed, both), (P{128, 50}));

  using R = render::Rect;
  EXPECT_EQ(imageDestRect(FitContain, 0, 0, 100, 100, 200, 100), (R{0, 25, 100, 50}));
  EXPECT_EQ(imageDestRect(FitCover, 0, 0, 100, 100, 200, 100), (R{-50, 0, 200, 100}));
  EXPECT_EQ(imageDestRect(FitFill, 0, 0, 100, 100, 200, 100), (R{0, 0, 100, 100}));
  EXPECT_EQ(imageDestRect(FitScaleDown, 0, 0, 100, 100, 50, 20), (R{25, 40, 50, 20}));
  EXPECT_EQ(imageDestRect(FitScaleDown, 0, 0, 100, 100, 200, 100), (R{0, 25, 100, 50}));
  // A value outside the enum takes the contain path, with the same result as FitContain above.
  EXPECT_EQ(imageDestRect(static_cast<ImageFit>(7), 0, 0, 100, 100, 200, 100), (R{0, 25, 100, 50}));
  // A picture of zero width gives back the frame, offset included, where a scale would divide by
  // zero.
  EXPECT_EQ(imageDestRect(FitCover, 5, 5, 100, 100, 0, 100), (R{5, 5, 100, 100}));

  EXPECT_EQ(hashBytes(""), 14695981039346656037ull);
  EXPECT_EQ(hashBytes("a"), 0xaf63dc4c8601ec8cull);
  // Channels are clamped and rounded: 1.2 becomes ff, 0.5 × 255 = 127.5 becomes 80 and -1 becomes
  // 00. Alpha is left out of the text.
  EXPECT_EQ(renderColorHex({1.2f, 0.5f, -1, 0.3f}), "#ff8000");
}

// Covers the content comparison in resolveImageBytes: an equal copy costs no decode, different
// bytes cost one.
TEST(ImageNode, DecodesOncePerSource) {
  std::string bytes = png(4, 2, 255, 0, 0);
  Driver d([&](Ctx&) { return Column(Image("pic", bytes)); });
  d.Frame();
  auto st = d.State<imageState>("pic");
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->decodes, 1);
  EXPECT_FALSE(st->decodeErr);
  EXPECT_EQ(st->intrinsicW, 4);
  EXPECT_EQ(st->atlasKey, "pic:" + base::Sprintf("%016x", hashBytes(bytes)));
  bytes = std::string(bytes);  // equal bytes in another buffer
  d.Ctx().Invalidate();
  d.Frame();
  EXPECT_EQ(st->decodes, 1);
  // Other bytes of the same length.
  std::string other = png(4, 2, 0, 0, 255);
  // With equal lengths, a comparison of sizes alone would miss the change.
  ASSERT_EQ(other.size(), bytes.size());
  bytes = other;
  d.Ctx().Invalidate();
  d.Frame();
  EXPECT_EQ(st->decodes, 2);
}

TEST(ImageNode, UndecodableBytesShowThePlaceholderAndAreTriedAgain) {
  widgetStartup();
  const theme::Theme& t = *theme::Current();
  Driver d([&](Ctx&) { return Column(Image("bad", "not a picture"), Image("none", "")); });
  d.Frame();
  auto st = d.State<imageState>("bad");
  EXPECT_EQ(st->decodes, 1);
  EXPECT_TRUE(st->decodeErr);
  d.Ctx().Invalidate();
  d.Frame();
  // The failed decode left no picture behind, so the second layout tries the same bytes again.
  EXPECT_EQ(st->decodes, 2);
  const std::vector<uitest::Shape> shapes = d.Shapes();
  ASSERT_EQ(shapes.size(), 1u) << "two placeholders of one colour, one above the other";
  // Two 48 × 48 placeholders stacked without a gap touch at y 48 and count as one shape, 48 wide
  // and 96 high.
  EXPECT_EQ(shapes[0].bounds, (render::Rect{0, 0, 48, 96}));
  EXPECT_EQ(shapes[0].colour, t.ChromeMuted);
  EXPECT_EQ(d.State<imageState>("none")->sourceTag, "empty");
  // Empty bytes count as no source, and loadErr then stops decodeImage before its counter.
  EXPECT_EQ(d.State<imageState>("none")->decodes, 0);
}

TEST(ImageNode, FileAndEmbeddedSources) {
  // The process id in the name keeps test runs at the same time out of each other's directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zelk-image-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string a = (dir / "a.png").string();
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the first frame reads it.
  std::ofstream(a, std::ios::binary) << png(3, 3, 0, 255, 0);
  std::string path = a;
  auto fs = std::make_shared<MemoryFS>();
  fs->files["logo.png"] = png(5, 4, 1, 2, 3);
  Driver d([&](Ctx&) {
    return Column(ImageFile("f", path), ImageFS("e", fs, "logo.png"),
                  ImageFS("missing", fs, "nope.png"));
  });
  d.Frame();
  d.Ctx().Invalidate();
  d.Frame();
  auto f = d.State<imageState>("f");
  EXPECT_EQ(f->reads, 1) << "read once per id and path";
  EXPECT_EQ(f->intrinsicW, 3);
  EXPECT_EQ(d.State<imageState>("e")->intrinsicW, 5);
  EXPECT_TRUE(d.State<imageState>("missing")->loadErr);
  EXPECT_EQ(d.State<imageState>("missing")->reads, 1);
  path = (dir / "gone.png").string();
  d.Ctx().Invalidate();
  d.Frame();
  d.Ctx().Invalidate();
  d.Frame();
  // One read for a.png and one for gone.png; the second frame after the change finds the failed
  // path's tag and does not try again.
  EXPECT_EQ(f->reads, 2);
  EXPECT_TRUE(f->loadErr);
  std::filesystem::remove_all(dir);
}

TEST(ImageNode, TwoNodesWithOneIdShareAState) {
  const std::string a = png(2, 2, 255, 0, 0), b = png(2, 2, 0, 255, 0);
  Driver d([&](Ctx&) { return Column(Image("same", a), Image("same", b)); });
  d.Frame();
  auto st = d.State<imageState>("same");
  const int64_t before = st->decodes;
  d.Ctx().Invalidate();
  d.Frame();
  // In each frame the first node finds the second's bytes in the state and replaces them, then the
  // second does the same: two decodes a frame, without end.
  EXPECT_EQ(st->decodes, before + 2) << "each node replaces the other's picture";
}

TEST(ImageNode, SVGTintAndDeviceScale) {
  widgetStartup();
  // Declared before the sheet, which is built on its raw pointer, so the atlas is destroyed after
  // it.
  std::unique_ptr<render::FontAtlas> atlas = render::NewAtlasScale(2);
  render::SpriteSheet sheet(atlas.get());
  Token colour = TokenForeground;
  Driver d([&](Ctx&) {
    return Column(SVGImage("svg", std::string(kSVG))->Frame(24, 24)->Style(Spec{}.TextColor(colour)));
  });
  d.Ctx().SetIcons(&sheet);
  d.Frame();
  auto st = d.State<imageState>("svg");
  ASSERT_NE(st, nullptr);
  ASSERT_FALSE(st->decodeErr);
  EXPECT_EQ(st->intrinsicW, 12);
  EXPECT_EQ(st->rasterW, 48) << "24 points at scale 2";
  EXPECT_EQ(st->rasterH, 48);
  EXPECT_EQ(st->tintHex, renderColorHex(theme::Current()->Foreground));
  EXPECT_EQ(st->atlasKey, base::Sprintf("svg:%016x:48x48:%s", st->fingerprint, st->tintHex));
  ASSERT_TRUE(atlas->ImageUV(st->atlasKey));
  d.Ctx().Invalidate();
  d.Frame();
  // Same tint and same pixel size, so the second frame reuses both the document and the raster.
  EXPECT_EQ(st->parses, 1);
  EXPECT_EQ(st->rasters, 1);
  colour = TokenError;
  d.Ctx().Invalidate();
  d.Frame();
  // A new tint goes through both stages: the parse takes the colour, and the fresh document clears
  // the old raster.
  EXPECT_EQ(st->parses, 2);
  EXPECT_EQ(st->rasters, 2);
  EXPECT_EQ(st->tintHex, renderColorHex(theme::Current()->Error));
  // Makes the context let go of the sheet, a local of this test.
  d.Ctx().SetIcons(nullptr);
}

}  // namespace
}  // namespace zelk::ui
