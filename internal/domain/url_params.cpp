#include "internal/domain/url_params.hpp"

#include "base/encoding.hpp"
#include "base/strings.hpp"

namespace tavlen::domain {

std::vector<KeyValue> ParseQueryParams(std::string_view query) {
  if (query.starts_with('?')) query.remove_prefix(1);
  std::vector<KeyValue> rows;
  if (query.empty()) return rows;
  for (const std::string& piece : base::Split(query, "&")) {
    std::vector<std::string> parts = base::Split(piece, "=");
    if (parts.size() != 2) continue;
    KeyValue kv;
    kv.ID = base::NewUUID();
    kv.Key = parts[0];
    kv.Value = parts[1];
    kv.Enable = true;
    rows.push_back(std::move(kv));
  }
  return rows;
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
