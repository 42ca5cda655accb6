#include "internal/cookies/cookie_json.hpp"

#include <nlohmann/json.hpp>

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

std::string TypeName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    default:
      return "null";
  }
}

// Reads one record's fields; the first mismatch is the error.
class RecordReader {
 public:
  RecordReader(const Json& record, size_t index) : record_(record), index_(index) {}

  base::Status Text(const char* name, std::string& out) {
    const Json* v = Find(name);
    if (!v) return base::Ok();
    if (!v->is_string()) return Mismatch(name, "a string", *v);
    out = v->get<std::string>();
    return base::Ok();
  }
  base::Status Bool(const char* name, bool& out) {
    const Json* v = Find(name);
    if (!v) return base::Ok();
    if (!v->is_boolean()) return Mismatch(name, "a bool", *v);
    out = v->get<bool>();
    return base::Ok();
  }
  base::Status Time(const char* name, std::optional<base::Time>& out) {
    const Json* v = Find(name);
    if (!v) return base::Ok();
    if (!v->is_string()) return Mismatch(name, "a time text", *v);
    const std::string& text = v->get_ref<const std::string&>();
    if (text == kZeroTime) {
      out.reset();
      return base::Ok();
    }
    auto t = base::ParseRFC3339(text);
    if (!t) return base::Fail(base::Errorf("record %d, %q: %w", index_, name, t.error()));
    out = *t;
    return base::Ok();
  }

 private:
  const Json* Find(const char* name) const {
    auto it = record_.find(name);
    if (it == record_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  base::Status Mismatch(const char* name, const char* want, const Json& got) const {
    return base::Fail(
        base::Sprintf("record %d, %q: want %s, got %s", index_, name, want, TypeName(got)));
  }

  const Json& record_;
  size_t index_;
};

base::Result<domain::Cookie> ReadRecord(const Json& record, size_t index) {
  if (!record.is_object()) {
    return base::Fail(base::Sprintf("record %d: want an object, got %s", index, TypeName(record)));
  }
  domain::Cookie c;
  RecordReader r(record, index);
  TAVLEN_TRY(r.Text("id", c.ID));
  TAVLEN_TRY(r.Text("name", c.Name));
  TAVLEN_TRY(r.Text("value", c.Value));
  TAVLEN_TRY(r.Text("domain", c.Domain));
  TAVLEN_TRY(r.Bool("hostOnly", c.HostOnly));
  TAVLEN_TRY(r.Text("path", c.Path));
  TAVLEN_TRY(r.Time("expires", c.Expires));
  TAVLEN_TRY(r.Bool("secure", c.Secure));
  TAVLEN_TRY(r.Bool("httpOnly", c.HttpOnly));
  TAVLEN_TRY(r.Text("sameSite", c.SameSite));
  TAVLEN_TRY(r.Bool("enabled", c.Enabled));
  TAVLEN_TRY(r.Text("source", c.Source));
  TAVLEN_TRY(r.Time("created", c.Created));
  TAVLEN_TRY(r.Time("lastAccessed", c.LastAccessed));
  return c;
}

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

base::Result<std::vector<domain::Cookie>> DecodeCookies(std::string_view data) {
  Json doc;
  try {
    doc = Json::parse(data.begin(), data.end());
  } catch (const Json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string_view what = e.what();
    if (auto close = what.find("] "); what.starts_with('[') && close != std::string_view::npos) {
      what.remove_prefix(close + 2);
    }
    return base::Fail(std::string(what));
  }
  std::vector<domain::Cookie> out;
  if (doc.is_null()) return out;
  if (!doc.is_array()) {
    return base::Fail(base::Sprintf("want a list of cookies, got %s", TypeName(doc)));
  }
  for (size_t i = 0; i < doc.size(); ++i) {
    if (doc[i].is_null()) continue;
    auto c = ReadRecord(doc[i], i);
    if (!c) return base::Fail(c.error());
    out.push_back(std::move(*c));
  }
  return out;
}

}  // namespace tavlen::cookies
