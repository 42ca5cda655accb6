#include "ui/container/url_sync.hpp"

#include "internal/domain/url_params.hpp"

namespace tavlen::ui::container {

std::string SyncURLFromParams(std::string_view url, const std::vector<domain::KeyValue>& query) {
  const size_t q = url.find('?');
  if (!query.empty() && url.empty()) return "";
  if (query.empty() && q == std::string_view::npos) return std::string(url);
  const std::string_view base = url.substr(0, q);
  std::string encoded = domain::EncodeQueryParams(query);
  if (q != std::string_view::npos) {
    for (const std::string& part : domain::QueryPartsWithoutRow(url.substr(q + 1))) {
      if (!encoded.empty()) encoded += '&';
      encoded += part;
    }
  }
  if (encoded.empty()) return std::string(base);
  return std::string(base) + "?" + encoded;
}

URLParams SyncParamsFromURL(std::string_view url, const std::vector<domain::KeyValue>& currentPath,
                            const std::vector<domain::KeyValue>& currentQuery) {
  URLParams out;
  if (url.empty()) return out;
  const size_t q = url.find('?');
  if (q != std::string_view::npos) {
    out.Query = domain::ParseQueryParamsKeepingIDs(url.substr(q + 1), currentQuery);
  }
  out.Path = domain::ParsePathParams(url.substr(0, q));
  for (const domain::KeyValue& cur : currentPath) {
    for (domain::KeyValue& row : out.Path) {
      if (row.Key != cur.Key) continue;
      row.Value = cur.Value;
      row.Enable = cur.Enable;
      if (!cur.ID.empty()) row.ID = cur.ID;
    }
  }
  return out;
}

}  // namespace tavlen::ui::container
