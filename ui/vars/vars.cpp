/*
 * Scans text by hand for "{{name}}" templates and "{name}" path parameters and turns the matches
 * into completion lists, colour spans and hover cards. The scanners deal only in byte ranges and
 * know nothing of variables; the Source methods join those ranges with the list that Entries()
 * merges from the environment, the extra entries and the dynamic names. That list is built anew on
 * each call, so calls share no state here and need no order. Shadowing is settled in Entries()
 * alone, which lets a lookup take the first match.
 */
#include "ui/vars/vars.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include "base/printable.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "internal/variables/variables.hpp"
#include "zelk/theme/theme.hpp"
#include "zelk/ui/table/table.hpp"

namespace tavlen::ui::vars {

namespace {

// Hand scanners equal to the patterns \{\{[A-Za-z0-9_$-]*\}\} and \{[A-Za-z0-9_$-]+\}: the name
// characters hold no brace, so the leftmost match at a start is the only one there.
bool nameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '-';
}

size_t nameEnd(std::string_view text, size_t i) {
  while (i < text.size() && nameChar(text[i])) i++;
  return i;
}

// The first kDetailRunes code points and "…" when the text is longer.
std::string cutDetail(const std::string& value) {
  // pos counts bytes while n counts code points, so in valid UTF-8 the cut lands between
  // characters: 48 two-byte characters are cut at byte 96.
  size_t pos = 0;
  for (size_t n = 0; n < kDetailRunes; n++) {
    if (pos >= value.size()) return value;
    size_t w = 0;
    base::utf8::Decode(std::string_view(value).substr(pos), &w);
    pos += w;
  }
  if (pos >= value.size()) return value;
  return value.substr(0, pos) + "…";
}

// Linear search for an exact, case-sensitive name. The pointer aims into entries, so callers hold
// that vector in a local for as long as they use the result.
const Entry* find(const std::vector<Entry>& entries, std::string_view name) {
  for (const Entry& e : entries) {
    if (e.Name == name) return &e;
  }
  return nullptr;
}

// Needs a match from templateMatches, which is at least 4 bytes wide; in "x{{ab}}" the match [1,
// 7) gives substr(3, 2), "ab".
std::string_view nameOf(std::string_view text, const Match& m) {
  return text.substr(static_cast<size_t>(m.Start + 2), static_cast<size_t>(m.End - m.Start - 4));
}

}  // namespace

std::vector<Match> templateMatches(std::string_view text) {
  std::vector<Match> out;
  size_t i = 0;
  while (i + 4 <= text.size()) {
    if (text[i] != '{' || text[i + 1] != '{') {
      i++;
      continue;
    }
    const size_t e = nameEnd(text, i + 2);
    if (e + 1 < text.size() && text[e] == '}' && text[e + 1] == '}') {
      out.push_back({static_cast<int64_t>(i), static_cast<int64_t>(e + 2)});
      i = e + 2;
    } else {
      // Move one byte, not to e: in "{{{a}}" the try at 0 stops on the third brace, and the match
      // starts at 1.
      i++;
    }
  }
  return out;
}

std::vector<Match> pathParamMatches(std::string_view text) {
  std::vector<Match> out;
  size_t i = 0;
  while (i + 3 <= text.size()) {
    if (text[i] != '{') {
      i++;
      continue;
    }
    const size_t e = nameEnd(text, i + 1);
    // e > i + 1 demands at least one name character, so "{}" is no match; in "{{id}}" the first
    // brace fails and the second matches as "{id}".
    if (e > i + 1 && e < text.size() && text[e] == '}') {
      out.push_back({static_cast<int64_t>(i), static_cast<int64_t>(e + 1)});
      i = e + 1;
    } else {
      i++;
    }
  }
  return out;
}

bool possibleName(std::string_view text) { return nameEnd(text, 0) == text.size(); }

std::optional<TemplateAtCaret> templateAtCaret(std::string_view text, int64_t caret) {
  if (caret <= 1 || caret > static_cast<int64_t>(text.size())) return std::nullopt;
  const std::string_view head = text.substr(0, static_cast<size_t>(caret));
  const size_t at = head.rfind("{{");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view prefix = head.substr(at + 2);
  // This also rules out a template that is already closed: "{{a}}x" at 6 leaves "a}}x", and braces
  // are not name characters.
  if (!possibleName(prefix)) return std::nullopt;
  return TemplateAtCaret{static_cast<int64_t>(at + 2), std::string(prefix)};
}

std::vector<Entry> FromKeys(const std::vector<domain::KeyValue>& rows) {
  std::vector<Entry> out;
  for (const domain::KeyValue& kv : rows) {
    if (!kv.Enable || kv.Key.empty()) continue;
    out.push_back({kv.Key, kv.Value, std::string(kKindEnv), false});
  }
  return out;
}

std::vector<Entry> FromVariables(const std::vector<domain::Variable>& rules) {
  std::vector<Entry> out;
  for (const domain::Variable& v : rules) {
    if (!v.Enable || v.TargetEnvVariable.empty()) continue;
    out.push_back({v.TargetEnvVariable, "", std::string(kKindFromResponse), false});
  }
  return out;
}

std::vector<Entry> Source::Entries() const {
  std::vector<Entry> all;
  // Calling an empty std::function throws, so Env and Extra are tested first; Env may also return
  // null, which adds no rows. The shared_ptr keeps the environment alive through the loop.
  if (Env) {
    if (const std::shared_ptr<const domain::Environment> env = Env()) {
      for (const domain::KeyValue& kv : env->Spec.Values) {
        // Locked and unset rows still name a variable; they keep the value they hold.
        if (!kv.Enable || kv.Key.empty()) continue;
        all.push_back({kv.Key, kv.Value, std::string(kKindEnv), kv.Secret});
      }
    }
  }
  if (Extra) {
    std::vector<Entry> extra = Extra();
    all.insert(all.end(), std::make_move_iterator(extra.begin()),
               std::make_move_iterator(extra.end()));
  }
  // The map is ordered by name in bytes; only the names are used, the values are drawn afresh
  // at every send.
  for (const auto& [name, value] : variables::GetVariables()) {
    all.push_back({name, "", std::string(kKindDynamic), false});
  }
  std::vector<Entry> out;
  // The reserve is needed for correctness, not speed: a reallocation could move short names stored
  // inside their string objects and leave the views dangling.
  out.reserve(all.size());
  // Views into out, which never grows past its reserve.
  std::unordered_set<std::string_view> seen;
  for (Entry& e : all) {
    if (e.Name.empty() || seen.contains(e.Name)) continue;
    out.push_back(std::move(e));
    // The view must come from out.back(), since the push has moved the name out of e.
    seen.insert(out.back().Name);
  }
  return out;
}

std::optional<std::string> Source::Lookup(std::string_view name) const {
  const std::vector<Entry> entries = Entries();
  if (const Entry* e = find(entries, name)) return e->Value;
  return std::nullopt;
}

std::string Source::kindOf(std::string_view name) const {
  const std::vector<Entry> entries = Entries();
  if (const Entry* e = find(entries, name)) return e->Kind;
  return "";
}

std::tuple<std::vector<zelk::ui::Suggestion>, int64_t, int64_t> Source::Suggest(
    const std::string& text, int64_t caret) const {
  const std::optional<TemplateAtCaret> at = templateAtCaret(text, caret);
  if (!at) return {std::vector<zelk::ui::Suggestion>(), int64_t{0}, int64_t{0}};
  const std::string_view rest = std::string_view(text).substr(static_cast<size_t>(caret));
  std::string closing = "}}";
  // "}}" is tested first because it also starts with "}". In "{{ab}" with the caret at 4 only "}"
  // is added, so choosing abc gives "{{abc}}".
  if (rest.starts_with("}}")) {
    closing.clear();
  } else if (rest.starts_with("}")) {
    closing = "}";
  }
  const std::string needle = base::unicode::FoldString(at->Prefix);
  std::vector<zelk::ui::Suggestion> out;
  for (const Entry& e : Entries()) {
    // The needle may sit anywhere in the name, case folded; an empty one, right after "{{", lets
    // every entry through.
    if (!needle.empty() && base::unicode::FoldString(e.Name).find(needle) == std::string::npos) {
      continue;
    }
    zelk::ui::Suggestion s;
    s.Label = base::Printable(e.Name);
    // Empty and secret values both show the kind, so the detail does not tell a secret with a
    // value from one without.
    s.Detail = e.Value.empty() || e.Secret ? e.Kind : cutDetail(e.Value);
    s.Insert = e.Name + closing;
    out.push_back(std::move(s));
  }
  return {std::move(out), at->Start, caret};
}

std::vector<zelk::ui::TextSpan> Source::Highlight(const std::string& text) const {
  const std::vector<Match> matches = templateMatches(text);
  if (matches.empty()) return {};
  const zelk::theme::Theme& th = *zelk::theme::Current();
  // One list of names per call, not one per template: a long URL against a large environment
  // stays cheap, with the same answer.
  std::unordered_set<std::string> known;
  for (const Match& m : matches) {
    // Only a template wider than its four braces has a name, so text holding just "{{}}" never
    // builds the list.
    if (m.End - m.Start > 4) {
      for (Entry& e : Entries()) known.insert(std::move(e.Name));
      break;
    }
  }
  std::vector<zelk::ui::TextSpan> out;
  out.reserve(matches.size());
  for (const Match& m : matches) {
    const bool ok = m.End - m.Start > 4 && known.contains(std::string(nameOf(text, m)));
    out.push_back({m.Start, m.End, ok ? th.Info : th.Warning});
  }
  return out;
}

std::vector<zelk::ui::TextSpan> Source::HighlightURL(const std::string& text) const {
  std::vector<zelk::ui::TextSpan> out = Highlight(text);
  const size_t templates = out.size();
  const zelk::theme::Theme& th = *zelk::theme::Current();
  for (const Match& m : pathParamMatches(text)) {
    bool inside = false;
    for (size_t i = 0; i < templates && !inside; i++) {
      // Testing the start is enough: a parameter holds no second "{", so one that starts before a
      // template also ends before it. The "{env}" in "{{env}}" starts one byte in and is dropped.
      inside = m.Start >= out[i].Start && m.Start < out[i].End;
    }
    if (!inside) out.push_back({m.Start, m.End, th.Success});
  }
  return out;
}

std::optional<zelk::ui::HoverCard> Source::HoverAt(const std::string& text, int64_t offset) const {
  // Templates go first because the path scanner also finds "{env}" inside "{{env}}".
  for (const Match& m : templateMatches(text)) {
    if (offset < m.Start || offset >= m.End) continue;
    if (m.End - m.Start <= 4) return std::nullopt;
    const std::string name(nameOf(text, m));
    const std::vector<Entry> entries = Entries();
    const Entry* e = find(entries, name);
    zelk::ui::HoverCard card;
    card.Start = m.Start;
    card.End = m.End;
    if (!e) {
      card.Title = name + " · not defined";
      card.Body = "No variable of this name is in scope.";
      return card;
    }
    card.Title = name + " · " + e->Kind;
    // Secret is tested before emptiness, so an empty secret also goes to maskText instead of
    // taking the "(empty)" branch.
    if (e->Secret) {
      card.Body = zelk::ui::maskText(e->Value);
    } else if (!e->Value.empty()) {
      card.Body = e->Value;
    } else {
      card.Body = "(empty)";
    }
    return card;
  }
  for (const Match& m : pathParamMatches(text)) {
    if (offset < m.Start || offset >= m.End) continue;
    zelk::ui::HoverCard card;
    card.Title =
        text.substr(static_cast<size_t>(m.Start + 1), static_cast<size_t>(m.End - m.Start - 2)) +
        " · path param";
    card.Body = "Set in the Path tab; substituted into the URL.";
    card.Start = m.Start;
    card.End = m.End;
    return card;
  }
  return std::nullopt;
}

}  // namespace tavlen::ui::vars
