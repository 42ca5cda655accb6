/*
 * Checks DecodeImage end to end on pictures built in memory or, for TIFF, through a temporary
 * file, so no stored fixtures are needed. The first test compares decoded pixels with known values
 * for the four formats. The second feeds declared sizes over the limits, files cut short and text
 * that is no picture, and expects a failure for each. The fixture builders use the encoder side of
 * the libraries the decoder relies on.
 */
#include "zelk/render/image_decode.hpp"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include "zelk/render/png_test_support.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zelk::render {
namespace {

// Fixtures are written by the libraries themselves: a 2 × 2 picture with red, green, blue and a
// half-transparent white (formats without alpha get opaque white).
const std::vector<uint8_t> kPixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                      255, 255, 255, 128};

std::string pngBytes(int w, int h, const std::vector<uint8_t>& rgba) {
  return EncodeTestPNG(w, h, rgba);
}

std::string jpegBytes() {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // With a null buffer jpeg_mem_dest allocates the output itself, and may replace it as it grows,
  // so buf is read only after jpeg_finish_compress and released with free.
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = 16;
  c.image_height = 8;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  // Left half red, right half blue, in 8 × 8 blocks so that the colours stay near exact.
  std::vector<uint8_t> row(16 * 3);
  // Green stays at its initial zero. The one row serves all 8 lines.
  for (int x = 0; x < 16; x++) {
    row[x * 3 + 0] = x < 8 ? 255 : 0;
    row[x * 3 + 2] = x < 8 ? 0 : 255;
  }
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), size);
  std::free(buf);
  return out;
}

int gifWrite(GifFileType* g, const GifByteType* b, int n) {
  static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(b), n);
  return n;
}

// A 3 × 2 screen with a 2 × 2 frame at x 1 whose palette entry 3 is transparent.
std::string gifBytes() {
  std::string out;
  int err = 0;
  GifFileType* g = EGifOpen(&out, gifWrite, &err);
  EXPECT_NE(g, nullptr);
  // Asks for GIF89a, the version that has the graphics control extension written below.
  EGifSetGifVersion(g, true);
  GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EXPECT_EQ(EGifPutScreenDesc(g, 3, 2, 2, 0, map), GIF_OK);
  // The first byte sets the transparency flag, the next two are a zero delay, and the last names
  // palette entry 3.
  const GifByteType gce[4] = {0x01, 0, 0, 3};
  EXPECT_EQ(EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, gce), GIF_OK);
  EXPECT_EQ(EGifPutImageDesc(g, 1, 0, 2, 2, false, nullptr), GIF_OK);
  GifPixelType rows[2][2] = {{0, 1}, {2, 3}};
  for (auto& r : rows) EXPECT_EQ(EGifPutLine(g, r, 2), GIF_OK);
  EXPECT_EQ(EGifCloseFile(g, &err), GIF_OK);
  // giflib made its own copy of the map for the screen, so this one is still ours to free.
  GifFreeMapObject(map);
  return out;
}

// The process id in the name keeps test processes that run at once from sharing a file.
std::string tiffBytes() {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("zelk-decode-" + std::to_string(getpid()) + ".tif");
  TIFF* t = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Marks the alpha as straight, so libtiff premultiplies when it reads the picture: the white at
  // alpha 128 comes back as 128.
  const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  std::vector<uint8_t> px = kPixels;
  // One row is 2 pixels of 4 bytes, hence the step of 8.
  for (uint32_t y = 0; y < 2; y++) TIFFWriteScanline(t, px.data() + y * 8, y, 0);
  // Closing writes the directory out, so it has to come before the file is read back.
  TIFFClose(t);
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::filesystem::remove(path);
  return ss.str();
}

std::vector<int> pixel(const RGBAImage& img, int x, int y) {
  const size_t i = static_cast<size_t>((y * img.W + x) * 4);
  return {img.Pix[i], img.Pix[i + 1], img.Pix[i + 2], img.Pix[i + 3]};
}

// The PNG signature and one IHDR chunk declaring w × h RGBA, then an empty IDAT and IEND.
std::string pngHeaderOnly(uint32_t w, uint32_t h) {
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  // In a PNG chunk the length counts the data alone while the CRC covers the type and the data.
  auto chunk = [&](std::string_view type, const std::string& data) {
    std::string body = std::string(type) + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                            static_cast<uInt>(body.size()));
    return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
  };
  // Bit depth 8 and colour type 6 (RGBA), then compression, filter and interlace methods 0.
  std::string ihdr = be32(w) + be32(h) + std::string{8, 6, 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", "") +
         chunk("IEND", "");
}

TEST(ImageDecode, EachFormatGivesItsPixels) {
  // PNG and TIFF keep alpha; the colour comes back premultiplied.
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"png", pngBytes(2, 2, kPixels)}, {"tiff", tiffBytes()}}) {
    SCOPED_TRACE(name);
    base::Result<RGBAImage> img = DecodeImage(bytes);
    ASSERT_TRUE(img) << img.error().Message();
    ASSERT_EQ(img->W, 2);
    ASSERT_EQ(img->H, 2);
    EXPECT_EQ(pixel(*img, 0, 0), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*img, 1, 0), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(*img, 0, 1), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(*img, 1, 1), (std::vector<int>{128, 128, 128, 128}));
  }

  base::Result<RGBAImage> gif = DecodeImage(gifBytes());
  ASSERT_TRUE(gif) << gif.error().Message();
  ASSERT_EQ(gif->W, 3);
  ASSERT_EQ(gif->H, 2);
  EXPECT_EQ(pixel(*gif, 0, 0), (std::vector<int>{0, 0, 0, 0})) << "outside the frame";
  EXPECT_EQ(pixel(*gif, 1, 0), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(*gif, 2, 0), (std::vector<int>{0, 255, 0, 255}));
  EXPECT_EQ(pixel(*gif, 1, 1), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(*gif, 2, 1), (std::vector<int>{0, 0, 0, 0})) << "the transparent entry";

  base::Result<RGBAImage> jpg = DecodeImage(jpegBytes());
  ASSERT_TRUE(jpg) << jpg.error().Message();
  ASSERT_EQ(jpg->W, 16);
  ASSERT_EQ(jpg->H, 8);
  // Samples are taken well inside each half, and the bounds leave room for JPEG's loss.
  const std::vector<int> red = pixel(*jpg, 2, 4), blue = pixel(*jpg, 13, 4);
  EXPECT_GT(red[0], 240);
  EXPECT_LT(red[2], 16);
  EXPECT_GT(blue[2], 240);
  EXPECT_LT(blue[0], 16);
  EXPECT_EQ(red[3], 255);
}

TEST(ImageDecode, RefusesOversizedAndDamagedPictures) {
  base::Result<RGBAImage> huge = DecodeImage(pngHeaderOnly(100000, 100000));
  ASSERT_FALSE(huge);
  // The message tells a size refusal from a damaged-file one, as this file has no pixel data
  // either way.
  EXPECT_NE(huge.error().Message().find("size limit"), std::string::npos)
      << huge.error().Message();
  // Within each side but over the pixel count.
  EXPECT_FALSE(DecodeImage(pngHeaderOnly(16384, 16384)));
  // One past MaxSide, with a pixel count far under its limit.
  EXPECT_FALSE(DecodeImage(pngHeaderOnly(16385, 1)));
  // 4 pixels fit the limit of 100, so it is the side of 2 over 1 that refuses.
  EXPECT_FALSE(DecodeImage(pngBytes(2, 2, kPixels), DecodeLimits{1, 100}));

  const std::string png = pngBytes(2, 2, kPixels);
  const std::string jpg = jpegBytes();
  const std::string gif = gifBytes();
  const std::string tif = tiffBytes();
  for (const std::string& whole : {png, jpg, gif, tif}) {
    EXPECT_NE(SniffImage(whole), ImageFormat::Unknown);
    // Cut inside the header or the pixel data (a file missing only its end marker still holds
    // the whole picture, and decodes).
    for (size_t cut : {size_t{4}, size_t{10}, whole.size() / 2}) {
      // At 4 bytes the PNG and GIF marks are incomplete and SniffImage gives Unknown, while JPEG
      // and TIFF pass it and fail in their decoder; at 10 bytes all four pass it.
      EXPECT_FALSE(DecodeImage(whole.substr(0, cut))) << "cut at " << cut;
    }
  }
  EXPECT_FALSE(DecodeImage(""));
  EXPECT_FALSE(DecodeImage("<svg/>"));
}

}  // namespace
}  // namespace zelk::render
