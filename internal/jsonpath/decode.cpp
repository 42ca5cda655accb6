#include "internal/jsonpath/decode.hpp"

#include <simdjson.h>

#include <cstdint>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "internal/jsonpath/tree_builder.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVLEN_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef TAVLEN_ADDRESS_SANITIZER
#define TAVLEN_ADDRESS_SANITIZER 0
#endif

namespace tavlen::jsonpath {

namespace {

using Json = nlohmann::json;
using detail::TreeBuilder;

std::string DepthError() { return base::Sprintf("nested deeper than %d levels", kMaxJSONDepth); }

// Builds the tree from the library reader's events. The slow path: it reads what the fast reader
// refused, so that values and error texts are those of this reader.
class SaxBuilder {
 public:
  SaxBuilder(TreeBuilder& builder, Arena& arena) : b_(builder), arena_(arena) {}

  bool null() { return Put(Node()); }
  bool boolean(bool v) { return Put(Node::Bool(v)); }
  bool number_integer(Json::number_integer_t v) {
    return Put(Node::Number(static_cast<double>(v)));
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    return Put(Node::Number(static_cast<double>(v)));
  }
  bool number_float(Json::number_float_t v, const std::string&) { return Put(Node::Number(v)); }
  bool string(std::string& v) { return Put(Node::String(arena_.CopyText(v))); }
  bool binary(Json::binary_t&) {
    error_ = "binary values are not JSON";
    return false;
  }
  bool start_object(std::size_t) { return Open(true); }
  bool key(std::string& k) {
    b_.Key(k);
    return true;
  }
  bool end_object() {
    b_.Close();
    return true;
  }
  bool start_array(std::size_t) { return Open(false); }
  bool end_array() {
    b_.Close();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string_view what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!what.empty() && what.front() == '[') {
      if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    error_ = std::string(what);
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool Put(Node v) {
    b_.Value(v);
    return true;
  }
  bool Open(bool object) {
    if (!b_.Open(object)) {
      error_ = DepthError();
      return false;
    }
    return true;
  }

  TreeBuilder& b_;
  Arena& arena_;
  std::string error_;
};

base::Result<Document> DecodeSlowly(std::string_view text) {
  Document doc;
  try {
    TreeBuilder builder(doc.arena(), kMaxJSONDepth);
    SaxBuilder sax(builder, doc.arena());
    if (!Json::sax_parse(text.begin(), text.end(), &sax)) {
      std::string why = sax.error().empty() ? "unreadable" : sax.error();
      return base::Fail("invalid JSON: " + why);
    }
    doc.set_root(builder.root());
  } catch (const std::exception& e) {
    return base::Fail(base::Sprintf("invalid JSON: %s", e.what()));
  }
  return doc;
}

// Whether the padding the fast reader reads past the end lies on the text's own last page, so
// the text can be read where it is instead of copied. Never under a sanitizer, which would see
// the read past the end.
bool PaddingReadable(std::string_view text) {
#if defined(__SANITIZE_ADDRESS__) || TAVLEN_ADDRESS_SANITIZER
  (void)text;
  return false;
#else
  constexpr uintptr_t kPage = 4096;
  auto end = reinterpret_cast<uintptr_t>(text.data() + text.size());
  return !text.empty() && (end % kPage) + simdjson::SIMDJSON_PADDING <= kPage &&
         (end % kPage) != 0;
#endif
}

// Copies the fast reader's tape into the tree; strings stay in the reader's string buffer, which
// the document keeps. false when it nests deeper than the bound: the whole text is valid JSON,
// so that is the first fault the slow reader would meet too.
bool BuildFromTape(simdjson::dom::element root, TreeBuilder& b) {
  namespace dom = simdjson::dom;
  struct Frame {
    bool object;
    dom::array::iterator item, items_end;
    dom::object::iterator member, members_end;
  };
  std::vector<Frame> stack;
  dom::element at = root;
  bool have = true;
  while (true) {
    if (have) {
      switch (at.type()) {
        case dom::element_type::ARRAY: {
          if (!b.Open(false)) return false;
          dom::array a = at.get_array().value_unsafe();
          Frame f;
          f.object = false;
          f.item = a.begin();
          f.items_end = a.end();
          stack.push_back(f);
          break;
        }
        case dom::element_type::OBJECT: {
          if (!b.Open(true)) return false;
          dom::object o = at.get_object().value_unsafe();
          Frame f;
          f.object = true;
          f.member = o.begin();
          f.members_end = o.end();
          stack.push_back(f);
          break;
        }
        case dom::element_type::INT64:
          b.Value(Node::Number(static_cast<double>(at.get_int64().value_unsafe())));
          break;
        case dom::element_type::UINT64:
          b.Value(Node::Number(static_cast<double>(at.get_uint64().value_unsafe())));
          break;
        case dom::element_type::DOUBLE:
          b.Value(Node::Number(at.get_double().value_unsafe()));
          break;
        case dom::element_type::STRING:
          b.Value(Node::String(at.get_string().value_unsafe()));
          break;
        case dom::element_type::BOOL:
          b.Value(Node::Bool(at.get_bool().value_unsafe()));
          break;
        case dom::element_type::NULL_VALUE:
          b.Value(Node());
          break;
      }
    }
    if (stack.empty()) return true;
    Frame& top = stack.back();
    if (top.object ? top.member == top.members_end : top.item == top.items_end) {
      b.Close();
      stack.pop_back();
      have = false;
      continue;
    }
    if (top.object) {
      dom::key_value_pair kv = *top.member;
      b.KeptKey(kv.key);
      at = kv.value;
      ++top.member;
    } else {
      at = *top.item;
      ++top.item;
    }
    have = true;
  }
}

}  // namespace

base::Result<Document> Decode(std::string_view text) {
  if (text.size() >= std::numeric_limits<uint32_t>::max()) {
    return base::Fail("invalid JSON: larger than 4 GiB");
  }
  Document doc;
  try {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    auto error = parser
                     .parse(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                            !PaddingReadable(text))
                     .get(root);
    // Whatever the fast reader refuses (integers past 64 bits, a byte order mark, deep nesting,
    // any fault) is read again by the slow one, whose values and messages are the contract.
    if (error) return DecodeSlowly(text);
    // The reader's structural index is dead once the tape is built, and already in memory: the
    // tree is built into it first, sparing the page faults of fresh memory.
    if (auto& indexes = parser.implementation->structural_indexes) {
      const size_t entries = ((parser.capacity() + 63) & ~size_t{63}) + 2 + 7;
      doc.arena().Adopt(indexes.release(), entries * sizeof(uint32_t),
                        [](void* p) { delete[] static_cast<uint32_t*>(p); });
    }
    TreeBuilder builder(doc.arena(), kMaxJSONDepth);
    if (!BuildFromTape(root, builder)) return base::Fail("invalid JSON: " + DepthError());
    doc.set_root(builder.root());
    doc.Keep(std::move(parser.doc.string_buf));
  } catch (const std::exception& e) {
    return base::Fail(base::Sprintf("invalid JSON: %s", e.what()));
  }
  return doc;
}

}  // namespace tavlen::jsonpath
