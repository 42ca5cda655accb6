/*
 * Turns an image node into an element that paints a bitmap, an SVG or a placeholder, and keeps the
 * costly results between frames. layoutImage takes the imageState under the node's id, refreshes
 * its source bytes, then decodes the bitmap or parses the SVG, and sizes the node. An SVG is
 * rasterised after that, because it needs the final size, while the size needs the intrinsic one.
 * Pixels go into the frame's atlas under atlasKey, by which the paint closure finds them. loadErr
 * or decodeErr leads to the placeholder.
 */
#include "zelk/ui/widgets/image.hpp"

#include <algorithm>
#include <any>
#include <cmath>

#include "base/file.hpp"
#include "base/format.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/render/image_decode.hpp"
#include "zelk/render/spritesheet.hpp"
#include "zelk/theme/theme.hpp"

namespace zelk::ui {
namespace {

// The old rawBytes and intrinsic size stay in the state, but loadErr keeps decodeImage and
// ensureSVGDoc from using the bytes and imageLayoutSize from using the size. The callers set
// sourceTag themselves.
void markFailed(imageState& st) {
  st.loadErr = true;
  st.decodeErr = true;
  st.rgba.reset();
}

// Drops what was derived from the previous source. decodeImage skips its work while rgba and
// atlasKey are set, and ensureSVGDoc while svgDoc and tintHex match, so a leftover here would keep
// the old picture on screen.
void takeBytes(imageState& st, std::string bytes, std::string tag) {
  st.rawBytes = std::move(bytes);
  // Hashes the member, since bytes has been moved from by now.
  st.fingerprint = hashBytes(st.rawBytes);
  st.sourceTag = std::move(tag);
  st.rgba.reset();
  st.atlasKey.clear();
  st.svgDoc.reset();
  st.tintHex.clear();
  st.rasterW = st.rasterH = 0;
  st.loadErr = st.decodeErr = false;
}

std::string uintHex(uint64_t v) { return base::Sprintf("%016x", v); }

render::FontAtlas* frameAtlas() {
  render::SpriteSheet* sheet = frameIcons();
  return sheet != nullptr ? sheet->Atlas() : nullptr;
}

NodePtr make(std::string id, imageSource src) {
  NodePtr n = std::make_shared<Node>(KindImage);
  n->id = std::move(id);
  n->extra = std::move(src);
  return n;
}

}  // namespace

// Hands out a copy of the bytes. The map's std::less<> lets find take the string_view without
// building a string.
std::optional<std::string> MemoryFS::Read(std::string_view name) const {
  auto it = files.find(name);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

NodePtr Image(std::string id, std::string bytes) {
  imageSource s;
  s.bytes = std::move(bytes);
  return make(std::move(id), std::move(s));
}
NodePtr SVGImage(std::string id, std::string svg) {
  imageSource s;
  s.bytes = std::move(svg);
  s.svg = true;
  return make(std::move(id), std::move(s));
}
NodePtr ImageFile(std::string id, std::string path) {
  imageSource s;
  s.filePath = std::move(path);
  return make(std::move(id), std::move(s));
}
NodePtr ImageFS(std::string id, std::shared_ptr<const EmbeddedFS> fs, std::string name, bool svg) {
  imageSource s;
  s.fs = std::move(fs);
  s.fsName = std::move(name);
  s.svg = svg;
  return make(std::move(id), std::move(s));
}

// Does nothing on a node whose extra holds another type, as any_cast then gives null.
NodePtr Node::Fit(ImageFit f) {
  if (auto* s = std::any_cast<imageSource>(&extra)) s->fit = f;
  return self();
}

uint64_t hashBytes(std::string_view b) {
  uint64_t h = 14695981039346656037ull;
  // The bytes are read as unsigned char so that values from 0x80 up are not sign-extended before
  // the XOR. The product wraps modulo 2^64, as the hash requires.
  for (unsigned char c : b) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Brings the state's bytes in line with the source and returns early when nothing changed, so it
// can run on each layout.
void resolveImageBytes(imageState& st, const imageSource& src) {
  if (!src.bytes.empty()) {
    // The tag is the same for all in-memory pictures, so the contents are compared too. Equal
    // bytes in a new buffer keep the decoded picture.
    if (st.sourceTag == "bytes" && st.rawBytes == src.bytes) return;
    takeBytes(st, src.bytes, "bytes");
    return;
  }
  if (!src.filePath.empty()) {
    std::string tag = "file:" + src.filePath;
    if (tag == st.sourceTag) return;
    st.reads++;
    base::Result<std::string> data = base::ReadFile(src.filePath);
    if (!data) {
      // The tag is stored on failure as well, so a missing file is not read again on each layout;
      // a new path gives a new tag and another try.
      st.sourceTag = std::move(tag);
      markFailed(st);
      return;
    }
    takeBytes(st, std::move(*data), std::move(tag));
    return;
  }
  if (src.fs && !src.fsName.empty()) {
    std::string tag = "fs:" + src.fsName;
    if (tag == st.sourceTag) return;
    st.reads++;
    std::optional<std::string> data = src.fs->Read(src.fsName);
    if (!data) {
      st.sourceTag = std::move(tag);
      markFailed(st);
      return;
    }
    takeBytes(st, std::move(*data), std::move(tag));
    return;
  }
  if (st.sourceTag == "empty") return;
  st.sourceTag = "empty";
  markFailed(st);
}

void decodeImage(imageState& st, const std::string& id) {
  // A failed decode leaves rgba empty, so the same bytes are tried again at the next layout,
  // unlike a failed read, which loadErr blocks.
  if (st.loadErr || st.rawBytes.empty() || (st.rgba && !st.atlasKey.empty())) return;
  st.decodes++;
  base::Result<render::RGBAImage> img = render::DecodeImage(st.rawBytes);
  if (!img) {
    st.decodeErr = true;
    st.rgba.reset();
    return;
  }
  st.decodeErr = false;
  st.intrinsicW = static_cast<float>(img->W);
  st.intrinsicH = static_cast<float>(img->H);
  st.rgba = std::make_shared<const render::RGBAImage>(std::move(*img));
  // The content hash in the key gives changed bytes under the same id an atlas entry of their own.
  st.atlasKey = id + ":" + uintHex(st.fingerprint);
  if (render::FontAtlas* atlas = frameAtlas()) {
    if (!atlas->EnsureImage(st.atlasKey, *st.rgba)) st.decodeErr = true;
  }
}

// Explicit sizes win, and a single one gets its partner from the aspect ratio: 200 × 100 at width
// 128 gives 128 × 100 / 200 = 64. Without a usable picture a single size makes a square. The check
// for positive sizes also keeps the divisions from hitting zero.
std::pair<float, float> imageLayoutSize(const imageState& st, const Spec& spec) {
  const bool known = !st.loadErr && !st.decodeErr && st.intrinsicW > 0 && st.intrinsicH > 0;
  if (spec.hasW && spec.hasH) return {spec.width, spec.height};
  if (known) {
    if (spec.hasW) return {spec.width, spec.width * st.intrinsicH / st.intrinsicW};
    if (spec.hasH) return {spec.height * st.intrinsicW / st.intrinsicH, spec.height};
    return {st.intrinsicW, st.intrinsicH};
  }
  if (spec.hasW) return {spec.width, spec.width};
  if (spec.hasH) return {spec.height, spec.height};
  return {48, 48};
}

// Scales by one factor and centres the result. For 200 × 100 in a 100 × 100 frame the ratios are
// 0.5 and 1: contain takes 0.5 and gives 100 × 50 at y 25, cover takes 1 and gives 200 × 100 at x
// -50, reaching past the frame. Scale-down caps the factor at 1, so small pictures are not
// enlarged. An empty picture or frame yields the frame itself, before any division.
render::Rect imageDestRect(ImageFit fit, float x, float y, float w, float h, float pw, float ph) {
  if (pw <= 0 || ph <= 0 || w <= 0 || h <= 0 || fit == FitFill) return {x, y, w, h};
  const float sx = w / pw, sy = h / ph;
  float s = std::min(sx, sy);
  if (fit == FitCover) {
    s = std::max(sx, sy);
  } else if (fit == FitScaleDown) {
    s = std::min(s, 1.0f);
  }
  return {x + (w - pw * s) / 2, y + (h - ph * s) / 2, pw * s, ph * s};
}

std::string renderColorHex(const render::Color& c) { return render::colorHex(c); }

void ensureSVGDoc(imageState& st, const render::Color& tint) {
  if (st.loadErr || st.rawBytes.empty()) return;
  const std::string hex = renderColorHex(tint);
  // The tint goes into the parse, so another colour means a new document, not just a new raster.
  if (st.svgDoc && st.tintHex == hex && st.intrinsicW > 0) return;
  st.parses++;
  base::Result<render::SVGDoc> doc = render::ParseSVGDoc(st.rawBytes, tint);
  if (!doc) {
    st.decodeErr = true;
    st.svgDoc.reset();
    st.rgba.reset();
    return;
  }
  st.svgDoc = std::move(*doc);
  st.tintHex = hex;
  std::tie(st.intrinsicW, st.intrinsicH) = st.svgDoc->Size();
  st.decodeErr = false;
  st.rgba.reset();
  // Clearing the key and raster size makes rasterizeSVG draw the new document even when the node's
  // size is unchanged.
  st.atlasKey.clear();
  st.rasterW = st.rasterH = 0;
}

void rasterizeSVG(imageState& st, const std::string& id, ImageFit fit, float w, float h,
                  const render::Color& tint) {
  if (st.loadErr || st.decodeErr || !st.svgDoc) return;
  // A filling SVG is rasterised at its own proportions and stretched to the frame when painted.
  const ImageFit rasterFit = fit == FitFill ? FitContain : fit;
  const render::Rect d = imageDestRect(rasterFit, 0, 0, w, h, st.intrinsicW, st.intrinsicH);
  render::FontAtlas* atlas = frameAtlas();
  const float scale = render::Scale(atlas);
  // Adding 0.5 before the cut rounds to the nearest device pixel: 24 units at scale 2 give 48.5,
  // cut to 48.
  const auto rw = static_cast<int64_t>(d.W * scale + 0.5f);
  const auto rh = static_cast<int64_t>(d.H * scale + 0.5f);
  const std::string hex = renderColorHex(tint);
  if (st.rgba && !st.atlasKey.empty() && rw == st.rasterW && rh == st.rasterH && hex == st.tintHex) {
    return;
  }
  st.rasters++;
  base::Result<render::RGBAImage> img =
      st.svgDoc->Rasterize(static_cast<int>(rw), static_cast<int>(rh));
  if (!img || img->W <= 0 || img->H <= 0) {
    st.decodeErr = true;
    st.rgba.reset();
    return;
  }
  st.rgba = std::make_shared<const render::RGBAImage>(std::move(*img));
  st.rasterW = rw;
  st.rasterH = rh;
  st.atlasKey = base::Sprintf("%s:%dx%d:%s", id + ":" + uintHex(st.fingerprint), rw, rh, hex);
  if (atlas != nullptr && !atlas->EnsureImage(st.atlasKey, *st.rgba)) st.decodeErr = true;
}

// The order of the calls is fixed: bytes, then decode or parse for the intrinsic size, then the
// node's size, then the SVG raster at that size.
layout::ElementPtr layoutImage(Node& n, Ctx& ctx) {
  const std::string id = ctx.autoID("image", n.id);
  auto st = ctx.Widget<imageState>(id, [] { return std::make_shared<imageState>(); });
  imageSource src;
  if (auto* p = std::any_cast<imageSource>(&n.extra)) src = *p;
  resolveImageBytes(*st, src);
  const theme::Theme& th = *ctx.Theme();
  render::Color tint = th.Foreground;
  if (src.svg) {
    if (auto [ok, c] = resolve(n.spec.fg, &th); ok) tint = c;
    ensureSVGDoc(*st, tint);
  } else {
    decodeImage(*st, id);
  }
  const auto [w, h] = imageLayoutSize(*st, n.spec);
  if (src.svg) rasterizeSVG(*st, id, src.fit, w, h, tint);
  layout::Style style = layout::Box().W(w).H(h).FlexShrink(0);
  if (src.fit == FitScaleDown && !n.spec.hasW && !n.spec.hasH) style = layout::Box().FlexShrink(1);
  layout::ElementPtr e = layout::New(applyLayoutSpec(std::move(style), n.spec));
  // Worked out after rasterizeSVG, which can still set decodeErr.
  const bool failed = st->loadErr || st->decodeErr || !st->rgba;
  // The closure holds copies of the key and sizes, since another node with the same id may change
  // the shared state before painting. The element is captured as a raw pointer; a shared one would
  // make it own itself and never be freed.
  e->Paint = [el = e.get(), failed, pw = st->intrinsicW, ph = st->intrinsicH, fit = src.fit,
              svg = src.svg, key = st->atlasKey](render::DrawList& dl, shape::TextEngine*) {
    const theme::Theme& t = *theme::Current();
    const render::Rect& f = el->Frame;
    render::SpriteSheet* sheet = frameIcons();
    if (failed) {
      dl.AddRoundedRect(f.X, f.Y, f.W, f.H, t.Radius.Small, t.ChromeMuted);
      if (sheet != nullptr) {
        // A quarter of the shorter side is left free all round: in a 48 × 48 placeholder the icon
        // gets 24 × 24 at an inset of 12.
        const float in = std::min(f.W, f.H) / 4;
        sheet->Draw(dl, icons::ImageOff, f.X + in, f.Y + in, f.W - 2 * in, f.H - 2 * in,
                    t.ForegroundMuted);
      }
      return;
    }
    if (sheet == nullptr) return;
    const render::Rect d = imageDestRect(fit, f.X, f.Y, f.W, f.H, pw, ph);
    if (svg) {
      sheet->DrawImageEntryPixelAligned(dl, key, d.X, d.Y, d.W, d.H);
    } else {
      sheet->DrawImageEntry(dl, key, d.X, d.Y, d.W, d.H);
    }
  };
  return e;
}

}  // namespace zelk::ui
