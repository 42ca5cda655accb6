/*
 * Checks the badges from choice to pixels: which icon and colour a request gets, what SVG text a
 * label produces, and whether the registered pictures rasterise centred and uncut. The first and
 * last tests call RegisterBadges themselves, since one compares the WebSocket colour and the other
 * needs the registered pictures; each can therefore run alone. The last also writes its rasters
 * side by side to a PNG.
 */
#include "ui/icons/badge.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "zelk/render/svg.hpp"
#include "zelk/theme/theme.hpp"

namespace tavlen::ui::icons {
namespace {

using zelk::render::RGBA8;

// With withPart false the method is ignored and the HTTP part dropped while the type stays HTTP,
// which is the case where methodOf falls back to GET.
domain::Request Http(const std::string& method, bool withPart = true) {
  domain::Request r = domain::NewHTTPRequest("r");
  if (withPart) {
    r.Spec.HTTP->Method = method;
  } else {
    r.Spec.HTTP.reset();
  }
  return r;
}

TEST(Badges, BadgeAndColourByTypeAndMethod) {
  RegisterBadges();
  const zelk::theme::Theme theme = *zelk::theme::Get("zelk-dark");
  // Still carries an HTTP part with GET, so the expected "req-unk" and muted colour show that the
  // type is looked at before the method.
  domain::Request odd = Http("GET");
  odd.MetaData.Type = "soap";
  const struct {
    const char* what;
    domain::Request req;
    std::string badge;
    zelk::render::Color color;
  } cases[] = {
      {"http without a part", Http("", false), "req-get", theme.Categorical[3]},
      {"lower-case get", Http("get"), "req-unk", theme.ForegroundMuted},
      {"HEAD", Http("HEAD"), "req-head", theme.ForegroundMuted},
      {"DELETE", Http("DELETE"), "req-del", theme.Categorical[0]},
      {"PATCH", Http("PATCH"), "req-pat", theme.Categorical[6]},
      {"TRACE", Http("TRACE"), "req-trc", theme.ForegroundMuted},
      {"OPTIONS", Http("OPTIONS"), "req-opt", theme.Categorical[4]},
      {"gRPC", domain::NewGRPCRequest("g"), "req-grpc", theme.Success},
      {"GraphQL", domain::NewGraphQLRequest("q"), "req-gql", theme.Accent},
      {"WebSocket", domain::NewWebSocketRequest("w"), "req-ws", RGBA8(14, 138, 199, 255)},
      {"other type", odd, "req-unk", theme.ForegroundMuted},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Badge(&c.req).Name, c.badge) << c.what;
    EXPECT_EQ(icons::Color(&c.req, &theme), c.color) << c.what;
  }
  EXPECT_EQ(Badge(nullptr).Name, "req-unk");
  const domain::Request grpc = domain::NewGRPCRequest("g");
  EXPECT_EQ(icons::Color(&grpc, nullptr), RGBA8(128, 128, 128, 255)) << "no theme: grey";
  EXPECT_EQ(icons::Color(nullptr, &theme), RGBA8(128, 128, 128, 255));
  EXPECT_EQ(MethodHue("PUT"), (std::pair{1, true}));
  // The index alone would read as DELETE's; the false marks it as a miss.
  EXPECT_EQ(MethodHue("put"), (std::pair{0, false}));

  auto [icon, dark] = Env(theme);
  EXPECT_EQ(icon.Name, "env");
  EXPECT_EQ(dark, RGBA8(197, 155, 245, 255));
  EXPECT_EQ(Env(*zelk::theme::Get("zelk-light")).second, RGBA8(122, 62, 179, 255));
}

TEST(Badges, PictureBaselineAndSizeFollowTheLabelLength) {
  // No real badge has five letters, so "ABCDE" stands in to reach that size. "?" and "GET" show
  // that one and three bytes share the default.
  const struct {
    const char* label;
    const char* y;
    const char* size;
  } cases[] = {{"gRPC", "y=\"16.8\"", "font-size=\"9.5\""},
               {"?", "y=\"17.0\"", "font-size=\"11.5\""},
               {"ABCDE", "y=\"16.6\"", "font-size=\"8.2\""},
               {"GET", "y=\"17.0\"", "font-size=\"11.5\""}};
  for (const auto& c : cases) {
    const std::string svg = badgeSVG(c.label);
    EXPECT_NE(svg.find(c.y), std::string::npos) << svg;
    EXPECT_NE(svg.find(c.size), std::string::npos) << svg;
    EXPECT_NE(svg.find(std::string(">") + c.label + "</text>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("fill=\"currentColor\""), std::string::npos);
    EXPECT_NE(svg.find("font-family=\"Arial,Helvetica,sans-serif\""), std::string::npos);
  }
}

// Every badge draws at 40 px with its ink centred; a contact sheet is written for a look.
TEST(Badges, EveryBadgeRasterisesCentred) {
  RegisterBadges();
  const int px = 40;
  const auto& labels = BadgeLabels();
  ASSERT_EQ(labels.size(), 14u);
  // One row of 14 tiles, 560 by 40 pixels at four bytes each, starting as opaque white. Only the
  // three colour bytes are overwritten later, so alpha stays 255.
  std::vector<uint8_t> sheet(static_cast<size_t>(px * labels.size()) * px * 4, 255);
  for (size_t i = 0; i < labels.size(); i++) {
    ASSERT_TRUE(zelk::render::HasSVGOverride(labels[i].Name));
    auto mask = zelk::render::rasterizeOverrideSVG(labels[i].Name, px);
    // The result can hold an error or an empty value; both are ruled out before the double
    // dereference below.
    ASSERT_TRUE(mask) << mask.error().Message();
    ASSERT_TRUE(*mask);
    const auto& m = **mask;
    ASSERT_EQ(m.W, px);
    // The bounds start inside out, so the first inked pixel sets all four. If there is none, maxX
    // stays -1 and the check after the loops reports an empty badge.
    int minX = px, maxX = -1, minY = px, maxY = -1;
    for (int y = 0; y < px; y++) {
      for (int x = 0; x < px; x++) {
        const uint8_t a = m.Pix[static_cast<size_t>(y * px + x)];
        // Faint antialiased edge pixels, at 64 of 255 or less, do not count as ink.
        if (a > 64) {
          minX = std::min(minX, x);
          maxX = std::max(maxX, x);
          minY = std::min(minY, y);
          maxY = std::max(maxY, y);
        }
        // Tile i starts at column i * 40 of a 560-pixel row: for i = 2, x = 5, y = 1 the pixel is
        // 560 + 80 + 5 = 645, so its bytes start at 2580.
        uint8_t* out = &sheet[(static_cast<size_t>(y) * px * labels.size() + i * px + x) * 4];
        // Inverts coverage, so full ink comes out black on the white sheet.
        out[0] = out[1] = out[2] = static_cast<uint8_t>(255 - a);
      }
    }
    ASSERT_GE(maxX, 0) << labels[i].Label << " draws nothing";
    // maxX is the last inked column, so + 1 gives the right edge: ink in columns 5 to 34 has its
    // middle at 20, half of 40. Up to 2 pixels either way passes.
    EXPECT_NEAR((minX + maxX + 1) / 2.0, px / 2.0, 2.0) << labels[i].Label;
    // The baseline is fixed, so only the sides matter vertically: nothing is cut off.
    EXPECT_GT(minY, 0) << labels[i].Label;
    EXPECT_LT(maxY, px - 1) << labels[i].Label;
  }
  const std::string dir = std::string(TAVLEN_BINARY_DIR) + "/screenshots";
  ASSERT_TRUE(base::MkdirAll(dir, 0755));
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(px * labels.size());
  img.height = px;
  img.format = PNG_FORMAT_RGBA;
  // The first 0 asks for no conversion to 8 bits; the second lets libpng work out the row stride
  // from the width and format, which fits as the sheet has no padding between rows.
  EXPECT_TRUE(
      png_image_write_to_file(&img, (dir + "/badges.png").c_str(), 0, sheet.data(), 0, nullptr));
}

}  // namespace
}  // namespace tavlen::ui::icons
