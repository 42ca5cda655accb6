// Hand-written scanners for the file kinds without a grammar. Each is one pass over the text,
// line by line; nothing here fails: unterminated strings, comments and fences run to the end of
// their line or of the text.

#include <string>
#include <unordered_set>

#include "zelk/highlight/internal.hpp"

namespace zelk::highlight::detail {

namespace {

using Words = std::unordered_set<std::string_view>;

const Words& sqlKeywords() {
  // Never destroyed: a detached worker may still scan while the program exits.
  static const Words& words = *[] {
    // Entries are lower case because scanSQL folds each word before the lookup. The set stores
    // views into this literal, which has static storage and so outlives the lambda. Each piece but
    // the last must end in a space, or two words would fuse across the line break.
    constexpr std::string_view list =
        "select from where and or not insert into values update set delete create table alter "
        "drop index view primary key foreign references unique default null is in like ilike "
        "between exists join inner left right full outer cross on using group by order asc desc "
        "having limit offset union all distinct as case when then else end begin commit "
        "rollback transaction if returning with recursive cascade constraint check grant revoke "
        "schema database function procedure trigger language returns declare true false int "
        "integer bigint smallint serial bigserial text varchar char boolean bool date time "
        "timestamp timestamptz interval uuid jsonb json numeric decimal real float double "
        "precision bytea extension sequence column add rename to owner type enum coalesce count "
        "sum avg min max now replace temporary temp only";
    auto* w = new Words();
    std::string_view rest = list;
    while (!rest.empty()) {
      const size_t sp = rest.find(' ');
      w->insert(rest.substr(0, sp));
      // The last word has no space after it. Without this break, npos + 1 would wrap to 0, nothing
      // would be removed and the loop would not end.
      if (sp == std::string_view::npos) break;
      rest.remove_prefix(sp + 1);
    }
    return w;
  }();
  return words;
}

// Like the SQL set, these sets are allocated and not freed, so they outlast static destruction.
// scanDockerfile folds the word first, so "FROM" and "from" both match.
const Words& kDockerInstructions =
    *new Words{"from",    "run", "cmd",     "label",      "maintainer",  "expose",
               "env",     "add", "copy",    "entrypoint", "volume",      "user",
               "workdir", "arg", "onbuild", "stopsignal", "healthcheck", "shell"};
// Compared after folding, so "Yes" and "OFF" count too.
const Words& kIniBooleans = *new Words{"true", "false", "yes", "no", "on", "off", "none"};
// Looked up as written, so case matters, and just for the first field of a line.
const Words& kGoModDirectives =
    *new Words{"module",  "go",      "toolchain", "godebug", "require", "replace",
               "exclude", "retract", "tool",      "ignore",  "use"};
// Matched case-sensitively, as are the scalars below.
const Words& kProtoKeywords =
    *new Words{"syntax", "package",  "import", "option",   "message",  "enum",     "service",
               "rpc",    "returns",  "stream", "repeated", "optional", "required", "oneof",
               "map",    "reserved", "extend", "to",       "max"};
const Words& kProtoScalars =
    *new Words{"double",  "float",   "int32",    "int64",    "uint32", "uint64", "sint32", "sint64",
               "fixed32", "fixed64", "sfixed32", "sfixed64", "bool",   "string", "bytes"};

// Plain range tests instead of the <cctype> functions, whose behaviour is undefined for negative
// char values such as UTF-8 bytes may have.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isWord(char c) { return isLetter(c) || isDigit(c) || c == '_'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
// Includes "\r" so that lines ending in "\r\n" can be trimmed; "\n" is left out because lineEnd
// already bounds each line.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Scanning helpers over one text.
struct Scan {
  // A view, not a copy: the text must outlive the Scan and any slice taken from it.
  std::string_view src;
  // Signed, so offsets can be subtracted freely and compared with the -1 that find returns.
  int64_t n;
  Tokens out;

  explicit Scan(std::string_view s) : src(s), n(static_cast<int64_t>(s.size())) {}

  // Unchecked: callers test i against n or a line end first.
  char at(int64_t i) const { return src[static_cast<size_t>(i)]; }
  // Drops empty ranges, so callers can pass a key or value that may turn out empty without testing
  // it.
  void add(int64_t start, int64_t end, ColorClass c) {
    if (end > start) out.push_back({start, end, c});
  }
  // The offset of the next "\n" at or after pos, or the text length.
  int64_t lineEnd(int64_t pos) const {
    const size_t nl = src.find('\n', static_cast<size_t>(pos));
    return nl == std::string_view::npos ? n : static_cast<int64_t>(nl);
  }
  // The first occurrence of what in [from, to), or -1.
  int64_t find(std::string_view what, int64_t from, int64_t to) const {
    if (from >= to) return -1;
    // Cutting the text at "to" keeps a match from reaching past the range, and since nothing is
    // cut at the front the result is still an absolute offset.
    const size_t at = src.substr(0, static_cast<size_t>(to)).find(what, static_cast<size_t>(from));
    return at == std::string_view::npos ? -1 : static_cast<int64_t>(at);
  }
  int64_t find(char c, int64_t from, int64_t to) const {
    return find(std::string_view(&c, 1), from, to);
  }
  bool startsWith(int64_t pos, int64_t end, std::string_view what) const {
    // The length test comes first: it confines the match to the line and keeps substr from
    // throwing when pos lies past the text.
    return end - pos >= static_cast<int64_t>(what.size()) &&
           src.substr(static_cast<size_t>(pos), what.size()) == what;
  }
  int64_t skip(int64_t pos, int64_t end, bool (*pred)(char)) const {
    while (pos < end && pred(at(pos))) ++pos;
    return pos;
  }
  // Stops at from, so a stretch of nothing but spaces gives an empty range and not a negative one.
  int64_t trimRight(int64_t from, int64_t end) const {
    while (end > from && isSpace(at(end - 1))) --end;
    return end;
  }
  std::string_view slice(int64_t a, int64_t b) const {
    return src.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
  }

  // "${...}" and "$name" references in [a, b), as variables.
  void envRefs(int64_t a, int64_t b) {
    // Callers colour the surrounding string first, so these tokens lie inside one already added.
    // For "a${B}" with its quotes, the string is [0, 7) and the variable [2, 6).
    for (int64_t i = a; i < b;) {
      if (at(i) != '$') {
        ++i;
        continue;
      }
      if (i + 1 < b && at(i + 1) == '{') {
        if (const int64_t close = find('}', i + 2, b); close >= 0) {
          add(i, close + 1, ClassVariable);
          i = close + 1;
          continue;
        }
        // No closing brace within the range: step over the "$" and treat the rest as plain text.
        ++i;
        continue;
      }
      int64_t j = i + 1;
      while (j < b && isWord(at(j))) ++j;
      // A "$" with no word character after it gets no token.
      if (j > i + 1) add(i, j, ClassVariable);
      i = std::max(j, i + 1);
    }
  }
};

}  // namespace

// Tries comments, quotes, numbers and words in that order at each offset. Each branch moves i
// forward by at least one, which is what ends the loop.
Tokens scanSQL(std::string_view text) {
  Scan s(text);
  for (int64_t i = 0; i < s.n;) {
    const char c = s.at(i);
    // The "\0" stands in at the end of the text, so the two-character tests below need no bounds
    // check.
    const char next = i + 1 < s.n ? s.at(i + 1) : '\0';
    if (c == '-' && next == '-') {
      const int64_t end = s.lineEnd(i);
      s.add(i, end, ClassComment);
      i = end;
    } else if (c == '/' && next == '*') {
      const int64_t close = s.find("*/", i + 2, s.n);
      const int64_t end = close < 0 ? s.n : close + 2;
      s.add(i, end, ClassComment);
      i = end;
    } else if (c == '\'' || c == '"' || c == '`') {
      // Quoted text may span lines. A doubled quote needs no special case: 'it''s' becomes two
      // adjacent strings, [0, 4) and [4, 7). Double quotes and backticks get the type colour, not
      // the string colour.
      const int64_t close = s.find(c, i + 1, s.n);
      const int64_t end = close < 0 ? s.n : close + 1;
      s.add(i, end, c == '\'' ? ClassString : ClassType);
      i = end;
    } else if (isDigit(c)) {
      int64_t j = i;
      while (j < s.n && (isDigit(s.at(j)) || s.at(j) == '.')) ++j;
      s.add(i, j, ClassNumber);
      i = j;
    } else if (isLetter(c) || c == '_') {
      int64_t j = i;
      while (j < s.n && isWord(s.at(j))) ++j;
      if (sqlKeywords().contains(lower(s.slice(i, j)))) s.add(i, j, ClassKeyword);
      // Skips the whole word even when it is no keyword, so the 1 in "col1" is not taken for a
      // number, nor the start of "selected" for "select".
      i = j;
    } else {
      ++i;
    }
  }
  // Returning a member does not move by itself; without std::move the token list would be copied.
  return std::move(s.out);
}

namespace {

// Returns the width of the list marker at the start of t, or 0 if there is none: 1 for "- x", 3
// for "12. x". A space must follow, so "-5" and "3.14" are not markers.
int64_t listMarker(std::string_view t) {
  if (t.size() >= 2 && (t[0] == '*' || t[0] == '+' || t[0] == '-') && t[1] == ' ') return 1;
  size_t digits = 0;
  while (digits < t.size() && isDigit(t[digits])) ++digits;
  if (digits > 0 && digits + 1 < t.size() && (t[digits] == '.' || t[digits] == ')') &&
      t[digits + 1] == ' ') {
    return static_cast<int64_t>(digits) + 1;
  }
  return 0;
}

// Colours emphasis, link targets and code spans within one line. A character that opens nothing
// complete is stepped over by one, so scanning resumes right behind it.
void scanInline(Scan& s, int64_t ls, int64_t le) {
  for (int64_t i = ls; i < le;) {
    const char c = s.at(i);
    if (c == '*' || c == '_') {
      // A doubled character must be closed by a doubled one: for "**bold**" the width is 2, the
      // closer is found at 6 and the token is [0, 8).
      const int64_t width = i + 1 < le && s.at(i + 1) == c ? 2 : 1;
      const int64_t close = s.find(s.slice(i, i + width), i + width, le);
      // Strictly greater, so that the content is not empty; it also rejects the -1 of a missing
      // closer.
      if (close > i + width) {
        s.add(i, close + width, ClassType);
        i = close + width;
        continue;
      }
    } else if (c == '[') {
      const int64_t bracket = s.find(']', i + 1, le);
      if (bracket >= 0 && bracket + 1 < le && s.at(bracket + 1) == '(') {
        const int64_t paren = s.find(')', bracket + 2, le);
        if (paren > bracket + 2) {
          // Colours the target with its parentheses and leaves the link text plain: "[a](b)" gives
          // [3, 6). An empty target does not count as a link.
          s.add(bracket + 1, paren + 1, ClassType);
          i = paren + 1;
          continue;
        }
      }
    } else if (c == '`') {
      if (const int64_t close = s.find('`', i + 1, le); close >= 0) {
        s.add(i, close + 1, ClassString);
        i = close + 1;
        continue;
      }
    }
    ++i;
  }
}

}  // namespace

// Walks the lines with one piece of state, the open fence. A fenced block becomes a single string
// token, added when its closing line is met; lines inside it add nothing of their own.
Tokens scanMarkdown(std::string_view text) {
  Scan s(text);
  bool inFence = false;
  int64_t fenceStart = 0;
  std::string_view marker;
  for (int64_t ls = 0; ls <= s.n;) {
    const int64_t le = s.lineEnd(ls);
    const int64_t ts = s.skip(ls, le, [](char c) { return c == ' '; });
    const int64_t indent = ts - ls;
    const bool backticks = s.startsWith(ts, le, "```");
    // Four or more spaces of indent rule out a fence. Tabs are not skipped, so a fence behind a
    // tab is not recognised either.
    const bool fence = (backticks || s.startsWith(ts, le, "~~~")) && indent < 4;
    if (fence && !inFence) {
      inFence = true;
      fenceStart = ls;
      marker = backticks ? "```" : "~~~";
    } else if (fence) {
      // The block closes on the kind of marker that opened it, so "~~~" inside a backtick block is
      // content. For a block of three backticks, x and three backticks, one per line, the token is
      // [0, 9).
      if (s.startsWith(ts, le, marker)) {
        s.add(fenceStart, le, ClassString);
        inFence = false;
      }
    } else if (!inFence) {
      if (ts < le && s.at(ts) == '#') {
        s.add(ls, le, ClassKeyword);
      } else if (ts < le && s.at(ts) == '>') {
        s.add(ls, le, ClassComment);
      } else {
        // The marker is measured from the first non-space character, so an indented item is
        // coloured at ts and not at the line start.
        if (const int64_t m = listMarker(s.slice(ts, le)); m > 0) s.add(ts, ts + m, ClassNumber);
        scanInline(s, ls, le);
      }
    }
    // This is the loop's exit. Text ending in a newline gets one more, empty line with ls equal to
    // n, on which no character is read.
    if (le >= s.n) break;
    ls = le + 1;
  }
  if (inFence) s.add(fenceStart, s.n, ClassString);
  return std::move(s.out);
}

// A "#" makes a comment in the first column alone; other non-empty lines are patterns, in which
// the special characters are coloured and ordinary name text is left plain.
Tokens scanGitignore(std::string_view text) {
  Scan s(text);
  for (int64_t ls = 0; ls < s.n;) {
    const int64_t le = s.lineEnd(ls);
    if (le > ls && s.at(ls) == '#') {
      s.add(ls, le, ClassComment);
    } else if (le > ls) {
      int64_t i = ls;
      if (s.at(i) == '!') {
        s.add(i, i + 1, ClassKeyword);
        ++i;
      }
      while (i < le) {
        const char c = s.at(i);
        if (c == '*' || c == '?') {
          s.add(i, i + 1, ClassOperator);
        } else if (c == '/') {
          s.add(i, i + 1, ClassPunctuation);
        } else if (c == '[') {
          // Without a "]" on the line, the bracket is passed over as an ordinary character.
          if (const int64_t close = s.find(']', i + 1, le); close >= 0) {
            s.add(i, close + 1, ClassOperator);
            i = close + 1;
            continue;
          }
        } else if (c == '\\') {
          // Takes the escaped character along, so in "\*" the star is not coloured as a wildcard.
          // The min keeps a backslash at the line end from taking in the newline.
          const int64_t end = std::min(i + 2, le);
          s.add(i, end, ClassConstant);
          i = end;
          continue;
        }
        ++i;
      }
    }
    ls = le + 1;
  }
  return std::move(s.out);
}

namespace {

// A dotenv value from `from`; returns the end of the line the value ends on (a quoted value may
// run over several lines).
int64_t scanEnvValue(Scan& s, int64_t from, int64_t le) {
  if (from >= le) return le;
  const char q = s.at(from);
  if (q == '"' || q == '\'' || q == '`') {
    int64_t j = from + 1;
    while (j < s.n) {
      // Single quotes know no escapes; in the other two kinds a backslash hides the next
      // character, so an escaped quote does not end the value. The step of 2 can overshoot the
      // text, hence the j < s.n test below.
      if (s.at(j) == '\\' && q != '\'') {
        j += 2;
        continue;
      }
      if (s.at(j) == q) break;
      ++j;
    }
    const int64_t end = j < s.n ? j + 1 : s.n;
    s.add(from, end, ClassString);
    if (q != '\'') s.envRefs(from, end);
    // The closing quote may be on a later line than the opening one, so the line end is looked up
    // afresh from there.
    const int64_t lineEnd = end >= s.n ? s.n : s.lineEnd(end);
    if (const int64_t hash = s.find('#', end, lineEnd); hash >= 0) {
      s.add(hash, lineEnd, ClassComment);
    }
    return lineEnd;
  }
  int64_t comment = -1;
  for (int64_t i = from; i < le; ++i) {
    // In an unquoted value "#" needs a blank before it: "a#b" is one value, "a #b" has a comment.
    // The blank may precede the value itself, so for "K= #x" the value is empty.
    if (s.at(i) == '#' && i > 0 && isBlank(s.at(i - 1))) {
      comment = i;
      break;
    }
  }
  const int64_t valueEnd = comment < 0 ? le : comment;
  s.add(from, valueEnd, ClassString);
  s.envRefs(from, valueEnd);
  if (comment >= 0) s.add(comment, le, ClassComment);
  return le;
}

}  // namespace

Tokens scanDotenv(std::string_view text) {
  Scan s(text);
  for (int64_t ls = 0; ls < s.n;) {
    int64_t le = s.lineEnd(ls);
    int64_t pos = s.skip(ls, le, isSpace);
    if (pos < le && s.at(pos) == '#') {
      s.add(pos, le, ClassComment);
    } else if (pos < le) {
      // The trailing space is part of the test, so a key such as "exported" is not split. The
      // keyword token covers the six letters.
      if (le - pos >= 7 && s.startsWith(pos, le, "export ")) {
        s.add(pos, pos + 6, ClassKeyword);
        pos = s.skip(pos + 6, le, isBlank);
      }
      const int64_t key = pos;
      while (pos < le && !isBlank(s.at(pos)) && s.at(pos) != '=') ++pos;
      s.add(key, pos, ClassProperty);
      pos = s.skip(pos, le, isSpace);
      // A line without "=" gets just its key coloured.
      if (pos < le && s.at(pos) == '=') {
        s.add(pos, pos + 1, ClassOperator);
        pos = s.skip(pos + 1, le, isBlank);
        // Moves le to the line where the value really ends. Otherwise the later lines of a
        // multi-line value would be read again as keys.
        le = scanEnvValue(s, pos, le);
      }
    }
    ls = le + 1;
  }
  return std::move(s.out);
}

namespace {

// Splits the value from a trailing comment, then picks one colour for the whole value: constant,
// number or string. If from equals le, nothing is added.
void scanINIValue(Scan& s, int64_t from, int64_t le) {
  int64_t comment = le;
  for (int64_t i = from + 1; i < le; ++i) {
    // A comment needs a blank before its marker, so "a;b" stays one value.
    if ((s.at(i) == '#' || s.at(i) == ';') && isBlank(s.at(i - 1))) {
      comment = i;
      break;
    }
  }
  // Drops the blanks before the comment, and a "\r" at the line end, which would otherwise spoil
  // the boolean and number tests.
  const int64_t valueEnd = s.trimRight(from, comment);
  if (from < valueEnd) {
    ColorClass cls = ClassString;
    if (kIniBooleans.contains(lower(s.slice(from, valueEnd)))) {
      cls = ClassConstant;
    } else {
      int64_t k = from;
      // Steps over one sign. A sign alone leaves no characters to test and stays a string, while
      // "-1.5" and also "1.2.3" count as numbers.
      if (s.at(k) == '-' || s.at(k) == '+') ++k;
      bool numeric = k < valueEnd;
      for (int64_t i = k; i < valueEnd && numeric; ++i) {
        numeric = isDigit(s.at(i)) || s.at(i) == '.';
      }
      if (numeric) cls = ClassNumber;
    }
    s.add(from, valueEnd, cls);
  }
  if (comment < le) s.add(comment, le, ClassComment);
}

}  // namespace

Tokens scanINI(std::string_view text) {
  Scan s(text);
  for (int64_t ls = 0; ls < s.n;) {
    const int64_t le = s.lineEnd(ls);
    const int64_t pos = s.skip(ls, le, isSpace);
    if (pos < le) {
      const char c = s.at(pos);
      if (c == '#' || c == ';') {
        s.add(pos, le, ClassComment);
      } else if (c == '[') {
        const int64_t close = s.find(']', pos, le);
        // Text after the "]" is left uncoloured.
        s.add(pos, close < 0 ? le : close + 1, ClassType);
      } else {
        int64_t sep = -1;
        for (int64_t i = pos; i < le; ++i) {
          // Whichever separator comes first splits the line, so "a:b=c" has the key "a" and the
          // value "b=c".
          if (s.at(i) == '=' || s.at(i) == ':') {
            sep = i;
            break;
          }
        }
        if (sep < 0) {
          // A line without a separator is coloured whole, as a bare key.
          s.add(pos, s.trimRight(pos, le), ClassProperty);
        } else {
          s.add(pos, s.trimRight(pos, sep), ClassProperty);
          s.add(sep, sep + 1, ClassOperator);
          scanINIValue(s, s.skip(sep + 1, le, isSpace), le);
        }
      }
    }
    ls = le + 1;
  }
  return std::move(s.out);
}

namespace {

// Colours strings, variables and flags from a to the line end. Quotes do not carry over to the
// next line, even if the instruction does.
void scanDockerArgs(Scan& s, int64_t a, int64_t le) {
  for (int64_t i = a; i < le;) {
    const char c = s.at(i);
    if (c == '"' || c == '\'') {
      int64_t j = i + 1;
      while (j < le) {
        if (s.at(j) == '\\') {
          j += 2;
          continue;
        }
        if (s.at(j) == c) break;
        ++j;
      }
      // An escape at the line end can push j past le, so the end is clamped to the line.
      const int64_t end = j < le ? j + 1 : le;
      s.add(i, end, ClassString);
      // Variables are marked inside double quotes but not inside single ones.
      if (c == '"') s.envRefs(i, end);
      i = end;
    } else if (c == '$') {
      if (i + 1 < le && s.at(i + 1) == '{') {
        const int64_t close = s.find('}', i + 2, le);
        if (close >= 0) s.add(i, close + 1, ClassVariable);
        i = close >= 0 ? close + 1 : i + 1;
      } else {
        int64_t j = i + 1;
        while (j < le && isWord(s.at(j))) ++j;
        s.add(i, j, ClassVariable);
        i = j;
      }
    } else if (c == '-' && i + 1 < le && s.at(i + 1) == '-' && (i == a || isBlank(s.at(i - 1)))) {
      int64_t j = i;
      while (j < le && (s.at(j) == '-' || isWord(s.at(j)))) ++j;
      s.add(i, j, ClassAttribute);
      i = j;
    } else {
      ++i;
    }
  }
}

}  // namespace

// Carries one flag from line to line, whether the previous one ended in a backslash. On a
// continued line the first word is an argument, even if it is spelled like an instruction.
Tokens scanDockerfile(std::string_view text) {
  Scan s(text);
  bool continued = false;
  for (int64_t ls = 0; ls < s.n;) {
    const int64_t le = s.lineEnd(ls);
    const int64_t pos = s.skip(ls, le, isSpace);
    if (pos < le && s.at(pos) == '#') {
      s.add(pos, le, ClassComment);  // leaves the continuation as it was
      ls = le + 1;
      continue;
    }
    int64_t args = pos;
    if (!continued && pos < le) {
      int64_t w = pos;
      while (w < le && isWord(s.at(w))) ++w;
      // An unknown first word leaves args at pos, so it is scanned as part of the arguments.
      const std::string word = lower(s.slice(pos, w));
      if (kDockerInstructions.contains(word)) {
        s.add(pos, w, ClassKeyword);
        args = w;
        if (word == "from") {
          // The bound leaves room for blank, two letters, blank. In "FROM x AS y" the match is at
          // k = 6 and the keyword is [7, 9).
          for (int64_t k = w; k + 4 <= le; ++k) {
            if (isBlank(s.at(k)) && lower(s.slice(k + 1, k + 3)) == "as" && isBlank(s.at(k + 3))) {
              s.add(k + 1, k + 3, ClassKeyword);
              break;
            }
          }
        }
      }
    }
    scanDockerArgs(s, args, le);
    // Trimming first means that spaces or "\r" after the backslash do not break the continuation.
    // A blank line ends it.
    const int64_t trimmed = s.trimRight(ls, le);
    continued = trimmed > ls && s.at(trimmed - 1) == '\\';
    ls = le + 1;
  }
  return std::move(s.out);
}

// Cuts the comment off each line, then splits the rest into fields at blanks and colours each
// field by its form.
Tokens scanGoMod(std::string_view text) {
  Scan s(text);
  for (int64_t ls = 0; ls < s.n;) {
    const int64_t le = s.lineEnd(ls);
    // Found before the fields are split, so that no field, quoted or not, runs into the comment.
    const int64_t slashes = s.find("//", ls, le);
    const int64_t comment = slashes < 0 ? le : slashes;
    int64_t pos = s.skip(ls, comment, isSpace);
    // A directive counts as the first field alone, so a later field spelled "go" keeps another
    // colour.
    bool first = true;
    while (pos < comment) {
      const int64_t start = pos;
      const char c = s.at(pos);
      int64_t end;
      // A quoted field runs to its closing quote and may hold blanks. Each field has at least one
      // character, so the field[0] tests are valid and the loop advances.
      if (c == '"' || c == '`') {
        const int64_t close = s.find(c, pos + 1, comment);
        end = close < 0 ? comment : close + 1;
      } else {
        end = pos;
        while (end < comment && !isBlank(s.at(end))) ++end;
      }
      const std::string_view field = s.slice(start, end);
      // What no test claims is coloured as a module. The "v" test wants a digit next, so "v1.2.3"
      // is a number while "vendor/x" keeps this default.
      ColorClass cls = ClassModule;
      if (first && kGoModDirectives.contains(field)) {
        cls = ClassKeyword;
      } else if (field == "=>") {
        cls = ClassOperator;
      } else if (field.size() == 1 &&
                 std::string_view("()[],").find(field[0]) != std::string_view::npos) {
        cls = ClassPunctuation;
      } else if (field.size() > 1 && field[0] == 'v' && isDigit(field[1])) {
        cls = ClassNumber;
      } else if (field[0] == '"' || field[0] == '`') {
        cls = ClassString;
      } else if (isDigit(field[0])) {
        cls = ClassNumber;
      }
      s.add(start, end, cls);
      first = false;
      pos = s.skip(end, comment, isSpace);
    }
    if (comment < le) s.add(comment, le, ClassComment);
    ls = le + 1;
  }
  return std::move(s.out);
}

Tokens scanDiff(std::string_view text) {
  Scan s(text);
  for (int64_t ls = 0; ls < s.n;) {
    const int64_t le = s.lineEnd(ls);
    if (le > ls) {
      // Must come before the switch, which would colour these file headers as added or removed
      // lines.
      if (s.startsWith(ls, le, "+++ ") || s.startsWith(ls, le, "--- ")) {
        s.add(ls, le, ClassKeyword);
      } else if (s.startsWith(ls, le, "@@")) {
        // Ends the token at the second "@@", leaving the text after it plain.
        const int64_t close = s.find("@@", ls + 2, le);
        s.add(ls, close < 0 ? le : close + 2, ClassType);
      } else {
        switch (s.at(ls)) {
          case '+':
            s.add(ls, le, ClassSuccess);
            break;
          case '-':
            s.add(ls, le, ClassError);
            break;
          case ' ':
            // Unchanged context lines get no token.
            break;
          default:  // "\\ No newline…" and header lines
            s.add(ls, le, ClassMuted);
        }
      }
    }
    ls = le + 1;
  }
  return std::move(s.out);
}

// Protocol Buffers, lexically: keywords, scalar types, strings, numbers, comments, booleans and
// punctuation.
Tokens scanProto(std::string_view text) {
  Scan s(text);
  for (int64_t i = 0; i < s.n;) {
    const char c = s.at(i);
    const char next = i + 1 < s.n ? s.at(i + 1) : '\0';
    if (c == '/' && next == '/') {
      const int64_t end = s.lineEnd(i);
      s.add(i, end, ClassComment);
      i = end;
    } else if (c == '/' && next == '*') {
      const int64_t close = s.find("*/", i + 2, s.n);
      const int64_t end = close < 0 ? s.n : close + 2;
      s.add(i, end, ClassComment);
      i = end;
    } else if (c == '"' || c == '\'') {
      const int64_t le = s.lineEnd(i);
      int64_t j = i + 1;
      while (j < le && s.at(j) != c) j += s.at(j) == '\\' ? 2 : 1;
      const int64_t end = j < le ? j + 1 : le;
      s.add(i, end, ClassString);
      i = end;
    } else if (isDigit(c)) {
      int64_t j = i;
      while (j < s.n && (isWord(s.at(j)) || s.at(j) == '.')) ++j;
      s.add(i, j, ClassNumber);
      i = j;
    } else if (isLetter(c) || c == '_') {
      int64_t j = i;
      while (j < s.n && isWord(s.at(j))) ++j;
      const std::string_view word = s.slice(i, j);
      if (kProtoKeywords.contains(word)) {
        s.add(i, j, ClassKeyword);
      } else if (kProtoScalars.contains(word)) {
        s.add(i, j, ClassType);
      } else if (word == "true" || word == "false") {
        s.add(i, j, ClassConstant);
      }
      // Names in neither set stay uncoloured but are skipped whole, so "int32_value" does not
      // light up as a type.
      i = j;
    } else {
      if (c == '=') {
        s.add(i, i + 1, ClassOperator);
      } else if (std::string_view("(){}[]<>;").find(c) != std::string_view::npos) {
        s.add(i, i + 1, ClassPunctuation);
      }
      ++i;
    }
  }
  return std::move(s.out);
}

}  // namespace zelk::highlight::detail
