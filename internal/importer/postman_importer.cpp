#include <nlohmann/json.hpp>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/importer/importer.hpp"

namespace tavlen::importer {
namespace {

using json = nlohmann::json;

constexpr std::string_view kV2Schema = "collection/v2.0.0/collection.json";

const std::vector<std::pair<std::string_view, std::string_view>>& postmanVariableRenames() {
  static const std::vector<std::pair<std::string_view, std::string_view>> kRenames = {
      {"{{$guid}}", "{{randomUUID4}}"},
      {"{{$timestamp}}", "{{unixTimestamp}}"},
      {"{{$isoTimestamp}}", "{{timeNow}}"},
  };
  return kRenames;
}

std::string replaceVariables(std::string_view data) {
  std::string out(data);
  for (const auto& [from, to] : postmanVariableRenames()) out = base::ReplaceAll(out, from, to);
  return out;
}

std::string_view TypeName(const json& j) {
  switch (j.type()) {
    case json::value_t::object:
      return "object";
    case json::value_t::array:
      return "array";
    case json::value_t::string:
      return "string";
    case json::value_t::boolean:
      return "bool";
    case json::value_t::null:
      return "null";
    default:
      return "number";
  }
}

// A typed read of the parsed document: a key that is missing or null leaves the field empty; a
// value of another JSON type fails the whole read, naming where it stood.
class TypedReader {
 public:
  // The member under key, checked to be of the wanted type; null when missing or null.
  base::Result<const json*> Member(const json& parent, std::string_view key, json::value_t want,
                                   const std::string& path) const {
    auto it = parent.find(key);
    if (it == parent.end() || it->is_null()) return nullptr;
    bool ok = it->type() == want || (want == json::value_t::number_float && it->is_number());
    if (!ok) {
      return base::Fail(base::Sprintf("json: cannot unmarshal %s into field %s.%s of type %s",
                                      TypeName(*it), path, key, TypeName(json(want))));
    }
    return &*it;
  }
  base::Status String(const json& parent, std::string_view key, const std::string& path,
                      std::string& out) const {
    auto m = Member(parent, key, json::value_t::string, path);
    if (!m) return base::Fail(m.error());
    if (*m) out = (*m)->get<std::string>();
    return base::Ok();
  }
};

struct Header {
  std::string key, value;
};
struct Item {
  std::string name;
  bool folder = false;
  std::vector<Item> children;
  std::string method, url, body;
  std::vector<Header> headers;
};
struct APIKeyEntry {
  std::string key, value;
};

// Folders in folders; reading them recurses, so a file nested deeper is refused.
constexpr size_t kMaxItemDepth = 256;

base::Status ReadItem(const TypedReader& r, const json& j, const std::string& path, Item& item,
                      bool readChildren, size_t depth);

base::Status ReadItems(const TypedReader& r, const json& parent, const std::string& path,
                       std::vector<Item>& out, bool* present, bool readChildren,
                       size_t depth = 0) {
  auto list = r.Member(parent, "item", json::value_t::array, path);
  if (!list) return base::Fail(list.error());
  if (present) *present = *list != nullptr;
  if (!*list) return base::Ok();
  if (depth >= kMaxItemDepth) {
    return base::Fail(base::Sprintf("folders nested deeper than %d levels", kMaxItemDepth));
  }
  for (const json& e : **list) {
    if (e.is_null()) {
      out.emplace_back();
      continue;
    }
    if (!e.is_object()) {
      return base::Fail(base::Sprintf("json: cannot unmarshal %s into field %s.item of type object",
                                      TypeName(e), path));
    }
    Item item;
    TAVLEN_TRY(ReadItem(r, e, path + ".item", item, readChildren, depth));
    out.push_back(std::move(item));
  }
  return base::Ok();
}

base::Status ReadItem(const TypedReader& r, const json& j, const std::string& path, Item& item,
                      bool readChildren, size_t depth) {
  TAVLEN_TRY(r.String(j, "name", path, item.name));
  // Children are typed like everything else, but only a top-level item's list is used.
  std::vector<Item> children;
  TAVLEN_TRY(ReadItems(r, j, path, children, &item.folder, false, depth + 1));
  if (readChildren) item.children = std::move(children);
  auto req = r.Member(j, "request", json::value_t::object, path);
  if (!req) return base::Fail(req.error());
  if (!*req) return base::Ok();
  const json& rq = **req;
  const std::string rp = path + ".request";
  TAVLEN_TRY(r.String(rq, "method", rp, item.method));
  auto headers = r.Member(rq, "header", json::value_t::array, rp);
  if (!headers) return base::Fail(headers.error());
  if (*headers) {
    for (const json& h : **headers) {
      Header header;
      if (!h.is_null()) {
        if (!h.is_object()) {
          return base::Fail(base::Sprintf(
              "json: cannot unmarshal %s into field %s.header of type object", TypeName(h), rp));
        }
        TAVLEN_TRY(r.String(h, "key", rp + ".header", header.key));
        TAVLEN_TRY(r.String(h, "value", rp + ".header", header.value));
      }
      item.headers.push_back(std::move(header));
    }
  }
  auto body = r.Member(rq, "body", json::value_t::object, rp);
  if (!body) return base::Fail(body.error());
  if (*body) {
    std::string mode;
    TAVLEN_TRY(r.String(**body, "mode", rp + ".body", mode));
    TAVLEN_TRY(r.String(**body, "raw", rp + ".body", item.body));
  }
  auto url = r.Member(rq, "url", json::value_t::object, rp);
  if (!url) return base::Fail(url.error());
  if (*url) TAVLEN_TRY(r.String(**url, "raw", rp + ".url", item.url));
  return base::Ok();
}

domain::Request convertItemToRequest(const Item& item) {
  domain::Request r;
  r.ApiVersion = "v1";
  r.Kind = "Request";
  r.MetaData.ID = base::NewUUID();
  r.MetaData.Name = item.name;
  r.MetaData.Type = domain::kRequestTypeHTTP;
  domain::HTTPRequestSpec& spec = r.Spec.HTTP.emplace();
  spec.Method = item.method;
  spec.URL = item.url;
  domain::HTTPRequest& req = spec.Request.emplace();
  for (const Header& h : item.headers) {
    domain::KeyValue row;
    row.ID = base::NewUUID();
    row.Key = h.key;
    row.Value = h.value;
    row.Enable = true;
    req.Headers.push_back(std::move(row));
  }
  // Every imported body is JSON: the body mode is not read.
  req.Body.Type = domain::kBodyJSON;
  req.Body.Data = item.body;
  return r;
}

std::string findInApiKey(const std::vector<APIKeyEntry>& entries, std::string_view name) {
  for (const auto& e : entries) {
    if (e.key == name) return e.value;
  }
  return "";
}

base::Result<json> ParseJSON(const std::string& text) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return base::Fail(e.what());
  }
}

}  // namespace

base::Status ImportPostmanCollection(std::string_view data, repository::RepositoryV2& repo) {
  const std::string text = replaceVariables(data);
  TypedReader r;
  std::string name;
  std::vector<Item> items;
  std::vector<APIKeyEntry> apiKey;
  std::string authType;
  auto read = [&]() -> base::Status {
    auto doc = ParseJSON(text);
    if (!doc) return base::Fail(doc.error());
    if (!doc->is_object()) {
      return base::Fail(base::Sprintf("json: cannot unmarshal %s into a collection of type object",
                                      TypeName(*doc)));
    }
    auto info = r.Member(*doc, "info", json::value_t::object, "collection");
    if (!info) return base::Fail(info.error());
    if (*info) TAVLEN_TRY(r.String(**info, "name", "collection.info", name));
    TAVLEN_TRY(ReadItems(r, *doc, "collection", items, nullptr, true));
    auto auth = r.Member(*doc, "auth", json::value_t::object, "collection");
    if (!auth) return base::Fail(auth.error());
    if (*auth) {
      TAVLEN_TRY(r.String(**auth, "type", "collection.auth", authType));
      auto keys = r.Member(**auth, "apikey", json::value_t::array, "collection.auth");
      if (!keys) return base::Fail(keys.error());
      if (*keys) {
        for (const json& k : **keys) {
          APIKeyEntry e;
          if (!k.is_null()) {
            if (!k.is_object()) {
              return base::Fail(base::Sprintf(
                  "json: cannot unmarshal %s into field collection.auth.apikey of type object",
                  TypeName(k)));
            }
            std::string type;
            TAVLEN_TRY(r.String(k, "key", "collection.auth.apikey", e.key));
            TAVLEN_TRY(r.String(k, "value", "collection.auth.apikey", e.value));
            TAVLEN_TRY(r.String(k, "type", "collection.auth.apikey", type));
          }
          apiKey.push_back(std::move(e));
        }
      }
    }
    return base::Ok();
  };
  if (auto st = read(); !st) {
    if (text.find(kV2Schema) != std::string::npos) {
      return base::Fail(
          "it seems like you are using v2 of the collection. Please export it as v2.1 and try "
          "again");
    }
    return base::Fail(base::Wrap(st.error(), "error parsing JSON"));
  }

  domain::Collection collection = domain::NewCollection(name);
  if (auto st = repo.CreateCollection(collection); !st) {
    return base::Fail(base::Wrap(st.error(), "error saving collection"));
  }
  std::vector<domain::Request> requests;
  for (const Item& item : items) {
    if (!item.folder) {
      requests.push_back(convertItemToRequest(item));
      continue;
    }
    for (const Item& child : item.children) requests.push_back(convertItemToRequest(child));
  }
  std::optional<domain::APIKeyAuth> key;
  if (authType == "apikey") {
    std::string k = findInApiKey(apiKey, "key"), v = findInApiKey(apiKey, "value");
    if (!k.empty() && !v.empty()) key = domain::APIKeyAuth{k, v};
  }
  for (domain::Request& req : requests) {
    if (key) {
      req.Spec.HTTP->Request->Auth.Type = domain::kAuthAPIKey;
      req.Spec.HTTP->Request->Auth.APIKeyAuth = *key;
    }
    req.SetDefaultValues();
    if (auto st = repo.CreateRequest(req, &collection); !st) {
      return base::Fail(base::Wrap(st.error(), "error saving request"));
    }
  }
  return base::Ok();
}

base::Status ImportPostmanCollectionFromFile(const std::string& path,
                                             repository::RepositoryV2& repo) {
  auto data = base::ReadFile(path);
  if (!data) return base::Fail(base::Wrap(data.error(), "error reading file"));
  return ImportPostmanCollection(*data, repo);
}

base::Status ImportPostmanEnvironment(std::string_view data, repository::RepositoryV2& repo) {
  const std::string text = replaceVariables(data);
  TypedReader r;
  std::string name;
  std::vector<domain::KeyValue> values;
  auto read = [&]() -> base::Status {
    auto doc = ParseJSON(text);
    if (!doc) return base::Fail(doc.error());
    if (!doc->is_object()) {
      return base::Fail(base::Sprintf(
          "json: cannot unmarshal %s into an environment of type object", TypeName(*doc)));
    }
    std::string id;
    TAVLEN_TRY(r.String(*doc, "id", "environment", id));
    TAVLEN_TRY(r.String(*doc, "name", "environment", name));
    auto list = r.Member(*doc, "values", json::value_t::array, "environment");
    if (!list) return base::Fail(list.error());
    if (!*list) return base::Ok();
    for (const json& v : **list) {
      domain::KeyValue row;
      row.ID = base::NewUUID();
      if (!v.is_null()) {
        if (!v.is_object()) {
          return base::Fail(base::Sprintf(
              "json: cannot unmarshal %s into field environment.values of type object",
              TypeName(v)));
        }
        TAVLEN_TRY(r.String(v, "key", "environment.values", row.Key));
        TAVLEN_TRY(r.String(v, "value", "environment.values", row.Value));
        auto enabled = r.Member(v, "enabled", json::value_t::boolean, "environment.values");
        if (!enabled) return base::Fail(enabled.error());
        row.Enable = *enabled && (*enabled)->get<bool>();
      }
      values.push_back(std::move(row));
    }
    return base::Ok();
  };
  if (auto st = read(); !st) return base::Fail(base::Wrap(st.error(), "error parsing JSON"));
  domain::Environment env = domain::NewEnvironment(name);
  env.Spec.Values = std::move(values);
  if (auto st = repo.CreateEnvironment(env); !st) {
    return base::Fail(base::Wrap(st.error(), "error saving environment"));
  }
  return base::Ok();
}

base::Status ImportPostmanEnvironmentFromFile(const std::string& path,
                                              repository::RepositoryV2& repo) {
  auto data = base::ReadFile(path);
  // The cause is given as text only.
  if (!data) return base::Fail("error reading file: " + data.error().Message());
  return ImportPostmanEnvironment(*data, repo);
}

}  // namespace tavlen::importer
