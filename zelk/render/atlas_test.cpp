#include "zelk/render/atlas.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "zelk/icons/builtin.hpp"
#include "zelk/render/svg.hpp"

namespace zelk::render {
namespace {

// A face whose glyphs the test defines; counts how often each glyph is loaded.
class FakeFace : public GlyphFace {
 public:
  GlyphData LoadGlyph(uint32_t gid) override {
    ++loads[gid];
    auto it = glyphs.find(gid);
    return it == glyphs.end() ? GlyphData{} : it->second;
  }
  int UnitsPerEm() const override { return upem; }
  void SetPixelSize(uint16_t x, uint16_t) override { px = x; }
  uint16_t PixelSizeX() const override { return px; }

  std::map<uint32_t, GlyphData> glyphs;
  std::map<uint32_t, int> loads;
  int upem = 1000;
  uint16_t px = 0;
};

GlyphData outline(std::vector<Segment> segs) {
  GlyphData g;
  g.Kind = GlyphKind::Outline;
  g.Segments = std::move(segs);
  return g;
}

// A closed rectangle in font units, y up.
std::vector<Segment> rectPath(float x0, float y0, float x1, float y1) {
  return {
      {SegmentOp::MoveTo, {{{x0, y0}}}},
      {SegmentOp::LineTo, {{{x1, y0}}}},
      {SegmentOp::LineTo, {{{x1, y1}}}},
      {SegmentOp::LineTo, {{{x0, y1}}}},
  };
}

GlyphData monoBitmap(int w, int h, bool fill) {
  GlyphData g;
  g.Kind = GlyphKind::Bitmap;
  g.BitmapFormat = kBitmapMono;
  g.Width = w;
  g.Height = h;
  g.Bitmap.assign((static_cast<size_t>(w) * h + 7) / 8, fill ? 0xff : 0);
  return g;
}

RGBAImage solidImage(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  RGBAImage img;
  img.W = w;
  img.H = h;
  img.Pix.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < img.Pix.size(); i += 4) {
    img.Pix[i] = r;
    img.Pix[i + 1] = g;
    img.Pix[i + 2] = b;
    img.Pix[i + 3] = a;
  }
  return img;
}

std::vector<uint8_t> pngBytes(const RGBAImage& straight) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = straight.W;
  image.height = straight.H;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(
      png_image_write_to_memory(&image, nullptr, &size, 0, straight.Pix.data(), 0, nullptr));
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(
      png_image_write_to_memory(&image, out.data(), &size, 0, straight.Pix.data(), 0, nullptr));
  out.resize(size);
  return out;
}

std::vector<uint8_t> gzipBytes(const std::vector<uint8_t>& in) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> out(deflateBound(&z, in.size()) + 32);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

uint8_t monoAt(const FontAtlas& a, int x, int y) {
  return a.MonoPixels()[static_cast<size_t>(y) * a.MonoSize().W + x];
}

// ---- shelf packing ----

TEST(ShelfTest, PlacesRowsWithPadding) {
  struct Step {
    int w, h, wantX, wantY;
  } steps[] = {
      {10, 12, 1, 1},
      {20, 8, 13, 1},
      {480, 5, 1, 14},  // 34 + 480 + 2 = 516 > 512: a new row below the 12-pixel item
      {20, 3, 483, 14},
  };
  shelf s;
  for (const auto& st : steps) {
    auto spot = s.alloc(st.w, st.h, 512, 512);
    ASSERT_TRUE(spot) << st.w;
    EXPECT_EQ(spot->X, st.wantX) << st.w;
    EXPECT_EQ(spot->Y, st.wantY) << st.w;
  }
}

TEST(ShelfTest, NeverPlacesAnItemPastThePageEdge) {
  shelf s;
  auto fits = s.alloc(510, 4, 512, 512);  // 0 + 510 + 2 = 512
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->X, 1);
  EXPECT_EQ(fits->X + 510 + 1, 512);

  shelf fresh;
  EXPECT_FALSE(fresh.alloc(511, 4, 512, 512));
  EXPECT_EQ(fresh.x, 0);  // refused without touching the state
  EXPECT_EQ(fresh.y, 0);

  shelf shortPage;
  EXPECT_TRUE(shortPage.alloc(10, 500, 512, 512));
  EXPECT_FALSE(shortPage.alloc(510, 20, 512, 512));  // new row started, then too short
  EXPECT_EQ(shortPage.y, 501);
}

TEST(FontAtlasTest, ImagesFollowTheSameShelfPlacements) {
  FontAtlas a(1);
  struct Step {
    int w, h, wantX, wantY;
  } steps[] = {{10, 12, 1, 1}, {20, 8, 13, 1}, {480, 5, 1, 14}};
  int i = 0;
  for (const auto& st : steps) {
    auto e = a.EnsureImage("img" + std::to_string(i++), solidImage(st.w, st.h, 9, 9, 9, 255));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->physX, st.wantX);
    EXPECT_EQ(e->physY, st.wantY);
    EXPECT_EQ(e->UV, (Rect{st.wantX / 512.0f, st.wantY / 512.0f, st.w / 512.0f, st.h / 512.0f}));
  }
}

// ---- items as wide as the page or wider ----

TEST(FontAtlasTest, CoverageBitmapsWiderThanThePageAreScaledToFit) {
  struct Case {
    int w, h, wantW, wantH;
  } cases[] = {
      {510, 20, 510, 20},     // exactly the usable width
      {511, 20, 510, 19},     // one pixel too wide: scaled down
      {1000, 300, 510, 153},  // integer part of 300 × 510 / 1000
  };
  for (const auto& c : cases) {
    FontAtlas a(1);
    FakeFace face;
    face.glyphs[1] = monoBitmap(c.w, c.h, true);
    GlyphEntry e = a.EnsureGlyph(0, face, 1, 12);
    EXPECT_EQ(e.Page, Page::Mono);
    EXPECT_EQ(e.physW, c.wantW) << c.w;
    EXPECT_EQ(e.physH, c.wantH) << c.w;
    EXPECT_EQ(e.physX, 1);
    EXPECT_LE(e.physX + e.physW, a.MonoSize().W - 1) << c.w;
    EXPECT_EQ(monoAt(a, 1, 1), 255);
    EXPECT_EQ(monoAt(a, 510, 1), 255);
    EXPECT_EQ(monoAt(a, 511, 1), 0);  // the padding column stays empty
  }
}

TEST(FontAtlasTest, IconsWiderThanThePageAreRasterisedToFit) {
  FontAtlas a(1);
  // Without the limit a 600-pixel icon would be written past the end of each page row.
  auto uv = a.EnsureIconPx("check", icons::Check, 600);
  ASSERT_TRUE(uv);
  EXPECT_FLOAT_EQ(uv->X, 1 / 512.0f);
  EXPECT_FLOAT_EQ(uv->W, 510 / 512.0f);
  ASSERT_EQ(a.DirtyRects().size(), 1u);
  EXPECT_EQ(a.DirtyRects()[0].W, 510);
  EXPECT_EQ(a.DirtyRects()[0].H, 510);
  EXPECT_EQ(a.IconUV("check@600"), uv);
  EXPECT_TRUE(a.EnsureIconPx("check", icons::Check, 511));
}

TEST(FontAtlasTest, ImagesWiderThanThePageAreScaledToFit) {
  FontAtlas a(2);
  auto e = a.EnsureImage("wide", solidImage(2000, 500, 200, 100, 50, 255));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->physW, 510);
  EXPECT_EQ(e->physH, 128);  // 500 × 510 / 2000 = 127.5, rounded
  EXPECT_FLOAT_EQ(e->W, 255);
  EXPECT_FLOAT_EQ(e->H, 64);
  const auto& d = a.DirtyRects().back();
  EXPECT_EQ(d.Page, Page::Color);
  EXPECT_EQ(d.Pix.size(), 510u * 128 * 4);
  EXPECT_EQ(d.Pix[0], 200);
  EXPECT_EQ(d.Pix[3], 255);

  auto exact = a.EnsureImage("exact", solidImage(510, 3, 1, 2, 3, 255));
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->physW, 510);
}

TEST(FontAtlasTest, ImagesWithoutKeyOrPixelsAreNotStored) {
  FontAtlas a(1);
  EXPECT_FALSE(a.EnsureImage("", solidImage(4, 4, 1, 1, 1, 1)));
  EXPECT_FALSE(a.EnsureImage("empty", RGBAImage{}));
  EXPECT_FALSE(a.EnsureImage("zero-high", solidImage(4, 0, 1, 1, 1, 1)));
  RGBAImage shortPix = solidImage(4, 4, 1, 1, 1, 1);
  shortPix.Pix.resize(10);
  EXPECT_FALSE(a.EnsureImage("short", shortPix));
  EXPECT_TRUE(a.DirtyRects().empty());
  EXPECT_FALSE(a.ImageUV("empty"));

  auto first = a.EnsureImage("k", solidImage(4, 4, 1, 1, 1, 1));
  auto again = a.EnsureImage("k", solidImage(8, 8, 1, 1, 1, 1));
  ASSERT_TRUE(first && again);
  EXPECT_EQ(again->physW, 4);  // the key finds the first image
  EXPECT_EQ(a.DirtyRects().size(), 1u);
  EXPECT_EQ(a.ImageUV("k")->UV, first->UV);
}

// ---- growth ----

TEST(FontAtlasTest, MonoPageGrowthRescalesEntriesAndBoundVertices) {
  FontAtlas a(1);
  DrawList dl;
  a.BindDrawList(&dl);
  auto icon = a.EnsureIconPx("x", icons::X, 40);
  ASSERT_TRUE(icon);
  auto image = a.EnsureImage("img", solidImage(8, 8, 1, 2, 3, 255));
  ASSERT_TRUE(image);
  dl.AddTexQuad(0, 0, 10, 10, icon->X, icon->Y, icon->W, icon->H, Color{1, 1, 1, 1});
  dl.AddRect(0, 0, 5, 5, Color{1, 0, 0, 1});
  dl.AddGlyphQuad(0, 0, 8, 8, image->UV.X, image->UV.Y, image->UV.W, image->UV.H, Page::Color,
                  Color{1, 1, 1, 1});
  std::vector<Vertex> before(dl.Vertices.begin(), dl.Vertices.end());
  a.ClearDirty();
  EXPECT_FALSE(a.NeedsFullRebuild());

  // Rows of 200 pixels: the third no longer fits the 512-pixel page.
  FakeFace face;
  for (uint32_t g = 1; g <= 3; ++g) face.glyphs[g] = monoBitmap(500, 200, true);
  GlyphEntry g1 = a.EnsureGlyph(0, face, 1, 12);
  GlyphEntry g2 = a.EnsureGlyph(0, face, 2, 12);
  EXPECT_EQ(a.MonoSize().H, 512);
  GlyphEntry g3 = a.EnsureGlyph(0, face, 3, 12);
  EXPECT_EQ(a.MonoSize().H, 1024);
  EXPECT_EQ(a.MonoSize().W, 512);
  EXPECT_EQ(a.MonoPixels().size(), 512u * 1024);
  EXPECT_TRUE(a.NeedsFullRebuild());
  EXPECT_EQ(g3.physY, 444);  // rows start at 0, 41, 242 and 443

  // Stored entries point at the same pixels of the taller page.
  auto iconNow = a.IconUV("x@40");
  ASSERT_TRUE(iconNow);
  EXPECT_FLOAT_EQ(iconNow->Y, icon->Y / 2);
  EXPECT_FLOAT_EQ(iconNow->H, icon->H / 2);
  EXPECT_EQ(iconNow->X, icon->X);
  GlyphEntry g1Now = a.EnsureGlyph(0, face, 1, 12);
  EXPECT_FLOAT_EQ(g1Now.UV.Y, g1.UV.Y / 2);
  EXPECT_EQ(g1Now.physY, g1.physY);
  EXPECT_EQ(face.loads[1], 1);
  EXPECT_EQ(a.ImageUV("img")->UV, image->UV);  // the colour page did not grow
  (void)g2;

  // Mono vertices halve their V; flat and colour vertices keep theirs.
  ASSERT_EQ(dl.Vertices.size(), 12u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(dl.Vertices[i].UV[1], before[i].UV[1] / 2) << i;
    EXPECT_EQ(dl.Vertices[i].UV[0], before[i].UV[0]);
  }
  for (size_t i = 4; i < 12; ++i) EXPECT_EQ(dl.Vertices[i].UV, before[i].UV) << i;

  // The pixels stayed where they were.
  EXPECT_EQ(monoAt(a, g1.physX, g1.physY), 255);
}

TEST(FontAtlasTest, ColourPageGrowthRescalesImagesAndColourGlyphsOnly) {
  FontAtlas a(1);
  DrawList dl;
  a.BindDrawList(&dl);
  auto first = a.EnsureImage("first", solidImage(100, 300, 5, 5, 5, 255));
  ASSERT_TRUE(first);
  auto icon = a.EnsureIconPx("x", icons::X, 20);
  dl.AddGlyphQuad(0, 0, 1, 1, first->UV.X, first->UV.Y, first->UV.W, first->UV.H, Page::Color,
                  Color{1, 1, 1, 1});
  dl.AddTexQuad(0, 0, 1, 1, icon->X, icon->Y, icon->W, icon->H, Color{1, 1, 1, 1});
  float colourV = dl.Vertices[3].UV[1];
  float monoV = dl.Vertices[7].UV[1];

  auto second = a.EnsureImage("second", solidImage(500, 300, 6, 6, 6, 255));
  ASSERT_TRUE(second);
  EXPECT_EQ(a.ColorSize().H, 1024);
  EXPECT_EQ(a.ColorPixels().size(), 512u * 1024 * 4);
  EXPECT_EQ(second->physY, 302);
  EXPECT_FLOAT_EQ(a.ImageUV("first")->UV.H, first->UV.H / 2);
  EXPECT_FLOAT_EQ(dl.Vertices[3].UV[1], colourV / 2);
  EXPECT_EQ(dl.Vertices[7].UV[1], monoV);
  EXPECT_EQ(a.IconUV("x@20"), icon);
  EXPECT_TRUE(a.NeedsFullRebuild());
  a.ClearFullRebuild();
  EXPECT_FALSE(a.NeedsFullRebuild());

  // Unbound, growth rescales only what the atlas stores.
  a.BindDrawList(nullptr);
  auto third = a.EnsureImage("third", solidImage(500, 800, 7, 7, 7, 255));
  ASSERT_TRUE(third);
  EXPECT_EQ(a.ColorSize().H, 2048);
  EXPECT_FLOAT_EQ(dl.Vertices[3].UV[1], colourV / 2);
}

// ---- dirty rectangles ----

TEST(FontAtlasTest, EveryPackedItemLeavesItsOwnDirtyCopy) {
  FontAtlas a(1);
  auto icon = a.EnsureIconPx("check", icons::Check, 16);
  ASSERT_TRUE(icon);
  a.EnsureImage("img", solidImage(3, 2, 10, 20, 30, 255));
  ASSERT_EQ(a.DirtyRects().size(), 2u);
  const DirtyRect& d = a.DirtyRects()[0];
  EXPECT_EQ(d.Page, Page::Mono);
  EXPECT_EQ(d.X, 1);
  EXPECT_EQ(d.Y, 1);
  EXPECT_EQ(d.W, 16);
  EXPECT_EQ(d.H, 16);
  ASSERT_EQ(d.Pix.size(), 256u);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) ASSERT_EQ(d.Pix[y * 16 + x], monoAt(a, 1 + x, 1 + y));
  }
  auto mask = icons::Check.Alpha(16);
  ASSERT_TRUE(mask);
  EXPECT_EQ(d.Pix, mask->Pix);
  EXPECT_EQ(a.DirtyRects()[1].Page, Page::Color);
  EXPECT_EQ(a.DirtyRects()[1].Pix.size(), 24u);

  // Looking up again packs nothing.
  EXPECT_EQ(a.EnsureIconPx("check", icons::Check, 16), icon);
  EXPECT_EQ(a.DirtyRects().size(), 2u);
  a.ClearDirty();
  EXPECT_TRUE(a.DirtyRects().empty());
}

// ---- icons ----

TEST(FontAtlasTest, IconKeysAndSizes) {
  struct Case {
    float scale;
    bool defaultSize;
    int px;
    std::string key;
    int wantSide;
  } cases[] = {
      {1, false, 0, "check@1", 1},       {1, false, -3, "check@1", 1},
      {1, false, 24, "check@24", 24},    {1, true, 0, "check", 20},
      {0.3f, true, 0, "check", 20},      {2, true, 0, "check", 40},
      {0.35f * 1, true, 0, "check", 20}, {1.2f, true, 0, "check", 24},
  };
  for (const auto& c : cases) {
    FontAtlas a(c.scale);
    auto uv = c.defaultSize ? a.EnsureIcon("check", icons::Check)
                            : a.EnsureIconPx("check", icons::Check, c.px);
    ASSERT_TRUE(uv) << c.key;
    EXPECT_EQ(a.IconUV(c.key), uv) << c.key;
    ASSERT_EQ(a.DirtyRects().size(), 1u);
    EXPECT_EQ(a.DirtyRects()[0].W, c.wantSide) << c.key << " at " << c.scale;
  }
  FontAtlas small(1);
  EXPECT_FALSE(small.EnsureIcon("nothing", icons::Icon()));
  EXPECT_FALSE(small.EnsureIconPx("nothing", icons::Icon(), 10));
}

TEST(FontAtlasTest, FailedIconsAreRememberedByNameUntilTheScaleChanges) {
  FontAtlas a(1);
  std::vector<uint8_t> junk{1, 2, 3};
  EXPECT_FALSE(a.EnsureIconPx("flaky", icons::Icon("flaky", junk), 16));
  // Good bytes under the same name are not tried at any size while the failure stands.
  auto good = gzipBytes(std::vector<uint8_t>(1600, 255));
  icons::Icon fixed("flaky", good);
  EXPECT_FALSE(a.EnsureIconPx("flaky", fixed, 24));
  EXPECT_FALSE(a.EnsureIcon("flaky", fixed));
  EXPECT_TRUE(a.DirtyRects().empty());

  a.SetScale(2);
  EXPECT_TRUE(a.EnsureIconPx("flaky", fixed, 24));

  // A name without bytes or registered markup has nothing to draw.
  EXPECT_FALSE(
      a.EnsureIconPx("atlas-test-unregistered", icons::Icon("atlas-test-unregistered"), 16));
}

TEST(FontAtlasTest, RegisteredMarkupReplacesTheBuiltInMask) {
  RegisterIcon("atlas-test-block",
               "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
               "<rect width='10' height='10' fill='currentColor'/></svg>");
  FontAtlas a(1);
  // Name-only icon drawn from its markup.
  auto uv = a.EnsureIconPx("atlas-test-block", icons::Icon("atlas-test-block"), 12);
  ASSERT_TRUE(uv);
  const DirtyRect& d = a.DirtyRects().back();
  EXPECT_TRUE(std::all_of(d.Pix.begin(), d.Pix.end(), [](uint8_t v) { return v == 255; }));

  RegisterIcon("atlas-test-broken", "<svg");
  EXPECT_FALSE(a.EnsureIconPx("atlas-test-broken", icons::Check, 12));
}

// ---- scale ----

TEST(FontAtlasTest, SetScaleDropsScaleBoundEntriesOnly) {
  FontAtlas a(1);
  FakeFace face;
  face.glyphs[1] = outline(rectPath(0, 0, 500, 500));
  a.EnsureGlyph(0, face, 1, 20);
  a.EnsureIconPx("x", icons::X, 16);
  auto img = a.EnsureImage("img", solidImage(4, 4, 1, 1, 1, 255));
  ASSERT_TRUE(img);
  size_t dirtyBefore = a.DirtyRects().size();

  a.SetScale(1);     // unchanged
  a.SetScale(0.5f);  // counts as 1: unchanged
  EXPECT_FALSE(a.NeedsFullRebuild());
  EXPECT_EQ(a.DirtyRects().size(), dirtyBefore);
  EXPECT_TRUE(a.IconUV("x@16"));
  EXPECT_FLOAT_EQ(a.PadLogical(), 2);

  a.SetScale(2);
  EXPECT_EQ(a.Scale(), 2);
  EXPECT_FLOAT_EQ(a.PadLogical(), 1);
  EXPECT_TRUE(a.NeedsFullRebuild());
  EXPECT_TRUE(a.DirtyRects().empty());
  EXPECT_FALSE(a.IconUV("x@16"));
  EXPECT_TRUE(
      std::all_of(a.MonoPixels().begin(), a.MonoPixels().end(), [](uint8_t v) { return v == 0; }));
  auto imgNow = a.ImageUV("img");
  ASSERT_TRUE(imgNow);
  EXPECT_EQ(imgNow->W, 4);  // images keep the logical size they were packed with
  EXPECT_EQ(a.ColorPixels()[(static_cast<size_t>(img->physY) * 512 + img->physX) * 4 + 3], 255);

  // The glyph is baked again, into a fresh mono page.
  a.EnsureGlyph(0, face, 1, 20);
  EXPECT_EQ(face.loads[1], 2);
  auto again = a.EnsureIconPx("x", icons::X, 16);
  ASSERT_TRUE(again);
}

// ---- glyphs ----

TEST(FontAtlasTest, BlankOutlineKeepsTwoPixelMargins) {
  for (float scale : {1.0f, 2.0f}) {
    FontAtlas a(scale);
    FakeFace face;
    face.glyphs[3] = outline({});  // a space
    struct Case {
      uint8_t subX;
      int wantW;
    } cases[] = {{0, 4}, {1, 5}, {2, 5}, {3, 5}};
    for (const auto& c : cases) {
      GlyphEntry e = a.EnsureGlyphSubpixel(7, face, 3, 14, c.subX);
      EXPECT_EQ(e.physW, c.wantW) << int(c.subX);
      EXPECT_EQ(e.physH, 4);
      EXPECT_TRUE(e.Origin);
      EXPECT_FALSE(e.Color);
      EXPECT_FLOAT_EQ(e.OffX, -2 / scale);
      EXPECT_FLOAT_EQ(e.OffY, -2 / scale);
      EXPECT_FLOAT_EQ(e.Pad, a.PadLogical());
      EXPECT_FLOAT_EQ(e.W, c.wantW / scale);
    }
    EXPECT_EQ(face.loads[3], 4);                                    // one bake per phase
    GlyphEntry wrapped = a.EnsureGlyphSubpixel(7, face, 3, 14, 5);  // two low bits: phase 1
    EXPECT_EQ(wrapped.physW, 5);
    EXPECT_EQ(face.loads[3], 4);
  }
}

TEST(FontAtlasTest, OutlineCoverageAndPosition) {
  FontAtlas a(1);
  FakeFace face;
  // A 10 × 10 pixel square at ppem 10, from the origin up.
  face.glyphs[1] = outline(rectPath(0, 0, 1000, 1000));
  GlyphEntry e = a.EnsureGlyph(0, face, 1, 10);
  EXPECT_EQ(face.px, 10);
  EXPECT_EQ(e.physW, 14);
  EXPECT_EQ(e.physH, 14);
  EXPECT_FLOAT_EQ(e.OffX, -2);
  EXPECT_FLOAT_EQ(e.OffY, -12);  // top of the ink 10 above the baseline, less the margin
  auto at = [&](int x, int y) { return monoAt(a, e.physX + x, e.physY + y); };
  EXPECT_EQ(at(2, 2), 255);
  EXPECT_EQ(at(11, 11), 255);
  EXPECT_EQ(at(1, 5), 0);
  EXPECT_EQ(at(12, 5), 0);
  EXPECT_EQ(at(5, 12), 0);

  // Half a pixel to the right: both vertical edges are half covered.
  GlyphEntry half = a.EnsureGlyphSubpixel(0, face, 1, 10, 2);
  EXPECT_EQ(half.physW, 15);
  auto hat = [&](int x, int y) { return monoAt(a, half.physX + x, half.physY + y); };
  EXPECT_NEAR(hat(2, 5), 128, 2);
  EXPECT_EQ(hat(5, 5), 255);
  EXPECT_NEAR(hat(12, 5), 128, 2);
  EXPECT_EQ(hat(13, 5), 0);
}

TEST(FontAtlasTest, CurvesAndHolesFillByNonZeroWinding) {
  FontAtlas a(1);
  FakeFace face;
  // An outer square with an inner square wound the other way: a frame with a hole.
  std::vector<Segment> segs = rectPath(0, 0, 2000, 2000);
  std::vector<Segment> hole = {
      {SegmentOp::MoveTo, {{{500, 500}}}},
      {SegmentOp::LineTo, {{{500, 1500}}}},
      {SegmentOp::LineTo, {{{1500, 1500}}}},
      {SegmentOp::LineTo, {{{1500, 500}}}},
  };
  segs.insert(segs.end(), hole.begin(), hole.end());
  // And a curved blob to the right, drawn with quadratic and cubic steps.
  std::vector<Segment> blob = {
      {SegmentOp::MoveTo, {{{2500, 0}}}},
      {SegmentOp::QuadTo, {{{3000, 1000}, {3500, 0}}}},
      {SegmentOp::CubeTo, {{{3500, -500}, {2500, -500}, {2500, 0}}}},
  };
  segs.insert(segs.end(), blob.begin(), blob.end());
  face.glyphs[1] = outline(segs);
  GlyphEntry e = a.EnsureGlyph(0, face, 1, 10);
  // Points span x 0..35 and y -20..+5: the cubic's control points lie below the baseline.
  EXPECT_EQ(e.physW, 35 + 4);
  EXPECT_EQ(e.physH, 25 + 4);
  auto at = [&](int x, int y) { return monoAt(a, e.physX + x, e.physY + y); };
  // Pixel (x, y) of the glyph is bitmap (x + 2, y + 22) with y measured down from the baseline.
  EXPECT_EQ(at(2 + 2, -18 + 22), 255);  // in the frame
  EXPECT_EQ(at(10 + 2, -10 + 22), 0);   // in the hole
  EXPECT_EQ(at(30 + 2, -2 + 22), 255);  // inside the quadratic arch
  EXPECT_EQ(at(30 + 2, 1 + 22), 255);   // inside the cubic belly
  EXPECT_EQ(at(22 + 2, -10 + 22), 0);   // between the shapes
}

TEST(FontAtlasTest, InkAboveTheBaselineStillReachesIt) {
  FontAtlas a(2);
  FakeFace face;
  face.glyphs[1] = outline(rectPath(100, 500, 300, 700));  // an apostrophe
  GlyphEntry e = a.EnsureGlyph(0, face, 1, 10);
  // At 10 px per em the ink lies 5 to 7 pixels above the baseline and 1 to 3 right of the origin;
  // the box still reaches the baseline (y 0) but its left side starts at the ink.
  EXPECT_EQ(e.physH, 7 + 4);
  EXPECT_EQ(e.physW, 3 - 1 + 4);
  EXPECT_FLOAT_EQ(e.OffY, -9 / 2.0f);
  EXPECT_FLOAT_EQ(e.OffX, -1 / 2.0f);
  EXPECT_FLOAT_EQ(e.H, 11 / 2.0f);
}

TEST(FontAtlasTest, BitmapGlyphsAreSharedByAllPhases) {
  FontAtlas a(1);
  FakeFace face;
  face.glyphs[1] = monoBitmap(8, 8, true);
  GlyphEntry e3 = a.EnsureGlyphSubpixel(0, face, 1, 16, 3);
  GlyphEntry e0 = a.EnsureGlyphSubpixel(0, face, 1, 16, 0);
  GlyphEntry e1 = a.EnsureGlyphSubpixel(0, face, 1, 16, 1);
  EXPECT_EQ(face.loads[1], 1);
  EXPECT_EQ(e3.UV, e0.UV);
  EXPECT_EQ(e1.UV, e0.UV);
  EXPECT_FALSE(e0.Origin);
  EXPECT_EQ(e0.Pad, 0);
  EXPECT_EQ(e0.OffX, 0);

  // Another ppem or face is another glyph; ppem 0 counts as 1.
  a.EnsureGlyph(0, face, 1, 17);
  a.EnsureGlyph(1, face, 1, 16);
  EXPECT_EQ(face.loads[1], 3);
  a.EnsureGlyph(0, face, 1, 0);
  a.EnsureGlyph(0, face, 1, 1);
  EXPECT_EQ(face.loads[1], 4);
  EXPECT_EQ(face.px, 1);
}

TEST(FontAtlasTest, OneBitBitmapsReadRowsBackToBack) {
  FontAtlas a(1);
  FakeFace face;
  GlyphData g;
  g.Kind = GlyphKind::Bitmap;
  g.BitmapFormat = kBitmapMono;
  g.Width = 3;
  g.Height = 3;
  // Rows 101, 010, 111 packed without padding: 1010 1011 1(000 0000).
  g.Bitmap = {0xAB, 0x80};
  face.glyphs[1] = g;
  GlyphEntry e = a.EnsureGlyph(0, face, 1, 12);
  const uint8_t want[3][3] = {{255, 0, 255}, {0, 255, 0}, {255, 255, 255}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(monoAt(a, e.physX + x, e.physY + y), want[y][x]);
  }
}

TEST(FontAtlasTest, PNGBitmapsGoToTheColourPagePremultiplied) {
  FontAtlas a(2);
  FakeFace face;
  GlyphData g;
  g.Kind = GlyphKind::Bitmap;
  g.BitmapFormat = kBitmapPNG;
  g.Width = 6;
  g.Height = 4;
  g.Bitmap = pngBytes(solidImage(6, 4, 200, 100, 0, 128));
  face.glyphs[1] = g;
  GlyphEntry e = a.EnsureGlyphSubpixel(0, face, 1, 20, 2);
  EXPECT_EQ(e.Page, Page::Color);
  EXPECT_TRUE(e.Color);
  EXPECT_FALSE(e.Origin);
  EXPECT_EQ(e.physW, 6);
  EXPECT_EQ(e.physH, 4);
  EXPECT_FLOAT_EQ(e.W, 3);
  size_t at = (static_cast<size_t>(e.physY) * 512 + e.physX) * 4;
  EXPECT_EQ(a.ColorPixels()[at + 0], 100);  // 200 × 128 / 255
  EXPECT_EQ(a.ColorPixels()[at + 1], 50);
  EXPECT_EQ(a.ColorPixels()[at + 2], 0);
  EXPECT_EQ(a.ColorPixels()[at + 3], 128);
  a.EnsureGlyphSubpixel(0, face, 1, 20, 1);
  EXPECT_EQ(face.loads[1], 1);
}

// A colour font's one large strike is scaled to where the text places the glyph, per size; a
// strike of the exact size, or a face that gives no size, keeps the bitmap as it is.
TEST(FontAtlasTest, PNGGlyphsAreBakedAtTheSizeTheFaceGives) {
  FontAtlas a(1);
  FakeFace face;
  GlyphData g;
  g.Kind = GlyphKind::Bitmap;
  g.BitmapFormat = kBitmapPNG;
  g.Width = 136;
  g.Height = 128;
  g.Bitmap = pngBytes(solidImage(136, 128, 255, 0, 0, 255));
  struct Case {
    uint32_t gid;
    uint16_t ppem;
    int drawW, drawH, wantW, wantH;
  } cases[] = {
      {1, 14, 17, 16, 17, 16},
      {1, 21, 26, 24, 26, 24},  // another size is another cell
      {2, 109, 136, 128, 136, 128},
      {3, 14, 0, 0, 136, 128},
  };
  for (const auto& c : cases) {
    GlyphData gc = g;
    gc.DrawWidth = c.drawW;
    gc.DrawHeight = c.drawH;
    face.glyphs[c.gid] = gc;
    GlyphEntry e = a.EnsureGlyphSubpixel(0, face, c.gid, c.ppem, 0);
    EXPECT_EQ(e.physW, c.wantW) << c.gid << "@" << c.ppem;
    EXPECT_EQ(e.physH, c.wantH) << c.gid << "@" << c.ppem;
    EXPECT_FLOAT_EQ(e.H, static_cast<float>(c.wantH));
    // Shrinking averages: an opaque red square stays opaque red to its edges.
    for (int k : {0, c.wantW * c.wantH - 1}) {
      size_t at = (static_cast<size_t>(e.physY + k / c.wantW) * 512 + e.physX + k % c.wantW) * 4;
      EXPECT_EQ(a.ColorPixels()[at + 0], 255);
      EXPECT_EQ(a.ColorPixels()[at + 3], 255);
    }
  }
  EXPECT_EQ(face.loads[1], 2);
}

// The colour page never passes the device's largest texture: a tall image is scaled down to
// fit, and a page that would outgrow the limit drops its colour entries and starts again, while
// the mono page keeps its glyphs.
TEST(FontAtlasTest, ColourPageStaysWithinTheDeviceLimit) {
  FontAtlas a(1);
  FakeFace face;
  face.glyphs[1] = outline(rectPath(0, 0, 500, 700));
  const GlyphEntry text = a.EnsureGlyph(0, face, 1, 14);
  ASSERT_EQ(text.Page, Page::Mono);

  // Told after the page grew past the limit: the page starts again at once.
  ASSERT_TRUE(a.EnsureImage("huge", solidImage(2, 3000, 0, 0, 255, 255)));
  ASSERT_GT(a.ColorSize().H, 1024);
  a.ClearDirty();
  a.ClearFullRebuild();
  const uint64_t gen = a.ColorGeneration();
  a.SetMaxPageSize(1024);
  EXPECT_EQ(a.ColorSize().H, 512);
  EXPECT_GT(a.ColorGeneration(), gen);
  EXPECT_TRUE(a.NeedsFullRebuild());
  EXPECT_FALSE(a.ImageUV("huge"));

  auto tall = a.EnsureImage("tall", solidImage(2, 16484, 255, 0, 0, 255));
  ASSERT_TRUE(tall);
  EXPECT_LE(tall->physH, 1022);
  EXPECT_GE(tall->physW, 1);
  EXPECT_LE(a.ColorSize().H, 1024);

  // Many images over a long session: the page is rebuilt instead of grown, and the newest image
  // is always there.
  for (int i = 0; i < 40; ++i) {
    const std::string key = "img" + std::to_string(i);
    auto e = a.EnsureImage(key, solidImage(100, 300, 0, 255, 0, 255));
    ASSERT_TRUE(e) << key;
    EXPECT_TRUE(a.ImageUV(key)) << key;
    EXPECT_LE(a.ColorSize().H, 1024) << key;
    EXPECT_LE(e->UV.Y + e->UV.H, 1.0f) << key;
  }
  EXPECT_FALSE(a.ImageUV("tall"));  // dropped when the page started again

  // Text on the mono page is untouched: same cell, no new load.
  const GlyphEntry again = a.EnsureGlyph(0, face, 1, 14);
  EXPECT_EQ(again.physX, text.physX);
  EXPECT_EQ(again.physY, text.physY);
  EXPECT_EQ(face.loads[1], 1);
}

// The mono page keeps within the device limit the same way: told late, it starts again at once;
// filled, it starts again rather than grow, dropping its glyphs and icons, which are baked anew
// when drawn; the colour page is untouched.
TEST(FontAtlasTest, MonoPageStaysWithinTheDeviceLimit) {
  FontAtlas a(1);
  FakeFace face;
  for (uint32_t gid = 1; gid <= 200; ++gid) face.glyphs[gid] = outline(rectPath(0, 0, 500, 700));
  ASSERT_TRUE(a.EnsureImage("img", solidImage(10, 10, 0, 0, 255, 255)));
  ASSERT_TRUE(a.EnsureIconPx("x", icons::X, 20));
  for (uint32_t gid = 1; gid <= 200; ++gid) a.EnsureGlyph(0, face, gid, 120);
  ASSERT_GT(a.MonoSize().H, 1024);

  const uint64_t gen = a.MonoGeneration();
  a.ClearFullRebuild();
  a.SetMaxPageSize(1024);
  EXPECT_EQ(a.MonoSize().H, 512);
  EXPECT_GT(a.MonoGeneration(), gen);
  EXPECT_TRUE(a.NeedsFullRebuild());
  EXPECT_FALSE(a.IconUV("x@20"));
  EXPECT_TRUE(a.ImageUV("img")) << "the colour page keeps its images";

  for (uint32_t gid = 1; gid <= 200; ++gid) {
    const GlyphEntry e = a.EnsureGlyph(0, face, gid, 120);
    EXPECT_LE(a.MonoSize().H, 1024) << gid;
    EXPECT_LE(e.UV.Y + e.UV.H, 1.0f) << gid;
    EXPECT_GT(e.physW, 1) << gid;
  }
  EXPECT_GT(a.MonoGeneration(), gen + 1) << "filled again, started again";
  EXPECT_EQ(face.loads[200], 2) << "baked again after the first restart";
  EXPECT_TRUE(a.EnsureIconPx("x", icons::X, 20));
}

TEST(FontAtlasTest, UndrawableGlyphsBecomeTheCachedBlankGlyph) {
  FakeFace face;
  GlyphData badPNG;
  badPNG.Kind = GlyphKind::Bitmap;
  badPNG.BitmapFormat = kBitmapPNG;
  badPNG.Bitmap = {1, 2, 3};
  GlyphData otherFormat = monoBitmap(4, 4, true);
  otherFormat.BitmapFormat = 7;
  GlyphData shortBits = monoBitmap(16, 16, true);
  shortBits.Bitmap.resize(3);
  GlyphData layers;
  layers.Kind = GlyphKind::ColorLayers;
  face.glyphs[1] = badPNG;
  face.glyphs[2] = otherFormat;
  face.glyphs[3] = shortBits;
  face.glyphs[4] = layers;
  // glyph 5 has no data at all
  FontAtlas a(1);
  for (uint32_t gid = 1; gid <= 5; ++gid) {
    GlyphEntry e = a.EnsureGlyphSubpixel(0, face, gid, 12, 2);
    EXPECT_EQ(e.Page, Page::Mono) << gid;
    EXPECT_EQ(e.physW, 1) << gid;
    EXPECT_EQ(e.physH, 1) << gid;
    EXPECT_FALSE(e.Origin) << gid;
    EXPECT_EQ(monoAt(a, e.physX, e.physY), 0) << gid;
    a.EnsureGlyphSubpixel(0, face, gid, 12, 3);
    EXPECT_EQ(face.loads[gid], 1) << gid;
  }
}

TEST(FontAtlasTest, SVGGlyphsDrawTheirFallbackOutline) {
  FontAtlas a(1);
  FakeFace face;
  GlyphData g = outline(rectPath(0, 0, 1000, 1000));
  g.Kind = GlyphKind::SVG;
  g.SVG = "<svg/>";
  face.glyphs[1] = g;
  GlyphEntry e = a.EnsureGlyph(0, face, 1, 10);
  EXPECT_TRUE(e.Origin);
  EXPECT_EQ(e.physW, 14);
  EXPECT_EQ(monoAt(a, e.physX + 6, e.physY + 6), 255);
}

TEST(FontAtlasTest, NewAtlasScaleStartsEmpty) {
  auto a = NewAtlasScale(0.25f);
  EXPECT_EQ(a->Scale(), 1);
  EXPECT_EQ(a->MonoSize().W, 512);
  EXPECT_EQ(a->MonoSize().H, 512);
  EXPECT_EQ(a->ColorSize().H, 512);
  EXPECT_EQ(a->MonoPixels().size(), 262144u);
  EXPECT_EQ(a->ColorPixels().size(), 1048576u);
  EXPECT_TRUE(a->DirtyRects().empty());
  EXPECT_FALSE(a->NeedsFullRebuild());
}

}  // namespace
}  // namespace zelk::render
