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
constexpr std::string_view kV21Schema = "collection/v2.1";
constexpr std::string_view kPostmanSchemaHost = "schema.getpostman.com";
// Two levels (an object and its item list) per folder.
constexpr int kMaxPostmanDepth = 1000;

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
  for (const auto& [from, to] : postmanVariableRenames()) {
    // A large file is copied once, not once per name it does not hold.
    if (out.find(from) != std::string::npos) out = base::ReplaceAll(out, from, to);
  }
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
  // The body's mode as written; only "raw" (or none) is read.
  std::string bodyMode;
  std::vector<Header> headers;
};
struct APIKeyEntry {
  std::string key, value;
};

base::Status ReadItem(const TypedReader& r, const json& j, const std::string& path, Item& item);

base::Status ReadItems(const TypedReader& r, const json& parent, const std::string& path,
                       std::vector<Item>& out, bool* present) {
  auto list = r.Member(parent, "item", json::value_t::array, path);
  if (!list) return base::Fail(list.error());
  if (present) *present = *list != nullptr;
  if (!*list) return base::Ok();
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
    TAVLEN_TRY(ReadItem(r, e, path + ".item", item));
    out.push_back(std::move(item));
  }
  return base::Ok();
}

// One level of recursion per folder: the parser refuses documents deep enough to matter.
base::Status ReadItem(const TypedReader& r, const json& j, const std::string& path, Item& item) {
  TAVLEN_TRY(r.String(j, "name", path, item.name));
  TAVLEN_TRY(ReadItems(r, j, path, item.children, &item.folder));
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
    TAVLEN_TRY(r.String(**body, "mode", rp + ".body", item.bodyMode));
    TAVLEN_TRY(r.String(**body, "raw", rp + ".body", item.body));
  }
  auto url = r.Member(rq, "url", json::value_t::object, rp);
  if (!url) return base::Fail(url.error());
  if (*url) TAVLEN_TRY(r.String(**url, "raw", rp + ".url", item.url));
  return base::Ok();
}

// Body modes other than raw (formdata, urlencoded, file, graphql) are not read.
bool ReadsBodyMode(std::string_view mode) { return mode.empty() || mode == "raw"; }

domain::Request convertItemToRequest(const Item& item, std::string name) {
  domain::Request r;
  r.ApiVersion = "v1";
  r.Kind = "Request";
  r.MetaData.ID = base::NewUUID();
  r.MetaData.Name = std::move(name);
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
  // A raw body is taken as JSON; one of a mode that is not read is left out rather than sent as
  // an empty JSON body, and the import names the mode.
  if (ReadsBodyMode(item.bodyMode)) {
    req.Body.Type = domain::kBodyJSON;
    req.Body.Data = item.body;
  } else {
    req.Body.Type = domain::kBodyNone;
  }
  return r;
}

// Between a nested folder's name and the names below it; no "/", which no saved name may hold.
constexpr std::string_view kFolderSeparator = " > ";

// The requests of a folder in document order, those of folders inside it named with the folder
// path below the top folder, whose own name is not kept.
void CollectFolder(const Item& folder, const std::string& prefix,
                   std::vector<std::pair<const Item*, std::string>>& out) {
  for (const Item& child : folder.children) {
    std::string name =
        prefix.empty() ? child.name : prefix + std::string(kFolderSeparator) + child.name;
    if (child.folder) {
      CollectFolder(child, name, out);
    } else {
      out.emplace_back(&child, std::move(name));
    }
  }
}

std::string findInApiKey(const std::vector<APIKeyEntry>& entries, std::string_view name) {
  for (const auto& e : entries) {
    if (e.key == name) return e.value;
  }
  return "";
}

struct TooDeep {};

// The parser keeps no recursion of its own, but reading the items does, one level per folder:
// deeper documents are refused before any of that runs.
base::Result<json> ParseJSON(const std::string& text) {
  try {
    return json::parse(text, [](int depth, json::parse_event_t event, json&) {
      if ((event == json::parse_event_t::object_start ||
           event == json::parse_event_t::array_start) &&
          depth >= kMaxPostmanDepth) {
        throw TooDeep{};
      }
      return true;
    });
  } catch (const TooDeep&) {
    return base::Fail(base::Sprintf("the document nests deeper than %d levels", kMaxPostmanDepth));
  } catch (const json::exception& e) {
    return base::Fail(e.what());
  }
}

// Refuses a document that is no v2.1 collection before anything is saved: any JSON object reads
// cleanly, and an environment, a v1 collection or an OpenAPI document must not become an empty
// collection.
base::Status CheckCollectionFormat(const json& doc) {
  std::string schema;
  if (auto info = doc.find("info"); info != doc.end() && info->is_object()) {
    if (auto s = info->find("schema"); s != info->end() && s->is_string()) schema = *s;
  }
  if (schema.find(kV2Schema) != std::string::npos) {
    return base::Fail(
        "it seems like you are using v2 of the collection. Please export it as v2.1 and try "
        "again");
  }
  if (schema.find(kV21Schema) == std::string::npos) {
    if (doc.contains("requests") && (doc.contains("order") || doc.contains("folders"))) {
      return base::Fail("this is a v1 Postman collection. Please export it as v2.1 and try again");
    }
    return base::Fail(
        base::Error("not a Postman collection: info.schema names no v2.1 collection format",
                    kNotPostmanCollection));
  }
  if (auto item = doc.find("item"); item == doc.end() || !item->is_array()) {
    return base::Fail(
        base::Error("not a Postman collection: it has no item list", kNotPostmanCollection));
  }
  return base::Ok();
}

}  // namespace

base::Result<ImportReport> ImportPostmanCollection(std::string_view data,
                                                   repository::RepositoryV2& repo) {
  const std::string text = replaceVariables(data);
  TypedReader r;
  std::string name;
  std::vector<Item> items;
  std::vector<APIKeyEntry> apiKey;
  std::string authType;
  auto doc = ParseJSON(text);
  if (!doc) {
    // Text that is no JSON is most likely another importer's (a YAML document); a broken
    // export still names the collection format.
    base::Error err = base::Wrap(doc.error(), "error parsing JSON");
    if (text.find(kPostmanSchemaHost) != std::string::npos) return base::Fail(err);
    return base::Fail(err.WithKind(kNotPostmanCollection));
  }
  if (!doc->is_object()) {
    return base::Fail(base::Error(
        base::Sprintf("not a Postman collection: the document is a JSON %s", TypeName(*doc)),
        kNotPostmanCollection));
  }
  TAVLEN_TRY(CheckCollectionFormat(*doc));
  auto read = [&]() -> base::Status {
    const json& root = *doc;
    auto info = r.Member(root, "info", json::value_t::object, "collection");
    if (!info) return base::Fail(info.error());
    if (*info) TAVLEN_TRY(r.String(**info, "name", "collection.info", name));
    TAVLEN_TRY(ReadItems(r, root, "collection", items, nullptr));
    auto auth = r.Member(root, "auth", json::value_t::object, "collection");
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
  if (auto st = read(); !st) return base::Fail(base::Wrap(st.error(), "error parsing JSON"));

  domain::Collection collection = domain::NewCollection(name);
  if (auto st = repo.CreateCollection(collection); !st) {
    return base::Fail(base::Wrap(st.error(), "error saving collection"));
  }
  std::vector<std::pair<const Item*, std::string>> gathered;
  for (const Item& item : items) {
    if (item.folder) {
      CollectFolder(item, "", gathered);
    } else {
      gathered.emplace_back(&item, item.name);
    }
  }
  std::vector<domain::Request> requests;
  // Each mode that is not read, with how many requests used it, in the order first met.
  std::vector<std::pair<std::string, int>> unread;
  for (auto& [item, requestName] : gathered) {
    if (!ReadsBodyMode(item->bodyMode)) {
      auto it = std::find_if(unread.begin(), unread.end(),
                             [&](const auto& u) { return u.first == item->bodyMode; });
      if (it == unread.end()) {
        unread.emplace_back(item->bodyMode, 1);
      } else {
        ++it->second;
      }
    }
    requests.push_back(convertItemToRequest(*item, std::move(requestName)));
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
  ImportReport report;
  if (!unread.empty()) {
    std::vector<std::string> modes;
    for (const auto& [mode, n] : unread) {
      modes.push_back(base::Sprintf("%q (%d %s)", mode, n, n == 1 ? "request" : "requests"));
    }
    report.Notes.push_back(
        base::Sprintf("Bodies of the %s %s were not imported: those requests have no body.",
                      unread.size() == 1 ? "mode" : "modes", base::Join(modes, ", ")));
  }
  return report;
}

base::Result<ImportReport> ImportPostmanCollectionFromFile(const std::string& path,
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
