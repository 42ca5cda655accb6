/*
 * Turns SVG markup into pixels with librsvg and cairo, either as a square alpha mask for an icon
 * or as a premultiplied RGBA image. Both ways replace the current-colour keyword in the text
 * first, then parse into a shared handle and draw through one routine that fixes the width and
 * lets the height follow the document. Icon markup is held in one map for the whole process and is
 * parsed again at each rasterisation. Exceptions derived from std::exception that arise while
 * parsing or drawing come back as error results.
 */
#include "zelk/render/svg.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <string>

#include "base/format.hpp"
#include "zelk/render/atlas.hpp"

namespace zelk::render {

// Owns one GObject reference to the librsvg handle. Copying is deleted because a second owner
// would release the same reference again.
struct SVGDoc::Handle {
  explicit Handle(RsvgHandle* h) : rsvg(h) {}
  ~Handle() { g_object_unref(rsvg); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  RsvgHandle* rsvg;
  // The document's size in CSS pixels; 0 when it has none (a relative width and no view box).
  double width = 0;
  double height = 0;
};

namespace {

// Ordered so that a lookup by string_view needs no temporary string.
std::map<std::string, std::string, std::less<>>& overrides() {
  // Built on the first call, so an icon can be registered even while another file's statics are
  // being initialised.
  static std::map<std::string, std::string, std::less<>> registry;
  return registry;
}

// Takes ownership of err: the message is copied before the free, and the caller must not use err
// afterwards. The fallback covers a null err and one without a message.
base::Error gerror(GError* err, std::string_view fallback) {
  base::Error e(err != nullptr && err->message != nullptr ? std::string(err->message)
                                                          : std::string(fallback));
  if (err != nullptr) g_error_free(err);
  return e;
}

base::Result<std::shared_ptr<SVGDoc::Handle>> parse(std::string_view svg) {
  GError* err = nullptr;
  RsvgHandle* h =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &err);
  if (h == nullptr) return base::Fail(gerror(err, "parse svg: invalid document"));
  // From here on the shared pointer releases h, so the code below needs no unref.
  auto doc = std::make_shared<SVGDoc::Handle>(h);
  // Must come before the size is read: physical units convert with this value, so 1in and 25.4mm
  // both become 96 pixels.
  rsvg_handle_set_dpi(h, 96);
  gdouble w = 0, hh = 0;
  // Succeeds only when both width and height convert to pixels. With a percentage, for example,
  // the view box decides: "0 0 32 16" gives 32 × 16. Without one the size stays 0, which callers
  // treat as nothing to draw.
  if (rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &hh)) {
    doc->width = w;
    doc->height = hh;
  } else {
    gboolean hasW = FALSE, hasH = FALSE, hasViewBox = FALSE;
    RsvgLength lw{}, lh{};
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(h, &hasW, &lw, &hasH, &lh, &hasViewBox, &viewBox);
    if (hasViewBox) {
      doc->width = viewBox.width;
      doc->height = viewBox.height;
    }
  }
  return doc;
}

// The whole document drawn `scale` pixels per CSS pixel into a premultiplied RGBA image whose
// width is imageW.
base::Result<RGBAImage> render(const SVGDoc::Handle& doc, int imageW, double scale) {
  double fullW = doc.width * scale;
  double fullH = doc.height * scale;
  // Rounds to the nearest row but keeps at least one: a 100 × 1 document drawn 10 pixels wide is
  // 0.1 rows high and gets 1.
  int imageH = std::max(1, static_cast<int>(std::floor(fullH + 0.5)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, imageW, imageH);
  // Cairo reports a failed creation through the surface's status, not by a null pointer, and even
  // a failed surface is destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    std::string why = cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    return base::Fail(base::Sprintf("svg raster %dx%d: %s", imageW, imageH, why));
  }
  cairo_t* cr = cairo_create(surface);
  // The viewport keeps the fractional size, so rounding the row count does not change the
  // document's proportions.
  RsvgRectangle viewport{0, 0, fullW, fullH};
  GError* err = nullptr;
  bool ok = rsvg_handle_render_document(doc.rsvg, cr, &viewport, &err);
  cairo_destroy(cr);
  if (!ok) {
    cairo_surface_destroy(surface);
    return base::Fail(gerror(err, "render svg: failed"));
  }
  // Cairo requires the flush before its pixel memory is read directly.
  cairo_surface_flush(surface);
  RGBAImage img;
  img.W = imageW;
  img.H = imageH;
  img.Pix.resize(static_cast<size_t>(imageW) * imageH * 4);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  // Source rows are stride bytes apart, while the output is packed at imageW * 4 bytes a row.
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < imageH; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    uint8_t* out = img.Pix.data() + static_cast<size_t>(y) * imageW * 4;
    for (int x = 0; x < imageW; ++x) {
      uint32_t p = row[x];  // native-endian premultiplied ARGB
      // Shifting the 32-bit value works on either byte order: 0x80400000 is written as the bytes
      // 40 00 00 80. The colours stay premultiplied.
      out[4 * x + 0] = static_cast<uint8_t>(p >> 16);
      out[4 * x + 1] = static_cast<uint8_t>(p >> 8);
      out[4 * x + 2] = static_cast<uint8_t>(p);
      out[4 * x + 3] = static_cast<uint8_t>(p >> 24);
    }
  }
  cairo_surface_destroy(surface);
  return img;
}

base::Result<icons::AlphaMask> rasterizeSVG(std::string_view svg, int px) {
  px = std::max(px, 1);
  // Any opaque colour would do here, since only alpha is kept.
  auto doc = parse(rewriteSVGColorTo(svg, "#000000"));
  if (!doc) return base::Fail(doc.error());
  icons::AlphaMask mask;
  mask.W = px;
  mask.H = px;
  mask.Pix.assign(static_cast<size_t>(px) * px, 0);
  const SVGDoc::Handle& d = **doc;
  // Written as a negated comparison so that NaN also counts as no size. The result is an empty
  // mask, not an error.
  if (!(d.width > 0) || !(d.height > 0)) return mask;

  auto img = render(d, px, px / d.width);
  if (!img) return base::Fail(img.error());
  // Nearest neighbour from the raster's bounds onto the square.
  for (int i = 0; i < px; ++i) {
    // A 48 × 24 document at px 20 is rastered at 20 × 10, so mask row 18 reads raster row 18 * 10
    // / 20 = 9.
    int sy = std::min(i * img->H / px, img->H - 1);
    for (int j = 0; j < px; ++j) {
      int sx = std::min(j * img->W / px, img->W - 1);
      mask.Pix[static_cast<size_t>(i) * px + j] =
          img->Pix[(static_cast<size_t>(sy) * img->W + sx) * 4 + 3];
    }
  }
  return mask;
}

}  // namespace

void RegisterIcon(std::string_view name, std::string_view svg) {
  overrides().insert_or_assign(std::string(name), std::string(svg));
}

bool HasSVGOverride(std::string_view name) { return overrides().contains(name); }

std::string rewriteSVGColorTo(std::string_view svg, std::string_view color) {
  std::string out(svg);
  for (std::string_view from :
       {std::string_view("currentColor"), std::string_view("currentcolor")}) {
    // The search resumes behind the inserted text, so a replacement that itself contained the
    // keyword could not make this loop endless.
    for (size_t i = out.find(from); i != std::string::npos; i = out.find(from, i + color.size())) {
      out.replace(i, from.size(), color);
    }
  }
  return out;
}

int hexByte(float v) {
  if (v < 0) return 0;
  if (v > 1) return 255;
  // Adding a half rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, which is 80 in hex.
  return static_cast<int>(v * 255 + 0.5f);
}

std::string colorHex(const Color& c) {
  if (c.A <= 0 && c.R == 0 && c.G == 0 && c.B == 0) return "#000000";
  return base::Sprintf("#%02x%02x%02x", hexByte(c.R), hexByte(c.G), hexByte(c.B));
}

base::Result<icons::AlphaMask> RasterizeSVG(std::string_view svg, int px) {
  try {
    return rasterizeSVG(svg, px);
  } catch (const std::exception& e) {
    return base::Fail(base::Sprintf("rasterize panic: %s", e.what()));
  }
}

base::Result<std::optional<icons::AlphaMask>> rasterizeOverrideSVG(std::string_view name, int px) {
  auto it = overrides().find(name);
  if (it == overrides().end()) return std::optional<icons::AlphaMask>();
  auto mask = RasterizeSVG(it->second, px);
  if (!mask) return base::Fail(mask.error());
  return std::optional<icons::AlphaMask>(std::move(*mask));
}

// Bounds a Rasterize image to 1024 * 1024 * 4 bytes, 4 MiB. Icon masks do not use it.
constexpr int kMaxSVGRaster = 1024;

std::pair<int, int> clampSVGRaster(int w, int h, float cssW, float cssH) {
  if (w > 0 && h > 0) {
    // Asked for exactly: unchanged.
  } else if (w > 0) {
    // 48 wide for a 24 × 12 document gives 12 * 48 / 24 = 24. Without a CSS width there is no
    // ratio, so the result is square.
    h = cssW > 0 ? static_cast<int>(cssH * w / cssW + 0.5f) : w;
  } else if (h > 0) {
    w = cssH > 0 ? static_cast<int>(cssW * h / cssH + 0.5f) : h;
  } else {
    w = static_cast<int>(cssW + 0.5f);
    h = static_cast<int>(cssH + 0.5f);
  }
  w = std::max(w, 1);
  h = std::max(h, 1);
  int longer = std::max(w, h);
  if (longer > kMaxSVGRaster) {
    // One factor for both sides keeps the ratio: 4000 × 1000 has f = 0.256 and becomes 1024 × 256.
    double f = static_cast<double>(kMaxSVGRaster) / longer;
    w = std::max(1, static_cast<int>(std::round(w * f)));
    h = std::max(1, static_cast<int>(std::round(h * f)));
  }
  return {w, h};
}

std::pair<float, float> SVGDoc::Size() const {
  if (!c) return {0, 0};
  return {cssW, cssH};
}

base::Result<RGBAImage> SVGDoc::Rasterize(int w, int h) const {
  if (!c) return base::Fail("nil svg");
  try {
    auto [rw, rh] = clampSVGRaster(w, h, cssW, cssH);
    // The handle keeps its zero size even though cssW and cssH were set to 24, so such a document
    // gives a transparent image of the clamped size.
    if (!(c->width > 0) || !(c->height > 0)) {
      RGBAImage empty;
      empty.W = rw;
      empty.H = rh;
      empty.Pix.assign(static_cast<size_t>(rw) * rh * 4, 0);
      return empty;
    }
    // The width sets the scale and the height follows the document, except where that height
    // would pass the cap: then the height's ratio, the smaller one, wins.
    double scale = rw / c->width;
    // A 2 × 20000 document gets rw = 1 and scale 0.5, hence 10,000 rows; the scale drops to 0.0512
    // and gives 1024.
    if (c->height * scale > kMaxSVGRaster) scale = kMaxSVGRaster / c->height;
    return render(*c, rw, scale);
  } catch (const std::exception& e) {
    return base::Fail(base::Sprintf("rasterize panic: %s", e.what()));
  }
}

base::Result<SVGDoc> ParseSVGDoc(std::string_view svg, const Color& color) {
  try {
    // The colour is written into the markup before parsing, so showing the document in another
    // colour takes another parse.
    auto doc = parse(rewriteSVGColorTo(svg, colorHex(color)));
    if (!doc) return base::Fail(doc.error());
    if (!*doc) return base::Fail("parse svg: empty document");
    SVGDoc d;
    d.c = *doc;
    d.cssW = static_cast<float>((*doc)->width);
    d.cssH = static_cast<float>((*doc)->height);
    // One missing side replaces both, since a single side gives no proportions.
    if (d.cssW <= 0 || d.cssH <= 0) {
      d.cssW = 24;
      d.cssH = 24;
    }
    return d;
  } catch (const std::exception& e) {
    return base::Fail(base::Sprintf("parse svg panic: %s", e.what()));
  }
}

float Scale(const FontAtlas* atlas) { return atlas == nullptr ? 1.0f : atlas->Scale(); }

}  // namespace zelk::render
