#include "internal/domain/url_params.hpp"

#include <map>
#include <optional>
#include <utility>

#include "base/encoding.hpp"
#include "base/strings.hpp"

namespace tavlen::domain {

namespace {

std::optional<std::string_view> queryOf(std::string_view url) {
  const size_t q = url.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  return url.substr(q + 1);
}

// The pairs a URL written from these rows would hold.
std::vector<std::pair<std::string, std::string>> shownPairs(const std::vector<KeyValue>& rows) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const KeyValue& kv : rows) {
    if (kv.Enable && !kv.Key.empty() && !kv.Value.empty()) out.emplace_back(kv.Key, kv.Value);
  }
  return out;
}

}  // namespace

std::vector<KeyValue> ParseQueryParams(std::string_view query) {
  if (query.starts_with('?')) query.remove_prefix(1);
  std::vector<KeyValue> rows;
  if (query.empty()) return rows;
  for (const std::string& piece : base::Split(query, "&")) {
    // A value may hold "=" (base64 padding, signatures): the key ends at the first one.
    const size_t eq = piece.find('=');
    if (eq == std::string::npos) continue;
    KeyValue kv;
    kv.ID = base::NewUUID();
    kv.Key = piece.substr(0, eq);
    kv.Value = piece.substr(eq + 1);
    kv.Enable = true;
    rows.push_back(std::move(kv));
  }
  return rows;
}

std::vector<std::string> QueryPartsWithoutRow(std::string_view query) {
  if (query.starts_with('?')) query.remove_prefix(1);
  std::vector<std::string> out;
  if (query.empty()) return out;
  for (std::string& piece : base::Split(query, "&")) {
    if (!piece.empty() && piece.find('=') == std::string::npos) out.push_back(std::move(piece));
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
  const std::optional<std::string_view> query = queryOf(url);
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
  const std::optional<std::string_view> query = queryOf(url);
  return shownPairs(query ? ParseQueryParams(*query) : std::vector<KeyValue>{}) == shownPairs(rows);
}

std::vector<KeyValue> AlignQueryParams(std::string_view url, const std::vector<KeyValue>& rows) {
  std::vector<KeyValue> out;
  for (SourcedRow& r : alignedQueryRows(url, rows)) out.push_back(std::move(r.row));
  return out;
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

std::string EncodeQueryParams(const std::vector<KeyValue>& rows) {
  std::string out;
  for (const KeyValue& kv : rows) {
    if (!kv.Enable || kv.Key.empty() || kv.Value.empty()) continue;
    if (!out.empty()) out += '&';
    out += kv.Key;
    out += '=';
    out += kv.Value;
  }
  return out;
}

}  // namespace tavlen::domain
