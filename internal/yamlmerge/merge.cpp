#include "internal/yamlmerge/merge.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "base/format.hpp"
#include "base/yaml.hpp"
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
    out.map.emplace_back(k, merge(join(path, k), get(b, k), get(o, k), get(t, k)));
  }
  return out;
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
  // The URL and the query rows are merged as separate fields, so picks (or rows each side made
  // afresh) can leave them describing different queries; the URL decides, as in the editor.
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
