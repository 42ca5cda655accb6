/*
 * Provides the storage and the algorithms behind flat JSON documents: a chunked arena, key lookup,
 * object building, equality, and conversion to and from nlohmann values. MakeObject leaves members
 * sorted and without duplicates, and both the binary search in Find and the pairwise walk in Equal
 * depend on that order. The arena hands out memory by advancing used_ within the chunk at
 * current_, and Reset moves that pair back. Walks over whole trees keep their own stack, so depth
 * costs heap memory and not call stack.
 */
#include "internal/jsonpath/document.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <nlohmann/json.hpp>

#include "internal/jsonpath/tree_builder.hpp"

namespace tavlen::jsonpath {

namespace {

// Chunks start at 64 KiB and double up to 64 MiB; a single request above that still gets a chunk
// of its own size.
constexpr size_t kFirstChunk = size_t{64} << 10;
constexpr size_t kLargestChunk = size_t{64} << 20;
constexpr size_t kAlign = alignof(std::max_align_t);

// Orders by the bytes of the key, without regard to locale. Find must search by the same order.
bool KeyLess(const Member& a, const Member& b) { return a.key.string() < b.key.string(); }

}  // namespace

const Node* Node::Find(std::string_view key) const {
  std::span<const Member> m = members();
  // Small objects are scanned in turn, larger ones searched by halves. A node that is not an
  // object has no members and so ends here with null.
  if (m.size() <= 8) {
    for (const Member& member : m) {
      if (member.key.string() == key) return &member.value;
    }
    return nullptr;
  }
  auto it = std::lower_bound(m.begin(), m.end(), key,
                             [](const Member& a, std::string_view k) { return a.key.string() < k; });
  // The search stops at the first key not less than the one wanted: looking for "b" among "a" and
  // "c" lands on "c", so the key still has to be compared.
  if (it == m.end() || it->key.string() != key) return nullptr;
  return &it->value;
}

Arena::~Arena() {
  // Each chunk carries its own release, since an adopted block may need a different one from the
  // malloc'd chunks.
  for (const Chunk& c : chunks_) c.release(c.data);
}

void Arena::Adopt(void* data, size_t size, void (*release)(void*)) {
  // Ownership passes to the arena in either case: a block it cannot use is released at once, so
  // the caller must not touch it afterwards. With null data, release is called on null and has to
  // accept it.
  if (!chunks_.empty() || !data) {
    release(data);
    return;
  }
  // The arena's own alignment from where the block starts.
  auto at = reinterpret_cast<uintptr_t>(data);
  // With an alignment of 16, a block starting at an address ending in 8 skips 8 bytes.
  size_t skip = ((at + kAlign - 1) & ~(kAlign - 1)) - at;
  chunks_.push_back(Chunk{static_cast<char*>(data), size, release});
  current_ = 0;
  // Capped so that used_ never exceeds the chunk's size; otherwise the subtraction in Allocate
  // would wrap around.
  used_ = std::min(skip, size);
}

void* Arena::Allocate(size_t bytes) {
  // Rounding every request up keeps the next one aligned: with an alignment of 16, 20 bytes take
  // 32.
  bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
  if (!chunks_.empty() && chunks_[current_].size - used_ >= bytes) {
    void* p = chunks_[current_].data + used_;
    used_ += bytes;
    return p;
  }
  // The next kept chunk when it is large enough, else a new one in its place.
  size_t next = chunks_.empty() ? 0 : current_ + 1;
  if (next >= chunks_.size() || chunks_[next].size < bytes) {
    size_t size = chunks_.empty() ? kFirstChunk
                                  : std::min(kLargestChunk, chunks_[current_].size * 2);
    size = std::max(size, bytes);
    char* data = static_cast<char*>(std::malloc(size));
    if (!data) throw std::bad_alloc();
    // Inserted right after the current chunk, so earlier chunks keep their indexes and marks into
    // them stay good. Kept chunks that were too small move back one place and can still serve
    // later requests.
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(next), Chunk{data, size, std::free});
  }
  current_ = next;
  used_ = bytes;
  return chunks_[current_].data;
}

void Arena::Reset(Mark m) {
  // A mark from an empty arena is chunk 0, offset 0, and there may still be no chunk for it to
  // name.
  if (chunks_.empty()) return;
  current_ = m.chunk;
  used_ = m.used;
}

Node MakeObject(Arena& arena, std::vector<Member>& members) {
  bool sorted = true;
  for (size_t i = 1; i < members.size() && sorted; ++i) {
    // Strictly less, so two equal neighbours also count as unsorted and reach the removal of
    // duplicates below.
    sorted = KeyLess(members[i - 1], members[i]);
  }
  if (!sorted) {
    if (members.size() <= 16) {
      // Insertion sort: stable, and without the buffer stable_sort allocates on every call.
      for (size_t i = 1; i < members.size(); ++i) {
        Member m = members[i];
        size_t j = i;
        // Stops at an equal key, so equal keys stay in the order they were written.
        for (; j > 0 && KeyLess(m, members[j - 1]); --j) members[j] = members[j - 1];
        members[j] = m;
      }
    } else {
      std::stable_sort(members.begin(), members.end(), KeyLess);
    }
    // Of equal keys the last one written wins.
    size_t out = 0;
    for (size_t i = 0; i < members.size(); ++i) {
      // After sorting, a key not less than its successor equals it. From a:1, a:3, b:2 the first
      // is skipped, leaving a:3 and b:2.
      if (i + 1 < members.size() && !KeyLess(members[i], members[i + 1])) continue;
      members[out++] = members[i];
    }
    members.resize(out);
  }
  return Node::Object(arena.Copy(members.data(), members.size()),
                      static_cast<uint32_t>(members.size()));
}

bool Equal(const Node& a, const Node& b) {
  std::vector<std::pair<const Node*, const Node*>> stack{{&a, &b}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    if (x->is_number() && y->is_number()) {
      // Integers of one kind are compared exactly: 9007199254740993 and 9007199254740992 differ
      // here but would be equal as doubles. Mixed kinds do go through doubles, so 1 equals 1.0.
      if (x->kind() == y->kind() && x->kind() == Node::Kind::kInteger) {
        if (x->integer() != y->integer()) return false;
      } else if (x->kind() == y->kind() && x->kind() == Node::Kind::kUnsigned) {
        if (x->unsigned_integer() != y->unsigned_integer()) return false;
      } else if (x->number() != y->number()) {
        return false;
      }
      continue;
    }
    if (x->kind() != y->kind()) return false;
    switch (x->kind()) {
      case Node::Kind::kNull:
        break;
      case Node::Kind::kBool:
        if (x->boolean() != y->boolean()) return false;
        break;
      case Node::Kind::kString:
        if (x->string() != y->string()) return false;
        break;
      case Node::Kind::kArray:
        if (x->size() != y->size()) return false;
        for (size_t i = 0; i < x->size(); ++i) stack.push_back({&x->items()[i], &y->items()[i]});
        break;
      case Node::Kind::kObject:
        if (x->size() != y->size()) return false;
        for (size_t i = 0; i < x->size(); ++i) {
          // Both sides are sorted by key without duplicates, so equal objects have the same key at
          // each position.
          const Member& mx = x->members()[i];
          const Member& my = y->members()[i];
          if (mx.key.string() != my.key.string()) return false;
          stack.push_back({&mx.value, &my.value});
        }
        break;
      default:
        break;
    }
  }
  return true;
}

nlohmann::json ToJson(const Node& node) {
  nlohmann::json out;
  std::vector<std::pair<const Node*, nlohmann::json*>> stack{{&node, &out}};
  while (!stack.empty()) {
    auto [n, j] = stack.back();
    stack.pop_back();
    switch (n->kind()) {
      case Node::Kind::kNull:
        *j = nullptr;
        break;
      case Node::Kind::kBool:
        *j = n->boolean();
        break;
      case Node::Kind::kNumber:
        *j = n->number();
        break;
      case Node::Kind::kInteger:
        *j = n->integer();
        break;
      case Node::Kind::kUnsigned:
        *j = n->unsigned_integer();
        break;
      case Node::Kind::kString:
        *j = std::string(n->string());
        break;
      case Node::Kind::kArray: {
        *j = nlohmann::json::array();
        auto& items = j->get_ref<nlohmann::json::array_t&>();
        items.resize(n->size());
        // The items are all in place before any is filled, so the pointers stay valid.
        for (size_t i = 0; i < n->size(); ++i) stack.push_back({&n->items()[i], &items[i]});
        break;
      }
      case Node::Kind::kObject: {
        *j = nlohmann::json::object();
        auto& members = j->get_ref<nlohmann::json::object_t&>();
        for (const Member& m : n->members()) {
          // The map does not move its elements when others are inserted, so pointers to earlier
          // members stay valid.
          stack.push_back({&m.value, &members[std::string(m.key.string())]});
        }
        break;
      }
    }
  }
  return out;
}

// Walks the value depth first and feeds the builder events: [1, {"a": 2}] gives Open, Value, Open,
// Key, Value, Close, Close.
Node FromJson(const nlohmann::json& value, Arena& arena) {
  using Json = nlohmann::json;
  detail::TreeBuilder builder(arena, 0);
  struct Frame {
    const Json* container;
    Json::const_iterator next;
  };
  std::vector<Frame> stack;
  const Json* at = &value;
  while (true) {
    // Null right after a container was closed: there is nothing new to emit, only the parent to
    // continue.
    if (at) {
      switch (at->type()) {
        case Json::value_t::boolean:
          builder.Value(Node::Bool(at->get<bool>()));
          break;
        case Json::value_t::number_float:
          builder.Value(Node::Number(at->get<double>()));
          break;
        case Json::value_t::number_integer:
          builder.Value(Node::Integer(at->get<int64_t>()));
          break;
        case Json::value_t::number_unsigned:
          builder.Value(Node::Unsigned(at->get<uint64_t>()));
          break;
        case Json::value_t::string:
          // The text is copied, so string nodes do not depend on the source value living on.
          builder.Value(Node::String(arena.CopyText(at->get_ref<const std::string&>())));
          break;
        case Json::value_t::array:
        case Json::value_t::object:
          builder.Open(at->is_object());
          stack.push_back({at, at->cbegin()});
          break;
        default:  // null, and what JSON has no form for
          builder.Value(Node());
          break;
      }
    }
    // Reached with an empty stack when the whole value is a scalar.
    if (stack.empty()) break;
    Frame& top = stack.back();
    if (top.next == top.container->cend()) {
      builder.Close();
      stack.pop_back();
      at = nullptr;
      if (stack.empty()) break;
      continue;
    }
    if (top.container->is_object()) builder.Key(top.next.key());
    // Points at the element in the source, so advancing the iterator afterwards does not disturb
    // it.
    at = &*top.next;
    ++top.next;
  }
  return builder.root();
}

Document FromJson(const nlohmann::json& value) {
  Document d;
  d.set_root(FromJson(value, d.arena()));
  return d;
}

}  // namespace tavlen::jsonpath
