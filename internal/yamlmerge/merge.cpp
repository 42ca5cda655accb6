#include "internal/yamlmerge/merge.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "base/format.hpp"
#include "base/strings.hpp"
#include "base/yaml.hpp"
#include "internal/domain/key_value.hpp"
#include "internal/domain/url_params.hpp"

namespace tavlen::yamlmerge {
namespace {

std::string join(const std::string& parent, const std::string& key) {
  return parent.empty() ? key : parent + "." + key;
}

// One version read into a tree: absent is missing, an empty document an empty map, and
// anything but a mapping at the top level is refused.
base::Result<Value> parse(const char* which, std::optional<std::string_view> bytes) {
  if (!bytes) return Value::Missing();
  auto node = base::yaml::Parse(*bytes);
  if (!node) {
    return base::Fail(base::Error::Wrapping(
        base::Sprintf("%s is not valid YAML: %s", which, node.error().Message()), {node.error()}));
  }
  if (node->IsNull()) return Value::Map();
  if (!node->IsMapping()) {
    base::Error reason(base::Sprintf("yaml: line %d: the document is a %s, not a mapping",
                                     node->line(), node->IsSequence() ? "list" : "single value"));
    return base::Fail(base::Error::Wrapping(
        base::Sprintf("%s is not valid YAML: %s", which, reason.Message()), {reason}));
  }
  // A request's query rows as its URL describes them, which decides in the editor too: each
  // side's rows then stand for its URL's query when the query is merged through them.
  domain::AlignRequestQueryParams(*node);
  return FromNode(*node);
}

const Value* IdOf(const Value& item) {
  const Value& id = get(item, "id");
  return id.kind == Value::Kind::Text && !id.text.empty() ? &id : nullptr;
}

const std::vector<Value>& Items(const Value& v) {
  static const std::vector<Value> none;
  return v.IsList() ? v.list : none;
}

constexpr std::string_view kHTTP = "spec.http";

bool IsRequest(const Value& doc) {
  const Value& kind = get(doc, "kind");
  return kind.kind == Value::Kind::Text && kind.text == "Request";
}

Value* Member(Value& map, std::string_view key) {
  if (!map.IsMap()) return nullptr;
  for (auto& [k, v] : map.map) {
    if (k == key) return &v;
  }
  return nullptr;
}

// The query rows of a request document, or null.
Value* QueryRowsIn(Value& doc) {
  Value* spec = Member(doc, "spec");
  Value* http = spec != nullptr ? Member(*spec, "http") : nullptr;
  Value* request = http != nullptr ? Member(*http, "request") : nullptr;
  return request != nullptr ? Member(*request, "queryParams") : nullptr;
}

// Rows as the program reads them, one per item, or none when they do not read.
std::optional<std::vector<domain::KeyValue>> ReadRows(const Value& list) {
  std::vector<domain::KeyValue> rows;
  if (IsMissing(list)) return rows;
  const base::yaml::Node node = ToNode(list);
  base::yaml::DecodeErrors errors;
  domain::ReadKeyValues(base::yaml::Reader(node, errors), rows);
  if (errors.first) return std::nullopt;
  return rows;
}

// Rows made afresh from a typed URL (older versions gave each a new id) stand for the parameter
// of their key and place among that key's enabled rows. Such a row takes the id of the row there
// in the other version when neither id is known to the other version, so one parameter changed
// on both sides is one row, whose change is one conflict.
void AdoptIDs(Value* rows, const Value* from) {
  if (rows == nullptr || from == nullptr || !rows->IsList() || !from->IsList() || !idList(*rows) ||
      !idList(*from)) {
    return;
  }
  const auto mine = ReadRows(*rows);
  const auto theirs = ReadRows(*from);
  if (!mine || !theirs || mine->size() != rows->list.size() ||
      theirs->size() != from->list.size()) {
    return;
  }
  std::set<std::string> myIDs, theirIDs;
  for (const domain::KeyValue& kv : *mine) myIDs.insert(kv.ID);
  for (const domain::KeyValue& kv : *theirs) theirIDs.insert(kv.ID);
  std::map<std::pair<std::string, size_t>, size_t> open;  // key and place: item of `from`
  std::map<std::string, size_t> seen;
  for (size_t i = 0; i < theirs->size(); ++i) {
    const domain::KeyValue& kv = (*theirs)[i];
    if (!kv.Enable) continue;
    const size_t nth = seen[kv.Key]++;
    if (!myIDs.contains(kv.ID)) open[{kv.Key, nth}] = i;
  }
  seen.clear();
  for (size_t i = 0; i < mine->size(); ++i) {
    const domain::KeyValue& kv = (*mine)[i];
    if (!kv.Enable) continue;
    const size_t nth = seen[kv.Key]++;
    if (theirIDs.contains(kv.ID)) continue;
    auto it = open.find({kv.Key, nth});
    if (it == open.end()) continue;
    if (Value* id = Member(rows->list[i], "id")) *id = get(from->list[it->second], "id");
  }
}

SideURL SideOf(const Value& url, const std::vector<domain::KeyValue>& rows) {
  SideURL s;
  s.url = url;
  if (!IsMissing(url)) {
    s.rest = Value::Text(domain::WithQueryText(url.text, ""));
    const std::optional<std::string_view> query = domain::CutURL(url.text).query;
    if (query) s.rowless = domain::QueryPartsWithoutRow(*query);
  }
  for (const domain::KeyValue& kv : rows) {
    if (kv.Enable) s.pairs.emplace_back(kv.Key, kv.Value);
  }
  return s;
}

// Query parts no row stands for, merged by presence (a part written twice is two parts): kept
// where both sides have it, else as the side that changed it from the base has it.
std::vector<std::string> MergeParts(const std::vector<std::string>& b,
                                    const std::vector<std::string>& o,
                                    const std::vector<std::string>& t) {
  auto counted = [](const std::vector<std::string>& parts) {
    std::set<std::pair<std::string, size_t>> out;
    std::map<std::string, size_t> seen;
    for (const std::string& p : parts) out.insert({p, seen[p]++});
    return out;
  };
  const auto inB = counted(b), inO = counted(o), inT = counted(t);
  std::vector<std::string> out;
  std::set<std::pair<std::string, size_t>> done;
  for (const auto* side : {&o, &t}) {
    std::map<std::string, size_t> seen;
    for (const std::string& p : *side) {
      const std::pair<std::string, size_t> key{p, seen[p]++};
      if (!done.insert(key).second) continue;
      const bool ob = inB.contains(key), oo = inO.contains(key), ot = inT.contains(key);
      if (oo == ot ? oo : (ob == oo ? ot : oo)) out.push_back(p);
    }
  }
  return out;
}

// The URL of a merged request written from its query rows: the merged rest of the URL with,
// before its fragment, the enabled rows as a table edit writes them (a row either side's URL
// writes keeps that text), then the parts no row stands for. A side whose URL stands for the same
// is kept as written.
void WriteQuery(base::yaml::Node& doc, const QueryFromRows& q) {
  base::yaml::Node* spec = doc.IsMapping() ? doc.Find("spec") : nullptr;
  base::yaml::Node* http = spec != nullptr && spec->IsMapping() ? spec->Find("http") : nullptr;
  if (http == nullptr || !http->IsMapping()) return;
  const base::yaml::Node* url = http->Find("url");
  if (url != nullptr && !url->IsScalar()) return;
  base::yaml::DecodeErrors errors;
  std::vector<domain::KeyValue> rows;
  domain::ReadKeyValues(base::yaml::Reader(*http, errors)["request"]["queryParams"], rows);
  if (errors.first) return;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const domain::KeyValue& kv : rows) {
    if (kv.Enable) pairs.emplace_back(kv.Key, kv.Value);
  }
  const Value rest = url != nullptr ? Value::Text(url->scalar()) : Value::Missing();
  std::vector<domain::QueryPiece> written;
  for (const SideURL* side : {&q.ours, &q.theirs}) {
    if (equal(side->rest, rest) && side->pairs == pairs && side->rowless == q.rowless) {
      if (IsMissing(side->url)) {
        http->Remove("url");
      } else {
        http->Set("url", ToNode(side->url));
      }
      return;
    }
    if (IsMissing(side->url)) continue;
    const std::optional<std::string_view> query = domain::CutURL(side->url.text).query;
    if (!query) continue;
    for (domain::QueryPiece& piece : domain::QueryPieces(*query))
      written.push_back(std::move(piece));
  }
  const std::string query = domain::JoinQuery(rows, written, q.rowless);
  if (url == nullptr && query.empty()) return;
  http->Set("url",
            ToNode(Value::Text(domain::WithQueryText(url != nullptr ? url->scalar() : "", query))));
}

}  // namespace

bool idList(const Value& v) {
  if (IsMissing(v)) return true;
  if (!v.IsList()) return false;
  return std::all_of(v.list.begin(), v.list.end(),
                     [](const Value& item) { return item.IsMap() && IdOf(item); });
}

const Value& byID(const std::vector<Value>& items, std::string_view id) {
  return nthByID(items, id, 0);
}

const Value& nthByID(const std::vector<Value>& items, std::string_view id, size_t nth) {
  static const Value missing;
  for (const Value& item : items) {
    const Value* own = IdOf(item);
    if (own && own->text == id && nth-- == 0) return item;
  }
  return missing;
}

std::string itemLabel(const std::vector<const Value*>& candidates) {
  for (const char* field : {"key", "name"}) {
    for (const Value* c : candidates) {
      if (!c->IsMap()) continue;
      const Value& v = get(*c, field);
      if (v.kind == Value::Kind::Text && !v.text.empty()) return v.text;
    }
  }
  for (const Value* c : candidates) {
    if (c->IsMap()) return Printed(get(*c, "id"));
  }
  return "?";
}

Value Result::merge(const std::string& path, const Value& b, const Value& o, const Value& t) {
  if (equal(o, t)) return o;
  if (equal(b, o)) return t;
  if (equal(b, t)) return o;
  if (o.IsMap() && t.IsMap()) return mergeMaps(path, b.IsMap() ? b : Value::Map(), o, t);
  if (idList(o) && idList(t)) {
    static const std::vector<Value> none;
    return mergeLists(path, idList(b) ? Items(b) : none, Items(o), Items(t));
  }
  return conflict(path, b, o, t);
}

Value Result::mergeMaps(const std::string& path, const Value& b, const Value& o, const Value& t) {
  std::vector<std::string> keys;
  for (const Value* side : {&o, &t}) {
    for (const auto& [k, v] : side->map) {
      if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    }
  }
  Value out = Value::Map();
  for (const std::string& k : keys) {
    if (request && k == "url" && path == kHTTP) {
      out.map.emplace_back(k, mergeURL(b, o, t));
    } else {
      out.map.emplace_back(k, merge(join(path, k), get(b, k), get(o, k), get(t, k)));
    }
  }
  return out;
}

Value Result::mergeURL(const Value& b, const Value& o, const Value& t) {
  const std::string path = join(std::string(kHTTP), "url");
  const Value& ub = get(b, "url");
  const Value& uo = get(o, "url");
  const Value& ut = get(t, "url");
  // Only rows that stand for their URL's query (a request record without rows does not) can
  // carry it through the merge.
  auto standsFor = [](const Value& u, const std::optional<std::vector<domain::KeyValue>>& rows) {
    return (IsMissing(u) || u.kind == Value::Kind::Text) && rows &&
           domain::QueryParamsAgree(u.text, *rows);
  };
  auto rows = [](const Value& http) { return ReadRows(get(get(http, "request"), "queryParams")); };
  const auto rb = rows(b), ro = rows(o), rt = rows(t);
  if (equal(uo, ut) || !standsFor(ub, rb) || !standsFor(uo, ro) || !standsFor(ut, rt)) {
    return merge(path, ub, uo, ut);
  }
  QueryFromRows q;
  const SideURL sb = SideOf(ub, *rb);
  q.ours = SideOf(uo, *ro);
  q.theirs = SideOf(ut, *rt);
  q.rowless = MergeParts(sb.rowless, q.ours.rowless, q.theirs.rowless);
  Value rest = merge(path, sb.rest, q.ours.rest, q.theirs.rest);
  query = std::move(q);
  return rest;
}

Value Result::mergeLists(const std::string& path, const std::vector<Value>& b,
                         const std::vector<Value>& o, const std::vector<Value>& t) {
  // Items are told apart by id and by how many items of that id came before them, so a row
  // copied by hand (the same id twice) stays a row of its own instead of vanishing into the
  // first one.
  std::vector<std::pair<std::string, size_t>> order;
  std::set<std::pair<std::string, size_t>> listed;
  for (const auto* side : {&o, &t}) {
    std::map<std::string, size_t> seen;
    for (const Value& item : *side) {
      const std::string& id = IdOf(item)->text;
      std::pair<std::string, size_t> key{id, seen[id]++};
      if (listed.insert(key).second) order.push_back(std::move(key));
    }
  }
  Value out = Value::List();
  for (const auto& [id, nth] : order) {
    const Value& bi = nthByID(b, id, nth);
    const Value& oi = nthByID(o, id, nth);
    const Value& ti = nthByID(t, id, nth);
    std::string where = path + "[" + itemLabel({&oi, &ti, &bi}) + "]";
    if (nth == 0) {
      out.list.push_back(merge(where, bi, oi, ti));
    } else if (equal(oi, ti) || equal(bi, ti)) {
      out.list.push_back(oi);
    } else if (equal(bi, oi)) {
      out.list.push_back(ti);
    } else {
      // Further rows under one id pair up only by position, which says too little to merge
      // them field by field: the colliding rows are one conflict.
      out.list.push_back(conflict(where, bi, oi, ti));
    }
  }
  return out;
}

Value Result::conflict(const std::string& path, const Value& b, const Value& o, const Value& t) {
  Conflicts.push_back(Conflict{path, b, o, t});
  return Value::Slot(static_cast<int>(Conflicts.size()) - 1);
}

Value Result::fill(const Value& v, const std::vector<Side>& picks) const {
  switch (v.kind) {
    case Value::Kind::Slot: {
      const Conflict& c = Conflicts.at(static_cast<size_t>(v.slot));
      Side pick = static_cast<size_t>(v.slot) < picks.size() ? picks[static_cast<size_t>(v.slot)]
                                                             : SideNone;
      return pick == SideTheirs ? c.Theirs : c.Ours;
    }
    case Value::Kind::Map: {
      Value out = Value::Map();
      for (const auto& [k, item] : v.map) {
        Value filled = fill(item, picks);
        if (!IsMissing(filled)) out.map.emplace_back(k, std::move(filled));
      }
      return out;
    }
    case Value::Kind::List: {
      Value out = Value::List();
      for (const Value& item : v.list) {
        Value filled = fill(item, picks);
        if (!IsMissing(filled)) out.list.push_back(std::move(filled));
      }
      return out;
    }
    default:
      return v;
  }
}

base::Result<std::optional<std::string>> Result::Apply(const std::vector<Side>& picks) const {
  if (picks.size() != Conflicts.size()) {
    return base::Fail(base::Sprintf("%d conflicts, %d choices", Conflicts.size(), picks.size()));
  }
  for (size_t i = 0; i < picks.size(); ++i) {
    if (picks[i] != SideOurs && picks[i] != SideTheirs) {
      return base::Fail(base::Sprintf("pick a version for %s", Conflicts[i].Path));
    }
  }
  Value filled = fill(tree, picks);
  if (IsMissing(filled)) return std::optional<std::string>();
  base::yaml::Node doc = ToNode(filled);
  if (query) WriteQuery(doc, *query);
  // Rows that still describe another query than the URL (where the URL was not written from
  // them) follow the URL, as in the editor.
  domain::AlignRequestQueryParams(doc);
  return std::optional<std::string>(base::yaml::Emit(doc));
}

bool Result::Deleted(const std::vector<Side>& picks) const { return IsMissing(fill(tree, picks)); }

base::Result<Result> Merge(std::optional<std::string_view> common,
                           std::optional<std::string_view> ours,
                           std::optional<std::string_view> theirs) {
  auto b = parse("the common version", common);
  if (!b) return base::Fail(b.error());
  auto o = parse("this version", ours);
  if (!o) return base::Fail(o.error());
  auto t = parse("the incoming version", theirs);
  if (!t) return base::Fail(t.error());
  Result r;
  if (IsRequest(*o) && IsRequest(*t)) {
    r.request = true;
    const Value* ours = QueryRowsIn(*o);
    AdoptIDs(QueryRowsIn(*b), ours);
    AdoptIDs(QueryRowsIn(*t), ours);
    AdoptIDs(QueryRowsIn(*t), QueryRowsIn(*b));
  }
  r.tree = r.merge("", *b, *o, *t);
  return r;
}

std::string Show(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null:
      return "null";
    case Value::Kind::Missing:
      return "";
    case Value::Kind::Map:
    case Value::Kind::List: {
      std::string text = base::yaml::Emit(ToNode(v));
      if (!text.empty() && text.back() == '\n') text.pop_back();
      return text;
    }
    case Value::Kind::Text:
      return v.text;
    default:
      // A number as written: 007, 1.0 and 1e5 show as the file has them.
      if (v.read && v.read->HasSource()) return std::string(v.read->source());
      return Printed(v);
  }
}

}  // namespace tavlen::yamlmerge
