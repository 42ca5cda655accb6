/*
 * Builds, copies, completes and converts request documents for four protocols. Each protocol has
 * an optional part in the spec, and the metadata type names the one in use. The New functions
 * emplace the part that fits their type, while a request that was read gets its missing type and
 * part from SetDefaultValues, a separate step that UnmarshalYaml leaves to its caller. Where
 * several parts are present and no type decides, the order is HTTP, gRPC, GraphQL, WebSocket.
 */
#include "internal/domain/request.hpp"

#include "base/encoding.hpp"
#include "internal/domain/document.hpp"

namespace tavlen::domain {

using base::yaml::MapBuilder;
using base::yaml::Node;
using base::yaml::Reader;

PreRequest RequestSpec::GetPreRequest() const {
  if (HTTP) return HTTP->GetPreRequest();
  if (GRPC) return GRPC->GetPreRequest();
  if (GraphQL) return GraphQL->GetPreRequest();
  if (WebSocket) return WebSocket->GetPreRequest();
  return {};
}

PostRequest RequestSpec::GetPostRequest() const {
  if (HTTP) return HTTP->GetPostRequest();
  if (GRPC) return GRPC->GetPostRequest();
  if (GraphQL) return GraphQL->GetPostRequest();
  return {};
}

std::vector<Variable> RequestSpec::GetVariables() const {
  // A present HTTP part settles the answer even without a request record: the list is then empty,
  // and the gRPC and GraphQL parts are not looked at.
  if (HTTP) return HTTP->Request ? HTTP->Request->Variables : std::vector<Variable>{};
  if (GRPC) return GRPC->Variables;
  if (GraphQL) return GraphQL->VariablesList;
  return {};
}

RequestSpec RequestSpec::Clone() const {
  RequestSpec out;
  // Each present part is copied through its own Clone; an absent one stays absent in the result.
  if (GRPC) out.GRPC = GRPC->Clone();
  if (HTTP) out.HTTP = HTTP->Clone();
  if (GraphQL) out.GraphQL = GraphQL->Clone();
  if (WebSocket) out.WebSocket = WebSocket->Clone();
  return out;
}

Request Request::Clone() const {
  Request out;
  out.ApiVersion = ApiVersion;
  out.Kind = Kind;
  out.MetaData = MetaData;
  // This must follow the copy of the whole MetaData, which would otherwise bring the old id back.
  // ListedAsCopy is not carried over, so the clone starts with false.
  out.MetaData.ID = base::NewUUID();
  out.Spec = Spec.Clone();
  out.CollectionName = CollectionName;
  out.CollectionID = CollectionID;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Constructors and defaults.

namespace {

// Fills in the header fields only. The spec is still empty on return, so each caller has to
// emplace the part that matches the type it passed.
Request NewRequest(std::string name, std::string_view type) {
  Request r;
  r.ApiVersion = kDocumentApiVersion;
  r.Kind = kKindRequest;
  r.MetaData.ID = base::NewUUID();
  r.MetaData.Name = std::move(name);
  r.MetaData.Type = type;
  return r;
}

void DefaultAuth(Auth& auth) {
  if (auth.IsEmpty()) auth.Type = kAuthNone;
}
void DefaultPreRequest(PreRequest& pre) {
  // Only a wholly empty action becomes "none". One with a script but no type is left as it is, so
  // the default does not hide that the script has no type.
  if (pre.IsEmpty()) pre.Type = kPreRequestNone;
}
void DefaultPostRequest(PostRequest& post) {
  if (post.IsEmpty()) post.Type = kPostRequestNone;
}

}  // namespace

Request NewHTTPRequest(std::string name) {
  Request r = NewRequest(std::move(name), kRequestTypeHTTP);
  // The reference from emplace points into r, so the settings below go straight into the request
  // that is returned.
  HTTPRequestSpec& http = r.Spec.HTTP.emplace();
  http.Method = "GET";
  http.URL = kPlaceholderHTTPURL;
  HTTPRequest& req = http.Request.emplace();
  KeyValue content_type;
  content_type.Key = "Content-Type";
  content_type.Value = "application/json";
  req.Headers.push_back(std::move(content_type));
  return r;
}

Request NewGRPCRequest(std::string name) {
  Request r = NewRequest(std::move(name), kRequestTypeGRPC);
  GRPCRequestSpec& grpc = r.Spec.GRPC.emplace();
  grpc.ServerInfo.Address = kDefaultGRPCAddress;
  // Set for new requests only. SetDefaultValuesForGRPC does not touch this setting, so a document
  // that was read keeps its own value.
  grpc.Settings.Insecure = true;
  return r;
}

Request NewGraphQLRequest(std::string name) {
  Request r = NewRequest(std::move(name), kRequestTypeGraphQL);
  GraphQLRequestSpec& gql = r.Spec.GraphQL.emplace();
  gql.URL = kPlaceholderGraphQLURL;
  // An empty JSON object, the same text that SetDefaultValuesForGraphQL puts in place of empty
  // variables.
  gql.Variables = "{}";
  return r;
}

Request NewWebSocketRequest(std::string name) {
  Request r = NewRequest(std::move(name), kRequestTypeWebSocket);
  WebSocketRequestSpec& ws = r.Spec.WebSocket.emplace();
  ws.URL = kEchoWebSocketURL;
  ws.MessageFormat = kMessageFormatText;
  ws.Auth.Type = kAuthNone;
  ws.PreRequest.Type = kPreRequestNone;
  return r;
}

// The type has to be settled before the dispatch at the end, which picks the one part to complete.
// A type outside the four known ones matches no branch, so such a request gets an id if it lacked
// one and its spec stays untouched.
void Request::SetDefaultValues() {
  if (MetaData.ID.empty()) MetaData.ID = base::NewUUID();
  // A type that is already set is kept even if the parts disagree with it. Without one, the tests
  // follow the order of the accessors: gRPC with GraphQL gives "grpc", and HTTP with gRPC falls to
  // the last branch and gives "http".
  if (MetaData.Type.empty()) {
    // The part the document carries names its protocol; a bare document is an HTTP request.
    if (Spec.GRPC && !Spec.HTTP) {
      MetaData.Type = kRequestTypeGRPC;
    } else if (Spec.GraphQL && !Spec.HTTP && !Spec.GRPC) {
      MetaData.Type = kRequestTypeGraphQL;
    } else if (Spec.WebSocket && !Spec.HTTP && !Spec.GRPC && !Spec.GraphQL) {
      MetaData.Type = kRequestTypeWebSocket;
    } else {
      MetaData.Type = kRequestTypeHTTP;
    }
  }
  if (MetaData.Type == kRequestTypeHTTP) {
    SetDefaultValuesForHTTP();
  } else if (MetaData.Type == kRequestTypeGRPC) {
    SetDefaultValuesForGRPC();
  } else if (MetaData.Type == kRequestTypeGraphQL) {
    SetDefaultValuesForGraphQL();
  } else if (MetaData.Type == kRequestTypeWebSocket) {
    SetDefaultValuesForWebSocket();
  }
}

// A missing protocol part or HTTP request record is created empty, so that every later step
// (accessors, substitution, editors) finds what the type promises.
void Request::SetDefaultValuesForHTTP() {
  // Both arms of the conditional are lvalues, so the reference binds to the part inside Spec and
  // no copy is made; edits through it change this request.
  HTTPRequestSpec& http = Spec.HTTP ? *Spec.HTTP : Spec.HTTP.emplace();
  if (http.Method.empty()) http.Method = "GET";
  if (http.URL.empty()) http.URL = kPlaceholderHTTPURL;
  HTTPRequest& req = http.Request ? *http.Request : http.Request.emplace();
  DefaultAuth(req.Auth);
  DefaultPostRequest(req.PostRequest);
  DefaultPreRequest(req.PreRequest);
}

// Only the part and its address are filled in here. Unlike the other three protocols, gRPC gets no
// default auth or action types in this step.
void Request::SetDefaultValuesForGRPC() {
  GRPCRequestSpec& grpc = Spec.GRPC ? *Spec.GRPC : Spec.GRPC.emplace();
  if (grpc.ServerInfo.Address.empty()) grpc.ServerInfo.Address = kDefaultGRPCAddress;
}

void Request::SetDefaultValuesForGraphQL() {
  GraphQLRequestSpec& gql = Spec.GraphQL ? *Spec.GraphQL : Spec.GraphQL.emplace();
  if (gql.URL.empty()) gql.URL = kPlaceholderGraphQLURL;
  // Only empty text is replaced; variables that are already present are not parsed or checked
  // here.
  if (gql.Variables.empty()) gql.Variables = "{}";
  DefaultAuth(gql.Auth);
  DefaultPostRequest(gql.PostRequest);
  DefaultPreRequest(gql.PreRequest);
}

void Request::SetDefaultValuesForWebSocket() {
  WebSocketRequestSpec& ws = Spec.WebSocket ? *Spec.WebSocket : Spec.WebSocket.emplace();
  if (ws.URL.empty()) ws.URL = kEchoWebSocketURL;
  if (ws.MessageFormat.empty()) ws.MessageFormat = kMessageFormatText;
  DefaultAuth(ws.Auth);
  // There is no post-request default to add, since a WebSocket part has no such action.
  DefaultPreRequest(ws.PreRequest);
}

// ---------------------------------------------------------------------------------------------
// YAML.

Node RequestToYaml(const Request& req) {
  // Parts are written by presence, not by type, so a request that carries both an HTTP and a gRPC
  // part keeps both in the document. With no part at all the spec is built without entries.
  MapBuilder spec;
  if (req.Spec.GRPC) spec.Value("grpc", GRPCRequestSpecToYaml(*req.Spec.GRPC));
  if (req.Spec.HTTP) spec.Value("http", HTTPRequestSpecToYaml(*req.Spec.HTTP));
  if (req.Spec.GraphQL) spec.Value("graphql", GraphQLRequestSpecToYaml(*req.Spec.GraphQL));
  if (req.Spec.WebSocket) spec.Value("websocket", WebSocketRequestSpecToYaml(*req.Spec.WebSocket));
  return MapBuilder()
      .Text("apiVersion", req.ApiVersion)
      .Text("kind", req.Kind)
      .Value("metadata", MapBuilder()
                             .Text("id", req.MetaData.ID)
                             .Text("name", req.MetaData.Name)
                             .TextIfNotEmpty("description", req.MetaData.Description)
                             .Text("type", req.MetaData.Type)
                             .Build())
      .Value("spec", spec.Build())
      .Build();
}

void ReadRequest(const Reader& r, Request& req) {
  r["apiVersion"] >> req.ApiVersion;
  r["kind"] >> req.Kind;
  Reader meta = r["metadata"];
  meta["id"] >> req.MetaData.ID;
  meta["name"] >> req.MetaData.Name;
  meta["description"] >> req.MetaData.Description;
  meta["type"] >> req.MetaData.Type;
  Reader spec = r["spec"];
  // ReadOptional keeps an absent part apart from one with default values. SetDefaultValues relies
  // on that difference when it infers a missing type from the parts.
  spec["grpc"].ReadOptional(req.Spec.GRPC, ReadGRPCRequestSpec);
  spec["http"].ReadOptional(req.Spec.HTTP, ReadHTTPRequestSpec);
  spec["graphql"].ReadOptional(req.Spec.GraphQL, ReadGraphQLRequestSpec);
  spec["websocket"].ReadOptional(req.Spec.WebSocket, ReadWebSocketRequestSpec);
}

// The paths start at the document root and repeat keys that ReadRequest follows, such as "spec"
// and "grpc". If a key or its nesting changes there, the path here must change with it.
void AddRequestLists(base::yaml::ListDecoders& lists) {
  using Path = std::vector<std::string>;
  // Elements of a braced list are const, so the loop takes each path by value; that makes the move
  // into Add a real one.
  for (Path path :
       {Path{"spec", "http", "request", "headers"}, Path{"spec", "http", "request", "pathParams"},
        Path{"spec", "http", "request", "queryParams"},
        Path{"spec", "http", "request", "body", "urlEncoded"}, Path{"spec", "grpc", "metadata"},
        Path{"spec", "graphql", "headers"}, Path{"spec", "websocket", "headers"}}) {
    lists.Add<KeyValue>(std::move(path), ReadKeyValue);
  }
  lists.Add<FormField>({"spec", "http", "request", "body", "formData", "fields"}, ReadFormField);
  // The key differs by protocol: GraphQL keeps its extraction rules under "variablesList", because
  // "variables" in that part is the text sent with the query.
  for (Path path : {Path{"spec", "http", "request", "variables"}, Path{"spec", "grpc", "variables"},
                    Path{"spec", "graphql", "variablesList"}}) {
    lists.Add<Variable>(std::move(path), ReadVariable);
  }
}

base::Result<std::string> Request::MarshalYaml() const {
  return base::yaml::Emit(RequestToYaml(*this));
}

base::Result<Request> Request::UnmarshalYaml(std::string_view text) {
  Request req;
  auto status =
      DecodeDocument(text, kKindRequest, [&req](const Reader& r) { ReadRequest(r, req); });
  // A failed decode drops the partly filled req, so the caller receives an error or a decoded
  // request, never a mixture.
  if (!status) return base::Fail(status.error());
  return req;
}

}  // namespace tavlen::domain
