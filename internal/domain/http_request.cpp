/*
 * Converts an HTTP request record, with its optional request part and saved responses, to YAML and
 * back, and fills placeholders in its URL. Conversion runs from the spec down through the request
 * to the body and its form fields, each level having a writer and a reader that must agree on key
 * names. The getters and RenderParams return copies and cope with a spec that has no request part.
 */
#include "internal/domain/http_request.hpp"

#include "base/strings.hpp"

namespace tavlen::domain {

using base::yaml::MapBuilder;
using base::yaml::Node;
using base::yaml::Reader;

PreRequest HTTPRequestSpec::GetPreRequest() const {
  return Request ? Request->PreRequest : domain::PreRequest{};
}

PostRequest HTTPRequestSpec::GetPostRequest() const {
  return Request ? Request->PostRequest : domain::PostRequest{};
}

std::string HTTPRequestSpec::RenderParams() const {
  std::string url = URL;
  if (!Request) return url;
  // Captures url by reference, so each row works on the result of the rows before it. With
  // "/u/{a}", a row a="{b}" followed by b="5" gives "/u/{b}" and then "/u/5"; in the opposite
  // order the result stays "/u/{b}".
  auto render = [&url](const std::vector<KeyValue>& rows) {
    for (const KeyValue& kv : rows) {
      // The braces are part of the search text, so the key "id" leaves a plain "id" in the URL
      // alone.
      if (kv.Enable) url = base::ReplaceAll(url, "{" + kv.Key + "}", kv.Value);
    }
  };
  // Path rows go first: when both tables have an enabled "id" row, the path value takes the "{id}"
  // places in the URL before the query row is tried.
  render(Request->PathParams);
  render(Request->QueryParams);
  return url;
}

namespace {

Node FormFieldToYaml(const FormField& f) {
  return MapBuilder()
      .Text("id", f.ID)
      .Text("type", f.Type)
      .Text("key", f.Key)
      .Text("value", f.Value)
      .Texts("files", f.Files)
      .Bool("enable", f.Enable)
      .Build();
}

Node BodyToYaml(const Body& body) {
  MapBuilder b;
  b.Text("type", body.Type).Text("data", body.Data);
  // An empty form or url-encoded list is left out rather than written as an empty list, whereas
  // "type" and "data" are written every time.
  if (!body.FormData.Fields.empty()) {
    Node fields = Node::Sequence();
    for (const FormField& f : body.FormData.Fields) fields.Append(FormFieldToYaml(f));
    b.Value("formData", MapBuilder().Value("fields", std::move(fields)).Build());
  }
  if (!body.URLEncoded.empty()) b.Value("urlEncoded", KeyValuesToYaml(body.URLEncoded));
  b.TextIfNotEmpty("binaryFilePath", body.BinaryFilePath);
  return b.Build();
}

void ReadBody(const Reader& r, Body& body) {
  r["type"] >> body.Type;
  r["data"] >> body.Data;
  // The writer omits "formData" when there are no form fields, so this double lookup also runs on
  // files that lack the mapping.
  r["formData"]["fields"].ReadList(body.FormData.Fields, ReadFormField);
  ReadKeyValues(r["urlEncoded"], body.URLEncoded);
  r["binaryFilePath"] >> body.BinaryFilePath;
}

Node HTTPRequestToYaml(const HTTPRequest& req) {
  return MapBuilder()
      .Value("headers", KeyValuesToYaml(req.Headers))
      .Value("pathParams", KeyValuesToYaml(req.PathParams))
      .Value("queryParams", KeyValuesToYaml(req.QueryParams))
      .Value("body", BodyToYaml(req.Body))
      .Value("auth", AuthToYaml(req.Auth))
      .Value("variables", VariablesToYaml(req.Variables))
      .Value("preRequest", PreRequestToYaml(req.PreRequest))
      .Value("postRequest", PostRequestToYaml(req.PostRequest))
      .Build();
}

void ReadHTTPRequest(const Reader& r, HTTPRequest& req) {
  ReadKeyValues(r["headers"], req.Headers);
  ReadKeyValues(r["pathParams"], req.PathParams);
  ReadKeyValues(r["queryParams"], req.QueryParams);
  ReadBody(r["body"], req.Body);
  ReadAuth(r["auth"], req.Auth);
  ReadVariables(r["variables"], req.Variables);
  ReadPreRequest(r["preRequest"], req.PreRequest);
  ReadPostRequest(r["postRequest"], req.PostRequest);
}

}  // namespace

void ReadFormField(const Reader& r, FormField& f) {
  r["id"] >> f.ID;
  r["type"] >> f.Type;
  r["key"] >> f.Key;
  r["value"] >> f.Value;
  r["files"] >> f.Files;
  r["enable"] >> f.Enable;
}

Node HTTPRequestSpecToYaml(const HTTPRequestSpec& spec) {
  Node responses = Node::Sequence();
  for (const HTTPResponse& resp : spec.Responses) {
    responses.Append(MapBuilder()
                         .Value("headers", KeyValuesToYaml(resp.Headers))
                         .Text("body", resp.Body)
                         .Value("cookies", KeyValuesToYaml(resp.Cookies))
                         .Build());
  }
  return MapBuilder()
      .Text("method", spec.Method)
      .Text("url", spec.URL)
      .Value("lastUsedEnvironment", LastUsedEnvironmentToYaml(spec.LastUsedEnvironment))
      .Value("request", spec.Request ? HTTPRequestToYaml(*spec.Request) : Node::Null())
      .Value("responses", std::move(responses))
      .Build();
}

void ReadHTTPRequestSpec(const Reader& r, HTTPRequestSpec& spec) {
  r["method"] >> spec.Method;
  r["url"] >> spec.URL;
  ReadLastUsedEnvironment(r["lastUsedEnvironment"], spec.LastUsedEnvironment);
  // The writer puts a null under "request" when the optional is empty, which keeps a missing
  // request part distinct from one whose fields are all empty.
  r["request"].ReadOptional(spec.Request, ReadHTTPRequest);
  r["responses"].ReadList(spec.Responses, [](const Reader& p, HTTPResponse& resp) {
    ReadKeyValues(p["headers"], resp.Headers);
    p["body"] >> resp.Body;
    ReadKeyValues(p["cookies"], resp.Cookies);
  });
}

}  // namespace tavlen::domain
