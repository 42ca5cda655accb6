#include <nlohmann/json.hpp>

#include "base/encoding.hpp"
#include "base/file.hpp"
#include "base/format.hpp"
#include "base/printable.hpp"
#include "base/strings.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/environment.hpp"
#include "internal/importer/importer.hpp"
#include "internal/importer/omissions.hpp"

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

// A key and value as Postman writes them in headers, form rows, variables and auth settings.
struct Pair {
  std::string key, value;
  bool enabled = true;
  // Form rows: "text" or "file".
  std::string type;
};

// An auth block as written: its type and the settings under that type's own key.
struct PostmanAuth {
  std::string type;
  std::vector<Pair> settings;
};

struct Item {
  std::string name;
  bool folder = false;
  std::vector<Item> children;
  std::string method, url, body;
  // The body's mode as written, and a raw body's language.
  std::string bodyMode, language;
  std::vector<Pair> headers, urlencoded, formdata;
  // The request's auth, or a folder's; none: inherited from above.
  std::optional<PostmanAuth> auth;
  // Pre-request or test scripts of the request or folder.
  bool scripts = false;
};

// A scalar as text; other values as their JSON text.
std::string ScalarText(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump();
}

// Pairs of a list of {key, value, disabled} objects; entries of another shape are skipped.
std::vector<Pair> ReadPairs(const json* list) {
  std::vector<Pair> out;
  if (!list || !list->is_array()) return out;
  for (const json& e : *list) {
    if (!e.is_object()) continue;
    Pair p;
    if (auto k = e.find("key"); k != e.end()) p.key = ScalarText(*k);
    if (auto v = e.find("value"); v != e.end()) p.value = ScalarText(*v);
    if (auto t = e.find("type"); t != e.end() && t->is_string()) p.type = *t;
    if (auto d = e.find("disabled"); d != e.end() && d->is_boolean()) p.enabled = !d->get<bool>();
    out.push_back(std::move(p));
  }
  return out;
}

const json* Find(const json& parent, std::string_view key) {
  auto it = parent.find(key);
  return it == parent.end() ? nullptr : &*it;
}

// Whether an event list holds a script with any line in it.
bool HasScripts(const json& parent) {
  const json* events = Find(parent, "event");
  if (!events || !events->is_array()) return false;
  for (const json& e : *events) {
    const json* script = e.is_object() ? Find(e, "script") : nullptr;
    const json* exec = script && script->is_object() ? Find(*script, "exec") : nullptr;
    if (!exec) continue;
    if (exec->is_string() && !base::TrimSpace(exec->get<std::string>()).empty()) return true;
    if (exec->is_array()) {
      for (const json& line : *exec) {
        if (line.is_string() && !base::TrimSpace(line.get<std::string>()).empty()) return true;
      }
    }
  }
  return false;
}

base::Status ReadAuth(const TypedReader& r, const json& parent, const std::string& path,
                      std::optional<PostmanAuth>& out) {
  auto auth = r.Member(parent, "auth", json::value_t::object, path);
  if (!auth) return base::Fail(auth.error());
  if (!*auth) return base::Ok();
  PostmanAuth a;
  TAVLEN_TRY(r.String(**auth, "type", path + ".auth", a.type));
  // "inherit" is what an item without a block of its own does.
  if (a.type.empty() || a.type == "inherit") return base::Ok();
  auto settings = r.Member(**auth, a.type, json::value_t::array, path + ".auth");
  if (!settings) return base::Fail(settings.error());
  a.settings = ReadPairs(*settings);
  out = std::move(a);
  return base::Ok();
}

// A list part of a URL object ("host", "path"): strings, or objects with a value.
std::vector<std::string> URLParts(const json* part) {
  std::vector<std::string> out;
  if (!part) return out;
  if (part->is_string()) {
    out.push_back(*part);
  } else if (part->is_array()) {
    for (const json& e : *part) {
      if (e.is_string()) {
        out.push_back(e);
      } else if (e.is_object()) {
        if (const json* v = Find(e, "value"); v && v->is_string()) out.push_back(*v);
      }
    }
  }
  return out;
}

// The request's URL: the string form, or a URL object's raw text, else one put together from its
// parts. Without a scheme it is sent over HTTP, as Postman sends it; a URL that starts with a
// placeholder brings its own.
std::string ReadURL(const json& url) {
  std::string out;
  std::string protocol;
  if (url.is_string()) {
    out = url;
  } else if (url.is_object()) {
    if (const json* raw = Find(url, "raw"); raw && raw->is_string()) out = *raw;
    if (const json* p = Find(url, "protocol"); p && p->is_string()) protocol = *p;
    if (out.empty()) {
      out = base::Join(URLParts(Find(url, "host")), ".");
      if (const json* port = Find(url, "port"); port && (port->is_string() || port->is_number())) {
        out += ":" + ScalarText(*port);
      }
      for (const std::string& segment : URLParts(Find(url, "path"))) out += "/" + segment;
      std::vector<std::string> query;
      for (const Pair& q : ReadPairs(Find(url, "query"))) {
        if (q.enabled) query.push_back(q.key + "=" + q.value);
      }
      if (!query.empty()) out += "?" + base::Join(query, "&");
    }
  }
  if (out.empty() || out.find("://") != std::string::npos || out.starts_with("{{")) return out;
  return (protocol.empty() ? std::string("http") : protocol) + "://" + out;
}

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
  item.scripts = HasScripts(j);
  // A folder's auth is read from the folder, a request's from its request.
  if (item.folder) TAVLEN_TRY(ReadAuth(r, j, path, item.auth));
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
      Pair header;
      if (!h.is_null()) {
        if (!h.is_object()) {
          return base::Fail(base::Sprintf(
              "json: cannot unmarshal %s into field %s.header of type object", TypeName(h), rp));
        }
        TAVLEN_TRY(r.String(h, "key", rp + ".header", header.key));
        TAVLEN_TRY(r.String(h, "value", rp + ".header", header.value));
        if (const json* d = Find(h, "disabled"); d && d->is_boolean()) {
          header.enabled = !d->get<bool>();
        }
      }
      item.headers.push_back(std::move(header));
    }
  }
  auto body = r.Member(rq, "body", json::value_t::object, rp);
  if (!body) return base::Fail(body.error());
  if (*body) {
    const json& b = **body;
    TAVLEN_TRY(r.String(b, "mode", rp + ".body", item.bodyMode));
    TAVLEN_TRY(r.String(b, "raw", rp + ".body", item.body));
    item.urlencoded = ReadPairs(Find(b, "urlencoded"));
    item.formdata = ReadPairs(Find(b, "formdata"));
    if (const json* options = Find(b, "options"); options && options->is_object()) {
      if (const json* raw = Find(*options, "raw"); raw && raw->is_object()) {
        if (const json* lang = Find(*raw, "language"); lang && lang->is_string()) {
          item.language = *lang;
        }
      }
    }
  }
  TAVLEN_TRY(ReadAuth(r, rq, rp, item.auth));
  if (const json* url = Find(rq, "url"); url && !url->is_null()) {
    if (!url->is_string() && !url->is_object()) {
      return base::Fail(base::Sprintf("json: cannot unmarshal %s into field %s.url of type object",
                                      TypeName(*url), rp));
    }
    item.url = ReadURL(*url);
  }
  return base::Ok();
}

std::string SettingOf(const PostmanAuth& a, std::string_view name) {
  for (const Pair& p : a.settings) {
    if (p.key == name) return p.value;
  }
  return "";
}

// This program's auth for a Postman auth block; none, with what could not be taken, when it has
// nothing like it.
std::optional<domain::Auth> MapAuth(const PostmanAuth& a, std::string& missing) {
  domain::Auth out;
  if (a.type == "noauth") {
    out.Type = domain::kAuthNone;
  } else if (a.type == "bearer") {
    out.Type = domain::kAuthToken;
    out.TokenAuth = domain::TokenAuth{SettingOf(a, "token")};
  } else if (a.type == "basic") {
    out.Type = domain::kAuthBasic;
    out.BasicAuth = domain::BasicAuth{SettingOf(a, "username"), SettingOf(a, "password")};
  } else if (a.type == "apikey") {
    // Only a header carries a key here.
    const std::string in = SettingOf(a, "in");
    if (!in.empty() && in != "header") {
      missing = base::Sprintf("API keys sent in the %s", base::Printable(in));
      return std::nullopt;
    }
    out.Type = domain::kAuthAPIKey;
    out.APIKeyAuth = domain::APIKeyAuth{SettingOf(a, "key"), SettingOf(a, "value")};
  } else {
    missing = base::Sprintf("auth of the type %s", Quoted(a.type));
    return std::nullopt;
  }
  return out;
}

domain::KeyValue Row(const Pair& p) {
  domain::KeyValue row;
  row.ID = base::NewUUID();
  row.Key = p.key;
  row.Value = p.value;
  row.Enable = p.enabled;
  return row;
}

// The body as this program keeps it; what it cannot keep goes to the omissions under `where`.
void ConvertBody(const Item& item, domain::Body& body, Omissions& left, const std::string& where) {
  const std::string& mode = item.bodyMode;
  body.Type = domain::kBodyNone;
  if (mode.empty() || mode == "raw") {
    // A raw body without a language is taken as JSON, as before languages were written.
    if (item.language == "xml") {
      body.Type = domain::kBodyXML;
    } else if (item.language.empty() || item.language == "json") {
      body.Type = domain::kBodyJSON;
    } else {
      body.Type = domain::kBodyText;
    }
    body.Data = item.body;
  } else if (mode == "urlencoded") {
    body.Type = domain::kBodyURLEncoded;
    for (const Pair& p : item.urlencoded) body.URLEncoded.push_back(Row(p));
  } else if (mode == "formdata") {
    body.Type = domain::kBodyFormData;
    for (const Pair& p : item.formdata) {
      // A file field names a file on the exporting machine: not one to send from here.
      if (p.type == "file") {
        left.Add("form-data file fields", where);
        continue;
      }
      domain::FormField f;
      f.ID = base::NewUUID();
      f.Type = domain::kFormFieldText;
      f.Key = p.key;
      f.Value = p.value;
      f.Enable = p.enabled;
      body.FormData.Fields.push_back(std::move(f));
    }
  } else {
    left.Add(base::Sprintf("bodies of the mode %s (those requests have no body)", Quoted(mode)),
             where);
  }
}

domain::Request convertItemToRequest(const Item& item, std::string name, Omissions& left) {
  domain::Request r;
  r.ApiVersion = "v1";
  r.Kind = "Request";
  r.MetaData.ID = base::NewUUID();
  r.MetaData.Type = domain::kRequestTypeHTTP;
  domain::HTTPRequestSpec& spec = r.Spec.HTTP.emplace();
  spec.Method = item.method;
  spec.URL = item.url;
  domain::HTTPRequest& req = spec.Request.emplace();
  for (const Pair& h : item.headers) req.Headers.push_back(Row(h));
  ConvertBody(item, req.Body, left, Quoted(name));
  r.MetaData.Name = std::move(name);
  return r;
}

// Between a nested folder's name and the names below it; no "/", which no saved name may hold.
constexpr std::string_view kFolderSeparator = " > ";

// Where a request stands: the prefix of its name, the path of its folder as the user knows it,
// and the auth of its nearest folder that has one.
struct Place {
  std::string prefix, path;
  const PostmanAuth* auth = nullptr;
};

struct Gathered {
  const Item* item;
  std::string name;
  // The nearest folder's auth; null: the collection's.
  const PostmanAuth* folderAuth;
};

// The requests below the items in document order. A top folder's own name is not kept in its
// requests' names; those of folders inside it are. Folders' own scripts are noted.
void Gather(const std::vector<Item>& items, const Place& at, std::vector<Gathered>& out,
            Omissions& left) {
  for (const Item& child : items) {
    std::string name =
        at.prefix.empty() ? child.name : at.prefix + std::string(kFolderSeparator) + child.name;
    if (!child.folder) {
      out.push_back({&child, std::move(name), at.auth});
      continue;
    }
    std::string path =
        at.path.empty() ? child.name : at.path + std::string(kFolderSeparator) + child.name;
    left.Add("folders (their requests were kept, named with the folder path)", Quoted(path));
    if (child.scripts) left.Add("scripts", "folder " + Quoted(path));
    Place inner{at.path.empty() ? std::string() : name, std::move(path),
                child.auth ? &*child.auth : at.auth};
    Gather(child.children, inner, out, left);
  }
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
  std::optional<PostmanAuth> collectionAuth;
  std::vector<Pair> variables;
  bool collectionScripts = false;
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
    TAVLEN_TRY(ReadAuth(r, root, "collection", collectionAuth));
    variables = ReadPairs(Find(root, "variable"));
    collectionScripts = HasScripts(root);
    return base::Ok();
  };
  if (auto st = read(); !st) return base::Fail(base::Wrap(st.error(), "error parsing JSON"));

  Omissions left;
  if (collectionScripts) left.Add("scripts", "the collection");
  domain::Collection collection = domain::NewCollection(name);
  // Requests without auth of their own or of a folder inherit the collection's.
  bool inherit = false;
  if (collectionAuth) {
    std::string missing;
    if (auto mapped = MapAuth(*collectionAuth, missing)) {
      collection.Spec.Auth = std::move(*mapped);
      inherit = true;
    } else {
      left.Add(missing, "the collection");
    }
  }
  if (auto st = repo.CreateCollection(collection); !st) {
    return base::Fail(base::Wrap(st.error(), "error saving collection"));
  }
  std::vector<Gathered> gathered;
  Gather(items, Place{}, gathered, left);
  for (const Gathered& g : gathered) {
    const Item& item = *g.item;
    const std::string where = Quoted(g.name);
    domain::Request req = convertItemToRequest(item, g.name, left);
    if (item.scripts) left.Add("scripts", where);
    domain::Auth& auth = req.Spec.HTTP->Request->Auth;
    if (const PostmanAuth* own = item.auth ? &*item.auth : g.folderAuth) {
      std::string missing;
      if (auto mapped = MapAuth(*own, missing)) {
        auth = std::move(*mapped);
      } else {
        left.Add(missing, where);
      }
    } else if (inherit) {
      auth.Type = domain::kAuthInherit;
    }
    req.SetDefaultValues();
    if (auto st = repo.CreateRequest(req, &collection); !st) {
      return base::Fail(base::Wrap(st.error(), "error saving request"));
    }
  }
  std::string kept;
  if (!variables.empty()) {
    // This program keeps no variables in a collection: they become an environment of its name.
    domain::Environment env = domain::NewEnvironment(name.empty() ? "Collection variables" : name);
    for (const Pair& v : variables) env.Spec.Values.push_back(Row(v));
    if (auto st = repo.CreateEnvironment(env); !st) {
      left.Add(base::Sprintf("collection variables (%s)", base::Printable(st.error().Message())),
               "the collection");
    } else {
      kept = base::Sprintf(
          "The collection's variables became the environment %s: choose it to use them.",
          Quoted(env.GetName()));
    }
  }
  ImportReport report;
  std::string message;
  if (!left.Empty()) {
    message = left.Message(base::Sprintf("Not everything in %s was imported:", Quoted(name)));
  }
  if (!kept.empty()) message += (message.empty() ? "" : "\n") + kept;
  if (!message.empty()) report.Notes.push_back(std::move(message));
  return report;
}

base::Result<ImportReport> ImportPostmanCollectionFromFile(const std::string& path,
                                                           repository::RepositoryV2& repo) {
  auto data = base::ReadFile(path);
  if (!data) return base::Fail(base::Wrap(data.error(), "error reading file"));
  return ImportPostmanCollection(*data, repo);
}

base::Result<domain::Environment> ReadPostmanEnvironment(std::string_view data) {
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
        // A value the export marks secret is sealed when saved, never written in clear.
        if (const json* type = Find(v, "type"); type && type->is_string()) {
          row.Secret = type->get<std::string>() == "secret";
        }
      }
      values.push_back(std::move(row));
    }
    return base::Ok();
  };
  if (auto st = read(); !st) return base::Fail(base::Wrap(st.error(), "error parsing JSON"));
  domain::Environment env = domain::NewEnvironment(name);
  env.Spec.Values = std::move(values);
  return env;
}

bool HoldsSecrets(const domain::Environment& env) {
  return std::any_of(env.Spec.Values.begin(), env.Spec.Values.end(),
                     [](const domain::KeyValue& kv) { return kv.Secret; });
}

base::Result<domain::Environment> ReadPostmanEnvironmentFile(const std::string& path) {
  auto data = base::ReadFile(path);
  // The cause is given as text only.
  if (!data) return base::Fail("error reading file: " + data.error().Message());
  return ReadPostmanEnvironment(*data);
}

base::Status SaveImportedEnvironment(domain::Environment& env, repository::RepositoryV2& repo) {
  if (auto st = repo.CreateEnvironment(env); !st) {
    return base::Fail(base::Wrap(st.error(), "error saving environment"));
  }
  return base::Ok();
}

base::Status ImportPostmanEnvironment(std::string_view data, repository::RepositoryV2& repo) {
  auto env = ReadPostmanEnvironment(data);
  if (!env) return base::Fail(env.error());
  return SaveImportedEnvironment(*env, repo);
}

base::Status ImportPostmanEnvironmentFromFile(const std::string& path,
                                              repository::RepositoryV2& repo) {
  auto env = ReadPostmanEnvironmentFile(path);
  if (!env) return base::Fail(env.error());
  return SaveImportedEnvironment(*env, repo);
}

}  // namespace tavlen::importer
