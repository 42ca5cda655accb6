#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "internal/yamlmerge/value.hpp"

// Three-way merge of one YAML document (the common ancestor, this branch's and the incoming
// version): values only one side changed are merged; values both sides changed differently
// become conflicts named by path ("spec.headers[X-Api].value").
namespace tavlen::yamlmerge {

// The pick for one conflict.
enum Side : int {
  SideNone = 0,
  SideOurs = 1,
  SideTheirs = 2,
};

// One value both sides changed differently; missing where a version lacks it.
struct Conflict {
  std::string Path;
  Value Base;
  Value Ours;
  Value Theirs;
};

// A request's URL, one side's, as its query rows stand for it.
struct SideURL {
  Value url;   // as that side wrote it
  Value rest;  // the URL without its query (fragment kept), or missing with the URL
  std::vector<std::pair<std::string, std::string>> pairs;  // its enabled rows' keys and values
  std::vector<std::string> rowless;                        // query parts no row stands for
};

// A request whose sides wrote different URLs: its query is written from the merged query rows,
// so that a change to one parameter merges with a change to another or to the rest of the URL,
// and a parameter both sides changed is the one conflict of its row.
struct QueryFromRows {
  SideURL ours, theirs;
  std::vector<std::string> rowless;  // merged
};

class Result {
 public:
  // In the order found: depth first, in the merged order of keys and items.
  std::vector<Conflict> Conflicts;
  // The merged document, with a slot where each conflict stands.
  Value tree;
  // Set while merging two request documents.
  bool request = false;
  // Set when a request's URL is written from its rows; its tree holds the merged rest of the URL
  // (all but the query) there.
  std::optional<QueryFromRows> query;

  // The resolved document, or none when it is missing (the file is to be deleted).
  base::Result<std::optional<std::string>> Apply(const std::vector<Side>& picks) const;
  // Whether the resolved document is missing; an unpicked conflict counts as ours.
  bool Deleted(const std::vector<Side>& picks) const;

  Value merge(const std::string& path, const Value& b, const Value& o, const Value& t);
  Value mergeMaps(const std::string& path, const Value& b, const Value& o, const Value& t);
  Value mergeLists(const std::string& path, const std::vector<Value>& b,
                   const std::vector<Value>& o, const std::vector<Value>& t);
  Value fill(const Value& v, const std::vector<Side>& picks) const;
  // The URL of the "spec.http" maps of a request.
  Value mergeURL(const Value& b, const Value& o, const Value& t);
  // Records a conflict; the slot that stands for it.
  Value conflict(const std::string& path, const Value& b, const Value& o, const Value& t);
};

// Merges the three versions; each may be absent (the file does not exist in that version).
base::Result<Result> Merge(std::optional<std::string_view> common,
                           std::optional<std::string_view> ours,
                           std::optional<std::string_view> theirs);

// Display text of a conflict's value: "" for missing, "null", block YAML for maps and lists,
// texts without quotes.
std::string Show(const Value& v);

// Whether every item is a map with a non-empty text "id"; missing and empty lists count.
bool idList(const Value& v);
// The first item whose "id" text equals the id, or missing.
const Value& byID(const std::vector<Value>& items, std::string_view id);
// The item after nth others with that id (0: the first), or missing.
const Value& nthByID(const std::vector<Value>& items, std::string_view id, size_t nth);
// A list item's label: its "key" text, else its "name" text, else its id.
std::string itemLabel(const std::vector<const Value*>& candidates);

}  // namespace tavlen::yamlmerge
