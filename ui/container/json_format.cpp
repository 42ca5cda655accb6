#include "ui/container/json_format.hpp"

#include <string.h>

#include <algorithm>
#include <array>

#include "base/format.hpp"
#include "base/strings.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/util/pretty_json.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/ui/widgets/button.hpp"

namespace tavlen::ui::container {

namespace zui = zelk::ui;

zui::ViewPtr JSONBodyEditor(const std::string& id, const zui::EditorPtr& ed, zui::ViewPtr extra,
                            const Deps& deps) {
  std::vector<zui::ViewPtr> kids;
  if (ed) kids.push_back(zui::ViewOf(ed)->Grow(1));
  if (extra) kids.push_back(zui::ViewOf(std::move(extra))->Float(1, 11, 11));
  std::weak_ptr<zui::Editor> weak = ed;
  kids.push_back(zui::Button(id + "-format", "Format")
                     ->IconStart(zelk::icons::WandSparkles)
                     ->Tooltip("Indent the JSON body; {{variables}} are kept")
                     ->OnClick([weak, deps] {
                       if (auto e = weak.lock()) FormatJSONEditor(e, deps);
                     })
                     ->Float(3, 11, 11));
  return zui::Column(std::move(kids))->Grow(1);
}

void FormatJSONEditor(const zui::EditorPtr& ed, const Deps& deps) {
  if (!ed) return;
  auto out = FormatJSONBody(ed->Bytes(), EditorIndent());
  if (out.err) {
    deps.Toast(out.err->Message());
    return;
  }
  ed->SetText(out.text);
}

std::string EditorIndentOf(const domain::EditorConfig& editor) {
  if (editor.Indentation == "tabs") return "\t";
  return std::string(editor.TabWidth > 0 ? static_cast<size_t>(editor.TabWidth) : 4, ' ');
}

std::string EditorIndent() { return EditorIndentOf(prefs::GetGlobalConfig().Spec.Editor); }

std::string placeholderSentinel(size_t k) {
  return base::Sprintf("\"\\u0000tavlen-var-%d\\u0000\"", k);
}

namespace {

// The bytes that end a run of plain content inside a JSON string, and outside one.
constexpr std::array<bool, 256> byteTable(std::string_view bytes) {
  std::array<bool, 256> t{};
  for (char c : bytes) t[static_cast<unsigned char>(c)] = true;
  return t;
}
constexpr auto kStopInString = byteTable("\"\\");
constexpr auto kStopOutside = byteTable("\"{");

}  // namespace

std::pair<std::string, std::vector<std::string>> maskPlaceholders(std::string_view text) {
  std::string out;
  std::vector<std::string> found;
  const size_t n = text.size();
  const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  bool inString = false;
  bool closeLeft = true;  // once no "}}" follows, none follows any later "{{" either
  size_t copied = 0;      // bytes before this are in out; the rest go in one append
  size_t i = 0;
  while (i < n) {
    if (inString) {
      while (i < n && !kStopInString[at(i)]) ++i;
      if (i == n) break;
      if (text[i] == '\\') {
        i += 2;  // the escaped byte is string content, whatever it is
        continue;
      }
      inString = false;
      ++i;
      continue;
    }
    while (i < n && !kStopOutside[at(i)]) ++i;
    if (i == n) break;
    if (text[i] == '"') {
      inString = true;
      ++i;
      continue;
    }
    if (closeLeft && i + 1 < n && text[i + 1] == '{') {
      const size_t close = text.find("}}", i + 2);
      if (close == std::string_view::npos) {
        closeLeft = false;
      } else {
        // Room for tokens longer than their placeholders, so the copy is made once.
        if (out.empty()) out.reserve(n + n / 16 + 64);
        out.append(text.substr(copied, i - copied));
        out += placeholderSentinel(found.size());
        found.emplace_back(text.substr(i, close + 2 - i));
        i = close + 2;
        copied = i;
        continue;
      }
    }
    ++i;
  }
  out.append(text.substr(std::min(copied, n)));
  return {std::move(out), std::move(found)};
}

namespace {

// Where token sits in text at or after from, or npos. Every token holds a backslash as its second
// byte, which bodies seldom hold: memchr jumps from one backslash to the next instead of stopping
// at every quote.
size_t findToken(std::string_view text, std::string_view token, size_t from) {
  for (size_t pos = from + 1; pos < text.size();) {
    const void* hit = memchr(text.data() + pos, '\\', text.size() - pos);
    if (hit == nullptr) return std::string_view::npos;
    const size_t b = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    if (text.substr(b - 1, token.size()) == token) return b - 1;
    pos = b + 1;
  }
  return std::string_view::npos;
}

}  // namespace

FormattedBody FormatJSONBody(std::string_view body, std::string_view unit) {
  const std::string_view trimmed = base::TrimSpace(body);
  if (trimmed.empty()) return {std::string(body), std::nullopt};
  auto [masked, placeholders] = maskPlaceholders(trimmed);
  auto pretty = util::PrettyJSON(masked, unit);
  if (!pretty) {
    return {std::string(body), base::Errorf("body is not valid JSON: %w", pretty.error())};
  }
  std::string text = std::move(*pretty);
  if (placeholders.empty()) return {std::move(text), std::nullopt};
  // Tokens come back in their own order, so one pass puts every placeholder back however many
  // there are. A placeholder no longer than its token (the usual case) is written over the text
  // itself, so a large body is not copied once more.
  bool fits = true;
  for (size_t k = 0; k < placeholders.size() && fits; ++k) {
    fits = placeholders[k].size() <= placeholderSentinel(k).size();
  }
  std::string grown;
  if (!fits) grown.reserve(text.size());
  size_t read = 0;   // the text before this is done
  size_t write = 0;  // in place: where the next kept byte goes
  for (size_t k = 0; k < placeholders.size(); ++k) {
    const std::string token = placeholderSentinel(k);
    const size_t at = findToken(text, token, read);
    if (at == std::string::npos) continue;
    const std::string& ph = placeholders[k];
    if (fits) {
      memmove(text.data() + write, text.data() + read, at - read);
      write += at - read;
      memcpy(text.data() + write, ph.data(), ph.size());
      write += ph.size();
    } else {
      grown.append(text, read, at - read);
      grown += ph;
    }
    read = at + token.size();
  }
  if (!fits) {
    grown.append(text, read, std::string::npos);
    return {std::move(grown), std::nullopt};
  }
  memmove(text.data() + write, text.data() + read, text.size() - read);
  text.resize(write + text.size() - read);
  return {std::move(text), std::nullopt};
}

}  // namespace tavlen::ui::container
