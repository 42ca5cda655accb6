#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelk/ui/overlay/command.hpp"

namespace zelk::ui {

// Equal, or equal after the simple lower-case mapping.
bool equalFoldRune(char32_t a, char32_t b);

struct subsequenceResult {
  int64_t score = 0;
  std::vector<int64_t> positions;  // byte offsets of the matched characters, when asked for
  bool matched = false;
};
// The query's characters found in order in the text, ignoring case. Each adds 15 + 5 × the run of
// characters matched just before it without a skip; 50 more when the text's first character
// matched; and max(0, 40 − the text's characters).
subsequenceResult subsequenceMatch(std::string_view text, std::string_view query, bool positions);
// The best score over the non-empty fields: the title (the id when it is empty), the id, the
// group and the detail.
std::pair<int64_t, bool> matchScore(std::string_view title, std::string_view id,
                                    std::string_view group, std::string_view detail,
                                    std::string_view query);
// The matched characters of the trimmed query as byte ranges, touching ranges merged; an empty
// query matches with none.
std::pair<std::vector<std::pair<int64_t, int64_t>>, bool> FuzzyMatch(std::string_view text,
                                                                     std::string_view query);
// The palette's rows: hidden commands left out, each section's matches sorted stably by score
// (highest first), a header only when its section has a match.
std::vector<CommandPtr> filterCommands(const std::vector<CommandPtr>& cmds, std::string_view query);
// The same over the commands of one scope (all of them for null).
std::vector<CommandPtr> filterScope(const std::vector<CommandPtr>& cmds, const std::string* scope,
                                    std::string_view query);
// The cursor within the rows and off a section header (0 when every row is a header).
int64_t clampCursorToSelectable(const std::vector<CommandPtr>& rows, int64_t cursor);

}  // namespace zelk::ui
