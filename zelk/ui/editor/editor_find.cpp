// Find and replace in the code editor: the match list, the debounced search, stepping, replacing
// through the edit path, the replacement templates and the find bar's actions.

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "zelk/ui/core/startup.hpp"
#include "zelk/ui/editor/editor.hpp"
#include "zelk/ui/text_input/words.hpp"

namespace zelk::ui {

namespace {

// Wait before searching a text longer than kFindAtOnce. Each new request in that time starts it
// again.
constexpr auto kFindDebounce = std::chrono::milliseconds(120);
constexpr auto kTipRest = std::chrono::milliseconds(500);

// A letter, a decimal digit or "_": the word class of word motions.
bool isWordRune(char32_t r) { return classOf(r) == 1; }

// At least 1, so a loop that steps by it moves on whatever Decode reports.
size_t runeWidth(std::string_view s, size_t i) {
  size_t w = 0;
  base::utf8::Decode(s.substr(i), &w);
  return std::max<size_t>(w, 1);
}

char32_t firstRune(std::string_view s) {
  size_t w = 0;
  return s.empty() ? 0 : base::utf8::Decode(s, &w);
}

char32_t lastRune(std::string_view s) {
  size_t w = 0;
  return s.empty() ? 0 : base::utf8::DecodeLast(s, &w);
}

// Calls back with the absolute group bounds of each match (2 × groups entries), in text order.
// Successive matches start where the previous one ended; an empty match right at the previous
// match's end is skipped, and after an empty match the search moves on one character. Empty
// matches count towards the limit but are not reported.
template <class F>
void eachPatternMatch(const re2::RE2& re, std::string_view text, int64_t base, int ncap,
                      int64_t limit, F&& f) {
  std::vector<re2::StringPiece> m(static_cast<size_t>(ncap));
  std::vector<int64_t> g(static_cast<size_t>(2 * ncap));
  const size_t end = text.size();
  size_t pos = 0;
  int64_t prevEnd = -1;
  int64_t n = 0;
  const re2::StringPiece sp(text.data(), text.size());
  // A negative limit means no limit. The test is "<=" so that an empty match at the very end is
  // still tried, and end + 1 then stops the loop.
  while ((limit < 0 || n < limit) && pos <= end) {
    // The whole text is passed with a start offset instead of a cut-off tail, so "^" and "\b" see
    // the real character before pos.
    if (!re.Match(sp, pos, end, re2::RE2::UNANCHORED, m.data(), ncap)) break;
    const auto ms = static_cast<int64_t>(m[0].data() - text.data());
    const int64_t me = ms + static_cast<int64_t>(m[0].size());
    bool accept = true;
    // Only an empty match can end where the search began. "a*" in "baac" is empty at 0, takes 1 to
    // 3, is skipped at 3 and is empty at 4, so only 1 to 3 is reported.
    if (me == static_cast<int64_t>(pos)) {
      if (ms == prevEnd) accept = false;
      pos = pos < end ? pos + runeWidth(text, pos) : end + 1;
    } else {
      pos = static_cast<size_t>(me);
    }
    prevEnd = me;
    if (!accept) continue;
    n++;
    if (ms == me) continue;
    for (int i = 0; i < ncap; i++) {
      const re2::StringPiece& s = m[static_cast<size_t>(i)];
      // A null piece is a group that took no part in the match, unlike one that matched empty
      // text. It is marked with -1.
      if (s.data() == nullptr) {
        g[2 * i] = g[2 * i + 1] = -1;
      } else {
        g[2 * i] = base + (s.data() - text.data());
        g[2 * i + 1] = g[2 * i] + static_cast<int64_t>(s.size());
      }
    }
    f(g);
  }
}

// Reports matches that do not overlap: "aa" in "aaaa" gives 0 to 2 and 2 to 4. The needle must not
// be empty, or pos would never move; findAll returns before that.
template <class F>
void eachPlainMatch(std::string_view needle, std::string_view text, int64_t base, int64_t limit,
                    F&& f) {
  std::vector<int64_t> g(2);
  size_t pos = 0;
  int64_t n = 0;
  while ((limit < 0 || n < limit) && text.size() - pos >= needle.size()) {
    const void* hit = memmem(text.data() + pos, text.size() - pos, needle.data(), needle.size());
    if (hit == nullptr) break;
    const auto at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    g[0] = base + static_cast<int64_t>(at);
    g[1] = g[0] + static_cast<int64_t>(needle.size());
    f(g);
    n++;
    pos = at + needle.size();
  }
}

}  // namespace

// Gives the replacement the case of the matched text: for "bar", a match of "FOO" gives "BAR",
// "foo" gives "bar" and "Foo" gives "Bar". With other mixed case, as in "fOO", it stays as typed.
std::string matchCase(std::string_view matched, std::string_view replacement) {
  bool letter = false;
  for (size_t i = 0; i < matched.size() && !letter;) {
    size_t w = 0;
    letter = base::unicode::IsLetter(base::utf8::Decode(matched.substr(i), &w));
    i += std::max<size_t>(w, 1);
  }
  // Without this test "12" would count as upper case, since upper-casing leaves it as it is.
  if (!letter) return std::string(replacement);
  // Tested before the first-letter rule, so a match of the single letter "F" turns "bar" into
  // "BAR", not "Bar".
  if (base::unicode::ToUpperString(matched) == matched) {
    return base::unicode::ToUpperString(replacement);
  }
  if (base::unicode::ToLowerString(matched) == matched) {
    return base::unicode::ToLowerString(replacement);
  }
  const char32_t first = firstRune(matched);
  // The second half rules out characters without case, such as a digit, which also equal their own
  // upper form.
  const bool upper = base::unicode::ToUpper(first) == first && base::unicode::ToLower(first) != first;
  if (!upper || replacement.empty()) return std::string(replacement);
  size_t w = 0;
  const char32_t r = base::utf8::Decode(replacement, &w);
  std::string out;
  base::utf8::Append(out, base::unicode::ToUpper(r));
  out.append(replacement.substr(std::max<size_t>(w, 1)));
  return out;
}

// Turns the typed replacement into a template for expandTemplate: "\n", "\t" and "\\" become the
// characters they name and "$&" becomes "${0}". A backslash before something else stays.
std::string goTemplate(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '\\' && (next == '\\' || next == 'n' || next == 't')) {
      out += next == '\\' ? '\\' : (next == 'n' ? '\n' : '\t');
      // Skips the second character of the pair, so a doubled backslash followed by "n" gives a
      // backslash and an "n", not a line break.
      i++;
    } else if (c == '$' && next == '&') {
      out += "${0}";
      i++;
    } else {
      out += c;
    }
  }
  return bracedGroupRefs(out);
}

// Fills in "$1", "${name}" and "$$". groups holds start and end offsets into text, two per group.
// With text "ab cd" and groups {0, 5, 0, 2}, "$1-$$" gives "ab-$".
std::string expandTemplate(std::string_view tmpl, std::string_view text,
                           const std::vector<int64_t>& groups, const re2::RE2* re) {
  std::string out;
  auto group = [&](int64_t i) {
    const auto k = static_cast<size_t>(2 * i);
    // A group the pattern does not have, or one that took no part, adds nothing.
    if (i < 0 || k + 1 >= groups.size() || groups[k] < 0) return;
    out.append(text.substr(static_cast<size_t>(groups[k]),
                           static_cast<size_t>(groups[k + 1] - groups[k])));
  };
  while (!tmpl.empty()) {
    const size_t d = tmpl.find('$');
    if (d == std::string_view::npos) break;
    out.append(tmpl.substr(0, d));
    tmpl.remove_prefix(d + 1);
    if (!tmpl.empty() && tmpl[0] == '$') {
      out += '$';
      tmpl.remove_prefix(1);
      continue;
    }
    // A name of letters, digits and "_", bare or in braces.
    std::string_view s = tmpl;
    const bool brace = !s.empty() && s[0] == '{';
    if (brace) s.remove_prefix(1);
    size_t i = 0;
    while (i < s.size()) {
      size_t w = 0;
      const char32_t r = base::utf8::Decode(s.substr(i), &w);
      if (!isWordRune(r)) break;
      i += std::max<size_t>(w, 1);
    }
    // No usable name follows, so the "$" stands for itself. The template is already past it and
    // the rest is read as usual: "${1" comes out unchanged.
    if (i == 0 || (brace && (i >= s.size() || s[i] != '}'))) {
      out += '$';
      continue;
    }
    const std::string_view name = s.substr(0, i);
    // A bare name takes the longest run of word characters, so "$1x" asks for a group named "1x",
    // while "${1}x" is group 1 and then an "x".
    tmpl = s.substr(brace ? i + 1 : i);
    int64_t num = 0;
    for (char c : name) {
      // The bound stops num before it can overflow. A longer number is looked up as a name.
      if (c < '0' || c > '9' || num >= 100000000) {
        num = -1;
        break;
      }
      num = num * 10 + (c - '0');
    }
    // "0" alone is the whole match, but "01" is treated as a name.
    if (name.size() > 1 && name[0] == '0') num = -1;
    if (num >= 0) {
      group(num);
    } else if (re != nullptr) {
      const auto& named = re->NamedCapturingGroups();
      if (auto it = named.find(std::string(name)); it != named.end()) group(it->second);
    }
  }
  out.append(tmpl);
  return out;
}

// --- Opening and closing.

void Editor::ensureFind() {
  if (search.query) return;
  TextFieldConfig c;
  c.Placeholder = "Find";
  search.query = NewTextInput(c);
  c.Placeholder = "Replace";
  search.repl = NewTextInput(c);
  for (const TextInputPtr& f : {search.query, search.repl}) f->embed.on = true;
  // The field belongs to this editor and never outlives it.
  search.query->OnChange = [this](const std::string&) {
    // Held back while openSearch fills the field, because openSearch runs the search itself once
    // everything is set.
    if (!search.seeding) scheduleSearch(search.from, true);
  };
  search.current = -1;
}

// Opens the bar or takes it over if it is already open. A selection within one line becomes the
// query, while one across lines becomes the range to search and leaves the query alone.
void Editor::openSearch(bool replace) {
  ensureFind();
  const bool wasOpen = search.open;
  search.open = true;
  search.focused = true;
  // A plain find on an open bar keeps the replace row as it was. Only a fresh opening hides it.
  if (replace && !readOnly) {
    search.replaceMode = true;
  } else if (!wasOpen) {
    search.replaceMode = false;
  }
  const auto [lo, hi] = Selection();
  search.from = lo;
  search.inSel = false;
  if (hi > lo) {
    const std::string_view text = pt.Bytes().substr(static_cast<size_t>(lo),
                                                    static_cast<size_t>(hi - lo));
    if (text.find('\n') == std::string_view::npos) {
      TextInput& q = *search.query;
      search.seeding = true;
      q.edit(mergeNone, text, [&] {
        q.setValue(q.oneLine(text));
        q.caret = static_cast<int64_t>(q.Value.size());
        q.selAnchor = -1;
      });
      search.seeding = false;
    } else {
      search.inSel = true;
      search.selLo = lo;
      search.selHi = hi;
    }
  }
  // The replacement field gets the focus only when the bar was already open with a query to work
  // on. Otherwise the query comes first.
  const bool toRepl = replace && search.replaceMode && !search.query->value().empty() && wasOpen;
  focusFind(toRepl ? kFindRepl : kFindQuery, true);
  // Drops a waiting search, as the one below runs at once whatever the length of the text.
  search.pending = false;
  search.revealDue = false;
  runSearch(search.from);
}

void Editor::closeSearch() {
  search.open = false;
  search.focused = false;
  search.pending = false;
  search.revealDue = false;
  search.matches.clear();
  search.current = -1;
  search.inSel = false;
  search.hover = kFindNone;
  search.dirty = true;
  for (const TextInputPtr& f : {search.query, search.repl}) {
    if (f && f->Focused()) f->Blur();
  }
}

// The waiting search must run first, or the jump could use matches of an older query. The jump
// comes before closing because closeSearch clears the match list.
void Editor::closeSearchToMatch() {
  runPendingSearch();
  if (search.current >= 0 && search.current < static_cast<int64_t>(search.matches.size())) {
    jumpToMatch(search.current);
  }
  closeSearch();
}

// --- Searching.

void Editor::scheduleSearch(int64_t from, bool reveal) {
  if (!search.open) return;
  if (pt.Len() <= kFindAtOnce) {
    search.pending = false;
    search.revealDue = false;
    runSearch(from);
    if (reveal && search.current >= 0) jumpToMatch(search.current);
    return;
  }
  // A reveal still waiting survives a later request without one, such as an edit made before the
  // search has run.
  search.revealDue = reveal || (search.pending && search.revealDue);
  search.pending = true;
  search.from = from;
  search.due = now() + kFindDebounce;
}

void Editor::runPendingSearch() {
  if (!search.pending) return;
  search.pending = false;
  search.revealDue = false;
  runSearch(search.from);
}

void Editor::findUpdate() {
  if (!search.open || !search.pending || now() < search.due) return;
  // Copied first, since runPendingSearch clears the flag.
  const bool reveal = search.revealDue;
  runPendingSearch();
  if (reveal && search.current >= 0) jumpToMatch(search.current);
}

// Time until the editor needs to be woken, and whether it needs that at all. A waiting search goes
// before a resting pointer.
std::pair<base::Duration, bool> Editor::findWake() const {
  if (!search.open) return {base::Duration(0), false};
  const TimePoint t = now();
  const base::Duration least = std::chrono::milliseconds(1);
  if (search.pending) {
    // A search already overdue would give a negative time, so the wait is at least one
    // millisecond.
    return {std::max(std::chrono::duration_cast<base::Duration>(search.due - t), least), true};
  }
  if (search.hover != kFindNone && search.hover != kFindBar) {
    const auto rest = std::chrono::duration_cast<base::Duration>(t - search.hoverAt);
    // After 200 ms of rest this asks for 300 ms more. Once the full time has passed no further
    // wake-up is needed.
    if (rest < kTipRest) return {std::max<base::Duration>(kTipRest - rest, least), true};
  }
  return {base::Duration(0), false};
}

// Rebuilds the match list and picks the current match: the first that starts at or after from,
// else the first of all. With starts 3, 10 and 20, from 12 picks the third and from 25 the first.
void Editor::runSearch(int64_t from) {
  search.matches.clear();
  search.capped = false;
  search.badRegex = false;
  search.current = -1;
  search.dirty = true;
  if (search.query && !search.query->value().empty()) {
    // One more than is kept, so that a surplus shows without looking for every match.
    auto all = findAll(kFindCap + 1);
    if (!all) {
      search.badRegex = true;
      return;
    }
    search.matches.reserve(all->size());
    for (const std::vector<int64_t>& g : *all) search.matches.push_back({g[0], g[1]});
    if (static_cast<int64_t>(search.matches.size()) > kFindCap) {
      search.matches.resize(kFindCap);
      search.capped = true;
    }
  }
  const auto it = std::lower_bound(search.matches.begin(), search.matches.end(), from,
                                   [](const matchRange& m, int64_t v) { return m.lo < v; });
  if (it != search.matches.end()) {
    search.current = it - search.matches.begin();
  } else if (!search.matches.empty()) {
    search.current = 0;
  }
}

// Has three results: a null pointer when a plain byte search is enough, a compiled pattern, or the
// error of a bad one. Callers must check both the result and the pointer.
base::Result<std::shared_ptr<const re2::RE2>> Editor::findRegexp() {
  if (!search.regex && !search.wholeWord && search.caseSens) {
    return std::shared_ptr<const re2::RE2>();
  }
  const std::string q = search.query ? search.query->value() : std::string();
  std::string body = search.regex ? q : re2::RE2::QuoteMeta(q);
  if (search.wholeWord) {
    if (search.regex) {
      // The group makes both "\b" apply to the whole pattern. Without it "a|b" would have one of
      // them on each branch.
      body = "\\b(?:" + body + ")\\b";
    } else {
      // "\b" is added only beside a word character. For "foo(" there is none at the end, because
      // after "(" it would demand a letter, digit or "_" next.
      if (!q.empty() && isWordRune(firstRune(q))) body = "\\b" + body;
      if (!q.empty() && isWordRune(lastRune(q))) body += "\\b";
    }
  }
  std::string pat = (search.caseSens ? "(?m)" : "(?mi)") + body;
  // Compiled again only when the pattern text changes. A failure is kept as well, as a null
  // pattern with its message.
  if (!search.reSet || pat != search.reKey) {
    re2::RE2::Options opt;
    opt.set_log_errors(false);
    auto re = std::make_shared<const re2::RE2>(pat, opt);
    search.reErr.clear();
    if (!re->ok()) {
      search.reErr = re->error();
      re.reset();
    }
    search.re = std::move(re);
    search.reKey = std::move(pat);
    search.reSet = true;
  }
  if (!search.re) return base::Fail(search.reErr);
  return search.re;
}

std::pair<int64_t, int64_t> Editor::findRange() const {
  const int64_t n = pt.Len();
  if (!search.inSel) return {0, n};
  const int64_t lo = std::clamp<int64_t>(search.selLo, 0, n);
  // The lower limit is lo, so the range may be empty but never reversed.
  return {lo, std::clamp<int64_t>(search.selHi, lo, n)};
}

// Lists matches as offsets into the whole document, even when only a range is searched. An empty
// query gives an empty list, not an error, and a negative limit means no limit.
base::Result<std::vector<std::vector<int64_t>>> Editor::findAll(int64_t limit, bool groups) {
  std::vector<std::vector<int64_t>> out;
  const std::string q = search.query ? search.query->value() : std::string();
  if (q.empty()) return out;
  const auto [lo, hi] = findRange();
  const std::string_view text =
      pt.Bytes().substr(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
  auto re = findRegexp();
  if (!re) return base::Fail(re.error());
  auto add = [&](const std::vector<int64_t>& g) { out.push_back(g); };
  if (!*re) {
    eachPlainMatch(q, text, lo, limit, add);
  } else {
    // Without groups only the whole match is asked for, which spares RE2 from tracking the
    // captures.
    const int ncap = groups ? 1 + (*re)->NumberOfCapturingGroups() : 1;
    eachPatternMatch(**re, text, lo, ncap, limit, add);
  }
  return out;
}

// --- Stepping.

void Editor::jumpToMatch(int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(search.matches.size())) return;
  const matchRange m = search.matches[static_cast<size_t>(index)];
  extra.clear();
  selAnchor = m.lo;
  caret = m.hi;
  lastMerge = editorMerge::None;
  goalSet = false;
  ensureCaretVisible();
}

void Editor::searchStep(int dir) {
  runPendingSearch();
  const auto count = static_cast<int64_t>(search.matches.size());
  if (count == 0) return;
  const auto [lo, hi] = Selection();
  const std::vector<matchRange>& ms = search.matches;
  int64_t& cur = search.current;
  // If the selection is the current match, step to its neighbour. If the user has moved away, the
  // step starts from the selection instead.
  if (cur >= 0 && cur < count && ms[cur].lo == lo && ms[cur].hi == hi) {
    // Adding count keeps the sum from going negative: with 3 matches, going back from 0 gives (-1
    // + 0 + 3) % 3 = 2.
    cur = (dir + cur + count) % count;
  } else if (dir > 0) {
    const auto it = std::lower_bound(ms.begin(), ms.end(), hi,
                                     [](const matchRange& m, int64_t v) { return m.lo < v; });
    cur = it == ms.end() ? 0 : it - ms.begin();
  } else {
    // Matches never overlap, so their ends are ordered too.
    const auto it = std::upper_bound(ms.begin(), ms.end(), lo,
                                     [](int64_t v, const matchRange& m) { return v < m.hi; });
    // The match before the first one ending after lo. With matches 0 to 2 and 5 to 7 and lo at 6,
    // that is the first. If there is none, it wraps to the last.
    cur = it == ms.begin() ? count - 1 : (it - ms.begin()) - 1;
  }
  search.from = ms[cur].lo;
  search.dirty = true;
  jumpToMatch(cur);
}

// --- Replacing.

std::vector<int64_t> Editor::currentMatchSubs() {
  const matchRange m = search.matches[static_cast<size_t>(search.current)];
  auto re = findRegexp();
  if (!re || !*re) return {m.lo, m.hi};
  // Matched again in the same text as the search, starting at the match and anchored there, so
  // assertions about the character before it see the real one.
  const auto [lo, hi] = findRange();
  const std::string_view text =
      pt.Bytes().substr(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
  const int ncap = 1 + (**re).NumberOfCapturingGroups();
  std::vector<re2::StringPiece> sm(static_cast<size_t>(ncap));
  const auto start = static_cast<size_t>(m.lo - lo);
  if (start > text.size() ||
      !(**re).Match(re2::StringPiece(text.data(), text.size()), start, text.size(),
                    re2::RE2::ANCHOR_START, sm.data(), ncap)) {
    return {m.lo, m.hi};
  }
  // Groups that took no part keep -1, which expandTemplate reads as nothing to insert.
  std::vector<int64_t> g(static_cast<size_t>(2 * ncap), -1);
  for (int i = 0; i < ncap; i++) {
    if (sm[i].data() == nullptr) continue;
    g[2 * i] = lo + (sm[i].data() - text.data());
    g[2 * i + 1] = g[2 * i] + static_cast<int64_t>(sm[i].size());
  }
  return g;
}

// Expands the template first and fits the case afterwards, so captured text inside the replacement
// changes case too. It reads the document, so it must run before the edit.
std::string Editor::replacementFor(const std::vector<int64_t>& groups) {
  std::string r = search.repl ? search.repl->value() : std::string();
  const std::string_view doc = pt.Bytes();
  if (search.regex) {
    auto re = findRegexp();
    if (re && *re) r = expandTemplate(goTemplate(r), doc, groups, re->get());
  }
  if (search.preserveCase) {
    r = matchCase(doc.substr(static_cast<size_t>(groups[0]),
                             static_cast<size_t>(groups[1] - groups[0])),
                  r);
  }
  return r;
}

void Editor::doReplace() {
  if (readOnly || !search.replaceMode || !search.query) return;
  runPendingSearch();
  if (search.current < 0 || search.current >= static_cast<int64_t>(search.matches.size())) return;
  // The groups and the replacement are worked out while the offsets still fit the text.
  const std::vector<int64_t> g = currentMatchSubs();
  const std::string r = replacementFor(g);
  // Keeps findAfterEdit from starting a search of its own, as the one below needs a different
  // start.
  search.replacing = true;
  extra.clear();
  applyEdit(g[0], g[1] - g[0], r, editorMerge::None);
  search.replacing = false;
  // Goes on behind the new text, so replacing "a" with "aa" does not stop next at the letters just
  // put in.
  runSearch(g[0] + static_cast<int64_t>(r.size()));
  if (search.current >= 0) {
    search.from = search.matches[static_cast<size_t>(search.current)].lo;
    jumpToMatch(search.current);
  }
}

// Builds one text from the first match to the last and puts it in with a single edit. For "a-b-a"
// with "a" replaced by "x", bytes 0 to 5 become "x-b-x".
void Editor::doReplaceAll() {
  if (readOnly || !search.replaceMode || !search.query || !search.repl) return;
  // Searches afresh without a limit, since the list kept for the bar ends at kFindCap.
  auto all = findAll(-1, search.regex);
  if (!all || all->empty()) return;
  const std::string_view doc = pt.Bytes();
  const int64_t first = all->front()[0];
  const int64_t last = all->back()[1];
  // Without groups or case to follow every match gets the same text.
  const bool same = !search.regex && !search.preserveCase;
  const std::string fixed = same ? search.repl->value() : std::string();
  std::string out;
  out.reserve(static_cast<size_t>(last - first));
  int64_t prev = first;
  for (const std::vector<int64_t>& g : *all) {
    // Copies the untouched text between the previous match and this one. For the first match it is
    // empty.
    out.append(doc.substr(static_cast<size_t>(prev), static_cast<size_t>(g[0] - prev)));
    out += same ? fixed : replacementFor(g);
    prev = g[1];
  }
  search.replacing = true;
  extra.clear();
  // The group holds just one record. It is there so that the cursors are stored with it and undo
  // can bring the selection back.
  UndoGroup([&] { applyEdit(first, last - first, out, editorMerge::None); });
  search.replacing = false;
  runSearch(caret);
}

// --- Following edits and toggles.

void Editor::findAfterEdit(const highlight::Edit& ed) {
  if (search.inSel) {
    const int64_t delta = ed.NewEndByte - ed.OldEndByte;
    if (ed.OldEndByte <= search.selLo) {
      search.selLo += delta;
      search.selHi += delta;
    } else if (ed.StartByte <= search.selHi) {
      // The max keeps a large deletion from putting the end before the start.
      search.selHi = std::max(search.selLo, search.selHi + delta);
    }
  }
  // No reveal here: typing in the text must not make the caret jump to a match.
  if (!search.replacing) scheduleSearch(Selection().first, false);
}

// Switching on needs a selection; without one nothing changes and no search runs.
void Editor::toggleInSelection() {
  if (search.inSel) {
    search.inSel = false;
  } else {
    const auto [lo, hi] = Selection();
    if (hi <= lo) return;
    search.inSel = true;
    search.selLo = lo;
    search.selHi = hi;
  }
  scheduleSearch(search.from, false);
}

void Editor::toggleReplaceRow() {
  if (readOnly) return;
  search.replaceMode = !search.replaceMode;
  // Hiding the row would leave the focus on a part that is no longer shown, so it goes back to the
  // query.
  if (!search.replaceMode && search.focus > kFindClose) focusFind(kFindQuery, false);
}

// flag is one of the search options, changed in place. The search runs again from the same start
// without moving the caret.
void Editor::toggleFindOption(bool& flag) {
  flag = !flag;
  scheduleSearch(search.from, false);
}

// The text for the bar and whether it reports a failure. The order matters: a bad pattern also
// leaves the list empty and would otherwise read as "No results".
std::pair<std::string, bool> Editor::findCountText() const {
  if (search.badRegex) return {"Invalid regex", true};
  if (!search.query || search.query->value().empty()) return {"", false};
  // An empty list proves nothing while a search is still waiting.
  if (search.matches.empty() && search.pending) return {"…", false};
  if (search.matches.empty()) return {"No results", true};
  // The index counts from 0 and the text from 1. A "+" follows when the list was cut at its limit.
  std::string s = std::to_string(search.current + 1) + " of " +
                  std::to_string(search.matches.size());
  if (search.capped) s += "+";
  return {s, false};
}

void registerFindActions() {
  auto& t = editorActions();
  // Wraps an action without a result into one that returns true, so "find.next" does so even when
  // there are no matches.
  auto act = [&t](const char* name, std::function<void(Editor&)> f) {
    t[name] = [f = std::move(f)](Editor& e) {
      f(e);
      return true;
    };
  };
  act("editor.find", [](Editor& e) { e.openSearch(false); });
  act("editor.replace", [](Editor& e) { e.openSearch(true); });
  act("find.next", [](Editor& e) { e.searchStep(1); });
  act("find.previous", [](Editor& e) { e.searchStep(-1); });
  act("find.close", [](Editor& e) { e.closeSearchToMatch(); });
  act("find.replace", [](Editor& e) { e.doReplace(); });
  act("find.replaceAll", [](Editor& e) { e.doReplaceAll(); });
  act("find.toggleCase", [](Editor& e) { e.toggleFindOption(e.search.caseSens); });
  act("find.toggleWholeWord", [](Editor& e) { e.toggleFindOption(e.search.wholeWord); });
  act("find.toggleRegex", [](Editor& e) { e.toggleFindOption(e.search.regex); });
  act("find.toggleInSelection", [](Editor& e) { e.toggleInSelection(); });
  // Starts no search, because this option changes the replacement text and not what matches.
  act("find.togglePreserveCase", [](Editor& e) { e.search.preserveCase = !e.search.preserveCase; });
  act("find.toggleReplace", [](Editor& e) { e.toggleReplaceRow(); });
}

}  // namespace zelk::ui
