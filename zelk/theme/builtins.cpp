// The 25 built-in themes: the base theme, the toolkit's own palettes, the colour-blind pair and
// the palettes after published schemes. Builders only set seed colours; registration completes
// the rest.

#include <array>
#include <map>
#include <optional>
#include <utility>

#include "zelk/theme/internal.hpp"
#include "zelk/theme/theme.hpp"

namespace zelk::theme::detail {

namespace {

// Every colour a palette builder sets, as #rrggbb.
struct Palette {
  // Tables fill these by designated initializers, which C++20 accepts only in declaration order,
  // so moving a field here means reordering the tables below. An omitted colour would silently
  // become 0, which is black, and not an unset colour.
  std::uint32_t Surface, Chrome, ChromeMuted;
  std::uint32_t Foreground, ForegroundMuted, ForegroundSubtle, ForegroundDisabled;
  float DisabledAlpha;
  std::uint32_t Accent, AccentHover, AccentPressed, AccentForeground;
  std::uint32_t Border, BorderStrong, ListHover, ListActive, Selection;
  std::uint32_t ScrollTrack, ScrollThumb, ScrollThumbHover;
  std::uint32_t Error, Warning, Success;
  // The only colour that may be absent. An empty value keeps the theme's ring unset so that
  // completion derives one; writing 0x000000 instead would count as a real black ring.
  std::optional<std::uint32_t> FocusRing;
  // plain text, keyword, string, comment, number, type
  std::array<std::uint32_t, 6> Syntax;
};

// Accent state colours: each 8-bit channel moved a fraction toward white or black, rounded.
constexpr std::uint32_t shade(std::uint32_t rgb, bool towardWhite, double f) {
  // Works on one channel at a time so that no rounding carries into a neighbour. With 0x5372cc
  // toward black at 0.12, 83 becomes 73.04, 114 becomes 100.32 and 204 becomes 179.52, which round
  // to 73, 100 and 180, giving 0x4964b4.
  std::uint32_t out = 0;
  // The shift must stay signed: it runs 16, 8, 0 and ends at -8, a value an unsigned type could
  // not hold, so the loop would not stop there.
  for (int shift = 16; shift >= 0; shift -= 8) {
    // Masking with 0xff drops the channels above, so c lies in 0 to 255. Bits above the low 24 are
    // never read.
    const double c = static_cast<double>((rgb >> shift) & 0xff);
    const double v = towardWhite ? c + (255 - c) * f : c * (1 - f);
    // Adding 0.5 before the truncating cast rounds to nearest, which is right because v is not
    // negative. For f from 0 to 1 the sum is at most 255.5, so the result still fits its 8 bits
    // and the OR cannot touch another channel.
    out |= static_cast<std::uint32_t>(v + 0.5) << shift;
  }
  return out;
}

// The direction follows the text on the accent: palettes with a white AccentForeground move toward
// black, those with a dark one toward white. The fill thus moves away from its text, and the label
// keeps or gains contrast as the state changes.
constexpr std::uint32_t hover(std::uint32_t accent, bool towardWhite, double f = 0.12) {
  return shade(accent, towardWhite, f);
}
// Starts from the resting accent, not from the hover colour, with twice the hover fraction.
// 0x5372cc toward black at 0.24 gives 0x3f579b. A palette that passes its own hover fraction must
// pass the doubled one here, as the tests expect that ratio.
constexpr std::uint32_t pressed(std::uint32_t accent, bool towardWhite, double f = 0.24) {
  return shade(accent, towardWhite, f);
}

// Lays the palette's colours over a base theme that has none. Tokens without a slot in the
// palette, such as Info, BorderControl, Overlay and Link, stay unset here. The result is not
// finished: callers make their own changes and then pass it through finishTheme.
Theme fromPalette(std::string name, bool dark, const Palette& p) {
  Theme t = baseTheme(std::move(name), dark);
  t.Surface = Hex(p.Surface);
  t.Chrome = Hex(p.Chrome);
  t.ChromeMuted = Hex(p.ChromeMuted);
  t.Foreground = Hex(p.Foreground);
  t.ForegroundMuted = Hex(p.ForegroundMuted);
  t.ForegroundSubtle = Hex(p.ForegroundSubtle);
  // The one colour given an alpha, so disabled text lets its background show through. The tests
  // require this alpha to be below 1 and the other colours set by the builders to be exactly 1.
  t.ForegroundDisabled = Hex(p.ForegroundDisabled, p.DisabledAlpha);
  t.Accent = Hex(p.Accent);
  t.AccentHover = Hex(p.AccentHover);
  t.AccentPressed = Hex(p.AccentPressed);
  t.AccentForeground = Hex(p.AccentForeground);
  t.Border = Hex(p.Border);
  t.BorderStrong = Hex(p.BorderStrong);
  t.ListHover = Hex(p.ListHover);
  t.ListActive = Hex(p.ListActive);
  t.Selection = Hex(p.Selection);
  t.ScrollTrack = Hex(p.ScrollTrack);
  t.ScrollThumb = Hex(p.ScrollThumb);
  t.ScrollThumbHover = Hex(p.ScrollThumbHover);
  t.Error = Hex(p.Error);
  t.Warning = Hex(p.Warning);
  t.Success = Hex(p.Success);
  // Assigned only when present, because dereferencing an empty optional is undefined and an
  // assigned colour would keep completion from deriving the ring.
  if (p.FocusRing) t.FocusRing = Hex(*p.FocusRing);
  const auto& s = p.Syntax;
  // The array is positional: index 0 is plain text, then keyword, string, comment, number and
  // type. The order has to agree with the parameters of syntax(), since two swapped entries would
  // still compile.
  t.Syntax = syntax(Hex(s[0]), Hex(s[1]), Hex(s[2]), Hex(s[3]), Hex(s[4]), Hex(s[5]));
  return t;
}

// Replaces values that baseTheme has set, so it must run after fromPalette and before finishTheme.
// Both high-contrast themes share it, which keeps their outlines and corners alike.
void highContrastShapes(Theme& t) {
  // The tests pin Radius.Small at 0 for the high-contrast themes and at 2 for the others.
  t.Radius = {0, 0, 2, 4, 6, 9999};
  // Each width is one more than the base {1, 2, 3}, so even the thinnest line is drawn at 2.
  t.Stroke = {2, 3, 4};
}

// clang-format off
constexpr Palette kZelkDark{
    .Surface = 0x18181d, .Chrome = 0x212128, .ChromeMuted = 0x2b2b34,
    .Foreground = 0xd5d9e3, .ForegroundMuted = 0x8f939f, .ForegroundSubtle = 0x676d7a,
    .ForegroundDisabled = 0x7e8391, .DisabledAlpha = 0.5f,
    .Accent = 0x5372cc, .AccentHover = 0x4964b4, .AccentPressed = 0x3f579b, .AccentForeground = 0xffffff,
    .Border = 0x363844, .BorderStrong = 0x464a58, .ListHover = 0x3e404e, .ListActive = 0x464a5c,
    .Selection = 0x3a4668, .ScrollTrack = 0x24242c, .ScrollThumb = 0x6a6e7b, .ScrollThumbHover = 0x5e81e8,
    .Error = 0xe06c75, .Warning = 0xe5c07b, .Success = 0x98c379, .FocusRing = 0x5e81e8,
    .Syntax = {0xd5d9e3, 0xc586c0, 0x98c379, 0x828c96, 0xd19a66, 0x56b6c2}};

// The accent states are literals that follow the shade rule toward black: 0x286ee6 at 0.12 gives
// 0x2361ca, and at 0.24 gives 0x1e54af. Changing the accent means working out both again, or the
// accent state test fails.
constexpr Palette kZelkLight{
    .Surface = 0xfafafc, .Chrome = 0xf0f0f4, .ChromeMuted = 0xe6e6ec,
    .Foreground = 0x1e2026, .ForegroundMuted = 0x626772, .ForegroundSubtle = 0x858b96,
    .ForegroundDisabled = 0x6e7480, .DisabledAlpha = 0.55f,
    .Accent = 0x286ee6, .AccentHover = 0x2361ca, .AccentPressed = 0x1e54af, .AccentForeground = 0xffffff,
    .Border = 0xcdd1d9, .BorderStrong = 0xbec3cd, .ListHover = 0xdddfe6, .ListActive = 0xccd1db,
    .Selection = 0xb4cdfa, .ScrollTrack = 0xdcdee4, .ScrollThumb = 0x7a7d85, .ScrollThumbHover = 0x286ee6,
    .Error = 0xc8323c, .Warning = 0xbe8214, .Success = 0x288c46, .FocusRing = 0x286ee6,
    .Syntax = {0x1e2026, 0xa82896, 0x1e823c, 0x646a76, 0xb45a14, 0x147896}};

// Uses larger steps than the other tables: 0.20 for hover and 0.40 for pressed, toward white. In
// 0xffd500 the green channel 213 goes to 221 and then 230, and blue 0 goes to 51 and then 102,
// giving 0xffdd33 and 0xffe666. The accent state test has a special case for these fractions.
constexpr Palette kZelkHighContrast{
    .Surface = 0x000000, .Chrome = 0x101010, .ChromeMuted = 0x202020,
    .Foreground = 0xffffff, .ForegroundMuted = 0xc8c8c8, .ForegroundSubtle = 0xa0a0a0,
    .ForegroundDisabled = 0xa0a0a0, .DisabledAlpha = 0.5f,
    .Accent = 0xffd500, .AccentHover = 0xffdd33, .AccentPressed = 0xffe666, .AccentForeground = 0x000000,
    .Border = 0xc8c8c8, .BorderStrong = 0xffffff, .ListHover = 0x303030, .ListActive = 0x404040,
    .Selection = 0x505000, .ScrollTrack = 0x181818, .ScrollThumb = 0xc8c8c8, .ScrollThumbHover = 0xffd500,
    .Error = 0xff6464, .Warning = 0xffd500, .Success = 0x64ff64, .FocusRing = 0xffd500,
    .Syntax = {0xffffff, 0xffb4b4, 0xb4ffb4, 0xb4b4b4, 0xffdc8c, 0x8cdcff}};

// The accent states use the usual fractions toward black, so 0x003399 gives 0x002d87 and 0x002774.
// The control border is not in this table; the builder sets it separately.
constexpr Palette kZelkHighContrastLight{
    .Surface = 0xffffff, .Chrome = 0xf5f5f5, .ChromeMuted = 0xe8e8e8,
    .Foreground = 0x000000, .ForegroundMuted = 0x3c3c3c, .ForegroundSubtle = 0x5a5a5a,
    .ForegroundDisabled = 0x5a5a5a, .DisabledAlpha = 0.6f,
    .Accent = 0x003399, .AccentHover = 0x002d87, .AccentPressed = 0x002774, .AccentForeground = 0xffffff,
    .Border = 0x3c3c3c, .BorderStrong = 0x000000, .ListHover = 0xd6d6d6, .ListActive = 0xb8b8b8,
    .Selection = 0xb0caff, .ScrollTrack = 0xe8e8e8, .ScrollThumb = 0x5a5a5a, .ScrollThumbHover = 0x003399,
    .Error = 0xa80000, .Warning = 0x7a4a00, .Success = 0x005c28, .FocusRing = 0x003399,
    .Syntax = {0x000000, 0x8c0000, 0x005c28, 0x505050, 0x7a3c00, 0x003399}};

// ChromeMuted is darker than both Surface and Chrome here, while in kZelkDark it is the lightest
// of the three. Code that draws with these tokens therefore cannot assume a fixed order of
// brightness among them.
constexpr Palette kZelkMidnight{
    .Surface = 0x151a21, .Chrome = 0x1c232c, .ChromeMuted = 0x0e1218,
    .Foreground = 0xe8ecf1, .ForegroundMuted = 0x9aa4b2, .ForegroundSubtle = 0x646e7b,
    .ForegroundDisabled = 0x9aa4b2, .DisabledAlpha = 0.4f,
    .Accent = 0x2f6fed, .AccentHover = 0x2962d1, .AccentPressed = 0x2454b4, .AccentForeground = 0xffffff,
    .Border = 0x323a46, .BorderStrong = 0x3a4452, .ListHover = 0x292f39, .ListActive = 0x303843,
    .Selection = 0x28406e, .ScrollTrack = 0x0e1218, .ScrollThumb = 0x5a626e, .ScrollThumbHover = 0x2f6fed,
    .Error = 0xed6a5e, .Warning = 0xe0a53b, .Success = 0x4fb870, .FocusRing = 0x2f6fed,
    .Syntax = {0xdce0e8, 0x6495ed, 0x5fbf87, 0x798295, 0xf0b464, 0x82aaff}};

// The Okabe-Ito colours as #rrggbb, for the tables below.
constexpr std::uint32_t kHexVermillion = 0xd55e00, kHexOrange = 0xe69f00,
                        kHexBluishGreen = 0x009e73, kHexBlue = 0x0072b2,
                        kHexSkyBlue = 0x56b4e9, kHexReddishPurple = 0xcc79a7;

// Error, Warning and Success are the Okabe-Ito colours unchanged, as they stand on a dark surface.
// The hover and pressed literals are the sky blue moved toward white: 0x56b4e9 gives 0x6abdec and
// 0x7fc6ee, and must be worked out again if that constant changes.
constexpr Palette kColorblindDark{
    .Surface = 0x181a1f, .Chrome = 0x21242b, .ChromeMuted = 0x2d313a,
    .Foreground = 0xe2e6ee, .ForegroundMuted = 0x9ba2af, .ForegroundSubtle = 0x78808e,
    .ForegroundDisabled = 0x9ba2af, .DisabledAlpha = 0.5f,
    .Accent = kHexSkyBlue, .AccentHover = 0x6abdec, .AccentPressed = 0x7fc6ee, .AccentForeground = 0x0c141e,
    .Border = 0x383d48, .BorderStrong = 0x4e5563, .ListHover = 0x2d313a, .ListActive = 0x3c424e,
    .Selection = 0x184466, .ScrollTrack = 0x1e2128, .ScrollThumb = 0x6e7684, .ScrollThumbHover = kHexSkyBlue,
    .Error = kHexVermillion, .Warning = kHexOrange, .Success = kHexBluishGreen, .FocusRing = std::nullopt,
    .Syntax = {0xe2e6ee, kHexReddishPurple, kHexBluishGreen, 0x8c94a2, kHexOrange, kHexSkyBlue}};

// Only blue is used unchanged here. Error, Warning and Success are darker tones of vermillion,
// orange and bluish green, to stand out on the near-white surface: vermillion 0xd55e00 becomes
// 0xa84a00. Syntax colours other than the type colour are likewise literals, so editing the shared
// constants does not reach them.
constexpr Palette kColorblindLight{
    .Surface = 0xfcfcfd, .Chrome = 0xf1f2f5, .ChromeMuted = 0xe4e6eb,
    .Foreground = 0x1a1d23, .ForegroundMuted = 0x5c626e, .ForegroundSubtle = 0x7a818d,
    .ForegroundDisabled = 0x5c626e, .DisabledAlpha = 0.55f,
    .Accent = kHexBlue, .AccentHover = 0x00649d, .AccentPressed = 0x005787, .AccentForeground = 0xffffff,
    .Border = 0xd2d6dd, .BorderStrong = 0x969da8, .ListHover = 0xdee2e9, .ListActive = 0xcad0da,
    .Selection = 0xb2d2f0, .ScrollTrack = 0xe4e6eb, .ScrollThumb = 0x7d848f, .ScrollThumbHover = kHexBlue,
    .Error = 0xa84a00, .Warning = 0x8c6000, .Success = 0x006e50, .FocusRing = std::nullopt,
    .Syntax = {0x1a1d23, 0x964678, 0x006e50, 0x69707c, 0x965c00, kHexBlue}};

// After published schemes: the telling values are fixed, the other tones are the scheme's own or
// tints between them.
constexpr Palette kGithubDark{
    .Surface = 0x0d1117, .Chrome = 0x161b22, .ChromeMuted = 0x21262d,
    .Foreground = 0xe6edf3, .ForegroundMuted = 0x8d96a0, .ForegroundSubtle = 0x6e7681,
    .ForegroundDisabled = 0x8d96a0, .DisabledAlpha = 0.5f,
    .Accent = 0x2a74de, .AccentHover = hover(0x2a74de, false), .AccentPressed = pressed(0x2a74de, false),
    .AccentForeground = 0xffffff,
    .Border = 0x30363d, .BorderStrong = 0x484f58, .ListHover = 0x262c36, .ListActive = 0x30363d,
    .Selection = 0x385a8c, .ScrollTrack = 0x161b22, .ScrollThumb = 0x484f58, .ScrollThumbHover = 0x2f81f7,
    .Error = 0xf85149, .Warning = 0xd29922, .Success = 0x3fb950, .FocusRing = 0x2f81f7,
    .Syntax = {0xe6edf3, 0xff7b72, 0xa5d6ff, 0x8b949e, 0x79c0ff, 0xffa657}};

// Accent, focus ring and hovered scroll thumb share 0x0969da, whereas kGithubDark fills with
// 0x2a74de and uses the brighter 0x2f81f7 for ring and thumb. Hover works out to 0x085cc0.
constexpr Palette kGithubLight{
    .Surface = 0xffffff, .Chrome = 0xf6f8fa, .ChromeMuted = 0xeaeef2,
    .Foreground = 0x1f2328, .ForegroundMuted = 0x656d76, .ForegroundSubtle = 0x6e7781,
    .ForegroundDisabled = 0x8c959f, .DisabledAlpha = 0.5f,
    .Accent = 0x0969da, .AccentHover = hover(0x0969da, false), .AccentPressed = pressed(0x0969da, false),
    .AccentForeground = 0xffffff,
    .Border = 0xd0d7de, .BorderStrong = 0xafb8c1, .ListHover = 0xeaeef2, .ListActive = 0xd8dee4,
    .Selection = 0xb8d7ff, .ScrollTrack = 0xf6f8fa, .ScrollThumb = 0x8c959f, .ScrollThumbHover = 0x0969da,
    .Error = 0xcf222e, .Warning = 0x9a6700, .Success = 0x1a7f37, .FocusRing = 0x0969da,
    .Syntax = {0x1f2328, 0xcf222e, 0x0a3069, 0x6e7781, 0x0550ae, 0x953800}};

// The accent is pale and its text dark, so the states go toward white: 0x89b4fa becomes 0x97bdfb
// on hover. Chrome is darker than Surface, the reverse of kZelkDark.
constexpr Palette kCatppuccin{
    .Surface = 0x1e1e2e, .Chrome = 0x181825, .ChromeMuted = 0x313244,
    .Foreground = 0xcdd6f4, .ForegroundMuted = 0xa6adc8, .ForegroundSubtle = 0x7f849c,
    .ForegroundDisabled = 0x9399b2, .DisabledAlpha = 0.45f,
    .Accent = 0x89b4fa, .AccentHover = hover(0x89b4fa, true), .AccentPressed = pressed(0x89b4fa, true),
    .AccentForeground = 0x1e1e2e,
    .Border = 0x313244, .BorderStrong = 0x45475a, .ListHover = 0x313244, .ListActive = 0x45475a,
    .Selection = 0x585b70, .ScrollTrack = 0x181825, .ScrollThumb = 0x585b70, .ScrollThumbHover = 0x89b4fa,
    .Error = 0xf38ba8, .Warning = 0xf9e2af, .Success = 0xa6e3a1, .FocusRing = 0x89b4fa,
    .Syntax = {0xcdd6f4, 0xcba6f7, 0xa6e3a1, 0x9399b2, 0xfab387, 0xf9e2af}};

// White text on the accent means the states go toward black: 0x1e66f5 becomes 0x1a5ad8 on hover.
// The dark table of this pair shades the other way, so the direction flag cannot simply be copied
// between siblings.
constexpr Palette kCatppuccinLatte{
    .Surface = 0xeff1f5, .Chrome = 0xe6e9ef, .ChromeMuted = 0xdce0e8,
    .Foreground = 0x4c4f69, .ForegroundMuted = 0x6c6f85, .ForegroundSubtle = 0x8c8fa1,
    .ForegroundDisabled = 0x8c8fa1, .DisabledAlpha = 0.55f,
    .Accent = 0x1e66f5, .AccentHover = hover(0x1e66f5, false), .AccentPressed = pressed(0x1e66f5, false),
    .AccentForeground = 0xffffff,
    .Border = 0xccd0da, .BorderStrong = 0xbcc0cc, .ListHover = 0xdce0e8, .ListActive = 0xccd0da,
    .Selection = 0xacc3ff, .ScrollTrack = 0xe6e9ef, .ScrollThumb = 0x9ca0b0, .ScrollThumbHover = 0x1e66f5,
    .Error = 0xd20f39, .Warning = 0xdf8e1d, .Success = 0x40a02b, .FocusRing = 0x1e66f5,
    .Syntax = {0x4c4f69, 0x8839ef, 0x40a02b, 0x7c7f93, 0xfe640b, 0xdf8e1d}};

// Border, ListActive and Selection are all 0x44475a, so an active row and a selection cannot be
// told apart by fill alone. The theme has no light partner and is absent from the sibling table.
constexpr Palette kDracula{
    .Surface = 0x282a36, .Chrome = 0x21222c, .ChromeMuted = 0x343746,
    .Foreground = 0xf8f8f2, .ForegroundMuted = 0xb6b9cc, .ForegroundSubtle = 0x7c83a8,
    .ForegroundDisabled = 0x6272a4, .DisabledAlpha = 0.65f,
    .Accent = 0xbd93f9, .AccentHover = hover(0xbd93f9, true), .AccentPressed = pressed(0xbd93f9, true),
    .AccentForeground = 0x282a36,
    .Border = 0x44475a, .BorderStrong = 0x565970, .ListHover = 0x343746, .ListActive = 0x44475a,
    .Selection = 0x44475a, .ScrollTrack = 0x21222c, .ScrollThumb = 0x6272a4, .ScrollThumbHover = 0xbd93f9,
    .Error = 0xff5555, .Warning = 0xf1fa8c, .Success = 0x50fa7b, .FocusRing = 0xbd93f9,
    .Syntax = {0xf8f8f2, 0xff79c6, 0xf1fa8c, 0x6272a4, 0xbd93f9, 0x8be9fd}};

// ListHover equals ChromeMuted, so a hovered row does not show up on a ChromeMuted background.
// Border, ListActive and Selection also share one tone, 0x4c566a.
constexpr Palette kNord{
    .Surface = 0x2e3440, .Chrome = 0x3b4252, .ChromeMuted = 0x434c5e,
    .Foreground = 0xd8dee9, .ForegroundMuted = 0xa7b1c2, .ForegroundSubtle = 0x7b88a1,
    .ForegroundDisabled = 0x7b88a1, .DisabledAlpha = 0.55f,
    .Accent = 0x88c0d0, .AccentHover = hover(0x88c0d0, true), .AccentPressed = pressed(0x88c0d0, true),
    .AccentForeground = 0x2e3440,
    .Border = 0x4c566a, .BorderStrong = 0x616e88, .ListHover = 0x434c5e, .ListActive = 0x4c566a,
    .Selection = 0x4c566a, .ScrollTrack = 0x3b4252, .ScrollThumb = 0x616e88, .ScrollThumbHover = 0x88c0d0,
    .Error = 0xbf616a, .Warning = 0xebcb8b, .Success = 0xa3be8c, .FocusRing = 0x88c0d0,
    .Syntax = {0xd8dee9, 0x81a1c1, 0xa3be8c, 0x7b88a1, 0xb48ead, 0x8fbcbb}};

// Plain code text, 0x839496, is dimmer than Foreground, 0xb5bfc0, so the two must be tuned
// separately. The contrast test covers Foreground against Surface but not the syntax colours.
// Hover turns 0x268bd2 into 0x4099d7.
constexpr Palette kSolarizedDark{
    .Surface = 0x002b36, .Chrome = 0x073642, .ChromeMuted = 0x0a4050,
    .Foreground = 0xb5bfc0, .ForegroundMuted = 0x93a1a1, .ForegroundSubtle = 0x708b91,
    .ForegroundDisabled = 0x839496, .DisabledAlpha = 0.45f,
    .Accent = 0x268bd2, .AccentHover = hover(0x268bd2, true), .AccentPressed = pressed(0x268bd2, true),
    .AccentForeground = 0x001a22,
    .Border = 0x114b5a, .BorderStrong = 0x586e75, .ListHover = 0x0d4454, .ListActive = 0x12505f,
    .Selection = 0x005082, .ScrollTrack = 0x073642, .ScrollThumb = 0x586e75, .ScrollThumbHover = 0x268bd2,
    .Error = 0xdc322f, .Warning = 0xb58900, .Success = 0x859900, .FocusRing = 0x268bd2,
    .Syntax = {0x839496, 0x859900, 0x2aa198, 0x657b83, 0xd33682, 0xb58900}};

// The accent fill, 0x227bb9, is a darker tone of the 0x268bd2 used for the ring and the hovered
// thumb, which gives the white accent text more contrast. As in the dark table, plain code text is
// fainter than Foreground.
constexpr Palette kSolarizedLight{
    .Surface = 0xfdf6e3, .Chrome = 0xeee8d5, .ChromeMuted = 0xe4ddc8,
    .Foreground = 0x48575d, .ForegroundMuted = 0x657b83, .ForegroundSubtle = 0x93a1a1,
    .ForegroundDisabled = 0x93a1a1, .DisabledAlpha = 0.5f,
    .Accent = 0x227bb9, .AccentHover = hover(0x227bb9, false), .AccentPressed = pressed(0x227bb9, false),
    .AccentForeground = 0xffffff,
    .Border = 0xddd6c1, .BorderStrong = 0xcbc4b0, .ListHover = 0xe4ddc8, .ListActive = 0xd9d2bc,
    .Selection = 0xb5dcff, .ScrollTrack = 0xeee8d5, .ScrollThumb = 0x93a1a1, .ScrollThumbHover = 0x268bd2,
    .Error = 0xdc322f, .Warning = 0xb58900, .Success = 0x859900, .FocusRing = 0x268bd2,
    .Syntax = {0x5f747b, 0x859900, 0x2aa198, 0x93a1a1, 0xd33682, 0xb58900}};

// Error, Success and Warning repeat the keyword, string and type colours. A change to one of these
// tones has to be made in both places to keep them matched.
constexpr Palette kGruvboxDark{
    .Surface = 0x282828, .Chrome = 0x1d2021, .ChromeMuted = 0x32302f,
    .Foreground = 0xebdbb2, .ForegroundMuted = 0xbdae93, .ForegroundSubtle = 0x928374,
    .ForegroundDisabled = 0xa89984, .DisabledAlpha = 0.45f,
    .Accent = 0x83a598, .AccentHover = hover(0x83a598, true), .AccentPressed = pressed(0x83a598, true),
    .AccentForeground = 0x282828,
    .Border = 0x3c3836, .BorderStrong = 0x504945, .ListHover = 0x3c3836, .ListActive = 0x504945,
    .Selection = 0x4c453e, .ScrollTrack = 0x1d2021, .ScrollThumb = 0x665c54, .ScrollThumbHover = 0x83a598,
    .Error = 0xfb4934, .Warning = 0xfabd2f, .Success = 0xb8bb26, .FocusRing = 0x83a598,
    .Syntax = {0xebdbb2, 0xfb4934, 0xb8bb26, 0x928374, 0xd3869b, 0xfabd2f}};

// Keeps the same pairing of status and syntax colours as the dark table, in darker tones. Border,
// ListActive and Selection share 0xd5c4a1.
constexpr Palette kGruvboxLight{
    .Surface = 0xfbf1c7, .Chrome = 0xf2e5bc, .ChromeMuted = 0xebdbb2,
    .Foreground = 0x3c3836, .ForegroundMuted = 0x665c54, .ForegroundSubtle = 0x7c6f64,
    .ForegroundDisabled = 0x7c6f64, .DisabledAlpha = 0.5f,
    .Accent = 0x076678, .AccentHover = hover(0x076678, false), .AccentPressed = pressed(0x076678, false),
    .AccentForeground = 0xffffff,
    .Border = 0xd5c4a1, .BorderStrong = 0xbdae93, .ListHover = 0xebdbb2, .ListActive = 0xd5c4a1,
    .Selection = 0xd5c4a1, .ScrollTrack = 0xf2e5bc, .ScrollThumb = 0xa89984, .ScrollThumbHover = 0x076678,
    .Error = 0x9d0006, .Warning = 0xb57614, .Success = 0x79740e, .FocusRing = 0x076678,
    .Syntax = {0x3c3836, 0x9d0006, 0x79740e, 0x928374, 0x8f3f71, 0xb57614}};

// Passes its own fractions, 0.16 and 0.32, instead of the defaults. The accent is already close to
// white in green and blue, so red does most of the moving: 0x66d9ef becomes 0x7edff2 on hover and
// 0x97e5f4 when pressed. The accent state test names this theme as an exception, so the two must
// change together.
constexpr Palette kMonokai{
    .Surface = 0x272822, .Chrome = 0x1e1f1c, .ChromeMuted = 0x34352f,
    .Foreground = 0xf8f8f2, .ForegroundMuted = 0xbdbdae, .ForegroundSubtle = 0x90908a,
    .ForegroundDisabled = 0x90908a, .DisabledAlpha = 0.45f,
    .Accent = 0x66d9ef, .AccentHover = hover(0x66d9ef, true, 0.16), .AccentPressed = pressed(0x66d9ef, true, 0.32),
    .AccentForeground = 0x272822,
    .Border = 0x3e3d32, .BorderStrong = 0x57584f, .ListHover = 0x3e3d32, .ListActive = 0x49483e,
    .Selection = 0x48483e, .ScrollTrack = 0x1e1f1c, .ScrollThumb = 0x5b5c54, .ScrollThumbHover = 0x66d9ef,
    .Error = 0xff5454, .Warning = 0xe6db74, .Success = 0xa6e22e, .FocusRing = 0x66d9ef,
    .Syntax = {0xf8f8f2, 0xf92672, 0xe6db74, 0x75715e, 0xae81ff, 0x66d9ef}};

// Leaves the focus ring to completion. The tests list the themes that do so by name, so giving
// this one a fixed ring means changing that list as well.
constexpr Palette kTokyoNight{
    .Surface = 0x1a1b26, .Chrome = 0x16161e, .ChromeMuted = 0x1f2335,
    .Foreground = 0xc0caf5, .ForegroundMuted = 0xa9b1d6, .ForegroundSubtle = 0x737aa2,
    .ForegroundDisabled = 0x737aa2, .DisabledAlpha = 0.5f,
    .Accent = 0x7aa2f7, .AccentHover = hover(0x7aa2f7, true), .AccentPressed = pressed(0x7aa2f7, true),
    .AccentForeground = 0x16161e,
    .Border = 0x292e42, .BorderStrong = 0x3b4261, .ListHover = 0x292e42, .ListActive = 0x343a55,
    .Selection = 0x283457, .ScrollTrack = 0x16161e, .ScrollThumb = 0x414868, .ScrollThumbHover = 0x7aa2f7,
    .Error = 0xf7768e, .Warning = 0xe0af68, .Success = 0x9ece6a, .FocusRing = std::nullopt,
    .Syntax = {0xc0caf5, 0xbb9af7, 0x9ece6a, 0x565f89, 0xff9e64, 0x2ac3de}};

// The accent, 0x2b74d9, is slightly darker than the hovered thumb, 0x2e7de9, because white text
// has to be readable on it. The ring is derived, as in the dark table.
constexpr Palette kTokyoNightDay{
    .Surface = 0xe1e2e7, .Chrome = 0xd0d5e3, .ChromeMuted = 0xc4c8da,
    .Foreground = 0x2b3d6e, .ForegroundMuted = 0x4f5b8a, .ForegroundSubtle = 0x68709a,
    .ForegroundDisabled = 0x68709a, .DisabledAlpha = 0.55f,
    .Accent = 0x2b74d9, .AccentHover = hover(0x2b74d9, false), .AccentPressed = pressed(0x2b74d9, false),
    .AccentForeground = 0xffffff,
    .Border = 0xb7bdd3, .BorderStrong = 0xa1a6c5, .ListHover = 0xc4c8da, .ListActive = 0xb7bdd3,
    .Selection = 0xb2c6ee, .ScrollTrack = 0xd0d5e3, .ScrollThumb = 0x8990b3, .ScrollThumbHover = 0x2e7de9,
    .Error = 0xc4144a, .Warning = 0x964c00, .Success = 0x4e6a30, .FocusRing = std::nullopt,
    .Syntax = {0x2b3d6e, 0x7847bd, 0x587539, 0x68709a, 0xb15c00, 0x007197}};

// AccentForeground, 0x1c1f25, is darker than both Surface and Chrome, which adds contrast on the
// mid-blue accent. The ring is derived on completion.
constexpr Palette kOneDark{
    .Surface = 0x282c34, .Chrome = 0x21252b, .ChromeMuted = 0x2c313a,
    .Foreground = 0xabb2bf, .ForegroundMuted = 0x8b929e, .ForegroundSubtle = 0x5c6370,
    .ForegroundDisabled = 0x7f848e, .DisabledAlpha = 0.5f,
    .Accent = 0x61afef, .AccentHover = hover(0x61afef, true), .AccentPressed = pressed(0x61afef, true),
    .AccentForeground = 0x1c1f25,
    .Border = 0x3a3f4b, .BorderStrong = 0x4b5263, .ListHover = 0x2c313a, .ListActive = 0x3a3f4b,
    .Selection = 0x384152, .ScrollTrack = 0x21252b, .ScrollThumb = 0x4b5263, .ScrollThumbHover = 0x61afef,
    .Error = 0xe06c75, .Warning = 0xe5c07b, .Success = 0x98c379, .FocusRing = std::nullopt,
    .Syntax = {0xabb2bf, 0xc678dd, 0x98c379, 0x7f848e, 0xd19a66, 0xe5c07b}};

// Status colours are darker than the related syntax colours: Success is 0x387637 beside the string
// colour 0x50a14f, and Warning is 0x966400 beside the type colour 0xc18401. Neither set follows
// from the other.
constexpr Palette kOneLight{
    .Surface = 0xfafafa, .Chrome = 0xf0f0f1, .ChromeMuted = 0xe5e5e6,
    .Foreground = 0x383a42, .ForegroundMuted = 0x696c77, .ForegroundSubtle = 0xa0a1a7,
    .ForegroundDisabled = 0x696c77, .DisabledAlpha = 0.55f,
    .Accent = 0x3c71e3, .AccentHover = hover(0x3c71e3, false), .AccentPressed = pressed(0x3c71e3, false),
    .AccentForeground = 0xffffff,
    .Border = 0xdbdbdc, .BorderStrong = 0xc8c8ca, .ListHover = 0xe5e5e6, .ListActive = 0xdbdbdc,
    .Selection = 0xbed2fa, .ScrollTrack = 0xf0f0f1, .ScrollThumb = 0xa0a1a7, .ScrollThumbHover = 0x4078f2,
    .Error = 0xca3226, .Warning = 0x966400, .Success = 0x387637, .FocusRing = std::nullopt,
    .Syntax = {0x383a42, 0xa626a4, 0x50a14f, 0xa0a1a7, 0x986801, 0xc18401}};

// ListHover equals ChromeMuted and ListActive equals Border, so a hovered row blends into a muted
// panel and an active row hides a border drawn next to it.
constexpr Palette kEverforestDark{
    .Surface = 0x2d353b, .Chrome = 0x232a2e, .ChromeMuted = 0x343f44,
    .Foreground = 0xd3c6aa, .ForegroundMuted = 0x9da9a0, .ForegroundSubtle = 0x859289,
    .ForegroundDisabled = 0x859289, .DisabledAlpha = 0.45f,
    .Accent = 0x7fbbb3, .AccentHover = hover(0x7fbbb3, true), .AccentPressed = pressed(0x7fbbb3, true),
    .AccentForeground = 0x2d353b,
    .Border = 0x3d484d, .BorderStrong = 0x4f585e, .ListHover = 0x343f44, .ListActive = 0x3d484d,
    .Selection = 0x444e4a, .ScrollTrack = 0x232a2e, .ScrollThumb = 0x56635f, .ScrollThumbHover = 0x7fbbb3,
    .Error = 0xe67e80, .Warning = 0xdbbc7f, .Success = 0xa7c080, .FocusRing = 0x7fbbb3,
    .Syntax = {0xd3c6aa, 0xe67e80, 0xa7c080, 0x859289, 0xd699b6, 0xdbbc7f}};

// The accent is a darker tone of the ring colour, 0x388279 against 0x3c8c82, under white text.
// Foreground is also darker than plain code text, 0x525e65 against 0x5c6a72.
constexpr Palette kEverforestLight{
    .Surface = 0xfffbef, .Chrome = 0xf2efdf, .ChromeMuted = 0xedeada,
    .Foreground = 0x525e65, .ForegroundMuted = 0x6a7873, .ForegroundSubtle = 0x829181,
    .ForegroundDisabled = 0x939f91, .DisabledAlpha = 0.65f,
    .Accent = 0x388279, .AccentHover = hover(0x388279, false), .AccentPressed = pressed(0x388279, false),
    .AccentForeground = 0xffffff,
    .Border = 0xe0dcc7, .BorderStrong = 0xbec5b2, .ListHover = 0xedeada, .ListActive = 0xe0dcc7,
    .Selection = 0xc8e1d2, .ScrollTrack = 0xf2efdf, .ScrollThumb = 0xa6b0a0, .ScrollThumbHover = 0x3c8c82,
    .Error = 0xc85050, .Warning = 0xb48c3c, .Success = 0x649650, .FocusRing = 0x3c8c82,
    .Syntax = {0x5c6a72, 0xc9463d, 0x6f8a00, 0x939f91, 0xb9589f, 0xb78300}};
// clang-format on

}  // namespace

// Sets what does not depend on a palette; dark affects only the flag and the choice of elevation.
// No colour is assigned, which is what lets completion tell a missing token from a chosen one.
Theme baseTheme(std::string name, bool dark) {
  Theme t;
  t.Name = std::move(name);
  t.Dark = dark;
  t.Spacing = DefaultSpacing();
  t.Radius = DefaultRadius();
  t.Stroke = {1, 2, 3};
  t.Typography = DefaultTypography();
  t.Metrics = DefaultComponentMetrics();
  t.Elevation = dark ? DefaultElevationDark() : DefaultElevationLight();
  return t;
}

// The six parameters have the same type, so the compiler cannot catch a swapped pair; callers must
// keep to this order. The map holds exactly these six classes.
SyntaxMap syntax(Color plain, Color keyword, Color string, Color comment, Color number,
                 Color type) {
  return {{kPlain, plain},     {kKeyword, keyword}, {kString, string},
          {kComment, comment}, {kNumber, number},   {kType, type}};
}

// Fills the older colour fields from the current ones, for example Background from Surface and
// TextDim from ForegroundMuted. It has to come last: a colour changed afterwards would leave its
// older counterpart with the previous value. It does not derive unset tokens, which stay unset
// until registration.
Theme finishTheme(Theme theme) {
  syncLegacyFromZelk(theme);
  return theme;
}

Theme zelkDark() { return finishTheme(fromPalette("zelk-dark", true, kZelkDark)); }
Theme zelkLight() { return finishTheme(fromPalette("zelk-light", false, kZelkLight)); }

// Starts from the finished dark theme, so its colours follow kZelkDark without a table of their
// own. Changing only the name and siblings after finishTheme leaves the mirrored colours correct.
Theme zelkSystem() {
  Theme t = zelkDark();
  t.Name = "system";
  // Named here because "system" has no row in the sibling table; the lookup in builtins() misses
  // and keeps these values.
  t.DarkSibling = "zelk-dark";
  t.LightSibling = "zelk-light";
  return t;
}

Theme zelkHighContrast() {
  Theme t = fromPalette("zelk-high-contrast", true, kZelkHighContrast);
  highContrastShapes(t);
  return finishTheme(std::move(t));
}

// The only builder that fixes the control border, since Palette has no slot for it. In the other
// themes completion supplies that colour.
Theme zelkHighContrastLight() {
  Theme t = fromPalette("zelk-high-contrast-light", false, kZelkHighContrastLight);
  // Must follow fromPalette, which returns a whole new theme, and precede finishTheme.
  t.BorderControl = kBlack;
  highContrastShapes(t);
  return finishTheme(std::move(t));
}

Theme zelkColorblindDark() {
  Theme t = fromPalette("zelk-colorblind-dark", true, kColorblindDark);
  // Info has no slot in Palette either. Setting it keeps the token within the Okabe-Ito set
  // instead of leaving it to completion; the tests expect it to equal the accent.
  t.Info = kSkyBlue;
  return finishTheme(std::move(t));
}

Theme zelkColorblindLight() {
  Theme t = fromPalette("zelk-colorblind-light", false, kColorblindLight);
  // Matches the 0x0072b2 accent of the light table, as the sky blue does for the dark one.
  t.Info = kBlue;
  return finishTheme(std::move(t));
}

Theme zelkMidnight() { return finishTheme(fromPalette("zelk-midnight", true, kZelkMidnight)); }

namespace {

// The short path for themes that are entirely described by their table. One that needs an extra
// token or shape must have its own builder, so the change lands between fromPalette and
// finishTheme.
Theme scheme(const char* name, bool dark, const Palette& p) {
  return finishTheme(fromPalette(name, dark, p));
}

}  // namespace

// Builds the whole list anew on each call and returns it by value, so callers may change their
// copy freely. The themes are finished but not completed. Order counts: the tests compare names by
// index, so a new theme needs its name at the same position there.
std::vector<Theme> builtins() {
  std::vector<Theme> list{
      zelkDark(),
      zelkLight(),
      zelkSystem(),
      zelkHighContrast(),
      zelkHighContrastLight(),
      zelkColorblindDark(),
      zelkColorblindLight(),
      zelkMidnight(),
      scheme("github-dark", true, kGithubDark),
      scheme("github-light", false, kGithubLight),
      scheme("catppuccin", true, kCatppuccin),
      scheme("catppuccin-latte", false, kCatppuccinLatte),
      scheme("dracula", true, kDracula),
      scheme("nord", true, kNord),
      scheme("solarized-dark", true, kSolarizedDark),
      scheme("solarized-light", false, kSolarizedLight),
      scheme("gruvbox-dark", true, kGruvboxDark),
      scheme("gruvbox-light", false, kGruvboxLight),
      scheme("monokai", true, kMonokai),
      scheme("tokyo-night", true, kTokyoNight),
      scheme("tokyo-night-day", false, kTokyoNightDay),
      scheme("one-dark", true, kOneDark),
      scheme("one-light", false, kOneLight),
      scheme("everforest-dark", true, kEverforestDark),
      scheme("everforest-light", false, kEverforestLight),
  };
  // The dark name always comes first, as the loop below assigns by position. Themes without a
  // partner, namely zelk-midnight, dracula, nord and monokai, are left out and keep empty siblings
  // here; "system" names its own.
  static constexpr std::pair<const char*, const char*> kSiblings[] = {
      {"zelk-dark", "zelk-light"},
      {"zelk-high-contrast", "zelk-high-contrast-light"},
      {"zelk-colorblind-dark", "zelk-colorblind-light"},
      {"github-dark", "github-light"},
      {"catppuccin", "catppuccin-latte"},
      {"solarized-dark", "solarized-light"},
      {"gruvbox-dark", "gruvbox-light"},
      {"everforest-dark", "everforest-light"},
      {"tokyo-night", "tokyo-night-day"},
      {"one-dark", "one-light"},
  };
  // Keyed by string_view so that names compare by text, where const char* keys would compare
  // addresses. The views point at string literals, which outlive the map.
  std::map<std::string_view, std::pair<const char*, const char*>> pairOf;
  for (const auto& pair : kSiblings) {
    // Each pair is entered under both names, so either theme of a pair finds the same row and the
    // two cannot disagree about their siblings.
    pairOf.emplace(pair.first, pair);
    pairOf.emplace(pair.second, pair);
  }
  // Iterates by reference because the siblings are written into the list itself; a copy would lose
  // them.
  for (Theme& t : list) {
    if (auto it = pairOf.find(t.Name); it != pairOf.end()) {
      // A theme also names itself on its own side: "github-light" gets "github-dark" as
      // DarkSibling and "github-light" as LightSibling. Switching modes can then read the wanted
      // side without first checking which theme is active.
      t.DarkSibling = it->second.first;
      t.LightSibling = it->second.second;
    }
  }
  return list;
}

}  // namespace zelk::theme::detail
