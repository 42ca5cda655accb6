#pragma once

#include <algorithm>
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

// YAML documents as a small ordered tree. Every file the program writes goes through Emit, so
// that texts that another reader would take as a number, a flag or null are quoted, multi-line
// text is a literal block, and empty lists and maps are written "[]" and "{}".
namespace base::yaml {

class Node {
 public:
  enum class Type : uint8_t { Null, Scalar, Sequence, Mapping };
  // Plain scalars may be numbers, flags or null; Text scalars are always text (they were quoted in
  // the file, or are meant as text and get quoted when they need it).
  enum class Style : uint8_t { Plain, Text };

  Node();
  Node(const Node& other);
  Node(Node&& other) noexcept;
  Node& operator=(const Node& other);
  Node& operator=(Node&& other) noexcept;
  ~Node();
  static Node Null() { return Node(); }
  static Node Text(std::string s);
  // A scalar written exactly as given (numbers, flags, "null").
  static Node Plain(std::string s);
  static Node Int(int64_t v);
  static Node Bool(bool v);
  static Node Float(double v);
  static Node Sequence();
  static Node Mapping();

  Type type() const { return type_; }
  bool IsNull() const { return type_ == Type::Null; }
  bool IsScalar() const { return type_ == Type::Scalar; }
  bool IsSequence() const { return type_ == Type::Sequence; }
  bool IsMapping() const { return type_ == Type::Mapping; }
  const std::string& scalar() const { return scalar_; }
  Style style() const { return style_; }

  // A scalar's or null's text as the file had it ("'a'", "~", "007", "!!str 1"), so that a value
  // nobody changed is written back as it was read. Only nodes read by Parse have one (not those
  // with an anchor); Emit writes a one-line source unchanged.
  bool HasSource() const { return source_kind_ != SourceKind::None; }
  std::string_view source() const;
  // Parse sets it; the caller vouches that the text reads back as this value.
  void SetSource(std::string_view source);

  const std::vector<Node>& items() const;
  std::vector<Node>& items();
  Node& Append(Node n);

  // Members in the order they were read or added.
  const std::vector<std::pair<std::string, Node>>& members() const;
  std::vector<std::pair<std::string, Node>>& members();
  // Adds the member at the end, or replaces the value of an existing key in place.
  Node& Set(std::string_view key, Node value);
  const Node* Find(std::string_view key) const;
  Node* Find(std::string_view key);
  bool Remove(std::string_view key);

  // 1-based position in the parsed text; 0 for nodes built in code.
  int line() const { return line_; }
  int column() const { return column_; }
  void SetPosition(int line, int column) { line_ = line, column_ = column; }

  // Structural equality (positions and sources ignored; a Plain and a Text scalar of the same
  // text differ).
  bool operator==(const Node& other) const;

 private:
  // Most sources are the scalar's own text; only the others are stored.
  enum class SourceKind : uint8_t { None, Same, Own };
  // What most nodes lack (a source of their own, children) lives apart, so that the many
  // scalars of a large document stay small.
  struct Extra;
  Extra& extra();

  Type type_ = Type::Null;
  Style style_ = Style::Plain;
  SourceKind source_kind_ = SourceKind::None;
  int line_ = 0;
  int column_ = 0;
  std::string scalar_;
  std::unique_ptr<Extra> extra_;
};

class ListDecoders;

// Reads the one document of the text. Empty text gives a null node. Errors read
// "yaml: line L, column C: reason". A second document with content, duplicate keys, keys that are
// not scalars and documents that expand beyond a sane size (alias bombs) are refused.
Result<Node> Parse(std::string_view text);
// Gives up to n bytes of the text into buf; 0 at its end.
using StreamReader = std::function<Result<size_t>(char* buf, size_t n)>;
// As Parse, for a text read piece by piece and never held whole: for documents decoded into
// records. The nodes get no sources; a read error is returned as it is. The lists named in lists
// are decoded item by item as they are read and stay empty in the tree.
Result<Node> ParseStream(const StreamReader& read, ListDecoders* lists = nullptr);

// Writes the node as a block-style document ending with a line feed. Scalars with a one-line
// source are written as their source.
std::string Emit(const Node& node);
// Whether the text must be quoted to be read back as this text.
bool NeedsQuotes(std::string_view s);

// The first error found while decoding a document.
struct DecodeErrors {
  std::optional<Error> first;
};

// Lists that a record's decoder reads with ReadList, decoded item by item while the document is
// parsed: a long list (the rows of a large document) is then never held whole as nodes beside its
// records. Each is named by its mapping keys from the root. ReadList on such a list takes its items
// and the first error among them, as if it had read them itself, so results and errors are those
// of a whole tree. A list under an anchor stays in the tree, as an alias may copy it.
class ListDecoders {
 public:
  // fn(Reader, T&) decodes one item, as the fn that ReadList is given for this list.
  template <class T, class F>
  void Add(std::vector<std::string> path, F fn);

  // The parser's side: the list for a sequence starting under these keys at this position, or
  // null; its items then go to Decode.
  struct List;
  List* Begin(const std::vector<std::string_view>& keys, int line, int column);
  void Decode(List& list, const Node& item);
  bool empty() const { return lists_.empty(); }
  // The most keys of a list's path: sequences deeper than this are none of them.
  size_t deepest() const { return deepest_; }

  // ReadList's side: moves the items decoded for this sequence into out, true when it was one.
  template <class T>
  bool Take(const Node& sequence, std::vector<T>& out, DecodeErrors& errors);

 private:
  std::vector<std::unique_ptr<List>> lists_;
  size_t deepest_ = 0;
};

// A place in a parsed document, for decoding records field by field. Reading a missing key leaves
// the target unchanged; reading a value of the wrong type records an error that names the field
// path and its line, and later reads go on so that one pass finds the first problem.
// A Reader refers to its parent: keep it no longer than the Reader it came from.
class Reader {
 public:
  // lists: those ParseStream decoded for this tree, for ReadList to take.
  Reader(const Node& root, DecodeErrors& errors, ListDecoders* lists = nullptr)
      : node_(&root), errors_(&errors), lists_(lists) {}

  // The member of a mapping; absent when missing. A value that is not a mapping is an error.
  Reader operator[](std::string_view key) const;
  // Whether the field is in the document with a value other than null.
  bool Present() const { return node_ && !node_->IsNull(); }
  bool Exists() const { return node_ != nullptr; }
  const Node* node() const { return node_; }

  void Read(std::string& out) const;
  void Read(int64_t& out) const;
  void Read(int& out) const;
  void Read(bool& out) const;
  void Read(double& out) const;
  void Read(std::vector<std::string>& out) const;
  template <class T>
  const Reader& operator>>(T& out) const {
    Read(out);
    return *this;
  }

  // Reads each item of a sequence with fn(Reader, T&); null or missing leaves an empty list.
  template <class T, class F>
  void ReadList(std::vector<T>& out, F&& fn) const {
    out.clear();
    if (!Present()) return;
    if (!node_->IsSequence()) {
      Fail("expected a list");
      return;
    }
    if (lists_ && lists_->Take(*node_, out, *errors_)) return;
    out.resize(node_->items().size());
    for (size_t i = 0; i < out.size(); ++i) {
      fn(Item(i), out[i]);
    }
  }

  // Reads a record that may be absent: present (not null) fields make it and call fn(Reader, T&).
  template <class T, class F>
  void ReadOptional(std::optional<T>& out, F&& fn) const {
    out.reset();
    if (!Present()) return;
    if (!node_->IsMapping()) {
      Fail("expected a mapping");
      return;
    }
    out.emplace();
    fn(*this, *out);
  }

  // Records an error about this field.
  void Fail(std::string_view reason) const;
  // "spec.http.headers[2].enable".
  std::string Path() const;
  bool ok() const { return !errors_->first; }

 private:
  friend class ListDecoders;
  Reader(const Node* node, DecodeErrors* errors, ListDecoders* lists, const Reader* parent,
         std::string_view key, size_t index)
      : node_(node), errors_(errors), lists_(lists), parent_(parent), key_(key), index_(index) {}
  Reader Item(size_t i) const;
  std::string Describe() const;

  const Node* node_;
  DecodeErrors* errors_;
  ListDecoders* lists_ = nullptr;
  const Reader* parent_ = nullptr;
  std::string_view key_;
  size_t index_ = static_cast<size_t>(-1);
};

struct ListDecoders::List {
  std::vector<std::string> path;
  std::string name;  // "spec.http.request.headers", for the items' error messages
  std::any items;    // a std::vector of the list's type; empty once taken
  std::function<void(const Reader& item, std::any& items)> decode;
  DecodeErrors errors;
  size_t count = 0;
  // Where the parser found the list; 0 until then.
  int line = 0;
  int column = 0;
};

template <class T, class F>
void ListDecoders::Add(std::vector<std::string> path, F fn) {
  auto list = std::make_unique<List>();
  for (const std::string& key : path) list->name += (list->name.empty() ? "" : ".") + key;
  deepest_ = std::max(deepest_, path.size());
  list->path = std::move(path);
  list->items = std::vector<T>();
  list->decode = [fn = std::move(fn)](const Reader& item, std::any& items) {
    auto& out = *std::any_cast<std::vector<T>>(&items);
    // Grown by half rather than doubled: the old and the new block live together while it moves.
    if (out.size() == out.capacity()) out.reserve(out.size() + out.size() / 2 + 8);
    fn(item, out.emplace_back());
  };
  lists_.push_back(std::move(list));
}

template <class T>
bool ListDecoders::Take(const Node& sequence, std::vector<T>& out, DecodeErrors& errors) {
  if (sequence.line() == 0 || !sequence.items().empty()) return false;
  for (auto& list : lists_) {
    if (list->line != sequence.line() || list->column != sequence.column()) continue;
    auto* items = std::any_cast<std::vector<T>>(&list->items);
    if (!items) return false;
    out = std::move(*items);
    list->items.reset();
    if (list->errors.first && !errors.first) errors.first = list->errors.first;
    return true;
  }
  return false;
}

// Builds a mapping with members skipped when the value is empty, for the "omitted when empty" keys.
class MapBuilder {
 public:
  MapBuilder() : node_(Node::Mapping()) {}
  MapBuilder& Text(std::string_view key, const std::string& v);
  MapBuilder& TextIfNotEmpty(std::string_view key, const std::string& v);
  MapBuilder& Int(std::string_view key, int64_t v);
  MapBuilder& IntIfNotZero(std::string_view key, int64_t v);
  MapBuilder& Bool(std::string_view key, bool v);
  MapBuilder& BoolIfTrue(std::string_view key, bool v);
  MapBuilder& Texts(std::string_view key, const std::vector<std::string>& v);
  MapBuilder& TextsIfNotEmpty(std::string_view key, const std::vector<std::string>& v);
  MapBuilder& Value(std::string_view key, Node v);
  // Hands over the built mapping; the builder is empty afterwards.
  Node Build() { return std::move(node_); }

 private:
  Node node_;
};

// A list of texts as a sequence node.
Node TextList(const std::vector<std::string>& v);

}  // namespace base::yaml
