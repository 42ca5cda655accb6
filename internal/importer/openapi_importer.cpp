/*
 * Turns an OpenAPI 3 text, JSON or YAML, into one collection and its HTTP requests. The text is
 * parsed into an ordered JSON tree whose references are checked once, so the later walks can
 * follow them without reporting errors. Requests are built in memory from that tree: parameters
 * become rows, and schemas become example bodies drawn from one budget shared by the whole import.
 * Security requirements are mapped onto the collection first, because operations without their own
 * inherit from it. The collection is saved before its requests, and whatever had no counterpart or
 * was cut short ends up as notes in the report.
 */
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "base/encoding.hpp"
#include "base/format.hpp"
#include "base/strconv.hpp"
#include "base/strings.hpp"
#include "base/yaml.hpp"
#include "internal/domain/collection.hpp"
#include "internal/domain/url_params.hpp"
#include "internal/egress/grpc/service.hpp"
#include "internal/importer/importer.hpp"
#include "internal/importer/omissions.hpp"

namespace tavlen::importer {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// A schema that contains itself (a tree, a list of itself) stops here: a schema already on the
// current path, or nested deeper than this, gives null in JSON and nothing in XML or text.
constexpr size_t kMaxSchemaDepth = 8;
// Longer chains of references than any real document holds are taken as a cycle.
constexpr int kMaxRefHops = 64;

// Stands in for an XML body when there is no schema, no properties to list, an example that is not
// a string, or no budget left for the example.
constexpr std::string_view kXMLSkeleton =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root></root>";

// Quoting decides the type: a scalar of Text style stays a string, so a quoted "true" or "12" is
// not converted. Only the other scalars are tried as null, boolean and number, in that order, and
// what fits none of them is a string.
ojson Scalar(const base::yaml::Node& n) {
  const std::string& s = n.scalar();
  if (n.style() == base::yaml::Node::Style::Text) return s;
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  if (base::ReadsAsNumber(s)) {
    // The integer reading comes first so that a whole number keeps an integer type; one it
    // refuses, for instance because of a fraction, goes on to the float reading.
    if (auto i = base::ParseInt(s, 0)) return *i;
    if (auto f = base::ParseFloat(s)) return *f;
  }
  return s;
}

ojson ToJSON(const base::yaml::Node& n) {
  switch (n.type()) {
    case base::yaml::Node::Type::Null:
      return nullptr;
    case base::yaml::Node::Type::Scalar:
      return Scalar(n);
    case base::yaml::Node::Type::Sequence: {
      ojson a = ojson::array();
      for (const auto& item : n.items()) a.push_back(ToJSON(item));
      return a;
    }
    case base::yaml::Node::Type::Mapping: {
      // The reader refuses duplicate keys, so members go straight to the end: the ordered map's
      // own insert looks each key up first, which is quadratic in the mapping's size.
      ojson o = ojson::object();
      auto& members = o.get_ref<ojson::object_t&>();
      members.reserve(n.members().size());
      for (const auto& [k, v] : n.members()) {
        members.ojson::object_t::Container::emplace_back(k, ToJSON(v));
      }
      return o;
    }
  }
  return nullptr;
}

// The document with its local references checked.
class Document {
 public:
  // Once this succeeds, the root is an object, "info" and "paths" are objects, null or absent, and
  // the "$ref" strings lead to a node of this same tree. The rest of the import relies on that and
  // does not check again.
  static base::Result<Document> Read(std::string_view data) {
    auto node = base::yaml::Parse(data);
    if (!node) return base::Fail(node.error());
    Document d;
    d.root_ = ToJSON(*node);
    if (!d.root_.is_object()) return base::Fail("the document is not an object");
    auto version = d.root_.find("openapi");
    if (version == d.root_.end() || version->is_null()) {
      return base::Fail("the document has no \"openapi\" version: only OpenAPI 3 is read");
    }
    // The version must have stayed a string: "3.1.0" passes, while a scalar that was converted to
    // a number is refused here even if it begins with 3.
    if (!version->is_string() || !version->get<std::string>().starts_with("3.")) {
      return base::Fail(
          base::Sprintf("unsupported OpenAPI version %s: only 3.x is read", version->dump()));
    }
    for (const char* key : {"info", "paths"}) {
      auto it = d.root_.find(key);
      if (it != d.root_.end() && !it->is_null() && !it->is_object()) {
        return base::Fail(base::Sprintf("%q must be an object", key));
      }
    }
    // The walk covers the whole tree, so a "$ref" string counts as a reference wherever it stands,
    // in unused definitions and inside example values too, and one that leads nowhere refuses the
    // document.
    TAVLEN_TRY(d.CheckRefs(d.root_));
    return d;
  }

  const ojson& Root() const { return root_; }

  // The node itself, or what its "$ref" chain leads to; null for a missing node.
  const ojson* Resolve(const ojson* node) const {
    // Members beside a "$ref" are ignored, since only the target is returned. The result points
    // into root_, so it is valid only while this document stays alive and in place.
    for (int hops = 0; node && node->is_object() && hops < kMaxRefHops; ++hops) {
      auto ref = node->find("$ref");
      // A "$ref" that is not a string is ordinary data, such as a schema property that happens to
      // have this name.
      if (ref == node->end() || !ref->is_string()) return node;
      auto target = Pointer(ref->get<std::string>());
      if (!target) return nullptr;
      node = *target;
    }
    return node;
  }

 private:
  // Walks a reference down from the root, one token at a time: "#/components/schemas/Pet" goes
  // through "components" and "schemas" to "Pet", and "#" alone is the root. Any step that finds no
  // member or element is an error naming the whole reference.
  base::Result<const ojson*> Pointer(const std::string& ref) const {
    if (!ref.starts_with("#")) {
      return base::Fail(base::Sprintf("reference %q is outside the document", ref));
    }
    std::string_view rest = std::string_view(ref).substr(1);
    const ojson* at = &root_;
    if (rest.empty()) return at;
    if (!rest.starts_with('/'))
      return base::Fail(base::Sprintf("reference %q is not a JSON pointer", ref));
    for (const std::string& raw : base::Split(rest.substr(1), "/")) {
      // Slashes inside a key are written "~1", so "#/paths/~1pets/get" finds the path "/pets".
      // "~1" must be replaced before "~0": "~01" then becomes "~1" as intended, whereas the other
      // order would turn it into "/".
      std::string token = base::ReplaceAll(base::ReplaceAll(raw, "~1", "/"), "~0", "~");
      if (at->is_object()) {
        auto it = at->find(token);
        if (it == at->end())
          return base::Fail(base::Sprintf("reference %q points to nothing", ref));
        at = &*it;
      } else if (at->is_array()) {
        auto index = base::ParseInt(token);
        // The sign is tested before the cast, because a negative index would turn into a huge
        // unsigned one.
        if (!index || *index < 0 || static_cast<size_t>(*index) >= at->size()) {
          return base::Fail(base::Sprintf("reference %q points to nothing", ref));
        }
        at = &(*at)[static_cast<size_t>(*index)];
      } else {
        return base::Fail(base::Sprintf("reference %q points to nothing", ref));
      }
    }
    return at;
  }

  // Visits each node of the tree once. A reference is followed only along its chain of "$ref"s,
  // without descending into the target, which has its own visit as part of the tree; this is why a
  // schema that refers to itself does not make the recursion endless.
  base::Status CheckRefs(const ojson& node) const {
    if (node.is_array()) {
      for (const auto& item : node) TAVLEN_TRY(CheckRefs(item));
      return base::Ok();
    }
    if (!node.is_object()) return base::Ok();
    auto ref = node.find("$ref");
    if (ref != node.end() && ref->is_string()) {
      const ojson* at = &node;
      for (int hops = 0;; ++hops) {
        // Two definitions that refer only to each other go round until this limit. A chain of 63
        // references passes and one of 64 is refused, so Resolve, which follows up to 64, reaches
        // the end of every chain accepted here.
        if (hops >= kMaxRefHops) {
          return base::Fail(
              base::Sprintf("reference %q never reaches a definition", ref->get<std::string>()));
        }
        auto next = at->find("$ref");
        if (next == at->end() || !next->is_string()) break;
        auto target = Pointer(next->get<std::string>());
        if (!target) return base::Fail(target.error());
        at = *target;
        if (!at->is_object()) break;
      }
    }
    for (const auto& [k, v] : node.items()) TAVLEN_TRY(CheckRefs(v));
    return base::Ok();
  }

  ojson root_;
};

// Null in gives null out, and so does a node that is no object, which lets lookups be nested
// without a check at each level. The result points into the node.
const ojson* Member(const ojson* node, std::string_view key) {
  if (!node || !node->is_object()) return nullptr;
  auto it = node->find(key);
  return it == node->end() ? nullptr : &*it;
}

// A missing member and one that is not a string both read as empty, so callers that must tell them
// apart ask Member as well.
std::string Text(const ojson* node) {
  return node && node->is_string() ? node->get<std::string>() : std::string();
}

// Schema walks: the schemas being expanded, outermost first. One per import: its budget is
// shared by every example the import writes.
class Examples {
 public:
  explicit Examples(const Document& doc) : doc_(doc) {}

  // Whether the budget cut anything short.
  bool Cut() const { return budget_.cut; }

  // The JSON body for a schema: its own example if it has one, otherwise a value made from its
  // type. An object with an integer "id" and a string "name" gives "id": 0 and "name": "".
  std::string FromSchema(const ojson* raw) {
    const ojson* schema = doc_.Resolve(raw);
    if (!schema) return "";
    if (const ojson* example = HasExample(schema)) {
      // The size is known only from the dumped text, so it is charged before the copy is parsed.
      // Parsing into the unordered json type also sorts the keys at every level.
      const std::string text = example->dump();
      if (!Take(1, text.size())) return "{}";
      return Write(json::parse(text));
    }
    const std::string type = Type(schema);
    // Without a "type" the body is "{}", even when the schema lists properties. A "type" that is
    // not a string reads as empty too and reaches the same result through the last branch below.
    if (type.empty() && !Member(schema, "type")) return "{}";
    // The schema goes on the path before its members are expanded, so that a reference back to it
    // is recognised: a Node whose "children" is an array of Node gives "children": [null].
    path_.push_back(schema);
    std::string out;
    if (type == "object") {
      const ojson* props = Member(schema, "properties");
      std::optional<json> value;
      if (props && props->is_object() && !props->empty()) value = Value(schema, true);
      out = value ? Write(*value) : "{}";
    } else if (type == "array") {
      const ojson* items = doc_.Resolve(Member(schema, "items"));
      std::optional<json> item = items ? Value(items) : std::nullopt;
      out = item ? Write(json::array({std::move(*item)})) : "[]";
    } else if (type == "string") {
      // The fixed texts for a bare string, number or boolean take nothing from the budget.
      out = "\"\"";
    } else if (type == "number" || type == "integer") {
      out = "0";
    } else if (type == "boolean") {
      out = "false";
    } else {
      out = "{}";
    }
    path_.pop_back();
    return out;
  }

  std::string XML(const ojson* raw) {
    const ojson* schema = doc_.Resolve(raw);
    if (!schema) return "";
    // A string example is taken as the complete XML document, not as the content of the root
    // element.
    if (const ojson* example = HasExample(schema)) {
      if (!example->is_string()) return std::string(kXMLSkeleton);
      const std::string& text = example->get_ref<const std::string&>();
      return Take(1, text.size()) ? text : std::string(kXMLSkeleton);
    }
    const ojson* props = Member(schema, "properties");
    if (Type(schema) != "object" || !props || !props->is_object() || props->empty()) {
      return std::string(kXMLSkeleton);
    }
    path_.push_back(schema);
    std::vector<std::string> lines = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<root>"};
    // The output is one level deep: "id" of type integer becomes an element holding 0, and a
    // property that is itself an object or array becomes an empty element.
    for (const auto& [name, prop] : props->items()) {
      const ojson* p = doc_.Resolve(&prop);
      if (!p) continue;
      std::string value = Scalar(p);
      // Charges one value plus the bytes of name and text, so "id" with "0" costs 3 bytes. Leaving
      // the loop rather than the function keeps the closing root tag and the pop below.
      if (!Take(1, name.size() + value.size())) break;
      lines.push_back(base::Sprintf("  <%s>%s</%s>", name, value, name));
    }
    lines.push_back("</root>");
    path_.pop_back();
    return base::Join(lines, "\n");
  }

  // generateTextExample, drawn from the budget.
  std::string TextBody(const ojson* raw) {
    std::string text = Scalar(raw);
    return Take(1, text.size()) ? text : "";
  }

  // generateXMLValue: the text of one scalar; the caller counts it.
  std::string Scalar(const ojson* raw) {
    const ojson* schema = doc_.Resolve(raw);
    // The path is tested before the example here, so a schema already being expanded gives nothing
    // even if it has an example; Value looks at the example first.
    if (!schema || Cut(schema)) return "";
    if (const ojson* example = HasExample(schema)) {
      return example->is_string() ? example->get<std::string>() : "";
    }
    const std::string type = Type(schema);
    if (type == "number" || type == "integer") return "0";
    if (type == "boolean") return "false";
    return "";
  }

 private:
  // Schemas are compared by address, which works because Resolve brings all references to one
  // definition to the same node. With eight schemas on the path, a ninth is cut. The overload
  // without a parameter asks about the budget instead.
  bool Cut(const ojson* schema) const {  // a cycle or too deep
    return path_.size() >= kMaxSchemaDepth ||
           std::find(path_.begin(), path_.end(), schema) != path_.end();
  }

  // An "example" that is null counts as no example, so a value is then made from the type.
  static const ojson* HasExample(const ojson* schema) {
    const ojson* e = Member(schema, "example");
    return e && !e->is_null() ? e : nullptr;
  }

  static std::string Type(const ojson* schema) { return Text(Member(schema, "type")); }

  // generateExampleValue; schema already resolved. top: the schema FromSchema is writing, which is
  // on the path already. None once the budget is spent: the caller writes nothing in its place.
  std::optional<json> Value(const ojson* schema, bool top = false) {
    if (!schema) return json(nullptr);
    // One value is charged here for whatever this call produces, so the branches below charge only
    // bytes.
    if (!Take(1, 0)) return std::nullopt;
    if (const ojson* example = HasExample(schema)) {
      const std::string text = example->dump();
      if (!Take(0, text.size())) return std::nullopt;
      return json::parse(text);
    }
    const std::string type = Type(schema);
    if (type == "string") return "";
    if (type == "number" || type == "integer") return 0;
    if (type == "boolean") return false;
    if (type != "array" && type != "object") return json(nullptr);
    // The top schema is on the path already and would be taken for a cycle, so its caller's push
    // stands in for the test and for the push and pop here.
    if (!top && Cut(schema)) return json(nullptr);
    if (!top) path_.push_back(schema);
    json out;
    if (type == "array") {
      const ojson* items = doc_.Resolve(Member(schema, "items"));
      out = json::array();
      if (items) {
        // When the budget runs out inside the items, the array is kept and stays empty.
        if (std::optional<json> item = Value(items)) out.push_back(std::move(*item));
      }
    } else {
      out = json::object();
      if (const ojson* props = Member(schema, "properties"); props && props->is_object()) {
        for (const auto& [name, prop] : props->items()) {
          const ojson* p = doc_.Resolve(&prop);
          if (!p) continue;
          // The name is charged apart from its value, which charges itself. Either charge failing
          // ends the loop, not the function, so the members written so far are kept. Properties
          // are charged in document order although json stores them sorted.
          if (!Take(0, name.size())) break;
          std::optional<json> value = Value(p);
          if (!value) break;
          out[name] = std::move(*value);
        }
      }
    }
    // No return may come between the push and this pop: a schema left on the path would be cut as
    // a cycle wherever a later example uses it.
    if (!top) path_.pop_back();
    return out;
  }

  // Two-space indent, keys sorted, "<", ">" and "&" escaped.
  static std::string Write(const json& value) {
    std::string text;
    try {
      // Dumping throws when a string is not valid UTF-8; the body then falls back to an empty
      // object instead of ending the import.
      text = value.dump(2);
    } catch (const json::exception&) {
      return "{}";
    }
    std::string out;
    // In JSON text these three characters can occur only inside strings, so replacing them with
    // escapes anywhere leaves the meaning unchanged.
    for (char c : text) {
      if (c == '<') {
        out += "\\u003c";
      } else if (c == '>') {
        out += "\\u003e";
      } else if (c == '&') {
        out += "\\u0026";
      } else {
        out += c;
      }
    }
    return out;
  }

 public:
  // Counts what the import's examples are about to hold; false once they would hold too much,
  // and from then on.
  bool Take(size_t values, size_t bytes) { return budget_.Take(values, bytes); }

  // The rows of a form body: one per property of an object schema, with the example the document
  // gives (enabled) or the one made from its type (enabled only when the property is required).
  // Binary strings in a multipart body are file fields.
  std::vector<domain::FormField> FormRows(const ojson* raw, bool multipart) {
    std::vector<domain::FormField> rows;
    const ojson* schema = doc_.Resolve(raw);
    const ojson* props = Member(schema, "properties");
    // Only the properties matter here: the schema's "type" is not looked at, and a schema without
    // properties gives no rows.
    if (!props || !props->is_object()) return rows;
    std::set<std::string> required;
    if (const ojson* r = Member(schema, "required"); r && r->is_array()) {
      for (const ojson& name : *r) {
        if (name.is_string()) required.insert(name.get<std::string>());
      }
    }
    // Keeps a property that refers back to the form's own schema from being expanded again; it
    // becomes null, which FormText writes as an empty value.
    path_.push_back(schema);
    for (const auto& [name, prop] : props->items()) {
      const ojson* p = doc_.Resolve(&prop);
      if (!p) continue;
      if (!Take(0, name.size())) break;
      domain::FormField row;
      row.ID = base::NewUUID();
      row.Key = name;
      row.Type = std::string(domain::kFormFieldText);
      // Remembered separately because the value alone does not tell an example from a made-up
      // default: both can be an empty string.
      const bool given = HasExample(p) != nullptr;
      if (multipart && Type(p) == "string" && Text(Member(p, "format")) == "binary") {
        // A file row does not go through Value, so its one value is charged here. Its Value stays
        // empty, as the schema names no file.
        if (!Take(1, 0)) break;
        row.Type = std::string(domain::kFormFieldFile);
      } else {
        std::optional<json> value = Value(p);
        if (!value) break;
        row.Value = FormText(*value);
      }
      // With "name" required and "nick" optional, neither having an example, "name" is switched on
      // with an empty value and "nick" is listed but switched off.
      row.Enable = given || required.contains(name);
      rows.push_back(std::move(row));
    }
    path_.pop_back();
    return rows;
  }

 private:
  // A form value as the text a user would type: strings bare, everything else as JSON.
  static std::string FormText(const json& v) {
    if (v.is_null()) return "";
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_float()) return base::FormatFloat(v.get<double>(), 'g', -1);
    return v.dump();
  }

  // Held by reference, and path_ points into it, so the document must outlive this object.
  const Document& doc_;
  // Pushes and pops are balanced within each public call, so the path is empty again between two
  // examples.
  std::vector<const ojson*> path_;
  egress::grpc::ExampleBudget budget_{.maxValues = kImportExampleValues,
                                      .maxBytes = kImportExampleBytes};
};

// The example's text form for a parameter value.
std::string ExampleText(const ojson& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number()) return base::FormatFloat(v.get<double>(), 'g', -1);
  // Lists and objects are written with spaces between their parts: the array of 1 and 2 gives "[1
  // 2]", and an object with b 2 and a 1 gives "map[a:1 b:2]". Members are sorted, so the text does
  // not depend on their order in the document.
  std::vector<std::string> parts;
  if (v.is_array()) {
    for (const auto& item : v) parts.push_back(ExampleText(item));
    return "[" + base::Join(parts, " ") + "]";
  }
  std::vector<std::pair<std::string, std::string>> members;
  for (const auto& [k, item] : v.items()) members.emplace_back(k, ExampleText(item));
  std::sort(members.begin(), members.end());
  for (const auto& [k, t] : members) parts.push_back(k + ":" + t);
  return "map[" + base::Join(parts, " ") + "]";
}

domain::KeyValue Row(std::string key, std::string value, bool enabled) {
  domain::KeyValue row;
  row.ID = base::NewUUID();
  row.Key = std::move(key);
  row.Value = std::move(value);
  row.Enable = enabled;
  return row;
}

// The base URL and the path with exactly one slash between them; a bare path without a server.
std::string JoinURL(std::string_view base_url, std::string_view path) {
  // "/v1/" and "/pets" give "/v1/pets". A base of just "/" is stripped to nothing and the slash
  // added below restores it, giving "/pets".
  if (base_url.empty()) return std::string(path);
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  while (path.starts_with('/')) path.remove_prefix(1);
  return std::string(base_url) + "/" + std::string(path);
}

// The parameters of an operation: those of its path item and its own, resolved; one of its own
// replaces the path item's of the same name and location.
std::vector<const ojson*> Parameters(const Document& doc, const ojson* item, const ojson& op) {
  std::vector<const ojson*> out;
  // The path item's list must come first, so that the operation's own entries find the ones they
  // replace. A replacement keeps the position of the entry it overrides.
  for (const ojson* list : {Member(item, "parameters"), Member(&op, "parameters")}) {
    if (!list || !list->is_array()) continue;
    for (const ojson& raw : *list) {
      const ojson* p = doc.Resolve(&raw);
      if (!p || !p->is_object()) continue;
      const std::string name = Text(Member(p, "name")), in = Text(Member(p, "in"));
      auto same = std::find_if(out.begin(), out.end(), [&](const ojson* q) {
        // Name and location together identify a parameter: an "id" in the path and an "id" in the
        // query are both kept.
        return Text(Member(q, "name")) == name && Text(Member(q, "in")) == in;
      });
      if (same == out.end()) {
        out.push_back(p);
      } else {
        *same = p;
      }
    }
  }
  return out;
}

// Builds one complete request in memory without saving it. Its auth is left for Security::Apply,
// which must run afterwards and relies on the HTTP spec and its request part being created here.
domain::Request BuildRequest(const Document& doc, Examples& examples, const std::string& base_url,
                             const std::string& path, std::string_view method, int position,
                             const ojson* item, const ojson& op) {
  std::string name = Text(Member(&op, "operationId"));
  if (name.empty()) name = Text(Member(&op, "summary"));
  if (name.empty()) {
    // With neither operationId nor summary, GET on "/pets/{id}" is named "GET {id}". Only a path
    // without a slash gets the numbered name, where position is the method's place in the
    // importer's table, not a running count.
    if (size_t slash = path.rfind('/'); slash != std::string::npos) {
      name = std::string(method) + " " + path.substr(slash + 1);
    } else {
      name = base::Sprintf("Request %d", position);
    }
  }
  domain::Request r;
  r.ApiVersion = "v1";
  r.Kind = "Request";
  r.MetaData.ID = base::NewUUID();
  r.MetaData.Name = name;
  r.MetaData.Type = domain::kRequestTypeHTTP;
  domain::HTTPRequestSpec& spec = r.Spec.HTTP.emplace();
  spec.Method = method;
  spec.URL = JoinURL(base_url, path);
  domain::HTTPRequest& req = spec.Request.emplace();
  req.Body.Type = domain::kBodyNone;

  for (const ojson* p : Parameters(doc, item, op)) {
    const ojson* required = Member(p, "required");
    const ojson* example = Member(p, "example");
    const std::string in = Text(Member(p, "in"));
    // A path parameter is always required: its row fills the path.
    domain::KeyValue row =
        Row(Text(Member(p, "name")), example ? ExampleText(*example) : "",
            in == "path" || (required && required->is_boolean() && required->get<bool>()));
    if (in == "query") {
      req.QueryParams.push_back(std::move(row));
    } else if (in == "header") {
      req.Headers.push_back(std::move(row));
    } else if (in == "path") {
      req.PathParams.push_back(std::move(row));
    }
  }
  // The query is written into the URL from the same rows, so both describe the same parameters;
  // without the check a request without any would end in a bare "?". Path placeholders stay in the
  // URL beside their rows.
  if (!req.QueryParams.empty()) {
    spec.URL += "?" + domain::EncodeQueryParams(req.QueryParams);
  }

  const ojson* body = doc.Resolve(Member(&op, "requestBody"));
  const ojson* content = Member(body, "content");
  if (content && content->is_object() && !content->empty()) {
    // Document order decides between several JSON media types, so an import is repeatable.
    auto chosen = content->items().begin();
    // The first key containing "application/json" wins, with or without parameters such as a
    // charset; if none does, the first key of the document stays chosen.
    for (auto it = content->items().begin(); it != content->items().end(); ++it) {
      if (it.key().find("application/json") != std::string::npos) {
        chosen = it;
        break;
      }
    }
    const std::string media = chosen.key();
    const std::string type = determineBodyType(media);
    const ojson* schema = Member(&chosen.value(), "schema");
    req.Body.Type = type;
    if (!schema || schema->is_null()) {
      req.Body.Data = getDefaultBodyForType(type);
    } else if (type == domain::kBodyURLEncoded) {
      // The sender sends a form's rows, not its text.
      for (domain::FormField& f : examples.FormRows(schema, false)) {
        // Row makes an ID of its own, which is replaced by the field's so that the row keeps the
        // identity FormRows gave it.
        domain::KeyValue row = Row(std::move(f.Key), std::move(f.Value), f.Enable);
        row.ID = std::move(f.ID);
        req.Body.URLEncoded.push_back(std::move(row));
      }
    } else if (type == domain::kBodyFormData) {
      req.Body.FormData.Fields = examples.FormRows(schema, true);
    } else if (type == domain::kBodyXML) {
      req.Body.Data = examples.XML(schema);
    } else if (type == domain::kBodyText) {
      req.Body.Data = examples.TextBody(schema);
    } else {
      req.Body.Data = examples.FromSchema(schema);
    }
    // The header carries the document's key as written, with any parameters, while Body.Type holds
    // only the kind derived from it.
    req.Headers.push_back(Row("Content-Type", media, true));
  }
  r.SetDefaultValues();
  return r;
}

}  // namespace

// Matches by substring, so "application/json; charset=utf-8" is JSON. Anything unrecognised falls
// through to JSON as well, which covers types such as "application/vnd.api+json" but also
// "image/png".
std::string determineBodyType(std::string_view media) {
  auto has = [&](std::string_view s) { return media.find(s) != std::string_view::npos; };
  if (has("application/json")) return std::string(domain::kBodyJSON);
  if (has("application/xml") || has("text/xml")) return std::string(domain::kBodyXML);
  if (has("text/plain")) return std::string(domain::kBodyText);
  if (has("application/x-www-form-urlencoded")) return std::string(domain::kBodyURLEncoded);
  if (has("multipart/form-data")) return std::string(domain::kBodyFormData);
  return std::string(domain::kBodyJSON);
}

// The body for a media type without a schema. Both form types are empty because their content is
// held in rows, and a type not named here gets the empty JSON object.
std::string getDefaultBodyForType(std::string_view type) {
  if (type == domain::kBodyXML) return std::string(kXMLSkeleton);
  if (type == domain::kBodyText || type == domain::kBodyFormData ||
      type == domain::kBodyURLEncoded) {
    return "";
  }
  return "{}";
}

namespace {

// The server's URL with each "{name}" replaced by its variable's default, in one pass (a default
// is not read again); "{{name}}" is a placeholder the environment fills and stays. A variable
// without a default (which the format requires) is named in the error.
base::Result<std::string> ServerURL(const ojson& server) {
  // "/{stage}/api" with the default "v1" for stage gives "/v1/api". A server without a "url" gives
  // an empty string, and the requests then have bare paths.
  const std::string url = Text(Member(&server, "url"));
  const ojson* variables = Member(&server, "variables");
  std::string out;
  for (size_t i = 0; i < url.size(); ++i) {
    // Double braces must be tested before single ones, or a placeholder would be taken for a
    // server variable and refused. One that is never closed is copied as it stands, with the rest
    // of the URL.
    if (std::string_view(url).substr(i).starts_with("{{")) {
      size_t end = url.find("}}", i + 2);
      if (end == std::string::npos) return out + url.substr(i);
      out += url.substr(i, end + 2 - i);
      // Stops on the second closing brace; the loop's own increment then moves past it.
      i = end + 1;
    } else if (url[i] == '{') {
      size_t end = url.find('}', i);
      // For a brace that is never closed this is the rest of the URL, and there is no variable to
      // look up, so it ends in the error below.
      const std::string written = url.substr(i, end == std::string::npos ? end : end - i + 1);
      const ojson* value =
          end == std::string::npos
              ? nullptr
              : Member(Member(variables, url.substr(i + 1, end - i - 1)), "default");
      // An empty string is a valid default; a missing one, or one that is neither a string nor a
      // number, is refused.
      if (!value || !(value->is_string() || value->is_number())) {
        return base::Fail(base::Sprintf(
            "the server URL %q holds the server variable %s, which has no default: give it one "
            "in the document's first server and import again",
            url, written));
      }
      out += value->is_string() ? value->get<std::string>() : ExampleText(*value);
      i = end;
    } else {
      out += url[i];
    }
  }
  return out;
}

// The document's security requirements as this program's auth: a bearer or basic HTTP scheme and
// an API key in a header have one each; others are noted with the operations they concern.
class Security {
 public:
  explicit Security(const Document& doc) : doc_(doc) {}

  // The document-wide requirement becomes the collection's auth, which operations without one of
  // their own inherit.
  void ApplyToCollection(const ojson* requirements, domain::Collection& col) {
    if (auto auth = Choose(requirements, "the document")) {
      col.Spec.Auth = std::move(*auth);
      // Set also when the document asks for no auth, since that too is a choice to inherit. It
      // stays false when there is no requirement or none could be met. This is why the collection
      // must be handled before any operation.
      inherit_ = true;
    }
  }
  void Apply(const ojson* requirements, domain::Request& r) {
    domain::Auth& auth = r.Spec.HTTP->Request->Auth;
    // A null pointer means that the operation has no "security" member. An empty list is
    // different: it overrides the document's requirement and gives no auth.
    if (!requirements) {
      if (inherit_) auth.Type = domain::kAuthInherit;
      return;
    }
    // When no alternative can be met, the request's auth stays as it was and the note in left_
    // carries the request's name.
    if (auto chosen = Choose(requirements, Quoted(r.GetName()))) auth = std::move(*chosen);
  }
  const Omissions& Left() const { return left_; }

 private:
  // The first alternative that one scheme of ours can meet; none when no alternative can, the
  // schemes of each then noted. An empty list, or an empty alternative, asks for no auth.
  std::optional<domain::Auth> Choose(const ojson* requirements, const std::string& where) {
    if (!requirements || !requirements->is_array()) return std::nullopt;
    domain::Auth none;
    none.Type = domain::kAuthNone;
    if (requirements->empty()) return none;
    std::vector<std::string> unmet;
    for (const ojson& alternative : *requirements) {
      if (!alternative.is_object()) continue;
      if (alternative.empty()) return none;
      // An alternative naming two schemes requires both at once, which a single Auth cannot
      // express, so it is passed over and its schemes are remembered as unmet.
      if (alternative.size() == 1) {
        if (auto auth = Map(alternative.items().begin().key())) return auth;
      }
      for (const auto& [name, scopes] : alternative.items()) unmet.push_back(name);
    }
    // Noted only after the whole list has failed: if a later alternative fits, the ones before it
    // are not reported.
    for (const std::string& name : unmet) left_.Add(Describe(name), where);
    return std::nullopt;
  }

  const ojson* Scheme(const std::string& name) const {
    return doc_.Resolve(
        Member(Member(Member(&doc_.Root(), "components"), "securitySchemes"), name));
  }

  // The credentials are left empty, since the document describes only how they are sent; for an
  // API key the header's name is filled in. The HTTP scheme is compared in lower case, so "Bearer"
  // matches too. An undefined scheme reads as empty texts and maps to nothing.
  std::optional<domain::Auth> Map(const std::string& name) const {
    const ojson* scheme = Scheme(name);
    const std::string type = Text(Member(scheme, "type"));
    const std::string http = base::ToLowerASCII(Text(Member(scheme, "scheme")));
    domain::Auth auth;
    if (type == "http" && http == "bearer") {
      auth.Type = domain::kAuthToken;
      auth.TokenAuth = domain::TokenAuth{};
    } else if (type == "http" && http == "basic") {
      auth.Type = domain::kAuthBasic;
      auth.BasicAuth = domain::BasicAuth{};
    } else if (type == "apiKey" && Text(Member(scheme, "in")) == "header") {
      auth.Type = domain::kAuthAPIKey;
      auth.APIKeyAuth = domain::APIKeyAuth{Text(Member(scheme, "name")), ""};
    } else {
      return std::nullopt;
    }
    return auth;
  }

  std::string Describe(const std::string& name) const {
    const ojson* scheme = Scheme(name);
    std::string type = Text(Member(scheme, "type"));
    if (type.empty()) type = "not defined";
    // The detail that tells schemes apart depends on the type: an HTTP scheme shows its "scheme",
    // as in "http digest", and others their "in", as in "apiKey query". A name without a
    // definition shows "not defined".
    std::string detail = Text(Member(scheme, type == "http" ? "scheme" : "in"));
    if (!detail.empty()) type += " " + detail;
    return base::Sprintf("security scheme %s (%s)", Quoted(name), base::Printable(type));
  }

  const Document& doc_;
  Omissions left_;
  bool inherit_ = false;
};

}  // namespace

// Reading the document and its server URL can refuse the import, so both come before the first
// save; after that, the failures reported are those of the repository.
base::Result<ImportReport> ImportOpenAPISpec(std::string_view data,
                                             repository::RepositoryV2& repo) {
  auto doc = Document::Read(data);
  if (!doc) return base::Fail(base::Wrap(doc.error(), "failed to parse OpenAPI spec"));
  const ojson& root = doc->Root();
  std::string title = Text(Member(Member(&root, "info"), "title"));
  if (title.empty()) title = "OpenAPI Import";
  std::string baseURL;
  if (const ojson* servers = Member(&root, "servers");
      servers && servers->is_array() && !servers->empty()) {
    // Only the first server is used; the others are ignored without a note.
    auto url = ServerURL((*servers)[0]);
    if (!url) return base::Fail(url.error());
    baseURL = std::move(*url);
  }
  domain::Collection collection = domain::NewCollection(title);
  Security security(*doc);
  // Must come before the collection is saved, so that its auth is stored with it.
  security.ApplyToCollection(Member(&root, "security"), collection);
  if (auto st = repo.CreateCollection(collection); !st) {
    return base::Fail(base::Wrap(st.error(), "error saving collection"));
  }
  std::vector<domain::Request> requests;
  // Created once, outside the loops, so that all operations draw on the same budget.
  Examples examples(*doc);
  if (const ojson* paths = Member(&root, "paths"); paths && paths->is_object()) {
    // Within a path, requests follow this table and not the document's order; members of the path
    // item not listed here, such as "head" or "parameters", make no request.
    static constexpr std::pair<std::string_view, std::string_view> kMethods[] = {
        {"get", "GET"}, {"post", "POST"}, {"put", "PUT"}, {"delete", "DELETE"}, {"patch", "PATCH"}};
    for (const auto& [path, rawItem] : paths->items()) {
      const ojson* item = doc->Resolve(&rawItem);
      for (size_t i = 0; i < std::size(kMethods); ++i) {
        const ojson* op = Member(item, kMethods[i].first);
        if (!op || !op->is_object()) continue;
        requests.push_back(BuildRequest(*doc, examples, baseURL, path, kMethods[i].second,
                                        static_cast<int>(i) + 1, item, *op));
        // Uses the request just added, before another push_back could move it.
        security.Apply(Member(op, "security"), requests.back());
      }
    }
  }
  for (domain::Request& r : requests) {
    if (auto st = repo.CreateRequest(r, &collection); !st) {
      return base::Fail(base::Wrap(st.error(), "error saving request"));
    }
  }
  ImportReport report;
  if (!security.Left().Empty()) {
    report.Notes.push_back(security.Left().Message(
        base::Sprintf("Not everything in %s was imported:", Quoted(title))));
  }
  // Can be asked only now, after all bodies have been built.
  if (examples.Cut()) report.Notes.push_back(ExampleBudgetNote());
  return report;
}

std::string ExampleBudgetNote() {
  // With the present limits this reads 100000 values and 2048 KB.
  return base::Sprintf(
      "Example bodies were cut short: one import writes at most %d example values and %d KB; "
      "later requests have shorter or empty examples.",
      static_cast<int>(kImportExampleValues), static_cast<int>(kImportExampleBytes / 1024));
}

}  // namespace tavlen::importer
