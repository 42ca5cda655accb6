#include <algorithm>
#include <optional>

#include "base/format.hpp"
#include "internal/jsonpath/expr.hpp"

namespace tavlen::jsonpath::detail {

namespace {

using Done = tl::expected<void, Fault>;

Fault InvalidKey(std::string cause) { return Fault{Fault::Code::kInvalidKey, std::move(cause)}; }

std::string DescribeKey(const Node& key) {
  return base::Sprintf("%s %s", TypeName(key.kind()),
                       key.is_string() ? DumpText(key.string()) : TextForm(key));
}

// A name written after a dot made only of digits ("$.items.0") also indexes arrays.
bool DigitsIndex(std::string_view s, int64_t* out) {
  if (s.empty() || s.size() > 15) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

// One step of a plain path. With fault null the caller only wants to know whether a value is
// there (steps after a wildcard skip what is missing), so nothing is described.
const Node* SelectBy(const Node& from, const Node& key, bool dotted, Fault* fault) {
  if (from.is_object()) {
    if (key.is_string()) {
      std::string_view name = key.string();
      if (const Node* found = from.Find(name)) return found;
      if (fault) *fault = Fault{Fault::Code::kUnknownKey, std::string(name)};
      return nullptr;
    }
    if (fault) *fault = InvalidKey("expected a string key for an object, got " + DescribeKey(key));
    return nullptr;
  }
  if (from.is_array()) {
    int64_t i;
    bool ok = AsIndex(key, &i);
    if (!ok && dotted && key.is_string()) ok = DigitsIndex(key.string(), &i);
    if (!ok) {
      if (fault) {
        *fault = InvalidKey("expected an integer index for an array, got " + DescribeKey(key));
      }
      return nullptr;
    }
    // A negative index is not counted from the end here; slices do that.
    if (i < 0 || static_cast<uint64_t>(i) >= from.size()) {
      if (fault) {
        *fault = Fault{Fault::Code::kIndexOutOfBounds, {}, i};
      }
      return nullptr;
    }
    return &from.items()[static_cast<size_t>(i)];
  }
  if (fault) {
    Fault f{Fault::Code::kNotContainer, {}};
    f.type = from.kind();
    int64_t i;
    if (key.is_string()) {
      f.text = std::string(key.string());
    } else if (AsIndex(key, &i)) {
      f.by_index = true;
      f.index = i;
    } else {
      f.text = Dump(key);
    }
    *fault = std::move(f);
  }
  return nullptr;
}

// Where the matches of one step go.
class Sink {
 public:
  Sink(std::vector<Match>* out, Budget* budget, bool track)
      : out_(out), budget_(budget), track_(track) {}

  bool track() const { return track_; }
  Budget* budget() const { return budget_; }

  // A match reached without a wildcard-like step: no placeholder key.
  Done Same(const Node* node, const KeyChain& keys) { return Add(node, keys); }
  // name: a member's key, which lives as long as the document.
  Done Named(const Node* node, const KeyChain& keys, const Node& name) {
    return Add(node, track_ ? Link(keys, name) : nullptr);
  }
  Done Indexed(const Node* node, const KeyChain& keys, int64_t index) {
    return Add(node, track_ ? Link(keys, Node::Number(static_cast<double>(index))) : nullptr);
  }
  static KeyChain Link(const KeyChain& parent, Node key) {
    return std::make_shared<const KeyLink>(KeyLink{key, {}, parent});
  }
  // A key made during the walk: the link keeps its bytes.
  static KeyChain LinkText(const KeyChain& parent, std::string text) {
    auto link = std::make_shared<KeyLink>(KeyLink{Node(), std::move(text), parent});
    link->key = Node::String(link->text);
    return link;
  }

 private:
  Done Add(const Node* node, KeyChain keys) {
    if (!budget_->Spend()) return Failure(StepLimitFault());
    if (out_->size() >= kMaxMatches) {
      return Failure(
          Fault{Fault::Code::kLimit,
                base::Sprintf("query matches more than %d values; narrow the path", kMaxMatches)});
    }
    out_->push_back(Match{node, std::move(keys)});
    return {};
  }

  std::vector<Match>* out_;
  Budget* budget_;
  bool track_;
};

// Evaluates the key of a step with @ standing for the value selected from. A failure other than a
// spent budget becomes a fault the caller may skip.
Eval<Value> KeyOf(const ExprPtr& key, const Scope& scope, const Node& from) {
  if (const Node* k = key->ConstantNode()) return Value::Ref(*k);
  Scope inner = scope;
  inner.current = &from;
  return key->Evaluate(inner);
}

// Adds the element of `from` named by a key value, if there is one; with named, the key becomes
// the match's placeholder.
Done AddKeyed(const Node& from, const Node& key, bool dotted, const KeyChain& keys, bool named,
              Sink* sink) {
  const Node* v = SelectBy(from, key, dotted, nullptr);
  if (!v) return {};
  if (!named) return sink->Same(v, keys);
  if (from.is_object()) return sink->Named(v, keys, key);
  int64_t i = 0;
  AsIndex(key, &i);
  return sink->Indexed(v, keys, i);
}

// A slice bound: nothing when absent or null; false when it is not an integer.
Eval<bool> Bound(const ExprPtr& e, const Scope& scope, const Node& from,
                 std::optional<int64_t>* out) {
  if (!e) return true;
  auto v = KeyOf(e, scope, from);
  if (!v) {
    if (v.error().Fatal()) return Failure(std::move(v.error()));
    return false;
  }
  if (v->get().is_null()) return true;
  int64_t i;
  if (!AsIndex(v->get(), &i)) return false;
  *out = i;
  return true;
}

Done AddSlice(const Slice& slice, const Scope& scope, const Match& m, Sink* sink) {
  const Node& from = *m.node;
  if (!from.is_array()) return {};
  std::optional<int64_t> start, end, step;
  for (auto [expr, out] : {std::pair{&slice.start, &start}, std::pair{&slice.end, &end},
                           std::pair{&slice.step, &step}}) {
    auto ok = Bound(*expr, scope, from, out);
    if (!ok) return Failure(std::move(ok.error()));
    if (!*ok) return {};
  }
  const int64_t n = static_cast<int64_t>(from.size());
  const int64_t s = step.value_or(1);
  if (s == 0) return {};
  auto clamp = [n](int64_t v, int64_t low, int64_t high) {
    if (v < 0) v += n;
    return std::clamp(v, low, high);
  };
  if (s > 0) {
    int64_t i = start ? clamp(*start, 0, n) : 0;
    int64_t stop = end ? clamp(*end, 0, n) : n;
    for (; i < stop; i += s) {
      auto d = sink->Indexed(&from.items()[static_cast<size_t>(i)], m.keys, i);
      if (!d) return d;
    }
  } else {
    int64_t i = start ? clamp(*start, -1, n - 1) : n - 1;
    int64_t stop = end ? clamp(*end, -1, n - 1) : -1;
    for (; i > stop; i += s) {
      auto d = sink->Indexed(&from.items()[static_cast<size_t>(i)], m.keys, i);
      if (!d) return d;
    }
  }
  return {};
}

Done Apply(const Selector& sel, const Scope& scope, const Match& m, Sink* sink);

// Applies `inner` to the node and every node below it, parents before children and in document
// order. Iterative: the document may be as deep as the decoder allows, or deeper when the caller
// built the value.
Done Descend(const Selector& inner, const Scope& scope, const Match& m, Sink* sink) {
  const bool track = sink->track();
  std::vector<const Node*> stack{m.node};
  std::vector<std::string> locations;  // relative to m.node, beside `stack`, only when tracking
  if (track) locations.emplace_back();
  while (!stack.empty()) {
    const Node& node = *stack.back();
    stack.pop_back();
    std::string location;
    if (track) {
      location = std::move(locations.back());
      locations.pop_back();
    }
    if (!sink->budget()->Spend()) return Failure(StepLimitFault());
    auto d = Apply(inner, scope,
                   Match{&node, track ? Sink::LinkText(m.keys, location) : m.keys}, sink);
    if (!d) return d;
    if (node.is_array()) {
      for (size_t i = node.size(); i-- > 0;) {
        stack.push_back(&node.items()[i]);
        if (track) locations.push_back(location + "[" + std::to_string(i) + "]");
      }
    } else if (node.is_object()) {
      std::span<const Member> members = node.members();
      for (size_t i = members.size(); i-- > 0;) {
        stack.push_back(&members[i].value);
        if (track) locations.push_back(location + "[" + DumpText(members[i].key.string()) + "]");
      }
    }
  }
  return {};
}

Done Apply(const Selector& sel, const Scope& scope, const Match& m, Sink* sink) {
  const Node& from = *m.node;
  switch (sel.kind) {
    case Selector::Kind::kKey: {
      auto key = KeyOf(sel.key, scope, from);
      if (!key) {
        if (key.error().Fatal()) return Failure(std::move(key.error()));
        return {};
      }
      return AddKeyed(from, key->get(), sel.dotted, m.keys, false, sink);
    }
    case Selector::Kind::kWildcard:
      if (from.is_array()) {
        for (size_t i = 0; i < from.size(); ++i) {
          auto d = sink->Indexed(&from.items()[i], m.keys, static_cast<int64_t>(i));
          if (!d) return d;
        }
      } else if (from.is_object()) {
        for (const Member& member : from.members()) {
          auto d = sink->Named(&member.value, m.keys, member.key);
          if (!d) return d;
        }
      }
      return {};
    case Selector::Kind::kFilter: {
      if (!from.is_structured()) return {};
      Scope inner = scope;
      auto test = [&](const Node& child) -> Eval<bool> {
        if (!sink->budget()->Spend()) return Failure(StepLimitFault());
        inner.current = &child;
        // What the test makes is dead once it is decided; its space is used again.
        Arena::Mark mark = scope.arena->mark();
        auto r = sel.filter->Evaluate(inner);
        bool keep = r && Truthy(r->get());
        scope.arena->Reset(mark);
        if (!r) {
          if (r.error().Fatal()) return Failure(std::move(r.error()));
          return false;  // an element the filter cannot be applied to is left out
        }
        return keep;
      };
      if (from.is_array()) {
        for (size_t i = 0; i < from.size(); ++i) {
          auto keep = test(from.items()[i]);
          if (!keep) return Failure(std::move(keep.error()));
          if (!*keep) continue;
          auto d = sink->Indexed(&from.items()[i], m.keys, static_cast<int64_t>(i));
          if (!d) return d;
        }
      } else {
        for (const Member& member : from.members()) {
          auto keep = test(member.value);
          if (!keep) return Failure(std::move(keep.error()));
          if (!*keep) continue;
          auto d = sink->Named(&member.value, m.keys, member.key);
          if (!d) return d;
        }
      }
      return {};
    }
    case Selector::Kind::kUnion:
      for (const BracketItem& item : sel.items) {
        if (item.slice) {
          auto d = AddSlice(*item.slice, scope, m, sink);
          if (!d) return d;
          continue;
        }
        auto key = KeyOf(item.key, scope, from);
        if (!key) {
          if (key.error().Fatal()) return Failure(std::move(key.error()));
          continue;
        }
        auto d = AddKeyed(from, key->get(), false, m.keys, true, sink);
        if (!d) return d;
      }
      return {};
    case Selector::Kind::kDescent:
      return Descend(*sel.inner, scope, m, sink);
  }
  return {};
}

}  // namespace

int Selector::Height() const {
  int h = std::max(HeightOf(key), HeightOf(filter));
  for (const BracketItem& item : items) {
    h = std::max(h, HeightOf(item.key));
    if (item.slice) {
      h = std::max(
          {h, HeightOf(item.slice->start), HeightOf(item.slice->end), HeightOf(item.slice->step)});
    }
  }
  if (inner) h = std::max(h, inner->Height());
  return h;
}

PathExpr::PathExpr(Start start, std::vector<Selector> selectors)
    : Expr([&] {
        int h = 0;
        for (const Selector& s : selectors) h = std::max(h, s.Height());
        return h + 1;
      }()),
      start_(start),
      selectors_(std::move(selectors)),
      plain_(std::all_of(selectors_.begin(), selectors_.end(),
                         [](const Selector& s) { return s.Plain(); })) {}

Eval<const Node*> PathExpr::SelectPlain(const Scope& scope) const {
  const Node* cur = start_ == Start::kRoot ? scope.root : scope.current;
  for (const Selector& s : selectors_) {
    auto key = KeyOf(s.key, scope, *cur);
    if (!key) {
      if (key.error().Fatal()) return Failure(std::move(key.error()));
      return Failure(InvalidKey(key.error().Message()));
    }
    Fault fault;
    const Node* next = SelectBy(*cur, key->get(), s.dotted, &fault);
    if (!next) return Failure(std::move(fault));
    cur = next;
  }
  return cur;
}

Eval<std::vector<Match>> PathExpr::Matches(const Scope& scope, bool track) const {
  std::vector<Match> cur;
  cur.push_back(Match{start_ == Start::kRoot ? scope.root : scope.current, nullptr});
  if (plain_) {
    auto one = SelectPlain(scope);
    if (!one) return Failure(std::move(one.error()));
    cur.front().node = *one;
    return cur;
  }
  std::vector<Match> next;
  for (const Selector& s : selectors_) {
    next.clear();
    Sink sink(&next, scope.budget, track);
    for (const Match& m : cur) {
      auto d = Apply(s, scope, m, &sink);
      if (!d) return Failure(std::move(d.error()));
    }
    std::swap(cur, next);
  }
  return cur;
}

Eval<Value> PathExpr::Evaluate(const Scope& scope) const {
  if (plain_) {
    auto one = SelectPlain(scope);
    if (!one) return Failure(std::move(one.error()));
    return Value::Ref(**one);
  }
  auto matches = Matches(scope, false);
  if (!matches) return Failure(std::move(matches.error()));
  for (const Match& m : *matches) {
    auto counted = CountCopy(*m.node, scope.budget);
    if (!counted) return Failure(std::move(counted.error()));
  }
  Node* items = static_cast<Node*>(scope.arena->Allocate(matches->size() * sizeof(Node)));
  for (size_t i = 0; i < matches->size(); ++i) items[i] = *(*matches)[i].node;
  return Value::Own(Node::Array(items, static_cast<uint32_t>(matches->size())));
}

}  // namespace tavlen::jsonpath::detail
