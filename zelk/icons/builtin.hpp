/*
 * Defines one Icon object per built-in picture, each pairing a hyphenated name with one entry of
 * the table kBuiltinPix. An Icon holds only its name and a view of the compressed bytes, so
 * declaring them all decompresses nothing; Icon::Alpha() does that work on each call. The link
 * between a name and its picture is purely positional: names.txt, the pixel table and the
 * declarations below must keep the same order. BuiltinIcons() gives the same set as pointers, for
 * code that walks over all the icons instead of naming one.
 */
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "zelk/icons/icon.hpp"

namespace zelk::icons {

// Sizes both the pixel table and the array returned by BuiltinIcons(), so the last valid index is
// 99. It must equal the number of lines in names.txt, which the test checks, and has to change
// together with the declarations when an icon is added or removed.
inline constexpr int kBuiltinCount = 100;

namespace detail {
// The compressed masks in the order of names.txt, rasterised from the SVG sources at build time.
// Constant-initialised, so the icons below may be used while other globals are initialised.
extern const std::span<const uint8_t> kBuiltinPix[kBuiltinCount];
}  // namespace detail

// The built-in icons, in declaration order.
inline const Icon Activity{"activity", detail::kBuiltinPix[0]};
// The view is copied out of the table while this object is initialised, so the table entry must
// already be filled in by then. An icon that read an unfilled entry would keep no bytes for good:
// Empty() would still be false because of the name, and Alpha() would fail with an unexpected EOF.
// The inline keyword gives the whole program one object; a plain const would give each including
// file its own copy at its own address.
inline const Icon AppWindow{"app-window", detail::kBuiltinPix[1]};
inline const Icon ArrowDown{"arrow-down", detail::kBuiltinPix[2]};
inline const Icon ArrowRightLeft{"arrow-right-left", detail::kBuiltinPix[3]};
inline const Icon ArrowUp{"arrow-up", detail::kBuiltinPix[4]};
inline const Icon Bell{"bell", detail::kBuiltinPix[5]};
// Indices are written by hand, so an insertion shifts everything after it. A new icon placed
// between Bell (5) and this one would take index 6, this one would become 7, and so on down to the
// last, which would move from 99 to 100.
inline const Icon BookmarkPlus{"bookmark-plus", detail::kBuiltinPix[6]};
inline const Icon Boxes{"boxes", detail::kBuiltinPix[7]};
inline const Icon CaseSensitive{"case-sensitive", detail::kBuiltinPix[8]};
inline const Icon CaseUpper{"case-upper", detail::kBuiltinPix[9]};
inline const Icon Check{"check", detail::kBuiltinPix[10]};
inline const Icon ChevronDown{"chevron-down", detail::kBuiltinPix[11]};
inline const Icon ChevronLeft{"chevron-left", detail::kBuiltinPix[12]};
inline const Icon ChevronRight{"chevron-right", detail::kBuiltinPix[13]};
inline const Icon ChevronUp{"chevron-up", detail::kBuiltinPix[14]};
inline const Icon CircleAlert{"circle-alert", detail::kBuiltinPix[15]};
inline const Icon CircleCheck{"circle-check", detail::kBuiltinPix[16]};
inline const Icon CircleDashed{"circle-dashed", detail::kBuiltinPix[17]};
inline const Icon CircleSlash{"circle-slash", detail::kBuiltinPix[18]};
inline const Icon CircleStop{"circle-stop", detail::kBuiltinPix[19]};
inline const Icon CircleX{"circle-x", detail::kBuiltinPix[20]};
inline const Icon ClipboardCopy{"clipboard-copy", detail::kBuiltinPix[21]};
inline const Icon Clock{"clock", detail::kBuiltinPix[22]};
inline const Icon Code{"code", detail::kBuiltinPix[23]};
inline const Icon Cookie{"cookie", detail::kBuiltinPix[24]};
inline const Icon Copy{"copy", detail::kBuiltinPix[25]};
inline const Icon Download{"download", detail::kBuiltinPix[26]};
inline const Icon Ellipsis{"ellipsis", detail::kBuiltinPix[27]};
inline const Icon Eraser{"eraser", detail::kBuiltinPix[28]};
inline const Icon ExternalLink{"external-link", detail::kBuiltinPix[29]};
inline const Icon Eye{"eye", detail::kBuiltinPix[30]};
inline const Icon EyeOff{"eye-off", detail::kBuiltinPix[31]};
inline const Icon File{"file", detail::kBuiltinPix[32]};
// The names test compares strings only, so an index that points at another icon's mask does not
// fail it. The contact sheet written by the tests shows the pictures in order, ten to a row: index
// 33 is in column 3 of row 3, its cell starting at x = 276, y = 144.
inline const Icon FileCode{"file-code", detail::kBuiltinPix[33]};
inline const Icon FileDown{"file-down", detail::kBuiltinPix[34]};
inline const Icon FileInput{"file-input", detail::kBuiltinPix[35]};
inline const Icon FileQuestionMark{"file-question-mark", detail::kBuiltinPix[36]};
inline const Icon FileText{"file-text", detail::kBuiltinPix[37]};
inline const Icon FlaskConical{"flask-conical", detail::kBuiltinPix[38]};
inline const Icon Folder{"folder", detail::kBuiltinPix[39]};
inline const Icon FolderOpen{"folder-open", detail::kBuiltinPix[40]};
inline const Icon FolderPlus{"folder-plus", detail::kBuiltinPix[41]};
inline const Icon GitBranch{"git-branch", detail::kBuiltinPix[42]};
inline const Icon GitBranchPlus{"git-branch-plus", detail::kBuiltinPix[43]};
inline const Icon GitCommitHorizontal{"git-commit-horizontal", detail::kBuiltinPix[44]};
inline const Icon GitMerge{"git-merge", detail::kBuiltinPix[45]};
inline const Icon Globe{"globe", detail::kBuiltinPix[46]};
inline const Icon House{"house", detail::kBuiltinPix[47]};
inline const Icon ImageOff{"image-off", detail::kBuiltinPix[48]};
inline const Icon Info{"info", detail::kBuiltinPix[49]};
inline const Icon Key{"key", detail::kBuiltinPix[50]};
inline const Icon Link{"link", detail::kBuiltinPix[51]};
// The names run in ascending order, a shorter name coming before the longer ones it begins:
// loader, loader-circle, lock. The code relies on matching positions only, not on the sorting.
inline const Icon Loader{"loader", detail::kBuiltinPix[52]};
inline const Icon LoaderCircle{"loader-circle", detail::kBuiltinPix[53]};
inline const Icon Lock{"lock", detail::kBuiltinPix[54]};
inline const Icon LockOpen{"lock-open", detail::kBuiltinPix[55]};
inline const Icon Maximize{"maximize", detail::kBuiltinPix[56]};
// A digit counts as a word of its own in the string, so Minimize2 pairs with "minimize-2"; Trash2
// and Undo2 follow the same pattern.
inline const Icon Minimize2{"minimize-2", detail::kBuiltinPix[57]};
inline const Icon Minus{"minus", detail::kBuiltinPix[58]};
inline const Icon Palette{"palette", detail::kBuiltinPix[59]};
inline const Icon PanelLeft{"panel-left", detail::kBuiltinPix[60]};
inline const Icon PanelLeftClose{"panel-left-close", detail::kBuiltinPix[61]};
inline const Icon PanelTop{"panel-top", detail::kBuiltinPix[62]};
inline const Icon Pause{"pause", detail::kBuiltinPix[63]};
inline const Icon Pen{"pen", detail::kBuiltinPix[64]};
inline const Icon Pencil{"pencil", detail::kBuiltinPix[65]};
inline const Icon Pin{"pin", detail::kBuiltinPix[66]};
inline const Icon Play{"play", detail::kBuiltinPix[67]};
inline const Icon Plug{"plug", detail::kBuiltinPix[68]};
inline const Icon Plus{"plus", detail::kBuiltinPix[69]};
inline const Icon Radar{"radar", detail::kBuiltinPix[70]};
// Each capital letter in the identifier starts a new hyphenated part, which is why this is
// RefreshCw and not RefreshCW: the latter would correspond to "refresh-c-w".
inline const Icon RefreshCw{"refresh-cw", detail::kBuiltinPix[71]};
inline const Icon Regex{"regex", detail::kBuiltinPix[72]};
inline const Icon Replace{"replace", detail::kBuiltinPix[73]};
inline const Icon ReplaceAll{"replace-all", detail::kBuiltinPix[74]};
inline const Icon RotateCcw{"rotate-ccw", detail::kBuiltinPix[75]};
inline const Icon Save{"save", detail::kBuiltinPix[76]};
inline const Icon Search{"search", detail::kBuiltinPix[77]};
inline const Icon Send{"send", detail::kBuiltinPix[78]};
inline const Icon SendHorizontal{"send-horizontal", detail::kBuiltinPix[79]};
inline const Icon Server{"server", detail::kBuiltinPix[80]};
inline const Icon Settings{"settings", detail::kBuiltinPix[81]};
inline const Icon ShieldAlert{"shield-alert", detail::kBuiltinPix[82]};
inline const Icon ShieldCheck{"shield-check", detail::kBuiltinPix[83]};
inline const Icon Smartphone{"smartphone", detail::kBuiltinPix[84]};
inline const Icon Square{"square", detail::kBuiltinPix[85]};
// The test spells out this identifier and its string, besides comparing the string with names.txt.
// A rename therefore touches the declaration, the list and the test together.
inline const Icon SquareArrowOutUpRight{"square-arrow-out-up-right", detail::kBuiltinPix[86]};
inline const Icon SquareCheck{"square-check", detail::kBuiltinPix[87]};
inline const Icon SquareTerminal{"square-terminal", detail::kBuiltinPix[88]};
inline const Icon Terminal{"terminal", detail::kBuiltinPix[89]};
inline const Icon TextAlignStart{"text-align-start", detail::kBuiltinPix[90]};
inline const Icon Trash2{"trash-2", detail::kBuiltinPix[91]};
inline const Icon TriangleAlert{"triangle-alert", detail::kBuiltinPix[92]};
inline const Icon Undo2{"undo-2", detail::kBuiltinPix[93]};
inline const Icon Unplug{"unplug", detail::kBuiltinPix[94]};
inline const Icon Upload{"upload", detail::kBuiltinPix[95]};
inline const Icon WandSparkles{"wand-sparkles", detail::kBuiltinPix[96]};
inline const Icon Waypoints{"waypoints", detail::kBuiltinPix[97]};
inline const Icon WholeWord{"whole-word", detail::kBuiltinPix[98]};
// The last index must stay kBuiltinCount - 1. An icon appended after this one would use index 100
// and need a count of 101.
inline const Icon X{"x", detail::kBuiltinPix[99]};

// Every built-in icon, in declaration order.
const std::array<const Icon*, kBuiltinCount>& BuiltinIcons();

}  // namespace zelk::icons
