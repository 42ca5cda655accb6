#include "internal/cookies/cookie_json.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/format.hpp"
#include "base/time.hpp"

namespace tavlen::cookies {
namespace {

using Json = nlohmann::ordered_json;

// The text Go-style readers write for an unset instant; read back as unset.
constexpr std::string_view kZeroTime = "0001-01-01T00:00:00Z";

std::string TimeText(const std::optional<base::Time>& t) {
  return t ? base::FormatRFC3339(*t, true) : std::string(kZeroTime);
}

// The fields of a record, in the order their errors are reported.
enum class Field {
  ID,
  Name,
  Value,
  Domain,
  HostOnly,
  Path,
  Expires,
  Secure,
  HttpOnly,
  SameSite,
  Enabled,
  Source,
  Created,
  LastAccessed,
  Count
};
enum class Kind { Text, Bool, Time };

struct FieldSpec {
  const char* name;
  Kind kind;
};
constexpr FieldSpec kFields[] = {
    {"id", Kind::Text},       {"name", Kind::Text},         {"value", Kind::Text},
    {"domain", Kind::Text},   {"hostOnly", Kind::Bool},     {"path", Kind::Text},
    {"expires", Kind::Time},  {"secure", Kind::Bool},       {"httpOnly", Kind::Bool},
    {"sameSite", Kind::Text}, {"enabled", Kind::Bool},      {"source", Kind::Text},
    {"created", Kind::Time},  {"lastAccessed", Kind::Time},
};
constexpr size_t kFieldCount = static_cast<size_t>(Field::Count);
static_assert(std::size(kFields) == kFieldCount);

std::string* TextOf(domain::Cookie& c, Field f) {
  switch (f) {
    case Field::ID:
      return &c.ID;
    case Field::Name:
      return &c.Name;
    case Field::Value:
      return &c.Value;
    case Field::Domain:
      return &c.Domain;
    case Field::Path:
      return &c.Path;
    case Field::SameSite:
      return &c.SameSite;
    case Field::Source:
      return &c.Source;
    default:
      return nullptr;
  }
}
bool* BoolOf(domain::Cookie& c, Field f) {
  switch (f) {
    case Field::HostOnly:
      return &c.HostOnly;
    case Field::Secure:
      return &c.Secure;
    case Field::HttpOnly:
      return &c.HttpOnly;
    case Field::Enabled:
      return &c.Enabled;
    default:
      return nullptr;
  }
}
std::optional<base::Time>* TimeOf(domain::Cookie& c, Field f) {
  switch (f) {
    case Field::Expires:
      return &c.Expires;
    case Field::Created:
      return &c.Created;
    case Field::LastAccessed:
      return &c.LastAccessed;
    default:
      return nullptr;
  }
}

// Reads the records of a jar file as the parser meets them, holding only the record being read:
// a document tree costs some 40 times the text for nested arrays, and a hostile 16 MiB file
// took 640 MiB before it failed. A value under an unknown key is skipped at any depth without
// being kept. Within a record the last of a repeated key wins, and the first field left with a
// wrong value, in field order, is the error; a record that is not an object fails at once.
class RecordReader : public nlohmann::json_sax<Json> {
 public:
  explicit RecordReader(const std::function<void(domain::Cookie)>& each) : each_(each) {}

  bool null() override {
    if (skipping()) return true;
    if (depth_ == 0) return true;  // a null document is an empty jar
    if (depth_ == 1) {
      ++index_;
      return true;
    }
    if (field_) set(*field_, std::nullopt);
    return true;
  }
  bool boolean(bool val) override {
    return scalar("bool", [&](Field f) { return setBool(f, val); });
  }
  bool number_integer(number_integer_t) override { return number(); }
  bool number_unsigned(number_unsigned_t) override { return number(); }
  bool number_float(number_float_t, const string_t&) override { return number(); }
  bool string(string_t& val) override {
    return scalar("string", [&](Field f) { return setString(f, val); });
  }
  bool binary(binary_t&) override {
    return scalar("binary", [](Field) { return false; });
  }

  bool start_object(std::size_t) override { return open("object", true); }
  bool end_object() override {
    if (skipping()) {
      --nested_;
      return true;
    }
    depth_ = 1;
    for (size_t i = 0; i < kFieldCount; ++i) {
      if (errors_[i]) return fail(std::move(*errors_[i]));
    }
    each_(std::move(cookie_));
    ++index_;
    return true;
  }
  bool start_array(std::size_t) override { return open("array", false); }
  bool end_array() override {
    if (skipping()) {
      --nested_;
      return true;
    }
    depth_ = 0;
    return true;
  }
  bool key(string_t& val) override {
    if (skipping()) return true;
    field_.reset();
    for (size_t i = 0; i < kFieldCount; ++i) {
      if (val == kFields[i].name) field_ = static_cast<Field>(i);
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string_view what = e.what();
    if (auto close = what.find("] "); what.starts_with('[') && close != std::string_view::npos) {
      what.remove_prefix(close + 2);
    }
    return fail(base::Error(std::string(what)));
  }

  std::optional<base::Error> error;

 private:
  bool skipping() const { return nested_ > 0; }
  bool number() {
    return scalar("number", [](Field) { return false; });
  }

  // A value that is not an array or an object; set tries to store it in the field.
  template <typename Set>
  bool scalar(const char* type, Set set) {
    if (skipping()) return true;
    if (depth_ == 0) return fail(base::Sprintf("want a list of cookies, got %s", type));
    if (depth_ == 1) return fail(base::Sprintf("record %d: want an object, got %s", index_, type));
    if (!field_) return true;
    if (!set(*field_)) mismatch(*field_, type);
    return true;
  }
  bool open(const char* type, bool object) {
    if (skipping()) {
      ++nested_;
      return true;
    }
    if (depth_ == 0) {
      if (object) return fail(base::Sprintf("want a list of cookies, got %s", type));
      depth_ = 1;
      return true;
    }
    if (depth_ == 1) {
      if (!object) return fail(base::Sprintf("record %d: want an object, got %s", index_, type));
      depth_ = 2;
      cookie_ = domain::Cookie();
      errors_ = {};
      field_.reset();
      return true;
    }
    if (field_) mismatch(*field_, type);
    nested_ = 1;
    return true;
  }

  void mismatch(Field f, const char* got) {
    static constexpr const char* kWant[] = {"a string", "a bool", "a time text"};
    const FieldSpec& spec = kFields[static_cast<size_t>(f)];
    errors_[static_cast<size_t>(f)] =
        base::Error(base::Sprintf("record %d, %q: want %s, got %s", index_, spec.name,
                                  kWant[static_cast<size_t>(spec.kind)], got));
  }
  // A null leaves the field unset.
  void set(Field f, std::nullopt_t) {
    errors_[static_cast<size_t>(f)].reset();
    if (auto* t = TextOf(cookie_, f)) t->clear();
    if (auto* b = BoolOf(cookie_, f)) *b = false;
    if (auto* t = TimeOf(cookie_, f)) t->reset();
  }
  bool setBool(Field f, bool val) {
    bool* b = BoolOf(cookie_, f);
    if (!b) return false;
    errors_[static_cast<size_t>(f)].reset();
    *b = val;
    return true;
  }
  bool setString(Field f, string_t& val) {
    errors_[static_cast<size_t>(f)].reset();
    if (auto* t = TextOf(cookie_, f)) {
      *t = std::move(val);
      return true;
    }
    auto* t = TimeOf(cookie_, f);
    if (!t) return false;
    if (val == kZeroTime) {
      t->reset();
      return true;
    }
    auto parsed = base::ParseRFC3339(val);
    if (!parsed) {
      errors_[static_cast<size_t>(f)] = base::Errorf(
          "record %d, %q: %w", index_, kFields[static_cast<size_t>(f)].name, parsed.error());
      return true;
    }
    *t = *parsed;
    return true;
  }
  bool fail(base::Error err) {
    error = std::move(err);
    return false;
  }
  bool fail(std::string message) { return fail(base::Error(std::move(message))); }

  const std::function<void(domain::Cookie)>& each_;
  // 0: the document; 1: the list of records; 2: a record.
  int depth_ = 0;
  // Levels inside a value of a record, which is skipped.
  size_t nested_ = 0;
  size_t index_ = 0;
  domain::Cookie cookie_;
  std::optional<Field> field_;
  std::array<std::optional<base::Error>, kFieldCount> errors_;
};

}  // namespace

std::string EncodeCookies(const std::vector<domain::Cookie>& cookies) {
  Json list = Json::array();
  for (const domain::Cookie& c : cookies) {
    Json o = Json::object();
    o["id"] = c.ID;
    o["name"] = c.Name;
    o["value"] = c.Value;
    o["domain"] = c.Domain;
    o["hostOnly"] = c.HostOnly;
    o["path"] = c.Path;
    if (c.Expires) o["expires"] = base::FormatRFC3339(*c.Expires, true);
    o["secure"] = c.Secure;
    o["httpOnly"] = c.HttpOnly;
    if (!c.SameSite.empty()) o["sameSite"] = c.SameSite;
    o["enabled"] = c.Enabled;
    o["source"] = c.Source;
    o["created"] = TimeText(c.Created);
    o["lastAccessed"] = TimeText(c.LastAccessed);
    list.push_back(std::move(o));
  }
  // Hand-edited values may hold invalid UTF-8; it is replaced rather than thrown over.
  return list.dump(2, ' ', false, Json::error_handler_t::replace);
}

base::Status DecodeCookies(std::string_view data, const std::function<void(domain::Cookie)>& each) {
  RecordReader reader(each);
  if (Json::sax_parse(data.begin(), data.end(), &reader)) return base::Ok();
  return base::Fail(reader.error ? std::move(*reader.error) : base::Error("invalid cookie jar"));
}

}  // namespace tavlen::cookies
