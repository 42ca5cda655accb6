/*
 * Finds a face for a character by going from cheap, preferred sources to a search of everything
 * installed. The query's families are turned into a candidate list per script, in which added
 * faces come before installed fonts of the same family; faces found by earlier searches follow,
 * then the whole system index. Installed fonts are known by their position in that index and are
 * opened only when a character needs them. Candidate lists and answers are cached, and whatever
 * changes the faces, the query or the index has to clear both caches.
 */
#include "zelk/shape/font_map.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <tuple>

#include "zelk/shape/face_impl.hpp"

namespace zelk::shape {
namespace {

// Family names compare as fontconfig compares them: without case and blanks.
std::string Normalize(std::string_view family) {
  std::string out;
  out.reserve(family.size());
  for (char c : family) {
    if (c == ' ') continue;
    // Only ASCII letters are folded; other bytes, such as those of UTF-8 names, pass unchanged.
    // "JetBrains Mono" becomes "jetbrainsmono", while the hyphen of "Sans-Serif" stays and matches
    // the generic list below.
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

// Expects a name that has been through Normalize, as the comparison is exact.
bool IsGeneric(std::string_view normalized) {
  static const char* const kGeneric[] = {"sans-serif", "sans",    "serif",   "monospace", "mono",
                                         "system-ui",  "cursive", "fantasy", "emoji",     "math"};
  for (const char* g : kGeneric) {
    if (normalized == g) return true;
  }
  return false;
}

// Added faces carry no fontconfig aliases; the two generic names that matter for them follow
// the face's own fixed-width flag.
bool GenericFits(std::string_view normalized, const FontFace& face) {
  if (normalized == "monospace" || normalized == "mono") return face.FixedWidth();
  if (normalized == "sans-serif" || normalized == "sans" || normalized == "system-ui") {
    return !face.FixedWidth();
  }
  // The remaining generic names, such as "serif" or "emoji", match no added face and are left to
  // fontconfig.
  return false;
}

// Distance from the query's aspect (regular weight, upright, normal width).
int AspectScore(int weight, bool italic, int width) {
  // Lower is better and 0 is a perfect match. Bold upright (700) scores 300 and regular italic
  // 1000, so an upright face of the wrong weight still beats an italic one. A width of 75 adds 50.
  return std::abs(weight - 400) + (italic ? 1000 : 0) + 2 * std::abs(width - 100);
}

// The language fontconfig knows the script's fonts by; empty where any font will do.
const char* LangForScript(Script s) {
  struct Entry {
    Script script;
    const char* lang;
  };
  static const Entry kLangs[] = {
      {MakeScript('A', 'r', 'a', 'b'), "ar"}, {MakeScript('A', 'r', 'm', 'n'), "hy"},
      {MakeScript('B', 'e', 'n', 'g'), "bn"}, {MakeScript('C', 'y', 'r', 'l'), "ru"},
      {MakeScript('D', 'e', 'v', 'a'), "hi"}, {MakeScript('E', 't', 'h', 'i'), "am"},
      {MakeScript('G', 'e', 'o', 'r'), "ka"}, {MakeScript('G', 'r', 'e', 'k'), "el"},
      {MakeScript('G', 'u', 'j', 'r'), "gu"}, {MakeScript('G', 'u', 'r', 'u'), "pa"},
      {MakeScript('H', 'a', 'n', 'g'), "ko"}, {MakeScript('H', 'a', 'n', 'i'), "zh-cn"},
      {MakeScript('H', 'e', 'b', 'r'), "he"}, {MakeScript('H', 'i', 'r', 'a'), "ja"},
      {MakeScript('K', 'a', 'n', 'a'), "ja"}, {MakeScript('K', 'h', 'm', 'r'), "km"},
      {MakeScript('K', 'n', 'd', 'a'), "kn"}, {MakeScript('L', 'a', 'o', 'o'), "lo"},
      {MakeScript('M', 'l', 'y', 'm'), "ml"}, {MakeScript('M', 'y', 'm', 'r'), "my"},
      {MakeScript('O', 'r', 'y', 'a'), "or"}, {MakeScript('S', 'i', 'n', 'h'), "si"},
      {MakeScript('T', 'a', 'm', 'l'), "ta"}, {MakeScript('T', 'e', 'l', 'u'), "te"},
      {MakeScript('T', 'h', 'a', 'a'), "dv"}, {MakeScript('T', 'h', 'a', 'i'), "th"},
      {MakeScript('T', 'i', 'b', 't'), "bo"},
  };
  for (const Entry& e : kLangs) {
    if (e.script == s) return e.lang;
  }
  // Scripts outside the table, Latin among them, give null, which callers test for before they
  // pass a language to fontconfig.
  return nullptr;
}

}  // namespace

// The installed fonts, listed once per process and kept for its life (fontconfig's own caches
// make the listing cheap, but not free). Released at exit: fontconfig links its patterns by
// offsets, which leak checkers cannot follow.
struct FontMap::SystemIndex {
  // The charset and langs pointers reach into the font set, so they are valid only while
  // SystemIndex holds it.
  struct Font {
    std::string path;
    int index = 0;
    const FcCharSet* charset = nullptr;  // owned by the font set
    const FcLangSet* langs = nullptr;
    int score = 0;
  };

  static const SystemIndex* Get() {
    // A failed load is stored too: later calls get null again without another attempt.
    static const std::unique_ptr<SystemIndex> index(Load());
    return index.get();
  }

  ~SystemIndex() {
    FcFontSetDestroy(set);
    FcConfigDestroy(config);
  }

  // Best aspect among the fonts of a family; -1 when none is installed.
  int Find(std::string_view family) const {
    auto it = byFamily.find(Normalize(family));
    if (it == byFamily.end()) return -1;
    int best = -1;
    for (int f : it->second) {
      // The strict comparison keeps the earlier font on a tie. Since fonts are sorted by path and
      // index, the choice is the same in every run over the same files.
      if (best < 0 || fonts[f].score < fonts[best].score) best = f;
    }
    return best;
  }

  // The family names fontconfig puts behind a generic name, in its order of preference.
  std::vector<std::string> Expand(const std::string& family, const char* lang) const {
    std::vector<std::string> out;
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // The language has to be in the pattern before the substitution, because fontconfig's rules
    // may choose families by it.
    if (lang != nullptr) FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    if (FcConfigSubstitute(config, p, FcMatchPattern)) {
      FcChar8* name = nullptr;
      for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        // The string belongs to the pattern, so it is copied before the pattern is destroyed.
        // Names that are not installed may be in the list; Find gives -1 for them and the caller
        // skips them.
        out.emplace_back(reinterpret_cast<const char*>(name));
      }
    }
    FcPatternDestroy(p);
    return out;
  }

  FcConfig* config = nullptr;
  FcFontSet* set = nullptr;
  std::vector<Font> fonts;  // by path and index, so that choices do not depend on listing order
  std::unordered_map<std::string, std::vector<int>> byFamily;

 private:
  static SystemIndex* Load() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return nullptr;
    // An empty pattern matches every font. Only the properties named in the object set come back,
    // so a property read below must be listed there.
    FcPattern* all = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_CHARSET, FC_LANG,
                                            FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
    FcFontSet* set = FcFontList(config, all, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(all);
    if (set == nullptr) {
      FcConfigDestroy(config);
      return nullptr;
    }
    // From here on the index owns the configuration and the font set, and its destructor releases
    // them. Until this point each failure path has to release what was made.
    auto* index = new SystemIndex;
    index->config = config;
    index->set = set;
    // Fonts are gathered with their families first and numbered after the sort, because byFamily
    // stores final positions in fonts.
    std::vector<std::pair<Font, std::vector<std::string>>> found;
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* p = set->fonts[i];
      FcChar8* file = nullptr;
      int faceIndex = 0;
      FcCharSet* charset = nullptr;
      if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
      // Without a charset the font's coverage could not be asked later, so such an entry is left
      // out.
      if (FcPatternGetCharSet(p, FC_CHARSET, 0, &charset) != FcResultMatch) continue;
      FcPatternGetInteger(p, FC_INDEX, 0, &faceIndex);
      // Named instances of variable fonts come as index << 16; the default instance (index 0)
      // stands for the whole font.
      if (faceIndex < 0 || faceIndex > 0xFFFF) continue;
      Font font;
      font.path = reinterpret_cast<const char*>(file);
      font.index = faceIndex;
      font.charset = charset;
      FcLangSet* langs = nullptr;
      if (FcPatternGetLangSet(p, FC_LANG, 0, &langs) == FcResultMatch) font.langs = langs;
      // The value set here stays when the pattern has no plain number for the property, so such a
      // font counts as regular. Slant and width below work the same way.
      double weight = FC_WEIGHT_REGULAR;
      FcPatternGetDouble(p, FC_WEIGHT, 0, &weight);
      int slant = FC_SLANT_ROMAN;
      FcPatternGetInteger(p, FC_SLANT, 0, &slant);
      int width = FC_WIDTH_NORMAL;
      FcPatternGetInteger(p, FC_WIDTH, 0, &width);
      // Fontconfig has its own weight scale, on which regular is 80; converted to the OpenType
      // scale it is 400 and adds nothing to the score. Oblique counts as italic, since anything
      // but roman does.
      font.score = AspectScore(static_cast<int>(FcWeightToOpenTypeDouble(weight)),
                               slant != FC_SLANT_ROMAN, width);
      std::vector<std::string> families;
      FcChar8* name = nullptr;
      for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &name) == FcResultMatch; ++k) {
        families.emplace_back(reinterpret_cast<const char*>(name));
      }
      found.emplace_back(std::move(font), std::move(families));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
      return std::tie(a.first.path, a.first.index) < std::tie(b.first.path, b.first.index);
    });
    for (auto& [font, families] : found) {
      int id = static_cast<int>(index->fonts.size());
      index->fonts.push_back(std::move(font));
      // A font can carry several family names, and it is found under each of them.
      for (const std::string& family : families) index->byFamily[Normalize(family)].push_back(id);
    }
    return index;
  }
};

FontMap::FontMap(std::shared_ptr<FtLibrary> library) : library_(std::move(library)) {}
FontMap::~FontMap() = default;

// Both caches are cleared because a new face can change the candidates and, through them, any
// answer already given, including a remembered null. Loaded system faces and fallbacks stay, as
// they do not depend on the added faces.
void FontMap::AddFace(FontFace* face, std::string label) {
  added_.push_back({face, std::move(label)});
  candidates_.clear();
  resolved_.clear();
}

void FontMap::SetQuery(std::vector<std::string> families) {
  query_ = std::move(families);
  candidates_.clear();
  resolved_.clear();
}

// Earlier answers were found without the index, so they are dropped. When loading fails, system_
// stays null and the map goes on with the added faces alone.
bool FontMap::UseSystemFonts() {
  system_ = SystemIndex::Get();
  candidates_.clear();
  resolved_.clear();
  return system_ != nullptr;
}

// The name is looked up as a family only and generic names are not expanded, so "monospace" is
// found only if a font is installed under that name.
InstalledFont FontMap::FindSystemFont(std::string_view family) const {
  if (system_ == nullptr || family.empty()) return {};
  int f = system_->Find(family);
  if (f < 0) return {};
  return {system_->fonts[f].path, system_->fonts[f].index, true};
}

// No cache needs clearing, since both are keyed by script.
void FontMap::SetScript(Script script) { script_ = script; }

// Builds the ordered list for the current script on first use. The reference stays good until
// AddFace, SetQuery or UseSystemFonts clears the cache, so a caller must not hold it across those.
const std::vector<FontMap::Candidate>& FontMap::candidates() {
  auto it = candidates_.find(script_);
  if (it != candidates_.end()) return it->second;

  std::vector<Candidate> list;
  // A face or font that matches several query families keeps its first place. One that fits both
  // "Inter" and "sans-serif" is listed under "Inter" only.
  std::set<FontFace*> seenFaces;
  std::set<int> seenFonts;
  const char* lang = LangForScript(script_);
  for (const std::string& family : query_) {
    std::string norm = Normalize(family);
    bool generic = IsGeneric(norm);
    std::vector<std::pair<int, FontFace*>> matches;
    for (const Added& a : added_) {
      if (Normalize(a.face->Family()) == norm || (generic && GenericFits(norm, *a.face))) {
        // The width is passed as normal (100), so added faces are ranked by weight and slant
        // alone.
        matches.emplace_back(AspectScore(a.face->Weight(), a.face->Italic(), 100), a.face);
      }
    }
    // Stable, so that faces with equal scores keep the order in which they were added.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& m : matches) {
      if (seenFaces.insert(m.second).second) list.push_back({m.second, -1});
    }
    if (system_ == nullptr) continue;
    std::vector<std::string> names =
        generic ? system_->Expand(family, lang) : std::vector<std::string>{family};
    for (const std::string& name : names) {
      // Each name contributes just its best font; the other weights of the family can still turn
      // up in searchSystem.
      int f = system_->Find(name);
      if (f >= 0 && seenFonts.insert(f).second) list.push_back({nullptr, f});
    }
  }
  return candidates_.emplace(script_, std::move(list)).first->second;
}

// Needs system_ to be set and font to be a position in its list. The returned pointer stays valid
// as the map grows, because the face is held by a unique_ptr.
FontFace* FontMap::loadSystemFont(int font) {
  auto it = systemFaces_.find(font);
  if (it != systemFaces_.end()) return it->second.get();
  const SystemIndex::Font& f = system_->fonts[font];
  auto face = LoadFaceFile(library_, f.path, f.index);
  // A font that fails to load is remembered as such and never tried again.
  std::unique_ptr<FontFace> kept = face ? std::move(*face) : nullptr;
  FontFace* out = kept.get();
  systemFaces_.emplace(font, std::move(kept));
  return out;
}

FontFace* FontMap::searchSystem(char32_t r) {
  const char* lang = LangForScript(script_);
  std::vector<std::pair<int, int>> fits;  // score, font
  for (size_t i = 0; i < system_->fonts.size(); ++i) {
    const SystemIndex::Font& f = system_->fonts[i];
    // The charset answers without opening the font file, so only fonts that claim the character
    // are ranked and loaded.
    if (!FcCharSetHasChar(f.charset, r)) continue;
    int score = f.score;
    if (lang != nullptr &&
        (f.langs == nullptr || FcLangSetHasLang(f.langs, reinterpret_cast<const FcChar8*>(lang)) ==
                                   FcLangDifferentLang)) {
      // The penalty far exceeds usual aspect scores, so language decides first: for Hangul a bold
      // Korean font (300) comes before a regular font without Korean (10000). Fonts of the same
      // language for another territory are not penalised, and penalised fonts are still tried
      // last.
      score += 10000;
    }
    fits.emplace_back(score, static_cast<int>(i));
  }
  std::stable_sort(fits.begin(), fits.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [score, font] : fits) {
    FontFace* face = loadSystemFont(font);
    // The charset is only a claim; the loaded face's own character map decides, and the next best
    // font is tried if it disagrees.
    if (face == nullptr || !face->HasGlyph(r)) continue;
    if (std::find(fallbacks_.begin(), fallbacks_.end(), face) == fallbacks_.end()) {
      // Remembering the face lets ResolveFace reuse it for other characters before it searches the
      // whole system again.
      fallbacks_.push_back(face);
    }
    return face;
  }
  return nullptr;
}

FontFace* FontMap::ResolveFace(char32_t r) {
  // The script fills the upper half and the character the lower: 'Latn' with U+0041 gives
  // 0x4C61746E00000041. The same character can therefore have a different face in each script.
  uint64_t key = (uint64_t{script_} << 32) | uint64_t{r};
  auto it = resolved_.find(key);
  if (it != resolved_.end()) return it->second;

  FontFace* face = nullptr;
  for (const Candidate& c : candidates()) {
    if (c.face != nullptr) {
      // Candidates are asked in order and the first that has the character ends the loop.
      if (c.face->HasGlyph(r)) face = c.face;
    } else if (FcCharSetHasChar(system_->fonts[c.font].charset, r)) {
      FontFace* f = loadSystemFont(c.font);
      if (f != nullptr && f->HasGlyph(r)) face = f;
    }
    if (face != nullptr) break;
  }
  if (face == nullptr) {
    for (FontFace* f : fallbacks_) {
      if (f->HasGlyph(r)) {
        face = f;
        break;
      }
    }
  }
  if (face == nullptr && system_ != nullptr) face = searchSystem(r);
  // Null is stored as well, so a character no font has costs one full search per script until the
  // caches are cleared.
  resolved_.emplace(key, face);
  return face;
}

}  // namespace zelk::shape
