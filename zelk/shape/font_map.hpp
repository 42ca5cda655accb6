#pragma once

// Private to zelk/shape: fontconfig stays in font_map.cpp.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zelk/shape/font_face.hpp"
#include "zelk/shape/font_resolver.hpp"

namespace zelk::shape {

class FtLibrary;

struct InstalledFont {
  std::string path;
  int index = 0;
  bool found = false;
};

// Which face has a character. It knows the faces the font system added and, once
// UseSystemFonts succeeded, every font installed on the system (through fontconfig). A
// character is looked for in the query's families in order (the generic names "sans-serif",
// "monospace" and their kin stand for fontconfig's preferences for the current script), then in
// system faces it loaded before, then in any installed font, those made for the current
// script's language first.
class FontMap {
 public:
  explicit FontMap(std::shared_ptr<FtLibrary> library);
  ~FontMap();
  FontMap(const FontMap&) = delete;
  FontMap& operator=(const FontMap&) = delete;

  void AddFace(FontFace* face, std::string label);
  void SetQuery(std::vector<std::string> families);
  // Loads the index of installed fonts; false when fontconfig cannot give it.
  bool UseSystemFonts();
  InstalledFont FindSystemFont(std::string_view family) const;
  // Null when no face has the character.
  FontFace* ResolveFace(char32_t r);
  void SetScript(Script script);

 private:
  struct SystemIndex;
  struct Added {
    FontFace* face;
    std::string label;
  };
  struct Candidate {
    FontFace* face = nullptr;  // an added face
    int font = -1;             // else a font of the system index
  };

  const std::vector<Candidate>& candidates();
  FontFace* loadSystemFont(int font);
  FontFace* searchSystem(char32_t r);

  std::shared_ptr<FtLibrary> library_;
  const SystemIndex* system_ = nullptr;
  std::vector<Added> added_;
  std::vector<std::string> query_;
  Script script_ = 0;
  std::unordered_map<Script, std::vector<Candidate>> candidates_;
  std::unordered_map<uint64_t, FontFace*> resolved_;
  std::map<int, std::unique_ptr<FontFace>> systemFaces_;  // by font; null when it failed to load
  std::vector<FontFace*> fallbacks_;  // faces the whole-system search gave, in that order
};

}  // namespace zelk::shape
