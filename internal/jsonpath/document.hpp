#pragma once

// A decoded JSON document laid out flat: every value is a 16-byte Node, the items of an array and
// the members of an object lie side by side, and all of it lives in one arena that is freed at
// once. Queries read it without copying; nothing in it is allocated per value.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tavlen::jsonpath {

struct Member;

class Node {
 public:
  // Integer and Unsigned only come from values a caller built; decoded numbers are all doubles.
  enum class Kind : uint8_t { kNull, kBool, kNumber, kInteger, kUnsigned, kString, kArray, kObject };

  Node() : integer_(0) {}
  static Node Bool(bool v) {
    Node n(Kind::kBool, 0);
    n.integer_ = v;
    return n;
  }
  static Node Number(double v) {
    Node n(Kind::kNumber, 0);
    n.number_ = v;
    return n;
  }
  static Node Integer(int64_t v) {
    Node n(Kind::kInteger, 0);
    n.integer_ = v;
    return n;
  }
  static Node Unsigned(uint64_t v) {
    Node n(Kind::kUnsigned, 0);
    n.unsigned_ = v;
    return n;
  }
  // The bytes must outlive the node (the document's arena, or a compiled expression).
  static Node String(std::string_view s) {
    Node n(Kind::kString, static_cast<uint32_t>(s.size()));
    n.chars_ = s.data();
    return n;
  }
  static Node Array(const Node* items, uint32_t size) {
    Node n(Kind::kArray, size);
    n.items_ = items;
    return n;
  }
  // members sorted by key, without duplicates (see MakeObject).
  static Node Object(const Member* members, uint32_t size) {
    Node n(Kind::kObject, size);
    n.members_ = members;
    return n;
  }

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_bool() const { return kind_ == Kind::kBool; }
  bool is_number() const {
    return kind_ == Kind::kNumber || kind_ == Kind::kInteger || kind_ == Kind::kUnsigned;
  }
  bool is_string() const { return kind_ == Kind::kString; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_object() const { return kind_ == Kind::kObject; }
  bool is_structured() const { return is_array() || is_object(); }

  bool boolean() const { return integer_ != 0; }
  // Any kind of number as a double.
  double number() const {
    switch (kind_) {
      case Kind::kInteger:
        return static_cast<double>(integer_);
      case Kind::kUnsigned:
        return static_cast<double>(unsigned_);
      default:
        return number_;
    }
  }
  int64_t integer() const { return integer_; }
  uint64_t unsigned_integer() const { return unsigned_; }
  std::string_view string() const { return {chars_, size_}; }
  // Items of an array or members of an object; 0 for everything else.
  size_t size() const { return is_structured() ? size_ : 0; }
  std::span<const Node> items() const { return {items_, is_array() ? size_ : 0}; }
  std::span<const Member> members() const;
  // The value of a member by key (binary search), or null.
  const Node* Find(std::string_view key) const;

 private:
  Node(Kind kind, uint32_t size) : kind_(kind), size_(size), integer_(0) {}

  Kind kind_ = Kind::kNull;
  uint32_t size_ = 0;
  union {
    double number_;
    int64_t integer_;
    uint64_t unsigned_;
    const char* chars_;
    const Node* items_;
    const Member* members_;
  };
};
static_assert(sizeof(Node) == 16);

struct Member {
  Node key;  // a string
  Node value;
};

inline std::span<const Member> Node::members() const {
  return {members_, is_object() ? size_ : 0};
}

// Memory handed out in chunks and freed all at once. A mark taken before short-lived values are
// made lets their space be used again.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  void* Allocate(size_t bytes);
  template <class T>
  T* Copy(const T* from, size_t n) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (n == 0) return nullptr;
    T* to = static_cast<T*>(Allocate(n * sizeof(T)));
    std::memcpy(static_cast<void*>(to), from, n * sizeof(T));
    return to;
  }
  std::string_view CopyText(std::string_view s) {
    return {Copy(s.data(), s.size()), s.size()};
  }

  // Takes a block some other code allocated as the first chunk (only before anything is
  // allocated); release frees it with the arena. Memory already touched costs no page faults.
  void Adopt(void* data, size_t size, void (*release)(void*));

  struct Mark {
    size_t chunk = 0;
    size_t used = 0;
  };
  Mark mark() const { return {current_, used_}; }
  // Forgets everything allocated since the mark; the chunks are kept for reuse.
  void Reset(Mark m);

 private:
  struct Chunk {
    char* data;
    size_t size;
    void (*release)(void*);
  };
  std::vector<Chunk> chunks_;
  size_t current_ = 0;
  size_t used_ = 0;
};

// Members sorted by key with the last of equal keys kept, as the queries expect objects to be;
// copied into the arena.
Node MakeObject(Arena& arena, std::vector<Member>& members);

// A decoded document: the root and the arena holding everything under it. Move-only; nodes stay
// where they are when it moves.
class Document {
 public:
  Document() : arena_(std::make_unique<Arena>()) {}
  Document(Document&&) = default;
  Document& operator=(Document&&) = default;

  const Node& root() const { return root_; }
  Arena& arena() { return *arena_; }
  void set_root(Node root) { root_ = root; }
  // Keeps a reader's buffer that strings of the tree point into.
  void Keep(std::unique_ptr<uint8_t[]> bytes) { kept_ = std::move(bytes); }

 private:
  std::unique_ptr<Arena> arena_;
  std::unique_ptr<uint8_t[]> kept_;
  Node root_;
};

// Equality as the library's values compare: numbers by value, objects by their members.
bool Equal(const Node& a, const Node& b);

// Conversions to and from the library's values. Neither recurses, so any depth is safe.
nlohmann::json ToJson(const Node& node);
Document FromJson(const nlohmann::json& value);
// Into an existing arena (for values that live beside others).
Node FromJson(const nlohmann::json& value, Arena& arena);

}  // namespace tavlen::jsonpath
