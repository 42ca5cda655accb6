/*
 * Rewrites a URL's query from table rows and reads rows back from a URL, keeping from the current
 * rows what the URL cannot say, such as their ids.
 */
#include "ui/container/url_sync.hpp"

#include "internal/domain/url_params.hpp"

namespace tavlen::ui::container {

std::string SyncURLFromParams(std::string_view url, const std::vector<domain::KeyValue>& query) {
  // Rows alone make no URL, so the result stays empty until there is one.
  if (!query.empty() && url.empty()) return "";
  const domain::URLCut cut = domain::CutURL(url);
  if (query.empty() && !cut.query) return std::string(url);
  const std::string_view old = cut.query.value_or("");
  return domain::WithQueryText(
      url, domain::JoinQuery(query, domain::QueryPieces(old), domain::QueryPartsWithoutRow(old)));
}

URLParams SyncParamsFromURL(std::string_view url, const std::vector<domain::KeyValue>& currentPath,
                            const std::vector<domain::KeyValue>& currentQuery) {
  URLParams out;
  if (url.empty()) return out;
  const domain::URLCut cut = domain::CutURL(url);
  if (cut.query) out.Query = domain::ParseQueryParamsKeepingIDs(*cut.query, currentQuery);
  out.Path = domain::ParsePathParams(cut.before);
  // Current rows with the same key apply in order: values 1 then 2 leave 2, while an empty later
  // id keeps the earlier one.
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
