#pragma once

// Private to the package: builds a Document's nodes from a stream of values, the way a reader
// meets them. The children of an open container wait on one shared stack and are copied side by
// side into the arena when it closes, so each container costs one allocation.

#include <string_view>
#include <vector>

#include "internal/jsonpath/document.hpp"

namespace tavlen::jsonpath::detail {

class TreeBuilder {
 public:
  // max_depth: the deepest nesting accepted; 0 for no bound.
  TreeBuilder(Arena& arena, size_t max_depth) : arena_(arena), max_depth_(max_depth) {}

  // false when the container would be nested deeper than max_depth.
  bool Open(bool object) {
    if (max_depth_ && open_.size() >= max_depth_) return false;
    open_.push_back({object, values_.size(), keys_.size()});
    return true;
  }
  // The key of the next value of the open object; the text is copied.
  void Key(std::string_view key) { keys_.push_back(Node::String(arena_.CopyText(key))); }
  // A key whose bytes live as long as the document.
  void KeptKey(std::string_view key) { keys_.push_back(Node::String(key)); }
  // A scalar; a string's bytes must already be in the arena.
  void Value(Node v) {
    if (open_.empty()) {
      root_ = v;
    } else {
      values_.push_back(v);
    }
  }
  void Close() {
    OpenContainer c = open_.back();
    open_.pop_back();
    size_t n = values_.size() - c.values;
    Node made;
    if (c.object) {
      members_.clear();
      members_.reserve(n);
      for (size_t i = 0; i < n; ++i) members_.push_back({keys_[c.keys + i], values_[c.values + i]});
      keys_.resize(c.keys);
      made = MakeObject(arena_, members_);
    } else {
      made = Node::Array(arena_.Copy(values_.data() + c.values, n), static_cast<uint32_t>(n));
    }
    values_.resize(c.values);
    Value(made);
  }
  size_t depth() const { return open_.size(); }
  Node root() const { return root_; }

 private:
  struct OpenContainer {
    bool object;
    size_t values;
    size_t keys;
  };
  Arena& arena_;
  size_t max_depth_;
  std::vector<OpenContainer> open_;
  std::vector<Node> values_;
  std::vector<Node> keys_;
  std::vector<Member> members_;
  Node root_;
};

}  // namespace tavlen::jsonpath::detail
