#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/domain/environment.hpp"
#include "internal/domain/key_value.hpp"
#include "internal/domain/variable.hpp"
#include "zelk/ui/core/node.hpp"

// Templates ("{{name}}") in the text of fields, code editors and value cells: which names are in
// scope, their colours, completion after "{{" and hover cards. Offsets are byte offsets into
// UTF-8 text, as the text field uses. UI thread only.
namespace tavlen::ui::vars {

inline constexpr std::string_view kKindEnv = "env";
inline constexpr std::string_view kKindDynamic = "dynamic";
inline constexpr std::string_view kKindFromResponse = "from response";

// One variable that can be offered.
struct Entry {
  std::string Name;
  // Empty for dynamic variables and extraction targets.
  std::string Value;
  std::string Kind;
  // Its value is never shown by Suggest or HoverAt.
  bool Secret = false;

  bool operator==(const Entry&) const = default;
};

// The variable source of one editor. It keeps nothing: every operation asks Env and Extra again,
// so it follows the active environment and edited tables at once. Either function may be empty.
struct Source {
  std::function<std::shared_ptr<const domain::Environment>()> Env;
  std::function<std::vector<Entry>()> Extra;

  // Environment rows, extra entries, dynamic names; the first entry of a name wins.
  std::vector<Entry> Entries() const;
  // The value of the first entry with exactly that name.
  std::optional<std::string> Lookup(std::string_view name) const;
  // Its kind, or an empty text.
  std::string kindOf(std::string_view name) const;
  // Completion for a field: the suggestions and the byte range a chosen one replaces.
  std::tuple<std::vector<zelk::ui::Suggestion>, int64_t, int64_t> Suggest(const std::string& text,
                                                                          int64_t caret) const;
  // Templates in Info (known name) or Warning (unknown or empty name).
  std::vector<zelk::ui::TextSpan> Highlight(const std::string& text) const;
  // Highlight, then path parameters ("{id}") outside the templates in Success.
  std::vector<zelk::ui::TextSpan> HighlightURL(const std::string& text) const;
  std::optional<zelk::ui::HoverCard> HoverAt(const std::string& text, int64_t offset) const;
};

// A match of one of the patterns: the byte range [Start, End).
struct Match {
  int64_t Start = 0;
  int64_t End = 0;
  bool operator==(const Match&) const = default;
};

// Every "{{name}}" (name of [A-Za-z0-9_$-], possibly empty), left to right, not overlapping.
std::vector<Match> templateMatches(std::string_view text);
// Every "{name}" (non-empty name of the same characters), left to right, not overlapping.
std::vector<Match> pathParamMatches(std::string_view text);
// The whole text is a possible name (empty included).
bool possibleName(std::string_view text);

struct TemplateAtCaret {
  int64_t Start = 0;  // just after the "{{"
  std::string Prefix;
};
// The template being typed at the caret: the last "{{" ending at or before it, followed by a
// possible name up to the caret.
std::optional<TemplateAtCaret> templateAtCaret(std::string_view text, int64_t caret);

// One "env" entry per enabled row with a key, in order.
std::vector<Entry> FromKeys(const std::vector<domain::KeyValue>& rows);
// One "from response" entry per enabled rule that names a target, in order.
std::vector<Entry> FromVariables(const std::vector<domain::Variable>& rules);

// The completion detail's limit in code points before "…".
inline constexpr size_t kDetailRunes = 48;

}  // namespace tavlen::ui::vars
