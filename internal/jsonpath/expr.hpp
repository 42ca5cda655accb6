#pragma once

// Private to the package: the compiled form of an expression, a tree of nodes that is evaluated
// against a decoded document. The tree is immutable once built, so one compiled expression may be
// evaluated by several threads at once.

#include <re2/re2.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/jsonpath/value.hpp"

namespace tavlen::jsonpath::detail {

// Deepest nesting the parser accepts. Evaluation recurses along the tree, so this bounds the
// stack an evaluation can use.
inline constexpr int kMaxNesting = 256;

// One step of a descent below where it began: a member's name or an array index, under the step
// above it. Shared by everything below; written out as text (["a"][0]) only when a placeholder
// reads it, so a deep descent costs one small link per level, not its whole location per node.
struct Where {
  Node key;  // the member's name (it lives as long as the document), or the index as a number
  std::shared_ptr<const Where> up;  // null directly below the descent's start
  mutable bool held = false;        // counted against the budget, once a match keeps it
};
using WherePtr = std::shared_ptr<const Where>;

// The keys a match was reached through, one per wildcard-like step, newest first; shared between
// matches that have a common start. Only built for paths whose matches feed placeholders.
struct KeyLink {
  Node key;
  // A descent's location instead of a key: where (null: the descent's start itself).
  bool location = false;
  WherePtr where;
  std::shared_ptr<const KeyLink> parent;
};
using KeyChain = std::shared_ptr<const KeyLink>;

// What one kept link and one kept location step cost, their shared_ptr blocks included.
inline constexpr uint64_t kLinkBytes = sizeof(KeyLink) + 32;
inline constexpr uint64_t kWhereBytes = sizeof(Where) + 32;

struct Scope {
  const Node* root = nullptr;
  const Node* current = nullptr;
  // The keys of the match an object entry is being built for ("#0", "#1", ...).
  const std::vector<Node>* placeholders = nullptr;
  Budget* budget = nullptr;
  // Where made values keep their texts and children; lives as long as the evaluation.
  Arena* arena = nullptr;
};

class Expr {
 public:
  explicit Expr(int height) : height_(height) {}
  virtual ~Expr() = default;
  Expr(const Expr&) = delete;
  Expr& operator=(const Expr&) = delete;

  virtual Eval<Value> Evaluate(const Scope& scope) const = 0;
  // The value of a literal, known without evaluating.
  virtual const Json* Constant() const { return nullptr; }
  virtual const Node* ConstantNode() const { return nullptr; }
  int height() const { return height_; }

 private:
  int height_;
};

using ExprPtr = std::unique_ptr<Expr>;

int HeightOf(const ExprPtr& e);

class Literal : public Expr {
 public:
  explicit Literal(Json value) : Expr(1), value_(std::move(value)), node_(FromJson(value_)) {}
  Eval<Value> Evaluate(const Scope&) const override { return Value::Ref(node_.root()); }
  const Json* Constant() const override { return &value_; }
  const Node* ConstantNode() const override { return &node_.root(); }

 private:
  Json value_;
  Document node_;
};

class ArrayLiteral : public Expr {
 public:
  explicit ArrayLiteral(std::vector<ExprPtr> items);
  Eval<Value> Evaluate(const Scope& scope) const override;

 private:
  std::vector<ExprPtr> items_;
};

enum class UnaryOp { kNot, kNegate };

class Unary : public Expr {
 public:
  Unary(UnaryOp op, ExprPtr operand)
      : Expr(operand->height() + 1), op_(op), operand_(std::move(operand)) {}
  Eval<Value> Evaluate(const Scope& scope) const override;

 private:
  UnaryOp op_;
  ExprPtr operand_;
};

enum class BinaryOp {
  kAdd,
  kSubtract,
  kMultiply,
  kDivide,
  kModulo,
  kPower,
  kEqual,
  kNotEqual,
  kLess,
  kLessEqual,
  kGreater,
  kGreaterEqual,
  kAnd,
  kOr,
  kCoalesce,
  kIn,
  kMatch,
  kNotMatch,
};

std::string_view OperatorText(BinaryOp op);

class Binary : public Expr {
 public:
  // pattern: the compiled right side of =~ and !~ when it is a literal.
  Binary(BinaryOp op, ExprPtr left, ExprPtr right, std::unique_ptr<RE2> pattern = nullptr)
      : Expr(std::max(left->height(), right->height()) + 1),
        op_(op),
        left_(std::move(left)),
        right_(std::move(right)),
        pattern_(std::move(pattern)) {}
  Eval<Value> Evaluate(const Scope& scope) const override;

 private:
  Eval<Value> Match(const Node& text, const Scope& scope) const;
  BinaryOp op_;
  ExprPtr left_;
  ExprPtr right_;
  std::unique_ptr<RE2> pattern_;
};

class Conditional : public Expr {
 public:
  Conditional(ExprPtr condition, ExprPtr then, ExprPtr otherwise)
      : Expr(std::max({condition->height(), then->height(), otherwise->height()}) + 1),
        condition_(std::move(condition)),
        then_(std::move(then)),
        otherwise_(std::move(otherwise)) {}
  Eval<Value> Evaluate(const Scope& scope) const override;

 private:
  ExprPtr condition_;
  ExprPtr then_;
  ExprPtr otherwise_;
};

enum class Function { kLen, kDate };

class PathExpr;

class Call : public Expr {
 public:
  Call(Function function, ExprPtr argument);
  Eval<Value> Evaluate(const Scope& scope) const override;

 private:
  Function function_;
  ExprPtr argument_;
  // len of a path with many matches counts them without copying them.
  const PathExpr* counted_path_ = nullptr;
};

// "#0", "#1", ... (index ≥ 0) or "#" (all keys joined by spaces, index -1).
class Placeholder : public Expr {
 public:
  explicit Placeholder(int64_t index) : Expr(1), index_(index) {}
  Eval<Value> Evaluate(const Scope& scope) const override;

 private:
  int64_t index_;
};

// A slice [start:end:step] of an array; absent parts are null.
struct Slice {
  ExprPtr start;
  ExprPtr end;
  ExprPtr step;
};

// One entry between brackets: a key or index, or a slice.
struct BracketItem {
  ExprPtr key;
  std::unique_ptr<Slice> slice;
};

struct Selector {
  enum class Kind {
    kKey,       // .name, ["name"], [0], [(expr)]: names one value
    kWildcard,  // .*, [*]
    kUnion,     // [a, b], [1:3], ['a', 2:]
    kFilter,    // [?(expr)]
    kDescent,   // ..name, ..*, ..[...]: `inner` applied to the node and all its descendants
  };
  Kind kind = Kind::kKey;
  ExprPtr key;
  // A key written after a dot: digits there also index arrays ($.items.0).
  bool dotted = false;
  std::vector<BracketItem> items;
  ExprPtr filter;
  std::unique_ptr<Selector> inner;

  bool Plain() const { return kind == Kind::kKey; }
  int Height() const;
};

// The location a descent is at while its step is applied to a node there; made a key only when
// the step matches something, as most nodes a descent visits match nothing.
struct Pending {
  KeyChain parent;  // the keys before the descent
  WherePtr up;
  Node key;
  bool start = false;  // the descent's own start: the empty location
  WherePtr here;       // made on first use
  KeyChain link;       // made on first use
};

struct Match {
  const Node* node;
  KeyChain keys;
  Pending* pending = nullptr;  // set only while a descent applies its step
};

// The keys of a match in order, a descent's location written out as text in the arena; the bytes
// written are counted against the budget.
Eval<bool> KeysOf(const KeyChain& keys, const Scope& scope, std::vector<Node>* out);

// $ or @ followed by selectors; a bare name stands for a key of the root.
class PathExpr : public Expr {
 public:
  enum class Start { kRoot, kCurrent };
  PathExpr(Start start, std::vector<Selector> selectors);
  Eval<Value> Evaluate(const Scope& scope) const override;
  // Every match; with track, each carries the keys its wildcard-like steps went through.
  Eval<std::vector<Match>> Matches(const Scope& scope, bool track) const;
  bool Plain() const { return plain_; }

 private:
  Eval<const Node*> SelectPlain(const Scope& scope) const;
  Start start_;
  std::vector<Selector> selectors_;
  bool plain_;
};

// {key: value, ...}. An entry whose key uses placeholders takes a path as its value and adds one
// member per match of the path, named by the key evaluated with that match's keys.
class ObjectBuilder : public Expr {
 public:
  struct Entry {
    ExprPtr key;
    ExprPtr value;
    const PathExpr* expanding = nullptr;  // value, when the key uses placeholders
  };
  explicit ObjectBuilder(std::vector<Entry> entries);
  Eval<Value> Evaluate(const Scope& scope) const override;

 private:
  std::vector<Entry> entries_;
};

}  // namespace tavlen::jsonpath::detail
