// The decoder as it was before the flat document: the library's reader building its own values.
// Kept here only, as the reference the fuzz target holds the new decoder to.
#include "tests/fuzz/jsonpath/old_decode.hpp"

#include <exception>
#include <string>
#include <vector>

#include "base/format.hpp"

namespace tavlen::jsonpath::fuzz {

namespace {

using Json = nlohmann::json;

// Builds the value from parser events, keeping its own stack of open containers so that the depth
// is checked before anything deep exists.
class Builder {
 public:
  explicit Builder(Json* root) : root_(root) {}

  bool null() { return Put(Json(nullptr)) != nullptr; }
  bool boolean(bool v) { return Put(Json(v)) != nullptr; }
  bool number_integer(Json::number_integer_t v) {
    return Put(Json(static_cast<double>(v))) != nullptr;
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    return Put(Json(static_cast<double>(v))) != nullptr;
  }
  bool number_float(Json::number_float_t v, const std::string&) { return Put(Json(v)) != nullptr; }
  bool string(std::string& v) { return Put(Json(std::move(v))) != nullptr; }
  bool binary(Json::binary_t&) {
    error_ = "binary values are not JSON";
    return false;
  }
  bool start_object(std::size_t) { return Open(Json::object()); }
  bool key(std::string& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_array() {
    stack_.pop_back();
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
  bool Open(Json container) {
    if (stack_.size() >= static_cast<size_t>(kMaxJSONDepth)) {
      error_ = base::Sprintf("nested deeper than %d levels", kMaxJSONDepth);
      return false;
    }
    Json* j = Put(std::move(container));
    stack_.push_back(j);
    return true;
  }

  // A pointer to an open container stays valid: nothing is added to its parent until it closes.
  Json* Put(Json v) {
    if (stack_.empty()) {
      *root_ = std::move(v);
      return root_;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      auto& items = top.get_ref<Json::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    Json& slot = top.get_ref<Json::object_t&>()[key_];
    slot = std::move(v);
    return &slot;
  }

  Json* root_;
  std::vector<Json*> stack_;
  std::string key_;
  std::string error_;
};

}  // namespace

base::Result<nlohmann::json> OldDecode(std::string_view text) {
  Json root;
  try {
    Builder builder(&root);
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
      std::string why = builder.error().empty() ? "unreadable" : builder.error();
      return base::Fail("invalid JSON: " + why);
    }
  } catch (const std::exception& e) {
    return base::Fail(base::Sprintf("invalid JSON: %s", e.what()));
  }
  return root;
}

}  // namespace tavlen::jsonpath::fuzz
