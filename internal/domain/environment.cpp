#include "internal/domain/environment.hpp"

#include "base/encoding.hpp"
#include "base/strings.hpp"
#include "internal/domain/document.hpp"

namespace tavlen::domain {

using base::yaml::MapBuilder;
using base::yaml::Reader;

Environment NewEnvironment(std::string name) {
  Environment env;
  env.ApiVersion = kDocumentApiVersion;
  env.Kind = kKindEnvironment;
  env.MetaData.ID = base::NewUUID();
  env.MetaData.Name = std::move(name);
  return env;
}

EnvSpec EnvSpec::Clone() const {
  EnvSpec out = *this;
  for (KeyValue& kv : out.Values) kv.ID = base::NewUUID();
  return out;
}

Environment Environment::Clone() const {
  Environment out;
  out.ApiVersion = ApiVersion;
  out.Kind = Kind;
  out.MetaData.ID = base::NewUUID();
  out.MetaData.Name = MetaData.Name;
  out.Spec = Spec.Clone();
  return out;
}

void Environment::SetKey(std::string_view key, std::string_view value) {
  for (KeyValue& kv : Spec.Values) {
    if (kv.Key == key) {
      kv.Value = value;
      kv.Enable = true;
      // The row now holds a plain value of its own. Left marked, a sealed-but-unopened row would
      // have the new plain text saved as if it were sealed text, and a row with no stored secret
      // would lose the new value at the next save.
      kv.Locked = false;
      kv.Unset = false;
      return;
    }
  }
  KeyValue kv;
  kv.ID = base::NewUUID();
  kv.Key = key;
  kv.Value = value;
  kv.Enable = true;
  Spec.Values.push_back(std::move(kv));
}

bool Environment::UnsetKey(std::string_view key) {
  for (auto it = Spec.Values.begin(); it != Spec.Values.end(); ++it) {
    if (it->Key == key) {
      Spec.Values.erase(it);
      return true;
    }
  }
  return false;
}

std::optional<std::map<std::string, std::string>> Environment::GetKeyValues() const {
  if (Spec.Values.empty()) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const KeyValue& kv : Spec.Values) {
    if (kv.Usable()) out[kv.Key] = kv.Value;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Substitution.

namespace {

// The fields of one part, in the order each row visits them.
using Fields = std::vector<std::string*>;

void AddValues(Fields& fields, std::vector<KeyValue>& rows) {
  for (KeyValue& kv : rows) fields.push_back(&kv.Value);
}

void AddToken(Fields& fields, Auth& auth) {
  if (auth.TokenAuth) fields.push_back(&auth.TokenAuth->Token);
}
void AddBasic(Fields& fields, Auth& auth) {
  if (!auth.BasicAuth) return;
  fields.push_back(&auth.BasicAuth->Username);
  fields.push_back(&auth.BasicAuth->Password);
}
void AddAPIKey(Fields& fields, Auth& auth) {
  if (!auth.APIKeyAuth) return;
  fields.push_back(&auth.APIKeyAuth->Key);
  fields.push_back(&auth.APIKeyAuth->Value);
}

void Substitute(const std::vector<KeyValue>& rows, const Fields& fields) {
  for (const KeyValue& row : rows) {
    if (!row.Usable()) continue;
    std::string placeholder = "{{" + row.Key + "}}";
    for (std::string* field : fields) {
      if (field->find(placeholder) != std::string::npos) {
        *field = base::ReplaceAll(*field, placeholder, row.Value);
      }
    }
  }
}

}  // namespace

void Environment::ApplyToHTTPRequest(HTTPRequestSpec* spec) const {
  if (!spec) return;
  Fields fields;
  HTTPRequest* req = spec->Request ? &*spec->Request : nullptr;
  if (req) {
    AddValues(fields, req->Headers);
    AddValues(fields, req->PathParams);
    AddValues(fields, req->QueryParams);
  }
  fields.push_back(&spec->URL);
  if (req) {
    fields.push_back(&req->Body.Data);
    for (FormField& f : req->Body.FormData.Fields) {
      if (f.Type != kFormFieldFile) fields.push_back(&f.Value);
    }
    AddValues(fields, req->Body.URLEncoded);
    if (!req->Auth.IsEmpty()) {
      AddToken(fields, req->Auth);
      AddBasic(fields, req->Auth);
      AddAPIKey(fields, req->Auth);
    }
  }
  Substitute(Spec.Values, fields);
}

void Environment::ApplyToGRPCRequest(GRPCRequestSpec* spec) const {
  if (!spec) return;
  Fields fields = {&spec->ServerInfo.Address, &spec->Body};
  AddValues(fields, spec->Metadata);
  if (!spec->Auth.IsEmpty()) {
    AddAPIKey(fields, spec->Auth);
    AddBasic(fields, spec->Auth);
    AddToken(fields, spec->Auth);
  }
  Substitute(Spec.Values, fields);
}

void Environment::ApplyToGraphQLRequest(GraphQLRequestSpec* spec) const {
  if (!spec) return;
  Fields fields = {&spec->URL, &spec->Query, &spec->Variables};
  AddValues(fields, spec->Headers);
  if (!spec->Auth.IsEmpty()) {
    AddAPIKey(fields, spec->Auth);
    AddBasic(fields, spec->Auth);
    AddToken(fields, spec->Auth);
  }
  Substitute(Spec.Values, fields);
}

void Environment::ApplyToWebSocketRequest(WebSocketRequestSpec* spec) const {
  if (!spec) return;
  Fields fields = {&spec->URL, &spec->Message};
  AddValues(fields, spec->Headers);
  for (std::string& p : spec->Subprotocols) fields.push_back(&p);
  AddToken(fields, spec->Auth);
  AddBasic(fields, spec->Auth);
  AddAPIKey(fields, spec->Auth);
  Substitute(Spec.Values, fields);
}

std::string Environment::ApplyToString(std::string_view text) const {
  std::string out(text);
  if (out.find("{{") == std::string::npos) return out;
  Substitute(Spec.Values, {&out});
  return out;
}

// ---------------------------------------------------------------------------------------------
// YAML.

base::yaml::Node EnvironmentToYaml(const Environment& env) {
  return MapBuilder()
      .Text("apiVersion", env.ApiVersion)
      .Text("kind", env.Kind)
      .Value("metadata", MetaDataToYaml(env.MetaData))
      .Value("spec", MapBuilder().Value("values", KeyValuesToYaml(env.Spec.Values)).Build())
      .Build();
}

void ReadEnvironment(const Reader& r, Environment& env) {
  r["apiVersion"] >> env.ApiVersion;
  r["kind"] >> env.Kind;
  ReadMetaData(r["metadata"], env.MetaData);
  ReadKeyValues(r["spec"]["values"], env.Spec.Values);
}

void AddEnvironmentLists(base::yaml::ListDecoders& lists) {
  lists.Add<KeyValue>({"spec", "values"}, ReadKeyValue);
}

base::Result<std::string> Environment::MarshalYaml() const {
  return base::yaml::Emit(EnvironmentToYaml(*this));
}

base::Result<Environment> Environment::UnmarshalYaml(std::string_view text) {
  Environment env;
  auto status =
      DecodeDocument(text, kKindEnvironment, [&env](const Reader& r) { ReadEnvironment(r, env); });
  if (!status) return base::Fail(status.error());
  return env;
}

}  // namespace tavlen::domain
