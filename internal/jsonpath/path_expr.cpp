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

  // A match reached from `from` without a wildcard-like step: no placeholder key.
  Done Same(const Node* node, const Match& from) {
    if (!track_) return Add(node, nullptr);
    auto keys = KeysFrom(from);
    if (!keys) return Failure(std::move(keys.error()));
    return Add(node, std::move(*keys));
  }
  // name: a member's key, which lives as long as the document.
  Done Named(const Node* node, const Match& from, const Node& name) {
    if (!track_) return Add(node, nullptr);
    return Linked(node, from, name);
  }
  Done Indexed(const Node* node, const Match& from, int64_t index) {
    if (!track_) return Add(node, nullptr);
    return Linked(node, from, Node::Number(static_cast<double>(index)));
  }

 private:
  Done Linked(const Node* node, const Match& from, Node key) {
    auto keys = KeysFrom(from);
    if (!keys) return Failure(std::move(keys.error()));
    if (!budget_->Hold(kLinkBytes)) return Failure(ByteLimitFault());
    return Add(node, std::make_shared<const KeyLink>(KeyLink{key, false, {}, std::move(*keys)}));
  }

  // The keys of `from`, its descent's location made a link the first time a match needs it.
  Eval<KeyChain> KeysFrom(const Match& from) {
    Pending* p = from.pending;
    if (!p) return from.keys;
    if (p->link) return p->link;
    if (!p->start && !p->here) p->here = std::make_shared<const Where>(Where{p->key, p->up});
    for (const Where* w = p->here.get(); w && !w->held; w = w->up.get()) {
      w->held = true;
      if (!budget_->Hold(kWhereBytes)) return Failure(ByteLimitFault());
    }
    if (!budget_->Hold(kLinkBytes)) return Failure(ByteLimitFault());
    p->link = std::make_shared<const KeyLink>(KeyLink{Node(), true, p->here, p->parent});
    return p->link;
  }

  Done Add(const Node* node, KeyChain keys) {
    if (!budget_->Spend()) return Failure(StepLimitFault());
    // The vector may hold twice what it has while it grows.
    if (!budget_->Hold(2 * sizeof(Match))) return Failure(ByteLimitFault());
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
Done AddKeyed(const Match& m, const Node& key, bool dotted, bool named, Sink* sink) {
  const Node& from = *m.node;
  const Node* v = SelectBy(from, key, dotted, nullptr);
  if (!v) return {};
  if (!named) return sink->Same(v, m);
  if (from.is_object()) return sink->Named(v, m, key);
  int64_t i = 0;
  AsIndex(key, &i);
  return sink->Indexed(v, m, i);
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
      auto d = sink->Indexed(&from.items()[static_cast<size_t>(i)], m, i);
      if (!d) return d;
    }
  } else {
    int64_t i = start ? clamp(*start, -1, n - 1) : n - 1;
    int64_t stop = end ? clamp(*end, -1, n - 1) : -1;
    for (; i > stop; i += s) {
      auto d = sink->Indexed(&from.items()[static_cast<size_t>(i)], m, i);
      if (!d) return d;
    }
  }
  return {};
}

Done Apply(const Selector& sel, const Scope& scope, const Match& m, Sink* sink);

// Applies `inner` to the node and every node below it, parents before children and in document
// order. Iterative: the document may be as deep as the decoder allows, or deeper when the caller
// built the value. When tracking, each node's location is a link to its parent's, made only for
// nodes that have children or matches.
Done Descend(const Selector& inner, const Scope& scope, const Match& m, Sink* sink) {
  const bool track = sink->track();
  struct Visit {
    const Node* node;
    WherePtr up;  // the parent's location, when tracking
    Node key;     // the name or index below the parent
  };
  std::vector<Visit> stack{{m.node, nullptr, Node()}};
  bool start = true;
  while (!stack.empty()) {
    Visit visit = std::move(stack.back());
    stack.pop_back();
    const Node& node = *visit.node;
    if (!sink->budget()->Spend()) return Failure(StepLimitFault());
    Pending pending{m.keys, std::move(visit.up), visit.key, start};
    start = false;
    auto d = Apply(inner, scope, Match{&node, m.keys, track ? &pending : nullptr}, sink);
    if (!d) return d;
    if (!node.is_structured() || node.size() == 0) continue;
    if (track && !pending.start && !pending.here) {
      pending.here = std::make_shared<const Where>(Where{pending.key, pending.up});
    }
    if (node.is_array()) {
      for (size_t i = node.size(); i-- > 0;) {
        stack.push_back({&node.items()[i], pending.here, Node::Number(static_cast<double>(i))});
      }
    } else {
      std::span<const Member> members = node.members();
      for (size_t i = members.size(); i-- > 0;) {
        stack.push_back({&members[i].value, pending.here, members[i].key});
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
      return AddKeyed(m, key->get(), sel.dotted, false, sink);
    }
    case Selector::Kind::kWildcard:
      if (from.is_array()) {
        for (size_t i = 0; i < from.size(); ++i) {
          auto d = sink->Indexed(&from.items()[i], m, static_cast<int64_t>(i));
          if (!d) return d;
        }
      } else if (from.is_object()) {
        for (const Member& member : from.members()) {
          auto d = sink->Named(&member.value, m, member.key);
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
          auto d = sink->Indexed(&from.items()[i], m, static_cast<int64_t>(i));
          if (!d) return d;
        }
      } else {
        for (const Member& member : from.members()) {
          auto keep = test(member.value);
          if (!keep) return Failure(std::move(keep.error()));
          if (!*keep) continue;
          auto d = sink->Named(&member.value, m, member.key);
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
        auto d = AddKeyed(m, key->get(), false, true, sink);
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

Eval<bool> KeysOf(const KeyChain& keys, const Scope& scope, std::vector<Node>* out) {
  out->clear();
  std::vector<const Where*> steps;
  std::string text;
  for (const KeyLink* l = keys.get(); l; l = l->parent.get()) {
    if (!l->location) {
      out->push_back(l->key);
      continue;
    }
    steps.clear();
    for (const Where* w = l->where.get(); w; w = w->up.get()) steps.push_back(w);
    // Written piece by piece: a deep location of long names is refused before it is whole.
    text.clear();
    for (size_t i = steps.size(); i-- > 0;) {
      const Node& k = steps[i]->key;
      std::string piece = "[" + (k.is_string() ? DumpText(k.string()) : TextForm(k)) + "]";
      if (!scope.budget->Hold(piece.size())) return Failure(ByteLimitFault());
      text += piece;
    }
    out->push_back(Value::Text(*scope.arena, text).get());
  }
  std::reverse(out->begin(), out->end());
  return true;
}

}  // namespace tavlen::jsonpath::detail
