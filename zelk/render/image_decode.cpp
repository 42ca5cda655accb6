/*
 * Turns encoded PNG, JPEG, GIF and TIFF bytes held in memory into 8-bit premultiplied RGBA.
 * DecodeImage picks a decoder from the leading bytes, and each decoder reads the declared size,
 * passes it to checkSize and only then allocates pixels through blank. Library handles are
 * released on failure as well as on success, by explicit calls for PNG and JPEG and by local
 * closer objects for GIF and TIFF. GIF and TIFF pull their input through callbacks over a memIn
 * cursor, which borrows the caller's bytes.
 */
#include "zelk/render/image_decode.hpp"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace zelk::render {
namespace {

// Both sides are compared with MaxSide before the product is formed, so with the default limits w
// * h stays within 2^28 and cannot overflow. The defaults allow 67,108,864 pixels: 8192 x 8192
// just passes.
base::Status checkSize(int64_t w, int64_t h, const DecodeLimits& l) {
  if (w <= 0 || h <= 0) return base::Fail("image: empty picture");
  if (w > l.MaxSide || h > l.MaxSide || w * h > l.MaxPixels) {
    return base::Fail("image: " + std::to_string(w) + " x " + std::to_string(h) +
                      " pixels is over the size limit");
  }
  return base::Ok();
}

// Expects a size that has passed checkSize, since the byte count is computed without a check. The
// zero fill makes every pixel transparent, which decodeGIF relies on for what its frame leaves
// uncovered.
RGBAImage blank(int64_t w, int64_t h) {
  RGBAImage img;
  img.W = static_cast<int32_t>(w);
  img.H = static_cast<int32_t>(h);
  img.Pix.assign(static_cast<size_t>(w * h * 4), 0);
  return img;
}

// Adding 127 before the division rounds to nearest: 255 at alpha 128 gives (32640 + 127) / 255 =
// 128. Opaque pixels would come out unchanged, so they are skipped.
void premultiply(RGBAImage& img) {
  for (size_t i = 0; i + 3 < img.Pix.size(); i += 4) {
    const unsigned a = img.Pix[i + 3];
    if (a == 255) continue;
    for (size_t k = 0; k < 3; k++) img.Pix[i + k] = static_cast<uint8_t>((img.Pix[i + k] * a + 127) / 255);
  }
}

// ---- PNG

base::Result<RGBAImage> decodePNG(std::string_view bytes, const DecodeLimits& limits) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    png_image_free(&png);
    return base::Fail("image: damaged PNG");
  }
  if (auto ok = checkSize(png.width, png.height, limits); !ok) {
    png_image_free(&png);
    return base::Fail(ok.error());
  }
  // Asks libpng to convert whatever the file holds, such as a palette or 16-bit samples, to 8-bit
  // straight RGBA, so the buffer from blank has the right size.
  png.format = PNG_FORMAT_RGBA;
  RGBAImage img = blank(png.width, png.height);
  // A row stride of 0 means tightly packed rows. On success libpng frees its own state, so only
  // the failure paths call png_image_free.
  if (!png_image_finish_read(&png, nullptr, img.Pix.data(), 0, nullptr)) {
    png_image_free(&png);
    return base::Fail("image: damaged PNG");
  }
  premultiply(img);
  return img;
}

// ---- JPEG

struct jpegErr {
  // Must stay the first member: jpegFail casts the pointer to this manager back to the whole
  // jpegErr to reach the jump buffer.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg's error_exit must not return, and its default ends the process; the jump hands control
// back to the setjmp in decodeJPEG instead.
void jpegFail(j_common_ptr c) { std::longjmp(reinterpret_cast<jpegErr*>(c->err)->jump, 1); }
void jpegQuiet(j_common_ptr, int) {}
void jpegNoMessage(j_common_ptr) {}

base::Result<RGBAImage> decodeJPEG(std::string_view bytes, const DecodeLimits& limits) {
  jpeg_decompress_struct cinfo{};
  jpegErr err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.emit_message = jpegQuiet;
  err.mgr.output_message = jpegNoMessage;
  // Nothing with a destructor lives between the setjmp and a longjmp back to it.
  RGBAImage* out = new RGBAImage();
  // Set before any decompress call on cinfo, so an error in a later libjpeg call lands here. cinfo
  // starts zeroed, which lets jpeg_destroy_decompress run even if creation itself failed.
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    delete out;
    return base::Fail("image: damaged JPEG");
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (!checkSize(cinfo.image_width, cinfo.image_height, limits)) {
    jpeg_destroy_decompress(&cinfo);
    const std::string msg = "image: " + std::to_string(cinfo.image_width) + " x " +
                            std::to_string(cinfo.image_height) + " pixels is over the size limit";
    delete out;
    return base::Fail(msg);
  }
  // libjpeg-turbo writes four bytes per pixel in this colour space with alpha 255, so the result
  // needs no premultiply step.
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  *out = blank(cinfo.output_width, cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->Pix.data() + static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  RGBAImage img = std::move(*out);
  delete out;
  return img;
}

// ---- GIF (first frame, over a transparent logical screen)

struct memIn {
  std::string_view data;
  size_t pos = 0;
};

// Copies at most what is left and returns that count: with 10 bytes, pos 8 and n 4 it copies 2,
// which giflib sees as a short read.
int gifRead(GifFileType* g, GifByteType* buf, int n) {
  auto* m = static_cast<memIn*>(g->UserData);
  if (n <= 0 || m->pos >= m->data.size()) return 0;
  const size_t k = std::min<size_t>(static_cast<size_t>(n), m->data.size() - m->pos);
  std::memcpy(buf, m->data.data() + m->pos, k);
  m->pos += k;
  return static_cast<int>(k);
}

base::Result<RGBAImage> decodeGIF(std::string_view bytes, const DecodeLimits& limits) {
  memIn in{bytes, 0};
  int err = 0;
  GifFileType* g = DGifOpen(&in, gifRead, &err);
  if (g == nullptr) return base::Fail("image: damaged GIF");
  struct closer {
    GifFileType* g;
    ~closer() {
      int e = 0;
      DGifCloseFile(g, &e);
    }
  } close{g};
  if (auto ok = checkSize(g->SWidth, g->SHeight, limits); !ok) return base::Fail(ok.error());
  // -1 matches no palette index, so without a graphics control extension no pixel is treated as
  // transparent.
  int transparent = -1;
  for (;;) {
    GifRecordType rec = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(g, &rec) == GIF_ERROR) return base::Fail("image: damaged GIF");
    if (rec == TERMINATE_RECORD_TYPE) return base::Fail("image: GIF without a picture");
    if (rec == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) return base::Fail("image: damaged GIF");
      // giflib puts the block's length in ext[0] and its data after it. The control block comes
      // before the picture it applies to, so the index is kept until the image descriptor arrives.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
        GraphicsControlBlock gcb{};
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The remaining sub-blocks have to be read to the terminator, where ext becomes null, before
      // the next record type can be read.
      while (ext != nullptr) {
        if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) return base::Fail("image: damaged GIF");
      }
      continue;
    }
    if (rec != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(g) == GIF_ERROR) return base::Fail("image: damaged GIF");
    const GifImageDesc& d = g->Image;
    if (auto ok = checkSize(d.Width, d.Height, limits); !ok) return base::Fail(ok.error());
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : g->SColorMap;
    if (map == nullptr) return base::Fail("image: GIF without colours");
    std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
    std::vector<int> rows;
    // Lines arrive in file order and rows gives the y of each one. An interlaced frame of height
    // 10 yields 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    if (d.Interlace) {
      for (int pass = 0; pass < 4; pass++) {
        static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        for (int y = start[pass]; y < d.Height; y += step[pass]) rows.push_back(y);
      }
    } else {
      for (int y = 0; y < d.Height; y++) rows.push_back(y);
    }
    RGBAImage img = blank(g->SWidth, g->SHeight);
    for (int y : rows) {
      if (DGifGetLine(g, line.data(), d.Width) == GIF_ERROR) return base::Fail("image: damaged GIF");
      const int64_t sy = int64_t{d.Top} + y;
      if (sy < 0 || sy >= img.H) continue;
      for (int x = 0; x < d.Width; x++) {
        const int64_t sx = int64_t{d.Left} + x;
        const int idx = line[static_cast<size_t>(x)];
        // Skipped pixels keep the transparent zero from blank. The ColorCount test keeps an index
        // beyond the palette from reading past the colour table.
        if (sx < 0 || sx >= img.W || idx == transparent || idx >= map->ColorCount) continue;
        uint8_t* p = &img.Pix[static_cast<size_t>((sy * img.W + sx) * 4)];
        p[0] = map->Colors[idx].Red;
        p[1] = map->Colors[idx].Green;
        p[2] = map->Colors[idx].Blue;
        p[3] = 255;
      }
    }
    return img;
  }
}

// ---- TIFF

tsize_t tiffRead(thandle_t h, tdata_t buf, tsize_t size) {
  auto* m = static_cast<memIn*>(h);
  if (size <= 0 || m->pos >= m->data.size()) return 0;
  const size_t n = std::min<size_t>(static_cast<size_t>(size), m->data.size() - m->pos);
  std::memcpy(buf, m->data.data() + m->pos, n);
  m->pos += n;
  return static_cast<tsize_t>(n);
}
tsize_t tiffWrite(thandle_t, tdata_t, tsize_t) { return -1; }
// toff_t is unsigned, so the sum is tested before it can wrap. A position past the end is
// accepted, and tiffRead then returns 0.
toff_t tiffSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<memIn*>(h);
  toff_t base = 0;
  if (whence == SEEK_CUR) {
    base = m->pos;
  } else if (whence == SEEK_END) {
    base = m->data.size();
  } else if (whence != SEEK_SET) {
    return static_cast<toff_t>(-1);
  }
  if (off > std::numeric_limits<toff_t>::max() - base) return static_cast<toff_t>(-1);
  m->pos = base + off;
  return m->pos;
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<memIn*>(h)->data.size(); }
int tiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffUnmap(thandle_t, tdata_t, toff_t) {}

}  // namespace

ImageFormat SniffImage(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return ImageFormat::PNG;
  if (b.starts_with("\xff\xd8\xff")) return ImageFormat::JPEG;
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return ImageFormat::GIF;
  // The lengths are given because a plain literal would end at its NUL byte. The first mark is
  // little-endian TIFF, the second big-endian.
  if (b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4))) {
    return ImageFormat::TIFF;
  }
  return ImageFormat::Unknown;
}

base::Result<RGBAImage> DecodeTIFF(std::string_view bytes, const DecodeLimits& limits) {
  // libtiff reports through process-wide handlers; the bytes are outside input, so stay quiet.
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
  memIn in{bytes, 0};
  TIFF* tif = TIFFClientOpen("image", "rm", &in, tiffRead, tiffWrite, tiffSeek, tiffClose,
                             tiffSize, tiffMap, tiffUnmap);
  if (tif == nullptr) return base::Fail("image: damaged TIFF");
  struct closer {
    TIFF* t;
    ~closer() { TIFFClose(t); }
  } close{tif};
  uint32_t w = 0, h = 0;
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) != 1 || TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) != 1) {
    return base::Fail("image: damaged TIFF");
  }
  if (auto ok = checkSize(w, h, limits); !ok) return base::Fail(ok.error());
  char message[1024] = {};
  if (TIFFRGBAImageOK(tif, message) != 1) return base::Fail(std::string("image: TIFF: ") + message);
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  // libtiff's default origin is the bottom-left corner; asking for the top-left gives rows in
  // RGBAImage order.
  if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0) != 1) {
    return base::Fail("image: damaged TIFF");
  }
  RGBAImage img = blank(w, h);
  for (size_t i = 0; i < raster.size(); i++) {
    const uint32_t p = raster[i];
    img.Pix[i * 4 + 0] = static_cast<uint8_t>(TIFFGetR(p));
    img.Pix[i * 4 + 1] = static_cast<uint8_t>(TIFFGetG(p));
    img.Pix[i * 4 + 2] = static_cast<uint8_t>(TIFFGetB(p));
    img.Pix[i * 4 + 3] = static_cast<uint8_t>(TIFFGetA(p));
  }
  return img;
}

base::Result<RGBAImage> DecodeImage(std::string_view bytes, const DecodeLimits& limits) {
  switch (SniffImage(bytes)) {
    case ImageFormat::PNG:
      return decodePNG(bytes, limits);
    case ImageFormat::JPEG:
      return decodeJPEG(bytes, limits);
    case ImageFormat::GIF:
      return decodeGIF(bytes, limits);
    case ImageFormat::TIFF:
      return DecodeTIFF(bytes, limits);
    case ImageFormat::Unknown:
      break;
  }
  return base::Fail("image: not a PNG, JPEG, GIF or TIFF picture");
}

}  // namespace zelk::render
