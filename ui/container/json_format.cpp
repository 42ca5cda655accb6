#include "ui/container/json_format.hpp"

#include "base/format.hpp"
#include "base/strings.hpp"
#include "internal/prefs/manager.hpp"
#include "internal/util/pretty_json.hpp"
#include "zelk/icons/builtin.hpp"
#include "zelk/ui/button.hpp"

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

std::pair<std::string, std::vector<std::string>> maskPlaceholders(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::vector<std::string> found;
  bool inString = false;
  bool escaped = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (inString) {
      out.push_back(c);
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      ++i;
      continue;
    }
    if (c == '"') {
      out.push_back(c);
      inString = true;
      ++i;
      continue;
    }
    if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
      const size_t close = text.find("}}", i + 2);
      if (close != std::string_view::npos) {
        out += placeholderSentinel(found.size());
        found.emplace_back(text.substr(i, close + 2 - i));
        i = close + 2;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  return {std::move(out), std::move(found)};
}

FormattedBody FormatJSONBody(std::string_view body, std::string_view unit) {
  const std::string_view trimmed = base::TrimSpace(body);
  if (trimmed.empty()) return {std::string(body), std::nullopt};
  auto [masked, placeholders] = maskPlaceholders(trimmed);
  auto pretty = util::PrettyJSON(masked, unit);
  if (!pretty) {
    return {std::string(body), base::Errorf("body is not valid JSON: %w", pretty.error())};
  }
  const std::string& indented = *pretty;
  // Tokens come back in their own order, so the text is rebuilt in one pass however many
  // placeholders it holds (a 10 MB body may hold thousands).
  std::string out;
  out.reserve(indented.size());
  size_t from = 0;
  for (size_t k = 0; k < placeholders.size(); ++k) {
    const std::string token = placeholderSentinel(k);
    const size_t at = indented.find(token, from);
    if (at == std::string::npos) continue;
    out.append(indented, from, at - from);
    out += placeholders[k];
    from = at + token.size();
  }
  out.append(indented, from, std::string::npos);
  return {std::move(out), std::nullopt};
}

}  // namespace tavlen::ui::container
