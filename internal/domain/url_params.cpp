#include "internal/domain/url_params.hpp"

#include <map>
#include <optional>
#include <utility>

#include "base/encoding.hpp"

namespace tavlen::domain {

namespace {

// The end of the "{{name}}" placeholder that starts at i (a name without braces), or npos.
size_t placeholderEnd(std::string_view s, size_t i) {
  if (s.substr(i, 2) != "{{") return std::string_view::npos;
  size_t k = i + 2;
  while (k < s.size() && s[k] != '{' && s[k] != '}') ++k;
  if (k > i + 2 && s.substr(k, 2) == "}}") return k + 2;
  return std::string_view::npos;
}

// The first c in s at or after from that no placeholder holds, or npos.
size_t findOutside(std::string_view s, char c, size_t from = 0) {
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] == c) return i;
    if (const size_t end = placeholderEnd(s, i); end != std::string_view::npos) i = end - 1;
  }
  return std::string_view::npos;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool hexPairAt(std::string_view s, size_t i) {
  return i + 1 < s.size() && hexDigit(s[i]) >= 0 && hexDigit(s[i + 1]) >= 0;
}

// Whether the "%" at i begins an escape ("%" and two hex digits).
bool escapeAt(std::string_view s, size_t i) { return s[i] == '%' && hexPairAt(s, i + 1); }

// The character of the escape at i that WriteQueryText makes, or 0: exactly its spelling, so
// that what ReadQueryText gives writes back to the same text. A "%25" reads as "%" only where
// that "%" begins no escape; "%2541" stays, or it would be written back as the user's "%41".
char madeEscapeAt(std::string_view s, size_t i, bool key) {
  if (!escapeAt(s, i)) return 0;
  const std::string_view e = s.substr(i, 3);
  if (e == "%26") return '&';
  if (e == "%23") return '#';
  if (key && e == "%3D") return '=';
  if (e == "%25" && !hexPairAt(s, i + 3)) return '%';
  return 0;
}

// Each piece of a query with the text before and after its first "=" as written.
struct RawPiece {
  std::string_view text, key, value;
  bool pair = false;
};

std::vector<RawPiece> rawPieces(std::string_view query) {
  if (query.starts_with('?')) query.remove_prefix(1);
  query = query.substr(0, findOutside(query, '#'));
  std::vector<RawPiece> out;
  size_t at = 0;
  while (at <= query.size()) {
    size_t amp = findOutside(query, '&', at);
    if (amp == std::string_view::npos) amp = query.size();
    if (amp > at) {
      RawPiece p;
      p.text = query.substr(at, amp - at);
      const size_t eq = findOutside(p.text, '=');
      p.pair = eq != std::string_view::npos;
      p.key = p.text.substr(0, eq);
      if (p.pair) p.value = p.text.substr(eq + 1);
      out.push_back(p);
    }
    at = amp + 1;
  }
  return out;
}

// The pairs a URL written from these rows would hold.
std::vector<std::pair<std::string, std::string>> shownPairs(const std::vector<KeyValue>& rows) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const KeyValue& kv : rows) {
    if (kv.Enable && !kv.Key.empty() && !kv.Value.empty()) out.emplace_back(kv.Key, kv.Value);
  }
  return out;
}

// The URL's pieces whose key and value are both set.
std::vector<RawPiece> shownPieces(std::string_view url) {
  const std::optional<std::string_view> query = CutURL(url).query;
  std::vector<RawPiece> out;
  if (!query) return out;
  for (const RawPiece& p : rawPieces(*query)) {
    if (p.pair && !p.key.empty() && !p.value.empty()) out.push_back(p);
  }
  return out;
}

// Whether a row's key and value stand for the piece: as a row reads it, or as written.
bool standsFor(const std::pair<std::string, std::string>& row, const RawPiece& p) {
  if (row.first == p.key && row.second == p.value) return true;
  return row.first == ReadQueryText(p.key, true) && row.second == ReadQueryText(p.value, false);
}

}  // namespace

URLCut CutURL(std::string_view url) {
  URLCut cut;
  const size_t hash = findOutside(url, '#');
  if (hash != std::string_view::npos) cut.fragment = url.substr(hash + 1);
  const std::string_view rest = url.substr(0, hash);
  const size_t q = findOutside(rest, '?');
  cut.before = rest.substr(0, q);
  if (q != std::string_view::npos) cut.query = rest.substr(q + 1);
  return cut;
}

std::string WithQueryText(std::string_view url, std::string_view query) {
  const URLCut cut = CutURL(url);
  std::string out(cut.before);
  if (!query.empty()) {
    out += '?';
    out += query;
  }
  if (cut.fragment) {
    out += '#';
    out += *cut.fragment;
  }
  return out;
}

std::string WriteQueryText(std::string_view text, bool key) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (const size_t end = placeholderEnd(text, i); end != std::string_view::npos) {
      out.append(text.substr(i, end - i));
      i = end - 1;
      continue;
    }
    const char c = text[i];
    // A "%" that begins an escape is the user's own: it goes as typed, whatever it stands for.
    if ((c == '%' && !escapeAt(text, i)) || c == '&' || c == '#' || (key && c == '=')) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string ReadQueryText(std::string_view text, bool key) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (const size_t end = placeholderEnd(text, i); end != std::string_view::npos) {
      out.append(text.substr(i, end - i));
      i = end - 1;
      continue;
    }
    if (const char c = madeEscapeAt(text, i, key)) {
      out += c;
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<QueryPiece> QueryPieces(std::string_view query) {
  std::vector<QueryPiece> out;
  for (const RawPiece& p : rawPieces(query)) {
    QueryPiece piece;
    piece.text = std::string(p.text);
    piece.pair = p.pair;
    piece.key = ReadQueryText(p.key, true);
    piece.value = ReadQueryText(p.value, false);
    out.push_back(std::move(piece));
  }
  return out;
}

std::vector<KeyValue> ParseQueryParams(std::string_view query) {
  std::vector<KeyValue> rows;
  for (QueryPiece& piece : QueryPieces(query)) {
    // A value may hold "=" (base64 padding, signatures): the key ends at the first one.
    if (!piece.pair) continue;
    KeyValue kv;
    kv.ID = base::NewUUID();
    kv.Key = std::move(piece.key);
    kv.Value = std::move(piece.value);
    kv.Enable = true;
    rows.push_back(std::move(kv));
  }
  return rows;
}

std::vector<std::string> QueryPartsWithoutRow(std::string_view query) {
  std::vector<std::string> out;
  for (const RawPiece& p : rawPieces(query)) {
    if (!p.pair) out.emplace_back(p.text);
  }
  return out;
}

namespace {

constexpr size_t kNoSource = static_cast<size_t>(-1);

// A row with the index of the current row it continues (whose id it kept), or kNoSource.
struct SourcedRow {
  KeyValue row;
  size_t source = kNoSource;
};

std::vector<SourcedRow> queryRowsKeepingIDs(std::string_view query,
                                            const std::vector<KeyValue>& current) {
  std::map<std::string, std::vector<size_t>> byKey;
  for (size_t i = 0; i < current.size(); ++i) {
    if (current[i].Enable) byKey[current[i].Key].push_back(i);
  }
  std::map<std::string, size_t> seen;
  std::vector<SourcedRow> out;
  for (KeyValue& row : ParseQueryParams(query)) {
    SourcedRow r{std::move(row)};
    const size_t nth = seen[r.row.Key]++;
    auto it = byKey.find(r.row.Key);
    if (it != byKey.end() && nth < it->second.size() && !current[it->second[nth]].ID.empty()) {
      r.source = it->second[nth];
      r.row.ID = current[r.source].ID;
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<SourcedRow> alignedQueryRows(std::string_view url, const std::vector<KeyValue>& rows) {
  const std::optional<std::string_view> query = CutURL(url).query;
  std::vector<SourcedRow> fromURL =
      query ? queryRowsKeepingIDs(*query, rows) : std::vector<SourcedRow>{};
  std::vector<SourcedRow> out;
  size_t next = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].Enable) {
      out.push_back(SourcedRow{rows[i], i});
    } else if (next < fromURL.size()) {
      out.push_back(std::move(fromURL[next++]));
    }
  }
  for (; next < fromURL.size(); ++next) out.push_back(std::move(fromURL[next]));
  return out;
}

}  // namespace

std::vector<KeyValue> ParseQueryParamsKeepingIDs(std::string_view query,
                                                 const std::vector<KeyValue>& current) {
  std::vector<KeyValue> out;
  for (SourcedRow& r : queryRowsKeepingIDs(query, current)) out.push_back(std::move(r.row));
  return out;
}

bool QueryParamsAgree(std::string_view url, const std::vector<KeyValue>& rows) {
  const std::vector<RawPiece> pieces = shownPieces(url);
  const auto pairs = shownPairs(rows);
  if (pieces.size() != pairs.size()) return false;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (!standsFor(pairs[i], pieces[i])) return false;
  }
  return true;
}

std::vector<KeyValue> AlignQueryParams(std::string_view url, const std::vector<KeyValue>& rows) {
  std::vector<KeyValue> out;
  for (SourcedRow& r : alignedQueryRows(url, rows)) out.push_back(std::move(r.row));
  return out;
}

std::vector<KeyValue> QueryRowsForURL(std::string_view url, const std::vector<KeyValue>& rows) {
  if (QueryParamsAgree(url, rows) || !CutURL(url).query) return rows;
  return AlignQueryParams(url, rows);
}

bool AlignRequestQueryParams(base::yaml::Node& doc) {
  if (!doc.IsMapping()) return false;
  const base::yaml::Node* kind = doc.Find("kind");
  if (kind == nullptr || !kind->IsScalar() || kind->scalar() != "Request") return false;
  base::yaml::Node* spec = doc.Find("spec");
  base::yaml::Node* http = spec != nullptr && spec->IsMapping() ? spec->Find("http") : nullptr;
  if (http == nullptr || !http->IsMapping()) return false;
  // Without a request record there are no rows to bring in line.
  base::yaml::Node* request = http->Find("request");
  if (request == nullptr || !request->IsMapping()) return false;
  const base::yaml::Node* listed = request->Find("queryParams");
  if (listed != nullptr && !listed->IsNull() && !listed->IsSequence()) return false;

  base::yaml::DecodeErrors errors;
  base::yaml::Reader reader(*http, errors);
  std::string url;
  reader["url"] >> url;
  std::vector<KeyValue> rows;
  ReadKeyValues(reader["request"]["queryParams"], rows);
  if (errors.first || QueryParamsAgree(url, rows)) return false;

  base::yaml::Node out = base::yaml::Node::Sequence();
  for (const SourcedRow& r : alignedQueryRows(url, rows)) {
    // A row the URL left as it was is written back as it was read.
    const bool same = r.source != kNoSource && rows[r.source] == r.row;
    out.Append(same ? listed->items()[r.source] : KeyValueToYaml(r.row));
  }
  request->Set("queryParams", std::move(out));
  return true;
}

std::vector<KeyValue> ParsePathParams(std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  std::vector<KeyValue> rows;
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] != '{') {
      ++i;
      continue;
    }
    if (i + 1 < path.size() && path[i + 1] == '{') {
      i += 2;
      continue;
    }
    size_t close = path.find_first_of("{}", i + 1);
    if (close == std::string_view::npos || path[close] == '{') {
      // An unclosed brace is ordinary text.
      ++i;
      continue;
    }
    if (close > i + 1) {
      KeyValue kv;
      kv.ID = base::NewUUID();
      kv.Key = std::string(path.substr(i + 1, close - i - 1));
      kv.Enable = true;
      rows.push_back(std::move(kv));
    }
    i = close + 1;
  }
  return rows;
}

std::string JoinQuery(const std::vector<KeyValue>& rows, const std::vector<QueryPiece>& written,
                      const std::vector<std::string>& extra) {
  // Each pair piece by its key and value as read and as written; the first not yet taken serves.
  struct Queue {
    std::vector<size_t> pieces;
    size_t next = 0;  // those before it are taken
  };
  using Index = std::map<std::pair<std::string, std::string>, Queue>;
  Index byRead, byText;
  for (size_t i = 0; i < written.size(); ++i) {
    const QueryPiece& p = written[i];
    if (!p.pair) continue;
    byRead[{p.key, p.value}].pieces.push_back(i);
    const size_t eq = findOutside(p.text, '=');
    byText[{p.text.substr(0, eq), p.text.substr(eq + 1)}].pieces.push_back(i);
  }
  std::vector<bool> taken(written.size());
  auto take = [&taken](Index& index, const KeyValue& kv) -> std::optional<size_t> {
    auto it = index.find({kv.Key, kv.Value});
    if (it == index.end()) return std::nullopt;
    Queue& q = it->second;
    while (q.next < q.pieces.size() && taken[q.pieces[q.next]]) ++q.next;
    if (q.next == q.pieces.size()) return std::nullopt;
    taken[q.pieces[q.next]] = true;
    return q.pieces[q.next];
  };
  std::string out;
  auto add = [&out](std::string_view part) {
    if (!out.empty()) out += '&';
    out += part;
  };
  for (const KeyValue& kv : rows) {
    if (!kv.Enable) continue;
    std::optional<size_t> piece = take(byRead, kv);
    if (!piece) piece = take(byText, kv);
    if (piece) {
      add(written[*piece].text);
    } else if (!kv.Key.empty() && !kv.Value.empty()) {
      add(WriteQueryText(kv.Key, true) + "=" + WriteQueryText(kv.Value, false));
    }
  }
  for (const std::string& part : extra) add(part);
  return out;
}

std::string EncodeQueryParams(const std::vector<KeyValue>& rows) { return JoinQuery(rows, {}, {}); }

}  // namespace tavlen::domain
