/*
 * Matches text against a query as a case-insensitive subsequence, scores the match, and turns a
 * command list into ordered rows. A query is decoded once into preparedQuery; matchPrepared walks
 * one text with it, scorePrepared keeps the best result over a command's fields, and filterScope
 * ranks the commands of each section by that score. FuzzyMatch uses the same walk but keeps the
 * byte positions and returns them as ranges. Nothing is remembered between calls.
 */
#include "zelk/ui/overlay/command_filter.hpp"

#include <algorithm>
#include <vector>

#include "base/strings.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace zelk::ui {

bool equalFoldRune(char32_t a, char32_t b) {
  return a == b || base::unicode::ToLower(a) == base::unicode::ToLower(b);
}

namespace {

char32_t asciiLower(char32_t r) { return r >= 'A' && r <= 'Z' ? r + ('a' - 'A') : r; }

// A query decoded once: each character with its lower-case form.
struct preparedQuery {
  struct rune {
    char32_t r;
    char32_t lower;
  };
  std::vector<rune> runes;

  explicit preparedQuery(std::string_view query) {
    // Decode has to report a width above zero for non-empty input, or this loop would not end.
    for (std::string_view q = query; !q.empty();) {
      size_t w = 0;
      const char32_t c = base::utf8::Decode(q, &w);
      q.remove_prefix(w);
      runes.push_back({c, c < 0x80 ? asciiLower(c) : base::unicode::ToLower(c)});
    }
  }
};

// Takes the first place where each query character fits and never goes back, so the score belongs
// to the leftmost match, not to the best one: "tab" in "Next tab" takes the t of "Next" and then
// skips to "ab".
subsequenceResult matchPrepared(std::string_view text, const preparedQuery& query, bool positions) {
  subsequenceResult r;
  if (query.runes.empty()) {
    r.matched = true;
    return r;
  }
  size_t at = 0;    // next byte of the text to look at
  int64_t run = 0;  // query characters matched just before, without a skip
  bool firstAtStart = false;
  for (size_t k = 0; k < query.runes.size(); ++k) {
    const preparedQuery::rune& q = query.runes[k];
    bool found = false;
    bool skipped = false;
    while (at < text.size()) {
      const size_t pos = at;
      char32_t tc = static_cast<unsigned char>(text[at]);
      bool same;
      // An ASCII byte is a whole character, so it needs neither the decoder nor the Unicode
      // mapping. ASCII query characters were lowered with the same asciiLower, so both sides
      // agree.
      if (tc < 0x80) {
        at += 1;
        same = tc == q.r || asciiLower(tc) == q.lower;
      } else {
        size_t w = 0;
        tc = base::utf8::Decode(text.substr(at), &w);
        at += w;
        same = tc == q.r || base::unicode::ToLower(tc) == q.lower;
      }
      if (same) {
        found = true;
        if (skipped) run = 0;
        r.score += 15 + 5 * run;
        ++run;
        if (k == 0) firstAtStart = pos == 0;
        if (positions) r.positions.push_back(static_cast<int64_t>(pos));
        break;
      }
      skipped = true;
    }
    // A fresh result drops the score and positions gathered before the failure.
    if (!found) return subsequenceResult{};
  }
  if (firstAtStart) r.score += 50;
  r.score += std::max<int64_t>(0, 40 - static_cast<int64_t>(base::utf8::RuneCount(text)));
  r.matched = true;
  return r;
}

// With an empty title the id is scored twice, which changes nothing since only the best score
// counts. When all four fields are empty there is no match, even for an empty query.
std::pair<int64_t, bool> scorePrepared(const Command& c, const preparedQuery& query) {
  int64_t best = 0;
  bool any = false;
  for (std::string_view field :
       {std::string_view(c.title.empty() ? c.id : c.title), std::string_view(c.id),
        std::string_view(c.group), std::string_view(c.detail)}) {
    if (field.empty()) continue;
    const subsequenceResult r = matchPrepared(field, query, false);
    if (!r.matched) continue;
    if (!any || r.score > best) best = r.score;
    any = true;
  }
  return {best, any};
}

}  // namespace

subsequenceResult subsequenceMatch(std::string_view text, std::string_view query, bool positions) {
  return matchPrepared(text, preparedQuery(query), positions);
}

std::pair<int64_t, bool> matchScore(std::string_view title, std::string_view id,
                                    std::string_view group, std::string_view detail,
                                    std::string_view query) {
  Command c;
  c.title = std::string(title);
  c.id = std::string(id);
  c.group = std::string(group);
  c.detail = std::string(detail);
  return scorePrepared(c, preparedQuery(query));
}

std::pair<std::vector<std::pair<int64_t, int64_t>>, bool> FuzzyMatch(std::string_view text,
                                                                     std::string_view query) {
  const subsequenceResult r = subsequenceMatch(text, base::TrimSpace(query), true);
  std::vector<std::pair<int64_t, int64_t>> ranges;
  if (!r.matched) return {ranges, false};
  for (int64_t p : r.positions) {
    // A position marks only where a character starts; decoding it again gives its width in the
    // text.
    size_t w = 0;
    base::utf8::Decode(text.substr(static_cast<size_t>(p)), &w);
    const int64_t end = p + static_cast<int64_t>(w);
    if (!ranges.empty() && ranges.back().second == p) {
      ranges.back().second = end;
    } else {
      ranges.emplace_back(p, end);
    }
  }
  return {ranges, true};
}

std::vector<CommandPtr> filterCommands(const std::vector<CommandPtr>& cmds,
                                       std::string_view query) {
  return filterScope(cmds, nullptr, query);
}

std::vector<CommandPtr> filterScope(const std::vector<CommandPtr>& cmds, const std::string* scope,
                                    std::string_view query) {
  query = base::TrimSpace(query);
  const preparedQuery prepared(query);
  std::vector<CommandPtr> rows;
  // Header and candidates point into cmds, which must therefore stay unchanged until the last
  // flush.
  const CommandPtr* header = nullptr;
  struct cand {
    const CommandPtr* cmd;
    int64_t score;
  };
  std::vector<cand> group;
  auto flush = [&] {
    if (group.empty()) return;
    if (header != nullptr) rows.push_back(*header);
    std::stable_sort(group.begin(), group.end(),
                     [](const cand& a, const cand& b) { return a.score > b.score; });
    for (const cand& c : group) rows.push_back(*c.cmd);
    group.clear();
  };
  for (const CommandPtr& c : cmds) {
    if (!c || c->hidden) continue;
    // Headers are held to the scope as well, so a header must carry the scope of its commands to
    // appear above them.
    if (scope != nullptr && c->scope != *scope) continue;
    if (c->section) {
      flush();
      header = &c;
      continue;
    }
    // Without a query the given order stays, and a command with no text at all is kept, which
    // scorePrepared would turn down.
    if (query.empty()) {
      group.push_back({&c, 0});
      continue;
    }
    const auto [score, ok] = scorePrepared(*c, prepared);
    if (ok) group.push_back({&c, score});
  }
  // No header follows the last section, so its matches are written here.
  flush();
  return rows;
}

int64_t clampCursorToSelectable(const std::vector<CommandPtr>& rows, int64_t cursor) {
  const auto n = static_cast<int64_t>(rows.size());
  // An empty list must leave here: the clamp's upper bound would be -1, below its lower bound.
  if (n == 0) return 0;
  cursor = std::clamp<int64_t>(cursor, 0, n - 1);
  // Moves forward past headers and wraps at the end. After n steps every row has been tried, so a
  // list of headers alone ends the loop too.
  for (int64_t i = 0; i < n && IsSection(rows[static_cast<size_t>(cursor)]); ++i) {
    cursor = (cursor + 1) % n;
  }
  return IsSection(rows[static_cast<size_t>(cursor)]) ? 0 : cursor;
}

}  // namespace zelk::ui
