#pragma once

// Private to the package: what evaluation passes around.

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/result.hpp"
#include "internal/jsonpath/document.hpp"

namespace tavlen::jsonpath::detail {

using Json = nlohmann::json;

// Work limits of one evaluation, the one place they are set. Paths like "$..*..*" grow with the
// product of the document's size and depth, and a descent's locations with its depth times the
// length of its keys, so a few bytes of input could otherwise exhaust memory or time. Steps bound
// the time (well under a second), bytes what the evaluation keeps: its matches, the keys and
// locations they went through, the texts it makes and the values its result copies.
inline constexpr uint64_t kMaxSteps = uint64_t{1} << 24;
inline constexpr uint64_t kMaxMatches = uint64_t{1} << 23;
inline constexpr uint64_t kMaxCopiedValues = uint64_t{1} << 23;
inline constexpr uint64_t kMaxBytes = uint64_t{64} << 20;

// Why an evaluation failed. Filters over large documents fail on most elements they look at, so a
// fault is cheap to make and its message is written only when it leaves the package.
struct Fault {
  enum class Code {
    kUnknownKey,        // text: the key
    kIndexOutOfBounds,  // index
    kInvalidKey,        // text: the cause
    kNotContainer,      // type, and text (a key) or index
    kMessage,           // text: the whole message
    kLimit,             // text: the whole message; ends the evaluation, never swallowed
  };
  Code code = Code::kMessage;
  std::string text;
  int64_t index = 0;
  bool by_index = false;
  Node::Kind type = Node::Kind::kNull;

  bool Fatal() const { return code == Code::kLimit; }
  std::string Message() const;
  base::Error ToError() const { return base::Error(Message()); }

  static Fault Msg(std::string text) { return Fault{Code::kMessage, std::move(text)}; }
};

template <class T>
using Eval = tl::expected<T, Fault>;

inline tl::unexpected<Fault> Failure(Fault f) { return tl::unexpected<Fault>(std::move(f)); }

// A value borrowed from the document or from a constant of the compiled tree (both outlive the
// evaluation), or one made by an operator, whose strings and children live in the evaluation's
// arena. Borrowing keeps filters from copying subtrees.
class Value {
 public:
  static Value Ref(const Node& n) {
    Value v;
    v.ref_ = &n;
    return v;
  }
  static Value Own(Node n) {
    Value v;
    v.owned_ = n;
    return v;
  }
  static Value Own(double d) { return Own(Node::Number(d)); }
  static Value Own(bool b) { return Own(Node::Bool(b)); }
  // A made text, copied into the arena.
  static Value Text(Arena& arena, std::string_view s) {
    return Own(Node::String(arena.CopyText(s)));
  }
  const Node& get() const { return ref_ ? *ref_ : owned_; }

 private:
  const Node* ref_ = nullptr;
  Node owned_;
};

// Shared counters of one evaluation.
struct Budget {
  uint64_t steps = 0;
  uint64_t copied = 0;
  uint64_t bytes = 0;
  // Counts one unit of work; a fault once the limit is passed.
  bool Spend(uint64_t n = 1) { return (steps += n) <= kMaxSteps; }
  // Counts bytes the evaluation keeps until it ends; a fault once the limit is passed.
  bool Hold(uint64_t n) { return (bytes += n) <= kMaxBytes; }
};

Fault StepLimitFault();
Fault ByteLimitFault();

// "null", "a boolean", "a number", "a string", "an array", "an object".
std::string_view TypeName(Node::Kind type);
// How a value reads as text: strings as they are, numbers in their shortest form ("2", "0.5"),
// other values as compact JSON. Used for object keys, concatenation and placeholders.
std::string TextForm(const Node& v);
// Compact JSON; broken UTF-8 (possible in values handed to Query) is replaced, not thrown on.
std::string Dump(const Node& v);
std::string DumpText(std::string_view s);
std::string NumberText(double v);
// false, null, 0, NaN and "" are false; every other value is true.
bool Truthy(const Node& v);
bool AsNumber(const Node& v, double* out);
// The value as an array index: an integral number within ±2^53.
bool AsIndex(const Node& v, int64_t* out);
// Counts the values a copy of v would hold against the budget, before anything is copied, so that
// a result too large to build fails instead of exhausting memory.
Eval<bool> CountCopy(const Node& v, Budget* budget);

}  // namespace tavlen::jsonpath::detail
