#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/domain/key_value.hpp"

// Keeping a request's URL and its query and path parameter tables in step.
namespace tavlen::ui::container {

// The URL with its query rebuilt from the enabled rows: a row the old query already writes keeps
// that text, another one with a key and a value is written escaped (domain::JoinQuery). Parts of
// the old query that no row can stand for ("debug") are kept, in their order, after the rows'
// pairs, and so is the fragment, so editing the table never drops them.
std::string SyncURLFromParams(std::string_view url, const std::vector<domain::KeyValue>& query);

struct URLParams {
  std::vector<domain::KeyValue> Query;
  std::vector<domain::KeyValue> Path;
};
// The rows the URL describes; path rows keep the value, enabled flag and id of the current row
// of the same key, query rows the id of the current enabled row of the same key and place among
// that key's rows.
URLParams SyncParamsFromURL(std::string_view url, const std::vector<domain::KeyValue>& currentPath,
                            const std::vector<domain::KeyValue>& currentQuery);

}  // namespace tavlen::ui::container
