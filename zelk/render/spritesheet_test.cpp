/*
 * Checks the quads that SpriteSheet appends to a DrawList, without a window or renderer. Each test
 * builds its own FontAtlas at a chosen scale, draws through a sheet and reads back vertex
 * positions, UVs, colours and pages, comparing the UVs with what the atlas reports for the same
 * key. Refused draws are checked by their false result and an unchanged vertex count.
 */
#include "zelk/render/spritesheet.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zelk/icons/builtin.hpp"
#include "zelk/render/svg.hpp"

namespace zelk::render {
namespace {

// Sets all four channels to 128, alpha included. The tests look at placement and UVs, not at pixel
// values, so only the size matters.
RGBAImage grey(int w, int h) {
  RGBAImage img;
  img.W = w;
  img.H = h;
  img.Pix.assign(static_cast<size_t>(w) * h * 4, 128);
  return img;
}

// The quad's rectangle from its first and third vertices.
Rect quadRect(const DrawList& dl, size_t first) {
  // Each quad adds four vertices, so `first` is a multiple of 4; the first and third are the
  // top-left and bottom-right corners.
  const Vertex& a = dl.Vertices[first];
  const Vertex& c = dl.Vertices[first + 2];
  return Rect{a.Pos[0], a.Pos[1], c.Pos[0] - a.Pos[0], c.Pos[1] - a.Pos[1]};
}

void expectRect(const Rect& got, const Rect& want) {
  // The tolerance absorbs float error: inputs such as 3.3f are inexact, and quadRect gets the size
  // by subtracting positions.
  EXPECT_NEAR(got.X, want.X, 1e-4);
  EXPECT_NEAR(got.Y, want.Y, 1e-4);
  EXPECT_NEAR(got.W, want.W, 1e-4);
  EXPECT_NEAR(got.H, want.H, 1e-4);
}

TEST(SpriteSheetTest, IconsSnapToDevicePixels) {
  struct Case {
    float scale;
    float x, y, w, h;
    int wantPx;
    Rect want;
  } cases[] = {
      // 16 × 20 at scale 2: 32 device pixels, 16 points, 2 points from the top.
      {2, 0, 0, 16, 20, 32, {0, 2, 16, 16}},
      {2, 3.3f, 1.1f, 16, 20, 32, {3.5f, 3, 16, 16}},
      // 15.5 rounds away from zero to 16; the left edge x − 0.25 snaps.
      {1, 10, 10, 15.5f, 15.5f, 16, {10, 10, 16, 16}},
      {1, 10.2f, 0, 20, 16, 16, {12, 0, 16, 16}},
      // Centred positions of ±12.5 device pixels go away from zero.
      {1, 12.5f, -12.5f, 16, 16, 16, {13, -13, 16, 16}},
      {2, 0, 0, 7.3f, 7.3f, 15, {0, 0, 7.5f, 7.5f}},
  };
  // A new atlas for each case, since the scale is given at construction and the lookup below must
  // find an entry made by this draw.
  for (const auto& c : cases) {
    FontAtlas atlas(c.scale);
    SpriteSheet sheet = NewSpriteSheet(&atlas);
    DrawList dl;
    Color tint{0.2f, 0.4f, 0.6f, 0.8f};
    ASSERT_TRUE(sheet.Draw(dl, icons::Search, c.x, c.y, c.w, c.h, tint)) << c.x;
    ASSERT_EQ(dl.Vertices.size(), 4u);
    SCOPED_TRACE(testing::Message() << c.x << " at scale " << c.scale);
    expectRect(quadRect(dl, 0), c.want);

    // The key holds the size in device pixels, not points: the 7.3-point box at scale 2 must be
    // found as search@15.
    auto uv = atlas.IconUV("search@" + std::to_string(c.wantPx));
    ASSERT_TRUE(uv) << c.wantPx;
    EXPECT_EQ(dl.Vertices[0].UV[0], uv->X);
    EXPECT_EQ(dl.Vertices[0].UV[1], uv->Y);
    EXPECT_EQ(dl.Vertices[2].UV[0], uv->X + uv->W);
    EXPECT_EQ(dl.Vertices[0].Col, tint);
    EXPECT_EQ(dl.Vertices[0].Page, static_cast<float>(Page::Mono));
  }
}

TEST(SpriteSheetTest, NothingIsDrawnForEmptyIconsOrTinyBoxes) {
  FontAtlas atlas(1);
  SpriteSheet sheet(&atlas);
  DrawList dl;
  Color tint{1, 1, 1, 1};
  EXPECT_FALSE(sheet.Draw(dl, icons::Icon(), 0, 0, 16, 16, tint));
  // 0.4 device pixels is under the half pixel that would round up to one.
  EXPECT_FALSE(sheet.Draw(dl, icons::Check, 0, 0, 0.4f, 20, tint));
  EXPECT_FALSE(sheet.Draw(dl, icons::Check, 0, 0, -3, 20, tint));
  // The not-a-number width is std::min's first argument, so it is kept as the side and fails the
  // `>= 0.5f` test.
  EXPECT_FALSE(sheet.Draw(dl, icons::Check, 0, 0, std::nanf(""), 20, tint));
  EXPECT_TRUE(dl.Vertices.empty());
  // The boxes are refused before the atlas is asked for an entry, so nothing was packed either.
  EXPECT_TRUE(atlas.DirtyRects().empty());

  SpriteSheet none(nullptr);
  EXPECT_EQ(none.Atlas(), nullptr);
  EXPECT_FALSE(none.Draw(dl, icons::Check, 0, 0, 16, 16, tint));
  EXPECT_FALSE(none.DrawImage(dl, "k", grey(2, 2), 0, 0, 2, 2));
  EXPECT_FALSE(none.DrawImageEntry(dl, "k", 0, 0, 2, 2));
  EXPECT_FALSE(none.DrawImageEntryPixelAligned(dl, "k", 0, 0, 2, 2));
  EXPECT_TRUE(dl.Vertices.empty());
}

TEST(SpriteSheetTest, AFailedIconIsNotTriedAgainAtAnotherSize) {
  FontAtlas atlas(1);
  SpriteSheet sheet(&atlas);
  DrawList dl;
  std::vector<uint8_t> junk{0x1f, 0x8b, 0};
  // These bytes give no icon, so the atlas records a failure under this name.
  EXPECT_FALSE(sheet.Draw(dl, icons::Icon("sprite-broken", junk), 0, 0, 16, 16, Color{}));
  // Markup registered for the name now would draw, but the failure is remembered.
  RegisterIcon("sprite-broken",
               "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='8' "
               "height='8'/></svg>");
  // The size differs from the first attempt, so a failure stored only for 16 pixels would not stop
  // this draw; it has to be remembered for the name.
  EXPECT_FALSE(sheet.Draw(dl, icons::Icon("sprite-broken"), 0, 0, 24, 24, Color{}));
  EXPECT_TRUE(dl.Vertices.empty());
  EXPECT_FALSE(atlas.IconUV("sprite-broken@24"));
}

TEST(SpriteSheetTest, RegionFindsTheDefaultSizeOnly) {
  FontAtlas atlas(1);
  SpriteSheet sheet(&atlas);
  EXPECT_FALSE(sheet.Region(icons::Bell));
  DrawList dl;
  sheet.Draw(dl, icons::Bell, 0, 0, 20, 20, Color{1, 1, 1, 1});
  EXPECT_FALSE(sheet.Region(icons::Bell));  // drawn as bell@20, not as the default entry
  // Region looks entries up by the icon's own name, so the key given here must equal it.
  auto uv = atlas.EnsureIcon("bell", icons::Bell);
  ASSERT_TRUE(uv);
  EXPECT_EQ(sheet.Region(icons::Bell), uv);
  EXPECT_FALSE(sheet.Region(icons::Icon()));
  EXPECT_EQ(sheet.Atlas(), &atlas);
}

TEST(SpriteSheetTest, ImagesStretchToTheBox) {
  FontAtlas atlas(2);
  SpriteSheet sheet(&atlas);
  DrawList dl;
  // DrawImageEntry has no pixels to cache, so an unknown key fails until DrawImage has stored it.
  EXPECT_FALSE(sheet.DrawImageEntry(dl, "photo", 0, 0, 10, 10));
  EXPECT_TRUE(dl.Vertices.empty());

  // Fractional positions must come through unsnapped: at scale 2, snapping would move 1.3 to 1.5.
  // The 3:1 image also fills a 12:1 box, so its proportions are not kept.
  ASSERT_TRUE(sheet.DrawImage(dl, "photo", grey(30, 10), 1.3f, 2.7f, 60, 5));
  ASSERT_TRUE(sheet.DrawImageEntry(dl, "photo", 0.1f, 0.2f, 7, 9));
  ASSERT_EQ(dl.Vertices.size(), 8u);
  expectRect(quadRect(dl, 0), Rect{1.3f, 2.7f, 60, 5});
  expectRect(quadRect(dl, 4), Rect{0.1f, 0.2f, 7, 9});
  auto e = atlas.ImageUV("photo");
  ASSERT_TRUE(e);
  // Vertices 0 and 4 start the two quads; both must share the single cached entry.
  for (size_t i : {0u, 4u}) {
    EXPECT_EQ(dl.Vertices[i].UV[0], e->UV.X);
    EXPECT_EQ(dl.Vertices[i].Col, (Color{1, 1, 1, 1}));
    EXPECT_EQ(dl.Vertices[i].Page, static_cast<float>(Page::Color));
  }
  // An empty key and an image without pixels are both refused, and the count below shows that
  // neither added a quad.
  EXPECT_FALSE(sheet.DrawImage(dl, "", grey(3, 3), 0, 0, 3, 3));
  EXPECT_FALSE(sheet.DrawImage(dl, "nothing", RGBAImage{}, 0, 0, 3, 3));
  EXPECT_EQ(dl.Vertices.size(), 8u);
}

TEST(SpriteSheetTest, PixelAlignedImagesKeepOneImagePixelPerDevicePixel) {
  FontAtlas atlas(2);
  SpriteSheet sheet(&atlas);
  DrawList dl;
  ASSERT_TRUE(atlas.EnsureImage("shot", grey(100, 50)));
  ASSERT_TRUE(sheet.DrawImageEntryPixelAligned(dl, "shot", 0, 0, 40, 40));
  // At scale 2 the image is 50 × 25 points, so it overflows the 40-point box by 5 on the left and
  // right and leaves 7.5 above and below.
  expectRect(quadRect(dl, 0), Rect{-5, 7.5f, 50, 25});
  // An odd centring offset snaps to the device grid.
  ASSERT_TRUE(sheet.DrawImageEntryPixelAligned(dl, "shot", 0.3f, 0, 40, 40));
  // The left edge 0.3 - 5 = -4.7 is -9.4 device pixels, which rounds to -9, or -4.5 points. That
  // value is exact in a float, so no tolerance is needed.
  EXPECT_EQ(quadRect(dl, 4).X, -4.5f);
  EXPECT_FALSE(sheet.DrawImageEntryPixelAligned(dl, "missing", 0, 0, 40, 40));
  EXPECT_EQ(dl.Vertices.size(), 8u);
}

}  // namespace
}  // namespace zelk::render
